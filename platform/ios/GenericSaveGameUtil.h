#pragma once

#include <string>

// The savegame slot utility. For now only its life: the application name it was started
// with; the slot operations are still to come.
namespace GenericSaveGameUtil
{
void init(const char* appName);
void update();
void shutdown();
bool isInitialized();
const std::string& getAppName();
} // namespace GenericSaveGameUtil
