/*
 * Checks the locks, the semaphore and the event by bringing threads into a known state before each
 * step. startBlocked returns once its thread sleeps in the body, so a test can unlock or signal
 * knowing that a waiter is in place, and can line up several waiters in a known order. An atomic
 * flag set after the blocking call shows whether the thread got through. The stress tests count
 * instead: a lost update leaves the total short, and a lost signal leaves a join hanging. The last
 * test combines Semaphore and Thread into a worker that can be stopped.
 */
#include "base/thread/Event.h"
#include "base/thread/Mutex.h"
#include "base/thread/RecursiveLock.h"
#include "base/thread/Semaphore.h"
#include "base/thread/Thread.h"

#include "tests/base/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace
{
// Runs the body on a new thread and returns once that thread sleeps in the kernel, that
// is, blocks in the body.
std::thread startBlocked(std::function<void()> body)
{
    // Zero means that the new thread has not stored its id yet. The lambda holds the pointer and
    // the body by value, because the thread goes on using them after this function has returned;
    // whatever the body captures by reference must outlive the join.
    auto tid = std::make_shared<std::atomic<pid_t>>(0);
    std::thread thread([tid, body] {
        tid->store(gettid());
        body();
    });
    // EXPECT and not ASSERT: an ASSERT cannot be used in a function that returns a value, and the
    // thread has to reach the caller to be joined.
    EXPECT_TRUE(test::waitFor([&] { return tid->load() != 0; }));
    EXPECT_TRUE(test::waitUntilBlocked(tid->load()));
    return thread;
}
} // namespace

// ---- Mutex, and the cache's recursive lock

template <typename Lock>
class MutexTest : public ::testing::Test
{
};
using RecursiveLocks = ::testing::Types<Mutex, RecursiveLock>;
// Each TYPED_TEST below runs once with Mutex and once with RecursiveLock.
TYPED_TEST_SUITE(MutexTest, RecursiveLocks);

TYPED_TEST(MutexTest, NestedLocksHoldOthersOutUntilTheLastUnlock)
{
    TypeParam mutex;
    std::atomic<bool> acquired{false};
    mutex.lock();
    mutex.lock();
    mutex.lock();
    std::thread other = startBlocked([&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    mutex.unlock();
    mutex.unlock();
    // Two of three unlocks leave a depth of 1. The pause gives the other thread time to get in
    // wrongly, since a check right after the unlock could miss it.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(acquired.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

// The cache's brief holds: refused while anyone holds the lock (this thread too, at any
// depth), exclusive with full holds, and a thread waiting behind one (asleep between looks)
// takes the lock after its release.
TEST(MutexBriefHoldTest, IsRefusedWhileHeldExcludesFullHoldsAndWakesWaiters)
{
    RecursiveLock lock;
    ASSERT_TRUE(lock.tryLockBrief());
    // Unlike lock(), a brief hold does not nest, even on the thread that has it.
    EXPECT_FALSE(lock.tryLockBrief());
    std::atomic<bool> acquired{false};
    std::thread waiter = startBlocked([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    EXPECT_FALSE(acquired.load());
    lock.unlockBrief();
    waiter.join();
    EXPECT_TRUE(acquired.load());

    lock.lock();
    lock.lock();
    EXPECT_FALSE(lock.tryLockBrief());
    lock.unlock();
    // One of two full holds is left, so the depth is 1 and the try is still refused.
    EXPECT_FALSE(lock.tryLockBrief());
    lock.unlock();
    ASSERT_TRUE(lock.tryLockBrief());
    lock.unlockBrief();

    // A plain int on purpose: only mutual exclusion between both kinds of hold keeps it right.
    // Four threads add 4000 each, half under full holds and half under brief ones, which makes
    // 16000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4000; ++i) {
                if (i % 2 == 0) {
                    std::lock_guard<RecursiveLock> guard(lock);
                    ++counter;
                    continue;
                }
                // tryLockBrief() returns at once when refused, so the loop has to retry; yielding
                // lets the holder run.
                while (!lock.tryLockBrief())
                    std::this_thread::yield();
                ++counter;
                lock.unlockBrief();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 16000);
}

// A brief hold is released without a wake: threads asleep behind a full hold must still all
// be woken when brief holds come between the release and the woken thread's take.
TEST(MutexBriefHoldTest, SleepersBehindAFullHoldAllWakeThroughBriefHolds)
{
    // On the heap: a lost wake leaves sleepers that are let go, with what they use.
    struct Shared
    {
        RecursiveLock lock;
        std::atomic<int> done{0};
    };
    auto shared = std::make_unique<Shared>();
    RecursiveLock& lock = shared->lock;
    constexpr int Sleepers = 3;
    std::vector<std::thread> sleepers;
    lock.lock();
    for (int t = 0; t < Sleepers; ++t)
        sleepers.push_back(startBlocked([state = shared.get()] {
            std::lock_guard<RecursiveLock> guard(state->lock);
            // Keeps the lock held for a while, so that the remaining sleepers have reason to stay
            // asleep and brief tries meet a held lock.
            std::this_thread::sleep_for(milliseconds(1));
            ++state->done;
        }));
    std::atomic<bool> stop{false};
    std::atomic<int> briefTries{0};
    std::atomic<int> briefHolds{0};
    // Tries are counted apart from holds: while the main thread has the lock every try is refused,
    // so only the tries can show that the loop is running.
    std::thread brief([&] {
        while (!stop.load()) {
            ++briefTries;
            if (lock.tryLockBrief()) {
                ++briefHolds;
                lock.unlockBrief();
            }
        }
    });
    // The brief holds run before the first release, so they meet every hand-over.
    EXPECT_TRUE(test::waitFor([&] { return briefTries.load() > 0; }));
    lock.unlock();
    const bool allWoke = test::waitFor([&] { return shared->done.load() == Sleepers; });
    // Without one successful brief hold the test would have proved nothing, so the loop is stopped
    // only after that.
    EXPECT_TRUE(test::waitFor([&] { return briefHolds.load() > 0; }));
    stop = true;
    brief.join();
    EXPECT_TRUE(allWoke);
    // A sleeper that was never woken would block join() for good, so in that case the threads are
    // detached.
    for (auto& thread : sleepers) {
        if (allWoke)
            thread.join();
        else
            thread.detach();
    }
    // release() gives up ownership without deleting, so the detached threads can still use the
    // lock and the counter.
    if (!allWoke)
        return (void)shared.release();
    shared.reset();
}

TYPED_TEST(MutexTest, GuardsACounterAcrossThreadsWithNestedLocking)
{
    TypeParam mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<TypeParam> outer(mutex);
                // The second guard on the same thread would deadlock if the lock were not
                // recursive. The total is 4 times 5000.
                std::lock_guard<TypeParam> inner(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}

// ---- Semaphore

TEST(SemaphoreTest, InitialCountAndSignalsAreCounted)
{
    Semaphore one(1);
    one.wait(); // does not block

    Semaphore counted(0);
    // The signals come before any wait and must be stored: three signals let exactly three waits
    // through.
    for (int i = 0; i < 3; ++i)
        counted.signal();
    for (int i = 0; i < 3; ++i)
        counted.wait();

    // The count is now 0: a fourth wait blocks until the next signal.
    std::atomic<bool> released{false};
    std::thread waiter = startBlocked([&] {
        counted.wait();
        released = true;
    });
    EXPECT_FALSE(released.load());
    counted.signal();
    waiter.join();
    EXPECT_TRUE(released.load());
}

TEST(SemaphoreTest, WaitersAreReleasedInTheOrderTheyStartedWaiting)
{
    constexpr int Waiters = 5;
    Semaphore semaphore(0);
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    // Each waiter is asleep before the next one starts, so they queue up as 0 to 4. The index is
    // captured by value because the loop changes it.
    for (int i = 0; i < Waiters; ++i) {
        threads.push_back(startBlocked([&, i] {
            semaphore.wait();
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(i);
        }));
    }
    // One signal at a time, each followed by a wait for its entry. With two waiters awake at once,
    // the race for orderMutex could record them in the wrong order even if they were released in
    // the right one.
    for (int i = 0; i < Waiters; ++i) {
        semaphore.signal();
        ASSERT_TRUE(test::waitFor([&] {
            std::lock_guard<std::mutex> lock(orderMutex);
            return order.size() == static_cast<size_t>(i + 1);
        }));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SemaphoreTest, ASignalGoesToTheQueuedWaiterNotToALaterWait)
{
    Semaphore semaphore(0);
    std::atomic<bool> firstReleased{false};
    std::atomic<bool> secondReleased{false};
    std::thread first = startBlocked([&] {
        semaphore.wait();
        firstReleased = true;
    });
    semaphore.signal();
    // A wait that starts after the signal must not take it from the queued waiter, even
    // before that waiter has woken up.
    std::thread second([&] {
        semaphore.wait();
        secondReleased = true;
    });
    const bool firstGotIt = test::waitFor([&] { return firstReleased.load(); }, std::chrono::seconds(5));
    EXPECT_TRUE(firstGotIt);
    // The only signal so far has been used by the first waiter, so the second must still be
    // waiting.
    EXPECT_FALSE(secondReleased.load());
    semaphore.signal();
    // If the second thread took the first signal, one more is sent so that both waits can end and
    // the joins below do not hang on a failure.
    if (!firstGotIt)
        semaphore.signal();
    first.join();
    second.join();
}

// Three producers signal 2000 times each and three consumers wait 2000 times each. One lost signal
// would leave a consumer blocked and its join would never return.
TEST(SemaphoreTest, ProducersAndConsumersBalance)
{
    constexpr int PerThread = 2000;
    Semaphore items(0);
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i)
                items.signal();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                items.wait();
                consumed.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(consumed.load(), 3 * PerThread);
}

// ---- Event

TEST(EventTest, TimeoutZeroNeverBlocksAndConsumesASignal)
{
    Event event(false, false);
    const auto begin = steady_clock::now();
    EXPECT_FALSE(event.wait(0));
    EXPECT_LT(steady_clock::now() - begin, milliseconds(500));
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, TwoSignalsReleaseOneWaitOfAnAutoResetEvent)
{
    Event event(false, false);
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait(Event::Infinite));
    const auto begin = steady_clock::now();
    // Signals to an event do not add up as they do in a semaphore: the first wait cleared the
    // state, so this one runs into its timeout.
    EXPECT_FALSE(event.wait(30));
    EXPECT_GE(steady_clock::now() - begin, milliseconds(30));
}

TEST(EventTest, InitialStateAndResetModes)
{
    // The last two columns are the results of two waits in a row. An event that starts signalled
    // with auto reset gives true and then false, as the first wait consumes the signal; with
    // manual reset both are true.
    const struct
    {
        bool signalled;
        bool manual;
        bool first;
        bool second;
    } cases[] = {
        {false, false, false, false},
        {true, false, true, false},
        {false, true, false, false},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        Event event(c.signalled, c.manual);
        EXPECT_EQ(event.wait(0), c.first) << c.signalled << c.manual;
        EXPECT_EQ(event.wait(1), c.second) << c.signalled << c.manual;
    }
    Event manual(false, true);
    manual.signal();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(manual.wait(Event::Infinite));
}

TEST(EventTest, InfiniteWaitReturnsOnlyAfterASignalFromAnotherThread)
{
    Event event(false, false);
    std::atomic<bool> released{false};
    std::thread waiter = startBlocked([&] {
        EXPECT_TRUE(event.wait(Event::Infinite));
        released = true;
    });
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(released.load());
    event.signal();
    waiter.join();
    EXPECT_TRUE(released.load());
}

TEST(EventTest, FiniteWaitEndsAtTheDeadlineOrAtTheSignal)
{
    Event event(false, false);
    const auto begin = steady_clock::now();
    EXPECT_FALSE(event.wait(40));
    EXPECT_GE(steady_clock::now() - begin, milliseconds(40));

    // Long timeouts, beyond what a 32-bit microsecond sum holds, still wait for the signal.
    for (uint32_t timeout : {1000u, 2146484u, 0xFFFFFFFEu}) {
        std::thread signaller([&] {
            std::this_thread::sleep_for(milliseconds(20));
            event.signal();
        });
        const auto start = steady_clock::now();
        // The event resets itself when this wait succeeds, so the next timeout starts unsignalled
        // again.
        EXPECT_TRUE(event.wait(timeout)) << timeout;
        EXPECT_GE(steady_clock::now() - start, milliseconds(15)) << timeout;
        signaller.join();
    }
}

TEST(EventTest, AManualResetSignalReleasesEveryWaiter)
{
    Event event(false, true);
    constexpr int Waiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Waiters; ++i) {
        // These threads need not be asleep when the signal comes: the event stays signalled, so a
        // late one passes straight through.
        threads.emplace_back([&] {
            event.wait(Event::Infinite);
            released.fetch_add(1);
        });
    }
    event.signal();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), Waiters);
}

TEST(EventTest, PingPongBetweenTwoThreadsLosesNoSignal)
{
    Event ping(false, false);
    Event pong(false, false);
    constexpr int Rounds = 2000;
    // Written by the partner alone and read after the join, so it needs no atomic.
    int seen = 0;
    std::thread partner([&] {
        for (int i = 0; i < Rounds; ++i) {
            ping.wait(Event::Infinite);
            ++seen;
            pong.signal();
        }
    });
    // Each side waits for the other's answer before it signals again. An auto-reset event holds
    // one signal at most, so two pings in a row could merge into one and the partner would never
    // reach its last round.
    for (int i = 0; i < Rounds; ++i) {
        ping.signal();
        pong.wait(Event::Infinite);
    }
    partner.join();
    EXPECT_EQ(seen, Rounds);
}

// ---- Thread with the primitives: the stop protocol

namespace
{
struct Worker
{
    Semaphore wake{0};
    std::atomic<int> jobs{0};
};

// The flag is checked after each wake and before the job is counted, so the wake that only
// delivers the stop is not counted as a job.
void workerMain(void* userData, const std::atomic<bool>& stopFlag)
{
    Worker* worker = static_cast<Worker*>(userData);
    for (;;) {
        worker->wake.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        worker->jobs.fetch_add(1);
    }
}
} // namespace

TEST(ThreadStopProtocolTest, RequestStopThenWakeThenJoin)
{
    Worker worker;
    Thread thread;
    ASSERT_TRUE(thread.start(&workerMain, &worker, -1, "worker", 2, 0));
    for (int i = 0; i < 10; ++i)
        worker.wake.signal();
    // All jobs must be counted before the stop, because a worker that sees the flag returns and
    // leaves any remaining signals unused.
    ASSERT_TRUE(test::waitFor([&] { return worker.jobs.load() == 10; }));
    // The flag must be set before the wake. In the other order the worker could wake, find no
    // stop, count an eleventh job and sleep again, and join() would never return.
    thread.requestStop();
    worker.wake.signal();
    thread.join();
    EXPECT_EQ(worker.jobs.load(), 10);
}
