#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A signalled flag that threads wait on. An auto-reset event is unsignalled again after
// every wait, whether the wait saw the signal or timed out; a manual-reset event stays
// signalled once signalled. There is no reset.
class Event
{
public:
    static constexpr uint32_t Infinite = 0xFFFFFFFFu;

    Event(bool initiallySignalled, bool manualReset)
        : m_signalled(initiallySignalled), m_manualReset(manualReset)
    {
    }
    ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Waits up to timeoutMs milliseconds (Infinite: without limit, 0: not at all) for the
    // signal. True when the event was signalled.
    bool wait(uint32_t timeoutMs);
    // Sets the flag and wakes one waiter; nothing when already signalled.
    void signal();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled;
    bool m_manualReset;
};
