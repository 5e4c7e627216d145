#pragma once

#include <cstdint>

// What a reader hands to a voice: channel c's frames start at data + c x stride.
struct SoftAudioBlock
{
    float* data = nullptr;
    uint32_t stride = 0;     // frames per channel in the block's storage
    uint32_t frames = 0;     // valid frames
    uint32_t firstFrame = 0; // frames delivered before this block in the current pass
};

// Hands out planar float blocks of a buffer to one voice, on the mixing thread, and counts
// the voice's loops.
class ISoftAudioReader
{
public:
    virtual ~ISoftAudioReader() = default;

    virtual uint32_t getNumChannels() const = 0;
    // Frames of one pass over the data; 0 for streams, whose length is open.
    virtual uint32_t getNumFrames() const = 0;
    // The next block; false once the data has ended for good. Loop count 0 is forever.
    virtual bool read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount) = 0;
    virtual void releaseBlock(SoftAudioBlock& block) = 0;
    // A restart from frame 0 at the next read; safe from any thread.
    virtual void rewind() = 0;
};
