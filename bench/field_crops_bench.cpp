// The field-crops updater's worst frame: cells of 128 x 128 texels of a 4096 x 4096 crops map
// (2 units a pixel over 1025 samples, 64-unit cells), every texel of one crop type advancing
// (states 1 and 2 swap each cycle) with the spray of a ground map of the same size reset,
// against a plain loop that reads the same texels and writes the same values. 20 cells, the
// default of a frame, and 40 for the growth. The check: after one frame of each, both maps
// hold the same texels.
// Beside it the visualization overlay that shows such fields: a 4096 x 4096 field map on a
// 512 x 512 picture with type colours and a border, generated in isReady calls of the default
// time limit; the worst overshoot of a call past that limit; and the type phase alone against
// a plain readValue loop over the texels it reads (the first of each block, which has a
// colour), both giving the same picture.
#include "base/os/TimeUtil.h"
#include "bench/BenchCheck.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/render/DensityMapVisualizationOverlay.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FieldCropsUpdater.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "engine/update/UpdateableManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t Side = 4096;
constexpr uint32_t CellSize = 128;
constexpr uint32_t CropChannels = 10;
constexpr uint32_t StateShift = 3;
constexpr uint32_t StateBits = 7;
// Ground: spray in channels 0 .. 1.
constexpr uint32_t GroundChannels = 8;

std::unique_ptr<DensityMap> newMap(uint32_t channels, uint32_t typeChannels, uint32_t value)
{
    DensityMapDesc desc;
    desc.numChannels = channels;
    desc.numTypeIndexChannels = typeChannels;
    desc.numCompressionRanges = 1;
    auto map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    map->create(Side, Side, false);
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, channels, value);
    return map;
}

struct Field
{
    explicit Field(uint32_t cellsPerFrame)
    {
        static UpdateableManager& updates = UpdateableManager::getInstance();
        (void)updates;
        crops = newMap(CropChannels, 3, 1 | 1 << StateShift);
        ground = newMap(GroundChannels, 0, 3);
        terrainNode = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        TerrainDetailLayerDesc layer;
        layer.densityMap = ground.get();
        layer.numDensityMapChannels = GroundChannels;
        layer.densityMapTypeIndex = -1;
        groundLayer = std::make_unique<TerrainLayerTransformGroup>("ground", layer, terrainNode.get(), true, nullptr);
        FieldCropsUpdaterDesc d;
        d.cropsMap = crops.get();
        d.cropTypes[0].firstChannel = StateShift;
        d.cropTypes[0].numChannels = StateBits;
        d.cropTypes[0].numGrowthStates = 3;
        d.cropTypes[0].growthStateTime = 0.0001f;
        d.cropTypes[0].resetSpray = true;
        d.ground = groundLayer.get();
        d.sprayNumChannels = 2;
        // One world unit a pixel: 128-pixel cells, as 64 units at 2 units a pixel give.
        d.cellSizeWorld = float(CellSize);
        updater = std::make_unique<FieldCropsUpdater>("crops", d, false);
        updater->setGrowthNextState(0, 2, 1);
        updater->setMaxNumCellsPerFrame(cellsPerFrame);
    }
    ~Field()
    {
        updater.reset();
        groundLayer.reset();
    }

    std::unique_ptr<DensityMap> crops;
    std::unique_ptr<DensityMap> ground;
    std::unique_ptr<TerrainTransformGroup> terrainNode;
    std::unique_ptr<TerrainLayerTransformGroup> groundLayer;
    std::unique_ptr<FieldCropsUpdater> updater;
};

// The plain work of a frame over the cells from first on: read, swap the state, reset spray.
void plainFrame(DensityMap& crops, DensityMap& ground, uint32_t firstCell, uint32_t numCells)
{
    ChunkedBitSquare* store = crops.getStore();
    ChunkedBitSquare* groundStore = ground.getStore();
    const uint32_t perSide = Side / CellSize;
    for (uint32_t c = firstCell; c < firstCell + numCells; ++c) {
        const uint32_t cell = c % (perSide * perSide);
        const uint32_t x0 = (cell % perSide) * CellSize;
        const uint32_t y0 = (cell / perSide) * CellSize;
        for (uint32_t y = y0; y < y0 + CellSize; ++y) {
            for (uint32_t x = x0; x < x0 + CellSize; ++x) {
                const uint32_t value = ChunkedBitSquare::readChannels(store, x, y, 0, CropChannels);
                const uint32_t state = (value >> StateShift) & ((1u << StateBits) - 1);
                if ((value & 7) != 1 || state < 1 || state > 2)
                    continue;
                ChunkedBitSquare::writeValue(store, x, y, StateShift, StateBits, 3 - state);
                ChunkedBitSquare::writeValue(groundStore, x, y, 0, 2, 0);
            }
        }
    }
}

bool sameCells(Field& a, Field& b, uint32_t numCells)
{
    const uint32_t perSide = Side / CellSize;
    for (uint32_t c = 0; c < numCells + 1; ++c) {
        const uint32_t x0 = (c % perSide) * CellSize;
        const uint32_t y0 = (c / perSide) * CellSize;
        for (uint32_t y = y0; y < y0 + CellSize; ++y)
            for (uint32_t x = x0; x < x0 + CellSize; ++x)
                if (a.crops->getStore()->readTexel(x, y) != b.crops->getStore()->readTexel(x, y) ||
                    a.ground->getStore()->readTexel(x, y) != b.ground->getStore()->readTexel(x, y))
                    return false;
    }
    return true;
}

bool checked(benchmark::State& state, uint32_t cells)
{
    Field engine(cells);
    Field plain(cells);
    engine.updater->update(1.0f);
    plainFrame(*plain.crops, *plain.ground, 0, cells);
    return benchCheck(state, engine.updater->getNumCellsProcessed() == cells && sameCells(engine, plain, cells),
                      "one crops frame against the plain loop");
}

void BM_CropsFrame(benchmark::State& state)
{
    const auto cells = uint32_t(state.range(0));
    if (!checked(state, cells))
        return;
    Field field(cells);
    for (auto _ : state)
        field.updater->update(1.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * cells * CellSize * CellSize);
}
BENCHMARK(BM_CropsFrame)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_CropsFrameGrowth(benchmark::State& state)
{
    const auto cells = uint32_t(state.range(0));
    Field field(cells);
    for (auto _ : state)
        field.updater->update(1.0f);
}
BENCHMARK(BM_CropsFrameGrowth)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_PlainCropsLoop(benchmark::State& state)
{
    const auto cells = uint32_t(state.range(0));
    Field field(cells);
    uint32_t first = 0;
    for (auto _ : state) {
        plainFrame(*field.crops, *field.ground, first, cells);
        first += cells;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cells * CellSize * CellSize);
}
BENCHMARK(BM_PlainCropsLoop)->Arg(20)->Unit(benchmark::kMillisecond);
// Fields of 128 x 128 texels: types 1 to 7 in the 3 type channels, a state in channels 3 and
// 4 that differs between neighbouring fields, so that every field has a border.
constexpr uint32_t OverlaySide = 512;
constexpr uint32_t FieldSide = 128;

struct OverlayScene
{
    OverlayScene()
    {
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        map->create(Side, Side, false);
        for (uint32_t y = 0; y < Side; ++y) {
            for (uint32_t x = 0; x < Side; ++x) {
                const uint32_t fx = x / FieldSide, fy = y / FieldSide;
                const uint32_t type = 1 + (fx * 5 + fy * 3) % 7;
                const uint32_t growth = (fx + 2 * fy) % 4;
                ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 8, type | growth << 3);
            }
        }
    }
    std::unique_ptr<DensityMapVisualizationOverlay> overlay(bool border) const
    {
        auto o = std::make_unique<DensityMapVisualizationOverlay>("fields", OverlaySide, OverlaySide);
        for (uint32_t t = 1; t < 8; ++t)
            o->setTypeColor(map.get(), t, float(t) / 8.0f, 1.0f - float(t) / 8.0f, 0.5f);
        if (border)
            o->setStateBorderColor(map.get(), 3, 2, 1, 1.0f, 1.0f, 1.0f);
        return o;
    }

    std::unique_ptr<DensityMap> map;
};

OverlayScene& overlayScene()
{
    static OverlayScene scene;
    return scene;
}

// A whole picture in isReady calls of the default limit; the worst call past its limit, in ms.
double generateInCalls(DensityMapVisualizationOverlay& overlay)
{
    overlay.generate();
    double worst = 0.0;
    for (;;) {
        const uint64_t start = TimeUtil::getMicroseconds();
        const bool ready = overlay.isReady();
        const double ms = TimeUtil::microsecondsToMilliseconds(TimeUtil::getMicroseconds() - start);
        worst = std::max(worst, ms - overlay.getUpdateTimeLimit());
        if (ready)
            return worst;
    }
}

void BM_OverlayGenerate(benchmark::State& state)
{
    const auto overlay = overlayScene().overlay(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(generateInCalls(*overlay));
    benchmark::DoNotOptimize(overlay->getImage()[0]);
}
BENCHMARK(BM_OverlayGenerate)->Unit(benchmark::kMillisecond);

// Its time is the worst overshoot of the generation's calls; a fixed count of pictures, as
// a time near 0 would never add up to the minimum time.
void BM_OverlayIsReadyOvershoot(benchmark::State& state)
{
    const auto overlay = overlayScene().overlay(true);
    for (auto _ : state)
        state.SetIterationTime(std::max(0.0, generateInCalls(*overlay)) / 1e3);
}
BENCHMARK(BM_OverlayIsReadyOvershoot)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The plain picture of the type colours: each overlay pixel the first texel of its block,
// rows from the map's last.
void plainTypePicture(DensityMap& map, const uint32_t* colors, uint32_t* image)
{
    const DensityMapModifier handle(&map);
    const uint32_t block = Side / OverlaySide;
    for (uint32_t row = 0; row < OverlaySide; ++row) {
        const uint32_t y = Side - block * (row + 1);
        for (uint32_t x = 0; x < OverlaySide; ++x)
            image[row * OverlaySide + x] = colors[ChunkedBitSquare::readValue(handle, x * block, y) & 7];
    }
}

void BM_OverlayTypePhase(benchmark::State& state)
{
    const auto overlay = overlayScene().overlay(false);
    overlay->setUpdateTimeLimit(1e9);
    std::vector<uint32_t> plain(size_t(OverlaySide) * OverlaySide);
    plainTypePicture(*overlayScene().map, overlay->getTypeColorMap(0).colors, plain.data());
    overlay->generate();
    if (!benchCheck(state, overlay->isReady() && std::equal(plain.begin(), plain.end(), overlay->getImage()),
                    "the type phase's picture against the plain loop's"))
        return;
    for (auto _ : state) {
        overlay->generate();
        benchmark::DoNotOptimize(overlay->isReady());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * OverlaySide * OverlaySide);
}
BENCHMARK(BM_OverlayTypePhase)->Unit(benchmark::kMillisecond);

void BM_PlainOverlayTypeReads(benchmark::State& state)
{
    const auto overlay = overlayScene().overlay(false);
    std::vector<uint32_t> image(size_t(OverlaySide) * OverlaySide);
    for (auto _ : state) {
        // The overlay clears its picture at each generate: so does the plain loop.
        std::fill(image.begin(), image.end(), 0u);
        plainTypePicture(*overlayScene().map, overlay->getTypeColorMap(0).colors, image.data());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * OverlaySide * OverlaySide);
}
BENCHMARK(BM_PlainOverlayTypeReads)->Unit(benchmark::kMillisecond);
} // namespace
