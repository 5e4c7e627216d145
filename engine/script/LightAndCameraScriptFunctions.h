/*
 * Declares the signatures and entry points through which scripts reach light sources and cameras.
 * The work is split in two matching lists: the namespace holds one MethodDeclaration per function,
 * and the SCRIPT_DECLARE_ENTRY lines after it name the same functions in the same order, outside
 * the namespace. A new function therefore needs a line in both lists.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Light sources and cameras from scripts: creation, colours, ranges, shadow maps and light
// scattering; fields of view, clip distances, projection offsets, aiming, orthographic
// views and the projection of world points.
namespace LightAndCameraScriptFunctions
{
// The extern keyword matters here: a const object at namespace scope is otherwise local to each
// source file and would need an initializer on the spot. With it, every file that includes this
// header refers to one shared object, which must be defined exactly once in a source file.
extern const MethodDeclaration createLightSource;
extern const MethodDeclaration setLightColor;
extern const MethodDeclaration getLightColor;
extern const MethodDeclaration setLightRange;
extern const MethodDeclaration getLightRange;
extern const MethodDeclaration setLightShadowMap;
extern const MethodDeclaration setUseLightScattering;
extern const MethodDeclaration getUseLightScattering;
extern const MethodDeclaration setLightScatteringDirection;
extern const MethodDeclaration getLightScatteringDirection;
extern const MethodDeclaration setLightScatteringColor;
extern const MethodDeclaration createCamera;
extern const MethodDeclaration setFovY;
extern const MethodDeclaration getFovY;
extern const MethodDeclaration setNearClip;
extern const MethodDeclaration getNearClip;
extern const MethodDeclaration setFarClip;
extern const MethodDeclaration getFarClip;
extern const MethodDeclaration setProjectionOffset;
extern const MethodDeclaration getProjectionOffset;
extern const MethodDeclaration aimCamera;
extern const MethodDeclaration getIsOrthographic;
extern const MethodDeclaration setIsOrthographic;
extern const MethodDeclaration getOrthographicHeight;
extern const MethodDeclaration setOrthographicHeight;
extern const MethodDeclaration projectToCamera;
} // namespace LightAndCameraScriptFunctions

// These lines stand at global scope, so an entry and its declaration can share a name such as
// createCamera.
SCRIPT_DECLARE_ENTRY(createLightSource);
SCRIPT_DECLARE_ENTRY(setLightColor);
SCRIPT_DECLARE_ENTRY(getLightColor);
SCRIPT_DECLARE_ENTRY(setLightRange);
SCRIPT_DECLARE_ENTRY(getLightRange);
SCRIPT_DECLARE_ENTRY(setLightShadowMap);
SCRIPT_DECLARE_ENTRY(setUseLightScattering);
SCRIPT_DECLARE_ENTRY(getUseLightScattering);
SCRIPT_DECLARE_ENTRY(setLightScatteringDirection);
SCRIPT_DECLARE_ENTRY(getLightScatteringDirection);
SCRIPT_DECLARE_ENTRY(setLightScatteringColor);
SCRIPT_DECLARE_ENTRY(createCamera);
SCRIPT_DECLARE_ENTRY(setFovY);
SCRIPT_DECLARE_ENTRY(getFovY);
SCRIPT_DECLARE_ENTRY(setNearClip);
SCRIPT_DECLARE_ENTRY(getNearClip);
SCRIPT_DECLARE_ENTRY(setFarClip);
SCRIPT_DECLARE_ENTRY(getFarClip);
SCRIPT_DECLARE_ENTRY(setProjectionOffset);
SCRIPT_DECLARE_ENTRY(getProjectionOffset);
SCRIPT_DECLARE_ENTRY(aimCamera);
SCRIPT_DECLARE_ENTRY(getIsOrthographic);
SCRIPT_DECLARE_ENTRY(setIsOrthographic);
SCRIPT_DECLARE_ENTRY(getOrthographicHeight);
SCRIPT_DECLARE_ENTRY(setOrthographicHeight);
SCRIPT_DECLARE_ENTRY(projectToCamera);
