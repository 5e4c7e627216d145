/*
 * Carries queued walking moves into the Bullet world and hands the resulting positions back to
 * scene nodes. Creations, removals and moves asked of the context wait in lists until the build,
 * delete and synchronize passes pick them up. synchronize settles who leads, node or ghost, and
 * turns the queued moves into the active ones, which executeMoves feeds to the mover one after
 * another. Within a move the steps share currentPosition, targetPosition and currentStepOffset, so
 * their order is fixed; the ghost itself is placed by the penetration recovery and once more at
 * the end.
 */
#include "engine/physics/Bt2PhysicsCharacterController.h"

#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsNode.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;
using PairCache = Bt2PhysicsContextManager::Bt2PairCache;

// Compared with squared lengths, so it stands for a distance of about 1.2e-7.
constexpr float NoWalkLength2 = 1.4210855e-14f;
constexpr int RecoveryRuns = 5;
constexpr int SidewaysIterations = 10;
// Pushes out by 2 percent more than the measured depth, so that the next recovery run tends to
// find the contact open.
constexpr float PenetrationPush = 1.02f;
constexpr float Pi = 3.14159265358979f;

btVector3 toBullet(const Vector3& v) { return btVector3(v.x, v.y, v.z); }

btVector3 worldTranslationOf(IPhysicsNode* node)
{
    // The matrix may be stale after a node change, so it is refreshed before the translation is
    // read from elements 12 to 14.
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    const Matrix44& world = node->getNodeWorldMatrix();
    return btVector3(world.m[12], world.m[13], world.m[14]);
}
} // namespace

// The closest hit of a sweep that passes the move's mask; the ghost itself and objects
// without contact response are swept through. The library's own callback of this kind is
// not exported, and it would test slopes.
struct KinematicCharacterMover::SweepResult : btCollisionWorld::ClosestConvexResultCallback
{
    // The base's from and to points stay zero: the sweep takes its path from the transforms given
    // to convexSweepTest, and the hit fraction and normal do not depend on these two.
    SweepResult(const btCollisionObject* self, uint32_t moveMask)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), me(self), mask(moveMask)
    {
    }
    // The ghost and objects without contact response would be ignored by addSingleResult;
    // leaving them out here spares the cast against the ghost's own capsule.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // Replaces the library's group and mask test: one bit shared by the proxy's engine mask
        // and the move's mask is enough.
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return (PairCache::getProxyMask(proxy) & mask) != 0 && object != me && object->hasContactResponse();
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // Returning without calling the base leaves m_closestHitFraction as it was, so an ignored
        // object cannot shorten the sweep.
        if (result.m_hitCollisionObject == me || !result.m_hitCollisionObject->hasContactResponse())
            return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    // The base starts the fraction at 1 and an accepted hit lowers it, so below 1 means that
    // something was met.
    bool hit() const { return m_closestHitFraction < 1; }

    const btCollisionObject* me;
    uint32_t mask;
};

KinematicCharacterMover::KinematicCharacterMover(btPairCachingGhostObject* ghost, btConvexShape* shape,
                                                 float stepHeightValue)
    : maxSlopeRadians(Pi / 4), maxSlopeCosine(std::cos(Pi / 4)), stepHeight(stepHeightValue), m_ghost(ghost),
      m_shape(shape)
{
}

void KinematicCharacterMover::move(btCollisionWorld* world, const btVector3& displacement, uint32_t mask)
{
    walkDirection = btVector3(displacement.x(), 0, displacement.z());
    verticalOffset = displacement.y();
    // A purely vertical move goes on with a zero direction. With no vertical part either, the
    // function returns before the recovery, and onGround keeps the value of the move before.
    if (walkDirection.length2() < NoWalkLength2) {
        normalizedDirection.setZero();
        walkLength = 0;
        if (std::fabs(verticalOffset) < FLT_EPSILON)
            return;
    } else {
        walkLength = walkDirection.length();
        normalizedDirection = walkDirection / walkLength;
    }
    collisionMask = mask;
    touchingContact = false;
    // Resolving one contact can press the capsule into another, so recovery repeats until a run
    // finds nothing, five runs at most. touchingContact then says that at least one run had to
    // push, and touchingNormal is left from the last run that did.
    for (int run = 0; run < RecoveryRuns && recoverFromPenetration(world); ++run)
        touchingContact = true;

    // The steps work on currentPosition and leave the ghost where it is. wasOnGround has to be
    // saved before onGround is cleared, because stepDown reads it, while stepUp and stepDown set
    // onGround anew.
    currentPosition = targetPosition = m_ghost->getWorldTransform().getOrigin();
    wasOnGround = onGround;
    onGround = false;
    stepUp(world);
    stepSideways(world, walkDirection);
    stepDown(world);
    placeGhost(currentPosition);
}

void KinematicCharacterMover::placeGhost(const btVector3& position)
{
    btTransform transform = m_ghost->getWorldTransform();
    transform.setOrigin(position);
    // Raises the update revision too.
    m_ghost->setWorldTransform(transform);
}

// Pushes the ghost out of what it overlaps and returns whether there was anything to push from.
// The bounds must be refreshed first, since the ghost may have moved since the last step and its
// pairs would be those of the old place; the dispatch then computes contacts for these pairs.
bool KinematicCharacterMover::recoverFromPenetration(btCollisionWorld* world)
{
    btVector3 aabbMin, aabbMax;
    m_shape->getAabb(m_ghost->getWorldTransform(), aabbMin, aabbMax);
    world->getBroadphase()->setAabb(m_ghost->getBroadphaseHandle(), aabbMin, aabbMax, world->getDispatcher());
    world->getDispatcher()->dispatchAllCollisionPairs(m_ghost->getOverlappingPairCache(), world->getDispatchInfo(),
                                                      world->getDispatcher());

    currentPosition = m_ghost->getWorldTransform().getOrigin();
    btScalar deepest = 0;
    bool found = false;
    btBroadphasePairArray& pairs = m_ghost->getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        const auto* object0 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        const auto* object1 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        if (!object0->hasContactResponse() || !object1->hasContactResponse())
            continue;
        // getAllContactManifolds appends to the array, so the manifolds of the previous pair have
        // to go first.
        m_manifolds.resize(0);
        if (pairs[i].m_algorithm != nullptr)
            pairs[i].m_algorithm->getAllContactManifolds(m_manifolds);
        int penetrating = 0;
        for (int m = 0; m < m_manifolds.size(); ++m)
            for (int p = 0; p < m_manifolds[m]->getNumContacts(); ++p)
                if (m_manifolds[m]->getContactPoint(p).getDistance() < 0)
                    ++penetrating;
        // The push is shared among the penetrating contacts of the pair. Two contacts 0.1 deep
        // give a share of 0.51 and move the capsule 0.051 each, 0.102 together when their normals
        // agree. The lower bound of 1 avoids a division by zero.
        const btScalar share = PenetrationPush / static_cast<btScalar>(std::max(penetrating, 1));
        for (int m = 0; m < m_manifolds.size(); ++m) {
            const btPersistentManifold* manifold = m_manifolds[m];
            // Bullet's contact normal points from body B to body A. With this sign, touchingNormal
            // points from the ghost into the obstacle, whichever of the two bodies the ghost is,
            // and the negative distance turns the push below the other way, out of it.
            const btScalar sign = manifold->getBody0() == m_ghost ? -1 : 1;
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const btScalar distance = point.getDistance();
                if (distance >= 0)
                    continue;
                // The depth is compared across all pairs of the run, so touchingNormal belongs to
                // the single deepest contact.
                if (distance < deepest) {
                    deepest = distance;
                    touchingNormal = point.m_normalWorldOnB * sign;
                }
                currentPosition += point.m_normalWorldOnB * (sign * distance * share);
                found = true;
            }
        }
    }
    m_manifolds.resize(0);
    placeGhost(currentPosition);
    return found;
}

void KinematicCharacterMover::sweep(btCollisionWorld* world, const btVector3& from, const btVector3& to,
                                    SweepResult& result) const
{
    // Identity rotations keep the capsule upright, whatever the rotation of the node.
    const btTransform start(btQuaternion::getIdentity(), from);
    const btTransform end(btQuaternion::getIdentity(), to);
    world->convexSweepTest(m_shape, start, end, result, 0);
}

// Lifts the capsule so that the sideways step passes over low obstacles. currentStepOffset records
// the part of the rise that stepDown takes back; an upward verticalOffset is not in it and
// remains. With a step height of 0.5 and an offset of 0.2, a free rise is 0.7, the way down 0.5,
// and 0.2 is kept.
void KinematicCharacterMover::stepUp(btCollisionWorld* world)
{
    targetPosition = currentPosition + up * (stepHeight + std::max(verticalOffset, 0.0f));
    SweepResult result(m_ghost, collisionMask);
    // The sweep starts a little above the current position, so that the floor the capsule stands
    // on is less likely to be reported as a hit.
    sweep(world, currentPosition + up * (m_shape->getMargin() + addedMargin), targetPosition, result);
    if (!result.hit()) {
        currentStepOffset = stepHeight;
        currentPosition = targetPosition;
    } else if (result.m_hitNormalWorld.y() > 0) {
        // A surface facing upwards stops the rise part of the way, and the step offset shrinks by
        // the same fraction. Any other surface, such as a ceiling, cancels the rise altogether.
        currentStepOffset = stepHeight * result.m_closestHitFraction;
        currentPosition.setInterpolate3(currentPosition, targetPosition, result.m_closestHitFraction);
        onGround = true;
    } else {
        currentStepOffset = 0;
    }
}

// Turns the rest of the way along a surface by taking out its part along the normal. The result
// does not depend on the normal's sign. Walking 1 along x against a wall with normal (-0.707, 0,
// 0.707) leaves (0.5, 0, 0.5), a length of 0.707; head-on nothing is left.
void KinematicCharacterMover::redirectAlong(const btVector3& normal)
{
    const btVector3 movement = targetPosition - currentPosition;
    const btScalar length = movement.length();
    if (!(length > FLT_EPSILON))
        return;
    const btVector3 direction = movement / length;
    const btVector3 reflected = (direction - normal * (2 * direction.dot(normal))).normalized();
    const btVector3 perpendicular = reflected - normal * normal.dot(reflected);
    targetPosition = currentPosition + perpendicular * length;
}

void KinematicCharacterMover::stepSideways(btCollisionWorld* world, const btVector3& walk)
{
    targetPosition = currentPosition + walk;
    // A positive product means that the walk leads into the obstacle found by the recovery, so the
    // first sweep already starts along its surface.
    if (touchingContact && normalizedDirection.dot(touchingNormal) > 0)
        redirectAlong(touchingNormal);
    btScalar remaining = 1;
    for (int i = 0; i < SidewaysIterations; ++i) {
        if ((currentPosition - targetPosition).length2() < 1e-6f)
            break;
        SweepResult result(m_ghost, collisionMask);
        const btScalar margin = m_shape->getMargin();
        m_shape->setMargin(margin + addedMargin);
        sweep(world, currentPosition, targetPosition, result);
        // The margin is put back at once, because the ghost collides with this same shape.
        m_shape->setMargin(margin);
        if (result.hit()) {
            // A hit does not advance the capsule: the target is turned and the next round sweeps
            // again from the same place.
            redirectAlong(result.m_hitNormalWorld);
            btVector3 rest = targetPosition - currentPosition;
            const btScalar rest2 = rest.length2();
            // Stops when nothing is left of the way or the turned way no longer leads forward,
            // which would make the capsule shake in a corner.
            if (rest2 <= FLT_EPSILON || (rest / std::sqrt(rest2)).dot(normalizedDirection) <= 0)
                break;
            push(result);
        } else {
            currentPosition = targetPosition;
        }
        // Limits the rounds by the fractions already swept: hits at 0.4 and 0.3 leave 0.3 for
        // another round. A free sweep has fraction 1 and ends the loop.
        remaining -= result.m_closestHitFraction;
        if (!(remaining > 0.01f))
            break;
    }
}

// Shoves a dynamic body away from the capsule, against the hit normal and in proportion to the
// length of the walk. The impulse acts at the hit point, so an off-centre hit turns the body as
// well. The const cast is needed because the sweep result holds a const pointer.
void KinematicCharacterMover::push(const SweepResult& hit) const
{
    auto* body = const_cast<btRigidBody*>(btRigidBody::upcast(hit.m_hitCollisionObject));
    if (body == nullptr || body->isStaticOrKinematicObject())
        return;
    if (body->getInvMass() != 0)
        body->applyImpulse(hit.m_hitNormalWorld * (-walkLength * pushFactor),
                           hit.m_hitPointWorld - body->getCenterOfMassPosition());
    body->activate(false);
    // Pushed after the step: the write-back takes the velocities from the motion state.
    if (auto* state = dynamic_cast<Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState()))
        state->copyStepVelocities();
}

void KinematicCharacterMover::stepDown(btCollisionWorld* world)
{
    btScalar drop = verticalOffset < 0 ? -verticalOffset : 0;
    // A walker who was on the ground follows descending steps: with a step height of 0.3, a fall
    // of 0.05 is looked for as 0.3. The extra distance applies to any such fall, so without ground
    // below, the capsule drops by the whole of it.
    if (drop > 0 && drop < stepHeight && wasOnGround)
        drop = stepHeight;
    targetPosition -= up * (drop + currentStepOffset);
    if ((targetPosition - currentPosition).length2() < NoWalkLength2)
        return;
    SweepResult result(m_ghost, collisionMask);
    sweep(world, currentPosition, targetPosition, result);
    // Any hit on the way down counts as ground, whatever its slope.
    if (result.hit()) {
        currentPosition.setInterpolate3(currentPosition, targetPosition, result.m_closestHitFraction);
        onGround = true;
    } else {
        currentPosition = targetPosition;
    }
}

Bt2PhysicsCharacterController::Bt2PhysicsCharacterController(Bt2ScenegraphPhysicsContext* context, IPhysicsNode* node,
                                                             uint32_t collisionMask, float radius, float height,
                                                             float stepHeight, float slopeDegrees, float /*unused*/,
                                                             float pushFactor)
    : m_context(context), m_node(node), m_shape(std::make_unique<btCapsuleShape>(radius, height)),
      m_ghost(std::make_unique<btPairCachingGhostObject>()), m_userData(std::make_unique<UserData>())
{
    m_ghost->setCollisionShape(m_shape.get());
    m_ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    m_ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), worldTranslationOf(node)));
    m_userData->flags = UserData::HasNode;
    m_userData->node = node;
    m_ghost->setUserPointer(m_userData.get());
    // The ghost's own pair cache would test the library's group and mask words.
    PairCache::useEngineFilter(m_ghost->getOverlappingPairCache());

    m_mover = std::make_unique<KinematicCharacterMover>(m_ghost.get(), m_shape.get(), stepHeight);
    m_mover->maxSlopeRadians = slopeDegrees * Pi / 180.0f;
    m_mover->maxSlopeCosine = std::cos(m_mover->maxSlopeRadians);
    // The caller's push factor is in thousandths: 1 gives the mover's default of 0.001.
    m_mover->pushFactor = pushFactor / 1000.0f;
    // The low half of the mask is passed as the group and the high half as the mask: 0x00020001
    // gives group 1 and mask 2.
    context->getWorld()->addCollisionObject(m_ghost.get(), static_cast<int>(collisionMask & 0xFFFFu),
                                            static_cast<int>(collisionMask >> 16));
    node->addNodeTransformListener(this);
}

Bt2PhysicsCharacterController::~Bt2PhysicsCharacterController()
{
    if (m_node != nullptr)
        m_node->removeNodeTransformListener(this);
    m_userData->flags |= UserData::Removed;
    // The ghost must leave the world here, before the members holding the ghost, its shape and its
    // user data are destroyed.
    m_context->getWorld()->removeCollisionObject(m_ghost.get());
}

void Bt2PhysicsCharacterController::detach()
{
    if (m_node != nullptr)
        m_node->removeNodeTransformListener(this);
    // A null node also marks the controller as removed: synchronize skips it and a second removal
    // is ignored.
    m_node = nullptr;
    m_userData->flags |= UserData::Removed;
}

void Bt2PhysicsCharacterController::warp(const btVector3& position)
{
    m_ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
}

void Bt2PhysicsCharacterController::synchronize()
{
    if (m_node == nullptr)
        return;
    // A node moved from outside wins over the ghost for this hand-over; otherwise the node takes
    // the ghost's origin.
    if (m_teleportPending) {
        warp(worldTranslationOf(m_node));
        m_teleportPending = false;
    } else {
        // Moving the node can call onWorldTransformationDirty on this object. Without the guard
        // that would count as a teleport and drop the queued moves.
        m_syncing = true;
        const btVector3& origin = m_ghost->getWorldTransform().getOrigin();
        m_node->setTranslation(Vector3(origin.x(), origin.y(), origin.z()));
        if (m_node->isNodeWorldMatrixDirty())
            m_node->updateNodeWorldMatrix();
        m_syncing = false;
    }
    // Done last, so a set position wins over a teleport. The node was written above and follows at
    // the next hand-over.
    if (m_positionPending) {
        m_positionPending = false;
        warp(toBullet(m_pendingPosition));
    }
    // The moves already run are thrown away here and not in executeMoves, which would repeat them
    // if called twice between two hand-overs.
    m_activeMoves.swap(m_queuedMoves);
    m_queuedMoves.clear();
    m_collisionFlags = m_mover->onGround ? OnGround : 0u;
}

void Bt2PhysicsCharacterController::executeMoves()
{
    btCollisionWorld* world = m_context->getWorld();
    for (const Move& move : m_activeMoves)
        m_mover->move(world, toBullet(move.displacement), move.collisionMask);
}

void Bt2PhysicsCharacterController::onWorldTransformationDirty(ScenegraphNode* /*node*/, uint32_t /*source*/)
{
    if (m_syncing)
        return;
    m_teleportPending = true;
    m_queuedMoves.clear();
}

void Bt2PhysicsCharacterController::setPosition(const Vector3& position)
{
    m_pendingPosition = position;
    m_positionPending = true;
    // Moves queued before the call belong to the old place and are dropped; moves queued after it
    // are kept.
    m_queuedMoves.clear();
}

uint32_t Bt2ScenegraphPhysicsContext::createCharacterController(IPhysicsNode* node, uint32_t collisionMask, float radius,
                                                                float height, float stepHeight, float slopeDegrees,
                                                                float unused, float pushFactor)
{
    Simulation& simulation = *m_simulation;
    const uint32_t id = simulation.nextCharacterControllerId++;
    // The id is valid at once, but moves and positions sent to it are ignored until
    // buildPendingCharacterControllers has made the controller.
    simulation.pendingCharacterControllers.push_back(
        {id, node, radius, height, stepHeight, slopeDegrees, unused, collisionMask, pushFactor});
    return id;
}

void Bt2ScenegraphPhysicsContext::moveCharacterController(uint32_t id, const Vector3& displacement,
                                                          uint32_t collisionMask)
{
    const auto it = m_simulation->characterControllers.find(id);
    if (it != m_simulation->characterControllers.end())
        it->second->queueMove(displacement, collisionMask);
}

void Bt2ScenegraphPhysicsContext::removeCharacterController(uint32_t id)
{
    Simulation& simulation = *m_simulation;
    auto& pending = simulation.pendingCharacterControllers;
    const auto queued = std::find_if(pending.begin(), pending.end(),
                                     [id](const Simulation::PendingCharacterController& p) { return p.id == id; });
    // Still waiting to be built: dropping the request is enough, as there is no ghost in the world
    // yet.
    if (queued != pending.end()) {
        pending.erase(queued);
        return;
    }
    const auto it = simulation.characterControllers.find(id);
    if (it == simulation.characterControllers.end() || it->second->getNode() == nullptr)
        return;
    // Only detached here; the ghost stays in the world, and the controller in the count, until
    // deleteRemovedCharacterControllers erases it.
    it->second->detach();
    simulation.pendingCharacterControllerRemovals.push_back(id);
}

uint32_t Bt2ScenegraphPhysicsContext::getCharacterControllerCollisionFlags(uint32_t id) const
{
    // Zero means not on the ground as well as an id that is unknown or not yet built.
    const auto it = m_simulation->characterControllers.find(id);
    return it != m_simulation->characterControllers.end() ? it->second->getCollisionFlags() : 0u;
}

void Bt2ScenegraphPhysicsContext::setCharacterControllerPosition(uint32_t id, const Vector3& position)
{
    const auto it = m_simulation->characterControllers.find(id);
    if (it != m_simulation->characterControllers.end())
        it->second->setPosition(position);
}

size_t Bt2ScenegraphPhysicsContext::getNumCharacterControllers() const
{
    return m_simulation->characterControllers.size();
}

void Bt2ScenegraphPhysicsContext::buildPendingCharacterControllers()
{
    Simulation& simulation = *m_simulation;
    std::vector<Simulation::PendingCharacterController> pending;
    // Swapped out first, so that the list being walked cannot change if a request arrives during
    // construction.
    pending.swap(simulation.pendingCharacterControllers);
    for (const Simulation::PendingCharacterController& p : pending)
        simulation.characterControllers[p.id] = std::make_unique<Bt2PhysicsCharacterController>(
            this, p.node, p.collisionMask, p.radius, p.height, p.stepHeight, p.slopeDegrees, p.unused, p.pushFactor);
}

void Bt2ScenegraphPhysicsContext::synchronizeCharacterControllers()
{
    for (auto& entry : m_simulation->characterControllers)
        entry.second->synchronize();
}

void Bt2ScenegraphPhysicsContext::deleteRemovedCharacterControllers()
{
    std::vector<uint32_t> removals;
    removals.swap(m_simulation->pendingCharacterControllerRemovals);
    for (uint32_t id : removals)
        m_simulation->characterControllers.erase(id);
}

void Bt2ScenegraphPhysicsContext::executeCharacterControllerMoves()
{
    for (auto& entry : m_simulation->characterControllers)
        entry.second->executeMoves();
}
