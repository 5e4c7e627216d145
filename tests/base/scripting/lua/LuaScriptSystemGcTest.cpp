/*
 * Tests the window in which the Lua state is lent out for a garbage collection step.
 * startAsyncGarbageCollection opens it and finishAsyncGarbageCollection waits for a started step
 * and takes the state back; script calls in between abort the process. Other tests cover the
 * memory warning, given once per process, and objects whose finalisers run on the collector's
 * thread but whose deletion has to happen on the main thread.
 */
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/StdOutLogSink.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
using test::LuaSystemTest;

class LuaScriptSystemGcTest : public LuaSystemTest
{
};

TEST_F(LuaScriptSystemGcTest, FrameStartReadingIsTheHeapAfterTheStep)
{
    // Leaves 20000 dead tables, so the steps in the following frames have something to collect.
    ASSERT_TRUE(run("junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil"));
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(run("local t = {} for i = 1, 5000 do t[i] = tostring(i) end"));
        system->startAsyncGarbageCollection();
        EXPECT_TRUE(system->isYielded());
        system->finishAsyncGarbageCollection();
        EXPECT_FALSE(system->isYielded());
        EXPECT_EQ(system->getCallCounter(), 0u);
        // The two readings agree because nothing allocates between the end of the window and this
        // count, which Lua gives in whole kilobytes.
        EXPECT_EQ(system->getFrameStartMemoryKb(), static_cast<uint32_t>(lua_gc(state(), LUA_GCCOUNT, 0)));
    }
}

TEST_F(LuaScriptSystemGcTest, SwitchKeepsTheWindowWithoutAStep)
{
    // Without the thread no step runs, yet the state still counts as lent between start and
    // finish.
    system->disableGcThread();
    system->startAsyncGarbageCollection();
    EXPECT_TRUE(system->isYielded());
    system->finishAsyncGarbageCollection();
    EXPECT_FALSE(system->isYielded());
    // Switching back on inside a window still waits for no step that was never started.
    system->startAsyncGarbageCollection();
    system->enableGcThread();
    system->finishAsyncGarbageCollection();
    // And switching off inside a window still waits for the step that was started.
    system->startAsyncGarbageCollection();
    system->disableGcThread();
    system->finishAsyncGarbageCollection();
    system->enableGcThread();
    EXPECT_TRUE(run("ok = true"));
}

TEST_F(LuaScriptSystemGcTest, RepeatedStartsAndDestructionInsideTheWindowAreSafe)
{
    ASSERT_TRUE(run("junk = {} for i = 1, 50000 do junk[i] = {i} end junk = nil"));
    for (int frame = 0; frame < 20; ++frame) {
        system->startAsyncGarbageCollection();
        system->startAsyncGarbageCollection(); // ignored: one step per window
        system->finishAsyncGarbageCollection();
    }
    ASSERT_TRUE(run("junk = {} for i = 1, 50000 do junk[i] = {i} end junk = nil"));
    system->startAsyncGarbageCollection();
    // Deleting the system while the step may still run waits for it before closing the state.
    TearDown();
    // Creates a new system at once, so the fixture's own TearDown finds one to delete at the end
    // of the test.
    SetUp();
    EXPECT_TRUE(run("ok = true"));
}

using LuaScriptSystemGcDeathTest = LuaScriptSystemGcTest;

TEST_F(LuaScriptSystemGcDeathTest, GuardedEntryWhileLentAborts)
{
    // A plain fork would not carry over the collector thread; this style starts the test program
    // afresh for each death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto callWhileLent = [this](bool withThread) {
        StdOutLogSink sink;
        LogManager::getInstance().addLogSink(&sink);
        // Even with the thread off and no step running, the open window alone must be enough to
        // abort the call.
        if (!withThread)
            system->disableGcThread();
        system->startAsyncGarbageCollection();
        MethodInvocation inv;
        inv.clearTypes();
        system->callFunction("draw", inv, 0, 0, nullptr);
    };
    EXPECT_DEATH(callWhileLent(true), "Error: LUA script system called while in yielded state\\.");
    EXPECT_DEATH(callWhileLent(false), "Error: LUA script system called while in yielded state\\.");
    EXPECT_DEATH(
        {
            StdOutLogSink sink;
            LogManager::getInstance().addLogSink(&sink);
            system->startAsyncGarbageCollection();
            system->executeString("x = 1", 5, nullptr, nullptr, 0);
        },
        "yielded state");
}

TEST(LuaDangerousUsageTest, AboveTheLimitOnly)
{
    // The limit is 300 * 1024 = 307200 kilobytes, and the limit itself is still acceptable.
    EXPECT_FALSE(LuaScriptSystem::isDangerousUsage(307200));
    EXPECT_TRUE(LuaScriptSystem::isDangerousUsage(307201));
}

// Relies on no earlier test in the same process having passed the limit, since the one message
// would then be used up.
TEST_F(LuaScriptSystemGcTest, HighUsageMessageOncePerProcess)
{
    const char* message = "Lua memory usage has reached ";
    const auto count = [&](const test::LogCapture& log) {
        size_t n = 0;
        // Searching backwards from position 0 can only match at the start, so this counts lines
        // that begin with the message.
        for (const std::string& line : log.infos)
            n += line.rfind(message, 0) == 0 ? 1 : 0;
        return n;
    };
    test::LogCapture log;
    system->startAsyncGarbageCollection();
    system->finishAsyncGarbageCollection();
    EXPECT_EQ(count(log), 0u);
    // The text takes 310 * 1024 = 317440 kilobytes, above the limit of 307200, and the global
    // keeps it alive through the three windows below.
    ASSERT_TRUE(run("big = string.rep('m', 310 * 1024 * 1024)"));
    for (int frame = 0; frame < 3; ++frame) {
        system->startAsyncGarbageCollection();
        system->finishAsyncGarbageCollection();
    }
    ASSERT_EQ(count(log), 1u);
    EXPECT_NE(log.infos[0].find("KB; this is a dangerous level for consoles.\n"), std::string::npos);
    // A new system in the same process stays silent.
    TearDown();
    SetUp();
    ASSERT_TRUE(run("big = string.rep('m', 310 * 1024 * 1024)"));
    system->startAsyncGarbageCollection();
    system->finishAsyncGarbageCollection();
    EXPECT_EQ(count(log), 1u);
}

// An engine object owned by a script instance; records the thread that deletes it.
struct Tracked
{
    // Guards deleters, because the destructor records whichever thread it happens to run on.
    static std::mutex mutex;
    static std::vector<pthread_t> deleters;
    // Atomic because trackedGc raises it on the collector's thread while the test reads it.
    static std::atomic<int> finalizedOffMain;
    static pthread_t mainThread;
    ~Tracked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleters.push_back(pthread_self());
    }
};
std::mutex Tracked::mutex;
std::vector<pthread_t> Tracked::deleters;
std::atomic<int> Tracked::finalizedOffMain{0};
pthread_t Tracked::mainThread;

void deleteTracked(void* object)
{
    delete static_cast<Tracked*>(object);
}

// Hands the new object over to the script instance; from then on trackedGc is what leads to its
// deletion.
int trackedNew(lua_State* state)
{
    return LuaScriptSystem::getInstance()->pushObject(state, new Tracked(), "Tracked");
}

int trackedGc(lua_State* state)
{
    if (!pthread_equal(pthread_self(), Tracked::mainThread))
        Tracked::finalizedOffMain.fetch_add(1, std::memory_order_relaxed);
    // Finalisers may run on the collector's thread, so the object is only queued here, together
    // with the function that will delete it. The pointer has to be read before the next line
    // clears it from the instance.
    LuaScriptSystem::getInstance()->queueFinalizedObject(LuaScriptSystem::getSelfObject(state), deleteTracked);
    LuaScriptSystem::clearSelfObject(state);
    return 0;
}

TEST_F(LuaScriptSystemGcTest, FinalisersOfEngineObjectsDeleteOnTheMainThread)
{
    // The statics outlive a single test, so they are set afresh before any object is created.
    Tracked::mainThread = pthread_self();
    Tracked::deleters.clear();
    Tracked::finalizedOffMain = 0;
    system->registerClass("Tracked", nullptr, trackedNew, trackedGc);
    // Frames of garbage until the collector has finalised instances on its own thread.
    int created = 0;
    // Stops as soon as 20 finalisers have run off the main thread. The cap of 400 frames, at most
    // 80000 objects, keeps the loop finite if that never happens.
    for (int frame = 0; frame < 400 && Tracked::finalizedOffMain.load() < 20; ++frame) {
        ASSERT_TRUE(run("for i = 1, 200 do local o = Tracked:new() local pad = {o, tostring(i)} end"));
        created += 200;
        system->startAsyncGarbageCollection();
        system->finishAsyncGarbageCollection();
    }
    EXPECT_GE(Tracked::finalizedOffMain.load(), 20);
    {
        // The lock ends with this block because TearDown below deletes objects, and their
        // destructor takes the same mutex.
        std::lock_guard<std::mutex> lock(Tracked::mutex);
        for (pthread_t deleter : Tracked::deleters)
            EXPECT_TRUE(pthread_equal(deleter, Tracked::mainThread));
    }
    TearDown(); // closing the state finalises and deletes the rest, on this thread
    SetUp();
    std::lock_guard<std::mutex> lock(Tracked::mutex);
    // Equal counts mean that every object created was deleted exactly once, whether during the
    // frames or when the state was closed.
    EXPECT_EQ(static_cast<int>(Tracked::deleters.size()), created);
    for (pthread_t deleter : Tracked::deleters)
        EXPECT_TRUE(pthread_equal(deleter, Tracked::mainThread));
}
} // namespace
