#include "engine/app/TimerManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

TimerManager& TimerManager::getInstance()
{
    static TimerManager instance;
    return instance;
}

void TimerManager::addTimer(TimerListener* listener, float delayMs)
{
    double due = m_timeMs + static_cast<double>(delayMs);
    // A delay that is not a number never comes due, and must not break the heap order.
    if (std::isnan(due))
        due = std::numeric_limits<double>::infinity();
    const Entry entry{due, m_nextSequence++, listener};
    if (m_inOrderHead == m_inOrder.size() || due >= m_inOrder.back().dueMs) {
        m_inOrder.push_back(entry);
        return;
    }
    m_pending.push_back(entry);
    std::push_heap(m_pending.begin(), m_pending.end(), firesAfter);
}

void TimerManager::removeTimer(TimerListener* listener)
{
    // The listener's earliest entry in firing order: the first of the ordered run, or the
    // earliest of the heap, whichever fires first.
    size_t inOrder = m_inOrderHead;
    while (inOrder < m_inOrder.size() && m_inOrder[inOrder].listener != listener)
        ++inOrder;
    size_t found = m_pending.size();
    for (size_t i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].listener == listener &&
            (found == m_pending.size() || firesAfter(m_pending[found], m_pending[i])))
            found = i;
    const bool inRun = inOrder < m_inOrder.size();
    if (inRun && (found == m_pending.size() || firesAfter(m_pending[found], m_inOrder[inOrder]))) {
        m_inOrder.erase(m_inOrder.begin() + static_cast<std::ptrdiff_t>(inOrder));
        return;
    }
    if (found != m_pending.size()) {
        eraseAt(found);
        return;
    }
    auto firing = std::find(m_firing.begin() + static_cast<std::ptrdiff_t>(m_firingIndex), m_firing.end(), listener);
    if (firing != m_firing.end())
        *firing = nullptr;
}

// Moves the last entry into the hole and restores the heap below and above it.
void TimerManager::eraseAt(size_t index)
{
    const size_t last = m_pending.size() - 1;
    if (index != last) {
        m_pending[index] = m_pending[last];
        m_pending.pop_back();
        siftDown(index);
        siftUp(index);
    } else {
        m_pending.pop_back();
    }
}

void TimerManager::siftUp(size_t index)
{
    while (index > 0) {
        const size_t parent = (index - 1) / 2;
        if (!firesAfter(m_pending[parent], m_pending[index]))
            return;
        std::swap(m_pending[parent], m_pending[index]);
        index = parent;
    }
}

void TimerManager::siftDown(size_t index)
{
    const size_t count = m_pending.size();
    for (;;) {
        size_t first = index;
        const size_t left = 2 * index + 1;
        if (left < count && firesAfter(m_pending[first], m_pending[left]))
            first = left;
        if (left + 1 < count && firesAfter(m_pending[first], m_pending[left + 1]))
            first = left + 1;
        if (first == index)
            return;
        std::swap(m_pending[first], m_pending[index]);
        index = first;
    }
}

void TimerManager::update(float dtMs)
{
    m_timeMs += static_cast<double>(dtMs);
    // The earlier of the run's head and the heap's front, while it is due.
    for (;;) {
        const bool runHas = m_inOrderHead < m_inOrder.size();
        const bool heapFirst =
            !m_pending.empty() && (!runHas || firesAfter(m_inOrder[m_inOrderHead], m_pending.front()));
        if (heapFirst) {
            if (m_pending.front().dueMs > m_timeMs)
                break;
            std::pop_heap(m_pending.begin(), m_pending.end(), firesAfter);
            m_firing.push_back(m_pending.back().listener);
            m_pending.pop_back();
        } else {
            if (!runHas || m_inOrder[m_inOrderHead].dueMs > m_timeMs)
                break;
            m_firing.push_back(m_inOrder[m_inOrderHead++].listener);
        }
    }
    // The taken head of the run is dropped once it outweighs what is left.
    if (m_inOrderHead == m_inOrder.size()) {
        m_inOrder.clear();
        m_inOrderHead = 0;
    } else if (m_inOrderHead > 64 && m_inOrderHead > m_inOrder.size() / 2) {
        m_inOrder.erase(m_inOrder.begin(), m_inOrder.begin() + static_cast<std::ptrdiff_t>(m_inOrderHead));
        m_inOrderHead = 0;
    }
    // The size is read again each pass: nothing is appended, but entries may be cleared.
    for (m_firingIndex = 0; m_firingIndex < m_firing.size();) {
        TimerListener* listener = m_firing[m_firingIndex++];
        if (listener != nullptr)
            listener->onTimer();
    }
    m_firing.clear();
    m_firingIndex = 0;
}
