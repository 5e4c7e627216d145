// Calls of script functions by name, registry references, call stacks and caller sites.
#include "base/scripting/lua/LuaScriptSystemInline.h"

#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <memory>

namespace
{
const char InvokedMethodMark[] = "<invokedMethod>";
constexpr size_t LineBufferSize = 2048;
} // namespace

bool LuaScriptSystem::callFunction(const char* name, MethodInvocation& invocation, int32_t numArgs, int32_t numRets,
                                   const ScriptObjectReference* target)
{
    enterGuard();
    // The global called last again: its name is in place, measured and free of '.'.
    if (target == nullptr && m_lastNameHeld && NativeEntry::compareText(name, m_lastInvokedMethod) == 0) [[likely]] {
        if (numArgs < 0 || numArgs > MethodInvocation::MaxArgs || numRets < 0 || numRets > MethodInvocation::MaxRets)
            return false;
        NativeEntry::rawGetI(m_state, LUA_REGISTRYINDEX, m_nameReference);
        return callGlobalFunction(name, invocation, numArgs, numRets);
    }
    return callByNewName(name, invocation, numArgs, numRets, target);
}

bool LuaScriptSystem::callByNewName(const char* name, MethodInvocation& invocation, int32_t numArgs, int32_t numRets,
                                    const ScriptObjectReference* target)
{
    // One pass copies the name, measures it and finds its first '.': names are short, and
    // three library calls cost more than the bytes. The held key belongs to the name replaced.
    m_lastNameHeld = false;
    size_t length = 0;
    const char* dotAt = nullptr;
    for (; name[length] != '\0'; ++length) {
        if (length < MaxNameLength)
            m_lastInvokedMethod[length] = name[length];
        if (name[length] == '.' && dotAt == nullptr)
            dotAt = name + length;
    }
    m_lastInvokedMethod[length < MaxNameLength ? length : MaxNameLength] = '\0';
    if (numArgs < 0 || numArgs > MethodInvocation::MaxArgs || numRets < 0 || numRets > MethodInvocation::MaxRets)
        return false;
    // Script-made names are not limited, but the split name must fit its buffer.
    if (length > MaxNameLength) {
        LogManager::getInstance().printWarning("Warning: LUA method name of %u bytes is too long: '%.64s...'.\n",
                                               static_cast<uint32_t>(length), name);
        return false;
    }
    if (dotAt == nullptr && target == nullptr) {
        lua_pushlstring(m_state, name, length);
        rememberNameKey();
        return callGlobalFunction(name, invocation, numArgs, numRets);
    }
    // A table or target: it is the self value and stays below the function.
    const int32_t top = lua_gettop(m_state);
    if (!pushCallee(name, dotAt != nullptr ? static_cast<size_t>(dotAt - name) + 1 : 0, target)) {
        lua_settop(m_state, top);
        return false;
    }
    return invokePushed(name, invocation, numArgs, numRets, 1, 1);
}

// The name's string on the top becomes the key kept for the next call by the same name.
void LuaScriptSystem::rememberNameKey()
{
    lua_pushvalue(m_state, -1);
    lua_rawseti(m_state, LUA_REGISTRYINDEX, m_nameReference);
    m_lastNameHeld = true;
}

void LuaScriptSystem::pushValue(lua_State* state, Value& value)
{
    enterGuard();
    pushValueInline(state, value);
}

// Both steps below are inlined into callFunction, so a call by name adds no frames of its own.
[[gnu::always_inline]] inline bool LuaScriptSystem::callGlobalFunction(const char* name, MethodInvocation& invocation,
                                                                       int32_t numArgs, int32_t numRets)
{
    // The name's string is on the top. A global that is set is found raw, as the globals'
    // __index only answers for missing keys; so only a missing one takes the protected lookup.
    NativeEntry::rawGet(m_state, LUA_GLOBALSINDEX);
    int type = NativeEntry::typeOf(m_state, -1);
    if (type == LUA_TNIL) {
        lua_pop(m_state, 1);
        pushGlobal(m_state, name);
        type = lua_type(m_state, -1);
    }
    if (type != LUA_TFUNCTION) {
        lua_pop(m_state, 1);
        return false;
    }
    return invokePushed(name, invocation, numArgs, numRets, 0, 0);
}

[[gnu::always_inline]] inline bool LuaScriptSystem::invokePushed(const char* name, MethodInvocation& invocation,
                                                                 int32_t numArgs, int32_t numRets, int32_t selfCount,
                                                                 int32_t extraSlots)
{
    // The function is on the top; with a self value its holder is right below it.
    if (!reserveStack(m_state, numArgs + 1)) {
        lua_pop(m_state, 1 + extraSlots);
        return false;
    }
    if (selfCount != 0)
        lua_pushvalue(m_state, -2);
    // Each argument is a pushValue: one guard for all of them, and each counted.
    if (numArgs > 0) {
        if (isYielded())
            abortYielded();
        countCalls(static_cast<uint32_t>(numArgs));
    }
    for (int32_t i = 0; i < numArgs; ++i)
        pushValueInline(m_state, invocation.arg[i]);
    if (NativeEntry::protectedCall(m_state, numArgs + selfCount, numRets, 0) != 0) {
        reportCallError(name);
        lua_pop(m_state, 1 + extraSlots);
        return false;
    }
    for (int32_t i = numRets - 1; i >= 0; --i) {
        readResult(invocation.ret[i]);
        lua_pop(m_state, 1);
    }
    if (extraSlots != 0)
        lua_pop(m_state, extraSlots);
    return true;
}

void LuaScriptSystem::reportCallError(const char* name)
{
    std::string text = formatError(lua_tostring(m_state, -1));
    StringUtil::replaceAll(text, InvokedMethodMark, name);
    LogManager::getInstance().printError("Error: Running LUA method '%s'.\n%s\n", name, text.c_str());
}

bool LuaScriptSystem::pushCallee(const char* name, size_t dot, const ScriptObjectReference* target)
{
    // dot: 1 + the position of the first '.', or 0 without one (then the target holds the key).
    if (dot != 0) {
        char tableName[MaxNameLength + 1];
        memcpy(tableName, name, dot - 1);
        tableName[dot - 1] = '\0';
        pushGlobal(m_state, tableName);
        if (!lua_istable(m_state, -1))
            return false;
    } else {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, *target);
    }
    return lookUpMember(name + dot);
}

void LuaScriptSystem::pushGlobal(lua_State* state, const char* name)
{
    // Scripts may give the globals an __index that fails (strict modes do); a failed read is nil.
    if (!lua_getmetatable(state, LUA_GLOBALSINDEX)) {
        lua_getfield(state, LUA_GLOBALSINDEX, name);
        return;
    }
    lua_pop(state, 1);
    pushIndexed(state, LUA_GLOBALSINDEX, name);
}

bool LuaScriptSystem::pushIndexed(lua_State* state, int32_t objectIndex, const char* key)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_indexFunctionReference);
    lua_pushvalue(state, objectIndex);
    lua_pushstring(state, key);
    if (lua_pcall(state, 2, 1, 0) == 0)
        return true;
    lua_pop(state, 1);
    lua_pushnil(state);
    return false;
}

bool LuaScriptSystem::lookUpMember(const char* key)
{
    // Self is on the top; leaves self and self[key].
    const int32_t self = lua_gettop(m_state);
    if (lua_istable(m_state, self) && !lua_getmetatable(m_state, self)) {
        lua_pushstring(m_state, key);
        lua_rawget(m_state, self);
    } else {
        if (lua_istable(m_state, self))
            lua_pop(m_state, 1); // the metatable
        else if (!lua_isuserdata(m_state, self))
            return false;
        pushIndexed(m_state, self, key);
    }
    return lua_isfunction(m_state, -1);
}

void LuaScriptSystem::readResult(Value& value)
{
    switch (lua_type(m_state, -1)) {
    case LUA_TBOOLEAN:
        value.m_type = Value::BoolType;
        value.b = lua_toboolean(m_state, -1) == 1 ? 1 : 0;
        break;
    case LUA_TLIGHTUSERDATA:
        value.m_type = Value::PointerType;
        value.p = lua_touserdata(m_state, -1);
        break;
    case LUA_TNUMBER:
        value.m_type = Value::FloatType;
        value.f = static_cast<float>(lua_tonumber(m_state, -1));
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(m_state, -1, &length);
        value.m_type = Value::StringType;
        value.s = nullptr;
        if (text != nullptr) {
            char* copy = new char[length + 1];
            memcpy(copy, text, length + 1);
            value.s = copy;
        }
        break;
    }
    case LUA_TUSERDATA:
        value.m_type = Value::ClassType;
        value.instance = static_cast<ScriptClassObject*>(lua_touserdata(m_state, -1));
        break;
    default:
        break; // nil, tables, functions and threads leave the slot as it was
    }
}

void LuaScriptSystem::releaseResults(MethodInvocation& invocation, int32_t numRets)
{
    for (int32_t i = 0; i < numRets && i < MethodInvocation::MaxRets; ++i) {
        Value& value = invocation.ret[i];
        if (value.m_type == Value::StringType) {
            delete[] value.s;
            value.s = nullptr;
        }
        value.clearType();
    }
}

void LuaScriptSystem::releaseReference(ScriptObjectReference* reference)
{
    enterGuard();
    if (reference == nullptr)
        return;
    luaL_unref(m_state, LUA_REGISTRYINDEX, *reference);
    delete reference;
}

void LuaScriptSystem::printCallstack(const char* functionName)
{
    printCallstackOf(m_state, functionName);
}

void LuaScriptSystem::printCallstackOf(lua_State* state, const char* functionName)
{
    enterGuard();
    LogManager::getInstance().printInfo("%s", getCallstackText(state, functionName).c_str());
}

std::string LuaScriptSystem::getCallstackText(lua_State* state, const char* functionName)
{
    std::string text = "LUA call stack:\n";
    std::string pending = functionName != nullptr ? functionName : "";
    char line[LineBufferSize];
    lua_Debug ar;
    for (int level = 1; lua_getstack(state, level, &ar) != 0; ++level) {
        lua_getinfo(state, "Sln", &ar);
        // A C function has no current line (-1): it gets none.
        char position[16] = "";
        if (ar.currentline >= 0)
            snprintf(position, sizeof(position), " (%d)", ar.currentline);
        if (!pending.empty())
            snprintf(line, sizeof(line), "  %s%s : %s\n", ar.source, position, pending.c_str());
        else
            snprintf(line, sizeof(line), "  %s%s\n", ar.source, position);
        text += line;
        const bool named = ar.name != nullptr && ar.namewhat != nullptr && ar.namewhat[0] != '\0';
        pending = named ? ar.name : "";
    }
    return text;
}

std::string LuaScriptSystem::getCallerSite(std::string* sourceLine)
{
    enterGuard();
    lua_Debug ar;
    if (lua_getstack(m_state, 1, &ar) == 0) {
        if (sourceLine != nullptr)
            *sourceLine = "???";
        return "Unknown caller site";
    }
    lua_getinfo(m_state, "Sln", &ar);
    char site[MaxNameLength + 1];
    if (ar.currentline >= 0)
        snprintf(site, sizeof(site), "%.400s (%d)", ar.source, ar.currentline);
    else
        snprintf(site, sizeof(site), "%.400s", ar.source);
    if (sourceLine != nullptr)
        *sourceLine = getSourceLine(ar.source, ar.currentline < 2 ? 1u : static_cast<uint32_t>(ar.currentline));
    return site;
}

std::string LuaScriptSystem::getSourceLine(const char* source, uint32_t line)
{
    if (source == nullptr)
        return "???";
    ScopedFile file(source[0] == '=' ? source + 1 : source);
    if (!file.isOpen())
        return "???";
    const int64_t size = file.getSize();
    if (size < 0 || size > INT32_MAX)
        return "???";
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(size) + 1]);
    const int32_t read = file.read(text.get(), static_cast<uint32_t>(size));
    text[read > 0 ? static_cast<size_t>(read) : 0] = '\0';
    const char* start = text.get();
    for (uint32_t n = 1; n < line; ++n) {
        const char* feed = strchr(start, '\n');
        if (feed == nullptr)
            return "???";
        start = feed + 1;
    }
    // Past the last line feed there is no line.
    if (line > 1 && *start == '\0')
        return "???";
    while (*start == ' ' || *start == '\t')
        ++start;
    const char* end = strchr(start, '\n');
    return end != nullptr ? std::string(start, end) : std::string(start);
}
