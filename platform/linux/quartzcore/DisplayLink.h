#pragma once

#include <cstdint>

// The display link on Linux: ticks at the preferred rate on the monotonic clock and hands
// each tick the time since the previous one (or since restart), at most 1/15 s, in
// milliseconds. A stall does not cause a burst of ticks afterwards.
class DisplayLink
{
public:
    static constexpr uint32_t DefaultFramesPerSecond = 30;
    static constexpr double MaxFrameSeconds = 0.06666667014360428;
    static constexpr uint64_t NanosecondsPerSecond = 1000000000ull;

    explicit DisplayLink(uint32_t preferredFramesPerSecond = DefaultFramesPerSecond);

    // The monotonic clock in nanoseconds.
    static uint64_t now();

    // The next tick measures from here: after launch and after becoming active again, so
    // that time away does not count as frame time.
    void restart() { restart(now()); }
    void restart(uint64_t nowNs);
    // Sleeps until the next tick is due and returns its frame time. A signal cuts the
    // sleep short; the tick then measures up to that moment.
    float waitForTick();
    // The frame time of a tick at nowNs, clamped; the tick becomes the new start.
    float advance(uint64_t nowNs);

    uint64_t getPeriod() const { return m_period; }

private:
    uint64_t m_period;
    uint64_t m_startTime = 0;
    uint64_t m_nextTick = 0;
};
