#pragma once

#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "base/render/IIndexBuffer.h"
#include "base/render/IVertexDeclaration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BxMaterial;
class TerrainDetailGeometry;
class StreamQueue;
class TerrainTransformGroup;

// A detail layer of a terrain (grass cover, decals) on a density map. Its detail base
// holds the reference to the density map, the layer one to the material. Up to two small
// density textures per cell carry the layer's channels, each texture channel one pair of
// (first, count) density channels; a shader variation per mask of channels present in a cell
// keeps the shader from sampling channels the cell lacks. Clones are plain transform groups.
class TerrainLayerTransformGroup : public TerrainDetailTransformGroup
{
public:
    static constexpr uint32_t MaxVariationChannels = 8;
    static constexpr uint32_t NumVariations = (1u << MaxVariationChannels) - 1;

    struct ChannelPair
    {
        uint32_t first = 0;
        uint32_t count = 0;
    };

    TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain,
                               bool active, StreamQueue* queue);
    ~TerrainLayerTransformGroup() override;

    const TerrainDetailLayerDesc& getDesc() const { return m_desc; }
    bool isActive() const { return m_active; }

    // Cell vertices are 16 bytes; strip indices are 16-bit, so a cell has at most 256 x 256 vertices.
    static constexpr uint32_t VertexSize = 16;
    static constexpr uint32_t MaxCellResolution = 255;

    // Uploads the cell's density textures and fills its vertices; a cell outside the terrain
    // or without density draws nothing and answers false.
    bool buildCell(Cell& cell, IRenderDevice* device) override;
    // The cell keeps its buffers and textures and draws nothing.
    void clearCell(Cell& cell, IRenderDevice*) override;
    BxShape* createCellShape(const char* name, IRenderDevice* device) override;
    // The cell materials fade over the layer's blend range, scaled by the profile's foliage factor.
    void onViewDistanceChanged() override;
    // The shared vertex layout and strip, then the cell grid.
    bool stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*) override;

    IVertexDeclaration* getVertexDeclaration() const { return m_vertexDeclaration.get(); }
    IIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
    uint32_t getIndexCount() const { return m_indexCount; }

    BxMaterial* getMaterial() const { return m_material; }
    // Texture 0 or 1: the channels it carries (0 without a shader slot name), the pairs counted.
    uint32_t getActiveChannels(uint32_t texture) const { return m_activeChannels[texture]; }
    uint32_t getCombinedCount(uint32_t texture) const { return m_combinedCount[texture]; }
    const ChannelPair& getCombinedChannels(uint32_t texture, uint32_t k) const
    {
        return m_combinedChannels[texture][k];
    }
    const std::string& getDensityTextureName(uint32_t texture) const { return m_densityTextureNames[texture]; }
    bool getUseInterpolatedDensityMap(uint32_t texture) const { return m_useInterpolatedDensityMap[texture]; }
    // The variation of channel mask 1 .. getMaxVariationMask(); 0 for any other mask.
    uint32_t getVariationIndex(uint32_t mask) const
    {
        return mask >= 1 && mask <= m_maxVariationMask ? m_variationIndex[mask - 1] : 0;
    }
    uint32_t getMaxVariationMask() const { return m_maxVariationMask; }
    const float* getFadeRange() const { return m_fadeRange; }

    // The height at local (x, z) and the relief part of it. With relief, outside the density
    // map both are 0; without, the relief is 0 and the height the terrain's.
    float getDensityHeightAtWorldPos(float x, float z, float& relief) const;
    // Not normalised; (0, 1, 0) outside the density map when the layer has relief.
    void getDensityNormalAtWorldPos(float x, float z, float out[3]) const;
    // The relief of density pixel (c, r) (clamped to the map), in world units.
    float getReliefAtPixel(uint32_t c, uint32_t r) const;
    // The sum of the six triangle normals around pixel (c, r) of terrain plus relief, over
    // the world step per pixel.
    void computeReliefNormal(uint32_t c, uint32_t r, float out[3]) const;

    uint32_t getHeightFirstChannel() const { return m_heightFirstChannel; }
    uint32_t getHeightNumChannels() const { return m_heightNumChannels; }
    float getMaxHeight() const { return m_maxHeight; }

private:
    void setupChannelPairs();
    // Density pixel coordinates of local (x, z); false outside the map.
    bool reliefPixelCoords(float x, float z, float& a, float& b) const;
    void createVariations(uint32_t numChannels);
    // The density textures of density cell (dx, dz); answers the cell's channel mask.
    uint32_t fillDensityTextures(uint32_t dx, uint32_t dz, TerrainDetailGeometry& geometry);
    // Vertex grid of density cell (dx, dz); answers the sum of the vertex heights.
    float fillFlatVertices(uint32_t dx, uint32_t dz, uint8_t* out);
    float fillReliefVertices(uint32_t dx, uint32_t dz, uint8_t* out);
    // u and v of the vertex columns of a cell, made on first use.
    const std::vector<uint16_t>& uvTable();

    TerrainDetailLayerDesc m_desc;
    bool m_active;
    uint32_t m_variationIndex[NumVariations] = {};
    uint32_t m_maxVariationMask = 0;
    BxMaterial* m_material = nullptr;
    float m_fadeRange[4] = {};
    std::string m_densityTextureNames[2];
    bool m_useInterpolatedDensityMap[2] = {true, true};
    uint32_t m_activeChannels[2] = {};
    uint32_t m_combinedCount[2] = {};
    ChannelPair m_combinedChannels[2][TerrainDetailLayerDesc::MaxCombinedPairs];
    bool m_hasCombinedValuesChannels = false;
    uint32_t m_heightFirstChannel = 0;
    uint32_t m_heightNumChannels = 0;
    float m_maxHeight = 0.0f;
    std::unique_ptr<IVertexDeclaration> m_vertexDeclaration;
    std::unique_ptr<IIndexBuffer> m_indexBuffer;
    uint32_t m_indexCount = 0;
    // Scratch of the cell builds, kept between them.
    std::vector<uint8_t> m_texelScratch[2];
    std::vector<uint16_t> m_sampleScratch;
    std::vector<uint16_t> m_uvTable;
};
