#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr size_t MaxListedFunctions = 36;

__attribute__((format(printf, 2, 3))) void appendFormat(std::string& text, const char* format, ...)
{
    char line[64];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length > 0)
        text.append(line, std::min(static_cast<size_t>(length), sizeof(line) - 1));
}
} // namespace

void LuaScriptSystem::printProfile(std::string& names, std::string& numbers, uint32_t timeMs, bool logEntries)
{
    std::vector<std::pair<int32_t, const std::string*>> entries;
    entries.reserve(m_profile->samples.size());
    int32_t total = 0;
    for (const auto& [name, count] : m_profile->samples) {
        entries.emplace_back(count, &name);
        total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(count));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : *a.second < *b.second;
    });
    names += "Total\n";
    appendFormat(numbers, "%7d %8d 100.00\n", total, static_cast<int32_t>(timeMs));
    const size_t listed = std::min(entries.size(), MaxListedFunctions);
    for (size_t i = 0; i < listed; ++i) {
        const auto& [count, name] = entries[i];
        names += *name;
        names += '\n';
        // Counts that add up to 0 have no shares.
        const float fraction = total != 0 ? static_cast<float>(count) / static_cast<float>(total) : 0.0f;
        appendFormat(numbers, "%7d %8.0f %3.2f\n", count, static_cast<double>(fraction * static_cast<float>(timeMs)),
                     static_cast<double>(fraction * 100.0f));
        if (logEntries)
            LogManager::getInstance().printInfo("%s %d\n", name->c_str(), count);
    }
}
