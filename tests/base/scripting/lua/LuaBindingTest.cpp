/*
 * Tests the binding between Lua scripts and native functions: reading arguments by declared types,
 * pushing results, and classes whose instances stand for engine objects. The fixture registers a
 * probe function and three small classes in a fresh script system. A test then runs Lua code that
 * calls them, and looks at what the probe recorded, at Lua globals and at the captured log. Data
 * passes from the Lua stack into a MethodInvocation, from there to the native function, and back
 * through pushResults. The probe's declaration and record are globals, because a Lua C function
 * receives nothing but the state, so they have to be set before the call.
 */
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodDeclaration.h"
#include "base/scripting/lua/ScriptClassObject.h"

#include "tests/base/scripting/lua/LuaTestSupport.h"

#include <vector>

namespace
{
using test::LuaSystemTest;

TEST(MethodDeclarationTest, CodesAndCounts)
{
    // With two lists the results come first and the arguments second. A single list, as in
    // argsOnly below, means arguments without results.
    const MethodDeclaration withResults({Value::IntType, Value::IntType}, {Value::StringType});
    EXPECT_EQ(withResults.m_numRets, 2);
    EXPECT_EQ(withResults.m_numArgs, 1);
    EXPECT_EQ(withResults.m_retTypes[0], 1);
    EXPECT_EQ(withResults.m_retTypes[1], 1);
    EXPECT_EQ(withResults.m_argTypes[0], 6);
    const MethodDeclaration argsOnly({Value::FloatType, Value::BoolType, Value::ClassType});
    EXPECT_EQ(argsOnly.m_numRets, 0);
    EXPECT_EQ(argsOnly.m_numArgs, 3);
    EXPECT_EQ(argsOnly.m_argTypes[2], Value::ClassType);
    const MethodDeclaration none;
    EXPECT_EQ(none.m_numArgs + none.m_numRets, 0);
    // Seven results and sixteen arguments are given, but 6 and 15 are kept: entries past the
    // capacity are dropped instead of being written past the arrays.
    const MethodDeclaration full({1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    EXPECT_EQ(full.m_numRets, 6);
    EXPECT_EQ(full.m_numArgs, 15);
}

TEST(ValueTest, DisplayNames)
{
    const char* const names[] = {"Nil",    "Int",   "UInt",  "Bool",      "Float",    "Double",     "String",
                                 "Pointer", "Table", "Array", "ByteArray", "IntArray", "FloatArray", "Class"};
    // The type code is the index into the names, so their order has to match the codes. A new type
    // needs its name inserted at the same position.
    for (uint32_t code = 0; code < Value::NumTypes; ++code)
        EXPECT_STREQ(Value::getTypeName(code), names[code]);
    // The count has 23 bits, so its largest value is 2^23 - 1 = 8388607. Setting 9 * 1024 * 1024 =
    // 9437184 is refused and leaves the earlier count in place instead of cutting it to its low
    // bits.
    EXPECT_EQ(Value::MaxCount, 8388607u);
    Value value;
    value.clearType();
    EXPECT_TRUE(value.setCount(Value::MaxCount));
    EXPECT_EQ(value.m_count, 8388607u);
    EXPECT_FALSE(value.setCount(9u * 1024 * 1024));
    EXPECT_EQ(value.m_count, 8388607u);
}

// What the probe function read for one call.
struct ProbeRecord
{
    bool called = false;
    bool accepted = false;
    // These are plain copies kept after the originals were released. Their types and numbers stay
    // usable, but array and text pointers must not be followed, which is why the contents are
    // copied into the containers below.
    Value values[MethodInvocation::MaxArgs];
    std::vector<int32_t> intArray;
    std::vector<float> floatArray;
    std::string text;
};

MethodDeclaration g_probeDeclaration;
ProbeRecord g_probe;

// Reads its arguments by the global declaration, records them and answers true. When the arguments
// are refused it returns no result, so the script sees nil.
int probe(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation inv;
    // The types are cleared before anything is read, so a slot that is never filled does not carry
    // a leftover type.
    inv.clearTypes();
    g_probe.called = true;
    g_probe.accepted = system->getArguments(state, "probe", g_probeDeclaration.m_numArgs,
                                            g_probeDeclaration.m_argTypes, inv);
    if (!g_probe.accepted)
        return 0;
    for (int32_t i = 0; i < g_probeDeclaration.m_numArgs; ++i) {
        Value& value = inv.arg[i];
        // The copy and the contents below are taken before releaseValue, since the buffers and
        // references of the argument may be gone after it.
        g_probe.values[i] = value;
        if (value.m_type == Value::IntArrayType)
            g_probe.intArray.assign(value.intArray, value.intArray + value.m_count);
        if (value.m_type == Value::FloatArrayType)
            g_probe.floatArray.assign(value.floatArray, value.floatArray + value.m_count);
        if (value.m_type == Value::ByteArrayType)
            g_probe.text.assign(reinterpret_cast<const char*>(value.bytes), value.m_count);
        if (value.m_type == Value::StringType)
            g_probe.text = value.s;
        system->releaseValue(value);
    }
    // The single result true is what lets the script, and with it the fixture's call helper, tell
    // an accepted call from a refused one.
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = 1;
    return system->pushResults(state, "probe", 1, inv.ret);
}

struct ThingObject
{
    std::string kind;
};

// Called as Base:new(text), so stack slot 1 holds the class table and the text is slot 2. The new
// object belongs to the Lua instance from here on, and the class's finaliser queues it for
// deletion.
int thingNew(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation inv;
    inv.clearTypes();
    const int32_t types[] = {Value::StringType};
    if (!system->getConstructorArguments(state, "Base:new", 1, types, inv))
        return 0;
    // Text is taken from the stack and may be null, for which "?" is used, because a std::string
    // cannot be built from a null pointer.
    const char* kind = lua_tostring(state, 2);
    return system->pushObject(state, new ThingObject{kind != nullptr ? kind : "?"}, "Base");
}

// Takes a void pointer to fit the callback that queueFinalizedObject expects. The cast is right
// only for objects created as ThingObject, as the three constructors here do.
void deleteThing(void* object)
{
    delete static_cast<ThingObject*>(object);
}

// The finaliser does not delete the object itself but hands it to the system's queue together with
// the function that deletes it. The pointer has to be read before the instance is cleared, or it
// would be lost.
int thingGc(lua_State* state)
{
    LuaScriptSystem::getInstance()->queueFinalizedObject(LuaScriptSystem::getSelfObject(state), deleteThing);
    LuaScriptSystem::clearSelfObject(state);
    return 0;
}

// A method of the class named by its upvalue-free entry; answers the object's kind.
template <const char* ClassName>
int kindOf(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation inv;
    inv.clearTypes();
    void* self = nullptr;
    // The name "kind" is used in warnings for each class that instantiates this template, so a
    // refused derivedKind call is reported as 'kind' as well. On success self has been checked
    // against ClassName, which makes the cast below valid.
    if (!system->getMethodArguments(state, "kind", ClassName, self, 0, nullptr, inv))
        return 0;
    inv.ret[0].m_type = Value::StringType;
    // Points into the object's own string without marking it as owned, so the object must stay
    // alive until pushResults has handed the text to Lua.
    inv.ret[0].s = static_cast<ThingObject*>(self)->kind.c_str();
    return system->pushResults(state, "kind", 1, inv.ret);
}

int release(lua_State* state)
{
    // Drops the engine object early, as a script "delete" would.
    deleteThing(LuaScriptSystem::getSelfObject(state));
    // Clearing the instance right after the deletion is essential: later method calls and the
    // finaliser would otherwise find a pointer to freed memory.
    LuaScriptSystem::clearSelfObject(state);
    return 0;
}

// Named arrays are needed because a string literal cannot be a template argument. Each of them
// gives kindOf its own instantiation, and with it a distinct function address.
const char BaseName[] = "Base";
const char DerivedName[] = "Derived";
const char OtherName[] = "Other";

int derivedNew(lua_State* state)
{
    return LuaScriptSystem::getInstance()->pushObject(state, new ThingObject{"derived"}, "Derived");
}

int otherNew(lua_State* state)
{
    return LuaScriptSystem::getInstance()->pushObject(state, new ThingObject{"other"}, "Other");
}

// Provides Base, Derived as a subclass of Base, and the unrelated Other, so the tests can tell a
// right class, a derived one and a wrong one apart. The classes share one finaliser.
class LuaBindingTest : public LuaSystemTest
{
protected:
    void SetUp() override
    {
        // The parent set-up has to run first, as the system used below comes from it. The global
        // record outlives a test and is therefore reset here.
        LuaSystemTest::SetUp();
        g_probe = ProbeRecord();
        system->registerFunction(probe, "probe");
        system->registerClass("Base", nullptr, thingNew, thingGc);
        // Methods go into the table opened last, so the registrations of a class must stay between
        // beginTable and endTable.
        system->beginTable("Base");
        system->registerMethod(kindOf<BaseName>, "kind");
        system->registerMethod(release, "release");
        system->endTable();
        // Names Base as its parent, which was registered above. This is how a Derived instance
        // finds kind without having it registered in its own table.
        system->registerClass("Derived", "Base", derivedNew, thingGc);
        system->beginTable("Derived");
        system->registerMethod(kindOf<DerivedName>, "derivedKind");
        system->endTable();
        system->registerClass("Other", nullptr, otherNew, thingGc);
        system->beginTable("Other");
        system->registerMethod(kindOf<OtherName>, "kind");
        system->endTable();
    }

    // The probe's declaration and a call with the given Lua argument list.
    void call(std::initializer_list<int32_t> types, const std::string& arguments)
    {
        // The declaration is set and the record reset before the script runs, since the probe
        // reads the one and fills the other during the call.
        g_probeDeclaration = MethodDeclaration(types);
        g_probe = ProbeRecord();
        ASSERT_TRUE(run("result = probe(" + arguments + ")"));
        ASSERT_TRUE(g_probe.called);
        // The script must see true exactly when the arguments were accepted, so the value returned
        // to Lua is checked along with the native record.
        EXPECT_EQ(isTrue("result == true"), g_probe.accepted);
    }
};

TEST_F(LuaBindingTest, ReadingArguments)
{
    using V = Value;
    // Numbers are converted and not refused: 2.7 becomes 2 and -2.7 becomes -2, both cut towards
    // zero, -1 read as unsigned is 4294967295, and 2^32 + 5 keeps its low 32 bits, 5. Strings and
    // numbers do not stand in for each other. VoidType takes whatever comes and reports the type
    // it found, and as the last declared argument it may be missing. In number arrays an element
    // that is no number becomes 0, even the string '4'.
    const struct
    {
        std::initializer_list<int32_t> types;
        const char* arguments;
        bool accepted;
        std::vector<uint32_t> readTypes; // per declared argument
        const char* warning;             // start of the one warning line, or the info line of a type warning
        std::function<bool()> check;
    } cases[] = {
        {{V::IntType, V::FloatType, V::VoidType}, "1", false, {},
         "Warning (script): Function 'probe' called with invalid number of arguments. 1 instead of 3.\n", nullptr},
        {{V::IntType, V::FloatType, V::VoidType}, "1, 2.5", true, {V::IntType, V::FloatType, V::VoidType}, "",
         [] { return g_probe.values[0].i == 1 && g_probe.values[1].f == 2.5f && g_probe.values[2].u == 1; }},
        {{V::IntType}, "7, 'extra', {}", true, {V::IntType}, "", [] { return g_probe.values[0].i == 7; }},
        {{V::IntType}, "2.7", true, {V::IntType}, "", [] { return g_probe.values[0].i == 2; }},
        {{V::IntType}, "-2.7", true, {V::IntType}, "", [] { return g_probe.values[0].i == -2; }},
        {{V::UIntType}, "-1", true, {V::UIntType}, "", [] { return g_probe.values[0].u == 4294967295u; }},
        {{V::IntType}, "2^32 + 5", true, {V::IntType}, "", [] { return g_probe.values[0].i == 5; }},
        {{V::FloatType}, "'3.5'", false, {},
         "Warning (script): 'probe': Argument 1 has wrong type. Expected: Float. Actual: String \n", nullptr},
        {{V::StringType}, "5", false, {},
         "Warning (script): 'probe': Argument 1 has wrong type. Expected: String. Actual: Number \n", nullptr},
        {{V::VoidType}, "function() end", true, {V::VoidType}, "", [] { return g_probe.values[0].p == nullptr; }},
        {{V::VoidType}, "nil", true, {V::VoidType}, "", [] { return g_probe.values[0].p == nullptr; }},
        {{V::VoidType}, "{}", true, {V::ObjectType}, "", nullptr},
        {{V::VoidType}, "1.5", true, {V::DoubleType}, "", [] { return g_probe.values[0].d == 1.5; }},
        {{V::VoidType}, "Base:new('x')", true, {V::ClassType}, "", nullptr},
        {{V::VoidType}, "true", true, {V::BoolType}, "", [] { return g_probe.values[0].b == 1; }},
        {{V::VoidType}, "'text'", true, {V::StringType}, "", [] { return g_probe.text == "text"; }},
        {{V::ByteArrayType}, "'a\\0b'", true, {V::ByteArrayType}, "",
         [] { return g_probe.values[0].m_count == 3 && g_probe.text == std::string("a\0b", 3); }},
        {{V::IntArrayType}, "{1, 'x', 3.9, '4'}", true, {V::IntArrayType}, "",
         [] { return g_probe.intArray == std::vector<int32_t>{1, 0, 3, 0}; }},
        {{V::FloatArrayType}, "{0.5, false}", true, {V::FloatArrayType}, "",
         [] { return g_probe.floatArray == std::vector<float>{0.5f, 0.0f}; }},
        {{V::ClassType}, "nil", true, {V::ClassType}, "", [] { return g_probe.values[0].instance == nullptr; }},
        {{V::ClassType}, "newproxy(true)", false, {},
         "Warning (script): 'probe': Argument 1 has wrong type. Expected: Class. Actual: Class \n", nullptr},
        {{V::BoolType}, "{}", false, {},
         "Warning (script): 'probe': Argument 1 has wrong type. Expected: Bool. Actual: Table \n", nullptr},
        {{V::ObjectType, V::IntType}, "{}, 'x'", false, {},
         "Warning (script): 'probe': Argument 2 has wrong type. Expected: Int. Actual: String \n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A new capture for each case keeps the log lines of one call from being counted in the
        // next.
        test::LogCapture log;
        call(c.types, c.arguments);
        EXPECT_EQ(g_probe.accepted, c.accepted);
        // The types are compared only for accepted calls, since a refused call records no values.
        for (size_t i = 0; i < c.readTypes.size() && c.accepted; ++i) {
            EXPECT_EQ(g_probe.values[i].m_type, c.readTypes[i]) << "argument " << i + 1;
        }
        if (c.check && c.accepted) {
            EXPECT_TRUE(c.check());
        }
        const std::string warning = c.warning;
        if (warning.empty()) {
            // The two kinds of refusal are logged differently. A wrong argument count arrives as a
            // warning with the call stack as the last info line, while a wrong type arrives as
            // info lines only: the message, the position of the check and finally the call stack.
            // Which list is filled decides what is compared.
            EXPECT_TRUE(log.warnings.empty() && log.infos.empty());
        } else if (!log.warnings.empty()) {
            EXPECT_EQ(log.warnings[0], warning);
            ASSERT_FALSE(log.infos.empty());
            EXPECT_EQ(log.infos.back().rfind("LUA call stack:\n", 0), 0u);
        } else {
            ASSERT_GE(log.infos.size(), 3u);
            EXPECT_EQ(log.infos[0], warning);
            // The check's position as one whole line, the source named relative to the tree.
            const std::string position = "  base/scripting/lua/LuaScriptSystemArguments.cpp (";
            EXPECT_EQ(log.infos[1].rfind(position, 0), 0u) << log.infos[1];
            EXPECT_NE(log.infos[1].find("): ", position.size()), std::string::npos) << log.infos[1];
            EXPECT_EQ(log.infos[1].back(), '\n') << log.infos[1];
            EXPECT_EQ(log.infos.back().rfind("LUA call stack:\n", 0), 0u);
        }
    }
}

TEST_F(LuaBindingTest, FailureReleasesTheReferencesReadBefore)
{
    test::LogCapture log;
    g_probeDeclaration = MethodDeclaration({Value::ObjectType, Value::IntType, Value::IntType});
    // The table t is accepted as the first argument and 1 as the second, then 'x' fails as the
    // third. The weak table holds t only as a weak key, so after t is set to nil a collection
    // removes the entry unless the binding still holds a reference from the failed call.
    ASSERT_TRUE(run("weak = setmetatable({}, {__mode = 'k'})\n"
                    "local t = {} weak[t] = true r = probe(t, 1, 'x') t = nil\n"
                    "collectgarbage() collectgarbage()"));
    EXPECT_FALSE(g_probe.accepted);
    EXPECT_TRUE(isTrue("next(weak) == nil")) << "the table read as the first argument is still referenced";
}

TEST_F(LuaBindingTest, CountsBeyondTwentyThreeBitsAreRefused)
{
    const struct
    {
        std::initializer_list<int32_t> types;
        const char* setup;
        bool accepted;
        const char* actual;
    } cases[] = {
        {{Value::ByteArrayType}, "arg = string.rep('x', 8388607)", true, ""},
        {{Value::ByteArrayType}, "arg = string.rep('x', 9 * 1024 * 1024)", false, "ByteArray. Actual: String"},
        {{Value::IntArrayType}, "arg = table.new(8388608, 0) for i = 1, 8388608 do arg[i] = 1 end", false,
         "IntArray. Actual: Table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_TRUE(run(c.setup));
        // Capturing starts after the set-up script, so the first info line belongs to the probe
        // call.
        test::LogCapture log;
        call(c.types, "arg");
        EXPECT_EQ(g_probe.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(g_probe.values[0].m_count, Value::MaxCount);
            EXPECT_EQ(g_probe.text.size(), Value::MaxCount);
        } else {
            ASSERT_FALSE(log.infos.empty());
            EXPECT_NE(log.infos[0].find(c.actual), std::string::npos) << log.infos[0];
        }
        // Drops the argument of several megabytes before the next case builds its own.
        ASSERT_TRUE(run("arg = nil collectgarbage()"));
    }
}

// The id in front is read into its own Value and is not part of the three declared types. It is
// handed back to the script, which shows that it was not mixed up with the arguments.
int entityProbe(lua_State* state)
{
    MethodInvocation inv;
    inv.clearTypes();
    Value id;
    id.clearType();
    const int32_t types[] = {Value::FloatType, Value::FloatType, Value::FloatType};
    if (!LuaScriptSystem::getInstance()->getEntityMethodArguments(state, "setTranslation", Value::IntType, id, 3,
                                                                   types, inv))
        return 0;
    lua_pushinteger(state, id.i);
    return 1;
}

TEST_F(LuaBindingTest, EntityMethodArgumentCounts)
{
    system->registerFunction(entityProbe, "setTranslation");
    const struct
    {
        const char* arguments;
        const char* warning;
    } cases[] = {
        {"", "0 instead of 1"},
        {"12", "0 instead of 3"},
        {"12, 1, 2", "2 instead of 3"},
        {"12, 1, 2, 3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("id = setTranslation(") + c.arguments + ")"));
        if (c.warning[0] == '\0') {
            EXPECT_TRUE(log.warnings.empty());
            // Only a complete call sets id to 12. A refused one returns nothing, which leaves the
            // global nil.
            EXPECT_TRUE(isTrue("id == 12"));
        } else {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_NE(log.warnings[0].find(c.warning), std::string::npos) << log.warnings[0];
            EXPECT_TRUE(isTrue("id == nil"));
        }
    }
}

TEST_F(LuaBindingTest, PushingValues)
{
    // The array case points at these two elements without owning them, so they must keep their
    // contents until the loop at the end has pushed it.
    static Value elements[2];
    // Clears the value before setting its type, so no count or ownership flag carries over when v
    // is used for the next case.
    const auto make = [](uint32_t type) {
        Value value;
        value.clearType();
        value.m_type = type;
        return value;
    };
    struct Case
    {
        Value value;
        const char* check; // Lua expression over v
    };
    std::vector<Case> cases;
    Value v = make(Value::IntType);
    v.i = -1;
    cases.push_back({v, "v == -1"});
    v = make(Value::UIntType);
    v.u = 4294967295u;
    cases.push_back({v, "v == 4294967295"});
    v = make(Value::BoolType);
    v.b = 1;
    cases.push_back({v, "v == true"});
    v = make(Value::FloatType);
    v.f = 0.25f;
    cases.push_back({v, "v == 0.25"});
    v = make(Value::StringType);
    char* owned = new char[4];
    memcpy(owned, "own", 4);
    v.s = owned;
    // Marks the buffer as owned by the value. The test never deletes it, so releasing it is left
    // to the push.
    v.m_ownsBuffer = 1;
    cases.push_back({v, "v == 'own'"});
    v = make(Value::StringType);
    v.s = nullptr;
    cases.push_back({v, "v == nil"});
    v = make(Value::ByteArrayType);
    // A zero in the middle shows that the count of 3 decides the length and not the first zero
    // byte.
    uint8_t* bytes = new uint8_t[3]{'a', 0, 'b'};
    v.bytes = bytes;
    v.m_count = 3;
    v.m_ownsBuffer = 1;
    cases.push_back({v, "v == 'a\\0b'"});
    v = make(Value::IntArrayType);
    v.intArray = new int32_t[3]{4, -5, 6};
    v.m_count = 3;
    v.m_ownsBuffer = 1;
    cases.push_back({v, "#v == 3 and v[1] == 4 and v[2] == -5 and v[3] == 6"});
    v = make(Value::FloatArrayType);
    v.floatArray = new float[2]{0.5f, 1.5f};
    v.m_count = 2;
    v.m_ownsBuffer = 1;
    cases.push_back({v, "#v == 2 and v[1] == 0.5 and v[2] == 1.5"});
    elements[0] = make(Value::IntType);
    elements[0].i = 9;
    elements[1] = make(Value::StringType);
    elements[1].s = "nine";
    v = make(Value::ArrayType);
    v.array = elements;
    v.m_count = 2;
    cases.push_back({v, "v[1] == 9 and v[2] == 'nine'"});
    v = make(Value::ObjectType);
    v.object = nullptr;
    cases.push_back({v, "v == nil"});
    static ThingObject unseen{"unseen"};
    static ScriptClassObject unseenInstance{&unseen, "Base"};
    v = make(Value::ClassType);
    // The object was never pushed, so no Lua instance exists for it. A class value only looks up
    // an instance and creates none, hence nil.
    v.instance = &unseenInstance;
    cases.push_back({v, "v == nil"});
    // An unknown type code must still push one value, nil, because the code below takes exactly
    // one value off the stack.
    v = make(99);
    cases.push_back({v, "v == nil"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.check);
        system->pushValue(state(), c.value);
        // lua_setfield pops the pushed value, so the stack is level again before the next case.
        lua_setfield(state(), LUA_GLOBALSINDEX, "v");
        EXPECT_TRUE(isTrue(c.check));
    }
}

TEST_F(LuaBindingTest, ResultSlotNeverWrittenReachesLuaAsNil)
{
    MethodInvocation inv;
    inv.clearTypes();
    // Two results are promised and none is written. The cleared types turn them into nils, and the
    // returned number still matches what lies on the stack.
    EXPECT_EQ(system->pushResults(state(), "f", 2, inv.ret), 2);
    EXPECT_TRUE(lua_isnil(state(), -1) && lua_isnil(state(), -2));
    lua_pop(state(), 2);
}

TEST_F(LuaBindingTest, ResultsOnADeepStackGrowIt)
{
    // Far more values than a native call is granted, so the results need the stack grown.
    constexpr int Depth = 200;
    // This makes room for the filler values only. The space for the results has to be reserved by
    // pushResults itself.
    ASSERT_TRUE(lua_checkstack(state(), Depth));
    for (int i = 0; i < Depth; ++i)
        lua_pushinteger(state(), i);
    MethodInvocation inv;
    inv.clearTypes();
    for (int i = 0; i < MethodInvocation::MaxRets; ++i) {
        inv.ret[i].m_type = Value::IntType;
        inv.ret[i].i = 1000 + i;
    }
    EXPECT_EQ(system->pushResults(state(), "f", MethodInvocation::MaxRets, inv.ret), MethodInvocation::MaxRets);
    ASSERT_EQ(lua_gettop(state()), Depth + MethodInvocation::MaxRets);
    // Results lie in order above the filler: the first, 1000, is at index 201. Index 200 must
    // still hold 199, which shows that nothing below was overwritten.
    for (int i = 0; i < MethodInvocation::MaxRets; ++i)
        EXPECT_EQ(lua_tointeger(state(), Depth + 1 + i), 1000 + i);
    EXPECT_EQ(lua_tointeger(state(), Depth), Depth - 1);
    lua_settop(state(), 0);
}

TEST_F(LuaBindingTest, OneEngineObjectIsOneLuaObject)
{
    ThingObject* thing = new ThingObject{"same"};
    EXPECT_EQ(system->pushObject(state(), thing, "Base"), 1);
    EXPECT_EQ(system->pushObject(state(), thing, "Base"), 1);
    // A raw comparison ignores any __eq metamethod, so it proves that both pushes gave the same
    // Lua object and not two that merely count as equal.
    EXPECT_TRUE(lua_rawequal(state(), -1, -2));
    lua_setfield(state(), LUA_GLOBALSINDEX, "a");
    lua_setfield(state(), LUA_GLOBALSINDEX, "b");
    EXPECT_TRUE(isTrue("a == b and a:kind() == 'same' and getmetatable(a) == Base"));
    // A class value of the object now finds the same instance.
    ScriptClassObject pair{thing, "Base"};
    Value value;
    value.clearType();
    value.m_type = Value::ClassType;
    value.instance = &pair;
    system->pushValue(state(), value);
    lua_setfield(state(), LUA_GLOBALSINDEX, "c");
    EXPECT_TRUE(isTrue("c == a"));
    // A null object returns 0 results but still leaves a nil on the stack, which direct callers
    // like this one have to pop.
    EXPECT_EQ(system->pushObject(state(), nullptr, "Base"), 0);
    EXPECT_TRUE(lua_isnil(state(), -1));
    lua_pop(state(), 1);
}

// An engine object dropped while scripts still hold its instance, then a new object at the same
// address (as an allocator hands it out again): the new one gets an instance of its own.
TEST_F(LuaBindingTest, ANewObjectAtAGoneObjectsAddressIsANewInstance)
{
    // The collector deletes the object through the live instance's finaliser.
    auto* slot = new ThingObject{"first"};
    // The stack is emptied so that the instance lands at index 1, where clearSelfObject looks for
    // self, as it would in a method call.
    lua_settop(state(), 0);
    ASSERT_EQ(system->pushObject(state(), slot, "Base"), 1);
    // Pushes a second reference for the global, since lua_setfield pops what it stores and the
    // instance has to stay at index 1 for the clearing below.
    lua_pushvalue(state(), 1);
    lua_setfield(state(), LUA_GLOBALSINDEX, "gone");
    // Empties the instance while the ThingObject itself stays allocated. Using the same memory
    // again afterwards gives the same address for certain, without depending on the allocator.
    LuaScriptSystem::clearSelfObject(state());
    lua_settop(state(), 0);
    // A class value of the new object finds no instance yet, not the empty one.
    ScriptClassObject pair{slot, "Base"};
    Value value;
    value.clearType();
    value.m_type = Value::ClassType;
    value.instance = &pair;
    system->pushValue(state(), value);
    EXPECT_TRUE(lua_isnil(state(), -1));
    lua_settop(state(), 0);
    slot->kind = "second";
    ASSERT_EQ(system->pushObject(state(), slot, "Base"), 1);
    lua_setfield(state(), LUA_GLOBALSINDEX, "fresh");
    EXPECT_TRUE(isTrue("fresh ~= gone and fresh:kind() == 'second' and getmetatable(fresh) == Base"));
    // Counting with select shows that the refused call returns no value at all; a comparison with
    // nil could not tell that from a returned nil.
    EXPECT_TRUE(isTrue("select('#', gone:kind()) == 0"));
    // The live instance is the one found from now on.
    ASSERT_EQ(system->pushObject(state(), slot, "Base"), 1);
    lua_setfield(state(), LUA_GLOBALSINDEX, "again");
    EXPECT_TRUE(isTrue("again == fresh"));
    lua_settop(state(), 0);
}

TEST_F(LuaBindingTest, ClassesMethodsAndSelfChecks)
{
    ASSERT_TRUE(run("base = Base:new('b') derived = Derived:new() other = Other:new()"));
    const struct
    {
        const char* expression;
        bool refused; // logs the type warning for argument 1
    } cases[] = {
        {"base:kind() == 'b'", false},
        {"derived:kind() == 'derived'", false},         // found in the base class table
        {"derived:derivedKind() == 'derived'", false},
        {"Base.kind(derived) == 'derived'", false},     // a derived instance is a base instance
        {"Derived.derivedKind(base) == nil", true},     // a base instance is no derived one
        {"Base.kind(other) == nil", true},              // wrong class
        {"Base.kind(newproxy(true)) == nil", true},     // not an instance at all
        {"Base.kind(5) == nil", true},
        {"Base.kind() == nil", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        test::LogCapture log;
        EXPECT_TRUE(isTrue(c.expression));
        if (c.refused) {
            ASSERT_FALSE(log.infos.empty());
            const std::string expected = "Warning (script): 'kind': Argument 1 has wrong type. Expected: Class.";
            EXPECT_EQ(log.infos[0].rfind(expected, 0), 0u) << log.infos[0];
        } else {
            // An accepted call must not log anything, even when the method was found through the
            // base class.
            EXPECT_TRUE(log.infos.empty());
        }
    }
    // An instance whose engine object is gone is refused as self and as an argument.
    ASSERT_TRUE(run("base:release()"));
    test::LogCapture log;
    EXPECT_TRUE(isTrue("base:kind() == nil"));
    ASSERT_FALSE(log.infos.empty());
    EXPECT_NE(log.infos[0].find("Expected: Class. Actual: Class"), std::string::npos);
    g_probeDeclaration = MethodDeclaration({Value::ClassType});
    // Both calls run under one declaration, so it is set directly and not through the call helper.
    // The refused probe(base) yields nil in the comparison.
    EXPECT_TRUE(isTrue("probe(base) == nil and probe(other) == true"));
}

// The class check remembers metatables per state: a class registered after a look-up is
// found, and another system's state with the same class names keeps its own metatables.
TEST_F(LuaBindingTest, ClassChecksFollowTheirOwnState)
{
    static const char LateName[] = "Late";
    // Static objects fit here because their classes are registered without a finaliser, so Lua
    // never tries to delete them.
    static ThingObject late{"late"};
    static ThingObject foreign{"foreign"};
    lua_State* L = state();
    ASSERT_TRUE(run("base = Base:new('b') derived = Derived:new()"));
    lua_getglobal(L, "base");
    // Asks for the class before it exists. The negative answer must not be remembered, or the same
    // question after the registration would still be answered with no.
    EXPECT_FALSE(LuaScriptSystem::isInstanceOf(L, -1, LateName));
    system->registerClass(LateName, BaseName, nullptr, nullptr);
    ASSERT_EQ(system->pushObject(L, &late, LateName), 1);
    // Index -1 is the Late instance just pushed and -2 is base from before. Late derives from
    // Base, so it passes for both of those names but not for its sibling Derived.
    const struct
    {
        int index;
        const char* className;
        bool expected;
    } cases[] = {
        {-1, LateName, true}, {-1, BaseName, true}, {-1, DerivedName, false},
        {-2, LateName, false}, {-2, BaseName, true}, {-2, OtherName, false},
    };
    // The second round repeats the questions after the first has looked up the metatables, so
    // remembered answers are checked against the same expectations.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(LuaScriptSystem::isInstanceOf(L, c.index, c.className), c.expected)
                << c.index << " " << c.className << " round " << round;
    lua_pop(L, 2);

    LuaScriptSystem other(0);
    other.registerClass(BaseName, nullptr, nullptr, nullptr);
    // In this system Late does not derive from Base. The names are the same as in the first one
    // but the metatables differ, so an answer taken from the wrong state would show.
    other.registerClass(LateName, nullptr, nullptr, nullptr);
    lua_State* O = other.getLuaState();
    ASSERT_EQ(other.pushObject(O, &foreign, BaseName), 1);
    // Switches between the two states within a round, so anything remembered for one is followed
    // at once by a question about the other.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(LuaScriptSystem::isInstanceOf(O, -1, BaseName));
        EXPECT_FALSE(LuaScriptSystem::isInstanceOf(O, -1, LateName));
        lua_getglobal(L, "derived");
        EXPECT_TRUE(LuaScriptSystem::isInstanceOf(L, -1, BaseName));
        lua_pop(L, 1);
    }
    lua_pop(O, 1);
    test::LogCapture log;
    EXPECT_TRUE(isTrue("Base.kind(derived) == 'derived' and Derived.derivedKind(base) == nil"));
    ASSERT_FALSE(log.infos.empty());
    EXPECT_EQ(log.infos[0].rfind("Warning (script): 'kind': Argument 1 has wrong type. Expected: Class.", 0), 0u)
        << log.infos[0];
}

TEST_F(LuaBindingTest, RegistrationNamesAndConstants)
{
    system->registerClass("Consts", nullptr, nullptr, nullptr);
    system->beginTable("Consts");
    // The two calls take their arguments in opposite order: value then name for an integer, name
    // then value for a float.
    system->registerIntConstant(-5, "A");
    system->registerFloatConstant("B", 0.5f);
    system->endTable();
    // The stack height is noted to show that evaluating the expression leaves nothing behind.
    const int top = lua_gettop(state());
    EXPECT_TRUE(isTrue("Consts.A == -5 and Consts.B == 0.5 and Consts.new == nil"));
    EXPECT_EQ(lua_gettop(state()), top);
    // Names are found by function address: a global function under its plain name, a method as
    // class and name joined by a colon. Derived:derivedKind is told apart from Base:kind because
    // the template gives each class its own function.
    EXPECT_STREQ(system->getNativeFunctionName(probe), "probe");
    EXPECT_STREQ(system->getNativeFunctionName(thingNew), "Base:new");
    EXPECT_STREQ(system->getNativeFunctionName(kindOf<DerivedName>), "Derived:derivedKind");
    EXPECT_STREQ(system->getNativeFunctionName(release), "Base:release");
    // This test does not register entityProbe, so the look-up has to give null and not some other
    // name.
    EXPECT_EQ(system->getNativeFunctionName(entityProbe), nullptr);
    // Scripts cannot swap the metatable of an instance.
    EXPECT_TRUE(isTrue("not pcall(setmetatable, Base:new(), {})"));
}
} // namespace
