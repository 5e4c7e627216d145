/*
 * Runs Bullet's convex-convex collision for a wheel and puts a result object of its own between
 * the library and the pair's result. Each contact goes through addContactPoint to the outer
 * result, which writes it to the manifold; afterwards filterContacts goes over the whole manifold,
 * removing some points and setting friction and motion on the rest. The wheel may be either body,
 * so the create functions fix which one it is, and the result works out separately where it stands
 * in the outer result.
 */
#include "engine/physics/Bt2WheelConvexCollisionAlgorithm.h"

#include "engine/physics/Bt2RaycastVehicle.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>

// The dispatcher's pool holds elements of the largest library algorithm.
static_assert(sizeof(Bt2WheelConvexCollisionAlgorithm) <= sizeof(btConvexConcaveCollisionAlgorithm));

namespace
{
// Within 60 degrees: cos 60.
constexpr float CosSixtyDegrees = 0.5f;
// Compared with squared lengths, so it stands for a length of 0.001.
constexpr float MinMotionLength2 = 1e-6f;

btVector3 basisColumn(const btTransform& transform, int column)
{
    return transform.getBasis().getColumn(column);
}

// Normalised after scaling by the largest component, which keeps tiny vectors exact.
btVector3 scaledNormalize(const btVector3& v)
{
    const float largest = std::max({std::fabs(v.x()), std::fabs(v.y()), std::fabs(v.z())});
    // A zero vector has no direction; the x axis is returned to avoid dividing by zero.
    if (largest == 0.0f)
        return btVector3(1, 0, 0);
    const btVector3 scaled = v / largest;
    return scaled / scaled.length();
}
} // namespace

// The two zeros turn off the base algorithm's extra perturbation passes for more contact points.
Bt2WheelConvexCollisionAlgorithm::Bt2WheelConvexCollisionAlgorithm(btPersistentManifold* manifold,
                                                                   const btCollisionAlgorithmConstructionInfo& info,
                                                                   const btCollisionObjectWrapper* body0Wrap,
                                                                   const btCollisionObjectWrapper* body1Wrap,
                                                                   btConvexPenetrationDepthSolver* penetrationSolver,
                                                                   bool swapped)
    : btConvexConvexAlgorithm(manifold, info, body0Wrap, body1Wrap, penetrationSolver, 0, 0), m_swapped(swapped)
{
}

void Bt2WheelConvexCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                        const btCollisionObjectWrapper* body1Wrap,
                                                        const btDispatcherInfo& dispatchInfo,
                                                        btManifoldResult* resultOut)
{
    const btCollisionObjectWrapper* wheelWrap = m_swapped ? body1Wrap : body0Wrap;
    const btCollisionObjectWrapper* otherWrap = m_swapped ? body0Wrap : body1Wrap;
    WheelManifoldResult result(wheelWrap, otherWrap, resultOut);
    // The bodies keep the order the dispatcher gave; only the result has the wheel first. The base
    // call also sets the result's manifold, so filterContacts has to come after it.
    btConvexConvexAlgorithm::processCollision(body0Wrap, body1Wrap, dispatchInfo, &result);
    result.filterContacts();
}

// The wheel's wrapper must hold a Bt2WheelShape, as the cast is unchecked. m_planeOffset is
// computed from m_axisY and m_center, so it must stay declared after them. It places the plane
// through the wheel's centre at right angles to m_axisY.
Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult::WheelManifoldResult(const btCollisionObjectWrapper* wheelWrap,
                                                                           const btCollisionObjectWrapper* otherWrap,
                                                                           btManifoldResult* outer)
    : btManifoldResult(wheelWrap, otherWrap), m_outer(outer),
      m_wheel(static_cast<const Bt2WheelShape*>(wheelWrap->getCollisionShape())),
      m_axisX(basisColumn(wheelWrap->getWorldTransform(), 0)), m_axisY(basisColumn(wheelWrap->getWorldTransform(), 1)),
      m_center(wheelWrap->getWorldTransform().getOrigin()), m_planeOffset(m_axisY.dot(m_center)),
      m_swapped(outer->getBody0Internal() != wheelWrap->getCollisionObject())
{
    m_closestPointDistanceThreshold = outer->m_closestPointDistanceThreshold;
}

void Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult::setShapeIdentifiersA(int partId, int index)
{
    if (m_swapped)
        m_outer->setShapeIdentifiersB(partId, index);
    else
        m_outer->setShapeIdentifiersA(partId, index);
    m_partId0 = partId;
    m_index0 = index;
}

void Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult::setShapeIdentifiersB(int partId, int index)
{
    if (m_swapped)
        m_outer->setShapeIdentifiersA(partId, index);
    else
        m_outer->setShapeIdentifiersB(partId, index);
    m_partId1 = partId;
    m_index1 = index;
}

void Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult::addContactPoint(const btVector3& normalOnBInWorld,
                                                                          const btVector3& pointInWorld,
                                                                          btScalar depth)
{
    const float threshold = m_wheel->contactThreshold;
    m_manifoldPtr->setContactBreakingThreshold(threshold);
    // Depth is a signed distance, positive for a gap: with a threshold of 0.02, a gap of 0.03 is
    // dropped and a penetration of -0.01 goes on.
    if (depth > threshold)
        return;
    m_outer->setPersistentManifold(m_manifoldPtr);
    // The other side's wrapper may be a compound child or a terrain triangle.
    const btCollisionObjectWrapper* kept = m_swapped ? m_outer->getBody0Wrap() : m_outer->getBody1Wrap();
    if (m_swapped)
        m_outer->setBody0Wrap(m_body1Wrap);
    else
        m_outer->setBody1Wrap(m_body1Wrap);
    // Bullet matches a new point to a stored one within the breaking threshold, so doubling it
    // widens that match for this call. With 0.02, a stored point 0.03 away is updated instead of
    // gaining a neighbour. The plain value is put back right after.
    m_manifoldPtr->setContactBreakingThreshold(2.0f * threshold);
    m_manifoldPtr->setContactProcessingThreshold(threshold);
    m_outer->addContactPoint(normalOnBInWorld, pointInWorld, depth);
    m_manifoldPtr->setContactBreakingThreshold(threshold);
    if (m_swapped)
        m_outer->setBody0Wrap(kept);
    else
        m_outer->setBody1Wrap(kept);
}

void Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult::filterContacts()
{
    btPersistentManifold* manifold = m_manifoldPtr;
    if (manifold == nullptr)
        return;
    const bool wheelFirst = manifold->getBody0() == m_body0Wrap->getCollisionObject();
    // At its minimum length the suspension has no travel left, so the bottom contacts are then
    // kept.
    const bool compressible = m_wheel->currentSuspensionLength > m_wheel->minSuspensionLength;
    // Removing a point moves the last one into its slot, so the index advances only when a point
    // is kept; otherwise the moved point would be missed.
    for (int i = 0; i < manifold->getNumContacts();) {
        btManifoldPoint& point = manifold->getContactPoint(i);
        // Turned where needed so that n points from the other body towards the wheel, with q on
        // the other body's surface.
        const btVector3 n = wheelFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        const btVector3& q = wheelFirst ? point.m_positionWorldOnB : point.m_positionWorldOnA;
        // The offset from the wheel's centre to the contact, with its part along m_axisY removed:
        // for a centre at the origin and that axis along y, (0.3, 0.1, 0) becomes (0.3, 0, 0).
        const btVector3 d = (q - m_axisY * (m_axisY.dot(q) - m_planeOffset)) - m_center;
        // Under the wheel and pushing it up its suspension: the suspension's contact.
        if (compressible && m_axisX.dot(n) <= -CosSixtyDegrees && m_axisX.dot(d) >= CosSixtyDegrees * d.length()) {
            manifold->removeContactPoint(i);
            continue;
        }
        point.m_combinedFriction = m_wheel->contactFriction;
        bool moving = false;
        if (d.length2() > MinMotionLength2) {
            // With axleSpeed 10, d (0, 0, -0.3) and m_axisY (0, 1, 0), this is (3, 0, 0). A normal
            // of (0, 0, 1) takes nothing from it, so the speed is 3 along x and the second
            // direction is (0, -1, 0).
            btVector3 motion = m_wheel->axleSpeed * d.cross(m_axisY);
            motion -= n * n.dot(motion);
            if (motion.length2() > MinMotionLength2) {
                const float speed = motion.length();
                // When the solver mode caches friction directions, this flag makes Bullet use the
                // stored directions, with m_contactMotion1 as the target speed along the first.
                point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
                point.m_lateralFrictionDir1 = motion / speed;
                point.m_lateralFrictionDir2 = scaledNormalize(point.m_lateralFrictionDir1.cross(n));
                point.m_contactMotion1 = speed;
                moving = true;
            }
        }
        // Points persist between steps, so one that was driven before must lose its old motion, or
        // it would go on pushing after the wheel has stopped.
        if (!moving && point.m_contactMotion1 != 0.0f) {
            point.m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
            point.m_contactMotion1 = 0.0f;
        }
        ++i;
    }
}

btCollisionAlgorithm* Bt2WheelConvexCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    // The memory is the dispatcher's, hence placement new; the object must go back through the
    // dispatcher, not through delete.
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2WheelConvexCollisionAlgorithm));
    return new (memory)
        Bt2WheelConvexCollisionAlgorithm(info.m_manifold, info, body0Wrap, body1Wrap, m_penetrationSolver, false);
}

btCollisionAlgorithm* Bt2WheelConvexCollisionAlgorithm::SwappedCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2WheelConvexCollisionAlgorithm));
    // True marks the wheel as body 1, so this function belongs to pairs with the other shape
    // first.
    return new (memory)
        Bt2WheelConvexCollisionAlgorithm(info.m_manifold, info, body0Wrap, body1Wrap, m_penetrationSolver, true);
}
