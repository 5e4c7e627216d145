#include "base/thread/ThreadPool.h"

#include "base/log/LogManager.h"

#include <cstdio>
#include <memory>
#include <mutex>

void ThreadPool::TaskGroup::complete()
{
    if (m_completed.fetch_add(1, std::memory_order_acq_rel) + 1 == Waiting)
        m_done.signal();
}

void ThreadPool::TaskGroup::wait(ThreadPool* pool)
{
    if (m_added == 0)
        return;
    if (m_added != Waiting) {
        // From here on completed reaches Waiting exactly when the last job of the batch is
        // done, so exactly one party signals: that job's runner, or this addition itself.
        if (m_completed.fetch_add(Waiting - m_added, std::memory_order_acq_rel) + (Waiting - m_added) == Waiting)
            m_done.signal();
        m_added = Waiting;
    }
    if (pool != nullptr) {
        while (m_completed.load(std::memory_order_acquire) != Waiting && pool->runOneTask()) {
        }
    }
    m_done.wait();
    m_added = 0;
    m_completed.store(0, std::memory_order_relaxed);
}

ThreadPool::ThreadPool(uint32_t threadCount, const char* name, int32_t priorityLevel, uint32_t stackSize)
{
    if (name == nullptr)
        name = "";
    m_threads.reserve(threadCount);
    for (uint32_t i = 0; i < threadCount; ++i) {
        char threadName[512];
        snprintf(threadName, sizeof(threadName), "%s %u", name, i);
        auto thread = std::make_unique<Thread>();
        if (thread->start(&ThreadPool::workerMain, this, -1, threadName, priorityLevel, stackSize))
            m_threads.push_back(std::move(thread));
    }
    LogManager::getInstance().printInfo("Started %u threads for threadpool '%s'\n",
                                        static_cast<uint32_t>(m_threads.size()), name);
}

ThreadPool::~ThreadPool()
{
    discardQueuedTasks();
    for (const std::unique_ptr<Thread>& thread : m_threads)
        thread->requestStop();
    for (size_t i = 0; i < m_threads.size(); ++i)
        m_wake.signal();
    m_threads.clear(); // each joins as it goes
}

void ThreadPool::addTask(Task* task, TaskGroup* group)
{
    ++group->m_added;
    {
        std::lock_guard<Mutex> lock(m_lock);
        m_queue.emplace_back(task, group);
    }
    m_wake.signal();
}

bool ThreadPool::runOneTask()
{
    std::pair<Task*, TaskGroup*> job;
    {
        std::lock_guard<Mutex> lock(m_lock);
        if (m_queue.empty())
            return false;
        job = m_queue.front();
        m_queue.pop_front();
    }
    job.first->run();
    job.second->complete();
    return true;
}

void ThreadPool::discardQueuedTasks()
{
    // The wake-ups of discarded jobs stay behind: a worker that takes one finds the queue
    // empty and waits again, as after a job that a helping waiter took. Consuming them here
    // could block, since a worker may already have taken the wake-up of a discarded job.
    for (;;) {
        TaskGroup* group;
        {
            std::lock_guard<Mutex> lock(m_lock);
            if (m_queue.empty())
                return;
            group = m_queue.front().second;
            m_queue.pop_front();
        }
        group->complete();
    }
}

void ThreadPool::workerMain(void* pool, const std::atomic<bool>& stopFlag)
{
    ThreadPool* self = static_cast<ThreadPool*>(pool);
    while (!stopFlag.load(std::memory_order_relaxed)) {
        self->m_wake.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        self->runOneTask();
    }
}
