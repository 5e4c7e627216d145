#include "engine/terrain/TerrainLayerTransformGroup.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"

TerrainLayerTransformGroup::TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                       TerrainTransformGroup* terrain, bool active,
                                                       StreamQueue* queue)
    : TerrainDetailTransformGroup(name, desc, terrain, 1, queue), m_desc(desc), m_active(active)
{
    setViewDistance(desc.viewDistance);
    addClassId(EntityClassId::TerrainLayerTransform);
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

TerrainLayerTransformGroup::~TerrainLayerTransformGroup()
{
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}
