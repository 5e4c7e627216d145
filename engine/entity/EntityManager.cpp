#include "engine/entity/EntityManager.h"

#include "engine/entity/Entity.h"

#include <mutex>
#include <new>

constinit thread_local EntityManager::RememberedLookup EntityManager::t_rememberedLookups[RememberedSlots] = {};
constinit std::atomic<uint64_t> EntityManager::s_generation{1};

EntityManager* EntityManager::createInstance()
{
    // Placed in static storage that is never destructed; what the map holds stays
    // reachable, so leak checkers do not count it.
    alignas(EntityManager) static unsigned char storage[sizeof(EntityManager)];
    return new (storage) EntityManager();
}

EntityManager::EntityManager() = default;

uint32_t EntityManager::createId()
{
    return static_cast<uint32_t>(m_nextId.fetch_add(1, std::memory_order_seq_cst));
}

void EntityManager::addEntity(Entity* entity)
{
    const uint32_t id = entity->getId();
    std::lock_guard<SpinLock> lock(m_lock);
    Entity** slot = findSlot(id);
    if (slot == nullptr) {
        const size_t page = id >> PageBits;
        if (page >= m_pages.size())
            m_pages.resize(page + 1);
        // The spare is empty already.
        m_pages[page] = m_sparePage ? std::move(m_sparePage) : std::make_unique<Page>();
        slot = &m_pages[page]->entities[id & (PageSize - 1)];
    }
    if (*slot != nullptr)
        return; // the id is taken: the map stays as it was
    *slot = entity;
    ++m_pages[id >> PageBits]->live;
    ++m_count;
    s_generation.fetch_add(1, std::memory_order_release);
}

void EntityManager::removeEntity(Entity* entity)
{
    const uint32_t id = entity->getId();
    std::lock_guard<SpinLock> lock(m_lock);
    Entity** slot = findSlot(id);
    if (slot != nullptr && *slot != nullptr) {
        *slot = nullptr;
        --m_count;
        std::unique_ptr<Page>& page = m_pages[id >> PageBits];
        if (--page->live == 0) {
            // One emptied page is kept for the next page needed: an entity made and dropped
            // alone in its page (a temporary at the newest ids) would otherwise allocate, clear
            // and free 8 KB each time, and that free among many small ones slows the small
            // allocations after it.
            if (m_sparePage)
                page.reset();
            else
                m_sparePage = std::move(page);
        }
    }
    s_generation.fetch_add(1, std::memory_order_release);
}

Entity* EntityManager::findEntityLocked(uint32_t id)
{
    std::lock_guard<SpinLock> lock(m_lock);
    Entity** slot = findSlot(id);
    Entity* entity = slot != nullptr ? *slot : nullptr;
    t_rememberedLookups[id & (RememberedSlots - 1)] = {id, entity, s_generation.load(std::memory_order_relaxed)};
    return entity;
}

void EntityManager::collectEntities(std::vector<Entity*>& list)
{
    std::lock_guard<SpinLock> lock(m_lock);
    list.reserve(list.size() + m_count);
    for (const std::unique_ptr<Page>& page : m_pages) {
        if (!page)
            continue;
        for (Entity* entity : page->entities)
            if (entity != nullptr)
                list.push_back(entity);
    }
}
