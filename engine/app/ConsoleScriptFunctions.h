#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// addConsoleCommand and removeConsoleCommand: console commands that call script functions.
namespace ConsoleScriptFunctions
{
extern const MethodDeclaration addConsoleCommand;
extern const MethodDeclaration removeConsoleCommand;
} // namespace ConsoleScriptFunctions

SCRIPT_DECLARE_ENTRY(addConsoleCommand);
SCRIPT_DECLARE_ENTRY(removeConsoleCommand);
