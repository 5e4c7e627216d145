#include "platform/linux/uikit/ApplicationMain.h"

#include "platform/linux/uikit/IApplicationDelegate.h"

#include <csignal>

namespace
{
volatile sig_atomic_t terminateRequested = 0;

void onTerminateSignal(int)
{
    terminateRequested = 1;
}
} // namespace

int32_t ApplicationMain::run(IApplicationDelegate& delegate)
{
    installSignalHandlers();
    if (!delegate.didFinishLaunching())
        return 1;
    // A launch that already asked to end (no application was made) runs no frame loop.
    if (!isTerminateRequested()) {
        delegate.didBecomeActive();
        while (!isTerminateRequested())
            delegate.doFrame();
    }
    delegate.willTerminate();
    return 0;
}

void ApplicationMain::installSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleeping tick wakes up and the loop sees the request.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ApplicationMain::requestTerminate()
{
    terminateRequested = 1;
}

bool ApplicationMain::isTerminateRequested()
{
    return terminateRequested != 0;
}

void ApplicationMain::clearTerminateRequest()
{
    terminateRequested = 0;
}
