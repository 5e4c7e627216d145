#pragma once

#include "base/thread/Mutex.h"

#include <deque>
#include <optional>
#include <vector>

class StreamQueue;

// Works through the queued stream jobs on the main thread, a step at a time within each
// frame's spare time, and tells a job's owner when its queue is done.
class StreamManager
{
public:
    // Told on the main thread when a job's queue has nothing left; takes over the queue.
    class StreamQueueCallback
    {
    public:
        virtual ~StreamQueueCallback() = default;
        virtual void onStreamQueueFinished(StreamQueue* queue, void* userValue) = 0;
    };

    struct Job
    {
        StreamQueue* queue = nullptr;
        StreamQueueCallback* callback = nullptr;
        void* userValue = nullptr;
    };

    static StreamManager& getInstance();

    StreamManager() = default;
    // Jobs still held at exit are left alone: their entries may be gone already.
    ~StreamManager() = default;
    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

    // Any thread. queue and callback may be null.
    void addJob(StreamQueue* queue, StreamQueueCallback* callback, void* userValue);
    // Main thread. Streams for about budgetMs milliseconds (negative: until nothing is left),
    // always at least one step, and stops early when a step makes no progress.
    void update(double budgetMs);
    void finishAll() { update(-1.0); }

    // Main thread. Takes every job of the callback out, the current one included, so that it
    // is never called again; the caller then owns their queues and user values.
    std::vector<Job> removeJobs(const StreamQueueCallback* callback);

    uint32_t getNumPendingJobs();
    bool hasCurrentJob() const { return m_current.has_value(); }

private:
    bool takeNextJob();

    std::deque<Job> m_pending;
    std::optional<Job> m_current;
    Mutex m_mutex;
};
