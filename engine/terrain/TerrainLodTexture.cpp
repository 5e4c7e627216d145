/*
 * Fills a two-byte-per-texel terrain grid from weight maps or a cache file, keeps it current and
 * mirrors it to a GPU texture. Painting writes byte 0 directly, while density map changes are only
 * queued as regions, which update() later turns into byte 1 through recomputeRegion() and
 * evaluate(). Both paths meet in m_texels and m_dirty, and update() uploads the whole grid on a
 * throttle. The grid size must be settled by loading before density maps register, because their
 * shifts are derived from it. Distance textures have to be registered before update() builds the
 * array from them, since later registrations are refused.
 */
#include "engine/terrain/TerrainLodTexture.h"

#include "base/2d/Image.h"
#include "base/2d/PixelFormatUtilImage.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/io/ByteReader.h"
#include "base/io/FileManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainFileUtil.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Pulls a coordinate onto the nearest edge texel: with size 512, -3 gives 0 and 600 gives 511. The
// size must be above 0, or size - 1 wraps.
uint32_t clampTo(int64_t v, uint32_t size) { return v < 0 ? 0 : v >= int64_t(size) ? size - 1 : uint32_t(v); }

// The cache file: header, then the texels.
bool writeTypeMapFile(const char* path, const uint8_t* texels, uint32_t size)
{
    // The lambda writes only to the temporary path it is handed and returns false at the first
    // step that fails.
    return FileUtil::writeFileAtomically(path, [&](const char* temporary) {
        NativeFile file;
        if (!file.open(temporary, FileAccessMode::Write))
            return false;
        // The fields are split into bytes by shifting, lowest byte first, so the layout does not
        // depend on the host's byte order. A size of 512 (0x200) is stored as 00 02 00 00.
        uint8_t header[TerrainFileFormat::LodTypeMapHeaderSize];
        const uint32_t fields[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion, size};
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t b = 0; b < 4; ++b)
                header[4 * i + b] = uint8_t(fields[i] >> (8 * b));
        // Widened before multiplying, since a side of 65536 already overflows a 32-bit product.
        const uint64_t bytes = uint64_t(size) * size * TerrainFileFormat::LodTypeMapBytesPerTexel;
        return TerrainFileUtil::writeAll(file, header, sizeof(header)) && TerrainFileUtil::writeAll(file, texels, bytes);
    });
}

// The rectangle clipped to the map, as [x0, x1) x [y0, y1).
struct Clip
{
    // An axis with equal start and end is empty, so loops over it run zero times.
    uint32_t x0, y0, x1, y1;
};

// Clips each axis on its own. With size 512, start -3 and extent 10 give [0, 7); start 600 gives
// the empty [512, 512), and start -20 with extent 10 gives the empty [0, 0).
Clip clip(int32_t x0, int32_t y0, uint32_t width, uint32_t height, uint32_t size)
{
    // Works in signed 64 bits: adding a negative start to an unsigned extent in 32 bits would
    // wrap.
    const auto axis = [size](int32_t start, uint32_t extent, uint32_t& from, uint32_t& to) {
        const int64_t a = std::max<int64_t>(start, 0);
        const int64_t b = std::min<int64_t>(int64_t(start) + extent, size);
        from = uint32_t(std::min<int64_t>(a, size));
        to = b > a ? uint32_t(b) : from;
    };
    Clip c{};
    axis(x0, width, c.x0, c.x1);
    axis(y0, height, c.y0, c.y1);
    return c;
}
} // namespace

// Copies the texels, so painting can go on while the file is written. With null texels no snapshot
// is made and save() returns false.
TerrainLodTexture::LodTextureTypeMapSaveHelper::LodTextureTypeMapSaveHelper(const char* path, const uint8_t* texels,
                                                                            uint32_t size)
    : SaveHelper(path, "LodTextureTypeMapSaveHelper"), m_size(size)
{
    if (texels != nullptr) {
        const uint64_t bytes = uint64_t(size) * size * TerrainFileFormat::LodTypeMapBytesPerTexel;
        m_texels.reset(new uint8_t[bytes]);
        std::memcpy(m_texels.get(), texels, bytes);
    }
}

// The wait belongs in this destructor: m_texels is destroyed before the base class destructor
// runs, so waiting there would come too late.
TerrainLodTexture::LodTextureTypeMapSaveHelper::~LodTextureTypeMapSaveHelper()
{
    // The save thread reads the snapshot until it returns.
    waitForSave();
}

bool TerrainLodTexture::LodTextureTypeMapSaveHelper::save(const char* path)
{
    return m_texels != nullptr && writeTypeMapFile(path, m_texels.get(), m_size);
}

// These members are defined here because the header only forward-declares Image, and destroying a
// unique_ptr to it needs the complete type.
TerrainLodTexture::DistanceTexture::DistanceTexture() = default;
TerrainLodTexture::DistanceTexture::DistanceTexture(DistanceTexture&&) noexcept = default;
TerrainLodTexture::DistanceTexture& TerrainLodTexture::DistanceTexture::operator=(DistanceTexture&&) noexcept = default;
TerrainLodTexture::DistanceTexture::~DistanceTexture() = default;

// Each map still in m_mappings is alive, because onDensityMapDeleted() drops the mappings of
// deleted ones. Leaving the listener lists keeps those maps from calling into a destroyed object.
TerrainLodTexture::~TerrainLodTexture()
{
    releaseTextures();
    for (const DensityMapMapping& mapping : m_mappings)
        mapping.densityMap->removeDirtyListener(this);
}

// Gives back the references taken in createTypeMapTexture(). The pointers are cleared so that a
// second call cannot release the same reference twice, and the flag goes with the array it
// describes.
void TerrainLodTexture::releaseTextures()
{
    ResourceManager& resources = ResourceManager::getInstance();
    resources.releaseResource(m_distanceTextureArray);
    resources.releaseResource(m_typeMapTexture);
    m_distanceTextureArray = nullptr;
    m_typeMapTexture = nullptr;
    m_distanceArrayIsLayerImage = false;
}

// Old textures are released before anything is checked, so a false result also means that none are
// left. Texels already in memory survive and become the contents of the new type map texture.
bool TerrainLodTexture::createTypeMapTexture(IRenderDevice* device, const BaseTerrain& terrain)
{
    releaseTextures();
    const BaseTerrain::Layer* source = nullptr;
    for (const BaseTerrain::Layer& layer : terrain.getLayers())
        if (layer.distanceImage != nullptr) {
            // The first layer with a distance image decides the array's format and, until density
            // maps supply textures, its contents.
            source = &layer;
            break;
        }
    if (source == nullptr || device == nullptr)
        return false;
    ResourceManager& resources = ResourceManager::getInstance();
    const uint32_t arrayFormat =
        PixelFormatUtil::getTextureFormatForImage(*source->distanceImage, true, source->distanceMapPath.c_str());
    m_distanceTextureArray =
        new Texture("TerrainDistanceTextureArray", ResourceTypeTexture, arrayFormat, TextureObjectDesc::Type2DArray);
    // This reference is the one releaseTextures() gives back.
    m_distanceTextureArray->addReference();
    resources.registerResource(m_distanceTextureArray, nullptr, false);
    // Until a density map's distance textures are built, the array holds the layer's image
    // alone: the terrain shader binds it, and a draw without it fails on the device.
    const Image& image = *source->distanceImage;
    const uint32_t imageFormat = PixelFormatUtil::getTextureFormatForImage(image, false, source->distanceMapPath.c_str());
    // The layer image is used only when no density map has registered a distance texture and its
    // data covers what the device will read. Otherwise the array stays without a device object,
    // which update() takes as the signal to build it.
    if (m_distanceTextures.empty() && imageFormat != 0 &&
        TextureUtil::getDeviceDataSize(image, imageFormat, TextureObjectDesc::Type2D) <= image.m_dataSize) {
        const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
        std::unique_ptr<ITextureObject> array = TextureUtil::createTextureObject(
            image.m_width, image.m_height, image.m_lastMipLevel, 1, image.m_dataSize, imageFormat,
            TextureObjectDesc::Type2DArray, image.m_data, true, true, settings.filterAnisotropy,
            settings.filterTrilinear, "TerrainLod texture array", device);
        if (array != nullptr) {
            m_distanceTextureArray->setTextureObject(array.release(), true);
            // Tells update() and addDynamicLayers() that this device object may still be replaced.
            m_distanceArrayIsLayerImage = true;
        }
    }

    // Only a grid that was never filled gets defaults; loaded or painted texels are kept. A size
    // that is already set is kept as well.
    if (!m_texels) {
        if (m_size == 0)
            setSize(DefaultSize);
        const uint64_t count = uint64_t(m_size) * m_size;
        m_texels.reset(new uint8_t[count * 2]);
        for (uint64_t t = 0; t < count; ++t) {
            m_texels[2 * t] = 0;
            // Zero would not do for "none" here, as 0 is a valid position in the distance texture
            // list.
            m_texels[2 * t + 1] = NoDistanceTexture;
        }
    }
    TextureObjectDesc desc;
    desc.initialData = m_texels.get();
    desc.width = m_size;
    desc.height = m_size;
    desc.pixelFormat = PF_BYTE_RG16;
    desc.usage = TextureObjectDesc::UsageUpdatable;
    // Texels hold indices, so they must not be blended: halfway between layers 2 and 4 a linear
    // filter would yield layer 3, which neither texel names.
    desc.minFilter = desc.magFilter = desc.mipFilter = TextureObjectDesc::FilterPoint;
    desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
    desc.debugName = "TerrainLodTypeMapTexture";
    m_typeMapTexture =
        new Texture("BaseTerrainLodTypeMapTexture", ResourceTypeTexture, device->createTexture(desc).release(), true);
    m_typeMapTexture->addReference();
    resources.registerResource(m_typeMapTexture, nullptr, false);
    // The texture was created from the current texels through initialData, so nothing is left to
    // upload.
    m_dirty = false;
    return true;
}

// The result doubles as the layer number in the distance array, so entries must keep their
// positions once handed out.
uint8_t TerrainLodTexture::findOrLoadDistanceTexture(const char* path)
{
    if (path == nullptr || *path == '\0')
        return NoDistanceTexture;
    // The first entry is never matched: met again, its path loads as a further entry.
    for (size_t i = 1; i < m_distanceTextures.size(); ++i)
        if (m_distanceTextures[i].fileName == path)
            return uint8_t(i);
    LogManager& log = LogManager::getInstance();
    // With at most 255 entries the positions run from 0 to 254, which leaves 255 free to mean no
    // texture.
    if (m_distanceTextures.size() >= MaxDistanceTextures) {
        log.printError("Error: Using too many distance textures. Maximum allowed is %u\n", MaxDistanceTextures);
        return NoDistanceTexture;
    }
    auto image = std::make_unique<Image>();
    // The entry is added only after a successful load. A path that fails takes up no position and
    // is tried again the next time it is asked for.
    if (!TextureUtil::loadImage(path, *image, true, HardwareScalability::getCurrent().settings.textureResolution,
                                false)) {
        log.printError("Error: Failed to load distance texture '%s'.\n", path);
        return NoDistanceTexture;
    }
    DistanceTexture entry;
    entry.image = std::move(image);
    entry.fileName = path;
    m_distanceTextures.push_back(std::move(entry));
    return uint8_t(m_distanceTextures.size() - 1);
}

// Packs the decoded images into one buffer, image i at layerBytes * i, and creates the array from
// it. The first image sets dimensions, mip count, format and layer size for all others. Each early
// return leaves the array's device object as it was.
void TerrainLodTexture::buildDistanceTextureArray(IRenderDevice* device)
{
    if (m_distanceTextures.empty())
        return;
    LogManager& log = LogManager::getInstance();
    const Image& first = *m_distanceTextures[0].image;
    const uint32_t format = PixelFormatUtil::getTextureFormatForImage(first, false, m_distanceTextures[0].fileName.c_str());
    // The format lookup reports an image it has no format for.
    if (format == 0)
        return;
    // An image the device would read past the decoded bytes of cannot lead the array.
    if (TextureUtil::getDeviceDataSize(first, format, TextureObjectDesc::Type2D) > first.m_dataSize) {
        log.printError("Error: Terrain distance texture '%s' must have the same properties as the other textures\n",
                       m_distanceTextures[0].fileName.c_str());
        return;
    }
    // The stride is the first image's full data size, so each layer carries its whole mip chain.
    const uint64_t layerBytes = first.m_dataSize;
    const uint64_t total = layerBytes * m_distanceTextures.size();
    // The total must fit in 32 bits: 255 layers of 20,000,000 bytes make 5,100,000,000 and are
    // refused. The trailing parentheses zero the buffer, so a layer whose image is rejected below
    // holds zeros instead of uninitialised memory.
    std::unique_ptr<uint8_t[]> buffer(total <= UINT32_MAX ? new (std::nothrow) uint8_t[total]() : nullptr);
    if (!buffer) {
        log.printError("Error: Terrain distance textures are too large for one texture array.\n");
        return;
    }
    for (size_t i = 0; i < m_distanceTextures.size(); ++i) {
        // A mismatching image is reported but keeps its slot. Closing the gap would shift the
        // later layers away from the indices already stored in the channel mappings and texels.
        const Image& image = *m_distanceTextures[i].image;
        // Equal descriptions with another data size would still copy past a layer.
        if (image == first && image.m_dataSize == first.m_dataSize)
            std::memcpy(buffer.get() + layerBytes * i, image.m_data, layerBytes);
        else
            log.printError("Error: Terrain distance texture '%s' must have the same properties as the other textures\n",
                           m_distanceTextures[i].fileName.c_str());
    }
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    std::unique_ptr<ITextureObject> array = TextureUtil::createTextureObject(
        first.m_width, first.m_height, first.m_lastMipLevel, uint32_t(m_distanceTextures.size()), uint32_t(layerBytes),
        format, TextureObjectDesc::Type2DArray, buffer.get(), true, true, settings.filterAnisotropy,
        settings.filterTrilinear, "TerrainLod texture array", device);
    // When creation fails, both the array and the flag stay unchanged, so the condition in
    // update() still holds on the next call.
    if (array != nullptr) {
        m_distanceTextureArray->setTextureObject(array.release(), true);
        m_distanceArrayIsLayerImage = false;
    }
}

// The steps run in a fixed order: build the distance array, recompute the queued regions, then
// upload. While a mapped density map has no data yet, the call ends before the last two, keeping
// the queue and leaving the upload counter where it is.
void TerrainLodTexture::update(IRenderDevice* device, bool force)
{
    // The array is built when it has no device object, or when it shows only the layer image
    // although density map textures have been registered since.
    if (m_distanceTextureArray != nullptr &&
        (m_distanceTextureArray->getTextureObject() == nullptr ||
         (m_distanceArrayIsLayerImage && !m_distanceTextures.empty())))
        buildDistanceTextureArray(device);
    // The regions wait for every mapped map to have its texels.
    for (const DensityMapMapping& mapping : m_mappings)
        if (!mapping.densityMap->hasData())
            return;
    // A region that covers the whole grid, such as the one addDynamicLayers() queues, forces the
    // upload in this same call.
    for (const Region& r : m_pendingRegions) {
        recomputeRegion(r.x0, r.y0, r.x1, r.y1, device);
        if (r.x1 - r.x0 == m_size && r.y1 - r.y0 == m_size)
            force = true;
    }
    m_pendingRegions.clear();

    // The counter climbs from 0 to 51 and then restarts, also when nothing is dirty, so a change
    // waits at most 52 updates. UploadNow is above the interval too, so it resets to 0 here and is
    // never incremented past its range.
    const uint32_t previous = m_framesSinceUpload;
    m_framesSinceUpload = previous > UploadInterval ? 0 : previous + 1;
    if (!m_dirty || !(previous > UploadInterval || force))
        return;
    ITextureObject* object = m_typeMapTexture != nullptr ? m_typeMapTexture->getTextureObject() : nullptr;
    TextureMapDesc map;
    // The whole grid is mapped at once. Source and target have the same format, but the device's
    // row pitch may differ from m_size * 2, so both pitches are passed.
    if (object != nullptr && m_texels && object->map(0, 0, 0, 0, m_size, m_size, 0, 0, 1, map)) {
        if (map.pointer != nullptr)
            PixelFormatUtil::convertPixelFormat(m_texels.get(), m_size * 2, PF_BYTE_RG16, map.pointer, map.rowPitch,
                                                PF_BYTE_RG16, m_size, m_size, 1);
        object->unmap(map);
    }
    m_dirty = false;
}

// Keeps the three size fields in step. The size must be a power of two, because counting trailing
// zeros gives the logarithm only then: 512 gives 9. Shifts of mappings that are already registered
// are not adjusted.
void TerrainLodTexture::setSize(uint32_t size)
{
    m_size = size;
    m_invSize = 1.0f / float(size);
    m_log2Size = uint32_t(std::countr_zero(size));
}

// Keeps a running winner per texel, the layer in layerOf and its weight in weightOf, while going
// through the layers once. Weights of 100, 180 and 180 for layers 0, 1 and 2 leave layer 1, since
// an equal weight does not replace the earlier one.
bool TerrainLodTexture::loadWeightMaps(const BaseTerrain& terrain)
{
    LogManager& log = LogManager::getInstance();
    uint32_t side = 0;
    std::vector<uint8_t> layerOf;
    std::vector<uint8_t> weightOf;
    const std::vector<BaseTerrain::Layer>& layers = terrain.getLayers();
    for (size_t i = 0; i < layers.size(); ++i) {
        const char* path = layers[i].weightMapPath.c_str();
        const Image image(path, 0, 0, false);
        if (!image.isValid()) {
            log.printError("Error: Terrain weight map '%s' not found.\n", path);
            continue;
        }
        if (image.m_numChannels != 1 || image.m_componentType != ImageComponentType::UNSIGNED_BYTE ||
            image.m_imageFormat != ImageFormat::R) {
            log.printError("Error: Terrain weight map '%s' incorrect format. Must be 8bit single channel.\n", path);
            continue;
        }
        if (image.m_width != image.m_height) {
            log.printError("Error: Terrain weight map '%s' size incorrect. Must be square.\n", path);
            continue;
        }
        const uint32_t w = image.m_width;
        // Also rejects a width of 0, which has no bit set.
        if (!std::has_single_bit(w)) {
            log.printError("Error: Terrain weight map '%s' size incorrect. Must be power of two.\n", path);
            continue;
        }
        // The first accepted map fixes the side length; later maps are measured against it.
        if (side != 0 && w != side) {
            log.printError(
                "Error: Terrain weight map '%s' size incorrect. Same size (%upx) for all layers is needed .\n", path,
                side);
            continue;
        }
        const uint64_t count = uint64_t(w) * w;
        // A decoder that delivered less than its level is treated as the wrong format.
        if (image.m_dataSize < count) {
            log.printError("Error: Terrain weight map '%s' incorrect format. Must be 8bit single channel.\n", path);
            continue;
        }
        // The index counts all terrain layers, including skipped ones, so a bad weight map does
        // not renumber the layers after it.
        const uint8_t layer = uint8_t(i);
        // The first accepted map seeds both arrays without a comparison. Its layer therefore also
        // stays where all weights are 0.
        if (side == 0) {
            side = w;
            layerOf.assign(count, layer);
            weightOf.assign(image.m_data, image.m_data + count);
            continue;
        }
        for (uint64_t t = 0; t < count; ++t)
            if (image.m_data[t] > weightOf[t]) {
                weightOf[t] = image.m_data[t];
                layerOf[t] = layer;
            }
    }

    setSize(side != 0 ? side : DefaultSize);
    const uint64_t count = uint64_t(m_size) * m_size;
    m_texels.reset(new uint8_t[count * 2]);
    for (uint64_t t = 0; t < count; ++t) {
        m_texels[2 * t] = side != 0 ? layerOf[t] : 0;
        // Weight maps say nothing about distance textures, so byte 1 starts as none and is filled
        // when recomputeRegion() runs.
        m_texels[2 * t + 1] = NoDistanceTexture;
    }
    return true;
}

// Reads and checks the header first, then the texels. A refusal after the header check has already
// dropped the old texels and changed the size; loadWeightMaps() sets both anew.
bool TerrainLodTexture::loadTypeMap(const char* path, const char* overridingPath, bool markFromCache)
{
    // The overriding path replaces the normal one entirely; if it cannot be opened, the normal
    // path is not tried.
    const char* source = overridingPath != nullptr ? overridingPath : path;
    if (source == nullptr)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(source, FileAccessMode::Read));
    if (!file)
        return false;
    uint8_t header[TerrainFileFormat::LodTypeMapHeaderSize];
    if (!TerrainFileUtil::readAll(*file, header, sizeof(header)))
        return false;
    ByteReader reader(header, sizeof(header));
    uint32_t magic = 0, version = 0, size = 0;
    reader.u32(magic);
    reader.u32(version);
    reader.u32(size);
    // The single-bit test also refuses a size of 0, which setSize() could not invert.
    if (magic != TerrainFileFormat::LodTypeMapMagic || version != TerrainFileFormat::LodTypeMapVersion ||
        !std::has_single_bit(size))
        return false;

    setSize(size);
    m_texels.reset();
    // Depends on the setSize() call above. A size of 512 needs 524288 bytes, and even the largest
    // power of two in 32 bits gives 2^63, which still fits.
    const uint64_t bytes = getTexelBytes();
    // A header that promises more than the file holds is refused before the allocation.
    const int64_t fileSize = file->getSize();
    // A negative file size skips this test and leaves the decision to the read below. The header
    // has already been read, so the subtraction does not go below zero.
    if (fileSize >= 0 && uint64_t(fileSize) - sizeof(header) < bytes)
        return false;
    std::unique_ptr<uint8_t[]> texels(new (std::nothrow) uint8_t[bytes]);
    if (!texels || !TerrainFileUtil::readAll(*file, texels.get(), bytes))
        return false;
    // The texels are taken over only once complete. Regions queued earlier are dropped because
    // byte 1 has just come from the file.
    m_texels = std::move(texels);
    m_pendingRegions.clear();
    // Makes addDynamicLayers() leave out its recompute of the whole grid. Later changes to a
    // density map still queue their own regions.
    if (markFromCache)
        m_typeMapFromCache = true;
    return true;
}

// Writes width * height floats row by row. Coordinates outside the grid repeat the nearest edge
// texel, so the whole output is filled; without texels it is left untouched.
void TerrainLodTexture::getLayerMask(uint32_t layer, int32_t x0, int32_t y0, uint32_t width, uint32_t height,
                                     float* out) const
{
    if (width == 0 || height == 0 || !m_texels)
        return;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = clampTo(int64_t(y0) + row, m_size);
        for (uint32_t col = 0; col < width; ++col)
            out[uint64_t(row) * width + col] =
                getLayerIndex(clampTo(int64_t(x0) + col, m_size), y) == layer ? 1.0f : 0.0f;
    }
}

// Reads clamp while writeLayerIndices() clips, so a rectangle hanging over the edge can be read,
// changed and written back without its repeated edge values landing in the grid.
void TerrainLodTexture::readLayerIndices(int32_t x0, int32_t y0, uint32_t width, uint32_t height, uint8_t* out) const
{
    if (width == 0 || height == 0 || !m_texels)
        return;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = clampTo(int64_t(y0) + row, m_size);
        for (uint32_t col = 0; col < width; ++col)
            out[uint64_t(row) * width + col] = getLayerIndex(clampTo(int64_t(x0) + col, m_size), y);
    }
}

// UploadNow is larger than UploadInterval, so the next update() that reaches its upload step does
// not wait for the throttle.
void TerrainLodTexture::markPainted()
{
    m_dirty = true;
    m_framesSinceUpload = UploadNow;
}

// Changes byte 0 only; texels whose mask is 0 or less keep their layer.
void TerrainLodTexture::setLayerFromMask(uint8_t layer, int32_t x0, int32_t y0, uint32_t width, uint32_t height,
                                         const float* mask)
{
    if (m_texels) {
        // Only the loops are clipped. The mask is still addressed from the unclipped corner: with
        // x0 = -3, grid column 0 reads mask column 3.
        const Clip c = clip(x0, y0, width, height, m_size);
        for (uint32_t y = c.y0; y < c.y1; ++y)
            for (uint32_t x = c.x0; x < c.x1; ++x)
                if (mask[(int64_t(y) - y0) * width + (int64_t(x) - x0)] > 0.0f)
                    m_texels[2 * (x + uint64_t(y) * m_size)] = layer;
    }
    markPainted();
}

// Unlike the mask variant, this overwrites byte 0 of each texel in the clipped rectangle. The
// input keeps the stride of the unclipped width.
void TerrainLodTexture::writeLayerIndices(int32_t x0, int32_t y0, uint32_t width, uint32_t height, const uint8_t* in)
{
    if (m_texels) {
        const Clip c = clip(x0, y0, width, height, m_size);
        for (uint32_t y = c.y0; y < c.y1; ++y)
            for (uint32_t x = c.x0; x < c.x1; ++x)
                m_texels[2 * (x + uint64_t(y) * m_size)] = in[(int64_t(y) - y0) * width + (int64_t(x) - x0)];
    }
    markPainted();
}

// Writes the live texels on the calling thread, without a snapshot.
bool TerrainLodTexture::saveTypeMap(const char* path) const
{
    return m_texels != nullptr && writeTypeMapFile(path, m_texels.get(), m_size);
}

// The snapshot is taken at the first call. Until savePreparedTypeMap() hands it over, further
// calls keep that snapshot and its path, and painting done in between is not part of it.
void TerrainLodTexture::prepareSaveTypeMap(const char* path)
{
    if (m_preparedSave == nullptr)
        m_preparedSave = std::make_unique<LodTextureTypeMapSaveHelper>(path, m_texels.get(), m_size);
}

// Must follow prepareSaveTypeMap(). Releasing the pointer hands the helper to the queue and leaves
// the member null, so the next prepare takes a fresh snapshot.
void TerrainLodTexture::savePreparedTypeMap(SaveHelper::Callback callback, void* userData)
{
    SaveHelperQueue::getInstance().startSave(m_preparedSave.release(), callback, userData);
}

// Finds or creates the mapping of the map, adds the reader to it, then records the channel range
// for one type or for all of them. The grid size must already be set, since the shifts below rest
// on m_log2Size.
void TerrainLodTexture::addDynamicLayers(DensityMap* map, const DensityMapModifier* reader, int32_t typeIndex,
                                         uint32_t firstChannel, uint32_t numChannels, uint32_t numDistanceMaps,
                                         const std::string* distanceMapPaths, bool repeatLastDistanceMap,
                                         uint32_t numDistanceMapLayers, const uint8_t* distanceMapLayers)
{
    LogManager& log = LogManager::getInstance();
    // An array that shows only the layer image does not count as built, because update() will
    // still replace it.
    if (m_distanceTextureArray != nullptr && m_distanceTextureArray->getTextureObject() != nullptr &&
        !m_distanceArrayIsLayerImage) {
        log.printWarning("Warning: Can't add dynamic lod texture layers when texture is already created.\n");
        return;
    }
    if (map == nullptr || reader == nullptr)
        return;
    // Rows are read with the width's scale: a map of another height would be read past its end.
    if (map->getHeight() != map->getWidth()) {
        log.printWarning("Warning: TerrainLodTexture density map '%s' is not square.\n", map->getName().c_str());
        return;
    }
    // Four type channels give a mask of 15, so type indices 0 to 15 are accepted and 16 is
    // refused. The cap of 16 channels keeps the mask within its 16-bit field.
    const uint32_t typeMask = (1u << std::min(map->getNumTypeIndexChannels(), 16u)) - 1;
    if (typeIndex < -1 || (typeIndex >= 0 && uint32_t(typeIndex) > typeMask)) {
        log.printWarning("Warning: TerrainLodTexture type index %d is out of range.\n", typeIndex);
        return;
    }
    auto found = std::find_if(m_mappings.begin(), m_mappings.end(),
                              [map](const DensityMapMapping& m) { return m.densityMap == map; });
    if (found == m_mappings.end()) {
        const uint32_t width = map->getWidth();
        // The power of two by which the map is finer than the grid: 2048 against 512 gives 11 - 9
        // = 2, and 256 gives -1.
        const int32_t u = width < 2 ? -int32_t(m_log2Size) : int32_t(std::bit_width(width) - 1) - int32_t(m_log2Size);
        // A finer map raises the sampling density for all, so older mappings shift further to
        // reach the same texels. On a 512 grid, a 1024 map sets the density to 1 with shift 0;
        // adding a 4096 map raises it to 3 and the first map's shift to 2.
        if (u > m_subTexelShift) {
            for (DensityMapMapping& m : m_mappings)
                m.shift += u - m_subTexelShift;
            m_subTexelShift = u;
        }
        DensityMapMapping mapping;
        mapping.densityMap = map;
        // Not negative, because the density is at least u after the step above.
        mapping.shift = m_subTexelShift - u;
        mapping.mapSize = width;
        mapping.typeMask = uint16_t(typeMask);
        // One slot for each value the mask can produce, so evaluate() can index it without a
        // bounds check.
        mapping.types.resize(size_t(typeMask) + 1);
        m_mappings.push_back(std::move(mapping));
        // push_back may move the vector's storage, so the iterator is taken again.
        found = m_mappings.end() - 1;
        map->addDirtyListener(this, 0, 0, map->getNumChannels());
    }
    // A group that registers several channel ranges is listed once. The list is never empty after
    // this, which evaluate() relies on.
    if (std::find(found->readers.begin(), found->readers.end(), reader) == found->readers.end())
        found->readers.push_back(reader);
    if (typeIndex >= 0)
        addChannelMapping(*found, uint32_t(typeIndex), firstChannel, numChannels, numDistanceMaps, distanceMapPaths,
                          repeatLastDistanceMap, numDistanceMapLayers, distanceMapLayers);
    else
        for (uint32_t t = 0; t <= typeMask; ++t)
            addChannelMapping(*found, t, firstChannel, numChannels, numDistanceMaps, distanceMapPaths,
                              repeatLastDistanceMap, numDistanceMapLayers, distanceMapLayers);
    // A region of the full size also makes update() upload at once.
    if (!m_typeMapFromCache)
        updateRegion(0, 0, m_size, m_size);
}

// Precomputes a table from channel value to distance texture and stacking layer, so evaluate()
// needs only a lookup per range.
void TerrainLodTexture::addChannelMapping(DensityMapMapping& mapping, uint32_t type, uint32_t firstChannel,
                                          uint32_t numChannels, uint32_t numDistanceMaps,
                                          const std::string* distanceMapPaths, bool repeatLastDistanceMap,
                                          uint32_t numDistanceMapLayers, const uint8_t* distanceMapLayers)
{
    TypeMapping& typeMapping = mapping.types[type];
    if (typeMapping.count >= TypeMapping::MaxChannelMappings) {
        LogManager::getInstance().printError(
            "Error: TerrainLodTexture can only handle %u data channels per density map type\n",
            TypeMapping::MaxChannelMappings);
        return;
    }
    ChannelMapping& c = typeMapping.channels[typeMapping.count++];
    // A texel value has at most 16 channels.
    numChannels = std::min(numChannels, DensityMapDesc::MaxChannels);
    // Three channels give 8 values and a mask of 7; with 16 channels the mask is 65535, which just
    // fits its field.
    const uint32_t values = 1u << numChannels;
    c.firstChannel = uint8_t(firstChannel);
    c.valueMask = uint16_t(values - 1);
    c.distanceTextureIndex.assign(values, NoDistanceTexture);
    c.distanceMapLayer.assign(values, 0);
    // Starts at 1, so value 0 keeps no texture. Value v uses path v - 1: with two paths and
    // repeating on, values 1 and 2 take the first and second path, and 3 upward take the second.
    // Without repeating, 3 upward stay at none.
    for (uint32_t v = 1; v < values; ++v) {
        const bool listed = distanceMapPaths != nullptr && v <= numDistanceMaps;
        const bool repeated = repeatLastDistanceMap && numDistanceMaps > 0 && distanceMapPaths != nullptr;
        if (listed || repeated)
            c.distanceTextureIndex[v] = findOrLoadDistanceTexture(distanceMapPaths[std::min(v, numDistanceMaps) - 1].c_str());
        // The last stacking layer repeats whatever repeatLastDistanceMap says: layers 5 and 9 give
        // value 1 layer 5 and all higher values layer 9.
        if (distanceMapLayers != nullptr && numDistanceMapLayers > 0)
            c.distanceMapLayer[v] = distanceMapLayers[std::min(v, numDistanceMapLayers) - 1];
    }
}

// If other handles remain, the next one moves to the front and is read from then on. No region is
// queued, so byte 1 keeps its values until it is next recomputed.
void TerrainLodTexture::removeReader(const DensityMapModifier* reader)
{
    for (size_t i = 0; i < m_mappings.size();) {
        std::vector<const DensityMapModifier*>& readers = m_mappings[i].readers;
        readers.erase(std::remove(readers.begin(), readers.end(), reader), readers.end());
        if (!readers.empty()) {
            ++i;
            continue;
        }
        // A mapping without readers must go, since evaluate() takes the front of the list
        // unchecked. The index does not advance, because the next mapping slides into this place.
        m_mappings[i].densityMap->removeDirtyListener(this);
        m_mappings.erase(m_mappings.begin() + ptrdiff_t(i));
    }
}

// Rectangles that merely touch are not merged. A merged region may grow into another pending one;
// the two stay separate and the shared texels are computed twice with the same result. [0, 4) and
// [2, 8) on both axes become [0, 8).
void TerrainLodTexture::updateRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    for (Region& r : m_pendingRegions)
        if (x0 < r.x1 && r.x0 < x1 && y0 < r.y1 && r.y0 < y1) {
            r.x0 = std::min(r.x0, x0);
            r.y0 = std::min(r.y0, y0);
            r.x1 = std::max(r.x1, x1);
            r.y1 = std::max(r.y1, y1);
            return;
        }
    m_pendingRegions.push_back(Region{x0, y0, x1, y1});
}

// Converts the changed map texels to the grid texels they touch and only queues them. On a 2048
// map with a 512 grid, columns 5 to 8 (x0 = 5, x1 = 9) become [1, 3).
void TerrainLodTexture::onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                            uint32_t, uint8_t)
{
    const uint64_t w = map->getWidth(), h = map->getHeight();
    // Avoids a division by zero for a map without an extent.
    if (w == 0 || h == 0)
        return;
    // Start rounded down, end up; 64 bits, so large maps on large type maps do not wrap.
    updateRegion(uint32_t(x0 * uint64_t(m_size) / w), uint32_t(y0 * uint64_t(m_size) / h),
                 uint32_t((w + x1 * uint64_t(m_size) - 1) / w), uint32_t((h + y1 * uint64_t(m_size) - 1) / h));
}

void TerrainLodTexture::onDensityMapDeleted(DensityMap* map)
{
    // The map is telling its listeners as it goes: it takes its list away itself.
    for (size_t i = 0; i < m_mappings.size();) {
        // Removing the mapping keeps later evaluations and the destructor from using the deleted
        // map.
        if (m_mappings[i].densityMap != map) {
            ++i;
            continue;
        }
        LogManager::getInstance().printWarning(
            "WANRING: TerrainLodTexture mapping is being removed, as the DensityMap it refers to was deleted.\n");
        m_mappings.erase(m_mappings.begin() + ptrdiff_t(i));
    }
}

// Looks up one sub-position in all mappings and returns the texture with the highest stacking
// layer. The comparison is strict, so on equal layers the one registered first stays, and starting
// at -1 lets layer 0 win.
uint8_t TerrainLodTexture::evaluate(uint32_t px, uint32_t py) const
{
    uint8_t best = NoDistanceTexture;
    int32_t bestLayer = -1;
    for (const DensityMapMapping& mapping : m_mappings) {
        const DensityMapModifier& reader = *mapping.readers.front();
        // Sub-positions follow the finest density; the shift brings them to this map's own texels.
        // With shift 2, positions 4 to 7 all read texel 1.
        const uint32_t mx = px >> mapping.shift, my = py >> mapping.shift;
        // A handle whose map came back smaller reads nothing past it.
        const uint32_t value = mx < reader.width && my < reader.height ? ChunkedBitSquare::readValue(reader, mx, my) : 0;
        // The low bits of the value select the type. With a type mask of 15, a value of 83 (binary
        // 1010011) is type 3.
        const TypeMapping& type = mapping.types[value & mapping.typeMask];
        for (uint32_t i = 0; i < type.count; ++i) {
            const ChannelMapping& c = type.channels[i];
            // Continuing with 83, a range that starts at channel 4 with mask 7 gives 83 >> 4 = 5,
            // and 5 is the table index.
            const uint32_t v = (value >> c.firstChannel) & c.valueMask;
            const uint8_t index = c.distanceTextureIndex[v];
            if (index != NoDistanceTexture && int32_t(c.distanceMapLayer[v]) > bestLayer) {
                best = index;
                bestLayer = c.distanceMapLayer[v];
            }
        }
    }
    return best;
}

// Rewrites byte 1 of the rectangle and leaves the painted or loaded layers in byte 0 alone.
// Without texels it does nothing.
void TerrainLodTexture::recomputeRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, IRenderDevice* device)
{
    if (!m_texels)
        return;
    x1 = std::min(x1, m_size);
    y1 = std::min(y1, m_size);
    if (x0 >= x1 || y0 >= y1)
        return;
    bool repeating = false;
    // More than half of all texels.
    const uint64_t half = m_log2Size > 0 ? uint64_t(1) << (2 * m_log2Size - 1) : 0;
    // On a 512 grid the limit is 2^17 = 131072 texels. Only work above it asks the device for
    // frame repeat mode, and the result is kept so that the end call at the bottom is made only if
    // the start succeeded.
    if (uint64_t(x1 - x0) * (y1 - y0) > half) {
        m_dirty = true;
        repeating = device != nullptr && device->startFrameRepeatMode();
    }
    const uint32_t s = uint32_t(m_subTexelShift);
    const uint32_t n = 1u << s;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t index = NoDistanceTexture;
            // Scans the texel's sub-positions row by row and stops at the first that yields a
            // texture, so the stacking layer decides only within one sub-position. With s = 2,
            // texel x = 3 covers columns 12 to 15, at most 16 evaluations in all.
            for (uint32_t k = 0; k < n && index == NoDistanceTexture; ++k)
                for (uint32_t l = 0; l < n && index == NoDistanceTexture; ++l)
                    index = evaluate((x << s) + l, (y << s) + k);
            // Written also when nothing was found, which clears a texture that the density maps no
            // longer ask for.
            m_texels[2 * (x + uint64_t(y) * m_size) + 1] = index;
        }
    // The texture object has no single-texel update: the whole map waits for the next upload.
    m_dirty = true;
    if (repeating)
        device->endFrameRepeatMode();
}
