#include "platform/ios/render/MetalTextureObject.h"

#include "base/3d/PixelFormatUtil.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/ios/render/MetalRenderDevice.h"

#include <algorithm>

namespace
{
uint32_t automaticMipCount(uint32_t width, uint32_t height, uint32_t depth, bool renderTarget)
{
    uint32_t side = std::min(width, height);
    if (depth > 1 && depth < side)
        side = depth;
    const uint32_t floor = renderTarget ? 1 : 4;
    uint32_t levels = 0;
    while (side > floor) {
        side /= 2;
        ++levels;
    }
    return levels;
}

mtl::SamplerAddressMode toAddressMode(uint32_t mode)
{
    return mode == 0 ? mtl::SamplerAddressMode::Repeat
           : mode == 1 ? mtl::SamplerAddressMode::MirrorRepeat
                       : mtl::SamplerAddressMode::ClampToEdge;
}

mtl::SamplerMinMagFilter toFilter(uint32_t filter)
{
    return filter == 1 || filter == 2 ? mtl::SamplerMinMagFilter::Linear : mtl::SamplerMinMagFilter::Nearest;
}
} // namespace

mtl::PixelFormat MetalTextureObject::toMetalPixelFormat(uint32_t pixelFormat, bool srgb)
{
    switch (pixelFormat) {
    case PF_BYTE_R8:
        return mtl::PixelFormat::R8Unorm;
    case PF_BYTE_RG16:
        return mtl::PixelFormat::RG8Unorm;
    case PF_BYTE_RGBA32:
        return srgb ? mtl::PixelFormat::RGBA8Unorm_sRGB : mtl::PixelFormat::RGBA8Unorm;
    case PF_BYTE_RGB24:
    case PF_BYTE_BGR24:
    case PF_BYTE_BGRA32:
        return srgb ? mtl::PixelFormat::BGRA8Unorm_sRGB : mtl::PixelFormat::BGRA8Unorm;
    case PF_FLOAT_R16:
        return mtl::PixelFormat::R16Float;
    case PF_FLOAT_RGBA64:
        return mtl::PixelFormat::RGBA16Float;
    case PF_FLOAT_R32:
        return mtl::PixelFormat::R32Float;
    case PF_FLOAT_RG64:
        return mtl::PixelFormat::RG32Float;
    case PF_FLOAT_RGB96:
    case PF_FLOAT_RGBA128:
        return mtl::PixelFormat::RGBA32Float;
    case PF_DEPTH24:
    case PF_DEPTH32:
        return mtl::PixelFormat::Depth32Float;
    default:
        return mtl::PixelFormat::Invalid;
    }
}

mtl::SamplerDescriptor MetalTextureObject::createSamplerDescriptor(const TextureObjectDesc& desc)
{
    mtl::SamplerDescriptor s;
    s.sAddressMode = toAddressMode(desc.addressU);
    s.tAddressMode = toAddressMode(desc.addressV);
    s.rAddressMode = toAddressMode(desc.addressW);
    s.minFilter = toFilter(desc.minFilter);
    s.magFilter = toFilter(desc.magFilter);
    s.mipFilter = desc.mipFilter == 0   ? mtl::SamplerMipFilter::Nearest
                  : desc.mipFilter <= 2 ? mtl::SamplerMipFilter::Linear
                                        : mtl::SamplerMipFilter::NotMipmapped;
    s.maxAnisotropy = 1;
    if (desc.minFilter == 2 || desc.magFilter == 2)
        s.maxAnisotropy = desc.maxAnisotropy == 0 ? 1 : desc.maxAnisotropy;
    if ((desc.usage & TextureObjectDesc::UsageComparison) != 0)
        s.compareFunction = mtl::CompareFunction::LessEqual;
    return s;
}

MetalTextureObject::MetalTextureObject(const TextureObjectDesc& desc, MetalRenderDevice& device)
    : m_device(device), m_type(desc.textureType), m_pixelFormat(desc.pixelFormat),
      m_metalFormat(toMetalPixelFormat(desc.pixelFormat, desc.srgb != 0)), m_width(std::max(desc.width, 1u)),
      m_height(std::max(desc.height, 1u)), m_depth(desc.depth == 0 || desc.depth == ~0u ? 1 : desc.depth),
      m_layerCount(std::max(desc.layerCount, 1u)), m_sampleCount(std::max(desc.sampleCount, 1u)), m_srgb(desc.srgb)
{
    const bool renderTarget = (desc.usage & TextureObjectDesc::UsageRenderTarget) != 0;
    m_mipCount = desc.mipCount >= 0 ? static_cast<uint32_t>(desc.mipCount)
                                    : automaticMipCount(m_width, m_height, m_depth, renderTarget);

    mtl::TextureDescriptor d;
    switch (m_type) {
    case TextureObjectDesc::Type3D:
        d.textureType = mtl::TextureType::Type3D;
        break;
    case TextureObjectDesc::TypeCube:
        d.textureType = mtl::TextureType::TypeCube;
        break;
    case TextureObjectDesc::Type2DArray:
        d.textureType = mtl::TextureType::Type2DArray;
        break;
    default:
        d.textureType = mtl::TextureType::Type2D;
        break;
    }
    if (m_sampleCount >= 2)
        d.textureType = mtl::TextureType::Type2DMultisample;
    d.pixelFormat = m_metalFormat;
    d.width = m_width;
    d.height = m_height;
    d.depth = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    d.arrayLength = m_type == TextureObjectDesc::Type2DArray ? m_layerCount : 1;
    d.mipmapLevelCount = m_sampleCount >= 2 ? 1 : m_mipCount + 1;
    d.sampleCount = m_sampleCount;
    d.resourceOptions = mtl::ResourceStorageModePrivate;
    d.usage = (desc.usage & TextureObjectDesc::UsageNeverSampled) != 0 ? 0 : mtl::TextureUsageShaderRead;
    if (renderTarget)
        d.usage |= mtl::TextureUsageRenderTarget;
    if (MetalHeapManager* heap = device.getHeapManager())
        m_allocation = heap->allocateTexture(d);
    if (mtl::Device* metal = device.getMetalDevice())
        m_samplerState = metal->newSamplerState(createSamplerDescriptor(desc));
}

MetalTextureObject::~MetalTextureObject()
{
    if (m_allocation != nullptr && m_device.getHeapManager() != nullptr)
        m_device.getHeapManager()->releaseTexture(std::move(m_allocation));
}

const std::shared_ptr<mtl::Texture>& MetalTextureObject::getMetalTexture() const
{
    static const std::shared_ptr<mtl::Texture> none;
    return m_allocation != nullptr ? m_allocation->texture : none;
}
