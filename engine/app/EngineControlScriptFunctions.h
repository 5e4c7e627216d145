/*
 * Declares what the binding code needs to know of each engine-control function: its signature, as
 * a MethodDeclaration constant, and its script entry. The signatures are defined in the .cpp
 * beside the bodies that must match them. The two lists here carry the same names in the same
 * order, so a function added to one belongs in the other.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The engine-control script functions: further script files, sleeping, the process and the
// frame limiter, diagnostics, restart and exit, the window, frame repeat mode, the
// renderer's debug view and the engine revision. Calls that belong to other platforms are
// accepted and do nothing.
namespace EngineControlScriptFunctions
{
// The extern is needed: a const object at namespace scope has internal linkage by default, and
// other source files could not link to the definitions in the .cpp.
extern const MethodDeclaration source;
// POSIX has a global function of this name; the namespace keeps the constant apart from it.
extern const MethodDeclaration usleep;
extern const MethodDeclaration setCurrentProcessPriority;
extern const MethodDeclaration updateLoadingBar;
extern const MethodDeclaration toggleShowFPS;
extern const MethodDeclaration toggleStatsOverlay;
extern const MethodDeclaration printStatsOverlay;
extern const MethodDeclaration setFileLogPrefixTimestamp;
extern const MethodDeclaration setFramerateLimiter;
extern const MethodDeclaration enableDevelopmentControls;
extern const MethodDeclaration setTerrainLoadDirectory;
extern const MethodDeclaration setStereoRendering;
extern const MethodDeclaration setInvertStereoRendering;
extern const MethodDeclaration restartApplication;
extern const MethodDeclaration requestExit;
extern const MethodDeclaration enterCpuBoostMode;
extern const MethodDeclaration leaveCpuBoostMode;
extern const MethodDeclaration setCaption;
extern const MethodDeclaration startFrameRepeatMode;
extern const MethodDeclaration endFrameRepeatMode;
extern const MethodDeclaration forceEndFrameRepeatMode;
extern const MethodDeclaration setWindowFocus;
extern const MethodDeclaration getDebugRenderingMode;
extern const MethodDeclaration setDebugRenderingMode;
extern const MethodDeclaration getEngineRevision;
extern const MethodDeclaration getGameRevisionExtraText;
extern const MethodDeclaration getEngineState;
} // namespace EngineControlScriptFunctions

// The entries stand outside the namespace, at global scope, as do the SCRIPT_GLOBAL_FUNCTION lines
// in the .cpp that go with them.
SCRIPT_DECLARE_ENTRY(source);
SCRIPT_DECLARE_ENTRY(usleep);
SCRIPT_DECLARE_ENTRY(setCurrentProcessPriority);
SCRIPT_DECLARE_ENTRY(updateLoadingBar);
SCRIPT_DECLARE_ENTRY(toggleShowFPS);
SCRIPT_DECLARE_ENTRY(toggleStatsOverlay);
SCRIPT_DECLARE_ENTRY(printStatsOverlay);
SCRIPT_DECLARE_ENTRY(setFileLogPrefixTimestamp);
SCRIPT_DECLARE_ENTRY(setFramerateLimiter);
SCRIPT_DECLARE_ENTRY(enableDevelopmentControls);
SCRIPT_DECLARE_ENTRY(setTerrainLoadDirectory);
SCRIPT_DECLARE_ENTRY(setStereoRendering);
SCRIPT_DECLARE_ENTRY(setInvertStereoRendering);
SCRIPT_DECLARE_ENTRY(restartApplication);
SCRIPT_DECLARE_ENTRY(requestExit);
SCRIPT_DECLARE_ENTRY(enterCpuBoostMode);
SCRIPT_DECLARE_ENTRY(leaveCpuBoostMode);
SCRIPT_DECLARE_ENTRY(setCaption);
SCRIPT_DECLARE_ENTRY(startFrameRepeatMode);
SCRIPT_DECLARE_ENTRY(endFrameRepeatMode);
SCRIPT_DECLARE_ENTRY(forceEndFrameRepeatMode);
SCRIPT_DECLARE_ENTRY(setWindowFocus);
SCRIPT_DECLARE_ENTRY(getDebugRenderingMode);
SCRIPT_DECLARE_ENTRY(setDebugRenderingMode);
SCRIPT_DECLARE_ENTRY(getEngineRevision);
SCRIPT_DECLARE_ENTRY(getGameRevisionExtraText);
SCRIPT_DECLARE_ENTRY(getEngineState);
