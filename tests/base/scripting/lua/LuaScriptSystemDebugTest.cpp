#include "base/scripting/lua/LuaScriptSystem.h"

#include "tests/base/scripting/lua/LuaDebugTestSupport.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
using test::DebugAction;
using test::LuaDebugTest;
using test::makeStringPath;

// Lines are 0-based, as the debugger counts them.
const char SteppingChunk[] = "local function f()\n" // 0
                             "  local a = 1\n"      // 1
                             "  return a\n"         // 2
                             "end\n"                // 3
                             "local x = f()\n"      // 4
                             "local y = 2\n"        // 5
                             "y = y + x\n";         // 6

DebugAction command(void (ScriptDebugInterface::*operation)())
{
    return [operation](ScriptDebugInterface& debug) { (debug.*operation)(); };
}

using LuaScriptSystemDebugStepTest = LuaDebugTest;

TEST_F(LuaScriptSystemDebugStepTest, StepsStopWhereTheirDepthAllows)
{
    struct Case
    {
        const char* name;
        int32_t breakpointLine;
        std::vector<DebugAction> actions;
        std::vector<int32_t> stops;
    };
    const Case cases[] = {
        {"over a call stays in the caller", 4, {command(&ScriptDebugInterface::stepOver)}, {4, 5}},
        {"into a call enters it", 4, {command(&ScriptDebugInterface::stepInto)}, {4, 1}},
        // Returning into the calling line is no new line event: the caller's next line is.
        {"over the last line returns to the caller", 2, {command(&ScriptDebugInterface::stepOver)}, {2, 5}},
        {"out of a function stops in the caller", 1, {command(&ScriptDebugInterface::stepOut)}, {1, 5}},
        {"out at depth one does not stop by itself", 5, {command(&ScriptDebugInterface::stepOut)}, {5}},
        {"pause stops at the next line", 5, {command(&ScriptDebugInterface::pauseExecution)}, {5, 6}},
        {"continue clears a step", 4,
         {command(&ScriptDebugInterface::stepInto), command(&ScriptDebugInterface::continueExecution)}, {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        system->setBreakpoint(lineBreakpoint(1, c.breakpointLine));
        ASSERT_TRUE(runDebugged(SteppingChunk, c.actions));
        EXPECT_EQ(listener->breakLines(), c.stops);
        EXPECT_EQ(number("y"), 0.0); // locals only: the chunk ran to its end
        EXPECT_FALSE(system->isPaused());
    }
}

TEST_F(LuaScriptSystemDebugStepTest, DetachWhilePausedResumesAndTheHookGoes)
{
    system->setBreakpoint(lineBreakpoint(1, 4));
    system->setBreakpoint(lineBreakpoint(2, 6));
    EXPECT_NE(lua_gethook(state()), nullptr);
    ASSERT_TRUE(runDebugged(SteppingChunk, {command(&ScriptDebugInterface::detachDebugger)}));
    EXPECT_EQ(listener->breakLines(), std::vector<int32_t>{4});
    EXPECT_EQ(lua_gethook(state()), nullptr);
}

TEST_F(LuaScriptSystemDebugStepTest, DetachedFromTheServiceThreadNothingStops)
{
    system->setBreakpoint(lineBreakpoint(1, 0));
    system->pauseExecution();
    // The hook stays until the script thread's next line: that line must not wait for ever.
    std::thread service([this] { system->setDebugListener(nullptr); });
    service.join();
    ASSERT_TRUE(run(SteppingChunk, "dbg"));
    EXPECT_TRUE(listener->breaks.empty());
    EXPECT_EQ(lua_gethook(state()), nullptr);
}

TEST_F(LuaScriptSystemDebugStepTest, BreakNamesTheChunkAndSendsTheStack)
{
    system->setBreakpoint(lineBreakpoint(1, 1));
    ASSERT_TRUE(runDebugged(SteppingChunk, {}));
    ASSERT_EQ(listener->breaks.size(), 1u);
    const test::RecordedBreak& stop = listener->breaks[0];
    EXPECT_EQ(stop.source, "dbg");
    ASSERT_EQ(stop.stack.size(), 2u);
    EXPECT_EQ(stop.stack[0].sourceKind, ScriptDebugValue::SourceFile);
    EXPECT_EQ(stop.stack[0].source, "dbg");
    EXPECT_EQ(stop.stack[0].currentLine, 1);
    EXPECT_EQ(stop.stack[0].firstLine, 0);
    EXPECT_EQ(stop.stack[0].functionName, "f");
    EXPECT_EQ(stop.stack[1].currentLine, 4);
}

// Calls its one argument, as engine functions that take callbacks do.
int callBack(lua_State* state)
{
    lua_pushvalue(state, 1);
    lua_call(state, 0, 0);
    return 0;
}

TEST_F(LuaScriptSystemDebugStepTest, NativeLevelHasItsRegisteredName)
{
    system->registerFunction(callBack, "callBack");
    system->setBreakpoint(lineBreakpoint(1, 1));
    ASSERT_TRUE(runDebugged("local function inner()\n"
                            "  local q = 1\n"
                            "end\n"
                            "callBack(inner)\n",
                            {}));
    ASSERT_EQ(listener->breaks.size(), 1u);
    const std::vector<ScriptDebugStackEntry>& stack = listener->breaks[0].stack;
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[1].sourceKind, ScriptDebugValue::SourceNative);
    EXPECT_EQ(stack[1].source, "callBack");
    EXPECT_EQ(stack[1].currentLine, -2);
    EXPECT_EQ(stack[1].firstLine, -1);
    EXPECT_EQ(stack[2].currentLine, 3);
}

using LuaScriptSystemBreakpointTest = LuaDebugTest;

const char LoopChunk[] = "hits = 0\n"               // 0
                         "for i = 1, 6 do\n"        // 1
                         "  hits = hits + 1\n"      // 2
                         "end\n";                   // 3

// Reads the loop variable, then lets the scripts go on.
DebugAction watchI()
{
    return [](ScriptDebugInterface& debug) {
        const ScriptDebugKey path = ScriptDebugKey::makeString("i");
        debug.requestWatchValues(0, 1, &path, 0);
        ScriptDebugKey copy = path;
        ScriptDebugKey::free(copy);
        debug.continueExecution();
    };
}

TEST_F(LuaScriptSystemBreakpointTest, HitCountsAndConditionsDecideTheStop)
{
    struct Case
    {
        const char* name;
        int32_t hitOperator;
        int32_t hitTarget;
        const char* conditionGlobal;
        int32_t conditionOperator;
        double conditionValue;
        std::vector<double> stopsAt;
    };
    const Case cases[] = {
        {"no condition", 0, 0, nullptr, 0, 0, {1, 2, 3, 4, 5, 6}},
        {"third pass and later", ScriptDebugValue::OperatorGreaterOrEqual, 3, nullptr, 0, 0, {3, 4, 5, 6}},
        {"third pass only", ScriptDebugValue::OperatorEqual, 3, nullptr, 0, 0, {3}},
        {"before the third pass", ScriptDebugValue::OperatorLess, 3, nullptr, 0, 0, {1, 2}},
        {"unknown operator", 9, 3, nullptr, 0, 0, {}},
        {"missing global never stops", 0, 0, "missingGlobal", ScriptDebugValue::OperatorNotEqual, 1, {}},
        {"condition on a local", 0, 0, "i", ScriptDebugValue::OperatorGreater, 4, {5, 6}},
        {"condition then hit count", ScriptDebugValue::OperatorEqual, 2, "i", ScriptDebugValue::OperatorGreater,
         2, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ScriptDebugBreakpoint breakpoint = lineBreakpoint(7, 2);
        breakpoint.hitCountOperator = c.hitOperator;
        breakpoint.hitCountTarget = c.hitTarget;
        if (c.conditionGlobal != nullptr) {
            breakpoint.conditionPath = ScriptDebugKey::makeString(c.conditionGlobal);
            breakpoint.conditionOperator = c.conditionOperator;
            breakpoint.conditionValue = ScriptDebugValue::makeNumber(c.conditionValue);
        }
        system->setBreakpoint(breakpoint);
        ScriptDebugKey::free(breakpoint.conditionPath);
        ASSERT_TRUE(runDebugged(LoopChunk, std::vector<DebugAction>(8, watchI())));
        std::vector<double> seen;
        for (const auto& answers : listener->watches) {
            ASSERT_EQ(answers.size(), 1u);
            ASSERT_EQ(answers[0].value.kind, ScriptDebugValue::NumberValue);
            seen.push_back(answers[0].value.payload.number);
        }
        EXPECT_EQ(seen, c.stopsAt);
        EXPECT_EQ(number("hits"), 6.0);
    }
}

TEST_F(LuaScriptSystemBreakpointTest, DataBreakpointsStopAfterAChange)
{
    ASSERT_TRUE(run("watched = 1 t = {1, 2}"));
    test::setDataBreakpoint(*system, 1, ScriptDebugKey::makeString("watched"));
    test::setDataBreakpoint(*system, 2, makeStringPath({"t"}));
    ASSERT_TRUE(runDebugged("watched = 1\n" // 0: the same number
                            "local a = 0\n" // 1
                            "watched = 5\n" // 2: a new one
                            "local b = 0\n" // 3: stop
                            "t[1] = 9\n"    // 4: a value inside
                            "local c = 0\n" // 5
                            "t[3] = 1\n"    // 6: the count changes
                            "local d = 0\n" // 7: stop
                            "local e = 0\n",
                            {}));
    EXPECT_EQ(listener->breakLines(), (std::vector<int32_t>{3, 7}));
}

TEST_F(LuaScriptSystemBreakpointTest, DataBreakpointFromTheServiceThreadReadsOnTheScriptThread)
{
    ASSERT_TRUE(run("constant = 3"));
    std::thread service([this] { test::setDataBreakpoint(*system, 4, ScriptDebugKey::makeString("constant")); });
    service.join();
    // The first reading (3) is taken at the first line, so an unchanged value does not stop.
    ASSERT_TRUE(runDebugged("local a = 0\n"
                            "constant = 4\n"
                            "local b = 0\n",
                            {}));
    EXPECT_EQ(listener->breakLines(), std::vector<int32_t>{2});
}

TEST_F(LuaScriptSystemBreakpointTest, AttachingWithTheHookDropsBreakpointsAndRemoveFindsIds)
{
    system->setBreakpoint(lineBreakpoint(3, 5));
    system->setDebugListener(listener.get());
    ASSERT_TRUE(runDebugged(SteppingChunk, {}));
    EXPECT_TRUE(listener->breaks.empty());

    system->setBreakpoint(lineBreakpoint(4, 5));
    system->setBreakpoint(lineBreakpoint(5, 6));
    system->removeBreakpoint(4);
    system->removeBreakpoint(99); // unknown: nothing
    ASSERT_TRUE(runDebugged(SteppingChunk, {}));
    EXPECT_EQ(listener->breakLines(), std::vector<int32_t>{6});
}
} // namespace
