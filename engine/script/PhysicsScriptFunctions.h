/*
 * Pairs each physics-world script function with two things under one name: a constant
 * MethodDeclaration that tells the binding which argument and result types to expect, and a native
 * entry point for Lua to call. The entry hands the declaration to the wrappers of
 * ReflectionAndScriptBinding, so both halves of a pair have to change together.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The physics world as a whole: ray and overlap queries reported to script callbacks, the
// simulation switches (on/off, time scale, extra time), the frame's physics times and step
// counter, and the kinematic character controllers.
namespace PhysicsScriptFunctions
{
// A namespace-scope const is internal to its file by default. These extern declarations give the
// definitions external linkage, provided the defining file includes this header first.
extern const MethodDeclaration flushPhysicsCaches;
extern const MethodDeclaration raycastAll;
extern const MethodDeclaration raycastClosest;
extern const MethodDeclaration overlapSphere;
extern const MethodDeclaration overlapBox;
extern const MethodDeclaration simulateParticleSystems;
extern const MethodDeclaration simulatePhysics;
extern const MethodDeclaration extraUpdatePhysics;
extern const MethodDeclaration simulatePhysicsTimeScale;
extern const MethodDeclaration createCCT;
extern const MethodDeclaration moveCCT;
extern const MethodDeclaration removeCCT;
extern const MethodDeclaration getCCTCollisionFlags;
extern const MethodDeclaration setCCTPosition;
extern const MethodDeclaration getPhysicsDt;
extern const MethodDeclaration getPhysicsDtUnclamped;
extern const MethodDeclaration getPhysicsDtNonInterpolated;
extern const MethodDeclaration getPhysicsUpdateIndex;
extern const MethodDeclaration getIsPhysicsUpdateIndexSimulated;
} // namespace PhysicsScriptFunctions

// Expands to the prototype int ScriptEntry_flushPhysicsCaches(lua_State* state). The entries sit
// outside the namespace, so their names must be unique program-wide.
SCRIPT_DECLARE_ENTRY(flushPhysicsCaches);
SCRIPT_DECLARE_ENTRY(raycastAll);
SCRIPT_DECLARE_ENTRY(raycastClosest);
SCRIPT_DECLARE_ENTRY(overlapSphere);
SCRIPT_DECLARE_ENTRY(overlapBox);
SCRIPT_DECLARE_ENTRY(simulateParticleSystems);
SCRIPT_DECLARE_ENTRY(simulatePhysics);
SCRIPT_DECLARE_ENTRY(extraUpdatePhysics);
SCRIPT_DECLARE_ENTRY(simulatePhysicsTimeScale);
SCRIPT_DECLARE_ENTRY(createCCT);
SCRIPT_DECLARE_ENTRY(moveCCT);
SCRIPT_DECLARE_ENTRY(removeCCT);
SCRIPT_DECLARE_ENTRY(getCCTCollisionFlags);
SCRIPT_DECLARE_ENTRY(setCCTPosition);
SCRIPT_DECLARE_ENTRY(getPhysicsDt);
SCRIPT_DECLARE_ENTRY(getPhysicsDtUnclamped);
SCRIPT_DECLARE_ENTRY(getPhysicsDtNonInterpolated);
SCRIPT_DECLARE_ENTRY(getPhysicsUpdateIndex);
SCRIPT_DECLARE_ENTRY(getIsPhysicsUpdateIndexSimulated);
