#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <string>

struct ScriptingGenericReport;

// The density maps of terrain detail layers from scripts: texel values and density heights
// under world positions, channel sums over rectangles, the map's size and file name, and its
// saves, at once or prepared and written by the background save queue.
namespace DensityMapScriptFunctions
{
extern const MethodDeclaration getDensityAtWorldPos;
extern const MethodDeclaration getDensityHeightAtWorldPos;
extern const MethodDeclaration getDensityNormalAtWorldPos;
extern const MethodDeclaration getDensityRegion;
extern const MethodDeclaration getDensityRegionWorld;
extern const MethodDeclaration saveDensityMapToFile;
extern const MethodDeclaration prepareSaveDensityMapToFile;
extern const MethodDeclaration savePreparedDensityMapToFile;
extern const MethodDeclaration getDensityMapFilename;
extern const MethodDeclaration getDensityMapSize;
extern const MethodDeclaration getDensityMapHeightFirstChannel;
extern const MethodDeclaration getDensityMapHeightNumChannels;
extern const MethodDeclaration getDensityMapMaxHeight;

// The text after the last "/" of a file name; "" for none.
std::string baseFileName(const char* fileName);
// The completion record of a prepared save: the callback name and, for a table given as
// the target, its reference (taken over). Nothing else is kept as a target.
ScriptingGenericReport* makeSaveReport(const char* callbackName, Value& target);
} // namespace DensityMapScriptFunctions

SCRIPT_DECLARE_ENTRY(getDensityAtWorldPos);
SCRIPT_DECLARE_ENTRY(getDensityHeightAtWorldPos);
SCRIPT_DECLARE_ENTRY(getDensityNormalAtWorldPos);
SCRIPT_DECLARE_ENTRY(getDensityRegion);
SCRIPT_DECLARE_ENTRY(getDensityRegionWorld);
SCRIPT_DECLARE_ENTRY(saveDensityMapToFile);
SCRIPT_DECLARE_ENTRY(prepareSaveDensityMapToFile);
SCRIPT_DECLARE_ENTRY(savePreparedDensityMapToFile);
SCRIPT_DECLARE_ENTRY(getDensityMapFilename);
SCRIPT_DECLARE_ENTRY(getDensityMapSize);
SCRIPT_DECLARE_ENTRY(getDensityMapHeightFirstChannel);
SCRIPT_DECLARE_ENTRY(getDensityMapHeightNumChannels);
SCRIPT_DECLARE_ENTRY(getDensityMapMaxHeight);
