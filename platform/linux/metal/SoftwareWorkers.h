#pragma once

// The GPU's shader cores: a pool of threads that the GPU thread hands a draw's tiles to. Only
// the stand-in's own sources include this.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mtl::software
{
// Apart by this much, data two threads touch share no cache line (nor the line pair an
// adjacent-line prefetch brings in).
constexpr size_t CacheLineApart = 128;

class WorkerPool
{
public:
    static WorkerPool& instance();

    // Runs job(0) .. job(count - 1) over the pool and the calling thread; returns when all
    // have run. One caller at a time (the GPU thread).
    void run(size_t count, const std::function<void(size_t)>& job);
    // Threads that run jobs, the caller included; 0 for one per hardware thread.
    void setThreadCount(unsigned count);
    unsigned threadCount() const;

private:
    WorkerPool();
    void work(unsigned worker);
    void stopWorkers(std::unique_lock<std::mutex>& lock);
    void runJobs(const std::function<void(size_t)>& job, size_t count);

    // Jobs are claimed from this counter without the lock; it has a line of its own, as every
    // claim writes it.
    alignas(CacheLineApart) std::atomic<size_t> m_next{0};
    // The rest changes once a run, under the mutex.
    alignas(CacheLineApart) mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    unsigned m_wanted = 1;
    bool m_stop = false;
    const std::function<void(size_t)>* m_job = nullptr;
    size_t m_count = 0;
    // Workers inside the current run's claim loop; the run ends when none is left.
    unsigned m_active = 0;
    unsigned long m_generation = 0;
};
} // namespace mtl::software
