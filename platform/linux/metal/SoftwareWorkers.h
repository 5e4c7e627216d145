#pragma once

// The GPU's shader cores: a pool of threads that the GPU thread hands a draw's tiles to. Only
// the stand-in's own sources include this.

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    void work(uint32_t seen);
    void stopWorkers();
    // Claims and runs jobs until a claim fails; true when this call finished the run.
    bool runJobs();

    // The run's job count in the high half, the next index to claim in the low half. A claim
    // is one fetch_add and holds only below the count it read, so a worker that comes late
    // takes either nothing or an index of the run that is on, never one of a run gone by.
    alignas(CacheLineApart) std::atomic<uint64_t> m_claim{0};
    // Jobs of the run that have finished; the caller sleeps on it once its own claims fail.
    alignas(CacheLineApart) std::atomic<uint32_t> m_finished{0};
    // Bumped once a run; idle workers sleep on it. The job is read only after a claim that
    // holds, so it is the job of the run that claim belongs to.
    alignas(CacheLineApart) std::atomic<uint32_t> m_runs{0};
    std::atomic<const std::function<void(size_t)>*> m_job{nullptr};
    std::atomic<bool> m_stop{false};
    // Held through a run or a change of threads, so the two never overlap.
    alignas(CacheLineApart) mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    unsigned m_wanted = 1;
};
} // namespace mtl::software
