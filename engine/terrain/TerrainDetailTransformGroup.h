#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/resource/Streamable.h"
#include "engine/terrain/LocalGeometryTransformGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DensityMapModifier;
class TerrainTransformGroup;
struct TerrainDetailLayerDesc;

// The common part (class 8) of the groups whose cells come from a density map laid over a
// terrain: terrain detail layers and foliage layers. It snaps the cell size to a power of two
// of height-map samples, holds one reference on the map and the channel range and type index
// that the layer reads, gives the layer's distance maps to the terrain's LOD texture, turns
// every change of the map into an invalidation of the cells it touches, and answers density
// queries. The subclass makes the cell contents when the stream queue reaches it.
class TerrainDetailTransformGroup : public LocalGeometryTransformGroup,
                                    public Streamable,
                                    public DensityMap::DirtyListener
{
public:
    ~TerrainDetailTransformGroup() override;

    // While the map has no storage no cell is built.
    bool isReadyToBuild() override;
    void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             uint32_t changedTypesMask, uint8_t immediate) override;
    // The group holds a reference: the map cannot go first.
    void onDensityMapDeleted(DensityMap*) override {}
    virtual void invalidateCells(int32_t cellX, int32_t cellZ, int32_t width, int32_t depth, bool immediate);

    DensityMap* getDensityMap() const { return m_densityMap; }
    // The storage handle the cell builders and the LOD texture read through; null without a map.
    const DensityMapModifier* getModifier() const { return m_modifier.get(); }
    // Null once the terrain node was deleted.
    TerrainTransformGroup* getTerrain() const { return m_terrain; }
    // The node and its LOD texture are gone, with the mappings read through this group's handle.
    void onTerrainDeleted() { m_terrain = nullptr; }
    uint32_t getDensityMapChannelOffset() const { return m_firstChannel; }
    uint32_t getNumDensityMapChannels() const { return m_numChannels; }
    // -1 for none.
    int32_t getDensityMapTypeIndex() const { return m_typeIndex; }
    // 2 (every type passes) without a type index, else 0 (equal).
    uint32_t getTypeCompareMode() const { return m_typeCompareMode; }

    uint32_t getCellSamples() const { return m_cellSamples; }
    uint32_t getCellResolution() const { return m_cellResolution; }
    uint32_t getCellsPerSide() const { return m_cellsPerSide; }
    uint32_t getCellTextureSize() const { return m_cellTextureSize; }
    // Infinite when the terrain is smaller than one cell.
    float getDensityPixelsPerCell() const { return m_densityPixelsPerCell; }
    int32_t getInvalidationMargin() const { return m_invalidationMargin; }
    uint32_t getLodFirstChannelOffset() const { return m_lodFirstChannelOffset; }
    uint32_t getLodNumChannels() const { return m_lodNumChannels; }
    // As described; at most 32 paths are kept.
    uint32_t getNumDistanceMaps() const { return m_numDistanceMaps; }
    const std::vector<std::string>& getDistanceMapPaths() const { return m_distanceMapPaths; }
    const std::vector<uint8_t>& getDistanceMapLayers() const { return m_distanceMapLayers; }
    bool getRepeatLastDistanceMap() const { return m_repeatLastDistanceMap; }

    // The whole texel (every channel) under local (x, z), or 0 outside the map.
    uint32_t getDensityAtWorldPos(float x, float z) const;
    // A channel range (first counted from the layer's first channel) summed over a rectangle
    // of density pixels, or of local units; clipping is the modifier's.
    uint32_t getDensityRegion(uint32_t firstChannel, uint32_t numChannels, float x, float z, float width,
                              float depth) const;
    uint32_t getDensityRegionWorld(uint32_t firstChannel, uint32_t numChannels, float x, float z, float width,
                                   float depth) const;

    // Fractional density-map coordinates of local (x, z), measured from the terrain centre.
    void worldToDensityMapCoords(float x, float z, float& px, float& pz) const;
    // A local vector in density-map pixels, without offset.
    void worldVectorToDensityMap(float x, float z, float& px, float& pz) const;
    // The integer pixel bounds of a local rectangle, ends rounded up.
    void worldRectToDensityMapRect(float x, float z, float width, float depth, int32_t& x0, int32_t& z0, int32_t& x1,
                                   int32_t& z1) const;

protected:
    // flag is not used (the scene loader passes 1).
    TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain,
                                uint32_t flag, StreamQueue* queue);
    // An empty cell shape with the decal layer's two low bits in its flags.
    BxShape* makeCellShape(const char* name) const;
    // The stream step of a layer whose cells hold nothing yet: the grid, then finished.
    bool streamEmptyCells(IRenderDevice* device);
    void setInvalidationMargin(int32_t margin) { m_invalidationMargin = margin; }
    void setCellResolution(uint32_t resolution) { m_cellResolution = resolution; }

private:
    TerrainTransformGroup* m_terrain;
    uint32_t m_cellSamples = 1;
    uint32_t m_cellResolution = 1;
    uint32_t m_cellsPerSide = 0;
    uint32_t m_numChannels;
    uint32_t m_firstChannel;
    int32_t m_typeIndex;
    uint32_t m_typeCompareMode;
    uint32_t m_cellTextureSize = 2;
    DensityMap* m_densityMap;
    std::unique_ptr<DensityMapModifier> m_modifier;
    float m_densityPixelsPerCell = 0.0f;
    uint32_t m_lodFirstChannelOffset = 0;
    uint32_t m_lodNumChannels = 0;
    uint32_t m_numDistanceMaps = 0;
    bool m_repeatLastDistanceMap = false;
    std::vector<std::string> m_distanceMapPaths;
    std::vector<uint8_t> m_distanceMapLayers;
    int32_t m_invalidationMargin = 0;
    // Half the terrain's side in world units.
    float m_halfExtent = 0.0f;
};
