#pragma once

#include "engine/app/EngineApplicationDesc.h"

#include "base/os/NamedProcessMutex.h"

#include <cstdint>
#include <memory>
#include <string>

class EngineApplication;

// The creation of the one application: the command line, the program and profile
// folders, the file manager, the start-up data check and the profile "game.xml".
namespace IosMain
{
constexpr const char* DefaultName = "Harvona2020Mobile";
constexpr const char* UsageTitle = "BRAXEN Engine 7.0.0";

// The texts the desc points into; they must outlive the application's construction.
struct CreationTexts
{
    std::string name;
    std::string programDirectory;
    std::string profileDirectory;
    std::string arguments;
};

// Starts the engine's clock and adds the platform log sink, kept for the process lifetime.
void installLogSink();

// Everything before the application object is constructed: fills the desc from the
// arguments and loads the profile "game.xml" into desc.m_pConfig. False when no
// application is to be made (usage, uninstall, or a failure that was shown); exitCode
// is written only on the paths that set one. The application object is constructed from
// the desc by the caller once this returned true.
bool prepareApplication(int32_t count, const char* const* arguments, EngineApplicationDesc& desc,
                        CreationTexts& texts, std::unique_ptr<NamedProcessMutex>& serverMutex, int32_t& exitCode);

// The whole creation: prepareApplication, then the application object from the desc. Null
// when no application is made; a failure inside the application ends the process.
std::unique_ptr<EngineApplication> createApplication(int32_t count, const char* const* arguments,
                                                     EngineApplicationDesc& desc, CreationTexts& texts,
                                                     std::unique_ptr<NamedProcessMutex>& serverMutex,
                                                     int32_t& exitCode);
// Deletes the application (its teardown runs in order) and the server mutex; returns 0.
int32_t destroyApplication(std::unique_ptr<EngineApplication>& application,
                           std::unique_ptr<NamedProcessMutex>& serverMutex);
// Registered with the process exit handlers by createApplication.
void atExit();
} // namespace IosMain
