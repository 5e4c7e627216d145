/*
 * Drives debugging from a second thread while the test thread runs script frames, so stops, reads
 * and steps meet reloads and collection windows. For each round serve pauses, asks its questions,
 * steps and continues, waiting on the listener after the pause and after the step. The test calls
 * update until done is set, then raises stop, wakes the listener and joins before it reads the
 * recorded answers.
 */
#include "base/scripting/lua/LuaScriptSystem.h"

#include "tests/base/scripting/lua/LuaDebugTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
using test::LuaDebugTest;

using LuaScriptSystemDebugThreads = LuaDebugTest;

// The service thread's side: hooks, breakpoints, stops, reads and steps while frames run.
void serve(LuaScriptSystem& debug, test::RecordingListener& listener, const bool& stop, int rounds)
{
    // Counts over all rounds: round 0 waits for breaks 1 and 2, round 3 for 7 and 8.
    size_t stops = 0;
    for (int round = 0; round < rounds; ++round) {
        debug.setHooks(true, round % 2 == 0, false);
        test::setDataBreakpoint(debug, 1, ScriptDebugKey::makeString("constant"));
        debug.pauseExecution();
        if (!listener.waitForBreaks(++stops, stop))
            return;
        ScriptDebugKey path = ScriptDebugKey::makeString("counter");
        debug.requestLocals(0, ScriptDebugKey{});
        debug.requestGlobals(path);
        debug.requestWatchValues(round, 1, &path, 2);
        debug.evaluateExpression(round, "return counter, {1, 2}");
        // Both requests above read this key, so it is freed after the second.
        ScriptDebugKey::free(path);
        debug.stepOver();
        if (!listener.waitForBreaks(++stops, stop))
            return;
        debug.continueExecution();
    }
}

TEST_F(LuaScriptSystemDebugThreads, StepsAndReadsWhileFramesRun)
{
    ASSERT_TRUE(run("counter = 0 constant = 3\n"
                    "function update(dt)\n"
                    "  local x = 0\n"
                    "  for j = 1, 20 do x = x + j end\n"
                    "  local t = {x}\n"
                    "  counter = counter + #t\n"
                    "end\n"));
    constexpr int Rounds = 4;
    bool stop = false;
    std::atomic<bool> done{false};
    std::thread service([&] {
        serve(*system, *listener, stop, Rounds);
        done = true;
    });
    int frames = 0;
    // The frame cap ends the loop even if serve is stuck waiting, so that stop can release it.
    for (; !done && frames < 200000; ++frames) {
        MethodInvocation invocation;
        invocation.clearTypes();
        invocation.arg[0].m_type = Value::FloatType;
        invocation.arg[0].f = 16.0f;
        ASSERT_TRUE(system->callFunction("update", invocation, 1, 0, nullptr));
        system->reloadScripts();
        system->startAsyncGarbageCollection();
        system->finishAsyncGarbageCollection();
    }
    {
        std::lock_guard<std::mutex> lock(listener->mutex);
        stop = true;
    }
    listener->wake();
    service.join();
    EXPECT_TRUE(done);
    std::lock_guard<std::mutex> lock(listener->mutex);
    EXPECT_EQ(listener->breaks.size(), 2u * Rounds);
    EXPECT_EQ(listener->globals.size(), static_cast<size_t>(Rounds));
    // Each round gets one answer from requestWatchValues and one from evaluateExpression.
    EXPECT_EQ(listener->watches.size(), 2u * Rounds);
    EXPECT_FALSE(listener->allocationSources.empty());
}
} // namespace
