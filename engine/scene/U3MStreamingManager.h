#pragma once

#include "base/thread/Event.h"
#include "base/thread/Mutex.h"
#include "base/thread/Thread.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/IStreamingCallback.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

// Runs whole scene-file loads on the worker thread "BRAXEN Streaming Manager", priority
// requests first, and hands each root to its requester on the main thread once the stream
// manager has finished the load's queue.
class U3MStreamingManager : public StreamManager::StreamQueueCallback
{
public:
    static constexpr uint32_t MaxFileNameLength = 511;
    static constexpr int32_t WorkerPriorityLevel = 2;
    static constexpr uint32_t WorkerStackSize = 0x80000;

    // Created, with its worker, on first use.
    static U3MStreamingManager* getInstance();
    // Shutdown, main thread: stops the worker and deletes the manager. Pending requests are
    // dropped with their loads and callbacks, unreported, and the stream manager forgets
    // this manager's jobs.
    static void destroyInstance();

    // Any thread; returns at once. The request owns the callback (which may be null).
    void requestLoad(const char* fileName, bool addToPhysics, bool callOnCreate, bool verbose,
                     std::unique_ptr<IStreamingCallback> callback, bool lowPriority);
    // Main thread: stops the running load and reports every pending request with a null root
    // at the next stream-manager update.
    void cancelAll();
    // While false the worker takes only priority requests.
    void setLowPriorityAllowed(bool allowed);
    bool isLowPriorityAllowed() const { return m_lowPriorityAllowed.load(); }

    uint32_t getNumPendingRequests();
    bool isBusy() const { return m_busy.load(); }

    void onStreamQueueFinished(StreamQueue* queue, void* userValue) override;

private:
    struct Request;

    friend struct std::default_delete<U3MStreamingManager>;
    U3MStreamingManager();
    ~U3MStreamingManager() override;

    static void workerMain(void* manager, const std::atomic<bool>& stopFlag);
    void runRequests(const std::atomic<bool>& stopFlag);
    static void deleteRequest(Request* request);

    std::deque<Request*> m_requests;
    uint32_t m_priorityCount = 0;
    std::atomic<bool> m_lowPriorityAllowed{true};
    Mutex m_mutex;
    Thread m_thread;
    Event m_event{false, false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_enabled{true};
};
