#pragma once

// The binding's per-call steps as inline code, for native entry points that are specialised
// on their declarations. LuaJIT's header stays private to this folder: the few functions the
// steps call are reached through constant pointers to them (LuaScriptSystemInline.cpp checks
// their types against the header). A call through one is a single indirect call, without the
// PLT stub's jump, so the call-by-name road takes its library calls through them as well.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodDeclaration.h"
#include "base/scripting/lua/ScriptClassObject.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// A declaration whose codes are known at compile time: a constexpr object (or one the
// compiler treats as constant). Others are read at run time by the generic wrapper.
template <const MethodDeclaration& Declaration>
concept ConstantMethodDeclaration = requires {
    typename std::integral_constant<int32_t, Declaration.m_numArgs + Declaration.m_numRets +
                                                 Declaration.m_argTypes[0] + Declaration.m_retTypes[0]>;
};

struct LuaScriptSystem::NativeEntry
{
    using Integer = std::ptrdiff_t; // lua_Integer
    static constexpr int BooleanType = 1; // LUA_TBOOLEAN
    static constexpr int NumberType = 3;  // LUA_TNUMBER
    static constexpr int StringType = 4;  // LUA_TSTRING
    static constexpr int MinStack = 20;   // LUA_MINSTACK
    // The passing slots of one push.
    static constexpr int PushMargin = 3;

    static int (*const typeOf)(lua_State* state, int index);
    static Integer (*const toInteger)(lua_State* state, int index);
    static double (*const toNumber)(lua_State* state, int index);
    static int (*const toBoolean)(lua_State* state, int index);
    static const char* (*const toString)(lua_State* state, int index, size_t* length);
    static void (*const pushNumber)(lua_State* state, double value);
    static void (*const pushInteger)(lua_State* state, Integer value);
    static int (*const getTop)(lua_State* state);
    static int (*const checkStack)(lua_State* state, int slots);
    // For the class check of methods.
    static void* (*const toUserdata)(lua_State* state, int index);
    static size_t (*const objectLength)(lua_State* state, int index);
    static int (*const getMetatable)(lua_State* state, int index);
    static const void* (*const toPointer)(lua_State* state, int index);
    static void (*const setTop)(lua_State* state, int index);
    // For calls by name.
    static void (*const rawGet)(lua_State* state, int index);
    static void (*const rawGetI)(lua_State* state, int index, int key);
    static int (*const protectedCall)(lua_State* state, int numArgs, int numResults, int errorFunction);
    static int (*const compareText)(const char* a, const char* b);

    // The low 32 bits of a Lua integer.
    static uint32_t low32(Integer value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

    // The one Lua type the entries read quickly for a declared code (no declared code: a
    // number, read as a double); -1 for codes only the generic wrapper reads.
    static constexpr int quickLuaType(int32_t type)
    {
        switch (type) {
        case Value::VoidType:
        case Value::IntType:
        case Value::UIntType:
        case Value::FloatType:
        case Value::DoubleType:
            return NumberType;
        case Value::BoolType:
            return BooleanType;
        case Value::StringType:
            return StringType;
        default:
            return -1;
        }
    }

    template <const MethodDeclaration& Declaration>
    static constexpr bool readsQuickly()
    {
        for (int32_t i = 0; i < Declaration.m_numArgs; ++i)
            if (quickLuaType(Declaration.m_argTypes[i]) < 0)
                return false;
        return true;
    }

    // A Lua number at the index into a slot of the declared type; false for a type that
    // takes no number.
    [[gnu::always_inline]] static bool readNumber(lua_State* state, int32_t index, int32_t type, Value& value)
    {
        if (type == Value::IntType || type == Value::UIntType) {
            value.u = low32(toInteger(state, index));
        } else if (type == Value::FloatType) {
            value.f = static_cast<float>(toNumber(state, index));
        } else if (type == Value::VoidType || type == Value::DoubleType) {
            value.d = toNumber(state, index);
            type = Value::DoubleType;
        } else {
            return false;
        }
        value.clearType();
        value.m_type = static_cast<uint32_t>(type);
        return true;
    }

    // A value of the quick Lua type of the declared code, as the generic wrapper reads it.
    [[gnu::always_inline]] static void readQuickly(lua_State* state, int32_t index, int32_t type, Value& value)
    {
        if (type == Value::BoolType) {
            value.clearType();
            value.m_type = Value::BoolType;
            value.b = toBoolean(state, index) == 1 ? 1 : 0;
        } else if (type == Value::StringType) {
            value.clearType();
            value.m_type = Value::StringType;
            value.s = toString(state, index, nullptr);
        } else {
            readNumber(state, index, type, value);
        }
    }

    // The declared arguments, from Lua index first on, are all there and each of the quick
    // Lua type of its code.
    template <const MethodDeclaration& Declaration, int32_t First>
    [[gnu::always_inline]] static bool quickArgumentsAt(lua_State* state)
    {
        return [state]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
            return ((typeOf(state, First + I) == quickLuaType(Declaration.m_argTypes[I])) && ...);
        }(std::make_integer_sequence<int32_t, Declaration.m_numArgs>{});
    }

    // The call block as the generic wrapper leaves it for the body: every argument slot past
    // the declared ones and the declared result slots cleared, the arguments from Lua index
    // first on read (quickArgumentsAt has seen them).
    template <const MethodDeclaration& Declaration, int32_t First>
    [[gnu::always_inline]] static void readArguments(lua_State* state, MethodInvocation& invocation)
    {
        constexpr int32_t NumArgs = Declaration.m_numArgs;
        for (int32_t i = NumArgs; i < MethodInvocation::MaxArgs; ++i)
            invocation.arg[i].clearType();
        for (int32_t i = 0; i < Declaration.m_numRets && i < MethodInvocation::MaxRets; ++i)
            invocation.ret[i].clearType();
        [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
            (readQuickly(state, First + I, Declaration.m_argTypes[I], invocation.arg[I]), ...);
        }(std::make_integer_sequence<int32_t, NumArgs>{});
    }

    // findInstance, its common case inline: on the system's own state, a userdata of exactly
    // the class whose metatable the system has looked up before. Every other value, state or
    // class (a derived one) takes findInstance, whose answer it is in every case.
    [[gnu::always_inline]] static ScriptClassObject* findInstance(const LuaScriptSystem& system, lua_State* state,
                                                                  int32_t index, const char* className)
    {
        const ClassKey& key = system.m_classKeys[(reinterpret_cast<uintptr_t>(className) >> 3) % ClassKeySlots];
        if (state == system.m_state && key.name == className) {
            auto* instance = static_cast<ScriptClassObject*>(toUserdata(state, index));
            if (instance == nullptr || objectLength(state, index) < sizeof(ScriptClassObject) ||
                getMetatable(state, index) == 0)
                return nullptr;
            const bool exact = toPointer(state, -1) == key.metatable;
            setTop(state, -2);
            if (exact)
                return instance;
        }
        return LuaScriptSystem::findInstance(state, index, className);
    }

    // The calls the generic wrapper counts before the body: one per argument read.
    [[gnu::always_inline]] static void countCalls(LuaScriptSystem& system, uint32_t count)
    {
        system.countCalls(count);
    }

    // pushResults for a fixed count, as the first pushes of an entry: the same pushes, guards
    // and counts. Results of other
    // kinds than numbers are pushed from copies, so that the call block stays the entry's own
    // and the compiler may keep it in registers.
    template <int32_t Count>
    [[gnu::always_inline]] static int32_t pushResults(LuaScriptSystem& system, lua_State* state, Value* values)
    {
        if constexpr (Count == 0) {
            return 0;
        } else if constexpr (Count == 1) {
            if (!isNumber(values[0])) {
                Value copy = values[0];
                return system.pushResultList(state, 1, &copy);
            }
            system.enterGuard();
            pushResult(system, state, values[0]);
            return 1;
        } else {
            // The entries push their results first thing, and Lua grants every native call
            // LUA_MINSTACK free slots above its arguments: no stack check is needed.
            static_assert(Count + PushMargin <= MinStack, "more results than a native call's free slots");
            // Each result is a guarded, counted push.
            if (system.isYielded())
                abortYielded();
            system.countCalls(static_cast<uint32_t>(Count));
            [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
                (pushResult(system, state, values[I]), ...);
            }(std::make_integer_sequence<int32_t, Count>{});
            return Count;
        }
    }

    static bool isNumber(const Value& value)
    {
        return value.m_type == Value::IntType || value.m_type == Value::UIntType || value.m_type == Value::FloatType;
    }

    // pushValueInline without the guard.
    [[gnu::always_inline]] static void pushResult(LuaScriptSystem& system, lua_State* state, const Value& value)
    {
        if (value.m_type == Value::FloatType) {
            pushNumber(state, static_cast<double>(value.f));
        } else if (value.m_type == Value::IntType) {
            pushInteger(state, value.i);
        } else if (value.m_type == Value::UIntType) {
            pushInteger(state, static_cast<Integer>(value.u));
        } else {
            Value copy = value;
            system.pushOtherValue(state, copy);
        }
    }
};

inline bool LuaScriptSystem::reserveStack(lua_State* state, int32_t slots)
{
    // Lua grants every native call LUA_MINSTACK free slots above its arguments, so a frame that
    // stays within them needs no check; the margin covers the passing slots of one push.
    constexpr int32_t PushMargin = 3;
    return NativeEntry::getTop(state) + slots + PushMargin <= NativeEntry::MinStack ||
           NativeEntry::checkStack(state, slots) != 0;
}

[[gnu::always_inline]] inline void LuaScriptSystem::pushValueInline(lua_State* state, Value& value)
{
    // Floats (the frame's time step is the argument of every update) and integers, the
    // common kinds, skip the switch.
    if (value.m_type == Value::FloatType)
        NativeEntry::pushNumber(state, static_cast<double>(value.f));
    else if (value.m_type == Value::IntType)
        NativeEntry::pushInteger(state, value.i);
    else if (value.m_type == Value::UIntType)
        NativeEntry::pushInteger(state, static_cast<NativeEntry::Integer>(value.u));
    else
        pushOtherValue(state, value);
}

[[gnu::always_inline]] inline int32_t LuaScriptSystem::pushResultsInline(lua_State* state, int32_t count,
                                                                         Value* values)
{
    // A single number, the common result, fits the slots Lua grants every native call.
    if (count == 1) {
        const uint32_t type = values->m_type;
        if (type == Value::IntType || type == Value::UIntType || type == Value::FloatType) {
            enterGuard();
            if (type == Value::FloatType)
                NativeEntry::pushNumber(state, static_cast<double>(values->f));
            else
                NativeEntry::pushInteger(state, type == Value::IntType ? static_cast<NativeEntry::Integer>(values->i)
                                                                       : static_cast<NativeEntry::Integer>(values->u));
            return 1;
        }
    }
    return pushResultList(state, count, values);
}
