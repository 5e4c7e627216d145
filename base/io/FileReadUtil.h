#pragma once

#include "base/io/File.h"

#include <cstdint>
#include <memory>

// The byte-level reads every binary format of the engine is parsed with: exact reads
// through File (whose single read takes and answers 32-bit counts), whole files, and
// little-endian numbers in buffers.
namespace FileReadUtil
{
// Reads count bytes from the current position, in as many calls as it takes. False when the
// stream ends or fails first; the bytes read so far stay in the buffer.
bool readExactly(File& file, void* buffer, uint64_t count);
// The same from an absolute position.
bool readExactlyAt(File& file, uint64_t position, void* buffer, uint64_t count);

enum class WholeFileResult : uint8_t
{
    Read,
    NoSize,    // the stream reports a negative size
    TooLarge,  // above the limit, or the buffer cannot be allocated
    ShortRead, // the stream ended or failed before its size
};
// The whole of a freshly opened stream, its size taken from getSize, in a new buffer of size + extraBytes (the extra bytes left unset). size receives what getSize
// reported, also on failure. A size above maxSize, or one whose buffer would pass 32 bits
// with the extra bytes, is TooLarge; an empty file is Read with size 0.
WholeFileResult readWholeFile(File& file, uint64_t maxSize, uint32_t extraBytes, std::unique_ptr<uint8_t[]>& data,
                              int64_t& size);

// The rest of a stream from its current position in a new buffer, when it is at most
// INT32_MAX bytes and arrives whole; an empty rest is a one-byte buffer with size 0.
bool readRest(File& file, std::unique_ptr<uint8_t[]>& data, uint32_t& size);

constexpr uint16_t getUInt16LE(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr uint32_t getUInt32LE(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

constexpr uint64_t getUInt64LE(const uint8_t* bytes)
{
    return uint64_t(getUInt32LE(bytes)) | uint64_t(getUInt32LE(bytes + 4)) << 32;
}

constexpr void putUInt32LE(uint8_t* bytes, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr void putUInt64LE(uint8_t* bytes, uint64_t value)
{
    putUInt32LE(bytes, static_cast<uint32_t>(value));
    putUInt32LE(bytes + 4, static_cast<uint32_t>(value >> 32));
}
} // namespace FileReadUtil
