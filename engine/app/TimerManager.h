#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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
    uint32_t getNumPending() const { return static_cast<uint32_t>(m_pending.size()); }

private:
    double m_timeMs = 0.0;
    // Keyed by due time; an insert lands after the entries due at the same time, so equal
    // times fire in the order added.
    std::multimap<double, TimerListener*> m_pending;
    std::vector<TimerListener*> m_firing;
    // The next firing entry to call; entries before it have been called.
    size_t m_firingIndex = 0;
};
