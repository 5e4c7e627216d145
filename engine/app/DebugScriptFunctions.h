#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// printCallstack, and the trace and sampling switches, which this build accepts without a
// trace or a sampler behind them. Their entry points stand in the registration list.
namespace DebugScriptFunctions
{
extern const MethodDeclaration printCallstack;
extern const MethodDeclaration traceOn;
extern const MethodDeclaration traceOff;
extern const MethodDeclaration profilerSamplingBegin;
extern const MethodDeclaration profilerSamplingEnd;
} // namespace DebugScriptFunctions

SCRIPT_DECLARE_ENTRY(printCallstack);
SCRIPT_DECLARE_ENTRY(traceOn);
SCRIPT_DECLARE_ENTRY(traceOff);
SCRIPT_DECLARE_ENTRY(profilerSamplingBegin);
SCRIPT_DECLARE_ENTRY(profilerSamplingEnd);
