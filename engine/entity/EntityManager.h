#pragma once

#include "base/thread/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Entity;

// The process-wide map from entity id to entity. Entities are made and destroyed on the
// streaming thread as well as the main thread, so every map access takes the lock; ids
// come from an atomic counter alone.
class EntityManager
{
public:
    // Created on the first call and never destroyed: static owners (cached scene roots,
    // shared geometries) still delete entities while the process exits. Inline: every
    // script call that names an entity asks for it.
    static EntityManager& getInstance()
    {
        static EntityManager* const instance = createInstance();
        return *instance;
    }

    // The next id: 1 first, never 0, never reused.
    uint32_t createId();
    // Leaves the map as it was when the id is taken already.
    void addEntity(Entity* entity);
    void removeEntity(Entity* entity);
    // Null for id 0 and for ids not registered. Keeping the entity alive is the caller's
    // business once the lock is released. Inline: a lookup this thread made while the map
    // was as it is now is still the answer, with no call. Static, so that such an answer
    // needs neither the instance nor its guard.
    static Entity* findEntity(uint32_t id)
    {
        if (id == 0)
            return nullptr;
        const RememberedLookup& slot = t_rememberedLookups[id & (RememberedSlots - 1)];
        if (slot.id == id && slot.generation == s_generation.load(std::memory_order_acquire))
            return slot.entity;
        return getInstance().findEntityLocked(id);
    }
    // Appends every registered entity, in id order.
    void collectEntities(std::vector<Entity*>& list);

private:
    // What a thread found for an id; scripts name the same few entities call after call.
    // Slots start with id 0, which is never asked.
    struct RememberedLookup
    {
        uint32_t id;
        Entity* entity;
        uint64_t generation;
    };
    static constexpr uint32_t RememberedSlots = 64;
    static constinit thread_local RememberedLookup t_rememberedLookups[RememberedSlots];
    // Counts the map's changes, each made under the lock; of the one map, so static.
    static constinit std::atomic<uint64_t> s_generation;

    static EntityManager* createInstance();
    EntityManager();
    ~EntityManager() = delete;
    // The lookup under the lock, remembered for the calling thread; out of line, so that a
    // remembered answer costs no frame.
    [[gnu::noinline]] Entity* findEntityLocked(uint32_t id);

    // The entities by id, in pages of consecutive ids: ids are handed out in order and never
    // reused, so the entities alive at one time fill few pages, and adding or removing one is a
    // store into its page. A page goes with its last entity, but for one kept as the spare.
    static constexpr uint32_t PageBits = 10;
    static constexpr uint32_t PageSize = 1u << PageBits;
    struct Page
    {
        Entity* entities[PageSize];
        uint32_t live;
    };
    // The slot of an id, null when its page is not there.
    Entity** findSlot(uint32_t id) const
    {
        const size_t page = id >> PageBits;
        return page < m_pages.size() && m_pages[page] ? &m_pages[page]->entities[id & (PageSize - 1)] : nullptr;
    }

    std::vector<std::unique_ptr<Page>> m_pages;
    // An emptied page, taken again by the next page needed.
    std::unique_ptr<Page> m_sparePage;
    size_t m_count = 0;
    std::atomic<int32_t> m_nextId{1};
    // Held for one map operation. Lookups, one per script call that names an entity, take it
    // only when the map changed since the calling thread last looked the id up.
    SpinLock m_lock;
};
