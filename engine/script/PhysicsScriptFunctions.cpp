/*
 * Gives scripts raycasts and overlap queries, control over the simulation and its timing, and
 * character controllers addressed by id. A query takes the callback's target out of the call
 * block, reads its options, releases what is left and runs with a report object on the stack; the
 * number the context gives back becomes the script's result. Most other handlers check or convert
 * their slots and make one call on the physics context, which must exist. The Lua system and the
 * script engine are used where present and skipped otherwise.
 */
#include "engine/script/PhysicsScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/script/WorldScriptUtil.h"

#include <cmath>

namespace PhysicsScriptFunctions
{
using T = Value::Type;
constexpr MethodDeclaration flushPhysicsCaches{};
// The first list is the result, the second the arguments: two vectors in slots 0 to 5, the
// callback name, the distance, then slots whose type is open until the call. The handler finds
// them by position.
constexpr MethodDeclaration raycastAll({T::IntType}, {T::FloatType, T::FloatType, T::FloatType, T::FloatType,
                                                      T::FloatType, T::FloatType, T::StringType, T::FloatType,
                                                      T::VoidType, T::VoidType, T::VoidType});
constexpr MethodDeclaration raycastClosest({T::IntType}, {T::FloatType, T::FloatType, T::FloatType, T::FloatType,
                                                          T::FloatType, T::FloatType, T::StringType, T::FloatType,
                                                          T::VoidType, T::VoidType, T::VoidType});
constexpr MethodDeclaration overlapSphere({T::IntType}, {T::FloatType, T::FloatType, T::FloatType, T::FloatType,
                                                         T::StringType, T::VoidType, T::VoidType, T::VoidType,
                                                         T::VoidType, T::VoidType});
// Three vectors fill slots 0 to 8, for position, rotation and size, so the callback name sits in
// slot 9 and its target in slot 10.
constexpr MethodDeclaration overlapBox({T::IntType},
                                       {T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType,
                                        T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::StringType,
                                        T::VoidType, T::VoidType, T::VoidType, T::VoidType, T::VoidType});
// A single list means arguments only; the handler returns nothing.
constexpr MethodDeclaration simulateParticleSystems({T::BoolType});
constexpr MethodDeclaration simulatePhysics({T::BoolType});
constexpr MethodDeclaration extraUpdatePhysics({T::FloatType});
constexpr MethodDeclaration simulatePhysicsTimeScale({T::FloatType});
constexpr MethodDeclaration createCCT({T::IntType}, {T::IntType, T::FloatType, T::FloatType, T::FloatType,
                                                     T::FloatType, T::FloatType, T::IntType, T::FloatType});
constexpr MethodDeclaration moveCCT({T::IntType, T::FloatType, T::FloatType, T::FloatType, T::IntType});
constexpr MethodDeclaration removeCCT({T::IntType});
// Three results from one call: the booleans fill ret slots 0 to 2.
constexpr MethodDeclaration getCCTCollisionFlags({T::BoolType, T::BoolType, T::BoolType}, {T::IntType});
constexpr MethodDeclaration setCCTPosition({T::IntType, T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getPhysicsDt({T::FloatType}, {});
constexpr MethodDeclaration getPhysicsDtUnclamped({T::FloatType}, {});
constexpr MethodDeclaration getPhysicsDtNonInterpolated({T::FloatType}, {});
constexpr MethodDeclaration getPhysicsUpdateIndex({T::IntType}, {});
constexpr MethodDeclaration getIsPhysicsUpdateIndexSimulated({T::BoolType}, {T::IntType});
} // namespace PhysicsScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;

// All 32 bits are set, so a query for which the script gives no mask leaves no group out.
constexpr uint32_t AllGroups = 0xFFFFFFFFu;

// Scripts' numbers reach Bullet only when finite: a NaN or an infinity is reported under the
// function's name and the call changes nothing.
#define FLOATS_FINITE(name, first, count)                                                                       \
    (WorldScriptUtil::allFinite(inv, first, count) ||                                                          \
     WorldScriptUtil::checkFloatArguments(inv, first, count, #name, __FILE__, __LINE__))

Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getInstance().getContext();
}

// The target table of a callback, taken out of the call block so that it is released once,
// by the report that holds it.
ScriptObjectReference* takeTarget(MethodInvocation& inv, int index)
{
    Value& value = inv.arg[index];
    // Only an object slot is emptied; for other types the caller gets null and the slot stays
    // untouched.
    if (value.m_type != Value::ObjectType)
        return nullptr;
    ScriptObjectReference* target = value.object;
    value.object = nullptr;
    value.m_type = Value::VoidType;
    return target;
}

// Shared by raycastAll and raycastClosest, which differ only in closestOnly. The order matters:
// take the target, read the mask, and only then release the slots, because a mask given as a table
// is gone after the release.
void raycast(MethodInvocation& inv, bool closestOnly)
{
    ScriptObjectReference* target = takeTarget(inv, 8);
    const uint32_t mask = WorldScriptUtil::readMask(inv.arg[9], AllGroups);
    // A table for the mask or the option is a reference of its own.
    WorldScriptUtil::releaseObjects(inv, 11);
    Vector3 direction = vectorArgs(inv, 3);
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // A unit direction makes the distance in slot 7 a real length. For (0, -2, 0) the squared
    // length is 4, the factor 0.5 and the result (0, -1, 0). A direction of about 0.001 or shorter
    // is passed on as it is, which avoids dividing by zero.
    if (lengthSquared > 1e-6f)
        direction = direction * (1.0f / std::sqrt(lengthSquared));
    // The report holds the target from here on and lives until the end of the function, so it
    // outlasts the query that uses it.
    ScriptingRaycastReport report(inv.arg[6].s, target);
    const uint32_t count =
        context().raycast(vectorArgs(inv, 0), direction, &report, closestOnly, mask, false, inv.arg[7].f);
    inv.ret[0].setInt(static_cast<int32_t>(count));
}

// The options shared by both overlap queries, read out as plain values so that they stay valid
// once the script's slots have been released.
struct OverlapFilter
{
    uint32_t mask;
    bool includeDynamics;
    bool includeStatics;
    bool exactTest;
};

// Reads four slots in a row, starting at first, then releases the objects in the first numArgs
// slots. For the sphere these are slots 6 to 9 of 10, for the box 11 to 14 of 15. The caller must
// have taken its target before, or it would be released here too.
OverlapFilter readOverlapFilter(MethodInvocation& inv, int first, uint32_t numArgs)
{
    // The second arguments are the values for options left out: all groups, dynamic and static
    // objects included, no exact test.
    const OverlapFilter filter{WorldScriptUtil::readMask(inv.arg[first], AllGroups),
                               WorldScriptUtil::readFlag(inv.arg[first + 1], true),
                               WorldScriptUtil::readFlag(inv.arg[first + 2], true),
                               WorldScriptUtil::readFlag(inv.arg[first + 3], false)};
    WorldScriptUtil::releaseObjects(inv, numArgs);
    return filter;
}

// Also collects the Lua garbage when a Lua system exists, so the call can be costly and does not
// belong in a per-frame script.
void Global_flushPhysicsCaches(MethodInvocation& /*inv*/)
{
    context().flushCaches();
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->collectGarbage();
}

void Global_raycastAll(MethodInvocation& inv)
{
    raycast(inv, false);
}

void Global_raycastClosest(MethodInvocation& inv)
{
    raycast(inv, true);
}

// Slots 0 to 2 are the centre and slot 3 is the radius, which the context takes as its last
// argument.
void Global_overlapSphere(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 5);
    const OverlapFilter filter = readOverlapFilter(inv, 6, 10);
    ScriptingPhysicsEntityReport report(inv.arg[4].s, target);
    const uint32_t count = context().overlapSphere(vectorArgs(inv, 0), &report, filter.mask, filter.includeDynamics,
                                                   filter.includeStatics, filter.exactTest, inv.arg[3].f);
    inv.ret[0].setInt(static_cast<int32_t>(count));
}

void Global_overlapBox(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 10);
    const OverlapFilter filter = readOverlapFilter(inv, 11, 15);
    Matrix44 transform;
    MathUtil::buildRotationMatrix(transform, vectorArgs(inv, 3));
    // The translation is set after the rotation has been built, so that building the matrix cannot
    // overwrite it.
    transform.setTranslation(vectorArgs(inv, 0));
    ScriptingPhysicsEntityReport report(inv.arg[9].s, target);
    const uint32_t count = context().overlapBox(transform, vectorArgs(inv, 6), &report, filter.mask,
                                                filter.includeDynamics, filter.includeStatics, filter.exactTest);
    inv.ret[0].setInt(static_cast<int32_t>(count));
}

void Global_simulateParticleSystems(MethodInvocation& inv)
{
    // Particle systems are switched on the script engine and not on the physics context; without
    // an engine the call does nothing.
    if (IWorldScriptEngine* engine = WorldScriptContext::get().engine)
        engine->setSimulateParticleSystems(inv.arg[0].b != 0);
}

void Global_simulatePhysics(MethodInvocation& inv)
{
    context().setSimulationEnabled(inv.arg[0].b != 0);
}

// A NaN would spoil the context's time for later steps as well, so it is stopped here and not
// passed on.
void Global_extraUpdatePhysics(MethodInvocation& inv)
{
    if (FLOATS_FINITE(extraUpdatePhysics, 0, 1))
        context().addExtraUpdateTime(inv.arg[0].f);
}

void Global_simulatePhysicsTimeScale(MethodInvocation& inv)
{
    if (FLOATS_FINITE(simulatePhysicsTimeScale, 0, 1))
        context().setTimeScale(inv.arg[0].f);
}

// Creates a controller for a transform node and returns its id. The result slot is written only
// when the controller call is reached, not on the early returns.
void Global_createCCT(MethodInvocation& inv)
{
    // Both ranges are tested before anything else, so bad numbers are reported even if the entity
    // turns out to be missing. Slot 6 lies between them and is an integer, hence two checks.
    const bool sizesFinite = FLOATS_FINITE(createCCT, 1, 5);
    const bool pushFinite = FLOATS_FINITE(createCCT, 7, 1);
    const uint32_t nodeId = static_cast<uint32_t>(inv.arg[0].i);
    Entity* entity = EntityManager::getInstance().findEntity(nodeId);
    // An unknown id ends the call without a message, while an entity of the wrong class gets a
    // warning and a script callstack.
    if (entity == nullptr)
        return;
    if (!entity->isOfClass(EntityClassId::Transform)) {
        LogManager::getInstance().printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n",
                                               entity->getName(), "createCCT");
        if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
            system->printCallstack("createCCT");
        return;
    }
    // The float results count only now, after the entity has been judged, so one call can report
    // both kinds of mistake.
    if (!sizesFinite || !pushFinite)
        return;
    auto* node = static_cast<RawTransformGroup*>(entity);
    // The context wants the integer of slot 6 directly after the node, ahead of the floats; keep
    // this order in mind when adding a parameter.
    const uint32_t id = context().createCharacterController(node, inv.arg[6].u, inv.arg[1].f, inv.arg[2].f,
                                                            inv.arg[3].f, inv.arg[4].f, inv.arg[5].f, inv.arg[7].f);
    inv.ret[0].setInt(static_cast<int32_t>(id));
}

void Global_moveCCT(MethodInvocation& inv)
{
    // Slots 1 to 3 are the movement and slot 4 is an integer outside the check. A bad number
    // leaves the controller where it is.
    if (FLOATS_FINITE(moveCCT, 1, 3))
        context().moveCharacterController(inv.arg[0].u, vectorArgs(inv, 1), inv.arg[4].u);
}

void Global_removeCCT(MethodInvocation& inv)
{
    context().removeCharacterController(inv.arg[0].u);
}

void Global_getCCTCollisionFlags(MethodInvocation& inv)
{
    const uint32_t flags = context().getCharacterControllerCollisionFlags(inv.arg[0].u);
    // One bit per result, lowest first. Flags of 5, binary 101, give true, false, true.
    inv.ret[0].setBool((flags & 1u) != 0);
    inv.ret[1].setBool((flags & 2u) != 0);
    inv.ret[2].setBool((flags & 4u) != 0);
}

void Global_setCCTPosition(MethodInvocation& inv)
{
    if (FLOATS_FINITE(setCCTPosition, 1, 3))
        context().setCharacterControllerPosition(inv.arg[0].u, vectorArgs(inv, 1));
}

// This getter and the next two differ only in which of the context's times they return: simulated,
// requested or non-interpolated.
void Global_getPhysicsDt(MethodInvocation& inv)
{
    inv.ret[0].setFloat(context().getLastSimulatedTime());
}

void Global_getPhysicsDtUnclamped(MethodInvocation& inv)
{
    inv.ret[0].setFloat(context().getLastRequestedTime());
}

void Global_getPhysicsDtNonInterpolated(MethodInvocation& inv)
{
    inv.ret[0].setFloat(context().getLastNonInterpolatedTime());
}

void Global_getPhysicsUpdateIndex(MethodInvocation& inv)
{
    inv.ret[0].setInt(context().getUpdateIndex());
}

// Brings a script's index into the 16-bit range the context uses. A script may have added to an
// index from getPhysicsUpdateIndex and gone past the end.
void Global_getIsPhysicsUpdateIndexSimulated(MethodInvocation& inv)
{
    // Indices past 65535 step back by 65535 until they fit, then the low 16 bits count.
    int64_t index = inv.arg[0].i;
    // Wrapping skips 0: 65535 stays, 65536 becomes 1, 131070 becomes 65535 and 131071 becomes 1
    // again. A plain cut to 16 bits would turn 65536 into 0.
    if (index > 65535)
        index = (index - 1) % 65535 + 1;
    // Negative numbers skip the wrap and keep their low 16 bits, so -1 asks for index 65535.
    inv.ret[0].setBool(context().isUpdateIndexSimulated(static_cast<uint16_t>(index & 0xFFFF)));
}
} // namespace

// Both raycasts and both overlaps need their own entries although they share helpers; the second
// name in each entry is the declaration whose slot order the handler relies on.
SCRIPT_GLOBAL_FUNCTION(flushPhysicsCaches, PhysicsScriptFunctions::flushPhysicsCaches)
SCRIPT_GLOBAL_FUNCTION(raycastAll, PhysicsScriptFunctions::raycastAll)
SCRIPT_GLOBAL_FUNCTION(raycastClosest, PhysicsScriptFunctions::raycastClosest)
SCRIPT_GLOBAL_FUNCTION(overlapSphere, PhysicsScriptFunctions::overlapSphere)
SCRIPT_GLOBAL_FUNCTION(overlapBox, PhysicsScriptFunctions::overlapBox)
SCRIPT_GLOBAL_FUNCTION(simulateParticleSystems, PhysicsScriptFunctions::simulateParticleSystems)
SCRIPT_GLOBAL_FUNCTION(simulatePhysics, PhysicsScriptFunctions::simulatePhysics)
SCRIPT_GLOBAL_FUNCTION(extraUpdatePhysics, PhysicsScriptFunctions::extraUpdatePhysics)
SCRIPT_GLOBAL_FUNCTION(simulatePhysicsTimeScale, PhysicsScriptFunctions::simulatePhysicsTimeScale)
SCRIPT_GLOBAL_FUNCTION(createCCT, PhysicsScriptFunctions::createCCT)
SCRIPT_GLOBAL_FUNCTION(moveCCT, PhysicsScriptFunctions::moveCCT)
SCRIPT_GLOBAL_FUNCTION(removeCCT, PhysicsScriptFunctions::removeCCT)
SCRIPT_GLOBAL_FUNCTION(getCCTCollisionFlags, PhysicsScriptFunctions::getCCTCollisionFlags)
SCRIPT_GLOBAL_FUNCTION(setCCTPosition, PhysicsScriptFunctions::setCCTPosition)
SCRIPT_GLOBAL_FUNCTION(getPhysicsDt, PhysicsScriptFunctions::getPhysicsDt)
SCRIPT_GLOBAL_FUNCTION(getPhysicsDtUnclamped, PhysicsScriptFunctions::getPhysicsDtUnclamped)
SCRIPT_GLOBAL_FUNCTION(getPhysicsDtNonInterpolated, PhysicsScriptFunctions::getPhysicsDtNonInterpolated)
SCRIPT_GLOBAL_FUNCTION(getPhysicsUpdateIndex, PhysicsScriptFunctions::getPhysicsUpdateIndex)
SCRIPT_GLOBAL_FUNCTION(getIsPhysicsUpdateIndexSimulated, PhysicsScriptFunctions::getIsPhysicsUpdateIndexSimulated)
