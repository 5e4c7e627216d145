#pragma once

// Native entry points specialised on their declarations. With the declaration known at
// compile time and taking numbers, booleans and strings only, an entry checks that every
// declared argument is there and of that Lua type, reads them unrolled into the call block,
// runs its body inline and pushes its results; any other call (a missing argument, another kind of value) takes the generic
// wrapper from the start, which warns and refuses exactly as before. Counts, guards and
// memory checks are those of the generic wrapper. A class method may leave out trailing
// arguments of no declared type, as the generic wrapper allows.
#include "base/scripting/lua/LuaScriptSystemInline.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/ReflectionAndScriptBinding.h"

namespace ScriptEntryPoints
{
template <const MethodDeclaration& Declaration>
constexpr bool isSpecialised()
{
    if constexpr (ConstantMethodDeclaration<Declaration>)
        return LuaScriptSystem::NativeEntry::readsQuickly<Declaration>();
    else
        return false;
}

template <const MethodDeclaration& Declaration, ReflectionAndScriptBinding::GlobalBody Body>
[[gnu::always_inline]] inline int callGlobal(lua_State* state, const char* name)
{
    using Entry = LuaScriptSystem::NativeEntry;
    if constexpr (isSpecialised<Declaration>()) {
        if (Entry::quickArgumentsAt<Declaration, 1>(state)) {
            LuaScriptSystem& system = *LuaScriptSystem::getInstance();
            Entry::countCalls(system, 1);
            MethodInvocation invocation;
            Entry::readArguments<Declaration, 1>(state, invocation);
            Body(invocation);
            return Entry::pushResults<Declaration.m_numRets>(system, state, invocation.ret);
        }
    }
    return ReflectionAndScriptBinding::invokeGlobalFunction(state, name, Declaration, Body);
}

template <const MethodDeclaration& Declaration, ReflectionAndScriptBinding::EntityBody Body>
[[gnu::always_inline]] inline int callEntityMethod(lua_State* state, const char* name, EntityClassMask classMask)
{
    using Entry = LuaScriptSystem::NativeEntry;
    if constexpr (isSpecialised<Declaration>()) {
        // The id is read as an Int, then the declared arguments: two counted reads.
        if (Entry::typeOf(state, 1) == Entry::NumberType && Entry::quickArgumentsAt<Declaration, 2>(state)) {
            LuaScriptSystem& system = *LuaScriptSystem::getInstance();
            Entry::countCalls(system, 2);
            const uint32_t id = Entry::low32(Entry::toInteger(state, 1));
            MethodInvocation invocation;
            Entry::readArguments<Declaration, 2>(state, invocation);
            // Numbers, booleans and strings hold no references: a refused call gives nothing back.
            Entity* entity = ReflectionAndScriptBinding::findCallEntity(state, name, id, classMask);
            if (entity == nullptr)
                return 0;
            Body(entity, invocation);
            return Entry::pushResults<Declaration.m_numRets>(system, state, invocation.ret);
        }
    }
    return ReflectionAndScriptBinding::invokeEntityMethod(state, name, Declaration, classMask, Body);
}

// An argument the call leaves out, as the generic wrapper marks it.
[[gnu::always_inline]] inline void markNotGiven(Value& value)
{
    value.p = nullptr;
    value.u = 1;
    value.clearType();
}

// A class method's declared arguments after self: those the call gives are of the quick Lua
// type of their codes, and those it leaves out take no declared type (the generic wrapper
// marks them not given).
template <const MethodDeclaration& Declaration>
[[gnu::always_inline]] inline bool quickMethodArguments(lua_State* state, int32_t given)
{
    using Entry = LuaScriptSystem::NativeEntry;
    return [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
        return ((I < given ? Entry::typeOf(state, 2 + I) == Entry::quickLuaType(Declaration.m_argTypes[I])
                           : Declaration.m_argTypes[I] == Value::VoidType) &&
                ...);
    }(std::make_integer_sequence<int32_t, Declaration.m_numArgs>{});
}

// The call block as the generic wrapper leaves it for a class method's body.
template <const MethodDeclaration& Declaration>
[[gnu::always_inline]] inline void readMethodArguments(lua_State* state, int32_t given, MethodInvocation& invocation)
{
    using Entry = LuaScriptSystem::NativeEntry;
    for (int32_t i = Declaration.m_numArgs; i < MethodInvocation::MaxArgs; ++i)
        invocation.arg[i].clearType();
    for (int32_t i = 0; i < Declaration.m_numRets && i < MethodInvocation::MaxRets; ++i)
        invocation.ret[i].clearType();
    [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
        ((I < given ? Entry::readQuickly(state, 2 + I, Declaration.m_argTypes[I], invocation.arg[I])
                    : markNotGiven(invocation.arg[I])),
         ...);
    }(std::make_integer_sequence<int32_t, Declaration.m_numArgs>{});
}

// A class method on a live instance of its class: the class check, then the arguments as
// callEntityMethod reads them. Refusals take the generic wrapper, which warns.
template <const MethodDeclaration& Declaration, ReflectionAndScriptBinding::MethodBody Body>
[[gnu::always_inline]] inline int callMethod(lua_State* state, const char* className, const char* name,
                                             const MethodDeclaration& registered)
{
    using Entry = LuaScriptSystem::NativeEntry;
    if constexpr (isSpecialised<Declaration>()) {
        const int32_t given = Entry::getTop(state) - 1;
        if (quickMethodArguments<Declaration>(state, given)) {
            LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
            const ScriptClassObject* instance =
                scripts != nullptr ? Entry::findInstance(*scripts, state, 1, className) : nullptr;
            void* self = instance != nullptr ? instance->object : nullptr;
            if (self != nullptr) {
                LuaScriptSystem& system = *scripts;
                Entry::countCalls(system, 1);
                MethodInvocation invocation;
                readMethodArguments<Declaration>(state, given, invocation);
                Body(self, invocation);
                return Entry::pushResults<Declaration.m_numRets>(system, state, invocation.ret);
            }
        }
    }
    return ReflectionAndScriptBinding::invokeMethod(state, className, name, registered, Body);
}
} // namespace ScriptEntryPoints

inline Entity* ReflectionAndScriptBinding::findCallEntity(lua_State* state, const char* name, uint32_t id,
                                                          EntityClassMask classMask)
{
    Entity* entity = EntityManager::findEntity(id);
    if (entity != nullptr && (classMask == 0 || (entity->getClassMask() & classMask) != 0))
        return entity;
    refuseEntity(state, name, id, entity);
    return nullptr;
}

#undef SCRIPT_GLOBAL_CALL
#undef SCRIPT_ENTITY_CALL
#undef SCRIPT_METHOD_CALL
#define SCRIPT_GLOBAL_CALL(state, name, declaration)                                                           \
    ScriptEntryPoints::callGlobal<declaration, &Global_##name>(state, #name)
#define SCRIPT_ENTITY_CALL(state, name, declaration, classMask)                                                \
    ScriptEntryPoints::callEntityMethod<declaration, &Global_##name>(state, #name, classMask)
#define SCRIPT_METHOD_CALL(state, className, method, prototype, body)                                          \
    ScriptEntryPoints::callMethod<prototype, body>(state, #className, #method,                                 \
                                                   ScriptDeclaration_##className##_##method())
