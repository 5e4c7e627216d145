#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The foliage bending system from scripts: the system (a table of bending objects and a
// radius around the camera) and its rectangles on transform groups.
namespace FoliageBendingScriptFunctions
{
// A system holds 1 to 65536 objects; other counts are refused with id 0.
constexpr int32_t MaxObjects = 65536;

extern const MethodDeclaration createFoliageBendingSystem;
extern const MethodDeclaration createFoliageBendingRectangle;
extern const MethodDeclaration destroyFoliageBendingObject;
} // namespace FoliageBendingScriptFunctions

SCRIPT_DECLARE_ENTRY(createFoliageBendingSystem);
SCRIPT_DECLARE_ENTRY(createFoliageBendingRectangle);
SCRIPT_DECLARE_ENTRY(destroyFoliageBendingObject);
