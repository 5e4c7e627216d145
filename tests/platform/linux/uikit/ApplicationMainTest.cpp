/*
 * Drives ApplicationMain::run with a delegate that logs its calls into one string, so a single
 * comparison checks both which calls came and in what order. Since run holds the test's thread,
 * the delegate ends it from inside a frame. The terminate request and the signal handlers belong
 * to the whole process, so the fixture resets both.
 */
#include "platform/linux/uikit/ApplicationMain.h"

#include "platform/linux/uikit/IApplicationDelegate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace
{
// Records the calls; ends the run after a number of frames, by request or by a signal.
class RecordingDelegate : public IApplicationDelegate
{
public:
    bool didFinishLaunching() override
    {
        calls += "launch ";
        return launches;
    }
    void doFrame() override
    {
        calls += "frame ";
        // raise returns only after the handler has run, so either way the request is set before
        // this frame ends.
        if (++frames == stopAfter) {
            if (signal != 0)
                raise(signal);
            else
                ApplicationMain::requestTerminate();
        }
    }
    void willTerminate() override { calls += "terminate"; }

    bool launches = true;
    int frames = 0;
    int stopAfter = 3;
    // 0 is no real signal and selects requestTerminate.
    int signal = 0;
    std::string calls;
};

class ApplicationMainTest : public ::testing::Test
{
protected:
    void SetUp() override { ApplicationMain::clearTerminateRequest(); }
    void TearDown() override
    {
        ApplicationMain::clearTerminateRequest();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
};

TEST_F(ApplicationMainTest, RunsUntilTerminateIsRequested)
{
    struct Case
    {
        int signal;
        const char* name;
    };
    const Case cases[] = {{0, "the application quits"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves the request set, which would end this run before its first
        // frame.
        ApplicationMain::clearTerminateRequest();
        RecordingDelegate delegate;
        delegate.signal = c.signal;
        EXPECT_EQ(ApplicationMain::run(delegate), 0);
        EXPECT_EQ(delegate.calls, "launch frame frame frame terminate");
        EXPECT_TRUE(ApplicationMain::isTerminateRequested());
    }
}

TEST_F(ApplicationMainTest, FailedLaunchRunsNothing)
{
    RecordingDelegate delegate;
    delegate.launches = false;
    EXPECT_EQ(ApplicationMain::run(delegate), 1);
    // No "terminate" follows: willTerminate is not called after a failed launch.
    EXPECT_EQ(delegate.calls, "launch ");
}

// A launch that made no application asks to end: it still terminates in order, but the
// frame loop (becoming active, frames) never starts.
TEST_F(ApplicationMainTest, ALaunchThatAsksToEndRunsNoFrameLoop)
{
    class EndingDelegate : public RecordingDelegate
    {
    public:
        bool didFinishLaunching() override
        {
            ApplicationMain::requestTerminate();
            return RecordingDelegate::didFinishLaunching();
        }
        void didBecomeActive() override { calls += "active "; }
    };
    EndingDelegate delegate;
    EXPECT_EQ(ApplicationMain::run(delegate), 0);
    EXPECT_EQ(delegate.calls, "launch terminate");
}

TEST_F(ApplicationMainTest, SignalsOnlySetTheRequest)
{
    // Without the handlers, the default action of the raised signals would kill the test program.
    ApplicationMain::installSignalHandlers();
    EXPECT_FALSE(ApplicationMain::isTerminateRequested());
    raise(SIGTERM);
    EXPECT_TRUE(ApplicationMain::isTerminateRequested());
    // Cleared so that SIGINT has to set the request by itself.
    ApplicationMain::clearTerminateRequest();
    raise(SIGINT);
    EXPECT_TRUE(ApplicationMain::isTerminateRequested());
}
} // namespace
