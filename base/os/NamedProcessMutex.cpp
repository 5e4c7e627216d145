#include "base/os/NamedProcessMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace
{
struct HeldLock
{
    int descriptor = -1;
    int holders = 0;
};

// The locks this process holds by name. A lock is per open file, so a second open of the
// same name in this process would refuse itself; the holders share the first one instead.
struct HeldLocks
{
    std::mutex mutex;
    std::map<std::string, HeldLock> byName;
};

HeldLocks& heldLocks()
{
    // Never destroyed: a holder may be released from an exit handler.
    static HeldLocks* locks = new HeldLocks();
    return *locks;
}
} // namespace

NamedProcessMutex::NamedProcessMutex(const char* name) : m_name(name != nullptr ? name : "")
{
}

NamedProcessMutex::~NamedProcessMutex()
{
    if (!m_locked)
        return;
    HeldLocks& locks = heldLocks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    const auto it = locks.byName.find(m_name);
    if (it == locks.byName.end() || --it->second.holders > 0)
        return;
    close(it->second.descriptor);
    locks.byName.erase(it);
}

bool NamedProcessMutex::tryLock()
{
    if (m_locked)
        return true;
    if (m_name.empty())
        return false;
    HeldLocks& locks = heldLocks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    const auto it = locks.byName.find(m_name);
    if (it != locks.byName.end()) {
        ++it->second.holders;
        m_locked = true;
        return true;
    }
    const int descriptor = open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return false;
    }
    locks.byName.emplace(m_name, HeldLock{descriptor, 1});
    m_locked = true;
    return true;
}
