#include "platform/linux/quartzcore/DisplayLink.h"

#include <ctime>

DisplayLink::DisplayLink(uint32_t preferredFramesPerSecond)
    : m_period(NanosecondsPerSecond / (preferredFramesPerSecond > 0 ? preferredFramesPerSecond : DefaultFramesPerSecond))
{
    restart();
}

uint64_t DisplayLink::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * NanosecondsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

void DisplayLink::restart(uint64_t nowNs)
{
    m_startTime = nowNs;
    m_nextTick = nowNs + m_period;
}

float DisplayLink::waitForTick()
{
    uint64_t current = now();
    // Behind by more than a tick: start the rhythm again instead of catching up.
    if (current > m_nextTick + m_period)
        m_nextTick = current;
    if (current < m_nextTick) {
        timespec due{};
        due.tv_sec = static_cast<time_t>(m_nextTick / NanosecondsPerSecond);
        due.tv_nsec = static_cast<long>(m_nextTick % NanosecondsPerSecond);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        current = now();
    }
    m_nextTick += m_period;
    return advance(current);
}

float DisplayLink::advance(uint64_t nowNs)
{
    double seconds = nowNs > m_startTime ? static_cast<double>(nowNs - m_startTime) * 1e-9 : 0.0;
    m_startTime = nowNs;
    if (seconds > MaxFrameSeconds)
        seconds = MaxFrameSeconds;
    return static_cast<float>(seconds * 1000.0);
}
