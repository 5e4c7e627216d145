#pragma once

#include "base/thread/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

class Entity;

// The process-wide map from entity id to entity. Entities are made and destroyed on the
// streaming thread as well as the main thread, so every map access takes the lock; ids
// come from an atomic counter alone.
class EntityManager
{
public:
    // Created on the first call and never destroyed: static owners (cached scene roots,
    // shared geometries) still delete entities while the process exits.
    static EntityManager& getInstance();

    // The next id: 1 first, never 0, never reused.
    uint32_t createId();
    // Leaves the map as it was when the id is taken already.
    void addEntity(Entity* entity);
    void removeEntity(Entity* entity);
    // Null for id 0 and for ids not registered. Keeping the entity alive is the caller's
    // business once the lock is released.
    Entity* findEntity(uint32_t id);
    // Appends every registered entity in the map's order.
    void collectEntities(std::vector<Entity*>& list);

private:
    EntityManager();
    ~EntityManager() = delete;
    // The lookup under the lock, remembered for the calling thread; out of line, so that a
    // remembered answer costs no frame.
    [[gnu::noinline]] Entity* findEntityLocked(uint32_t id);

    std::unordered_map<uint32_t, Entity*> m_entities;
    std::atomic<int32_t> m_nextId{1};
    // Held for one map operation. Lookups, one per script call that names an entity, take it
    // only when the map changed since the calling thread last looked the id up.
    SpinLock m_lock;
    // Counts the map's changes, each made under the lock.
    std::atomic<uint64_t> m_generation{1};
};
