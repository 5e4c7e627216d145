#include "engine/script/ScriptEntryPoints.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/Entity.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Entries specialised on constexpr declarations must do exactly what the generic wrapper does
// with the same declaration and body: each call below runs through both, and the results,
// every log line and the call count must agree.
namespace
{
class ClassEntity : public Entity
{
public:
    ClassEntity(const char* name, uint32_t classId) : Entity(name, true) { addClassId(classId); }
};

using T = Value::Type;

// Every number kind, and an untyped last argument.
constexpr MethodDeclaration EchoDeclaration({T::IntType, T::UIntType, T::FloatType, T::DoubleType, T::VoidType},
                                            {T::IntType, T::UIntType, T::FloatType, T::DoubleType, T::VoidType});
// Results of other kinds than the declared one, or none.
constexpr MethodDeclaration KindsDeclaration({T::StringType}, {T::IntType});
constexpr MethodDeclaration NothingDeclaration;
// An entity method with three results.
constexpr MethodDeclaration ScaleDeclaration({T::FloatType, T::IntType, T::UIntType}, {T::FloatType, T::IntType});
// Strings and booleans are read quickly too.
constexpr MethodDeclaration TextDeclaration({T::IntType}, {T::StringType, T::BoolType, T::FloatType});
// A declaration that takes a table stays on the generic road.
constexpr MethodDeclaration TableDeclaration({}, {T::ObjectType});

static_assert(ScriptEntryPoints::isSpecialised<EchoDeclaration>());
static_assert(ScriptEntryPoints::isSpecialised<NothingDeclaration>());
static_assert(ScriptEntryPoints::isSpecialised<ScaleDeclaration>());
static_assert(ScriptEntryPoints::isSpecialised<TextDeclaration>());
static_assert(!ScriptEntryPoints::isSpecialised<TableDeclaration>());

int g_unclearedSlots = 0;
int g_nothingRuns = 0;

// Bodies may walk every slot: the ones past the declaration must read as not given.
void countUnclearedSlots(const MethodInvocation& inv, int32_t from)
{
    for (int32_t i = from; i < MethodInvocation::MaxArgs; ++i)
        g_unclearedSlots += inv.arg[i].m_type != Value::VoidType ? 1 : 0;
}

void Global_echo(MethodInvocation& inv)
{
    countUnclearedSlots(inv, 5);
    for (int32_t i = 0; i < 5; ++i)
        inv.ret[i] = inv.arg[i];
}

void Global_kinds(MethodInvocation& inv)
{
    countUnclearedSlots(inv, 1);
    switch (inv.arg[0].i) {
    case 1:
        inv.ret[0].setString("one");
        break;
    case 2:
        inv.ret[0].setBool(true);
        break;
    case 3:
        inv.ret[0].m_type = Value::DoubleType;
        inv.ret[0].d = 0.1;
        break;
    case 4:
        inv.ret[0].setFloat(2.5f);
        break;
    default:
        break; // nothing written: nil
    }
}

void Global_nothing(MethodInvocation& inv)
{
    countUnclearedSlots(inv, 0);
    ++g_nothingRuns;
}

void Global_scale(Entity* entity, MethodInvocation& inv)
{
    countUnclearedSlots(inv, 2);
    inv.ret[0].setFloat(inv.arg[0].f * 2.0f);
    inv.ret[1].setInt(inv.arg[1].i);
    inv.ret[2].m_type = Value::UIntType;
    inv.ret[2].u = entity->getId();
}

void Global_text(MethodInvocation& inv)
{
    countUnclearedSlots(inv, 3);
    inv.ret[0].setInt(static_cast<int32_t>(std::string(inv.arg[0].s).size()) + (inv.arg[1].b != 0 ? 100 : 0) +
                      static_cast<int32_t>(inv.arg[2].f));
}

constexpr EntityClassMask CameraMask = EntityClassId::bit(EntityClassId::Camera);

SCRIPT_GLOBAL_FUNCTION(echo, EchoDeclaration)
SCRIPT_GLOBAL_FUNCTION(kinds, KindsDeclaration)
SCRIPT_GLOBAL_FUNCTION(nothing, NothingDeclaration)
SCRIPT_GLOBAL_FUNCTION(text, TextDeclaration)
SCRIPT_ENTITY_METHOD(scale, ScaleDeclaration, CameraMask)

// The same functions through the generic wrapper, under the same names.
int genericEcho(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeGlobalFunction(state, "echo", EchoDeclaration, &Global_echo);
}
int genericKinds(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeGlobalFunction(state, "kinds", KindsDeclaration, &Global_kinds);
}
int genericNothing(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeGlobalFunction(state, "nothing", NothingDeclaration, &Global_nothing);
}
int genericText(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeGlobalFunction(state, "text", TextDeclaration, &Global_text);
}
int genericScale(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeEntityMethod(state, "scale", ScaleDeclaration, CameraMask,
                                                          &Global_scale);
}

// A class method whose two typed arguments come before two untyped ones a call may leave out.
constexpr MethodDeclaration ProbeDeclaration({T::IntType, T::FloatType, T::IntType, T::IntType},
                                             {T::IntType, T::FloatType, T::VoidType, T::VoidType});
constexpr MethodDeclaration ProbeNew({T::IntType});
static_assert(ScriptEntryPoints::isSpecialised<ProbeDeclaration>());

struct Probe
{
    int32_t base;
};

// How the body saw an untyped argument: left out, given as nil, or its number.
int32_t givenCode(const Value& value)
{
    if (value.m_type == Value::VoidType)
        return value.u == 1 ? -1 : -2;
    return value.m_type == Value::DoubleType ? static_cast<int32_t>(value.d) : -3;
}

void probeBody(void* self, MethodInvocation& inv)
{
    countUnclearedSlots(inv, 4);
    inv.ret[0].setInt(static_cast<Probe*>(self)->base + inv.arg[0].i);
    inv.ret[1].setFloat(inv.arg[1].f);
    inv.ret[2].setInt(givenCode(inv.arg[2]));
    inv.ret[3].setInt(givenCode(inv.arg[3]));
}

void* createProbe(MethodInvocation& inv)
{
    return new Probe{inv.arg[0].i};
}

void deleteProbe(void* object)
{
    delete static_cast<Probe*>(object);
}

// Each class's constructor makes an instance of its own class.
template <const char* ClassName, const char* FunctionName>
int probeNewEntry(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, ClassName, FunctionName, ProbeNew, &createProbe);
}
constexpr char ProbeName[] = "Probe";
constexpr char ProbeNewName[] = "Probe:new";
constexpr char DerivedName[] = "DerivedProbe";
constexpr char DerivedNewName[] = "DerivedProbe:new";
constexpr char OtherName[] = "OtherProbe";
constexpr char OtherNewName[] = "OtherProbe:new";

int probeGcEntry(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteProbe);
}

// Deletes the engine object while the script keeps the instance.
int probeFreeEntry(lua_State* state)
{
    delete static_cast<Probe*>(LuaScriptSystem::getSelfObject(state));
    LuaScriptSystem::clearSelfObject(state);
    return 0;
}

SCRIPT_CLASS_METHOD(Probe, probe, ProbeDeclaration, &probeBody)

int genericProbe(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeMethod(state, "Probe", "probe", ProbeDeclaration, &probeBody);
}

struct Outcome
{
    std::string results;
    std::vector<std::string> lines;
    uint32_t counted = 0;
    int nothingRuns = 0;
};

class ScriptEntryPointsTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        test::LuaSystemTest::SetUp();
        system->disableGcThread();
        ASSERT_TRUE(run("function show(...) local s = tostring(select('#', ...)) .. ':' "
                        "for i = 1, select('#', ...) do s = s .. ' ' .. tostring((select(i, ...))) end "
                        "return s end"));
    }

    // Each function's two entries under its one name.
    void use(bool specialised)
    {
        const struct
        {
            const char* name;
            LuaScriptSystem::NativeFunction specialisedEntry;
            LuaScriptSystem::NativeFunction genericEntry;
        } entries[] = {
            {"echo", &ScriptEntry_echo, &genericEcho},       {"kinds", &ScriptEntry_kinds, &genericKinds},
            {"nothing", &ScriptEntry_nothing, &genericNothing}, {"text", &ScriptEntry_text, &genericText},
            {"scale", &ScriptEntry_scale, &genericScale},
        };
        for (const auto& entry : entries)
            system->registerFunction(specialised ? entry.specialisedEntry : entry.genericEntry, entry.name);
        system->beginTable("Probe");
        system->registerMethod(specialised ? &ScriptEntry_Probe_probe : &genericProbe, "probe");
        system->endTable();
    }

    // A class with the probe method, a derived class, a foreign class, and an instance of
    // each (one of them freed).
    void registerProbes()
    {
        system->registerClass(ProbeName, nullptr, &probeNewEntry<ProbeName, ProbeNewName>, &probeGcEntry);
        system->beginTable(ProbeName);
        system->registerMethod(&probeFreeEntry, "free");
        system->endTable();
        system->registerClass(DerivedName, ProbeName, &probeNewEntry<DerivedName, DerivedNewName>, &probeGcEntry);
        system->registerClass(OtherName, nullptr, &probeNewEntry<OtherName, OtherNewName>, &probeGcEntry);
        ASSERT_TRUE(run("p = Probe:new(100) d = DerivedProbe:new(200) o = OtherProbe:new(300)"
                        " gone = Probe:new(400) gone:free()"));
    }

    Outcome call(const std::string& callText)
    {
        Outcome outcome;
        const int nothingBefore = g_nothingRuns;
        test::LogCapture log;
        const uint32_t before = system->getCallCounter();
        if (!run("r = show(" + callText + ")"))
            outcome.results = "<error>";
        outcome.counted = system->getCallCounter() - before;
        lua_getfield(state(), LUA_GLOBALSINDEX, "r");
        if (outcome.results.empty())
            outcome.results = lua_isstring(state(), -1) ? lua_tostring(state(), -1) : "<none>";
        lua_pop(state(), 1);
        for (const auto* lines : {&log.errors, &log.warnings, &log.infos})
            outcome.lines.insert(outcome.lines.end(), lines->begin(), lines->end());
        outcome.nothingRuns = g_nothingRuns - nothingBefore;
        return outcome;
    }
};

TEST_F(ScriptEntryPointsTest, SpecialisedEntriesDoWhatTheGenericWrapperDoes)
{
    ClassEntity camera("cameraEntity", EntityClassId::Camera);
    ClassEntity light("lightEntity", EntityClassId::LightSource);
    const std::string cameraId = std::to_string(camera.getId());
    const std::string lightId = std::to_string(light.getId());
    // Enough extra arguments that the results land past the first LUA_MINSTACK slots of the frame.
    std::string extras;
    for (int i = 0; i < 40; ++i)
        extras += ", " + std::to_string(i);
    const struct
    {
        std::string call;
        std::string results; // empty: only compared between the two roads
        bool logs;
    } cases[] = {
        {"echo(1, 2, 3, 4, 5)", "5: 1 2 3 4 5", false},
        {"echo(1.75, -1, 0.25, 1e300, 7)", "5: 1 4294967295 0.25 1e+300 7", false},
        {"echo(-1.5, 4294967297, 1/0, 0/0, 2^53)", "", false},
        {"echo(-2147483649, 2^40 + 3, 1e39, -0.0, -7.5)", "", false},
        {"echo(1, 2, 3, 4, 5, 6, 'extra')", "5: 1 2 3 4 5", false},
        {"echo(1, 2, 3, 4, 5" + extras + ")", "5: 1 2 3 4 5", false},
        // The untyped argument may be missing or of any kind.
        {"echo(1, 2, 3, 4)", "5: 1 2 3 4 nil", false},
        {"echo(1, 2, 3, 4, 'five')", "5: 1 2 3 4 five", false},
        {"echo(1, 2, 3, 4, true)", "5: 1 2 3 4 true", false},
        // Refused: missing typed arguments, other kinds.
        {"echo(1, 2, 3)", "0:", true},
        {"echo()", "0:", true},
        {"echo('1', 2, 3, 4, 5)", "0:", true},
        {"echo(1, nil, 3, 4, 5)", "0:", true},
        {"echo(1, 2, {}, 4, 5)", "0:", true},
        {"echo(1, 2, 3, true, 5)", "0:", true},
        {"kinds(1)", "1: one", false},
        {"kinds(2)", "1: true", false},
        {"kinds(3)", "1: 0.1", false},
        {"kinds(4)", "1: 2.5", false},
        {"kinds(0)", "1: nil", false},
        {"kinds('1')", "0:", true},
        {"nothing()", "0:", false},
        {"nothing(1, 'x', {})", "0:", false},
        {"text('four', true, 1000)", "1: 1104", false},
        {"text('', false, -2.5)", "1: -2", false},
        {"text('four', true, 1000, {})", "1: 1104", false},
        {"text(4, true, 1)", "0:", true},
        {"text('four', 1, 1)", "0:", true},
        {"text('four', nil, 1)", "0:", true},
        {"text('four', true, '1')", "0:", true},
        {"text('four', true)", "0:", true},
        {"scale(" + cameraId + ", 1.5, 7)", "3: 3 7 " + cameraId, false},
        {"scale(" + cameraId + ", 1.5, 7.9, 'extra')", "3: 3 7 " + cameraId, false},
        {"scale(" + cameraId + ", 1.5, 7" + extras + ")", "3: 3 7 " + cameraId, false},
        {"scale(" + lightId + ", 1, 2)", "0:", true},
        {"scale(0, 1, 2)", "0:", true},
        {"scale(4294967295, 1, 2)", "0:", true},
        {"scale(" + cameraId + " + 2^32, 1, 2)", "3: 2 2 " + cameraId, false},
        {"scale(" + cameraId + ", 1)", "0:", true},
        {"scale()", "0:", true},
        {"scale('" + cameraId + "', 1, 2)", "0:", true},
        {"scale(" + cameraId + ", 1, '2')", "0:", true},
        // Class methods: the untyped arguments may be left out, and the class check holds.
        {"p:probe(1, 2.5)", "4: 101 2.5 -1 -1", false},
        {"p:probe(1, 2.5, 7)", "4: 101 2.5 7 -1", false},
        {"p:probe(1, 2.5, 7, 8, 'extra')", "4: 101 2.5 7 8", false},
        {"p:probe(1.9, 2.5, 7.5, -3)", "4: 101 2.5 7 -3", false},
        {"p:probe(1, 2.5, nil, 8)", "4: 101 2.5 -2 8", false},
        {"p:probe(1, 2.5, 'x')", "", false},
        {"d:probe(2, 0.5)", "4: 202 0.5 -1 -1", false},
        {"p:probe(1)", "0:", true},
        {"p:probe()", "0:", true},
        {"p:probe('1', 2)", "0:", true},
        {"p:probe(1, true)", "0:", true},
        {"p.probe(o, 1, 2)", "0:", true},
        {"p.probe({}, 1, 2)", "0:", true},
        {"p.probe(nil, 1, 2)", "0:", true},
        {"p.probe(5, 1, 2)", "0:", true},
        {"p.probe()", "0:", true},
        {"gone:probe(1, 2)", "0:", true},
        // A userdata too small for an instance; calls from a coroutine, whose state is not the
        // system's own.
        {"p.probe(newproxy(true), 1, 2)", "0:", true},
        {"coroutine.wrap(function() return p:probe(1, 2.5) end)()", "4: 101 2.5 -1 -1", false},
        {"coroutine.wrap(function() return d:probe(2, 0.5) end)()", "4: 202 0.5 -1 -1", false},
        {"coroutine.wrap(function() return p.probe(o, 1, 2) end)()", "0:", true},
    };
    registerProbes();
    std::vector<Outcome> specialised;
    use(true);
    for (const auto& c : cases)
        specialised.push_back(call(c.call));
    use(false);
    g_unclearedSlots = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.call);
        const Outcome generic = call(c.call);
        EXPECT_EQ(specialised[i].results, generic.results);
        EXPECT_EQ(specialised[i].lines, generic.lines);
        EXPECT_EQ(specialised[i].counted, generic.counted);
        EXPECT_EQ(specialised[i].nothingRuns, generic.nothingRuns);
        if (!c.results.empty()) {
            EXPECT_EQ(specialised[i].results, c.results);
        }
        EXPECT_EQ(!specialised[i].lines.empty(), c.logs) << specialised[i].results;
    }
    EXPECT_EQ(g_unclearedSlots, 0);
}

// The specialised road counts the calls it reads and pushes, so the memory check still comes
// where the counter reaches a multiple of the interval.
TEST_F(ScriptEntryPointsTest, SpecialisedEntriesCountAsTheGenericWrapperDoes)
{
    ClassEntity camera("cameraEntity", EntityClassId::Camera);
    registerProbes();
    use(true);
    const std::string id = std::to_string(camera.getId());
    const struct
    {
        std::string call;
        uint32_t counted; // argument reads, then one per pushed result
    } cases[] = {
        {"echo(1, 2, 3, 4, 5)", 1 + 5},
        {"kinds(1)", 1 + 1},
        {"nothing()", 1},
        {"scale(" + id + ", 1, 2)", 2 + 3},
        {"p:probe(1, 2)", 1 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const uint32_t before = system->getCallCounter();
        ASSERT_TRUE(run("for i = 1, 100 do " + c.call + " end"));
        const uint32_t perLoop = system->getCallCounter() - before;
        const uint32_t before2 = system->getCallCounter();
        ASSERT_TRUE(run("for i = 1, 200 do " + c.call + " end"));
        EXPECT_EQ(system->getCallCounter() - before2 - perLoop, 100 * c.counted);
    }
}
} // namespace
