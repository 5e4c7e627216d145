#pragma once

#include <cstdint>

// What IRenderDevice::createTexture is given.
struct TextureObjectDesc
{
    // Texture types.
    static constexpr uint32_t Type2D = 0;
    static constexpr uint32_t Type3D = 1;
    static constexpr uint32_t TypeCube = 2;
    static constexpr uint32_t Type2DArray = 3;
    // A one-row texture stored in rows of 2048 texels.
    static constexpr uint32_t TypeWide = 4;

    // Usage bits.
    static constexpr uint32_t UsageHoldTexture = 0x1;
    // The CPU rewrites texels after creation.
    static constexpr uint32_t UsageUpdatable = 0x4;
    static constexpr uint32_t UsageRenderTarget = 0x10;
    static constexpr uint32_t UsageNeverSampled = 0x20;
    static constexpr uint32_t UsageComparison = 0x40;
    static constexpr uint32_t UsageResolveTarget = 0x80;
    static constexpr uint32_t UsageMultisampledTarget = 0x100;

    // Filters: 0 point, 1 linear, 2 anisotropic. Address modes: 0 wrap, 1 mirror, 2 clamp.
    static constexpr uint32_t FilterPoint = 0;
    static constexpr uint32_t AddressWrap = 0;
    static constexpr uint32_t AddressClamp = 2;

    const void* initialData = nullptr;
    // The data hold every mip level; none is generated.
    uint8_t dataHasMips = 0;
    // Levels below the base level; -1 computes the count.
    int32_t mipCount = 0;
    // Carried from the image for the device; no device here reads it.
    uint32_t extraWord = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t layerCount = 1;
    // Bytes of one layer (or cube face) of the initial data, every level included; 0 derives it.
    uint32_t layerDataSize = 0;
    uint32_t textureType = Type2D;
    uint32_t pixelFormat = 0; // PixelFormat
    uint8_t srgb = 0;
    uint32_t usage = 0;
    uint32_t minFilter = 0;
    uint32_t mipFilter = 0;
    uint32_t magFilter = 0;
    uint32_t addressU = 0;
    uint32_t addressV = 0;
    uint32_t addressW = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t sampleCount = 1;
    const char* debugName = nullptr;
};
