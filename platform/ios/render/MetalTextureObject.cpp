/*
 * Creates a private Metal texture and its sampler from a description and moves texels in and out
 * through staging memory. map hands out that memory for one region, filled from the texture for
 * reading and zeroed for writing; unmap records the upload after a write and gives the memory
 * back. Initial data and readPixels use the same pair and convert between the requested and the
 * device pixel format on the way. m_staging doubles as the mapped flag, so a successful map needs
 * its unmap before the next map.
 */
#include "platform/ios/render/MetalTextureObject.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/MipmapUtil.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/ios/render/MetalResource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Counts the levels below the base by halving the shortest side down to 4, or to 1 for a render
// target. 256x64 gives 4 levels (64, 32, 16, 8, 4), as a render target 6. A depth of 1 is left
// out, or it would allow no levels at all.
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

// Wide textures are stored in rows of this many texels.
constexpr uint32_t WideRow = 2048;

// The rounded-down base-2 logarithm: 1000 halves 9 times before it reaches 1.
uint32_t halvings(uint32_t side)
{
    uint32_t levels = 0;
    for (; side > 1; side /= 2)
        ++levels;
    return levels;
}

// Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31. A side never drops
// below one texel: 5 at level 3 shifts to 0 and comes back as 1.
uint32_t levelSide(uint32_t side, uint32_t level)
{
    return std::max(side >> std::min(level, 31u), 1u);
}

// Stays in 64 bits so that callers can compare with UINT32_MAX before they narrow the result.
uint64_t bytesOf(uint32_t width, uint32_t height, uint32_t depth, uint32_t format)
{
    return PixelFormatUtil::getMemorySize64(width, height, depth, static_cast<PixelFormat>(format));
}

mtl::SamplerAddressMode toAddressMode(uint32_t mode)
{
    return mode == 0 ? mtl::SamplerAddressMode::Repeat
           : mode == 1 ? mtl::SamplerAddressMode::MirrorRepeat
                       : mtl::SamplerAddressMode::ClampToEdge;
}

// Filter 2 is linear here too; createSamplerDescriptor also takes it as the request for
// anisotropy.
mtl::SamplerMinMagFilter toFilter(uint32_t filter)
{
    return filter == 1 || filter == 2 ? mtl::SamplerMinMagFilter::Linear : mtl::SamplerMinMagFilter::Nearest;
}
} // namespace

// Metal has no three-channel 24-bit or 96-bit texture formats, so these are stored with a fourth
// channel. Sizes of staging memory must therefore use the device format, and sizes of the caller's
// data the requested one.
uint32_t MetalTextureObject::toDevicePixelFormat(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case PF_BYTE_RGB24:
    case PF_BYTE_BGR24:
        return PF_BYTE_BGRA32;
    case PF_FLOAT_RGB96:
        return PF_FLOAT_RGBA128;
    default:
        return pixelFormat;
    }
}

// The sRGB flag changes only the four-channel 8-bit formats and those widened to them; the others
// ignore it. The three-channel cases repeat the choice of toDevicePixelFormat, so a requested
// format and its device format give the same result.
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
    case PF_FLOAT_R11G11B10:
        return mtl::PixelFormat::RG11B10Float;
    case PF_SHORT_R16_UINT:
        return mtl::PixelFormat::R16Uint;
    case PF_SHORT_RG32_UINT:
        return mtl::PixelFormat::RG16Uint;
    case PF_SHORT_RGBA64_UINT:
        return mtl::PixelFormat::RGBA16Uint;
    case PF_INT_R32_SINT:
        return mtl::PixelFormat::R32Sint;
    case PF_INT_R32_UINT:
        return mtl::PixelFormat::R32Uint;
    case PF_INT_RG64_SINT:
        return mtl::PixelFormat::RG32Sint;
    case PF_INT_RG64_UINT:
        return mtl::PixelFormat::RG32Uint;
    case PF_INT_RGBA128_SINT:
        return mtl::PixelFormat::RGBA32Sint;
    case PF_INT_RGBA128_UINT:
        return mtl::PixelFormat::RGBA32Uint;
    case PF_R5G5B5A1:
        return mtl::PixelFormat::A1BGR5Unorm;
    case PF_R5G6B5:
        return mtl::PixelFormat::B5G6R5Unorm;
    case PF_R4G4B4A4:
        return mtl::PixelFormat::ABGR4Unorm;
    // Block-compressed formats have no stand-in counterpart; BC, PF_DEPTH16 and A1R5G5B5 none at all.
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
    // 0 picks the nearest level, 1 and 2 blend between levels, and a higher value samples the base
    // level only.
    s.mipFilter = desc.mipFilter == 0   ? mtl::SamplerMipFilter::Nearest
                  : desc.mipFilter <= 2 ? mtl::SamplerMipFilter::Linear
                                        : mtl::SamplerMipFilter::NotMipmapped;
    // Anisotropy counts only when either filter is 2. A requested 0 is raised to 1, the lowest
    // value Metal accepts.
    s.maxAnisotropy = 1;
    if (desc.minFilter == 2 || desc.magFilter == 2)
        s.maxAnisotropy = desc.maxAnisotropy == 0 ? 1 : desc.maxAnisotropy;
    if ((desc.usage & TextureObjectDesc::UsageComparison) != 0)
        s.compareFunction = mtl::CompareFunction::LessEqual;
    return s;
}

// Members are initialised in the order of their declaration, and several read earlier ones: the
// Metal format needs the device format, and the given width needs the width. Keep that order in
// the header. When no texture can be allocated the object still exists, but map then refuses every
// region.
MetalTextureObject::MetalTextureObject(const TextureObjectDesc& desc, MetalRenderDevice& device)
    : m_device(device), m_type(desc.textureType), m_pixelFormat(desc.pixelFormat),
      m_devicePixelFormat(toDevicePixelFormat(desc.pixelFormat)),
      m_metalFormat(toMetalPixelFormat(m_devicePixelFormat, desc.srgb != 0)), m_width(std::max(desc.width, 1u)),
      m_givenWidth(m_width), m_height(std::max(desc.height, 1u)),
      m_depth(desc.depth == 0 || desc.depth == ~0u ? 1 : desc.depth), m_layerCount(std::max(desc.layerCount, 1u)),
      m_sampleCount(std::max(desc.sampleCount, 1u)), m_srgb(desc.srgb),
      m_renderTarget((desc.usage & TextureObjectDesc::UsageRenderTarget) != 0 ? 1 : 0)
{
    const bool wide = m_type == TextureObjectDesc::TypeWide;
    if (wide) {
        // Rounds up to whole rows: 5000 texels become 3 rows of 2048, while 1500 stay one row of
        // 1500. The height from the description is replaced.
        m_height = (m_givenWidth + WideRow - 1) / WideRow;
        m_width = m_height > 1 ? WideRow : m_givenWidth;
    }
    if (desc.mipCount >= 0)
        m_mipCount = static_cast<uint32_t>(desc.mipCount);
    else
        m_mipCount = wide ? 0 : automaticMipCount(m_width, m_height, m_depth, m_renderTarget != 0);
    // Metal refuses more levels than the largest side halves to.
    const uint32_t depthSide = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    // The halvings of the largest side limit a requested count: 256x64 with 20 levels asked for
    // keeps 8.
    m_mipCount = std::min(m_mipCount, halvings(std::max({m_width, m_height, depthSide})));
    if (wide)
        m_mipCount = 0;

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
    // Several samples override the type chosen above, and such a texture gets a single level, as
    // Metal demands.
    if (m_sampleCount >= 2)
        d.textureType = mtl::TextureType::Type2DMultisample;
    d.pixelFormat = m_metalFormat;
    d.width = m_width;
    d.height = m_height;
    d.depth = depthSide;
    d.arrayLength = m_type == TextureObjectDesc::Type2DArray ? m_layerCount : 1;
    d.mipmapLevelCount = m_sampleCount >= 2 ? 1 : m_mipCount + 1;
    d.sampleCount = m_sampleCount;
    // The CPU can't address private storage, which is why all texel traffic goes through staging
    // buffers.
    d.resourceOptions = mtl::ResourceStorageModePrivate;
    d.usage = (desc.usage & TextureObjectDesc::UsageNeverSampled) != 0 ? 0 : mtl::TextureUsageShaderRead;
    if (m_renderTarget != 0)
        d.usage |= mtl::TextureUsageRenderTarget;
    if (MetalHeapManager* heap = device.getHeapManager())
        m_allocation = heap->allocateTexture(d);
    if (mtl::Device* metal = device.getMetalDevice())
        m_samplerState = metal->newSamplerState(createSamplerDescriptor(desc));

    // Counts the base level in the requested format, without the smaller levels: a cube of side
    // 256 with 4-byte texels counts 256 * 256 * 4 * 6 = 1572864. The capped figure is kept because
    // the destructor must subtract exactly what was added here.
    const uint64_t counted = bytesOf(m_width, m_height, depthSide, m_pixelFormat) * storageFaces() * m_sampleCount;
    m_countedBytes = static_cast<uint32_t>(std::min<uint64_t>(counted, UINT32_MAX));
    (m_renderTarget != 0 ? MetalRenderDevice::s_renderTargetMemory : MetalRenderDevice::s_textureMemory)
        .fetch_add(m_countedBytes);

    // Comes last because the upload calls map, which needs the allocation, the sizes and the level
    // count. Inside a constructor the virtual call reaches this class's own map.
    if (desc.initialData != nullptr && m_allocation != nullptr && m_sampleCount == 1)
        uploadInitialData(desc);
}

// The number of slices that map accepts. It differs from getNumFaces for an array, which reports 1
// there.
uint32_t MetalTextureObject::storageFaces() const
{
    if (m_type == TextureObjectDesc::TypeCube)
        return 6;
    return m_type == TextureObjectDesc::Type2DArray ? m_layerCount : 1;
}

// A wide texture reports its stored rows as one, padding included: 5000 given texels read as 6144.
// readPixels and getDataSize work with the same padded size.
uint32_t MetalTextureObject::getWidth() const
{
    return m_type == TextureObjectDesc::TypeWide ? m_width * m_height : m_width;
}

// Sends the data face by face, and within a face from the largest level down. Data that brings its
// own levels must lie in this order without gaps. The first region that can't be mapped ends the
// whole upload.
void MetalTextureObject::uploadInitialData(const TextureObjectDesc& desc)
{
    const uint32_t faces = storageFaces();
    const uint32_t depth = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    // A wide texture's data is one row of the given width.
    const uint32_t baseWidth = m_type == TextureObjectDesc::TypeWide ? m_givenWidth : m_width;
    const uint32_t baseHeight = m_type == TextureObjectDesc::TypeWide ? 1 : m_height;
    const auto* data = static_cast<const uint8_t*>(desc.initialData);
    const size_t baseBytes = static_cast<size_t>(bytesOf(baseWidth, baseHeight, depth, m_pixelFormat));

    std::vector<uint8_t> generated;
    const bool compressed =
        (PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(m_pixelFormat)).flags & PixelFormatUtil::FlagCompressed) != 0;
    // Levels are computed only when the data lacks them, the format is uncompressed and there is a
    // level below the base.
    bool generate = desc.dataHasMips == 0 && !compressed && m_mipCount > 0;
    if (generate) {
        const uint32_t pixelBytes = PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(m_pixelFormat)).bytesPerPixel;
        generated.resize(MipmapUtil::getChainTexelCount(baseWidth, baseHeight, depth, m_mipCount) * pixelBytes * faces);
        // Packed formats have no filter: their missing levels stay as Metal made them.
        generate = MipmapUtil::generateMips(m_pixelFormat, m_srgb != 0, generated.data(), data, baseWidth, baseHeight,
                                            depth, faces, m_mipCount);
    }
    // Two cursors: the computed levels start at level 1 and run on through the faces, while the
    // base levels still come from the caller's data.
    const uint8_t* chained = generated.data();
    const uint8_t* given = data;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level <= m_mipCount; ++level) {
            const uint32_t w = levelSide(baseWidth, level), h = levelSide(baseHeight, level),
                           d = levelSide(depth, level);
            const size_t levelBytes = static_cast<size_t>(bytesOf(w, h, d, m_pixelFormat));
            const uint8_t* source;
            if (!generate) {
                source = given;
                given += levelBytes;
            } else if (level == 0) {
                // Data without levels holds just the base levels, one after another, so face 2
                // starts at 2 * baseBytes.
                source = data + face * baseBytes;
            } else {
                source = chained;
                chained += levelBytes;
            }
            if (level > 0 && generate == false && desc.dataHasMips == 0)
                continue; // no data for the levels below; nothing to send
            TextureMapDesc map;
            if (!this->map(face, level, 0, 0, w, h, 0, d, MAP_MODE_WRITE_NO_WAIT, map))
                return;
            // Rows of the level width; a wide texture's one row runs on through its stored rows.
            PixelFormatUtil::convertPixelFormat(source, 0, static_cast<PixelFormat>(m_pixelFormat), map.pointer, 0,
                                                static_cast<PixelFormat>(m_devicePixelFormat), w, h, d);
            // Must come before the next round, since map refuses while a region is still mapped.
            unmap(map);
        }
        // The cursor also moved past the levels that were skipped, so it is set back to the next
        // face's base level. Otherwise face 1 would start too far into the data.
        if (!generate && desc.dataHasMips == 0)
            given = data + (face + 1) * baseBytes;
    }
}

// An empty range counts as one texel: x0 = x1 = 8 gives a width of 1. A wide texture always moves
// all its stored rows, whatever the range.
mtl::Size MetalTextureObject::regionSize(const TextureMapDesc& desc) const
{
    if (m_type == TextureObjectDesc::TypeWide)
        return mtl::Size{m_width, m_height, 1};
    return mtl::Size{std::max(desc.x1 - desc.x0, 1u), std::max(desc.y1 - desc.y0, 1u), std::max(desc.z1 - desc.z0, 1u)};
}

// The ends x1, y1 and z1 are exclusive. A refused call can leave the description partly filled, so
// its contents count only after true.
bool MetalTextureObject::map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             uint32_t z0, uint32_t z1, uint32_t mode, TextureMapDesc& desc)
{
    MetalHeapManager* heap = m_device.getHeapManager();
    if (m_staging != nullptr || heap == nullptr || m_allocation == nullptr || level > m_mipCount ||
        slice >= storageFaces() || x1 < x0 || y1 < y0 || z1 < z0)
        return false;
    if (m_type == TextureObjectDesc::TypeWide) {
        // The region goes as whole stored rows.
        x0 = y0 = z0 = 0;
        x1 = m_givenWidth;
        y1 = z1 = 1;
    }
    desc.x0 = x0;
    desc.x1 = x1;
    desc.y0 = y0;
    desc.y1 = y1;
    desc.z0 = z0;
    desc.z1 = z1;
    desc.mipLevel = level;
    desc.slice = slice;
    const mtl::Size size = regionSize(desc);
    const uint32_t depth = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    // Level 2 of a 256-texel side is 64 wide, so a region from 60 to 68 is refused. So is an empty
    // one at 64, as it counts as one texel.
    if (x0 + size.width > levelSide(m_width, level) || y0 + size.height > levelSide(m_height, level) ||
        z0 + size.depth > levelSide(depth, level))
        return false;
    // Rows are packed tightly in the device format: 64 texels of PF_BYTE_RGB24 take 256 bytes, not
    // 192. The total is checked in 64 bits because the description holds 32.
    const uint64_t rowBytes = bytesOf(size.width, 1, 1, m_devicePixelFormat) * m_sampleCount;
    const uint64_t bytes = rowBytes * size.height * size.depth;
    if (rowBytes == 0 || bytes > UINT32_MAX)
        return false;
    std::unique_ptr<MetalAllocation> staging = heap->allocate(static_cast<uint32_t>(bytes), 16, 0, 1);
    if (staging == nullptr || staging->getBuffer() == nullptr || staging->getBuffer()->contents() == nullptr) {
        if (staging != nullptr)
            heap->free(std::move(staging));
        return false;
    }
    desc.size = static_cast<uint32_t>(bytes);
    desc.rowPitch = static_cast<uint32_t>(rowBytes);
    const bool layered = m_type == TextureObjectDesc::Type3D || m_type == TextureObjectDesc::Type2DArray;
    // Zero for textures without layers; both copy routines then use the row pitch times the height
    // instead.
    desc.imagePitch = layered ? static_cast<uint32_t>(rowBytes * size.height) : 0;
    desc.pointer = static_cast<uint8_t*>(staging->getBuffer()->contents()) + staging->offset;
    // From here the region counts as mapped, and downloadToStaging reads the buffer from this
    // member.
    m_staging = std::move(staging);
    // Every mode but reading acts the same here, as each map gets fresh staging memory.
    m_stagingWrites = mode != MAP_MODE_READ;
    if (mode == MAP_MODE_READ && !downloadToStaging(desc)) {
        heap->free(std::move(m_staging));
        desc.pointer = nullptr;
        return false;
    }
    // unmap uploads the whole region, so texels the caller leaves unwritten become zero in the
    // texture; their old contents are not kept.
    if (mode != MAP_MODE_READ)
        memset(desc.pointer, 0, desc.size);
    return true;
}

bool MetalTextureObject::downloadToStaging(const TextureMapDesc& desc)
{
    // Recorded uploads reach the GPU first.
    m_device.flush();
    // A command buffer of its own can be committed and waited for without ending the main one's
    // recording here. The caller blocks until the GPU has finished the copy.
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = m_device.newCommandBuffer();
    if (commandBuffer == nullptr)
        return false;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    if (blit == nullptr)
        return false;
    const mtl::Size size = regionSize(desc);
    blit->copyFromTextureToBuffer(m_allocation->texture, desc.slice, desc.mipLevel,
                                  mtl::Origin{desc.x0, desc.y0, desc.z0}, size, m_staging->getBuffer(),
                                  m_staging->offset, desc.rowPitch, desc.imagePitch != 0 ? desc.imagePitch : desc.rowPitch * size.height);
    blit->endEncoding();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    // Read before the next line moves the pointer away.
    const bool failed = commandBuffer->status() != mtl::CommandBufferStatus::Completed;
    m_device.checkCommandBufferStatus(std::move(commandBuffer));
    return !failed;
}

// Only records the copy on the main command buffer; the texture changes once the GPU runs it. The
// staging memory must hold its contents until then.
void MetalTextureObject::uploadFromStaging(const TextureMapDesc& desc)
{
    MetalCommandBuffer* main = m_device.getMainMetalCommandBuffer();
    mtl::BlitCommandEncoder* blit = main != nullptr ? main->getBlitEncoder() : nullptr;
    if (blit == nullptr)
        return;
    const mtl::Size size = regionSize(desc);
    blit->copyFromBufferToTexture(m_staging->getBuffer(), m_staging->offset, desc.rowPitch,
                                  desc.imagePitch != 0 ? desc.imagePitch : desc.rowPitch * size.height, size,
                                  m_allocation->texture, desc.slice, desc.mipLevel,
                                  mtl::Origin{desc.x0, desc.y0, desc.z0});
    main->countBlit();
}

// Needs the description that map filled, since the region, slice, level and pitches of the upload
// are taken from it. Without a mapped region it does nothing.
void MetalTextureObject::unmap(TextureMapDesc& desc)
{
    if (m_staging == nullptr)
        return;
    if (m_stagingWrites)
        uploadFromStaging(desc);
    // The blit reads the staging memory later: it is released once this frame is done.
    m_device.getHeapManager()->free(std::move(m_staging));
    desc.pointer = nullptr;
}

// Reads the base level of one face and waits for the GPU. Format 0 stands for the requested
// format. As getDataSize covers all faces, one face of a cube fills a sixth of that size.
bool MetalTextureObject::readPixels(void* destination, uint32_t face, uint32_t, uint32_t pixelFormat)
{
    if (destination == nullptr)
        return false;
    const uint32_t format = pixelFormat != 0 ? pixelFormat : m_pixelFormat;
    const uint32_t depth = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    TextureMapDesc desc;
    if (!map(face, 0, 0, 0, m_width, m_height, 0, depth, MAP_MODE_READ, desc))
        return false;
    const mtl::Size size = regionSize(desc);
    PixelFormatUtil::convertPixelFormat(desc.pointer, desc.rowPitch, static_cast<PixelFormat>(m_devicePixelFormat),
                                        destination, 0, static_cast<PixelFormat>(format), size.width, size.height,
                                        size.depth);
    // Follows the conversion because it gives the staging memory up; after a read it uploads
    // nothing.
    unmap(desc);
    return true;
}

// Covers the base level of all faces or layers, without smaller levels, and stops at UINT32_MAX
// instead of wrapping.
uint32_t MetalTextureObject::getDataSize(uint32_t, uint32_t pixelFormat) const
{
    const uint32_t format = pixelFormat != 0 ? pixelFormat : m_pixelFormat;
    const uint32_t depth = m_type == TextureObjectDesc::Type3D ? m_depth : 1;
    const uint64_t bytes = bytesOf(m_width, m_height, depth, format) * storageFaces();
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

MetalTextureObject::~MetalTextureObject()
{
    (m_renderTarget != 0 ? MetalRenderDevice::s_renderTargetMemory : MetalRenderDevice::s_textureMemory)
        .fetch_sub(m_countedBytes);
    // A region still mapped is dropped without being uploaded.
    if (m_staging != nullptr && m_device.getHeapManager() != nullptr)
        m_device.getHeapManager()->free(std::move(m_staging));
    if (m_allocation != nullptr && m_device.getHeapManager() != nullptr)
        m_device.getHeapManager()->releaseTexture(std::move(m_allocation));
}

const std::shared_ptr<mtl::Texture>& MetalTextureObject::getMetalTexture() const
{
    // Static, so that the returned reference stays valid when there is no allocation.
    static const std::shared_ptr<mtl::Texture> none;
    return m_allocation != nullptr ? m_allocation->texture : none;
}
