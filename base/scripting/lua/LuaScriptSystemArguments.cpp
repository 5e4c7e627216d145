// Reading Lua arguments into call blocks and pushing values back.
#include "base/scripting/lua/LuaScriptSystemInline.h"

#include "base/log/LogManager.h"
#include "base/os/AssertUtil.h"
#include "base/scripting/lua/MethodDeclaration.h"
#include "base/scripting/lua/ScriptClassObject.h"

extern "C" {
#include <lauxlib.h>
}

#include <cstdio>

namespace
{
// Longer warnings are cut by snprintf at 1023 characters plus the terminator.
constexpr size_t WarningBufferSize = 1024;
// The check's source as the tree names it: never the build machine's path, whatever the
// build's prefix maps and compiler cache make of __FILE__.
const char* const SourceName = "base/scripting/lua/LuaScriptSystemArguments.cpp";

// The word for "Actual" and the condition a rejected argument failed, by Lua type.
struct ActualType
{
    const char* word;
    // Text for the log only; nothing evaluates it. It has to be kept in step by hand with the
    // checks in readArgument.
    const char* condition;
};

const ActualType BoolActual = {"Bool", "expectedType == Value::VoidType || expectedType == Value::BoolType"};
const ActualType PointerActual = {"Pointer",
                                  "expectedType == Value::VoidType || expectedType == Value::PointerType"};
const ActualType NumberActual = {"Number",
                                 "expectedType == Value::VoidType || expectedType == Value::FloatType || "
                                 "expectedType == Value::DoubleType || expectedType == Value::IntType || "
                                 "expectedType == Value::UIntType"};
const ActualType StringActual = {
    "String", "expectedType == Value::VoidType || expectedType == Value::StringType || "
              "expectedType == Value::ByteArrayType"};
const ActualType TableActual = {"Table", "expectedType == Value::VoidType || expectedType == Value::ObjectType || "
                                         "expectedType == Value::IntArrayType || "
                                         "expectedType == Value::FloatArrayType"};
const ActualType ClassActual = {"Class", "expectedType == Value::VoidType || expectedType == Value::ClassType"};
const ActualType NilActual = {"Nil", "expectedType == Value::VoidType || expectedType == Value::ClassType"};
// Data longer than a value's 23-bit count is refused rather than cut.
const char* const CountCondition = "length <= Value::MaxCount";
const char* const InstanceCondition = "isScriptClassInstance(userdata) && instance->object != nullptr";

// Nil, functions and coroutines share the default branch, so passing a function where a number is
// expected is logged as "Actual: Nil".
const ActualType& actualOf(int luaType)
{
    switch (luaType) {
    case LUA_TBOOLEAN:
        return BoolActual;
    case LUA_TLIGHTUSERDATA:
        return PointerActual;
    case LUA_TNUMBER:
        return NumberActual;
    case LUA_TSTRING:
        return StringActual;
    case LUA_TTABLE:
        return TableActual;
    case LUA_TUSERDATA:
        return ClassActual;
    default:
        return NilActual;
    }
}

uint32_t low32(lua_Integer value)
{
    return LuaScriptSystem::NativeEntry::low32(value);
}

// Used for trailing arguments the script left out. Such a value has no type and holds 1 in u,
// while a nil that was really passed goes through setGivenNil and keeps the declared type.
void markNotGiven(Value& value)
{
    value.p = nullptr;
    value.u = 1;
    value.clearType();
}

void setGivenNil(Value& value, uint32_t type)
{
    value.p = nullptr;
    value.clearType();
    value.m_type = type;
}

// A live instance of some registered script class.
bool isScriptClassInstance(lua_State* state, int32_t index)
{
    // The size test comes first because the cast at the end reads a whole ScriptClassObject from
    // the block. When there is no metatable lua_getmetatable pushes nothing, so this return leaves
    // the stack as it was.
    if (lua_objlen(state, index) < sizeof(ScriptClassObject) || !lua_getmetatable(state, index))
        return false;
    // The metatable itself is the key: it is replaced on the stack by registry[metatable], which
    // is a string for a registered class. Userdata from other libraries fails here.
    lua_rawget(state, LUA_REGISTRYINDEX);
    const bool registered = lua_type(state, -1) == LUA_TSTRING;
    // Popping before the last read puts the stack back to its old height, so a relative index
    // names the userdata again.
    lua_pop(state, 1);
    return registered && static_cast<ScriptClassObject*>(lua_touserdata(state, index))->object != nullptr;
}

// Copies the first count elements into a new[] array that the caller owns; for arguments,
// releaseValue is the matching delete[]. The table {4, "5", 6} reads as 4, 0, 6.
template <typename T, typename Convert>
T* readNumberArray(lua_State* state, int32_t index, size_t count, Convert convert)
{
    // A count of 0 still gives a non-null pointer that must be deleted like any other.
    T* elements = new T[count];
    for (size_t j = 0; j < count; ++j) {
        // Lua positions start at 1, so C element 0 comes from t[1]. The raw read runs no __index
        // metamethod, which could otherwise raise an error and skip the delete of elements.
        lua_rawgeti(state, index, static_cast<int>(j + 1));
        // Elements that are not numbers read as 0, without converting strings.
        elements[j] = lua_type(state, -1) == LUA_TNUMBER ? convert(state) : T(0);
        lua_pop(state, 1);
    }
    return elements;
}

// Leaves exactly one new table on the top. The push callback must add one value, which lua_rawseti
// then takes off, so the table is back at the top for the next round.
template <typename T, typename Push>
void pushNumberArray(lua_State* state, const T* elements, uint32_t count, Push push)
{
    lua_createtable(state, static_cast<int>(count), 0);
    for (uint32_t j = 0; j < count; ++j) {
        push(state, elements[j]);
        lua_rawseti(state, -2, static_cast<int>(j + 1));
    }
}
// Marks a plain type mismatch; its condition follows from the Lua type.
const char TypeMismatch[] = "";

// Numbers are the common arguments, so they are read without the general switch.
inline bool readNumberArgument(lua_State* state, int32_t index, int32_t type, Value& value)
{
    return LuaScriptSystem::NativeEntry::readNumber(state, index, type, value);
}

// Reads the leading arguments that are numbers into number slots in one pass, when enough
// are given; the count read. The general reader goes on from there (or, with too few given,
// from the start, where it warns before reading anything).
[[gnu::always_inline]] inline int32_t readLeadingNumbers(lua_State* state, int32_t firstIndex, int32_t top,
                                                         int32_t count, const int32_t* types, Value* values)
{
    // With firstIndex 2 and top 4, three arguments are given. With fewer than count nothing is
    // read, so no value is half filled when the general reader refuses the call.
    if (top - firstIndex + 1 < count)
        return 0;
    int32_t i = 0;
    for (; i < count; ++i) {
        const int32_t index = firstIndex + i;
        // Stops at the first argument that is no number or whose declared type takes none. For (1,
        // 2, "x") it returns 2 and the general reader resumes at the third argument.
        if (lua_type(state, index) != LUA_TNUMBER || !readNumberArgument(state, index, types[i], values[i]))
            break;
    }
    return i;
}

// Reads one argument of the given Lua type; null on success, else the condition it failed.
// Kept out of line so that the number path of the caller stays small.
[[gnu::noinline]] const char* readArgument(lua_State* state, int32_t index, int luaType, int32_t type, Value& value)
{
    // Callers recognise this result by its address, not by its text, so a plain mismatch has to
    // return this very array.
    const char* const mismatch = TypeMismatch;
    // The type is set again only once an argument is accepted, so a refused one is not left tagged
    // as a string, reference or array that it does not hold.
    value.clearType();
    switch (luaType) {
    case LUA_TBOOLEAN:
        if (type != Value::VoidType && type != Value::BoolType)
            return mismatch;
        value.m_type = Value::BoolType;
        value.b = lua_toboolean(state, index) == 1 ? 1 : 0;
        return nullptr;
    case LUA_TLIGHTUSERDATA:
        if (type != Value::VoidType && type != Value::PointerType)
            return mismatch;
        value.m_type = Value::PointerType;
        value.p = lua_touserdata(state, index);
        return nullptr;
    case LUA_TNUMBER:
        // readArgumentsBelow has already tried the number before coming here, so from there this
        // second try fails again and only supplies the mismatch.
        return readNumberArgument(state, index, type, value) ? nullptr : mismatch;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        if (type == Value::VoidType || type == Value::StringType) {
            value.m_type = Value::StringType;
            // Borrowed from Lua, not copied: the pointer holds only while the string stays
            // reachable, as it does on the stack during the call. A body that keeps the text
            // longer must copy it.
            value.s = text;
            return nullptr;
        }
        if (type != Value::ByteArrayType)
            return mismatch;
        // The byte length is stored in the value, so zero bytes inside the string survive, unlike
        // with StringType, where only the pointer is kept.
        if (!value.setCount(length))
            return CountCondition;
        value.m_type = Value::ByteArrayType;
        value.bytes = reinterpret_cast<const uint8_t*>(text);
        return nullptr;
    }
    case LUA_TTABLE: {
        if (type == Value::VoidType || type == Value::ObjectType) {
            // luaL_ref pops what it stores, so a copy is pushed first and the argument itself
            // stays at its index.
            lua_pushvalue(state, index);
            value.m_type = Value::ObjectType;
            // The registry entry keeps the table alive after the call returns. Both the entry and
            // this heap object last until releaseValue or the value's receiver gives them back.
            value.object = new ScriptObjectReference(luaL_ref(state, LUA_REGISTRYINDEX));
            return nullptr;
        }
        if (type != Value::IntArrayType && type != Value::FloatArrayType)
            return mismatch;
        // For a table this is the raw length without __len. If the table has holes, Lua may report
        // any border, so elements after a nil may be left out.
        const size_t count = lua_objlen(state, index);
        if (!value.setCount(count))
            return CountCondition;
        value.m_type = static_cast<uint32_t>(type);
        if (type == Value::IntArrayType)
            value.intArray = readNumberArray<int32_t>(state, index, count, [](lua_State* s) {
                return static_cast<int32_t>(low32(lua_tointeger(s, -1)));
            });
        else
            value.floatArray = readNumberArray<float>(
                state, index, count, [](lua_State* s) { return static_cast<float>(lua_tonumber(s, -1)); });
        return nullptr;
    }
    case LUA_TUSERDATA:
        if (type != Value::VoidType && type != Value::ClassType)
            return mismatch;
        // Only a live instance of a registered class may reach a body as one.
        if (!isScriptClassInstance(state, index))
            return InstanceCondition;
        value.m_type = Value::ClassType;
        // Points into the userdata block that Lua owns, so the instance must stay reachable in Lua
        // while the body uses it.
        value.instance = static_cast<ScriptClassObject*>(lua_touserdata(state, index));
        return nullptr;
    default: // nil, function, coroutine
        if (type != Value::VoidType && type != Value::ClassType)
            return mismatch;
        // Only VoidType and ClassType get this far, so a nil passed for a class argument arrives
        // as a ClassType value with a null pointer.
        setGivenNil(value, static_cast<uint32_t>(type));
        return nullptr;
    }
}

} // namespace

// Inlined into readArguments, the road of every global function.
[[gnu::always_inline]] inline bool LuaScriptSystem::readArgumentsBelow(lua_State* state, int32_t top,
                                                                       int32_t firstIndex, const char* functionName,
                                                                       int32_t count, const int32_t* types,
                                                                       Value* values, int32_t alreadyRead)
{
    // Can be negative: firstIndex 2 on an empty stack gives -1, which is passed on as 0 for the
    // warning and makes the loop below run zero times.
    const int32_t given = top - firstIndex + 1;
    if (given < count && !readMissingArguments(state, functionName, given < 0 ? 0 : given, count, types, values))
        return false;
    // Arguments beyond count are ignored without a warning. Those between given and count were
    // already marked by readMissingArguments.
    const int32_t toRead = given < count ? given : count;
    for (int32_t i = alreadyRead; i < toRead; ++i) {
        const int32_t index = firstIndex + i;
        const int luaType = lua_type(state, index);
        if (luaType == LUA_TNUMBER && readNumberArgument(state, index, types[i], values[i]))
            continue;
        const char* condition = readArgument(state, index, luaType, types[i], values[i]);
        if (condition != nullptr) {
            // The number is counted from firstIndex, so for a method the first argument after self
            // is reported as argument 1 although it lies at stack index 2.
            rejectArgument(state, functionName, i + 1, types[i], luaType, condition, values);
            return false;
        }
    }
    return true;
}

bool LuaScriptSystem::readArguments(lua_State* state, int32_t firstIndex, const char* functionName, int32_t count,
                                    const int32_t* types, Value* values)
{
    // Advances the counter behind the periodic heap check. Unlike enterGuard it does not test
    // whether the state is lent out.
    countCall();
    return readArgumentsBelow(state, lua_gettop(state), firstIndex, functionName, count, types, values);
}

// Arguments may be left out only if every missing one is declared VoidType. With the types Int,
// Void, Void one argument is enough; with none given the warning reads "0 instead of 3".
bool LuaScriptSystem::readMissingArguments(lua_State* state, const char* functionName, int32_t given, int32_t count,
                                           const int32_t* types, Value* values)
{
    for (int32_t i = given; i < count; ++i) {
        if (types[i] != Value::VoidType) {
            LogManager::getInstance().printWarning(
                "Warning (script): Function '%s' called with invalid number of arguments. %u instead of %u.\n",
                functionName, static_cast<uint32_t>(given), static_cast<uint32_t>(count));
            printCallstackOf(state, functionName);
            return false;
        }
        markNotGiven(values[i]);
    }
    return true;
}

// The refused argument owns nothing yet, so only those before it are released: for argument 3 that
// is values[0] and values[1]. Callers must not release them again.
void LuaScriptSystem::rejectArgument(lua_State* state, const char* functionName, int32_t argument, int32_t expected,
                                     int luaType, const char* condition, Value* values)
{
    const ActualType& actual = actualOf(luaType);
    warnArgumentType(state, functionName, argument, expected, actual.word,
                     condition == TypeMismatch ? actual.condition : condition, __LINE__);
    for (int32_t j = 0; j + 1 < argument; ++j)
        releaseValue(values[j]);
}

void LuaScriptSystem::warnArgumentType(lua_State* state, const char* functionName, int32_t argument,
                                       int32_t expected, const char* actualWord, const char* condition, int32_t line)
{
    char message[WarningBufferSize];
    snprintf(message, sizeof(message), "Warning (script): '%s': Argument %d has wrong type. Expected: %s. Actual: %s",
             functionName, argument, Value::getTypeName(static_cast<uint32_t>(expected)), actualWord);
    AssertUtil::printFailure(nullptr, message, condition, SourceName, static_cast<uint32_t>(line));
    printCallstackOf(state, functionName);
}

bool LuaScriptSystem::getMethodArguments(lua_State* state, const char* functionName, const char* className,
                                         void*& self, int32_t count, const int32_t* types,
                                         MethodInvocation& invocation)
{
    const ScriptClassObject* instance = findInstance(state, 1, className);
    // Null both when index 1 is no instance of the class and when it is one whose engine object is
    // already gone; both are refused with the same warning.
    self = instance != nullptr ? instance->object : nullptr;
    if (self == nullptr) {
        // On success readArguments does the counting, so a method call counts once either way.
        countCall();
        warnArgumentType(state, functionName, 1, Value::ClassType, actualOf(lua_type(state, 1)).word,
                         "isInstanceOf(self, className) && self->object != nullptr", __LINE__);
        return false;
    }
    return readArguments(state, 2, functionName, count, types, invocation.arg);
}

// Skips stack index 1 without looking at it; the declared arguments start at index 2.
bool LuaScriptSystem::getConstructorArguments(lua_State* state, const char* functionName, int32_t count,
                                              const int32_t* types, MethodInvocation& invocation)
{
    return readArguments(state, 2, functionName, count, types, invocation.arg);
}

bool LuaScriptSystem::getEntityMethodArguments(lua_State* state, const char* functionName, int32_t idType,
                                               Value& idValue, int32_t count, const int32_t* types,
                                               MethodInvocation& invocation)
{
    return readIdArguments(state, functionName, idType, idValue, count, types, invocation.arg);
}

// Runs in the order id, arguments, lookup through run, results. When reading fails the values are
// already released, while a failed lookup leaves them to this method.
int32_t LuaScriptSystem::invokeIdBody(lua_State* state, const char* functionName, int32_t idType,
                                      const MethodDeclaration& declaration, IdBodyRunner run, const void* context)
{
    LuaScriptSystem& system = *getInstance();
    MethodInvocation invocation;
    // Results are pushed by their type and their m_ownsBuffer flag, so the block is cleared before
    // a body that may leave a result unset.
    invocation.clearTypes(declaration.m_numRets);
    Value id;
    id.clearType();
    if (!system.readIdArguments(state, functionName, idType, id, declaration.m_numArgs, declaration.m_argTypes,
                                invocation.arg))
        return 0;
    if (!run(state, functionName, id.u, invocation, context)) {
        // No body saw the arguments, so none gives back the references and arrays read for it.
        for (int32_t i = 0; i < declaration.m_numArgs; ++i)
            system.releaseValue(invocation.arg[i]);
        return 0;
    }
    return system.pushResultsInline(state, declaration.m_numRets, invocation.ret);
}

[[gnu::always_inline]] inline bool LuaScriptSystem::readIdArguments(lua_State* state, const char* functionName,
                                                                    int32_t idType, Value& idValue, int32_t count,
                                                                    const int32_t* types, Value* values)
{
    // The id and the other arguments are two reads, each counted, over one look at the stack.
    countCall();
    const int32_t top = lua_gettop(state);
    const bool idRead =
        top >= 1 && lua_type(state, 1) == LUA_TNUMBER && readNumberArgument(state, 1, idType, idValue);
    if (idRead) {
        countCall();
        // With no further arguments this returns 0, which equals count, and the call is done. With
        // too few given it also returns 0, but count is larger, so the slow road issues the
        // warning.
        const int32_t read = readLeadingNumbers(state, 2, top, count, types, values);
        if (read == count)
            return true;
        return readEntityArguments(state, top, functionName, true, idType, idValue, count, types, values,
                                   read);
    }
    return readEntityArguments(state, top, functionName, false, idType, idValue, count, types, values, 0);
}

bool LuaScriptSystem::readEntityArguments(lua_State* state, int32_t top, const char* functionName, bool idRead,
                                          int32_t idType, Value& idValue, int32_t count, const int32_t* types,
                                          Value* values, int32_t alreadyRead)
{
    if (!idRead) {
        // The id is read as a list of one, so a wrong id is reported as argument 1. The arguments
        // after it are then numbered from 1 again.
        if (!readArgumentsBelow(state, top, 1, functionName, 1, &idType, &idValue))
            return false;
        // Second of the two counts; when idRead is true readIdArguments has already made it.
        countCall();
    }
    if (readArgumentsBelow(state, top, 2, functionName, count, types, values, alreadyRead))
        return true;
    // The failed read has released its own values by now, which leaves only the id to give back.
    releaseValue(idValue);
    return false;
}

// Gives back what readArgument allocated: table references and number arrays. Strings, byte arrays
// and instances are borrowed from Lua and left alone. Arrays are deleted whatever m_ownsBuffer
// says, so do not pass one that somebody else owns.
void LuaScriptSystem::releaseValue(Value& value)
{
    switch (value.m_type) {
    case Value::ObjectType:
        if (value.object != nullptr) {
            // Only this branch touches the Lua state, so only it aborts when the state is lent to
            // the collection thread.
            enterGuard();
            // Coroutines share one registry, so the main state can drop a reference that was taken
            // on any of them.
            luaL_unref(m_state, LUA_REGISTRYINDEX, *value.object);
            delete value.object;
            // The type stays set; the null pointer is what makes a second release harmless.
            value.object = nullptr;
        }
        break;
    case Value::IntArrayType:
        delete[] value.intArray;
        value.intArray = nullptr;
        break;
    case Value::FloatArrayType:
        delete[] value.floatArray;
        value.floatArray = nullptr;
        break;
    default:
        break;
    }
}

int32_t LuaScriptSystem::invokeGlobalBody(lua_State* state, const char* functionName,
                                          const MethodDeclaration& declaration, GlobalBody body)
{
    LuaScriptSystem& system = *getInstance();
    MethodInvocation invocation;
    invocation.clearTypes(declaration.m_numRets);
    system.countCall();
    if (!system.readArgumentsBelow(state, lua_gettop(state), 1, functionName, declaration.m_numArgs,
                                   declaration.m_argTypes, invocation.arg))
        return 0;
    // Nothing here releases the arguments afterwards, so table references and arrays read for the
    // call pass to the body.
    body(invocation);
    return system.pushResultsInline(state, declaration.m_numRets, invocation.ret);
}

int32_t LuaScriptSystem::pushResults(lua_State* state, const char*, int32_t count, Value* values)
{
    return pushResultsInline(state, count, values);
}

int32_t LuaScriptSystem::pushResultList(lua_State* state, int32_t count, Value* values)
{
    // When the stack cannot grow, the script gets no results at all rather than a part of them.
    if (count <= 0 || !reserveStack(state, count))
        return 0;
    bool numbers = true;
    for (int32_t i = 0; i < count; ++i)
        numbers = numbers && NativeEntry::isNumber(values[i]);
    // countCalls needs a count below the interval, because it makes at most one heap check.
    if (numbers && count < static_cast<int32_t>(MemoryCheckInterval)) {
        // Each a guarded, counted push, as pushValue makes it: the guard and the counts once.
        if (isYielded())
            abortYielded();
        // With the counter at 16382 and three results the sum passes 16384, so the heap is checked
        // once, as it would be with three single counts.
        countCalls(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i)
            pushValueInline(state, values[i]);
        return count;
    }
    // Mixed results go through pushValue one by one, which picks the push for each type.
    for (int32_t i = 0; i < count; ++i)
        pushValue(state, values[i]);
    return count;
}

// Leaves exactly one value on the stack. Owned buffers are deleted once Lua has its own copy and
// the pointer is not cleared, so such a value may be pushed only once. IntType and FloatType have
// no case here and would come out as nil.
void LuaScriptSystem::pushOtherValue(lua_State* state, Value& value)
{
    switch (value.m_type) {
    case Value::UIntType:
        lua_pushinteger(state, static_cast<lua_Integer>(value.u));
        break;
    case Value::BoolType:
        lua_pushboolean(state, value.b);
        break;
    case Value::DoubleType:
        lua_pushnumber(state, value.d);
        break;
    case Value::StringType:
        // Lua copies the text up to the first zero byte, which is why the buffer can go right
        // after. A null pointer is pushed as nil.
        lua_pushstring(state, value.s);
        if (value.m_ownsBuffer)
            delete[] value.s;
        break;
    case Value::PointerType:
        lua_pushlightuserdata(state, value.p);
        break;
    case Value::ObjectType:
        // luaL_ref stores no value under a negative number, so -1 reads as nil. The reference is
        // not released here and stays with its owner.
        lua_rawgeti(state, LUA_REGISTRYINDEX, value.object != nullptr ? *value.object : -1);
        break;
    case Value::ArrayType:
        // One slot for the table and one for the element being stored. A nested array asks for its
        // own two when its turn comes.
        if (lua_checkstack(state, 2)) {
            lua_createtable(state, static_cast<int>(value.m_count), 0);
            for (uint32_t j = 0; j < value.m_count; ++j) {
                pushValue(state, value.array[j]);
                lua_rawseti(state, -2, static_cast<int>(j + 1));
            }
        } else {
            lua_pushnil(state);
        }
        // Comes after the loop, since each element has to be pushed, and its own buffer freed,
        // before the array holding it goes.
        if (value.m_ownsBuffer)
            delete[] value.array;
        break;
    case Value::ByteArrayType:
        // Uses the stored count, so zero bytes are kept and no terminator is needed.
        lua_pushlstring(state, reinterpret_cast<const char*>(value.bytes), value.m_count);
        if (value.m_ownsBuffer)
            delete[] value.bytes;
        break;
    case Value::IntArrayType:
        pushNumberArray(state, value.intArray, value.m_count,
                        [](lua_State* s, int32_t element) { lua_pushinteger(s, element); });
        if (value.m_ownsBuffer)
            delete[] value.intArray;
        break;
    case Value::FloatArrayType:
        pushNumberArray(state, value.floatArray, value.m_count,
                        [](lua_State* s, float element) { lua_pushnumber(s, static_cast<double>(element)); });
        if (value.m_ownsBuffer)
            delete[] value.floatArray;
        break;
    case Value::ClassType:
        pushCachedInstance(state, value.instance);
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

// Looks the userdata up again instead of making one: the metatable registered for the class name
// holds a "userdata" table keyed by object address. Any miss gives nil, so exactly one value is
// pushed on every path.
void LuaScriptSystem::pushCachedInstance(lua_State* state, const ScriptClassObject* instance)
{
    if (instance == nullptr || instance->object == nullptr || instance->className == nullptr) {
        lua_pushnil(state);
        return;
    }
    const int32_t top = lua_gettop(state);
    // Pushes nil for a name that has no metatable, which the table test below turns into the nil
    // result.
    luaL_getmetatable(state, instance->className);
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "userdata");
        lua_rawget(state, -2);
        if (lua_istable(state, -1)) {
            lua_pushlightuserdata(state, instance->object);
            lua_rawget(state, -2);
            // Not an instance whose engine object is gone while another took its address.
            const auto* cached = static_cast<const ScriptClassObject*>(lua_touserdata(state, -1));
            // lua_touserdata also returns light userdata, which has no block behind it, so that
            // and the size are ruled out before cached->object is read.
            if (cached != nullptr && !lua_islightuserdata(state, -1) &&
                lua_objlen(state, -1) >= sizeof(ScriptClassObject) && cached->object == instance->object) {
                // With top at 2, slots 3, 4 and 5 hold metatable, cache and instance. The replace
                // moves the instance to slot 3 and the settop drops the cache from slot 4.
                lua_replace(state, top + 1);
                lua_settop(state, top + 1);
                return;
            }
        }
    }
    // Misses arrive here with one to three extra values on the stack, so the height is reset
    // before the nil is pushed.
    lua_settop(state, top);
    lua_pushnil(state);
}
