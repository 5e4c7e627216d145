#include "engine/app/TimerManager.h"

#include <algorithm>

TimerManager& TimerManager::getInstance()
{
    static TimerManager instance;
    return instance;
}

void TimerManager::addTimer(TimerListener* listener, float delayMs)
{
    m_pending.emplace_hint(m_pending.end(), m_timeMs + static_cast<double>(delayMs), listener);
}

void TimerManager::removeTimer(TimerListener* listener)
{
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [listener](const auto& entry) { return entry.second == listener; });
    if (it != m_pending.end()) {
        m_pending.erase(it);
        return;
    }
    auto firing = std::find(m_firing.begin() + static_cast<std::ptrdiff_t>(m_firingIndex), m_firing.end(), listener);
    if (firing != m_firing.end())
        *firing = nullptr;
}

void TimerManager::update(float dtMs)
{
    m_timeMs += static_cast<double>(dtMs);
    auto end = m_pending.begin();
    for (; end != m_pending.end() && end->first <= m_timeMs; ++end)
        m_firing.push_back(end->second);
    m_pending.erase(m_pending.begin(), end);
    // The size is read again each pass: nothing is appended, but entries may be cleared.
    for (m_firingIndex = 0; m_firingIndex < m_firing.size();) {
        TimerListener* listener = m_firing[m_firingIndex++];
        if (listener != nullptr)
            listener->onTimer();
    }
    m_firing.clear();
    m_firingIndex = 0;
}
