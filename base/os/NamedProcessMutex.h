#pragma once

#include <string>

// A lock shared between processes by name: the name is the path of a lock file, which is
// created when missing and kept. The lock is an advisory one on that file, so it is gone
// with the process however it ends. Within one process every holder of a name shares the
// one lock: a second tryLock of the same name succeeds.
class NamedProcessMutex
{
public:
    explicit NamedProcessMutex(const char* name);
    ~NamedProcessMutex();
    NamedProcessMutex(const NamedProcessMutex&) = delete;
    NamedProcessMutex& operator=(const NamedProcessMutex&) = delete;

    // False when another process holds it or the lock file cannot be opened.
    bool tryLock();
    bool isLocked() const { return m_locked; }
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
    bool m_locked = false;
};
