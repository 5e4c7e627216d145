#pragma once

// Stand-in for SystemConfiguration's reachability service over the machine's interfaces
// (getifaddrs): any interface other than loopback that is up and running makes every address
// reachable (no cellular link exists here). A scheduled reference reads the interfaces during
// run-loop passes, at most every ReadIntervalUs, and calls its callback there when the flags
// changed.

#include "platform/linux/foundation/CFRunLoop.h"

#include <cstdint>

struct sockaddr;

using SCNetworkReachabilityFlags = uint32_t;
enum : SCNetworkReachabilityFlags
{
    kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
    kSCNetworkReachabilityFlagsReachable = 1u << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
    kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

class SCNetworkReachability;
using SCNetworkReachabilityRef = SCNetworkReachability*;
using SCNetworkReachabilityCallBack = void (*)(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags flags,
                                               void* info);

struct SCNetworkReachabilityContext
{
    long version = 0;
    void* info = nullptr;
    const void* (*retain)(const void* info) = nullptr;
    void (*release)(const void* info) = nullptr;
    const void* (*copyDescription)(const void* info) = nullptr;
};

// Ends a reference (unscheduled first when it still is).
void CFRelease(SCNetworkReachabilityRef target);

// A reference for an IPv4 or IPv6 socket address; null for any other or no address. Ended
// with CFRelease, which also unschedules it.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const void* allocator, const sockaddr* address);
// A null callback clears it. The context's info is copied; false without a target.
bool SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityCallBack callback,
                                      const SCNetworkReachabilityContext* context);
bool SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop,
                                              CFStringRef mode);
bool SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop,
                                                CFStringRef mode);
// The flags now; false when the interfaces cannot be read.
bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags* flags);

namespace SCNetworkReachabilityTest
{
constexpr int64_t ReadIntervalUs = 2000000;
// Every reference reports this flag word in place of the interfaces' until cleared; a
// scheduled reference sees a change at its next pass.
void setFlags(SCNetworkReachabilityFlags flags);
void clearFlags();
// The next pass reads the interfaces however recently they were read.
void expireInterfaceRead();
} // namespace SCNetworkReachabilityTest
