/*
 * Runs one save on its own thread and hands the outcome back through m_result and m_done. The save
 * thread sets both, or start() does when no thread could be created; finish() then delivers the
 * callback on its caller's thread.
 */
#include "base/thread/SaveHelper.h"

#include "base/log/LogManager.h"
#include "base/thread/Thread.h"

namespace
{
constexpr uint32_t SaveThreadStackSize = 32768;
}

SaveHelper::SaveHelper(const char* targetPath, const char* threadName)
    : m_targetPath(targetPath ? targetPath : ""), m_threadName(threadName ? threadName : "")
{
}

// Defaulted here because destroying m_thread needs the complete Thread type, which the header only
// forward-declares.
SaveHelper::~SaveHelper() = default;

void SaveHelper::start(Callback callback, void* userData)
{
    if (m_thread != nullptr) {
        LogManager::getInstance().printError("Error: save of '%s' was already started\n", m_targetPath.c_str());
        return;
    }
    m_callback = callback;
    m_userData = userData;
    m_thread = std::make_unique<Thread>();
    if (!m_thread->start(&SaveHelper::saveThreadMain, this, -1, m_threadName.c_str(), 2, SaveThreadStackSize)) {
        // Without a thread the save can only fail; the queue then reports it as usual.
        m_thread.reset();
        m_result = false;
        m_done.store(true, std::memory_order_release);
    }
}

void SaveHelper::finish()
{
    if (m_callback != nullptr)
        m_callback(m_userData, m_result);
    m_thread.reset();
}

void SaveHelper::waitForSave()
{
    // The joined Thread object stays in place, so a later finish() or destructor finds nothing
    // left to wait for.
    if (m_thread != nullptr)
        m_thread->join();
}

void SaveHelper::reportFailure(Callback callback, void* userData, bool success)
{
    if (callback != nullptr)
        callback(userData, success);
}

void SaveHelper::saveThreadMain(void* helper, const std::atomic<bool>&)
{
    SaveHelper* self = static_cast<SaveHelper*>(helper);
    self->m_result = self->save(self->m_targetPath.c_str());
    // Stored last: the release makes m_result visible to whoever sees isDone() return true.
    self->m_done.store(true, std::memory_order_release);
}
