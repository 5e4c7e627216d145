#pragma once

// Stand-in for the platform's run loop. Only the main run loop exists: sources scheduled in
// the default mode run once per pass, on the thread that runs the pass (the main thread).
// The Linux program runs a pass each tick; tests run passes themselves.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

using CFStringRef = const char*;
extern const CFStringRef kCFRunLoopDefaultMode;

// A framework object handed over by a Create function and ended by CFRelease.
class CFObject
{
public:
    virtual ~CFObject() = default;
};
void CFRelease(CFObject* object);

class CFRunLoop
{
public:
    using Source = std::function<void()>;

    // Sources are told apart by owner and mode; scheduling the same pair again replaces it.
    void addSource(const void* owner, CFStringRef mode, Source source);
    void removeSource(const void* owner, CFStringRef mode);
    bool hasSource(const void* owner, CFStringRef mode) const;
    // Runs every default-mode source once, in scheduling order. A source removed during the
    // pass is not run after its removal; one added during it runs from the next pass on.
    void runPass();

private:
    struct Entry
    {
        uint64_t id;
        const void* owner;
        bool defaultMode;
        Source source;
    };
    bool isScheduled(uint64_t id) const;

    mutable std::recursive_mutex m_mutex;
    std::vector<Entry> m_sources;
    uint64_t m_nextId = 1;
};
using CFRunLoopRef = CFRunLoop*;

CFRunLoopRef CFRunLoopGetMain();
// There is one run loop on this platform: the main one.
CFRunLoopRef CFRunLoopGetCurrent();
