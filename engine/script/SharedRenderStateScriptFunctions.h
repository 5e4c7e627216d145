#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// World-wide rendering state from scripts: the four shared shader parameters, the extents
// and resolution of the three culling grids, the blended environment maps and the release
// of the instanced meshes' device buffers.
namespace SharedRenderStateScriptFunctions
{
extern const MethodDeclaration setSharedShaderParameter;
extern const MethodDeclaration setAudioCullingWorldProperties;
extern const MethodDeclaration setLightCullingWorldProperties;
extern const MethodDeclaration setShapeCullingWorldProperties;
extern const MethodDeclaration cleanUpRenderingResources;
extern const MethodDeclaration setEnvMap;
} // namespace SharedRenderStateScriptFunctions

SCRIPT_DECLARE_ENTRY(setSharedShaderParameter);
SCRIPT_DECLARE_ENTRY(setAudioCullingWorldProperties);
SCRIPT_DECLARE_ENTRY(setLightCullingWorldProperties);
SCRIPT_DECLARE_ENTRY(setShapeCullingWorldProperties);
SCRIPT_DECLARE_ENTRY(cleanUpRenderingResources);
SCRIPT_DECLARE_ENTRY(setEnvMap);
