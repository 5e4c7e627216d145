#pragma once

#include "engine/scene/Geometry.h"
#include "engine/scene/InstancedGeometryManager.h"
#include "engine/terrain/LocalGeometryTransformGroup.h"

#include <cstdint>
#include <vector>

class BxMaterial;
class IRenderDevice;
class IVertexDeclaration;

// One vertex of a foliage block mesh: twelve normalised s16 in three 4-wide attributes
// (position and normal x, uv and normal yz, tangent). Positions cover -16 .. 16 units,
// texture coordinates -8 .. 8.
struct FoliageBlockVertex
{
    int16_t values[12];

    // Null normals read (0, 1, 0), null tangents (1, 0, 0, 0), null uv (0, 0).
    static FoliageBlockVertex pack(const float* position, const float* uv, const float* normal, const float* tangent);
};
static_assert(sizeof(FoliageBlockVertex) == 24);

// One placed plant as one LOD draws it.
struct FoliageInstanceData
{
    int16_t offsetHeight[4]; // x offset, terrain height, z offset, random
    int16_t scales[2];       // width, height
    uint8_t normal[4];
    int16_t texCoordScale[2];
    int16_t texCoordOffset[2];

    // Offset from the cell centre over the cell size.
    static int16_t packOffset(float offset, float cellSize);
    // Terrain height over the terrain's height scale, centred on half of it.
    static int16_t packHeight(float height, float heightScale);
    static int16_t packRandom(float shapeFraction, float tileRandom);
    // Scales cover -8 .. 8.
    static int16_t packScale(float scale);
    static int16_t packUnit(float value);
    // A zero normal packs as (0, 0, 0) in signed terms (127 each).
    static void packNormal(const float* normal, uint8_t out[4]);
};
static_assert(sizeof(FoliageInstanceData) == 24);

// LODs drawn with one material copy over one fade range.
struct FoliageBatch
{
    BxMaterial* sourceMaterial = nullptr; // only while constructing
    BxMaterial* material = nullptr;       // referenced
    float fadeInStart = 0.0f;
    float fadeInEnd = 0.0f;
    float fadeOutStart = 0.0f;
    float fadeOutEnd = 0.0f;
    float fadeInStartSq = 0.0f; // 0 for a first LOD
    float fadeOutEndSq = 0.0f;
    float scaledFade[4] = {};
    float scaledFadeInStartSq = 0.0f;
    float scaledFadeOutEndSq = 0.0f;
    uint8_t noShadowCasting = 0;
    uint8_t debugMesh = 0;
    std::vector<uint32_t> meshes; // block-mesh indices, first use first
    uint32_t firstList = 0;
    uint32_t instanceCount = 0;
};

// The instances of one block mesh in one batch.
struct FoliageInstanceList
{
    uint32_t batchIndex = 0;
    uint32_t indexInBatch = 0;
    InstancedGeometryManager::Mesh* mesh = nullptr;
    InstancedGeometryManager::InstanceWriter writer;
    uint32_t count = 0;
};

// The drawable of one foliage cell: one instance group per instance list of its layer, over
// the layer's shared block meshes, and one subset per batch that holds instances in the cell.
// A batch draws only while the cell's distances reach into its scaled fade range.
class FoliageCellGeometry : public Geometry
{
public:
    // Slots 0, 1, 3, 5, 6, 7 and 9 of the two-stream layout.
    static constexpr int32_t AttributeMask = 747;
    static constexpr uint32_t InstanceStride = 24;

    // The lists and batches stay the layer's; the batches are read at every draw.
    FoliageCellGeometry(const char* name, const FoliageInstanceList* lists, uint32_t numLists,
                        const FoliageBatch* batches, uint32_t numBatches, uint32_t instanceStride,
                        IVertexDeclaration* vertexDeclaration, int32_t attributeMask);
    ~FoliageCellGeometry() override;

    void setCell(const LocalGeometryTransformGroup::Cell* cell) { m_cell = cell; }
    const LocalGeometryTransformGroup::Cell* getCell() const { return m_cell; }
    // Maps room for count instances of list i; count 0 gives the list's buffer back.
    void beginInstances(uint32_t list, uint32_t count, IRenderDevice* device,
                        InstancedGeometryManager::InstanceWriter& writer);
    void endInstances(uint32_t list, uint32_t count, InstancedGeometryManager::InstanceWriter& writer);
    // The batches whose instanceCount is not 0, ascending.
    void updateActiveBatches();
    void releaseInstances();

    void draw(const GeometryDrawArgs& args) override;
    uint32_t getNumSubsets(uint32_t) const override { return m_numActiveBatches; }
    uint32_t getSubsetMaterialIndex(uint32_t subset) const override
    {
        return subset < m_numActiveBatches ? m_activeBatches[subset] : 0;
    }

    uint32_t getNumLists() const { return static_cast<uint32_t>(m_instanceGroups.size()); }
    InstancedGeometryManager::InstanceGroup* getInstanceGroup(uint32_t list) const { return m_instanceGroups[list]; }
    IVertexDeclaration* getVertexDeclaration() const { return m_vertexDeclaration; }

private:
    const LocalGeometryTransformGroup::Cell* m_cell = nullptr;
    IVertexDeclaration* m_vertexDeclaration;
    std::vector<InstancedGeometryManager::InstanceGroup*> m_instanceGroups;
    const FoliageBatch* m_batches;
    uint32_t m_numBatches;
    std::vector<uint32_t> m_activeBatches;
    uint32_t m_numActiveBatches = 0;
};
