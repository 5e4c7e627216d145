/*
 * Keeps one record for each ordered pair of a trigger and an overlapping body and turns the
 * records into enter, leave and stay reports. Broadphase add and remove calls maintain the records
 * in a dense vector, reached through a chained hash table over the two proxy ids. After a step,
 * collectTriggerContacts sets the touching bits of each record from the contact manifolds.
 * reportTriggers then compares them with the bits last reported, tells the listeners the
 * difference and clears them, so it has to run after the collecting.
 */
#include "engine/physics/Bt2PhysicsTriggers.h"

#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/ITriggerReport.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;

const btCollisionObject* objectOf(const btBroadphaseProxy* proxy)
{
    return static_cast<const btCollisionObject*>(proxy->m_clientObject);
}

const UserData* userDataOf(const btBroadphaseProxy* proxy)
{
    return static_cast<const UserData*>(objectOf(proxy)->getUserPointer());
}

uint32_t flagsOf(const btBroadphaseProxy* proxy)
{
    const UserData* data = userDataOf(proxy);
    return data != nullptr ? data->flags.load(std::memory_order_relaxed) : 0u;
}

uint32_t uid(const btBroadphaseProxy* proxy) { return static_cast<uint32_t>(proxy->m_uniqueId); }
} // namespace

Bt2PhysicsOverlapCallback::Bt2PhysicsOverlapCallback() : m_hashTable(InitialCapacity, -1), m_capacity(InitialCapacity)
{
    m_pairs.reserve(InitialCapacity);
}

btBroadphasePair* Bt2PhysicsOverlapCallback::addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1)
{
    btGhostPairCallback::addOverlappingPair(proxy0, proxy1);
    const uint32_t flags0 = flagsOf(proxy0);
    const uint32_t flags1 = flagsOf(proxy1);
    if ((flags0 & flags1 & UserData::HasNode) == 0)
        return nullptr;
    // The two tests are independent: two triggers give two records, (0, 1) and (1, 0), so each
    // gets its own reports about the other.
    if ((flags0 & UserData::Trigger) != 0)
        addTriggerPair(proxy0, proxy1);
    if ((flags1 & UserData::Trigger) != 0)
        addTriggerPair(proxy1, proxy0);
    return nullptr;
}

void* Bt2PhysicsOverlapCallback::removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                                       btDispatcher* dispatcher)
{
    btGhostPairCallback::removeOverlappingPair(proxy0, proxy1, dispatcher);
    const uint32_t flags0 = flagsOf(proxy0);
    const uint32_t flags1 = flagsOf(proxy1);
    if ((flags0 & flags1 & UserData::HasNode) == 0)
        return nullptr;
    if ((flags0 & UserData::Trigger) != 0)
        removeTriggerPair(proxy0, proxy1);
    if ((flags1 & UserData::Trigger) != 0)
        removeTriggerPair(proxy1, proxy0);
    return nullptr;
}

// Walks the chain of the pair's slot. The order of the ids matters, since (a, b) and (b, a) are
// different records.
int32_t Bt2PhysicsOverlapCallback::findTriggerPair(uint32_t triggerId, uint32_t otherId) const
{
    for (int32_t i = m_hashTable[slotOf(triggerId, otherId)]; i >= 0; i = m_pairs[static_cast<size_t>(i)].next) {
        const TriggerPair& pair = m_pairs[static_cast<size_t>(i)];
        if (uid(pair.trigger) == triggerId && uid(pair.other) == otherId)
            return i;
    }
    return -1;
}

void Bt2PhysicsOverlapCallback::linkAtHead(int32_t index)
{
    TriggerPair& pair = m_pairs[static_cast<size_t>(index)];
    int32_t& head = m_hashTable[slotOf(uid(pair.trigger), uid(pair.other))];
    pair.next = head;
    head = index;
}

// Follows the links by address, so a slot's head and a record's next are rewritten the same way.
// The loop has no end test: the record must be in its chain.
void Bt2PhysicsOverlapCallback::unlink(int32_t index)
{
    const TriggerPair& pair = m_pairs[static_cast<size_t>(index)];
    int32_t* link = &m_hashTable[slotOf(uid(pair.trigger), uid(pair.other))];
    while (*link != index)
        link = &m_pairs[static_cast<size_t>(*link)].next;
    *link = pair.next;
}

// Doubles the capacity, which stays a power of two because slotOf masks with capacity minus 1. The
// mask decides the slot, so all chains are emptied and every record is linked anew.
void Bt2PhysicsOverlapCallback::grow()
{
    m_capacity = m_capacity == 0 ? 1 : m_capacity * 2;
    m_pairs.reserve(m_capacity);
    m_hashTable.assign(m_capacity, -1);
    for (size_t i = 0; i < m_pairs.size(); ++i)
        linkAtHead(static_cast<int32_t>(i));
}

void Bt2PhysicsOverlapCallback::addTriggerPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other)
{
    if (findTriggerPair(uid(trigger), uid(other)) >= 0)
        return;
    // Growing comes before the push, or the new record would be linked twice. With 1024 records,
    // the 1025th first raises the capacity to 2048.
    if (m_pairs.size() == m_capacity)
        grow();
    m_pairs.push_back({trigger, other, 0, -1});
    linkAtHead(static_cast<int32_t>(m_pairs.size() - 1));
}

void Bt2PhysicsOverlapCallback::removeTriggerPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other)
{
    const int32_t index = findTriggerPair(uid(trigger), uid(other));
    if (index < 0)
        return;
    // The last record fills the gap, and both leave their chains while their ids and indices still
    // hold. With five records, removing 2 unlinks 2 and 4, copies 4 over 2 and links 2 under the
    // moved ids.
    unlink(index);
    const int32_t last = static_cast<int32_t>(m_pairs.size() - 1);
    if (index != last) {
        unlink(last);
        m_pairs[static_cast<size_t>(index)] = m_pairs[static_cast<size_t>(last)];
        linkAtHead(index);
    }
    m_pairs.pop_back();
    // A removed body or trigger leaves its triggers' reports without a leave.
    if (((flagsOf(trigger) | flagsOf(other)) & UserData::Removed) != 0)
        removeReportedPair(uid(trigger), uid(other));
}

void Bt2PhysicsOverlapCallback::removeReportedPair(uint32_t triggerId, uint32_t otherId)
{
    for (size_t i = 0; i < m_reported.size(); ++i) {
        if (uid(m_reported[i].trigger) == triggerId && uid(m_reported[i].other) == otherId) {
            m_reported[i] = m_reported.back();
            m_reported.pop_back();
            return;
        }
    }
}

void Bt2PhysicsOverlapCallback::collectTriggerContacts(btOverlappingPairCache* pairCache)
{
    for (TriggerPair& record : m_pairs) {
        record.contactBits = 0;
        btBroadphasePair* pair = pairCache->findPair(record.trigger, record.other);
        if (pair == nullptr || pair->m_algorithm == nullptr)
            continue;
        pair->m_algorithm->getAllContactManifolds(m_manifolds);
        const btCollisionObject* other = objectOf(record.other);
        if ((flagsOf(record.other) & UserData::EntryPerChild) != 0) {
            for (int m = 0; m < m_manifolds.size(); ++m) {
                const btPersistentManifold* manifold = m_manifolds[m];
                // The manifold's body order need not match the pair's, so the side of the other
                // body is determined per manifold.
                const bool otherFirst = manifold->getBody0() == other;
                for (int p = 0; p < manifold->getNumContacts(); ++p) {
                    const btManifoldPoint& point = manifold->getContactPoint(p);
                    const int child = otherFirst ? point.m_index0 : point.m_index1;
                    // The mask keeps the shift below 64, as a wider one is undefined; child 5 sets
                    // 0x20.
                    record.contactBits |= uint64_t{1} << (static_cast<uint32_t>(child) & 63u);
                }
            }
        } else {
            for (int m = 0; m < m_manifolds.size(); ++m)
                if (m_manifolds[m]->getNumContacts() > 0)
                    record.contactBits = 1;
        }
        // Emptied for the next pair, since getAllContactManifolds appends; the storage is kept.
        m_manifolds.resize(0);
    }
}

// The first pass handles the pairs reported before and zeroes the bits of their records, so the
// second pass finds only newly touching pairs. A record that is gone counts as no contact and ends
// in a leave.
void Bt2PhysicsOverlapCallback::reportTriggers(const std::vector<ITriggerReport*>& listeners)
{
    for (size_t i = 0; i < m_reported.size();) {
        ReportedPair& reported = m_reported[i];
        const int32_t index = findTriggerPair(uid(reported.trigger), uid(reported.other));
        const uint64_t now = index >= 0 ? m_pairs[static_cast<size_t>(index)].contactBits : 0;
        if (now == 0) {
            reportTriggerEvent(reported, reported.contactBits, ITriggerReport::Leave, listeners);
            // The last pair moves into the gap and is looked at next.
            m_reported[i] = m_reported.back();
            m_reported.pop_back();
            continue;
        }
        const uint64_t before = reported.contactBits;
        // With before = 0110 and now = 0011, bit 0 enters, bit 2 leaves and bit 1 stays, each as
        // its own event.
        if ((now & ~before) != 0)
            reportTriggerEvent(reported, now & ~before, ITriggerReport::Enter, listeners);
        if ((before & ~now) != 0)
            reportTriggerEvent(reported, before & ~now, ITriggerReport::Leave, listeners);
        if ((now & before) != 0)
            reportTriggerEvent(reported, now & before, ITriggerReport::Stay, listeners);
        reported.contactBits = now;
        m_pairs[static_cast<size_t>(index)].contactBits = 0;
        ++i;
    }
    // Each reported pair has its own record by now, so room for all records lets the pushes below
    // run without reallocation.
    if (m_reported.capacity() < m_pairs.size())
        m_reported.reserve(m_capacity);
    for (TriggerPair& record : m_pairs) {
        if (record.contactBits == 0)
            continue;
        const ReportedPair entered{record.trigger, record.other, record.contactBits};
        reportTriggerEvent(entered, entered.contactBits, ITriggerReport::Enter, listeners);
        m_reported.push_back(entered);
        record.contactBits = 0;
    }
}

// Drops the event if either body is marked Removed; a stay also needs the trigger's TriggerOption.
// A body without per-child entries gives one delivery, one with them a delivery per set bit that
// has a node.
void Bt2PhysicsOverlapCallback::reportTriggerEvent(const ReportedPair& pair, uint64_t bits, uint32_t event,
                                                   const std::vector<ITriggerReport*>& listeners) const
{
    const UserData* trigger = userDataOf(pair.trigger);
    const UserData* other = userDataOf(pair.other);
    if (trigger == nullptr || other == nullptr)
        return;
    const uint32_t triggerFlags = trigger->flags.load(std::memory_order_relaxed);
    const uint32_t otherFlags = other->flags.load(std::memory_order_relaxed);
    if (((triggerFlags | otherFlags) & UserData::Removed) != 0)
        return;
    if (event == ITriggerReport::Stay && (triggerFlags & UserData::TriggerOption) == 0)
        return;
    // The listeners are asked in order, and the first that returns true ends this delivery. The
    // next child starts with the first listener again.
    const auto deliver = [&](IPhysicsNode* shapeNode, int32_t value) {
        for (ITriggerReport* listener : listeners)
            if (listener->onTrigger(trigger->node, other->node, shapeNode, event, value))
                return;
    };
    if ((otherFlags & UserData::EntryPerChild) == 0) {
        deliver(other->node, (otherFlags & UserData::HasSubIndex) != 0 ? static_cast<int32_t>(other->subIndex) : -1);
        return;
    }
    for (uint32_t i = 0; i < 64; ++i) {
        if ((bits >> i & 1u) == 0 || i >= other->entries.size())
            continue;
        if (IPhysicsNode* child = other->entries[i].node)
            deliver(child, -1);
    }
}
