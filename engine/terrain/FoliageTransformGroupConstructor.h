#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DensityMap;
class TransformGroup;
struct TerrainDetailLayerDesc;

// One level of detail of a foliage shape.
struct FoliageLodDesc
{
    // Where the LOD has faded out, and the length of the fade before it.
    float viewDistance = 80.0f;
    float blendOutDistance = 5.0f;
    // Child index path of the block shape inside the layer's shape-source scene.
    std::string blockShape;
    int32_t atlasSize = 1;
    // Texture-coordinate step from one atlas tile to the next.
    float atlasOffset[2] = {1.0f, 0.0f};
    // Tile 0: the first two move by the tile step, the last two stay.
    float texCoords[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    bool debugMesh = false;
};

// Alternatives an instance picks from; nearest LOD first.
struct FoliageShapeDesc
{
    std::vector<FoliageLodDesc> lods;
};

// State index s is drawn where the layer's state value is s + 1.
struct FoliageStateDesc
{
    std::string name;
    std::string distanceMap;
    int32_t distanceMapLayer = 0;
    float numBlocksPerUnit = 0.0f;
    float width = 0.0f;
    float widthVariance = 0.0f;
    float height = 0.0f;
    float heightVariance = 0.0f;
    // Full random range of the offset along x and z, in world units.
    float horizontalPositionVariance = 0.0f;
    std::vector<FoliageShapeDesc> shapes;
};

struct FoliageLayerDesc
{
    // The value the map's type-index channels hold for this layer, or NO_TYPE_INDEX.
    int32_t typeIndex = -1;
    std::string name;
    // Set on the first layer read from a file only.
    std::string xmlPath;
    std::string shapeSource;
    // Absolute: the map's type-index channels come first.
    uint32_t firstChannel = 0;
    uint32_t numChannels = 0;
    // Height-map samples as read, world units after scaleLayerCellSizes.
    float cellSize = 0.0f;
    uint32_t objectMask = 0;
    uint32_t decalLayer = 0;
    std::vector<FoliageStateDesc> states;
};

// How the values of a density map become plants: an ordered list of layers, each with growth
// states of alternative shapes with their LODs. Filled from a foliage type XML file:
//   <foliageType distanceTexturePath="textures">
//       <foliageLayer name="short" shapeSource="grass.u3m" numDensityMapChannels="2" cellSize="8">
//           <foliageStateDefaults width="1" height="1"/>
//           <foliageLodDefaults lod="0" viewDistance="40" blockShape="0|0"/>
//           <foliageState name="green" distanceMap="green.png">
//               <foliageShape><foliageLod/><foliageLod blockShape="0|1"/></foliageShape>
//           </foliageState>
//       </foliageLayer>
//   </foliageType>
// or step by step by scripts through the create operations, which keep the limits below
// (the XML reader does not).
class FoliageTransformGroupConstructor
{
public:
    static constexpr int32_t NO_TYPE_INDEX = -1;
    // The refusal of a create operation.
    static constexpr uint32_t InvalidIndex = 0xFFFFFFFFu;
    static constexpr uint32_t MaxShapesPerState = 8;
    static constexpr uint32_t MaxLodsPerShape = 8;

    // A given map gains a reference, which the destructor releases.
    explicit FoliageTransformGroupConstructor(DensityMap* densityMap);
    ~FoliageTransformGroupConstructor();
    FoliageTransformGroupConstructor(const FoliageTransformGroupConstructor&) = delete;
    FoliageTransformGroupConstructor& operator=(const FoliageTransformGroupConstructor&) = delete;

    // Not null. The layers stay as they are.
    void setDensityMap(DensityMap* densityMap);

    // Each returns the new index, or InvalidIndex (logged when report is set) changing nothing.
    uint32_t createLayer(int32_t typeIndex, const char* name, bool report);
    // At most 2^numChannels states per layer.
    uint32_t createStateForLayer(FoliageLayerDesc& layer, bool report) const;
    uint32_t createShapeForState(FoliageStateDesc& state, bool report) const;
    uint32_t createLodForShape(FoliageShapeDesc& shape, bool report) const;

    // Null at the first index out of range, logged when report is set.
    FoliageLayerDesc* getLayer(uint32_t layer, bool report);
    const FoliageLayerDesc* getLayer(uint32_t layer, bool report) const;
    FoliageStateDesc* getState(uint32_t layer, uint32_t state, bool report);
    FoliageShapeDesc* getShape(uint32_t layer, uint32_t state, uint32_t shape, bool report);
    FoliageLodDesc* getLod(uint32_t layer, uint32_t state, uint32_t shape, uint32_t lod, bool report);

    // Appends the file's layers; false only when the file cannot be read. A refused layer
    // ends the reading.
    bool loadFromXml(const char* typeName, const char* xmlPath, int32_t typeIndex);

    void scaleLayerCellSizes(float factor);
    // Writes the layer's fields into a record the caller filled with its defaults; the map
    // (null allowed) gains a reference, which the caller releases. The shape root is not read.
    bool fillLayerInfo(const FoliageLayerDesc& layer, DensityMap* densityMap, TerrainDetailLayerDesc& desc,
                       TransformGroup* shapes) const;

    uint32_t getNumLayers() const { return static_cast<uint32_t>(m_layers.size()); }
    DensityMap* getDensityMap() const { return m_densityMap; }
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
    DensityMap* m_densityMap;
    std::vector<FoliageLayerDesc> m_layers;
};
