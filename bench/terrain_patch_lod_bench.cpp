// LOD selection of the 64 x 64 patches of a 1025-sample terrain (patch size 17), as the scene
// renderer makes it each frame, against a plain loop of the same distances over packed centres
// and radii. Each baseline's LODs are checked against the patches'.
#include "bench/BenchHeightField.h"
#include "engine/terrain/GeoMipMappingTerrain.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Times the LOD choice for every patch of a terrain from a set of viewer positions, with and
// without the LODs of the four neighbours. Setup builds the terrain once and flattens what the
// choice needs into packed arrays, in the same order as the patch list. The engine functions ask
// the patch objects, while the plain ones work from the arrays, and each returns a sum over all
// patches. A run compares the two sums for every viewer first, then times one side while stepping
// through the viewers.
constexpr uint32_t Side = 1025;
// Adjacent patches share their border samples, so a patch spans 16 steps and 1024 / 16 gives 64
// patches per side, 4096 in all.
constexpr uint32_t PatchSize = 17;
constexpr uint32_t ViewerCount = 16;
constexpr float Scale = 1.0f;

struct Field
{
    GeoMipMappingTerrain terrain{nullptr};
    std::vector<GeoMipMappingTerrainPatch*> patches;
    // Packed per patch: centre x, y, z, radius; neighbours in byte order, -1 for none.
    std::vector<float> spheres;
    std::vector<int32_t> neighbours;
    float viewers[ViewerCount][3] = {};
    float maxLodDistance = 600.0f;
    uint32_t numLods = 0;
    bool loaded = false;

    Field()
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-300, 300);
        std::vector<uint16_t> samples(size_t(Side) * Side);
        // The waves and noise stay between 17700 and 42300, so the clamp only guards the
        // conversion to 16 bits should the amplitudes be raised.
        for (uint32_t r = 0; r < Side; ++r)
            for (uint32_t c = 0; c < Side; ++c)
                samples[c + size_t(r) * Side] = uint16_t(std::clamp(
                    30000.0 + 12000.0 * std::sin(c * 0.013) * std::cos(r * 0.011) + noise(rng), 0.0, 65535.0));
        // maxLodDistance is handed to the terrain here and read again by plainLod, so both sides
        // scale distances by the same value.
        loaded = loadBenchHeightField(terrain, samples, Side, 800.0f, 1.6f) && terrain.createPatches(PatchSize, nullptr) &&
                 terrain.applyHeightMap(true, true, maxLodDistance);
        if (!loaded)
            return;
        numLods = terrain.getNumLods();
        const uint32_t n = terrain.getPatchesPerSide();
        // Row by row, as the renderer meets them through the culling grid.
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t x = 0; x < n; ++x)
                patches.push_back(terrain.getPatch(x, z));
        for (const GeoMipMappingTerrainPatch* p : patches) {
            spheres.insert(spheres.end(), {p->getCenter().x, p->getCenter().y, p->getCenter().z, p->getRadius()});
            // The order of the slots decides which byte each neighbour's LOD takes in
            // plainNeighbourLods, so it has to match the packing of computeNeighbourLods.
            const uint32_t slots[4] = {GeoMipMappingTerrainPatch::NeighbourMinusX, GeoMipMappingTerrainPatch::NeighbourPlusX,
                                       GeoMipMappingTerrainPatch::NeighbourMinusZ, GeoMipMappingTerrainPatch::NeighbourPlusZ};
            for (uint32_t slot : slots) {
                const GeoMipMappingTerrainPatch* q = p->getNeighbour(slot);
                neighbours.push_back(q != nullptr ? int32_t(q->getX() + q->getZ() * n) : -1);
            }
        }
        std::uniform_real_distribution<float> along(-820.0f, 820.0f);
        for (auto& v : viewers) {
            v[0] = along(rng);
            v[1] = 500.0f;
            v[2] = along(rng);
        }
    }
};

Field& field()
{
    static Field f;
    return f;
}

// Takes the distance from the viewer to the patch centre less 0.9 of the radius, and zero when the
// viewer is closer than that. The result is scaled to 0..1 over the LOD range and then to a level.
// With 7 LODs and a range of 600, a distance of 300 gives 0.5 * 7 = 3.5, so level 3.
uint32_t plainLod(const Field& f, size_t i, const float* v)
{
    const float* s = &f.spheres[i * 4];
    const float dx = s[0] - v[0], dy = s[1] - v[1], dz = s[2] - v[2];
    const float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - 0.9f * s[3], 0.0f);
    const float range = f.maxLodDistance * Scale;
    const float t = range > 0.0f ? std::min(d / range, 1.0f) : (d > 0.0f ? 1.0f : 0.0f);
    // At or beyond the full range t is 1 and the product equals numLods itself, one past the last
    // level, so the cap matters there. It also keeps each level well within the byte it is packed
    // into.
    return std::min(uint32_t(t * float(f.numLods)), 6u);
}

uint64_t engineLods(const Field& f, const float* v)
{
    uint64_t sum = 0;
    for (const GeoMipMappingTerrainPatch* p : f.patches)
        sum += p->computeLodLevel(v[0], v[1], v[2], Scale);
    return sum;
}

uint64_t plainLods(const Field& f, const float* v)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < f.patches.size(); ++i)
        sum += plainLod(f, i, v);
    return sum;
}

uint64_t engineNeighbourLods(const Field& f, const float* v)
{
    uint64_t sum = 0;
    for (const GeoMipMappingTerrainPatch* p : f.patches) {
        const uint32_t own = p->computeLodLevel(v[0], v[1], v[2], Scale);
        sum += own + p->computeNeighbourLods(own, false, v[0], v[1], v[2], Scale);
    }
    return sum;
}

// Packs one byte per neighbour, but only for neighbours coarser than the patch itself; the others,
// and missing ones at the terrain's edge, leave zero. With own level 2 and neighbours 3, 2, none
// and 4, packed is 3 + (4 << 24) = 67108867. Neighbour levels are worked out afresh, so an inner
// patch costs five distance computations.
uint64_t plainNeighbourLods(const Field& f, const float* v)
{
    // Needs 64 bits: packed values reach about 101 million, and 4096 of them would overflow 32.
    uint64_t sum = 0;
    for (size_t i = 0; i < f.patches.size(); ++i) {
        const uint32_t own = plainLod(f, i, v);
        uint32_t packed = 0;
        for (uint32_t byte = 0; byte < 4; ++byte) {
            const int32_t q = f.neighbours[i * 4 + byte];
            if (q < 0)
                continue;
            const uint32_t lod = plainLod(f, size_t(q), v);
            if (lod > own)
                packed |= lod << (8 * byte);
        }
        sum += own + packed;
    }
    return sum;
}

// Taking both functions as template arguments fixes the calls at compile time, so the timed loop
// does not go through a runtime function pointer.
template <uint64_t (*Engine)(const Field&, const float*), uint64_t (*Plain)(const Field&, const float*), bool UseEngine>
void run(benchmark::State& state)
{
    const Field& f = field();
    if (!f.loaded) {
        state.SkipWithError("terrain not loaded");
        return;
    }
    // Runs before timing and over all viewers, so a baseline whose sums stray from the engine's
    // reports an error instead of a time.
    for (const auto& v : f.viewers)
        if (Engine(f, v) != Plain(f, v)) {
            state.SkipWithError("baseline LODs differ");
            return;
        }
    uint32_t next = 0;
    for (auto _ : state) {
        const float* v = f.viewers[next++ % ViewerCount];
        // The sum is the only result of the work, so it has to be kept alive or the plain loop
        // could be optimised away.
        benchmark::DoNotOptimize(UseEngine ? Engine(f, v) : Plain(f, v));
    }
    // An item is one patch, so the rate reads as patches per second, also where neighbours are
    // evaluated.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.patches.size()));
}

void BM_TerrainPatchLodLevel(benchmark::State& state) { run<engineLods, plainLods, true>(state); }
void BM_PlainLoopPatchLodLevel(benchmark::State& state) { run<engineLods, plainLods, false>(state); }
void BM_TerrainPatchNeighbourLods(benchmark::State& state) { run<engineNeighbourLods, plainNeighbourLods, true>(state); }
void BM_PlainLoopPatchNeighbourLods(benchmark::State& state)
{
    run<engineNeighbourLods, plainNeighbourLods, false>(state);
}
} // namespace

BENCHMARK(BM_TerrainPatchLodLevel);
BENCHMARK(BM_PlainLoopPatchLodLevel);
BENCHMARK(BM_TerrainPatchNeighbourLods);
BENCHMARK(BM_PlainLoopPatchNeighbourLods);
