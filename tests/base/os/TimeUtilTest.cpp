/*
 * Checks the wall-clock helpers, the stopwatch and the frame timer, partly against real sleeps and
 * partly against fixed inputs with known results. Tests that depend on the time zone share a
 * fixture that changes TZ and puts it back, because that setting belongs to the whole process.
 * Checks on sleeps use tight lower bounds and loose upper ones, since a sleep may overrun on a
 * busy machine. The frame timer is also fed hand-made clock readings, which give exact steps
 * without waiting.
 */
#include "base/os/FrameTimer.h"
#include "base/os/Stopwatch.h"
#include "base/os/TimeUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace
{
// Switches the process's time zone for one test.
class TimeZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* zone = getenv("TZ");
        // Kept apart from the text, so that TearDown can tell an unset TZ from one set to an empty
        // string.
        m_hadZone = zone != nullptr;
        // A copy is needed: the setenv in use() may overwrite or free the text that getenv points
        // to.
        m_zone = zone != nullptr ? zone : "";
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library caches the zone rules, so restoring the variable alone could leave later
        // tests converting with the old ones.
        tzset();
    }
    static void use(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_zone;
};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TEST_F(TimeZone, MakeTimeLetsTheDateDecideDaylightSaving)
{
    // Central European time without the zone database: +1, and +2 from the last Sunday of
    // March to the last Sunday of October.
    use("CET-1CEST,M3.5.0,M10.5.0/3");
    // In a POSIX zone string the sign counts westward, so CET-1 lies one hour ahead of UTC. That
    // makes 01:00 local on 1 January 1970 the value 0.
    const struct
    {
        int year, month, day, hour, minute, second;
        int64_t utc;
    } cases[] = {
        {2024, 1, 15, 12, 0, 0, 1705316400},  // 11:00 UTC
        {2024, 7, 15, 12, 0, 0, 1721037600},  // 10:00 UTC
        {2023, 12, 31, 23, 59, 59, 1704063599},
        {1970, 1, 1, 1, 0, 0, 0},
        {2024, 2, 29, 0, 0, 0, 1709161200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeUtil::makeTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.utc) << c.year << "-" << c.month;

    // The same July noon is now 7200 seconds larger than under CEST, which shows that the zone in
    // force at the call is used.
    use("UTC0");
    EXPECT_EQ(TimeUtil::makeTime(2024, 7, 15, 12, 0, 0), 1721044800);
}

TEST_F(TimeZone, FormatTimeInLocalTimeAndOnlyWhenItFits)
{
    use("UTC0");
    char buffer[64];
    ASSERT_TRUE(TimeUtil::formatTime(0, "%Y-%m-%d %H:%M:%S", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "1970-01-01 00:00:00");
    use("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(TimeUtil::formatTime(1721037600, "%H:%M %Z", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "12:00 CEST");

    // 19 characters need 20 bytes.
    char exact[20];
    EXPECT_TRUE(TimeUtil::formatTime(0, "%Y-%m-%d %H:%M:%S", exact, sizeof(exact)));
    // Filled beforehand, so the empty string expected below proves that a failed call clears the
    // buffer.
    char small[19] = "garbage";
    EXPECT_FALSE(TimeUtil::formatTime(0, "%Y-%m-%d %H:%M:%S", small, sizeof(small)));
    EXPECT_STREQ(small, "");
    // strftime returns 0 for an empty result as well as for a buffer that is too small; here the
    // empty result has to count as success.
    EXPECT_TRUE(TimeUtil::formatTime(0, "", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");

    // Capturing starts only now, so the count covers just the two refused calls below, with one
    // error each.
    test::LogCapture log;
    EXPECT_FALSE(TimeUtil::formatTime(0, "%Y", buffer, 0));
    EXPECT_FALSE(TimeUtil::formatTime(0, nullptr, buffer, sizeof(buffer)));
    EXPECT_EQ(log.errors.size(), 2u);
}

TEST(TimeUtilTest, ClockReadingsAndConversions)
{
    // The reference is read first, so the helper's later reading cannot be smaller unless the
    // system clock is set back in between.
    timeval now;
    gettimeofday(&now, nullptr);
    const uint64_t micro = TimeUtil::getMicroseconds();
    const uint64_t reference = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
    EXPECT_GE(micro, reference);
    EXPECT_LT(micro - reference, 5000000u);
    // The two readings may fall on either side of a full second, hence the tolerance of 1.
    EXPECT_LE(std::llabs(TimeUtil::getTime() - static_cast<int64_t>(time(nullptr))), 1);

    EXPECT_DOUBLE_EQ(TimeUtil::microsecondsToMilliseconds(1500), 1.5);
    EXPECT_DOUBLE_EQ(TimeUtil::microsecondsToMilliseconds(0), 0.0);
    EXPECT_DOUBLE_EQ(TimeUtil::diffTime(10, 3), 7.0);
    EXPECT_DOUBLE_EQ(TimeUtil::diffTime(3, 10), -7.0);
}

TEST(TimeUtilTest, TimeSinceStartCountsFrom1970UntilTheStartIsRecorded)
{
    // Each test runs in a process of its own under CTest; in a shared process an earlier
    // test may have recorded a start already.
    const double before = TimeUtil::getTimeSec();
    const double epochSeconds = static_cast<double>(TimeUtil::getMicroseconds()) / 1e6;
    // Only a count from 1970 is this large: 1e9 seconds are more than 31 years, far beyond the run
    // time of a test process.
    if (before > 1e9) {
        EXPECT_NEAR(before, epochSeconds, 5.0);
    }
    TimeUtil::initStartTime();
    const double start = TimeUtil::getTimeSec();
    EXPECT_GE(start, 0.0);
    EXPECT_LT(start, 1.0);
    sleepMs(20);
    // One millisecond below the sleep, as slack for rounding in the clocks.
    EXPECT_GE(TimeUtil::getTimeSec(), 0.019);
}

// ---- Stopwatch

TEST(StopwatchTest, MeasuresFromTheFirstStartUntilTheStop)
{
    Stopwatch watch;
    EXPECT_EQ(watch.getElapsedMs(), 0.0);
    EXPECT_EQ(watch.getRunningMs(), 0.0);
    watch.stop(); // without a start: nothing changes
    EXPECT_EQ(watch.getElapsedMs(), 0.0);

    watch.start();
    sleepMs(20);
    watch.start(); // keeps the first start
    sleepMs(10);
    // 20 + 10 ms from the first start; had the second start restarted the watch, this would be
    // about 10.
    EXPECT_GE(watch.getRunningMs(), 30.0);
    watch.stop();
    const double elapsed = watch.getElapsedMs();
    EXPECT_GE(elapsed, 30.0);
    EXPECT_LT(elapsed, 5000.0);
    EXPECT_EQ(watch.getRunningMs(), 0.0);
    // Exact equality below: a stop without a running interval must not take a new reading.
    watch.stop();
    EXPECT_EQ(watch.getElapsedMs(), elapsed);
}

TEST(StopwatchTest, ResetKeepsTheLastIntervalAndStops)
{
    Stopwatch watch;
    watch.start();
    sleepMs(5);
    watch.stop();
    const double elapsed = watch.getElapsedMs();
    // This interval is still open at the reset and is dropped, so the elapsed time stays that of
    // the finished one.
    watch.start();
    watch.reset();
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.getElapsedMs(), elapsed);
    EXPECT_EQ(watch.getRunningMs(), 0.0);
    // A start after the reset measures afresh.
    watch.start();
    watch.stop();
    EXPECT_LT(watch.getElapsedMs(), elapsed + 1000.0);
}

// ---- FrameTimer

TEST(FrameTimerTest, TheFirstUpdateGivesTheCapAndLaterOnesTheClampedFrameTime)
{
    // The cap is the larger of the given step and 66.666664 ms: a step of 33.3 or 0 gives 66.67, a
    // step of 100 gives 100.
    const struct
    {
        float maxStep;
        float cap;
    } cases[] = {{1000.0f / 30.0f, 66.666664f}, {100.0f, 100.0f}, {0.0f, 66.666664f}};
    for (const auto& c : cases) {
        FrameTimer timer;
        EXPECT_EQ(timer.getFrameTime(), 0.0f);
        EXPECT_FLOAT_EQ(timer.update(c.maxStep), c.cap);
        EXPECT_FLOAT_EQ(timer.getFrameTime(), c.cap);
        sleepMs(5);
        const float frame = timer.update(c.maxStep);
        EXPECT_GE(frame, 4.5f);
        EXPECT_LE(frame, c.cap);
        // The first, capped update counts towards the total too: 66.67 plus a frame of 5 ms gives
        // 71.67.
        EXPECT_NEAR(timer.getTotalTime(), static_cast<double>(c.cap) + frame, 1e-3);
    }
    EXPECT_EQ(&FrameTimer::getInstance(), &FrameTimer::getInstance());
}

TEST(FrameTimerTest, AClockThatSteppedBackGivesTheCapAndExactStepsPassUnchanged)
{
    const uint64_t start = 5'000'000'000ull;
    const struct
    {
        // Microseconds, while the steps and results are milliseconds: 10'000 more here is a frame
        // of 10.0.
        uint64_t now;
        float maxStep;
        float expected;
    } steps[] = {
        {start, 16.666666f, 66.666664f},          // first update: the cap
        {start + 10'000, 16.666666f, 10.0f},      // 10 ms
        {start + 10'000 + 66'000, 0.0f, 66.0f},   // just under the cap
        {start + 5'000, 16.666666f, 66.666664f},  // the clock went back
        {start + 5'000 + 250'000, 100.0f, 100.0f} // a larger max step is the cap
    };
    // One timer runs through all steps, as each result depends on the reading before it. The
    // fourth reading lies 71'000 before the third, where a plain unsigned difference would wrap to
    // a huge value. The total ends at 66.67 + 10 + 66 + 66.67 + 100 = 309.33 ms.
    FrameTimer timer;
    double total = 0.0;
    for (const auto& s : steps) {
        EXPECT_FLOAT_EQ(timer.updateAt(s.maxStep, s.now), s.expected) << s.now;
        total += static_cast<double>(timer.getFrameTime());
        EXPECT_NEAR(timer.getTotalTime(), total, 1e-4);
    }
}
