#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Heaps of loose material from scripts: a height updater on a terrain layer's height and type
// channels adds, removes and smooths material, reads types and collision heights, and keeps a
// collision map; occlusion areas are gathered for the next edit of any updater.
namespace DensityMapHeightScriptFunctions
{
extern const MethodDeclaration createDensityMapHeightUpdater;
extern const MethodDeclaration setDensityMapHeightTypeProperties;
extern const MethodDeclaration initDensityMapHeightTypeProperties;
extern const MethodDeclaration setDensityMapHeightCollisionMap;
extern const MethodDeclaration getDensityMapHeightTypeAtWorldPos;
extern const MethodDeclaration getDensityMapHeightTypeAtWorldLine;
extern const MethodDeclaration addDensityMapHeightAtWorldPos;
extern const MethodDeclaration addDensityMapHeightAtWorldLine;
extern const MethodDeclaration smoothDensityMapHeightAtWorldPos;
extern const MethodDeclaration addDensityMapHeightOcclusionArea;
extern const MethodDeclaration getDensityMapCollisionHeightAtWorldPos;
} // namespace DensityMapHeightScriptFunctions

SCRIPT_DECLARE_ENTRY(createDensityMapHeightUpdater);
SCRIPT_DECLARE_ENTRY(setDensityMapHeightTypeProperties);
SCRIPT_DECLARE_ENTRY(initDensityMapHeightTypeProperties);
SCRIPT_DECLARE_ENTRY(setDensityMapHeightCollisionMap);
SCRIPT_DECLARE_ENTRY(getDensityMapHeightTypeAtWorldPos);
SCRIPT_DECLARE_ENTRY(getDensityMapHeightTypeAtWorldLine);
SCRIPT_DECLARE_ENTRY(addDensityMapHeightAtWorldPos);
SCRIPT_DECLARE_ENTRY(addDensityMapHeightAtWorldLine);
SCRIPT_DECLARE_ENTRY(smoothDensityMapHeightAtWorldPos);
SCRIPT_DECLARE_ENTRY(addDensityMapHeightOcclusionArea);
SCRIPT_DECLARE_ENTRY(getDensityMapCollisionHeightAtWorldPos);
