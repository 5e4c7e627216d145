#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/entity/EntityClassId.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/TerrainDesc.h"

TerrainDetailTransformGroup::TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                         TerrainTransformGroup* terrain)
    : TransformGroup(name), m_terrain(terrain), m_densityMap(desc.densityMap),
      m_firstChannel(desc.densityMapChannelOffset), m_numChannels(desc.numDensityMapChannels),
      m_typeIndex(static_cast<int32_t>(desc.densityMapTypeIndex))
{
    addClassId(EntityClassId::TerrainDetailTransform);
    if (m_densityMap != nullptr)
        m_densityMap->addReference();
}

TerrainDetailTransformGroup::~TerrainDetailTransformGroup()
{
    ResourceManager::getInstance().releaseResource(m_densityMap);
}
