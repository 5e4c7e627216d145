#pragma once

// What the stand-in lets a test see and steer: a sink that receives every played buffer, a
// manual mode without a thread, and failures of any of the seven queue calls.

#include "platform/linux/audiotoolbox/AudioQueue.h"

#include <cstdint>

namespace AudioQueueStandIn
{
// Receives the queue's format when the queue is made, every played buffer's bytes in order,
// and a close when the queue is disposed. Called on the queue's thread.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void open(const AudioStreamBasicDescription& format) = 0;
    virtual void write(const void* data, uint32_t bytes) = 0;
    virtual void close() = 0;
};

enum class Call { NewOutput, AllocateBuffer, EnqueueBuffer, Start, Pause, Stop, Dispose, Count };

// Queues made afterwards feed this sink (null: none), besides their sound output.
void setSink(Sink* sink);
// Queues made afterwards start no thread; `playNext` plays one buffer on the caller's thread.
void setManualMode(bool manual);
// Makes every later call of that kind answer `status` (noErr: succeed again).
void setFailure(Call call, OSStatus status);
void clearFailures();

// Plays the next enqueued buffer of a started manual queue; false when none is ready.
bool playNext(AudioQueueRef queue);
bool isRunning(AudioQueueRef queue);
// "ALSA" when the queue plays through ALSA's default device, else "null".
const char* outputName(AudioQueueRef queue);
// Queues not yet disposed, and queue threads still alive, in the whole process.
uint32_t liveQueues();
uint32_t liveThreads();
} // namespace AudioQueueStandIn
