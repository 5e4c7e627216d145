/*
 * Connects scripts to the scene renderer held by the world script context. Setters turn an id into
 * an entity of the required class and pass it on; getters turn the renderer's object back into an
 * id, with 0 for none. There may be no renderer, in which case setters do nothing, getters answer
 * 0 and the point conversions return their input.
 */
#include "engine/script/SceneRootScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptContext.h"

namespace SceneRootScriptFunctions
{
using T = Value::Type;
const MethodDeclaration setRootNode({T::IntType});
const MethodDeclaration getRootNode({T::IntType}, {});
// Three floats in and three out, results listed first; convert fills them for both directions.
const MethodDeclaration project({T::FloatType, T::FloatType, T::FloatType}, {T::FloatType, T::FloatType, T::FloatType});
const MethodDeclaration unProject({T::FloatType, T::FloatType, T::FloatType}, {T::FloatType, T::FloatType, T::FloatType});
const MethodDeclaration setCamera({T::IntType});
const MethodDeclaration getCamera({T::IntType}, {});
const MethodDeclaration setShadowFocusBox({T::IntType});
const MethodDeclaration setViewport({T::FloatType, T::FloatType, T::FloatType, T::FloatType});
} // namespace SceneRootScriptFunctions

namespace
{
// Fetched anew on each use and possibly null, so callers test it before they use it.
SceneRenderer* renderer()
{
    return WorldScriptContext::get().sceneRenderer;
}

// The entity of the id when it is of the class; null for 0 and unknown ids. Another class
// is refused with the invalid-type warning, and *refused tells the body to change nothing.
Entity* entityOfClass(uint32_t id, uint32_t classId, const char* method, bool* refused)
{
    *refused = false;
    Entity* entity = EntityManager::getInstance().findEntity(id);
    // Null passes without being refused. Id 0 or an unknown id therefore reaches the setter as
    // null, and setRootNode(0) hands the renderer a null root.
    if (entity == nullptr || EntityClassId::has(entity->getClassMask(), classId))
        return entity;
    LogManager::getInstance().printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n",
                                           entity->getName(), method);
    *refused = true;
    // Null alone would look like the id 0 case, which is why the flag is set as well.
    return nullptr;
}

int32_t idOf(const Entity* entity)
{
    return entity != nullptr ? static_cast<int32_t>(entity->getId()) : 0;
}

void Global_setRootNode(MethodInvocation& inv)
{
    bool refused = false;
    Entity* root = entityOfClass(inv.arg[0].u, EntityClassId::RawTransform, "setRootNode", &refused);
    // When not refused, root is null or carries the RawTransform bit, so the cast holds. The class
    // was checked before the renderer, so a wrong entity is warned about even when there is no
    // renderer.
    if (!refused && renderer() != nullptr)
        renderer()->setRootNode(static_cast<RawTransformGroup*>(root));
}

void Global_getRootNode(MethodInvocation& inv)
{
    inv.ret[0].setInt(renderer() != nullptr ? idOf(renderer()->getRootNode()) : 0);
}

// Without a renderer the point comes back as it was given.
void convert(MethodInvocation& inv, Vector3 (SceneRenderer::*conversion)(const Vector3&))
{
    Vector3 point(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
    // The member pointer selects project or unproject, so both share the reading of arguments and
    // the writing of results.
    if (renderer() != nullptr)
        point = (renderer()->*conversion)(point);
    inv.ret[0].setFloat(point.x);
    inv.ret[1].setFloat(point.y);
    inv.ret[2].setFloat(point.z);
}

void Global_project(MethodInvocation& inv)
{
    convert(inv, &SceneRenderer::project);
}

void Global_unProject(MethodInvocation& inv)
{
    convert(inv, &SceneRenderer::unproject);
}

void Global_setCamera(MethodInvocation& inv)
{
    bool refused = false;
    Entity* camera = entityOfClass(inv.arg[0].u, EntityClassId::Camera, "setCamera", &refused);
    if (!refused && renderer() != nullptr)
        renderer()->setCamera(static_cast<Camera*>(camera));
}

void Global_getCamera(MethodInvocation& inv)
{
    inv.ret[0].setInt(renderer() != nullptr ? idOf(renderer()->getCamera()) : 0);
}

// Follows the same path as setRootNode, but requires a Shape.
void Global_setShadowFocusBox(MethodInvocation& inv)
{
    bool refused = false;
    Entity* shape = entityOfClass(inv.arg[0].u, EntityClassId::Shape, "setShadowFocusBox", &refused);
    if (!refused && renderer() != nullptr)
        renderer()->setShadowFocusBox(static_cast<BxShape*>(shape));
}

void Global_setViewport(MethodInvocation& inv)
{
    // The four values go on in the order given, with no range check here.
    if (renderer() != nullptr)
        renderer()->setViewport(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
}
} // namespace

// These are global functions: no entity is looked up beforehand, so the ids they take are ordinary
// arguments that the bodies check.
SCRIPT_GLOBAL_FUNCTION(setRootNode, SceneRootScriptFunctions::setRootNode)
SCRIPT_GLOBAL_FUNCTION(getRootNode, SceneRootScriptFunctions::getRootNode)
SCRIPT_GLOBAL_FUNCTION(project, SceneRootScriptFunctions::project)
SCRIPT_GLOBAL_FUNCTION(unProject, SceneRootScriptFunctions::unProject)
SCRIPT_GLOBAL_FUNCTION(setCamera, SceneRootScriptFunctions::setCamera)
SCRIPT_GLOBAL_FUNCTION(getCamera, SceneRootScriptFunctions::getCamera)
SCRIPT_GLOBAL_FUNCTION(setShadowFocusBox, SceneRootScriptFunctions::setShadowFocusBox)
SCRIPT_GLOBAL_FUNCTION(setViewport, SceneRootScriptFunctions::setViewport)
