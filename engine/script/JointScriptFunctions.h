#pragma once

#include "base/math/Vector3.h"
#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>

// The script class JointConstructor: a joint between two rigid bodies, or one body and the
// world, described step by step and created by finalize in the physics context. The actors
// are kept as entity ids and looked up at finalize, so that a node deleted in between
// counts as none instead of reaching the context.
namespace JointScriptFunctions
{
extern const MethodDeclaration JointConstructorNew;

// The description a JointConstructor object owns; the defaults make a ball joint.
struct JointDescription
{
    uint32_t actor1 = 0;
    uint32_t actor2 = 0;
    Vector3 axis1{1.0f, 0.0f, 0.0f};
    Vector3 axis2{1.0f, 0.0f, 0.0f};
    Vector3 normal1{0.0f, 1.0f, 0.0f};
    Vector3 normal2{0.0f, 1.0f, 0.0f};
    Vector3 position1{0.0f, 0.0f, 0.0f};
    Vector3 position2{0.0f, 0.0f, 0.0f};
    bool axesInWorld = true;
    bool normalsInWorld = true;
    bool positionsInWorld = true;
    uint32_t flags = 7;
    Vector3 rotationLimitLower{0.0f, 0.0f, 0.0f};
    Vector3 rotationLimitUpper{0.0f, 0.0f, 0.0f};
    Vector3 translationLimitLower{0.0f, 0.0f, 0.0f};
    Vector3 translationLimitUpper{0.0f, 0.0f, 0.0f};
    Vector3 translationLimitSpring{0.0f, 0.0f, 0.0f};
    Vector3 translationLimitDamping{0.0f, 0.0f, 0.0f};
    Vector3 translationLimitForceLimit{-1.0f, -1.0f, -1.0f};
    Vector3 rotationLimitSpring{0.0f, 0.0f, 0.0f};
    Vector3 rotationLimitDamping{0.0f, 0.0f, 0.0f};
    Vector3 rotationLimitForceLimit{-1.0f, -1.0f, -1.0f};
    float zRotationXOffset = 0.0f;
    float breakForce = 0.0f;
    float breakTorque = 0.0f;
    Vector3 linearDriveSpring{0.0f, 0.0f, 0.0f};
    Vector3 linearDriveDamping{0.0f, 0.0f, 0.0f};
    Vector3 linearDriveMaxForce{0.0f, 0.0f, 0.0f};
    Vector3 linearDriveTargetPosition{0.0f, 0.0f, 0.0f};
    Vector3 linearDriveTargetVelocity{0.0f, 0.0f, 0.0f};
    Vector3 angularDriveSpring{0.0f, 0.0f, 0.0f};
    Vector3 angularDriveDamping{0.0f, 0.0f, 0.0f};
    Vector3 angularDriveMaxForce{0.0f, 0.0f, 0.0f};
    Vector3 angularDriveTargetAngle{0.0f, 0.0f, 0.0f};
    Vector3 angularDriveTargetVelocity{0.0f, 0.0f, 0.0f};
};

// The x and y axes turned by angles.x about x, then angles.y about y, then angles.z about z.
void axisAndNormalFromAngles(const Vector3& angles, Vector3& axis, Vector3& normal);
} // namespace JointScriptFunctions

SCRIPT_DECLARE_ENTRY(JointConstructor_new);
SCRIPT_DECLARE_ENTRY(JointConstructor_gc);
SCRIPT_DECLARE_METHOD(JointConstructor, setActors);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointTransforms);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointWorldAxes);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointWorldNormals);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointWorldRotations);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointWorldPositions);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointLocalAxes);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointLocalNormals);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointLocalRotations);
SCRIPT_DECLARE_METHOD(JointConstructor, setJointLocalPositions);
SCRIPT_DECLARE_METHOD(JointConstructor, setBreakable);
SCRIPT_DECLARE_METHOD(JointConstructor, setRotationLimit);
SCRIPT_DECLARE_METHOD(JointConstructor, setTranslationLimit);
SCRIPT_DECLARE_METHOD(JointConstructor, setTranslationLimitSpring);
SCRIPT_DECLARE_METHOD(JointConstructor, setTranslationLimitForceLimit);
SCRIPT_DECLARE_METHOD(JointConstructor, setRotationLimitSpring);
SCRIPT_DECLARE_METHOD(JointConstructor, setRotationLimitForceLimit);
SCRIPT_DECLARE_METHOD(JointConstructor, setZRotationXOffset);
SCRIPT_DECLARE_METHOD(JointConstructor, setEnableCollision);
SCRIPT_DECLARE_METHOD(JointConstructor, setLinearDrive);
SCRIPT_DECLARE_METHOD(JointConstructor, setAngularDrive);
SCRIPT_DECLARE_METHOD(JointConstructor, finalize);
