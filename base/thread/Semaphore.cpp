#include "base/thread/Semaphore.h"

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A positive count means nobody is queued: signals go to waiters before the count.
    if (m_count > 0) {
        --m_count;
        return;
    }
    Waiter self;
    if (m_last != nullptr)
        m_last->next = &self;
    else
        m_first = &self;
    m_last = &self;
    self.wakeUp.wait(lock, [&self] { return self.granted; });
}

void Semaphore::signal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Waiter* waiter = m_first;
    if (waiter == nullptr) {
        ++m_count;
        return;
    }
    m_first = waiter->next;
    if (m_first == nullptr)
        m_last = nullptr;
    waiter->granted = true;
    // Notified under the lock: the waiter's node lives on its stack and is gone once it
    // sees the grant.
    waiter->wakeUp.notify_one();
}
