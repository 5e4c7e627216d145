/*
 * Publishes the script functions for physics events, joints, pair collisions and the
 * low-resolution collision handler. Each has a MethodDeclaration constant in the namespace, which
 * describes its arguments and results, and an entry of the same name at global scope. The source
 * file of the same name defines the constants with constexpr and includes this header first, which
 * is what makes them visible to other files.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Scripts and physics events: trigger, wake-up, contact and joint-break callbacks (held by
// the engine manager through WorldScriptContext), the changes of joints made earlier, pair
// collisions, and the low-resolution collision handler that precipitation uses.
namespace PhysicsEventScriptFunctions
{
// Callback functions come in groups that add, remove and count. Joint-break reports have no count.
extern const MethodDeclaration addTrigger;
extern const MethodDeclaration removeTrigger;
extern const MethodDeclaration getNumOfTriggers;
extern const MethodDeclaration addWakeUpReport;
extern const MethodDeclaration removeWakeUpReport;
extern const MethodDeclaration getNumOfWakeUpReports;
extern const MethodDeclaration addContactReport;
extern const MethodDeclaration removeContactReport;
extern const MethodDeclaration getNumOfContactReports;
extern const MethodDeclaration addJointBreakReport;
extern const MethodDeclaration removeJointBreakReport;
// Removing a joint also drops its break callback, so removeJointBreakReport is for keeping the
// joint and ending only the report.
extern const MethodDeclaration removeJoint;
extern const MethodDeclaration setJointRotationLimit;
extern const MethodDeclaration setJointRotationLimitSpring;
extern const MethodDeclaration setJointRotationLimitForceLimit;
extern const MethodDeclaration setJointTranslationLimit;
extern const MethodDeclaration setJointTranslationLimitSpring;
extern const MethodDeclaration setJointTranslationLimitForceLimit;
// The two ways to place a joint differ in their source: setJointFrame reads a node's position and
// axes, setJointPosition takes three numbers.
extern const MethodDeclaration setJointFrame;
extern const MethodDeclaration setJointPosition;
extern const MethodDeclaration setJointDrive;
extern const MethodDeclaration setPairCollision;
extern const MethodDeclaration createLowResCollisionHandler;
extern const MethodDeclaration destroyLowResCollisionHandler;
extern const MethodDeclaration setLowResCollisionHandlerTerrainRootNode;
} // namespace PhysicsEventScriptFunctions

// The names and their order repeat the list above; keep the two in step when a function is added
// or removed.
SCRIPT_DECLARE_ENTRY(addTrigger);
SCRIPT_DECLARE_ENTRY(removeTrigger);
SCRIPT_DECLARE_ENTRY(getNumOfTriggers);
SCRIPT_DECLARE_ENTRY(addWakeUpReport);
SCRIPT_DECLARE_ENTRY(removeWakeUpReport);
SCRIPT_DECLARE_ENTRY(getNumOfWakeUpReports);
SCRIPT_DECLARE_ENTRY(addContactReport);
SCRIPT_DECLARE_ENTRY(removeContactReport);
SCRIPT_DECLARE_ENTRY(getNumOfContactReports);
SCRIPT_DECLARE_ENTRY(addJointBreakReport);
SCRIPT_DECLARE_ENTRY(removeJointBreakReport);
SCRIPT_DECLARE_ENTRY(removeJoint);
SCRIPT_DECLARE_ENTRY(setJointRotationLimit);
SCRIPT_DECLARE_ENTRY(setJointRotationLimitSpring);
SCRIPT_DECLARE_ENTRY(setJointRotationLimitForceLimit);
SCRIPT_DECLARE_ENTRY(setJointTranslationLimit);
SCRIPT_DECLARE_ENTRY(setJointTranslationLimitSpring);
SCRIPT_DECLARE_ENTRY(setJointTranslationLimitForceLimit);
SCRIPT_DECLARE_ENTRY(setJointFrame);
SCRIPT_DECLARE_ENTRY(setJointPosition);
SCRIPT_DECLARE_ENTRY(setJointDrive);
SCRIPT_DECLARE_ENTRY(setPairCollision);
SCRIPT_DECLARE_ENTRY(createLowResCollisionHandler);
SCRIPT_DECLARE_ENTRY(destroyLowResCollisionHandler);
SCRIPT_DECLARE_ENTRY(setLowResCollisionHandlerTerrainRootNode);
