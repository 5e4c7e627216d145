#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The utility script functions that plain Lua lacks: 32-bit bit operations, the engine's
// print and the entity existence test. Their entry points stand in the registration list.
namespace UtilityScriptFunctions
{
extern const MethodDeclaration bitAND;
extern const MethodDeclaration bitOR;
extern const MethodDeclaration bitNOT;
extern const MethodDeclaration bitXOR;
extern const MethodDeclaration bitShiftLeft;
extern const MethodDeclaration bitShiftRight;
extern const MethodDeclaration bitHighestSet;
extern const MethodDeclaration print;
extern const MethodDeclaration entityExists;
} // namespace UtilityScriptFunctions

SCRIPT_DECLARE_ENTRY(bitAND);
SCRIPT_DECLARE_ENTRY(bitOR);
SCRIPT_DECLARE_ENTRY(bitNOT);
SCRIPT_DECLARE_ENTRY(bitXOR);
SCRIPT_DECLARE_ENTRY(bitShiftLeft);
SCRIPT_DECLARE_ENTRY(bitShiftRight);
SCRIPT_DECLARE_ENTRY(bitHighestSet);
SCRIPT_DECLARE_ENTRY(print);
SCRIPT_DECLARE_ENTRY(entityExists);
