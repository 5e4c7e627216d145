/*
 * Forwards script calls to rendering state that belongs to the whole world rather than to one
 * entity. Shader parameters and environment maps go to the scene renderer of the current script
 * context, while the culling grids and instanced geometry are reached through their own
 * singletons. The handlers read arguments by the positions fixed in the declarations, so both have
 * to change together.
 */
#include "engine/script/SharedRenderStateScriptFunctions.h"

#include "engine/render/SceneRenderer.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/InstancedGeometryManager.h"
#include "engine/script/WorldScriptContext.h"

namespace SharedRenderStateScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
const MethodDeclaration setSharedShaderParameter({T::IntType, F});
const MethodDeclaration setAudioCullingWorldProperties({F, F, F, F, F, F, T::IntType});
const MethodDeclaration setLightCullingWorldProperties({F, F, F, F, F, F, T::IntType});
const MethodDeclaration setShapeCullingWorldProperties({F, F, F, F, F, F, T::IntType});
const MethodDeclaration cleanUpRenderingResources({}, {});
const MethodDeclaration setEnvMap({T::StringType, T::StringType, F, T::BoolType});
} // namespace SharedRenderStateScriptFunctions

namespace
{
// Null when the context has no scene renderer; the two callers test for that and drop the call
// silently.
SceneRenderer* renderer()
{
    return WorldScriptContext::get().sceneRenderer;
}

void Global_setSharedShaderParameter(MethodInvocation& inv)
{
    // Compared as unsigned: -1 is out of range like 4.
    if (renderer() != nullptr)
        renderer()->setSharedShaderParameter(inv.arg[0].u, inv.arg[1].f);
}

// Arguments: min x, y, z, max x, y, z, size; the size's sign is dropped as the grid reads
// it unsigned.
void setGridProperties(CullingGrid2D& grid, const MethodInvocation& inv)
{
    // The script gives the size last, the grid takes it first, followed by the minimum and maximum
    // corners.
    grid.setWorldProperties(inv.arg[6].u, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f,
                            inv.arg[5].f);
}

void Global_setAudioCullingWorldProperties(MethodInvocation& inv)
{
    setGridProperties(CullingWorld::getInstance().getAudioSourceGrid(), inv);
}

void Global_setLightCullingWorldProperties(MethodInvocation& inv)
{
    setGridProperties(CullingWorld::getInstance().getLightGrid(), inv);
}

void Global_setShapeCullingWorldProperties(MethodInvocation& inv)
{
    setGridProperties(CullingWorld::getInstance().getShapeGrid(), inv);
}

// Needs no renderer check, since the manager is a singleton of its own.
void Global_cleanUpRenderingResources(MethodInvocation&)
{
    InstancedGeometryManager::getInstance().cleanUpRenderingResources();
}

void Global_setEnvMap(MethodInvocation& inv)
{
    // The last two arguments change places: the script gives the float before the bool, the
    // renderer takes the bool first.
    if (renderer() != nullptr)
        renderer()->setEnvMap(inv.arg[0].s, inv.arg[1].s, inv.arg[3].b != 0, inv.arg[2].f);
}
} // namespace

// These functions act on no entity, so no class mask is given.
SCRIPT_GLOBAL_FUNCTION(setSharedShaderParameter, SharedRenderStateScriptFunctions::setSharedShaderParameter)
SCRIPT_GLOBAL_FUNCTION(setAudioCullingWorldProperties, SharedRenderStateScriptFunctions::setAudioCullingWorldProperties)
SCRIPT_GLOBAL_FUNCTION(setLightCullingWorldProperties, SharedRenderStateScriptFunctions::setLightCullingWorldProperties)
SCRIPT_GLOBAL_FUNCTION(setShapeCullingWorldProperties, SharedRenderStateScriptFunctions::setShapeCullingWorldProperties)
SCRIPT_GLOBAL_FUNCTION(cleanUpRenderingResources, SharedRenderStateScriptFunctions::cleanUpRenderingResources)
SCRIPT_GLOBAL_FUNCTION(setEnvMap, SharedRenderStateScriptFunctions::setEnvMap)
