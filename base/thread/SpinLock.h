#pragma once

#include <atomic>
#include <thread>

// A lock for critical sections of a few dozen instructions that are taken far more often than
// they are contended (a registry lookup per script call). Taking it is one exchange and
// releasing it one store, where a mutex costs two library calls. Waiters spin briefly on a
// plain read, then yield, so a holder that was preempted is not starved. Not recursive.
class SpinLock
{
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock()
    {
        for (;;) {
            if (!m_locked.exchange(true, std::memory_order_acquire))
                return;
            for (int spins = 0; m_locked.load(std::memory_order_relaxed); ++spins)
                if (spins >= SpinsBeforeYield)
                    std::this_thread::yield();
        }
    }
    bool try_lock()
    {
        return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    static constexpr int SpinsBeforeYield = 64;
    std::atomic<bool> m_locked{false};
};
