#pragma once

#include <cstdint>

// The texel in hand of a modifier kernel: the target's size and storage, fixed per call,
// and the position and full value of the texel the per-texel step works on.
struct DensityMapPixelRef
{
    uint32_t width = 0;
    uint32_t height = 0;
    // The target map's numChannels.
    uint32_t bitsPerPixel = 0;
    // The target's ChunkedBitSquare or BitVector.
    void* storage = nullptr;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t value = 0;
};
