#pragma once

#include <cstdint>

class SysUtilBase
{
public:
    // Told when the application goes to the background and when it comes back.
    class IAppRunStateListener
    {
    public:
        virtual ~IAppRunStateListener() = default;
        virtual void onAppSuspended() = 0;
        virtual void onAppResumed() = 0;
    };
};

// The platform hooks of the application shell: the run-state listener (the engine manager)
// and the main screen's size. Main thread only.
class SysUtil : public SysUtilBase
{
public:
    // Kept until process exit; null unregisters.
    static void setAppRunStateListener(IAppRunStateListener* listener);
    static IAppRunStateListener* getAppRunStateListener();
    // From the application delegate: entered the background, will enter the foreground.
    static void notifyAppSuspended();
    static void notifyAppResumed();
    // The main screen's bounds times its scale, each truncated.
    static void getScreenSizeInPixels(uint32_t& width, uint32_t& height);
    // Once per frame before the update, and once after the log sinks exist: this platform
    // has nothing to do in either.
    static void processEvents() {}
    static void onStartup() {}
};
