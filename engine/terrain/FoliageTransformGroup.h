#pragma once

#include "engine/scene/InstancedGeometryManager.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "base/render/IVertexDeclaration.h"
#include "base/render/VertexDeclarationDesc.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BxMaterial;
class FoliageBendingSystem;
class IndexedTriangleSet;
class StreamQueue;
class TerrainTransformGroup;

// The values every foliage group draws its placement from: a default-state RandomGenerator's
// first 2048 floats, so the same density map always grows the same plants. Filled on first use.
constexpr uint32_t FoliageRandomTableSize = 2048;
const std::array<float, FoliageRandomTableSize>& foliageRandomTable();

// A block shape packed into a mesh shared through the InstancedGeometryManager.
struct FoliageBlockMesh
{
    InstancedGeometryManager::Mesh* mesh = nullptr;
    float minY = 0.0f;
    float maxY = 0.0f;
    // Largest distance of a vertex from the y axis.
    float radius = 0.0f;
};

// One LOD of a state's shape as placement writes it.
struct FoliageLodEntry
{
    uint32_t blockMeshIndex = 0;
    uint32_t batchIndex = 0;
    uint32_t indexInBatch = 0;
    uint32_t listIndex = 0;
    float minY = 0.0f;
    float maxY = 0.0f;
    float radius = 0.0f;
    int32_t atlasSize = 1;
    float atlasOffset[2] = {};
    float texCoords[4] = {};
};

// One plant of the cell being built.
struct FoliagePlacement
{
    float x = 0.0f; // from the terrain's corner
    float z = 0.0f;
    float shapeFraction = 0.0f;
    float tileRandom = 0.0f;
    uint8_t state = 0;
    uint8_t shape = 0;
};
static_assert(sizeof(FoliagePlacement) == 20);

// One layer of a foliage type grown on a terrain (class 10). The constructor digests the
// layer: states grouped by block density, block shapes packed into shared meshes, LODs grouped
// into batches (a material copy and a fade range each). A cell is built by placing one plant
// per block whose density pixel names a state and writing it into the instance list of every
// LOD of its shape. The loaded shape tree, which the caller deletes, is read only here.
// Clones are plain transform groups.
class FoliageTransformGroup : public TerrainDetailTransformGroup
{
public:
    static constexpr uint32_t MaxStates = 16;
    // Masks of the block groups hold one bit per state; later states are not placed.
    static constexpr uint32_t MaxPlacedStates = 32;

    // What placement reads of a state.
    struct StateInfo
    {
        float width = 0.0f;
        float widthVariance = 0.0f;
        float height = 0.0f;
        float heightVariance = 0.0f;
        float horizontalPositionVariance = 0.0f;
        uint32_t blockGroupIndex = 0;
        std::string name;
        // Per shape, its LODs nearest first; empty when every LOD was left out.
        std::vector<std::vector<struct FoliageLodEntry>> shapes;
    };

    // The states sharing one block density.
    struct BlockGroup
    {
        uint32_t blocksPerCell = 0; // blocks along each cell edge
        uint32_t stateMask = 0;
    };

    FoliageTransformGroup(const char* layerName, const FoliageLayerDesc* layer,
                          const TerrainDetailLayerDesc& desc, TransformGroup* shapes, TerrainTransformGroup* terrain,
                          StreamQueue* queue);
    ~FoliageTransformGroup() override;

    const TerrainDetailLayerDesc& getDesc() const { return m_desc; }
    // Empty without a layer.
    const FoliageLayerDesc& getLayer() const { return m_layer; }
    uint32_t getNumShapes() const { return m_numShapes; }
    const std::vector<StateInfo>& getStates() const { return m_states; }
    const std::vector<BlockGroup>& getBlockGroups() const { return m_blockGroups; }
    const std::string& getXmlPath() const { return m_xmlPath; }
    const std::vector<FoliageBlockMesh>& getBlockMeshes() const { return m_blockMeshes; }
    const std::vector<FoliageBatch>& getBatches() const { return m_batches; }
    const std::vector<FoliageInstanceList>& getInstanceLists() const { return m_instanceLists; }
    bool castsShadows() const { return m_castsShadows; }
    uint32_t getPlacementCapacity() const { return m_placementCapacity; }
    const std::vector<FoliagePlacement>& getPlacements() const { return m_placements; }

    // Places the cell's plants from the density map and fills its instance buffers; a cell
    // outside the map or without plants is cleared and answers false.
    bool buildCell(Cell& cell, IRenderDevice* device) override;
    void clearCell(Cell& cell, IRenderDevice* device) override;
    BxShape* createCellShape(const char* name, IRenderDevice* device) override;
    // The batches' fades, scaled by the profile's foliage factor.
    void onViewDistanceChanged() override;
    // The instanced vertex layout, then the cell grid.
    bool stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*) override;

    // Writes the placements into the instance lists of every LOD of their shapes and bounds
    // the cell; centre is the cell centre in the group's space.
    void fillCellInstances(FoliageCellGeometry& geometry, const FoliagePlacement* placements, uint32_t count,
                           Cell& cell, IRenderDevice* device, float centreX, float centreZ);
    // The placement capacity after placed instances filled it.
    static uint32_t grownPlacementCapacity(uint32_t placed) { return placed < 136 ? placed + 16 : placed + placed / 8; }
    IVertexDeclaration* getVertexDeclaration() const { return m_vertexDeclaration.get(); }
    // The layout of the block vertex (stream 0) and the instance record (stream 1).
    static VertexDeclarationDesc instanceLayout();

    // Packs subset 0 of the set into a shared mesh (equal content gives the same mesh). The
    // mesh is null when the subset has no 16-bit indices within its own vertices.
    // The state grown at density pixel (x, z): false outside the map, for another type index
    // and for the empty value.
    bool getStateAt(uint32_t x, uint32_t z, uint32_t& state) const;

    static FoliageBlockMesh createBlockMesh(IndexedTriangleSet& set, const char* groupName);

    // Called by the bending system when the group joins it (the map and every state with
    // shapes are registered) and with null when the system goes.
    void setBendingSystem(FoliageBendingSystem* system);
    FoliageBendingSystem* getBendingSystem() const { return m_bendingSystem; }

private:
    void digestStates(const FoliageLayerDesc& layer, RawTransformGroup* shapes);
    // The LOD's entry, false when it is left out.
    bool digestLod(const FoliageLayerDesc& layer, const FoliageShapeDesc& shape, uint32_t l, RawTransformGroup* shapes,
                   std::unique_ptr<IndexedTriangleSet>& debugBox, FoliageLodEntry& entry);

    TerrainDetailLayerDesc m_desc;
    FoliageLayerDesc m_layer;
    uint32_t m_numShapes = 0;

    std::vector<StateInfo> m_states;
    uint32_t m_numStates = 0;
    std::string m_xmlPath;
    std::vector<BlockGroup> m_blockGroups;
    std::vector<FoliageBlockMesh> m_blockMeshes;
    std::vector<std::pair<const IndexedTriangleSet*, uint32_t>> m_blockMeshSources; // while constructing
    std::vector<FoliageBatch> m_batches;
    std::vector<FoliageInstanceList> m_instanceLists;
    float m_maxViewDistance = 0.0f;
    bool m_castsShadows = false;
    uint32_t m_firstChannel = 0;
    uint32_t m_numChannels = 0;
    // Only grows; the first placementCapacity entries are the scratch of a build.
    std::vector<FoliagePlacement> m_placements;
    uint32_t m_placementCapacity = 0;
    std::vector<std::array<float, 3>> m_extents; // scratch of fillCellInstances
    std::unique_ptr<IVertexDeclaration> m_vertexDeclaration;
    FoliageBendingSystem* m_bendingSystem = nullptr;
};
