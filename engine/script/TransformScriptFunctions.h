/*
 * Gives other code two things for each transform method: its declaration, which lists the types of
 * results and arguments, and its script entry. Both are defined in the source file of the same
 * name, and the two lists here run in the same order over the same names.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The placement of transform groups: local and world translation, rotation as Euler
// angles or quaternion, scale and direction, and conversions of points, directions and
// rotations between spaces. Every one is an entity method on transform groups.
namespace TransformScriptFunctions
{
// The source file defines these as constexpr, which alone would keep them private to it. Because
// it includes this header first, the extern seen here gives them external linkage; a constant left
// out here could not be linked from elsewhere.
extern const MethodDeclaration setTranslation;
extern const MethodDeclaration getTranslation;
extern const MethodDeclaration setWorldTranslation;
extern const MethodDeclaration getWorldTranslation;
extern const MethodDeclaration localToWorld;
extern const MethodDeclaration localDirectionToWorld;
extern const MethodDeclaration localRotationToWorld;
extern const MethodDeclaration worldToLocal;
extern const MethodDeclaration worldDirectionToLocal;
extern const MethodDeclaration worldRotationToLocal;
extern const MethodDeclaration localToLocal;
extern const MethodDeclaration localDirectionToLocal;
extern const MethodDeclaration localRotationToLocal;
extern const MethodDeclaration rotateAboutLocalAxis;
extern const MethodDeclaration calcDistanceFrom;
extern const MethodDeclaration calcDistanceSquaredFrom;
extern const MethodDeclaration setRotation;
extern const MethodDeclaration getRotation;
extern const MethodDeclaration setWorldRotation;
extern const MethodDeclaration getWorldRotation;
extern const MethodDeclaration setQuaternion;
extern const MethodDeclaration getQuaternion;
extern const MethodDeclaration setWorldQuaternion;
extern const MethodDeclaration getWorldQuaternion;
extern const MethodDeclaration setDirection;
extern const MethodDeclaration setScale;
extern const MethodDeclaration getScale;
} // namespace TransformScriptFunctions

// These stand outside the namespace, as do the SCRIPT_ENTITY_METHOD lines that match them in the
// source file. A name added here needs its entry there, and a declaration in the namespace above.
SCRIPT_DECLARE_ENTRY(setTranslation);
SCRIPT_DECLARE_ENTRY(getTranslation);
SCRIPT_DECLARE_ENTRY(setWorldTranslation);
SCRIPT_DECLARE_ENTRY(getWorldTranslation);
SCRIPT_DECLARE_ENTRY(localToWorld);
SCRIPT_DECLARE_ENTRY(localDirectionToWorld);
SCRIPT_DECLARE_ENTRY(localRotationToWorld);
SCRIPT_DECLARE_ENTRY(worldToLocal);
SCRIPT_DECLARE_ENTRY(worldDirectionToLocal);
SCRIPT_DECLARE_ENTRY(worldRotationToLocal);
SCRIPT_DECLARE_ENTRY(localToLocal);
SCRIPT_DECLARE_ENTRY(localDirectionToLocal);
SCRIPT_DECLARE_ENTRY(localRotationToLocal);
SCRIPT_DECLARE_ENTRY(rotateAboutLocalAxis);
SCRIPT_DECLARE_ENTRY(calcDistanceFrom);
SCRIPT_DECLARE_ENTRY(calcDistanceSquaredFrom);
SCRIPT_DECLARE_ENTRY(setRotation);
SCRIPT_DECLARE_ENTRY(getRotation);
SCRIPT_DECLARE_ENTRY(setWorldRotation);
SCRIPT_DECLARE_ENTRY(getWorldRotation);
SCRIPT_DECLARE_ENTRY(setQuaternion);
SCRIPT_DECLARE_ENTRY(getQuaternion);
SCRIPT_DECLARE_ENTRY(setWorldQuaternion);
SCRIPT_DECLARE_ENTRY(getWorldQuaternion);
SCRIPT_DECLARE_ENTRY(setDirection);
SCRIPT_DECLARE_ENTRY(setScale);
SCRIPT_DECLARE_ENTRY(getScale);
