/*
 * Gives scripts' settings functions two things under one name: a MethodDeclaration constant that
 * describes the signature, and an entry declaration at global scope. The constants are only
 * declared here; one source file has to define them and register each under the same name. The two
 * lists run in the same order, name for name, which makes a forgotten line easy to spot. A new
 * function therefore needs a line in both lists, plus its definition, handler and registration.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The screen-mode and user-settings script functions: accessors of the profile's "game.xml"
// (setters save it at once), the render device's display modes, and the settings that also
// go straight into a device (master volume, gamepad flags and dead zone).
namespace SettingsScriptFunctions
{
// A namespace-scope const has internal linkage unless it was first declared extern. The defining
// source file must therefore include this header before its definitions, or other files that use
// these constants will not link. Initialization order between source files is not fixed either, so
// a static initializer elsewhere should not read them.
extern const MethodDeclaration setLanguage;
extern const MethodDeclaration getNumOfScreenModes;
extern const MethodDeclaration getScreenModeInfo;
extern const MethodDeclaration getScreenMode;
extern const MethodDeclaration setScreenMode;
extern const MethodDeclaration getResolutionScaling;
extern const MethodDeclaration setResolutionScaling;
extern const MethodDeclaration getUiResolutionScaling;
extern const MethodDeclaration setUiResolutionScaling;
extern const MethodDeclaration get3dResolutionScaling;
extern const MethodDeclaration set3dResolutionScaling;
extern const MethodDeclaration getScreenHdrOutput;
extern const MethodDeclaration setScreenHdrOutput;
extern const MethodDeclaration executeSettingsChange;
extern const MethodDeclaration getScreenAspectRatio;
extern const MethodDeclaration promptUserConfirmScreenMode;
extern const MethodDeclaration setUserConfirmScreenMode;
extern const MethodDeclaration getStartMode;
extern const MethodDeclaration setStartMode;
extern const MethodDeclaration getFullscreen;
extern const MethodDeclaration setFullscreen;
extern const MethodDeclaration getVsync;
extern const MethodDeclaration setVsync;
extern const MethodDeclaration getAdaptiveVsync;
extern const MethodDeclaration setAdaptiveVsync;
extern const MethodDeclaration getBrightness;
extern const MethodDeclaration setBrightness;
extern const MethodDeclaration getBrightnessNits;
extern const MethodDeclaration setBrightnessNits;
extern const MethodDeclaration getGamepadEnabled;
extern const MethodDeclaration setGamepadEnabled;
extern const MethodDeclaration getGamepadVibrationEnabled;
extern const MethodDeclaration setGamepadVibrationEnabled;
extern const MethodDeclaration getGamepadDefaultDeadzone;
extern const MethodDeclaration setGamepadDefaultDeadzone;
// All the constants share one type, so mixing up near-identical names such as getMasterVolume and
// getCurrentMasterVolume still compiles. A registration given the wrong one would take on the
// other function's signature.
extern const MethodDeclaration getMasterVolume;
extern const MethodDeclaration setMasterVolume;
extern const MethodDeclaration getCurrentMasterVolume;
extern const MethodDeclaration setCurrentMasterVolume;
} // namespace SettingsScriptFunctions

// These lines stand outside the namespace and take the bare name, while code that needs the
// constant itself must write SettingsScriptFunctions::setLanguage. Spelling and letter case must
// match the constant above, as in get3dResolutionScaling.
SCRIPT_DECLARE_ENTRY(setLanguage);
SCRIPT_DECLARE_ENTRY(getNumOfScreenModes);
SCRIPT_DECLARE_ENTRY(getScreenModeInfo);
SCRIPT_DECLARE_ENTRY(getScreenMode);
SCRIPT_DECLARE_ENTRY(setScreenMode);
SCRIPT_DECLARE_ENTRY(getResolutionScaling);
SCRIPT_DECLARE_ENTRY(setResolutionScaling);
SCRIPT_DECLARE_ENTRY(getUiResolutionScaling);
SCRIPT_DECLARE_ENTRY(setUiResolutionScaling);
SCRIPT_DECLARE_ENTRY(get3dResolutionScaling);
SCRIPT_DECLARE_ENTRY(set3dResolutionScaling);
SCRIPT_DECLARE_ENTRY(getScreenHdrOutput);
SCRIPT_DECLARE_ENTRY(setScreenHdrOutput);
SCRIPT_DECLARE_ENTRY(executeSettingsChange);
SCRIPT_DECLARE_ENTRY(getScreenAspectRatio);
SCRIPT_DECLARE_ENTRY(promptUserConfirmScreenMode);
SCRIPT_DECLARE_ENTRY(setUserConfirmScreenMode);
SCRIPT_DECLARE_ENTRY(getStartMode);
SCRIPT_DECLARE_ENTRY(setStartMode);
SCRIPT_DECLARE_ENTRY(getFullscreen);
SCRIPT_DECLARE_ENTRY(setFullscreen);
SCRIPT_DECLARE_ENTRY(getVsync);
SCRIPT_DECLARE_ENTRY(setVsync);
SCRIPT_DECLARE_ENTRY(getAdaptiveVsync);
SCRIPT_DECLARE_ENTRY(setAdaptiveVsync);
SCRIPT_DECLARE_ENTRY(getBrightness);
SCRIPT_DECLARE_ENTRY(setBrightness);
SCRIPT_DECLARE_ENTRY(getBrightnessNits);
SCRIPT_DECLARE_ENTRY(setBrightnessNits);
SCRIPT_DECLARE_ENTRY(getGamepadEnabled);
SCRIPT_DECLARE_ENTRY(setGamepadEnabled);
SCRIPT_DECLARE_ENTRY(getGamepadVibrationEnabled);
SCRIPT_DECLARE_ENTRY(setGamepadVibrationEnabled);
SCRIPT_DECLARE_ENTRY(getGamepadDefaultDeadzone);
SCRIPT_DECLARE_ENTRY(setGamepadDefaultDeadzone);
SCRIPT_DECLARE_ENTRY(getMasterVolume);
SCRIPT_DECLARE_ENTRY(setMasterVolume);
SCRIPT_DECLARE_ENTRY(getCurrentMasterVolume);
SCRIPT_DECLARE_ENTRY(setCurrentMasterVolume);
