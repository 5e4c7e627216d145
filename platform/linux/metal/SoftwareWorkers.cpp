#include "platform/linux/metal/SoftwareWorkers.h"

#include <algorithm>

namespace mtl::software
{
WorkerPool& WorkerPool::instance()
{
    // Never destroyed: the GPU thread may still draw while the process exits.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() { setThreadCount(0); }

unsigned WorkerPool::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wanted;
}

void WorkerPool::stopWorkers(std::unique_lock<std::mutex>& lock)
{
    m_stop = true;
    m_wake.notify_all();
    std::vector<std::thread> threads = std::move(m_threads);
    m_threads.clear();
    lock.unlock();
    for (std::thread& t : threads)
        t.join();
    lock.lock();
    m_stop = false;
}

void WorkerPool::setThreadCount(unsigned count)
{
    if (count == 0)
        count = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    std::unique_lock<std::mutex> lock(m_mutex);
    stopWorkers(lock);
    m_wanted = count;
    for (unsigned i = 1; i < count; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

void WorkerPool::runJobs(const std::function<void(size_t)>& job, size_t count)
{
    for (size_t index = m_next.fetch_add(1, std::memory_order_relaxed); index < count;
         index = m_next.fetch_add(1, std::memory_order_relaxed))
        job(index);
}

void WorkerPool::work(unsigned)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    unsigned long seen = m_generation;
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || (m_job != nullptr && m_generation != seen); });
        if (m_stop)
            return;
        seen = m_generation;
        const std::function<void(size_t)>* job = m_job;
        const size_t count = m_count;
        // While this worker is active the run neither ends nor resets the counter, so a late
        // claim never takes an index of the next run.
        ++m_active;
        lock.unlock();
        runJobs(*job, count);
        lock.lock();
        if (--m_active == 0)
            m_done.notify_all();
    }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& job)
{
    if (count == 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_threads.empty() || count == 1) {
        lock.unlock();
        for (size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    m_job = &job;
    m_count = count;
    m_next.store(0, std::memory_order_relaxed);
    ++m_generation;
    m_wake.notify_all();
    lock.unlock();
    runJobs(job, count);
    // Every index is claimed once the caller's claim fails; each claimed job is done when its
    // worker leaves.
    lock.lock();
    m_done.wait(lock, [&] { return m_active == 0; });
    m_job = nullptr;
}
} // namespace mtl::software
