#pragma once

#include "base/render/ITextureObject.h"
#include "base/render/NullScratchMemory.h"
#include "base/render/TextureObjectDesc.h"

#include <cstdint>

class NullRenderDevice;

// A texture that holds no texels. It counts the bytes of all its levels in the device's
// render-target or texture counter and is in the device's live set while it exists.
class NullTexture : public ITextureObject
{
public:
    NullTexture(const TextureObjectDesc& desc, NullRenderDevice& device);
    ~NullTexture() override;
    NullTexture(const NullTexture&) = delete;
    NullTexture& operator=(const NullTexture&) = delete;

    uint32_t getTextureType() const override { return m_desc.textureType; }
    uint32_t getPixelFormat() const override { return m_desc.pixelFormat; }
    uint32_t getWidth() const override { return m_desc.width; }
    uint32_t getHeight() const override { return m_desc.height; }
    uint32_t getDepth() const override;
    uint32_t getNumFaces() const override;
    uint32_t getNumMipmaps() const override { return m_numMipmaps; }
    uint32_t getColorSpace() const override { return m_desc.srgb != 0 ? 1 : 0; }
    uint32_t getSampleCount() const override { return m_desc.sampleCount; }
    // Gives the shared scratch block, sized for the region; false for a reversed region or
    // when the memory cannot be given.
    bool map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z0,
             uint32_t z1, uint32_t mode, TextureMapDesc& desc) override;
    void unmap(TextureMapDesc& desc) override;
    bool textureQueryA() const override { return true; }
    bool readPixels(void*, uint32_t, uint32_t, uint32_t) override { return true; }
    uint32_t getDataSize(uint32_t, uint32_t) const override { return 0; }
    void textureHookA() override {}

    // Bytes this texture counts (saturated at 32 bits).
    uint32_t getMemorySize() const { return m_memorySize; }

    // Halvings of the smallest side (the depth only when above 1) down to 1.
    static uint32_t getAutomaticMipCount(uint32_t width, uint32_t height, uint32_t depth);

private:
    bool isRenderTarget() const { return (m_desc.usage & TextureObjectDesc::UsageRenderTarget) != 0; }
    uint32_t computeMemorySize() const;

    TextureObjectDesc m_desc;
    NullRenderDevice& m_device;
    uint32_t m_numMipmaps;
    uint32_t m_memorySize;
    NullScratchMemory::Lease m_lease;
};
