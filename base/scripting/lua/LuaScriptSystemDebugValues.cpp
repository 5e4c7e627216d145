// Script values for the debugger: reading them into records, naming them by paths,
// assigning them, and the operations a stopped debugger runs on the paused state.
#include "base/scripting/lua/LuaScriptSystem.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
const char LightUserdataText[] = "Userdata TODO";
const char UnknownTypeText[] = "Unknown data type";

// t[k] = v through the metamethods, run protected since they may fail.
int setIndexed(lua_State* state)
{
    // setField passes table, key and value as arguments 1 to 3; an error raised here ends in its
    // lua_pcall.
    lua_settable(state, 1);
    return 0;
}

bool endsWithLua(const char* text, size_t length)
{
    return length >= 4 && strcasecmp(text + length - 4, ".lua") == 0;
}

// The length must not exceed the text. The result comes from new[] and belongs to the caller, as
// in sendCallstack, which releases it with freeText.
char* copyCut(const char* text, size_t length)
{
    char* result = new char[length + 1];
    memcpy(result, text, length);
    result[length] = '\0';
    return result;
}
} // namespace

// Leaves the stack as it found it. Strings point into Lua or at literals unless copyStrings is
// set, so without it the value is valid only as long as Lua keeps them. Function descriptions are
// new copies in both cases.
void LuaScriptSystem::readDebugValue(lua_State* state, int32_t index, ScriptDebugValue& value, int32_t depth,
                                     int32_t maxDepth, std::map<const void*, int32_t>* listing, bool copyStrings)
{
    enterGuard();
    // Made absolute because the pushes below would shift a relative index: with 5 values on the
    // stack, -1 becomes 5. Pseudo-indices such as LUA_GLOBALSINDEX stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    value = ScriptDebugValue{};
    switch (lua_type(state, index)) {
    case LUA_TNIL:
        return;
    case LUA_TBOOLEAN:
        value = ScriptDebugValue::makeBoolean(lua_toboolean(state, index) != 0);
        return;
    case LUA_TNUMBER:
        value = ScriptDebugValue::makeNumber(lua_tonumber(state, index));
        return;
    case LUA_TSTRING:
        value = ScriptDebugValue::makeString(lua_tostring(state, index));
        break;
    case LUA_TLIGHTUSERDATA:
        value = ScriptDebugValue::makeString(LightUserdataText);
        break;
    case LUA_TFUNCTION: {
        lua_Debug info;
        // The '>' makes lua_getinfo pop the function, so it gets a copy; the original stays at
        // index for getSourceDescription.
        lua_pushvalue(state, index);
        lua_getinfo(state, ">S", &info);
        value.kind = ScriptDebugValue::FunctionValue;
        value.child.source = getSourceDescription(state, info, index, MaxSourceDescription,
                                                  value.payload.function.sourceKind, value.payload.function.firstLine);
        return;
    }
    case LUA_TTABLE:
        readTableValue(state, index, value, depth, maxDepth, listing, copyStrings);
        return;
    default:
        value = ScriptDebugValue::makeString(UnknownTypeText);
        break;
    }
    // Literals are copied too, so that freeing with freeStrings fits every text that gets here.
    if (copyStrings)
        value.payload.text = ScriptDebugKey::copyText(value.payload.text);
}

// The index must be absolute, since lua_next runs with a changing stack. With a listing, a table
// met before yields only its id; without one, maxDepth alone ends the descent into tables that
// contain themselves.
void LuaScriptSystem::readTableValue(lua_State* state, int32_t index, ScriptDebugValue& value, int32_t depth,
                                     int32_t maxDepth, std::map<const void*, int32_t>* listing, bool copyStrings)
{
    if (listing != nullptr) {
        const void* address = lua_topointer(state, index);
        const auto found = listing->find(address);
        if (found != listing->end()) {
            value.kind = ScriptDebugValue::ListedTableValue;
            value.payload.listingId = found->second;
            return;
        }
        // Entered before the entries are read, so a table that contains itself finds its own id.
        // The size is taken before the insertion: the first table gets 0, the second 1.
        listing->emplace(address, static_cast<int32_t>(listing->size()));
    }
    value.kind = ScriptDebugValue::TableValue;
    std::vector<ScriptDebugVariable> entries;
    uint32_t count = 0;
    lua_checkstack(state, 4);
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        if (lua_type(state, -1) != LUA_TTHREAD) {
            // Counted below the depth limit as well, so a table that is not opened still shows its
            // size. Threads are left out of both the count and the entries.
            ++count;
            if (depth < maxDepth) {
                ScriptDebugVariable entry;
                // The key must stay unchanged on the stack, or lua_next loses its place.
                // readDebugKey calls lua_tostring only on real strings, which converts nothing.
                readDebugKey(state, -2, entry.key);
                readDebugValue(state, -1, entry.value, depth + 1, maxDepth, listing, copyStrings);
                entries.push_back(entry);
            }
        }
        // Drops the value and keeps the key, from which lua_next continues.
        lua_pop(state, 1);
    }
    value.payload.count = count;
    // Within the depth limit each counted entry was also stored, so count equals entries.size()
    // and the array is filled completely.
    if (depth < maxDepth && count > 0) {
        value.child.entries = new ScriptDebugVariable[count];
        std::copy(entries.begin(), entries.end(), value.child.entries);
    }
}

void LuaScriptSystem::readDebugKey(lua_State* state, int32_t index, ScriptDebugKey& key)
{
    enterGuard();
    key = ScriptDebugKey{};
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
        key.kind = ScriptDebugKey::BooleanKey;
        key.payload.boolean = lua_toboolean(state, index) != 0 ? 1 : 0;
        break;
    case LUA_TNUMBER:
        key = ScriptDebugKey::makeNumber(lua_tonumber(state, index));
        break;
    case LUA_TSTRING:
        key = ScriptDebugKey::makeString(lua_tostring(state, index));
        break;
    case LUA_TTABLE:
    case LUA_TFUNCTION:
        key.kind = lua_type(state, index) == LUA_TTABLE ? ScriptDebugKey::TableKey : ScriptDebugKey::FunctionKey;
        // Tables and functions have no text to name them, so the key holds a registry reference
        // that also keeps the object alive. luaL_ref pops the copy, which leaves the stack as it
        // was.
        lua_pushvalue(state, index);
        key.payload.reference = luaL_ref(state, LUA_REGISTRYINDEX);
        noteReference(key.payload.reference);
        break;
    default:
        break;
    }
}

// Returns false with nothing pushed for a key that has no value in Lua or a path that cannot be
// resolved.
bool LuaScriptSystem::pushDebugKey(lua_State* state, const ScriptDebugKey& key)
{
    enterGuard();
    switch (key.kind) {
    case ScriptDebugKey::NumberKey:
        lua_pushnumber(state, key.payload.number);
        return true;
    case ScriptDebugKey::BooleanKey:
        lua_pushboolean(state, key.payload.boolean);
        return true;
    case ScriptDebugKey::StringKey:
        lua_pushstring(state, key.payload.text != nullptr ? key.payload.text : "");
        return true;
    case ScriptDebugKey::TableKey:
    case ScriptDebugKey::FunctionKey:
        // Works only while the reference taken in readDebugKey is still held.
        lua_rawgeti(state, LUA_REGISTRYINDEX, key.payload.reference);
        return true;
    case ScriptDebugKey::PathKey:
        return resolvePath(state, key, 0, true, true, true);
    default:
        return false;
    }
}

void LuaScriptSystem::pushDebugValue(lua_State* state, const ScriptDebugValue& value)
{
    enterGuard();
    switch (value.kind) {
    case ScriptDebugValue::NumberValue:
        lua_pushnumber(state, value.payload.number);
        break;
    case ScriptDebugValue::BooleanValue:
        lua_pushboolean(state, value.payload.boolean);
        break;
    case ScriptDebugValue::StringValue:
        lua_pushstring(state, value.payload.text != nullptr ? value.payload.text : "");
        break;
    default:
        // Other kinds push nil, so there is one value on the stack in each case, as setField and
        // lua_setlocal need.
        lua_pushnil(state);
        break;
    }
}

// On success the local's value stays on the top; on failure the stack is as before. Only the
// locals of that level are searched, not the upvalues of its function.
bool LuaScriptSystem::findLocal(lua_State* state, int32_t level, const ScriptDebugKey& name)
{
    lua_Debug info;
    if (name.kind != ScriptDebugKey::StringKey || name.payload.text == nullptr ||
        lua_getstack(state, level, &info) == 0 || lua_getinfo(state, "n", &info) == 0)
        return false;
    for (int index = 1;; ++index) {
        const char* localName = lua_getlocal(state, &info, index);
        if (localName == nullptr)
            return false;
        if (strcmp(localName, name.payload.text) == 0)
            return true;
        lua_pop(state, 1);
    }
}

bool LuaScriptSystem::readField(lua_State* state)
{
    // Table below, key on top: both replaced by table[key]; nil (and false) when it fails.
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_indexFunctionReference);
    // The same index names two things: with table, key and function on the stack, -3 is the table,
    // and once that is pushed, -3 is the key.
    lua_pushvalue(state, -3);
    lua_pushvalue(state, -3);
    // Protected, because an __index metamethod may raise an error.
    const bool ok = lua_pcall(state, 2, 1, 0) == 0;
    if (!ok) {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
    lua_remove(state, -2);
    lua_remove(state, -2);
    // A field that holds false counts as found; one that holds nil does not, yet the nil stays on
    // the stack.
    return ok && !lua_isnil(state, -1);
}

bool LuaScriptSystem::pushGlobalKey(lua_State* state, const ScriptDebugKey& key)
{
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    if (!pushDebugKey(state, key)) {
        lua_pop(state, 1);
        return false;
    }
    // On false a nil is left behind here, so the caller has to restore the top.
    return readField(state);
}

// Starts from the value on the top and succeeds at once with a count of 0. Each value to be
// entered must be a real table; a userdata with __index ends the walk. After false the stack holds
// leftovers.
bool LuaScriptSystem::walkPath(lua_State* state, const ScriptDebugKey* elements, uint32_t count)
{
    // Each step keeps the value it reached on the stack; the caller restores the top.
    for (uint32_t i = 0; i < count; ++i) {
        if (!lua_istable(state, -1))
            return false;
        // readField consumes the table it reads, so it works on a copy and the value reached
        // before remains.
        lua_pushvalue(state, -1);
        if (!pushDebugKey(state, elements[i]) || !readField(state))
            return false;
    }
    return true;
}

// On success the value is on the top, with the steps of a longer path still below it, so callers
// save and restore the top themselves. On failure the old top is restored here.
bool LuaScriptSystem::resolvePath(lua_State* state, const ScriptDebugKey& path, int32_t level, bool allowLocals,
                                  bool allowGlobals, bool allowReferences)
{
    const bool isPath = path.kind == ScriptDebugKey::PathKey;
    // A single key is treated as a path with one element.
    const ScriptDebugKey* elements = isPath ? path.elements : &path;
    const uint32_t count = isPath ? path.payload.count : 1;
    if (count == 0 || elements == nullptr)
        return false;
    const int32_t top = lua_gettop(state);
    lua_checkstack(state, static_cast<int>(count) * 2 + 8);
    const ScriptDebugKey& first = elements[0];
    bool found = false;
    // allowReferences governs only the first element; later ones may be table or function keys in
    // any case.
    if (allowReferences && (first.kind == ScriptDebugKey::TableKey || first.kind == ScriptDebugKey::FunctionKey)) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, first.payload.reference);
        found = true;
    } else {
        // A local hides a global of the same name, as in Lua.
        found = allowLocals && findLocal(state, level, first);
        if (!found && allowGlobals) {
            found = pushGlobalKey(state, first);
            if (!found)
                lua_settop(state, top);
        }
    }
    // For a.b.c the first element is already on the stack, and the walk covers the remaining two.
    if (!found || !walkPath(state, elements + 1, count - 1)) {
        lua_settop(state, top);
        return false;
    }
    return true;
}

bool LuaScriptSystem::assignVariable(lua_State* state, const ScriptDebugVariable& variable, int32_t level,
                                     bool isLocal)
{
    const ScriptDebugKey& path = variable.key;
    const bool isPath = path.kind == ScriptDebugKey::PathKey;
    const ScriptDebugKey* elements = isPath ? path.elements : &path;
    const uint32_t count = isPath ? path.payload.count : 1;
    // An assignment has to start at a variable, so the first element must be a name. assignLocal
    // and assignGlobal compare and push this text without a null test of their own.
    if (count == 0 || elements == nullptr || elements[0].kind != ScriptDebugKey::StringKey ||
        elements[0].payload.text == nullptr)
        return false;
    const int32_t top = lua_gettop(state);
    lua_checkstack(state, static_cast<int>(count) * 2 + 8);
    bool done = false;
    if (isLocal)
        done = assignLocal(state, variable, elements, count, level);
    else
        done = assignGlobal(state, variable, elements, count);
    // Clears whatever the helpers leave, so they may return early from any point.
    lua_settop(state, top);
    return done;
}

bool LuaScriptSystem::assignLocal(lua_State* state, const ScriptDebugVariable& variable,
                                  const ScriptDebugKey* elements, uint32_t count, int32_t level)
{
    lua_Debug info;
    if (lua_getstack(state, level, &info) == 0 || lua_getinfo(state, "nSlu", &info) == 0)
        return false;
    for (int index = 1;; ++index) {
        const char* name = lua_getlocal(state, &info, index);
        if (name == nullptr)
            return false;
        if (strcmp(name, elements[0].payload.text) != 0) {
            lua_pop(state, 1);
            continue;
        }
        // The local's value is on the top and serves as the root for the walk in assignField.
        if (count > 1)
            return assignField(state, variable, elements, count);
        // The old value goes first; lua_setlocal then takes the new one from the top and stores it
        // in the same slot.
        lua_pop(state, 1);
        pushDebugValue(state, variable.value);
        lua_setlocal(state, &info, index);
        return true;
    }
}

bool LuaScriptSystem::assignGlobal(lua_State* state, const ScriptDebugVariable& variable,
                                   const ScriptDebugKey* elements, uint32_t count)
{
    // A global that is nil is not found, so this changes existing globals and creates none.
    if (!pushGlobalKey(state, elements[0]))
        return false;
    if (count > 1)
        return assignField(state, variable, elements, count);
    // Swaps the old value for the table and key that setField expects.
    lua_pop(state, 1);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_pushstring(state, elements[0].payload.text);
    return setField(state, variable.value);
}

// Needs a count of at least 2, which both callers check. For a.b.c the walk takes the one element
// b, and c is the field to set.
bool LuaScriptSystem::assignField(lua_State* state, const ScriptDebugVariable& variable,
                                  const ScriptDebugKey* elements, uint32_t count)
{
    // The root is on the top; walk to the table that holds the last element.
    if (!walkPath(state, elements + 1, count - 2) || !lua_istable(state, -1))
        return false;
    lua_pushvalue(state, -1);
    // Reading the field first turns away a missing or nil one, so an assignment cannot add a
    // field.
    if (!pushDebugKey(state, elements[count - 1]) || !readField(state))
        return false;
    // Only the old value goes; the table below it stays for setField. The key has to be pushed
    // again because readField consumed it.
    lua_pop(state, 1);
    if (!pushDebugKey(state, elements[count - 1]))
        return false;
    return setField(state, variable.value);
}

bool LuaScriptSystem::setField(lua_State* state, const ScriptDebugValue& value)
{
    // Table and key on the top.
    lua_pushcfunction(state, setIndexed);
    // Moves the function below table and key, the order lua_pcall needs; the value then becomes
    // the third argument.
    lua_insert(state, -3);
    pushDebugValue(state, value);
    if (lua_pcall(state, 3, 0, 0) != 0) {
        // Drops the error message; the caller learns only that the assignment failed.
        lua_pop(state, 1);
        return false;
    }
    return true;
}

// Returns a new[] text that the caller owns. For a C function, index must point at the function
// itself, since its name is looked up by its address.
char* LuaScriptSystem::getSourceDescription(lua_State* state, const lua_Debug& info, int32_t index,
                                            uint32_t maxLength, int32_t& sourceKind, int32_t& firstLine)
{
    // Stays -1 for native functions and text chunks; only files get a line.
    firstLine = -1;
    if (strcmp(info.what, "C") == 0) {
        sourceKind = ScriptDebugValue::SourceNative;
        const char* name = getNativeFunctionName(lua_tocfunction(state, index));
        name = name != nullptr ? name : "";
        return copyCut(name, std::min<size_t>(strlen(name), MaxNameLength));
    }
    const char* source = info.source != nullptr ? info.source : "";
    const size_t length = strlen(source);
    const int32_t definedLine = info.linedefined > 0 ? info.linedefined - 1 : 0;
    if (source[0] == '@' || source[0] == '=') {
        sourceKind = ScriptDebugValue::SourceFile;
        firstLine = definedLine;
        return copyCut(source + 1, length - 1);
    }
    // A chunk loaded without a name has its code as its source. A quote marks such code, even if
    // it happens to end like a path.
    if (endsWithLua(source, length) && strchr(source, '/') != nullptr && strchr(source, '"') == nullptr) {
        sourceKind = ScriptDebugValue::SourceFile;
        firstLine = definedLine;
        return copyCut(source, length);
    }
    sourceKind = ScriptDebugValue::SourceText;
    if (length < maxLength)
        return copyCut(source, length);
    // Leaves room for the dots: with maxLength 10, a text of 10 or more bytes gives 7 of them and
    // "...". Below 4 only the dots remain.
    const size_t kept = maxLength >= 4 ? maxLength - 3 : 0;
    char* result = new char[kept + 4];
    memcpy(result, source, kept);
    // The fourth byte is the terminator.
    memcpy(result + kept, "...", 4);
    return result;
}
