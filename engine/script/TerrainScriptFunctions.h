#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// The terrain node from scripts: its base and combined layers and their painting, heights and
// normals at world positions, LOD blend distances, the generated maps and their files, the
// detail layers by name, the foliage bending system and the terrain's size.
namespace TerrainScriptFunctions
{
extern const MethodDeclaration getTerrainNumOfLayers;
extern const MethodDeclaration getTerrainLayerName;
extern const MethodDeclaration getTerrainLayerNumOfSubLayers;
extern const MethodDeclaration getTerrainLayerSubLayer;
extern const MethodDeclaration createTerrainLayerTexture;
extern const MethodDeclaration getTerrainLayerAtWorldPos;
extern const MethodDeclaration setTerrainLayerAtWorldPos;
extern const MethodDeclaration getTerrainHeightAtWorldPos;
extern const MethodDeclaration setTerrainHeightAtWorldPos;
extern const MethodDeclaration getTerrainNormalAtWorldPos;
extern const MethodDeclaration getTerrainAttributesAtWorldPos;
extern const MethodDeclaration getTerrainLodBlendDistances;
extern const MethodDeclaration getTerrainLodBlendDynamicDistances;
extern const MethodDeclaration setTerrainLodBlendDistances;
extern const MethodDeclaration setTerrainLodBlendDynamicDistances;
extern const MethodDeclaration getTerrainLodTypeMapFilename;
extern const MethodDeclaration saveTerrainLodTypeMap;
extern const MethodDeclaration prepareSaveTerrainLodTypeMap;
extern const MethodDeclaration savePreparedTerrainLodTypeMap;
extern const MethodDeclaration getTerrainLodNormalMapFilename;
extern const MethodDeclaration saveTerrainLodNormalMap;
extern const MethodDeclaration getTerrainHeightMapFilename;
extern const MethodDeclaration saveTerrainHeightMap;
extern const MethodDeclaration prepareSaveTerrainHeightMap;
extern const MethodDeclaration savePreparedTerrainHeightMap;
extern const MethodDeclaration getTerrainDetailByName;
extern const MethodDeclaration setFoliageBendingSystem;
extern const MethodDeclaration getTerrainSize;

// The sub-layer a combined layer of count sub-layers paints at the texel (tx, tz), with the
// noise step d (world units per texel times the noise scale); 0 .. count - 1.
uint32_t pickCombinedSubLayer(uint32_t count, float d, uint32_t tx, uint32_t tz);
} // namespace TerrainScriptFunctions

SCRIPT_DECLARE_ENTRY(getTerrainNumOfLayers);
SCRIPT_DECLARE_ENTRY(getTerrainLayerName);
SCRIPT_DECLARE_ENTRY(getTerrainLayerNumOfSubLayers);
SCRIPT_DECLARE_ENTRY(getTerrainLayerSubLayer);
SCRIPT_DECLARE_ENTRY(createTerrainLayerTexture);
SCRIPT_DECLARE_ENTRY(getTerrainLayerAtWorldPos);
SCRIPT_DECLARE_ENTRY(setTerrainLayerAtWorldPos);
SCRIPT_DECLARE_ENTRY(getTerrainHeightAtWorldPos);
SCRIPT_DECLARE_ENTRY(setTerrainHeightAtWorldPos);
SCRIPT_DECLARE_ENTRY(getTerrainNormalAtWorldPos);
SCRIPT_DECLARE_ENTRY(getTerrainAttributesAtWorldPos);
SCRIPT_DECLARE_ENTRY(getTerrainLodBlendDistances);
SCRIPT_DECLARE_ENTRY(getTerrainLodBlendDynamicDistances);
SCRIPT_DECLARE_ENTRY(setTerrainLodBlendDistances);
SCRIPT_DECLARE_ENTRY(setTerrainLodBlendDynamicDistances);
SCRIPT_DECLARE_ENTRY(getTerrainLodTypeMapFilename);
SCRIPT_DECLARE_ENTRY(saveTerrainLodTypeMap);
SCRIPT_DECLARE_ENTRY(prepareSaveTerrainLodTypeMap);
SCRIPT_DECLARE_ENTRY(savePreparedTerrainLodTypeMap);
SCRIPT_DECLARE_ENTRY(getTerrainLodNormalMapFilename);
SCRIPT_DECLARE_ENTRY(saveTerrainLodNormalMap);
SCRIPT_DECLARE_ENTRY(getTerrainHeightMapFilename);
SCRIPT_DECLARE_ENTRY(saveTerrainHeightMap);
SCRIPT_DECLARE_ENTRY(prepareSaveTerrainHeightMap);
SCRIPT_DECLARE_ENTRY(savePreparedTerrainHeightMap);
SCRIPT_DECLARE_ENTRY(getTerrainDetailByName);
SCRIPT_DECLARE_ENTRY(setFoliageBendingSystem);
SCRIPT_DECLARE_ENTRY(getTerrainSize);
