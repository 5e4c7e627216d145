#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore whose waiters are released in the order they started waiting:
// a signal hands the count straight to the longest waiter, so a later wait cannot
// overtake it.
class Semaphore
{
public:
    explicit Semaphore(uint32_t initialCount = 0) : m_count(initialCount) {}
    ~Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until the count is positive, then decrements it.
    void wait();
    // Increments the count, waking the longest waiter.
    void signal();

private:
    struct Waiter
    {
        std::condition_variable wakeUp;
        bool granted = false;
        Waiter* next = nullptr;
    };

    std::mutex m_mutex;
    uint32_t m_count;
    Waiter* m_first = nullptr;
    Waiter* m_last = nullptr;
};
