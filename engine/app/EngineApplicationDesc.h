#pragma once

#include "engine/app/DataIntegrityCheck.h"

#include "base/xml/Properties.h"

#include <cstdint>
#include <memory>

// What the application is created from. The texts are borrowed: they stay valid while
// the application is being created, and the application copies what it keeps.
struct EngineApplicationDesc
{
    // The profile "game.xml"; the shell keeps it until the process terminates.
    std::unique_ptr<Properties> m_pConfig;
    const char* m_pName = "Unknown";
    const char* m_pBasePath = "./";
    const char* m_pUserProfileAppPath = "./";
    const char* m_pApp = "";
    const char* m_pArgs = "";
    bool m_isRestart = false;
    bool m_autoConnectDebugger = false;
    const char* m_pRemoteDebuggerAddress = "";
    bool m_startInDebuggingMode = false;
    uint32_t m_threadAffinityMask = 0xFFFFFFFFu;
    // Handed on to the engine manager during start-up.
    std::unique_ptr<DataIntegrityCheck> m_pDataIntegrityCheck;
    bool m_enableNotification = true;
    bool m_enableFramerateLimiter = true;
    float m_framerateLimitFPS = 60.0f;
    bool m_isServer = false;
    // Bit 0 script debugging, bit 1 script profiling.
    uint32_t m_scriptSystemPreprocessOptionsMask = 0;
    const char* m_pStartupScriptFileName = nullptr;
};
