#include "engine/entity/EntityManager.h"

#include "engine/entity/Entity.h"

#include <mutex>
#include <new>

constinit thread_local EntityManager::RememberedLookup EntityManager::t_rememberedLookups[RememberedSlots] = {};

EntityManager* EntityManager::createInstance()
{
    // Placed in static storage that is never destructed; what the map holds stays
    // reachable, so leak checkers do not count it.
    alignas(EntityManager) static unsigned char storage[sizeof(EntityManager)];
    return new (storage) EntityManager();
}

EntityManager::EntityManager() { m_entities.max_load_factor(1.0f); }

uint32_t EntityManager::createId()
{
    return static_cast<uint32_t>(m_nextId.fetch_add(1, std::memory_order_seq_cst));
}

void EntityManager::addEntity(Entity* entity)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_entities.emplace(entity->getId(), entity);
    m_generation.fetch_add(1, std::memory_order_release);
}

void EntityManager::removeEntity(Entity* entity)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_entities.erase(entity->getId());
    m_generation.fetch_add(1, std::memory_order_release);
}

Entity* EntityManager::findEntityLocked(uint32_t id)
{
    std::lock_guard<SpinLock> lock(m_lock);
    const auto it = m_entities.find(id);
    Entity* entity = it != m_entities.end() ? it->second : nullptr;
    t_rememberedLookups[id & (RememberedSlots - 1)] = {id, entity, m_generation.load(std::memory_order_relaxed)};
    return entity;
}

void EntityManager::collectEntities(std::vector<Entity*>& list)
{
    std::lock_guard<SpinLock> lock(m_lock);
    list.reserve(list.size() + m_entities.size());
    for (const auto& entry : m_entities)
        list.push_back(entry.second);
}
