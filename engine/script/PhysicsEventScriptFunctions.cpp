/*
 * Lets scripts register for physics events and change joints, pair collisions and the
 * low-resolution collision handler. A handler reads the arg slots of its MethodInvocation, turns
 * ids into objects where it needs them, and passes the work to the script engine, the physics
 * context or the physics manager; results go into ret. Callback registrations belong to the
 * engine, which can be absent, so those handlers then release the script's target themselves.
 * Joint setters that take floats test them before they call the context. The table at the end
 * publishes the handlers.
 */
#include "engine/script/PhysicsEventScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/LowResCollisionHandler.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/script/WorldScriptUtil.h"

#include <cmath>

namespace PhysicsEventScriptFunctions
{
using T = Value::Type;
// The constants below have external linkage because the header has already declared them extern;
// constexpr alone would keep them private to this file.
constexpr int32_t F = T::FloatType;
// A single list gives the argument types in slot order. The VoidType slots leave the type open
// until the call, here for the callback's target in slot 2 and the stay option in slot 3.
constexpr MethodDeclaration addTrigger({T::IntType, T::StringType, T::VoidType, T::VoidType});
constexpr MethodDeclaration removeTrigger({T::IntType});
// With two lists the first holds the results and the second the arguments, so this one returns an
// integer and takes nothing.
constexpr MethodDeclaration getNumOfTriggers({T::IntType}, {});
constexpr MethodDeclaration addWakeUpReport({T::IntType, T::StringType, T::VoidType});
constexpr MethodDeclaration removeWakeUpReport({T::IntType});
constexpr MethodDeclaration getNumOfWakeUpReports({T::IntType}, {});
// The float in slot 1 moves the callback name to slot 2 and its target to slot 3, one later than
// in the other reports.
constexpr MethodDeclaration addContactReport({T::IntType, F, T::StringType, T::VoidType});
constexpr MethodDeclaration removeContactReport({T::IntType});
constexpr MethodDeclaration getNumOfContactReports({T::IntType}, {});
constexpr MethodDeclaration addJointBreakReport({T::IntType, T::StringType, T::VoidType});
constexpr MethodDeclaration removeJointBreakReport({T::IntType});
constexpr MethodDeclaration removeJoint({T::IntType});
// The handlers address slots by number, in their finite checks too, so a change of order here must
// be made there as well.
constexpr MethodDeclaration setJointRotationLimit({T::IntType, T::IntType, T::BoolType, F, F});
constexpr MethodDeclaration setJointRotationLimitSpring({T::IntType, T::IntType, F, F});
constexpr MethodDeclaration setJointRotationLimitForceLimit({T::IntType, T::IntType, F});
constexpr MethodDeclaration setJointTranslationLimit({T::IntType, T::IntType, T::BoolType, F, F});
constexpr MethodDeclaration setJointTranslationLimitSpring({T::IntType, T::IntType, F, F});
constexpr MethodDeclaration setJointTranslationLimitForceLimit({T::IntType, T::IntType, F});
constexpr MethodDeclaration setJointFrame({T::IntType, T::IntType, T::IntType});
constexpr MethodDeclaration setJointPosition({T::IntType, T::IntType, F, F, F});
constexpr MethodDeclaration setJointDrive({T::IntType, T::BoolType, T::BoolType, F, F, F, F});
constexpr MethodDeclaration setPairCollision({T::IntType, T::IntType, T::BoolType});
constexpr MethodDeclaration createLowResCollisionHandler({T::IntType, T::IntType, F, T::IntType, T::IntType,
                                                          T::IntType, T::IntType});
constexpr MethodDeclaration destroyLowResCollisionHandler{};
constexpr MethodDeclaration setLowResCollisionHandlerTerrainRootNode({T::IntType});
} // namespace PhysicsEventScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;

// Limits, springs, force limits and positions reach the joint solver only when finite.
#define FLOATS_FINITE(name, first, count)                                                                       \
    (WorldScriptUtil::allFinite(inv, first, count) ||                                                          \
     WorldScriptUtil::checkFloatArguments(inv, first, count, #name, __FILE__, __LINE__))

// A physics context must exist before a handler gets here, since the pointer is dereferenced as it
// comes.
Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getInstance().getContext();
}

// The result can be null, so callers test it: the counting functions then answer 0 and the
// registrations give their target back.
IWorldScriptEngine* engine()
{
    return WorldScriptContext::get().engine;
}

// Script integers are signed while ids are unsigned. The cast keeps the bits, so -1 becomes
// 4294967295.
uint32_t idArg(const MethodInvocation& inv, int n)
{
    return static_cast<uint32_t>(inv.arg[n].i);
}

// Gives null both for an unknown id and for an entity of another class, so callers need a single
// test for the two cases.
RawTransformGroup* findGroup(uint32_t id)
{
    Entity* entity = EntityManager::getInstance().findEntity(id);
    // The class test guards the static_cast, which checks nothing itself; the null test has to
    // come first.
    return entity != nullptr && entity->isOfClass(EntityClassId::Transform) ? static_cast<RawTransformGroup*>(entity)
                                                                            : nullptr;
}

// The callback's target, out of the call block: whoever takes it releases it once.
ScriptObjectReference* takeTarget(MethodInvocation& inv, int index)
{
    Value& value = inv.arg[index];
    // A slot without an object, such as an omitted target, yields null and stays as it was.
    if (value.m_type != Value::ObjectType)
        return nullptr;
    ScriptObjectReference* target = value.object;
    // Emptying the slot and changing its type keeps a later releaseObjects on the same call block
    // from releasing the reference a second time.
    value.object = nullptr;
    value.m_type = Value::VoidType;
    return target;
}

// Registers the callback, then brings the stay option of the node's physics object in line with
// the fourth argument. The target is taken first and the slots are released before the first
// return, so no path leaves a reference behind in the call block.
void Global_addTrigger(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 2);
    // Only a boolean true asks for stay events; a number or a table counts as false. This must be
    // read before the slots are released.
    const bool reportStay = inv.arg[3].m_type == Value::BoolType && inv.arg[3].b != 0;
    // The target has already left its slot, so this covers what remains, for instance a table
    // passed as the stay option.
    WorldScriptUtil::releaseObjects(inv, 4);
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    IWorldScriptEngine* callbacks = engine();
    if (node == nullptr || callbacks == nullptr) {
        releaseScriptReference(target);
        return;
    }
    // The target goes over to the engine here, and the handler does not touch it again.
    callbacks->addTriggerCallback(node, inv.arg[1].s, target);
    // The stay flag follows every registration attempt, also a refused duplicate.
    PhysicsObject* object = node->getPhysicsObject();
    // An object that fails this flag test keeps its flags, although the callback has been handed
    // to the engine.
    if (!object->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::TRIGGER))
        return;
    // When the option already has the wanted state, the body is not marked as changed for nothing.
    const bool stays = object->hasFlags(PhysicsObject::TRIGGER_OPTION);
    if (stays == reportStay)
        return;
    const uint32_t flags = object->getFlags();
    // Only the one option bit is set or cleared; the other flags are written back as they were
    // read.
    object->setFlags(reportStay ? flags | PhysicsObject::TRIGGER_OPTION : flags & ~PhysicsObject::TRIGGER_OPTION);
    // The cast picks out the rigid body class that keeps track of changes. For another kind of
    // physics object it gives null, and only the flags are set.
    if (auto* body = dynamic_cast<Bt2PhysicsRBObject*>(object))
        body->markChanged(PhysicsObject::TRIGGER_OPTION);
}

void Global_removeTrigger(MethodInvocation& inv)
{
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    if (node != nullptr && engine() != nullptr)
        engine()->removeTriggerCallback(node);
}

// The count covers the whole engine and not one node, which is why the function takes no argument.
void Global_getNumOfTriggers(MethodInvocation& inv)
{
    inv.ret[0].setInt(engine() != nullptr ? static_cast<int32_t>(engine()->getNumTriggerCallbacks()) : 0);
}

// Exactly one side ends up with the target: the engine on success of both tests, or the release
// below when the node or the engine is missing.
void Global_addWakeUpReport(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 2);
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    if (node != nullptr && engine() != nullptr)
        engine()->addWakeUpCallback(node, inv.arg[1].s, target);
    else
        releaseScriptReference(target);
}

void Global_removeWakeUpReport(MethodInvocation& inv)
{
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    if (node != nullptr && engine() != nullptr)
        engine()->removeWakeUpCallback(node);
}

void Global_getNumOfWakeUpReports(MethodInvocation& inv)
{
    inv.ret[0].setInt(engine() != nullptr ? static_cast<int32_t>(engine()->getNumWakeUpCallbacks()) : 0);
}

// The engine takes the float last, while scripts pass it before the callback name.
void Global_addContactReport(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 3);
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    if (node != nullptr && engine() != nullptr)
        engine()->addContactReportCallback(node, inv.arg[2].s, target, inv.arg[1].f);
    else
        releaseScriptReference(target);
}

void Global_removeContactReport(MethodInvocation& inv)
{
    RawTransformGroup* node = findGroup(idArg(inv, 0));
    if (node != nullptr && engine() != nullptr)
        engine()->removeContactReportCallback(node);
}

void Global_getNumOfContactReports(MethodInvocation& inv)
{
    inv.ret[0].setInt(engine() != nullptr ? static_cast<int32_t>(engine()->getNumContactReportCallbacks()) : 0);
}

// A joint is no entity, so its id goes to the engine without a lookup and only a missing engine
// leads to the release.
void Global_addJointBreakReport(MethodInvocation& inv)
{
    ScriptObjectReference* target = takeTarget(inv, 2);
    if (engine() != nullptr)
        engine()->addJointBreakCallback(idArg(inv, 0), inv.arg[1].s, target);
    else
        releaseScriptReference(target);
}

void Global_removeJointBreakReport(MethodInvocation& inv)
{
    if (engine() != nullptr)
        engine()->removeJointBreakCallback(idArg(inv, 0));
}

// Clears the break callback as well, so a script need not call removeJointBreakReport before it
// removes a joint.
void Global_removeJoint(MethodInvocation& inv)
{
    if (engine() != nullptr)
        engine()->removeJointBreakCallback(idArg(inv, 0));
    // This runs without an engine too: only the callback depends on the engine, the joint belongs
    // to the context.
    context().removeJoint(idArg(inv, 0));
}

void Global_setJointRotationLimit(MethodInvocation& inv)
{
    // The numbers are the first slot and the count, so slots 3 and 4 are tested. The macro uses
    // the local variable inv, so the parameter must keep that name. checkFloatArguments runs only
    // after allFinite has failed, with the function's name as text, and its result then decides
    // whether the limit is applied.
    if (FLOATS_FINITE(setJointRotationLimit, 3, 2))
        context().setJointRotationLimit(idArg(inv, 0), idArg(inv, 1), inv.arg[2].b != 0, inv.arg[3].f, inv.arg[4].f);
}

void Global_setJointRotationLimitSpring(MethodInvocation& inv)
{
    // There is no boolean in this call, so the floats start at slot 2 and not at slot 3 as they do
    // for the limit itself.
    if (FLOATS_FINITE(setJointRotationLimitSpring, 2, 2))
        context().setJointRotationLimitSpring(idArg(inv, 0), idArg(inv, 1), inv.arg[2].f, inv.arg[3].f);
}

void Global_setJointRotationLimitForceLimit(MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointRotationLimitForceLimit, 2, 1))
        context().setJointRotationLimitForceLimit(idArg(inv, 0), idArg(inv, 1), inv.arg[2].f);
}

void Global_setJointTranslationLimit(MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointTranslationLimit, 3, 2))
        context().setJointTranslationLimit(idArg(inv, 0), idArg(inv, 1), inv.arg[2].b != 0, inv.arg[3].f,
                                           inv.arg[4].f);
}

void Global_setJointTranslationLimitSpring(MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointTranslationLimitSpring, 2, 2))
        context().setJointTranslationLimitSpring(idArg(inv, 0), idArg(inv, 1), inv.arg[2].f, inv.arg[3].f);
}

void Global_setJointTranslationLimitForceLimit(MethodInvocation& inv)
{
    if (FLOATS_FINITE(setJointTranslationLimitForceLimit, 2, 1))
        context().setJointTranslationLimitForceLimit(idArg(inv, 0), idArg(inv, 1), inv.arg[2].f);
}

// Takes the scale out of a matrix row so that it can serve as a direction. The row (0, 0, 2) has
// squared length 4, is multiplied by 0.5 and becomes (0, 0, 1).
Vector3 unitRow(const Matrix44& m, int row)
{
    const Vector3 v = m.getRow(row);
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // The bound is on the squared length, so rows of about 0.001 or shorter come back unchanged;
    // this also keeps a zero row from causing a division by zero.
    return lengthSquared > 1e-6f ? v * (1.0f / std::sqrt(lengthSquared)) : v;
}

// Takes the joint's frame for one of its two actors from a node: the position from the node's
// world translation and two axes from its world rotation.
void Global_setJointFrame(MethodInvocation& inv)
{
    const uint32_t actor = idArg(inv, 1);
    // The id is unsigned, so this one comparison also rejects negative numbers: -1 arrives as
    // 4294967295.
    if (actor > 1) {
        LogManager::getInstance().printError("Error: setJointFrame, actor must be 0 or 1.\n");
        return;
    }
    RawTransformGroup* node = findGroup(idArg(inv, 2));
    if (node == nullptr)
        return;
    // The world matrix is read right after this, so it has to be brought up to date first or the
    // joint could get an old pose.
    node->updateWorldTransformation();
    const Matrix44& world = node->getWorldMatrix();
    // Row 3 is the translation and is passed as it is; rows 0 and 1 are axes and must lose the
    // node's scale.
    context().setJointFrame(idArg(inv, 0), actor, world.getRow(3), unitRow(world, 0), unitRow(world, 1));
}

// Unlike setJointFrame, this takes the position straight from slots 2 to 4 and needs no node. A
// wrong actor is reported before the floats are looked at.
void Global_setJointPosition(MethodInvocation& inv)
{
    const uint32_t actor = idArg(inv, 1);
    if (actor > 1) {
        LogManager::getInstance().printError("Error: setJointPosition, actor must be 0 or 1.\n");
        return;
    }
    if (FLOATS_FINITE(setJointPosition, 2, 3))
        context().setJointPosition(idArg(inv, 0), actor, vectorArgs(inv, 2));
}

void Global_setJointDrive(MethodInvocation& inv)
{
    // One range covers both uses: slots 3 to 5 form the vector and slot 6 is the single float
    // after it.
    if (FLOATS_FINITE(setJointDrive, 3, 4))
        context().setJointDrive(idArg(inv, 0), inv.arg[1].b != 0, inv.arg[2].b != 0, vectorArgs(inv, 3),
                                inv.arg[6].f);
}

void Global_setPairCollision(MethodInvocation& inv)
{
    context().setPairCollision(idArg(inv, 0), idArg(inv, 1), inv.arg[2].b != 0);
}

void Global_createLowResCollisionHandler(MethodInvocation& inv)
{
    // The argument order differs from the script's: the float in slot 2 goes last, and the
    // integers of slots 3 to 6 move up behind the first two.
    PhysicsManager::getInstance().createLowResCollisionHandler(inv.arg[0].i, inv.arg[1].i, inv.arg[3].i,
                                                               inv.arg[4].i, inv.arg[5].i, inv.arg[6].i,
                                                               inv.arg[2].f);
}

void Global_destroyLowResCollisionHandler(MethodInvocation& /*inv*/)
{
    PhysicsManager::getInstance().destroyLowResCollisionHandler();
}

// Looks the entity up itself because findGroup tests for the Transform class, while this needs a
// TerrainTransform. A bad id is reported even when no handler exists, since that test comes first.
void Global_setLowResCollisionHandlerTerrainRootNode(MethodInvocation& inv)
{
    const uint32_t id = idArg(inv, 0);
    Entity* entity = EntityManager::getInstance().findEntity(id);
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainTransform)) {
        LogManager::getInstance().printError("Error: Invalid terrain with id %u.\n", id);
        return;
    }
    // Without a handler there is nothing to set the terrain of.
    if (LowResCollisionHandler* handler = PhysicsManager::getInstance().getLowResCollisionHandler())
        handler->setTerrainRootNode(static_cast<RawTransformGroup*>(entity));
}
} // namespace

// Each entry pairs a script name with its declaration. The handlers are local to this file and
// named Global_ plus that name, so a new function needs a handler, a declaration and an entry
// here, and its two lines in the header.
SCRIPT_GLOBAL_FUNCTION(addTrigger, PhysicsEventScriptFunctions::addTrigger)
SCRIPT_GLOBAL_FUNCTION(removeTrigger, PhysicsEventScriptFunctions::removeTrigger)
SCRIPT_GLOBAL_FUNCTION(getNumOfTriggers, PhysicsEventScriptFunctions::getNumOfTriggers)
SCRIPT_GLOBAL_FUNCTION(addWakeUpReport, PhysicsEventScriptFunctions::addWakeUpReport)
SCRIPT_GLOBAL_FUNCTION(removeWakeUpReport, PhysicsEventScriptFunctions::removeWakeUpReport)
SCRIPT_GLOBAL_FUNCTION(getNumOfWakeUpReports, PhysicsEventScriptFunctions::getNumOfWakeUpReports)
SCRIPT_GLOBAL_FUNCTION(addContactReport, PhysicsEventScriptFunctions::addContactReport)
SCRIPT_GLOBAL_FUNCTION(removeContactReport, PhysicsEventScriptFunctions::removeContactReport)
SCRIPT_GLOBAL_FUNCTION(getNumOfContactReports, PhysicsEventScriptFunctions::getNumOfContactReports)
SCRIPT_GLOBAL_FUNCTION(addJointBreakReport, PhysicsEventScriptFunctions::addJointBreakReport)
SCRIPT_GLOBAL_FUNCTION(removeJointBreakReport, PhysicsEventScriptFunctions::removeJointBreakReport)
SCRIPT_GLOBAL_FUNCTION(removeJoint, PhysicsEventScriptFunctions::removeJoint)
SCRIPT_GLOBAL_FUNCTION(setJointRotationLimit, PhysicsEventScriptFunctions::setJointRotationLimit)
SCRIPT_GLOBAL_FUNCTION(setJointRotationLimitSpring, PhysicsEventScriptFunctions::setJointRotationLimitSpring)
SCRIPT_GLOBAL_FUNCTION(setJointRotationLimitForceLimit, PhysicsEventScriptFunctions::setJointRotationLimitForceLimit)
SCRIPT_GLOBAL_FUNCTION(setJointTranslationLimit, PhysicsEventScriptFunctions::setJointTranslationLimit)
SCRIPT_GLOBAL_FUNCTION(setJointTranslationLimitSpring, PhysicsEventScriptFunctions::setJointTranslationLimitSpring)
SCRIPT_GLOBAL_FUNCTION(setJointTranslationLimitForceLimit,
                       PhysicsEventScriptFunctions::setJointTranslationLimitForceLimit)
SCRIPT_GLOBAL_FUNCTION(setJointFrame, PhysicsEventScriptFunctions::setJointFrame)
SCRIPT_GLOBAL_FUNCTION(setJointPosition, PhysicsEventScriptFunctions::setJointPosition)
SCRIPT_GLOBAL_FUNCTION(setJointDrive, PhysicsEventScriptFunctions::setJointDrive)
SCRIPT_GLOBAL_FUNCTION(setPairCollision, PhysicsEventScriptFunctions::setPairCollision)
SCRIPT_GLOBAL_FUNCTION(createLowResCollisionHandler, PhysicsEventScriptFunctions::createLowResCollisionHandler)
SCRIPT_GLOBAL_FUNCTION(destroyLowResCollisionHandler, PhysicsEventScriptFunctions::destroyLowResCollisionHandler)
SCRIPT_GLOBAL_FUNCTION(setLowResCollisionHandlerTerrainRootNode,
                       PhysicsEventScriptFunctions::setLowResCollisionHandlerTerrainRootNode)
