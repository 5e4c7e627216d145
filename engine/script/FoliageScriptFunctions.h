#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Foliage groups from scripts.
namespace FoliageScriptFunctions
{
extern const MethodDeclaration getFoliageViewDistance;
} // namespace FoliageScriptFunctions

SCRIPT_DECLARE_ENTRY(getFoliageViewDistance);
