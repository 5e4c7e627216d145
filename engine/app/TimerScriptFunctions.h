#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>

// addTimer, removeTimer and setTimerTime: script functions called after a delay of engine
// time, once or, while they return true, again and again; and the two head-mounted display
// queries, which this platform answers with "no display".
namespace TimerScriptFunctions
{
extern const MethodDeclaration addTimer;
extern const MethodDeclaration removeTimer;
extern const MethodDeclaration setTimerTime;
extern const MethodDeclaration isUsingHmd;
extern const MethodDeclaration getHmdYaw;

// Ends every script timer, before the script system their callbacks live in goes.
void removeAllTimers();
uint32_t getNumTimers();
} // namespace TimerScriptFunctions

SCRIPT_DECLARE_ENTRY(addTimer);
SCRIPT_DECLARE_ENTRY(removeTimer);
SCRIPT_DECLARE_ENTRY(setTimerTime);
SCRIPT_DECLARE_ENTRY(isUsingHmd);
SCRIPT_DECLARE_ENTRY(getHmdYaw);
