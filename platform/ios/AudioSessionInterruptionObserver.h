#pragma once

struct NSNotification;

// Watches the audio session for interruptions and pauses the output queue while one lasts.
class AudioSessionInterruptionObserver
{
public:
    static void start();
    static void stop();
    static void audioSessionInterruptionNotification(const NSNotification& notification);
    // The observer's identity in the notification centre.
    static const void* observerId();
};
