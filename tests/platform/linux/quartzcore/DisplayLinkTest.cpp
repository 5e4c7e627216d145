#include "platform/linux/quartzcore/DisplayLink.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint64_t Ms = 1000000ull;

TEST(DisplayLinkTest, FrameTimeIsClampedToOneFifteenth)
{
    struct Case
    {
        uint64_t gapNs;
        float expectedMs;
    };
    const Case cases[] = {
        {500 * Ms, 66.666672f}, // a stall hands at most 1/15 s to the frame
        {33 * Ms, 33.0f},
        {66 * Ms, 66.0f},
        {67 * Ms, 66.666672f},
        {0, 0.0f},
        {1, 1e-6f},
    };
    DisplayLink link;
    uint64_t now = 5000 * Ms;
    link.restart(now);
    for (const Case& c : cases) {
        now += c.gapNs;
        EXPECT_FLOAT_EQ(link.advance(now), c.expectedMs) << c.gapNs;
    }
    // A clock that went back gives no time rather than a huge one.
    EXPECT_FLOAT_EQ(link.advance(now - 10 * Ms), 0.0f);
}

TEST(DisplayLinkTest, RestartDropsTheTimeAway)
{
    DisplayLink link;
    link.restart(1000 * Ms);
    EXPECT_FLOAT_EQ(link.advance(1033 * Ms), 33.0f);
    // Inactive for ten seconds, then active again: the first tick gets the time since.
    link.restart(11033 * Ms);
    EXPECT_FLOAT_EQ(link.advance(11050 * Ms), 17.0f);
}

TEST(DisplayLinkTest, TicksAboutThirtyTimesASecond)
{
    DisplayLink link;
    EXPECT_EQ(link.getPeriod(), 33333333ull);
    link.restart();
    const uint64_t start = DisplayLink::now();
    float total = 0.0f;
    constexpr int Ticks = 6;
    for (int i = 0; i < Ticks; ++i) {
        const float dt = link.waitForTick();
        EXPECT_GT(dt, 0.0f);
        EXPECT_LE(dt, 66.666672f);
        total += dt;
    }
    const double elapsedMs = static_cast<double>(DisplayLink::now() - start) / 1e6;
    // Six ticks of 33.3 ms; generous above for a loaded machine.
    EXPECT_GE(elapsedMs, 195.0);
    EXPECT_LT(elapsedMs, 2000.0);
    // The ticks' times add up to the time since restart, less whatever a clamp cut off.
    EXPECT_LE(total, elapsedMs + 5.0);
    EXPECT_GE(total, 150.0);
}

TEST(DisplayLinkTest, AStallDoesNotBurst)
{
    DisplayLink link(100);
    link.restart();
    link.waitForTick();
    // Pretend the frame took 100 ms: the next ticks keep their rhythm from now on.
    const uint64_t stallEnd = DisplayLink::now() + 100 * Ms;
    while (DisplayLink::now() < stallEnd) {
    }
    const uint64_t start = DisplayLink::now();
    link.waitForTick();
    link.waitForTick();
    const double elapsedMs = static_cast<double>(DisplayLink::now() - start) / 1e6;
    EXPECT_GE(elapsedMs, 9.0); // not two ticks at once
}
} // namespace
