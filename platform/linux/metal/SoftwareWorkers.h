#pragma once

// The GPU's shader cores: a pool of threads that the GPU thread hands a draw's tiles to. Only
// the stand-in's own sources include this.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mtl::software
{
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

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    unsigned m_wanted = 1;
    bool m_stop = false;
    const std::function<void(size_t)>* m_job = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    size_t m_finished = 0;
    unsigned long m_generation = 0;
};
} // namespace mtl::software
