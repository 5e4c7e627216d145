#pragma once

#include <string>

// A lock shared between processes by name. Not needed on this platform: taking it always
// succeeds and releasing it does nothing.
class NamedProcessMutex
{
public:
    explicit NamedProcessMutex(const char* name);
    ~NamedProcessMutex() = default;
    NamedProcessMutex(const NamedProcessMutex&) = delete;
    NamedProcessMutex& operator=(const NamedProcessMutex&) = delete;

    bool tryLock();
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};
