#pragma once

#include "base/thread/Mutex.h"
#include "base/thread/Semaphore.h"
#include "base/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Runs small jobs on a fixed set of workers that share one first-in, first-out queue.
// Jobs are counted into a TaskGroup and the submitting thread waits on the group until
// the whole batch has run, optionally running queued jobs itself meanwhile.
class ThreadPool
{
public:
    // A job. The pool never deletes it: the submitter keeps it alive until the wait on
    // its group has returned.
    class Task
    {
    public:
        virtual ~Task() = default;
        virtual void run() = 0;
    };

    // Completion count of one batch. All jobs of a batch are added, and waited for, by
    // one thread; a wait resets the group for the next batch. A batch holds fewer than
    // 2147483647 jobs.
    class TaskGroup
    {
    public:
        TaskGroup() = default;
        ~TaskGroup() = default;
        TaskGroup(const TaskGroup&) = delete;
        TaskGroup& operator=(const TaskGroup&) = delete;

        // Returns when every job added since the last wait has run or was discarded. With
        // a pool the calling thread runs that pool's queued jobs (of any group) meanwhile.
        // A pool without workers must be passed here, or its jobs never run.
        void wait(ThreadPool* pool);

    private:
        friend class ThreadPool;
        static constexpr int32_t Waiting = 0x7FFFFFFF;

        // Adds one finished (or discarded) job; the one that completes a waited batch signals.
        void complete();

        int32_t m_added = 0;
        std::atomic<int32_t> m_completed{0};
        Semaphore m_done{0};
    };

    // Workers are named "<name> <index>"; logs how many were started.
    ThreadPool(uint32_t threadCount, const char* name, int32_t priorityLevel, uint32_t stackSize);
    // Discards the queued jobs (releasing their groups), then stops and joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void addTask(Task* task, TaskGroup* group);
    // Runs the front job on the calling thread; false when the queue was empty.
    bool runOneTask();
    // Empties the queue without running the jobs, counting each as completed.
    void discardQueuedTasks();

    // In creation order; owners key per-worker state by Thread::getId.
    const std::vector<std::unique_ptr<Thread>>& getThreads() const { return m_threads; }

private:
    static void workerMain(void* pool, const std::atomic<bool>& stopFlag);

    std::vector<std::unique_ptr<Thread>> m_threads;
    std::deque<std::pair<Task*, TaskGroup*>> m_queue;
    Mutex m_lock;
    Semaphore m_wake{0};
};
