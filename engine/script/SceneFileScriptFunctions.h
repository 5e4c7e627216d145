#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Scene files from scripts: blocking loads, streamed loads with their callbacks, the
// low-priority switch, cancelling every streamed load, and custom-shader replacements.
namespace SceneFileScriptFunctions
{
extern const MethodDeclaration addReplacedCustomShader;
extern const MethodDeclaration loadU3MFile;
extern const MethodDeclaration streamU3MFile;
extern const MethodDeclaration setStreamLowPriorityU3MFiles;
extern const MethodDeclaration cancelAllStreamedU3MFiles;
} // namespace SceneFileScriptFunctions

SCRIPT_DECLARE_ENTRY(addReplacedCustomShader);
SCRIPT_DECLARE_ENTRY(loadU3MFile);
SCRIPT_DECLARE_ENTRY(streamU3MFile);
SCRIPT_DECLARE_ENTRY(setStreamLowPriorityU3MFiles);
SCRIPT_DECLARE_ENTRY(cancelAllStreamedU3MFiles);
