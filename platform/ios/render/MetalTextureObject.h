#pragma once

#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "platform/ios/render/MetalAllocation.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

class MetalRenderDevice;

// The device side of an image on Metal: its Metal texture in private storage, its sampler
// state and formats. Binding, render targets and resolves use it; uploads, mapping and read
// back are not there yet (map and readPixels answer false).
class MetalTextureObject : public ITextureObject
{
public:
    MetalTextureObject(const TextureObjectDesc& desc, MetalRenderDevice& device);
    ~MetalTextureObject() override;
    MetalTextureObject(const MetalTextureObject&) = delete;
    MetalTextureObject& operator=(const MetalTextureObject&) = delete;

    static mtl::PixelFormat toMetalPixelFormat(uint32_t pixelFormat, bool srgb);
    static mtl::SamplerDescriptor createSamplerDescriptor(const TextureObjectDesc& desc);

    uint32_t getTextureType() const override { return m_type; }
    uint32_t getPixelFormat() const override { return m_pixelFormat; }
    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    uint32_t getDepth() const override { return m_depth; }
    uint32_t getNumFaces() const override { return m_type == TextureObjectDesc::TypeCube ? 6 : 1; }
    uint32_t getNumMipmaps() const override { return m_mipCount; }
    uint32_t getColorSpace() const override { return m_srgb != 0 ? 1 : 2; }
    uint32_t getSampleCount() const override { return m_sampleCount; }
    bool map(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             TextureMapDesc&) override
    {
        return false;
    }
    void unmap(TextureMapDesc&) override {}
    bool textureQueryA() const override { return false; }
    bool readPixels(void*, uint32_t, uint32_t, uint32_t) override { return false; }
    uint32_t getDataSize(uint32_t, uint32_t) const override { return 0; }
    void textureHookA() override {}

    // Null when Metal refused the texture.
    const std::shared_ptr<mtl::Texture>& getMetalTexture() const;
    const std::shared_ptr<mtl::SamplerState>& getSamplerState() const { return m_samplerState; }
    mtl::PixelFormat getMetalPixelFormat() const { return m_metalFormat; }
    bool isDepth() const { return mtl::isDepthFormat(m_metalFormat); }

private:
    MetalRenderDevice& m_device;
    std::unique_ptr<MetalAllocation> m_allocation;
    std::shared_ptr<mtl::SamplerState> m_samplerState;
    uint32_t m_type;
    uint32_t m_pixelFormat;
    mtl::PixelFormat m_metalFormat;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_depth;
    uint32_t m_layerCount;
    uint32_t m_mipCount;
    uint32_t m_sampleCount;
    uint8_t m_srgb;
};
