#pragma once

#include "base/thread/SaveHelper.h"
#include "engine/densitymap/DensityMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseTerrain;
class DensityMapModifier;
class Image;
class IRenderDevice;
class Texture;

// The terrain's LOD type map: a square grid of two-byte texels over the whole terrain, byte 0
// the index of the terrain layer whose weight map is strictly largest there (the earlier
// layer wins ties), byte 1 the distance texture a density map asks for (255 = none). It is
// built from the layers' weight maps or read from its cache file, read and painted by
// scripts and the deformation, and saved back to the cache. Byte 1 follows the density maps
// that the detail and foliage groups register, recomputed where they change.
class TerrainLodTexture : public DensityMap::DirtyListener
{
public:
    // Per channel value of one channel range: the distance texture (255 none) and its
    // stacking layer; value 0 is always (255, 0).
    struct ChannelMapping
    {
        std::vector<uint8_t> distanceTextureIndex;
        std::vector<uint8_t> distanceMapLayer;
        uint16_t valueMask = 0;
        uint8_t firstChannel = 0;
    };

    struct TypeMapping
    {
        static constexpr uint32_t MaxChannelMappings = 8;
        ChannelMapping channels[MaxChannelMappings];
        uint32_t count = 0;
    };

    // One registered density map, read through the handles of the groups that registered it.
    struct DensityMapMapping
    {
        DensityMap* densityMap = nullptr;
        // The first is read; a group's handle leaves the list with the group.
        std::vector<const DensityMapModifier*> readers;
        std::vector<TypeMapping> types;
        uint16_t typeMask = 0;
        uint32_t mapSize = 0;
        // From sub-position coordinates to the map's texels.
        int32_t shift = 0;
    };

    // Texels [x0, x1) x [y0, y1).
    struct Region
    {
        uint32_t x0, y0, x1, y1;
    };

    // A background save of a snapshot of the texels, in the cache file's layout.
    class LodTextureTypeMapSaveHelper : public SaveHelper
    {
    public:
        LodTextureTypeMapSaveHelper(const char* path, const uint8_t* texels, uint32_t size);
        ~LodTextureTypeMapSaveHelper() override;
        bool save(const char* path) override;

        const uint8_t* getTexels() const { return m_texels.get(); }

    private:
        std::unique_ptr<uint8_t[]> m_texels;
        uint32_t m_size;
    };

    // A decoded distance image; its position in the list is its layer of the distance array.
    struct DistanceTexture
    {
        std::unique_ptr<Image> image;
        std::string fileName;

        DistanceTexture();
        DistanceTexture(DistanceTexture&&) noexcept;
        DistanceTexture& operator=(DistanceTexture&&) noexcept;
        ~DistanceTexture();
    };

    static constexpr uint32_t DefaultSize = 512;
    static constexpr uint32_t MaxDistanceTextures = 255;
    // Whole-texture uploads wait for the counter to pass this many updates, unless forced.
    static constexpr uint32_t UploadInterval = 50;
    static constexpr uint8_t NoDistanceTexture = 255;
    // The upload throttle's counter value that makes the next update upload at once.
    static constexpr uint32_t UploadNow = 0xFFFFFFFF;

    TerrainLodTexture() = default;
    ~TerrainLodTexture() override;
    TerrainLodTexture(const TerrainLodTexture&) = delete;
    TerrainLodTexture& operator=(const TerrainLodTexture&) = delete;

    // Byte 0 from the terrain layers' weight maps; maps that fail are reported and skipped,
    // and without any the map is 512 x 512 of (0, 255). Always true.
    bool loadWeightMaps(const BaseTerrain& terrain);
    // Reads a cache file (the overriding path when given); false for a missing, short or
    // foreign file, which the terrain answers by building the texels from the weight maps.
    bool loadTypeMap(const char* path, const char* overridingPath, bool markFromCache);

    // Releases and remakes the distance texture array (its device object comes at the next
    // update) and the GPU copy of the texels; false, making nothing, when no terrain layer has
    // a distance image.
    bool createTypeMapTexture(IRenderDevice* device, const BaseTerrain& terrain);
    // Once per rendered frame: builds the distance array when it has no device object yet and
    // uploads the texels when marked, every 52nd update or at once when forced.
    void update(IRenderDevice* device, bool force);
    // The position of the distance image of the path: an entry of that name from the second on
    // (the first is never matched), else the image loaded as a new entry. NoDistanceTexture for
    // an empty path, a full list or an image that does not load.
    uint8_t findOrLoadDistanceTexture(const char* path);
    const std::vector<DistanceTexture>& getDistanceTextures() const { return m_distanceTextures; }
    Texture* getDistanceTextureArray() const { return m_distanceTextureArray; }
    Texture* getTypeMapTexture() const { return m_typeMapTexture; }

    // No bounds checks: callers clamp to 0 .. size - 1.
    uint8_t getLayerIndex(uint32_t x, uint32_t y) const { return m_texels[2 * (x + uint64_t(y) * m_size)]; }
    // 1.0 where the clamped texel's layer is layer, else 0.0.
    void getLayerMask(uint32_t layer, int32_t x0, int32_t y0, uint32_t width, uint32_t height, float* out) const;
    // Paints layer where the mask is above 0, clipped to the map; the next update uploads.
    void setLayerFromMask(uint8_t layer, int32_t x0, int32_t y0, uint32_t width, uint32_t height, const float* mask);
    void readLayerIndices(int32_t x0, int32_t y0, uint32_t width, uint32_t height, uint8_t* out) const;
    void writeLayerIndices(int32_t x0, int32_t y0, uint32_t width, uint32_t height, const uint8_t* in);

    // Registers a density map's channel range (typeIndex -1: every type) with its distance
    // textures and layers, and queues the whole map unless the texels came from the cache.
    // Refused once the distance array has its device object, for a map that is not square
    // and for a type index the map cannot hold.
    void addDynamicLayers(DensityMap* map, const DensityMapModifier* reader, int32_t typeIndex, uint32_t firstChannel,
                          uint32_t numChannels, uint32_t numDistanceMaps, const std::string* distanceMapPaths,
                          bool repeatLastDistanceMap, uint32_t numDistanceMapLayers, const uint8_t* distanceMapLayers);
    // A destroyed group's handle: mappings read through it switch to another registered
    // handle of their map, or go, leaving the map's listeners, when it was the last.
    void removeReader(const DensityMapModifier* reader);
    // Queues a texel rectangle, merged into the first pending one it overlaps.
    void updateRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             uint32_t changedTypesMask, uint8_t immediate) override;
    void onDensityMapDeleted(DensityMap* map) override;
    // Byte 1 of the texels of the rectangle, from the mappings.
    void recomputeRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, IRenderDevice* device);
    const std::vector<DensityMapMapping>& getMappings() const { return m_mappings; }
    const std::vector<Region>& getPendingRegions() const { return m_pendingRegions; }
    int32_t getSubTexelShift() const { return m_subTexelShift; }
    uint8_t getDistanceIndex(uint32_t x, uint32_t y) const { return m_texels[2 * (x + uint64_t(y) * m_size) + 1]; }

    bool saveTypeMap(const char* path) const;
    void prepareSaveTypeMap(const char* path);
    void savePreparedTypeMap(SaveHelper::Callback callback, void* userData);
    const LodTextureTypeMapSaveHelper* getPreparedSave() const { return m_preparedSave.get(); }

    uint32_t getSize() const { return m_size; }
    float getInvSize() const { return m_invSize; }
    uint32_t getLog2Size() const { return m_log2Size; }
    const uint8_t* getTexels() const { return m_texels.get(); }
    uint64_t getTexelBytes() const { return uint64_t(m_size) * m_size * 2; }
    bool isDirty() const { return m_dirty; }
    uint32_t getFramesSinceUpload() const { return m_framesSinceUpload; }
    bool isTypeMapFromCache() const { return m_typeMapFromCache; }

private:
    void setSize(uint32_t size);
    void markPainted();
    void buildDistanceTextureArray(IRenderDevice* device);
    void releaseTextures();
    void addChannelMapping(DensityMapMapping& mapping, uint32_t type, uint32_t firstChannel, uint32_t numChannels,
                           uint32_t numDistanceMaps, const std::string* distanceMapPaths, bool repeatLastDistanceMap,
                           uint32_t numDistanceMapLayers, const uint8_t* distanceMapLayers);
    uint8_t evaluate(uint32_t px, uint32_t py) const;

    uint32_t m_size = 0;
    float m_invSize = 0.0f;
    uint32_t m_log2Size = 0;
    std::unique_ptr<uint8_t[]> m_texels;
    bool m_dirty = false;
    uint32_t m_framesSinceUpload = 0;
    bool m_typeMapFromCache = false;
    std::unique_ptr<LodTextureTypeMapSaveHelper> m_preparedSave;
    // One reference held on each; null until made.
    Texture* m_distanceTextureArray = nullptr;
    // The array's device object is the first distance layer's image, kept until a density
    // map's distance textures replace it.
    bool m_distanceArrayIsLayerImage = false;
    Texture* m_typeMapTexture = nullptr;
    std::vector<DistanceTexture> m_distanceTextures;
    // Each texel is sampled at 2^s x 2^s sub-positions, so that the finest map is read whole.
    int32_t m_subTexelShift = 0;
    std::vector<DensityMapMapping> m_mappings;
    std::vector<Region> m_pendingRegions;
};
