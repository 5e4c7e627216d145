// The script-side density-map modifier object's executeSet against the engine operation
// alone, over the same 24 texels (6 x 4) of a 1024 x 1024 field map of 8 channels, with one
// supplied filter on the target range and no listeners: the object's part is the call-block
// read, the filter collection and the scan. Each benchmark checks its counters once, and
// both must leave the same texels.
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "bench/BenchCheck.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace
{
constexpr uint32_t Side = 1024;
constexpr float StartX = 1000.0f / Side;
constexpr float StartY = 1000.0f / Side;
constexpr float Width = 6.0f / Side;
constexpr float Height = 4.0f / Side;

// A terrain layer on channels 2 .. 7 of the map, type index 1, with fields of 128 x 128
// texels of differing values.
struct Scene
{
    Scene()
    {
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 2;
        desc.numCompressionRanges = 1;
        map = new DensityMap("fields.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        map->create(Side, Side, false);
        terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        TerrainDetailLayerDesc layerDesc;
        layerDesc.densityMap = map;
        layerDesc.densityMapChannelOffset = 2;
        layerDesc.numDensityMapChannels = 6;
        layerDesc.densityMapTypeIndex = 1;
        layer = std::make_unique<TerrainLayerTransformGroup>("fields", layerDesc, terrain.get(), true, nullptr);
        // After the layer, which gives its map the layer's own rounding: the object takes the
        // map's mode when it is reset below.
        map->setPolygonRoundingMode(DensityMap::RoundingNearest);
        DensityMapFilter fill;
        fill.densityMap = map;
        fill.typeCompareMode = DensityMapFilter::TypeCompareAlways;
        fill.firstChannel = 0;
        fill.numChannels = 8;
        for (uint32_t by = 0; by < Side; by += 128) {
            for (uint32_t bx = 0; bx < Side; bx += 128) {
                DensityMapParallelogramScan scan;
                DensityMapParallelogram::initScan(scan, Side, Side, 1, float(bx), float(by), 128, 0, 0, 128);
                const uint32_t value = 1 | (((bx / 128) * 7 + (by / 128) * 3) % 64) << 2;
                uint32_t n = 0, passed = 0;
                DensityMapModifier::executeSet(scan, &fill, nullptr, nullptr, value, -1, 0, &n, &passed);
            }
        }
        Value id{};
        id.setInt(int32_t(layer->getId()));
        Value none{};
        none.clearType();
        modifier.resetDensityMapAndChannels(id, none, none);
        modifier.parallelogram = {StartX, StartY, Width, 0.0f, 0.0f, Height};
        filter.resetDensityMapAndChannels(id, none, none);
        filter.filter.typeCompareMode = DensityMapFilter::TypeCompareNotEqual;
        filter.filter.typeIndex = 2;
    }
    ~Scene()
    {
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
    }

    DensityMap* map = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    DensityMapModifierLua modifier;
    DensityMapFilterLua filter;
    ScriptClassObject filterInstance{&filter, DensityMapFilterLua::ClassName};
};

Scene& scene()
{
    static Scene s;
    return s;
}

uint32_t engineSet(Scene& s, const DensityMapFilter& filter, uint32_t value, uint32_t& n, uint32_t& passed)
{
    const float w = float(Side), h = float(Side);
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, Side, Side, s.modifier.polygonRoundingMode, StartX * w, StartY * h,
                                      Width * w, 0.0f, 0.0f, Height * h);
    return DensityMapModifier::executeSet(scan, &filter, nullptr, nullptr, value, s.modifier.newTypeIndex, 0, &n,
                                          &passed);
}

// The object and the operation read and write the same texels: each reads back what the
// other wrote, with the same counters.
bool sameWork(benchmark::State& state, Scene& s, MethodInvocation& invocation)
{
    invocation.arg[0].setInt(7);
    s.modifier.executeSet(invocation);
    uint32_t n = 0, passed = 0;
    const uint32_t engineSum = engineSet(s, s.filter.filter, 7, n, passed);
    const int32_t results = s.modifier.executeSet(invocation);
    invocation.arg[0].setInt(1);
    return benchCheck(state,
                      results == 3 && engineSum == 7 * 24 && uint32_t(invocation.ret[0].i) == engineSum &&
                          uint32_t(invocation.ret[1].i) == passed && uint32_t(invocation.ret[2].i) == n && n == 24,
                      "object and operation differ over the 24 texels");
}

void BM_DensityMapModifierLuaSet24Texels(benchmark::State& state)
{
    Scene& s = scene();
    MethodInvocation invocation{};
    invocation.clearTypes();
    invocation.arg[0].setInt(1);
    invocation.arg[1].m_type = Value::ClassType;
    invocation.arg[1].instance = &s.filterInstance;
    if (!sameWork(state, s, invocation))
        return;
    int32_t results = 0;
    for (auto _ : state) {
        results = s.modifier.executeSet(invocation);
        benchmark::DoNotOptimize(invocation.ret[0].i);
        invocation.arg[0].i ^= 3;
    }
    if (results != 3 || invocation.ret[2].i != 24 || invocation.ret[1].i != 24)
        state.SkipWithError("the object did not set 24 texels");
}
BENCHMARK(BM_DensityMapModifierLuaSet24Texels)->Unit(benchmark::kMicrosecond);

// The baseline: the engine operation with the filter and area the object resolves to.
void BM_DensityMapModifierSet24Texels(benchmark::State& state)
{
    Scene& s = scene();
    const DensityMapFilter filter = s.filter.filter;
    uint32_t value = 1, n = 0, passed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engineSet(s, filter, value, n, passed));
        value ^= 3;
    }
    if (n != 24 || passed != 24)
        state.SkipWithError("the operation did not set 24 texels");
}
BENCHMARK(BM_DensityMapModifierSet24Texels)->Unit(benchmark::kMicrosecond);
} // namespace
