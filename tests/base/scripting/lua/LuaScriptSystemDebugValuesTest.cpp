/*
 * Checks what a debugger can read and change while a script is stopped, and what it gets when
 * nothing is stopped. Most tests hand runDebugged or inspect a callback that runs at the stop,
 * sends its requests and lets the script go on; the answers pile up in the listener's vectors and
 * are compared after the run. The last tests look at the Lua state itself: which hook and
 * allocator it carries, and when changed settings reach it while the collector holds it.
 */
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/StdOutLogSink.h"
#include "tests/base/scripting/lua/LuaDebugTestSupport.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
using test::DebugAction;
using test::LuaDebugTest;
using test::makeStringPath;

// Serves tests that need a single stop at no particular place: inspect gets it from a pause
// request instead of a breakpoint, and onlyWatch unpacks an answer that holds exactly one
// variable.
class LuaScriptSystemDebugValuesTest : public LuaDebugTest
{
public:
    // Stops at the first line of the chunk and runs the actions there, then continues.
    bool inspect(const std::string& chunk, std::function<void(ScriptDebugInterface&)> action)
    {
        // Asked for before the chunk starts, the pause stays pending until its first line is
        // reached.
        system->pauseExecution();
        return runDebugged(chunk, {[action](ScriptDebugInterface& debug) {
                               action(debug);
                               // The resume is issued here, so the actions given to inspect
                               // contain none of their own.
                               debug.continueExecution();
                           }});
    }

    const ScriptDebugVariable& onlyWatch(size_t index = 0)
    {
        EXPECT_GT(listener->watches.size(), index);
        EXPECT_EQ(listener->watches[index].size(), 1u);
        // The checks above record a failure but do not return, so tests that read several answers
        // first assert how many arrived.
        return listener->watches[index][0];
    }
};

// Takes over path and frees it once the request is made, so callers pass a freshly made key and do
// not use it again. The id 5 is what the listener later finds in watchIds.
void watch(ScriptDebugInterface& debug, ScriptDebugKey path, int32_t maxDepth)
{
    debug.requestWatchValues(5, 1, &path, maxDepth);
    ScriptDebugKey::free(path);
}

// Takes over path as watch does, but the answer arrives in the listener's globals and skips locals
// of the same name.
void globals(ScriptDebugInterface& debug, ScriptDebugKey path)
{
    debug.requestGlobals(path);
    ScriptDebugKey::free(path);
}

// Takes over path as well. A local is looked for at level 0, the function that is stopped.
void assign(ScriptDebugInterface& debug, ScriptDebugKey path, ScriptDebugValue value, bool isLocal)
{
    ScriptDebugVariable variable{path, value};
    if (isLocal)
        debug.setLocal(0, variable);
    else
        debug.setGlobal(variable);
    // This is the path the caller passed in, now held by variable, so it is freed once and through
    // this name.
    ScriptDebugKey::free(variable.key);
}

TEST_F(LuaScriptSystemDebugValuesTest, TableHoldingItselfIsListedOnce)
{
    ASSERT_TRUE(run("selfy = {} selfy.me = selfy"));
    ASSERT_TRUE(inspect("local z = 0\n", [](ScriptDebugInterface& debug) {
        // With a depth limit of 20 there is plenty of room to descend, so it must be the
        // recognised table that ends the listing, not the limit.
        watch(debug, ScriptDebugKey::makeString("selfy"), 20);
    }));
    const ScriptDebugVariable& answer = onlyWatch();
    EXPECT_EQ(listener->watchIds[0], 5);
    ASSERT_EQ(answer.value.kind, ScriptDebugValue::TableValue);
    ASSERT_EQ(answer.value.payload.count, 1u);
    const ScriptDebugVariable& inner = answer.value.child.entries[0];
    EXPECT_STREQ(inner.key.payload.text, "me");
    EXPECT_EQ(inner.value.kind, ScriptDebugValue::ListedTableValue);
    // Id 0 refers to the outer table, the first one listed in this answer, so the entry points
    // back to it instead of repeating it.
    EXPECT_EQ(inner.value.payload.listingId, 0);
}

TEST_F(LuaScriptSystemDebugValuesTest, LocalsSkipTemporariesAndLoopControl)
{
    system->setBreakpoint(lineBreakpoint(1, 2));
    ASSERT_TRUE(runDebugged("local first = 1\n"
                            "for k = 1, 1 do\n"
                            "  local inner = 'x'\n"
                            "end\n",
                            {[](ScriptDebugInterface& debug) {
                                // The empty key asks for the whole frame, which comes back as one
                                // table value with an entry per variable.
                                debug.requestLocals(0, ScriptDebugKey{});
                                debug.continueExecution();
                            }}));
    ASSERT_EQ(listener->locals.size(), 1u);
    const ScriptDebugValue& value = listener->locals[0].value;
    ASSERT_EQ(value.kind, ScriptDebugValue::TableValue);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < value.payload.count; ++i)
        names.emplace_back(value.child.entries[i].key.payload.text);
    // Lua keeps hidden control variables for the numeric loop in the same frame; they must not
    // show up between first and k.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "k"}));
    EXPECT_EQ(listener->localLevels[0], 0);
}

TEST_F(LuaScriptSystemDebugValuesTest, PathsFindLocalsGlobalsAndListedTables)
{
    // The key inside keyed is itself a table with no name in any variable, so it can only be
    // reached through the reference that a listing hands out.
    ASSERT_TRUE(run("shade = 1 keyed = {} keyed[{inside = 7}] = true nested = {a = {b = 3}}"));
    system->setBreakpoint(lineBreakpoint(1, 1));
    test::RecordingListener& recorded = *listener;
    // Stays -1 if the callback never gets a table key, which the assertion after the run then
    // reports.
    int32_t reference = -1;
    ASSERT_TRUE(runDebugged("local shade = 2\n"
                            "local z = 0\n",
                            {[&recorded, &reference](ScriptDebugInterface& debug) {
                                watch(debug, ScriptDebugKey::makeString("shade"), 0);
                                globals(debug, ScriptDebugKey::makeString("shade"));
                                watch(debug, makeStringPath({"nested", "a", "b"}), 0);
                                watch(debug, makeStringPath({"nested", "missing", "b"}), 0);
                                globals(debug, ScriptDebugKey::makeString("keyed"));
                                // The listed key names its table for as long as the stop lasts.
                                const ScriptDebugValue& keyed = recorded.globals.back().value;
                                // A plain condition instead of an assertion: on an unexpected
                                // answer the lookup is left out, but the callback still reaches
                                // continueExecution and the run can end.
                                if (keyed.kind == ScriptDebugValue::TableValue && keyed.payload.count == 1) {
                                    ScriptDebugKey* elements = new ScriptDebugKey[2];
                                    elements[0] = keyed.child.entries[0].key;
                                    elements[1] = ScriptDebugKey::makeString("inside");
                                    // Kept for after the run, when the registry slot is looked at
                                    // again.
                                    reference = elements[0].payload.reference;
                                    watch(debug, ScriptDebugKey::makePath(elements, 2), 0);
                                }
                                debug.continueExecution();
                            }}));
    ASSERT_EQ(listener->watches.size(), 4u);
    EXPECT_EQ(onlyWatch(0).value.payload.number, 2.0); // the local shadows the global
    EXPECT_EQ(onlyWatch(1).value.payload.number, 3.0);
    // A path that breaks off halfway is answered with nil and not dropped, so the later answers
    // keep their positions.
    EXPECT_EQ(onlyWatch(2).value.kind, ScriptDebugValue::NilValue);
    EXPECT_EQ(onlyWatch(3).value.kind, ScriptDebugValue::NumberValue);
    EXPECT_EQ(onlyWatch(3).value.payload.number, 7.0);
    ASSERT_EQ(listener->globals.size(), 2u);
    // requestGlobals passes over the local shade, which is 2, and finds the global 1.
    EXPECT_EQ(listener->globals[0].value.payload.number, 1.0);
    EXPECT_EQ(listener->globals[1].value.child.entries[0].key.kind, ScriptDebugKey::TableKey);
    // Released at the resume: the registry slot no longer holds the table.
    ASSERT_NE(reference, -1);
    lua_rawgeti(state(), LUA_REGISTRYINDEX, reference);
    EXPECT_FALSE(lua_istable(state(), -1));
    // Removes what lua_rawgeti pushed, so the stack is left as it was found.
    lua_pop(state(), 1);
}

TEST_F(LuaScriptSystemDebugValuesTest, AssignmentsChangeOnlyExistingVariables)
{
    ASSERT_TRUE(run("num = 1 tab = {field = 1}"));
    // The stop is on the second line: lv exists, but result has not been computed from it yet, so
    // a changed lv still shows in result.
    system->setBreakpoint(lineBreakpoint(1, 1));
    ASSERT_TRUE(runDebugged("local lv = 1\n"
                            "result = lv\n",
                            {[](ScriptDebugInterface& debug) {
                                // An assignment may change the type as well: num goes from a
                                // number to a text.
                                assign(debug, ScriptDebugKey::makeString("num"), ScriptDebugValue::makeString("s"),
                                       false);
                                // Neither this name nor the field other below exists, and an
                                // assignment must not create them.
                                assign(debug, ScriptDebugKey::makeString("absent"), ScriptDebugValue::makeNumber(3),
                                       false);
                                assign(debug, makeStringPath({"tab", "field"}), ScriptDebugValue::makeNumber(4),
                                       false);
                                assign(debug, makeStringPath({"tab", "other"}), ScriptDebugValue::makeNumber(4),
                                       false);
                                assign(debug, ScriptDebugKey::makeString("lv"), ScriptDebugValue::makeNumber(5), true);
                                // No expectation looks at a numeric key's effect; the run just has
                                // to carry on after it.
                                assign(debug, ScriptDebugKey::makeNumber(1), ScriptDebugValue::makeNumber(5), false);
                                debug.continueExecution();
                            }}));
    EXPECT_TRUE(isTrue("num == 's'"));
    EXPECT_TRUE(isTrue("absent == nil"));
    EXPECT_TRUE(isTrue("tab.field == 4 and tab.other == nil"));
    EXPECT_EQ(number("result"), 5.0);
}

TEST_F(LuaScriptSystemDebugValuesTest, ExpressionsAnswerTheirResults)
{
    ASSERT_TRUE(inspect("local z = 0\n", [](ScriptDebugInterface& debug) {
        debug.evaluateExpression(11, "return 1 + 1, 'x'");
        // This does not compile. It is still answered under its id 12, with an empty list, so
        // whoever asked is not left waiting.
        debug.evaluateExpression(12, "return +");
    }));
    ASSERT_EQ(listener->watches.size(), 2u);
    EXPECT_EQ(listener->watchIds, (std::vector<int32_t>{11, 12}));
    const std::vector<ScriptDebugVariable>& answers = listener->watches[0];
    ASSERT_EQ(answers.size(), 2u);
    // Results of an expression have no names, so they come without a key and are told apart by
    // their order.
    EXPECT_EQ(answers[0].key.kind, ScriptDebugKey::NoKey);
    EXPECT_EQ(answers[0].value.kind, ScriptDebugValue::NumberValue);
    EXPECT_EQ(answers[0].value.payload.number, 2.0);
    EXPECT_STREQ(answers[1].value.payload.text, "x");
    EXPECT_TRUE(listener->watches[1].empty());
}

TEST_F(LuaScriptSystemDebugValuesTest, FunctionsDescribeTheirSource)
{
    // A text chunk of 2000 bytes, named by its own text as Lua names unnamed chunks.
    std::string text = "function longf() end --";
    // The text ends in a comment mark, so the padding up to 2000 bytes is part of a comment and
    // the chunk still compiles.
    text.resize(2000, 'x');
    ASSERT_EQ(luaL_loadbuffer(state(), text.data(), text.size(), text.c_str()), 0);
    ASSERT_EQ(lua_pcall(state(), 0, 0, 0), 0);
    ASSERT_TRUE(run("function fileF()\nend", "scripts/file.lua"));
    system->registerFunction(test::LuaDebugTest::nativeProbe, "nativeProbe");
    ASSERT_TRUE(inspect("local z = 0\n", [](ScriptDebugInterface& debug) {
        watch(debug, ScriptDebugKey::makeString("longf"), 0);
        watch(debug, ScriptDebugKey::makeString("fileF"), 0);
        watch(debug, ScriptDebugKey::makeString("nativeProbe"), 0);
    }));
    ASSERT_EQ(listener->watches.size(), 3u);
    const ScriptDebugValue& longF = onlyWatch(0).value;
    ASSERT_EQ(longF.kind, ScriptDebugValue::FunctionValue);
    EXPECT_EQ(longF.payload.function.sourceKind, ScriptDebugValue::SourceText);
    EXPECT_EQ(longF.payload.function.firstLine, -1);
    // Long source text is cut to 1024 bytes: 1021 of the original and three dots.
    EXPECT_EQ(std::string(longF.child.source), text.substr(0, 1021) + "...");
    const ScriptDebugValue& fileF = onlyWatch(1).value;
    EXPECT_EQ(fileF.payload.function.sourceKind, ScriptDebugValue::SourceFile);
    EXPECT_EQ(fileF.payload.function.firstLine, 0);
    EXPECT_STREQ(fileF.child.source, "scripts/file.lua");
    const ScriptDebugValue& native = onlyWatch(2).value;
    EXPECT_EQ(native.payload.function.sourceKind, ScriptDebugValue::SourceNative);
    // A native function has no script source, so its registered name stands in that place.
    EXPECT_STREQ(native.child.source, "nativeProbe");
}

TEST_F(LuaScriptSystemDebugValuesTest, PausedOnlyOperationsSendNothingWhileRunning)
{
    ASSERT_TRUE(run("g = 1"));
    const ScriptDebugKey path = ScriptDebugKey::makeString("g");
    std::thread service([&] {
        system->requestLocals(0, ScriptDebugKey{});
        system->requestGlobals(path);
        system->requestWatchValues(1, 1, &path, 1);
        // Had the expression run, g would be 2, and the assignment below would make it 3; the
        // final value 1 shows that neither happened.
        system->evaluateExpression(2, "g = 2 return g");
        ScriptDebugVariable variable{path, ScriptDebugValue::makeNumber(3)};
        system->setGlobal(variable);
    });
    // After the join nothing else writes to the listener, so its vectors are read without its
    // mutex.
    service.join();
    ScriptDebugKey copy = path;
    ScriptDebugKey::free(copy);
    EXPECT_TRUE(listener->locals.empty());
    EXPECT_TRUE(listener->globals.empty());
    EXPECT_TRUE(listener->watches.empty());
    EXPECT_EQ(number("g"), 1.0);
}

TEST_F(LuaScriptSystemDebugValuesTest, ScriptListAndLoadsReachTheListener)
{
    ASSERT_TRUE(run("a = 1", "one.lua"));
    ASSERT_EQ(listener->loaded.size(), 1u);
    ASSERT_EQ(listener->loaded[0].size(), 1u);
    EXPECT_EQ(listener->loaded[0][0].chunkName, "one.lua");
    int32_t checksum = 0;
    ASSERT_TRUE(system->getChunkChecksum("one.lua", checksum));
    EXPECT_EQ(listener->loaded[0][0].checksum, checksum);
    ASSERT_TRUE(run("b = 1", "two.lua"));
    system->requestScriptList();
    // Each of the two loads made one announcement of its own, and the request adds the third,
    // which lists both chunks in the order they were loaded.
    ASSERT_EQ(listener->loaded.size(), 3u);
    ASSERT_EQ(listener->loaded[2].size(), 2u);
    EXPECT_EQ(listener->loaded[2][0].chunkName, "one.lua");
    EXPECT_EQ(listener->loaded[2][1].chunkName, "two.lua");
}

using LuaScriptSystemMemoryTrackerTest = LuaDebugTest;

TEST_F(LuaScriptSystemMemoryTrackerTest, SourceTextIsAnnouncedOnce)
{
    system->setHooks(false, true, false);
    // Memory tracking works through the allocator and needs no Lua hook: the hook stays null,
    // while the allocator's user data becomes the system.
    EXPECT_EQ(lua_gethook(state()), nullptr);
    void* userData = nullptr;
    EXPECT_NE(lua_getallocf(state(), &userData), nullptr);
    EXPECT_EQ(userData, system);
    ASSERT_TRUE(run("local function make() return {} end\n"
                    "local t = {}\n"
                    "for i = 1, 10 do t[i] = make() end\n",
                    "memchunk"));
    int32_t sourceId = 0;
    int32_t announced = 0;
    for (const auto& entry : listener->memoryStrings) {
        // Lua marks a chunk name that is to be shown literally with a leading equals sign, and the
        // announced text includes it.
        if (entry.second == "=memchunk") {
            sourceId = entry.first;
            ++announced;
        }
    }
    EXPECT_EQ(announced, 1);
    ASSERT_NE(sourceId, 0);
    size_t fromChunk = 0;
    for (int32_t id : listener->allocationSources)
        fromChunk += id == sourceId ? 1 : 0;
    // make runs ten times and creates a table each time, so at least ten allocations must carry
    // the chunk's id.
    EXPECT_GE(fromChunk, 10u);
    // Filling t makes its array part grow in steps, which goes through the allocator as
    // reallocation.
    EXPECT_GT(listener->reallocations, 0u);
    // Detached, the state gets its own allocator back.
    system->setDebugListener(nullptr);
    EXPECT_NE(lua_getallocf(state(), &userData), nullptr);
    EXPECT_NE(userData, system);
}

TEST_F(LuaScriptSystemMemoryTrackerTest, HooksChangedWhileLentApplyOnceTheStateIsBack)
{
    system->setHooks(false, false, false);
    EXPECT_EQ(lua_gethook(state()), nullptr);
    for (const bool fromService : {true, false}) {
        SCOPED_TRACE(fromService ? "from the service thread" : "from the script thread");
        // From here until the finish call the collector has the state, so setHooks can only note
        // the wish, whichever thread it comes from.
        system->startAsyncGarbageCollection();
        if (fromService) {
            std::thread service([this] { system->setHooks(true, true, false); });
            service.join();
        } else {
            system->setHooks(true, true, false);
        }
        system->finishAsyncGarbageCollection();
        EXPECT_NE(lua_gethook(state()), nullptr);
        void* userData = nullptr;
        lua_getallocf(state(), &userData);
        EXPECT_EQ(userData, system);
        // With the state back and the call made on the script thread, the change applies at once.
        // It also restores the starting point for the second pass.
        system->setHooks(false, false, false);
        EXPECT_EQ(lua_gethook(state()), nullptr);
    }
    // Changes from the service thread while scripts may run wait for the next quiet moment.
    std::thread service([this] { system->setHooks(true, false, false); });
    service.join();
    EXPECT_EQ(lua_gethook(state()), nullptr);
    // Reloading on the script thread is such a quiet moment, and the waiting hook is installed
    // during the call.
    system->reloadScripts();
    EXPECT_NE(lua_gethook(state()), nullptr);
}

using LuaScriptSystemDebugDeathTest = LuaDebugTest;

TEST_F(LuaScriptSystemDebugDeathTest, AttachingWhileLentAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the sink registered there never reaches this
    // process's LogManager.
    EXPECT_DEATH(
        {
            StdOutLogSink sink;
            LogManager::getInstance().addLogSink(&sink);
            system->startAsyncGarbageCollection();
            system->setDebugListener(nullptr);
        },
        "Error: LUA script system called while in yielded state\\.");
}
} // namespace
