/*
 * Collides compound shapes child by child through the dispatcher's algorithms, in one class for a
 * compound against another shape and in one for two compounds. Both keep a table of child
 * algorithms that lasts between calls, so cached contacts survive, with null for a child or pair
 * that is filtered out or too far apart. processCollision first empties the table if a compound
 * has changed, then refreshes the old contacts, and then takes the children through filter, box
 * test, algorithm lookup and collision, in that order. The create functions build the objects in
 * memory that belongs to the dispatcher.
 */
#include "engine/physics/Bt2CompoundCollisionAlgorithm.h"

#include "engine/physics/Bt2PhysicsWorld.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <LinearMath/btAabbUtil2.h>

#include <new>

namespace
{
// The memory comes from the dispatcher, so the destructor is called by hand and the block handed
// back, where delete would be wrong. The slot is set to null, which lets a later call fill it
// again, and an empty slot is accepted, so callers need not test first.
void destroyAlgorithm(btDispatcher* dispatcher, btCollisionAlgorithm*& algorithm)
{
    if (algorithm == nullptr)
        return;
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
    algorithm = nullptr;
}

// The library's compound algorithms refresh the cached points of every child manifold before
// the new contacts come in; so does this one.
void refreshChildManifolds(btAlignedObjectArray<btCollisionAlgorithm*>& algorithms, btManifoldResult* result)
{
    btManifoldArray manifolds;
    for (int i = 0; i < algorithms.size(); ++i) {
        if (algorithms[i] == nullptr)
            continue;
        // getAllContactManifolds appends, so the array is emptied first or the manifolds of
        // earlier children would be refreshed again.
        manifolds.resize(0);
        algorithms[i]->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
            if (manifolds[m]->getNumContacts() == 0)
                continue;
            // refreshContactPoints works on the manifold the result currently holds. It is cleared
            // afterwards so that the result keeps no pointer to a manifold whose algorithm may be
            // destroyed in the loop that follows.
            result->setPersistentManifold(manifolds[m]);
            result->refreshContactPoints();
            result->setPersistentManifold(nullptr);
        }
    }
}

// Adds to what the caller's array already holds; empty slots contribute nothing.
void appendManifolds(btAlignedObjectArray<btCollisionAlgorithm*>& algorithms, btManifoldArray& manifolds)
{
    for (int i = 0; i < algorithms.size(); ++i)
        if (algorithms[i] != nullptr)
            algorithms[i]->getAllContactManifolds(manifolds);
}

void childAabb(const btCompoundShape* compound, int index, const btTransform& childTransform, btScalar margin,
               btVector3& aabbMin, btVector3& aabbMax)
{
    // The margin widens the box on both ends of an axis: with 0.02, a box from 0 to 1 becomes
    // -0.02 to 1.02.
    compound->getChildShape(index)->getAabb(childTransform, aabbMin, aabbMax);
    const btVector3 extend(margin, margin, margin);
    aabbMin -= extend;
    aabbMax += extend;
}

// Collides one wrapped child with the other side; the result reports the child's wrapper and
// index on the side of the object it belongs to.
void processChild(btCollisionAlgorithm* algorithm, const btCollisionObjectWrapper* wrap0,
                  const btCollisionObjectWrapper* wrap1, const btDispatcherInfo& info, btManifoldResult* result)
{
    const btCollisionObjectWrapper* saved0 = result->getBody0Wrap();
    const btCollisionObjectWrapper* saved1 = result->getBody1Wrap();
    // The result's sides may run opposite to wrap0 and wrap1, so they are matched by collision
    // object. If the result's body 0 is the object of wrap1, the wrappers trade places for the
    // result, while the algorithm still gets them in its own order.
    const bool inOrder = result->getBody0Internal() == wrap0->getCollisionObject();
    const btCollisionObjectWrapper* first = inOrder ? wrap0 : wrap1;
    const btCollisionObjectWrapper* second = inOrder ? wrap1 : wrap0;
    result->setBody0Wrap(first);
    result->setBody1Wrap(second);
    // These identifiers end up in the contact points: child 3 of a compound on side 0 is reported
    // as part -1, index 3 on side A.
    result->setShapeIdentifiersA(first->m_partId, first->m_index);
    result->setShapeIdentifiersB(second->m_partId, second->m_index);
    algorithm->processCollision(wrap0, wrap1, info, result);
    // The child wrappers live on the caller's stack for one loop pass only, so the result must not
    // keep pointing at them.
    result->setBody0Wrap(saved0);
    result->setBody1Wrap(saved1);
}
} // namespace

Bt2CompoundCollisionAlgorithm::Bt2CompoundCollisionAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                                             const btCollisionObjectWrapper* body0,
                                                             const btCollisionObjectWrapper* body1, bool swapped)
    : btActivatingCollisionAlgorithm(ci, body0, body1), m_sharedManifold(ci.m_manifold), m_swapped(swapped)
{
    // With swapped set, the compound is the second body. The cast relies on the create function
    // being registered for the matching shape order.
    const auto* compound =
        static_cast<const btCompoundShape*>((swapped ? body1 : body0)->getCollisionShape());
    m_compoundRevision = compound->getUpdateRevision();
    // Slots start empty; an algorithm is looked up once its child first passes the filter and the
    // box test.
    m_childAlgorithms.resize(compound->getNumChildShapes(), nullptr);
}

Bt2CompoundCollisionAlgorithm::~Bt2CompoundCollisionAlgorithm() { removeChildAlgorithms(); }

void Bt2CompoundCollisionAlgorithm::removeChildAlgorithms()
{
    // The table owns its algorithms. The slots stay in place as null, so a resize afterwards
    // leaves no old pointer behind.
    for (int i = 0; i < m_childAlgorithms.size(); ++i)
        destroyAlgorithm(m_dispatcher, m_childAlgorithms[i]);
}

void Bt2CompoundCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                                     const btCollisionObjectWrapper* body1,
                                                     const btDispatcherInfo& info, btManifoldResult* result)
{
    const btCollisionObjectWrapper* compoundWrap = m_swapped ? body1 : body0;
    const btCollisionObjectWrapper* otherWrap = m_swapped ? body0 : body1;
    const auto* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());
    // Slots are matched to children by index alone. After a child was added or removed, slot 2 may
    // stand for a different shape, so the whole table is dropped instead of being repaired.
    if (compound->getUpdateRevision() != m_compoundRevision ||
        compound->getNumChildShapes() != m_childAlgorithms.size()) {
        removeChildAlgorithms();
        m_childAlgorithms.resize(compound->getNumChildShapes(), nullptr);
        m_compoundRevision = compound->getUpdateRevision();
    }
    refreshChildManifolds(m_childAlgorithms, result);

    btVector3 otherMin;
    btVector3 otherMax;
    // The other side's box stays without margin, because the child boxes already carry the whole
    // contact distance.
    otherWrap->getCollisionShape()->getAabb(otherWrap->getWorldTransform(), otherMin, otherMax);
    const btTransform& compoundTransform = compoundWrap->getWorldTransform();
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        // Without a filter every child is admitted. A rejected child loses its algorithm too, so
        // contacts from before a mask change do not linger.
        if (gBt2CompoundChildFilter != nullptr && !gBt2CompoundChildFilter(otherWrap, compoundWrap, i)) {
            destroyAlgorithm(m_dispatcher, m_childAlgorithms[i]);
            continue;
        }
        const btTransform childTransform = compoundTransform * compound->getChildTransform(i);
        btVector3 childMin;
        btVector3 childMax;
        childAabb(compound, i, childTransform, result->m_closestPointDistanceThreshold, childMin, childMax);
        if (!TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax)) {
            destroyAlgorithm(m_dispatcher, m_childAlgorithms[i]);
            continue;
        }
        // Keeps the compound's collision object but takes the child's shape, transform and index,
        // which is how filters and contact callbacks recognise the child.
        const btCollisionObjectWrapper childWrap(compoundWrap, compound->getChildShape(i),
                                                 compoundWrap->getCollisionObject(), childTransform, -1, i);
        // The original body order is kept, since the dispatcher picks an algorithm by the shape
        // types in that order.
        const btCollisionObjectWrapper* wrap0 = m_swapped ? otherWrap : &childWrap;
        const btCollisionObjectWrapper* wrap1 = m_swapped ? &childWrap : otherWrap;
        // An algorithm from an earlier call is reused together with its contacts; the fresh
        // wrappers are passed in again on each call.
        if (m_childAlgorithms[i] == nullptr)
            m_childAlgorithms[i] = m_dispatcher->findAlgorithm(wrap0, wrap1, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
        if (m_childAlgorithms[i] != nullptr)
            processChild(m_childAlgorithms[i], wrap0, wrap1, info, result);
    }
}

void Bt2CompoundCollisionAlgorithm::getAllContactManifolds(btManifoldArray& manifolds)
{
    appendManifolds(m_childAlgorithms, manifolds);
}

btCollisionAlgorithm* Bt2CompoundCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
{
    // Must come from the dispatcher, because that is where the finished algorithm will be
    // returned.
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2CompoundCollisionAlgorithm));
    return new (memory) Bt2CompoundCollisionAlgorithm(ci, body0, body1, false);
}

btCollisionAlgorithm* Bt2CompoundCollisionAlgorithm::SwappedCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
{
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2CompoundCollisionAlgorithm));
    // The bodies are passed on in their given order; only the flag says that the compound is
    // body1.
    return new (memory) Bt2CompoundCollisionAlgorithm(ci, body0, body1, true);
}

Bt2CompoundCompoundCollisionAlgorithm::Bt2CompoundCompoundCollisionAlgorithm(
    const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
    const btCollisionObjectWrapper* body1)
    : btActivatingCollisionAlgorithm(ci, body0, body1), m_sharedManifold(ci.m_manifold)
{
    const auto* compound0 = static_cast<const btCompoundShape*>(body0->getCollisionShape());
    const auto* compound1 = static_cast<const btCompoundShape*>(body1->getCollisionShape());
    m_revision0 = compound0->getUpdateRevision();
    m_revision1 = compound1->getUpdateRevision();
    m_count1 = compound1->getNumChildShapes();
    // One slot for each pair of children: 3 children against 4 give 12 slots, and pair (2, 1) sits
    // at 2 * 4 + 1 = 9.
    m_childAlgorithms.resize(compound0->getNumChildShapes() * m_count1, nullptr);
}

Bt2CompoundCompoundCollisionAlgorithm::~Bt2CompoundCompoundCollisionAlgorithm() { removeChildAlgorithms(); }

void Bt2CompoundCompoundCollisionAlgorithm::removeChildAlgorithms()
{
    for (int i = 0; i < m_childAlgorithms.size(); ++i)
        destroyAlgorithm(m_dispatcher, m_childAlgorithms[i]);
}

void Bt2CompoundCompoundCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                                             const btCollisionObjectWrapper* body1,
                                                             const btDispatcherInfo& info, btManifoldResult* result)
{
    const auto* compound0 = static_cast<const btCompoundShape*>(body0->getCollisionShape());
    const auto* compound1 = static_cast<const btCompoundShape*>(body1->getCollisionShape());
    const int count0 = compound0->getNumChildShapes();
    const int count1 = compound1->getNumChildShapes();
    // The product alone would not notice a change from 2 by 6 to 3 by 4 children, both 12 slots,
    // although the row length differs; hence the separate test of the second count.
    if (compound0->getUpdateRevision() != m_revision0 || compound1->getUpdateRevision() != m_revision1 ||
        count1 != m_count1 || count0 * count1 != m_childAlgorithms.size()) {
        removeChildAlgorithms();
        m_count1 = count1;
        m_childAlgorithms.resize(count0 * count1, nullptr);
        m_revision0 = compound0->getUpdateRevision();
        m_revision1 = compound1->getUpdateRevision();
    }
    refreshChildManifolds(m_childAlgorithms, result);

    const btScalar margin = result->m_closestPointDistanceThreshold;
    for (int i0 = 0; i0 < count0; ++i0) {
        // Transform and box of the first child are worked out once and serve the whole inner loop.
        const btTransform transform0 = body0->getWorldTransform() * compound0->getChildTransform(i0);
        btVector3 min0;
        btVector3 max0;
        childAabb(compound0, i0, transform0, margin, min0, max0);
        for (int i1 = 0; i1 < count1; ++i1) {
            // A reference to the slot, so that creating or destroying the algorithm updates the
            // table. It holds because the table is not resized inside the loops.
            btCollisionAlgorithm*& algorithm = m_childAlgorithms[i0 * count1 + i1];
            const btTransform transform1 = body1->getWorldTransform() * compound1->getChildTransform(i1);
            if (gBt2CompoundChildPairFilter != nullptr && !gBt2CompoundChildPairFilter(body0, i0, body1, i1)) {
                destroyAlgorithm(m_dispatcher, algorithm);
                continue;
            }
            btVector3 min1;
            btVector3 max1;
            // No margin here: the first child's box already contains it, and adding it twice would
            // let through pairs at double the contact distance.
            childAabb(compound1, i1, transform1, 0.0f, min1, max1);
            if (!TestAabbAgainstAabb2(min0, max0, min1, max1)) {
                destroyAlgorithm(m_dispatcher, algorithm);
                continue;
            }
            // Both wrappers carry their child index, so a contact point names the child on either
            // side.
            const btCollisionObjectWrapper wrap0(body0, compound0->getChildShape(i0), body0->getCollisionObject(),
                                                 transform0, -1, i0);
            const btCollisionObjectWrapper wrap1(body1, compound1->getChildShape(i1), body1->getCollisionObject(),
                                                 transform1, -1, i1);
            // A lookup that yields nothing leaves the slot null, and the pair then makes no
            // contacts.
            if (algorithm == nullptr)
                algorithm = m_dispatcher->findAlgorithm(&wrap0, &wrap1, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
            if (algorithm != nullptr)
                processChild(algorithm, &wrap0, &wrap1, info, result);
        }
    }
}

void Bt2CompoundCompoundCollisionAlgorithm::getAllContactManifolds(btManifoldArray& manifolds)
{
    appendManifolds(m_childAlgorithms, manifolds);
}

btCollisionAlgorithm* Bt2CompoundCompoundCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
{
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2CompoundCompoundCollisionAlgorithm));
    return new (memory) Bt2CompoundCompoundCollisionAlgorithm(ci, body0, body1);
}
