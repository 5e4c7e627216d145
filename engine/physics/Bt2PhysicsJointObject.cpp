/*
 * Ties a scene node to a six-axis Bullet joint between two rigid bodies, or between one body and
 * the world. Limits, drive and break settings are stored first, and createConstraint turns the
 * limits and break force into a Bt2D6Joint in the context's world. If one side is static, the
 * object listens to its node: a move queues one update with the context, and updateFrameFromNode
 * then rewrites the static side's frame. Removal and destruction stop the listening before they
 * drop the constraint.
 */
#include "engine/physics/Bt2PhysicsJointObject.h"

#include "base/math/MathUtil.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsJoints.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsNode.h"

#include <algorithm>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;
constexpr uint32_t MaxSolverIterations = 30;

const Matrix44& worldOf(IPhysicsNode* node)
{
    // A dirty matrix is brought up to date first, otherwise joint frames would be built from an
    // old pose.
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    return node->getNodeWorldMatrix();
}

Bt2PhysicsRBObject* rigidBodyOf(const IPhysicsNode* node)
{
    PhysicsObject* object = node != nullptr ? node->getNodePhysicsObject() : nullptr;
    return object != nullptr && object->isRigidBody() ? static_cast<Bt2PhysicsRBObject*>(object) : nullptr;
}

bool isInvertible(const Matrix44& matrix)
{
    Matrix44 inverse;
    return MathUtil::invertAffineMatrix(inverse, matrix);
}
} // namespace

Bt2PhysicsJointObject::Bt2PhysicsJointObject(IPhysicsNode* node) : Bt2ContextPhysicsObject(CONTEXT_OBJECT | JOINT), m_node(node)
{
}

Bt2PhysicsJointObject::~Bt2PhysicsJointObject()
{
    // Listening ends first, so no node change can queue a new update after the pending one is
    // withdrawn.
    stopListening();
    destroyConstraint();
}

std::unique_ptr<PhysicsObject> Bt2PhysicsJointObject::clone(IPhysicsNode* node) const
{
    auto copy = std::make_unique<Bt2PhysicsJointObject>(node);
    // The copy takes settings but no constraint, context or listener, so the state bits are
    // cleared to match.
    copy->m_flags = (m_flags & ~(StateMask | CONTEXT_OBJECT)) | CONTEXT_OBJECT | JOINT;
    copy->m_projectionDistance = m_projectionDistance;
    copy->m_projectionAngle = m_projectionAngle;
    copy->m_driveForceLimit = m_driveForceLimit;
    copy->m_driveSpring = m_driveSpring;
    copy->m_driveDamping = m_driveDamping;
    copy->m_breakForce = m_breakForce;
    copy->m_breakTorque = m_breakTorque;
    for (uint32_t i = 0; i < NumAxes; ++i) {
        copy->m_rotationLimits[i] = m_rotationLimits[i];
        copy->m_translationLimits[i] = m_translationLimits[i];
    }
    return copy;
}

void Bt2PhysicsJointObject::stopListening()
{
    if (m_listening && m_node != nullptr)
        m_node->removeNodeTransformListener(this);
    m_listening = false;
}

void Bt2PhysicsJointObject::destroyConstraint()
{
    if (m_context == nullptr)
        return;
    // A frame update queued for this object must not outlive it.
    if (m_framePending)
        m_context->unqueueJointUpdate(this);
    if (m_constraint != nullptr && (m_flags & StateMask) != 0)
        m_context->destroyJointObjectConstraint(this);
    m_constraint = nullptr;
}

void Bt2PhysicsJointObject::removeFromContext()
{
    stopListening();
    destroyConstraint();
    m_framePending = false;
    Bt2ContextPhysicsObject::removeFromContext();
}

void Bt2PhysicsJointObject::onWorldTransformationDirty(ScenegraphNode*, uint32_t source)
{
    // m_framePending keeps the object in the queue at most once: five moves before the next update
    // queue it a single time.
    if (source == 1 || m_context == nullptr || m_framePending)
        return;
    m_framePending = true;
    m_context->queueJointUpdate(this);
}

// Every failing return comes before the joint is allocated, so a false result leaves no joint
// behind. Between two successful calls removeFromContext must run, since the old joint and
// listener are not released here.
bool Bt2PhysicsJointObject::createConstraint(Bt2ScenegraphPhysicsContext* context, IPhysicsNode* nodeA,
                                             IPhysicsNode* nodeB)
{
    m_context = context;
    m_framePending = false;
    const Bt2PhysicsRBObject* objectA = rigidBodyOf(nodeA);
    const Bt2PhysicsRBObject* objectB = rigidBodyOf(nodeB);
    btRigidBody* bodyA = objectA != nullptr ? objectA->getBody() : nullptr;
    btRigidBody* bodyB = objectB != nullptr ? objectB->getBody() : nullptr;
    uint32_t iterations = 0;
    if (objectA != nullptr)
        iterations = objectA->getSolverIterationCount();
    if (objectB != nullptr)
        iterations = std::max(iterations, objectB->getSolverIterationCount());
    if (bodyA == nullptr && bodyB == nullptr)
        return false;

    // A node at zero scale has no frame to join at.
    const Matrix44& jointWorld = worldOf(m_node);
    if (!isInvertible(jointWorld))
        return false;
    btTransform frameA = bt2ToTransform(jointWorld);
    if (bodyA != nullptr) {
        // For the direct parent the local matrix already is the joint's pose relative to A, which
        // spares an inversion and its rounding.
        if (nodeA == m_node->getParentNode()) {
            if (!isInvertible(worldOf(nodeA)))
                return false;
            frameA = bt2ToTransform(m_node->getNodeLocalMatrix());
        } else if (!Bt2JointRules::relativeTransform(worldOf(nodeA), jointWorld, frameA)) {
            return false;
        }
        frameA = Bt2JointRules::toBodySpace(*bodyA, frameA);
    }
    btTransform frameB = bt2ToTransform(jointWorld);
    if (bodyB != nullptr) {
        // The inverse of B's local matrix is the joint's pose seen from B when B's node is a
        // direct child of the joint node.
        Matrix44 inverse;
        if (!MathUtil::invertAffineMatrix(inverse, nodeB->getNodeLocalMatrix()))
            return false;
        frameB = Bt2JointRules::toBodySpace(*bodyB, bt2ToTransform(inverse));
    }
    // Bullet's shared fixed body stands in for a missing side. It sits at the origin, so that side
    // keeps the joint's world pose as its frame.
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    btRigidBody& a = bodyA != nullptr ? *bodyA : fixed;
    btRigidBody& b = bodyB != nullptr ? *bodyB : fixed;
    auto* joint = new Bt2D6Joint(a, b, frameA, frameB);
    auto* userData = new UserData;
    userData->flags = UserData::HasNode;
    userData->node = m_node;
    joint->setUserConstraintPtr(userData);
    for (uint32_t axis = 0; axis < NumAxes; ++axis) {
        const Limit& rotation = m_rotationLimits[axis];
        Bt2JointRules::setRotationLimit(*joint, axis, rotation.enabled, rotation.min, rotation.max);
        const Limit& translation = m_translationLimits[axis];
        Bt2JointRules::setTranslationLimit(*joint, axis, translation.enabled, translation.min, translation.max);
    }
    // Scene joints are never reported; their breaking impulse is taken per 1/60 s.
    if ((m_flags & BREAKABLE) != 0)
        joint->setBreakingImpulseThreshold(m_breakForce * BreakImpulsePerForce);
    Bt2World& world = *context->getWorld();
    // Old ignore entries for this pair are cleared before the joint is added; afterwards this
    // could undo the collision switch-off that the true argument asks for.
    a.setIgnoreCollisionCheck(&b, false);
    b.setIgnoreCollisionCheck(&a, false);
    world.addConstraint(joint, true);
    // The larger body count is capped at 30 but does not fall below the world's own. With a world
    // at 10, counts of 4 and 50 give 30, while 4 and 6 give 10.
    if (iterations > 0)
        joint->setOverrideNumSolverIterations(std::max(world.getSolverInfo().m_numIterations,
                                                       static_cast<int>(std::min(iterations, MaxSolverIterations))));
    m_constraint = joint;
    if (a.isStaticObject() || b.isStaticObject()) {
        m_node->addNodeTransformListener(this);
        m_listening = true;
    }
    return true;
}

void Bt2PhysicsJointObject::updateFrameFromNode()
{
    // Cleared before the early returns, so a later node change can queue an update again.
    m_framePending = false;
    if (m_constraint == nullptr)
        return;
    // One frame is rewritten, A's when both sides are static.
    const bool sideA = m_constraint->getRigidBodyA().isStaticObject();
    const btRigidBody& body = sideA ? m_constraint->getRigidBodyA() : m_constraint->getRigidBodyB();
    const Matrix44& jointWorld = worldOf(m_node);
    // The world pose stands for the fixed body or a body without a node. If the relative pose
    // cannot be computed, the joint keeps its previous frame.
    btTransform frame = bt2ToTransform(jointWorld);
    const auto* userData = static_cast<const UserData*>(body.getUserPointer());
    if (&body != &btTypedConstraint::getFixedBody() && userData != nullptr &&
        (userData->flags & UserData::HasNode) != 0 && userData->node != nullptr &&
        !Bt2JointRules::relativeTransform(worldOf(userData->node), jointWorld, frame))
        return;
    (sideA ? m_constraint->frameInA : m_constraint->frameInB) = frame;
}

// An axis out of range is ignored, here and in the setters below. They change the stored limits,
// which createConstraint passes to the joint, and do not touch an existing one.
void Bt2PhysicsJointObject::setRotationLimitMin(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].min = value;
}

void Bt2PhysicsJointObject::setRotationLimitMax(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].max = value;
}

void Bt2PhysicsJointObject::setRotationLimitEnabled(uint32_t axis, bool on)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].enabled = on;
}

void Bt2PhysicsJointObject::setTranslationLimitMin(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_translationLimits[axis].min = value;
}

void Bt2PhysicsJointObject::setTranslationLimitMax(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_translationLimits[axis].max = value;
}

// Switching a limit off keeps its range, so switching it on again brings back the same min and
// max.
void Bt2PhysicsJointObject::setTranslationLimitEnabled(uint32_t axis, bool on)
{
    if (axis < NumAxes)
        m_translationLimits[axis].enabled = on;
}
