// getWorldTranslation and setTranslation called 10^6 times from a Lua loop through their
// entity-method entries (argument reading, entity lookup, class test, validity checks, the
// transform group's world matrix and components, result push) against bare lua_CFunctions
// that look the id up in an unordered_map and read or write the node themselves.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/scene/TransformGroup.h"
#include "engine/script/TransformScriptFunctions.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <string>
#include <unordered_map>

namespace
{
constexpr int CallsPerLoop = 1000000;

std::unordered_map<uint32_t, TransformGroup*> g_nodes;

// An argument that cannot be read as a number comes through as id 0. The lookup uses find rather
// than operator[], so an unknown id gives nullptr and adds no empty entry to the map.
TransformGroup* lookUp(lua_State* state)
{
    const auto found = g_nodes.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    return found != g_nodes.end() ? found->second : nullptr;
}

int rawGetWorldTranslation(lua_State* state)
{
    TransformGroup* node = lookUp(state);
    if (node == nullptr)
        return 0;
    node->updateWorldTransformation();
    const Matrix44& world = node->getWorldMatrix();
    lua_pushnumber(state, static_cast<double>(world.m[12]));
    lua_pushnumber(state, static_cast<double>(world.m[13]));
    lua_pushnumber(state, static_cast<double>(world.m[14]));
    return 3;
}

int rawSetTranslation(lua_State* state)
{
    TransformGroup* node = lookUp(state);
    if (node == nullptr)
        return 0;
    node->setTranslation(Vector3(static_cast<float>(lua_tonumber(state, 2)), static_cast<float>(lua_tonumber(state, 3)),
                                 static_cast<float>(lua_tonumber(state, 4))));
    return 0;
}

// Builds a parent with one child, registers all four functions and runs the Lua statement in call
// CallsPerLoop times per benchmark iteration. The statement can use id (the child's id), i (the
// counter, from 1) and s, the sum that loop returns.
void runLoop(benchmark::State& benchState, const char* call)
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    TransformGroup parent("parent");
    auto* child = new TransformGroup("child");
    parent.insertChild(child, Node::InvalidIndex);
    parent.setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    g_nodes[child->getId()] = child;
    system->registerFunction(&ScriptEntry_getWorldTranslation, "getWorldTranslation");
    system->registerFunction(&ScriptEntry_setTranslation, "setTranslation");
    system->registerFunction(&rawGetWorldTranslation, "rawGetWorldTranslation");
    system->registerFunction(&rawSetTranslation, "rawSetTranslation");
    // For an id of 7 the chunk reads: function loop() local id, s = 7, 0 for i = 1, 1000000 do ...
    // end return s end. Running it once just defines loop, so compiling stays outside the timed
    // part.
    const std::string chunk = "function loop() local id, s = " + std::to_string(child->getId()) +
                              ", 0 for i = 1, " + std::to_string(CallsPerLoop) + " do " + call +
                              " end return s end";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "loop");
        // Leaves one value on the stack whether the call succeeds or raises an error, so the
        // single pop below keeps the stack level from one iteration to the next.
        lua_pcall(state, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * CallsPerLoop);
    // The map outlives this call while its pointers lead to nodes made here, so it is emptied
    // before the next benchmark adds its own child.
    g_nodes.clear();
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_GetWorldTranslationThroughWrapper(benchmark::State& s)
{
    runLoop(s, "local x = getWorldTranslation(id) s = s + x");
}
void BM_GetWorldTranslationBareMapLookup(benchmark::State& s)
{
    // Lua keeps the first of the three results and drops the others, but the C function still
    // pushes all three.
    runLoop(s, "local x = rawGetWorldTranslation(id) s = s + x");
}
void BM_SetTranslationThroughWrapper(benchmark::State& s)
{
    // Passing i as x gives each call in a loop a different translation; values up to 1000000 are
    // below 2^24, so a float holds them exactly.
    runLoop(s, "setTranslation(id, i, 1, 2)");
}
void BM_SetTranslationBareMapLookup(benchmark::State& s)
{
    runLoop(s, "rawSetTranslation(id, i, 1, 2)");
}
} // namespace

BENCHMARK(BM_GetWorldTranslationThroughWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWorldTranslationBareMapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetTranslationThroughWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetTranslationBareMapLookup)->Unit(benchmark::kMillisecond);
