/*
 * Keeps a list of callbacks keyed by owner and mode, and calls the default-mode ones on each pass.
 * Scheduling, removal and lookup share one recursive mutex, while the callbacks run outside it.
 * Every scheduling takes a fresh id, by which a pass tells whether an entry it copied is still
 * scheduled.
 */
#include "platform/linux/foundation/CFRunLoop.h"

#include <algorithm>
#include <cstring>

const CFStringRef kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";

void CFRelease(CFObject* object)
{
    delete object;
}

namespace
{
bool isDefaultMode(CFStringRef mode)
{
    return mode != nullptr && std::strcmp(mode, kCFRunLoopDefaultMode) == 0;
}

// Modes are compared only as default or not, so null and all other names count as one mode.
bool sameMode(bool defaultMode, CFStringRef mode)
{
    return defaultMode == isDefaultMode(mode);
}
} // namespace

void CFRunLoop::addSource(const void* owner, CFStringRef mode, Source source)
{
    if (owner == nullptr || !source)
        return;
    // removeSource locks again on this thread, hence the recursive mutex. Holding it across both
    // steps keeps other threads from seeing the pair missing during a replacement.
    std::lock_guard lock(m_mutex);
    removeSource(owner, mode);
    m_sources.push_back(Entry{m_nextId++, owner, isDefaultMode(mode), std::move(source)});
}

void CFRunLoop::removeSource(const void* owner, CFStringRef mode)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sources,
                  [&](const Entry& entry) { return entry.owner == owner && sameMode(entry.defaultMode, mode); });
}

bool CFRunLoop::hasSource(const void* owner, CFStringRef mode) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const Entry& entry) {
        return entry.owner == owner && sameMode(entry.defaultMode, mode);
    });
}

bool CFRunLoop::isScheduled(uint64_t id) const
{
    return std::any_of(m_sources.begin(), m_sources.end(), [id](const Entry& entry) { return entry.id == id; });
}

void CFRunLoop::runPass()
{
    std::vector<Entry> pass;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_sources)
            if (entry.defaultMode)
                pass.push_back(entry);
    }
    for (const Entry& entry : pass) {
        {
            // If id 3 was replaced by id 7 earlier in this pass, the copy of 3 is no longer found
            // and is skipped, and 7 waits for the next pass.
            std::lock_guard lock(m_mutex);
            if (!isScheduled(entry.id))
                continue;
        }
        // Run unlocked from the copy: a source may schedule or unschedule sources.
        entry.source();
    }
}

CFRunLoopRef CFRunLoopGetMain()
{
    static CFRunLoop loop;
    return &loop;
}

CFRunLoopRef CFRunLoopGetCurrent()
{
    return CFRunLoopGetMain();
}
