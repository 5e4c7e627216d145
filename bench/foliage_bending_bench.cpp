// The foliage bending system's info tiles: updateInfoTile of 32 x 32 texels over a 4096 and a
// 1024 chunked foliage map (read at mips 0 and 2), every texel growing a random state of a
// random type, against a plain loop that reads the same texels from flat arrays, looks up the
// same height table and writes the same 16-bit texels; the info texture is checked against
// the loop's texels. Then the frame's worst case, 16 tiles.
#include "bench/BenchCheck.h"
#include "bench/BenchHeightField.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/DensityAnimationMap.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t FineSide = 4096;
constexpr uint32_t CoarseSide = 1024;
constexpr uint32_t Channels = 6;
constexpr uint32_t TypeChannels = 2;
constexpr uint32_t Tile = 32;
// Tiles inside the window the benchmark cycles over.
constexpr uint32_t FirstTile = 40;
// Seconds per repetition, above a short default run's few hundred frames, which one burst
// of load on a shared machine moves; both sides of the pair alike.
constexpr double PairMinTime = 0.2;
constexpr double FrameMinTime = 0.5;

std::unique_ptr<DensityMap> makeMap(uint32_t side)
{
    DensityMapDesc desc;
    desc.numChannels = Channels;
    desc.numTypeIndexChannels = TypeChannels;
    desc.numCompressionRanges = 1;
    auto map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    if (!map->create(side, side, false))
        std::abort();
    map->addReference();
    return map;
}

struct Fixture
{
    std::unique_ptr<TerrainTransformGroup> terrain = makeRollingBenchTerrain(1025);
    std::unique_ptr<DensityMap> fine = makeMap(FineSide);
    std::unique_ptr<DensityMap> coarse = makeMap(CoarseSide);
    DensityMapModifier fineReader{fine.get()};
    DensityMapModifier coarseReader{coarse.get()};
    std::vector<uint32_t> fineFlat = std::vector<uint32_t>(size_t(FineSide) * FineSide);
    std::vector<uint32_t> coarseFlat = std::vector<uint32_t>(size_t(CoarseSide) * CoarseSide);
    // Per map, type x 16 states.
    std::vector<float> fineHeights = std::vector<float>(4 * 16, 0.0f);
    std::vector<float> coarseHeights = std::vector<float>(4 * 16, 0.0f);
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    std::unique_ptr<FoliageBendingSystem> system;

    Fixture()
    {
        std::mt19937 random(7);
        const auto fill = [&random](DensityMap& map, std::vector<uint32_t>& flat, uint32_t side) {
            // Patches of 8 texels share a texel, as fields grow in rows.
            for (uint32_t y = 0; y < side; ++y) {
                for (uint32_t x = 0; x < side; ++x) {
                    const uint32_t value = (x % 8 == 0 || y == 0) ? random() % 64 : flat[size_t(y) * side + x - 1];
                    flat[size_t(y) * side + x] = value;
                }
            }
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    ChunkedBitSquare::writeValue(map.getStore(), x, y, 0, Channels, flat[size_t(y) * side + x]);
        };
        fill(*fine, fineFlat, FineSide);
        fill(*coarse, coarseFlat, CoarseSide);
        shaders.addProgram("foliage_update.cg:0", {{"foliageCurStateTexture", -1, 0}}, {});
        shaders.addProgram("foliage_affectCrops.cg:0", {{"foliageCurStateTexture", -1, 0}}, {});
        shaders.addProgram("copyTile.cg:0", {{"stagingTexture", -1, 0}}, {});
        system = std::make_unique<FoliageBendingSystem>(64, 128.0f);
        system->addDensityMap(fine.get(), &fineReader, terrain.get());
        system->addDensityMap(coarse.get(), &coarseReader, terrain.get());
        // States 1 to 9 of types 0 to 2 bend; the heights grow with the state.
        for (uint32_t type = 0; type < 3; ++type) {
            for (uint32_t s = 1; s < 10; ++s) {
                const float h = 0.1f * float(s) + 0.05f * float(type);
                system->addBendableState(fine.get(), type, TypeChannels, 4, s, h);
                system->addBendableState(coarse.get(), type, TypeChannels, 4, s, 2.0f * h);
                fineHeights[type * 16 + s] = h;
                coarseHeights[type * 16 + s] = 2.0f * h;
            }
        }
        system->initAnimationMap();
        system->getAnimationMap().updateTiles(&device);
    }

    // The same texels from the flat arrays: type in the low two bits, the state above.
    void plainTile(uint32_t tileX, uint32_t tileY, uint16_t* out) const
    {
        for (uint32_t i = 0; i < Tile; ++i) {
            for (uint32_t j = 0; j < Tile; ++j) {
                const uint32_t x = tileX * Tile + j;
                const uint32_t y = tileY * Tile + i;
                float sum = 0.0f;
                uint32_t count = 0;
                const uint32_t a = fineFlat[size_t(y) * FineSide + x];
                const float ha = fineHeights[(a & 3) * 16 + (a >> 2)];
                if (ha > 0.0f) {
                    sum += ha;
                    ++count;
                }
                const uint32_t b = coarseFlat[size_t(y >> 2) * CoarseSide + (x >> 2)];
                const float hb = coarseHeights[(b & 3) * 16 + (b >> 2)];
                if (hb > 0.0f) {
                    sum += hb;
                    ++count;
                }
                const float h = count > 0 ? sum / float(count) : 0.0f;
                const double v = std::floor(double(h) * 0.125 * 65535.0 + 0.5);
                out[i * Tile + j] = v < 1.0 ? 0 : (v > 65534.0 ? 65535 : static_cast<uint16_t>(v));
            }
        }
    }

    // The info texture's texels of the tile.
    bool tileMatches(uint32_t tileX, uint32_t tileY)
    {
        DensityAnimationMap& map = system->getAnimationMap();
        map.updateInfoTile(tileX, tileY);
        const std::vector<uint8_t>& bytes = *test::recorded(map.getInfoTexture())->getLevel(0, 0);
        const uint32_t side = map.getTextureSide();
        const uint32_t m = side / Tile - 1;
        std::vector<uint16_t> expected(Tile * Tile);
        plainTile(tileX, tileY, expected.data());
        for (uint32_t i = 0; i < Tile; ++i) {
            uint16_t row[Tile];
            std::memcpy(row, bytes.data() + ((size_t((tileY & m) * Tile + i) * side) + (tileX & m) * Tile) * 2,
                        sizeof row);
            if (std::memcmp(row, expected.data() + i * Tile, sizeof row) != 0)
                return false;
        }
        return true;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_UpdateInfoTile(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!benchCheck(state, f.tileMatches(FirstTile, FirstTile + 3) && f.tileMatches(FirstTile + 5, FirstTile + 1),
                    "info texels against the plain loop"))
        return;
    DensityAnimationMap& map = f.system->getAnimationMap();
    uint32_t n = 0;
    for (auto _ : state) {
        map.updateInfoTile(FirstTile + (n & 3), FirstTile + ((n >> 2) & 3));
        ++n;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateInfoTile)->Unit(benchmark::kMicrosecond)->MinTime(PairMinTime);

void BM_PlainLoopInfoTile(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint16_t> out(Tile * Tile);
    uint32_t n = 0;
    for (auto _ : state) {
        f.plainTile(FirstTile + (n & 3), FirstTile + ((n >> 2) & 3), out.data());
        ++n;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoopInfoTile)->Unit(benchmark::kMicrosecond)->MinTime(PairMinTime);

// The most a frame refreshes.
void BM_UpdateInfoTiles16(benchmark::State& state)
{
    Fixture& f = fixture();
    DensityAnimationMap& map = f.system->getAnimationMap();
    for (auto _ : state) {
        for (uint32_t t = 0; t < 16; ++t)
            map.updateInfoTile(FirstTile + (t & 3), FirstTile + (t >> 2));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateInfoTiles16)->Unit(benchmark::kMillisecond)->MinTime(FrameMinTime);
} // namespace
