#pragma once

#include <cstdint>
#include <string>

// One level of the call stack sent at a stop.
struct ScriptDebugStackEntry
{
    // ScriptDebugValue::SourceFile, SourceNative or SourceText.
    int32_t sourceKind = 0;
    // 0-based; -1 for native functions and text chunks.
    int32_t firstLine = -1;
    std::string source;
    // Lua's current line minus 1 (-2 for native functions).
    int32_t currentLine = 0;
    std::string functionName;
};
