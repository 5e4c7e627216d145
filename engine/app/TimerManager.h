#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Calls listeners once a delay of engine time has passed. The manager's clock advances
// only through update(). Main thread only; listeners are not owned.
class TimerManager
{
public:
    class TimerListener
    {
    public:
        virtual void onTimer() = 0;
        virtual ~TimerListener() = default;
    };

    static TimerManager& getInstance();

    // The engine uses the one of getInstance; tests make their own.
    TimerManager() = default;
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Each call is a separate entry, also for a listener already pending.
    void addTimer(TimerListener* listener, float delayMs);
    // Removes the listener's earliest entry; one already collected by a running update is
    // skipped instead, so a listener destroyed by another's onTimer is never called.
    void removeTimer(TimerListener* listener);
    void update(float dtMs);

    double getTime() const { return m_timeMs; }
    uint32_t getNumPending() const
    {
        return static_cast<uint32_t>(m_pending.size() + m_inOrder.size() - m_inOrderHead);
    }

private:
    struct Entry
    {
        double dueMs;
        // Equal due times fire in the order added.
        uint64_t sequence;
        TimerListener* listener;
    };
    // Heap order: true when a fires after b.
    static bool firesAfter(const Entry& a, const Entry& b)
    {
        return a.dueMs > b.dueMs || (a.dueMs == b.dueMs && a.sequence > b.sequence);
    }

    void eraseAt(size_t index);
    void siftUp(size_t index);
    void siftDown(size_t index);

    double m_timeMs = 0.0;
    // A binary heap on (due time, sequence) with the next entry to fire in front: inserts
    // and removals are logarithmic over one contiguous array.
    std::vector<Entry> m_pending;
    // Entries added in firing order (a due time not before the last one's, the usual case of a
    // frame) skip the heap: they are appended here and taken from the head.
    std::vector<Entry> m_inOrder;
    size_t m_inOrderHead = 0;
    uint64_t m_nextSequence = 0;
    std::vector<TimerListener*> m_firing;
    // The next firing entry to call; entries before it have been called.
    size_t m_firingIndex = 0;
};
