/*
 * Keeps a scene node's rigid-body settings and carries them over to the Bullet body the context
 * attaches. Setters store a value and mark a change bit; the first bit queues the object with the
 * context, and applyChanges later writes the pending groups, mass and centre before pose. A
 * compound root and its children share one body, so per-child data lives in the body's UserData,
 * and a moved child makes the root recompute mass and placement. attachBody starts this cycle;
 * removeFromContext ends it but holds on to the shapes until the next attachBody.
 */
#include "engine/physics/Bt2PhysicsRBObject.h"

#include "base/math/MathUtil.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsLog.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeRecords.h"
#include "engine/physics/IPhysicsNode.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;
using MotionState = Bt2ScenegraphPhysicsContext::DynamicMotionState;

// The four shape types are compared with getShapeType, so they must equal Bullet's own
// BroadphaseNativeTypes values.
constexpr int ConvexPointCloudType = 5;
constexpr int TriangleMeshType = 21;
constexpr int ScaledTriangleMeshType = 22;
constexpr int CompoundType = 31;
constexpr uint64_t LodTransformClassBit = uint64_t(1) << 6;
constexpr float MinMomentFloor = 0.0005f;
constexpr float MomentRatio = 80.0f;
// Bullet treats a mass of 0 as static, so a dynamic body needs a positive floor.
constexpr float MinMass = 0.00001f;
// Beyond this a step's forces (mass x gravity) and impulses leave the float range and the
// poses written back turn to NaN.
constexpr float MaxMass = 1e15f;

// The process-wide registry of built bodies, for naming them.
std::map<const btRigidBody*, Bt2PhysicsRBObject*>& bodyRegistry()
{
    static std::map<const btRigidBody*, Bt2PhysicsRBObject*> registry;
    return registry;
}

// This cast and the one in motionStateOf are unchecked: a body that reaches this code must carry a
// UserData and a DynamicMotionState, or null.
UserData* userDataOf(const btRigidBody& body) { return static_cast<UserData*>(body.getUserPointer()); }

MotionState* motionStateOf(btRigidBody& body) { return static_cast<MotionState*>(body.getMotionState()); }


bool isUnitScale(const btVector3& scaling) { return scaling.x() == 1.0f && scaling.y() == 1.0f && scaling.z() == 1.0f; }

// The record of an unscaled hull, following scaled instances to their source.
const ConvexShapeInfo* convexInfoOf(const btCollisionShape* shape)
{
    // The scale decides what the user pointer is: at unit scale a ConvexShapeInfo, otherwise a
    // ScaledShapeInfo whose source is the next shape to look at. The bound of 8 ends the walk even
    // if the sources formed a loop.
    for (int depth = 0; shape != nullptr && depth < 8; ++depth) {
        if (shape->getShapeType() != ConvexPointCloudType || shape->getUserPointer() == nullptr)
            return nullptr;
        if (isUnitScale(shape->getLocalScaling()))
            return static_cast<const ConvexShapeInfo*>(shape->getUserPointer());
        shape = static_cast<const ScaledShapeInfo*>(shape->getUserPointer())->source;
    }
    return nullptr;
}

float unscaledVolume(const btCollisionShape* shape)
{
    const ConvexShapeInfo* info = convexInfoOf(shape);
    return info != nullptr ? info->volume : 0.0f;
}

Vector3 toVector(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }

btVector3 toBullet(const Vector3& v) { return btVector3(v.x, v.y, v.z); }

bool updatedWorldMatrix(IPhysicsNode* node, Matrix44& world)
{
    // The node's matrix is refreshed on demand; reading it while dirty would give the pose from
    // before the last move.
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    world = node->getNodeWorldMatrix();
    return true;
}

// Child i relative to the root, identity when it is the root's own shape.
btTransform childTransform(IPhysicsNode* root, IPhysicsNode* child, const Matrix44& rootInverse)
{
    // A null child means that the shape belongs to the root itself.
    if (child == nullptr || child == root)
        return btTransform::getIdentity();
    Matrix44 world;
    updatedWorldMatrix(child, world);
    Matrix44 relative;
    MathUtil::multiplyAffineMatrix(relative, rootInverse, world);
    return bt2ToTransform(relative);
}
} // namespace

Bt2PhysicsRBObject::Bt2PhysicsRBObject(IPhysicsNode* node)
    : Bt2ContextPhysicsObject(CONTEXT_OBJECT | RIGID_BODY | COLLISION), m_node(node)
{
    m_rigidBody = this;
}

Bt2PhysicsRBObject::~Bt2PhysicsRBObject()
{
    unregisterListener();
    if (m_body != nullptr) {
        // The entry has to go before the body does: a later body at the same address would find
        // it, and the emplace in attachBody would leave the old owner in place. The owner test
        // protects an entry that belongs to another object on the same shared body.
        const auto it = bodyRegistry().find(m_body);
        if (it != bodyRegistry().end() && it->second == this)
            bodyRegistry().erase(it);
    }
    if (m_keptChildShape != nullptr && m_keptShapeContext != nullptr)
        m_keptShapeContext->releaseShapeDeferred(m_keptChildShape, false);
    // Three cases: outside a context only a kept shape is left to give back; a compound child just
    // withdraws from the body it shares; any other object has its body removed by the context.
    if (m_context == nullptr || (m_flags & StateMask) == 0) {
        if (m_keptShape != nullptr && m_keptShapeContext != nullptr)
            m_keptShapeContext->releaseShapeDeferred(m_keptShape, true);
    } else if ((m_flags & COMPOUND_CHILD) != 0) {
        m_context->unqueueBodyUpdate(this);
        leaveSharedBody();
    } else {
        m_context->removeRigidBody(this, true);
    }
    // The context must not hand a deleted object its changes.
    if (m_context != nullptr)
        m_context->unqueueBodyUpdate(this);
    if (m_collisionDataProvider != nullptr)
        m_collisionDataProvider->release();
}

Bt2PhysicsRBObject* Bt2PhysicsRBObject::findByBody(const btRigidBody* body)
{
    // Looks up the address without reading through it, so an unregistered body simply gives null.
    const auto it = bodyRegistry().find(body);
    return it != bodyRegistry().end() ? it->second : nullptr;
}

void Bt2PhysicsRBObject::unregisterListener()
{
    if (m_listening && m_node != nullptr)
        m_node->removeNodeTransformListener(this);
    m_listening = false;
}

void Bt2PhysicsRBObject::leaveSharedBody()
{
    // The object whose node is the body's main node leaves the entries alone. For a child the
    // entry is blanked rather than erased, because entry i describes child shape i and erasing
    // would shift all later ones.
    UserData* userData = m_body != nullptr ? userDataOf(*m_body) : nullptr;
    if (userData == nullptr || userData->node == m_node)
        return;
    for (UserData::ChildEntry& entry : userData->entries)
        if (entry.node == m_node)
            entry.node = nullptr;
}

void Bt2PhysicsRBObject::setCollisionDataProvider(CollisionDataProvider* provider)
{
    // The new reference is taken before the old one is dropped, so setting the same provider again
    // cannot release its last reference in between.
    if (provider != nullptr)
        provider->addRef();
    if (m_collisionDataProvider != nullptr)
        m_collisionDataProvider->release();
    m_collisionDataProvider = provider;
}

std::unique_ptr<PhysicsObject> Bt2PhysicsRBObject::clone(IPhysicsNode* node) const
{
    auto copy = std::make_unique<Bt2PhysicsRBObject>(node);
    // The copy belongs to no context yet, so the state bits go. MASS goes too and m_mass is not
    // copied, which leaves the copy's mass to be derived from its density.
    copy->m_flags = (m_flags | CONTEXT_OBJECT | RIGID_BODY | COLLISION) & ~(StateMask | MASS);
    // The line above forces COLLISION on; this one puts back the source's choice, so a source with
    // collision turned off gives a copy with it turned off.
    copy->m_flags = (copy->m_flags & ~COLLISION) | (m_flags & COLLISION);
    copy->m_collisionMask = m_collisionMask;
    copy->m_restitution = m_restitution;
    copy->m_staticFriction = m_staticFriction;
    copy->m_dynamicFriction = m_dynamicFriction;
    copy->m_rollingFriction = m_rollingFriction;
    copy->m_linearDamping = m_linearDamping;
    copy->m_angularDamping = m_angularDamping;
    copy->m_density = std::max(m_density, 0.0001f);
    if ((m_flags & CENTER_OF_MASS) != 0)
        copy->m_centerOfMass = m_centerOfMass;
    copy->m_solverIterationCount = m_solverIterationCount;
    return copy;
}

void Bt2PhysicsRBObject::markChanged(uint32_t bits)
{
    // Only the step from no pending bits to some queues the object, so several setters in a row
    // queue it once. Whoever consumes the bits must reset them to 0, or the object is never queued
    // again.
    const bool wasEmpty = m_pendingChanges == 0;
    m_pendingChanges |= bits;
    // Without a body the settings wait in the fields; the body is built from them.
    if (wasEmpty && m_pendingChanges != 0 && m_context != nullptr && m_body != nullptr)
        m_context->queueBodyUpdate(this);
}

void Bt2PhysicsRBObject::setIfChanged(float& field, float value, uint32_t bit)
{
    // An exact comparison: any difference, however small, counts as a change.
    if (field == value)
        return;
    field = value;
    markChanged(bit);
}

void Bt2PhysicsRBObject::setCollisionMask(uint32_t mask)
{
    if (m_collisionMask == mask)
        return;
    m_collisionMask = mask;
    markChanged(CHANGED_COLLISION_MASK);
}

// Sets MASS, which makes computeCompoundMassProperties use this mass and scale the moments to it.
// setDensity clears the flag again, so the later of the two calls wins. A mass of 0 becomes
// 0.00001 and 1e20 becomes 1e15.
void Bt2PhysicsRBObject::setMass(float mass)
{
    // NaN takes the floor.
    m_mass = mass >= MinMass ? std::min(mass, MaxMass) : MinMass;
    m_flags |= MASS;
    markChanged(CHANGED_MASS);
}

void Bt2PhysicsRBObject::setRestitution(float value) { setIfChanged(m_restitution, value, CHANGED_RESTITUTION); }

void Bt2PhysicsRBObject::setStaticFriction(float value) { setIfChanged(m_staticFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setDynamicFriction(float value) { setIfChanged(m_dynamicFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setRollingFriction(float value) { setIfChanged(m_rollingFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setLinearDamping(float value) { setIfChanged(m_linearDamping, value, CHANGED_DAMPING); }

void Bt2PhysicsRBObject::setAngularDamping(float value) { setIfChanged(m_angularDamping, value, CHANGED_DAMPING); }

void Bt2PhysicsRBObject::setDensity(float value)
{
    // Zero and negative densities become 0.0001, so a hull with volume still gets a positive mass.
    m_density = std::max(value, 0.0001f);
    m_flags &= ~MASS;
    // Without a body the density is read when the body is built.
    if (m_body != nullptr)
        markChanged(CHANGED_DENSITY);
}

void Bt2PhysicsRBObject::setSolverIterationCount(uint32_t count)
{
    m_solverIterationCount = count;
    markChanged(CHANGED_SOLVER_ITERATIONS);
}

void Bt2PhysicsRBObject::setCenterOfMass(const Vector3& center)
{
    m_centerOfMass = center;
    m_flags |= CENTER_OF_MASS;
    markChanged(CHANGED_CENTER_OF_MASS);
}

void Bt2PhysicsRBObject::setFrictionVelocity(float velocity)
{
    setIfChanged(m_frictionVelocity, velocity, CHANGED_FRICTION_VELOCITY);
}

void Bt2PhysicsRBObject::attachBody(Bt2ScenegraphPhysicsContext* context, btRigidBody* body)
{
    m_context = context;
    m_body = body;
    const MotionState* state = body != nullptr ? motionStateOf(*body) : nullptr;
    // A pointer into the motion state, not a copy: it is valid only while this body's motion state
    // exists, and removeFromContext clears it.
    m_linearVelocity = state != nullptr ? state->linearVelocity : nullptr;
    if (!m_listening && m_node != nullptr) {
        m_node->addNodeTransformListener(this);
        m_listening = true;
    }
    // emplace keeps an existing entry, so for a shared body findByBody returns the object that was
    // attached first.
    bodyRegistry().emplace(body, this);
    // The shapes held since removeFromContext are given back only now, when the new body is
    // attached.
    if (m_keptShapeContext != nullptr) {
        if (m_keptShape != nullptr)
            m_keptShapeContext->releaseShape(m_keptShape);
        if (m_keptChildShape != nullptr)
            m_keptShapeContext->releaseShape(m_keptChildShape);
    }
    m_keptShape = nullptr;
    m_keptChildShape = nullptr;
    m_keptShapeContext = nullptr;
    // The body was built from the current fields, so older bits are out of date. Leaving them set
    // would also keep markChanged from ever queueing the object.
    m_pendingChanges = 0;
}

void Bt2PhysicsRBObject::removeFromContext()
{
    unregisterListener();
    if (m_context != nullptr && (m_flags & StateMask) != 0) {
        // A member of a compound also keeps its own hull, apart from the compound that holds it.
        // This must run first, while the body, its entries and the child shapes can still be read.
        if (m_body != nullptr && (m_flags & (COMPOUND | COMPOUND_CHILD)) != 0) {
            const UserData* userData = userDataOf(*m_body);
            auto* compound = static_cast<btCompoundShape*>(m_body->getCollisionShape());
            if (userData != nullptr && (userData->flags & UserData::HasEntries) != 0 &&
                compound->getShapeType() == CompoundType && compound->getNumChildShapes() > 0) {
                btCollisionShape* own = nullptr;
                // With one entry per child the index of the node's entry is the index of its
                // shape; otherwise the first child shape is taken.
                if ((userData->flags & UserData::EntryPerChild) != 0) {
                    for (size_t i = 0; i < userData->entries.size(); ++i)
                        if (userData->entries[i].node == m_node && static_cast<int>(i) < compound->getNumChildShapes())
                            own = compound->getChildShape(static_cast<int>(i));
                } else {
                    own = compound->getChildShape(0);
                }
                if (own != nullptr && own->getShapeType() == ConvexPointCloudType && own->getUserPointer() != nullptr) {
                    if (m_keptChildShape != nullptr && m_keptShapeContext != nullptr)
                        m_keptShapeContext->releaseShape(m_keptChildShape);
                    m_keptChildShape = own;
                    m_keptShapeContext = m_context;
                    // The compound still holds its own reference to the hull, so the object takes
                    // an additional one.
                    m_context->acquireShape(own);
                }
            }
        }
        if ((m_flags & COMPOUND_CHILD) != 0) {
            m_context->unqueueBodyUpdate(this);
            leaveSharedBody();
        } else {
            if (m_body != nullptr) {
                if (m_keptShape != nullptr && m_keptShapeContext != nullptr)
                    m_keptShapeContext->releaseShape(m_keptShape);
                // The body's reference moves to the object.
                m_keptShape = m_body->getCollisionShape();
                m_keptShapeContext = m_context;
                const auto it = bodyRegistry().find(m_body);
                if (it != bodyRegistry().end() && it->second == this)
                    bodyRegistry().erase(it);
            }
            // Comes after the shape and the registry key have been read from m_body, as the body
            // is given up here.
            m_context->removeRigidBody(this, false);
        }
    }
    // Cleared so that later setters only store their values and the velocity pointer does not
    // outlast the body.
    m_body = nullptr;
    m_linearVelocity = nullptr;
    m_pendingChanges = 0;
    Bt2ContextPhysicsObject::removeFromContext();
}

void Bt2PhysicsRBObject::onWorldTransformationDirty(ScenegraphNode* /*node*/, uint32_t source)
{
    if (m_context == nullptr)
        return;
    // A pose the simulation wrote back moves nothing, unless the body follows its node.
    if (source == 1 && (m_flags & KINEMATIC) == 0)
        return;
    // A child's move changes where its hull sits in the shared body, so the owner of that body is
    // told to rebuild the compound. Marking CHANGED_NODE_MOVED here instead would place the whole
    // body at the child's pose.
    if ((m_flags & (COMPOUND | COMPOUND_CHILD)) == COMPOUND_CHILD) {
        const UserData* userData = m_body != nullptr ? userDataOf(*m_body) : nullptr;
        if (userData != nullptr && (userData->flags & UserData::HasNode) != 0) {
            PhysicsObject* owner = userData->node->getNodePhysicsObject();
            if (owner != nullptr && owner->isRigidBody() && owner != this)
                static_cast<Bt2PhysicsRBObject*>(owner)->markChanged(CHANGED_COMPOUND_CHILD);
        }
        return;
    }
    markChanged(CHANGED_NODE_MOVED);
}

// Writes the pending groups to the body in a fixed order. Type comes first, since it decides
// whether mass applies; mass and centre follow, because the pose step converts through the new
// centre-of-mass offset; the pair cleanup comes after everything that can ask for it.
void Bt2PhysicsRBObject::applyChanges()
{
    const uint32_t pending = m_pendingChanges;
    if (pending == 0)
        return;
    // If several type flags are set, STATIC wins over DYNAMIC and DYNAMIC over KINEMATIC.
    if ((pending & CHANGED_TYPE) != 0) {
        if ((m_flags & STATIC) != 0)
            m_flags &= ~(DYNAMIC | KINEMATIC);
        else if ((m_flags & DYNAMIC) != 0)
            m_flags &= ~KINEMATIC;
    }
    // Nothing is lost by dropping the bits, as the values are in the fields and the next body is
    // built from them.
    if (m_body == nullptr || m_context == nullptr) {
        m_pendingChanges = 0;
        return;
    }
    btRigidBody& body = *m_body;
    Bt2World& world = *m_context->getWorld();
    // Kinematic bodies are excluded explicitly, so that they still take the type, damping and
    // compound steps below.
    const bool isStatic = body.isStaticObject() && !body.isKinematicObject();
    bool refreshPairs = (pending & (CHANGED_COLLISION_MASK | CHANGED_COLLISION)) != 0;
    bool becameDynamic = false;

    if ((pending & (CHANGED_COLLISION_MASK | CHANGED_COLLISION)) != 0) {
        applyCollisionMask(*this, body, m_collisionMask);
        if (!isStatic)
            body.activate(true);
    }
    if (!isStatic) {
        if ((pending & (DYNAMIC | KINEMATIC)) != 0) {
            if ((m_flags & DYNAMIC) != 0) {
                body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
                // setActivationState would leave a body in DISABLE_DEACTIVATION or
                // DISABLE_SIMULATION as it is; the forced call overrides both. The activate after
                // it restarts the sleep timer.
                body.forceActivationState(ACTIVE_TAG);
                body.activate(true);
                // A kinematic body has no mass, so this flag sends control into updateCompound
                // below to compute mass and inertia again.
                becameDynamic = true;
            } else if ((m_flags & KINEMATIC) != 0) {
                // A mass of 0 makes Bullet set CF_STATIC_OBJECT, so the flags must be changed
                // after this call: static is removed and kinematic added.
                body.setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
                body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                       btCollisionObject::CF_KINEMATIC_OBJECT);
                body.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
                body.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
                // Without the true argument Bullet ignores activate on kinematic bodies.
                body.activate(true);
            }
        }
        if ((pending & CHANGED_DAMPING) != 0)
            body.setDamping(m_linearDamping, m_angularDamping);
        if (body.isKinematicObject()) {
            if ((pending & CHANGED_COMPOUND_CHILD) != 0 && updateCompound(body)) {
                refreshPairs = true;
                body.activate(true);
            }
        } else if (becameDynamic || (pending & (CHANGED_COMPOUND_CHILD | CHANGED_CENTER_OF_MASS | CHANGED_DENSITY)) != 0) {
            MotionState* state = motionStateOf(body);
            // Must be read before updateCompound, which overwrites the offset in the motion state.
            // Both the attachments and the body pose are corrected by the difference.
            const btTransform oldOffset = state != nullptr ? state->centerOfMassOffset : btTransform::getIdentity();
            if (updateCompound(body)) {
                m_context->shiftAttachmentsToCenterOfMass(&body, oldOffset);
                refreshPairs = true;
                // If the node moved as well, the pose step below places the body from the node and
                // no shift is needed.
                if ((pending & CHANGED_NODE_MOVED) == 0) {
                    // Keeps the node where it is: body = G * N^-1 again.
                    const btTransform shift = oldOffset * state->centerOfMassOffset.inverse();
                    // The offset is the inverse of the centre's frame: centre y = 1 gives an
                    // offset of -1 and centre y = 2 one of -2. The shift is then -1 + 2 = +1, so
                    // the body origin moves from the old centre to the new one and the node stays
                    // put.
                    body.setWorldTransform(body.getWorldTransform() * shift);
                    // The body's axes may have turned with the principal axes, so the world-space
                    // inertia has to be derived again.
                    body.updateInertiaTensor();
                    body.setInterpolationWorldTransform(body.getInterpolationWorldTransform() * shift);
                }
                body.activate(true);
            }
        } else if ((pending & CHANGED_MASS) != 0 && body.getInvMass() != 0.0f) {
            const float oldMass = 1.0f / body.getInvMass();
            const btVector3& inverse = body.getInvInertiaDiagLocal();
            btVector3 inertia;
            for (int i = 0; i < 3; ++i)
                inertia[i] = inverse[i] != 0.0f ? 1.0f / inverse[i] : 0.0f;
            body.setMassProps(m_mass, inertia * (m_mass / oldMass));
            body.activate(true);
        }
    }
    // Bullet by default multiplies the values of the two bodies in contact, so the root is stored:
    // two bodies set to 0.25 store 0.5 each, and 0.5 x 0.5 gives 0.25 again.
    if ((pending & CHANGED_RESTITUTION) != 0)
        body.setRestitution(std::sqrt(std::max(m_restitution, 0.0f)));
    if ((pending & CHANGED_FRICTION) != 0) {
        // Bullet has one sliding friction value, so the larger of the two settings is used, as a
        // root for the same reason as restitution. Rolling friction is passed on unchanged.
        body.setFriction(std::sqrt(std::max(std::max(m_staticFriction, m_dynamicFriction), 0.0f)));
        body.setRollingFriction(m_rollingFriction);
        if (!isStatic)
            body.activate(true);
    }
    if ((pending & CHANGED_FRICTION_VELOCITY) != 0) {
        applyFrictionVelocity(*this, body, m_frictionVelocity);
        if (!isStatic)
            body.activate(true);
    }
    if ((pending & CHANGED_NODE_MOVED) != 0) {
        const bool kinematic = body.isKinematicObject();
        // A dynamic body whose node was moved is teleported: it arrives at rest, and vehicle
        // contacts from the old place are dropped.
        if (!isStatic && !kinematic) {
            body.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            body.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            m_context->resetVehicleContacts(&body);
        }
        Matrix44 world44;
        updatedWorldMatrix(m_node, world44);
        // A Bullet pose is rigid, so scale is taken out of the node's matrix first.
        MathUtil::orthonormalize(world44);
        const btTransform nodeTransform = bt2ToTransform(world44);
        MotionState* state = motionStateOf(body);
        if (kinematic && (m_flags & TRANSFORM_RESET) == 0 && state != nullptr) {
            // The body follows at the next step, with the velocity of the motion.
            state->graphicsTransform = nodeTransform;
            body.activate(true);
        } else {
            // The motion state turns the node pose into the centre-of-mass pose; without one the
            // two are the same.
            btTransform bodyTransform = nodeTransform;
            if (state != nullptr) {
                state->graphicsTransform = nodeTransform;
                state->getWorldTransform(bodyTransform);
            }
            body.setCenterOfMassTransform(bodyTransform);
            // For a kinematic body the call above leaves the old pose as the interpolation pose,
            // from which Bullet derives the velocity. Setting it to the new pose keeps a jump from
            // turning into a huge speed.
            body.setInterpolationWorldTransform(bodyTransform);
            if (isStatic)
                world.updateSingleAabb(&body);
            else
                body.activate(true);
            refreshPairs = true;
        }
        // Only the dynamic partners of a moved kinematic body wake.
        if (kinematic)
            m_context->wakeJointPartners(&body);
        // The reset holds for one move only; the next move of a kinematic body is followed with
        // velocity again.
        m_flags &= ~TRANSFORM_RESET;
        if (isStatic)
            Bt2PhysicsLog::print(Bt2PhysicsContextManager::getInstance().getLogMask(), 1, "Static actor moved (%s)\n",
                                 m_node->getNodeName());
    }
    if (refreshPairs || (pending & (CHANGED_TRIGGER | CHANGED_TRIGGER_OPTION)) != 0) {
        // Drops the cached contact data of the body's pairs, so that contacts are found afresh for
        // the new pose, shape or filter. A body without a broadphase handle has no pairs to clean.
        if (btOverlappingPairCache* cache = world.getBroadphase()->getOverlappingPairCache())
            if (body.getBroadphaseHandle() != nullptr)
                cache->cleanProxyFromPairs(body.getBroadphaseHandle(), world.getDispatcher());
    }
    if ((pending & (CHANGED_TRIGGER | CHANGED_TRIGGER_OPTION)) != 0) {
        UserData* userData = userDataOf(body);
        if ((m_flags & TRIGGER) != 0) {
            if (userData != nullptr) {
                userData->flags |= UserData::Trigger;
                if ((m_flags & TRIGGER_OPTION) != 0)
                    userData->flags |= UserData::TriggerOption;
                else
                    userData->flags &= ~UserData::TriggerOption;
            }
            // Contacts are still detected but push nothing, which is what lets a trigger report
            // overlaps.
            body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        } else {
            if (userData != nullptr)
                userData->flags &= ~(UserData::Trigger | UserData::TriggerOption);
            body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
    }
    // Reset last: from here on the next markChanged queues the object again.
    m_pendingChanges = 0;
}

Vector3 Bt2PhysicsRBObject::getAngularVelocity() const
{
    // The velocity comes from the values held in the motion state, not from the body; without a
    // body or motion state it is zero.
    const MotionState* state = m_body != nullptr ? motionStateOf(*m_body) : nullptr;
    if (state == nullptr)
        return Vector3();
    return Vector3(state->angularVelocity[0], state->angularVelocity[1], state->angularVelocity[2]);
}

Vector3 Bt2PhysicsRBObject::getVelocityAtWorldPos(const Vector3& point) const
{
    const MotionState* state = m_body != nullptr ? motionStateOf(*m_body) : nullptr;
    if (state == nullptr)
        return Vector3();
    Matrix44 world;
    updatedWorldMatrix(m_node, world);
    // The inverse offset's origin is the centre of mass in node space; the node's matrix takes it
    // to the world.
    const btVector3 local = state->centerOfMassOffset.inverse().getOrigin();
    const btVector3 centre = bt2ToTransform(world) * local;
    // Velocity at a point is v + w x r, with r measured from the centre of mass. Turning at (0, 0,
    // 2) with r = (3, 0, 0) and no linear motion gives (0, 6, 0).
    const btVector3 v = toBullet(getLinearVelocity()) + toBullet(getAngularVelocity()).cross(toBullet(point) - centre);
    return toVector(v);
}

Vector3 Bt2PhysicsRBObject::getVelocityAtLocalPos(const Vector3& point) const
{
    const MotionState* state = m_body != nullptr ? motionStateOf(*m_body) : nullptr;
    if (state == nullptr)
        return Vector3();
    Matrix44 world;
    updatedWorldMatrix(m_node, world);
    const btVector3 centre = state->centerOfMassOffset.inverse().getOrigin();
    // Both points are in node space, so their difference needs only the basis, not the
    // translation.
    const btVector3 r = bt2ToTransform(world).getBasis() * (toBullet(point) - centre);
    return toVector(toBullet(getLinearVelocity()) + toBullet(getAngularVelocity()).cross(r));
}

bool Bt2PhysicsRBObject::isSleeping() const
{
    if (m_body == nullptr)
        return true;
    const int state = m_body->getActivationState();
    // A body that merely wants to sleep (WANTS_DEACTIVATION) still counts as awake, and an object
    // without a body as asleep.
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

float Bt2PhysicsRBObject::getVolume() const
{
    if (m_context == nullptr || m_body == nullptr)
        return 0.0f;
    const btCollisionShape* shape = m_body->getCollisionShape();
    if (shape->getShapeType() != CompoundType)
        return unscaledVolume(shape);
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    float volume = 0.0f;
    // Scaled hulls count with the volume of their unscaled source, and shapes that are not such
    // hulls add 0.
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        volume += unscaledVolume(compound->getChildShape(i));
    return volume;
}

// Sums the child hulls' masses and centres, builds the inertia about the common centre, turns it
// to its principal axes and moves the child shapes into that frame. A null children array means
// that every shape belongs to the root. On false neither the shape nor the result has been
// touched.
bool Bt2PhysicsRBObject::computeCompoundMassProperties(IPhysicsNode* root, IPhysicsNode* const* children,
                                                       btCollisionShape* shape, MassProperties& result)
{
    struct Scratch
    {
        btTransform transform;
        float mass;
        btVector3 centre;
        btMatrix3x3 inertia;
        bool used;
    };
    // Main thread only, never re-entered: the computation allocates nothing.
    static Scratch scratch[Bt2ScenegraphPhysicsContext::MaxCompoundChildren];

    Matrix44 rootWorld;
    updatedWorldMatrix(root, rootWorld);
    Matrix44 rootInverse;
    // A root that cannot be inverted (zero scale) has no frame to place children in.
    if (!MathUtil::invertAffineMatrix(rootInverse, rootWorld))
        return false;
    auto* compound = static_cast<btCompoundShape*>(shape);
    const int count = std::min(compound->getNumChildShapes(), static_cast<int>(Bt2ScenegraphPhysicsContext::MaxCompoundChildren));
    PhysicsObject* rootObject = root->getNodePhysicsObject();
    const bool densityFromRoot = children == nullptr || (root->getNodeClassMask() & LodTransformClassBit) != 0;

    float total = 0.0f;
    btVector3 weighted(0.0f, 0.0f, 0.0f);
    btVector3 centreSum(0.0f, 0.0f, 0.0f);
    int used = 0;
    for (int i = 0; i < count; ++i) {
        Scratch& entry = scratch[i];
        IPhysicsNode* child = children != nullptr ? children[i] : nullptr;
        // A gap in the children list is skipped: it adds no mass and its shape keeps its
        // transform.
        entry.used = children == nullptr || child != nullptr;
        if (!entry.used)
            continue;
        // child is not null here: without a children list densityFromRoot is true, and gaps were
        // skipped above.
        const PhysicsObject* densityObject = densityFromRoot ? rootObject : child->getNodePhysicsObject();
        const float density = densityObject != nullptr && densityObject->isRigidBody()
                                  ? static_cast<const Bt2PhysicsRBObject*>(densityObject)->getDensity()
                                  : 1.0f;
        const ConvexShapeInfo* info = convexInfoOf(compound->getChildShape(i));
        const float volume = info != nullptr ? info->volume : 0.0f;
        // Capped, so that the sum over the parts stays finite.
        entry.mass = std::min(volume * density, MaxMass);
        entry.centre = info != nullptr ? btVector3(info->centerOfMass[0], info->centerOfMass[1], info->centerOfMass[2])
                                       : btVector3(0.0f, 0.0f, 0.0f);
        // The record's tensor is multiplied by the mass, so it has to be stored per unit of mass.
        if (info != nullptr)
            entry.inertia = btMatrix3x3(info->inertia[0], info->inertia[1], info->inertia[2], info->inertia[3],
                                        info->inertia[4], info->inertia[5], info->inertia[6], info->inertia[7],
                                        info->inertia[8]) *
                            entry.mass;
        else
            entry.inertia.setValue(0, 0, 0, 0, 0, 0, 0, 0, 0);
        entry.transform = childTransform(root, child, rootInverse);
        const btVector3 placed = entry.transform(entry.centre);
        total += entry.mass;
        weighted += placed * entry.mass;
        centreSum += placed;
        ++used;
    }
    float mass = total;
    btVector3 centre;
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    btVector3 moments;
    btMatrix3x3 rotation = btMatrix3x3::getIdentity();
    if (total > 0.0f) {
        // The mass-weighted mean: masses 1 and 3 at x = 0 and x = 4 give a centre at x = 3.
        centre = weighted / total;
        for (int i = 0; i < count; ++i) {
            const Scratch& entry = scratch[i];
            if (!entry.used)
                continue;
            const btMatrix3x3& basis = entry.transform.getBasis();
            const btVector3 r = entry.transform(entry.centre) - centre;
            btMatrix3x3 shift;
            // The parallel axis term, |r|² times identity minus r times its transpose. In the
            // example above r is -3 and 1, so 1 x 9 + 3 x 1 = 12 is added about y and z, and
            // nothing about x.
            shift.setValue(r.dot(r) - r.x() * r.x(), -r.x() * r.y(), -r.x() * r.z(), -r.y() * r.x(),
                           r.dot(r) - r.y() * r.y(), -r.y() * r.z(), -r.z() * r.x(), -r.z() * r.y(),
                           r.dot(r) - r.z() * r.z());
            // Turns the child's tensor into the root's axes before it is summed.
            const btMatrix3x3 rotated = basis * entry.inertia * basis.transpose();
            for (int row = 0; row < 3; ++row)
                tensor[row] += rotated[row] + shift[row] * entry.mass;
        }
        if (rootObject != nullptr && rootObject->hasFlags(CENTER_OF_MASS) && rootObject->isRigidBody())
            centre = toBullet(static_cast<Bt2PhysicsRBObject*>(rootObject)->getCenterOfMass());
        // Bullet takes only a diagonal inertia, so the body frame is turned to the axes in which
        // the tensor is diagonal. The moments are then read off the diagonal.
        tensor.diagonalize(rotation, 0.00001f, 20);
        moments = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
    } else {
        // Flat hulls only: a finite body at the children's mean with the mass floor.
        centre = used > 0 ? centreSum / static_cast<float>(used) : btVector3(0.0f, 0.0f, 0.0f);
        if (rootObject != nullptr && rootObject->hasFlags(CENTER_OF_MASS) && rootObject->isRigidBody())
            centre = toBullet(static_cast<Bt2PhysicsRBObject*>(rootObject)->getCenterOfMass());
        // With mass 0 Bullet would make the body static.
        mass = MinMass;
        moments = btVector3(MinMomentFloor, MinMomentFloor, MinMomentFloor);
    }
    const btTransform principal(rotation, centre);
    // Maps root space to the body's centre-of-mass space; the motion state and the child shapes
    // must both use this same offset.
    const btTransform offset = principal.inverse();
    if (rootObject != nullptr && rootObject->isRigidBody() && rootObject->hasFlags(MASS) && mass > 0.0f) {
        const float explicitMass = static_cast<Bt2PhysicsRBObject*>(rootObject)->getMass();
        // Moments grow in proportion to mass, so the density-based ones are scaled by the same
        // factor.
        moments *= explicitMass / mass;
        mass = explicitMass;
    }
    if (mass > MaxMass) {
        moments *= MaxMass / mass;
        mass = MaxMass;
    }
    const float largest = std::max(moments.x(), std::max(moments.y(), moments.z()));
    // Keeps the largest moment at no more than 80 times the smallest: (160, 1, 160) has a floor of
    // 160 / 80 = 2 and becomes (160, 2, 160). For very small bodies the fixed floor of 0.0005
    // takes over.
    const float floor = std::max(largest / MomentRatio, MinMomentFloor);
    for (int i = 0; i < 3; ++i)
        moments[i] = std::max(moments[i], floor);
    // The false argument puts off the bounds update, which is done once after the loop instead of
    // per child.
    for (int i = 0; i < count; ++i)
        if (scratch[i].used)
            compound->updateChildTransform(i, offset * scratch[i].transform, false);
    compound->recalculateLocalAabb();
    if (rootObject != nullptr && rootObject->isRigidBody())
        static_cast<Bt2PhysicsRBObject*>(rootObject)->storeComputedMass(mass, toVector(centre));
    result.offset = offset;
    result.mass = mass;
    result.inertia = moments;
    return true;
}

void Bt2PhysicsRBObject::placeKinematicCompoundChildren(IPhysicsNode* root, IPhysicsNode* const* children,
                                                        btCollisionShape* shape)
{
    Matrix44 rootWorld;
    updatedWorldMatrix(root, rootWorld);
    Matrix44 rootInverse;
    if (!MathUtil::invertAffineMatrix(rootInverse, rootWorld))
        return;
    auto* compound = static_cast<btCompoundShape*>(shape);
    // A kinematic body needs no mass properties, so the children are placed directly in the root's
    // space, without a centre-of-mass offset.
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        IPhysicsNode* child = children != nullptr ? children[i] : nullptr;
        if (children != nullptr && child == nullptr)
            continue;
        compound->updateChildTransform(i, childTransform(root, child, rootInverse), false);
    }
    compound->recalculateLocalAabb();
}

bool Bt2PhysicsRBObject::updateCompound(btRigidBody& body)
{
    const UserData* userData = userDataOf(body);
    MotionState* state = motionStateOf(body);
    // Only compounds with a root node and a motion state that are not static can be rebuilt; false
    // leaves the body unchanged.
    if (userData == nullptr || (userData->flags & UserData::HasNode) == 0 ||
        body.getCollisionShape()->getShapeType() != CompoundType || state == nullptr ||
        (body.isStaticObject() && !body.isKinematicObject()))
        return false;
    IPhysicsNode* root = userData->node;
    PhysicsObject* rootObject = root->getNodePhysicsObject();
    if (rootObject == nullptr || !rootObject->isRigidBody())
        return false;
    IPhysicsNode* list[Bt2ScenegraphPhysicsContext::MaxCompoundChildren] = {};
    IPhysicsNode* const* children = nullptr;
    const bool perChild = (userData->flags & UserData::EntryPerChild) != 0;
    // The entries are passed on when they name the nodes of the single shapes, or when the only
    // shape comes from a node other than the root. Otherwise children stays null and all shapes
    // count as the root's.
    if (perChild || (userData->entries.size() == 1 && userData->entries[0].node != root)) {
        const size_t n = std::min(userData->entries.size(), size_t(Bt2ScenegraphPhysicsContext::MaxCompoundChildren));
        for (size_t i = 0; i < n; ++i)
            list[i] = userData->entries[i].node;
        children = list;
    }
    if (body.isKinematicObject()) {
        placeKinematicCompoundChildren(root, children, body.getCollisionShape());
        return true;
    }
    MassProperties properties;
    if (!computeCompoundMassProperties(root, children, body.getCollisionShape(), properties))
        return false;
    body.setMassProps(properties.mass, properties.inertia);
    // Only the mass, the child placement and the offset are new at this point. The body's pose
    // still fits the old offset, so the caller has to shift it or set it from the node.
    state->centerOfMassOffset = properties.offset;
    return true;
}

uint32_t Bt2PhysicsRBObject::getCombinedCollisionMask(const Bt2PhysicsRBObject& object, const btRigidBody& body)
{
    const UserData* userData = userDataOf(body);
    if (userData != nullptr && (userData->flags & UserData::EntryPerChild) != 0) {
        // One body has one filter, so it takes the union of its children's masks: 0x1 and 0x4 give
        // 0x5.
        uint32_t mask = 0;
        for (const UserData::ChildEntry& entry : userData->entries)
            mask |= entry.collisionMask;
        return mask;
    }
    return object.hasFlags(COLLISION) ? object.getCollisionMask() : 0u;
}

namespace
{
void storeFilterWord(btRigidBody& body, uint32_t word)
{
    if (btBroadphaseProxy* proxy = body.getBroadphaseHandle()) {
        // The low half of the word is the group and the high half the mask: 0x00030001 gives group
        // 1 and mask 3. A body without a proxy stores nothing.
        proxy->m_collisionFilterGroup = static_cast<int16_t>(word & 0xffffu);
        proxy->m_collisionFilterMask = static_cast<int16_t>(word >> 16);
    }
}
} // namespace

void Bt2PhysicsRBObject::applyCollisionMask(const Bt2PhysicsRBObject& object, btRigidBody& body, uint32_t mask)
{
    const bool enabled = object.hasFlags(COLLISION);
    const uint32_t value = enabled ? mask : 0u;
    UserData* userData = userDataOf(body);
    if (userData != nullptr && (userData->flags & UserData::EntryPerChild) != 0) {
        // Only this node's entry changes, but the word is rebuilt from all entries, so turning
        // collision off for one child leaves the others colliding.
        uint32_t word = 0;
        for (UserData::ChildEntry& entry : userData->entries) {
            if (entry.node == object.getNode())
                entry.collisionMask = value;
            word |= entry.collisionMask;
        }
        storeFilterWord(body, word);
        return;
    }
    if (userData != nullptr && (userData->flags & UserData::HasEntries) != 0 && userData->entries.size() == 1)
        userData->entries[0].collisionMask = value;
    storeFilterWord(body, enabled ? object.getCollisionMask() : 0u);
}

void Bt2PhysicsRBObject::applyFrictionVelocity(const Bt2PhysicsRBObject& object, btRigidBody& body, float velocity)
{
    UserData* userData = userDataOf(body);
    bool any = velocity != 0.0f;
    if (userData != nullptr && (userData->flags & UserData::EntryPerChild) != 0) {
        // The whole body needs the callback as long as one child has a friction velocity, so the
        // answer is collected over all entries.
        any = false;
        for (UserData::ChildEntry& entry : userData->entries) {
            if (entry.node == object.getNode())
                entry.frictionVelocity = velocity;
            any = any || entry.frictionVelocity != 0.0f;
        }
    } else if (userData != nullptr && (userData->flags & UserData::HasEntries) != 0 && !userData->entries.empty()) {
        userData->entries[0].frictionVelocity = velocity;
    }
    if (any) {
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // The velocity travels in the x component, marked by its own mode. Bullet drops the mode
        // for the vector (1, 1, 1); the zeros in y and z prevent that even for a velocity of 1.
        body.setAnisotropicFriction(btVector3(velocity, 0.0f, 0.0f), Bt2FrictionVelocityMode);
    } else {
        const int type = body.getCollisionShape()->getShapeType();
        // Triangle meshes keep the callback flag whatever their velocity is; other shapes lose it
        // here.
        if (type != TriangleMeshType && type != ScaledTriangleMeshType)
            body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        body.setAnisotropicFriction(btVector3(1.0f, 1.0f, 1.0f), 0);
    }
}
