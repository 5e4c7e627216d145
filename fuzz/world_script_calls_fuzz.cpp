// Scripts call the world functions with whatever values they hold. Each input line names a
// function and up to 16 arguments from a small vocabulary (nil, booleans, 0, -1, 2^31, NaN,
// infinities, 1e30, strings, tables, the ids of a small scene); every call goes through
// pcall. Nothing may raise past pcall, and once the streamed loads are cancelled the
// registry holds what it held before the input.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/resource/StreamManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/script/WorldScriptContext.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The functions of the scene graph, transforms, scene files, lights, cameras and the scene
// root, and delete.
const char* const Functions[] = {
    "getParent", "link", "unlink", "getNumOfChildren", "getChildAt", "getChild", "getChildIndex",
    "setCullOverride", "getCullOverride", "createTransformGroup", "setTranslation", "getTranslation",
    "setWorldTranslation", "getWorldTranslation", "localToWorld", "localDirectionToWorld", "localRotationToWorld",
    "worldToLocal", "worldDirectionToLocal", "worldRotationToLocal", "localToLocal", "localDirectionToLocal",
    "localRotationToLocal", "rotateAboutLocalAxis", "calcDistanceFrom", "calcDistanceSquaredFrom", "setRotation",
    "getRotation", "setWorldRotation", "getWorldRotation", "setQuaternion", "getQuaternion", "setWorldQuaternion",
    "getWorldQuaternion", "setDirection", "setScale", "getScale", "setVisibility", "getVisibility",
    "getEffectiveVisibility", "clone", "getUserAttribute", "setUserAttribute", "addReplacedCustomShader",
    "loadU3MFile", "streamU3MFile", "setStreamLowPriorityU3MFiles", "cancelAllStreamedU3MFiles", "delete",
    "createLightSource", "setLightColor", "getLightColor", "setLightRange", "getLightRange", "setLightShadowMap",
    "setUseLightScattering", "getUseLightScattering", "setLightScatteringDirection", "getLightScatteringDirection",
    "setLightScatteringColor", "createCamera", "setFovY", "getFovY", "setNearClip", "getNearClip", "setFarClip",
    "getFarClip", "setProjectionOffset", "getProjectionOffset", "aimCamera", "getIsOrthographic",
    "setIsOrthographic", "getOrthographicHeight", "setOrthographicHeight", "projectToCamera", "setRootNode",
    "getRootNode", "setCamera", "getCamera", "setShadowFocusBox", "setViewport",
};

// Word of the input, Lua text of the value.
const char* const Values[][2] = {
    {"nil", "nil"},       {"true", "true"},         {"false", "false"},    {"0", "0"},
    {"-1", "-1"},         {"big", "2^31"},          {"nan", "(0/0)"},      {"inf", "(1/0)"},
    {"-inf", "(-1/0)"},   {"huge", "1e30"},         {"half", "0.5"},       {"str", "'wheel'"},
    {"Integer", "'Integer'"}, {"Float", "'Float'"}, {"String", "'String'"}, {"Boolean", "'Boolean'"},
    {"cb", "'done'"},     {"table", "{}"},          {"args", "{tag = 1}"}, {"p", "p"},
    {"a", "a"},           {"g", "g"},               {"r", "r"},               {"l", "l"},
    {"c", "c"},           {"spot", "'spot'"},
};

constexpr size_t MaxArguments = 16;
constexpr size_t MaxCalls = 64;

bool isFunction(const std::string& word)
{
    for (const char* name : Functions)
        if (word == name)
            return true;
    return false;
}

const char* valueOf(const std::string& word)
{
    for (const auto& value : Values)
        if (word == value[0])
            return value[1];
    return nullptr;
}

std::string chunkOf(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string chunk, line;
    size_t calls = 0;
    while (calls < MaxCalls && std::getline(input, line)) {
        std::istringstream words(line);
        std::string name, word;
        if (!(words >> name) || !isFunction(name))
            continue;
        std::string call = "pcall(" + name;
        for (size_t n = 0; n < MaxArguments && words >> word;) {
            if (const char* value = valueOf(word)) {
                call += std::string(", ") + value;
                ++n;
            }
        }
        chunk += call + ")\n";
        ++calls;
    }
    return chunk;
}

int registryObjects(lua_State* state)
{
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
        if (lua_istable(state, -1) || lua_isfunction(state, -1))
            ++count;
        lua_pop(state, 1);
    }
    return count;
}

std::set<uint32_t> entityIds()
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    std::set<uint32_t> ids;
    for (Entity* entity : entities)
        ids.insert(entity->getId());
    return ids;
}

// Every node tree that the input made (the scene, clones, new groups, loaded roots) goes.
void deleteNewRoots(const std::set<uint32_t>& before)
{
    for (uint32_t id : entityIds()) {
        if (before.count(id) != 0)
            continue;
        Entity* entity = EntityManager::getInstance().findEntity(id);
        if (entity == nullptr || !EntityClassId::has(entity->getClassMask(), EntityClassId::Node))
            continue;
        Node* node = static_cast<Node*>(entity);
        if (node->getParent() == nullptr)
            delete node;
    }
}

LuaScriptSystem* setUp()
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ScriptInterfaceList::registerScriptFunctions();
    const char* prelude = "string.rep = nil table.new = nil function done(id, args) end";
    system->executeString(prelude, static_cast<uint32_t>(strlen(prelude)), "prelude", nullptr, 0);
    // A renderer without a device: the scene-root functions reach it as they reach the engine's.
    static SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
    WorldScriptContext::set(&renderer);
    return system;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LuaScriptSystem* system = setUp();
    lua_State* state = system->getLuaState();
    const std::set<uint32_t> before = entityIds();
    auto* parent = new TransformGroup("parent");
    auto* a = new TransformGroup("a");
    auto* grandchild = new TransformGroup("wheel");
    auto* root = new TransformGroup("root");
    auto* camera = new Camera("camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    const float splits[LightSource::MaxShadowMapSplits] = {10.0f, 20.0f, 30.0f, 40.0f};
    auto* light = new LightSource("spot", LightSource::Spot, Vector3(1.0f, 1.0f, 1.0f), true, true, false, 1024,
                                  0.001f, 2.0f, 0.001f, 10.0f, 45.0f, 2.0f, 100.0f, 200.0f, true, 4, 1, splits, false);
    parent->insertChild(a, Node::InvalidIndex);
    a->insertChild(grandchild, Node::InvalidIndex);
    parent->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    const int startObjects = registryObjects(state);

    const std::string chunk = "local p, a, g, r, l, c = " + std::to_string(parent->getId()) + ", " +
                              std::to_string(a->getId()) + ", " + std::to_string(grandchild->getId()) + ", " +
                              std::to_string(root->getId()) + ", " + std::to_string(light->getId()) + ", " +
                              std::to_string(camera->getId()) + "\n" + chunkOf(data, size);
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "fuzz", nullptr, 0);
    lua_settop(state, 0);

    U3MStreamingManager::getInstance()->cancelAll();
    StreamManager::getInstance().finishAll();
    lua_gc(state, LUA_GCCOLLECT, 0);
    if (registryObjects(state) != startObjects)
        std::abort();
    // The renderer lets go of what goes now; what the input deleted it already forgot.
    SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer;
    renderer->getCamera();
    renderer->getShadowFocusBox();
    renderer->setRootNode(nullptr);
    renderer->setCamera(nullptr);
    deleteNewRoots(before);
    return 0;
}
