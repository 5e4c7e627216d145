// The terrain queries scripts make most, from Lua on a 1025 x 1025 terrain: the height, the
// normal and the heap type at world positions through the engine's script entries, against
// bare lua_CFunctions that read the same arguments, find the same node and make the same
// query; and a tipping trailer's frame of 100 line adds of material from Lua, against the
// same adds made on the height updater from C++.
#include "BenchCheck.h"
#include "BenchHeightField.h"

#include "base/math/MathUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/DensityMapHeightScriptFunctions.h"
#include "engine/script/TerrainScriptFunctions.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <cstdio>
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

int rawHeightType(lua_State* state)
{
    if (lua_gettop(state) < 5)
        return 0;
    Entity* entity = EntityManager::getInstance().findEntity(uint32_t(lua_tointeger(state, 1)));
    if (entity == nullptr || !entity->isOfClass(EntityClassId::DensityMapHeightUpdater))
        return 0;
    auto* updater = static_cast<DensityMapHeightUpdater*>(entity);
    lua_pushinteger(state, lua_Integer(updater->getHeightTypeAtWorldPos(
                               float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)),
                               float(lua_tonumber(state, 4)), float(lua_tonumber(state, 5)))));
    return 1;
}

// A 1024 x 1024 heap layer over the terrain (types in channels 0-2, 5 height channels up to
// 4 units), with small heaps of five types scattered over it.
struct Heaps
{
    explicit Heaps(TerrainTransformGroup* terrain)
    {
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = new DensityMap("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        if (!map->create(1024, 1024, false))
            std::abort();
        for (uint32_t y = 0; y < 1024; ++y)
            for (uint32_t x = 0; x < 1024; ++x)
                if ((x * 7 + y * 13) % 11 == 0) {
                    ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 3, 1 + x % 5);
                    ChunkedBitSquare::writeValue(map->getStore(), x, y, 3, 5, 3);
                }
        TerrainDetailLayerDesc layerDesc;
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = 8;
        layerDesc.heightFirstChannel = 3;
        layerDesc.heightNumChannels = 5;
        layerDesc.maxHeight = 4.0f;
        layer = std::make_unique<TerrainLayerTransformGroup>("heaps", layerDesc, terrain, true, nullptr);
        updater = std::make_unique<DensityMapHeightUpdater>("h", layer.get(), 0, 3);
        updater->setHeightTypeProperties(1, -1, 0.6f, 0, 0, 0, 0);
    }
    ~Heaps()
    {
        updater.reset();
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
    }
    uint64_t checksum() const
    {
        uint64_t sum = 0;
        for (uint32_t y = 0; y < 1024; ++y)
            for (uint32_t x = 0; x < 1024; ++x)
                sum = sum * 1099511628211ull + map->getStore()->readTexel(x, y);
        return sum;
    }

    DensityMap* map = nullptr;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<DensityMapHeightUpdater> updater;
};

// The trailer's frame k: 100 tips of half a unit on one-unit pieces of its lane.
constexpr int TipsPerFrame = 100;
// Frames of a repetition, on each side: three passes over the route's 600 lanes. The heaps
// grow with every pass, and so does a frame's work: with a time budget the slower side would
// stop earlier, on smaller heaps, and the two sides would not do the same work.
constexpr int TrailerFrames = 1800;
double trailerFrame(DensityMapHeightUpdater& updater, int k)
{
    const float z = -480.0f + float((k / 10) % 60) * 16.0f;
    const float x = -500.0f + float(k % 10) * 100.0f;
    double sum = 0.0;
    for (int i = 0; i < TipsPerFrame; ++i) {
        uint32_t step = 0;
        sum += updater.addHeightAtWorldLine(1, false, DensityMapHeightUpdater::takeOcclusionAreas(), step, true,
                                            x + float(i), 0.0f, z, x + float(i) + 1.0f, 0.0f, z, 0.5f, 1.5f, 3.0f);
    }
    return sum;
}

// The terrain and its heap layer.
struct Ground
{
    Ground() : terrain(makeRollingBenchTerrain(Side)), heaps(std::make_unique<Heaps>(terrain.get())) {}
    ~Ground()
    {
        heaps.reset();
        terrain.reset();
    }
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<Heaps> heaps;
};

// The read pairs query one ground for the whole run, so that both sides of a pair read the
// very same memory. With a ground of its own each repetition, every repetition had its own
// placement of the scattered samples in the caches, and the ratio moved with it.
Ground& sharedGround()
{
    static Ground ground;
    return ground;
}

struct Fixture
{
    // Without a ground, the fixture makes one of its own (the trailer changes its heaps).
    explicit Fixture(Ground* shared = nullptr)
    {
        system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        if (shared == nullptr)
            ownGround = std::make_unique<Ground>();
        terrain = shared != nullptr ? shared->terrain.get() : ownGround->terrain.get();
        heaps = shared != nullptr ? shared->heaps.get() : ownGround->heaps.get();
        system->registerFunction(ScriptEntry_getTerrainHeightAtWorldPos, "getTerrainHeightAtWorldPos");
        system->registerFunction(ScriptEntry_getTerrainNormalAtWorldPos, "getTerrainNormalAtWorldPos");
        system->registerFunction(rawHeight, "rawHeight");
        system->registerFunction(rawNormal, "rawNormal");
        system->registerFunction(ScriptEntry_getDensityMapHeightTypeAtWorldPos, "getDensityMapHeightTypeAtWorldPos");
        system->registerFunction(ScriptEntry_addDensityMapHeightAtWorldLine, "addDensityMapHeightAtWorldLine");
        system->registerFunction(rawHeightType, "rawHeightType");
        // A vehicle's wheels along a path: positions spread over the terrain.
        const std::string chunk =
            "T = " + std::to_string(terrain->getId()) + "\nH = " + std::to_string(heaps->updater->getId()) +
            "\nfunction loop(f) local t, x = T, 0 for i = 1, 1000 do"
            " x = x + f(t, (i * 37) % 1000 - 500 + 0.25, 0, (i * 91) % 1000 - 500 + 0.5) end return x end"
            "\nfunction loopNormal(f) local t, x = T, 0 for i = 1, 1000 do"
            " local a, b, c = f(t, (i * 37) % 1000 - 500 + 0.25, 0, (i * 91) % 1000 - 500 + 0.5)"
            " x = x + a + b + c end return x end"
            "\nfunction loopType(f) local h, x = H, 0 for i = 1, 1000 do"
            " x = x + f(h, (i * 37) % 1000 - 500 + 0.25, 0, (i * 91) % 1000 - 500 + 0.5, 2) end return x end"
            "\nfunction trailerFrame(k) local h, s = H, 0 local z = -480 + (math.floor(k / 10) % 60) * 16"
            " local x = -500 + (k % 10) * 100 for i = 0, 99 do"
            " s = s + addDensityMapHeightAtWorldLine(h, x + i, 0, z, x + i + 1, 0, z, 0.5, 1, 1.5, 3, false, 0, true)"
            " end return s end";
        system->executeString(chunk.data(), uint32_t(chunk.size()), "bench", nullptr, 0);
    }
    ~Fixture()
    {
        ownGround.reset();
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

    double frame(int k)
    {
        lua_State* state = system->getLuaState();
        lua_getfield(state, LUA_GLOBALSINDEX, "trailerFrame");
        lua_pushinteger(state, k);
        lua_pcall(state, 1, 1, 0);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

    LuaScriptSystem* system = nullptr;
    std::unique_ptr<Ground> ownGround;
    TerrainTransformGroup* terrain = nullptr;
    Heaps* heaps = nullptr;
};

void run(benchmark::State& state, const char* loop, const char* function, const char* baseline)
{
    Fixture fixture(&sharedGround());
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
void BM_ScriptDensityMapHeightTypeAtWorldPos(benchmark::State& state)
{
    run(state, "loopType", "getDensityMapHeightTypeAtWorldPos", "rawHeightType");
}
void BM_RawCFunctionDensityMapHeightType(benchmark::State& state)
{
    run(state, "loopType", "rawHeightType", "getDensityMapHeightTypeAtWorldPos");
}

// The first frames on fresh heaps leave the same map and answer the same amounts either way.
bool sameTrailerFrames()
{
    double script = 0.0, native = 0.0;
    uint64_t scriptMap = 0, nativeMap = 0;
    {
        Fixture fixture;
        for (int k = 0; k < 3; ++k)
            script += fixture.frame(k);
        scriptMap = fixture.heaps->checksum();
    }
    {
        Fixture fixture;
        for (int k = 0; k < 3; ++k)
            native += trailerFrame(*fixture.heaps->updater, k);
        nativeMap = fixture.heaps->checksum();
    }
    if (!(script == native && script > 0.0 && scriptMap == nativeMap))
        std::fprintf(stderr, "trailer frames: %g / %g, maps %s\n", script, native, scriptMap == nativeMap ? "same" : "differ");
    return script == native && script > 0.0 && scriptMap == nativeMap;
}

void BM_ScriptTrailerTipsAlongLines(benchmark::State& state)
{
    if (!benchCheck(state, sameTrailerFrames(), "trailer frames differ"))
        return;
    Fixture fixture;
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.frame(k++));
    state.SetItemsProcessed(int64_t(state.iterations()) * TipsPerFrame);
}
void BM_UpdaterTrailerTipsAlongLines(benchmark::State& state)
{
    if (!benchCheck(state, sameTrailerFrames(), "trailer frames differ"))
        return;
    Fixture fixture;
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(trailerFrame(*fixture.heaps->updater, k++));
    state.SetItemsProcessed(int64_t(state.iterations()) * TipsPerFrame);
}
} // namespace

BENCHMARK(BM_ScriptTerrainHeightAtWorldPos);
BENCHMARK(BM_RawCFunctionTerrainHeight);
BENCHMARK(BM_ScriptTerrainNormalAtWorldPos);
BENCHMARK(BM_RawCFunctionTerrainNormal);
BENCHMARK(BM_ScriptDensityMapHeightTypeAtWorldPos);
BENCHMARK(BM_RawCFunctionDensityMapHeightType);
BENCHMARK(BM_ScriptTrailerTipsAlongLines)->Iterations(TrailerFrames);
BENCHMARK(BM_UpdaterTrailerTipsAlongLines)->Iterations(TrailerFrames);
