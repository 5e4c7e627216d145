/*
 * Lets scripts describe a physics joint step by step and then create it. Creating the script
 * object allocates one JointDescription; the setters fill it in any order, and a later call
 * overwrites what an earlier one wrote to the same fields. Nothing reaches the physics context
 * until finalize, which looks the actors up again, converts world values into each actor's frame
 * and passes the whole description to createJoint. Setters that take floats check them before the
 * first write, so a refused call leaves the description as it was.
 */
#include "engine/script/JointScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/script/WorldScriptUtil.h"

#include <cmath>

namespace JointScriptFunctions
{
// The two-list form names the results first and the arguments second; the one-list form used
// further down names arguments only.
const MethodDeclaration JointConstructorNew({}, {});

// Multiplies out the three turns instead of building a matrix. The axis does not depend on
// angles.x, because turning the x axis about itself changes nothing. For angles (0, 0, pi/2) the
// result is axis (0, 1, 0) and normal (-1, 0, 0). Both come out with length one and at right
// angles to each other.
void axisAndNormalFromAngles(const Vector3& angles, Vector3& axis, Vector3& normal)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    axis = Vector3(cy * cz, cy * sz, -sy);
    normal = Vector3(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy);
}
} // namespace JointScriptFunctions

namespace
{
using JointScriptFunctions::JointDescription;
using WorldScriptUtil::vectorArgs;
using T = Value::Type;
constexpr int32_t F = T::FloatType;

// These two are single bits of JointDescription::flags. The other groups take three bits each, a
// base shifted left by the axis 0 to 2: 0x1 translation limit, 0x8 rotation limit, 0x100 and 0x800
// linear velocity and position drive, 0x4000 and 0x20000 the same for the angular drive. The
// groups lie next to each other without gaps, so a new flag has to start at 0x100000.
constexpr uint32_t BreakableFlag = 0x40;
constexpr uint32_t CollisionFlag = 0x80;

// The order of types here fixes which inv.arg index and member a method reads, so a declaration
// and the methods that use it must change together.
const MethodDeclaration TwoIds({T::IntType, T::IntType});
const MethodDeclaration SixFloats({F, F, F, F, F, F});
const MethodDeclaration ThreeFloats({F, F, F});
const MethodDeclaration TwoFloats({F, F});
const MethodDeclaration OneFloat({F});
const MethodDeclaration RotationLimit({T::IntType, F, F});
const MethodDeclaration TranslationLimit({T::IntType, T::BoolType, F, F});
const MethodDeclaration OneBool({T::BoolType});
const MethodDeclaration Drive({T::IntType, T::BoolType, T::BoolType, F, F, F, F, F});
// Returns one integer, the joint id or 0, and takes no arguments.
const MethodDeclaration Finalize({T::IntType}, {});

// A NaN or an infinity would reach the joint solver: the setter reports it and keeps the
// description's old values.
#define FLOATS_FINITE(name, first, count)                                                                       \
    (WorldScriptUtil::allFinite(inv, first, count) ||                                                          \
     WorldScriptUtil::checkFloatArguments(inv, first, count, "JointConstructor_" #name, __FILE__, __LINE__))

// The cast has no runtime check: it relies on the object being the pointer that createDescription
// returned.
JointDescription& self(void* object)
{
    return *static_cast<JointDescription*>(object);
}

// Id 0 means no node. The class is checked before the downcast, so an id that belongs to another
// kind of entity gives null like an unknown one.
RawTransformGroup* findGroup(uint32_t id)
{
    Entity* entity = id != 0 ? EntityManager::getInstance().findEntity(id) : nullptr;
    return entity != nullptr && entity->isOfClass(EntityClassId::Transform) ? static_cast<RawTransformGroup*>(entity)
                                                                            : nullptr;
}

// The node of an actor id while it is still a transform group with a rigid body.
RawTransformGroup* findActor(uint32_t id)
{
    RawTransformGroup* node = findGroup(id);
    return node != nullptr && node->getPhysicsObject()->isRigidBody() ? node : nullptr;
}

// Anything other than 0 or 1 selects z, so callers must run validAxis first.
float& component(Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Also guards the flag shifts, as shifting by a negative count is undefined in C++.
bool validAxis(int32_t axis)
{
    return axis >= 0 && axis <= 2;
}

// The script object owns the result, and deleteDescription frees it through the gc entry. finalize
// does not free it.
void* createDescription(MethodInvocation&)
{
    return new JointDescription();
}

void deleteDescription(void* object)
{
    delete static_cast<JointDescription*>(object);
}

// An unknown id becomes 0 silently, while an entity that exists but has no rigid body is also
// reported by name. Returning the id rather than the node lets finalize repeat the lookup.
uint32_t readActor(const Value& value)
{
    const uint32_t id = static_cast<uint32_t>(value.i);
    Entity* entity = id != 0 ? EntityManager::getInstance().findEntity(id) : nullptr;
    if (entity == nullptr)
        return 0;
    if (findActor(id) == nullptr) {
        LogManager::getInstance().printError("Error: Joint actor '%s' is not a rigid body.\n", entity->getName());
        return 0;
    }
    return id;
}

void setActors(void* object, MethodInvocation& inv)
{
    JointDescription& d = self(object);
    d.actor1 = readActor(inv.arg[0]);
    d.actor2 = readActor(inv.arg[1]);
}

// Takes each side's joint frame from a node's world matrix: row 0 becomes the axis, row 1 the
// normal and row 3 the position. The nodes may be plain transform groups without a rigid body,
// since findGroup is used and not findActor. The values are copied now, so moving a node
// afterwards does not change the description.
void setJointTransforms(void* object, MethodInvocation& inv)
{
    JointDescription& d = self(object);
    Vector3* axes[2] = {&d.axis1, &d.axis2};
    Vector3* normals[2] = {&d.normal1, &d.normal2};
    Vector3* positions[2] = {&d.position1, &d.position2};
    for (int side = 0; side < 2; ++side) {
        RawTransformGroup* node = findGroup(static_cast<uint32_t>(inv.arg[side].i));
        if (node == nullptr)
            continue;
        // Brings the world matrix up to date before it is read; otherwise a recent move of the
        // node could be missed.
        node->updateWorldTransformation();
        const Matrix44& world = node->getWorldMatrix();
        *axes[side] = world.getRow(0);
        *normals[side] = world.getRow(1);
        *positions[side] = world.getRow(3);
    }
    d.axesInWorld = d.normalsInWorld = d.positionsInWorld = true;
}

// Generates a setter for one pair of vectors: arguments 0 to 2 go to side 1 and 3 to 5 to side 2.
// The world flag is shared by both sides, so one side cannot be given in world space and the other
// in local space.
#define PAIR_SETTER(method, first, second, worldFlag, inWorld)                                                  \
    void method(void* object, MethodInvocation& inv)                                                           \
    {                                                                                                          \
        if (!FLOATS_FINITE(method, 0, 6))                                                                      \
            return;                                                                                            \
        JointDescription& d = self(object);                                                                    \
        d.first = vectorArgs(inv, 0);                                                                          \
        d.second = vectorArgs(inv, 3);                                                                         \
        d.worldFlag = inWorld;                                                                                 \
    }

// The world and local variants write the same fields and differ in the flag, so the last call
// decides both the values and their space.
PAIR_SETTER(setJointWorldAxes, axis1, axis2, axesInWorld, true)
PAIR_SETTER(setJointWorldNormals, normal1, normal2, normalsInWorld, true)
PAIR_SETTER(setJointWorldPositions, position1, position2, positionsInWorld, true)
PAIR_SETTER(setJointLocalAxes, axis1, axis2, axesInWorld, false)
PAIR_SETTER(setJointLocalNormals, normal1, normal2, normalsInWorld, false)
PAIR_SETTER(setJointLocalPositions, position1, position2, positionsInWorld, false)

void setRotations(JointDescription& d, const MethodInvocation& inv, bool inWorld)
{
    // Arguments 0 to 2 are the angles of side 1 and 3 to 5 those of side 2. They replace any axes
    // and normals set before.
    JointScriptFunctions::axisAndNormalFromAngles(vectorArgs(inv, 0), d.axis1, d.normal1);
    JointScriptFunctions::axisAndNormalFromAngles(vectorArgs(inv, 3), d.axis2, d.normal2);
    // Both flags move together because axis and normal come from the same angles; the space of the
    // positions is left alone.
    d.axesInWorld = d.normalsInWorld = inWorld;
}

void setJointWorldRotations(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointWorldRotations, 0, 6))
        setRotations(self(object), inv, true);
}

void setJointLocalRotations(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointLocalRotations, 0, 6))
        setRotations(self(object), inv, false);
}

void setBreakable(void* object, MethodInvocation& inv)
{
    // Checked before the flag is set, so a refused call does not make the joint breakable.
    if (!FLOATS_FINITE(setBreakable, 0, 2))
        return;
    JointDescription& d = self(object);
    d.flags |= BreakableFlag;
    d.breakForce = inv.arg[0].f;
    d.breakTorque = inv.arg[1].f;
}

// Limits one axis per call and marks it in flags: axis 1 sets 0x8 << 1 = 0x10 and writes the y
// components. An axis outside 0 to 2 is ignored without a message, since the test comes before the
// float check.
void setRotationLimit(void* object, MethodInvocation& inv)
{
    const int32_t axis = inv.arg[0].i;
    if (!validAxis(axis) || !FLOATS_FINITE(setRotationLimit, 1, 2))
        return;
    JointDescription& d = self(object);
    d.flags |= 0x8u << axis;
    component(d.rotationLimitLower, axis) = inv.arg[1].f;
    component(d.rotationLimitUpper, axis) = inv.arg[2].f;
}

// Unlike the rotation limit this one can be switched off. A new description starts with flags 7,
// which is the translation bit of all three axes, so passing false for axis 2 leaves 7 & ~4 = 3.
void setTranslationLimit(void* object, MethodInvocation& inv)
{
    const int32_t axis = inv.arg[0].i;
    // The floats start at index 2 here, after the axis and the switch.
    if (!validAxis(axis) || !FLOATS_FINITE(setTranslationLimit, 2, 2))
        return;
    JointDescription& d = self(object);
    if (inv.arg[1].b != 0)
        d.flags |= 0x1u << axis;
    else
        d.flags &= ~(0x1u << axis);
    // The bounds are stored even when the switch is false.
    component(d.translationLimitLower, axis) = inv.arg[2].f;
    component(d.translationLimitUpper, axis) = inv.arg[3].f;
}

// Spring and damping alternate per axis.
void setSpringPairs(Vector3& spring, Vector3& damping, const MethodInvocation& inv)
{
    // The arguments 10, 1, 20, 2, 30, 3 give spring (10, 20, 30) and damping (1, 2, 3).
    spring = Vector3(inv.arg[0].f, inv.arg[2].f, inv.arg[4].f);
    damping = Vector3(inv.arg[1].f, inv.arg[3].f, inv.arg[5].f);
}

void setTranslationLimitSpring(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setTranslationLimitSpring, 0, 6))
        setSpringPairs(self(object).translationLimitSpring, self(object).translationLimitDamping, inv);
}

void setRotationLimitSpring(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setRotationLimitSpring, 0, 6))
        setSpringPairs(self(object).rotationLimitSpring, self(object).rotationLimitDamping, inv);
}

void setTranslationLimitForceLimit(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setTranslationLimitForceLimit, 0, 3))
        self(object).translationLimitForceLimit = vectorArgs(inv, 0);
}

void setRotationLimitForceLimit(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setRotationLimitForceLimit, 0, 3))
        self(object).rotationLimitForceLimit = vectorArgs(inv, 0);
}

void setZRotationXOffset(void* object, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setZRotationXOffset, 0, 1))
        self(object).zRotationXOffset = inv.arg[0].f;
}

// False clears the bit again, so the last call wins.
void setEnableCollision(void* object, MethodInvocation& inv)
{
    JointDescription& d = self(object);
    d.flags = inv.arg[0].b != 0 ? d.flags | CollisionFlag : d.flags & ~CollisionFlag;
}

// Points at the five vectors of either the linear or the angular drive, so that setDrive can serve
// both. The pointers lead into the description being edited and are not kept beyond the call.
struct DriveFields
{
    Vector3* spring;
    Vector3* damping;
    Vector3* maxForce;
    Vector3* target;
    Vector3* velocity;
};

// A false switch leaves an earlier drive of the axis on.
void setDrive(const MethodInvocation& inv, JointDescription& d, uint32_t positionBit, uint32_t velocityBit,
              const DriveFields& fields)
{
    // Used unchecked for shifts and components; both callers have tested it with validAxis.
    const int32_t axis = inv.arg[0].i;
    if (inv.arg[1].b != 0)
        d.flags |= positionBit << axis;
    if (inv.arg[2].b != 0)
        d.flags |= velocityBit << axis;
    // The numbers of this axis are replaced whatever the two switches say; the other axes keep
    // theirs.
    component(*fields.spring, axis) = inv.arg[3].f;
    component(*fields.damping, axis) = inv.arg[4].f;
    component(*fields.maxForce, axis) = inv.arg[5].f;
    component(*fields.target, axis) = inv.arg[6].f;
    component(*fields.velocity, axis) = inv.arg[7].f;
}

void setLinearDrive(void* object, MethodInvocation& inv)
{
    // Index 0 is the axis and 1 and 2 are the switches, so the five floats begin at 3.
    if (!validAxis(inv.arg[0].i) || !FLOATS_FINITE(setLinearDrive, 3, 5))
        return;
    JointDescription& d = self(object);
    // For axis 2 the position bit is 0x800 << 2 = 0x2000 and the velocity bit 0x100 << 2 = 0x400.
    setDrive(inv, d, 0x800u, 0x100u,
             {&d.linearDriveSpring, &d.linearDriveDamping, &d.linearDriveMaxForce, &d.linearDriveTargetPosition,
              &d.linearDriveTargetVelocity});
}

void setAngularDrive(void* object, MethodInvocation& inv)
{
    if (!validAxis(inv.arg[0].i) || !FLOATS_FINITE(setAngularDrive, 3, 5))
        return;
    JointDescription& d = self(object);
    // For axis 2 these reach 0x80000 and 0x10000, the position bit being the highest one in use.
    setDrive(inv, d, 0x20000u, 0x4000u,
             {&d.angularDriveSpring, &d.angularDriveDamping, &d.angularDriveMaxForce, &d.angularDriveTargetAngle,
              &d.angularDriveTargetVelocity});
}

Vector3 normalised(const Vector3& v)
{
    // The limit applies to the squared length, so vectors up to about 0.001 long come back
    // unchanged, which avoids dividing by zero. (0, 3, 4) has 25 and becomes (0, 0.6, 0.8).
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    return lengthSquared > 1e-6f ? v * (1.0f / std::sqrt(lengthSquared)) : v;
}

// World values of an actor's side into its frame, by the inverse of its world matrix.
void toActorFrame(RawTransformGroup* node, const JointDescription& d, Vector3& axis, Vector3& normal,
                  Vector3& position)
{
    node->updateWorldTransformation();
    Matrix44 inverse;
    if (!MathUtil::invertAffineMatrix(inverse, node->getWorldMatrix()))
        return;
    // Each value is converted only if its own flag says world, so local positions can be combined
    // with world axes. A position also takes the actor's translation into account: for an
    // unrotated actor at (10, 0, 0), the world position (12, 0, 0) becomes (2, 0, 0), while
    // directions stay the same.
    if (d.positionsInWorld)
        position = inverse.transformPoint(position);
    if (d.axesInWorld)
        axis = inverse.transformDirection(axis);
    if (d.normalsInWorld)
        normal = inverse.transformDirection(normal);
}

// Leaves the description unchanged, so a second call starts from the same values and asks for
// another joint.
void finalize(void* object, MethodInvocation& inv)
{
    // Set first so that the early return answers 0.
    inv.ret[0].setInt(0);
    const JointDescription& d = self(object);
    // Repeats the rigid body test of setActors, because a node may have been deleted or changed
    // since. One missing actor is accepted, two are not.
    RawTransformGroup* actors[2] = {findActor(d.actor1), findActor(d.actor2)};
    if (actors[0] == nullptr && actors[1] == nullptr)
        return;
    // Working copies: converting the description itself would apply the inverse matrix twice if
    // finalize ran again.
    Vector3 axes[2] = {d.axis1, d.axis2};
    Vector3 normals[2] = {d.normal1, d.normal2};
    Vector3 positions[2] = {d.position1, d.position2};
    for (int side = 0; side < 2; ++side) {
        // A side without an actor has no frame to convert into and keeps its values as given.
        if (actors[side] != nullptr && (d.axesInWorld || d.normalsInWorld || d.positionsInWorld))
            toActorFrame(actors[side], d, axes[side], normals[side], positions[side]);
        // Done after the conversion, since the inverse of a scaled world matrix changes the length
        // of directions.
        axes[side] = normalised(axes[side]);
        normals[side] = normalised(normals[side]);
    }
    // The context takes positions, then normals, then axes, which is not the order of the
    // description. Many neighbouring parameters share the type Vector3, so the compiler would not
    // notice a swap.
    const uint32_t id = PhysicsManager::getInstance().getContext()->createJoint(
        d.flags, actors[0], actors[1], -1, -1, nullptr, positions[0], positions[1], normals[0], normals[1], axes[0],
        axes[1], d.zRotationXOffset, d.breakForce, d.rotationLimitLower, d.rotationLimitUpper, d.rotationLimitSpring,
        d.rotationLimitDamping, d.rotationLimitForceLimit, d.translationLimitLower, d.translationLimitUpper,
        d.translationLimitSpring, d.translationLimitDamping, d.translationLimitForceLimit, d.linearDriveSpring,
        d.linearDriveDamping, d.linearDriveMaxForce, d.linearDriveTargetPosition, d.linearDriveTargetVelocity,
        d.angularDriveSpring, d.angularDriveDamping, d.angularDriveMaxForce, d.angularDriveTargetAngle,
        d.angularDriveTargetVelocity);
    inv.ret[0].setInt(static_cast<int32_t>(id));
}
} // namespace

int ScriptEntry_JointConstructor_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, "JointConstructor", "JointConstructor:new",
                                                         JointScriptFunctions::JointConstructorNew, &createDescription);
}

int ScriptEntry_JointConstructor_gc(lua_State* state)
{
    // Must pair with createDescription: the object was made with new as a JointDescription and has
    // to be deleted as that type.
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteDescription);
}

// Each line ties a script method to its argument list and its function, and has a matching
// SCRIPT_DECLARE_METHOD in the header.
SCRIPT_CLASS_METHOD(JointConstructor, setActors, TwoIds, &setActors)
SCRIPT_CLASS_METHOD(JointConstructor, setJointTransforms, TwoIds, &setJointTransforms)
SCRIPT_CLASS_METHOD(JointConstructor, setJointWorldAxes, SixFloats, &setJointWorldAxes)
SCRIPT_CLASS_METHOD(JointConstructor, setJointWorldNormals, SixFloats, &setJointWorldNormals)
SCRIPT_CLASS_METHOD(JointConstructor, setJointWorldRotations, SixFloats, &setJointWorldRotations)
SCRIPT_CLASS_METHOD(JointConstructor, setJointWorldPositions, SixFloats, &setJointWorldPositions)
SCRIPT_CLASS_METHOD(JointConstructor, setJointLocalAxes, SixFloats, &setJointLocalAxes)
SCRIPT_CLASS_METHOD(JointConstructor, setJointLocalNormals, SixFloats, &setJointLocalNormals)
SCRIPT_CLASS_METHOD(JointConstructor, setJointLocalRotations, SixFloats, &setJointLocalRotations)
SCRIPT_CLASS_METHOD(JointConstructor, setJointLocalPositions, SixFloats, &setJointLocalPositions)
SCRIPT_CLASS_METHOD(JointConstructor, setBreakable, TwoFloats, &setBreakable)
SCRIPT_CLASS_METHOD(JointConstructor, setRotationLimit, RotationLimit, &setRotationLimit)
SCRIPT_CLASS_METHOD(JointConstructor, setTranslationLimit, TranslationLimit, &setTranslationLimit)
SCRIPT_CLASS_METHOD(JointConstructor, setTranslationLimitSpring, SixFloats, &setTranslationLimitSpring)
SCRIPT_CLASS_METHOD(JointConstructor, setTranslationLimitForceLimit, ThreeFloats, &setTranslationLimitForceLimit)
SCRIPT_CLASS_METHOD(JointConstructor, setRotationLimitSpring, SixFloats, &setRotationLimitSpring)
SCRIPT_CLASS_METHOD(JointConstructor, setRotationLimitForceLimit, ThreeFloats, &setRotationLimitForceLimit)
SCRIPT_CLASS_METHOD(JointConstructor, setZRotationXOffset, OneFloat, &setZRotationXOffset)
SCRIPT_CLASS_METHOD(JointConstructor, setEnableCollision, OneBool, &setEnableCollision)
SCRIPT_CLASS_METHOD(JointConstructor, setLinearDrive, Drive, &setLinearDrive)
SCRIPT_CLASS_METHOD(JointConstructor, setAngularDrive, Drive, &setAngularDrive)
SCRIPT_CLASS_METHOD(JointConstructor, finalize, Finalize, &finalize)
