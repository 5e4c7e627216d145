#pragma once

#include <cstdint>

class IApplicationDelegate;

// The application main function on Linux. No platform ends the process here, so SIGINT,
// SIGTERM and the application itself request termination, and the run takes the
// delegate's terminate path.
class ApplicationMain
{
public:
    // Installs the signal handlers, launches, becomes active, ticks until termination is requested,
    // terminates; 0 after a terminate, 1 when the launch failed.
    static int32_t run(IApplicationDelegate& delegate);

    // SIGINT and SIGTERM request termination from now on.
    static void installSignalHandlers();
    // Async-signal-safe.
    static void requestTerminate();
    static bool isTerminateRequested();
    // For a second run in the same process.
    static void clearTerminateRequest();
};
