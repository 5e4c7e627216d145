/*
 * Pauses the output queue when an audio session interruption begins and starts it again when it
 * ends. start() and stop() add and remove the handler under one fixed identity. The handler asks
 * AudioQueueOutput for the queue at each notification, so it keeps no pointer that could outlive
 * the queue.
 */
#include "platform/ios/AudioSessionInterruptionObserver.h"

#include "platform/ios/AudioQueueOutput.h"
#include "platform/linux/avfoundation/AVAudioSession.h"
#include "platform/linux/foundation/NSNotificationCenter.h"

namespace
{
// Only the address counts: no other object shares it, so removing by it leaves other observers
// registered.
const char g_observer = 0;
} // namespace

const void* AudioSessionInterruptionObserver::observerId()
{
    return &g_observer;
}

void AudioSessionInterruptionObserver::start()
{
    NSNotificationCenter::defaultCenter().addObserver(observerId(), AVAudioSessionInterruptionNotification,
                                                      &AVAudioSession::sharedInstance(),
                                                      &AudioSessionInterruptionObserver::audioSessionInterruptionNotification);
}

void AudioSessionInterruptionObserver::stop()
{
    NSNotificationCenter::defaultCenter().removeObserver(observerId());
}

void AudioSessionInterruptionObserver::audioSessionInterruptionNotification(const NSNotification& notification)
{
    if (notification.name != AVAudioSessionInterruptionNotification)
        return;
    const auto type = notification.userInfo.find(AVAudioSessionInterruptionTypeKey);
    AudioQueueRef queue = AudioQueueOutput::getQueue();
    // The queue is null once cleanup() has taken it, even though the handler may still be
    // registered for a moment.
    if (type == notification.userInfo.end() || queue == nullptr)
        return;
    // A failed restart is not reported: the next interruption's end tries again.
    if (type->second == AVAudioSessionInterruptionTypeBegan)
        AudioQueuePause(queue);
    else if (type->second == AVAudioSessionInterruptionTypeEnded)
        AudioQueueStart(queue, nullptr);
}
