#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/entity/EntityClassId.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <bit>

TerrainDetailTransformGroup::TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                         TerrainTransformGroup* terrain)
    : TransformGroup(name), m_terrain(terrain), m_densityMap(desc.densityMap),
      m_firstChannel(desc.densityMapChannelOffset), m_numChannels(desc.numDensityMapChannels),
      m_typeIndex(static_cast<int32_t>(desc.densityMapTypeIndex)), m_cellSize(desc.cellSize)
{
    addClassId(EntityClassId::TerrainDetailTransform);
    if (m_densityMap != nullptr)
        m_densityMap->addReference();
    // Every cell covers the same whole number of height-map samples and density pixels.
    const BaseTerrain* field = m_terrain != nullptr ? &m_terrain->getTerrain() : nullptr;
    const float unitsPerSample = field != nullptr ? field->getUnitsPerPixel() : 1.0f;
    const uint32_t heightMapSize = field != nullptr ? field->getHeightMapSize() : 0;
    const float samples = desc.cellSize / unitsPerSample;
    // Truncated; NaN, negative and huge quotients stay inside the integers.
    const uint32_t n = samples >= 1.0f ? uint32_t(std::min(samples, 2147483648.0f)) : 0;
    const uint32_t cellSamples = n == 0 ? 1 : std::bit_ceil(n);
    m_cellSize = unitsPerSample * float(cellSamples);
    m_cellsPerSide = heightMapSize > 0 ? (heightMapSize - 1) / cellSamples : 0;
    const uint32_t mapWidth = m_densityMap != nullptr ? m_densityMap->getWidth() : 0;
    m_densityPixelsPerCell = float(mapWidth) / float(m_cellsPerSide);
    m_halfExtent = field != nullptr ? field->getHalfHeightMapSize() * unitsPerSample : 0.0f;
}

void TerrainDetailTransformGroup::worldToDensityMapCoords(float x, float z, float& px, float& pz) const
{
    px = (m_halfExtent + x) / m_cellSize * m_densityPixelsPerCell;
    pz = (m_halfExtent + z) / m_cellSize * m_densityPixelsPerCell;
}

void TerrainDetailTransformGroup::worldVectorToDensityMap(float x, float z, float& px, float& pz) const
{
    px = x / m_cellSize * m_densityPixelsPerCell;
    pz = z / m_cellSize * m_densityPixelsPerCell;
}

TerrainDetailTransformGroup::~TerrainDetailTransformGroup()
{
    ResourceManager::getInstance().releaseResource(m_densityMap);
}
