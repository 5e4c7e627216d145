#pragma once

#include "base/thread/SaveHelper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseTerrain;
class Image;
class IRenderDevice;
class Texture;

// The terrain's LOD type map: a square grid of two-byte texels over the whole terrain, byte 0
// the index of the terrain layer whose weight map is strictly largest there (the earlier
// layer wins ties), byte 1 the distance texture a density map asks for (255 = none). It is
// built from the layers' weight maps or read from its cache file, read and painted by
// scripts and the deformation, and saved back to the cache.
class TerrainLodTexture
{
public:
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
    virtual ~TerrainLodTexture();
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
    Texture* m_typeMapTexture = nullptr;
    std::vector<DistanceTexture> m_distanceTextures;
};
