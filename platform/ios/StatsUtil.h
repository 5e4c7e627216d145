#pragma once

#include <cstdint>

// The platform's player statistics: none exist on this platform.
namespace StatsUtil
{
void init();
void shutdown();
bool areAvailable();
int32_t getIndex(const char* name);
float get(int32_t index);
void set(int32_t index, float value);
} // namespace StatsUtil
