#include "engine/app/TimerManager.h"

#include <algorithm>

TimerManager& TimerManager::getInstance()
{
    static TimerManager instance;
    return instance;
}

void TimerManager::addTimer(TimerListener* listener, float delayMs)
{
    const double due = m_timeMs + static_cast<double>(delayMs);
    if (m_pending.empty() || due >= m_pending.back().first) {
        m_pending.emplace_back(due, listener);
        return;
    }
    // After every entry due at the same time: equal delays fire in the order added.
    auto it = std::upper_bound(m_pending.begin(), m_pending.end(), due,
                               [](double time, const Entry& entry) { return time < entry.first; });
    m_pending.emplace(it, due, listener);
}

void TimerManager::removeTimer(TimerListener* listener)
{
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [listener](const Entry& entry) { return entry.second == listener; });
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
    size_t due = 0;
    while (due < m_pending.size() && m_pending[due].first <= m_timeMs)
        m_firing.push_back(m_pending[due++].second);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(due));
    // The size is read again each pass: nothing is appended, but entries may be cleared.
    for (m_firingIndex = 0; m_firingIndex < m_firing.size();) {
        TimerListener* listener = m_firing[m_firingIndex++];
        if (listener != nullptr)
            listener->onTimer();
    }
    m_firing.clear();
    m_firingIndex = 0;
}
