#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DensityMap;
class TransformGroup;
struct TerrainDetailLayerDesc;

// A foliage type on a density map, read from its foliage XML file:
//   <foliageType name="grass">
//       <foliageLayer name="short" shapes="grass_short.u3m" viewDistance="40"/>
//   </foliageType>
// Every layer needs a name and the scene file of its shapes (relative to the XML file's
// directory unless absolute); viewDistance, in height-map pixels, defaults to 80.
class FoliageTransformGroupConstructor
{
public:
    struct Layer
    {
        std::string name;
        std::string shapesPath;
        float viewDistance = 80.0f;
    };

    // Takes a reference to the map (null allowed), which the destructor releases.
    explicit FoliageTransformGroupConstructor(DensityMap* densityMap);
    ~FoliageTransformGroupConstructor();
    FoliageTransformGroupConstructor(const FoliageTransformGroupConstructor&) = delete;
    FoliageTransformGroupConstructor& operator=(const FoliageTransformGroupConstructor&) = delete;

    // Reads the type's layers; typeIndex is its value in the map's type-index channels, -1
    // without those. False, quietly and with no layers, for a missing or invalid file (the
    // caller names the type in its message).
    bool loadFromXml(const char* name, const char* path, int32_t typeIndex);

    uint32_t getNumLayers() const { return static_cast<uint32_t>(m_layers.size()); }
    // Null past the end, logged when asked.
    const Layer* getLayer(uint32_t index, bool log) const;

    // The layer's settings, the map (one new reference, which the caller releases) and the
    // type index; false, changing nothing, without a layer, a map or the layer's shapes.
    bool fillLayerInfo(const Layer* layer, DensityMap* densityMap, TerrainDetailLayerDesc& desc,
                       TransformGroup* shapes) const;
    // Distances in height-map pixels become world units.
    void scaleLayerDistances(float factor);

    DensityMap* getDensityMap() const { return m_densityMap; }
    const std::string& getName() const { return m_name; }
    // The name the XML file gives the type.
    const std::string& getTypeName() const { return m_typeName; }
    int32_t getTypeIndex() const { return m_typeIndex; }

private:
    DensityMap* m_densityMap;
    std::string m_name;
    std::string m_typeName;
    int32_t m_typeIndex = -1;
    std::vector<Layer> m_layers;
};
