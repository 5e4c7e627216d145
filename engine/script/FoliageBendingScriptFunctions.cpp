/*
 * Lets scripts create a foliage bending system, put rectangles on scene nodes into it and remove
 * them again. Creation is a global function that returns the new system's entity id; the other two
 * are entity methods called on that system, so it has to exist first. Values arrive in inv.arg and
 * results leave through inv.ret, in the shapes the declarations give.
 */
#include "engine/script/FoliageBendingScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/FoliageBendingSystem.h"

namespace FoliageBendingScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
// Both values may be left out: 64 objects, radius 128.
const MethodDeclaration createFoliageBendingSystem({T::IntType}, {T::VoidType, T::VoidType});
// The node id comes last, after five floats, so the handler reads it from arg[5]; the system
// itself is passed apart from these arguments.
const MethodDeclaration createFoliageBendingRectangle({T::IntType}, {F, F, F, F, F, T::IntType});
const MethodDeclaration destroyFoliageBendingObject({T::IntType});
} // namespace FoliageBendingScriptFunctions

namespace
{
// Both entity methods are registered with this mask, as their handlers cast the entity without a
// check of their own.
constexpr EntityClassMask SystemMask = EntityClassId::bit(EntityClassId::FoliageBendingSystem);
constexpr int32_t DefaultMaxObjects = 64;
constexpr float DefaultRadius = 128.0f;

void Global_createFoliageBendingSystem(MethodInvocation& inv)
{
    const int32_t maxObjects = WorldScriptUtil::readInt(inv.arg[0], DefaultMaxObjects);
    const float radius = WorldScriptUtil::readFloat(inv.arg[1], DefaultRadius);
    // The table is allocated at once: a count from a script is bounded first.
    if (maxObjects < 1 || maxObjects > FoliageBendingScriptFunctions::MaxObjects) {
        inv.ret[0].setInt(0);
        return;
    }
    // The pointer isn't kept here: the script reaches the system through its id alone.
    auto* system = new FoliageBendingSystem(static_cast<uint32_t>(maxObjects), radius);
    inv.ret[0].setInt(static_cast<int32_t>(system->getId()));
}

void Global_createFoliageBendingRectangle(Entity* entity, MethodInvocation& inv)
{
    // Lights and cameras are scene nodes here, but carry no bending rectangles.
    Entity* node = EntityManager::getInstance().findEntity(inv.arg[5].u);
    // Lights and cameras also count as Transform, so that test alone would let them through.
    if (node == nullptr || !node->isOfClass(EntityClassId::Transform) || node->isOfClass(EntityClassId::LightSource) ||
        node->isOfClass(EntityClassId::Camera)) {
        LogManager::getInstance().printError("Invalid transform group passed to createFoliageBendingRectangle\n");
        return;
    }
    auto* system = static_cast<FoliageBendingSystem*>(entity);
    const uint32_t index =
        system->createRectangle(node, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f);
    // InvalidObject isn't passed on: the result is then left unset.
    if (index != FoliageBendingSystem::InvalidObject)
        inv.ret[0].setInt(static_cast<int32_t>(index));
}

void Global_destroyFoliageBendingObject(Entity* entity, MethodInvocation& inv)
{
    static_cast<FoliageBendingSystem*>(entity)->destroyObject(inv.arg[0].u);
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(createFoliageBendingSystem, FoliageBendingScriptFunctions::createFoliageBendingSystem)
SCRIPT_ENTITY_METHOD(createFoliageBendingRectangle, FoliageBendingScriptFunctions::createFoliageBendingRectangle,
                     SystemMask)
SCRIPT_ENTITY_METHOD(destroyFoliageBendingObject, FoliageBendingScriptFunctions::destroyFoliageBendingObject,
                     SystemMask)
