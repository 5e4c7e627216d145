#pragma once

#include "base/scripting/lua/MethodDeclaration.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/entity/EntityClassId.h"

struct lua_State;
class Entity;

// The road of every native script call: the Lua arguments become a call block on the
// stack, checked against the function's declaration, the body runs, and its results go
// back to Lua. Misuse never raises a Lua error: a warning with the call stack is logged and
// the script reads nil.
class ReflectionAndScriptBinding
{
public:
    using GlobalBody = void (*)(MethodInvocation& invocation);
    using EntityBody = void (*)(Entity* entity, MethodInvocation& invocation);
    using MethodBody = void (*)(void* self, MethodInvocation& invocation);
    // Makes the engine object of a new instance from accepted arguments; null for none.
    using CreateFunction = void* (*)(MethodInvocation& invocation);
    using DeleteFunction = void (*)(void* object);

    static int invokeGlobalFunction(lua_State* state, const char* name, const MethodDeclaration& declaration,
                                    GlobalBody body);
    // The first Lua argument is an entity id; a class mask of 0 accepts every entity.
    static int invokeEntityMethod(lua_State* state, const char* name, const MethodDeclaration& declaration,
                                  EntityClassMask classMask, EntityBody body);
    // "new": functionName is the class name followed by ":new". Refused arguments make no object.
    static int invokeConstructor(lua_State* state, const char* className, const char* functionName,
                                 const MethodDeclaration& declaration, CreateFunction create);
    // "__gc": the object is only queued, since collection may run on the garbage-collection thread.
    static int invokeFinalizer(lua_State* state, DeleteFunction destroy);
    static int invokeMethod(lua_State* state, const char* className, const char* name,
                            const MethodDeclaration& declaration, MethodBody body);
    // The entity the id names when it is of the classes (mask 0: any); else null, with the
    // warning and the call stack of a refused entity method. Inline, in ScriptEntryPoints.h.
    static Entity* findCallEntity(lua_State* state, const char* name, uint32_t id, EntityClassMask classMask);
    // The warning and call stack for an entity that is missing (null) or of other classes.
    [[gnu::noinline]] static void refuseEntity(lua_State* state, const char* name, uint32_t id, const Entity* entity);
};

// Entry points: one native function per script function, named ScriptEntry_<name>, that
// hands its own name, declaration and body (Global_<name>) to the wrapper.
#define SCRIPT_DECLARE_ENTRY(name) int ScriptEntry_##name(lua_State* state)

// A file that includes ScriptEntryPoints.h gets entries specialised on their declarations
// (SCRIPT_GLOBAL_CALL and SCRIPT_ENTITY_CALL are redefined there); the behaviour is the same.
#define SCRIPT_GLOBAL_FUNCTION(name, declaration)                                                              \
    int ScriptEntry_##name(lua_State* state)                                                                   \
    {                                                                                                          \
        return SCRIPT_GLOBAL_CALL(state, name, declaration);                                                   \
    }

#define SCRIPT_ENTITY_METHOD(name, declaration, classMask)                                                     \
    int ScriptEntry_##name(lua_State* state)                                                                   \
    {                                                                                                          \
        return SCRIPT_ENTITY_CALL(state, name, declaration, classMask);                                        \
    }

#define SCRIPT_GLOBAL_CALL(state, name, declaration)                                                           \
    ReflectionAndScriptBinding::invokeGlobalFunction(state, #name, declaration, &Global_##name)
#define SCRIPT_ENTITY_CALL(state, name, declaration, classMask)                                                \
    ReflectionAndScriptBinding::invokeEntityMethod(state, #name, declaration, classMask, &Global_##name)

// A class method reads its arguments with a copy of its prototype declaration that the
// registration prepares once (ScriptDeclaration_<class>_<method>).
#define SCRIPT_DECLARE_METHOD(className, method)                                                               \
    const MethodDeclaration& ScriptDeclaration_##className##_##method();                                       \
    int ScriptEntry_##className##_##method(lua_State* state)

#define SCRIPT_CLASS_METHOD(className, method, prototype, body)                                                \
    const MethodDeclaration& ScriptDeclaration_##className##_##method()                                        \
    {                                                                                                          \
        static const MethodDeclaration copy(prototype);                                                        \
        return copy;                                                                                           \
    }                                                                                                          \
    int ScriptEntry_##className##_##method(lua_State* state)                                                   \
    {                                                                                                          \
        return SCRIPT_METHOD_CALL(state, className, method, prototype, body);                                  \
    }

#define SCRIPT_METHOD_CALL(state, className, method, prototype, body)                                          \
    ReflectionAndScriptBinding::invokeMethod(state, #className, #method,                                       \
                                             ScriptDeclaration_##className##_##method(), body)
