#pragma once

// What the application main function drives: launch once, become active, then one tick
// after another until termination is requested, then terminate once. The other lifecycle
// steps come from whatever tells this program it is in the background.
class IApplicationDelegate
{
public:
    virtual ~IApplicationDelegate() = default;

    // False ends the run at once, without ticks and without terminate.
    virtual bool didFinishLaunching() = 0;
    // One display-link tick: waits for it and runs the frame.
    virtual void doFrame() = 0;
    virtual void willTerminate() = 0;
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void didBecomeActive() {}
};
