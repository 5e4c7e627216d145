#pragma once

#include "engine/app/EngineApplicationDesc.h"
#include "engine/app/IosMain.h"

#include "platform/linux/quartzcore/DisplayLink.h"
#include "platform/linux/uikit/IApplicationDelegate.h"

#include <cstdint>
#include <memory>

class EngineApplication;
class NamedProcessMutex;

// The application delegate of the Linux program: launch installs the platform log and
// creates the application from the real command line, each display-link tick runs one
// frame, terminate destroys the application and the settings document. No platform ends
// the process here, so once the application has quit the delegate asks for termination
// itself and the program ends through that same path.
class LinuxAppDelegate : public IApplicationDelegate
{
public:
    LinuxAppDelegate(int32_t count, const char* const* arguments);
    ~LinuxAppDelegate() override;

    bool didFinishLaunching() override;
    // Before didFinishLaunching: whether the Metal stand-in compiles and runs the shaders (on,
    // the default: frames show the scene) or only scans them, so that its draws draw nothing
    // (for callers that read its encoder log only and would wait on the CPU's drawing).
    void setStandInDraws(bool draws) { m_standInDraws = draws; }
    // Runs a frame only while active.
    void doFrame() override;
    void willTerminate() override;
    // The lifecycle: resigning active stops the frames and takes the window's focus away;
    // the background and foreground steps tell the engine manager (and so the script);
    // becoming active restarts the time base, so time away is no frame time.
    void willResignActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;
    void didBecomeActive() override;
    // The same at nowNs on the display link's clock.
    void didBecomeActiveAt(uint64_t nowNs);
    bool isActive() const { return m_isActive; }
    // The time the last frame was given, in milliseconds.
    float getLastFrameTime() const { return m_lastFrameTime; }

    // One frame of dt milliseconds; asks for termination once the application has quit.
    void runFrame(float dt);
    // One tick at nowNs on the display link's clock: the frame gets the time since the last
    // tick or since becoming active, at most 1/15 s; nothing while inactive.
    void tick(uint64_t nowNs);
    EngineApplication* getApplication() const { return m_pApp.get(); }
    // Set only when creation refused the application with one.
    int32_t getExitCode() const { return m_exitCode; }

private:
    void reportFocus(bool focused);

    int32_t m_count;
    const char* const* m_arguments;
    DisplayLink m_displayLink;
    EngineApplicationDesc m_appDesc;
    IosMain::CreationTexts m_texts;
    std::unique_ptr<EngineApplication> m_pApp;
    std::unique_ptr<NamedProcessMutex> m_pServerAppMutex;
    int32_t m_exitCode = 0;
    // "-frameStats": a line of the renderer's counters and the frame's time after every
    // FrameStatsInterval-th frame (about a second at the display link's 30 ticks), and the
    // count, average and longest frame time of the whole run when it ends.
    static constexpr uint32_t FrameStatsInterval = 30;
    bool m_printFrameStats;
    uint32_t m_frameNumber = 0;
    double m_frameTimeSumMs = 0.0;
    double m_frameTimeLongestMs = 0.0;
    bool m_isActive = false;
    float m_lastFrameTime = 0.0f;
    bool m_standInDraws = true;
};
