// The field-crops updater's worst frame: cells of 128 x 128 texels of a 4096 x 4096 crops map
// (2 units a pixel over 1025 samples, 64-unit cells), every texel of one crop type advancing
// (states 1 and 2 swap each cycle) with the spray of a ground map of the same size reset,
// against a plain loop that reads the same texels and writes the same values. 20 cells, the
// default of a frame, and 40 for the growth. The check: after one frame of each, both maps
// hold the same texels.
#include "bench/BenchCheck.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FieldCropsUpdater.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "engine/update/UpdateableManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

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
} // namespace
