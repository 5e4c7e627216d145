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
    void doFrame() override;
    void willTerminate() override;

    // One frame of dt milliseconds; asks for termination once the application has quit.
    void runFrame(float dt);
    EngineApplication* getApplication() const { return m_pApp.get(); }
    // Set only when creation refused the application with one.
    int32_t getExitCode() const { return m_exitCode; }

private:
    int32_t m_count;
    const char* const* m_arguments;
    DisplayLink m_displayLink;
    EngineApplicationDesc m_appDesc;
    IosMain::CreationTexts m_texts;
    std::unique_ptr<EngineApplication> m_pApp;
    std::unique_ptr<NamedProcessMutex> m_pServerAppMutex;
    int32_t m_exitCode = 0;
};
