// Registration of functions, classes and constant tables, and script-class instances.
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/ScriptClassObject.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// Deeper base-class chains than this are taken as broken.
constexpr int32_t MaxClassDepth = 32;

// Pops the value and stores it without calling metamethods. A relative index would go wrong here,
// because pushing the key shifts it.
void rawSetField(lua_State* state, int32_t tableIndex, const char* key)
{
    // The value is on the top; tableIndex is absolute.
    lua_pushstring(state, key);
    lua_insert(state, -2);
    lua_rawset(state, tableIndex);
}
} // namespace

void LuaScriptSystem::registerFunction(NativeFunction function, const char* name)
{
    enterGuard();
    lua_pushcclosure(m_state, function, 0);
    lua_setfield(m_state, LUA_GLOBALSINDEX, name);
    m_nativeFunctionNames[function] = name;
}

// Links two tables: instances get the metatable, whose __index is the global class table, and the
// class table's own metatable is that of the base class. A method missing in the class is
// therefore looked up in the base's class table, and so on upwards. The base has to be registered
// first.
void LuaScriptSystem::registerClass(const char* name, const char* baseClassName, NativeFunction constructor,
                                    NativeFunction gcFunction)
{
    enterGuard();
    lua_State* L = m_state;
    lua_createtable(L, 0, 0);
    const int32_t classTable = lua_gettop(L);
    // Stores the metatable in the registry under the class name; if the name is already there, the
    // existing metatable is reused and its fields are overwritten below. The registry also gets
    // the reverse entry, from metatable to name.
    luaL_newmetatable(L, name);
    const int32_t metatable = lua_gettop(L);
    lua_pushvalue(L, metatable);
    lua_pushstring(L, name);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, name);
    lua_pushvalue(L, classTable);
    lua_rawset(L, LUA_GLOBALSINDEX);
    // With this field, getmetatable in a script yields the class table instead of the real
    // metatable.
    lua_pushvalue(L, classTable);
    rawSetField(L, metatable, "__metatable");
    lua_pushvalue(L, classTable);
    rawSetField(L, metatable, "__index");
    if (gcFunction != nullptr) {
        lua_pushcclosure(L, gcFunction, 0);
        rawSetField(L, metatable, "__gc");
    }
    if (constructor != nullptr) {
        lua_pushcclosure(L, constructor, 0);
        rawSetField(L, classTable, "new");
        m_nativeFunctionNames[constructor] = std::string(name) + ":new";
    }
    if (baseClassName != nullptr && baseClassName[0] != '\0') {
        luaL_getmetatable(L, baseClassName);
        if (!lua_istable(L, -1)) {
            LogManager::getInstance().printError("Error: Base class '%s' of script class '%s' is not registered.\n",
                                                 baseClassName, name);
            lua_pop(L, 1);
            // The empty table has no __index, so both method lookup and the walk in findInstance
            // end at this class.
            lua_newtable(L);
        }
    } else {
        lua_newtable(L);
    }
    lua_setmetatable(L, classTable);
    lua_pop(L, 2);
}

// Leaves the table on the Lua stack until endTable. The register calls in between expect it on the
// top, so other code must leave the stack balanced. When the name is no table, nothing stays open
// and those calls do nothing.
void LuaScriptSystem::beginTable(const char* name)
{
    enterGuard();
    if (m_tableOpen)
        endTable();
    lua_pushstring(m_state, name);
    lua_rawget(m_state, LUA_GLOBALSINDEX);
    if (!lua_istable(m_state, -1)) {
        LogManager::getInstance().printError("Error: Script table '%s' is not registered.\n", name);
        lua_pop(m_state, 1);
        return;
    }
    m_openTableName = name;
    m_tableOpen = true;
}

void LuaScriptSystem::endTable()
{
    enterGuard();
    if (!m_tableOpen)
        return;
    lua_pop(m_state, 1);
    m_openTableName.clear();
    m_tableOpen = false;
}

void LuaScriptSystem::registerMethod(NativeFunction function, const char* name)
{
    enterGuard();
    if (!m_tableOpen)
        return;
    lua_pushcclosure(m_state, function, 0);
    // The closure now lies on the top and the open table just below it: with the table at 5 and
    // the closure at 6, the index is 5.
    rawSetField(m_state, lua_gettop(m_state) - 1, name);
    m_nativeFunctionNames[function] = m_openTableName + ":" + name;
}

void LuaScriptSystem::registerIntConstant(int32_t value, const char* name)
{
    enterGuard();
    if (!m_tableOpen)
        return;
    lua_pushinteger(m_state, value);
    rawSetField(m_state, lua_gettop(m_state) - 1, name);
}

void LuaScriptSystem::registerFloatConstant(const char* name, float value)
{
    enterGuard();
    if (!m_tableOpen)
        return;
    lua_pushnumber(m_state, static_cast<double>(value));
    rawSetField(m_state, lua_gettop(m_state) - 1, name);
}

// Pushes one value either way. The result is 0 for a null object, but stays 1 when pushNewObject
// falls back to nil for an unregistered class.
int32_t LuaScriptSystem::pushObject(lua_State* state, void* object, const char* className)
{
    enterGuard();
    if (object == nullptr) {
        lua_pushnil(state);
        return 0;
    }
    pushNewObject(state, object, className);
    return 1;
}

// On false the stack is as it was before the call.
bool LuaScriptSystem::pushClassCache(lua_State* state, const char* className)
{
    // Leaves the class metatable and its instance cache.
    luaL_getmetatable(state, className);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    lua_pushliteral(state, "userdata");
    lua_rawget(state, -2);
    if (lua_istable(state, -1))
        return true;
    lua_pop(state, 1);
    lua_newtable(state);
    const int32_t cache = lua_gettop(state);
    // The cache serves as its own metatable, and the mode "v" makes its values weak. Strong
    // entries would keep each instance alive, and its __gc function would not run while the state
    // lives.
    lua_pushvalue(state, cache);
    lua_setmetatable(state, cache);
    lua_pushliteral(state, "v");
    rawSetField(state, cache, "__mode");
    lua_pushvalue(state, cache);
    rawSetField(state, cache - 1, "userdata");
    return true;
}

// Returns the stack index of the pushed value, which is nil on failure. An object that already has
// a live instance gets that same instance again, so scripts can compare instances for equality.
int32_t LuaScriptSystem::pushNewObject(lua_State* state, void* object, const char* className)
{
    enterGuard();
    if (object == nullptr || !pushClassCache(state, className)) {
        LogManager::getInstance().printError("Error: No instance of script class '%s' can be made.\n",
                                             className != nullptr ? className : "");
        lua_pushnil(state);
        return lua_gettop(state);
    }
    ScriptClassObject* instance =
        static_cast<ScriptClassObject*>(newObjectUserdata(state, object, sizeof(ScriptClassObject)));
    // A null block means that a cached instance is on the top, already filled in. For a new one
    // the fields are set before the metatable, so __gc can't meet an unfilled block. The class
    // name is kept as a pointer and must outlive the instance.
    if (instance != nullptr) {
        instance->object = object;
        instance->className = className;
        lua_pushvalue(state, -3);
        lua_setmetatable(state, -2);
    }
    // The stack holds metatable, cache, instance. From a height of 4 these are slots 5, 6 and 7;
    // the instance moves to 5 and the rest is dropped.
    lua_replace(state, -3);
    lua_pop(state, 1);
    return lua_gettop(state);
}

// Expects the instance cache on the top and leaves one userdata above it: a new block, which is
// returned, or the cached instance, with null returned.
void* LuaScriptSystem::newObjectUserdata(lua_State* state, void* object, uint32_t size)
{
    enterGuard();
    lua_pushlightuserdata(state, object);
    lua_rawget(state, -2);
    if (!lua_isnil(state, -1)) {
        // An instance whose engine object is gone keeps its cache entry while scripts hold it;
        // a new object at the same address gets an instance of its own.
        const auto* cached = static_cast<const ScriptClassObject*>(lua_touserdata(state, -1));
        if (cached == nullptr || lua_objlen(state, -1) < sizeof(ScriptClassObject) || cached->object != nullptr)
            return nullptr;
    }
    lua_pop(state, 1);
    void* block = lua_newuserdata(state, size);
    lua_pushlightuserdata(state, object);
    lua_pushvalue(state, -2);
    // Cache, block, key and copy of the block are on the stack, so the cache is at -4. This also
    // replaces the entry of a cleared instance.
    lua_rawset(state, -4);
    return block;
}

void* LuaScriptSystem::getSelfObject(lua_State* state)
{
    ScriptClassObject* instance = static_cast<ScriptClassObject*>(lua_touserdata(state, 1));
    return instance != nullptr && lua_objlen(state, 1) >= sizeof(ScriptClassObject) ? instance->object : nullptr;
}

// Checks the size but not the class; callers that need a certain class use findInstance. Null also
// comes back for an instance that clearSelfObject has emptied.
void* LuaScriptSystem::getObjectAt(lua_State* state, int32_t index)
{
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) < sizeof(ScriptClassObject))
        return nullptr;
    return static_cast<ScriptClassObject*>(lua_touserdata(state, index))->object;
}

// The userdata lives on as long as scripts hold it, but getSelfObject then answers null and
// newObjectUserdata no longer reuses it.
void LuaScriptSystem::clearSelfObject(lua_State* state)
{
    ScriptClassObject* instance = static_cast<ScriptClassObject*>(lua_touserdata(state, 1));
    if (instance != nullptr && lua_objlen(state, 1) >= sizeof(ScriptClassObject))
        instance->object = nullptr;
}

const void* LuaScriptSystem::findClassMetatable(lua_State* state, const char* className)
{
    // A class's metatable stays in the registry under its name for the state's life, so the
    // main system remembers it by the name's address; names are static texts. Other states
    // (another system's) look it up each time.
    LuaScriptSystem* system = getInstance();
    ClassKey* key = nullptr;
    // A coroutine has a lua_State of its own but shares the registry, so comparing registries lets
    // it use the cache too.
    if (system != nullptr &&
        (state == system->m_state || lua_topointer(state, LUA_REGISTRYINDEX) == system->m_registry)) {
        // Names that share a slot displace each other, which costs a new lookup but gives no wrong
        // answer, since the full address is compared.
        key = &system->m_classKeys[(reinterpret_cast<uintptr_t>(className) >> 3) % ClassKeySlots];
        if (key->name == className)
            return key->metatable;
    }
    luaL_getmetatable(state, className);
    const void* metatable = lua_istable(state, -1) ? lua_topointer(state, -1) : nullptr;
    lua_pop(state, 1);
    // A class not registered yet is looked up again later.
    if (key != nullptr && metatable != nullptr) {
        key->name = className;
        key->metatable = metatable;
    }
    return metatable;
}

// Accepts the class itself or one derived from it and leaves the stack height unchanged. The
// metatable is compared by address.
ScriptClassObject* LuaScriptSystem::findInstance(lua_State* state, int32_t index, const char* className)
{
    // A light userdata has no length, so the length check refuses it along with other values.
    auto* instance = static_cast<ScriptClassObject*>(lua_touserdata(state, index));
    if (instance == nullptr || lua_objlen(state, index) < sizeof(ScriptClassObject))
        return nullptr;
    const void* wanted = findClassMetatable(state, className);
    if (wanted == nullptr || !lua_getmetatable(state, index))
        return nullptr;
    if (lua_topointer(state, -1) == wanted) {
        lua_pop(state, 1);
        return instance;
    }
    const int32_t top = lua_gettop(state);
    // For B derived from A, the slot at top goes from B's metatable over B's class table to A's
    // metatable. The exact class was tried above, so the limit of 32 allows 31 steps up, which
    // also ends a circular chain.
    bool found = false;
    // The class table of each metatable carries the base class metatable as its own.
    for (int32_t depth = 1; depth < MaxClassDepth; ++depth) {
        lua_pushliteral(state, "__index");
        lua_rawget(state, top);
        if (!lua_istable(state, -1) || !lua_getmetatable(state, -1))
            break;
        lua_replace(state, top);
        lua_settop(state, top);
        if (!lua_istable(state, top))
            break;
        if (lua_topointer(state, top) == wanted) {
            found = true;
            break;
        }
    }
    // Removes whatever the loop left behind, whichever way it ended, together with the metatable
    // at top.
    lua_settop(state, top - 1);
    return found ? instance : nullptr;
}

// A cleared instance still passes, because the class is compared and not the object pointer.
bool LuaScriptSystem::isInstanceOf(lua_State* state, int32_t index, const char* className)
{
    return findInstance(state, index, className) != nullptr;
}
