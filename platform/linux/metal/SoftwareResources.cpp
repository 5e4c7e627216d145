#include "platform/linux/metal/SoftwareMetal.h"

#include <algorithm>
#include <cstring>

namespace mtl
{
namespace
{
constexpr uint32_t MaxTextureSide = 16384;
constexpr uint32_t MaxVolumeSide = 2048;
constexpr uint32_t MaxArrayLength = 2048;

StorageMode storageOf(ResourceOptions options)
{
    return (options & ResourceStorageModePrivate) != 0 ? StorageMode::Private : StorageMode::Shared;
}

CPUCacheMode cacheOf(ResourceOptions options)
{
    return (options & ResourceCPUCacheModeWriteCombined) != 0 ? CPUCacheMode::WriteCombined
                                                              : CPUCacheMode::DefaultCache;
}

uint32_t fullLevelCount(uint32_t side)
{
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}
} // namespace

uint32_t bytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::R8Unorm:
        return 1;
    case PixelFormat::RG8Unorm:
    case PixelFormat::R16Float:
    case PixelFormat::Depth16Unorm:
    case PixelFormat::R16Uint:
    case PixelFormat::B5G6R5Unorm:
    case PixelFormat::A1BGR5Unorm:
    case PixelFormat::ABGR4Unorm:
        return 2;
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
    case PixelFormat::RG16Float:
    case PixelFormat::R32Float:
    case PixelFormat::RGB10A2Unorm:
    case PixelFormat::Depth32Float:
    case PixelFormat::RG16Uint:
    case PixelFormat::R32Sint:
    case PixelFormat::R32Uint:
    case PixelFormat::RG11B10Float:
        return 4;
    case PixelFormat::RGBA16Float:
    case PixelFormat::RG32Float:
    case PixelFormat::Depth32Float_Stencil8:
    case PixelFormat::RGBA16Uint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RG32Uint:
        return 8;
    case PixelFormat::RGBA32Float:
    case PixelFormat::RGBA32Sint:
    case PixelFormat::RGBA32Uint:
        return 16;
    case PixelFormat::Invalid:
        break;
    }
    return 0;
}

bool isDepthFormat(PixelFormat format)
{
    return format == PixelFormat::Depth16Unorm || format == PixelFormat::Depth32Float ||
           format == PixelFormat::Depth32Float_Stencil8;
}
} // namespace mtl

namespace mtl::software
{
SoftwareBuffer::SoftwareBuffer(size_t length, ResourceOptions options) : m_options(options), m_bytes(length)
{
    StandInState::get().liveBuffers.fetch_add(1);
}

SoftwareBuffer::~SoftwareBuffer() { StandInState::get().liveBuffers.fetch_sub(1); }

StorageMode SoftwareBuffer::storageMode() const { return storageOf(m_options); }

CPUCacheMode SoftwareBuffer::cpuCacheMode() const { return cacheOf(m_options); }

void* SoftwareBuffer::contents() { return storageMode() == StorageMode::Private ? nullptr : m_bytes.data(); }

std::string SoftwareTexture::validate(const TextureDescriptor& d)
{
    if (bytesPerPixel(d.pixelFormat) == 0)
        return "invalid pixel format";
    if (d.width == 0 || d.height == 0 || d.depth == 0)
        return "width, height and depth must be at least 1";
    if (d.arrayLength == 0 || d.arrayLength > MaxArrayLength)
        return "array length must be 1 to 2048";
    const bool multisample = d.textureType == TextureType::Type2DMultisample;
    switch (d.textureType) {
    case TextureType::Type1D:
        if (d.height != 1 || d.depth != 1 || d.width > MaxTextureSide)
            return "a 1D texture has height and depth 1 and at most 16384 pixels";
        break;
    case TextureType::Type2D:
    case TextureType::Type2DArray:
    case TextureType::Type2DMultisample:
    case TextureType::TypeCube:
        if (d.depth != 1 || d.width > MaxTextureSide || d.height > MaxTextureSide)
            return "a 2D texture has depth 1 and sides of at most 16384 pixels";
        if (d.textureType == TextureType::TypeCube && d.width != d.height)
            return "a cube texture is square";
        break;
    case TextureType::Type3D:
        if (d.width > MaxVolumeSide || d.height > MaxVolumeSide || d.depth > MaxVolumeSide)
            return "a 3D texture has sides of at most 2048 pixels";
        if (isDepthFormat(d.pixelFormat))
            return "a 3D texture cannot have a depth format";
        break;
    default:
        return "unknown texture type";
    }
    if (d.arrayLength != 1 && d.textureType != TextureType::Type2DArray)
        return "only 2D array textures have an array length above 1";
    if (multisample) {
        if (d.sampleCount != 2 && d.sampleCount != 4)
            return "a multisample texture has 2 or 4 samples";
        if (d.mipmapLevelCount != 1)
            return "a multisample texture has one mipmap level";
    } else if (d.sampleCount != 1) {
        return "only multisample textures have a sample count above 1";
    }
    if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > fullLevelCount(std::max({d.width, d.height, d.depth})))
        return "mipmap level count out of range for the size";
    return {};
}

SoftwareTexture::SoftwareTexture(const TextureDescriptor& descriptor)
    : m_desc(descriptor), m_pixelBytes(bytesPerPixel(descriptor.pixelFormat) * descriptor.sampleCount)
{
    m_images.resize(static_cast<size_t>(sliceCount()) * m_desc.mipmapLevelCount);
    for (uint32_t slice = 0; slice < sliceCount(); ++slice) {
        for (uint32_t level = 0; level < m_desc.mipmapLevelCount; ++level) {
            const Size s = levelSize(level);
            image(level, slice).resize(static_cast<size_t>(s.width) * s.height * s.depth * m_pixelBytes);
        }
    }
    StandInState::get().liveTextures.fetch_add(1);
}

SoftwareTexture::~SoftwareTexture() { StandInState::get().liveTextures.fetch_sub(1); }

StorageMode SoftwareTexture::storageMode() const { return storageOf(m_desc.resourceOptions); }

CPUCacheMode SoftwareTexture::cpuCacheMode() const { return cacheOf(m_desc.resourceOptions); }

uint32_t SoftwareTexture::sliceCount() const
{
    return m_desc.arrayLength * (m_desc.textureType == TextureType::TypeCube ? 6u : 1u);
}

Size SoftwareTexture::levelSize(uint32_t level) const
{
    Size s;
    s.width = std::max(1u, m_desc.width >> level);
    s.height = std::max(1u, m_desc.height >> level);
    s.depth = std::max(1u, m_desc.depth >> level);
    return s;
}

bool SoftwareTexture::contains(const Region& r, uint32_t level, uint32_t slice) const
{
    if (level >= m_desc.mipmapLevelCount || slice >= sliceCount())
        return false;
    const Size s = levelSize(level);
    auto inside = [](uint32_t origin, uint32_t extent, uint32_t side) {
        return extent >= 1 && origin <= side && extent <= side - origin;
    };
    return inside(r.origin.x, r.size.width, s.width) && inside(r.origin.y, r.size.height, s.height) &&
           inside(r.origin.z, r.size.depth, s.depth);
}

void SoftwareTexture::writeRegion(const Region& r, uint32_t level, uint32_t slice, const uint8_t* bytes,
                                  size_t rowBytes, size_t imageBytes)
{
    const Size s = levelSize(level);
    std::vector<uint8_t>& target = image(level, slice);
    const size_t lineBytes = static_cast<size_t>(r.size.width) * m_pixelBytes;
    for (uint32_t z = 0; z < r.size.depth; ++z) {
        for (uint32_t y = 0; y < r.size.height; ++y) {
            const size_t at =
                ((static_cast<size_t>(r.origin.z + z) * s.height + r.origin.y + y) * s.width + r.origin.x) *
                m_pixelBytes;
            std::memcpy(target.data() + at, bytes + z * imageBytes + y * rowBytes, lineBytes);
        }
    }
}

void SoftwareTexture::fillRegion(const Region& r, uint32_t level, uint32_t slice, const uint8_t* pixel)
{
    const Size s = levelSize(level);
    std::vector<uint8_t>& target = image(level, slice);
    const size_t lineBytes = static_cast<size_t>(r.size.width) * m_pixelBytes;
    if (lineBytes == 0 || r.size.height == 0 || r.size.depth == 0)
        return;
    const auto lineAt = [&](uint32_t z, uint32_t y) {
        return target.data() + ((static_cast<size_t>(r.origin.z + z) * s.height + r.origin.y + y) * s.width +
                                r.origin.x) * m_pixelBytes;
    };
    // The first line by doubling what is written, every other line as a copy of it.
    uint8_t* first = lineAt(0, 0);
    std::memcpy(first, pixel, m_pixelBytes);
    for (size_t done = m_pixelBytes; done < lineBytes;) {
        const size_t n = std::min(done, lineBytes - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
    for (uint32_t z = 0; z < r.size.depth; ++z)
        for (uint32_t y = 0; y < r.size.height; ++y)
            if (z != 0 || y != 0)
                std::memcpy(lineAt(z, y), first, lineBytes);
}

void SoftwareTexture::readRegion(const Region& r, uint32_t level, uint32_t slice, uint8_t* bytes, size_t rowBytes,
                                 size_t imageBytes) const
{
    const Size s = levelSize(level);
    const std::vector<uint8_t>& source = image(level, slice);
    const size_t lineBytes = static_cast<size_t>(r.size.width) * m_pixelBytes;
    for (uint32_t z = 0; z < r.size.depth; ++z) {
        for (uint32_t y = 0; y < r.size.height; ++y) {
            const size_t at =
                ((static_cast<size_t>(r.origin.z + z) * s.height + r.origin.y + y) * s.width + r.origin.x) *
                m_pixelBytes;
            std::memcpy(bytes + z * imageBytes + y * rowBytes, source.data() + at, lineBytes);
        }
    }
}

bool SoftwareTexture::replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes,
                                    size_t bytesPerRow, size_t bytesPerImage)
{
    if (bytes == nullptr || storageMode() == StorageMode::Private || m_desc.sampleCount > 1 ||
        !contains(region, level, slice) || bytesPerRow < static_cast<size_t>(region.size.width) * m_pixelBytes ||
        (region.size.depth > 1 && bytesPerImage < bytesPerRow * region.size.height))
        return false;
    writeRegion(region, level, slice, static_cast<const uint8_t*>(bytes), bytesPerRow, bytesPerImage);
    return true;
}

bool SoftwareTexture::getBytes(void* bytes, size_t bytesPerRow, size_t bytesPerImage, const Region& region,
                               uint32_t level, uint32_t slice) const
{
    if (bytes == nullptr || storageMode() == StorageMode::Private || m_desc.sampleCount > 1 ||
        !contains(region, level, slice) || bytesPerRow < static_cast<size_t>(region.size.width) * m_pixelBytes ||
        (region.size.depth > 1 && bytesPerImage < bytesPerRow * region.size.height))
        return false;
    readRegion(region, level, slice, static_cast<uint8_t*>(bytes), bytesPerRow, bytesPerImage);
    return true;
}

bool SoftwareDevice::supportsFeatureSet(FeatureSet set) const
{
    const auto bit = static_cast<uint32_t>(set);
    return bit < 32 && (m_featureSets & (1u << bit)) != 0;
}

std::shared_ptr<Buffer> SoftwareDevice::newBuffer(size_t length, ResourceOptions options)
{
    if (length == 0 || StandInState::get().refuseBuffers.load())
        return nullptr;
    return std::make_shared<SoftwareBuffer>(length, options);
}

std::shared_ptr<Texture> SoftwareDevice::newTexture(const TextureDescriptor& descriptor)
{
    StandInState& state = StandInState::get();
    std::string why = SoftwareTexture::validate(descriptor);
    if (why.empty() && state.refuseTextures.load())
        why = "texture memory refused";
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.lastTextureRefusal = why;
    }
    if (!why.empty())
        return nullptr;
    return std::make_shared<SoftwareTexture>(descriptor);
}
} // namespace mtl::software

namespace mtl::software
{
std::string SoftwareTexture::generateMipmaps()
{
    enum class Kind { Unorm8, Half, Float };
    uint32_t channels = 0;
    Kind kind = Kind::Unorm8;
    switch (m_desc.pixelFormat) {
    case PixelFormat::R8Unorm:
        channels = 1;
        break;
    case PixelFormat::RG8Unorm:
        channels = 2;
        break;
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
        channels = 4;
        break;
    case PixelFormat::R32Float:
    case PixelFormat::RG32Float:
    case PixelFormat::RGBA32Float:
        channels = bytesPerPixel(m_desc.pixelFormat) / 4;
        kind = Kind::Float;
        break;
    case PixelFormat::R16Float:
    case PixelFormat::RG16Float:
    case PixelFormat::RGBA16Float:
        channels = bytesPerPixel(m_desc.pixelFormat) / 2;
        kind = Kind::Half;
        break;
    default:
        return "Mipmaps cannot be generated for this pixel format";
    }
    if (m_desc.sampleCount != 1)
        return "Mipmaps cannot be generated for a multisample texture";
    const size_t pixel = m_pixelBytes;
    for (uint32_t slice = 0; slice < sliceCount(); ++slice) {
        for (uint32_t level = 1; level < m_desc.mipmapLevelCount; ++level) {
            const Size s = levelSize(level - 1);
            const Size d = levelSize(level);
            // A flat level's box is its 2 x 2 block: the same mean as the 2 x 2 x 2 one that
            // counts each texel twice, at half the reads.
            const uint32_t samples = s.depth > 1 ? 8 : 4;
            const std::vector<uint8_t>& src = image(level - 1, slice);
            std::vector<uint8_t>& dst = image(level, slice);
            auto at = [&](uint32_t x, uint32_t y, uint32_t z) {
                return &src[((static_cast<size_t>(z) * s.height + y) * s.width + x) * pixel];
            };
            for (uint32_t z = 0; z < d.depth; ++z)
                for (uint32_t y = 0; y < d.height; ++y)
                    for (uint32_t x = 0; x < d.width; ++x) {
                        // A side of 1 counts its texel twice.
                        const uint32_t xs[2] = {std::min(2 * x, s.width - 1), std::min(2 * x + 1, s.width - 1)};
                        const uint32_t ys[2] = {std::min(2 * y, s.height - 1), std::min(2 * y + 1, s.height - 1)};
                        const uint32_t zs[2] = {std::min(2 * z, s.depth - 1), std::min(2 * z + 1, s.depth - 1)};
                        uint8_t* out = &dst[((static_cast<size_t>(z) * d.height + y) * d.width + x) * pixel];
                        for (uint32_t c = 0; c < channels; ++c) {
                            double sum = 0;
                            for (uint32_t k = 0; k < samples; ++k) {
                                const uint8_t* p = at(xs[k & 1], ys[(k >> 1) & 1], zs[k >> 2]);
                                if (kind == Kind::Float) {
                                    float f;
                                    std::memcpy(&f, p + 4 * c, 4);
                                    sum += f;
                                } else if (kind == Kind::Half) {
                                    uint16_t h;
                                    std::memcpy(&h, p + 2 * c, 2);
                                    sum += fromHalf(h);
                                } else {
                                    sum += p[c];
                                }
                            }
                            if (kind == Kind::Float) {
                                const auto f = static_cast<float>(sum / samples);
                                std::memcpy(out + 4 * c, &f, 4);
                            } else if (kind == Kind::Half) {
                                const uint16_t h = toHalf(static_cast<float>(sum / samples));
                                std::memcpy(out + 2 * c, &h, 2);
                            } else {
                                out[c] = static_cast<uint8_t>((sum + samples / 2) / samples);
                            }
                        }
                    }
        }
    }
    return {};
}
} // namespace mtl::software
