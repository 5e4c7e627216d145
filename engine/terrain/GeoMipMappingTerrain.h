#pragma once

#include "engine/resource/Streamable.h"
#include "engine/terrain/BaseTerrain.h"

#include <cstdint>
#include <memory>
#include <vector>

class GeoMipMappingTerrainPatch;
class IIndexBuffer;
class IVertexBuffer;
class IVertexDeclaration;

// The terrain the engine renders: the height field cut into a square grid of patches of P x P
// samples sharing their borders, each drawn at one of seven LODs from one vertex buffer and
// seven index buffers shared by all patches. Heights stay out of the vertices: the shader reads
// them from the height-map texture.
class GeoMipMappingTerrain : public BaseTerrain, public Streamable
{
public:
    // Vertex indices are 16-bit: 256 x 256 vertices is the largest grid they reach.
    static constexpr uint32_t MaxPatchSize = 256;
    static constexpr uint32_t NumLodIndexBuffers = 8;
    // Strips are made for LODs 0 .. 6; the selection never goes beyond.
    static constexpr uint32_t MaxLod = 6;
    static constexpr uint32_t VertexStride = 4;

    struct LodIndexBuffer
    {
        uint32_t indexCount = 0;
        std::unique_ptr<IIndexBuffer> buffer;
    };

    explicit GeoMipMappingTerrain(StreamQueue* queue);
    ~GeoMipMappingTerrain() override;

    // Drops the old patches and cuts the loaded height field into new ones; false for a patch
    // size the vertex indices cannot address (0 or above 256).
    bool createPatches(uint32_t patchSize, StreamQueue* queue);
    bool applyHeightMap(bool lodTypeMapLoaded, bool lodNormalMapLoaded, float maxLodDistance);

    // No bounds checks.
    GeoMipMappingTerrainPatch* getPatch(uint32_t x, uint32_t z) const { return m_patches[x + z * m_patchesPerSide]; }
    const LodIndexBuffer& getLodIndexBuffer(uint32_t lod) const { return m_lodIndexBuffers[lod]; }
    IVertexBuffer* getPatchVertexBuffer() const { return m_patchVertexBuffer.get(); }
    IVertexDeclaration* getVertexDeclaration() const { return m_vertexDeclaration.get(); }
    float getMaxLodDistance() const { return m_maxLodDistance; }
    uint32_t getPatchSize() const { return m_patchSize; }
    uint32_t getPatchesPerSide() const { return m_patchesPerSide; }
    uint32_t getNumLods() const { return m_numLods; }
    // Whether the shared buffers exist, which the patches' draws need.
    bool hasDeviceObjects() const { return m_patchVertexBuffer != nullptr; }

    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    void updateHeightRegion(int32_t x, int32_t z, int32_t width, int32_t height) override;

    // The LOD steps of the selection for a patch size.
    static uint32_t computeNumLods(uint32_t patchSize);

private:
    bool createDeviceObjects(IRenderDevice* device);
    void releasePatches();
    void releaseDeviceObjects();

    std::vector<GeoMipMappingTerrainPatch*> m_patches;
    uint32_t m_patchSize = 0;
    uint32_t m_patchesPerSide = 0;
    uint32_t m_numLods = 0;
    float m_maxLodDistance = 0.0f;
    LodIndexBuffer m_lodIndexBuffers[NumLodIndexBuffers];
    std::unique_ptr<IVertexDeclaration> m_vertexDeclaration;
    std::unique_ptr<IVertexBuffer> m_patchVertexBuffer;
};
