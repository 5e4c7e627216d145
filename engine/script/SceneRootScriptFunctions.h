#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The scene renderer's root node, camera, shadow focus box and viewport from scripts, and
// positions between the world and the view through the current camera.
namespace SceneRootScriptFunctions
{
extern const MethodDeclaration setRootNode;
extern const MethodDeclaration getRootNode;
extern const MethodDeclaration project;
extern const MethodDeclaration unProject;
extern const MethodDeclaration setCamera;
extern const MethodDeclaration getCamera;
extern const MethodDeclaration setShadowFocusBox;
extern const MethodDeclaration setViewport;
} // namespace SceneRootScriptFunctions

SCRIPT_DECLARE_ENTRY(setRootNode);
SCRIPT_DECLARE_ENTRY(getRootNode);
SCRIPT_DECLARE_ENTRY(project);
SCRIPT_DECLARE_ENTRY(unProject);
SCRIPT_DECLARE_ENTRY(setCamera);
SCRIPT_DECLARE_ENTRY(getCamera);
SCRIPT_DECLARE_ENTRY(setShadowFocusBox);
SCRIPT_DECLARE_ENTRY(setViewport);
