/*
 * Reports whether the machine has a usable network interface, either on request or through a
 * run-loop callback. Creation checks only the address family and keeps no address, so references
 * differ in callback and schedule, not in the answer. Scheduling records the baseline flags and
 * adds a source whose passes compare fresh flags with the last ones. The test hooks act through
 * two process-wide atomics that passes consult: an override word and a read generation.
 */
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
// -1 while the interfaces decide.
std::atomic<int64_t> g_testFlags{-1};
std::atomic<uint64_t> g_readGeneration{0};

// False means only that the list could not be read, with flags left untouched; finding no matching
// interface is a success with flags 0.
bool readInterfaceFlags(SCNetworkReachabilityFlags& flags)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    flags = 0;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const unsigned int f = entry->ifa_flags;
        if ((f & IFF_LOOPBACK) == 0 && (f & IFF_UP) != 0 && (f & IFF_RUNNING) != 0) {
            flags = kSCNetworkReachabilityFlagsReachable;
            break;
        }
    }
    freeifaddrs(list);
    return true;
}

bool currentFlags(SCNetworkReachabilityFlags& flags)
{
    const int64_t testFlags = g_testFlags.load();
    if (testFlags >= 0) {
        flags = static_cast<SCNetworkReachabilityFlags>(testFlags);
        return true;
    }
    return readInterfaceFlags(flags);
}

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

class SCNetworkReachability : public CFObject
{
public:
    ~SCNetworkReachability() override
    {
        // The source's lambda captures this, so it has to leave the run loop before the object
        // goes.
        if (m_runLoop != nullptr)
            m_runLoop->removeSource(this, m_mode);
    }

    SCNetworkReachabilityCallBack callback = nullptr;
    void* info = nullptr;

    bool schedule(CFRunLoopRef runLoop, CFStringRef mode)
    {
        // A non-null m_runLoop marks a scheduled reference; a second schedule fails until
        // unschedule clears it.
        if (runLoop == nullptr || m_runLoop != nullptr)
            return false;
        m_runLoop = runLoop;
        m_mode = mode;
        // The flags at scheduling are the baseline; only changes are reported.
        m_hasFlags = currentFlags(m_flags);
        m_readUs = nowUs();
        m_readGeneration = g_readGeneration.load();
        runLoop->addSource(this, mode, [this] { onPass(); });
        return true;
    }

    bool unschedule(CFRunLoopRef runLoop)
    {
        if (runLoop == nullptr || runLoop != m_runLoop)
            return false;
        m_runLoop->removeSource(this, m_mode);
        m_runLoop = nullptr;
        return true;
    }

private:
    void onPass()
    {
        SCNetworkReachabilityFlags flags = 0;
        if (g_testFlags.load() >= 0) {
            currentFlags(flags);
        } else {
            const int64_t now = nowUs();
            const uint64_t generation = g_readGeneration.load();
            // Both must hold to skip: after a read at 5,000,000 us, passes up to 6,999,999 return
            // here and one at 7,000,000 reads, unless a new generation forces it sooner.
            if (now - m_readUs < SCNetworkReachabilityTest::ReadIntervalUs && generation == m_readGeneration)
                return;
            // Stamped before the read, so a failed read also waits out the interval.
            m_readUs = now;
            m_readGeneration = generation;
            if (!readInterfaceFlags(flags))
                return;
        }
        // Without a baseline, because the read at scheduling failed, the first flags obtained are
        // reported whatever they are.
        if (m_hasFlags && flags == m_flags)
            return;
        m_hasFlags = true;
        m_flags = flags;
        if (callback != nullptr)
            callback(this, flags, info);
    }

    CFRunLoopRef m_runLoop = nullptr;
    CFStringRef m_mode = nullptr;
    bool m_hasFlags = false;
    SCNetworkReachabilityFlags m_flags = 0;
    int64_t m_readUs = 0;
    uint64_t m_readGeneration = 0;
};

void CFRelease(SCNetworkReachabilityRef target)
{
    // The cast selects the CFObject overload; without it this function would call itself without
    // end.
    CFRelease(static_cast<CFObject*>(target));
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const void*, const sockaddr* address)
{
    if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return nullptr;
    return new SCNetworkReachability();
}

bool SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityCallBack callback,
                                      const SCNetworkReachabilityContext* context)
{
    if (target == nullptr)
        return false;
    target->callback = callback;
    target->info = callback != nullptr && context != nullptr ? context->info : nullptr;
    return true;
}

bool SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop,
                                              CFStringRef mode)
{
    return target != nullptr && target->schedule(runLoop, mode);
}

bool SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop, CFStringRef)
{
    return target != nullptr && target->unschedule(runLoop);
}

bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags* flags)
{
    if (target == nullptr || flags == nullptr)
        return false;
    // Reads afresh whatever the interval and leaves the scheduled baseline alone, so a change seen
    // here can still reach the callback.
    return currentFlags(*flags);
}

void SCNetworkReachabilityTest::setFlags(SCNetworkReachabilityFlags flags)
{
    // Widened to 64 bits, even 0xFFFFFFFF stays positive (4294967295), so no flag word collides
    // with -1.
    g_testFlags.store(static_cast<int64_t>(flags));
}

void SCNetworkReachabilityTest::clearFlags()
{
    g_testFlags.store(-1);
}

void SCNetworkReachabilityTest::expireInterfaceRead()
{
    // A counter, not a flag: each scheduled reference compares it with its own copy, so one bump
    // reaches them all.
    g_readGeneration.fetch_add(1);
}
