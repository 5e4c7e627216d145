#pragma once

// The joint records of the context and the rules that turn limits, springs and drives into
// the six-axis constraint's fields. Bullet is included: the physics folder's own sources
// (and tests) only.
#include "base/math/Vector3.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>

class IJointBreakReport;
class IPhysicsNode;

// One script joint as createJoint was given it.
struct Bt2ScenegraphPhysicsContext::JointDescription
{
    // Bit i of a per-axis group belongs to axis i = x, y, z.
    static constexpr uint32_t JOINT_TRANSLATION_LIMIT = 0x1;
    static constexpr uint32_t JOINT_ROTATION_LIMIT = 0x8;
    static constexpr uint32_t JOINT_BREAKABLE = 0x40;
    static constexpr uint32_t JOINT_ENABLE_COLLISION = 0x80;
    static constexpr uint32_t JOINT_LINEAR_VELOCITY_DRIVE = 0x100;
    static constexpr uint32_t JOINT_LINEAR_POSITION_DRIVE = 0x800;
    static constexpr uint32_t JOINT_ANGULAR_VELOCITY_DRIVE = 0x4000;
    static constexpr uint32_t JOINT_ANGULAR_POSITION_DRIVE = 0x20000;
    static constexpr uint32_t JOINT_BODY_A_BY_ID = 0x100000;
    static constexpr uint32_t JOINT_BODY_B_BY_ID = 0x200000;

    uint32_t id = 0;
    uint32_t flags = 0;
    // With the by-id bit the id, else the node.
    IPhysicsNode* nodeA = nullptr;
    IPhysicsNode* nodeB = nullptr;
    int32_t bodyIdA = 0;
    int32_t bodyIdB = 0;
    Vector3 positionA;
    Vector3 positionB;
    Vector3 normalA{0.0f, 1.0f, 0.0f};
    Vector3 normalB{0.0f, 1.0f, 0.0f};
    Vector3 axisA{1.0f, 0.0f, 0.0f};
    Vector3 axisB{1.0f, 0.0f, 0.0f};
    Vector3 rotationLimitMin;
    Vector3 rotationLimitMax;
    Vector3 rotationLimitSpring;
    Vector3 rotationLimitDamping;
    Vector3 rotationLimitForceLimit{-1.0f, -1.0f, -1.0f};
    Vector3 translationLimitMin;
    Vector3 translationLimitMax;
    Vector3 translationLimitSpring;
    Vector3 translationLimitDamping;
    Vector3 translationLimitForceLimit{-1.0f, -1.0f, -1.0f};
    float zRotationXOffset = 0.0f;
    float breakForce = 0.0f;
    // Null: the context's joint-break listener.
    IJointBreakReport* breakReport = nullptr;
    Vector3 linearDriveSpring;
    Vector3 linearDriveDamping;
    Vector3 linearDriveForceLimit;
    Vector3 linearDriveTargetPosition;
    Vector3 linearDriveTargetVelocity;
    Vector3 angularDriveSpring;
    Vector3 angularDriveDamping;
    Vector3 angularDriveForceLimit;
    Vector3 angularDriveTargetPosition;
    Vector3 angularDriveTargetVelocity;
};

// The limit, spring and drive rules shared by creation and the joint commands. h is the
// world's solver time step.
namespace Bt2JointRules
{
constexpr float TwoPi = 6.2831855f;
// A translation range narrower than this is locked at its middle.
constexpr float LockedTranslationRange = 0.0001f;
// The same for a normalised rotation range.
constexpr float LockedRotationRange = 0.001f;

void setTranslationLimit(Bt2D6Joint& joint, uint32_t axis, bool enabled, float min, float max);
// The constraint measures angles with the opposite sign.
void setRotationLimit(Bt2D6Joint& joint, uint32_t axis, bool enabled, float min, float max);
// Only a positive spring softens the limit; with clearWhenOff a spring of 0 or less
// gives the limit back to the solver's softness.
void setLimitSpring(Bt2D6Joint& joint, bool translation, uint32_t axis, float spring, float damping, float h,
                    bool clearWhenOff);
// Unbounded for a negative force.
void setLimitForceLimit(Bt2D6Joint& joint, bool translation, uint32_t axis, float force, float h);
void setVelocityDrive(Bt2D6Joint& joint, bool translation, uint32_t axis, float targetVelocity, float forceLimit);
void setPositionDrive(Bt2D6Joint& joint, bool translation, uint32_t axis, float target, float spring, float damping,
                      float forceLimit, float h);

// Basis columns axis, normal, axis x normal; origin the position.
btTransform frameFrom(const Vector3& axis, const Vector3& normal, const Vector3& position);
// A frame of the node into the body's centre-of-mass space, and back; static bodies, bodies
// without motion state and the fixed body take it unchanged.
btTransform toBodySpace(const btRigidBody& body, const btTransform& frame);
btTransform toNodeSpace(const btRigidBody& body, const btTransform& frame);
// inverse(parent) x child as a Bullet transform; false when the parent cannot be inverted.
bool relativeTransform(const Matrix44& parent, const Matrix44& child, btTransform& result);
} // namespace Bt2JointRules
