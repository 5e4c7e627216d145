/*
 * Checks that a ThreadPool runs each queued task once and that waiting on a TaskGroup ends when
 * its jobs have run or been discarded. The two forms of wait matter throughout: given the pool,
 * the waiting thread runs queued jobs itself, while with nullptr it only blocks. CountingTask
 * records how often and on which thread it ran, and BlockingTask parks a worker so that the queue
 * stays as the test filled it. Tasks and groups belong to the tests and are passed by address, so
 * they have to outlive their jobs.
 */
#include "base/thread/Event.h"
#include "base/thread/ThreadPool.h"

#include "tests/base/thread/ThreadTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Counts its runs and remembers the thread of the last one.
class CountingTask : public ThreadPool::Task
{
public:
    void run() override
    {
        runs.fetch_add(1, std::memory_order_relaxed);
        onMainThread.store(pthread_equal(pthread_self(), mainThread) != 0, std::memory_order_relaxed);
    }
    std::atomic<int> runs{0};
    std::atomic<bool> onMainThread{false};
    // The thread that constructs the task, which need not be the one that submits it.
    pthread_t mainThread = pthread_self();
};

// Holds a worker until released.
class BlockingTask : public ThreadPool::Task
{
public:
    void run() override
    {
        started.signal();
        release.wait(Event::Infinite);
    }
    // Manual reset, so the signal stays set however late a test waits for it.
    Event started{false, true};
    Event release{false, true};
};

// Occupies the pool's worker with the blocker until the test releases it.
void occupyWorker(ThreadPool& pool, BlockingTask& blocker, ThreadPool::TaskGroup& group)
{
    pool.addTask(&blocker, &group);
    blocker.started.wait(Event::Infinite);
}

void addAll(ThreadPool& pool, std::vector<CountingTask>& tasks, ThreadPool::TaskGroup& group)
{
    for (CountingTask& t : tasks)
        pool.addTask(&t, &group);
}

// Each task remembers only its last run, so this counts tasks and not runs.
int runsOnMainThread(const std::vector<CountingTask>& tasks)
{
    int count = 0;
    for (const CountingTask& t : tasks)
        count += t.onMainThread.load() ? 1 : 0;
    return count;
}
} // namespace

TEST(ThreadPoolTest, LogsTheStartAndNamesTheWorkers)
{
    test::LogCapture log;
    {
        ThreadPool pool(2, "Render threadpool", 1, 512 * 1024);
        ASSERT_EQ(pool.getThreads().size(), 2u);
        EXPECT_EQ(pool.getThreads()[0]->getName(), "Render threadpool 0");
        EXPECT_EQ(pool.getThreads()[1]->getName(), "Render threadpool 1");
        EXPECT_FALSE(pthread_equal(pool.getThreads()[0]->getId(), pool.getThreads()[1]->getId()));
    }
    {
        ThreadPool empty(0, "Empty", 2, 0);
        EXPECT_TRUE(empty.getThreads().empty());
    }
    // Compares the whole list, so any further info message, including one from either pool's
    // shutdown, would fail the test.
    EXPECT_EQ(log.infos, (std::vector<std::string>{"Started 2 threads for threadpool 'Render threadpool'\n",
                                                   "Started 0 threads for threadpool 'Empty'\n"}));
}

TEST(ThreadPoolTest, TenThousandTasksInReusedGroupsRunExactlyOnce)
{
    constexpr int Batches = 100;
    constexpr int PerBatch = 100;
    std::vector<CountingTask> tasks(Batches * PerBatch);
    ThreadPool pool(3, "pool", 2, 0);
    ThreadPool::TaskGroup group;
    for (int b = 0; b < Batches; ++b) {
        // Each batch uses its own slice of the tasks: batch 2, task 5 is index 205. The group is
        // the same one for all 100 batches, so it must be empty again after each wait.
        for (int i = 0; i < PerBatch; ++i)
            pool.addTask(&tasks[b * PerBatch + i], &group);
        group.wait(&pool);
        // The whole batch has run when the wait returns.
        for (int i = 0; i < PerBatch; ++i)
            ASSERT_EQ(tasks[b * PerBatch + i].runs.load(), 1) << "batch " << b << " task " << i;
    }
    // A second look at the end catches a task that was run again during a later batch.
    for (const CountingTask& t : tasks)
        EXPECT_EQ(t.runs.load(), 1);
}

TEST(ThreadPoolTest, TheWaiterRunsQueuedJobsWhileTheWorkersAreBusy)
{
    ThreadPool pool(1, "busy", 2, 0);
    BlockingTask blocker;
    ThreadPool::TaskGroup blockerGroup;
    occupyWorker(pool, blocker, blockerGroup);

    std::vector<CountingTask> tasks(50);
    ThreadPool::TaskGroup group;
    addAll(pool, tasks, group);
    // The only worker is held, so this returns only because the waiting thread runs all 50 jobs.
    group.wait(&pool);
    EXPECT_EQ(runsOnMainThread(tasks), 50);

    // The release must come before the wait: the blocker is already running, so the waiter cannot
    // take it over and would block for good.
    blocker.release.signal();
    blockerGroup.wait(&pool);
}

TEST(ThreadPoolTest, WaitingOnAnEmptyOrFinishedGroupReturnsAtOnce)
{
    ThreadPool pool(1, "quick", 2, 0);
    ThreadPool::TaskGroup group;
    group.wait(&pool);
    group.wait(nullptr);

    // Every job has run before the wait starts: the wait's own addition signals.
    std::vector<CountingTask> tasks(5);
    addAll(pool, tasks, group);
    ASSERT_TRUE(test::waitFor([&] {
        for (const CountingTask& t : tasks)
            if (t.runs.load() != 1)
                return false;
        return true;
    }));
    // No worker has anything left to do for this group, so nothing would wake a wait that wrongly
    // went to sleep.
    group.wait(nullptr);
    // And the group is empty again.
    group.wait(nullptr);
}

TEST(ThreadPoolTest, AWaitWithoutPoolNeverRunsJobsAndOneWithAnEmptyQueueBlocks)
{
    ThreadPool pool(1, "workers only", 2, 0);
    BlockingTask blocker;
    ThreadPool::TaskGroup group;
    pool.addTask(&blocker, &group);
    blocker.started.wait(Event::Infinite);
    std::vector<CountingTask> tasks(20);
    // Same group as the blocker, so the wait below covers the running job and the 20 queued behind
    // it.
    addAll(pool, tasks, group);

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        blocker.release.signal();
    });
    const auto begin = std::chrono::steady_clock::now();
    group.wait(nullptr);
    // The clock starts after the releasing thread, so 25 ms is required and not the full 30.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(25));
    releaser.join();
    EXPECT_EQ(runsOnMainThread(tasks), 0);
    for (const CountingTask& t : tasks)
        EXPECT_EQ(t.runs.load(), 1);

    // With the pool but nothing queued: blocks until the worker finishes the running job.
    BlockingTask second;
    pool.addTask(&second, &group);
    second.started.wait(Event::Infinite);
    std::thread releaser2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        second.release.signal();
    });
    const auto begin2 = std::chrono::steady_clock::now();
    group.wait(&pool);
    EXPECT_GE(std::chrono::steady_clock::now() - begin2, std::chrono::milliseconds(25));
    releaser2.join();
}

TEST(ThreadPoolTest, APoolWithoutWorkersRunsJobsOnlyInsideWaits)
{
    ThreadPool pool(0, "no workers", 2, 0);
    std::vector<CountingTask> tasks(30);
    ThreadPool::TaskGroup group;
    for (int round = 1; round <= 3; ++round) {
        addAll(pool, tasks, group);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // After the pause the counts still stand at the previous round, which shows that adding a
        // task does not run it.
        for (const CountingTask& t : tasks)
            ASSERT_EQ(t.runs.load(), round - 1);
        group.wait(&pool);
        for (const CountingTask& t : tasks)
            ASSERT_EQ(t.runs.load(), round);
        EXPECT_EQ(runsOnMainThread(tasks), 30);
    }
    // With an empty queue runOneTask() returns false and does not wait.
    EXPECT_FALSE(pool.runOneTask());
}

TEST(ThreadPoolTest, AWaiterRunsJobsOfOtherGroupsToo)
{
    ThreadPool pool(0, "shared", 2, 0);
    CountingTask a, b;
    ThreadPool::TaskGroup first, second;
    pool.addTask(&a, &first);
    pool.addTask(&b, &second);
    // b sits behind a in the queue, so waiting for b runs a as well.
    second.wait(&pool);
    EXPECT_EQ(a.runs.load(), 1);
    EXPECT_EQ(b.runs.load(), 1);
    first.wait(&pool);
}

TEST(ThreadPoolTest, DestroyingThePoolReleasesWaitersOfDiscardedJobs)
{
    auto pool = std::make_unique<ThreadPool>(1, "doomed", 2, 0);
    BlockingTask blocker;
    ThreadPool::TaskGroup blockerGroup;
    occupyWorker(*pool, blocker, blockerGroup);

    std::vector<CountingTask> tasks(10);
    ThreadPool::TaskGroup group;
    std::atomic<bool> released{false};
    addAll(*pool, tasks, group);
    std::thread waiter([&] {
        group.wait(nullptr);
        released = true;
    });
    // The destructor discards the queue first, then joins the worker held by the blocker.
    std::thread destroyer([&] { pool.reset(); });
    // The blocker still holds the worker here, so the waiter can get free only if discarding
    // happens before the join.
    ASSERT_TRUE(test::waitFor([&] { return released.load(); }));
    waiter.join();
    for (const CountingTask& t : tasks)
        EXPECT_EQ(t.runs.load(), 0);
    blocker.release.signal();
    destroyer.join();
    // The pool is gone, so the wait gets nullptr; the blocker was run to its end by the worker
    // before that.
    blockerGroup.wait(nullptr);
}

TEST(ThreadPoolTest, DiscardCountsEachJobAsCompletedAndWorkersKeepServing)
{
    ThreadPool pool(1, "discard", 2, 0);
    BlockingTask blocker;
    ThreadPool::TaskGroup blockerGroup;
    occupyWorker(pool, blocker, blockerGroup);
    std::vector<CountingTask> tasks(8);
    ThreadPool::TaskGroup group;
    addAll(pool, tasks, group);
    pool.discardQueuedTasks();
    // Nothing has run, and the worker is still held: the wait returns only because discarding
    // completes the jobs for their group.
    group.wait(nullptr);
    blocker.release.signal();
    blockerGroup.wait(nullptr);
    for (const CountingTask& t : tasks)
        EXPECT_EQ(t.runs.load(), 0);

    // The wake-ups the discarded jobs left behind do no harm: new jobs still run once.
    std::vector<CountingTask> more(8);
    addAll(pool, more, group);
    // Waiting without the pool leaves all eight jobs to the worker, which proves that it still
    // serves the queue.
    group.wait(nullptr);
    for (const CountingTask& t : more)
        EXPECT_EQ(t.runs.load(), 1);
}

TEST(ThreadPoolTest, SeveralSubmittersWithTheirOwnGroups)
{
    ThreadPool pool(2, "shared", 2, 0);
    constexpr int Submitters = 3;
    std::vector<std::vector<CountingTask>> tasks(Submitters);
    // A task holds atomics and cannot be copied, so each inner list is built at its full size and
    // moved in as a whole.
    for (auto& t : tasks)
        t = std::vector<CountingTask>(200);
    std::vector<std::thread> threads;
    for (int s = 0; s < Submitters; ++s) {
        // Each submitter has its own group and its own 200 tasks: round 9, i 19 gives index 199.
        // While waiting, it may also run jobs queued by the others, so a wait must count only its
        // own group's jobs.
        threads.emplace_back([&, s] {
            ThreadPool::TaskGroup group;
            for (int round = 0; round < 10; ++round) {
                for (int i = 0; i < 20; ++i)
                    pool.addTask(&tasks[s][round * 20 + i], &group);
                group.wait(&pool);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& list : tasks)
        for (const CountingTask& t : list)
            EXPECT_EQ(t.runs.load(), 1);
}
