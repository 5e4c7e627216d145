#pragma once

#include <pthread.h>

// A recursive lock: the thread that holds it may lock it again and unlocks it as often.
// Meets BasicLockable, so std::lock_guard<Mutex> and std::unique_lock<Mutex> work.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};
