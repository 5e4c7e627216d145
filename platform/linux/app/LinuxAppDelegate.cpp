#include "platform/linux/app/LinuxAppDelegate.h"

#include "engine/app/EngineApplication.h"
#include "engine/app/EngineManager.h"

#include "base/log/LogManager.h"
#include "base/os/NamedProcessMutex.h"
#include "platform/linux/uikit/ApplicationMain.h"

LinuxAppDelegate::LinuxAppDelegate(int32_t count, const char* const* arguments)
    : m_count(count), m_arguments(arguments)
{
}

LinuxAppDelegate::~LinuxAppDelegate() = default;

bool LinuxAppDelegate::didFinishLaunching()
{
    IosMain::installLogSink();
    m_pApp = IosMain::createApplication(m_count, m_arguments, m_appDesc, m_texts, m_pServerAppMutex, m_exitCode);
    if (m_pApp)
        m_pApp->startFrameTimer();
    m_displayLink.restart();
    // Without an application the ticks find nothing to run; here that ends the program.
    if (!m_pApp)
        ApplicationMain::requestTerminate();
    return true;
}

void LinuxAppDelegate::doFrame()
{
    const float dt = m_displayLink.waitForTick();
    if (ApplicationMain::isTerminateRequested())
        return;
    runFrame(dt);
}

void LinuxAppDelegate::runFrame(float dt)
{
    if (!m_pApp)
        return;
    if (!m_pApp->doFrame(dt) && (EngineManager::getInstance().isQuitRequested() || m_pApp->isQuitRequested() ||
                                 !m_pApp->isRunning()))
        ApplicationMain::requestTerminate();
}

void LinuxAppDelegate::willTerminate()
{
    LogManager::getInstance().printInfo("App wil terminate\n");
    if (m_pApp) {
        m_pApp->onTerminate();
        IosMain::destroyApplication(m_pApp, m_pServerAppMutex);
    }
    m_appDesc.m_pConfig.reset();
}
