#pragma once

#include "engine/scene/InstancedGeometryManager.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include <array>
#include <string>
#include <vector>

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

// One layer of a foliage type over a terrain. It keeps its description, with its own
// reference to the material (its detail base holds the density map's); of the loaded shape tree, which the caller
// deletes, it keeps only what the foliage renderer will need to find again: the layer and the
// number of shapes the tree held. Clones are plain transform groups.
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
    uint32_t getPlacementCapacity() const { return m_placementCapacity; }

    // The cells stay empty until the layer's geometry is built here.
    bool buildCell(Cell&, IRenderDevice*) override { return false; }
    void clearCell(Cell&, IRenderDevice*) override {}
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return makeCellShape(name); }
    void onViewDistanceChanged() override {}
    bool stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*) override
    {
        return streamEmptyCells(renderDevice);
    }

    // Packs subset 0 of the set into a shared mesh (equal content gives the same mesh). The
    // mesh is null when the subset has no 16-bit indices within its own vertices.
    // The state grown at density pixel (x, z): false outside the map, for another type index
    // and for the empty value.
    bool getStateAt(uint32_t x, uint32_t z, uint32_t& state) const;

    static FoliageBlockMesh createBlockMesh(IndexedTriangleSet& set, const char* groupName);

private:
    void digestStates(const FoliageLayerDesc& layer);

    TerrainDetailLayerDesc m_desc;
    FoliageLayerDesc m_layer;
    uint32_t m_numShapes = 0;

    std::vector<StateInfo> m_states;
    uint32_t m_numStates = 0;
    std::string m_xmlPath;
    std::vector<BlockGroup> m_blockGroups;
    uint32_t m_firstChannel = 0;
    uint32_t m_numChannels = 0;
    uint32_t m_placementCapacity = 0;
};
