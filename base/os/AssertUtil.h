#pragma once

#include <cstdint>

// Reports of failed checks and the way out of the process.
namespace AssertUtil
{
// Logs at info level: "<title>: " (when given) and "<message> \n" as one message, then,
// when a file or an expression is given, "  ", "<file> (<line>)" (when given), ": " (when
// both are given) and "<expression>\n" (when given) as a second one, so that each line is
// handed to the sinks whole. It only logs; the caller goes on.
void printFailure(const char* title, const char* message, const char* expression, const char* file, uint32_t line);
// Ends the process at once.
[[noreturn]] void abortProgram();
// Returns its argument; a hook without effect on this platform.
bool passThrough(bool value);
} // namespace AssertUtil
