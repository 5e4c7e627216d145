// The density-map script classes and functions called from Lua through the registered
// script interface, against the same operations from C++: executeGet and executeAdd of a
// DensityMapModifier over a whole 4096 x 4096 chunked map of 3 compression ranges (and a
// memcpy of as many 32-bit texels), getBitVectorMapParallelogram over a 1024 x 1024 map of 12
// channels, executeSet over a 24-texel sowing strip (against DensityMapModifierLua called
// from C++), and FieldCropsQuery:getParallelogram over a 64 x 64 field (against a plain loop
// of the texel test). Each pair checks that both sides give the same result.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "bench/BenchCheck.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/FieldCropsQuery.h"
#include "engine/script/DensityMapModifierLua.h"
#include "tests/support/DensityScriptFixture.h"

extern "C" {
#include <lua.h>
}
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t BigSide = 4096;
// The script and C++ sides of a pair run the same kernel, so their ratio is the call path's
// share alone, well under a percent. Each repetition times many passes: with one pass of the
// whole map a repetition, a single preemption on a shared machine moves a side's median.
constexpr double WholeMapMinTime = 2.0;
constexpr double BitVectorMinTime = 0.5;
// A strip run is some 70 ms: over a second a repetition holds enough of them that one
// preemption does not move its median.
constexpr double StripMinTime = 1.0;

struct World
{
    World()
    {
        system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        ScriptInterfaceList::registerScriptFunctions();
        // The height map loads by its absolute path; the file manager owns the loader.
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 5));
        folder = std::filesystem::temp_directory_path() / ("density-script-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        field = std::make_unique<densityscript::Field>((folder / "heights.png").string());
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 2;
        desc.numCompressionRanges = 3;
        desc.compressionRangeFirstChannel[0] = 2;
        desc.compressionRangeFirstChannel[1] = 5;
        big = new DensityMap("big.bdm", ResourceTypeDensityMap, &desc, nullptr);
        big->addReference();
        big->create(BigSide, BigSide, false);
        big->setPolygonRoundingMode(DensityMap::RoundingNearest);
        // Fields of 256 x 256 texels of the layer's type with differing values.
        for (uint32_t y = 0; y < BigSide; ++y)
            for (uint32_t x = 0; x < BigSide; ++x)
                ChunkedBitSquare::writeValue(big->getStore(), x, y, 0, 8, 1u | (((x >> 8) + (y >> 8)) % 7) << 2);
        TerrainDetailLayerDesc d;
        d.cellSize = 8.0f;
        d.densityMap = big;
        d.densityMapChannelOffset = 2;
        d.numDensityMapChannels = 6;
        d.densityMapTypeIndex = 1;
        layer = new TerrainLayerTransformGroup("big", d, field->terrain, 1, nullptr);
        field->ids.insert(field->ids.begin(), layer->getId());
        run("big = " + std::to_string(layer->getId()) + " ground = " + std::to_string(field->ground->getId()) +
            " m = DensityMapModifier:new(big, 0, 3) b = createBitVectorMap('b') loadBitVectorMapNew(b, 1024, 1024, 12,"
            " true) strip = DensityMapModifier:new(ground, 0, 3) strip:setPolygonRoundingMode('nearest')"
            " strip:setParallelogramDensityMapCoords(10, 10, 6, 0, 0, 4) q = FieldCropsQuery:new(ground)"
            " q:addRequiredGroundValue(1, 5, 0, 3) q:addProhibitedCropType(" +
            std::to_string(field->wheat->getId()) + ", 0, 15, 0, 4, 0, 0)");
        // The executeAdd pair widens chunk encodings, which its add of -1 leaves wide; the
        // executeGet pair reads some 5 % more of them afterwards. One such pass here gives every
        // repetition of every pair, in whatever order they interleave, the same map.
        run("m:executeAdd(1) m:executeAdd(-1)");
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                ChunkedBitSquare::writeValue(field->groundMap->getStore(), x, y, 0, 8, 1u | ((x + y) % 7) << 2);
                if ((x * 7 + y) % 5 == 0)
                    ChunkedBitSquare::writeValue(field->cropsMap->getStore(), x, y, 0, 6, 1u | 3u << 2);
            }
    }
    ~World()
    {
        run("m = nil strip = nil q = nil collectgarbage()");
        system->finishAsyncGarbageCollection();
        field.reset();
        ResourceManager::getInstance().releaseResource(big);
        LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool run(const std::string& chunk)
    {
        return system->executeString(chunk.data(), uint32_t(chunk.size()), "bench", nullptr, 0);
    }
    // The numbers a chunk leaves in the globals r1, r2, ...
    int64_t global(const char* name)
    {
        lua_getfield(system->getLuaState(), LUA_GLOBALSINDEX, name);
        const auto value = int64_t(lua_tonumber(system->getLuaState(), -1));
        lua_pop(system->getLuaState(), 1);
        return value;
    }
    DensityMapModifierLua* bigModifier()
    {
        if (!modifier) {
            modifier = std::make_unique<DensityMapModifierLua>();
            Value id{}, first{}, count{};
            id.setInt(int32_t(layer->getId()));
            first.setInt(0);
            count.setInt(3);
            modifier->resetDensityMapAndChannels(id, first, count);
        }
        return modifier.get();
    }

    LuaScriptSystem* system = nullptr;
    std::filesystem::path folder;
    std::unique_ptr<densityscript::Field> field;
    DensityMap* big = nullptr;
    TerrainLayerTransformGroup* layer = nullptr;
    std::unique_ptr<DensityMapModifierLua> modifier;
};

World& world()
{
    static World instance;
    return instance;
}

// Sum of the layer's 3 channels over the whole big map, as the fixture painted it.
int64_t expectedBigSum()
{
    int64_t sum = 0;
    for (uint32_t by = 0; by < BigSide / 256; ++by)
        for (uint32_t bx = 0; bx < BigSide / 256; ++bx)
            sum += int64_t((bx + by) % 7) * 256 * 256;
    return sum;
}

// Each side reads the whole map once before timing, so neither pays for the first pass
// after the fixture painted it (the script side runs first).
void BM_ScriptExecuteGetWholeMap(benchmark::State& state)
{
    World& w = world();
    w.run("r1, r2, r3 = m:executeGet()");
    for (auto _ : state)
        w.run("r1, r2, r3 = m:executeGet()");
    benchCheck(state, w.global("r1") == expectedBigSum() && w.global("r3") == int64_t(BigSide) * BigSide, "results");
}
BENCHMARK(BM_ScriptExecuteGetWholeMap)->Unit(benchmark::kMillisecond)->MinTime(WholeMapMinTime);

void BM_CppExecuteGetWholeMap(benchmark::State& state)
{
    World& w = world();
    DensityMapModifierLua* m = w.bigModifier();
    uint32_t sum = 0;
    {
        MethodInvocation inv;
        inv.clearTypes();
        m->executeGet(inv);
    }
    for (auto _ : state) {
        MethodInvocation inv;
        inv.clearTypes();
        m->executeGet(inv);
        sum = inv.ret[0].u;
        benchmark::DoNotOptimize(sum);
    }
    benchCheck(state, int64_t(sum) == expectedBigSum(), "results");
}
BENCHMARK(BM_CppExecuteGetWholeMap)->Unit(benchmark::kMillisecond)->MinTime(WholeMapMinTime);

// An add of 1 and one of -1: the map ends as it began.
void BM_ScriptExecuteAddWholeMap(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.run("m:executeAdd(1) r1, r2, r3, r4 = m:executeAdd(-1)");
    benchCheck(state, w.global("r4") == int64_t(BigSide) * BigSide, "results");
}
BENCHMARK(BM_ScriptExecuteAddWholeMap)->Unit(benchmark::kMillisecond)->MinTime(WholeMapMinTime);

void BM_CppExecuteAddWholeMap(benchmark::State& state)
{
    World& w = world();
    DensityMapModifierLua* m = w.bigModifier();
    int32_t pixels = 0;
    for (auto _ : state) {
        for (int32_t delta : {1, -1}) {
            MethodInvocation inv;
            inv.clearTypes();
            inv.arg[0].setInt(delta);
            m->executeAdd(inv);
            pixels = inv.ret[3].i;
        }
    }
    benchCheck(state, pixels == int32_t(BigSide * BigSide), "results");
}
BENCHMARK(BM_CppExecuteAddWholeMap)->Unit(benchmark::kMillisecond)->MinTime(WholeMapMinTime);

void BM_MemcpyBigMapTexels(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(BigSide) * BigSide, 7), to(size_t(BigSide) * BigSide);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    benchCheck(state, to[12345] == 7, "results");
}
BENCHMARK(BM_MemcpyBigMapTexels)->Unit(benchmark::kMillisecond);

void BM_ScriptBitVectorParallelogram(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.run("r1 = getBitVectorMapParallelogram(b, 0, 0, 1024, 0, 0, 1024, 0, 12)");
    benchCheck(state, uint32_t(w.global("r1")) == 1024u * 1024u * 4095u, "results");
}
BENCHMARK(BM_ScriptBitVectorParallelogram)->Unit(benchmark::kMillisecond)->MinTime(BitVectorMinTime);

void BM_CppBitVectorParallelogram(benchmark::State& state)
{
    World& w = world();
    w.run("r0 = b");
    auto* owner = static_cast<DensityMapEntity*>(EntityManager::getInstance().findEntity(uint32_t(w.global("r0"))));
    DensityMap* map = owner->getDensityMap();
    uint32_t sum = 0;
    for (auto _ : state) {
        DensityMapOldOperations operations(map);
        operations.polygonRoundingMode = map->getPolygonRoundingMode();
        sum = operations.getParallelogram(DensityMapParallelogram{}, 0, 12);
        benchmark::DoNotOptimize(sum);
    }
    benchCheck(state, sum == uint32_t(1024u * 1024u * 4095u), "results");
}
BENCHMARK(BM_CppBitVectorParallelogram)->Unit(benchmark::kMillisecond)->MinTime(BitVectorMinTime);

void BM_MemcpyBitVectorMapBytes(benchmark::State& state)
{
    std::vector<uint8_t> from(1024 * 1024 * 12 / 8, 0xFF), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    benchCheck(state, to[777] == 0xFF, "results");
}
BENCHMARK(BM_MemcpyBitVectorMapBytes)->Unit(benchmark::kMillisecond);

// 10^5 sowing strips of 24 texels a run. The results stay in locals, as the C++ side keeps
// its own, and reach the globals once the run is over.
void BM_ScriptExecuteSetStrip(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.run("local s, a, b, c = strip for i = 1, 100000 do a, b, c = s:executeSet(i % 7) end"
              " r1, r2, r3 = a, b, c");
    benchCheck(state, w.global("r2") == 24 && w.global("r3") == 24, "results");
}
BENCHMARK(BM_ScriptExecuteSetStrip)->Unit(benchmark::kMillisecond)->MinTime(StripMinTime);

void BM_CppExecuteSetStrip(benchmark::State& state)
{
    World& w = world();
    DensityMapModifierLua m;
    Value id{}, first{}, count{};
    id.setInt(int32_t(w.field->ground->getId()));
    first.setInt(0);
    count.setInt(3);
    m.resetDensityMapAndChannels(id, first, count);
    m.polygonRoundingMode = DensityMap::RoundingNearest;
    m.parallelogram = DensityMapParallelogram{10.0f / 64, 10.0f / 64, 6.0f / 64, 0.0f, 0.0f, 4.0f / 64};
    int32_t passed = 0;
    for (auto _ : state) {
        for (int32_t i = 1; i <= 100000; ++i) {
            MethodInvocation inv;
            inv.clearTypes();
            inv.arg[0].setInt(i % 7);
            m.executeSet(inv);
            passed = inv.ret[1].i;
        }
    }
    benchCheck(state, passed == 24, "results");
}
BENCHMARK(BM_CppExecuteSetStrip)->Unit(benchmark::kMillisecond)->MinTime(StripMinTime);

void BM_ScriptFieldCropsQuery(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.run("r1, r2 = q:getParallelogram(-31.9, -31.9, 63.8, 0, 0, 63.8, false)");
    benchCheck(state, w.global("r2") == 64 * 64, "results");
    state.counters["passed"] = double(w.global("r1"));
}
BENCHMARK(BM_ScriptFieldCropsQuery)->Unit(benchmark::kMicrosecond);

// The same tests over the same texels: ground values 1 .. 5, no wheat.
void BM_PlainCropsTexelLoop(benchmark::State& state)
{
    World& w = world();
    DensityMapModifier ground(w.field->groundMap);
    DensityMapModifier crops(w.field->cropsMap);
    FieldCropsQueryCropMap record;
    record.cropMapHandle = &crops;
    record.typeIndexMask = 3;
    record.typeRanges.resize(2);
    record.typeRanges[1].numProhibited = 1;
    record.typeRanges[1].prohibited[0].stateMask = 15u << 2;
    record.typeRanges[1].prohibited[0].minState = 0;
    record.typeRanges[1].prohibited[0].maxState = 15u << 2;
    uint32_t passed = 0;
    for (auto _ : state) {
        passed = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t g = ChunkedBitSquare::readValue(ground, x, y);
                const uint32_t v = (g >> 2) & 7;
                if (v >= 1 && v <= 5 && FieldCropsQuery::testCropTexel(x, y, 1, &record, g, false))
                    ++passed;
            }
        benchmark::DoNotOptimize(passed);
    }
    // The query's own answer now: other benchmarks of the program set r1 too.
    w.run("r1, r2 = q:getParallelogram(-31.9, -31.9, 63.8, 0, 0, 63.8, false)");
    benchCheck(state, int64_t(passed) == w.global("r1") && w.global("r2") == 64 * 64, "results");
    state.counters["passed"] = double(passed);
}
BENCHMARK(BM_PlainCropsTexelLoop)->Unit(benchmark::kMicrosecond);
} // namespace
