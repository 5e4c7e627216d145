#pragma once

#include "engine/resource/ResourceDesc.h"

#include <cstdint>

// How a texture is loaded. Textures requested without one take filtering and skipped mip
// levels from the scalability profile.
class TextureDesc : public ResourceDesc
{
public:
    TextureDesc() = default;
    TextureDesc(bool switch1, bool switch2, bool filterTrilinear, bool switch4, uint32_t numSkipMipLevels)
        : switch1(switch1), switch2(switch2), filterTrilinear(filterTrilinear), switch4(switch4),
          numSkipMipLevels(numSkipMipLevels)
    {
    }

    ResourceDesc* clone() const override { return new TextureDesc(*this); }
    bool isLess(const ResourceDesc& other) const override;

    bool switch1 = false;
    bool switch2 = false;
    bool filterTrilinear = false;
    bool switch4 = false;
    uint32_t numSkipMipLevels = 0;
};
