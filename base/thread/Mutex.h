#pragma once

#include <mutex>

// A recursive lock: the thread that holds it may lock it again and unlocks it as often.
// Meets BasicLockable, so std::lock_guard<Mutex> and std::unique_lock<Mutex> work.
class Mutex
{
public:
    Mutex() = default;
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};
