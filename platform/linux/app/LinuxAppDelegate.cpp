/*
 * Drives one engine application through the life of the Linux program: launch registers the Metal
 * device maker and creates the application, each tick pumps the main run loop and then runs a
 * frame, and termination tears the application down. Frames depend on m_isActive, which launch
 * leaves false, so none runs from a tick until the delegate becomes active. Both ways to tick,
 * waiting on the display link or passing a time in, end in runFrame, which asks for termination
 * once the application has quit.
 */
#include "platform/linux/app/LinuxAppDelegate.h"

#include "engine/app/CommandLine.h"
#include "engine/app/EngineApplication.h"
#include "engine/app/EngineManager.h"
#include "engine/render/RenderStats.h"
#include "engine/render/SceneRenderer.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/NamedProcessMutex.h"
#include "base/os/Stopwatch.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/RenderDeviceManager.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/ios/render/IOSMetalRenderWindow.h"
#include "platform/ios/SysUtil.h"
#include "platform/linux/foundation/CFRunLoop.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/uikit/ApplicationMain.h"

#include <algorithm>


// The argument array is kept by pointer and read again at launch, so it must live at least that
// long.
LinuxAppDelegate::LinuxAppDelegate(int32_t count, const char* const* arguments)
    : m_count(count), m_arguments(arguments), m_printFrameStats(CommandLine(count, arguments).hasFlag("-frameStats"))
{
}

LinuxAppDelegate::~LinuxAppDelegate() = default;

bool LinuxAppDelegate::didFinishLaunching()
{
    m_isActive = false;
    IosMain::installLogSink();
    // The application asks for Metal unless it runs as a server.
    RenderDeviceManager::getInstance().setMetalDeviceMaker([draws = m_standInDraws] {
        // The stand-in's compiled shader objects: the game's shared/ holds those of the shipped
        // programs, the profile's shader_cache/ takes the others.
        const auto folder = [](std::string path, const char* name) {
            // Adds a separator only where one is needed: "/data" and "/data/" both give
            // "/data/shared", while an empty path gives the relative "shared".
            if (!path.empty() && path.back() != '/')
                path += '/';
            return path + name;
        };
        // The paths are looked up when a device is made; draws was copied at registration, so
        // changing m_standInDraws after launch has no effect.
        mtl::standin::setShaderObjectFolders(folder(EngineManager::getInstance().getProfilePath(), "shader_cache"),
                                             {folder(FileManager::getInstance().getBasePath(), "shared")});
        // The stand-in draws the scene: its libraries compile and run as C++.
        mtl::standin::setShaderCompileEnabled(draws);
        return std::make_unique<IOSMetalRenderDevice>();
    });
    m_pApp = IosMain::createApplication(m_count, m_arguments, m_appDesc, m_texts, m_pServerAppMutex, m_exitCode);
    if (m_pApp)
        m_pApp->startFrameTimer();
    // Restarted after creation, so that loading time does not count towards the first tick.
    m_displayLink.restart();
    // Without an application the ticks find nothing to run; here that ends the program.
    if (!m_pApp)
        ApplicationMain::requestTerminate();
    return true;
}

void LinuxAppDelegate::doFrame()
{
    // The wait comes before the checks, so an inactive application is still paced by the display
    // link instead of spinning.
    const float dt = m_displayLink.waitForTick();
    if (ApplicationMain::isTerminateRequested())
        return;
    // The main run loop's sources (the reachability monitor among them) run every tick, also
    // while inactive.
    CFRunLoopGetMain()->runPass();
    if (m_isActive)
        runFrame(dt);
}

void LinuxAppDelegate::tick(uint64_t nowNs)
{
    CFRunLoopGetMain()->runPass();
    if (m_isActive)
        runFrame(m_displayLink.advance(nowNs));
}

// A Metal window tells its listeners (the engine manager among them); the server's null window
// reports nothing, so the engine manager is told directly.
void LinuxAppDelegate::reportFocus(bool focused)
{
    // The cast gives null both for no window and for a window of another type; either takes the
    // direct path.
    if (auto* window = dynamic_cast<IOSMetalRenderWindow*>(EngineManager::getInstance().getRenderWindow()))
        window->notifyFocusChanged(focused);
    else
        EngineManager::getInstance().onFocusChanged(focused ? IRenderWindowEventListener::FocusGained
                                                            : IRenderWindowEventListener::FocusLost);
}

void LinuxAppDelegate::willResignActive()
{
    LogManager::getInstance().printInfo("App will resign active\n");
    m_isActive = false;
    reportFocus(false);
}

void LinuxAppDelegate::didEnterBackground()
{
    SysUtil::notifyAppSuspended();
    LogManager::getInstance().printInfo("App did enter background\n");
}

void LinuxAppDelegate::willEnterForeground()
{
    SysUtil::notifyAppResumed();
    LogManager::getInstance().printInfo("App will enter foreground\n");
}

void LinuxAppDelegate::didBecomeActive()
{
    didBecomeActiveAt(DisplayLink::now());
}

void LinuxAppDelegate::didBecomeActiveAt(uint64_t nowNs)
{
    // The time base moves before frames are allowed: a first tick 33 ms after nowNs gives a frame
    // of about 33 ms, however long the pause was.
    m_displayLink.restart(nowNs);
    m_isActive = true;
    reportFocus(true);
    LogManager::getInstance().printInfo("App did become active\n");
}

void LinuxAppDelegate::runFrame(float dt)
{
    m_lastFrameTime = dt;
    if (!m_pApp)
        return;
    // Covers only the application's own doFrame, not the wait for the tick, so the printed time
    // differs from dt.
    Stopwatch frameTime;
    frameTime.start();
    const bool goesOn = m_pApp->doFrame(dt);
    frameTime.stop();
    if (m_printFrameStats) {
        const double ms = frameTime.getElapsedMs();
        ++m_frameNumber;
        m_frameTimeSumMs += ms;
        m_frameTimeLongestMs = std::max(m_frameTimeLongestMs, ms);
        // Prints at frames 30, 60, 90 and so on; the time shown is that single frame's, not an
        // average over the interval.
        if (m_frameNumber % FrameStatsInterval == 0) {
            const SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer();
            const RenderStats stats = renderer != nullptr ? renderer->getFrameStats() : RenderStats();
            LogManager::getInstance().printInfo("Frame %u: %u draw calls, %u triangles, %.2f ms\n", m_frameNumber,
                                                stats.vertexBuffers, stats.triangles, ms);
        }
    }
    // A false result alone does not end the program: a quit request or an application that is no
    // longer running must confirm it.
    if (!goesOn && (EngineManager::getInstance().isQuitRequested() || m_pApp->isQuitRequested() ||
                    !m_pApp->isRunning()))
        ApplicationMain::requestTerminate();
}

void LinuxAppDelegate::willTerminate()
{
    // Frames are counted only with the flag; a run without any frame reports an average of 0.0
    // instead of dividing by zero.
    if (m_printFrameStats)
        LogManager::getInstance().printInfo("Frames: %u, %.2f ms average, %.2f ms longest\n", m_frameNumber,
                                            m_frameNumber != 0 ? m_frameTimeSumMs / m_frameNumber : 0.0,
                                            m_frameTimeLongestMs);
    LogManager::getInstance().printInfo("App wil terminate\n");
    if (m_pApp) {
        // onTerminate needs the living application, so it precedes destruction; the settings
        // document is released last, after the application is gone.
        m_pApp->onTerminate();
        IosMain::destroyApplication(m_pApp, m_pServerAppMutex);
    }
    m_isActive = false;
    m_appDesc.m_pConfig.reset();
}
