#include "engine/render/TextureDesc.h"

#include <tuple>

bool TextureDesc::isLess(const ResourceDesc& other) const
{
    const TextureDesc& o = static_cast<const TextureDesc&>(other);
    return std::tie(switch1, switch2, filterTrilinear, switch4, numSkipMipLevels) <
           std::tie(o.switch1, o.switch2, o.filterTrilinear, o.switch4, o.numSkipMipLevels);
}
