#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The date, time and interval-timer script functions: local-time dates through strftime
// formats, wall-clock and engine time, and 16 interval timers shared by all scripts.
namespace DateTimeScriptFunctions
{
extern const MethodDeclaration getDate;
extern const MethodDeclaration getDateAt;
extern const MethodDeclaration getDateDiffSeconds;
extern const MethodDeclaration getTime;
extern const MethodDeclaration getTimeSec;
extern const MethodDeclaration openIntervalTimer;
extern const MethodDeclaration readIntervalTimerMs;
extern const MethodDeclaration closeIntervalTimer;
extern const MethodDeclaration getShaderTimeSec;
} // namespace DateTimeScriptFunctions

SCRIPT_DECLARE_ENTRY(getDate);
SCRIPT_DECLARE_ENTRY(getDateAt);
SCRIPT_DECLARE_ENTRY(getDateDiffSeconds);
SCRIPT_DECLARE_ENTRY(getTime);
SCRIPT_DECLARE_ENTRY(getTimeSec);
SCRIPT_DECLARE_ENTRY(openIntervalTimer);
SCRIPT_DECLARE_ENTRY(readIntervalTimerMs);
SCRIPT_DECLARE_ENTRY(closeIntervalTimer);
SCRIPT_DECLARE_ENTRY(getShaderTimeSec);
