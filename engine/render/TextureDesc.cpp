/*
 * Orders two descriptors by their first differing field; the cast needs other to be a TextureDesc.
 */
#include "engine/render/TextureDesc.h"

#include <tuple>

bool TextureDesc::isLess(const ResourceDesc& other) const
{
    const TextureDesc& o = static_cast<const TextureDesc&>(other);
    return std::tie(sRGB, mipLevelsToSkip, wrap, trilinear, keepImageExtras) <
           std::tie(o.sRGB, o.mipLevelsToSkip, o.wrap, o.trilinear, o.keepImageExtras);
}
