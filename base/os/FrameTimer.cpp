/*
 * Turns clock readings into frame steps: update reads the clock, and updateAt keeps each reading
 * as the start of the next step and adds the capped step to the total.
 */
#include "base/os/FrameTimer.h"

#include "base/os/TimeUtil.h"

FrameTimer& FrameTimer::getInstance()
{
    static FrameTimer instance;
    return instance;
}

float FrameTimer::update(float maxStepMs)
{
    return updateAt(maxStepMs, TimeUtil::getMicroseconds());
}

float FrameTimer::updateAt(float maxStepMs, uint64_t now)
{
    // Unsigned: a clock that went back gives a huge step, which the cap cuts.
    const double elapsed = TimeUtil::microsecondsToMilliseconds(now - m_lastTimestamp);
    m_lastTimestamp = now;
    const float minimumCap = 66.666664f;
    // With maxStepMs 30 the floor of 66.67 ms wins; with 100 the cap is 100.
    const double cap = static_cast<double>(maxStepMs > minimumCap ? maxStepMs : minimumCap);
    const double step = elapsed <= cap ? elapsed : cap;
    m_totalTimeMs += step;
    m_frameTimeMs = static_cast<float>(step);
    return m_frameTimeMs;
}
