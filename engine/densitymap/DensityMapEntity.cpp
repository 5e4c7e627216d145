/*
 * Gives a script entity its one density map: a load drops the map held before, builds and
 * registers a new one from the descriptor, then reads the file into it.
 */
#include "engine/densitymap/DensityMapEntity.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

DensityMapEntity::DensityMapEntity(const char* name, bool registered) : Entity(name, registered)
{
    addClassId(EntityClassId::BitVectorMap);
}

DensityMapEntity::~DensityMapEntity()
{
    ResourceManager::getInstance().releaseResource(m_map);
    m_map = nullptr;
}

void DensityMapEntity::createDensityMap(const DensityMapDesc& desc)
{
    ResourceManager& resources = ResourceManager::getInstance();
    // The entity's reference on the old map ends here, so a pointer taken earlier from getMap is
    // no longer kept alive by this entity.
    resources.releaseResource(m_map);
    m_map = new DensityMap("", ResourceTypeDensityMap, &desc, nullptr);
    m_map->addReference();
    resources.registerResource(m_map, nullptr, false);
}

bool DensityMapEntity::loadFromFile(const char* fileName, const DensityMapDesc& desc)
{
    createDensityMap(desc);
    return m_map->load(fileName);
}
