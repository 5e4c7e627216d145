#pragma once

#include <cstdint>

// What the application hands the engine manager's first stage, in the application's order.
struct EngineInitParams
{
    const char* appName = nullptr;
    // The bundle's resource directory; with one an archive loader is made over it.
    const char* programDirectory = nullptr;
    // The profile path, with a trailing '/'.
    const char* userDirectory = nullptr;
    void* reserved = nullptr;
    const char* executablePath = nullptr;
    const char* commandLine = nullptr;
    const char* appNameAgain = nullptr;
    const char* revision = "28025";
    bool flag1 = true;
    bool flag2 = false;
    bool flag3 = false;
    // 0 to 3 force that class; 4 takes it from the profile settings.
    uint32_t performanceClassRequest = 4;
    const char* fontBasePath = "shared/font/defaultFont";
    bool restart = false;
    bool autoConnectDebugger = false;
    const char* debuggerAddress = "";
    bool multiplayerDebuggable = false;
    uint32_t archiveLoaderPriority = 5;
    int32_t threadAffinityMask = -1;
    // Bit 0 script debugging, bit 1 script profiling.
    uint32_t scriptStartupFlags = 0;
};
