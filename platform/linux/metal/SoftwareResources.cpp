/*
 * Keeps buffers and textures in ordinary process memory and carries out on the CPU what a Metal
 * device does with them: creation, region writes, fills, reads and mipmaps. A descriptor passes
 * through validate before the device builds a texture, and the constructor then allocates one byte
 * image per slice and mipmap level. Later calls turn a region into byte offsets within one of
 * those images. StandInState is shared by the whole process: it counts live objects, can force
 * refusals and keeps the reason for the last texture refusal.
 */
#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/SoftwareTexels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mtl
{
namespace
{
// The refusal texts in validate spell these limits out as digits, so a changed limit needs its
// text changed with it.
constexpr uint32_t MaxTextureSide = 16384;
constexpr uint32_t MaxVolumeSide = 2048;
constexpr uint32_t MaxArrayLength = 2048;

// Without the private flag a resource counts as shared; no other storage mode comes out of here.
StorageMode storageOf(ResourceOptions options)
{
    return (options & ResourceStorageModePrivate) != 0 ? StorageMode::Private : StorageMode::Shared;
}

CPUCacheMode cacheOf(ResourceOptions options)
{
    return (options & ResourceCPUCacheModeWriteCombined) != 0 ? CPUCacheMode::WriteCombined
                                                              : CPUCacheMode::DefaultCache;
}

// Fills from this size on pass the caches by: so large a span would only push out what they
// hold, and streaming stores of whole lines skip the read of every line they overwrite, which
// halves the memory traffic of a plain fill.
constexpr size_t StreamFillBytes = size_t(4) << 20;

// Writes `bytes` at `span` with streaming stores, the pattern of `period` bytes starting at the
// span's first byte. False, with nothing written, without such stores or for a period that does
// not divide a cache line.
bool streamFill(uint8_t* span, size_t bytes, const uint8_t* pattern, size_t period)
{
#if defined(__SSE2__)
    constexpr size_t Line = 64;
    // The period is a whole pixel with its samples. A 16-byte pixel with 4 samples gives 64, the
    // largest period that still fits a line.
    if (period == 0 || Line % period != 0)
        return false;
    // Two lines long because the copy source starts up to 15 bytes in and still needs 64 bytes
    // after that: 15 + 64 = 79, which one line could not hold.
    alignas(16) uint8_t block[2 * Line];
    for (size_t i = 0; i < sizeof(block); ++i)
        block[i] = pattern[i % period];
    // _mm_stream_si128 needs a 16-byte aligned target, so the bytes before the first such address
    // are copied normally. A span whose address ends in 4 (hex) gets a head of 12 bytes; one
    // already aligned gets 0 through the outer remainder. The minimum keeps a very short span from
    // being overrun.
    const size_t head = std::min(bytes, (16 - reinterpret_cast<uintptr_t>(span) % 16) % 16);
    std::memcpy(span, block, head);
    // A line holds whole periods, so from the aligned start on every line is the block's line
    // that starts at `head`.
    const uint8_t* line = block + head;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 48));
    size_t done = head;
    for (; bytes - done >= Line; done += Line) {
        auto* to = reinterpret_cast<__m128i*>(span + done);
        _mm_stream_si128(to, v0);
        _mm_stream_si128(to + 1, v1);
        _mm_stream_si128(to + 2, v2);
        _mm_stream_si128(to + 3, v3);
    }
    // The rest is under 64 bytes. Since `done` has moved by whole lines from `head`, the pattern
    // is back at the start of `line`, and the tail can be copied from there.
    std::memcpy(span + done, line, bytes - done);
    // Streaming stores are weakly ordered: all of them land before whatever tells another
    // thread that the fill is over.
    _mm_sfence();
    return true;
#else
    (void)span;
    (void)bytes;
    (void)pattern;
    (void)period;
    return false;
#endif
}

// Levels in a full chain for the longest side, halving with the remainder dropped until 1 is
// reached: 5, 2, 1 gives 3, and 16384 gives 15. A side of 1 has a single level.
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

// Size of one sample of the format in bytes; the texture multiplies it by the sample count. The
// result 0 doubles as the mark of an unusable format, which validate relies on, so a new format
// has to be given its size here before a texture can be created with it.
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
// The count is raised in the body, after the members are built. If allocating the bytes throws,
// the destructor does not run and the count stays balanced.
SoftwareBuffer::SoftwareBuffer(size_t length, ResourceOptions options) : m_options(options), m_bytes(length)
{
    StandInState::get().liveBuffers.fetch_add(1);
}

SoftwareBuffer::~SoftwareBuffer() { StandInState::get().liveBuffers.fetch_sub(1); }

StorageMode SoftwareBuffer::storageMode() const { return storageOf(m_options); }

CPUCacheMode SoftwareBuffer::cpuCacheMode() const { return cacheOf(m_options); }

// A private buffer has its bytes in process memory like any other, but callers get null, as they
// would from Metal, so code that wrongly maps private storage shows up here too.
void* SoftwareBuffer::contents() { return storageMode() == StorageMode::Private ? nullptr : m_bytes.data(); }

// Returns the reason a descriptor is refused, or an empty string if it is accepted. The first
// failed check decides the text. Zero sides and unknown formats are turned away first, so the
// later checks and the constructor's size sums work with real values.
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
        // Cubes and multisample textures share the limits of plain 2D ones; the cube then has to
        // be square as well.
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
    // This also holds for cubes: their array length has to be 1.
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
    // The longest side sets the limit, with depth included for volumes. A 256 x 64 texture may
    // have up to 9 levels, since 256 takes eight halvings to reach 1, even though its height gets
    // there sooner.
    if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > fullLevelCount(std::max({d.width, d.height, d.depth})))
        return "mipmap level count out of range for the size";
    return {};
}

// Expects a descriptor that validate has accepted and checks nothing itself. m_pixelBytes covers
// all samples of a pixel, so an RGBA8Unorm texture with 4 samples has 16 bytes per pixel, and the
// offset sums elsewhere need no separate sample term.
SoftwareTexture::SoftwareTexture(const TextureDescriptor& descriptor)
    : m_desc(descriptor), m_pixelBytes(bytesPerPixel(descriptor.pixelFormat) * descriptor.sampleCount)
{
    m_images.resize(static_cast<size_t>(sliceCount()) * m_desc.mipmapLevelCount);
    for (uint32_t slice = 0; slice < sliceCount(); ++slice) {
        for (uint32_t level = 0; level < m_desc.mipmapLevelCount; ++level) {
            const Size s = levelSize(level);
            // Lines and planes are packed with no padding. The 64-bit cast comes first so that the
            // product is not formed in 32 bits: 16384 x 16384 pixels of 16 bytes are 4 GiB, one
            // more than a uint32_t can hold.
            image(level, slice).resize(static_cast<size_t>(s.width) * s.height * s.depth * m_pixelBytes);
        }
    }
    // The views keep raw pointers into the images, so they are taken in a second pass once every
    // image has its final size. Resizing an image afterwards would leave its view dangling.
    m_views.resize(m_images.size());
    for (uint32_t slice = 0; slice < sliceCount(); ++slice) {
        for (uint32_t level = 0; level < m_desc.mipmapLevelCount; ++level) {
            const Size s = levelSize(level);
            m_views[slice * m_desc.mipmapLevelCount + level] =
                LevelView{image(level, slice).data(), s.width, s.height, static_cast<size_t>(s.width) * m_pixelBytes};
        }
    }
    // Runs after the views are filled because it is handed the texture itself, which should be
    // complete by then. The live count follows last, so an exception in any earlier step leaves it
    // unchanged.
    m_roads = settleSampleRoads(*this);
    StandInState::get().liveTextures.fetch_add(1);
}

SoftwareTexture::~SoftwareTexture() { StandInState::get().liveTextures.fetch_sub(1); }

StorageMode SoftwareTexture::storageMode() const { return storageOf(m_desc.resourceOptions); }

CPUCacheMode SoftwareTexture::cpuCacheMode() const { return cacheOf(m_desc.resourceOptions); }

// True if the region is not empty and lies wholly within one level of one slice. The z range is
// measured against the level's depth; array layers are chosen by `slice` instead.
bool SoftwareTexture::contains(const Region& r, uint32_t level, uint32_t slice) const
{
    if (level >= m_desc.mipmapLevelCount || slice >= sliceCount())
        return false;
    const Size s = levelSize(level);
    auto inside = [](uint32_t origin, uint32_t extent, uint32_t side) {
        // Written as a subtraction because origin + extent could wrap: origin 4294967295 with
        // extent 2 would add up to 1 and seem to fit. Testing origin <= side first keeps the
        // subtraction from wrapping in turn. An origin equal to the side leaves room for 0, which
        // no extent of at least 1 meets.
        return extent >= 1 && origin <= side && extent <= side - origin;
    };
    return inside(r.origin.x, r.size.width, s.width) && inside(r.origin.y, r.size.height, s.height) &&
           inside(r.origin.z, r.size.depth, s.depth);
}

// Copies line by line from the caller's layout, with its own row and image strides, into the
// packed level. Nothing is checked here: the region has to satisfy contains and the source has to
// cover the strides, which replaceRegion tests beforehand.
void SoftwareTexture::writeRegion(const Region& r, uint32_t level, uint32_t slice, const uint8_t* bytes,
                                  size_t rowBytes, size_t imageBytes)
{
    const Size s = levelSize(level);
    std::vector<uint8_t>& target = image(level, slice);
    const size_t lineBytes = static_cast<size_t>(r.size.width) * m_pixelBytes;
    for (uint32_t z = 0; z < r.size.depth; ++z) {
        for (uint32_t y = 0; y < r.size.height; ++y) {
            // Pixels before this line, then bytes. In an 8 x 4 level with 4-byte pixels, the
            // position x 3, y 2, z 1 is pixel (1 * 4 + 2) * 8 + 3 = 51, at byte 204.
            const size_t at =
                ((static_cast<size_t>(r.origin.z + z) * s.height + r.origin.y + y) * s.width + r.origin.x) *
                m_pixelBytes;
            std::memcpy(target.data() + at, bytes + z * imageBytes + y * rowBytes, lineBytes);
        }
    }
}

// Sets every pixel of the region to the m_pixelBytes bytes at `pixel`, which therefore must hold a
// value for each sample. Regions as wide as the level are filled as continuous spans, narrower
// ones line by line so that the pixels beside them stay untouched. The region has to lie within
// the level; this is not checked.
void SoftwareTexture::fillRegion(const Region& r, uint32_t level, uint32_t slice, const uint8_t* pixel)
{
    const Size s = levelSize(level);
    std::vector<uint8_t>& target = image(level, slice);
    const size_t lineBytes = static_cast<size_t>(r.size.width) * m_pixelBytes;
    // The code below writes one pixel before it looks at any length, so an empty region has to
    // leave here.
    if (lineBytes == 0 || r.size.height == 0 || r.size.depth == 0)
        return;
    const auto lineAt = [&](uint32_t z, uint32_t y) {
        return target.data() + ((static_cast<size_t>(r.origin.z + z) * s.height + r.origin.y + y) * s.width +
                                r.origin.x) * m_pixelBytes;
    };
    // Whole lines follow one another: one span per plane, or a single one for whole planes.
    if (r.origin.x == 0 && r.size.width == s.width) {
        const bool wholePlanes = r.origin.y == 0 && r.size.height == s.height;
        // With full width but only some of the lines, each plane is its own span, because the
        // lines left out lie between one plane's part and the next. With whole planes the depth is
        // multiplied in and the loop runs once.
        const size_t spanBytes = lineBytes * r.size.height * (wholePlanes ? r.size.depth : 1);
        const bool oneByte = std::all_of(pixel, pixel + m_pixelBytes, [&](uint8_t b) { return b == pixel[0]; });
        for (uint32_t z = 0; z < (wholePlanes ? 1u : r.size.depth); ++z) {
            uint8_t* span = lineAt(z, 0);
            // A 1024 x 1024 level with 4-byte pixels is 4194304 bytes, exactly the threshold, and
            // is streamed. If streamFill returns false it has written nothing, and the same span
            // goes on to the plain fills below.
            if (spanBytes >= StreamFillBytes && streamFill(span, spanBytes, pixel, m_pixelBytes))
                continue;
            if (oneByte) {
                // A clear to zero (or any repeated byte) is a memset, the fastest fill there is.
                std::memset(span, pixel[0], spanBytes);
                continue;
            }
            // Doubled up to a block that stays in cache, then the block over and over.
            constexpr size_t BlockBytes = 32 * 1024;
            std::memcpy(span, pixel, m_pixelBytes);
            size_t done = m_pixelBytes;
            while (done < spanBytes && done < BlockBytes) {
                // Taking no more than `done` bytes keeps source and target apart, as memcpy
                // requires. For 4-byte pixels the filled part grows 4, 8, 16 and so on up to 32768
                // bytes.
                const size_t n = std::min(done, spanBytes - done);
                std::memcpy(span + done, span, n);
                done += n;
            }
            // `block` is fixed at the length reached by doubling, a whole number of pixels, so
            // each copy begins at a pixel boundary and the pattern stays in step. The last copy is
            // cut to what remains; a span already finished by doubling skips this loop.
            for (const size_t block = done; done < spanBytes; done += std::min(block, spanBytes - done))
                std::memcpy(span + done, span, std::min(block, spanBytes - done));
        }
        return;
    }
    // The first line by doubling what is written, every other line as a copy of it.
    uint8_t* first = lineAt(0, 0);
    std::memcpy(first, pixel, m_pixelBytes);
    // A line of 5 pixels of 4 bytes grows from 4 to 8 to 16 bytes, and the last step copies just
    // the 4 still lacking.
    for (size_t done = m_pixelBytes; done < lineBytes;) {
        const size_t n = std::min(done, lineBytes - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
    // The very first line is left out: it is the source, and memcpy must not be given the same
    // memory twice.
    for (uint32_t z = 0; z < r.size.depth; ++z)
        for (uint32_t y = 0; y < r.size.height; ++y)
            if (z != 0 || y != 0)
                std::memcpy(lineAt(z, y), first, lineBytes);
}

// The reverse of writeRegion, with the same offsets and the same unchecked preconditions. Only the
// region's own bytes are stored in each row, so padding in the caller's rows keeps its contents.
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

// The checked way in for CPU writes. It returns false with the texture unchanged for null bytes,
// private storage, multisample textures, a region outside the level or strides too small for the
// region.
bool SoftwareTexture::replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes,
                                    size_t bytesPerRow, size_t bytesPerImage)
{
    // The image stride matters only from the second plane on, since the first is read at offset 0;
    // a caller with depth 1 may pass 0. For a deeper region with 256-byte rows and 64 lines it has
    // to be at least 16384.
    if (bytes == nullptr || storageMode() == StorageMode::Private || m_desc.sampleCount > 1 ||
        !contains(region, level, slice) || bytesPerRow < static_cast<size_t>(region.size.width) * m_pixelBytes ||
        (region.size.depth > 1 && bytesPerImage < bytesPerRow * region.size.height))
        return false;
    writeRegion(region, level, slice, static_cast<const uint8_t*>(bytes), bytesPerRow, bytesPerImage);
    return true;
}

// Applies the same conditions as replaceRegion. On false the caller's memory has not been written.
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
    // The range test has to come first, because shifting a 32-bit value by 32 or more is undefined
    // in C++. A set numbered beyond the mask is reported as unsupported.
    return bit < 32 && (m_featureSets & (1u << bit)) != 0;
}

// Null stands for a refused allocation, either for a length of 0 or because refuseBuffers is
// switched on.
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
    // The forced refusal is looked at only for a valid descriptor, so a real fault in the
    // descriptor keeps its own text.
    if (why.empty() && state.refuseTextures.load())
        why = "texture memory refused";
    {
        // The reason is written on every call, and an accepted descriptor clears the previous one.
        // The lock covers the shared string alone; the texture, which may be large, is allocated
        // after its release.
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
namespace
{
// The engine's CPU mip chain (base/render/MipmapUtil) filters exactly so: every level the
// 2 x 2 (volumes 2 x 2 x 2) mean of the one above, an odd side dropping its last texel, a side
// of 1 counting its texel twice; 8-bit means cut, sRGB colour averaged in linear light through
// 16-bit tables, halves averaged as floats and cut back.
enum class MipKind
{
    None,
    Byte8,
    Uint16,
    Half16,
    Uint32,
    Sint32,
    Float32
};

// Picks the averaging for a format and sets `channels` by dividing the pixel size by the channel
// size: RGBA16Float has 8 / 2 = 4, RG32Uint has 8 / 4 = 2. Packed formats such as B5G6R5Unorm,
// whose channels are not whole bytes, and the combined depth and stencil format end up as None;
// `channels` then means nothing.
MipKind mipKind(PixelFormat format, uint32_t& channels)
{
    channels = bytesPerPixel(format);
    switch (format) {
    case PixelFormat::R8Unorm:
    case PixelFormat::RG8Unorm:
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
        return MipKind::Byte8;
    case PixelFormat::R16Uint:
    case PixelFormat::RG16Uint:
    case PixelFormat::RGBA16Uint:
    case PixelFormat::Depth16Unorm:
        channels /= 2;
        return MipKind::Uint16;
    case PixelFormat::R16Float:
    case PixelFormat::RG16Float:
    case PixelFormat::RGBA16Float:
        channels /= 2;
        return MipKind::Half16;
    case PixelFormat::R32Uint:
    case PixelFormat::RG32Uint:
    case PixelFormat::RGBA32Uint:
        channels /= 4;
        return MipKind::Uint32;
    case PixelFormat::R32Sint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RGBA32Sint:
        channels /= 4;
        return MipKind::Sint32;
    case PixelFormat::R32Float:
    case PixelFormat::RG32Float:
    case PixelFormat::RGBA32Float:
    case PixelFormat::Depth32Float:
        channels /= 4;
        return MipKind::Float32;
    default:
        return MipKind::None;
    }
}

// Lookup tables for averaging sRGB colour: an 8-bit code to 16-bit linear light, and an 11-bit
// linear value back to an 8-bit code. Both cut fractions off instead of rounding, so changing
// either table's size or scale also means changing the shifts in generateMipmaps.
struct SrgbMipTables
{
    uint16_t toLinear16[256];
    uint8_t toSrgb8[2048];
    SrgbMipTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i) / 255.0f;
            const float linear = v <= 0.04045f ? v / 12.92f : powf((v + 0.055f) / 1.055f, 2.4f);
            toLinear16[i] = static_cast<uint16_t>(linear * 65535.0f);
        }
        for (uint32_t i = 0; i < 2048; ++i) {
            const float a = static_cast<float>(i) / 2047.0f;
            const float s = static_cast<double>(a) <= 0.0031308 ? a * 12.92f : 1.055f * powf(a, 0.41666666f) - 0.055f;
            toSrgb8[i] = static_cast<uint8_t>(s * 255.0f);
        }
    }
};

// A float to half with the mantissa cut, as the engine's own conversion does.
uint16_t halfCut(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    const uint32_t top = mantissa >> 13;
    // Infinity keeps an empty mantissa. A NaN whose upper ten mantissa bits are all zero would
    // turn into infinity by the cut, so its lowest bit is set.
    if (exponent == 255)
        return static_cast<uint16_t>(sign | 0x7C00u | top | static_cast<uint32_t>((mantissa != 0) & (top == 0)));
    // Exponent 143 means 2^16, beyond the largest finite half, so the value becomes infinity of
    // the same sign.
    if (exponent >= 143)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // The bias changes from 127 to 15, hence the 112. For 1.0 the exponent 127 becomes 15, which
    // gives 0x3C00.
    if (exponent >= 113)
        return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | top);
    // Too small for a normal half, so it is stored as a subnormal, counted in steps of 2^-24;
    // 16777216 is 2^24. A value of 2^-20 becomes 16. Anything smaller than this range returns 0
    // below.
    if (exponent >= 102) {
        uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
        float magnitude;
        std::memcpy(&magnitude, &magnitudeBits, 4);
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::min(magnitude * 16777216.0f, 2048.0f)));
    }
    return 0;
}

// Reads through memcpy because a plain byte pointer promises neither the alignment nor the type
// that a direct access would need.
template <typename T>
T loadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The number of bytes written follows from the type of `v`, which is why callers cast the value to
// the channel's type first.
template <typename T>
void storeAt(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}
} // namespace

// Rebuilds every level below the first, in each slice, and returns an empty string, or returns the
// reason for a refusal with no level changed. Levels are made in rising order since each is
// averaged from the one just finished; level 0 is only read.
std::string SoftwareTexture::generateMipmaps()
{
    uint32_t channels = 0;
    const MipKind kind = mipKind(m_desc.pixelFormat, channels);
    if (kind == MipKind::None)
        return "Mipmaps cannot be generated for this pixel format";
    if (m_desc.sampleCount != 1)
        return "Mipmaps cannot be generated for a multisample texture";
    // Built on the first call that gets this far and then shared; C++ guarantees that concurrent
    // first calls initialise it once.
    static const SrgbMipTables tables;
    const bool srgb = m_desc.pixelFormat == PixelFormat::RGBA8Unorm_sRGB ||
                      m_desc.pixelFormat == PixelFormat::BGRA8Unorm_sRGB;
    const size_t pixel = m_pixelBytes;
    const size_t channelBytes = pixel / channels;
    for (uint32_t slice = 0; slice < sliceCount(); ++slice) {
        for (uint32_t level = 1; level < m_desc.mipmapLevelCount; ++level) {
            const Size s = levelSize(level - 1);
            const Size d = levelSize(level);
            if (s.width == 1 && s.height == 1 && s.depth == 1)
                break;
            // With a single plane the first four taps are enough, and the layer offsets, which
            // would point past the image, are never used.
            const uint32_t samples = s.depth >= 2 ? 8 : 4;
            const std::vector<uint8_t>& src = image(level - 1, slice);
            std::vector<uint8_t>& dst = image(level, slice);
            // An offset of 0 for a side of 1 makes both taps hit the same texel, so the divisor
            // stays 4 or 8 whatever the shape.
            const size_t dx = s.width > 1 ? pixel : 0;
            const size_t row = static_cast<size_t>(s.width) * pixel;
            const size_t dy = s.height > 1 ? row : 0;
            const size_t layer = row * s.height;
            // Byte offsets from the block's first texel. In a level 5 wide and 3 high with 4-byte
            // pixels they start 0, 4, 20, 24; the block for x 1, y 0 begins at byte 8 and reads
            // bytes 8, 12, 28 and 32.
            const size_t taps[8] = {0, dx, dy, dx + dy, layer, layer + dx, layer + dy, layer + dx + dy};
            // The target is packed as well, so one pointer moving on by a pixel follows the z, y,
            // x order without any offset sum.
            uint8_t* out = dst.data();
            for (uint32_t z = 0; z < d.depth; ++z)
                for (uint32_t y = 0; y < d.height; ++y)
                    for (uint32_t x = 0; x < d.width; ++x, out += pixel) {
                        const uint8_t* base = src.data() + (s.depth >= 2 ? 2 * static_cast<size_t>(z) * layer : 0) +
                                              2 * static_cast<size_t>(y) * row + 2 * static_cast<size_t>(x) * pixel;
                        for (uint32_t c = 0; c < channels; ++c) {
                            const uint8_t* p = base + c * channelBytes;
                            switch (kind) {
                            case MipKind::Byte8: {
                                uint32_t sum = 0;
                                // Only the three colour channels are sRGB coded. Alpha, the fourth
                                // in both byte orders, is linear and takes the plain mean.
                                if (srgb && c < 3) {
                                    for (uint32_t k = 0; k < samples; ++k)
                                        sum += tables.toLinear16[p[taps[k]]];
                                    // The sum of four 16-bit values has 18 bits and that of eight
                                    // has 19, so shifts of 7 and 8 average and reduce to 11 bits
                                    // in one go. Two black and two white texels give index 1023
                                    // and the code 187, where a plain mean of the codes would give
                                    // 127.
                                    out[c] = tables.toSrgb8[(sum >> (samples == 8 ? 8 : 7)) & 0x7FFu];
                                } else {
                                    for (uint32_t k = 0; k < samples; ++k)
                                        sum += p[taps[k]];
                                    out[c] = static_cast<uint8_t>(sum >> (samples == 8 ? 3 : 2));
                                }
                                break;
                            }
                            case MipKind::Uint16: {
                                uint32_t sum = 0;
                                for (uint32_t k = 0; k < samples; ++k)
                                    sum += loadAt<uint16_t>(p + taps[k]);
                                storeAt(out + 2 * c, static_cast<uint16_t>(sum >> (samples == 8 ? 3 : 2)));
                                break;
                            }
                            case MipKind::Uint32: {
                                // Eight full 32-bit values need 35 bits, so the sum is 64 bits
                                // wide; the 16-bit case above fits in 32.
                                uint64_t sum = 0;
                                for (uint32_t k = 0; k < samples; ++k)
                                    sum += loadAt<uint32_t>(p + taps[k]);
                                storeAt(out + 4 * c, static_cast<uint32_t>(sum >> (samples == 8 ? 3 : 2)));
                                break;
                            }
                            case MipKind::Sint32: {
                                int64_t sum = 0;
                                for (uint32_t k = 0; k < samples; ++k)
                                    sum += loadAt<int32_t>(p + taps[k]);
                                // The shift rounds towards minus infinity, unlike a division: a
                                // sum of -3 over four texels gives -1, not 0.
                                storeAt(out + 4 * c, static_cast<int32_t>(sum >> (samples == 8 ? 3 : 2)));
                                break;
                            }
                            case MipKind::Half16:
                            case MipKind::Float32: {
                                float sum = 0;
                                for (uint32_t k = 0; k < samples; ++k)
                                    sum += kind == MipKind::Half16 ? fromHalf(loadAt<uint16_t>(p + taps[k]))
                                                                   : loadAt<float>(p + taps[k]);
                                // Both factors are powers of two, so scaling the sum adds no
                                // rounding in the normal float range.
                                const float mean = sum * (samples == 8 ? 0.125f : 0.25f);
                                if (kind == MipKind::Half16)
                                    storeAt(out + 2 * c, halfCut(mean));
                                else
                                    storeAt(out + 4 * c, mean);
                                break;
                            }
                            case MipKind::None:
                                break;
                            }
                        }
                    }
        }
    }
    return {};
}
} // namespace mtl::software
