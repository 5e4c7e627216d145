#pragma once

// Waiting helpers for the thread and OS tests: they poll with a generous limit instead
// of sleeping a fixed time, so that a loaded machine slows the tests down but does not
// make them fail. And a log capture.

#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Every message the log prints while it exists, as (level, text) with level 'I', 'W' or 'E'.
class LogCapture : public ILogSink
{
public:
    LogCapture() { LogManager::getInstance().addLogSink(this); }
    ~LogCapture() override { LogManager::getInstance().removeLogSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void logInfo(const char* text, uint32_t length) override { add('I', text, length); }
    void logWarning(const char* text, uint32_t length) override { add('W', text, length); }
    void logError(const char* text, uint32_t length) override { add('E', text, length); }

    // The concatenated texts of one level.
    std::string text(char level) const
    {
        std::string all;
        for (const auto& m : messages)
            if (m.first == level)
                all += m.second;
        return all;
    }

    std::vector<std::pair<char, std::string>> messages;

private:
    void add(char level, const char* text, uint32_t length) { messages.emplace_back(level, std::string(text, length)); }
};
} // namespace test
