#include "platform/ios/NetworkReachability.h"

void NetworkReachability::addListener(Listener listener, void* userData)
{
    if (listener == nullptr)
        return;
    m_mutex.lock();
    m_listeners.push_back(Entry{listener, userData});
    m_mutex.unlock();
}

void NetworkReachability::setState(State state)
{
    m_state = state;
    notifyListeners(state);
}

void NetworkReachability::notifyListeners(State state)
{
    m_mutex.lock();
    const std::vector<Entry> listeners = m_listeners;
    m_mutex.unlock();
    for (const Entry& entry : listeners)
        entry.listener(state, entry.userData);
}
