/*
 * Works through queued stream jobs one at a time. addJob appends to the pending deque, and update
 * moves the front job into the current slot and steps its queue until that reports no more work.
 * The current job stays in its slot between calls, so a queue cut off by the budget resumes in the
 * next one. The mutex guards the deque; update and removeJobs also use the current slot outside
 * the lock, so both must run on the same thread.
 */
#include "engine/resource/StreamManager.h"

#include "base/audio/IAudioDevice.h"
#include "base/os/Stopwatch.h"
#include "base/render/RenderDeviceManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/resource/StreamQueue.h"

#include <algorithm>
#include <mutex>

StreamManager& StreamManager::getInstance()
{
    static StreamManager instance;
    return instance;
}

void StreamManager::addJob(StreamQueue* queue, StreamQueueCallback* callback, void* userValue)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_pending.push_back(Job{queue, callback, userValue});
}

bool StreamManager::takeNextJob()
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_pending.empty())
        return false;
    m_current = m_pending.front();
    m_pending.pop_front();
    return true;
}

void StreamManager::update(double budgetMs)
{
    IRenderDevice* renderDevice = RenderDeviceManager::getInstance().getDevice();
    IAudioDevice* audioDevice = IAudioDevice::getInstanceHolder()->get();
    LuaScriptSystem* scriptSystem = LuaScriptSystem::getInstanceHolder()->get();
    Stopwatch stopwatch;
    stopwatch.start();

    if (!m_current && !takeNextJob())
        return;
    for (;;) {
        // A job without a queue skips the stepping and goes straight to its callback.
        if (StreamQueue* queue = m_current->queue) {
            bool didWork = false;
            bool more = queue->processNext(renderDevice, audioDevice, scriptSystem, didWork);
            while (more) {
                // A step without progress would only be repeated at once, so the call ends, with a
                // negative budget too, and the job stays current.
                if (!didWork)
                    return;
                // Reaching the budget ends the call, so a budget of 0 gives exactly one step
                // even when a step is quicker than the stopwatch's microsecond.
                if (budgetMs >= 0.0 && stopwatch.getRunningMs() >= budgetMs)
                    return;
                more = queue->processNext(renderDevice, audioDevice, scriptSystem, didWork);
            }
        }
        // The slot is emptied before the callback runs and the mutex is not held, so the callback
        // may add jobs or call removeJobs without meeting the finished job again.
        const Job done = *m_current;
        m_current.reset();
        if (done.callback != nullptr)
            done.callback->onStreamQueueFinished(done.queue, done.userValue);
        else
            delete done.queue;
        if (!takeNextJob())
            return;
    }
}

std::vector<StreamManager::Job> StreamManager::removeJobs(const StreamQueueCallback* callback)
{
    std::vector<Job> removed;
    if (m_current && m_current->callback == callback) {
        // The current job was taken from the front earlier, so putting it first keeps the order of
        // adding.
        removed.push_back(*m_current);
        m_current.reset();
    }
    std::lock_guard<Mutex> lock(m_mutex);
    for (const Job& job : m_pending)
        if (job.callback == callback)
            removed.push_back(job);
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [callback](const Job& job) { return job.callback == callback; }),
                    m_pending.end());
    return removed;
}

uint32_t StreamManager::getNumPendingJobs()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_pending.size());
}
