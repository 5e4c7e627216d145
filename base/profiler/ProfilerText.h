#pragma once

#include <cstddef>
#include <cstdint>

// The table text both profilers build: lines of at most LineLength bytes, shares in percent.
namespace ProfilerText
{
// The longest line of a table.
constexpr size_t LineLength = 95;

// 0 when the whole is 0.
inline double share(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}
} // namespace ProfilerText
