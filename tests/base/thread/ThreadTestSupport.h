#pragma once

// Waiting helpers for the thread and OS tests: they poll with a generous limit instead
// of sleeping a fixed time, so that a loaded machine slows the tests down but does not
// make them fail.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace test
{
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// True once the thread with the given kernel id sleeps in the kernel (blocked on a lock,
// a condition or a sleep), read from /proc.
inline bool isThreadBlocked(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

inline bool waitUntilBlocked(pid_t tid)
{
    return waitFor([tid] { return isThreadBlocked(tid); });
}
} // namespace test
