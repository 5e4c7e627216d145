/*
 * Does the bookkeeping of a texture without storing texels. The constructor settles the mip count,
 * computes the bytes the levels would take and enters them in the device; the destructor takes out
 * the same amount. A map checks the region, fills the description and borrows the shared scratch
 * block through m_lease, which unmap or the destructor gives back.
 */
#include "base/render/NullTexture.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/NullRenderDevice.h"

#include <algorithm>
#include <limits>

namespace
{
// Shifting a 32-bit value by 32 or more is undefined, hence the level test. A side never drops
// below 1.
uint32_t levelSide(uint32_t side, uint32_t level) { return level < 32 ? std::max<uint32_t>(side >> level, 1) : 1; }

// An equal pair counts one texel; false for a reversed pair.
bool regionExtent(uint32_t begin, uint32_t end, uint32_t& extent)
{
    if (end < begin)
        return false;
    extent = end > begin ? end - begin : 1;
    return true;
}
} // namespace

// The memory size is computed from m_desc and m_numMipmaps, so both must stay declared before
// m_memorySize.
NullTexture::NullTexture(const TextureObjectDesc& desc, NullRenderDevice& device)
    : m_desc(desc), m_device(device),
      m_numMipmaps(desc.mipCount == -1 ? getAutomaticMipCount(desc.width, desc.height, desc.depth)
                                       : static_cast<uint32_t>(desc.mipCount)),
      m_memorySize(computeMemorySize())
{
    m_device.addMemory(isRenderTarget() ? NullMemoryCounter::RenderTargets : NullMemoryCounter::Textures,
                       m_memorySize);
    m_device.registerTexture(this);
}

NullTexture::~NullTexture()
{
    // Covers a texture destroyed while still mapped; after an unmap the lease is empty and this
    // does nothing.
    NullScratchMemory::getInstance().unmap(m_lease);
    m_device.unregisterTexture(this);
    m_device.removeMemory(isRenderTarget() ? NullMemoryCounter::RenderTargets : NullMemoryCounter::Textures,
                          m_memorySize);
}

uint32_t NullTexture::getDepth() const { return m_desc.textureType == TextureObjectDesc::Type3D ? m_desc.depth : 1; }

uint32_t NullTexture::getNumFaces() const { return m_desc.textureType == TextureObjectDesc::TypeCube ? 6 : 1; }

uint32_t NullTexture::getAutomaticMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // 256 x 64 gives 64, which takes 6 halvings to reach 1, so levels 0 to 6 exist.
    uint32_t side = std::min(width, height);
    if (depth > 1)
        side = std::min(side, depth);
    uint32_t count = 0;
    for (; side > 1; side >>= 1)
        ++count;
    return count;
}

uint32_t NullTexture::computeMemorySize() const
{
    const PixelFormat format = static_cast<PixelFormat>(m_desc.pixelFormat);
    const uint32_t depth = getDepth();
    uint64_t bytes = 0;
    uint32_t level = 0;
    // The mip count leaves out the base level, so the loop includes its end value. For 4 x 4 with
    // 5 mipmaps it stops at level 2, and the step after it adds the other 3.
    for (; level <= m_numMipmaps; ++level) {
        const uint32_t w = levelSide(m_desc.width, level), h = levelSide(m_desc.height, level),
                       d = levelSide(depth, level);
        bytes += PixelFormatUtil::getMemorySize64(w, h, d, format);
        if (w == 1 && h == 1 && d == 1)
            break;
    }
    // Levels past 1 x 1 x 1 all have the size of one texel; counted at once, not one by one.
    if (level < m_numMipmaps)
        bytes += uint64_t(m_numMipmaps - level) * PixelFormatUtil::getMemorySize64(1, 1, 1, format);
    bytes *= uint64_t(getNumFaces()) * m_desc.layerCount;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

bool NullTexture::map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t z0, uint32_t z1, uint32_t, TextureMapDesc& desc)
{
    uint32_t width = 0, height = 0, depth = 0;
    if (!regionExtent(x0, x1, width) || !regionExtent(y0, y1, height) || !regionExtent(z0, z1, depth))
        return false;
    const PixelFormat format = static_cast<PixelFormat>(m_desc.pixelFormat);
    // Sized in 64 bits so that a region too large for desc.size is refused and not cut short.
    const uint64_t size = PixelFormatUtil::getMemorySize64(width, height, depth, format);
    if (size > std::numeric_limits<uint32_t>::max())
        return false;
    desc.x0 = x0;
    desc.x1 = x1;
    desc.y0 = y0;
    desc.y1 = y1;
    desc.z0 = z0;
    desc.z1 = z1;
    desc.mipLevel = level;
    desc.slice = slice;
    desc.size = static_cast<uint32_t>(size);
    desc.rowPitch = PixelFormatUtil::getMemorySize(width, 1, 1, format);
    desc.imagePitch = m_desc.layerCount > 1 || m_desc.depth > 1 ? PixelFormatUtil::getMemorySize(width, height, 1, format) : 0;
    // On a second map without an unmap, the lease gives the earlier block back first.
    desc.pointer = NullScratchMemory::getInstance().map(desc.size, m_lease);
    return desc.pointer != nullptr;
}

void NullTexture::unmap(TextureMapDesc& desc)
{
    NullScratchMemory::getInstance().unmap(m_lease);
    desc.pointer = nullptr;
}
