/*
 * Gives scripts access to light sources and cameras: creating them, reading and changing their
 * settings, and projecting a world point through a camera. The Global_ functions each work on an
 * entity that is already resolved, reading inv.arg and writing inv.ret as laid out by the
 * declaration of the same name. The registrations at the end tie function, declaration and entity
 * class together. Creation has no entity to start from, so it goes through createNode, which reads
 * the arguments itself and answers with the new node's id. No state is kept here; everything lives
 * in the nodes.
 */
#include "engine/script/LightAndCameraScriptFunctions.h"

#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"
#include "base/render/RenderUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/scene/Camera.h"
#include "engine/scene/LightSource.h"
#include "engine/script/WorldScriptUtil.h"

#include <cmath>
#include <strings.h>

namespace LightAndCameraScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
// With two lists the first holds the results and the second the arguments, so this takes two
// strings and four floats and returns an id. With one list there are arguments and no results. The
// entity is not listed, so index 0 is the first value after it.
const MethodDeclaration createLightSource({T::IntType}, {T::StringType, T::StringType, F, F, F, F});
const MethodDeclaration setLightColor({F, F, F});
const MethodDeclaration getLightColor({F, F, F}, {});
const MethodDeclaration setLightRange({F});
const MethodDeclaration getLightRange({F}, {});
const MethodDeclaration setLightShadowMap({T::BoolType, T::IntType});
const MethodDeclaration setUseLightScattering({T::BoolType});
const MethodDeclaration getUseLightScattering({T::BoolType}, {});
const MethodDeclaration setLightScatteringDirection({F, F, F});
const MethodDeclaration getLightScatteringDirection({F, F, F}, {});
const MethodDeclaration setLightScatteringColor({F, F, F});
const MethodDeclaration createCamera({T::IntType}, {T::StringType, F, F, F});
const MethodDeclaration setFovY({F});
const MethodDeclaration getFovY({F}, {});
const MethodDeclaration setNearClip({F});
const MethodDeclaration getNearClip({F}, {});
const MethodDeclaration setFarClip({F});
const MethodDeclaration getFarClip({F}, {});
const MethodDeclaration setProjectionOffset({F, F});
const MethodDeclaration getProjectionOffset({F, F}, {});
const MethodDeclaration aimCamera({F, F, F, F, F, F});
const MethodDeclaration getIsOrthographic({T::BoolType}, {});
const MethodDeclaration setIsOrthographic({T::BoolType});
const MethodDeclaration getOrthographicHeight({F}, {});
const MethodDeclaration setOrthographicHeight({F});
// Three results from four arguments: one number for the frustum, then the world point.
const MethodDeclaration projectToCamera({F, F, F}, {F, F, F, F});
} // namespace LightAndCameraScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;
using WorldScriptUtil::writeVector;

// The downcasts in asLight and asCamera depend on these masks being given at the registrations
// below.
constexpr EntityClassMask LightMask = EntityClassId::bit(EntityClassId::LightSource);
constexpr EntityClassMask CameraMask = EntityClassId::bit(EntityClassId::Camera);

// What a light made by a script starts with.
constexpr int32_t NewLightDepthMapResolution = 2048;
constexpr float NewLightDepthMapBias = 0.001f;
constexpr float NewLightSlopeScaleBias = 2.0f;
constexpr float NewLightSlopeClamp = 0.001f;
constexpr float NewLightConeAngle = 60.0f;
constexpr float NewLightDropOff = 5.0f;
// Used twice in newLight, as the far end of the split distances and as a constructor argument, so
// a change here moves both.
constexpr float NewLightShadowFar = 100.0f;
constexpr float NewLightShadowExtrusion = 200.0f;
constexpr int32_t NewLightDecayRate = 4;
constexpr float NewLightSplitNear = 0.15f;
constexpr float NewLightSplitWeight = 0.4f;

// An unchecked downcast: use it on entities registered with LightMask, or the light's members
// would be read from an object of another class.
LightSource* asLight(Entity* entity)
{
    return static_cast<LightSource*>(entity);
}

Camera* asCamera(Entity* entity)
{
    return static_cast<Camera*>(entity);
}

// Reads the flags, changes the one asked for and writes them back, so that the light's other flags
// survive.
void setFlag(LightSource* light, uint32_t flag, bool on)
{
    const uint32_t flags = light->getLightFlags();
    light->setLightFlags(on ? (flags | flag) : (flags & ~flag));
}

void Global_setLightColor(Entity* entity, MethodInvocation& inv)
{
    asLight(entity)->setColor(vectorArgs(inv, 0));
}

void Global_getLightColor(Entity* entity, MethodInvocation& inv)
{
    writeVector(inv, asLight(entity)->getColor());
}

void Global_setLightRange(Entity* entity, MethodInvocation& inv)
{
    asLight(entity)->setRange(inv.arg[0].f);
}

void Global_getLightRange(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asLight(entity)->getRange());
}

void Global_setLightShadowMap(Entity* entity, MethodInvocation& inv)
{
    setFlag(asLight(entity), LightSource::CastShadowMap, inv.arg[0].b != 0);
    // The resolution is passed on even when shadows are switched off.
    asLight(entity)->setDepthMapResolution(inv.arg[1].i);
}

void Global_setUseLightScattering(Entity* entity, MethodInvocation& inv)
{
    setFlag(asLight(entity), LightSource::Scattering, inv.arg[0].b != 0);
}

void Global_getUseLightScattering(Entity* entity, MethodInvocation& inv)
{
    // The comparison turns the masked bit into a plain true or false.
    inv.ret[0].setBool((asLight(entity)->getLightFlags() & LightSource::Scattering) != 0);
}

// Scripts may pass a direction of any length: (0, -2, 0) has a squared length of 4 and is stored
// as (0, -1, 0). Vectors up to about 0.001 long, zero included, are passed on unscaled to avoid
// dividing by zero.
void Global_setLightScatteringDirection(Entity* entity, MethodInvocation& inv)
{
    Vector3 direction = vectorArgs(inv, 0);
    const float lengthSquared = direction.lengthSquared();
    if (lengthSquared > 1e-6f)
        direction = direction / std::sqrt(lengthSquared);
    asLight(entity)->setScatteringDirection(direction);
}

void Global_getLightScatteringDirection(Entity* entity, MethodInvocation& inv)
{
    Vector3 direction;
    // The light fills the vector through the parameter instead of returning it.
    asLight(entity)->getScatteringDirection(direction);
    writeVector(inv, direction);
}

void Global_setLightScatteringColor(Entity* entity, MethodInvocation& inv)
{
    asLight(entity)->setScatteringColor(vectorArgs(inv, 0));
}

// The number goes to the camera as given, without converting units here, and getFovY likewise
// returns what the camera reports.
void Global_setFovY(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->setFovY(inv.arg[0].f);
}

void Global_getFovY(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asCamera(entity)->getFovY());
}

void Global_setNearClip(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->setNearClip(inv.arg[0].f);
}

void Global_getNearClip(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asCamera(entity)->getNearClip());
}

void Global_setFarClip(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->setFarClip(inv.arg[0].f);
}

void Global_getFarClip(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asCamera(entity)->getFarClip());
}

void Global_setProjectionOffset(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->setProjectionOffset(inv.arg[0].f, inv.arg[1].f);
}

void Global_getProjectionOffset(Entity* entity, MethodInvocation& inv)
{
    // The two parts are returned as separate results in the order setProjectionOffset takes them,
    // so a script can pass them straight back.
    const Vector2& offset = asCamera(entity)->getProjectionOffset();
    inv.ret[0].setFloat(offset.x);
    inv.ret[1].setFloat(offset.y);
}

void Global_aimCamera(Entity* entity, MethodInvocation& inv)
{
    // Arguments 0 to 2 form one vector; the other three are passed on singly in their order.
    asCamera(entity)->aim(vectorArgs(inv, 0), inv.arg[3].f, inv.arg[4].f, inv.arg[5].f);
}

void Global_getIsOrthographic(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asCamera(entity)->orthographic);
}

// Writes a public field directly. Global_projectToCamera reads it on each call to choose the kind
// of projection, so the change counts from the next call.
void Global_setIsOrthographic(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->orthographic = inv.arg[0].b != 0;
}

void Global_getOrthographicHeight(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asCamera(entity)->orthographicHeight);
}

void Global_setOrthographicHeight(Entity* entity, MethodInvocation& inv)
{
    asCamera(entity)->orthographicHeight = inv.arg[0].f;
}

// Moves a world point into camera space, applies the camera's projection and returns x, y and
// depth scaled so that the visible range runs from 0 to 1. The matrix is built for this call from
// the camera's current settings, so the result does not depend on a frame having been drawn.
void Global_projectToCamera(Entity* entity, MethodInvocation& inv)
{
    Camera* camera = asCamera(entity);
    // Must come before the matrix is read, or a camera moved since its last update would project
    // from its old place.
    camera->updateWorldTransformation();
    const Matrix44& world = camera->getWorldMatrix();
    // The point starts at argument 1, because argument 0 belongs to the frustum extents. Row 3 of
    // the world matrix is the camera's position.
    const Vector3 c = vectorArgs(inv, 1) - world.getRow(3);
    // Dot products with the camera's three axes do the work of an inverse matrix, which holds
    // while those rows are unit length and at right angles. For an unrotated camera at (10, 0, 0)
    // the point (12, 1, -5) becomes (2, 1, -5). The fourth value, 1, lets the projection's
    // translation row take effect.
    const float v[4] = {c.dot(world.getRow(0)), c.dot(world.getRow(1)), c.dot(world.getRow(2)), 1.0f};
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    camera->getFrustumExtents(left, right, bottom, top, inv.arg[0].f);
    Matrix44 projection;
    // Both branches use the same extents and clip distances and differ in the kind of matrix.
    if (camera->orthographic)
        RenderUtil::createOrthographicMatrix(projection, left, right, bottom, top, camera->getNearClip(),
                                             camera->getFarClip());
    else
        RenderUtil::createOffCenterPerspectiveMatrix(false, projection, left, right, bottom, top,
                                                     camera->getNearClip(), camera->getFarClip());
    // Multiplies a row vector by the matrix, so v runs over the rows. This matches the world
    // matrix, which also keeps its translation in row 3.
    float out[4];
    for (int column = 0; column < 4; ++column)
        out[column] = v[0] * projection.at(0, column) + v[1] * projection.at(1, column) +
                      v[2] * projection.at(2, column) + v[3] * projection.at(3, column);
    // A point in the camera's own plane has no projection: it stays undivided.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    // After the division by w, the range -1 to 1 is mapped to 0 to 1: -1 gives 0, 0 gives 0.5 and
    // 0.5 gives 0.75. Points outside the view are not clamped and give values below 0 or above 1.
    writeVector(inv, Vector3((out[0] / w + 1.0f) * 0.5f, (out[1] / w + 1.0f) * 0.5f, (out[2] / w + 1.0f) * 0.5f));
}

// Upper and lower case are treated alike. Any other text, including an empty or misspelt one,
// gives a directional light without a message.
uint32_t lightTypeOf(const char* text)
{
    if (strcasecmp(text, "spot") == 0)
        return LightSource::Spot;
    if (strcasecmp(text, "point") == 0)
        return LightSource::Point;
    return LightSource::Directional;
}

// Builds a light from the six script arguments: name, type, a vector from index 2 to 4 and a last
// float at index 5. Everything else comes from the constants above, which the script can change
// afterwards only where a setter exists.
LightSource* newLight(const MethodInvocation& inv)
{
    const uint32_t type = lightTypeOf(inv.arg[1].s);
    // A directional light gets three shadow splits, the other types one.
    const uint32_t splits = type == LightSource::Directional ? 3u : 1u;
    // Zeroed first, so entries that the calculation does not fill are 0 and not random memory.
    float distances[LightSource::MaxShadowMapSplits] = {};
    // Calculated for three splits whatever the type; the splits count passed to the constructor
    // tells how many the light uses.
    LightSource::computeShadowSplitDistances(3, distances, NewLightSplitNear, NewLightShadowFar, NewLightSplitWeight);
    return new LightSource(inv.arg[0].s, type, vectorArgs(inv, 2), true, true, false, NewLightDepthMapResolution,
                           NewLightDepthMapBias, NewLightSlopeScaleBias, NewLightSlopeClamp, inv.arg[5].f,
                           NewLightConeAngle, NewLightDropOff, NewLightShadowFar, NewLightShadowExtrusion, true,
                           NewLightDecayRate, splits, distances, false);
}

Camera* newCamera(const MethodInvocation& inv)
{
    // Takes the name and three floats from the script; the second and the last constructor
    // argument are fixed.
    return new Camera(inv.arg[0].s, false, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, 1.0f);
}

// The inline creation wrappers: refused arguments still answer one 0.
template <typename Create>
int createNode(lua_State* state, const char* name, const MethodDeclaration& declaration, Create create)
{
    // Shared body of the creation functions. The create callback runs only after the arguments
    // have been accepted, so it may read them at the declared indices without checking again.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation inv;
    inv.clearTypes();
    int32_t id = 0;
    // Only the id is kept; the script refers to the new node by that number and no pointer to it
    // is held here.
    if (system->getArguments(state, name, declaration.m_numArgs, declaration.m_argTypes, inv))
        id = static_cast<int32_t>(create(inv)->getId());
    // Runs on both paths, so a script always gets one integer to test, and 0 means nothing was
    // created.
    inv.ret[0].setInt(id);
    return system->pushResults(state, name, 1, inv.ret);
}
} // namespace

int ScriptEntry_createLightSource(lua_State* state)
{
    // Passes newLight as the callback; the declaration must list the arguments in the order
    // newLight reads them.
    return createNode(state, "createLightSource", LightAndCameraScriptFunctions::createLightSource, &newLight);
}

int ScriptEntry_createCamera(lua_State* state)
{
    return createNode(state, "createCamera", LightAndCameraScriptFunctions::createCamera, &newCamera);
}

// The mask must fit the cast inside the function: those using asLight need LightMask and those
// using asCamera need CameraMask. The compiler cannot detect a mix-up, because every function
// takes a plain Entity pointer.
SCRIPT_ENTITY_METHOD(setLightColor, LightAndCameraScriptFunctions::setLightColor, LightMask)
SCRIPT_ENTITY_METHOD(getLightColor, LightAndCameraScriptFunctions::getLightColor, LightMask)
SCRIPT_ENTITY_METHOD(setLightRange, LightAndCameraScriptFunctions::setLightRange, LightMask)
SCRIPT_ENTITY_METHOD(getLightRange, LightAndCameraScriptFunctions::getLightRange, LightMask)
SCRIPT_ENTITY_METHOD(setLightShadowMap, LightAndCameraScriptFunctions::setLightShadowMap, LightMask)
SCRIPT_ENTITY_METHOD(setUseLightScattering, LightAndCameraScriptFunctions::setUseLightScattering, LightMask)
SCRIPT_ENTITY_METHOD(getUseLightScattering, LightAndCameraScriptFunctions::getUseLightScattering, LightMask)
SCRIPT_ENTITY_METHOD(setLightScatteringDirection, LightAndCameraScriptFunctions::setLightScatteringDirection, LightMask)
SCRIPT_ENTITY_METHOD(getLightScatteringDirection, LightAndCameraScriptFunctions::getLightScatteringDirection, LightMask)
SCRIPT_ENTITY_METHOD(setLightScatteringColor, LightAndCameraScriptFunctions::setLightScatteringColor, LightMask)
SCRIPT_ENTITY_METHOD(setFovY, LightAndCameraScriptFunctions::setFovY, CameraMask)
SCRIPT_ENTITY_METHOD(getFovY, LightAndCameraScriptFunctions::getFovY, CameraMask)
SCRIPT_ENTITY_METHOD(setNearClip, LightAndCameraScriptFunctions::setNearClip, CameraMask)
SCRIPT_ENTITY_METHOD(getNearClip, LightAndCameraScriptFunctions::getNearClip, CameraMask)
SCRIPT_ENTITY_METHOD(setFarClip, LightAndCameraScriptFunctions::setFarClip, CameraMask)
SCRIPT_ENTITY_METHOD(getFarClip, LightAndCameraScriptFunctions::getFarClip, CameraMask)
SCRIPT_ENTITY_METHOD(setProjectionOffset, LightAndCameraScriptFunctions::setProjectionOffset, CameraMask)
SCRIPT_ENTITY_METHOD(getProjectionOffset, LightAndCameraScriptFunctions::getProjectionOffset, CameraMask)
SCRIPT_ENTITY_METHOD(aimCamera, LightAndCameraScriptFunctions::aimCamera, CameraMask)
SCRIPT_ENTITY_METHOD(getIsOrthographic, LightAndCameraScriptFunctions::getIsOrthographic, CameraMask)
SCRIPT_ENTITY_METHOD(setIsOrthographic, LightAndCameraScriptFunctions::setIsOrthographic, CameraMask)
SCRIPT_ENTITY_METHOD(getOrthographicHeight, LightAndCameraScriptFunctions::getOrthographicHeight, CameraMask)
SCRIPT_ENTITY_METHOD(setOrthographicHeight, LightAndCameraScriptFunctions::setOrthographicHeight, CameraMask)
SCRIPT_ENTITY_METHOD(projectToCamera, LightAndCameraScriptFunctions::projectToCamera, CameraMask)
