#pragma once

#include <cstdint>
#include <memory>

class File;

// Exact reads through a File for the audio loaders.
namespace AudioFileReading
{
// True only when all `count` bytes arrived.
bool readExact(File& file, void* buffer, uint64_t count);
// The rest of the file from the current position, when it fits the 32-bit sizes of the
// audio records and arrives whole.
bool readRest(File& file, std::unique_ptr<uint8_t[]>& data, uint32_t& size);

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace AudioFileReading
