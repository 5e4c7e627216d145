/*
 * Holds a terrain's square grid of 16-bit heights with its layers and info layers, derives a map
 * of packed normals from the heights, and mirrors both into device textures. Heights come first:
 * layer scales, the normal map's size and the texture sizes are computed from the grid side.
 * Editing is two steps, writing samples and then reporting the region, which re-encodes normals
 * and marks height blocks; separate update calls later carry those marks to the device. Questions
 * about which layer covers a point go to the LOD texture object made in the constructor. Saving
 * runs either at once or from a snapshot given to a queue.
 */
#include "engine/terrain/BaseTerrain.h"

#include "base/2d/Image.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/TextureObjectDesc.h"
#include "base/io/FileManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainFileUtil.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainLodTexture.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// The whole grid as a one-channel 16-bit image, its format named by the target's extension.
bool writeHeightImage(const char* path, const uint16_t* samples, uint32_t heightMapSize)
{
    // The product is formed in 64 bits because dataSize below has 32. The largest side that passes
    // is 46340, giving 4,294,791,200 bytes; 46341 would no longer fit and is refused.
    const uint64_t bytes = uint64_t(heightMapSize) * heightMapSize * sizeof(uint16_t);
    if (path == nullptr || samples == nullptr || bytes > UINT32_MAX)
        return false;
    return FileUtil::writeFileAtomically(path, [&](const char* temporary) {
        ImageData record;
        record.width = heightMapSize;
        record.height = heightMapSize;
        record.depth = 1;
        record.numLayers = 1;
        record.lastMipLevel = 0;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(samples));
        record.dataSize = uint32_t(bytes);
        return ImageUtil::saveImageAs(temporary, record, path);
    });
}

// Takes a signed 64-bit value so that callers can pass col - 1 at column 0, or x + width, without
// wrapping first. With last = 512, -1 gives 0 and 513 gives 512.
uint32_t clampIndex(int64_t v, uint32_t last) { return v < 0 ? 0 : v > int64_t(last) ? last : uint32_t(v); }

// Map modes of texture writes.
constexpr uint32_t MapWriteWhole = 1;
// Used for single height blocks, where the texels outside the mapped rectangle have to keep their
// contents.
constexpr uint32_t MapWritePartial = 3;

constexpr uint32_t FilterLinear = 1;
constexpr uint32_t FallbackArraySide = 16;

// Numbers the info-layer textures of every terrain of the process.
std::atomic<uint32_t> g_infoLayerTextureCount{0};

// A one-level texture of the terrain's own data.
TextureObjectDesc plainTextureDesc(uint32_t width, uint32_t height, PixelFormat format, uint32_t filter,
                                   uint32_t usage, const void* data, const char* debugName)
{
    // data may be null: the height and info-layer textures are created that way and filled through
    // a map afterwards.
    TextureObjectDesc desc;
    desc.initialData = data;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = format;
    desc.usage = usage;
    desc.minFilter = desc.magFilter = desc.mipFilter = filter;
    desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressWrap;
    desc.debugName = debugName;
    return desc;
}

// A resource around the device texture (owned), with one reference for the terrain.
Texture* wrapTexture(const char* name, std::unique_ptr<ITextureObject> object)
{
    // release() passes the device texture to the resource. A null object is not rejected here, so
    // the upload paths test getTextureObject() as well as the Texture pointer.
    auto* texture = new Texture(name, ResourceTypeTexture, object.release(), true);
    texture->addReference();
    ResourceManager::getInstance().registerResource(texture, nullptr, false);
    return texture;
}

// Takes the pointer by reference so that the member itself becomes null.
// createNormalTextureArray() depends on this, as it builds nothing while its member is set.
void releaseTexture(Texture*& texture)
{
    ResourceManager::getInstance().releaseResource(texture);
    texture = nullptr;
}

// Rows of the rectangle [x0, x1) x [y0, y1) of level 0 from the source, at the pitch the map
// answers (cut to an even number of bytes when asked); false when the texture cannot be mapped.
bool writeTextureRect(ITextureObject* object, uint32_t mode, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      const void* source, uint32_t sourcePitch, PixelFormat format, bool evenPitch = false)
{
    // source points at the texel for (x0, y0), not at the start of the full image, while
    // sourcePitch is the row length of the full image. An empty rectangle returns false before
    // anything is mapped.
    TextureMapDesc map;
    if (object == nullptr || x1 <= x0 || y1 <= y0 || !object->map(0, 0, x0, y0, x1, y1, 0, 0, mode, map))
        return false;
    if (map.pointer != nullptr) {
        // Clearing the lowest bit turns a pitch of 129 into 128, so 16-bit rows start on whole
        // samples.
        const uint32_t pitch = evenPitch ? map.rowPitch & ~1u : map.rowPitch;
        PixelFormatUtil::convertPixelFormat(source, sourcePitch, format, map.pointer, pitch, format, x1 - x0, y1 - y0,
                                            1);
    }
    // A successful map is paired with an unmap even if it gave no pointer and nothing was copied.
    object->unmap(map);
    return true;
}

// One square block of 16-bit samples into level 0 at the pitch the map answers (cut to an even
// number of bytes). The usual 32-sample block copies its rows at a fixed size, which the
// compiler turns into a few moves instead of a library call per row.
void writeHeightBlock(ITextureObject* object, uint32_t x0, uint32_t z0, uint32_t block, const uint16_t* source,
                      uint32_t sourcePitch)
{
    // The 32-sample path calls object->map() directly, so object must not be null;
    // uploadHeightMapTexture() tests it before the scan. sourcePitch is a row of the whole height
    // grid, not of the block.
    constexpr uint32_t UsualBlock = 32;
    constexpr uint32_t UsualRowBytes = UsualBlock * uint32_t(sizeof(uint16_t));
    TextureMapDesc map;
    if (block != UsualBlock) {
        writeTextureRect(object, MapWritePartial, x0, z0, x0 + block, z0 + block, source, sourcePitch,
                         PF_SHORT_R16_UINT, true);
        return;
    }
    if (!object->map(0, 0, x0, z0, x0 + block, z0 + block, 0, 0, MapWritePartial, map))
        return;
    const uint32_t pitch = map.rowPitch & ~1u;
    // A row of 32 samples takes 64 bytes. With a smaller pitch the fixed-size copies would overlap
    // each other, so that case goes through the converter instead.
    if (map.pointer != nullptr && pitch >= UsualRowBytes) {
        auto* dst = static_cast<uint8_t*>(map.pointer);
        const auto* src = reinterpret_cast<const uint8_t*>(source);
        for (uint32_t row = 0; row < UsualBlock; ++row)
            std::memcpy(dst + uint64_t(row) * pitch, src + uint64_t(row) * sourcePitch, UsualRowBytes);
    } else if (map.pointer != nullptr) {
        PixelFormatUtil::convertPixelFormat(source, sourcePitch, PF_SHORT_R16_UINT, map.pointer, pitch,
                                            PF_SHORT_R16_UINT, block, block, 1);
    }
    object->unmap(map);
}

// A 16 x 16, one-layer texture array of the bytes, for layers whose images do not load.
std::unique_ptr<ITextureObject> createFallbackArray(const uint8_t texel[4], bool sRGB, const char* debugName,
                                                    IRenderDevice* device)
{
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    // 16 * 16 * 4 gives 1024 bytes, filled by repeating the four texel bytes through i % 4.
    std::vector<uint8_t> bytes(FallbackArraySide * FallbackArraySide * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = texel[i % 4];
    return TextureUtil::createTextureObject(FallbackArraySide, FallbackArraySide, 0, 1, uint32_t(bytes.size()),
                                            PF_BYTE_RGBA32, TextureObjectDesc::Type2DArray, bytes.data(), true, sRGB,
                                            settings.filterAnisotropy, settings.filterTrilinear, debugName, device);
}

// One layer's image paths, in layer order.
template <class Member>
std::vector<const char*> layerPaths(const std::vector<BaseTerrain::Layer>& layers, Member member)
{
    // The pointers borrow from the strings inside the layers, so the result is valid only until
    // the layer list or its strings change. addLayer() stores a missing path as an empty string,
    // so no entry is null.
    std::vector<const char*> paths;
    for (const BaseTerrain::Layer& layer : layers)
        paths.push_back((layer.*member).c_str());
    return paths;
}
} // namespace

// The members are defaulted here because destroying the unique_ptr to DensityMapEntity needs the
// complete type. That pointer also makes the struct move-only, which is why layers are moved into
// the list.
BaseTerrain::InfoLayer::InfoLayer() = default;
BaseTerrain::InfoLayer::InfoLayer(InfoLayer&&) noexcept = default;
BaseTerrain::InfoLayer& BaseTerrain::InfoLayer::operator=(InfoLayer&&) noexcept = default;
BaseTerrain::InfoLayer::~InfoLayer() = default;

// As with InfoLayer, these need a complete type, here Image for the distance image, and the struct
// can be moved but not copied.
BaseTerrain::Layer::Layer() = default;
BaseTerrain::Layer::Layer(Layer&&) noexcept = default;
BaseTerrain::Layer& BaseTerrain::Layer::operator=(Layer&&) noexcept = default;
BaseTerrain::Layer::~Layer() = default;

// Copies the grid, so edits made after this point do not reach the saved file and the terrain may
// drop its heights while the save runs. Null samples leave the snapshot empty, and save() then
// returns false.
BaseTerrain::HeightMapSaveHelper::HeightMapSaveHelper(const char* path, const uint16_t* samples,
                                                      uint32_t heightMapSize)
    : SaveHelper(path, "HeightMapSaveHelper"), m_heightMapSize(heightMapSize)
{
    if (samples != nullptr) {
        const uint64_t count = uint64_t(heightMapSize) * heightMapSize;
        m_samples.reset(new uint16_t[count]);
        std::memcpy(m_samples.get(), samples, count * sizeof(uint16_t));
    }
}

// The wait has to happen in this destructor: once its body ends, m_samples is freed and the save()
// override no longer exists for a base destructor to wait on.
BaseTerrain::HeightMapSaveHelper::~HeightMapSaveHelper()
{
    // The save thread reads the snapshot until it returns.
    waitForSave();
}

// Reads nothing but the snapshot and its side, so it needs no access to the terrain.
bool BaseTerrain::HeightMapSaveHelper::save(const char* path)
{
    return writeHeightImage(path, m_samples.get(), m_heightMapSize);
}

// The LOD texture object exists from construction to destruction, which lets the forwarding
// methods below use it without a null test.
BaseTerrain::BaseTerrain() : m_lodTexture(std::make_unique<TerrainLodTexture>()) {}

// A helper still held here was prepared but not started. One already given to the save queue is no
// longer owned by the terrain and carries its own samples, so it does not depend on this object.
BaseTerrain::~BaseTerrain()
{
    dropHeights();
    clearLayers();
    m_infoLayers.clear();
    releaseTextures();
    m_lodTexture.reset();
    m_lodNormalMap.reset();
    m_heightBlockDirty.reset();
    m_dirtyBlockCount = 0;
    m_layerPairDepthScale.reset();
    m_layerPairSharpness.reset();
    m_preparedHeightMapSave.reset();
}

// The grid has one of two owners: an outside data owner, which is told to release it, or this
// object, which allocated it with new[]. Setting the size to 0 along with the pointer makes the
// size-derived code treat the terrain as empty.
void BaseTerrain::dropHeights()
{
    if (m_heightmapDataOwner != nullptr)
        m_heightmapDataOwner->releaseData();
    else
        delete[] m_heights;
    m_heights = nullptr;
    m_heightmapDataOwner = nullptr;
    m_heightMapSize = 0;
}

// The old grid is dropped before the new image is opened, so a failed load leaves an empty
// terrain, not the previous one. The file name is kept even then, and saveHeightMap() falls back
// to it when given no path.
bool BaseTerrain::loadHeightMap(const char* path)
{
    dropHeights();
    m_heightMapFileName = path != nullptr ? path : "";
    LogManager& log = LogManager::getInstance();
    const char* name = m_heightMapFileName.c_str();
    const Image image(name, 0, 0, false);
    if (!image.isValid()) {
        log.printError("Error: Failed to load height map '%s'.\n", name);
        return false;
    }
    const uint32_t w = image.m_width;
    if (w != image.m_height) {
        log.printError("Error: Height map '%s'  width and height must be equal.\n", name);
        return false;
    }
    // The grid needs 2^n + 1 samples per side. An image 1024 wide gives 1025 and gets a border
    // added below; one 1025 wide is used as it is; 600 is rejected. The w >= 3 test stops a width
    // of 0 from wrapping in w - 1.
    uint32_t side = 0;
    if (std::has_single_bit(w))
        side = w + 1;
    else if (w >= 3 && std::has_single_bit(w - 1))
        side = w;
    else {
        log.printError("Error: Height map '%s'  width must either be n^2 or n^2+1.\n", name);
        return false;
    }

    // The pixel layout: 16-bit grey, bytes of grey, or the first two bytes of wider pixels.
    const bool wide = image.m_numChannels == 1 && image.m_componentType == ImageComponentType::UNSIGNED_SHORT;
    // Bytes from one pixel to the next. Wider pixels carry the high byte first: 18 and 52 become
    // 18 * 256 + 52 = 4660. One-channel bytes are stored unscaled, as 0 to 255.
    const uint32_t stride = wide ? 2 : image.m_numChannels > 1 ? image.m_numChannels : 1;
    // Checked before the copy so that the row loop cannot read past the image data. This is the
    // last way to fail, hence the grid is allocated just after it and no failure has to free one.
    if (image.m_numChannels == 0 || uint64_t(image.m_dataSize) < uint64_t(w) * w * stride) {
        log.printError("Error: Failed to load height map '%s'.\n", name);
        return false;
    }
    const uint64_t count = uint64_t(side) * side;
    m_heights = new uint16_t[count];
    m_heightMapSize = side;
    const uint8_t* data = image.m_data;
    for (uint32_t r = 0; r < w; ++r) {
        uint16_t* row = m_heights + index(0, r);
        const uint8_t* pixels = data + uint64_t(r) * w * stride;
        if (wide)
            std::memcpy(row, pixels, size_t(w) * 2);
        else if (image.m_numChannels == 1)
            for (uint32_t c = 0; c < w; ++c)
                row[c] = pixels[c];
        else
            for (uint32_t c = 0; c < w; ++c)
                row[c] = uint16_t(pixels[c * stride] * 256 + pixels[c * stride + 1]);
    }
    // Fills the added row and column by repeating their neighbours. The order matters, since the
    // corner reads both strips. Both of those values are copies of sample (w - 1, w - 1), so the
    // corner ends up equal to it.
    if (side == w + 1) {
        std::memcpy(m_heights + index(0, w), m_heights + index(0, w - 1), size_t(w) * 2);
        for (uint32_t r = 0; r < w; ++r)
            m_heights[index(w, r)] = m_heights[index(w - 1, r)];
        // Summed in 32 bits, as two samples of 65535 give 131070, which 16 bits cannot hold.
        m_heights[index(w, w)] = uint16_t((uint32_t(m_heights[index(w - 1, w)]) + m_heights[index(w, w - 1)]) / 2);
    }
    return true;
}

// With both paths given, the second load replaces the first one, so the grid, the remembered file
// name and the result come from copyPath.
bool BaseTerrain::loadHeightMapFiles(const char* path, const char* copyPath)
{
    if (path == nullptr && copyPath == nullptr)
        return false;
    if (path == nullptr || copyPath == nullptr)
        return loadHeightMap(path != nullptr ? path : copyPath);
    loadHeightMap(path);
    return loadHeightMap(copyPath);
}

// Call this once the heights are loaded. The flags say which derived maps are already in place: a
// missing type map is built from the weight maps, and failure there ends the call; a missing
// normal map is computed from the grid.
bool BaseTerrain::applyHeightMap(bool lodTypeMapLoaded, bool lodNormalMapLoaded)
{
    // Half the distance between the first and last sample, in samples: a side of 1025 gives 512.
    // The zero case keeps the unsigned subtraction from wrapping.
    m_halfHeightMapSize = m_heightMapSize > 0 ? float(m_heightMapSize - 1) * 0.5f : 0.0f;
    if (!lodTypeMapLoaded) {
        if (!m_lodTexture->loadWeightMaps(*this))
            return false;
        if (lodNormalMapLoaded)
            return true;
    } else if (lodNormalMapLoaded) {
        return true;
    }
    buildLodNormalMap();
    return true;
}

uint32_t BaseTerrain::getWeightMapSize() const { return m_lodTexture->getSize(); }

// Changes the sample and nothing else. Normals and textures follow after updateHeightRegion() is
// called for the same area. The conversion cuts off the fraction: with a unit of 0.5, a height of
// 10.3 becomes 20 and stands for 10.0. col and row must lie inside the grid.
void BaseTerrain::setHeightAtSample(uint32_t col, uint32_t row, float height)
{
    // Clamped as a float: converting an out-of-range float is undefined.
    float v = height / m_heightUnit;
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(v > 0.0f))
        v = 0.0f;
    else if (v > 65535.0f)
        v = 65535.0f;
    m_heights[index(col, row)] = uint16_t(v);
}

// Sums the slopes of the triangles that meet at the sample. Quads are split from upper right to
// lower left, so those two diagonal neighbours count and the other two do not. On a plane rising
// one step per column, x is -6 * m_heightUnit against y = 6 * m_unitsPerPixel. The result is not
// unit length, and the grid must not be empty, or last would wrap.
void BaseTerrain::computeSampleNormal(uint32_t col, uint32_t row, float out[3]) const
{
    const uint32_t last = m_heightMapSize - 1;
    // Neighbours outside the grid are clamped to the border, where they equal the centre sample
    // and add no slope. At column 0 the one-step-per-column plane therefore gives x = -3 *
    // m_heightUnit, half the inner value.
    const auto at = [&](int64_t c, int64_t r) {
        return float(getHeightSample(clampIndex(c, last), clampIndex(r, last)));
    };
    const int64_t c = col;
    const int64_t r = row;
    const float v = at(c, r);
    const float l = at(c - 1, r) - v;
    const float rr = at(c + 1, r) - v;
    const float u = at(c, r - 1) - v;
    const float d = at(c, r + 1) - v;
    const float ru = at(c + 1, r - 1) - v;
    const float ld = at(c - 1, r + 1) - v;
    out[0] = m_heightUnit * (2.0f * l + ld - d + u - ru - 2.0f * rr);
    out[1] = 6.0f * m_unitsPerPixel;
    out[2] = m_heightUnit * (2.0f * u + l - ld + ru - rr - 2.0f * d);
}

// x and z are in samples, not world units. Inside the grid the result is a weighted sum of sample
// normals and is not normalized; outside it is the unit vector pointing up.
void BaseTerrain::getInterpolatedNormal(float out[3], float x, float z) const
{
    // The subtraction is done in float, so an empty grid gives -1 and no position passes the test
    // below. The negated test sends NaN the same way.
    const float last = float(m_heightMapSize) - 1.0f;
    if (!(x >= 0.0f && z >= 0.0f && x <= last && z <= last)) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        return;
    }
    const uint32_t c0 = uint32_t(x);
    const uint32_t r0 = uint32_t(z);
    const uint32_t lastIndex = m_heightMapSize - 1;
    // At the last column or row the neighbour is the sample itself; the fraction there is 0.
    const uint32_t c1 = std::min(c0 + 1, lastIndex);
    const uint32_t r1 = std::min(r0 + 1, lastIndex);
    const float fx = x - float(c0);
    const float fz = z - float(r0);
    float a[3], b[3], c[3];
    float wa, wb, wc;
    computeSampleNormal(c1, r0, a);
    computeSampleNormal(c0, r1, b);
    // Picks the triangle on the same diagonal as computeSampleNormal(); corners a and b lie on it
    // and belong to both halves. For fx = 0.75, fz = 0.5 the sum is 1.25, so the far corner is
    // used with weights 0.5, 0.25 and 0.25. For fx = 0.25, fz = 0.5 the near corner is used, with
    // 0.25, 0.5 and 0.25.
    if (fx + fz > 1.0f) {
        computeSampleNormal(c1, r1, c);
        wa = 1.0f - fz;
        wb = 1.0f - fx;
        wc = fx + fz - 1.0f;
    } else {
        computeSampleNormal(c0, r0, c);
        wa = fx;
        wb = fz;
        wc = 1.0f - fx - fz;
    }
    out[0] = a[0] * wa + b[0] * wb + c[0] * wc;
    // Every sample normal has the same y, whatever the weights sum to in float.
    out[1] = 6.0f * m_unitsPerPixel;
    out[2] = a[2] * wa + b[2] * wb + c[2] * wc;
}

// The map has one texel fewer per side than the grid has samples, so 1025 samples give 1024
// texels. The result is 0 for an empty grid, which the callers treat as having no map. The
// constant has to agree with the two bytes encodeNormalTexel() stores per texel.
uint64_t BaseTerrain::getLodNormalMapBytes() const
{
    const uint64_t side = m_heightMapSize > 0 ? m_heightMapSize - 1 : 0;
    return side * side * TerrainFileFormat::LodNormalMapBytesPerTexel;
}

// Stores the x and z of the normalized vector in two bytes. y is left out: it is positive for a
// positive sample spacing, so it can be rebuilt from the unit length. col and row must be below
// m_heightMapSize - 1, the row length of the map.
void BaseTerrain::encodeNormalTexel(uint32_t col, uint32_t row)
{
    float n[3];
    computeSampleNormal(col, row, n);
    // Normalizing and scaling in one factor maps -1..1 onto 0..255. A component of 0 lands on
    // 127.5 and is stored as 127. The clamp in encode catches results that float rounding pushes
    // past either end.
    const float s = 127.5f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const auto encode = [s](float v) {
        const float e = v * s + 127.5f;
        return uint8_t(e > 0.0f ? (e < 255.0f ? e : 255.0f) : 0.0f);
    };
    uint8_t* texel = m_lodNormalMap.get() + 2 * (col + uint64_t(row) * (m_heightMapSize - 1));
    texel[0] = encode(n[0]);
    texel[1] = encode(n[2]);
}

// Recomputes the full map, or drops it when there is no grid. It does not set m_lodNormalMapDirty,
// so the new texels reach the device when createLodNormalMapTexture() passes them as initial data,
// or with the next marked region.
void BaseTerrain::buildLodNormalMap()
{
    const uint64_t bytes = getLodNormalMapBytes();
    if (bytes == 0 || m_heights == nullptr) {
        m_lodNormalMap.reset();
        return;
    }
    m_lodNormalMap.reset(new uint8_t[bytes]);
    const uint32_t side = m_heightMapSize - 1;
    for (uint32_t row = 0; row < side; ++row)
        for (uint32_t col = 0; col < side; ++col)
            encodeNormalTexel(col, row);
}

// The region is in samples and may reach outside the grid; the ends are computed in 64 bits so
// that x + width cannot overflow. For x = 10 and width = 4, samples 10 to 13 changed and texels 8
// to 15 are encoded again.
void BaseTerrain::updateHeightRegion(int32_t x, int32_t z, int32_t width, int32_t height)
{
    const int64_t size = m_heightMapSize;
    const int64_t x0 = x, z0 = z, xEnd = int64_t(x) + width, zEnd = int64_t(z) + height;
    if (m_lodNormalMap != nullptr) {
        // Two samples more on each side: every texel whose normal reads a changed sample.
        const int64_t cx0 = x0 >= 2 ? std::min(size, x0) - 2 : 0;
        const int64_t cx1 = xEnd >= -2 ? std::min(xEnd + 2, size - 1) : 0;
        const int64_t cz0 = z0 >= 2 ? std::min(size, z0) - 2 : 0;
        const int64_t cz1 = zEnd >= -2 ? std::min(zEnd + 2, size - 1) : 0;
        for (int64_t row = cz0; row < cz1; ++row)
            for (int64_t col = cx0; col < cx1; ++col)
                encodeNormalTexel(uint32_t(col), uint32_t(row));
        m_lodNormalMapDirty = true;
    }

    // Clamped to texels, of which there is one fewer per side than samples. On a grid of 1025, an
    // edit at column 1024 becomes the range 1023 to 1024 and marks the last block instead of
    // falling outside.
    const int64_t bx0 = x0 >= 0 ? std::min(x0, size - 2) : 0;
    const int64_t bx1 = xEnd >= 0 ? std::min(xEnd, size - 1) : 0;
    const int64_t bz0 = z0 >= 0 ? std::min(z0, size - 2) : 0;
    const int64_t bz1 = zEnd >= 0 ? std::min(zEnd, size - 1) : 0;
    if (bx0 >= bx1 || bz0 >= bz1 || m_heightBlockDirty == nullptr)
        return;
    const int64_t block = m_heightBlockSize;
    const int64_t perSide = m_heightBlocksPerSide;
    // The ends are exclusive, hence bx1 - 1: columns 30 to 35 with a block of 32 touch blocks 0
    // and 1. The perSide test skips texels beyond the last full block, which have no flag.
    for (int64_t bz = bz0 / block; bz <= (bz1 - 1) / block && bz < perSide; ++bz)
        for (int64_t bx = bx0 / block; bx <= (bx1 - 1) / block && bx < perSide; ++bx) {
            uint8_t& dirty = m_heightBlockDirty[bz * perSide + bx];
            // Counting a block just once keeps m_dirtyBlockCount equal to the number of set flags.
            // uploadHeightMapTexture() relies on that to choose a full upload and to know when its
            // scan is done.
            if (dirty == 0) {
                dirty = 1;
                ++m_dirtyBlockCount;
            }
        }
}

// Writes on the calling thread from the live grid, unlike the prepared save. A null path means the
// file named in the last loadHeightMap() call.
bool BaseTerrain::saveHeightMap(const char* path)
{
    return writeHeightImage(path != nullptr ? path : m_heightMapFileName.c_str(), m_heights, m_heightMapSize);
}

// Takes the snapshot now. While one is waiting, further calls are ignored, so the first path and
// the first state of the heights are the ones that get saved.
void BaseTerrain::prepareSaveHeightMap(const char* path)
{
    if (m_preparedHeightMapSave == nullptr)
        m_preparedHeightMapSave = std::make_unique<HeightMapSaveHelper>(path, m_heights, m_heightMapSize);
}

// Needs a preceding prepareSaveHeightMap(). release() hands the helper over and leaves the member
// null, so the next prepare takes a fresh snapshot.
void BaseTerrain::savePreparedHeightMap(SaveHelper::Callback callback, void* userData)
{
    SaveHelperQueue::getInstance().startSave(m_preparedHeightMapSave.release(), callback, userData);
}

// The layer is appended even when false is returned, so it still takes up an index. False reports
// a missing detail map, or a missing normal map while terrain normal mapping is on; a distance
// image that fails to load is logged but does not change the result.
bool BaseTerrain::addLayer(const char* name, const char* detailMapPath, const char* normalMapPath,
                           const char* weightMapPath, const char* distanceMapPath,
                           const std::vector<float>& attributes, int32_t priority, float unitSize, float plane,
                           float blendContrast)
{
    LogManager& log = LogManager::getInstance();
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    bool ok = true;
    if (detailMapPath == nullptr) {
        log.printError("Error: Terrain layer texture not set.\n");
        ok = false;
    } else if (normalMapPath == nullptr && settings.hasTerrainNormalMapping) {
        log.printError("Error: Terrain layer normal map not set.\n");
        ok = false;
    }
    const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };

    Layer layer;
    // A layer without a distance map is valid: it just has no far texture.
    if (!text(distanceMapPath).empty()) {
        layer.distanceImage = std::make_unique<Image>();
        if (!TextureUtil::loadImage(distanceMapPath, *layer.distanceImage, true, settings.textureResolution, false)) {
            log.printError("Error: Failed to load terrain distance texture '%s'.\n", distanceMapPath);
            // Dropping the image marks the layer as having no far texture, while its path is still
            // stored below.
            layer.distanceImage.reset();
        }
    }
    // The position in the list; getAttributesAtWeightMapPos() uses the layer number read from the
    // LOD texture as this same index.
    layer.index = int32_t(m_layers.size());
    // How often the texture repeats across the terrain. With 1025 samples, 2 units between them
    // and a unitSize of 4 it is 2 * 1024 / 4 = 512. The grid must be loaded first, or the scale is
    // 0, and unitSize must not be 0.
    layer.uvScale = m_unitsPerPixel * float(m_heightMapSize > 0 ? m_heightMapSize - 1 : 0) / unitSize;
    layer.name = text(name);
    layer.detailMapPath = text(detailMapPath);
    layer.normalMapPath = text(normalMapPath);
    layer.weightMapPath = text(weightMapPath);
    layer.plane = plane;
    layer.blendContrast = blendContrast;
    layer.distanceMapPath = text(distanceMapPath);
    // Values past MaxLayerAttributes are dropped silently.
    layer.attributes.assign(attributes.begin(),
                            attributes.begin() + std::min<size_t>(attributes.size(), MaxLayerAttributes));
    layer.priority = priority;
    m_layers.push_back(std::move(layer));
    return ok;
}

bool BaseTerrain::addCombinedLayer(const char* name, uint32_t count, const uint32_t* layerIndices,
                                   float noiseFrequency)
{
    // Checked before the copy because layerIndices in the struct has a fixed capacity. A refused
    // layer leaves the list unchanged.
    if (count > MaxCombinedLayers) {
        LogManager::getInstance().printError("Error: Combined layer %s has too many layers. Maximum supported is %u.\n",
                                             name != nullptr ? name : "", MaxCombinedLayers);
        return false;
    }
    CombinedLayer layer;
    layer.name = name != nullptr ? name : "";
    layer.count = count;
    for (uint32_t i = 0; i < count; ++i)
        layer.layerIndices[i] = layerIndices[i];
    layer.noiseFrequency = noiseFrequency;
    m_combinedLayers.push_back(std::move(layer));
    return true;
}

// Takes ownership of both arrays and frees the ones set before. The count is stored as given, so
// it has to describe the arrays passed with it.
void BaseTerrain::setLayerPairParameters(uint32_t layerCount, std::unique_ptr<float[]> depthScale,
                                         std::unique_ptr<float[]> sharpness, float defaultDepthScale,
                                         float defaultSharpness)
{
    m_layerPairCount = layerCount;
    m_layerPairDepthScale = std::move(depthScale);
    m_layerPairSharpness = std::move(sharpness);
    m_defaultDepthScale = defaultDepthScale;
    m_defaultSharpness = defaultSharpness;
}

// Popping from the back destroys the layers in reverse order of creation. Info layers and the
// layer pair parameters stay as they are.
void BaseTerrain::clearLayers()
{
    while (!m_layers.empty())
        m_layers.pop_back();
    m_combinedLayers.clear();
}

bool BaseTerrain::loadLodTypeMap(const char* path, const char* overridingPath, bool markFromCache)
{
    return m_lodTexture->loadTypeMap(path, overridingPath, markFromCache);
}

bool BaseTerrain::saveLodTypeMap(const char* path) { return m_lodTexture->saveTypeMap(path); }

void BaseTerrain::prepareSaveLodTypeMap(const char* path) { m_lodTexture->prepareSaveTypeMap(path); }

void BaseTerrain::savePreparedLodTypeMap(SaveHelper::Callback callback, void* userData)
{
    m_lodTexture->savePreparedTypeMap(callback, userData);
}

void BaseTerrain::getLayerAtWeightMapPos(uint32_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                         float* out) const
{
    m_lodTexture->getLayerMask(layer, x, y, width, height, out);
}

// The result is true whatever the region or mask.
bool BaseTerrain::setLayerAtWeightMapPos(uint8_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                         const float* mask)
{
    m_lodTexture->setLayerFromMask(layer, x, y, width, height, mask);
    return true;
}

void BaseTerrain::readLayerIndices(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* out) const
{
    m_lodTexture->readLayerIndices(x, y, width, height, out);
}

void BaseTerrain::writeLayerIndices(int32_t x, int32_t y, uint32_t width, uint32_t height, const uint8_t* in)
{
    m_lodTexture->writeLayerIndices(x, y, width, height, in);
}

void BaseTerrain::updateLayerRegion(int32_t, int32_t, uint32_t, uint32_t) {}

// Clears the output first, so a position without a usable layer gives zeros, and so do slots past
// the layer's own attributes: n = 4 with attributes 1 and 2 gives 1, 2, 0, 0. Positions outside
// the map read its nearest border texel.
void BaseTerrain::getAttributesAtWeightMapPos(int32_t x, int32_t y, float* out, uint32_t n) const
{
    std::fill(out, out + n, 0.0f);
    const uint32_t size = m_lodTexture->getSize();
    if (size == 0 || m_lodTexture->getTexels() == nullptr)
        return;
    const uint8_t layer = m_lodTexture->getLayerIndex(clampIndex(x, size - 1), clampIndex(y, size - 1));
    if (layer >= m_layers.size())
        return;
    const std::vector<float>& attributes = m_layers[layer].attributes;
    std::copy_n(attributes.begin(), std::min<size_t>(n, attributes.size()), out);
}

// The heights must be loaded first, since the expected file size comes from the grid side. If the
// file cannot be opened the current map stays; once it is open the old map is dropped, even if the
// load then fails.
bool BaseTerrain::loadLodNormalMap(const char* path)
{
    if (path == nullptr)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file)
        return false;
    m_lodNormalMap.reset();
    const uint64_t bytes = getLodNormalMapBytes();
    const int64_t fileSize = file->getSize();
    if (fileSize < 0 || uint64_t(fileSize) != bytes || bytes == 0) {
        LogManager::getInstance().printWarning("Warning: Terrain normal chache '%s' has wrong size.\n", path);
        return false;
    }
    // Read into a separate buffer so that a short read does not leave a half-filled map behind.
    std::unique_ptr<uint8_t[]> texels(new uint8_t[bytes]);
    if (!TerrainFileUtil::readAll(*file, texels.get(), bytes)) {
        LogManager::getInstance().printError("Error: Failed to read terrain normal cache '%s'.\n", path);
        return false;
    }
    m_lodNormalMap = std::move(texels);
    return true;
}

// Writes the bare texels with no header, so the file's length is the one thing loadLodNormalMap()
// can compare with the grid.
bool BaseTerrain::saveLodNormalMap(const char* path)
{
    if (m_lodNormalMap == nullptr || path == nullptr)
        return false;
    return FileUtil::writeFileAtomically(path, [&](const char* temporary) {
        NativeFile file;
        return file.open(temporary, FileAccessMode::Write) &&
               TerrainFileUtil::writeAll(file, m_lodNormalMap.get(), getLodNormalMapBytes());
    });
}

// Accepts runtime layers alone. The entity is loaded before the list is touched, so a failed load
// adds nothing.
bool BaseTerrain::addInfoLayer(const char* name, const char* fileName, uint32_t numChannels, bool runtime)
{
    if (!runtime)
        return false;
    auto entity = std::make_unique<DensityMapEntity>(name, true);
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = numChannels;
    if (!entity->loadFromFile(fileName, desc))
        return false;
    InfoLayer layer;
    layer.name = name != nullptr ? name : "";
    layer.fileName = fileName != nullptr ? fileName : "";
    layer.runtime = 1;
    layer.entity = std::move(entity);
    m_infoLayers.push_back(std::move(layer));
    return true;
}

// Removing a layer moves the later ones down by one index. An index past the end is ignored.
void BaseTerrain::removeInfoLayer(uint32_t index)
{
    if (index < m_infoLayers.size())
        m_infoLayers.erase(m_infoLayers.begin() + index);
}

// Returns the first match when names repeat. The pointer leads into the vector, so adding or
// removing an info layer can make it invalid.
BaseTerrain::InfoLayer* BaseTerrain::findInfoLayer(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (InfoLayer& layer : m_infoLayers)
        if (layer.name == name)
            return &layer;
    return nullptr;
}

Texture* BaseTerrain::getLodTypeMapTexture() const { return m_lodTexture->getTypeMapTexture(); }

Texture* BaseTerrain::getLodDistanceTextureArray() const { return m_lodTexture->getDistanceTextureArray(); }

// The textures kept by m_lodTexture are not touched. The pixel copy goes together with the
// info-layer texture it mirrors, and with the device forgotten updateInfoLayerTexture() asks the
// device manager instead.
void BaseTerrain::releaseTextures()
{
    releaseTexture(m_diffuseTextureArray);
    releaseTexture(m_normalTextureArray);
    releaseTexture(m_lodNormalMapTexture);
    releaseTexture(m_heightMapTexture);
    releaseTexture(m_layerParametersTexture);
    releaseTexture(m_infoLayerTexture);
    m_infoLayerPixels.reset();
    m_textureDevice = nullptr;
}

// Call after the heights and layers are set up, as sizes and contents are taken from them. A
// missing diffuse array, type map or parameter texture makes this fail; earlier textures then stay
// in place until releaseTextures() or the next creation.
bool BaseTerrain::createTextures(IRenderDevice* device)
{
    if (device == nullptr)
        return false;
    m_textureDevice = device;
    if (!createDiffuseTextureArray(device) || !m_lodTexture->createTypeMapTexture(device, *this))
        return false;
    createLodNormalMapTexture(device);
    createHeightMapTexture(device);
    if (!createLayerParametersTexture(device))
        return false;
    if (!m_infoLayers.empty() && TerrainLoadSettings::getCreateInfoLayerTextures()) {
        releaseTexture(m_infoLayerTexture);
        const std::string name = "InfoLayerTexture" + std::to_string(g_infoLayerTextureCount.fetch_add(1));
        m_infoLayerTexture = new Texture(name.c_str(), ResourceTypeTexture, PF_BYTE_RGBA32, TEXTURE_2D);
        m_infoLayerTexture->addReference();
        ResourceManager::getInstance().registerResource(m_infoLayerTexture, nullptr, false);
        // Draws layer 0 in full, as the four zeros mean the whole map, with value 1 highlighted.
        // This call also makes a device texture of that layer's size if there is none yet.
        updateInfoLayerTexture(0, 1, true, 0, 0, 0, 0);
    }
    return true;
}

// A terrain without layers fails here, and createTextures() with it. Images that do not load are
// not an error: a black array takes their place. The old array is released once its replacement
// exists.
bool BaseTerrain::createDiffuseTextureArray(IRenderDevice* device)
{
    if (m_layers.empty())
        return false;
    static const char* const debugName = "BaseTerrain diffuse texture array";
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    const std::vector<const char*> paths = layerPaths(m_layers, &Layer::detailMapPath);
    std::unique_ptr<ITextureObject> array =
        TextureUtil::createTextureArray(paths.data(), uint32_t(paths.size()), true, settings.textureResolution, true,
                                        true, settings.filterAnisotropy, settings.filterTrilinear, true, debugName,
                                        device);
    if (array == nullptr) {
        LogManager::getInstance().printWarning(
            "Warning: Failed to create terrain diffuse texture array, use black textures instead.\n");
        static const uint8_t black[4] = {0, 0, 0, 0};
        array = createFallbackArray(black, true, debugName, device);
    }
    releaseTexture(m_diffuseTextureArray);
    m_diffuseTextureArray = wrapTexture("TerrainDiffuseTextureArray", std::move(array));
    if (settings.hasTerrainNormalMapping)
        createNormalTextureArray(device);
    return true;
}

// Builds the array once. Unlike the diffuse array it is not replaced while present, so changed
// layers need releaseTextures() first. The fallback is created without sRGB, since its bytes are
// directions and not colours.
void BaseTerrain::createNormalTextureArray(IRenderDevice* device)
{
    if (m_normalTextureArray != nullptr || m_layers.empty())
        return;
    static const char* const debugName = "BaseTerrain normal texture array";
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    const std::vector<const char*> paths = layerPaths(m_layers, &Layer::normalMapPath);
    std::unique_ptr<ITextureObject> array =
        TextureUtil::createTextureArray(paths.data(), uint32_t(paths.size()), true, settings.textureResolution, true,
                                        false, settings.filterAnisotropy, settings.filterTrilinear, true, debugName,
                                        device);
    if (array == nullptr) {
        LogManager::getInstance().printWarning("Warning: Failed to create terrain normal texture array.\n");
        // A flat normal pointing out of the surface.
        static const uint8_t flat[4] = {255, 127, 127, 0};
        array = createFallbackArray(flat, false, debugName, device);
    }
    m_normalTextureArray = wrapTexture("TerrainNormalMapTextureArray", std::move(array));
}

void BaseTerrain::createLodNormalMapTexture(IRenderDevice* device)
{
    releaseTexture(m_lodNormalMapTexture);
    const uint32_t side = m_heightMapSize > 0 ? m_heightMapSize - 1 : 0;
    const TextureObjectDesc desc = plainTextureDesc(side, side, PF_BYTE_RG16, FilterLinear,
                                                    TextureObjectDesc::UsageUpdatable, m_lodNormalMap.get(),
                                                    "BaseTerrainLodNormalMap");
    m_lodNormalMapTexture = wrapTexture("BaseTerrainLodNormalMap", device->createTexture(desc));
    // The current texels went in as initial data, so edits made before this point need no further
    // upload.
    m_lodNormalMapDirty = false;
}

// Creates the texture empty, marks every block and lets the normal upload fill it in one piece.
// The grid's last row and column have no texel.
void BaseTerrain::createHeightMapTexture(IRenderDevice* device)
{
    releaseTexture(m_heightMapTexture);
    m_heightBlockDirty.reset();
    const uint32_t side = m_heightMapSize > 0 ? m_heightMapSize - 1 : 0;
    const TextureObjectDesc desc =
        plainTextureDesc(side, side, PF_SHORT_R16_UINT, TextureObjectDesc::FilterPoint,
                         TextureObjectDesc::UsageUpdatable, nullptr, "BaseTerrainHeightMap");
    m_heightMapTexture = wrapTexture("BaseTerrainHeightMap", device->createTexture(desc));
    // For 1024 texels and a block of 32 this is 32 per side, 1024 flags in total. The division
    // drops a remainder, so the block size should divide the texture side.
    m_heightBlocksPerSide = side / m_heightBlockSize;
    const uint32_t blocks = m_heightBlocksPerSide * m_heightBlocksPerSide;
    m_heightBlockDirty.reset(new uint8_t[blocks]);
    std::fill_n(m_heightBlockDirty.get(), blocks, uint8_t(1));
    m_dirtyBlockCount = blocks;
    uploadHeightMapTexture();
}

bool BaseTerrain::createLayerParametersTexture(IRenderDevice* device)
{
    releaseTexture(m_layerParametersTexture);
    // Four floats per layer make one texel, so a layer's index is also its column in the one-row
    // texture.
    std::vector<float> parameters;
    parameters.reserve(m_layers.size() * 4);
    for (const Layer& layer : m_layers) {
        parameters.push_back(layer.uvScale);
        // The floor keeps the value above zero: a contrast of 0.8 gives about 0.2, while 1.0 or
        // more gives 0.001.
        parameters.push_back(std::max(1.0f - layer.blendContrast, 0.001f));
        parameters.push_back(0.0f);
        parameters.push_back(0.0f);
    }
    TextureObjectDesc desc = plainTextureDesc(uint32_t(m_layers.size()), 1, PF_FLOAT_RGBA128, FilterLinear,
                                              TextureObjectDesc::UsageHoldTexture, parameters.data(),
                                              "BaseTerrainLayerParameters");
    desc.textureType = TextureObjectDesc::TypeWide;
    std::unique_ptr<ITextureObject> object = device->createTexture(desc);
    if (object == nullptr)
        return false;
    m_layerParametersTexture = wrapTexture("BaseTerrainLayerParameters", std::move(object));
    return true;
}

// However many regions were edited since the last call, the normal map is sent once and in full.
// Heights are not sent here; uploadHeightMapTexture() does that.
void BaseTerrain::updateTextures(IRenderDevice* device, bool force)
{
    m_lodTexture->update(device, force);
    if (!m_lodNormalMapDirty)
        return;
    if (m_lodNormalMapTexture != nullptr && m_lodNormalMap != nullptr) {
        const uint32_t side = m_heightMapSize - 1;
        writeTextureRect(m_lodNormalMapTexture->getTextureObject(), MapWriteWhole, 0, 0, side, side,
                         m_lodNormalMap.get(), side * 2, PF_BYTE_RG16);
    }
    // Cleared even if there was no texture to write, because creating one later takes the texels
    // as they are then.
    m_lodNormalMapDirty = false;
}

// Sends the marked blocks and leaves no flags set. Without heights or a device texture the marks
// are dropped too, which loses nothing for a new texture, since createHeightMapTexture() marks all
// blocks again.
void BaseTerrain::uploadHeightMapTexture()
{
    if (m_dirtyBlockCount == 0)
        return;
    ITextureObject* object = m_heightMapTexture != nullptr ? m_heightMapTexture->getTextureObject() : nullptr;
    const uint32_t perSide = m_heightBlocksPerSide;
    const uint32_t block = m_heightBlockSize;
    const uint32_t samplePitch = m_heightMapSize * uint32_t(sizeof(uint16_t));
    if (m_heights != nullptr && object != nullptr) {
        // With every block marked, one map of the full area replaces a map per block; the flags
        // are cleared together at the end of the method.
        if (m_dirtyBlockCount == perSide * perSide) {
            const uint32_t b = block * perSide;
            writeTextureRect(object, MapWriteWhole, 0, 0, b, b, m_heights, samplePitch, PF_SHORT_R16_UINT, true);
        } else {
            // Block rows outer, columns inner; the scan stops at the last marked block and
            // passes eight clean flags at a time (a stroke marks a few blocks of about a thousand).
            uint8_t* flags = m_heightBlockDirty.get();
            const uint16_t* heights = m_heights;
            const uint32_t sampleRow = m_heightMapSize;
            const uint32_t count = perSide * perSide;
            uint32_t left = m_dirtyBlockCount;
            for (uint32_t i = 0; left > 0 && i < count; ++i) {
                uint64_t eight = 0;
                // The i + 8 test keeps the read inside the flag array, so the last few flags are
                // checked singly. memcpy is used because flags + i need not be aligned for a
                // 64-bit read.
                while (i + 8 <= count && (std::memcpy(&eight, flags + i, 8), eight == 0))
                    i += 8;
                if (i >= count)
                    break;
                if (flags[i] == 0)
                    continue;
                flags[i] = 0;
                --left;
                // Flag 70 with 32 blocks per side is column 6, row 2, so a block of 32 starts at
                // texel (192, 64).
                const uint32_t x0 = (i % perSide) * block;
                const uint32_t z0 = (i / perSide) * block;
                // The source steps by the grid's own row, which is one sample longer than a row of
                // the texture.
                writeHeightBlock(object, x0, z0, block, heights + x0 + uint64_t(z0) * sampleRow, samplePitch);
            }
            m_dirtyBlockCount = 0;
            return;
        }
    }
    std::fill_n(m_heightBlockDirty.get(), perSide * perSide, uint8_t(0));
    m_dirtyBlockCount = 0;
}

// Finds the smallest k whose cube holds every value of numChannels bits: 3 bits give 2, 4 bits
// give 3, and 8 bits give 7, as 6 cubed is 216 and 7 cubed is 343. The limit of 63 keeps the shift
// defined, and the cube still fits in 64 bits.
uint32_t BaseTerrain::getInfoLayerColourCubeSide(uint32_t numChannels)
{
    // Exact in integers: a float cube root of 8 may round above 2.
    const uint64_t values = uint64_t(1) << std::min<uint32_t>(numChannels, 63);
    uint64_t k = 1;
    while (k * k * k < values)
        ++k;
    return uint32_t(k);
}

// Recolours a rectangle of the CPU copy and then uploads the copy in full. The copy does not
// record which layer, highlight or colour mode it was drawn with, so after changing one of them
// pass four zeros; otherwise texels outside the rectangle keep their old look.
void BaseTerrain::updateInfoLayerTexture(uint32_t index, uint32_t highlight, bool coloured, int32_t x, int32_t y,
                                         int32_t width, int32_t height)
{
    if (m_infoLayerTexture == nullptr || index >= m_infoLayers.size() || !m_infoLayers[index].entity)
        return;
    DensityMap* map = m_infoLayers[index].entity->getDensityMap();
    if (map == nullptr || !map->hasData())
        return;
    const uint32_t w = map->getWidth();
    const uint32_t h = map->getHeight();
    if (w == 0 || h == 0)
        return;
    bool whole = x == 0 && y == 0 && width == 0 && height == 0;
    ITextureObject* object = m_infoLayerTexture->getTextureObject();
    // Layers can differ in size, so switching to one may need a new device texture. The pixel copy
    // is then replaced as well, and whole is forced because the new copy is blank.
    if (object == nullptr || object->getWidth() != w || object->getHeight() != h) {
        IRenderDevice* device =
            m_textureDevice != nullptr ? m_textureDevice : RenderDeviceManager::getInstance().getDevice();
        if (device == nullptr)
            return;
        const TextureObjectDesc desc =
            plainTextureDesc(w, h, PF_BYTE_RGBA32, TextureObjectDesc::FilterPoint, TextureObjectDesc::UsageUpdatable,
                             nullptr, "BaseTerrainInfoLayer");
        object = device->createTexture(desc).release();
        if (object == nullptr)
            return;
        m_infoLayerTexture->setTextureObject(object, true);
        m_infoLayerPixels.reset(new uint8_t[uint64_t(w) * h * 4]());
        whole = true;
    }

    uint32_t col0 = 0, col1 = w, row0 = 0, row1 = h;
    if (!whole) {
        // Starts are clamped to the last texel and ends to one past it, with sums in 64 bits. A
        // rectangle beyond the right edge yields an empty range, and the unchanged copy is
        // uploaded.
        col0 = clampIndex(x, w - 1);
        col1 = clampIndex(int64_t(x) + width, w);
        row0 = clampIndex(y, h - 1);
        row1 = clampIndex(int64_t(y) + height, h);
    }
    const uint32_t k = getInfoLayerColourCubeSide(map->getNumChannels());
    // Spreads k shades per channel from 37 to below 217, so a coloured value cannot be mistaken
    // for the white highlight or for the cleared zero value.
    const uint32_t step = 180 / k;
    const DensityMapModifier reader(map);
    for (uint32_t row = row0; row < row1; ++row)
        for (uint32_t col = col0; col < col1; ++col) {
            const uint32_t v = ChunkedBitSquare::readValue(reader, col, row);
            uint8_t* texel = &m_infoLayerPixels[4 * (col + uint64_t(row) * w)];
            // Tested first, so a highlight of 0 paints the empty cells white instead of clearing
            // them.
            if (v == highlight) {
                std::fill_n(texel, 4, uint8_t(255));
            } else if (!coloured || v == 0) {
                std::fill_n(texel, 4, uint8_t(0));
            } else {
                // Splits the value into three digits in base k. With k = 2 and a step of 90, value
                // 5 has the digits 1, 0, 1 and becomes (127, 37, 127).
                texel[0] = uint8_t(37 + (v % k) * step);
                texel[1] = uint8_t(37 + ((v % (k * k)) / k) * step);
                texel[2] = uint8_t(37 + (v / (k * k)) * step);
                texel[3] = 255;
            }
        }
    writeTextureRect(object, MapWriteWhole, 0, 0, w, h, m_infoLayerPixels.get(), w * 4, PF_BYTE_RGBA32);
}
