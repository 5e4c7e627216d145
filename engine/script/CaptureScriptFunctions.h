#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Screen captures from scripts: saveScreenshot writes the render window's last presented
// image to a file whose extension names its format.
namespace CaptureScriptFunctions
{
extern const MethodDeclaration saveScreenshot;
} // namespace CaptureScriptFunctions

SCRIPT_DECLARE_ENTRY(saveScreenshot);
