/*
 * Gives scripts access to keys, mouse, gamepads, gravity and head tracking on iOS. Each script
 * function has three parts joined by a common name: a MethodDeclaration with its result and
 * argument types, a Global_ handler that does the work, and a registration line at the end. A
 * handler reads inv.arg, fetches its device from the engine manager where it needs one, and writes
 * inv.ret at the positions the declaration gives. Nothing is stored here between calls, so an
 * answer follows the device present at that moment. When the device is missing, some handlers
 * write a fallback value and others leave the result unwritten.
 */
#include "engine/app/InputScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "base/math/Quaternion.h"
#include "base/math/Vector3.h"
#include "engine/app/EngineManager.h"
#include "platform/ios/HeadTrackingDevice.h"
#include "platform/ios/IosInputDevice.h"

#include <cmath>
#include <cstdint>

namespace InputScriptFunctions
{
// Short names for the type codes, so that each declaration below reads as a signature on one line.
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;
// Default-constructed, so it has neither results nor arguments, as with centerHeadTracking.
const MethodDeclaration beginInputFuzzing;
// With two lists the first holds the results and the second the arguments: an integer goes in as
// inv.arg[0].i and a string comes out in inv.ret[0].
const MethodDeclaration getKeyName({S}, {I});
const MethodDeclaration getMouseButtonName({S}, {I});
// A single list holds arguments, and the function gives no result. The order is the one the
// handler reads: two floats, inv.arg[0].f and inv.arg[1].f.
const MethodDeclaration wrapMousePosition({F, F});
const MethodDeclaration setShowMouseCursor({B});
const MethodDeclaration requestGamepadSignin({I, B, B});
// The empty second list is needed here, because {B} alone would declare a boolean argument instead
// of a boolean result.
const MethodDeclaration isGamepadSigninPending({B}, {});
const MethodDeclaration getNumOfGamepads({I}, {});
const MethodDeclaration getGamepadName({S}, {I});
const MethodDeclaration getGamepadId({S}, {I});
const MethodDeclaration getHasGamepadAxis({B}, {I, I});
const MethodDeclaration getHasGamepadButton({B}, {I, I});
const MethodDeclaration getInputAxis({F}, {I, I});
const MethodDeclaration getInputButton({F}, {I, I});
const MethodDeclaration getIsGamepadMappingReliable({B}, {I});
const MethodDeclaration getGamepadButtonLabel({S}, {I, I});
const MethodDeclaration getGamepadAxisLabel({S}, {I, I});
const MethodDeclaration getGamepadAxisPhysicalName({S}, {I, I});
const MethodDeclaration getGamepadButtonPhysicalName({S}, {I, I});
// Two results, so the handler has to fill both inv.ret[0] as an integer and inv.ret[1] as a
// boolean.
const MethodDeclaration getGamepadMappedUnknownAxis({I, B}, {I, I, F});
const MethodDeclaration getGamepadMappedUnknownButton({I}, {I, I});
const MethodDeclaration getGamepadVendorId({I}, {I});
const MethodDeclaration getGamepadProductId({I}, {I});
const MethodDeclaration getGamepadVersionId({I}, {I});
// Mixed types make the order matter: the handler reads positions 0 to 2 as floats and position 3
// as an integer, so a change here has to be made there too.
const MethodDeclaration setGamepadVibration({F, F, F, I});
const MethodDeclaration setGamepadDeadzone({F, I, I});
const MethodDeclaration setGamepadDigitalOutput({B, I, I});
const MethodDeclaration getGravityDirection({F, F, F}, {});
const MethodDeclaration getHasTouchpad({B}, {});
const MethodDeclaration isHeadTrackingAvailable({B}, {});
const MethodDeclaration getHeadTrackingType({S}, {});
const MethodDeclaration getHeadTrackingTranslation({F, F, F}, {});
const MethodDeclaration getHeadTrackingRotation({F, F, F, F}, {});
const MethodDeclaration centerHeadTracking;
const MethodDeclaration getGamepadCategory({I}, {I});
// The two atan2 terms are the x and z parts of the z axis after rotation. For a quarter turn about
// y, w and y are about 0.7071, so the terms are 1 and 0 and the result is about 1.5708; the
// identity gives atan2(0, 1) = 0. Both terms grow with the squared length of the quaternion, so a
// uniform scale does not change the angle. The result lies between -pi and pi.
float getHeading(float w, float x, float y, float z)
{
    return std::atan2(2.0f * (w * y + x * z), w * w - x * x - y * y + z * z);
}
} // namespace InputScriptFunctions

namespace
{
// No mapping of unknown axes and buttons exists here.
constexpr int32_t UnmappedIndex = 2147483647;
// Answered by getGamepadVersionId for any gamepad index as long as an input device exists.
constexpr int32_t VersionIdWithDevice = 65535;
// The one category reported, whatever index the script passes and whether or not a device exists.
constexpr int32_t CategoryGamepad = 1;

// Looked up on every call instead of being cached, so a device that appears or goes away is
// noticed at once. The result can be null, and each handler tests it before use.
IosInputDevice* input()
{
    return EngineManager::getInstance().getInputDevice();
}

// Counterpart of input() for head tracking, with the same rule: test for null before use.
HeadTrackingDevice* tracker()
{
    return EngineManager::getInstance().getHeadTrackingDevice();
}

// Only logs an error; the script carries on and gets no result.
void Global_beginInputFuzzing(MethodInvocation&)
{
    LogManager::getInstance().printError("This platform does not support input fuzzing\n");
}

// Without a device inv.ret[0] is not written at all, whereas getGamepadName writes a fallback text
// in that case.
void Global_getKeyName(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        inv.ret[0].setString(device->getKeyName(inv.arg[0].i));
}

void Global_getMouseButtonName(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        inv.ret[0].setString(device->getMouseButtonName(inv.arg[0].i));
}

void Global_wrapMousePosition(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        device->wrapMousePosition(inv.arg[0].f, inv.arg[1].f);
}

// The script's boolean is stored as a number, so the comparison turns any nonzero value into true.
void Global_setShowMouseCursor(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        device->setShowMouseCursor(inv.arg[0].b != 0);
}

// Accepts its three arguments and does nothing. isGamepadSigninPending answers false to match, so
// a script that waits for the sign-in to finish goes on at once.
void Global_requestGamepadSignin(MethodInvocation&) {}

void Global_isGamepadSigninPending(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
}

// Zero without a device keeps a script's loop over the gamepads from running at all.
void Global_getNumOfGamepads(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setInt(device != nullptr ? device->getNumOfGamepads() : 0);
}

void Global_getGamepadName(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setString(device != nullptr ? device->getGamepadName(inv.arg[0].i) : "");
}

// The index is not looked at, so all gamepads get the same answer.
void Global_getGamepadId(MethodInvocation& inv)
{
    inv.ret[0].setString("");
}

// The && stops at a null device, so hasGamepadAxis is called only on an existing one and a missing
// device reads as false.
void Global_getHasGamepadAxis(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setBool(device != nullptr && device->hasGamepadAxis(inv.arg[0].u));
}

void Global_getHasGamepadButton(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setBool(device != nullptr && device->hasGamepadButton(inv.arg[0].u));
}

// A missing device gives 0.0, so scripts always get a number and can calculate with it without a
// nil check.
void Global_getInputAxis(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setFloat(device != nullptr ? device->getInputAxis(inv.arg[0].u) : 0.0f);
}

void Global_getInputButton(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setFloat(device != nullptr ? device->getInputButton(inv.arg[0].u) : 0.0f);
}

// Depends on the presence of the input device alone; the gamepad index plays no part.
void Global_getIsGamepadMappingReliable(MethodInvocation& inv)
{
    inv.ret[0].setBool(input() != nullptr);
}

void Global_getGamepadButtonLabel(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setString(device != nullptr ? device->getGamepadButtonLabel(inv.arg[0].u) : "");
}

void Global_getGamepadAxisLabel(MethodInvocation& inv)
{
    IosInputDevice* device = input();
    inv.ret[0].setString(device != nullptr ? device->getGamepadAxisLabel(inv.arg[0].u) : "");
}

void Global_getGamepadAxisPhysicalName(MethodInvocation& inv)
{
    inv.ret[0].setString("");
}

void Global_getGamepadButtonPhysicalName(MethodInvocation& inv)
{
    inv.ret[0].setString("");
}

// UnmappedIndex is the largest 32-bit signed integer, which keeps it apart from ordinary small
// axis indices. Both results are written on every call.
void Global_getGamepadMappedUnknownAxis(MethodInvocation& inv)
{
    inv.ret[0].setInt(UnmappedIndex);
    inv.ret[1].setBool(false);
}

void Global_getGamepadMappedUnknownButton(MethodInvocation& inv)
{
    inv.ret[0].setInt(UnmappedIndex);
}

void Global_getGamepadVendorId(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
}

void Global_getGamepadProductId(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
}

// Unlike the vendor and product ids, which are 0 in every case, this one tells whether there is an
// input device: 65535 with one, 0 without.
void Global_getGamepadVersionId(MethodInvocation& inv)
{
    inv.ret[0].setInt(input() != nullptr ? VersionIdWithDevice : 0);
}

void Global_setGamepadVibration(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        device->setGamepadVibration(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].i);
}

void Global_setGamepadDeadzone(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        device->setGamepadDeadzone(inv.arg[0].f, inv.arg[1].i, inv.arg[2].i);
}

void Global_setGamepadDigitalOutput(MethodInvocation& inv)
{
    if (IosInputDevice* device = input())
        device->setGamepadDigitalOutput(inv.arg[0].b != 0, inv.arg[1].i, inv.arg[2].i);
}

void Global_getGravityDirection(MethodInvocation& inv)
{
    // Zeroed first because the device call may be skipped; a script then still receives three
    // numbers, (0, 0, 0).
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (IosInputDevice* device = input())
        device->getGravityDirection(x, y, z);
    inv.ret[0].setFloat(x);
    inv.ret[1].setFloat(y);
    inv.ret[2].setFloat(z);
}

// Answers true whenever there is an input device, without asking the device itself.
void Global_getHasTouchpad(MethodInvocation& inv)
{
    inv.ret[0].setBool(input() != nullptr);
}

// Without a tracker the results stay nil.
void Global_isHeadTrackingAvailable(MethodInvocation& inv)
{
    if (HeadTrackingDevice* device = tracker())
        inv.ret[0].setBool(device->isAvailable());
}

void Global_getHeadTrackingType(MethodInvocation& inv)
{
    if (HeadTrackingDevice* device = tracker())
        inv.ret[0].setString(device->getType());
}

void Global_getHeadTrackingTranslation(MethodInvocation& inv)
{
    HeadTrackingDevice* device = tracker();
    // Leaving early keeps all three results nil, so a script can tell a missing tracker from a
    // position at the origin.
    if (device == nullptr)
        return;
    float x, y, z;
    device->getTranslation(x, y, z);
    inv.ret[0].setFloat(x);
    inv.ret[1].setFloat(y);
    inv.ret[2].setFloat(z);
}

// Returns four numbers: the three angles as the tracker gives them, then the heading derived from
// them.
void Global_getHeadTrackingRotation(MethodInvocation& inv)
{
    HeadTrackingDevice* device = tracker();
    if (device == nullptr)
        return;
    float x, y, z;
    device->getRotation(x, y, z);
    Quaternion q;
    // getHeading works on quaternion parts, so the angles are converted first. The conversion
    // serves the fourth result only; x, y and z go back unchanged.
    MathUtil::eulerToQuaternion(q, Vector3(x, y, z));
    inv.ret[0].setFloat(x);
    inv.ret[1].setFloat(y);
    inv.ret[2].setFloat(z);
    inv.ret[3].setFloat(InputScriptFunctions::getHeading(q.w, q.x, q.y, q.z));
}

void Global_centerHeadTracking(MethodInvocation&)
{
    if (HeadTrackingDevice* device = tracker())
        device->center();
}

void Global_getGamepadCategory(MethodInvocation& inv)
{
    inv.ret[0].setInt(CategoryGamepad);
}
} // namespace

// The handlers above are in an unnamed namespace and can be reached from this source file only, so
// the registrations stay here, after them. Each line pairs the name seen by scripts with the
// declaration of the same name.
SCRIPT_GLOBAL_FUNCTION(beginInputFuzzing, InputScriptFunctions::beginInputFuzzing)
SCRIPT_GLOBAL_FUNCTION(getKeyName, InputScriptFunctions::getKeyName)
SCRIPT_GLOBAL_FUNCTION(getMouseButtonName, InputScriptFunctions::getMouseButtonName)
SCRIPT_GLOBAL_FUNCTION(wrapMousePosition, InputScriptFunctions::wrapMousePosition)
SCRIPT_GLOBAL_FUNCTION(setShowMouseCursor, InputScriptFunctions::setShowMouseCursor)
SCRIPT_GLOBAL_FUNCTION(requestGamepadSignin, InputScriptFunctions::requestGamepadSignin)
SCRIPT_GLOBAL_FUNCTION(isGamepadSigninPending, InputScriptFunctions::isGamepadSigninPending)
SCRIPT_GLOBAL_FUNCTION(getNumOfGamepads, InputScriptFunctions::getNumOfGamepads)
SCRIPT_GLOBAL_FUNCTION(getGamepadName, InputScriptFunctions::getGamepadName)
SCRIPT_GLOBAL_FUNCTION(getGamepadId, InputScriptFunctions::getGamepadId)
SCRIPT_GLOBAL_FUNCTION(getHasGamepadAxis, InputScriptFunctions::getHasGamepadAxis)
SCRIPT_GLOBAL_FUNCTION(getHasGamepadButton, InputScriptFunctions::getHasGamepadButton)
SCRIPT_GLOBAL_FUNCTION(getInputAxis, InputScriptFunctions::getInputAxis)
SCRIPT_GLOBAL_FUNCTION(getInputButton, InputScriptFunctions::getInputButton)
SCRIPT_GLOBAL_FUNCTION(getIsGamepadMappingReliable, InputScriptFunctions::getIsGamepadMappingReliable)
SCRIPT_GLOBAL_FUNCTION(getGamepadButtonLabel, InputScriptFunctions::getGamepadButtonLabel)
SCRIPT_GLOBAL_FUNCTION(getGamepadAxisLabel, InputScriptFunctions::getGamepadAxisLabel)
SCRIPT_GLOBAL_FUNCTION(getGamepadAxisPhysicalName, InputScriptFunctions::getGamepadAxisPhysicalName)
SCRIPT_GLOBAL_FUNCTION(getGamepadButtonPhysicalName, InputScriptFunctions::getGamepadButtonPhysicalName)
SCRIPT_GLOBAL_FUNCTION(getGamepadMappedUnknownAxis, InputScriptFunctions::getGamepadMappedUnknownAxis)
SCRIPT_GLOBAL_FUNCTION(getGamepadMappedUnknownButton, InputScriptFunctions::getGamepadMappedUnknownButton)
SCRIPT_GLOBAL_FUNCTION(getGamepadVendorId, InputScriptFunctions::getGamepadVendorId)
SCRIPT_GLOBAL_FUNCTION(getGamepadProductId, InputScriptFunctions::getGamepadProductId)
SCRIPT_GLOBAL_FUNCTION(getGamepadVersionId, InputScriptFunctions::getGamepadVersionId)
SCRIPT_GLOBAL_FUNCTION(setGamepadVibration, InputScriptFunctions::setGamepadVibration)
SCRIPT_GLOBAL_FUNCTION(setGamepadDeadzone, InputScriptFunctions::setGamepadDeadzone)
SCRIPT_GLOBAL_FUNCTION(setGamepadDigitalOutput, InputScriptFunctions::setGamepadDigitalOutput)
SCRIPT_GLOBAL_FUNCTION(getGravityDirection, InputScriptFunctions::getGravityDirection)
SCRIPT_GLOBAL_FUNCTION(getHasTouchpad, InputScriptFunctions::getHasTouchpad)
SCRIPT_GLOBAL_FUNCTION(isHeadTrackingAvailable, InputScriptFunctions::isHeadTrackingAvailable)
SCRIPT_GLOBAL_FUNCTION(getHeadTrackingType, InputScriptFunctions::getHeadTrackingType)
SCRIPT_GLOBAL_FUNCTION(getHeadTrackingTranslation, InputScriptFunctions::getHeadTrackingTranslation)
SCRIPT_GLOBAL_FUNCTION(getHeadTrackingRotation, InputScriptFunctions::getHeadTrackingRotation)
SCRIPT_GLOBAL_FUNCTION(centerHeadTracking, InputScriptFunctions::centerHeadTracking)
SCRIPT_GLOBAL_FUNCTION(getGamepadCategory, InputScriptFunctions::getGamepadCategory)
