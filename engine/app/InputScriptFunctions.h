/*
 * Makes the signatures of the input script functions, their script entries and the heading
 * calculation available to other source files. The constants carry result and argument types only;
 * the handlers that do the work are private to the source file that defines the constants. The
 * entry lines after the namespace name the same functions again, this time at global scope.
 * getHeading stands apart from both groups: it is plain arithmetic on quaternion parts and needs
 * neither a device nor a script call.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The script functions of keys, gamepads, the device's gravity and head tracking, over the
// engine manager's input device and head-tracking device. Without a device they answer
// with the fixed values of a missing device; what this platform lacks answers fixed.
namespace InputScriptFunctions
{
// A namespace-level const is private to its source file unless it is declared extern. The defining
// file includes this header, so its definitions take on that external linkage and all users share
// one object.
extern const MethodDeclaration beginInputFuzzing;
extern const MethodDeclaration getKeyName;
extern const MethodDeclaration getMouseButtonName;
extern const MethodDeclaration wrapMousePosition;
extern const MethodDeclaration setShowMouseCursor;
extern const MethodDeclaration requestGamepadSignin;
extern const MethodDeclaration isGamepadSigninPending;
extern const MethodDeclaration getNumOfGamepads;
extern const MethodDeclaration getGamepadName;
extern const MethodDeclaration getGamepadId;
extern const MethodDeclaration getHasGamepadAxis;
extern const MethodDeclaration getHasGamepadButton;
extern const MethodDeclaration getInputAxis;
extern const MethodDeclaration getInputButton;
extern const MethodDeclaration getIsGamepadMappingReliable;
extern const MethodDeclaration getGamepadButtonLabel;
extern const MethodDeclaration getGamepadAxisLabel;
extern const MethodDeclaration getGamepadAxisPhysicalName;
extern const MethodDeclaration getGamepadButtonPhysicalName;
// Answers with an index and a boolean, while the button counterpart answers with an index alone.
extern const MethodDeclaration getGamepadMappedUnknownAxis;
extern const MethodDeclaration getGamepadMappedUnknownButton;
extern const MethodDeclaration getGamepadVendorId;
extern const MethodDeclaration getGamepadProductId;
extern const MethodDeclaration getGamepadVersionId;
extern const MethodDeclaration setGamepadVibration;
extern const MethodDeclaration setGamepadDeadzone;
extern const MethodDeclaration setGamepadDigitalOutput;
extern const MethodDeclaration getGravityDirection;
extern const MethodDeclaration getHasTouchpad;
extern const MethodDeclaration isHeadTrackingAvailable;
extern const MethodDeclaration getHeadTrackingType;
extern const MethodDeclaration getHeadTrackingTranslation;
// Gives a fourth number after the three angles, the heading from getHeading in radians.
extern const MethodDeclaration getHeadTrackingRotation;
extern const MethodDeclaration centerHeadTracking;
extern const MethodDeclaration getGamepadCategory;

// The heading of the rotated forward axis: the angle about y from the unrotated z axis to
// the rotated one, towards x, in radians.
float getHeading(float w, float x, float y, float z);
} // namespace InputScriptFunctions

// One entry for each declaration above, in the same order. A new script function needs its extern
// constant, its entry here, and in the source file its definition, handler and registration line,
// all under the same name.
SCRIPT_DECLARE_ENTRY(beginInputFuzzing);
SCRIPT_DECLARE_ENTRY(getKeyName);
SCRIPT_DECLARE_ENTRY(getMouseButtonName);
SCRIPT_DECLARE_ENTRY(wrapMousePosition);
SCRIPT_DECLARE_ENTRY(setShowMouseCursor);
SCRIPT_DECLARE_ENTRY(requestGamepadSignin);
SCRIPT_DECLARE_ENTRY(isGamepadSigninPending);
SCRIPT_DECLARE_ENTRY(getNumOfGamepads);
SCRIPT_DECLARE_ENTRY(getGamepadName);
SCRIPT_DECLARE_ENTRY(getGamepadId);
SCRIPT_DECLARE_ENTRY(getHasGamepadAxis);
SCRIPT_DECLARE_ENTRY(getHasGamepadButton);
SCRIPT_DECLARE_ENTRY(getInputAxis);
SCRIPT_DECLARE_ENTRY(getInputButton);
SCRIPT_DECLARE_ENTRY(getIsGamepadMappingReliable);
SCRIPT_DECLARE_ENTRY(getGamepadButtonLabel);
SCRIPT_DECLARE_ENTRY(getGamepadAxisLabel);
SCRIPT_DECLARE_ENTRY(getGamepadAxisPhysicalName);
SCRIPT_DECLARE_ENTRY(getGamepadButtonPhysicalName);
SCRIPT_DECLARE_ENTRY(getGamepadMappedUnknownAxis);
SCRIPT_DECLARE_ENTRY(getGamepadMappedUnknownButton);
SCRIPT_DECLARE_ENTRY(getGamepadVendorId);
SCRIPT_DECLARE_ENTRY(getGamepadProductId);
SCRIPT_DECLARE_ENTRY(getGamepadVersionId);
SCRIPT_DECLARE_ENTRY(setGamepadVibration);
SCRIPT_DECLARE_ENTRY(setGamepadDeadzone);
SCRIPT_DECLARE_ENTRY(setGamepadDigitalOutput);
SCRIPT_DECLARE_ENTRY(getGravityDirection);
SCRIPT_DECLARE_ENTRY(getHasTouchpad);
SCRIPT_DECLARE_ENTRY(isHeadTrackingAvailable);
SCRIPT_DECLARE_ENTRY(getHeadTrackingType);
SCRIPT_DECLARE_ENTRY(getHeadTrackingTranslation);
SCRIPT_DECLARE_ENTRY(getHeadTrackingRotation);
SCRIPT_DECLARE_ENTRY(centerHeadTracking);
SCRIPT_DECLARE_ENTRY(getGamepadCategory);
