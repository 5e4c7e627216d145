#include "base/thread/Event.h"

#include <chrono>

bool Event::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs == Infinite) {
        m_condition.wait(lock, [this] { return m_signalled; });
    } else if (!m_signalled && timeoutMs != 0) {
        // A steady clock, so that a change of the wall clock neither ends nor stretches the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_condition.wait_until(lock, deadline, [this] { return m_signalled; });
    }
    const bool wasSignalled = m_signalled;
    if (!m_manualReset)
        m_signalled = false;
    return wasSignalled;
}

void Event::signal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_signalled)
        return;
    m_signalled = true;
    // A manual-reset event stays set, so every waiter may go; waking only one would leave
    // the others blocked on a signalled event.
    if (m_manualReset)
        m_condition.notify_all();
    else
        m_condition.notify_one();
}
