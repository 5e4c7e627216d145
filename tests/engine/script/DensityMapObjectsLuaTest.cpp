// The density-map objects driven from Lua chunks on LuaJIT, through functions the test
// registers with the script system: the results must be those of the same calls made from
// C++ on the same maps, and the report lines must name the chunk's line.
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/script/DensityMapMultiModifier.h"

#include "base/scripting/lua/MethodInvocation.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/DensityMapObjectsFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace densityobjects;

namespace
{
// The objects the chunks made, addressed by their index; each with its instance block.
struct Objects
{
    // The four lists of objects and instance blocks hold unique_ptrs because the blocks and the
    // calls keep raw pointers to their elements. A growing vector moves the pointers, not the
    // objects. An object and its block are pushed together, so one index finds both.
    std::vector<std::unique_ptr<DensityMapModifierLua>> modifiers;
    std::vector<std::unique_ptr<DensityMapFilterLua>> filters;
    std::vector<std::unique_ptr<ScriptClassObject>> filterInstances;
    std::vector<std::unique_ptr<ScriptClassObject>> modifierInstances;
    std::vector<std::unique_ptr<DensityMapMultiModifier>> batches;
    // One flat row of numbers for the whole chunk, with each record call closed by -999.
    std::vector<int32_t> recorded;
};
// The registered functions are plain function pointers and carry no fixture, so they reach the
// running test's objects through this pointer. SetUp sets it and TearDown clears it; the functions
// below use it without a null check.
Objects* g_objects = nullptr;

// A Lua value as the call block carries it: integral numbers as ints, others as doubles.
Value valueAt(lua_State* state, int index)
{
    Value value{};
    // An argument the chunk left out has the Lua type none and falls to the default branch, as nil
    // and booleans do. It then stays without a type, which is how an absent channel or compare
    // argument is handed on.
    value.clearType();
    switch (lua_type(state, index)) {
    case LUA_TNUMBER: {
        const double d = lua_tonumber(state, index);
        // The range is tested before the cast, because casting a double outside int32_t is
        // undefined. 2147483000 becomes an int and -2.5 stays a double; NaN is unequal to itself
        // and also stays a double.
        if (d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0) {
            value.setInt(int32_t(d));
        } else {
            value.m_type = Value::DoubleType;
            value.d = d;
        }
        break;
    }
    case LUA_TSTRING:
        // The characters belong to Lua and are valid while the string stays on the stack, which
        // covers the native call.
        value.setString(lua_tostring(state, index));
        break;
    default:
        break;
    }
    return value;
}

DensityMapModifierLua* modifierAt(lua_State* state, int index)
{
    // at() throws for an index out of range. lua_tointeger gives 0 for nil, so the nil of a
    // refused dmModifier would address modifier 0; a chunk must pass on just the handles it really
    // got.
    return g_objects->modifiers.at(size_t(lua_tointeger(state, index))).get();
}

// Filter handles from the index on become filter instances; other values stay as they are.
void filterArguments(lua_State* state, int from, MethodInvocation& invocation, int32_t firstSlot)
{
    // The body pushes one value and pops it again, so lua_gettop gives the same bound on each
    // pass. With from = 3 and firstSlot = 1, as dmSet calls it, stack index 3 lands in arg[1] and
    // index 4 in arg[2].
    for (int i = from; i <= lua_gettop(state); ++i) {
        Value& slot = invocation.arg[firstSlot + (i - from)];
        if (lua_type(state, i) == LUA_TTABLE) {
            lua_rawgeti(state, i, 1);
            const size_t index = size_t(lua_tointeger(state, -1));
            lua_pop(state, 1);
            slot = classValue(g_objects->filterInstances.at(index).get());
        } else {
            // Numbers go through unchecked on purpose: dmGet(m, 7) must reach executeGet with the
            // 7 still in the filter slot, since refusing it is what the report test looks at.
            slot = valueAt(state, i);
        }
    }
}

int pushResults(lua_State* state, const MethodInvocation& invocation, int32_t count)
{
    // The count is what the execute call returned, and it is also the number of Lua results. A
    // refused call returns 0, so the chunk receives nothing at all rather than nil or zeros.
    for (int32_t i = 0; i < count; ++i)
        lua_pushinteger(state, invocation.ret[i].i);
    return count;
}

int dmModifier(lua_State* state)
{
    auto modifier = std::make_unique<DensityMapModifierLua>();
    // A refused reset gives the chunk nil and stores nothing, so the indices of the lists stay in
    // step and the chunk runs on to its next line.
    if (!modifier->resetDensityMapAndChannels(valueAt(state, 1), valueAt(state, 2), valueAt(state, 3))) {
        lua_pushnil(state);
        return 1;
    }
    // The block has to be built before the next line moves the unique_ptr away and leaves modifier
    // null. The move keeps the object at its address, so the pointer in the block still holds.
    g_objects->modifierInstances.push_back(std::make_unique<ScriptClassObject>(instanceOf(modifier.get())));
    g_objects->modifiers.push_back(std::move(modifier));
    lua_pushinteger(state, lua_Integer(g_objects->modifiers.size() - 1));
    return 1;
}

// Filters are tables {index}, so that they differ from numbers.
int newFilter(lua_State* state, const Value& source)
{
    // The source comes ready made from the caller, either an entity id or a modifier's instance;
    // the channel arguments are read here from stack indices 2 and 3 for both callers.
    auto filter = std::make_unique<DensityMapFilterLua>();
    if (!filter->resetDensityMapAndChannels(source, valueAt(state, 2), valueAt(state, 3))) {
        lua_pushnil(state);
        return 1;
    }
    g_objects->filterInstances.push_back(std::make_unique<ScriptClassObject>(instanceOf(filter.get())));
    g_objects->filters.push_back(std::move(filter));
    // The table is pushed first and the index above it, hence -2 for the table. lua_rawseti pops
    // the index, which leaves the table on top as the single result.
    lua_createtable(state, 1, 0);
    lua_pushinteger(state, lua_Integer(g_objects->filters.size() - 1));
    lua_rawseti(state, -2, 1);
    return 1;
}

int dmFilter(lua_State* state)
{
    return newFilter(state, valueAt(state, 1));
}

int dmFilterOf(lua_State* state)
{
    // Handing over the instance block instead of an id makes the reset take its modifier-object
    // path, where the filter copies the modifier's map, channels and type.
    ScriptClassObject* instance = g_objects->modifierInstances.at(size_t(lua_tointeger(state, 1))).get();
    return newFilter(state, classValue(instance));
}

DensityMapFilterLua* filterAt(lua_State* state, int index)
{
    // Undoes what newFilter packed: element 1 of the table is the index. The pop restores the
    // stack, so the callers' other argument positions stay right.
    lua_rawgeti(state, index, 1);
    const size_t at = size_t(lua_tointeger(state, -1));
    lua_pop(state, 1);
    return g_objects->filters.at(at).get();
}

int dmArea(lua_State* state)
{
    DensityMapParallelogram& p = modifierAt(state, 1)->parallelogram;
    // The order of the pointers is the order of the chunk's arguments: startX is at stack index 2
    // and heightY at index 7.
    float* fields[6] = {&p.startX, &p.startY, &p.widthX, &p.widthY, &p.heightX, &p.heightY};
    for (int i = 0; i < 6; ++i)
        *fields[i] = float(lua_tonumber(state, 2 + i));
    return 0;
}

int dmValueParams(lua_State* state)
{
    // The last three arguments may be missing, as in dmValueParams(f, 'greater', 0). They then
    // arrive without a type, like the noValue() arguments of the C++ run.
    filterAt(state, 1)->setValueCompareParams(lua_tostring(state, 2), int32_t(lua_tointeger(state, 3)),
                                              valueAt(state, 4), valueAt(state, 5), valueAt(state, 6));
    return 0;
}

int dmTypeMode(lua_State* state)
{
    filterAt(state, 1)->setTypeIndexCompareMode(lua_tostring(state, 2));
    return 0;
}

int dmNewType(lua_State* state)
{
    modifierAt(state, 1)->setNewTypeIndexMode(lua_tostring(state, 2));
    return 0;
}

int dmGet(lua_State* state)
{
    MethodInvocation invocation{};
    invocation.clearTypes();
    filterArguments(state, 2, invocation, 0);
    // The call block is passed by reference and executeGet runs before the body of pushResults, so
    // ret is already filled when it is read.
    return pushResults(state, invocation, modifierAt(state, 1)->executeGet(invocation));
}

int dmSet(lua_State* state)
{
    MethodInvocation invocation{};
    invocation.clearTypes();
    invocation.arg[0] = valueAt(state, 2);
    // Slot 0 holds the value to set, so filters start at slot 1 here, while dmGet and dmSetType
    // start them at slot 0.
    filterArguments(state, 3, invocation, 1);
    return pushResults(state, invocation, modifierAt(state, 1)->executeSet(invocation));
}

int dmAdd(lua_State* state)
{
    MethodInvocation invocation{};
    invocation.clearTypes();
    invocation.arg[0] = valueAt(state, 2);
    filterArguments(state, 3, invocation, 1);
    return pushResults(state, invocation, modifierAt(state, 1)->executeAdd(invocation));
}

int dmSetType(lua_State* state)
{
    MethodInvocation invocation{};
    invocation.clearTypes();
    filterArguments(state, 2, invocation, 0);
    return pushResults(state, invocation, modifierAt(state, 1)->executeSetType(invocation));
}

int dmMulti(lua_State* state)
{
    g_objects->batches.push_back(std::make_unique<DensityMapMultiModifier>());
    lua_pushinteger(state, lua_Integer(g_objects->batches.size() - 1));
    return 1;
}

DensityMapMultiModifier* batchAt(lua_State* state, int index)
{
    return g_objects->batches.at(size_t(lua_tointeger(state, index))).get();
}

// dmMultiSet(batch, value, modifier, filters...) and dmMultiAdd(batch, delta, modifier, filters...).
int addToBatch(lua_State* state, bool set)
{
    // Slot 0 is the amount, slot 1 the modifier and the filters follow from slot 2. dmMultiAdd(b,
    // 4, m0, f1, f0) gives arg[0] = 4, arg[1] = m0, arg[2] = f1 and arg[3] = f0.
    MethodInvocation invocation{};
    invocation.clearTypes();
    invocation.arg[0] = valueAt(state, 2);
    ScriptClassObject* modifier = g_objects->modifierInstances.at(size_t(lua_tointeger(state, 3))).get();
    invocation.arg[1] = classValue(modifier);
    filterArguments(state, 4, invocation, 2);
    if (set)
        batchAt(state, 1)->addExecuteSet(invocation);
    else
        batchAt(state, 1)->addExecuteAdd(invocation);
    return 0;
}

int dmMultiSet(lua_State* state)
{
    return addToBatch(state, true);
}

int dmMultiAdd(lua_State* state)
{
    return addToBatch(state, false);
}

int dmMultiExecute(lua_State* state)
{
    MethodInvocation invocation{};
    invocation.clearTypes();
    invocation.arg[0].setBool(lua_toboolean(state, 2) != 0);
    return pushResults(state, invocation, batchAt(state, 1)->execute(invocation));
}

// What the chunk received, appended in order.
int record(lua_State* state)
{
    // In record(dmSet(m, 5)) the inner call is the last argument, so Lua expands it to its full
    // list of results. The closing -999 marks where a call ended, so results that slip from one
    // call into the next cannot compare equal.
    for (int i = 1; i <= lua_gettop(state); ++i)
        g_objects->recorded.push_back(int32_t(lua_tointeger(state, i)));
    g_objects->recorded.push_back(-999);
    return 0;
}

// Binds the native functions above to the inherited script system and owns the objects that the
// chunks make through them.
class DensityMapObjectsLuaTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        // The base set-up comes first because the registration below uses its system, and a chunk
        // can call the functions just after they are registered.
        test::LuaSystemTest::SetUp();
        g_objects = &objects;
        const std::pair<LuaScriptSystem::NativeFunction, const char*> functions[] = {
            {&dmModifier, "dmModifier"}, {&dmFilter, "dmFilter"},       {&dmFilterOf, "dmFilterOf"},
            {&dmArea, "dmArea"},         {&dmValueParams, "dmValueParams"}, {&dmTypeMode, "dmTypeMode"},
            {&dmNewType, "dmNewType"},   {&dmGet, "dmGet"},             {&dmSet, "dmSet"},
            {&dmAdd, "dmAdd"},           {&dmSetType, "dmSetType"},     {&record, "record"},
            {&dmMulti, "dmMulti"},       {&dmMultiSet, "dmMultiSet"},   {&dmMultiAdd, "dmMultiAdd"},
            {&dmMultiExecute, "dmMultiExecute"}};
        for (const auto& [function, name] : functions)
            system->registerFunction(function, name);
    }
    void TearDown() override
    {
        // The test body's own Fixture is a local and is gone by now, so these objects outlive the
        // density maps they were reset from. They are released before the base class tears down
        // the script system.
        objects = Objects();
        g_objects = nullptr;
        test::LuaSystemTest::TearDown();
    }

    Objects objects;
};

// The sequence the chunk runs, in C++ on its own fixture.
std::vector<int32_t> runInCpp(Fixture& fixture)
{
    std::vector<int32_t> out;
    // The counterpart of record: the same ret values and the same -999 after each call, so both
    // lists can be compared as a whole.
    auto keep = [&out](const MethodInvocation& invocation, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            out.push_back(invocation.ret[i].i);
        out.push_back(-999);
    };
    DensityMapModifierLua m;
    EXPECT_TRUE(m.resetDensityMapAndChannels(intValue(int32_t(fixture.typed->getId())), intValue(0), intValue(4)));
    DensityMapModifierLua p;
    EXPECT_TRUE(p.resetDensityMapAndChannels(intValue(int32_t(fixture.plain->getId())), noValue(), noValue()));
    DensityMapFilterLua f;
    EXPECT_TRUE(f.resetDensityMapAndChannels(intValue(int32_t(fixture.plain->getId())), noValue(), noValue()));
    f.setValueCompareParams("greater", 0, noValue(), noValue(), noValue());
    ScriptClassObject fi = instanceOf(&f);

    // On the 64 x 64 maps this is 0.25 * 64 = 16 by 0.125 * 64 = 8 texels, and p covers 8 by 16.
    // They share an 8 x 8 corner, so setting p to 1 lets f pass in part of m's area and the
    // filtered calls can differ from the unfiltered ones.
    m.parallelogram = {0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.125f};
    p.parallelogram = {0.0f, 0.0f, 0.125f, 0.0f, 0.0f, 0.25f};
    MethodInvocation a{};
    a.arg[0] = intValue(5);
    keep(a, m.executeSet(a));
    MethodInvocation b{};
    b.arg[0] = intValue(1);
    keep(b, p.executeSet(b));
    MethodInvocation c{};
    c.arg[0] = intValue(3);
    c.arg[1] = classValue(&fi);
    keep(c, m.executeAdd(c));
    MethodInvocation d{};
    keep(d, m.executeGet(d));
    MethodInvocation e{};
    e.arg[0] = classValue(&fi);
    keep(e, m.executeGet(e));
    // Makes executeSetType write type 0 where f passes. Those texels then differ from the layer's
    // own type, which gives the NotEqual filter below something to find.
    m.setNewTypeIndexMode("zero");
    MethodInvocation g{};
    g.arg[0] = classValue(&fi);
    keep(g, m.executeSetType(g));
    ScriptClassObject mi = instanceOf(&m);
    DensityMapFilterLua copy;
    EXPECT_TRUE(copy.resetDensityMapAndChannels(classValue(&mi), noValue(), noValue()));
    copy.setTypeIndexCompareMode("NotEqual");
    ScriptClassObject ci = instanceOf(&copy);
    MethodInvocation h{};
    h.arg[0] = classValue(&ci);
    keep(h, m.executeGet(h));
    MethodInvocation k{};
    // A float here and a double from the chunk: both kinds of value must be turned into the same
    // integral amount for the rows to agree.
    k.arg[0] = floatValue(-2.5f);
    k.arg[1] = classValue(&fi);
    keep(k, m.executeAdd(k));
    return out;
}

TEST_F(DensityMapObjectsLuaTest, ChunksGiveTheResultsOfTheSameCallsFromCpp)
{
    std::vector<int32_t> expected;
    {
        // The inner scope ends this fixture before the next one is made, so both runs start from
        // fresh maps and the first cannot leave texels for the second.
        Fixture fixture;
        expected = runInCpp(fixture);
    }
    Fixture fixture;
    // The statements follow runInCpp call for call; a step added to one has to be added to the
    // other at the same place. The ids are taken from this second fixture, not from the one the
    // C++ run used.
    const std::string chunk =
        "local m = dmModifier(" + std::to_string(fixture.typed->getId()) + ", 0, 4)\n" +
        "local p = dmModifier(" + std::to_string(fixture.plain->getId()) + ")\n" +
        "local f = dmFilter(" + std::to_string(fixture.plain->getId()) + ")\n" +
        "dmValueParams(f, 'greater', 0)\n"
        "dmArea(m, 0, 0, 0.25, 0, 0, 0.125)\n"
        "dmArea(p, 0, 0, 0.125, 0, 0, 0.25)\n"
        "record(dmSet(m, 5))\n"
        "record(dmSet(p, 1))\n"
        "record(dmAdd(m, 3, f))\n"
        "record(dmGet(m))\n"
        "record(dmGet(m, f))\n"
        "dmNewType(m, 'zero')\n"
        "record(dmSetType(m, f))\n"
        "local g = dmFilterOf(m)\n"
        "dmTypeMode(g, 'NotEqual')\n"
        "record(dmGet(m, g))\n"
        "record(dmAdd(m, -2.5, f))\n";
    ASSERT_TRUE(run(chunk, "crosscheck"));
    EXPECT_EQ(objects.recorded, expected);
    // The chunk really changed texels: the first set covered 16 x 8 texels.
    ASSERT_GE(expected.size(), 4u);
    EXPECT_EQ(expected[1], 128);
}

// Batches of sets and adds on the three maps, with filters and a mask on another map, run
// from a chunk and from C++ on fresh fixtures: the totals of every execute agree.
TEST_F(DensityMapObjectsLuaTest, BatchesFromChunksGiveTheTotalsOfTheSameCallsFromCpp)
{
    // One entry of a batch as plain data, from which both the C++ calls and the chunk text are
    // made. The modifier and the filters are indices into the arrays built below.
    struct Step
    {
        bool set;
        int32_t amount;
        int modifier;
        std::vector<int> filters;
    };
    // Modifiers: 0 typed, 1 plain, 2 bits. Filters: 0 plain "greater 0", 1 typed "notequal".
    const std::vector<std::vector<Step>> batches = {
        {{true, 5, 0, {}}, {false, 3, 0, {}}, {false, 1, 1, {}}},
        {{false, 2, 0, {0}}, {true, 1, 1, {}}, {false, -1, 2, {}}, {false, 4, 0, {1, 0}}},
        {{true, 2, 2, {}}, {false, 6, 1, {0}}, {true, 7, 0, {1}}},
    };
    // The order of the ids is the order of the modifier indices: 0 typed, 1 plain, 2 bits.
    auto layers = [](Fixture& fixture) {
        return std::array<uint32_t, 3>{fixture.typed->getId(), fixture.plain->getId(), fixture.bits->getId()};
    };
    std::vector<int32_t> expected;
    {
        Fixture fixture;
        const auto ids = layers(fixture);
        DensityMapModifierLua modifiers[3];
        ScriptClassObject modifierInstances[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(modifiers[i].resetDensityMapAndChannels(intValue(int32_t(ids[i])), noValue(), noValue()));
            // The heights are 0.125, 0.25 and 0.375 of the map, so the three areas differ in size
            // and a mixed-up modifier would show in the totals.
            modifiers[i].parallelogram = {0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.125f * float(i + 1)};
            modifierInstances[i] = instanceOf(&modifiers[i]);
        }
        DensityMapFilterLua filters[2];
        // Filter 0 lies on the plain layer, ids[1], and filter 1 on the typed one, ids[0], so the
        // filter index is not the layer index.
        ASSERT_TRUE(filters[0].resetDensityMapAndChannels(intValue(int32_t(ids[1])), noValue(), noValue()));
        filters[0].setValueCompareParams("greater", 0, noValue(), noValue(), noValue());
        ASSERT_TRUE(filters[1].resetDensityMapAndChannels(intValue(int32_t(ids[0])), noValue(), noValue()));
        filters[1].setTypeIndexCompareMode("notequal");
        ScriptClassObject filterInstances[2] = {instanceOf(&filters[0]), instanceOf(&filters[1])};
        for (const auto& steps : batches) {
            DensityMapMultiModifier batch;
            for (const Step& step : steps) {
                MethodInvocation call{};
                call.arg[0] = intValue(step.amount);
                call.arg[1] = classValue(&modifierInstances[step.modifier]);
                for (size_t i = 0; i < step.filters.size(); ++i)
                    call.arg[2 + i] = classValue(&filterInstances[step.filters[i]]);
                if (step.set)
                    batch.addExecuteSet(call);
                else
                    batch.addExecuteAdd(call);
            }
            // Each batch is executed twice, as the two record lines of the chunk do. The second
            // run starts from texels the first has already changed, so its totals need not repeat
            // the first ones.
            for (bool clear : {false, true}) {
                MethodInvocation call{};
                call.arg[0].setBool(clear);
                const int32_t count = batch.execute(call);
                for (int32_t i = 0; i < count; ++i)
                    expected.push_back(call.ret[i].i);
                expected.push_back(-999);
            }
        }
    }
    Fixture fixture;
    const auto ids = layers(fixture);
    std::string chunk;
    for (int i = 0; i < 3; ++i) {
        chunk += "local m" + std::to_string(i) + " = dmModifier(" + std::to_string(ids[i]) + ")\n";
        // to_string writes six decimals, and 0.125000, 0.250000 and 0.375000 are exact, so the
        // chunk's area is bit for bit the one set in C++.
        chunk += "dmArea(m" + std::to_string(i) + ", 0, 0, 0.25, 0, 0, " + std::to_string(0.125 * (i + 1)) + ")\n";
    }
    chunk += "local f0 = dmFilter(" + std::to_string(ids[1]) + ")\ndmValueParams(f0, 'greater', 0)\n";
    chunk += "local f1 = dmFilter(" + std::to_string(ids[0]) + ")\ndmTypeMode(f1, 'notequal')\n";
    for (const auto& steps : batches) {
        // The do block gives each batch its own local b, so the name can be used again for the
        // next one.
        chunk += "do\nlocal b = dmMulti()\n";
        for (const Step& step : steps) {
            // The last step of the second batch becomes "dmMultiAdd(b, 4, m0, f1, f0)", with the
            // filters in the order the C++ call puts them into its slots.
            chunk += std::string(step.set ? "dmMultiSet" : "dmMultiAdd") + "(b, " + std::to_string(step.amount) +
                     ", m" + std::to_string(step.modifier);
            for (int f : step.filters)
                chunk += ", f" + std::to_string(f);
            chunk += ")\n";
        }
        chunk += "record(dmMultiExecute(b, false))\nrecord(dmMultiExecute(b, true))\nend\n";
    }
    ASSERT_TRUE(run(chunk, "batches"));
    EXPECT_EQ(objects.recorded, expected);
    // The batches did work: the first run of the first batch passed texels.
    ASSERT_GE(expected.size(), 5u);
    EXPECT_GT(expected[1], 0);
}

TEST_F(DensityMapObjectsLuaTest, ReportsNameTheChunkLineAndFilterFaultsPrintTheCallStack)
{
    Fixture fixture;
    test::LogCapture log;
    const std::string chunk = "local m = dmModifier(" + std::to_string(fixture.plain->getId()) + ", 0, 4)\n" +
                              "local bad = dmModifier(2147483000)\n"
                              "local f = dmFilter('x')\n"
                              "r = select('#', dmGet(m, 7))\n"
                              "local a = dmFilter(" + std::to_string(fixture.typed->getId()) + ", 0, 1)\n" +
                              "local b = dmFilter(" + std::to_string(fixture.typed->getId()) + ", 1, 1)\n" +
                              "local c = dmFilter(" + std::to_string(fixture.bits->getId()) + ", 0, 1)\n" +
                              "r2 = select('#', dmGet(m, a, b, c))\n";
    ASSERT_TRUE(run(chunk, "sites.lua"));
    // The two refused resets log a message and a site line each; the two refused filter setups log
    // one error each and put their site into the call stack: 2 * 2 + 2 = 6.
    ASSERT_EQ(log.errors.size(), 6u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: invalid entity id 2147483000.\n");
    // The script system names its chunks "=<name>".
    EXPECT_EQ(log.errors[1], "DensityMapModifier: called from =sites.lua (2)\n");
    EXPECT_EQ(log.errors[2], "Error: Invalid object parameter in DensityMapFilter.\n");
    EXPECT_EQ(log.errors[3], "DensityMapFilter: called from =sites.lua (3)\n");
    EXPECT_EQ(log.errors[4], "Error: Supplied object to 'DensityMapModifier:executeGet' is not a valid "
                             "DensityMapFilter.\n");
    EXPECT_EQ(log.errors[5], "Error: Filter setup for 'DensityMapModifier:executeGet' is too complex.\n");
    // Each refused filter setup is followed by the call stack, naming the line.
    std::vector<std::string> stacks;
    // Keeps the entries that begin with the call stack heading, because other messages may be
    // logged as infos too.
    for (const std::string& info : log.infos)
        if (info.rfind("LUA call stack:\n", 0) == 0)
            stacks.push_back(info);
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_NE(stacks[0].find("sites.lua (4)"), std::string::npos) << stacks[0];
    EXPECT_NE(stacks[1].find("sites.lua (8)"), std::string::npos) << stacks[1];
    // select('#') counted the results: a refused executeGet gives none, not three zeros.
    EXPECT_EQ(number("r"), 0.0);
    EXPECT_EQ(number("r2"), 0.0);
}
} // namespace
