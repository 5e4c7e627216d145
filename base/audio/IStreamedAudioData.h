#pragma once

#include <cstdint>

// The pull side of a streaming producer. Reads must not block for long: with no data
// ready a read returns a short count and leaves the end flag false.
class IStreamedAudioData
{
public:
    virtual ~IStreamedAudioData() = default;

    // Bytes one full read delivers; consumers size their buffers with it.
    virtual uint32_t getBufferSize() const = 0;
    // Fills up to `bytes` and returns how many were written; `endOfData` set means the data
    // ended (or failed). Float formats are written planar with the requested frame count
    // as channel stride, PCM formats interleaved.
    virtual uint32_t read(uint32_t bytes, void* destination, bool* endOfData) = 0;
    // The next read starts again from the beginning.
    virtual void rewind() = 0;
};
