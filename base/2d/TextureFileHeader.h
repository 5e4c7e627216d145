#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "texture file headers are read and written as they lie in memory");

// The 52 bytes after the magic and the version of a version 4 engine texture file, field by
// field as stored (little-endian). A version 3 header is widened to it with component type 0.
struct TextureFileHeader
{
    uint32_t payloadSize; // bytes after the header: the zlib stream's length when compressed
    uint32_t width;
    uint32_t height;
    uint32_t depth; // written as 1
    uint32_t numChannels;
    uint32_t lastMipLevel;
    uint32_t numLayers; // 6 for a cube map
    uint32_t flags;     // ImageUtil::TextureFileFlag...
    uint32_t formatIndex;
    uint32_t flip;          // 1: the stored rows are bottom-up
    uint32_t componentType; // 0: the format's default
    uint8_t zlib;           // 1: the payload is a zlib stream
    uint8_t zero[3];
    uint32_t plainSize; // bytes of the image data before compression
};
static_assert(sizeof(TextureFileHeader) == 52);
