#include "engine/terrain/TerrainTransformGroup.h"

#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"

TerrainTransformGroup::TerrainTransformGroup(const char* name, const TerrainDesc& desc, StreamQueue* queue)
    : TransformGroup(name), m_desc(desc), m_queue(queue)
{
    m_terrain.setUnitsPerPixel(desc.unitsPerPixel);
    m_terrain.setHeightScale(desc.heightScale);
    addClassId(EntityClassId::TerrainTransform);
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}
