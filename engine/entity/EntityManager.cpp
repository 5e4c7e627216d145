#include "engine/entity/EntityManager.h"

#include "engine/entity/Entity.h"

#include <mutex>
#include <new>

EntityManager& EntityManager::getInstance()
{
    // Placed in static storage that is never destructed; what the map holds stays
    // reachable, so leak checkers do not count it.
    alignas(EntityManager) static unsigned char storage[sizeof(EntityManager)];
    static EntityManager* instance = new (storage) EntityManager();
    return *instance;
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
}

void EntityManager::removeEntity(Entity* entity)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_entities.erase(entity->getId());
}

Entity* EntityManager::findEntity(uint32_t id)
{
    if (id == 0)
        return nullptr;
    std::lock_guard<SpinLock> lock(m_lock);
    const auto it = m_entities.find(id);
    return it != m_entities.end() ? it->second : nullptr;
}

void EntityManager::collectEntities(std::vector<Entity*>& list)
{
    std::lock_guard<SpinLock> lock(m_lock);
    list.reserve(list.size() + m_entities.size());
    for (const auto& entry : m_entities)
        list.push_back(entry.second);
}
