/*
 * Carries a script call from Lua to a native body and its results back. Global functions and
 * entity methods are handed on to LuaScriptSystem, the latter with a callback that turns the id
 * into an entity before the body runs. Constructors and class methods fill a MethodInvocation on
 * the stack here, run the body only when the arguments are accepted, and push the outcome.
 * Finalizers hand the native object to a queue and detach it from its Lua instance.
 */
#include "engine/script/ReflectionAndScriptBinding.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/ScriptEntryPoints.h"

namespace
{
// What an entity call needs beyond its id and arguments. It travels through invokeIdBody as an
// untyped context pointer, which runEntityBody casts back.
struct EntityCall
{
    EntityClassMask classMask;
    ReflectionAndScriptBinding::EntityBody body;
};

// The entity the id names, if it is of the call's classes, gets the body; else a warning.
bool runEntityBody(lua_State* state, const char* name, uint32_t id, MethodInvocation& invocation, const void* context)
{
    const EntityCall& call = *static_cast<const EntityCall*>(context);
    Entity* entity = ReflectionAndScriptBinding::findCallEntity(state, name, id, call.classMask);
    // A null result has already been logged by findCallEntity, so returning false is enough and
    // the body does not run.
    if (entity == nullptr)
        return false;
    call.body(entity, invocation);
    return true;
}

// The number of results comes from the declaration, not from what the body wrote.
int pushReturns(LuaScriptSystem* system, lua_State* state, const char* name, const MethodDeclaration& declaration,
                MethodInvocation& invocation)
{
    return system->pushResults(state, name, declaration.m_numRets, invocation.ret);
}
} // namespace

int ReflectionAndScriptBinding::invokeGlobalFunction(lua_State* state, const char* name,
                                                     const MethodDeclaration& declaration, GlobalBody body)
{
    return LuaScriptSystem::invokeGlobalBody(state, name, declaration, body);
}

int ReflectionAndScriptBinding::invokeEntityMethod(lua_State* state, const char* name,
                                                   const MethodDeclaration& declaration, EntityClassMask classMask,
                                                   EntityBody body)
{
    // Lives on this stack frame, so the callback may use it during the call but must not keep its
    // address.
    const EntityCall call{classMask, body};
    return LuaScriptSystem::invokeIdBody(state, name, Value::IntType, declaration, &runEntityBody, &call);
}

void ReflectionAndScriptBinding::refuseEntity(lua_State* state, const char* name, uint32_t id, const Entity* entity)
{
    // A missing entity has no name to print, so the warning gives the id instead.
    if (entity == nullptr)
        LogManager::getInstance().printWarning("Warning (script): Unknown entity id %u in method '%s'.\n", id, name);
    else
        LogManager::getInstance().printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n",
                                               entity->getName(), name);
    LuaScriptSystem::getInstance()->printCallstackOf(state, name);
}

int ReflectionAndScriptBinding::invokeConstructor(lua_State* state, const char* className, const char* functionName,
                                                  const MethodDeclaration& declaration, CreateFunction create)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation invocation;
    invocation.clearTypes(declaration.m_numRets);
    // Stays null when the arguments are refused, and pushObject is then still called with that
    // null.
    void* object = nullptr;
    if (system->getConstructorArguments(state, functionName, declaration.m_numArgs, declaration.m_argTypes,
                                        invocation))
        object = create(invocation);
    return system->pushObject(state, object, className);
}

int ReflectionAndScriptBinding::invokeFinalizer(lua_State* state, DeleteFunction destroy)
{
    // Read the pointer before clearSelfObject wipes it. A self already cleared gives null here and
    // is not queued a second time.
    void* object = LuaScriptSystem::getSelfObject(state);
    if (object != nullptr)
        LuaScriptSystem::getInstance()->queueFinalizedObject(object, destroy);
    LuaScriptSystem::clearSelfObject(state);
    return 0;
}

int ReflectionAndScriptBinding::invokeMethod(lua_State* state, const char* className, const char* name,
                                             const MethodDeclaration& declaration, MethodBody body)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation invocation;
    invocation.clearTypes(declaration.m_numRets);
    void* self = nullptr;
    // Checks self against className as well as the arguments. On refusal nothing is pushed, so the
    // script reads nil.
    if (!system->getMethodArguments(state, name, className, self, declaration.m_numArgs, declaration.m_argTypes,
                                    invocation))
        return 0;
    body(self, invocation);
    return pushReturns(system, state, name, declaration, invocation);
}
