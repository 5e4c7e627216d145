/*
 * Passes script calls about wheels, differentials and motors of a vehicle on to the physics
 * context, with the entity as the node that stands for the vehicle. Setters check their float
 * arguments and drop the whole call if one is not finite; getters hand local variables to the
 * context to fill and copy them to the result slots. No vehicle state is kept here: a wheel is
 * known only by the node and the index that createWheelShape returned. The one resource handled is
 * the pair of curve arrays in setMotorProperties, which changes owner during the call.
 */
#include "engine/script/VehicleScriptFunctions.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"

#include <algorithm>
#include <cstdio>

namespace VehicleScriptFunctions
{
using T = Value::Type;
// Short form for the long float lists below.
constexpr int32_t F = T::FloatType;
constexpr MethodDeclaration addVehicleLink({T::IntType});
// Result first, then arguments: slots 0 to 2 are a position, 3 to 12 the wheel settings, and 13
// and 14 two integers. The function below reads them by these numbers.
constexpr MethodDeclaration createWheelShape({T::IntType},
                                             {F, F, F, F, F, F, F, F, F, F, F, F, F, T::UIntType, T::IntType});
constexpr MethodDeclaration setWheelShapeProps({T::IntType, F, F, F, F});
constexpr MethodDeclaration setWheelShapeTireFriction({T::IntType, F, F, F, F});
constexpr MethodDeclaration setWheelShapeForcePoint({T::IntType, F, F, F});
constexpr MethodDeclaration setWheelShapeDirection({T::IntType, F, F, F, F, F, F});
constexpr MethodDeclaration setWheelShapeWidth({T::IntType, F, F});
constexpr MethodDeclaration setWheelShapeAutoHoldBrakeForce({T::IntType, F});
constexpr MethodDeclaration setWheelShapeSteeringCenter({T::IntType, F, F, F});
constexpr MethodDeclaration computeWheelShapeTireForces({F, F}, {T::IntType, F, F, F});
constexpr MethodDeclaration getWheelShapeAxleSpeed({F}, {T::IntType});
constexpr MethodDeclaration getWheelShapeContactObject({T::IntType, T::IntType}, {T::IntType});
constexpr MethodDeclaration getWheelShapeContactPoint({F, F, F, F}, {T::IntType});
constexpr MethodDeclaration getWheelShapeContactNormal({F, F, F}, {T::IntType});
constexpr MethodDeclaration getWheelShapeContactForce({F}, {T::IntType});
constexpr MethodDeclaration getWheelShapePosition({F, F, F, F, F}, {T::IntType});
constexpr MethodDeclaration getWheelShapeSlip({F, F}, {T::IntType});
// Two pairs of index and flag, followed by two floats in slots 4 and 5.
constexpr MethodDeclaration addDifferential({T::IntType, T::BoolType, T::IntType, T::BoolType, F, F});
constexpr MethodDeclaration updateDifferential({T::IntType, F, F});
constexpr MethodDeclaration removeAllDifferentials{};
constexpr MethodDeclaration controlVehicle({F, F, F, F, F, F, F, F, F, F});
// Six floats and two arrays, which form the speed and torque sides of one curve.
constexpr MethodDeclaration setMotorProperties({F, F, F, F, F, F, T::FloatArrayType, T::FloatArrayType});
constexpr MethodDeclaration getMotorRotationSpeed({F, F, F}, {});
constexpr MethodDeclaration getMotorTorque({F, F, F}, {});
} // namespace VehicleScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;
using WorldScriptUtil::writeVector;

constexpr EntityClassMask TransformMask = EntityClassId::bit(EntityClassId::Transform);

// A NaN or an infinity would reach the vehicle solver and spread through the world: it is
// reported under the body's name and the call changes nothing.
#define FLOATS_FINITE(name, first, count)                                                                       \
    (WorldScriptUtil::allFinite(inv, first, count) ||                                                          \
     WorldScriptUtil::checkFloatArguments(inv, first, count, "TransformGroup_" #name, __FILE__, __LINE__))

// There is no null check: the physics manager must have its context before a script calls one of
// these methods.
Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getInstance().getContext();
}

// An unchecked cast, resting on the TransformMask in the entries at the end. An entity found by id
// is tested separately, as in Global_addVehicleLink.
RawTransformGroup* asGroup(Entity* entity)
{
    return static_cast<RawTransformGroup*>(entity);
}

// Slot 0 holds the wheel in the methods that use this. The signed value is only converted, with no
// range check: -1 becomes 4294967295.
uint32_t wheelIndex(const MethodInvocation& inv)
{
    return static_cast<uint32_t>(inv.arg[0].i);
}

// Every entry of a curve argument finite; each one that is not is reported.
bool curveFinite(const float* curve, uint32_t count, uint32_t n, const char* body, const char* file, uint32_t line)
{
    // The loop goes on after a bad value, so one call reports all of them. An empty curve counts
    // as finite, and its pointer is never read.
    bool finite = true;
    for (uint32_t i = 0; i < count; ++i) {
        const float value = curve[i];
        // A finite number minus itself is 0, while infinity or NaN gives NaN, which equals
        // nothing. This depends on strict floating point rules; a build that assumes finite math
        // could fold the test away.
        if (value - value == 0.0f)
            continue;
        // The text has 45 fixed characters and two numbers of at most 10 digits each, so 96 bytes
        // are enough. The argument number n is used for this message alone.
        char expression[96];
        std::snprintf(expression, sizeof(expression), "MathUtil::isFinite(pArgs->arg[%u].floatArray[%u])", n, i);
        WorldScriptUtil::reportFailure(body, "", expression, file, line);
        finite = false;
    }
    return finite;
}

// An id that finds nothing, or an entity that is not a transform group, is ignored without a
// message and no link is made.
void Global_addVehicleLink(Entity* entity, MethodInvocation& inv)
{
    Entity* other = EntityManager::getInstance().findEntity(static_cast<uint32_t>(inv.arg[0].i));
    if (other != nullptr && other->isOfClass(EntityClassId::Transform))
        context().addVehicleLink(asGroup(entity), static_cast<RawTransformGroup*>(other));
}

void Global_createWheelShape(Entity* entity, MethodInvocation& inv)
{
    // Set before the checks, so a refused call returns 0 to the script.
    inv.ret[0].setInt(0);
    // A zero mass is reported but does not end the call; only the finite check below does that.
    if (inv.arg[12].f == 0.0f)
        WorldScriptUtil::reportFailure("TransformGroup_createWheelShape", "Wheel shape mass is zero",
                                       "pArgs->arg[12].f != 0.0f", __FILE__, __LINE__);
    // Covers slots 0 to 12. Slots 13 and 14 hold integers, whose bits must not be tested as
    // floats.
    if (!FLOATS_FINITE(createWheelShape, 0, 13))
        return;
    Bt2ScenegraphPhysicsContext::WheelShapeSettings settings;
    settings.radius = inv.arg[3].f;
    settings.suspensionLength = inv.arg[4].f;
    settings.springStiffness = inv.arg[5].f;
    settings.compressionDampingLow = inv.arg[6].f;
    settings.compressionDampingHigh = inv.arg[7].f;
    settings.compressionKneeVelocity = inv.arg[8].f;
    settings.reboundDampingLow = inv.arg[9].f;
    settings.reboundDampingHigh = inv.arg[10].f;
    settings.reboundKneeVelocity = inv.arg[11].f;
    settings.mass = inv.arg[12].f;
    // The context answers with the wheel's index at once. Scripts pass that number back as the
    // first argument of the other wheel methods.
    const uint32_t index = context().enqueueCreateWheelShape(asGroup(entity), vectorArgs(inv, 0), inv.arg[13].u,
                                                             static_cast<uint32_t>(inv.arg[14].i), settings);
    inv.ret[0].setInt(static_cast<int32_t>(index));
}

// The calls a driven vehicle makes every frame are inline into their entries: with the body
// seen, the call block stays in registers and the results are pushed by their known types.
[[gnu::always_inline]] inline void Global_setWheelShapeProps(Entity* entity, MethodInvocation& inv)
{
    // The check starts at slot 1 because slot 0 is the integer wheel index; its last number is a
    // count, not an end, so 1 and 4 mean slots 1 to 4. When extending an argument list, raise the
    // count as well, or the new float reaches the solver unchecked.
    if (FLOATS_FINITE(setWheelShapeProps, 1, 4))
        context().enqueueSetWheelShapeProps(asGroup(entity), wheelIndex(inv), inv.arg[1].f, inv.arg[2].f,
                                            inv.arg[3].f, inv.arg[4].f);
}

void Global_setWheelShapeTireFriction(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeTireFriction, 1, 4))
        context().enqueueSetWheelShapeTireFunction(asGroup(entity), wheelIndex(inv), inv.arg[1].f, inv.arg[2].f,
                                                   inv.arg[3].f, inv.arg[4].f);
}

void Global_setWheelShapeForcePoint(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeForcePoint, 1, 3))
        context().setWheelShapeForcePoint(asGroup(entity), wheelIndex(inv), vectorArgs(inv, 1));
}

// Two vectors in a row: slots 1 to 3 and slots 4 to 6, all six covered by the check.
void Global_setWheelShapeDirection(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeDirection, 1, 6))
        context().setWheelShapeDirection(asGroup(entity), wheelIndex(inv), vectorArgs(inv, 1), vectorArgs(inv, 4));
}

void Global_setWheelShapeWidth(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeWidth, 1, 2))
        context().enqueueSetWheelShapeWidth(asGroup(entity), wheelIndex(inv), inv.arg[1].f, inv.arg[2].f);
}

void Global_setWheelShapeAutoHoldBrakeForce(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeAutoHoldBrakeForce, 1, 1))
        context().enqueueSetWheelShapeAutoHoldBrakeForce(asGroup(entity), wheelIndex(inv), inv.arg[1].f);
}

void Global_setWheelShapeSteeringCenter(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setWheelShapeSteeringCenter, 1, 3))
        context().setWheelShapeSteeringCenter(asGroup(entity), wheelIndex(inv), vectorArgs(inv, 1));
}

// The context writes both forces through references. They start at zero, so the script gets 0 for
// a value the context leaves alone.
void Global_computeWheelShapeTireForces(Entity* entity, MethodInvocation& inv)
{
    float longitudinal = 0.0f;
    float lateral = 0.0f;
    context().computeTireForces(asGroup(entity), wheelIndex(inv), longitudinal, lateral, inv.arg[1].f, inv.arg[2].f,
                                inv.arg[3].f);
    inv.ret[0].setFloat(longitudinal);
    inv.ret[1].setFloat(lateral);
}

void Global_getWheelShapeAxleSpeed(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(context().getAxleSpeed(asGroup(entity), wheelIndex(inv)));
}

// The starting values 0 and -1 are what the script receives if the context writes nothing. The id
// goes out as a signed int, the form in which the methods taking an entity id read it back.
void Global_getWheelShapeContactObject(Entity* entity, MethodInvocation& inv)
{
    uint32_t objectId = 0;
    int32_t subIndex = -1;
    context().getContactObject(asGroup(entity), wheelIndex(inv), objectId, subIndex);
    inv.ret[0].setInt(static_cast<int32_t>(objectId));
    inv.ret[1].setInt(subIndex);
}

[[gnu::always_inline]] inline void Global_getWheelShapeContactPoint(Entity* entity, MethodInvocation& inv)
{
    Vector3 point(0.0f, 0.0f, 0.0f);
    float w = 0.0f;
    bool hasContact = false;
    context().getContactPoint(asGroup(entity), wheelIndex(inv), point, w, hasContact);
    // Without contact no result slot is written, so a script must not take the outcome for a point
    // at the origin. The normal and the force are handled the same way.
    if (!hasContact)
        return;
    writeVector(inv, point);
    // The declaration has four floats, so the fourth slot is filled too, with a constant 0 and not
    // with w.
    inv.ret[3].setFloat(0.0f);
}

// A zero normal is never passed off as a contact: the flag decides, not the value.
void Global_getWheelShapeContactNormal(Entity* entity, MethodInvocation& inv)
{
    Vector3 normal(0.0f, 0.0f, 0.0f);
    bool hasContact = false;
    context().getContactNormal(asGroup(entity), wheelIndex(inv), normal, hasContact);
    if (hasContact)
        writeVector(inv, normal);
}

void Global_getWheelShapeContactForce(Entity* entity, MethodInvocation& inv)
{
    float force = 0.0f;
    bool hasContact = false;
    context().getContactForce(asGroup(entity), wheelIndex(inv), force, hasContact);
    if (hasContact)
        inv.ret[0].setFloat(force);
}

// Unlike the contact getters this one writes its five slots in every case; zeros stand for
// whatever the context does not fill.
[[gnu::always_inline]] inline void Global_getWheelShapePosition(Entity* entity, MethodInvocation& inv)
{
    Vector3 position(0.0f, 0.0f, 0.0f);
    float rotation = 0.0f;
    float suspensionLength = 0.0f;
    context().getPosition(asGroup(entity), wheelIndex(inv), position, rotation, suspensionLength);
    writeVector(inv, position);
    inv.ret[3].setFloat(rotation);
    inv.ret[4].setFloat(suspensionLength);
}

void Global_getWheelShapeSlip(Entity* entity, MethodInvocation& inv)
{
    float slip = 0.0f;
    float angle = 0.0f;
    context().getSlip(asGroup(entity), wheelIndex(inv), slip, angle);
    inv.ret[0].setFloat(slip);
    inv.ret[1].setFloat(angle);
}

void Global_addDifferential(Entity* entity, MethodInvocation& inv)
{
    // Only slots 4 and 5 are floats. The indices and flags before them are left out of the check
    // and converted below.
    if (FLOATS_FINITE(addDifferential, 4, 2))
        context().enqueueAddDifferential(asGroup(entity), static_cast<uint32_t>(inv.arg[0].i), inv.arg[1].b != 0,
                                         static_cast<uint32_t>(inv.arg[2].i), inv.arg[3].b != 0, inv.arg[4].f,
                                         inv.arg[5].f);
}

// Changes the two floats of one differential, picked by its index in slot 0. The wheels or
// differentials it joins are not part of this call.
void Global_updateDifferential(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(updateDifferential, 1, 2))
        context().enqueueUpdateDifferential(asGroup(entity), static_cast<uint32_t>(inv.arg[0].i), inv.arg[1].f,
                                            inv.arg[2].f);
}

void Global_removeAllDifferentials(Entity* entity, MethodInvocation& /*inv*/)
{
    context().enqueueRemoveAllDifferentials(asGroup(entity));
}

[[gnu::always_inline]] inline void Global_controlVehicle(Entity* entity, MethodInvocation& inv)
{
    // One bad value out of the ten drops the whole command, so the context never receives a partly
    // filled set.
    if (!FLOATS_FINITE(controlVehicle, 0, 10))
        return;
    Bt2ScenegraphPhysicsContext::VehicleControl control;
    // The fields follow the order of the script arguments. All ten are plain floats, so a swapped
    // pair would compile without complaint.
    control.throttle = inv.arg[0].f;
    control.maxGroundSpeed = inv.arg[1].f;
    control.maxGroundAcceleration = inv.arg[2].f;
    control.minMotorSpeed = inv.arg[3].f;
    control.maxMotorSpeed = inv.arg[4].f;
    control.maxMotorAcceleration = inv.arg[5].f;
    control.minRatio = inv.arg[6].f;
    control.maxRatio = inv.arg[7].f;
    control.unused = inv.arg[8].f;
    control.loadTorque = inv.arg[9].f;
    context().enqueueControlVehicle(asGroup(entity), control);
}

void Global_setMotorProperties(Entity* entity, MethodInvocation& inv)
{
    // The context takes both arrays over; a refused call frees them here.
    float* speeds = inv.arg[6].floatArray;
    // Both pointers are moved out of the invocation and cleared there, which leaves this function
    // as the only holder until the arrays are handed on or freed. It has to happen before the
    // checks, since a refused call deletes them. The counts are separate fields and stay readable.
    float* torques = inv.arg[7].floatArray;
    inv.arg[6].floatArray = nullptr;
    inv.arg[7].floatArray = nullptr;
    // The three checks are stored one by one instead of being joined with &&, which would stop at
    // the first failure. This way bad values in the floats and in both curves are all reported in
    // one call.
    const bool valuesFinite = FLOATS_FINITE(setMotorProperties, 0, 6);
    const bool speedsFinite = curveFinite(speeds, inv.arg[6].m_count, 6, "TransformGroup_setMotorProperties", __FILE__, __LINE__);
    const bool torquesFinite = curveFinite(torques, inv.arg[7].m_count, 7, "TransformGroup_setMotorProperties", __FILE__, __LINE__);
    if (!valuesFinite || !speedsFinite || !torquesFinite) {
        // The arrays must therefore have been allocated with new[]. Deleting a null pointer is
        // harmless, so an absent array needs no test.
        delete[] speeds;
        delete[] torques;
        return;
    }
    Bt2ScenegraphPhysicsContext::MotorProperties properties;
    properties.idleSpeed = inv.arg[0].f;
    properties.maxSpeed = inv.arg[1].f;
    properties.inertia = inv.arg[2].f;
    properties.frictionFullThrottle = inv.arg[3].f;
    properties.frictionInGear = inv.arg[4].f;
    properties.frictionNeutral = inv.arg[5].f;
    // A curve point needs a speed and a torque, so the shorter array sets the count: 5 speeds and
    // 4 torques give 4 points, and the last speed is not used.
    const uint32_t count = std::min<uint32_t>(inv.arg[6].m_count, inv.arg[7].m_count);
    // From here on the arrays belong to the context, and nothing below may read or free them.
    context().enqueueSetMotorProperties(asGroup(entity), count, speeds, torques, true, properties);
}

// The three values are no vector; they are packed into one only because writeVector fills the
// first three result slots. They start at zero in case the context does not set them.
void Global_getMotorRotationSpeed(Entity* entity, MethodInvocation& inv)
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    context().getMotorRotationSpeed(asGroup(entity), a, b, c);
    writeVector(inv, Vector3(a, b, c));
}

void Global_getMotorTorque(Entity* entity, MethodInvocation& inv)
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    context().getMotorTorque(asGroup(entity), a, b, c);
    writeVector(inv, Vector3(a, b, c));
}
} // namespace

// Each entry ties a function above to its declaration and to the class that asGroup relies on. The
// functions sit in an unnamed namespace and are reached through these lines alone, so a method
// without an entry is not available to scripts.
SCRIPT_ENTITY_METHOD(addVehicleLink, VehicleScriptFunctions::addVehicleLink, TransformMask)
SCRIPT_ENTITY_METHOD(createWheelShape, VehicleScriptFunctions::createWheelShape, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeProps, VehicleScriptFunctions::setWheelShapeProps, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeTireFriction, VehicleScriptFunctions::setWheelShapeTireFriction, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeForcePoint, VehicleScriptFunctions::setWheelShapeForcePoint, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeDirection, VehicleScriptFunctions::setWheelShapeDirection, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeWidth, VehicleScriptFunctions::setWheelShapeWidth, TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeAutoHoldBrakeForce, VehicleScriptFunctions::setWheelShapeAutoHoldBrakeForce,
                     TransformMask)
SCRIPT_ENTITY_METHOD(setWheelShapeSteeringCenter, VehicleScriptFunctions::setWheelShapeSteeringCenter, TransformMask)
SCRIPT_ENTITY_METHOD(computeWheelShapeTireForces, VehicleScriptFunctions::computeWheelShapeTireForces, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeAxleSpeed, VehicleScriptFunctions::getWheelShapeAxleSpeed, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeContactObject, VehicleScriptFunctions::getWheelShapeContactObject, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeContactPoint, VehicleScriptFunctions::getWheelShapeContactPoint, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeContactNormal, VehicleScriptFunctions::getWheelShapeContactNormal, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeContactForce, VehicleScriptFunctions::getWheelShapeContactForce, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapePosition, VehicleScriptFunctions::getWheelShapePosition, TransformMask)
SCRIPT_ENTITY_METHOD(getWheelShapeSlip, VehicleScriptFunctions::getWheelShapeSlip, TransformMask)
SCRIPT_ENTITY_METHOD(addDifferential, VehicleScriptFunctions::addDifferential, TransformMask)
SCRIPT_ENTITY_METHOD(updateDifferential, VehicleScriptFunctions::updateDifferential, TransformMask)
SCRIPT_ENTITY_METHOD(removeAllDifferentials, VehicleScriptFunctions::removeAllDifferentials, TransformMask)
SCRIPT_ENTITY_METHOD(controlVehicle, VehicleScriptFunctions::controlVehicle, TransformMask)
SCRIPT_ENTITY_METHOD(setMotorProperties, VehicleScriptFunctions::setMotorProperties, TransformMask)
SCRIPT_ENTITY_METHOD(getMotorRotationSpeed, VehicleScriptFunctions::getMotorRotationSpeed, TransformMask)
SCRIPT_ENTITY_METHOD(getMotorTorque, VehicleScriptFunctions::getMotorTorque, TransformMask)
