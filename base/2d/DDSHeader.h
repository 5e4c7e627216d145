#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "DDS headers are read and written as they lie in memory");

// The 124-byte header after the "DDS " magic, field by field as stored (little-endian u32).
struct DDSHeader
{
    uint32_t size; // 124
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitchOrLinearSize;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t reserved[11]; // words 0 to 2 carry the engine tag, a level count and tag flags
    uint32_t pixelFormatSize; // 32
    uint32_t pixelFormatFlags;
    uint32_t fourCC;
    uint32_t rgbBitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t caps;
    uint32_t caps2;
    uint32_t unused[3];
};
static_assert(sizeof(DDSHeader) == 124);

// The extension header that follows when the four-character code is "DX10".
struct DDSHeaderDX10
{
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};
static_assert(sizeof(DDSHeaderDX10) == 20);
