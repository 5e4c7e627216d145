/*
 * Decides by collision masks which compound children may collide, and adjusts new contact points
 * for mesh edges and surface motion. install() places two child filters and the contact callback
 * in global hooks, through which the collision code reaches them. Masks and friction speeds come
 * from the user data behind an object's user pointer, looked up by child index; an object without
 * such an entry falls back to its broadphase mask or its own friction value.
 */
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/BtTriangleInfoMap.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;

uint32_t proxyMask(const btCollisionObject* object)
{
    const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    // Objects outside the broadphase (query shapes) narrow nothing.
    return proxy != nullptr ? Bt2PhysicsContextManager::Bt2PairCache::getProxyMask(proxy) : ~0u;
}

// A result other than null promises that childIndex is a valid position in entries, so callers
// index without another check. The negative test comes before the cast, which would turn -1 into a
// huge number.
const UserData* perChildData(const btCollisionObject* object, int childIndex)
{
    const auto* data = static_cast<const UserData*>(object->getUserPointer());
    if (data == nullptr || (data->flags & UserData::EntryPerChild) == 0 || childIndex < 0 ||
        static_cast<size_t>(childIndex) >= data->entries.size())
        return nullptr;
    return data;
}

// Steps 2 and 3 of the contact-added callback for one side; false when the side is not in
// friction velocity mode, so that the other side is looked at.
bool applyFrictionVelocity(btManifoldPoint& point, const btCollisionObjectWrapper* wrap, int index, float sign)
{
    const btCollisionObject* object = wrap->getCollisionObject();
    if (!object->hasAnisotropicFriction(Bt2FrictionVelocityMode))
        return false;
    const UserData* data = perChildData(object, index);
    // In this mode the x component of the anisotropic friction holds a speed, not a friction
    // scale.
    const float speed =
        data != nullptr ? data->entries[static_cast<size_t>(index)].frictionVelocity : object->getAnisotropicFriction().x();
    // Zero still counts as handled: the point stays as it is and the other side is not asked.
    if (speed == 0.0f)
        return true;
    // With friction direction caching on, Bullet's solver takes the directions and motion set here
    // instead of deriving its own.
    point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
    point.m_lateralFrictionDir1 = wrap->getWorldTransform().getBasis().getColumn(0);
    point.m_lateralFrictionDir2 = point.m_lateralFrictionDir1.cross(point.m_normalWorldOnB);
    // When the x axis is nearly parallel to the normal the cross product almost vanishes, and
    // normalizing it would divide by about zero.
    if (point.m_lateralFrictionDir2.length2() > 1e-6f)
        point.m_lateralFrictionDir2.normalize();
    // The sign tells the sides apart: a speed of 2 is stored as -2 for side 0 and as 2 for side 1.
    point.m_contactMotion1 = sign * speed;
    return true;
}

} // namespace

void Bt2ScenegraphPhysicsContext::CollisionHooks::install()
{
    // Written only when they differ: a context made while another steps must not write what
    // that step reads.
    if (gBt2CompoundChildFilter != &filterCompoundChild)
        gBt2CompoundChildFilter = &filterCompoundChild;
    if (gBt2CompoundChildPairFilter != &filterCompoundChildPair)
        gBt2CompoundChildPairFilter = &filterCompoundChildPair;
    if (gContactAddedCallback != &onContactAdded)
        gContactAddedCallback = &onContactAdded;
}

uint32_t Bt2ScenegraphPhysicsContext::CollisionHooks::getChildMask(const btCollisionObject* object, int childIndex)
{
    // A child's own mask replaces the object's mask; the two are not combined.
    const UserData* data = perChildData(object, childIndex);
    return data != nullptr ? data->entries[static_cast<size_t>(childIndex)].collisionMask : proxyMask(object);
}

bool Bt2ScenegraphPhysicsContext::CollisionHooks::filterCompoundChild(const btCollisionObjectWrapper* other,
                                                                      const btCollisionObjectWrapper* compound,
                                                                      int childIndex)
{
    // One common bit is enough: 0110 and 0100 collide, 0010 and 0100 do not.
    return (proxyMask(other->getCollisionObject()) & getChildMask(compound->getCollisionObject(), childIndex)) != 0;
}

bool Bt2ScenegraphPhysicsContext::CollisionHooks::filterCompoundChildPair(const btCollisionObjectWrapper* compound0,
                                                                          int childIndex0,
                                                                          const btCollisionObjectWrapper* compound1,
                                                                          int childIndex1)
{
    return (getChildMask(compound0->getCollisionObject(), childIndex0) &
            getChildMask(compound1->getCollisionObject(), childIndex1)) != 0;
}

bool Bt2ScenegraphPhysicsContext::CollisionHooks::filterHeightLayer(const btCollisionObjectWrapper* convex,
                                                                    uint32_t layerMask)
{
    // A convex that is itself a compound child carries its index here; -1 leads to the object's
    // broadphase mask.
    return (getChildMask(convex->getCollisionObject(), convex->m_index) & layerMask) != 0;
}

bool Bt2ScenegraphPhysicsContext::CollisionHooks::onContactAdded(btManifoldPoint& point,
                                                                 const btCollisionObjectWrapper* wrap0, int, int index0,
                                                                 const btCollisionObjectWrapper* wrap1, int partId1,
                                                                 int index1)
{
    // A mesh is expected on side 1; other contacts pass unchanged.
    adjustInternalEdgeContacts(point, wrap1, wrap0, partId1, index1, 0);
    // Runs after the edge adjustment because the second friction direction is built from the
    // point's normal. If both sides are in the mode, side 0 wins.
    if (!applyFrictionVelocity(point, wrap0, index0, -1.0f))
        applyFrictionVelocity(point, wrap1, index1, 1.0f);
    return true;
}
