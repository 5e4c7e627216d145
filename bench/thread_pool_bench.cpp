// Thread-pool task overhead and wait latency against a plain condition-variable queue
// with the same shape (one FIFO queue, a completion count per batch).
#include "base/thread/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// The job both queues run: run() does no work beyond keeping the optimizer from removing it, so
// what is timed is the queueing itself. It holds no state, so several workers may run one object
// at once.
class EmptyTask : public ThreadPool::Task
{
public:
    void run() override { benchmark::DoNotOptimize(this); }
};

// The reference: workers pop std::function jobs under one mutex; a batch waits on a
// counter with its own condition variable.
class PlainQueue
{
public:
    explicit PlainQueue(unsigned workers)
    {
        // Threads start in the body because m_pending and m_stop are declared after m_workers: all
        // members are initialized before workerMain reads them.
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { workerMain(); });
    }
    // Workers return as soon as they see m_stop, even with jobs queued. Those jobs never run, so
    // call waitAll first if they must.
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }
    void add(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted under the lock that publishes the job, so no worker can finish it before it
            // is counted.
            ++m_pending;
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    void waitAll()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits on the count, not on an empty queue: a popped job may still be running.
        m_idle.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void workerMain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            // The job is moved out before the pop so that it can run with the mutex released;
            // otherwise workers would run one at a time.
            std::function<void()> job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            job();
            lock.lock();
            // Only the job that brings the count to zero wakes the waiters; with 256 pending, the
            // first 255 completions notify nobody.
            if (--m_pending == 0)
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_workers;
    size_t m_pending = 0;
    bool m_stop = false;
};

// Batches of empty jobs: per-job cost of submitting, running and completing.
void BM_ThreadPoolBatch(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    ThreadPool pool(static_cast<uint32_t>(state.range(1)), "bench", 2, 0);
    std::vector<EmptyTask> tasks(batch);
    ThreadPool::TaskGroup group;
    for (auto _ : state) {
        // The tasks are passed by address, so the vector must keep its size while a batch is
        // pending.
        for (EmptyTask& t : tasks)
            pool.addTask(&t, &group);
        group.wait(&pool);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_PlainQueueBatch(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    PlainQueue queue(static_cast<unsigned>(state.range(1)));
    EmptyTask task;
    for (auto _ : state) {
        // All jobs share one task, and the lambda captures just a reference to it.
        for (int i = 0; i < batch; ++i)
            queue.add([&task] { task.run(); });
        queue.waitAll();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

// One job and its wait: the round trip through a sleeping worker.
void BM_ThreadPoolWaitLatency(benchmark::State& state)
{
    ThreadPool pool(1, "bench", 2, 0);
    EmptyTask task;
    ThreadPool::TaskGroup group;
    for (auto _ : state) {
        pool.addTask(&task, &group);
        group.wait(nullptr);
    }
}

void BM_PlainQueueWaitLatency(benchmark::State& state)
{
    PlainQueue queue(1);
    EmptyTask task;
    for (auto _ : state) {
        queue.add([&task] { task.run(); });
        queue.waitAll();
    }
}
} // namespace

// Batches of 256 jobs on one and on three workers. Wall time is used because the jobs run on other
// threads, whose CPU time the calling thread's clock would miss.
BENCHMARK(BM_ThreadPoolBatch)->Args({256, 1})->Args({256, 3})->UseRealTime();
BENCHMARK(BM_PlainQueueBatch)->Args({256, 1})->Args({256, 3})->UseRealTime();
BENCHMARK(BM_ThreadPoolWaitLatency)->UseRealTime();
BENCHMARK(BM_PlainQueueWaitLatency)->UseRealTime();
