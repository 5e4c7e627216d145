#pragma once

#include "base/thread/SaveHelper.h"
#include "engine/physics/HeightmapDataOwner.h"
#include "engine/physics/IPhysicsTerrain.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DensityMapEntity;
class IRenderDevice;
class Image;
class TerrainLodTexture;
class Texture;

// The height field of a terrain node: a square grid of 16-bit samples, heightMapSize = 2^n + 1
// per side, row-major (col along local x, row along local z), centred on the node's origin.
// Sample s is the height s x heightUnit, heightUnit = heightScale / 65535. Every cell splits
// along the diagonal from (c + 1, r) to (c, r + 1); heights and normals interpolate over
// those triangles. The terrain also holds its layers and its LOD type map; textures and
// patches come with the terrain renderer.
class BaseTerrain : public IPhysicsTerrain
{
public:
    using HeightmapDataOwner = ::HeightmapDataOwner;

    static constexpr uint32_t MaxLayerAttributes = 16;
    static constexpr uint32_t MaxCombinedLayers = 4;

    struct Layer
    {
        int32_t index = 0;
        float uvScale = 0.0f;
        std::string name;
        std::string detailMapPath;
        std::string normalMapPath;
        std::string weightMapPath;
        float plane = 0.0f;
        float blendContrast = 0.5f;
        std::string distanceMapPath;
        // Null when the distance texture did not load.
        std::unique_ptr<Image> distanceImage;
        std::vector<float> attributes;
        int32_t priority = 0;

        Layer();
        Layer(Layer&&) noexcept;
        Layer& operator=(Layer&&) noexcept;
        ~Layer();
    };

    struct CombinedLayer
    {
        std::string name;
        uint32_t count = 0;
        uint32_t layerIndices[MaxCombinedLayers] = {};
        float noiseFrequency = 1.0f;
    };

    // An auxiliary bit-vector density map of the terrain, found by name.
    struct InfoLayer
    {
        std::string name;
        std::string fileName;
        uint32_t runtime = 0;
        std::unique_ptr<DensityMapEntity> entity;

        InfoLayer();
        InfoLayer(InfoLayer&&) noexcept;
        InfoLayer& operator=(InfoLayer&&) noexcept;
        ~InfoLayer();
    };

    // A background save of a snapshot of the samples, as a one-channel 16-bit image.
    class HeightMapSaveHelper : public SaveHelper
    {
    public:
        HeightMapSaveHelper(const char* path, const uint16_t* samples, uint32_t heightMapSize);
        ~HeightMapSaveHelper() override;
        bool save(const char* path) override;

        const uint16_t* getSamples() const { return m_samples.get(); }

    private:
        std::unique_ptr<uint16_t[]> m_samples;
        uint32_t m_heightMapSize;
    };

    BaseTerrain();
    virtual ~BaseTerrain();
    BaseTerrain(const BaseTerrain&) = delete;
    BaseTerrain& operator=(const BaseTerrain&) = delete;

    bool loadHeightMap(const char* path);
    // Either may be null; with both the copy's samples replace the first's and its result counts.
    bool loadHeightMapFiles(const char* path, const char* copyPath);
    // Once the samples and the layers are in place: builds the LOD type map from the weight
    // maps unless it came from its cache, and the LOD normal map unless both came from theirs.
    bool applyHeightMap(bool lodTypeMapLoaded, bool lodNormalMapLoaded);

    void setHeightScale(float h)
    {
        m_heightScale = h;
        m_heightUnit = h / 65535.0f;
    }
    float getHeightScale() const { return m_heightScale; }
    float getHeightUnit() const { return m_heightUnit; }
    void setUnitsPerPixel(float unitsPerPixel) { m_unitsPerPixel = unitsPerPixel; }
    // Local units between neighbouring samples.
    float getUnitsPerPixel() const { return m_unitsPerPixel; }
    uint32_t getHeightMapSize() const { return m_heightMapSize; }
    // (heightMapSize - 1) / 2, set by applyHeightMap: a local point lies at sample
    // coordinates (x / unitsPerPixel + half, z / unitsPerPixel + half).
    float getHalfHeightMapSize() const final { return m_halfHeightMapSize; }
    uint32_t getWeightMapSize() const;

    void setLodBlendStart(float v) { m_lodBlendStart = v; }
    float getLodBlendStart() const { return m_lodBlendStart; }
    void setLodBlendEnd(float v) { m_lodBlendEnd = v; }
    float getLodBlendEnd() const { return m_lodBlendEnd; }
    void setLodBlendStartDynamic(float v) { m_lodBlendStartDynamic = v; }
    float getLodBlendStartDynamic() const { return m_lodBlendStartDynamic; }
    void setLodBlendEndDynamic(float v) { m_lodBlendEndDynamic = v; }
    float getLodBlendEndDynamic() const { return m_lodBlendEndDynamic; }

    // Sample reads and writes do no bounds checks: callers clamp to 0 .. heightMapSize - 1.
    uint16_t getHeightSample(uint32_t col, uint32_t row) const { return m_heights[index(col, row)]; }
    float getHeightAtSample(uint32_t col, uint32_t row) const { return getHeightSample(col, row) * m_heightUnit; }
    // Stores the height in sample units, truncated and clamped to 0 .. 65535 (NaN gives 0).
    void setHeightAtSample(uint32_t col, uint32_t row, float height);
    // The sum of the upward normals of the six triangles around the sample, over unitsPerPixel.
    void computeSampleNormal(uint32_t col, uint32_t row, float out[3]) const;
    // At sample coordinates; 0 outside the grid. Final, so that calls on a terrain stay inline.
    float getInterpolatedHeight(float x, float z) const final;
    // Not normalised (its y is 6 x unitsPerPixel); (0, 1, 0) outside the grid.
    void getInterpolatedNormal(float out[3], float x, float z) const;
    // The samples of the rectangle changed: refreshes the LOD normal map around it and marks
    // the upload blocks it touches.
    virtual void updateHeightRegion(int32_t x, int32_t z, int32_t width, int32_t height);

    // Null writes to the file the samples were loaded from.
    bool saveHeightMap(const char* path);
    // Snapshots the samples for a background save; nothing while one is prepared.
    void prepareSaveHeightMap(const char* path);
    // Hands the prepared save (or none, which fails at once) to the save queue.
    void savePreparedHeightMap(SaveHelper::Callback callback, void* userData);
    const HeightMapSaveHelper* getPreparedHeightMapSave() const { return m_preparedHeightMapSave.get(); }

    // The physics body over the samples; not owned.
    void setHeightmapDataOwner(HeightmapDataOwner* owner) { m_heightmapDataOwner = owner; }
    HeightmapDataOwner* getHeightmapDataOwner() const { return m_heightmapDataOwner; }
    const uint16_t* getHeights() const { return m_heights; }
    uint16_t* getHeights() { return m_heights; }

    // What the terrain body reads.
    uint16_t* getTerrainSamples() override { return m_heights; }
    uint32_t getTerrainSize() const override { return m_heightMapSize; }
    float getTerrainHeightUnit() const override { return m_heightUnit; }
    float getTerrainMaxHeight() const override { return m_heightScale; }
    float getTerrainUnitsPerPixel() const override { return m_unitsPerPixel; }
    void setTerrainDataOwner(HeightmapDataOwner* owner) override { m_heightmapDataOwner = owner; }

    // Layers. A missing detail or normal map is reported and the layer is still added.
    bool addLayer(const char* name, const char* detailMapPath, const char* normalMapPath, const char* weightMapPath,
                  const char* distanceMapPath, const std::vector<float>& attributes, int32_t priority,
                  float unitSize, float plane, float blendContrast);
    bool addCombinedLayer(const char* name, uint32_t count, const uint32_t* layerIndices, float noiseFrequency);
    // Takes both arrays of layerCount x layerCount entries, (i, j) at i + j x layerCount.
    void setLayerPairParameters(uint32_t layerCount, std::unique_ptr<float[]> depthScale,
                                std::unique_ptr<float[]> sharpness, float defaultDepthScale, float defaultSharpness);
    void clearLayers();
    // No bounds check.
    const char* getLayerName(uint32_t index) const { return m_layers[index].name.c_str(); }
    const std::vector<Layer>& getLayers() const { return m_layers; }
    const std::vector<CombinedLayer>& getCombinedLayers() const { return m_combinedLayers; }
    uint32_t getLayerPairCount() const { return m_layerPairCount; }
    const float* getLayerPairDepthScale() const { return m_layerPairDepthScale.get(); }
    const float* getLayerPairSharpness() const { return m_layerPairSharpness.get(); }
    float getDefaultDepthScale() const { return m_defaultDepthScale; }
    float getDefaultSharpness() const { return m_defaultSharpness; }

    // The LOD type map, and the positions of weight maps: its texels over the whole terrain.
    bool loadLodTypeMap(const char* path, const char* overridingPath, bool markFromCache);
    bool saveLodTypeMap(const char* path);
    void prepareSaveLodTypeMap(const char* path);
    void savePreparedLodTypeMap(SaveHelper::Callback callback, void* userData);
    void getLayerAtWeightMapPos(uint32_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                float* out) const;
    bool setLayerAtWeightMapPos(uint8_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                const float* mask);
    void readLayerIndices(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* out) const;
    void writeLayerIndices(int32_t x, int32_t y, uint32_t width, uint32_t height, const uint8_t* in);
    void updateLayerRegion(int32_t x, int32_t y, uint32_t width, uint32_t height);
    // The first n attributes of the layer at the texel (clamped to the map), zero-filled.
    void getAttributesAtWeightMapPos(int32_t x, int32_t y, float* out, uint32_t n) const;
    TerrainLodTexture& getLodTexture() { return *m_lodTexture; }
    const TerrainLodTexture& getLodTexture() const { return *m_lodTexture; }

    // Info layers: only runtime layers are loaded, into a registered entity of their name
    // holding a bit-vector map of numChannels; a file that does not load drops the layer.
    bool addInfoLayer(const char* name, const char* fileName, uint32_t numChannels, bool runtime);
    void removeInfoLayer(uint32_t index);
    // The first layer of exactly that name, or null.
    InfoLayer* findInfoLayer(const char* name);
    const std::vector<InfoLayer>& getInfoLayers() const { return m_infoLayers; }

    // The device textures of the terrain, made by its stream step; a failing step ends it with
    // false, keeping what was made. A terrain without layers, or none of whose layers has a
    // distance image, cannot be drawn.
    bool createTextures(IRenderDevice* device);
    // Nothing when the array exists or there are no layers; flat normals when the maps fail.
    void createNormalTextureArray(IRenderDevice* device);
    // Once per rendered frame: the LOD texture's update, then the LOD normal map if marked.
    void updateTextures(IRenderDevice* device, bool force);
    // The marked 32 x 32 blocks of samples, or the whole area in one lock when all are marked.
    void uploadHeightMapTexture();
    // Draws the info layer's texels into the info-layer texture: with coloured, the value
    // highlight white, 0 transparent and others on a colour cube; else highlight white and
    // the rest 0. A region of all zeros is the whole map, any other is clamped to it.
    void updateInfoLayerTexture(uint32_t index, uint32_t highlight, bool coloured, int32_t x, int32_t y,
                                int32_t width, int32_t height);
    // The side of the info-layer colour cube: the least k with k^3 >= 2^numChannels.
    static uint32_t getInfoLayerColourCubeSide(uint32_t numChannels);

    Texture* getDiffuseTextureArray() const { return m_diffuseTextureArray; }
    Texture* getNormalTextureArray() const { return m_normalTextureArray; }
    Texture* getLodNormalMapTexture() const { return m_lodNormalMapTexture; }
    Texture* getHeightMapTexture() const { return m_heightMapTexture; }
    Texture* getLayerParametersTexture() const { return m_layerParametersTexture; }
    Texture* getInfoLayerTexture() const { return m_infoLayerTexture; }
    const uint8_t* getInfoLayerPixels() const { return m_infoLayerPixels.get(); }
    Texture* getLodTypeMapTexture() const;
    Texture* getLodDistanceTextureArray() const;

    // The LOD normal map: two bytes per sample of the first heightMapSize - 1 rows and columns.
    void buildLodNormalMap();
    bool loadLodNormalMap(const char* path);
    bool saveLodNormalMap(const char* path);
    const uint8_t* getLodNormalMap() const { return m_lodNormalMap.get(); }
    uint64_t getLodNormalMapBytes() const;
    bool isLodNormalMapDirty() const { return m_lodNormalMapDirty; }

    uint32_t getHeightBlockSize() const { return m_heightBlockSize; }
    uint32_t getHeightBlocksPerSide() const { return m_heightBlocksPerSide; }
    uint32_t getDirtyBlockCount() const { return m_dirtyBlockCount; }
    const uint8_t* getHeightBlockDirty() const { return m_heightBlockDirty.get(); }

protected:
    uint64_t index(uint32_t col, uint32_t row) const { return col + uint64_t(row) * m_heightMapSize; }
    // Drops the samples: to the data owner when one is set, else freed.
    void dropHeights();
    void encodeNormalTexel(uint32_t col, uint32_t row);
    bool createDiffuseTextureArray(IRenderDevice* device);
    void createLodNormalMapTexture(IRenderDevice* device);
    void createHeightMapTexture(IRenderDevice* device);
    bool createLayerParametersTexture(IRenderDevice* device);
    void releaseTextures();

    std::vector<Layer> m_layers;
    std::vector<CombinedLayer> m_combinedLayers;
    uint16_t* m_heights = nullptr;
    HeightmapDataOwner* m_heightmapDataOwner = nullptr;
    uint32_t m_heightMapSize = 0;
    float m_halfHeightMapSize = 0.0f;
    float m_heightScale = 1.0f;
    float m_heightUnit = 1.0f / 65535.0f;
    float m_unitsPerPixel = 1.6f;
    float m_lodBlendStart = 100.0f;
    float m_lodBlendEnd = 220.0f;
    float m_lodBlendStartDynamic = 100.0f;
    float m_lodBlendEndDynamic = 220.0f;
    std::string m_heightMapFileName;
    std::unique_ptr<TerrainLodTexture> m_lodTexture;
    std::unique_ptr<uint8_t[]> m_lodNormalMap;
    bool m_lodNormalMapDirty = false;
    uint32_t m_heightBlockSize = 32;
    uint32_t m_heightBlocksPerSide = 0;
    std::unique_ptr<uint8_t[]> m_heightBlockDirty;
    uint32_t m_dirtyBlockCount = 0;
    uint32_t m_layerPairCount = 0;
    std::unique_ptr<float[]> m_layerPairDepthScale;
    std::unique_ptr<float[]> m_layerPairSharpness;
    float m_defaultDepthScale = 0.0f;
    float m_defaultSharpness = 1.0f;
    std::unique_ptr<HeightMapSaveHelper> m_preparedHeightMapSave;
    std::vector<InfoLayer> m_infoLayers;
    // Textures hold one reference each; null until made.
    Texture* m_diffuseTextureArray = nullptr;
    Texture* m_normalTextureArray = nullptr;
    Texture* m_lodNormalMapTexture = nullptr;
    Texture* m_heightMapTexture = nullptr;
    Texture* m_layerParametersTexture = nullptr;
    Texture* m_infoLayerTexture = nullptr;
    std::unique_ptr<uint8_t[]> m_infoLayerPixels;
    // The device the textures were made on, which the info-layer view creates its texture on.
    IRenderDevice* m_textureDevice = nullptr;
};

// Interpolation is the terrain's hot read (vehicles, foliage placement, scripts): kept inline.
inline float BaseTerrain::getInterpolatedHeight(float x, float z) const
{
    const float last = float(m_heightMapSize) - 1.0f;
    if (!(x >= 0.0f && z >= 0.0f && x <= last && z <= last))
        return 0.0f;
    const uint32_t c0 = uint32_t(x);
    const uint32_t r0 = uint32_t(z);
    const uint32_t lastIndex = m_heightMapSize - 1;
    const uint32_t c1 = c0 + 1 < lastIndex ? c0 + 1 : lastIndex;
    const uint32_t r1 = r0 + 1 < lastIndex ? r0 + 1 : lastIndex;
    const float fx = x - float(c0);
    const float fz = z - float(r0);
    float h;
    if (fx + fz > 1.0f)
        h = (1.0f - fz) * getHeightSample(c1, r0) + (1.0f - fx) * getHeightSample(c0, r1) +
            (fx + fz - 1.0f) * getHeightSample(c1, r1);
    else
        h = fx * getHeightSample(c1, r0) + fz * getHeightSample(c0, r1) + (1.0f - fx - fz) * getHeightSample(c0, r0);
    return h * m_heightUnit;
}
