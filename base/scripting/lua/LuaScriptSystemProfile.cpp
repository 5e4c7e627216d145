/*
 * Turns the collected samples into two text columns, names and numbers, whose lines match one to
 * one. Both strings are appended to, not cleared, and m_profile must be set.
 */
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr size_t MaxListedFunctions = 36;

// The longest line of the numbers column.
constexpr size_t NumberLineLength = 63;
} // namespace

void LuaScriptSystem::printProfile(std::string& names, std::string& numbers, uint32_t timeMs, bool logEntries)
{
    std::vector<std::pair<int32_t, const std::string*>> entries;
    entries.reserve(m_profile->samples.size());
    int32_t total = 0;
    for (const auto& [name, count] : m_profile->samples) {
        // Points at the name inside the samples, so these must not change until the listing is
        // done.
        entries.emplace_back(count, &name);
        // Added as unsigned so that an overflow wraps instead of being undefined.
        total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(count));
    }
    // Highest count first; equal counts go by name, so the order doesn't depend on the container.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : *a.second < *b.second;
    });
    names += "Total\n";
    StringUtil::appendFormat(numbers, NumberLineLength, "%7d %8d 100.00\n", total, static_cast<int32_t>(timeMs));
    // The total covers the unlisted functions too, so the listed shares may add up to less than
    // 100.
    const size_t listed = std::min(entries.size(), MaxListedFunctions);
    for (size_t i = 0; i < listed; ++i) {
        const auto& [count, name] = entries[i];
        names += *name;
        names += '\n';
        // Counts that add up to 0 have no shares.
        const float fraction = total != 0 ? static_cast<float>(count) / static_cast<float>(total) : 0.0f;
        // With 25 of 200 samples over 400 ms the fraction is 0.125, printed as 50 ms and 12.50.
        StringUtil::appendFormat(numbers, NumberLineLength, "%7d %8.0f %3.2f\n", count,
                                 static_cast<double>(fraction * static_cast<float>(timeMs)),
                                 static_cast<double>(fraction * 100.0f));
        if (logEntries)
            LogManager::getInstance().printInfo("%s %d\n", name->c_str(), count);
    }
}
