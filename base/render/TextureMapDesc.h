#pragma once

#include <cstdint>

// A region of one texture level mapped for the CPU. The region's ends are exclusive; an
// equal pair counts as one texel.
struct TextureMapDesc
{
    void* pointer = nullptr;  // out: where the region's texels go
    uint32_t rowPitch = 0;    // out: bytes per row of the region
    uint32_t imagePitch = 0;  // out: bytes per 2D image, 0 unless 3D or a 2D array
    uint32_t x0 = 0;
    uint32_t x1 = 0;
    uint32_t y0 = 0;
    uint32_t y1 = 0;
    uint32_t z0 = 0;
    uint32_t z1 = 0;
    uint32_t mipLevel = 0;
    uint32_t slice = 0;       // cube face or array layer
    uint32_t size = 0;        // bytes of the region
};
