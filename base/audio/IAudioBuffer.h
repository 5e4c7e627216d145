#pragma once

#include <cstdint>

// Sound data a device made from an AudioBufferDesc. Deleted by whoever created it, after
// every source playing it.
class IAudioBuffer
{
public:
    virtual ~IAudioBuffer() = default;

    virtual uint32_t getFormat() const = 0; // AudioFormat
    virtual uint32_t getBytesPerFrame() const = 0;
    virtual uint32_t getSampleRate() const = 0;
    // Milliseconds: frame count / sample rate x 1000.
    virtual float getDuration() const = 0;
    // Bytes per frame x frame count.
    virtual uint32_t getSize() const = 0;
    virtual const char* getFileName() const = 0;
};
