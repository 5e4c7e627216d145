#pragma once

#include "platform/linux/audiotoolbox/AudioQueue.h"
#include "platform/linux/mixerkit/SoLoud.h"

// The mixer kit's output on this platform: an output audio queue with two buffers, refilled
// by the mixer on the queue's own thread.
class AudioQueueOutput
{
public:
    // Makes this the kit's automatic back end.
    static void install();

    // The back end's start, as the kit's initialisation calls it: 0, or 7 with nothing left
    // behind.
    static SoLoud::result start(SoLoud::Soloud* core, uint32_t flags, uint32_t samplerate, uint32_t bufferSize,
                                uint32_t channels);
    static void cleanup(SoLoud::Soloud* core);
    static void outputCallback(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);

    // The process-wide queue, null while none runs.
    static AudioQueueRef getQueue();
    static AudioStreamBasicDescription streamFormat(uint32_t samplerate);
};
