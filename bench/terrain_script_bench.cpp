// The terrain queries scripts make most, from Lua on a 1025 x 1025 terrain: the height and the
// normal at world positions through the engine's script entries, against bare lua_CFunctions
// that read the same arguments, find the same node and make the same query.
#include "BenchCheck.h"
#include "BenchHeightField.h"

#include "base/math/MathUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/TerrainScriptFunctions.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr uint32_t Side = 1025;
constexpr int CallsPerLoop = 1000;

// The node of the id, its world matrix inverted, the point's sample coordinates.
bool rawSample(lua_State* state, float& sx, float& sz, TerrainTransformGroup*& node)
{
    if (lua_gettop(state) < 4)
        return false;
    Entity* entity = EntityManager::getInstance().findEntity(uint32_t(lua_tointeger(state, 1)));
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainTransform))
        return false;
    node = static_cast<TerrainTransformGroup*>(entity);
    node->updateWorldTransformation();
    Matrix44 inverse;
    if (!MathUtil::invertAffineMatrix(inverse, node->getWorldMatrix()))
        return false;
    const Vector3 p(float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)), float(lua_tonumber(state, 4)));
    const Vector3 local = inverse.transformPoint(p);
    const BaseTerrain& terrain = node->getTerrain();
    sx = local.x / terrain.getUnitsPerPixel() + terrain.getHalfHeightMapSize();
    sz = local.z / terrain.getUnitsPerPixel() + terrain.getHalfHeightMapSize();
    return true;
}

int rawHeight(lua_State* state)
{
    float sx, sz;
    TerrainTransformGroup* node;
    if (!rawSample(state, sx, sz, node))
        return 0;
    lua_pushnumber(state, node->getTerrain().getInterpolatedHeight(sx, sz));
    return 1;
}

int rawNormal(lua_State* state)
{
    float sx, sz;
    TerrainTransformGroup* node;
    if (!rawSample(state, sx, sz, node))
        return 0;
    float n[3];
    node->getTerrain().getInterpolatedNormal(n, sx, sz);
    lua_pushnumber(state, n[0]);
    lua_pushnumber(state, n[1]);
    lua_pushnumber(state, n[2]);
    return 3;
}

struct Fixture
{
    Fixture()
    {
        system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        terrain = makeRollingBenchTerrain(Side);
        system->registerFunction(ScriptEntry_getTerrainHeightAtWorldPos, "getTerrainHeightAtWorldPos");
        system->registerFunction(ScriptEntry_getTerrainNormalAtWorldPos, "getTerrainNormalAtWorldPos");
        system->registerFunction(rawHeight, "rawHeight");
        system->registerFunction(rawNormal, "rawNormal");
        // A vehicle's wheels along a path: positions spread over the terrain.
        const std::string chunk =
            "T = " + std::to_string(terrain->getId()) +
            "\nfunction loop(f) local t, x = T, 0 for i = 1, 1000 do"
            " x = x + f(t, (i * 37) % 1000 - 500 + 0.25, 0, (i * 91) % 1000 - 500 + 0.5) end return x end"
            "\nfunction loopNormal(f) local t, x = T, 0 for i = 1, 1000 do"
            " local a, b, c = f(t, (i * 37) % 1000 - 500 + 0.25, 0, (i * 91) % 1000 - 500 + 0.5)"
            " x = x + a + b + c end return x end";
        system->executeString(chunk.data(), uint32_t(chunk.size()), "bench", nullptr, 0);
    }
    ~Fixture()
    {
        terrain.reset();
        LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
    }

    double call(const char* loop, const char* function)
    {
        lua_State* state = system->getLuaState();
        lua_getfield(state, LUA_GLOBALSINDEX, loop);
        lua_getfield(state, LUA_GLOBALSINDEX, function);
        lua_pcall(state, 1, 1, 0);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

    LuaScriptSystem* system = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
};

void run(benchmark::State& state, const char* loop, const char* function, const char* baseline)
{
    Fixture fixture;
    const double engine = fixture.call(loop, function);
    const double plain = fixture.call(loop, baseline);
    if (!benchCheck(state, engine == plain && engine != 0.0, std::string(loop) + " sums differ"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.call(loop, function));
    state.SetItemsProcessed(int64_t(state.iterations()) * CallsPerLoop);
}

void BM_ScriptTerrainHeightAtWorldPos(benchmark::State& state)
{
    run(state, "loop", "getTerrainHeightAtWorldPos", "rawHeight");
}
void BM_RawCFunctionTerrainHeight(benchmark::State& state)
{
    run(state, "loop", "rawHeight", "getTerrainHeightAtWorldPos");
}
void BM_ScriptTerrainNormalAtWorldPos(benchmark::State& state)
{
    run(state, "loopNormal", "getTerrainNormalAtWorldPos", "rawNormal");
}
void BM_RawCFunctionTerrainNormal(benchmark::State& state)
{
    run(state, "loopNormal", "rawNormal", "getTerrainNormalAtWorldPos");
}
} // namespace

BENCHMARK(BM_ScriptTerrainHeightAtWorldPos);
BENCHMARK(BM_RawCFunctionTerrainHeight);
BENCHMARK(BM_ScriptTerrainNormalAtWorldPos);
BENCHMARK(BM_RawCFunctionTerrainNormal);
