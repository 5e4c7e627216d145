/*
 * Drives a LinuxAppDelegate by hand with made-up nanosecond clock values, so frame times come out
 * exact without waiting. The first test walks one delegate through a table of lifecycle steps,
 * ticks it after each, and compares the recorded events, active flag and frame time. The second
 * counts how often a source on the main run loop fires.
 */
#include "platform/linux/app/LinuxAppDelegate.h"

#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "platform/ios/SysUtil.h"
#include "platform/linux/foundation/CFRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Log lines and run-state notifications in the one order they happened.
class OrderRecorder : public ILogSink, public SysUtilBase::IAppRunStateListener
{
public:
    OrderRecorder()
    {
        LogManager::getInstance().addLogSink(this);
        SysUtil::setAppRunStateListener(this);
    }
    ~OrderRecorder() override
    {
        // Both registrations hold a raw pointer to this object, so they must be undone before it
        // is gone.
        SysUtil::setAppRunStateListener(nullptr);
        LogManager::getInstance().removeLogSink(this);
    }
    // The length bounds the copy; the newline that ends a message stays in the recorded text.
    void logInfo(const char* text, uint32_t length) override { steps.emplace_back(text, length); }
    // Warnings and errors join the same list, so an unexpected one fails the step's comparison.
    void logWarning(const char* text, uint32_t length) override { logInfo(text, length); }
    void logError(const char* text, uint32_t length) override { logInfo(text, length); }
    void onAppSuspended() override { steps.emplace_back("suspended"); }
    void onAppResumed() override { steps.emplace_back("resumed"); }

    std::vector<std::string> steps;
};

// Nanoseconds in a millisecond: a tick at 1020 * Ms after activation at 1000 * Ms gives a 20.0 ms
// frame.
constexpr uint64_t Ms = 1000000;

TEST(LinuxAppLifecycleTest, TheFiveStepsInOrderAndTimeAwayIsNoFrameTime)
{
    LinuxAppDelegate delegate(0, nullptr);
    OrderRecorder order;
    const struct
    {
        void (*step)(LinuxAppDelegate&, uint64_t);
        uint64_t tickAt;
        bool active;
        // Milliseconds, read after the tick; the inactive rows still expect the 20 of the last
        // active frame.
        float frameTime;
        std::vector<std::string> steps;
    } cases[] = {
        {[](LinuxAppDelegate& d, uint64_t) { d.didBecomeActiveAt(1000 * Ms); }, 1020 * Ms, true, 20.0f,
         {"App did become active\n"}},
        {[](LinuxAppDelegate& d, uint64_t) { d.willResignActive(); }, 1500 * Ms, false, 20.0f,
         {"App will resign active\n"}},
        {[](LinuxAppDelegate& d, uint64_t) { d.didEnterBackground(); }, 2000 * Ms, false, 20.0f,
         {"suspended", "App did enter background\n"}},
        {[](LinuxAppDelegate& d, uint64_t) { d.willEnterForeground(); }, 3000 * Ms, false, 20.0f,
         {"resumed", "App will enter foreground\n"}},
        // The first frame after becoming active again gets the time since then.
        {[](LinuxAppDelegate& d, uint64_t) { d.didBecomeActiveAt(5000 * Ms); }, 5030 * Ms, true, 30.0f,
         {"App did become active\n"}},
        // A stall hands at most 1/15 s to the frame.
        {[](LinuxAppDelegate&, uint64_t) {}, 5530 * Ms, true, 66.66667f, {}},
    };
    // The rows share one delegate, so each depends on the state and clock left by those before it.
    for (const auto& c : cases) {
        order.steps.clear();
        c.step(delegate, c.tickAt);
        delegate.tick(c.tickAt);
        EXPECT_EQ(order.steps, c.steps);
        EXPECT_EQ(delegate.isActive(), c.active);
        EXPECT_NEAR(delegate.getLastFrameTime(), c.frameTime, 1e-3);
    }
}

// The main run loop's sources run once each tick, whether the program is active or not.
TEST(LinuxAppLifecycleTest, EveryTickRunsAMainRunLoopPass)
{
    LinuxAppDelegate delegate(0, nullptr);
    int passes = 0;
    // The address of passes is the key for removal, and the lambda refers to that local, so the
    // source must be removed before the test returns.
    CFRunLoopGetMain()->addSource(&passes, kCFRunLoopDefaultMode, [&passes] { ++passes; });
    delegate.tick(1000 * Ms);
    delegate.didBecomeActiveAt(1000 * Ms);
    delegate.tick(1020 * Ms);
    CFRunLoopGetMain()->removeSource(&passes, kCFRunLoopDefaultMode);
    delegate.tick(1040 * Ms);
    // One pass from the inactive tick at 1000 ms, one from the active tick at 1020 ms, none after
    // removal.
    EXPECT_EQ(passes, 2);
}
} // namespace
