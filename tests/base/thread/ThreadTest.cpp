/*
 * Starts real threads through Thread and compares what they report about themselves with what was
 * asked for. The entry functions get the stop flag and a pointer to a struct owned by the test,
 * which they fill in. Probe has plain fields, so its values may be read only after the join, while
 * Loop and Stubborn hold atomics because tests look at them while the thread still runs. The
 * struct has to outlive the function that writes to it, so the thread is joined or destroyed
 * first.
 */
#include "base/thread/Thread.h"

#include "tests/base/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>

namespace
{
// What a started thread saw of itself.
struct Probe
{
    bool ran = false; // read after the join
    std::string systemName;
    size_t stackSize = 0;
    int nice = 0;
    pthread_t self{};
    cpu_set_t affinity{};
    // Starts as true so that a probe that did not store the flag fails the check for a clear one.
    bool stopFlagAtStart = true;
};

void probeMain(void* userData, const std::atomic<bool>& stopFlag)
{
    Probe* probe = static_cast<Probe*>(userData);
    // Longer than the 16 bytes, terminator included, that Linux keeps for a thread name, so a
    // shortened name is not the work of this buffer.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    probe->systemName = name;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    errno = 0;
    // On Linux the nice value belongs to the thread, so the kernel's thread id is passed and not
    // the process id.
    probe->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    probe->self = pthread_self();
    sched_getaffinity(0, sizeof(probe->affinity), &probe->affinity);
    probe->stopFlagAtStart = stopFlag.load();
    probe->ran = true;
}

int currentNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

std::string currentSystemName()
{
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Runs probeMain to its end and returns what it saw. The probe lives on this stack frame while the
// thread writes to it, so the join must come before the return; getId still has to name the thread
// after that join.
Probe runProbe(int32_t affinity, const char* name, int32_t level, uint32_t stackSize)
{
    Probe probe;
    Thread thread;
    EXPECT_TRUE(thread.start(&probeMain, &probe, affinity, name, level, stackSize));
    thread.join();
    EXPECT_TRUE(probe.ran);
    EXPECT_TRUE(pthread_equal(probe.self, thread.getId()));
    return probe;
}
} // namespace

TEST(ThreadTest, SchedulingPriorityTable)
{
    const struct
    {
        int32_t level;
        int32_t priority;
    } cases[] = {{0, -19}, {1, -10}, {2, 0}, {3, 10}, {4, 19}, {5, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Thread::getSchedulingPriority(c.level), c.priority) << "level " << c.level;
}

TEST(ThreadTest, NamesTheSystemThreadWithAtMostFifteenBytesAndKeepsTheFullName)
{
    Probe probe;
    Thread thread;
    ASSERT_TRUE(thread.start(&probeMain, &probe, -1, "BRAXEN AsyncFileReader", 2, 0));
    thread.join();
    // 6 + 1 + 8 bytes: the 22-byte name is cut after the 15th, while getName keeps the whole.
    EXPECT_EQ(probe.systemName, "BRAXEN AsyncFil");
    EXPECT_EQ(thread.getName(), "BRAXEN AsyncFileReader");

    EXPECT_EQ(runProbe(-1, "PhysicsThread", 2, 0).systemName, "PhysicsThread");
}

TEST(ThreadTest, NullOrEmptyNameLeavesTheInheritedName)
{
    // A new Linux thread starts with its creator's name, here the test's own.
    const std::string inherited = currentSystemName();
    // The cast gives both list elements one type; with a bare nullptr the list's type could not be
    // deduced.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        Probe probe;
        Thread thread;
        ASSERT_TRUE(thread.start(&probeMain, &probe, -1, name, 2, 0));
        thread.join();
        EXPECT_EQ(probe.systemName, inherited);
        EXPECT_EQ(thread.getName(), "");
    }
}

TEST(ThreadTest, SystemNameNeverEndsInsideAUtf8Sequence)
{
    // A cut at 15 bytes moves back to the start of a character it would split: 14 + 2 bytes become
    // 14 and 13 + 3 become 13, but 13 + 2 and 12 + 3 fit exactly and stay.
    const struct
    {
        std::string name;
        std::string systemName;
    } cases[] = {
        {"", ""},
        {"exactly15bytes!", "exactly15bytes!"},
        {"sixteen bytes!!!", "sixteen bytes!!"},
        {"fourteen bytes\xC3\xA4", "fourteen bytes"},         // two-byte letter across the cut
        {"thirteen byte\xC3\xA4z", "thirteen byte\xC3\xA4"}, // ends exactly after it
        {"twelve bytes\xE2\x82\xAC!", "twelve bytes\xE2\x82\xAC"},
        {"thirteen byte\xE2\x82\xAC", "thirteen byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Thread::makeSystemName(c.name), c.systemName) << c.name;
}

TEST(ThreadTest, StackSizeZeroKeepsTheDefaultAndOthersArePassedOn)
{
    pthread_attr_t defaults;
    pthread_attr_init(&defaults);
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&defaults, &defaultSize);
    pthread_attr_destroy(&defaults);

    EXPECT_EQ(runProbe(-1, "stack default", 2, 0).stackSize, defaultSize);
    const size_t big = 3u * 1024u * 1024u;
    EXPECT_GE(runProbe(-1, "stack big", 2, big).stackSize, big);
    // Below what the system takes: the thread still starts.
    EXPECT_GE(runProbe(-1, "stack tiny", 2, 8192).stackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
    EXPECT_TRUE(runProbe(-1, "stack odd", 2, 12345).ran);
}

TEST(ThreadTest, PriorityLevelsAreAppliedOrRefusedWithoutStoppingTheThread)
{
    const int parent = currentNice();
    // Level 2 keeps the inherited value: from a parent at nice 5 the thread has to run at 5,
    // although the table gives 0.
    EXPECT_EQ(runProbe(-1, "level 2", 2, 0).nice, parent);
    // Lowering a priority is always allowed.
    if (parent <= 19) {
        EXPECT_EQ(runProbe(-1, "level 4", 4, 0).nice, 19);
    }
    // From a parent above 10 this level would be a raise, which may be refused.
    if (parent <= 10) {
        EXPECT_EQ(runProbe(-1, "level 3", 3, 0).nice, 10);
    }
    // Raising it needs a privilege: either applied or the inherited value.
    for (int32_t level : {0, 1}) {
        const int nice = runProbe(-1, "raise", level, 0).nice;
        EXPECT_TRUE(nice == parent || nice == Thread::getSchedulingPriority(level)) << level << ": " << nice;
    }
    // Levels outside the table ask for priority 0.
    for (int32_t level : {5, -1}) {
        const int nice = runProbe(-1, "outside", level, 0).nice;
        EXPECT_TRUE(nice == parent || nice == 0) << level << ": " << nice;
    }
}

TEST(ThreadTest, AffinityMaskChangesNothing)
{
    cpu_set_t own;
    sched_getaffinity(0, sizeof(own), &own);
    // A thread inherits its creator's CPU set, so equality with the test's own set shows that the
    // mask had no effect.
    for (int32_t mask : {-1, 1, 0, 0x7FFFFFFF}) {
        Probe probe = runProbe(mask, "affinity", 2, 0);
        EXPECT_TRUE(CPU_EQUAL(&probe.affinity, &own)) << mask;
    }
    Thread::setAffinity(Thread::getCurrentThreadId(), 1);
    cpu_set_t after;
    sched_getaffinity(0, sizeof(after), &after);
    EXPECT_TRUE(CPU_EQUAL(&after, &own));
}

TEST(ThreadTest, JoinOnAThreadThatNeverRanOrWasJoinedReturnsAtOnce)
{
    Thread idle;
    EXPECT_FALSE(idle.isRunning());
    idle.join();
    idle.join();

    Probe probe;
    Thread thread;
    ASSERT_TRUE(thread.start(&probeMain, &probe, -1, "joined", 2, 0));
    // probeMain may have returned already: isRunning has to stay true until the join.
    EXPECT_TRUE(thread.isRunning());
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    thread.join();
}

namespace
{
struct Loop
{
    std::atomic<int> passes{0};
};

void loopUntilStopped(void* userData, const std::atomic<bool>& stopFlag)
{
    Loop* loop = static_cast<Loop*>(userData);
    // Relaxed order is enough, since the flag publishes no other data.
    while (!stopFlag.load(std::memory_order_relaxed)) {
        loop->passes.fetch_add(1);
        Thread::sleepMicroseconds(100);
    }
}
} // namespace

TEST(ThreadTest, RequestStopEndsALoopAndARestartClearsTheFlag)
{
    Loop loop;
    Thread thread;
    for (int round = 0; round < 2; ++round) {
        // Without the reset, the second round's wait would be met by the first round's passes.
        loop.passes = 0;
        ASSERT_TRUE(thread.start(&loopUntilStopped, &loop, -1, "loop", 2, 0));
        ASSERT_TRUE(test::waitFor([&] { return loop.passes.load() >= 3; }));
        thread.requestStop();
        thread.join();
        EXPECT_FALSE(thread.isRunning());
    }

    // A fresh start after a stop request sees a clear flag.
    Probe probe;
    ASSERT_TRUE(thread.start(&probeMain, &probe, -1, "again", 2, 0));
    thread.join();
    EXPECT_FALSE(probe.stopFlagAtStart);
}

TEST(ThreadTest, DestroyingARunningThreadSetsTheFlagAndWaits)
{
    Loop loop;
    {
        Thread thread;
        ASSERT_TRUE(thread.start(&loopUntilStopped, &loop, -1, "stopped by dtor", 2, 0));
        ASSERT_TRUE(test::waitFor([&] { return loop.passes.load() >= 1; }));
    }
    const int after = loop.passes.load();
    Thread::sleepMicroseconds(2000);
    EXPECT_EQ(loop.passes.load(), after);
}

namespace
{
struct Stubborn
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

void ignoreStopFlag(void* userData, const std::atomic<bool>&)
{
    Stubborn* s = static_cast<Stubborn*>(userData);
    s->started = true;
    Thread::sleepMicroseconds(100000);
    s->finished = true;
}
} // namespace

TEST(ThreadTest, DestroyingAThreadThatIgnoresTheFlagBlocksUntilItReturns)
{
    Stubborn stubborn;
    // Taken before the start, so the span covers the whole 100 ms sleep of ignoreStopFlag.
    const auto begin = std::chrono::steady_clock::now();
    {
        Thread thread;
        ASSERT_TRUE(thread.start(&ignoreStopFlag, &stubborn, -1, "stubborn", 2, 0));
        ASSERT_TRUE(test::waitFor([&] { return stubborn.started.load(); }));
    }
    // Read with no further wait, so the destructor itself must have waited.
    EXPECT_TRUE(stubborn.finished.load());
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
}

TEST(ThreadTest, StartWhileRunningOrWithoutFunctionFails)
{
    Stubborn stubborn;
    Thread thread;
    ASSERT_TRUE(thread.start(&ignoreStopFlag, &stubborn, -1, "first", 2, 0));
    Probe probe;
    // Refused because the first thread is not joined yet; the refusal must leave its name and the
    // new probe untouched.
    EXPECT_FALSE(thread.start(&probeMain, &probe, -1, "second", 2, 0));
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.getName(), "first");
    thread.join();
    EXPECT_FALSE(probe.ran);

    Thread empty;
    EXPECT_FALSE(empty.start(nullptr, nullptr, -1, "none", 2, 0));
    EXPECT_FALSE(empty.isRunning());
}

TEST(ThreadTest, SleepMicrosecondsSleepsAtLeastThatLong)
{
    // Only a lower bound is checked, as a sleep may run over on a loaded machine; 0 must return
    // too.
    for (uint32_t us : {0u, 1500u, 20000u}) {
        const auto begin = std::chrono::steady_clock::now();
        Thread::sleepMicroseconds(us);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::microseconds(us));
    }
    EXPECT_TRUE(pthread_equal(Thread::getCurrentThreadId(), pthread_self()));
}
