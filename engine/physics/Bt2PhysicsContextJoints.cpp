// Joints: the limit and drive rules, script joints by id, the joint commands, scene-joint
// constraints and what the bodies' lists keep of both.
#include "base/math/MathUtil.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/Bt2PhysicsJoints.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsNode.h"

#include <algorithm>
#include <cmath>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Description = Context::JointDescription;
using UserData = Context::TransformUserData;

constexpr uint32_t JointKind = 4;
// Set beside JointKind in the same word, giving 0x104, so a record tells its kind and whether its
// removal has begun.
constexpr uint32_t RemovalPending = 0x100;
constexpr uint32_t BreakableGrowth = 16;
constexpr uint32_t MaxSolverIterations = 30;

// Bullet's shared fixed body takes the side of a joint that has no body. Joints share it, so it is
// told apart by address and kept out of waking and of the per-body lists.
bool isFixed(const btRigidBody& body) { return &body == &btTypedConstraint::getFixedBody(); }

void wakeUnlessFixed(btRigidBody& body)
{
    if (!isFixed(body))
        body.activate(false);
}

// Null for a missing node, a node without a physics object and an object of another type; the type
// test is what permits the cast.
Bt2PhysicsRBObject* rigidBodyOf(const IPhysicsNode* node)
{
    PhysicsObject* object = node != nullptr ? node->getNodePhysicsObject() : nullptr;
    return object != nullptr && object->isRigidBody() ? static_cast<Bt2PhysicsRBObject*>(object) : nullptr;
}

const UserData* userDataOf(const btRigidBody& body) { return static_cast<const UserData*>(body.getUserPointer()); }

const Matrix44& worldOf(IPhysicsNode* node)
{
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    return node->getNodeWorldMatrix();
}

// Rows 0 to 2 of a node's world matrix are its axes: a world point or direction into the
// node's space, the rotation taken as orthonormal.
Vector3 pointToNode(const Matrix44& world, const Vector3& p)
{
    // Multiplying by the axes inverts the rotation without a matrix inversion; a scale in the
    // matrix would not be divided out. A point at x 12 seen from an unrotated node at x 10 becomes
    // 2.
    const Vector3 d(p.x - world.m[12], p.y - world.m[13], p.z - world.m[14]);
    return Vector3(world.m[0] * d.x + world.m[1] * d.y + world.m[2] * d.z,
                   world.m[4] * d.x + world.m[5] * d.y + world.m[6] * d.z,
                   world.m[8] * d.x + world.m[9] * d.y + world.m[10] * d.z);
}

// Like pointToNode without the translation, since a direction has no place.
Vector3 directionToNode(const Matrix44& world, const Vector3& d)
{
    return Vector3(world.m[0] * d.x + world.m[1] * d.y + world.m[2] * d.z,
                   world.m[4] * d.x + world.m[5] * d.y + world.m[6] * d.z,
                   world.m[8] * d.x + world.m[9] * d.y + world.m[10] * d.z);
}

void copyTo(float out[3], const Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Vector3 vectorOf(const float v[3]) { return Vector3(v[0], v[1], v[2]); }

float component(const Vector3& v, uint32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Fills the gap with the last item, so the order of a list is not kept. A list that runs empty
// loses its map entry. Both change what a caller may be walking, so loops that lead here work on
// the copies from getBodyJoints and getBodyJointIds.
template <typename T> void eraseFromList(std::map<const btRigidBody*, std::vector<T>>& lists, const btRigidBody* body, T item)
{
    const auto it = lists.find(body);
    if (it == lists.end())
        return;
    std::vector<T>& list = it->second;
    const auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end()) {
        *found = list.back();
        list.pop_back();
    }
    if (list.empty())
        lists.erase(it);
}
} // namespace

namespace Bt2JointRules
{
void setTranslationLimit(Bt2D6Joint& joint, uint32_t axis, bool enabled, float min, float max)
{
    if (axis > 2)
        return;
    // An axis that is not limited is stored as an inverted range, lower 1 above upper -1. An
    // enabled limit whose min exceeds its max is passed on inverted as well.
    float lower = 1.0f;
    float upper = -1.0f;
    if (enabled) {
        lower = min;
        upper = max;
        // A very narrow range becomes one value, its midpoint, which locks the axis there instead
        // of leaving two stops almost touching.
        if (max >= min && max < min + LockedTranslationRange)
            lower = upper = (min + max) / 2.0f;
    }
    joint.linear.lowerLimit[axis] = lower;
    joint.linear.upperLimit[axis] = upper;
}

// Stores the limits with the opposite sense of rotation, so the ends are negated and change
// places: min -0.5 and max 1 become lo -1 and hi 0.5.
void setRotationLimit(Bt2D6Joint& joint, uint32_t axis, bool enabled, float min, float max)
{
    if (axis > 2)
        return;
    float lo = 1.0f;
    float hi = -1.0f;
    if (enabled) {
        lo = -max;
        hi = -min;
        if (max >= min) {
            // Brings the ends within one turn, which can put hi below lo; a turn is then added to
            // restore the order. With min -7 and max -6, lo is 6 and hi first becomes 0.717, then
            // 7 again. Inverted input skips this and stays inverted.
            lo = std::fmod(lo, TwoPi);
            hi = std::fmod(hi, TwoPi);
            if (hi < lo)
                hi += TwoPi;
            if (hi < lo + LockedRotationRange)
                lo = hi = (lo + hi) / 2.0f;
        }
    }
    joint.angular[axis].loLimit = lo;
    joint.angular[axis].hiLimit = hi;
}

// Turns spring and damping into the ERP and CFM of a soft stop for a step of length h. With h
// 0.01, spring 1000 and damping 10, stiff is 20, which gives an ERP of 0.5 and a CFM of 5. The
// values count through the flag bits, so they are set along with them.
void setLimitSpring(Bt2D6Joint& joint, bool translation, uint32_t axis, float spring, float damping, float h,
                    bool clearWhenOff)
{
    if (axis > 2)
        return;
    // The flag bits number the translation axes 0 to 2 and the rotation axes 3 to 5.
    const uint32_t j = translation ? axis : axis + 3;
    const uint32_t bits = Bt2D6Joint::stopCfmBit(j) | Bt2D6Joint::stopErpBit(j);
    const float stiff = h * spring + damping;
    // Written as negations so that a NaN also ends here, before the divisions. Clearing the bits
    // takes the joint back to stops without their own factors; the stored numbers remain, but are
    // no longer flagged.
    if (!(spring > 0.0f) || !(stiff > 0.0f)) {
        if (clearWhenOff && !(spring > 0.0f))
            joint.flags &= ~bits;
        return;
    }
    const float erp = h * spring / stiff;
    const float cfm = 1.0f / (h * stiff);
    joint.flags |= bits;
    if (translation) {
        joint.linear.stopERP[axis] = erp;
        joint.linear.stopCFM[axis] = cfm;
    } else {
        joint.angular[axis].stopERP = erp;
        joint.angular[axis].stopCFM = cfm;
    }
}

void setLimitForceLimit(Bt2D6Joint& joint, bool translation, uint32_t axis, float force, float h)
{
    if (axis > 2)
        return;
    // A negative force means no bound, while zero is a real bound of zero. Other forces become the
    // impulse of one step: 500 at h 0.01 gives 5.
    const float impulse = force < 0.0f ? Bt2D6Joint::Unbounded : h * force;
    if (translation)
        joint.linear.maxLimitImpulse[axis] = impulse;
    else
        joint.angular[axis].maxLimitImpulse = impulse;
}

void setVelocityDrive(Bt2D6Joint& joint, bool translation, uint32_t axis, float targetVelocity, float forceLimit)
{
    if (axis > 2)
        return;
    if (translation) {
        joint.linear.enableMotor[axis] = true;
        joint.linear.targetVelocity[axis] = targetVelocity;
        // The drive's limit is stored as a force, unlike the limit impulses of setLimitForceLimit,
        // which are multiplied by the step.
        joint.linear.maxMotorForce[axis] = forceLimit;
        joint.linear.motorERP[axis] = 0.9f;
    } else {
        Bt2D6Joint::AngularLimit& limit = joint.angular[axis];
        limit.enableMotor = true;
        limit.targetVelocity = targetVelocity;
        limit.maxMotorForce = forceLimit;
        limit.motorERP = 0.9f;
    }
}

// Turns the axis motor into a servo that seeks a target. targetVelocity is left alone, so a value
// written by setVelocityDrive stays, while the force limit is replaced.
void setPositionDrive(Bt2D6Joint& joint, bool translation, uint32_t axis, float target, float spring, float damping,
                      float forceLimit, float h)
{
    if (axis > 2)
        return;
    const float stiff = h * spring + damping;
    // Without spring and damping there are no factors to give; the drive keeps its defaults.
    const bool factors = stiff > 0.0f;
    const float erp = factors ? spring / stiff : 0.0f;
    const float cfm = factors ? 1.0f / (h * stiff) : 0.0f;
    if (translation) {
        joint.linear.enableMotor[axis] = true;
        joint.linear.servoMotor[axis] = true;
        joint.linear.servoTarget[axis] = target;
        joint.linear.maxMotorForce[axis] = forceLimit;
        if (factors) {
            joint.linear.motorERP[axis] = erp;
            joint.linear.motorCFM[axis] = cfm;
        }
    } else {
        Bt2D6Joint::AngularLimit& limit = joint.angular[axis];
        limit.enableMotor = true;
        limit.servoMotor = true;
        limit.servoTarget = target;
        limit.maxMotorForce = forceLimit;
        if (factors) {
            limit.motorERP = erp;
            limit.motorCFM = cfm;
        }
    }
}

// Builds a joint frame with the axis as x, the normal as y and their cross product as z. Nothing
// is normalised, so both inputs must be unit vectors at right angles for the basis to be a
// rotation. Axis (1, 0, 0) with normal (0, 1, 0) gives the identity.
btTransform frameFrom(const Vector3& axis, const Vector3& normal, const Vector3& position)
{
    const btVector3 x(axis.x, axis.y, axis.z);
    const btVector3 y(normal.x, normal.y, normal.z);
    const btVector3 z = x.cross(y);
    // The matrix constructor takes its numbers row by row, so the three vectors are interleaved to
    // become the columns.
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, btVector3(position.x, position.y, position.z));
}

namespace
{
const btTransform* centerOfMassOffsetOf(const btRigidBody& body)
{
    // For these bodies, and for those without a DynamicMotionState, there is no offset: node space
    // and body space are treated as the same.
    if (isFixed(body) || (body.isStaticObject() && !body.isKinematicObject()))
        return nullptr;
    const auto* state = dynamic_cast<const Context::DynamicMotionState*>(body.getMotionState());
    return state != nullptr ? &state->centerOfMassOffset : nullptr;
}
} // namespace

// Joint frames are given relative to the node, while Bullet wants them relative to the centre of
// mass. toNodeSpace is the exact inverse, so a frame can be taken to node space, edited and
// brought back.
btTransform toBodySpace(const btRigidBody& body, const btTransform& frame)
{
    const btTransform* offset = centerOfMassOffsetOf(body);
    return offset != nullptr ? *offset * frame : frame;
}

btTransform toNodeSpace(const btRigidBody& body, const btTransform& frame)
{
    const btTransform* offset = centerOfMassOffsetOf(body);
    return offset != nullptr ? offset->inverse() * frame : frame;
}

// The child's transform as seen from the parent. When the parent's matrix cannot be inverted, it
// returns false and leaves result untouched.
bool relativeTransform(const Matrix44& parent, const Matrix44& child, btTransform& result)
{
    Matrix44 inverse;
    if (!MathUtil::invertAffineMatrix(inverse, parent))
        return false;
    Matrix44 relative;
    MathUtil::multiplyAffineMatrix(relative, inverse, child);
    result = bt2ToTransform(relative);
    return true;
}
} // namespace Bt2JointRules

uint32_t Context::createJoint(uint32_t flags, IPhysicsNode* nodeA, IPhysicsNode* nodeB, int32_t bodyIdA,
                              int32_t bodyIdB, IJointBreakReport* breakReport, const Vector3& positionA,
                              const Vector3& positionB, const Vector3& normalA, const Vector3& normalB,
                              const Vector3& axisA, const Vector3& axisB, float zRotationXOffset, float breakForce,
                              const Vector3& rotationLimitMin, const Vector3& rotationLimitMax,
                              const Vector3& rotationLimitSpring, const Vector3& rotationLimitDamping,
                              const Vector3& rotationLimitForceLimit, const Vector3& translationLimitMin,
                              const Vector3& translationLimitMax, const Vector3& translationLimitSpring,
                              const Vector3& translationLimitDamping, const Vector3& translationLimitForceLimit,
                              const Vector3& linearDriveSpring, const Vector3& linearDriveDamping,
                              const Vector3& linearDriveForceLimit, const Vector3& linearDriveTargetPosition,
                              const Vector3& linearDriveTargetVelocity, const Vector3& angularDriveSpring,
                              const Vector3& angularDriveDamping, const Vector3& angularDriveForceLimit,
                              const Vector3& angularDriveTargetPosition, const Vector3& angularDriveTargetVelocity)
{
    Simulation& simulation = *m_simulation;
    Description d;
    d.id = ++simulation.jointIds;
    // Whether a side is found by id follows from its node pointer alone: these two bits are taken
    // out of the caller's flags and set again below where the node is null.
    d.flags = flags & ~(Description::JOINT_BODY_A_BY_ID | Description::JOINT_BODY_B_BY_ID);
    if (nodeA == nullptr) {
        d.flags |= Description::JOINT_BODY_A_BY_ID;
        d.bodyIdA = bodyIdA;
    } else {
        d.nodeA = nodeA;
    }
    if (nodeB == nullptr) {
        d.flags |= Description::JOINT_BODY_B_BY_ID;
        d.bodyIdB = bodyIdB;
    } else {
        d.nodeB = nodeB;
    }
    d.breakReport = breakReport;
    d.positionA = positionA;
    d.positionB = positionB;
    d.normalA = normalA;
    d.normalB = normalB;
    d.axisA = axisA;
    d.axisB = axisB;
    d.zRotationXOffset = zRotationXOffset;
    d.breakForce = breakForce;
    d.rotationLimitMin = rotationLimitMin;
    d.rotationLimitMax = rotationLimitMax;
    d.rotationLimitSpring = rotationLimitSpring;
    d.rotationLimitDamping = rotationLimitDamping;
    d.rotationLimitForceLimit = rotationLimitForceLimit;
    d.translationLimitMin = translationLimitMin;
    d.translationLimitMax = translationLimitMax;
    d.translationLimitSpring = translationLimitSpring;
    d.translationLimitDamping = translationLimitDamping;
    d.translationLimitForceLimit = translationLimitForceLimit;
    d.linearDriveSpring = linearDriveSpring;
    d.linearDriveDamping = linearDriveDamping;
    d.linearDriveForceLimit = linearDriveForceLimit;
    d.linearDriveTargetPosition = linearDriveTargetPosition;
    d.linearDriveTargetVelocity = linearDriveTargetVelocity;
    d.angularDriveSpring = angularDriveSpring;
    d.angularDriveDamping = angularDriveDamping;
    d.angularDriveForceLimit = angularDriveForceLimit;
    d.angularDriveTargetPosition = angularDriveTargetPosition;
    d.angularDriveTargetVelocity = angularDriveTargetVelocity;
    // The world must not change during a step, so the description is kept as a copy and built
    // later by buildPendingJoints. The id returned works at once in both cases: setJointFrame,
    // setJointPosition and detachJoint also look among the waiting descriptions.
    if (isSimulating())
        simulation.pendingJointCreations.push_back(d);
    else
        createJointFromDescription(d);
    return d.id;
}

// Finds the bodies, builds the constraint with its limits and drives, records it under its id and
// adds it to the world. Bodies are looked up now, not when the joint was asked for, so a body made
// in between is found.
void Context::createJointFromDescription(const JointDescription& d)
{
    Simulation& simulation = *m_simulation;
    const auto bodyOf = [&simulation](IPhysicsNode* node, bool byId, int32_t id) -> btRigidBody* {
        if (byId) {
            const auto it = simulation.idBodies.find(id);
            return it != simulation.idBodies.end() ? it->second : nullptr;
        }
        const Bt2PhysicsRBObject* object = rigidBodyOf(node);
        return object != nullptr ? object->getBody() : nullptr;
    };
    const bool aById = (d.flags & Description::JOINT_BODY_A_BY_ID) != 0;
    const bool bById = (d.flags & Description::JOINT_BODY_B_BY_ID) != 0;
    btRigidBody* bodyA = bodyOf(d.nodeA, aById, d.bodyIdA);
    btRigidBody* bodyB = bodyOf(d.nodeB, bById, d.bodyIdB);
    uint32_t iterations = 0;
    // Sides given by id bring no solver iteration count, as it is read through the node.
    for (IPhysicsNode* node : {aById ? nullptr : d.nodeA, bById ? nullptr : d.nodeB})
        if (const Bt2PhysicsRBObject* object = rigidBodyOf(node))
            iterations = std::max(iterations, object->getSolverIterationCount());
    // Without any body there is no constraint and no record, so later calls with this id find
    // nothing to act on.
    if (bodyA == nullptr && bodyB == nullptr)
        return;
    // A side that was not found becomes the fixed body, and its frame is used unchanged. The joint
    // then ties the other body to the world.
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    btRigidBody& a = bodyA != nullptr ? *bodyA : fixed;
    btRigidBody& b = bodyB != nullptr ? *bodyB : fixed;
    const btTransform frameA = Bt2JointRules::toBodySpace(a, Bt2JointRules::frameFrom(d.axisA, d.normalA, d.positionA));
    const btTransform frameB = Bt2JointRules::toBodySpace(b, Bt2JointRules::frameFrom(d.axisB, d.normalB, d.positionB));
    auto* joint = new Bt2D6Joint(a, b, frameA, frameB);
    joint->zRotationXOffset = d.zRotationXOffset;
    // The step length goes into the springs, the limit impulses and the breaking threshold as they
    // are stored, so those values suit this step only.
    const float h = simulation.world->getSolverInfo().m_timeStep;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // The flags for the three axes are neighbouring bits, so shifting the first one by the
        // axis picks x, y or z.
        const bool rotationLimit = (d.flags & (Description::JOINT_ROTATION_LIMIT << axis)) != 0;
        Bt2JointRules::setRotationLimit(*joint, axis, rotationLimit, component(d.rotationLimitMin, axis),
                                        component(d.rotationLimitMax, axis));
        if (rotationLimit)
            Bt2JointRules::setLimitSpring(*joint, false, axis, component(d.rotationLimitSpring, axis),
                                          component(d.rotationLimitDamping, axis), h, false);
        // Set even when the axis has no limit, so that a limit switched on later by command finds
        // its bound in place.
        Bt2JointRules::setLimitForceLimit(*joint, false, axis, component(d.rotationLimitForceLimit, axis), h);
        if ((d.flags & (Description::JOINT_ANGULAR_VELOCITY_DRIVE << axis)) != 0)
            Bt2JointRules::setVelocityDrive(*joint, false, axis, component(d.angularDriveTargetVelocity, axis),
                                            component(d.angularDriveForceLimit, axis));
        // Comes after the velocity drive on purpose of order: with both flags set, the force limit
        // of the position drive is the one that stays, next to the target velocity of the other.
        if ((d.flags & (Description::JOINT_ANGULAR_POSITION_DRIVE << axis)) != 0)
            Bt2JointRules::setPositionDrive(*joint, false, axis, component(d.angularDriveTargetPosition, axis),
                                            component(d.angularDriveSpring, axis),
                                            component(d.angularDriveDamping, axis),
                                            component(d.angularDriveForceLimit, axis), h);

        const bool translationLimit = (d.flags & (Description::JOINT_TRANSLATION_LIMIT << axis)) != 0;
        Bt2JointRules::setTranslationLimit(*joint, axis, translationLimit, component(d.translationLimitMin, axis),
                                           component(d.translationLimitMax, axis));
        if (translationLimit)
            Bt2JointRules::setLimitSpring(*joint, true, axis, component(d.translationLimitSpring, axis),
                                          component(d.translationLimitDamping, axis), h, false);
        Bt2JointRules::setLimitForceLimit(*joint, true, axis, component(d.translationLimitForceLimit, axis), h);
        if ((d.flags & (Description::JOINT_LINEAR_VELOCITY_DRIVE << axis)) != 0)
            Bt2JointRules::setVelocityDrive(*joint, true, axis, component(d.linearDriveTargetVelocity, axis),
                                            component(d.linearDriveForceLimit, axis));
        if ((d.flags & (Description::JOINT_LINEAR_POSITION_DRIVE << axis)) != 0)
            Bt2JointRules::setPositionDrive(*joint, true, axis, component(d.linearDriveTargetPosition, axis),
                                            component(d.linearDriveSpring, axis), component(d.linearDriveDamping, axis),
                                            component(d.linearDriveForceLimit, axis), h);
    }
    if ((d.flags & Description::JOINT_BREAKABLE) != 0) {
        // Bullet compares the impulse of a step with the threshold, hence the factor h: a force of
        // 1000 at h 0.01 breaks at 10.
        joint->setBreakingImpulseThreshold(h * d.breakForce);
        std::vector<btTypedConstraint*>& breakable = simulation.breakableJoints;
        if (breakable.size() == breakable.capacity())
            breakable.reserve(breakable.size() + BreakableGrowth);
        breakable.push_back(joint);
    }
    JointRecord& record = simulation.jointsById[d.id];
    record.kind = JointKind;
    record.id = d.id;
    record.constraint = joint;
    record.listener = d.breakReport != nullptr ? d.breakReport : getJointBreakReport();
    // The constraint points at the record inside jointsById, so the record must keep its address
    // for as long as the constraint exists.
    joint->setUserConstraintPtr(&record);
    Bt2World& world = *simulation.world;
    const bool collide = (d.flags & Description::JOINT_ENABLE_COLLISION) != 0;
    if (!collide) {
        a.setIgnoreCollisionCheck(&b, false);
        b.setIgnoreCollisionCheck(&a, false);
        // Drops the contacts and pair algorithms made before the joint existed, which would
        // otherwise outlast the change. It covers the pairs of both bodies with everything else
        // too, not just the pair they form.
        if (btOverlappingPairCache* cache = world.getBroadphase()->getOverlappingPairCache())
            for (btRigidBody* body : {&a, &b})
                if (body->getBroadphaseHandle() != nullptr)
                    cache->cleanProxyFromPairs(body->getBroadphaseHandle(), world.getDispatcher());
    }
    // Overridden only when a body asks for a count, and never below the world's own. With the
    // world at 10, a request for 50 is cut to 30, and a request for 4 gives 10.
    if (iterations > 0)
        joint->setOverrideNumSolverIterations(
            std::max(world.getSolverInfo().m_numIterations, static_cast<int>(std::min(iterations, MaxSolverIterations))));
    // The second argument tells Bullet to switch off collisions between the two linked bodies.
    world.addConstraint(joint, !collide);
    for (btRigidBody* body : {&a, &b}) {
        if (isFixed(*body))
            continue;
        simulation.bodyJointIds[body].push_back(d.id);
        body->activate(false);
    }
}

// No body is skipped, so the id leaves the lists of both bodies.
void Context::removeJoint(uint32_t jointId) { detachJoint(jointId, nullptr); }

// skip names a body whose list the caller drops as a whole, as detachBodyJoints does; editing it
// here as well would be wasted work.
void Context::unlistJoint(uint32_t jointId, const btTypedConstraint& constraint, const btRigidBody* skip)
{
    Simulation& simulation = *m_simulation;
    for (const btRigidBody* body : {&constraint.getRigidBodyA(), &constraint.getRigidBodyB()})
        if (body != skip && !isFixed(*body))
            eraseFromList(simulation.bodyJointIds, body, jointId);
}

void Context::detachJoint(uint32_t jointId, const btRigidBody* skip)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.jointsById.find(jointId);
    // Not built yet, or unknown. Taking the description out of the waiting list means the joint is
    // never made.
    if (it == simulation.jointsById.end()) {
        std::vector<JointDescription>& pending = simulation.pendingJointCreations;
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [jointId](const JointDescription& d) { return d.id == jointId; });
        if (found != pending.end())
            pending.erase(found);
        return;
    }
    JointRecord& record = it->second;
    // A joint on its way out is left alone, so an id enters the removal queue once.
    if ((record.kind & RemovalPending) != 0)
        return;
    // The lists are cleaned at once, even during a step, while the constraint can still name its
    // bodies. The constraint itself waits.
    if (record.constraint != nullptr)
        unlistJoint(jointId, *record.constraint, skip);
    // Marked before either path is taken. The record is not touched after removeJointNow.
    record.kind |= RemovalPending;
    if (!isSimulating())
        removeJointNow(jointId);
    else
        simulation.pendingJointRemovals.push_back(jointId);
}

// The single gate for joint commands: during a step they are queued, otherwise they act before the
// call returns. The id is not checked here, nor is the axis; the limit and drive rules ignore an
// axis above 2.
void Context::runOrQueueJointCommand(const JointCommand& command)
{
    if (isSimulating())
        queueJointCommand(command);
    else
        executeJointCommand(command);
}

void Context::setJointRotationLimit(uint32_t jointId, uint32_t axis, bool enable, float min, float max)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimit;
    // The values are matched by position, and enable comes last here although it is the third
    // parameter. The leading false selects rotation.
    command.payload.setLimit = {false, axis, min, max, enable};
    runOrQueueJointCommand(command);
}

void Context::setJointTranslationLimit(uint32_t jointId, uint32_t axis, bool enable, float min, float max)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimit;
    command.payload.setLimit = {true, axis, min, max, enable};
    runOrQueueJointCommand(command);
}

void Context::setJointRotationLimitSpring(uint32_t jointId, uint32_t axis, float spring, float damping)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimitSpring;
    command.payload.setLimitSpring = {false, axis, spring, damping};
    runOrQueueJointCommand(command);
}

void Context::setJointTranslationLimitSpring(uint32_t jointId, uint32_t axis, float spring, float damping)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimitSpring;
    command.payload.setLimitSpring = {true, axis, spring, damping};
    runOrQueueJointCommand(command);
}

void Context::setJointRotationLimitForceLimit(uint32_t jointId, uint32_t axis, float force)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimitForceLimit;
    command.payload.setLimitForceLimit = {false, axis, force};
    runOrQueueJointCommand(command);
}

void Context::setJointTranslationLimitForceLimit(uint32_t jointId, uint32_t axis, float force)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetLimitForceLimit;
    command.payload.setLimitForceLimit = {true, axis, force};
    runOrQueueJointCommand(command);
}

// Takes position, axis and normal in world space and stores them relative to the node of the
// chosen body. Actor 0 is body A and any other value is body B. A joint still waiting gets its
// description edited; a built one gets a command.
void Context::setJointFrame(uint32_t jointId, uint32_t actor, const Vector3& position, const Vector3& axis,
                            const Vector3& normal)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.jointsById.find(jointId);
    if (it == simulation.jointsById.end()) {
        for (JointDescription& d : simulation.pendingJointCreations) {
            if (d.id != jointId)
                continue;
            const bool byNode = (d.flags & (actor == 0 ? Description::JOINT_BODY_A_BY_ID : Description::JOINT_BODY_B_BY_ID)) == 0;
            IPhysicsNode* node = actor == 0 ? d.nodeA : d.nodeB;
            Vector3 p = position;
            Vector3 x = axis;
            Vector3 y = normal;
            // A side given by id has no node to convert with, so its values go into the
            // description as they came.
            if (byNode && node != nullptr) {
                const Matrix44& world = worldOf(node);
                p = pointToNode(world, position);
                x = directionToNode(world, axis);
                y = directionToNode(world, normal);
            }
            (actor == 0 ? d.positionA : d.positionB) = p;
            (actor == 0 ? d.axisA : d.axisB) = x;
            (actor == 0 ? d.normalA : d.normalB) = y;
            return;
        }
        return;
    }
    if (it->second.constraint == nullptr)
        return;
    const btTypedConstraint& constraint = *it->second.constraint;
    const UserData* userData = userDataOf(actor == 0 ? constraint.getRigidBodyA() : constraint.getRigidBodyB());
    // Without a node there is no space to convert into, so the request is dropped.
    if (userData == nullptr || (userData->flags & UserData::HasNode) == 0 || userData->node == nullptr)
        return;
    // The conversion uses the node's place at the time of the call. A node that moves before a
    // queued command runs does not change the result.
    const Matrix44& world = worldOf(userData->node);
    JointCommand command;
    command.jointId = jointId;
    command.type = SetFrame;
    command.payload.setFrame.actor = actor;
    copyTo(command.payload.setFrame.position, pointToNode(world, position));
    copyTo(command.payload.setFrame.normal, directionToNode(world, normal));
    copyTo(command.payload.setFrame.axis, directionToNode(world, axis));
    runOrQueueJointCommand(command);
}

// Works like setJointFrame but touches the origin only, so the axes of the frame stay as they are.
void Context::setJointPosition(uint32_t jointId, uint32_t actor, const Vector3& position)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.jointsById.find(jointId);
    if (it == simulation.jointsById.end()) {
        for (JointDescription& d : simulation.pendingJointCreations) {
            if (d.id != jointId)
                continue;
            const bool byNode = (d.flags & (actor == 0 ? Description::JOINT_BODY_A_BY_ID : Description::JOINT_BODY_B_BY_ID)) == 0;
            IPhysicsNode* node = actor == 0 ? d.nodeA : d.nodeB;
            (actor == 0 ? d.positionA : d.positionB) =
                byNode && node != nullptr ? pointToNode(worldOf(node), position) : position;
            return;
        }
        return;
    }
    if (it->second.constraint == nullptr)
        return;
    const btTypedConstraint& constraint = *it->second.constraint;
    const UserData* userData = userDataOf(actor == 0 ? constraint.getRigidBodyA() : constraint.getRigidBodyB());
    if (userData == nullptr || (userData->flags & UserData::HasNode) == 0 || userData->node == nullptr)
        return;
    JointCommand command;
    command.jointId = jointId;
    command.type = SetPosition;
    command.payload.setPosition.actor = actor;
    copyTo(command.payload.setPosition.position, pointToNode(worldOf(userData->node), position));
    runOrQueueJointCommand(command);
}

void Context::setJointDrive(uint32_t jointId, bool translation, bool position, const Vector3& value, float extra)
{
    JointCommand command;
    command.jointId = jointId;
    command.type = SetDrive;
    command.payload.setDrive.translation = translation;
    command.payload.setDrive.position = position;
    copyTo(command.payload.setDrive.value, value);
    command.payload.setDrive.extra = extra;
    runOrQueueJointCommand(command);
}

void Context::applyJointCommand(JointRecord& record, const JointCommand& command)
{
    // The type is compared before the cast, because the record holds a general constraint pointer.
    if (record.constraint == nullptr || record.constraint->getConstraintType() != Bt2D6Joint::ConstraintType)
        return;
    auto& joint = static_cast<Bt2D6Joint&>(*record.constraint);
    const float h = m_simulation->world->getSolverInfo().m_timeStep;
    const JointCommand::Payload& p = command.payload;
    switch (command.type) {
    case SetLimit:
        if (p.setLimit.translation)
            Bt2JointRules::setTranslationLimit(joint, p.setLimit.axis, p.setLimit.enable, p.setLimit.min, p.setLimit.max);
        else
            Bt2JointRules::setRotationLimit(joint, p.setLimit.axis, p.setLimit.enable, p.setLimit.min, p.setLimit.max);
        break;
    case SetLimitSpring:
        // Unlike at creation, a spring of zero or less also clears the flags, so a command can
        // take a spring away again.
        Bt2JointRules::setLimitSpring(joint, p.setLimitSpring.translation, p.setLimitSpring.axis, p.setLimitSpring.spring,
                                      p.setLimitSpring.damping, h, true);
        break;
    case SetLimitForceLimit:
        Bt2JointRules::setLimitForceLimit(joint, p.setLimitForceLimit.translation, p.setLimitForceLimit.axis,
                                          p.setLimitForceLimit.limit, h);
        break;
    case SetFrame: {
        const btRigidBody& body = p.setFrame.actor == 0 ? joint.getRigidBodyA() : joint.getRigidBodyB();
        // The command carries the frame in node space, and the centre-of-mass offset is applied
        // here. An offset changed while the command was queued is thus taken into account.
        const btTransform frame = Bt2JointRules::toBodySpace(
            body, Bt2JointRules::frameFrom(vectorOf(p.setFrame.axis), vectorOf(p.setFrame.normal),
                                           vectorOf(p.setFrame.position)));
        (p.setFrame.actor == 0 ? joint.frameInA : joint.frameInB) = frame;
        break;
    }
    case SetPosition: {
        const btRigidBody& body = p.setPosition.actor == 0 ? joint.getRigidBodyA() : joint.getRigidBodyB();
        btTransform& stored = p.setPosition.actor == 0 ? joint.frameInA : joint.frameInB;
        // The new origin is in node space while the stored frame is in body space, so the frame is
        // converted, given the origin and converted back. With an offset of (0, -1, 0), position
        // (0, 2, 0) is stored as (0, 1, 0).
        btTransform inNode = Bt2JointRules::toNodeSpace(body, stored);
        inNode.setOrigin(btVector3(p.setPosition.position[0], p.setPosition.position[1], p.setPosition.position[2]));
        stored = Bt2JointRules::toBodySpace(body, inNode);
        break;
    }
    case SetDrive:
        // A position drive and the extra value are carried, not applied; nobody wakes.
        if (!p.setDrive.position)
            for (uint32_t i = 0; i < 3; ++i) {
                // Writes the target velocity without enabling a motor, so it takes effect on axes
                // whose drive was set up at creation.
                if (p.setDrive.translation)
                    joint.linear.targetVelocity[i] = p.setDrive.value[i];
                else
                    joint.angular[i].targetVelocity = p.setDrive.value[i];
            }
        return;
    default:
        return;
    }
    // A sleeping body would not react to the changed joint until something else woke it.
    wakeUnlessFixed(joint.getRigidBodyA());
    wakeUnlessFixed(joint.getRigidBodyB());
}

// Order matters: the bodies are woken while the constraint can still name them, and it leaves the
// world before it is deleted.
void Context::destroyConstraintNow(btTypedConstraint* constraint)
{
    wakeUnlessFixed(constraint->getRigidBodyA());
    wakeUnlessFixed(constraint->getRigidBodyB());
    m_simulation->world->removeConstraint(constraint);
    // The user pointer is owned here and deleted as UserData. Joints made by id point at their
    // JointRecord instead, so they must not be passed to this function.
    delete static_cast<UserData*>(constraint->getUserConstraintPtr());
    delete constraint;
}

void Context::destroyJointObjectConstraint(Bt2PhysicsJointObject* joint)
{
    Bt2D6Joint* constraint = joint->getConstraint();
    if (constraint == nullptr)
        return;
    Simulation& simulation = *m_simulation;
    // The lists are cleaned first, as the bodies are known through the constraint only.
    for (const btRigidBody* body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
        if (!isFixed(*body))
            eraseFromList(simulation.bodyJoints, body, joint);
    // The joint object lets go of the pointer before the constraint is deleted or queued, so it
    // cannot reach a deleted one.
    joint->forgetConstraint();
    if (!isSimulating())
        destroyConstraintNow(constraint);
    else
        simulation.pendingConstraintDeletions.push_back(constraint);
}

void Context::queueJointUpdate(Bt2PhysicsJointObject* joint)
{
    if (!isSimulating()) {
        joint->updateFrameFromNode();
        return;
    }
    std::vector<Bt2PhysicsJointObject*>& pending = m_simulation->pendingJointUpdates;
    // A joint changed several times during a step is listed once; updateFrameFromNode reads the
    // node when the list is worked through, so the latest state is what counts.
    if (std::find(pending.begin(), pending.end(), joint) == pending.end())
        pending.push_back(joint);
}

// The waiting list holds plain pointers, so a joint object must be taken out before it is
// destroyed, or applyJointUpdates would call into freed memory.
void Context::unqueueJointUpdate(const Bt2PhysicsJointObject* joint)
{
    std::vector<Bt2PhysicsJointObject*>& pending = m_simulation->pendingJointUpdates;
    pending.erase(std::remove(pending.begin(), pending.end(), joint), pending.end());
}

// Returned by value on purpose of use: callers go on to remove joints, which edits the stored
// list. A body without joints gives an empty vector.
std::vector<Bt2PhysicsJointObject*> Context::getBodyJoints(const btRigidBody* body) const
{
    const auto it = m_simulation->bodyJoints.find(body);
    return it != m_simulation->bodyJoints.end() ? it->second : std::vector<Bt2PhysicsJointObject*>{};
}

std::vector<uint32_t> Context::getBodyJointIds(const btRigidBody* body) const
{
    const auto it = m_simulation->bodyJointIds.find(body);
    return it != m_simulation->bodyJointIds.end() ? it->second : std::vector<uint32_t>{};
}

// Wakes both ends of every joint listed for the body, so the body itself is woken too unless it
// has no joints.
void Context::wakeJointPartners(const btRigidBody* body)
{
    Simulation& simulation = *m_simulation;
    const auto wake = [](btTypedConstraint& constraint) {
        wakeUnlessFixed(constraint.getRigidBodyA());
        wakeUnlessFixed(constraint.getRigidBodyB());
    };
    for (Bt2PhysicsJointObject* joint : getBodyJoints(body))
        if (joint->getConstraint() != nullptr)
            wake(*joint->getConstraint());
    // An id whose joint is gone is skipped.
    for (uint32_t id : getBodyJointIds(body)) {
        const auto it = simulation.jointsById.find(id);
        if (it != simulation.jointsById.end() && it->second.constraint != nullptr)
            wake(*it->second.constraint);
    }
}

// Keeps joints in place on the node when a body's centre of mass moves. The motion state must
// already hold the new offset, with the old one passed in. If the offset goes from y -1 to y -3, a
// frame stored at y 1 moves to y -1, which is y 2 on the node both times.
void Context::shiftJointFrames(const btRigidBody* body, const btTransform& oldOffset)
{
    const auto* state = body != nullptr ? dynamic_cast<const DynamicMotionState*>(body->getMotionState()) : nullptr;
    // The same bodies as in centerOfMassOffsetOf have no offset in their frames, so there is
    // nothing to shift.
    if (state == nullptr || (body->isStaticObject() && !body->isKinematicObject()))
        return;
    const btTransform shift = state->centerOfMassOffset * oldOffset.inverse();
    const auto shiftJoint = [body, &shift](btTypedConstraint* constraint) {
        if (constraint == nullptr || constraint->getConstraintType() != Bt2D6Joint::ConstraintType)
            return;
        auto* joint = static_cast<Bt2D6Joint*>(constraint);
        // The body is on one side of the joint, and only that side's frame depends on its centre
        // of mass.
        btTransform& frame = &joint->getRigidBodyA() == body ? joint->frameInA : joint->frameInB;
        frame = shift * frame;
    };
    Simulation& simulation = *m_simulation;
    for (uint32_t id : getBodyJointIds(body)) {
        const auto it = simulation.jointsById.find(id);
        if (it != simulation.jointsById.end())
            shiftJoint(it->second.constraint);
    }
    for (Bt2PhysicsJointObject* joint : getBodyJoints(body))
        shiftJoint(joint->getConstraint());
}

// Keeps buildPendingJoints from following a pointer to a node that is going away. Node pointers
// are compared only for sides not given by id.
void Context::dropPendingJointsOf(const IPhysicsNode* node)
{
    if (node == nullptr)
        return;
    std::vector<JointDescription>& pending = m_simulation->pendingJointCreations;
    // Walks backwards, so erasing an element does not move those still to be looked at.
    for (size_t i = pending.size(); i-- > 0;) {
        const JointDescription& d = pending[i];
        if (((d.flags & Description::JOINT_BODY_A_BY_ID) == 0 && d.nodeA == node) ||
            ((d.flags & Description::JOINT_BODY_B_BY_ID) == 0 && d.nodeB == node))
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Context::detachBodyJoints(btRigidBody* body)
{
    Simulation& simulation = *m_simulation;
    // The loop runs over a copy of the ids and names the body as skip, so its own list stays whole
    // until it is erased in one go below.
    for (uint32_t id : getBodyJointIds(body))
        detachJoint(id, body);
    simulation.bodyJointIds.erase(body);
    // Another copy, since taking a joint object's constraint apart removes the joint from the
    // body's stored list.
    const std::vector<Bt2PhysicsJointObject*> joints = getBodyJoints(body);
    for (size_t i = joints.size(); i-- > 0;)
        joints[i]->removeFromContext();
}

void Context::buildPendingJoints()
{
    std::vector<JointDescription> pending;
    // Swapped out before the loop, so a joint asked for while these are built goes into the fresh
    // list. The order of the requests is kept.
    pending.swap(m_simulation->pendingJointCreations);
    for (const JointDescription& d : pending)
        createJointFromDescription(d);
}

void Context::applyJointUpdates()
{
    std::vector<Bt2PhysicsJointObject*> pending;
    pending.swap(m_simulation->pendingJointUpdates);
    for (Bt2PhysicsJointObject* joint : pending)
        joint->updateFrameFromNode();
}

void Context::destroyPendingConstraints()
{
    std::vector<btTypedConstraint*> pending;
    // These constraints were already dropped from the body lists and forgotten by their joint
    // objects; what is left is to wake the bodies, leave the world and free the memory.
    pending.swap(m_simulation->pendingConstraintDeletions);
    for (btTypedConstraint* constraint : pending)
        destroyConstraintNow(constraint);
}
