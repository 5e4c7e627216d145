#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stands in for the platform's own log: a process-wide store of entries that holds the newest
// MaxEntries of them, the oldest dropped first. Any thread may append or read.
namespace PlatformLog
{
constexpr size_t MaxEntries = 4096;

enum class Level
{
    Info,
    Warning,
    Error,
};

struct Entry
{
    Level level = Level::Info;
    std::string text;
};

void append(Level level, const char* text, uint32_t length);
// A copy of the held entries, oldest first.
std::vector<Entry> getEntries();
void clear();
} // namespace PlatformLog

// An info entry formed printf-style, as the platform's own log call makes one.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
