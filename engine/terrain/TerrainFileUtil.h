#pragma once

#include "base/io/File.h"

#include <algorithm>
#include <cstdint>

// Whole buffers through a File, whose single calls move at most 2^31 - 1 bytes.
namespace TerrainFileUtil
{
constexpr uint64_t MaxChunk = 1u << 30;

// True when every byte was moved.
inline bool readAll(File& file, uint8_t* data, uint64_t size)
{
    while (size > 0) {
        const int32_t got = file.read(data, uint32_t(std::min(size, MaxChunk)));
        if (got <= 0)
            return false;
        data += got;
        size -= uint64_t(got);
    }
    return true;
}

inline bool writeAll(File& file, const uint8_t* data, uint64_t size)
{
    while (size > 0) {
        const uint32_t chunk = uint32_t(std::min(size, MaxChunk));
        if (file.write(data, chunk) != int32_t(chunk))
            return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}
} // namespace TerrainFileUtil
