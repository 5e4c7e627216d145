#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// The table text both profilers build: one formatted line at a time, shares in percent.
namespace ProfilerText
{
__attribute__((format(printf, 2, 3))) inline void appendFormat(std::string& text, const char* format, ...)
{
    char line[96];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length > 0)
        text.append(line, std::min(static_cast<size_t>(length), sizeof(line) - 1));
}

// 0 when the whole is 0.
inline double share(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}
} // namespace ProfilerText
