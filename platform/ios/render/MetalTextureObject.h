#pragma once

#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "platform/ios/render/MetalAllocation.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

class MetalRenderDevice;

// The device side of an image on Metal: its Metal texture in private storage, its sampler
// state and formats. Every write goes through a staging buffer blitted on the main command
// buffer; reads copy the texture into staging memory on a command buffer of their own and
// wait. Missing mip levels of initial data are computed on the CPU.
class MetalTextureObject : public ITextureObject
{
public:
    MetalTextureObject(const TextureObjectDesc& desc, MetalRenderDevice& device);
    ~MetalTextureObject() override;
    MetalTextureObject(const MetalTextureObject&) = delete;
    MetalTextureObject& operator=(const MetalTextureObject&) = delete;

    static mtl::PixelFormat toMetalPixelFormat(uint32_t pixelFormat, bool srgb);
    static mtl::SamplerDescriptor createSamplerDescriptor(const TextureObjectDesc& desc);

    // What the Metal texture holds for a requested pixel format.
    static uint32_t toDevicePixelFormat(uint32_t pixelFormat);

    uint32_t getTextureType() const override { return m_type; }
    uint32_t getPixelFormat() const override { return m_pixelFormat; }
    uint32_t getWidth() const override;
    uint32_t getHeight() const override { return m_type == TextureObjectDesc::TypeWide ? 1 : m_height; }
    uint32_t getDepth() const override { return m_depth; }
    uint32_t getNumFaces() const override { return m_type == TextureObjectDesc::TypeCube ? 6 : 1; }
    uint32_t getNumMipmaps() const override { return m_mipCount; }
    uint32_t getColorSpace() const override { return m_srgb != 0 ? 1 : 2; }
    uint32_t getSampleCount() const override { return m_sampleCount; }
    bool map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z0,
             uint32_t z1, uint32_t mode, TextureMapDesc& desc) override;
    void unmap(TextureMapDesc& desc) override;
    bool textureQueryA() const override { return false; }
    bool readPixels(void* destination, uint32_t face, uint32_t, uint32_t pixelFormat) override;
    uint32_t getDataSize(uint32_t, uint32_t pixelFormat) const override;
    void textureHookA() override {}

    // Null when Metal refused the texture.
    const std::shared_ptr<mtl::Texture>& getMetalTexture() const;
    const std::shared_ptr<mtl::SamplerState>& getSamplerState() const { return m_samplerState; }
    mtl::PixelFormat getMetalPixelFormat() const { return m_metalFormat; }
    bool isDepth() const { return mtl::isDepthFormat(m_metalFormat); }
    uint32_t getDevicePixelFormat() const { return m_devicePixelFormat; }

private:
    void uploadInitialData(const TextureObjectDesc& desc);
    bool downloadToStaging(const TextureMapDesc& desc);
    void uploadFromStaging(const TextureMapDesc& desc);
    mtl::Size regionSize(const TextureMapDesc& desc) const;
    uint32_t storageFaces() const;

    MetalRenderDevice& m_device;
    std::unique_ptr<MetalAllocation> m_allocation;
    std::shared_ptr<mtl::SamplerState> m_samplerState;
    uint32_t m_type;
    uint32_t m_pixelFormat;
    uint32_t m_devicePixelFormat;
    mtl::PixelFormat m_metalFormat;
    uint32_t m_width;
    uint32_t m_givenWidth;
    uint32_t m_height;
    uint32_t m_depth;
    uint32_t m_layerCount;
    uint32_t m_mipCount;
    uint32_t m_sampleCount;
    uint8_t m_srgb;
    uint8_t m_renderTarget;
    uint32_t m_countedBytes = 0;
    // The staging memory of the one region mapped at a time, and whether it is written back.
    std::unique_ptr<MetalAllocation> m_staging;
    bool m_stagingWrites = false;
};
