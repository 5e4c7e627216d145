#include "engine/densitymap/DensityMapEntity.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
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

DensityMapDesc DensityMapEntity::bitVectorDesc(uint32_t numChannels)
{
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = numChannels;
    return desc;
}

void DensityMapEntity::createDensityMap(const DensityMapDesc& desc)
{
    ResourceManager& resources = ResourceManager::getInstance();
    resources.releaseResource(m_map);
    m_map = nullptr;
    auto* map = new DensityMap("", ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    resources.registerResource(map, &desc, false);
    m_map = map;
}

bool DensityMapEntity::createNew(const DensityMapDesc& desc, uint32_t width, uint32_t height, bool fill)
{
    createDensityMap(desc);
    return m_map->create(width, height, fill);
}

bool DensityMapEntity::loadFromFile(const char* path, const DensityMapDesc& desc)
{
    createDensityMap(desc);
    return m_map->load(path);
}

bool DensityMapEntity::saveToFile(const char* path)
{
    return m_map != nullptr && m_map->saveToFile(path);
}

void DensityMapEntity::prepareSaveToFile(const char* path)
{
    if (m_map != nullptr)
        m_map->prepareSaveToFile(path);
}

void DensityMapEntity::savePreparedToFile(SaveHelper::Callback callback, void* userData)
{
    if (m_map == nullptr) {
        SaveHelper::reportFailure(callback, userData, false);
        return;
    }
    m_map->savePreparedToFile(callback, userData);
}
