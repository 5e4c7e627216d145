#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// A recursive lock whose uncontended take and release are one atomic operation each, inline,
// where a recursive pthread mutex costs two library calls and an owner check in each; a brief
// hold's release is a plain store. A waiter behind a full hold sleeps in the kernel (atomic
// wait), so the holder may keep it across long work such as file loads. Meets BasicLockable,
// so std::lock_guard works.
class RecursiveLock
{
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock()
    {
        const void* self = currentThread();
        // Only this thread ever stores its own tag here, so a relaxed read that sees it is
        // this thread's own earlier store.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        uint32_t expected = Free;
        if (!m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended(expected);
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    void unlock()
    {
        if (--m_depth != 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        if (m_state.exchange(Free, std::memory_order_release) == Contended)
            m_state.notify_one();
    }

    // For a short hold that calls nothing that could take the lock: one compare-exchange and
    // no owner kept. False, without waiting, while anyone holds the lock, this thread too.
    bool tryLockBrief()
    {
        uint32_t expected = Free;
        return m_state.compare_exchange_strong(expected, HeldBrief, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }
    // A plain store: nobody sleeps behind a brief hold (waiters spin, then nap), and nobody
    // else writes the state while one lasts, so there is neither a wake nor a mark to keep.
    void unlockBrief() { m_state.store(Free, std::memory_order_release); }

private:
    static constexpr uint32_t Free = 0;
    static constexpr uint32_t Held = 1;
    // Held, and a thread may be sleeping on it: the release must wake one.
    static constexpr uint32_t Contended = 2;
    // Held for a few instructions by tryLockBrief, released without a wake.
    static constexpr uint32_t HeldBrief = 3;

    // A per-thread address, unique among the running threads.
    static const void* currentThread()
    {
        static thread_local const char tag = 0;
        return &tag;
    }
    // State changes only by compare-exchange from a value seen, so a brief hold's state is
    // never overwritten. A thread that waited takes the lock marked contended, as others may
    // sleep behind it; the release wakes one of them.
    [[gnu::noinline]] void lockContended(uint32_t seen)
    {
        uint32_t naps = 0;
        for (;;) {
            if (seen == Free) {
                if (m_state.compare_exchange_weak(seen, Contended, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
                    return;
            } else if (seen == HeldBrief) {
                // Over within nanoseconds unless its holder lost the processor.
                if (naps < 64)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++naps;
                seen = m_state.load(std::memory_order_relaxed);
            } else if (seen == Held) {
                if (m_state.compare_exchange_weak(seen, Contended, std::memory_order_relaxed,
                                                  std::memory_order_relaxed))
                    seen = Contended;
            } else {
                m_state.wait(Contended, std::memory_order_relaxed);
                seen = m_state.load(std::memory_order_relaxed);
            }
        }
    }

    std::atomic<uint32_t> m_state{Free};
    std::atomic<const void*> m_owner{nullptr};
    // Changed by the holder only.
    uint32_t m_depth = 0;
};
