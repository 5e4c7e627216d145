/*
 * Lets scripts push, query and configure the rigid body of a transform node. Each entry turns the
 * entity id into a node of the Transform class and runs a Global_ body, which reads its arguments
 * from the call block and writes any results there. Forces, velocity changes and adding or
 * removing go through the physics context, while other settings go to the node or straight to its
 * body. addForce and getLinearVelocity have hand-written entries that skip the call block in the
 * common case and fall back to the generic wrapper otherwise.
 */
#include "engine/script/RigidBodyScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"

#include <bit>
#include <cstring>

namespace RigidBodyScriptFunctions
{
using T = Value::Type;
// One list means arguments only: force x, y, z, then position x, y, z, then the flag for local
// space. The entity id comes before them and is not declared, so the first force component is Lua
// argument 2 but arg[0] in the call block.
constexpr MethodDeclaration addForce(
    {T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::BoolType});
constexpr MethodDeclaration addImpulse(
    {T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::FloatType, T::BoolType});
constexpr MethodDeclaration addTorque({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration addTorqueImpulse({T::FloatType, T::FloatType, T::FloatType});
// With two lists the results come first and the arguments second, so this one returns three floats
// and takes nothing besides the id. Swapping the lists would turn the getter into a function with
// three arguments and no result.
constexpr MethodDeclaration getLinearVelocity({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration getLocalLinearVelocity({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setLinearVelocity({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getAngularVelocity({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setAngularVelocity({T::FloatType, T::FloatType, T::FloatType});
// The first three floats are the returned velocity, the last three the position asked about.
constexpr MethodDeclaration getVelocityAtWorldPos({T::FloatType, T::FloatType, T::FloatType},
                                                  {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getVelocityAtLocalPos({T::FloatType, T::FloatType, T::FloatType},
                                                  {T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration getIsSleeping({T::BoolType}, {});
constexpr MethodDeclaration setRigidBodyType({T::StringType});
constexpr MethodDeclaration getRigidBodyType({T::StringType}, {});
constexpr MethodDeclaration setIsCompound({T::BoolType});
constexpr MethodDeclaration getIsCompound({T::BoolType}, {});
constexpr MethodDeclaration setIsCompoundChild({T::BoolType});
constexpr MethodDeclaration getIsCompoundChild({T::BoolType}, {});
// Empty braces declare neither arguments nor results: the entity id is all the script passes.
constexpr MethodDeclaration addToPhysics{};
constexpr MethodDeclaration removeFromPhysics{};
constexpr MethodDeclaration setCollisionMask({T::UIntType});
constexpr MethodDeclaration getCollisionMask({T::UIntType}, {});
constexpr MethodDeclaration getCenterOfMass({T::FloatType, T::FloatType, T::FloatType}, {});
constexpr MethodDeclaration setCenterOfMass({T::FloatType, T::FloatType, T::FloatType});
constexpr MethodDeclaration setSolverIterationCount({T::IntType});
constexpr MethodDeclaration setMass({T::FloatType});
constexpr MethodDeclaration getMass({T::FloatType}, {});
constexpr MethodDeclaration getDensity({T::FloatType}, {});
constexpr MethodDeclaration getVolume({T::FloatType}, {});
constexpr MethodDeclaration getLinearDamping({T::FloatType}, {});
constexpr MethodDeclaration setLinearDamping({T::FloatType});
constexpr MethodDeclaration getAngularDamping({T::FloatType}, {});
constexpr MethodDeclaration setAngularDamping({T::FloatType});
constexpr MethodDeclaration setFrictionVelocity({T::FloatType});
} // namespace RigidBodyScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;
using WorldScriptUtil::writeVector;

// Every entry in this file passes this mask, which is what makes the unchecked cast in asGroup
// valid.
constexpr EntityClassMask TransformMask = EntityClassId::bit(EntityClassId::Transform);
// Both bits must be set for a body to count as dynamic. Static and kinematic bodies therefore fail
// the test in dynamicBody but still pass the one in rigidBody.
constexpr uint32_t DynamicBits = PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC;
// Added, queued or held: the compound flags are fixed then.
constexpr uint32_t CompoundTestBits = PhysicsObject::StateMask | PhysicsObject::RIGID_BODY;

// A NaN or an infinity would reach Bullet and spread through the world: it is reported under
// the body's name and the call changes nothing.
#define FLOATS_FINITE(name, first, count)                                                                       \
    (WorldScriptUtil::allFinite(inv, first, count) ||                                                          \
     WorldScriptUtil::checkFloatArguments(inv, first, count, "TransformGroup_" #name, __FILE__, __LINE__))

// An unchecked downcast: call it only on an entity whose class mask has been tested against
// TransformMask.
RawTransformGroup* asGroup(Entity* entity)
{
    return static_cast<RawTransformGroup*>(entity);
}

// Dereferences the manager's context directly, so a physics context must exist before a script
// call gets here.
Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getContext();
}

// The node's body when its object really is a rigid body, else null.
Bt2PhysicsRBObject* rigidBody(const RawTransformGroup* node)
{
    // The object is used without a null test. A node is expected to have a physics object even
    // when that object is not a rigid body.
    PhysicsObject* object = node->getPhysicsObject();
    return object->isRigidBody() ? object->asRigidBodyObject() : nullptr;
}

// The node's body when it is a dynamic rigid body, else null.
Bt2PhysicsRBObject* dynamicBody(const RawTransformGroup* node)
{
    // The dynamic bits hold the rigid-body one.
    const PhysicsObject* object = node->getPhysicsObject();
    return object->hasFlags(DynamicBits) ? object->asRigidBodyObject() : nullptr;
}

// Inline into its entry: pushes come by the million.
[[gnu::always_inline]] inline void Global_addForce(Entity* entity, MethodInvocation& inv)
{
    // Covers arguments 0 to 5, the two vectors. Argument 6 is the boolean and is left out of the
    // float test.
    if (!FLOATS_FINITE(addForce, 0, 6))
        return;
    // The context applies it to dynamic bodies only.
    RawTransformGroup* node = asGroup(entity);
    // vectorArgs takes the index of the first component: 0 gives the force from arguments 0 to 2,
    // and 3 gives the position from arguments 3 to 5. The closing false asks for a force, where
    // addImpulse passes true.
    context().addForce(node, node->getPhysicsObject(), vectorArgs(inv, 0), vectorArgs(inv, 3), inv.arg[6].b != 0,
                       false);
}

void Global_addImpulse(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(addImpulse, 0, 6))
        return;
    // The context applies it to dynamic bodies only.
    RawTransformGroup* node = asGroup(entity);
    // Same argument layout as addForce. The closing true selects the impulse.
    context().addForce(node, vectorArgs(inv, 0), vectorArgs(inv, 3), inv.arg[6].b != 0, true);
}

void Global_addTorque(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(addTorque, 0, 3))
        return;
    // The context applies it to dynamic bodies only.
    RawTransformGroup* node = asGroup(entity);
    // The flag separates the two torque functions: false for a torque here, true for the impulse
    // in addTorqueImpulse.
    context().addTorque(node, vectorArgs(inv, 0), false);
}

void Global_addTorqueImpulse(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(addTorqueImpulse, 0, 3))
        return;
    // The context applies it to dynamic bodies only.
    RawTransformGroup* node = asGroup(entity);
    context().addTorque(node, vectorArgs(inv, 0), true);
}

// Inline into its entry, like addForce: reads come by the million.
[[gnu::always_inline]] inline void Global_getLinearVelocity(Entity* entity, MethodInvocation& inv)
{
    // Without a dynamic body the result slots are left unset, unlike getCenterOfMass, which
    // answers with zeros.
    if (const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        writeVector(inv, body->getLinearVelocity());
}

void Global_getLocalLinearVelocity(Entity* entity, MethodInvocation& inv)
{
    RawTransformGroup* node = asGroup(entity);
    const Bt2PhysicsRBObject* body = dynamicBody(node);
    if (body == nullptr)
        return;
    const Vector3 v = body->getLinearVelocity();
    // Brings the world matrix up to date before it is read; otherwise the velocity could be
    // projected on the axes of an older pose.
    node->updateWorldTransformation();
    const Matrix44& world = node->getWorldMatrix();
    // The axes keep their scale: the components are plain dot products.
    Vector3 local;
    // Lets the loop address x, y and z by axis number.
    float* out[3] = {&local.x, &local.y, &local.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Row 0 is the node's x axis in world space, row 1 its y axis and row 2 its z axis. With v
        // = (3, 0, 0) and a node scaled by 2 along x, row 0 is (2, 0, 0) and local.x becomes 6,
        // not 3.
        const Vector3 row = world.getRow(axis);
        *out[axis] = v.x * row.x + v.y * row.y + v.z * row.z;
    }
    writeVector(inv, local);
}

void Global_setLinearVelocity(Entity* entity, MethodInvocation& inv)
{
    // The last argument of setVelocity picks the velocity to replace: true for linear, false for
    // angular as in setAngularVelocity.
    if (FLOATS_FINITE(setLinearVelocity, 0, 3))
        context().setVelocity(asGroup(entity), vectorArgs(inv, 0), true);
}

void Global_getAngularVelocity(Entity* entity, MethodInvocation& inv)
{
    if (const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        writeVector(inv, body->getAngularVelocity());
}

void Global_setAngularVelocity(Entity* entity, MethodInvocation& inv)
{
    if (FLOATS_FINITE(setAngularVelocity, 0, 3))
        context().setVelocity(asGroup(entity), vectorArgs(inv, 0), false);
}

void Global_getVelocityAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    if (const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        writeVector(inv, body->getVelocityAtWorldPos(vectorArgs(inv, 0)));
}

void Global_getVelocityAtLocalPos(Entity* entity, MethodInvocation& inv)
{
    if (const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        writeVector(inv, body->getVelocityAtLocalPos(vectorArgs(inv, 0)));
}

void Global_getIsSleeping(Entity* entity, MethodInvocation& inv)
{
    const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity));
    // A node without a dynamic body counts as sleeping, so static and kinematic bodies answer
    // true. The null test must come first, since it guards the call on body.
    inv.ret[0].setBool(body == nullptr || body->isSleeping());
}

// The comparison is exact and case-sensitive: "Dynamic" matches, while "dynamic" falls through to
// NoRigidBody like any other unknown name. No warning is given for one.
uint32_t rigidBodyTypeOf(const char* name)
{
    if (std::strcmp(name, "Static") == 0)
        return RawTransformGroup::StaticBody;
    if (std::strcmp(name, "Dynamic") == 0)
        return RawTransformGroup::DynamicBody;
    if (std::strcmp(name, "Kinematic") == 0)
        return RawTransformGroup::KinematicBody;
    return RawTransformGroup::NoRigidBody;
}

void Global_setRigidBodyType(Entity* entity, MethodInvocation& inv)
{
    // Because of that fallback, a misspelt type name asks the node for NoRigidBody instead of
    // leaving its type as it was.
    asGroup(entity)->setRigidBodyType(rigidBodyTypeOf(inv.arg[0].s), false);
}

void Global_getRigidBodyType(Entity* entity, MethodInvocation& inv)
{
    // The reverse of rigidBodyTypeOf. "NoRigidBody" is not compared there, but it reaches the same
    // value through the fallback, so a type read here can be passed back to setRigidBodyType
    // unchanged.
    switch (asGroup(entity)->getRigidBodyType()) {
    case RawTransformGroup::StaticBody:
        inv.ret[0].setString("Static");
        break;
    case RawTransformGroup::DynamicBody:
        inv.ret[0].setString("Dynamic");
        break;
    case RawTransformGroup::KinematicBody:
        inv.ret[0].setString("Kinematic");
        break;
    default:
        inv.ret[0].setString("NoRigidBody");
        break;
    }
}

// Sets or clears one compound bit of a rigid body that no context holds yet; setting one
// clears the other.
void setCompoundBit(RawTransformGroup* node, uint32_t bit, uint32_t other, bool set, const char* method)
{
    PhysicsObject* object = node->getPhysicsObject();
    const uint32_t flags = object->getFlags();
    // Passes only when the rigid-body bit is set and all state bits are clear. One comparison thus
    // refuses both a node without a rigid body and a body that is already added, queued or held.
    if ((flags & CompoundTestBits) != PhysicsObject::RIGID_BODY) {
        LogManager::getInstance().printWarning(
            "Warning: Failed to call %s on '%s'. This is only allowed for non-added rigid bodies.\n", method,
            node->getName());
        return;
    }
    // Setting COMPOUND on a body marked COMPOUND_CHILD leaves only COMPOUND of the two. Clearing
    // COMPOUND on such a body leaves COMPOUND_CHILD alone, so switching one role off does not
    // disturb the other.
    object->setFlags(set ? (flags | bit) & ~other : flags & ~bit);
}

void Global_setIsCompound(Entity* entity, MethodInvocation& inv)
{
    // The bit to change comes first and the one it excludes second; setIsCompoundChild passes the
    // same pair reversed.
    setCompoundBit(asGroup(entity), PhysicsObject::COMPOUND, PhysicsObject::COMPOUND_CHILD, inv.arg[0].b != 0,
                   "setIsCompound");
}

void Global_getIsCompound(Entity* entity, MethodInvocation& inv)
{
    // Asks for both bits at once, so a compound bit on an object that is not a rigid body still
    // reads as false.
    inv.ret[0].setBool(asGroup(entity)->getPhysicsObject()->hasFlags(PhysicsObject::RIGID_BODY |
                                                                      PhysicsObject::COMPOUND));
}

void Global_setIsCompoundChild(Entity* entity, MethodInvocation& inv)
{
    setCompoundBit(asGroup(entity), PhysicsObject::COMPOUND_CHILD, PhysicsObject::COMPOUND, inv.arg[0].b != 0,
                   "setIsCompoundChild");
}

void Global_getIsCompoundChild(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asGroup(entity)->getPhysicsObject()->hasFlags(PhysicsObject::RIGID_BODY |
                                                                      PhysicsObject::COMPOUND_CHILD));
}

void Global_addToPhysics(Entity* entity, MethodInvocation& /*inv*/)
{
    context().addToPhysics(asGroup(entity));
}

void Global_removeFromPhysics(Entity* entity, MethodInvocation& /*inv*/)
{
    context().removeFromPhysics(asGroup(entity), true);
}

void Global_setCollisionMask(Entity* entity, MethodInvocation& inv)
{
    // Set through the node, whereas getCollisionMask reads from the rigid body and answers 0 when
    // there is none.
    asGroup(entity)->setCollisionMask(inv.arg[0].u);
}

void Global_getCollisionMask(Entity* entity, MethodInvocation& inv)
{
    const Bt2PhysicsRBObject* body = rigidBody(asGroup(entity));
    // Type tag and value are written separately here. The tag has to agree with the UIntType
    // result in the declaration.
    inv.ret[0].m_type = Value::UIntType;
    inv.ret[0].u = body != nullptr ? body->getCollisionMask() : 0u;
}

void Global_getCenterOfMass(Entity* entity, MethodInvocation& inv)
{
    const Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity));
    // The zero vector for a node without a dynamic body looks the same to the script as a real
    // centre of mass at the origin.
    writeVector(inv, body != nullptr ? body->getCenterOfMass() : Vector3(0.0f, 0.0f, 0.0f));
}

void Global_setCenterOfMass(Entity* entity, MethodInvocation& inv)
{
    // Tested before the body is looked up, so a bad number is reported even on a node whose body
    // would be left alone.
    if (!FLOATS_FINITE(setCenterOfMass, 0, 3))
        return;
    if (Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        body->setCenterOfMass(vectorArgs(inv, 0));
}

void Global_setSolverIterationCount(Entity* entity, MethodInvocation& inv)
{
    // On a node without a dynamic body the call does nothing and logs nothing.
    if (Bt2PhysicsRBObject* body = dynamicBody(asGroup(entity)))
        body->setSolverIterationCount(inv.arg[0].u);
}

void Global_setMass(Entity* entity, MethodInvocation& inv)
{
    // Mass is written to and read from the node, not the body, so neither setMass nor getMass
    // needs to look for a rigid body first.
    if (FLOATS_FINITE(setMass, 0, 1))
        asGroup(entity)->setMass(inv.arg[0].f);
}

void Global_getMass(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asGroup(entity)->getMass());
}

void Global_getDensity(Entity* entity, MethodInvocation& inv)
{
    const Bt2PhysicsRBObject* body = rigidBody(asGroup(entity));
    // Any rigid body will do here, static and kinematic ones included. 0 stands for no rigid body.
    inv.ret[0].setFloat(body != nullptr ? body->getDensity() : 0.0f);
}

void Global_getVolume(Entity* entity, MethodInvocation& inv)
{
    const Bt2PhysicsRBObject* body = rigidBody(asGroup(entity));
    inv.ret[0].setFloat(body != nullptr ? body->getVolume() : 0.0f);
}

void Global_getLinearDamping(Entity* entity, MethodInvocation& inv)
{
    // Unlike getDensity and getVolume, this writes no result when there is no rigid body.
    if (const Bt2PhysicsRBObject* body = rigidBody(asGroup(entity)))
        inv.ret[0].setFloat(body->getLinearDamping());
}

void Global_setLinearDamping(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(setLinearDamping, 0, 1))
        return;
    // Uses rigidBody and not dynamicBody, so damping can also be set while the body is static or
    // kinematic.
    if (Bt2PhysicsRBObject* body = rigidBody(asGroup(entity)))
        body->setLinearDamping(inv.arg[0].f);
}

void Global_getAngularDamping(Entity* entity, MethodInvocation& inv)
{
    if (const Bt2PhysicsRBObject* body = rigidBody(asGroup(entity)))
        inv.ret[0].setFloat(body->getAngularDamping());
}

void Global_setAngularDamping(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(setAngularDamping, 0, 1))
        return;
    if (Bt2PhysicsRBObject* body = rigidBody(asGroup(entity)))
        body->setAngularDamping(inv.arg[0].f);
}

void Global_setFrictionVelocity(Entity* entity, MethodInvocation& inv)
{
    if (!FLOATS_FINITE(setFrictionVelocity, 0, 1))
        return;
    // A finite value for a node without a rigid body is dropped silently.
    if (Bt2PhysicsRBObject* body = rigidBody(asGroup(entity)))
        body->setFrictionVelocity(inv.arg[0].f);
}

// The body over the call block, which reports what is not finite; apart, so that the quick
// roads keep a small frame.
[[gnu::noinline]] int addForceReported(lua_State* state, Entity* entity)
{
    MethodInvocation invocation;
    // The 2 is the Lua index of the first declared argument, as index 1 holds the entity id. The
    // arguments are read again from the Lua stack, so the caller need not pass its floats along.
    LuaScriptSystem::NativeEntry::readArguments<RigidBodyScriptFunctions::addForce, 2>(state, invocation);
    // Repeats the finite test, this time through FLOATS_FINITE, which logs the offending argument
    // and returns before any force is applied.
    Global_addForce(entity, invocation);
    return 0;
}
} // namespace

// addForce comes by the million from scripts: its quick road reads the seven numbers and the
// flag straight into registers and hands them on. Any argument that is no finite float takes
// the body over the call block as the generic entry fills it, which reports it.
int ScriptEntry_addForce(lua_State* state)
{
    using Entry = LuaScriptSystem::NativeEntry;
    // Both tests come before anything is counted or looked up, so a call that fails one reaches
    // the generic wrapper below with no side effects behind it.
    if (Entry::typeOf(state, 1) == Entry::NumberType &&
        Entry::quickArgumentsAt<RigidBodyScriptFunctions::addForce, 2>(state)) {
        LuaScriptSystem& system = *LuaScriptSystem::getInstance();
        // Two counted reads, as on the generic road: one for the id and one for the declared
        // arguments.
        Entry::countCalls(system, 2);
        const uint32_t id = Entry::low32(Entry::toInteger(state, 1));
        // Lua numbers are doubles. One such as 1e39 is finite in Lua but too large for a float and
        // becomes an infinity, so the finite test below has to look at the converted values.
        const auto number = [state](int index) { return static_cast<float>(Entry::toNumber(state, index)); };
        // Lua arguments 2 to 4 are the force in f[0] to f[2], and 5 to 7 the position in f[3] to
        // f[5]. The flag follows at 8.
        const float f[6] = {number(2), number(3), number(4), number(5), number(6), number(7)};
        const bool local = Entry::toBoolean(state, 8) == 1;
        // Logs the refusal itself. The return below must not fall through to the generic wrapper,
        // or the same warning would appear twice.
        Entity* entity = ReflectionAndScriptBinding::findCallEntity(state, "addForce", id, TransformMask);
        if (entity == nullptr)
            return 0;
        // x - x is +0, all bits clear, for a finite x and a NaN otherwise: one OR of the bits
        // finds any number that is not finite.
        uint32_t nonFinite = 0;
        // Relies on IEEE arithmetic. Under a fast-math setting the compiler may fold value - value
        // to 0, and then a NaN or an infinity would go unnoticed.
        for (float value : f)
            nonFinite |= std::bit_cast<uint32_t>(value - value);
        if (nonFinite != 0)
            return addForceReported(state, entity);
        RawTransformGroup* node = asGroup(entity);
        // A local force uses the same context call as Global_addForce. A world-space one goes to a
        // separate call that takes the six floats as one array, in the order force then position.
        if (local)
            context().addForce(node, node->getPhysicsObject(), Vector3(f[0], f[1], f[2]), Vector3(f[3], f[4], f[5]),
                               true, false);
        else
            context().addForceAtWorldPoint(*node, *node->getPhysicsObject(), f);
        return 0;
    }
    // Reached when the id or another argument is not of the plain type the quick road expects. The
    // name, declaration and mask must match those used above, so that both roads accept the same
    // calls.
    return ReflectionAndScriptBinding::invokeEntityMethod(state, "addForce", RigidBodyScriptFunctions::addForce,
                                                          TransformMask, &Global_addForce);
}
// The macro joins the name to ScriptEntry_ and Global_, so a matching body must exist above.
// addForce and getLinearVelocity are not in these lists because their entries are written by hand;
// listing them would define them twice.
SCRIPT_ENTITY_METHOD(addImpulse, RigidBodyScriptFunctions::addImpulse, TransformMask)
SCRIPT_ENTITY_METHOD(addTorque, RigidBodyScriptFunctions::addTorque, TransformMask)
SCRIPT_ENTITY_METHOD(addTorqueImpulse, RigidBodyScriptFunctions::addTorqueImpulse, TransformMask)

// getLinearVelocity comes by the million too: a dynamic body's three floats go from its
// velocity straight to the pushes, without a call block. Every other call (an id that is no
// number, a refused entity, a node without a dynamic body, a yielded script) takes the
// generic wrapper, which reads the id again, warns and answers as it always does.
int ScriptEntry_getLinearVelocity(lua_State* state)
{
    using Entry = LuaScriptSystem::NativeEntry;
    if (Entry::typeOf(state, 1) == Entry::NumberType) {
        // Uses the silent lookup and not findCallEntity: a bad id goes on to the generic wrapper,
        // which gives the warning once.
        Entity* entity = EntityManager::findEntity(Entry::low32(Entry::toInteger(state, 1)));
        // The class mask is tested before asGroup casts the entity, and the null test comes before
        // both.
        const Bt2PhysicsRBObject* body =
            entity != nullptr && (entity->getClassMask() & TransformMask) != 0 ? dynamicBody(asGroup(entity)) : nullptr;
        LuaScriptSystem& system = *LuaScriptSystem::getInstance();
        if (body != nullptr && !system.isYielded()) {
            // The id and the (no) declared arguments are two counted reads, the three
            // pushes three more: one count for all, as no check comes between. Lua grants
            // every native call LUA_MINSTACK free slots, so the pushes need no stack check.
            Entry::countCalls(system, 2 + 3);
            // Read in place between the pushes, which leave the body alone.
            static constexpr float NoVelocity[3] = {0.0f, 0.0f, 0.0f};
            // Points into the body's own data instead of copying a Vector3. Null means there is no
            // velocity to read, and the script then gets three zeros.
            const float* v = body->getLinearVelocityInPlace();
            if (v == nullptr)
                v = NoVelocity;
            // Lua returns values in the order they were pushed, so x has to go first.
            Entry::pushNumber(state, static_cast<double>(v[0]));
            Entry::pushNumber(state, static_cast<double>(v[1]));
            Entry::pushNumber(state, static_cast<double>(v[2]));
            // Must equal the number of pushes above and the three results in the declaration.
            return 3;
        }
    }
    return ReflectionAndScriptBinding::invokeEntityMethod(state, "getLinearVelocity",
                                                          RigidBodyScriptFunctions::getLinearVelocity, TransformMask,
                                                          &Global_getLinearVelocity);
}

// These entries take the macro's road with no hand-written shortcut. A new function needs a
// declaration, a Global_ body and a line here, all under the same name.
SCRIPT_ENTITY_METHOD(getLocalLinearVelocity, RigidBodyScriptFunctions::getLocalLinearVelocity, TransformMask)
SCRIPT_ENTITY_METHOD(setLinearVelocity, RigidBodyScriptFunctions::setLinearVelocity, TransformMask)
SCRIPT_ENTITY_METHOD(getAngularVelocity, RigidBodyScriptFunctions::getAngularVelocity, TransformMask)
SCRIPT_ENTITY_METHOD(setAngularVelocity, RigidBodyScriptFunctions::setAngularVelocity, TransformMask)
SCRIPT_ENTITY_METHOD(getVelocityAtWorldPos, RigidBodyScriptFunctions::getVelocityAtWorldPos, TransformMask)
SCRIPT_ENTITY_METHOD(getVelocityAtLocalPos, RigidBodyScriptFunctions::getVelocityAtLocalPos, TransformMask)
SCRIPT_ENTITY_METHOD(getIsSleeping, RigidBodyScriptFunctions::getIsSleeping, TransformMask)
SCRIPT_ENTITY_METHOD(setRigidBodyType, RigidBodyScriptFunctions::setRigidBodyType, TransformMask)
SCRIPT_ENTITY_METHOD(getRigidBodyType, RigidBodyScriptFunctions::getRigidBodyType, TransformMask)
SCRIPT_ENTITY_METHOD(setIsCompound, RigidBodyScriptFunctions::setIsCompound, TransformMask)
SCRIPT_ENTITY_METHOD(getIsCompound, RigidBodyScriptFunctions::getIsCompound, TransformMask)
SCRIPT_ENTITY_METHOD(setIsCompoundChild, RigidBodyScriptFunctions::setIsCompoundChild, TransformMask)
SCRIPT_ENTITY_METHOD(getIsCompoundChild, RigidBodyScriptFunctions::getIsCompoundChild, TransformMask)
SCRIPT_ENTITY_METHOD(addToPhysics, RigidBodyScriptFunctions::addToPhysics, TransformMask)
SCRIPT_ENTITY_METHOD(removeFromPhysics, RigidBodyScriptFunctions::removeFromPhysics, TransformMask)
SCRIPT_ENTITY_METHOD(setCollisionMask, RigidBodyScriptFunctions::setCollisionMask, TransformMask)
SCRIPT_ENTITY_METHOD(getCollisionMask, RigidBodyScriptFunctions::getCollisionMask, TransformMask)
SCRIPT_ENTITY_METHOD(getCenterOfMass, RigidBodyScriptFunctions::getCenterOfMass, TransformMask)
SCRIPT_ENTITY_METHOD(setCenterOfMass, RigidBodyScriptFunctions::setCenterOfMass, TransformMask)
SCRIPT_ENTITY_METHOD(setSolverIterationCount, RigidBodyScriptFunctions::setSolverIterationCount, TransformMask)
SCRIPT_ENTITY_METHOD(setMass, RigidBodyScriptFunctions::setMass, TransformMask)
SCRIPT_ENTITY_METHOD(getMass, RigidBodyScriptFunctions::getMass, TransformMask)
SCRIPT_ENTITY_METHOD(getDensity, RigidBodyScriptFunctions::getDensity, TransformMask)
SCRIPT_ENTITY_METHOD(getVolume, RigidBodyScriptFunctions::getVolume, TransformMask)
SCRIPT_ENTITY_METHOD(getLinearDamping, RigidBodyScriptFunctions::getLinearDamping, TransformMask)
SCRIPT_ENTITY_METHOD(setLinearDamping, RigidBodyScriptFunctions::setLinearDamping, TransformMask)
SCRIPT_ENTITY_METHOD(getAngularDamping, RigidBodyScriptFunctions::getAngularDamping, TransformMask)
SCRIPT_ENTITY_METHOD(setAngularDamping, RigidBodyScriptFunctions::setAngularDamping, TransformMask)
SCRIPT_ENTITY_METHOD(setFrictionVelocity, RigidBodyScriptFunctions::setFrictionVelocity, TransformMask)
