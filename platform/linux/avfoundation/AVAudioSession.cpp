/*
 * Provides the one shared session and announces interruptions through the default notification
 * centre, with the type stored under the interruption key.
 */
#include "platform/linux/avfoundation/AVAudioSession.h"

#include "platform/linux/foundation/NSNotificationCenter.h"

AVAudioSession& AVAudioSession::sharedInstance()
{
    static AVAudioSession session;
    return session;
}

void AVAudioSession::postInterruption(int64_t type)
{
    NSNotificationCenter::defaultCenter().postNotification(AVAudioSessionInterruptionNotification, this,
                                                           {{AVAudioSessionInterruptionTypeKey, type}});
}
