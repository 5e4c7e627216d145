#pragma once

#include "engine/resource/ResourceDesc.h"

#include <cstdint>

// How a texture is loaded; part of its cache key, so one file loaded with two descriptors
// gives two textures. Textures requested without one take filtering and skipped mip levels
// from the quality profile.
class TextureDesc : public ResourceDesc
{
public:
    TextureDesc() = default;
    TextureDesc(bool wrap, bool sRGB, uint32_t mipLevelsToSkip, bool trilinear, bool keepImageExtras)
        : wrap(wrap), sRGB(sRGB), mipLevelsToSkip(mipLevelsToSkip), trilinear(trilinear),
          keepImageExtras(keepImageExtras)
    {
    }

    ResourceDesc* clone() const override { return new TextureDesc(*this); }
    // By sRGB, then mip levels to skip, wrap, trilinear and keep-extras.
    bool isLess(const ResourceDesc& other) const override;

    // Repeat addressing; else clamp to the edge.
    bool wrap = false;
    // The pixels are sRGB-encoded colour.
    bool sRGB = false;
    // Largest mip levels the image loader drops.
    uint32_t mipLevelsToSkip = 0;
    // Filter between mip levels.
    bool trilinear = false;
    // Keep the image's optional extra fields.
    bool keepImageExtras = false;
};
