/*
 * Binds the script debugging calls, of which printCallstack alone produces debugging output. It
 * hands the request to the Lua system and does nothing when there is none. The trace and sampling
 * functions stay registered so that scripts calling them still run.
 */
#include "engine/app/DebugScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"

namespace DebugScriptFunctions
{
const MethodDeclaration printCallstack({}, {});
// The argument may be of any type and may be left out.
const MethodDeclaration traceOn({}, {Value::VoidType});
const MethodDeclaration traceOff({}, {});
// The sampling name is declared but not read by the function behind it.
const MethodDeclaration profilerSamplingBegin({}, {Value::StringType});
const MethodDeclaration profilerSamplingEnd({}, {});
} // namespace DebugScriptFunctions

namespace
{
void Global_printCallstack(MethodInvocation&)
{
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->printCallstack("printCallstack");
}

// Logs that tracing is unavailable and changes no state, so traceOff has nothing to undo.
void Global_traceOn(MethodInvocation& inv)
{
    LogManager::getInstance().printWarning("WARNING: Lua trace is not compiled in\n");
    // A table argument is ours to give back.
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseValue(inv.arg[0]);
}

// Empty bodies keep the script names callable; without them a script using these names would find
// nil.
void Global_traceOff(MethodInvocation&) {}

void Global_profilerSamplingBegin(MethodInvocation&) {}

void Global_profilerSamplingEnd(MethodInvocation&) {}
} // namespace

SCRIPT_GLOBAL_FUNCTION(printCallstack, DebugScriptFunctions::printCallstack)
SCRIPT_GLOBAL_FUNCTION(traceOn, DebugScriptFunctions::traceOn)
SCRIPT_GLOBAL_FUNCTION(traceOff, DebugScriptFunctions::traceOff)
SCRIPT_GLOBAL_FUNCTION(profilerSamplingBegin, DebugScriptFunctions::profilerSamplingBegin)
SCRIPT_GLOBAL_FUNCTION(profilerSamplingEnd, DebugScriptFunctions::profilerSamplingEnd)
