#pragma once

// Stand-in for AVFoundation's audio session: the one shared session object, which posts its
// interruption notification through the default notification centre.

#include <cstdint>

// The notification's name and its user-info key, as the platform spells them.
inline constexpr const char* AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";

enum AVAudioSessionInterruptionType : int64_t {
    AVAudioSessionInterruptionTypeEnded = 0,
    AVAudioSessionInterruptionTypeBegan = 1,
};

class AVAudioSession
{
public:
    static AVAudioSession& sharedInstance();

    // What the system does when a call or another program takes the sound, and gives it back:
    // posts the interruption notification with the type, on the calling thread.
    void postInterruption(int64_t type);

private:
    AVAudioSession() = default;
};
