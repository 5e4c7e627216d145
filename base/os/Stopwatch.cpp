/*
 * Subtracts two monotonic readings in microseconds; start keeps the first, and stop and
 * getRunningMs share the conversion to milliseconds.
 */
#include "base/os/Stopwatch.h"

#include "base/os/TimeUtil.h"

#include <ctime>

int64_t Stopwatch::now()
{
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    // 3 s and 250000999 ns give 3250000.
    return static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

void Stopwatch::start()
{
    if (m_running)
        return;
    m_running = true;
    m_startTime = now();
}

void Stopwatch::stop()
{
    if (!m_running)
        return;
    // Must precede clearing m_running, as getRunningMs gives 0 when stopped.
    m_elapsedMs = getRunningMs();
    m_running = false;
}

void Stopwatch::reset()
{
    m_running = false;
    m_startTime = 0;
}

double Stopwatch::getRunningMs() const
{
    if (!m_running)
        return 0.0;
    const int64_t elapsed = now() - m_startTime;
    return TimeUtil::microsecondsToMilliseconds(elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0);
}
