#include "engine/terrain/TerrainLayerTransformGroup.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/entity/EntityClassId.h"

TerrainLayerTransformGroup::TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                       TerrainTransformGroup* terrain, bool active,
                                                       StreamQueue* queue)
    : TransformGroup(name), m_desc(desc), m_terrain(terrain), m_active(active), m_queue(queue)
{
    addClassId(EntityClassId::TerrainLayerTransform);
    if (m_desc.densityMap != nullptr)
        m_desc.densityMap->addReference();
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

TerrainLayerTransformGroup::~TerrainLayerTransformGroup()
{
    ResourceManager::getInstance().releaseResource(m_desc.densityMap);
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}
