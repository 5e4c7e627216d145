/*
 * Binds the constant pointers through which the header's inline steps reach LuaJIT and strcmp, and
 * checks at build time the constants that the header repeats from lua.h. A mismatch in a type or a
 * constant stops the build instead of misreading the Lua stack at run time. The initialisers are
 * plain function addresses, so the pointers are set before any dynamic initialiser runs.
 */
#include "base/scripting/lua/LuaScriptSystemInline.h"

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <type_traits>

// Each pointer's type is checked here against LuaJIT's own declaration.
static_assert(std::is_same_v<lua_Integer, LuaScriptSystem::NativeEntry::Integer>);
static_assert(LuaScriptSystem::NativeEntry::BooleanType == LUA_TBOOLEAN);
static_assert(LuaScriptSystem::NativeEntry::NumberType == LUA_TNUMBER);
static_assert(LuaScriptSystem::NativeEntry::StringType == LUA_TSTRING);
// NativeEntry::pushResults leaves out the stack check on the strength of this value: with 20 slots
// and a margin of 3, up to 17 results fit.
static_assert(LuaScriptSystem::NativeEntry::MinStack == LUA_MINSTACK);

int (*const LuaScriptSystem::NativeEntry::typeOf)(lua_State*, int) = &lua_type;
LuaScriptSystem::NativeEntry::Integer (*const LuaScriptSystem::NativeEntry::toInteger)(lua_State*, int) =
    &lua_tointeger;
double (*const LuaScriptSystem::NativeEntry::toNumber)(lua_State*, int) = &lua_tonumber;
int (*const LuaScriptSystem::NativeEntry::toBoolean)(lua_State*, int) = &lua_toboolean;
const char* (*const LuaScriptSystem::NativeEntry::toString)(lua_State*, int, size_t*) = &lua_tolstring;
void (*const LuaScriptSystem::NativeEntry::pushNumber)(lua_State*, double) = &lua_pushnumber;
void (*const LuaScriptSystem::NativeEntry::pushInteger)(lua_State*, Integer) = &lua_pushinteger;
int (*const LuaScriptSystem::NativeEntry::getTop)(lua_State*) = &lua_gettop;
int (*const LuaScriptSystem::NativeEntry::checkStack)(lua_State*, int) = &lua_checkstack;
void* (*const LuaScriptSystem::NativeEntry::toUserdata)(lua_State*, int) = &lua_touserdata;
size_t (*const LuaScriptSystem::NativeEntry::objectLength)(lua_State*, int) = &lua_objlen;
int (*const LuaScriptSystem::NativeEntry::getMetatable)(lua_State*, int) = &lua_getmetatable;
const void* (*const LuaScriptSystem::NativeEntry::toPointer)(lua_State*, int) = &lua_topointer;
// Stands in for lua_pop, which is a macro and has no address: setTop(state, -2) drops one value.
void (*const LuaScriptSystem::NativeEntry::setTop)(lua_State*, int) = &lua_settop;
void (*const LuaScriptSystem::NativeEntry::rawGet)(lua_State*, int) = &lua_rawget;
void (*const LuaScriptSystem::NativeEntry::rawGetI)(lua_State*, int, int) = &lua_rawgeti;
int (*const LuaScriptSystem::NativeEntry::protectedCall)(lua_State*, int, int, int) = &lua_pcall;
int (*const LuaScriptSystem::NativeEntry::compareText)(const char*, const char*) = &strcmp;
