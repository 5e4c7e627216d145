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

    // World units per cell side, snapped to a power of two of height-map samples.
    float getCellSize() const { return m_cellSize; }
    uint32_t getCellsPerSide() const { return m_cellsPerSide; }
    // Infinite when the terrain is smaller than one cell.
    float getDensityPixelsPerCell() const { return m_densityPixelsPerCell; }

    // Fractional density-map coordinates of local (x, z), measured from the terrain centre.
    void worldToDensityMapCoords(float x, float z, float& px, float& pz) const;
    // A local vector in density-map pixels, without offset.
    void worldVectorToDensityMap(float x, float z, float& px, float& pz) const;

protected:
    TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain);

private:
    TerrainTransformGroup* m_terrain;
    DensityMap* m_densityMap;
    uint32_t m_firstChannel;
    uint32_t m_numChannels;
    int32_t m_typeIndex;
    float m_cellSize;
    uint32_t m_cellsPerSide = 0;
    float m_densityPixelsPerCell = 0.0f;
    // Half the terrain's side in world units.
    float m_halfExtent = 0.0f;
};
