/*
 * Runs scene loads one at a time on a worker thread and reports them through StreamManager.
 * requestLoad queues a request under m_mutex and signals the event; the worker wakes, pops
 * requests and loads each into its own StreamQueue, registered as a job. When the job finishes,
 * onStreamQueueFinished hands the root to the callback and frees both request and queue. A request
 * thus has one owner at a time, first m_requests and then the job, and cancelAll and the
 * destructor must deal with both places.
 */
#include "engine/scene/U3MStreamingManager.h"

#include "engine/resource/StreamQueue.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

struct U3MStreamingManager::Request
{
    char fileName[MaxFileNameLength + 1] = {};
    bool addToPhysics = false;
    bool callOnCreate = false;
    bool verbose = false;
    std::unique_ptr<IStreamingCallback> callback;
    U3MLoad loader;
};

namespace
{
std::unique_ptr<U3MStreamingManager>& instanceHolder()
{
    // What the manager's destruction uses must outlive a manager left to the exit handlers,
    // so those statics are made first.
    StreamManager::getInstance();
    U3MLoad::getLoaderMutex();
    static std::unique_ptr<U3MStreamingManager> holder;
    return holder;
}
} // namespace

U3MStreamingManager* U3MStreamingManager::getInstance()
{
    std::unique_ptr<U3MStreamingManager>& holder = instanceHolder();
    if (!holder)
        holder.reset(new U3MStreamingManager());
    return holder.get();
}

void U3MStreamingManager::destroyInstance()
{
    instanceHolder().reset();
}

U3MStreamingManager::U3MStreamingManager()
{
    // The thread starts in the body, when the event and flags declared after m_thread are already
    // constructed, so workerMain finds every member ready.
    m_thread.start(&U3MStreamingManager::workerMain, this, -1, "BRAXEN Streaming Manager", WorkerPriorityLevel,
                   WorkerStackSize);
}

U3MStreamingManager::~U3MStreamingManager()
{
    U3MLoad::setAbortFlag(true);
    m_thread.requestStop();
    // The worker sleeps on the event without a time-out: without the signal it never sees
    // the stop request.
    m_event.signal();
    m_thread.join();
    U3MLoad::setAbortFlag(false);

    // Loads the worker already handed over; no update may call this manager again.
    for (const StreamManager::Job& job : StreamManager::getInstance().removeJobs(this)) {
        // A job owns its request and its queue until it finishes, so both are freed here; the
        // queue is null for a request that cancelAll handed over.
        deleteRequest(static_cast<Request*>(job.userValue));
        delete job.queue;
    }
    std::lock_guard<Mutex> lock(m_mutex);
    for (Request* request : m_requests)
        deleteRequest(request);
    m_requests.clear();
    m_priorityCount = 0;
}

void U3MStreamingManager::deleteRequest(Request* request)
{
    if (request == nullptr)
        return;
    // Nobody takes the root of a dropped load.
    delete request->loader.getRoot();
    delete request;
}

void U3MStreamingManager::requestLoad(const char* fileName, bool addToPhysics, bool callOnCreate, bool verbose,
                                      std::unique_ptr<IStreamingCallback> callback, bool lowPriority)
{
    auto* request = new Request();
    if (fileName != nullptr)
        std::strncpy(request->fileName, fileName, MaxFileNameLength);
    request->addToPhysics = addToPhysics;
    request->callOnCreate = callOnCreate;
    request->verbose = verbose;
    request->callback = std::move(callback);
    {
        std::lock_guard<Mutex> lock(m_mutex);
        if (lowPriority) {
            m_requests.push_back(request);
        } else {
            // The first m_priorityCount entries are the priority ones. With two priority requests
            // and one low-priority request waiting, a new priority request goes to index 2: behind
            // its equals, ahead of the low one.
            const size_t position = std::min<size_t>(m_requests.size(), m_priorityCount);
            m_requests.insert(m_requests.begin() + static_cast<std::ptrdiff_t>(position), request);
            ++m_priorityCount;
        }
    }
    m_event.signal();
}

void U3MStreamingManager::setLowPriorityAllowed(bool allowed)
{
    {
        std::lock_guard<Mutex> lock(m_mutex);
        m_lowPriorityAllowed.store(allowed);
    }
    // The worker went back to sleep if only low-priority requests were left, so it needs a new
    // signal to look at them again.
    if (allowed)
        m_event.signal();
}

uint32_t U3MStreamingManager::getNumPendingRequests()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_requests.size());
}

void U3MStreamingManager::cancelAll()
{
    U3MLoad::setAbortFlag(true);
    m_enabled.store(false);
    while (m_busy.load())
        std::this_thread::yield();

    std::lock_guard<Mutex> lock(m_mutex);
    // A job with a null queue has nothing to stream and only carries the request to
    // onStreamQueueFinished, so callbacks run there and not under this lock.
    for (Request* request : m_requests)
        StreamManager::getInstance().addJob(nullptr, this, request);
    m_requests.clear();
    m_priorityCount = 0;
    U3MLoad::setAbortFlag(false);
    m_enabled.store(true);
}

void U3MStreamingManager::onStreamQueueFinished(StreamQueue* queue, void* userValue)
{
    auto* request = static_cast<Request*>(userValue);
    if (request != nullptr) {
        TransformGroup* root = request->loader.getRoot();
        if (request->callback)
            request->callback->onStreamingFinished(root);
        else
            delete root;
        delete request;
    }
    delete queue;
}

void U3MStreamingManager::workerMain(void* manager, const std::atomic<bool>& stopFlag)
{
    auto* self = static_cast<U3MStreamingManager*>(manager);
    for (;;) {
        self->m_event.wait(Event::Infinite);
        if (stopFlag.load())
            return;
        // Busy is set before enabled is read, while cancelAll clears enabled before it reads busy.
        // Whichever runs first, either the worker skips its requests or cancelAll waits for it;
        // swapping these two lines would break that.
        self->m_busy.store(true);
        if (self->m_enabled.load())
            self->runRequests(stopFlag);
        self->m_busy.store(false);
    }
}

void U3MStreamingManager::runRequests(const std::atomic<bool>& stopFlag)
{
    // A stop request ends the loop after the running load, so shutdown waits for one load
    // at most.
    while (!stopFlag.load() && m_enabled.load()) {
        Request* request;
        {
            std::lock_guard<Mutex> lock(m_mutex);
            if (m_requests.empty() || (m_priorityCount == 0 && !m_lowPriorityAllowed.load()))
                return;
            request = m_requests.front();
            m_requests.pop_front();
            if (m_priorityCount > 0)
                --m_priorityCount;
        }
        auto* queue = new StreamQueue(StreamQueue::StreamedLoadCapacity);
        StreamManager::getInstance().addJob(queue, this, request);
        request->loader.load(request->fileName, queue, request->verbose, request->addToPhysics, request->callOnCreate);
        queue->markEnd();
        // Closing comes last: once the queue can finish, onStreamQueueFinished may delete both
        // request and queue, so neither may be touched after this.
        queue->setClosed(true);
    }
}
