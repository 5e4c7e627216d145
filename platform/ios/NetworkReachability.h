#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <vector>

// Whether the network can be reached. Nothing is watched per frame. This platform has no
// reachability service: the state is taken as reachable until setState says otherwise, and
// a change of state reaches the listeners as the service's callback would.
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

    NetworkReachability() = default;
    ~NetworkReachability() = default;
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    State getState() const { return m_state; }
    // Listeners are never removed.
    void addListener(Listener listener, void* userData);
    void setState(State state);
    void update() {}

private:
    // Called with the lock released, from a copy, so that a listener may add listeners.
    void notifyListeners(State state);

    struct Entry
    {
        Listener listener;
        void* userData;
    };
    State m_state = ReachableWithoutCellular;
    Mutex m_mutex;
    std::vector<Entry> m_listeners;
};
