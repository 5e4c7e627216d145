#pragma once

// Native entry points specialised on their declarations. With the declaration known at
// compile time and taking numbers, booleans and strings only, an entry checks that every
// declared argument is there and of that Lua type, reads them unrolled into the call block,
// runs its body inline and pushes its results; any other call (a missing argument, another kind of value) takes the generic
// wrapper from the start, which warns and refuses exactly as before. Counts, guards and
// memory checks are those of the generic wrapper.
#include "base/scripting/lua/LuaScriptSystemInline.h"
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
} // namespace ScriptEntryPoints

inline Entity* ReflectionAndScriptBinding::findCallEntity(lua_State* state, const char* name, uint32_t id,
                                                          EntityClassMask classMask)
{
    Entity* entity = EntityManager::getInstance().findEntity(id);
    if (entity != nullptr && (classMask == 0 || (entity->getClassMask() & classMask) != 0))
        return entity;
    refuseEntity(state, name, id, entity);
    return nullptr;
}

#undef SCRIPT_GLOBAL_CALL
#undef SCRIPT_ENTITY_CALL
#define SCRIPT_GLOBAL_CALL(state, name, declaration)                                                           \
    ScriptEntryPoints::callGlobal<declaration, &Global_##name>(state, #name)
#define SCRIPT_ENTITY_CALL(state, name, declaration, classMask)                                                \
    ScriptEntryPoints::callEntityMethod<declaration, &Global_##name>(state, #name, classMask)
