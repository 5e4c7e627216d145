// The multi-modifier's batch walk over a 4096 x 4096 chunked map (8 channels, 2 of them the
// type) and a bit-vector map of the same size (4 channels, 1 type): a pass whose lists are all
// empty, one add, four adds in one execute against four executeAdd calls over the same area,
// and twice the area. A memcpy of the flat texels beside gives the memory bandwidth. Each
// benchmark checks its counts once, the four-add pair checks that both leave the same texels,
// and no run may allocate.
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "bench/BenchCheck.h"
#include "bench/CountingAllocator.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/script/DensityMapMultiModifier.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t Side = 4096;

Value intValue(int32_t v)
{
    Value value{};
    value.setInt(v);
    return value;
}

// Fields of 128 x 128 texels of type 1 and differing values; the bit-vector map the same in
// its 3 value channels.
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
        // A layer makes its map's polygons inclusive; the rows counted here are the nearest ones.
        map->setPolygonRoundingMode(DensityMap::RoundingNearest);
        bits = std::make_unique<DensityMapEntity>("bits", true);
        DensityMapDesc bitsDesc = DensityMapEntity::bitVectorDesc(4);
        bitsDesc.numTypeIndexChannels = 1;
        bits->createNew(bitsDesc, Side, Side, false);
        bits->getDensityMap()->setPolygonRoundingMode(DensityMap::RoundingNearest);
        for (uint32_t y = 0; y < Side; ++y) {
            for (uint32_t x = 0; x < Side; ++x) {
                const uint32_t field = ((x / 128) * 7 + (y / 128) * 3) % 8;
                ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 8, 1 | (field << 2));
                DensityMapModifier::writeBitField(*bits->getDensityMap()->getBitVector(), 4 * (y * Side + x), 4,
                                                  1 | (field << 1));
            }
        }
    }
    ~Scene()
    {
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
    }

    DensityMap* map = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<DensityMapEntity> bits;
};

std::unique_ptr<Scene>& current()
{
    static std::unique_ptr<Scene> s;
    return s;
}

Scene& scene()
{
    if (current() == nullptr)
        current() = std::make_unique<Scene>();
    return *current();
}

// Writes change the chunks' encodings, and so the cost of later writes: the two sides of a
// pair each start from freshly made maps.
Scene& freshScene()
{
    current().reset();
    return scene();
}

// A modifier on the chunked layer's channels [first, first + count) or on the bit-vector
// map's value channels, over rows [0, rows) of the map.
struct Modifier
{
    Modifier(bool bitVector, uint32_t first, uint32_t count, uint32_t rows)
    {
        Scene& s = scene();
        const uint32_t id = bitVector ? s.bits->getId() : s.layer->getId();
        modifier.resetDensityMapAndChannels(intValue(int32_t(id)), intValue(int32_t(first)),
                                            intValue(int32_t(count)));
        modifier.parallelogram = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, float(rows) / float(Side)};
        modifier.setNewTypeIndexMode("keep");
    }
    DensityMapModifierLua modifier;
    ScriptClassObject instance{&modifier, DensityMapModifierLua::ClassName};
};

void addTo(DensityMapMultiModifier& batch, bool set, int32_t amount, Modifier& m, DensityMapFilterLua* filter)
{
    ScriptClassObject filterInstance{filter, DensityMapFilterLua::ClassName};
    MethodInvocation call{};
    call.clearTypes();
    call.arg[0] = intValue(amount);
    call.arg[1].m_type = Value::ClassType;
    call.arg[1].instance = &m.instance;
    if (filter != nullptr) {
        call.arg[2].m_type = Value::ClassType;
        call.arg[2].instance = &filterInstance;
    }
    if (set)
        batch.addExecuteSet(call);
    else
        batch.addExecuteAdd(call);
}

// Times execute without the clear flag: the lists are built once, before the timing.
void timeExecute(benchmark::State& state, DensityMapMultiModifier& batch, int32_t expectedPassed, uint32_t texels)
{
    DensityMapMultiModifier::Totals totals = batch.execute(false);
    if (!benchCheck(state, totals.numPassedPixels == expectedPassed, "passed texels of the batch"))
        return;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        totals = batch.execute(false);
        benchmark::DoNotOptimize(totals.sum);
    }
    g_counting = false;
    benchCheck(state, g_allocations == 0, "the batch allocated during its runs");
    state.SetItemsProcessed(int64_t(state.iterations()) * texels);
}

// Every texel has type 1; the only operation wants type 2, so every list a texel reaches is
// empty: one read a texel.
void emptyLists(benchmark::State& state, bool bitVector)
{
    Modifier m(bitVector, 0, 2, Side);
    DensityMapFilterLua other;
    other.resetDensityMapAndChannels(intValue(int32_t(bitVector ? scene().bits->getId() : scene().layer->getId())),
                                     intValue(0), intValue(2));
    other.setTypeIndexCompareMode("equal");
    other.filter.typeIndex = bitVector ? 3 : 2;
    DensityMapMultiModifier batch;
    addTo(batch, false, 1, m, &other);
    timeExecute(state, batch, 0, Side * Side);
}

void BM_MultiEmptyListsChunked(benchmark::State& state)
{
    emptyLists(state, false);
}
BENCHMARK(BM_MultiEmptyListsChunked)->Unit(benchmark::kMillisecond);

void BM_MultiEmptyListsBitVector(benchmark::State& state)
{
    emptyLists(state, true);
}
BENCHMARK(BM_MultiEmptyListsBitVector)->Unit(benchmark::kMillisecond);

// One add of 1 on a channel that the run toggles: an add of -1 follows the next time.
void oneAdd(benchmark::State& state, bool bitVector, uint32_t rows)
{
    Modifier m(bitVector, 0, 3, rows);
    DensityMapMultiModifier up;
    DensityMapMultiModifier down;
    addTo(up, false, 1, m, nullptr);
    addTo(down, false, -1, m, nullptr);
    const int32_t texels = int32_t(rows * Side);
    if (!benchCheck(state, up.execute(false).numPassedPixels == texels && down.execute(false).numPassedPixels == texels,
                    "passed texels of the add"))
        return;
    g_allocations = 0;
    g_counting = true;
    bool flip = false;
    for (auto _ : state) {
        const DensityMapMultiModifier::Totals totals = (flip ? down : up).execute(false);
        benchmark::DoNotOptimize(totals.sum);
        flip = !flip;
    }
    g_counting = false;
    benchCheck(state, g_allocations == 0, "the batch allocated during its runs");
    state.SetItemsProcessed(int64_t(state.iterations()) * texels);
}

void BM_MultiOneAddChunked(benchmark::State& state)
{
    oneAdd(state, false, Side);
}
BENCHMARK(BM_MultiOneAddChunked)->Unit(benchmark::kMillisecond);

void BM_MultiOneAddBitVector(benchmark::State& state)
{
    oneAdd(state, true, Side);
}
BENCHMARK(BM_MultiOneAddBitVector)->Unit(benchmark::kMillisecond);

// Rows of the chunked map: 2048 and 4096 rows are twice the area. Both start from fresh
// maps: the four-add pair leaves wider encodings in the top rows, which the smaller area
// would meet in a larger share than the larger one.
void BM_MultiOneAddGrowth(benchmark::State& state)
{
    freshScene();
    oneAdd(state, false, uint32_t(state.range(0)));
}
BENCHMARK(BM_MultiOneAddGrowth)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// Four adds on four channel ranges of the chunked map, over the top 1024 rows.
constexpr uint32_t FourRows = 1024;
const uint32_t FourFirst[4] = {0, 1, 2, 4};
const uint32_t FourCount[4] = {1, 1, 2, 2};

std::vector<uint32_t> topTexels()
{
    std::vector<uint32_t> out(size_t(FourRows) * Side);
    const DensityMapModifier handle(scene().map);
    for (uint32_t y = 0; y < FourRows; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            out[size_t(y) * Side + x] = ChunkedBitSquare::readValue(handle, x, y);
    return out;
}

void BM_MultiFourAdds(benchmark::State& state)
{
    freshScene();
    std::vector<std::unique_ptr<Modifier>> modifiers;
    DensityMapMultiModifier up;
    DensityMapMultiModifier down;
    for (uint32_t i = 0; i < 4; ++i) {
        modifiers.push_back(std::make_unique<Modifier>(false, FourFirst[i], FourCount[i], FourRows));
        addTo(up, false, 1, *modifiers.back(), nullptr);
        addTo(down, false, -1, *modifiers.back(), nullptr);
    }
    // The batch and four executeAdd calls leave the same texels.
    const std::vector<uint32_t> before = topTexels();
    up.execute(false);
    const std::vector<uint32_t> batched = topTexels();
    down.execute(false);
    for (auto& m : modifiers) {
        MethodInvocation call{};
        call.clearTypes();
        call.arg[0] = intValue(1);
        m->modifier.executeAdd(call);
    }
    const std::vector<uint32_t> single = topTexels();
    for (auto& m : modifiers) {
        MethodInvocation call{};
        call.clearTypes();
        call.arg[0] = intValue(-1);
        m->modifier.executeAdd(call);
    }
    if (!benchCheck(state, batched == single && batched != before, "batch and four executeAdd calls differ"))
        return;
    g_allocations = 0;
    g_counting = true;
    bool flip = false;
    for (auto _ : state) {
        const DensityMapMultiModifier::Totals totals = (flip ? down : up).execute(false);
        benchmark::DoNotOptimize(totals.sum);
        flip = !flip;
    }
    g_counting = false;
    benchCheck(state, g_allocations == 0, "the batch allocated during its runs");
    state.SetItemsProcessed(int64_t(state.iterations()) * FourRows * Side);
}
BENCHMARK(BM_MultiFourAdds)->Unit(benchmark::kMillisecond);

void BM_FourExecuteAdds(benchmark::State& state)
{
    freshScene();
    std::vector<std::unique_ptr<Modifier>> modifiers;
    for (uint32_t i = 0; i < 4; ++i)
        modifiers.push_back(std::make_unique<Modifier>(false, FourFirst[i], FourCount[i], FourRows));
    int32_t delta = 1;
    MethodInvocation call{};
    for (auto _ : state) {
        for (auto& m : modifiers) {
            call.clearTypes();
            call.arg[0] = intValue(delta);
            m->modifier.executeAdd(call);
        }
        benchmark::DoNotOptimize(call.ret[0].i);
        delta = -delta;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FourRows * Side);
}
BENCHMARK(BM_FourExecuteAdds)->Unit(benchmark::kMillisecond);

void BM_MultiMemcpyFlatTexels(benchmark::State& state)
{
    std::vector<uint16_t> source(size_t(Side) * Side);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint16_t(i * 2654435761u >> 16);
    std::vector<uint16_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(uint16_t));
        benchmark::ClobberMemory();
    }
    if (target != source)
        state.SkipWithError("copy differs");
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
BENCHMARK(BM_MultiMemcpyFlatTexels)->Unit(benchmark::kMillisecond);
} // namespace
