/*
 * Checks the engine's script function list in two ways: by replaying its steps into a recorder,
 * and by running Lua chunks in a script system that has both lists registered. The two data tests
 * need no Lua state and compare names, counts, owners and order. The fixture tests set Lua globals
 * through run() and read them back with text(), number() or isTrue(). Script timers advance only
 * by the milliseconds passed to TimerManager::update(), whereas interval timers are measured
 * against real time. The last test runs in a child process, because it depends on the first ids
 * that a process hands out.
 */
#include "engine/app/EngineScriptInterfaceList.h"

#include "engine/app/ScriptInterfaceList.h"
#include "engine/app/TimerManager.h"
#include "engine/app/TimerScriptFunctions.h"

#include "base/os/TimeUtil.h"
#include "base/thread/Thread.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/engine/app/ScriptInterfaceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Turns each registration call into one line of text, so a test can find a step by its whole
// string and compare order by index. The first word tells the kind of call apart: a table and a
// function of the same name give different lines.
class RecordingRegistrar : public ScriptInterfaceList::Registrar
{
public:
    void registerFunction(LuaScriptSystem::NativeFunction, const char* name) override
    {
        steps.push_back(std::string("function ") + name);
    }
    void registerClass(const char* name, const char*, LuaScriptSystem::NativeFunction constructor,
                       LuaScriptSystem::NativeFunction) override
    {
        // A constant table is announced through registerClass with a null constructor; a step that
        // brings a constructor fails here.
        EXPECT_EQ(constructor, nullptr);
        steps.push_back(std::string("table ") + name);
    }
    void beginTable(const char* name) override { steps.push_back(std::string("begin ") + name); }
    void registerMethod(LuaScriptSystem::NativeFunction, const char* name) override
    {
        steps.push_back(std::string("method ") + name);
    }
    void registerIntConstant(int32_t value, const char* name) override
    {
        // The value goes into the text, so one comparison with "int DEPTH=15" checks name, value
        // and place together.
        steps.push_back(std::string("int ") + name + "=" + std::to_string(value));
    }
    void registerFloatConstant(const char* name, float) override { steps.push_back(std::string("float ") + name); }
    void endTable() override { steps.push_back("end"); }

    // One entry per call, in call order; beginTable and endTable have entries too, which matters
    // for offsets inside a table.
    std::vector<std::string> steps;
};

using apptest::functionNamesOf;

// A script system with both lists registered, as after start-up, and the script timers
// ended before the system goes.
class EngineScriptTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        test::LuaSystemTest::SetUp();
        // The call without arguments brings the list that holds addTimer and removeTimer; the
        // second call adds the engine's own list.
        ScriptInterfaceList::registerScriptFunctions();
        ScriptInterfaceList::registerScriptFunctions(EngineScriptInterfaceList::getSteps());
    }
    void TearDown() override
    {
        // The timer manager is reached through getInstance() and is not owned by the fixture, so
        // timers a test left behind would otherwise still be pending when the next test calls
        // update().
        TimerScriptFunctions::removeAllTimers();
        test::LuaSystemTest::TearDown();
    }

    // Evaluates a Lua expression and returns it as text by way of the global __text. The inner
    // parentheses cut the expression to exactly one value, so a function that returns nothing
    // gives "nil" instead of making tostring() fail for want of an argument.
    std::string text(const std::string& expression)
    {
        // A chunk that fails gives "<error>", which no expected text in these tests equals, so the
        // comparison fails and shows it.
        if (!run("__text = tostring((" + expression + "))"))
            return "<error>";
        lua_getfield(state(), LUA_GLOBALSINDEX, "__text");
        // The characters are copied into value before the pop, since Lua guarantees the pointer
        // only while the string is on the stack.
        std::string value = lua_tostring(state(), -1) != nullptr ? lua_tostring(state(), -1) : "<nil>";
        lua_pop(state(), 1);
        return value;
    }
};

// Sets the time zone for one scope.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // Unset and empty are different states of TZ, so the flag is kept apart from the text. The
        // text is copied below because a later setenv() may invalidate the pointer from getenv().
        m_hadOld = old != nullptr;
        if (m_hadOld)
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ at once; localtime_r, for one, is not required to
        // read the variable again by itself.
        tzset();
    }
    // Puts back the earlier value, or removes TZ if there was none, and calls tzset() again so
    // later tests do not go on in this zone.
    ~TimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};
} // namespace

TEST(EngineScriptInterfaceListDataTest, TheListHoldsTheEngineFunctionsOnceInOrderWithFiveTables)
{
    const std::vector<std::string> names = functionNamesOf(EngineScriptInterfaceList::getSteps());
    // Asserted rather than expected, because names[53] below would read past the end of a much
    // shorter list.
    ASSERT_EQ(names.size(), 153u);
    EXPECT_EQ(names.front(), "source");
    // Pins a place in the middle: adding or removing a function anywhere before it shifts the
    // index, even if the first and last names stay the same.
    EXPECT_EQ(names[53], "setStereoRendering");
    EXPECT_EQ(names.back(), "getEngineState");
    const std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    // Both lists register into the same Lua globals, so a shared name would leave just one of the
    // two functions reachable.
    for (const std::string& world : functionNamesOf(ScriptInterfaceList::getSteps()))
        EXPECT_EQ(unique.count(world), 0u) << world << " is in both lists";

    std::vector<std::string> tables;
    std::map<ScriptInterfaceStep::Owner, uint32_t> perOwner;
    for (const ScriptInterfaceStep& step : EngineScriptInterfaceList::getSteps()) {
        if (step.kind == ScriptInterfaceStep::ConstantTable) {
            tables.emplace_back(step.name);
            continue;
        }
        ASSERT_EQ(step.kind, ScriptInterfaceStep::FunctionArea);
        // Counts are summed because one owner's functions may be spread over several steps, for
        // instance with a constant table between them.
        perOwner[step.owner] += step.count;
        // A function has either both an entry and a declaration or neither of them; one without
        // the other fails with the function's name.
        for (uint32_t i = 0; i < step.count; ++i)
            EXPECT_EQ(step.functions[i].entry == nullptr, step.functions[i].declaration == nullptr)
                << step.functions[i].name;
    }
    EXPECT_EQ(tables, (std::vector<std::string>{"TerrainLoadFlags", "Store", "PresenceModes", "DebugRendering",
                                                "GamepadCategories"}));
    // These eight counts add up to the 153 asserted above (39 + 27 + 35 + 9 + 14 + 9 + 2 + 18), so
    // a new function changes both places.
    const std::map<ScriptInterfaceStep::Owner, uint32_t> expected = {
        {ScriptInterfaceStep::ScreenModesAndSettings, 39}, {ScriptInterfaceStep::EngineControl, 27},
        {ScriptInterfaceStep::InputAndHeadTracking, 35},   {ScriptInterfaceStep::FilesAndDirectories, 9},
        {ScriptInterfaceStep::SystemInformation, 14},      {ScriptInterfaceStep::DatesAndTimers, 9},
        {ScriptInterfaceStep::ConsoleCommands, 2},         {ScriptInterfaceStep::StorePresenceAndAds, 18}};
    EXPECT_EQ(perOwner, expected);
}

// The order of the registration: the tables sit between the function groups, each table
// with its constants in order; only functions with bodies are registered.
TEST(EngineScriptInterfaceListDataTest, RegistrationFollowsTheListAndSkipsMissingBodies)
{
    RecordingRegistrar recorder;
    ScriptInterfaceList::registerSteps(recorder, EngineScriptInterfaceList::getSteps());
    // Gives the index of a step. A missing step fails with its name and yields the number of steps
    // as its index, so the order comparisons can still run.
    auto at = [&](const std::string& step) {
        auto it = std::find(recorder.steps.begin(), recorder.steps.end(), step);
        EXPECT_NE(it, recorder.steps.end()) << step;
        return it - recorder.steps.begin();
    };
    // A sample of the list, not all of it. Only neighbours are compared below, but together the
    // pairs fix the order of the whole sample.
    const std::vector<std::string> order = {
        "function source",        "function setLanguage",       "function setBrightnessNits",
        "function updateLoadingBar", "function setGamepadDefaultDeadzone", "function enableDevelopmentControls",
        "function setCurrentMasterVolume", "function setTerrainLoadDirectory", "table TerrainLoadFlags",
        "function setStereoRendering", "function setCaption", "function getDate", "function getShaderTimeSec",
        "function addConsoleCommand", "function removeConsoleCommand", "table Store",
        "function startFrameRepeatMode", "function setWindowFocus", "table PresenceModes", "table DebugRendering",
        "function getDebugRenderingMode", "function setDebugRenderingMode", "table GamepadCategories",
        "function getEngineRevision", "function getEngineState"};
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
    size_t functions = 0;
    // rfind with position 0 matches only at the start of the string, so this counts function steps
    // and leaves out tables, constants and methods.
    for (const std::string& step : recorder.steps)
        functions += step.rfind("function ", 0) == 0 ? 1 : 0;
    // Every one of the 153 has its body now.
    EXPECT_EQ(functions, 153u);
    for (const char* present : {"function getKeyName", "function copyFile", "function getGPUName",
                                "function storeGetOnlineState", "function getGamepadCategory"})
        EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), present), 1) << present;
    EXPECT_LT(at("function centerHeadTracking"), at("function setCaption"));
    EXPECT_LT(at("function storeRequestCloseBuyPage"), at("table Store"));
    EXPECT_LT(at("table Store"), at("function showUserProfile"));
    EXPECT_LT(at("function setPresenceMode"), at("function startFrameRepeatMode"));
    EXPECT_LT(at("table GamepadCategories"), at("function getGamepadCategory"));
    // DebugRendering keeps its listed order, 15 and 16 before 14.
    const auto debug = recorder.steps.begin() + at("begin DebugRendering");
    // Offsets count from the "begin" entry at 0, so the table's 17 constants take offsets 1 to 17
    // and "end" follows at 18. MIP_LEVELS has the value 14 but stands last, at offset 17.
    EXPECT_EQ(*(debug + 15), "int DEPTH=15");
    EXPECT_EQ(*(debug + 16), "int DEPTH_SCALED=16");
    EXPECT_EQ(*(debug + 17), "int MIP_LEVELS=14");
    EXPECT_EQ(*(debug + 18), "end");
}

TEST_F(EngineScriptTest, ConstantTablesHoldExactlyTheirValues)
{
    // The chunk compares in both directions: each expected key must have its value, and a key that
    // is not expected is reported as extra. A mismatch leaves its name in bad, which stays nil
    // otherwise. GAME_DEFAULT is the sum of the nine flags, 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 +
    // 256 = 511. Store holds two separate runs of numbers that overlap, so STORE_ACTIVE and
    // STORE_ONLINE are both 2.
    const char* check = R"(
        local expected = {
            TerrainLoadFlags = {TEXTURE_CACHE = 1, LOD_TEXTURE_CACHE = 2, NORMAL_MAP_CACHE = 4, OCCLUDER_CACHE = 8,
                DENSITY_MAPS_USE_LOAD_DIR = 16, TEXTURE_CACHE_USE_LOAD_DIR = 64, HEIGHT_MAP_USE_LOAD_DIR = 32,
                NORMAL_MAP_CACHE_USE_LOAD_DIR = 128, OCCLUDER_CACHE_USE_LOAD_DIR = 256, GAME_DEFAULT = 511},
            Store = {STORE_NONE = 0, STORE_CLOSED = 1, STORE_ACTIVE = 2, STORE_COMPLETE = 3, STORE_ABORT = 4,
                STORE_ERROR = 5, STORE_OFFLINE = 0, STORE_GOING_ONLINE = 1, STORE_ONLINE = 2, STORE_NETFAIL = 3,
                STORE_AGE_RESTRICTED = 4},
            PresenceModes = {PRESENCE_IDLE = 0, PRESENCE_CAREER = 1, PRESENCE_TUTORIAL = 2,
                PRESENCE_MULTIPLAYER = 3, PRESENCE_MULTIPLAYER_ALONE = 4},
            DebugRendering = {NONE = 0, ALPHA = 1, PARALLAX = 2, ALBEDO = 3, NORMALS = 4, SMOOTHNESS = 5,
                METALNESS = 6, AMBIENT_OCCLUSION = 7, SPECULAR_OCCLUSION = 8, DIFFUSE_LIGHTING = 9,
                SPECULAR_LIGHTING = 10, INDIRECT_LIGHTING = 11, LIGHT_GRID = 12, SHADOW_SPLITS = 13, DEPTH = 15,
                DEPTH_SCALED = 16, MIP_LEVELS = 14},
            GamepadCategories = {CATEGORY_UNKNOWN = 0, CATEGORY_WHEEL = 2, CATEGORY_JOYSTICK = 3,
                CATEGORY_GAMEPAD = 1, CATEGORY_FARMWHEEL = 4, CATEGORY_FARMSIDEPANEL = 5},
        }
        bad = nil
        for tableName, constants in pairs(expected) do
            local actual = _G[tableName]
            if type(actual) ~= "table" then bad = tableName break end
            for key, value in pairs(constants) do
                if actual[key] ~= value then bad = tableName .. "." .. key break end
            end
            for key in pairs(actual) do
                if constants[key] == nil then bad = tableName .. "." .. tostring(key) .. " is extra" break end
            end
        end
    )";
    ASSERT_TRUE(run(check));
    EXPECT_TRUE(isTrue("bad == nil")) << text("bad");
    EXPECT_TRUE(isTrue("TerrainLoadFlags.GAME_DEFAULT == 511 and Store.STORE_ONLINE == 2 and Store.STORE_ACTIVE == 2"));
    EXPECT_TRUE(isTrue("DebugRendering.MIP_LEVELS == 14 and GamepadCategories.CATEGORY_GAMEPAD == 1"));
}

TEST_F(EngineScriptTest, OnlyFunctionsWithBodiesExistInTheState)
{
    // Walks the same list that SetUp() registered. A function without an entry must be plain nil
    // in Lua, so that scripts can test for it.
    for (const ScriptInterfaceStep& step : EngineScriptInterfaceList::getSteps()) {
        if (step.kind != ScriptInterfaceStep::FunctionArea)
            continue;
        for (uint32_t i = 0; i < step.count; ++i) {
            lua_getfield(state(), LUA_GLOBALSINDEX, step.functions[i].name);
            EXPECT_EQ(lua_type(state(), -1), step.functions[i].entry != nullptr ? LUA_TFUNCTION : LUA_TNIL)
                << step.functions[i].name;
            // Each lookup is popped again; Lua promises only a small number of free stack slots,
            // fewer than the functions looked up here.
            lua_pop(state(), 1);
        }
    }
}

// Dates in local time, checked against Python's time module in the same zone: the hour's
// start with rounding, a day later with an offset, for a summer and a winter date (the
// daylight-saving flag is the date's own, whatever the season now).
TEST_F(EngineScriptTest, DatesMatchPythonInUtcAndInADaylightSavingZone)
{
    struct Date
    {
        int year, month, day, hour, minute, second;
    };
    // A summer date, a winter date, and the last second of a leap day, where one day's offset
    // crosses into March.
    const Date dates[] = {{2021, 7, 15, 14, 37, 42}, {2021, 1, 10, 8, 5, 9}, {2020, 2, 29, 23, 59, 59}};
    const char* format = "%Y-%m-%d %H:%M:%S %z";
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        // Lives for one turn of the loop, so the mktime and strftime calls in this process use the
        // zone that the Python child gets through TZ.
        TimeZone scope(zone);
        for (const Date& d : dates) {
            // For 2021-07-15 14:37:42, {0, 3600} gives 14:00:00 the same day, {86400, 3600} gives
            // 14:00:00 on the 16th, and {0, 0} leaves the time as it is.
            for (const auto& [offset, rounding] : std::vector<std::pair<int, int>>{{0, 3600}, {86400, 3600}, {0, 0}}) {
                char args[160];
                snprintf(args, sizeof(args), "%d, %d, %d, %d, %d, %d, %d, %d", d.year, d.month, d.day, d.hour,
                         d.minute, d.second, offset, rounding);
                // Python rounds down first and adds the offset afterwards. A rounding below 1 is
                // skipped, which also avoids dividing by zero, and the final -1 lets mktime work
                // out daylight saving from the date.
                const std::string script =
                    std::string("import time; t = int(time.mktime((") + std::to_string(d.year) + "," +
                    std::to_string(d.month) + "," + std::to_string(d.day) + "," + std::to_string(d.hour) + "," +
                    std::to_string(d.minute) + "," + std::to_string(d.second) + ",0,0,-1))); r = " +
                    std::to_string(rounding) + "; t = t // r * r if r >= 1 else t; t += " + std::to_string(offset) +
                    "; print(time.strftime('" + format + "', time.localtime(t)), end='')";
                const std::string expected =
                    test::runCommand(std::string("TZ=") + zone + " " + test::python() + " -c \"" + script + "\"");
                EXPECT_EQ(text(std::string("getDateAt('") + format + "', " + args + ")"), expected)
                    << zone << " " << args;
            }
        }
        // One minute apart, the later first.
        EXPECT_EQ(text("getDateDiffSeconds(2021, 3, 28, 1, 0, 30, 2021, 3, 28, 0, 59, 30)"), "60");
        const time_t now = time(nullptr);
        char year[16];
        strftime(year, sizeof(year), "%Y", localtime(&now));
        EXPECT_EQ(text("getDate('%Y')"), year);
    }
}

TEST_F(EngineScriptTest, DateTextsOfSixtyFourBytesOrMoreAreEmpty)
{
    const std::string fits = std::string(60, 'x') + "%Y"; // 64 bytes
    // 59 letters and a four-digit year make 63 characters, the longest text that comes back. One
    // more letter makes 64, and the result is empty rather than cut short.
    EXPECT_EQ(text("string.len(getDateAt('" + std::string(59, 'x') + "%Y', 2020, 1, 1, 0, 0, 0, 0, 0))"), "63");
    EXPECT_EQ(text("getDateAt('" + fits + "', 2020, 1, 1, 0, 0, 0, 0, 0)"), "");
    EXPECT_EQ(text("getDate('" + std::string(200, 'y') + "')"), "");
    // Years far outside the calendar's fields give a text, not undefined arithmetic.
    EXPECT_EQ(text("type(getDateAt('%Y', -2147483648, -2147483648, 1, 0, 0, 0, 0, 0))"), "string");
    // Capturing starts here, so warnings[0] below is the message of the next call.
    test::LogCapture log;
    EXPECT_EQ(text("getDateAt('%Y', 2020)"), "nil");
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_NE(log.warnings[0].find("Warning (script): Function 'getDateAt' called with invalid number of arguments."),
              std::string::npos);
    log.clear();
    // A wrong type is logged as info, whereas a wrong number of arguments is a warning. The 5 is
    // refused although Lua itself could turn a number into a string.
    EXPECT_EQ(text("getDate(5)"), "nil");
    EXPECT_TRUE(std::any_of(log.infos.begin(), log.infos.end(), [](const std::string& line) {
        return line.find("Warning (script): 'getDate': Argument 1 has wrong type. Expected: String") == 0;
    }));
}

TEST_F(EngineScriptTest, SixteenIntervalTimersThenMinusOne)
{
    test::LogCapture log;
    // Slots are handed out from 0 upwards, so opened[1] is 0 and opened[16] is 15. No error may
    // appear until the seventeenth open, which returns -1.
    ASSERT_TRUE(run("opened = {} for i = 1, 16 do opened[i] = openIntervalTimer() end"));
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(text("opened[" + std::to_string(i) + "]"), std::to_string(i - 1));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(text("openIntervalTimer()"), "-1");
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: No more interval timers\n"}));
    log.clear();
    // With slot 3 the only free one, the next open must return 3.
    ASSERT_TRUE(run("closeIntervalTimer(3)"));
    EXPECT_EQ(text("openIntervalTimer()"), "3");
    // One past the last slot, and the -1 that a failed open returns: both are reported without
    // stopping the script.
    ASSERT_TRUE(run("closeIntervalTimer(16) closeIntervalTimer(-1)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Bad interval timer index 16\n",
                                                    "Error: Bad interval timer index -1\n"}));
    // Gives all sixteen slots back and leaves slot 5 closed for the read below.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(run("closeIntervalTimer(" + std::to_string(i) + ")"));
    // The read below may differ from the engine time by 50 ms, or by a thousandth of that time
    // once it exceeds 50 seconds: at 200 s the allowance is 200 ms.
    log.clear();
    // A closed slot reads the engine time instead of a duration, with the message.
    EXPECT_TRUE(isTrue("math.abs(readIntervalTimerMs(5) - getTimeSec() * 1000) <= math.max(50, getTimeSec())"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Bad interval timer index 5\n"}));
}

TEST_F(EngineScriptTest, AnIntervalTimerMeasuresMilliseconds)
{
    ASSERT_TRUE(run("timer = openIntervalTimer() first = readIntervalTimerMs(timer)"));
    Thread::sleepMicroseconds(50000);
    ASSERT_TRUE(run("second = readIntervalTimerMs(timer) closeIntervalTimer(timer)"));
    EXPECT_LT(number("first"), 10.0);
    // The sleep lasts at least 50 ms, which gives the lower bound; the wide upper bound leaves
    // room for a busy machine.
    EXPECT_GE(number("second"), 50.0);
    EXPECT_LT(number("second"), 250.0);
    EXPECT_TRUE(isTrue("math.abs(getTime() - " + std::to_string(TimeUtil::getTime()) + ") <= 1"));
    EXPECT_TRUE(isTrue("type(getShaderTimeSec()) == 'number' and getShaderTimeSec() >= 0"));
}

// Script timers on the engine's timer manager, driven here by hand.
TEST_F(EngineScriptTest, ATimerThatReturnsTrueFiresEachIntervalAndOthersFireOnce)
{
    TimerManager& timers = TimerManager::getInstance();
    ASSERT_TRUE(run(R"(
        calls = {every = 0, zero = 0, once = 0}
        function every() calls.every = calls.every + 1 return true end
        function zero() calls.zero = calls.zero + 1 return true end
        function once() calls.once = calls.once + 1 end
        everyId = addTimer(100, "every")
        zeroId = addTimer(0, "zero")
        onceId = addTimer(30, "once")
    )"));
    // Compared with each other and not with fixed numbers, because the id counter runs on through
    // earlier tests in the same process.
    EXPECT_TRUE(isTrue("zeroId == everyId + 1 and onceId == zeroId + 1"));
    // Six updates of 50 ms make 300 ms. The 100 ms timer fires at 100, 200 and 300, the zero timer
    // fires in each update, and the 30 ms timer fires in the first update and ends because its
    // function returns nothing.
    for (int i = 0; i < 6; ++i)
        timers.update(50.0f);
    EXPECT_TRUE(isTrue("calls.every == 3")) << text("calls.every");
    EXPECT_TRUE(isTrue("calls.zero == 6")) << text("calls.zero");
    EXPECT_TRUE(isTrue("calls.once == 1")) << text("calls.once");
    test::LogCapture log;
    // A timer that has fired for the last time is already gone, so removing it again is an error
    // that names the id.
    ASSERT_TRUE(run("removeTimer(onceId)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Invalid timer id " + text("onceId") + ".\n"}));
    log.clear();
    ASSERT_TRUE(run("removeTimer(everyId) removeTimer(zeroId)"));
    EXPECT_TRUE(log.errors.empty());
    // Long enough for both removed timers to have been due, yet the counts must stay as they were.
    timers.update(500.0f);
    EXPECT_TRUE(isTrue("calls.every == 3 and calls.zero == 6"));
    EXPECT_EQ(TimerScriptFunctions::getNumTimers(), 0u);
}

TEST_F(EngineScriptTest, SetTimerTimeKeepsThePendingDueAndChangesTheNextInterval)
{
    TimerManager& timers = TimerManager::getInstance();
    // The timer is due at 100 ms when its interval becomes 10. Changing an id that does not exist
    // must not make the chunk fail.
    ASSERT_TRUE(run(R"(
        fired = 0
        function tick() fired = fired + 1 return true end
        id = addTimer(100, "tick")
        setTimerTime(id, 10)
        setTimerTime(id + 1000, 5)
    )"));
    // At 60 ms nothing fires although the new interval is 10, since the due time of 100 stands.
    // The next 40 ms reach it, and from there the new interval applies, so 10 more fire it again.
    timers.update(60.0f);
    EXPECT_EQ(number("fired"), 0.0);
    timers.update(40.0f);
    EXPECT_EQ(number("fired"), 1.0);
    timers.update(10.0f);
    EXPECT_EQ(number("fired"), 2.0);
}

TEST_F(EngineScriptTest, TimerTargetsAreSelfAndNamesMayNameATableFunction)
{
    TimerManager& timers = TimerManager::getInstance();
    // A table given as third argument becomes self. With "holder.onTimer" the table before the dot
    // is self. A plain global gets no arguments, and the target 42, not being a table, is not
    // passed on either, hence "global 0" twice.
    ASSERT_TRUE(run(R"(
        seen = {}
        target = {name = "target"}
        function target:onTimer() seen[#seen + 1] = self.name end
        holder = {name = "holder"}
        function holder.onTimer(self) seen[#seen + 1] = "table " .. self.name end
        function onTimer(...) seen[#seen + 1] = "global " .. select('#', ...) end
        addTimer(0, "onTimer", target)
        addTimer(0, "holder.onTimer")
        addTimer(0, "onTimer")
        addTimer(0, "onTimer", 42)
        addTimer(0, "noSuchFunction")
        addTimer(0, string.rep("n", 600))
    )"));
    test::LogCapture log;
    // All of these timers have interval 0, so one update brings each of them due, and seen shows
    // them in the order they were added.
    timers.update(1.0f);
    EXPECT_EQ(text("table.concat(seen, ',')"), "target,table holder,global 0,global 0");
    // The overlong name is refused by the call, without touching the name's buffer.
    EXPECT_EQ(log.warnings.size(), 1u);
    // None of the functions returns true, and the unknown and overlong names do not stay either,
    // so nothing is left after one update.
    EXPECT_EQ(TimerScriptFunctions::getNumTimers(), 0u);
}

// A timer removed inside a firing is never called again and its listener goes once no call
// of it runs (AddressSanitizer watches the memory).
TEST_F(EngineScriptTest, TimersRemovedInsideAFiringAreNeverCalledAgain)
{
    TimerManager& timers = TimerManager::getInstance();
    // All three are due in the same update. first removes second before its turn and then itself;
    // returning true does not bring it back. third removes itself while it runs.
    ASSERT_TRUE(run(R"(
        calls = {}
        function first()
            calls[#calls + 1] = "first"
            removeTimer(secondId)
            removeTimer(firstId)
            return true
        end
        function second() calls[#calls + 1] = "second" return true end
        function third() calls[#calls + 1] = "third" removeTimer(thirdId) end
        firstId = addTimer(10, "first")
        secondId = addTimer(10, "second")
        thirdId = addTimer(10, "third")
    )"));
    test::LogCapture log;
    timers.update(10.0f);
    timers.update(10.0f);
    timers.update(10.0f);
    EXPECT_EQ(text("table.concat(calls, ',')"), "first,third");
    // Ending a timer that was already removed during its own call must not be reported as an
    // invalid id.
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(TimerScriptFunctions::getNumTimers(), 0u);
    // The script side's count and the manager's pending count are separate, and both must return
    // to zero.
    EXPECT_EQ(timers.getNumPending(), 0u);
}

TEST_F(EngineScriptTest, TimerArgumentsAreCheckedAndTheDisplayIsNeverThere)
{
    test::LogCapture log;
    // The first call has a wrong type and the second too few arguments. Both return nil and add no
    // timer, but only the second logs a warning, which is why exactly one is expected below.
    EXPECT_EQ(text("addTimer('soon', 'f')"), "nil");
    EXPECT_EQ(text("addTimer(10)"), "nil");
    EXPECT_EQ(TimerScriptFunctions::getNumTimers(), 0u);
    EXPECT_EQ(log.warnings.size(), 1u);
    EXPECT_TRUE(std::any_of(log.infos.begin(), log.infos.end(), [](const std::string& line) {
        return line.find("Warning (script): 'addTimer': Argument 1 has wrong type.") == 0;
    }));
    // isUsingHmd() is asked again after getHmdYaw(), so reading the yaw must not change the
    // answer.
    EXPECT_TRUE(isTrue("isUsingHmd() == false and getHmdYaw() == 0 and isUsingHmd() == false"));
    // select('#', ...) counts the results, so this fails if getHmdYaw() returns nothing or more
    // than one value.
    EXPECT_TRUE(isTrue("select('#', getHmdYaw()) == 1"));
}

// The id counter starts at 0 in a fresh process.
TEST(EngineScriptTimerIdTest, TheFirstIdsAreZeroAndOne)
{
    // The threadsafe style starts the test program anew for the child, so the id counter is at its
    // start even if earlier tests in this process added timers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so its result travels by exit code: 0 if both ids match, 3 if
    // not. a is pushed before b and therefore lies at -2. Timers are removed before the system is
    // destroyed, and the empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
            ScriptInterfaceList::registerScriptFunctions();
            const std::string chunk = "function f() end a = addTimer(5, 'f') b = addTimer(5, 'f')";
            bool ok = system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "ids", nullptr, 0);
            lua_State* state = system->getLuaState();
            lua_getfield(state, LUA_GLOBALSINDEX, "a");
            lua_getfield(state, LUA_GLOBALSINDEX, "b");
            ok = ok && lua_tonumber(state, -2) == 0 && lua_tonumber(state, -1) == 1;
            lua_pop(state, 2);
            TimerScriptFunctions::removeAllTimers();
            LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
