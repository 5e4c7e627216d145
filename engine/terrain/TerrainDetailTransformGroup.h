#pragma once

#include "engine/scene/TransformGroup.h"

#include <cstdint>

class DensityMap;
class TerrainTransformGroup;
struct TerrainDetailLayerDesc;

// The common part (class 8) of the groups whose contents come from a density map laid over
// a terrain: terrain detail layers and foliage layers. It holds one reference on the map and
// the channel range and type index that the layer reads.
class TerrainDetailTransformGroup : public TransformGroup
{
public:
    ~TerrainDetailTransformGroup() override;

    DensityMap* getDensityMap() const { return m_densityMap; }
    TerrainTransformGroup* getTerrain() const { return m_terrain; }
    uint32_t getDensityMapChannelOffset() const { return m_firstChannel; }
    uint32_t getNumDensityMapChannels() const { return m_numChannels; }
    // -1 for none.
    int32_t getDensityMapTypeIndex() const { return m_typeIndex; }

protected:
    TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain);

private:
    TerrainTransformGroup* m_terrain;
    DensityMap* m_densityMap;
    uint32_t m_firstChannel;
    uint32_t m_numChannels;
    int32_t m_typeIndex;
};
