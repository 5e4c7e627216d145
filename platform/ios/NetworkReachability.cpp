/*
 * Turns the system's reachability flags into a State in two ways: getState asks for the flags on
 * demand, and a callback receives them when they change and passes the state on to the listeners.
 * Both ways go through getStateFromFlags, so the same flags give the same answer. The mutex covers
 * only the listener list.
 */
#include "platform/ios/NetworkReachability.h"

#include "platform/linux/systemconfiguration/SCNetworkReachability.h"

#include <netinet/in.h>
#include <sys/socket.h>

NetworkReachability::NetworkReachability()
{
    sockaddr_in zeroAddress{};
    zeroAddress.sin_family = AF_INET;
    m_reachability = SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&zeroAddress));
    SCNetworkReachabilityContext context;
    context.info = this;
    if (SCNetworkReachabilitySetCallback(m_reachability, &NetworkReachability::onReachabilityChanged, &context))
        SCNetworkReachabilityScheduleWithRunLoop(m_reachability, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
}

NetworkReachability::~NetworkReachability()
{
    if (m_reachability == nullptr)
        return;
    // Names the current run loop, so the object must be destroyed on the thread that constructed
    // it, where the scheduling was made.
    SCNetworkReachabilityUnscheduleFromRunLoop(m_reachability, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    CFRelease(m_reachability);
}

NetworkReachability::State NetworkReachability::getStateFromFlags(uint32_t flags)
{
    if ((flags & kSCNetworkReachabilityFlagsReachable) == 0)
        return NotReachable;
    // Tested before the connection flags, so a cellular link counts as cellular even when a
    // connection must first be made.
    if ((flags & kSCNetworkReachabilityFlagsIsWWAN) != 0)
        return ReachableOverCellular;
    if ((flags & kSCNetworkReachabilityFlagsConnectionRequired) == 0)
        return ReachableWithoutCellular;
    // A connection that comes up by itself counts as reachable: ConnectionRequired with
    // ConnectionOnDemand gives ReachableWithoutCellular, and InterventionRequired added to them
    // gives NotReachable.
    if ((flags & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0 &&
        (flags & kSCNetworkReachabilityFlagsInterventionRequired) == 0)
        return ReachableWithoutCellular;
    return NotReachable;
}

NetworkReachability::State NetworkReachability::getState() const
{
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(m_reachability, &flags))
        return NotReachable;
    return getStateFromFlags(flags);
}

void NetworkReachability::onReachabilityChanged(SCNetworkReachability*, uint32_t flags, void* context)
{
    if (context != nullptr)
        static_cast<NetworkReachability*>(context)->notifyListeners(getStateFromFlags(flags));
}

void NetworkReachability::addListener(Listener listener, void* userData)
{
    if (listener == nullptr)
        return;
    m_mutex.lock();
    m_listeners.push_back(Entry{listener, userData});
    m_mutex.unlock();
}

void NetworkReachability::notifyListeners(State state)
{
    m_mutex.lock();
    const std::vector<Entry> listeners = m_listeners;
    m_mutex.unlock();
    for (const Entry& entry : listeners)
        entry.listener(state, entry.userData);
}
