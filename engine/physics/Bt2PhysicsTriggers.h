#pragma once

// Bullet is included here: the physics folder's own sources only.
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <cstdint>
#include <vector>

class ITriggerReport;
class btPersistentManifold;

// The ghost pair callback of the world's pair cache. Besides keeping the ghosts' overlap
// lists it records every pair of a trigger with another body, turns the pairs' contact
// manifolds into sets of touching children after each step, and reports what changed
// since the last delivery. Pairs come and go on the stepping thread and are reported on the
// main thread; the context keeps these apart in time, so nothing here locks.
class Bt2PhysicsOverlapCallback : public btGhostPairCallback
{
public:
    static constexpr uint32_t InitialCapacity = 1024;

    struct TriggerPair
    {
        btBroadphaseProxy* trigger;
        btBroadphaseProxy* other;
        // Bit i: compound child i touches; 1 for a body without per-child entries.
        uint64_t contactBits;
        // The next record of the same hash slot, or -1.
        int32_t next;
    };
    struct ReportedPair
    {
        btBroadphaseProxy* trigger;
        btBroadphaseProxy* other;
        uint64_t contactBits;
    };

    Bt2PhysicsOverlapCallback();

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override;
    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1, btDispatcher* dispatcher) override;
    // The pair cache removes pairs one by one through removeOverlappingPair.
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}

    void addTriggerPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other);
    void removeTriggerPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other);
    // After every step call, on the stepping thread.
    void collectTriggerContacts(btOverlappingPairCache* pairCache);
    // After a fetched step that simulated at least one sub-step, on the main thread.
    void reportTriggers(const std::vector<ITriggerReport*>& listeners);

    // The pair cache's hash of the two unique ids, as the record table uses it.
    static uint32_t pairHash(uint32_t triggerId, uint32_t otherId)
    {
        uint32_t key = triggerId | (otherId << 16);
        key += ~(key << 15);
        key ^= key >> 10;
        key += key << 3;
        key ^= key >> 6;
        key += ~(key << 11);
        key ^= key >> 16;
        return key;
    }
    // The record index of the pair, or -1.
    int32_t findTriggerPair(uint32_t triggerId, uint32_t otherId) const;
    uint32_t getNumTriggerPairs() const { return static_cast<uint32_t>(m_pairs.size()); }
    uint32_t getTriggerPairCapacity() const { return m_capacity; }
    const TriggerPair& getTriggerPair(uint32_t index) const { return m_pairs[index]; }
    // The head of a hash slot's chain, or -1.
    int32_t getSlotHead(uint32_t slot) const { return m_hashTable[slot]; }
    uint32_t getNumReportedPairs() const { return static_cast<uint32_t>(m_reported.size()); }

private:
    uint32_t slotOf(uint32_t triggerId, uint32_t otherId) const { return pairHash(triggerId, otherId) & (m_capacity - 1); }
    void grow();
    void unlink(int32_t index);
    void linkAtHead(int32_t index);
    void removeReportedPair(uint32_t triggerId, uint32_t otherId);
    void reportTriggerEvent(const ReportedPair& pair, uint64_t bits, uint32_t event,
                            const std::vector<ITriggerReport*>& listeners) const;

    std::vector<TriggerPair> m_pairs;
    std::vector<int32_t> m_hashTable;
    uint32_t m_capacity;
    std::vector<ReportedPair> m_reported;
    btAlignedObjectArray<btPersistentManifold*> m_manifolds;
};
