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
    m_generation.fetch_add(1, std::memory_order_release);
}

void EntityManager::removeEntity(Entity* entity)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_entities.erase(entity->getId());
    m_generation.fetch_add(1, std::memory_order_release);
}

namespace
{
// What a thread found for an id while the map was as it is now is still the answer; scripts
// name the same few entities call after call. Slots start with id 0, which is never asked.
struct RememberedLookup
{
    uint32_t id;
    Entity* entity;
    uint64_t generation;
};
constexpr uint32_t RememberedSlots = 64;
thread_local RememberedLookup t_rememberedLookups[RememberedSlots] = {};
} // namespace

Entity* EntityManager::findEntity(uint32_t id)
{
    if (id == 0)
        return nullptr;
    const RememberedLookup& slot = t_rememberedLookups[id & (RememberedSlots - 1)];
    if (slot.id == id && slot.generation == m_generation.load(std::memory_order_acquire))
        return slot.entity;
    return findEntityLocked(id);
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
