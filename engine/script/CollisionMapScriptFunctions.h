#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Collision maps of the terrain rasterised from the physics world into bit-vector maps (the
// tip map and the placement map), and the AI helper's box query ahead of a vehicle.
namespace CollisionMapScriptFunctions
{
extern const MethodDeclaration updateTerrainCollisionMap;
extern const MethodDeclaration updatePlacementCollisionMap;
extern const MethodDeclaration getAIHelperCollisionBoxInfo;
} // namespace CollisionMapScriptFunctions

SCRIPT_DECLARE_ENTRY(updateTerrainCollisionMap);
SCRIPT_DECLARE_ENTRY(updatePlacementCollisionMap);
SCRIPT_DECLARE_ENTRY(getAIHelperCollisionBoxInfo);
