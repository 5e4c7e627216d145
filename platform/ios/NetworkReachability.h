#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <vector>

class SCNetworkReachability;

// Whether the network can be reached and over which kind of link, from the system's
// reachability service for the zero address. Changes arrive from the main run loop.
class NetworkReachability
{
public:
    enum State : int32_t
    {
        NotReachable = 0,
        ReachableWithoutCellular = 1,
        ReachableOverCellular = 2,
    };
    using Listener = void (*)(State state, void* userData);

    NetworkReachability();
    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    // NotReachable when the flags cannot be read.
    State getState() const;
    // Listeners are never removed.
    void addListener(Listener listener, void* userData);
    void update() {}

    static State getStateFromFlags(uint32_t flags);
    static void onReachabilityChanged(SCNetworkReachability* target, uint32_t flags, void* context);

private:
    // Called with the lock released, from a copy, so that a listener may add listeners.
    void notifyListeners(State state);

    struct Entry
    {
        Listener listener;
        void* userData;
    };
    Mutex m_mutex;
    std::vector<Entry> m_listeners;
    SCNetworkReachability* m_reachability = nullptr;
};
