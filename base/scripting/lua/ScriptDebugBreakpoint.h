#pragma once

#include "base/scripting/lua/ScriptDebugKey.h"
#include "base/scripting/lua/ScriptDebugValue.h"

#include <cstdint>
#include <string>

// A breakpoint as the debugger sends it; the script system keeps deep copies.
struct ScriptDebugBreakpoint
{
    int32_t id = 0;
    bool isData = false;
    // Line breakpoints: the source text and the 0-based line.
    std::string fileName;
    int32_t line = 0;
    // Data breakpoints: the watched variable.
    ScriptDebugKey dataPath;
    ScriptDebugKey conditionPath;
    ScriptDebugValue conditionValue;
    int32_t conditionOperator = 0;
    int32_t hitCountTarget = 0;
    int32_t hitCountOperator = 0;
};
