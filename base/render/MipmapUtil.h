#pragma once

#include <cstddef>
#include <cstdint>

// Box-filtered mip levels computed on the CPU, for textures created with their base level only.
// Every level is the 2 x 2 (volumes: 2 x 2 x 2) average of the level above; an odd side drops its
// last column, row or layer, a side of 1 counts its texel twice. Levels are written face after
// face, levels 1 to the mip count of each face packed back to back. Stateless, any thread.
namespace MipmapUtil
{
// How the channels of a pixel format are averaged.
enum class Filter
{
    None,    // packed or block-compressed: no filter
    Byte8,   // 8-bit channels (sRGB colour through the tables when the texture is sRGB)
    Uint16,  // 16-bit unsigned channels
    Half16,  // half floats, averaged as half-precision values
    Uint32,  // 32-bit unsigned channels, summed in 64 bits
    Sint32,  // 32-bit signed channels, summed in 64 bits
    Float32, // 32-bit floats (depth held as floats included)
};

Filter getFilter(uint32_t pixelFormat);

// Texels of one face's levels 1..mipCount of a base level of w x h x d; no level below 1 x 1 x 1
// is counted.
size_t getChainTexelCount(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount);

// The chain of every face for a pixel format: false (nothing written) for a format without a
// filter. dst holds faces x getChainTexelCount texels; src faces x w x h x d texels.
bool generateMips(uint32_t pixelFormat, bool srgb, void* dst, const void* src, uint32_t width, uint32_t height,
                  uint32_t depth, uint32_t faces, uint32_t mipCount);

void generateMips8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t channels, uint32_t faces, uint32_t mipCount, bool srgb);

// One level from the level above of w x h x d texels of `channels` channels.
void downsampleSrgb8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                     uint32_t channels);
void downsampleUnorm8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t channels);
void downsample16(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t depth,
                  uint32_t channels);
void downsampleHalf16(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t channels);
void downsampleFloat32(float* dst, const float* src, uint32_t width, uint32_t height, uint32_t depth,
                       uint32_t channels);
void downsample32(uint32_t* dst, const uint32_t* src, uint32_t width, uint32_t height, uint32_t depth,
                  uint32_t channels);
void downsampleSigned32(int32_t* dst, const int32_t* src, uint32_t width, uint32_t height, uint32_t depth,
                        uint32_t channels);
} // namespace MipmapUtil
