#include "engine/terrain/TerrainTransformGroup.h"

#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"

TerrainTransformGroup::TerrainTransformGroup(const char* name, const TerrainDesc& desc, StreamQueue* queue)
    : TransformGroup(name), m_desc(desc), m_terrain(desc.unitsPerPixel, desc.heightScale), m_queue(queue)
{
    addClassId(EntityClassId::TerrainTransform);
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}
