// Triangle reordering for the vertex cache on grid meshes of about 10k and 100k triangles
// given in shuffled order, against meshoptimizer's meshopt_optimizeVertexCache on the same
// index buffers. Both must hand back the input's triangles, each once with its winding.
// The counters give the average cache miss ratio of a 32-entry FIFO cache before and after.
#include "base/math/GeometryUtilVertexCache.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
// Measures how fast index buffers are reordered for the vertex cache. A grid mesh with shuffled
// triangles goes through the engine's function and through meshoptimizer's, and both results are
// compared with the input as sorted triangle sets; only then does the chosen one run in the timed
// loop. A small FIFO simulation rates the order before and after. Building a vertex remap is timed
// separately, on meshes from the same generator.
struct Mesh
{
    std::vector<uint32_t> indices;
    uint32_t vertexCount;
};

// size x size quads, two triangles each, in a shuffled triangle order.
Mesh makeGrid(uint32_t size)
{
    std::vector<uint32_t> triangles;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // With size 2 a row has 3 vertices, so the first quad gives 0, 1, 3 and 1, 4, 3: both
            // halves wind the same way and share the edge between 1 and 3.
            const uint32_t v = y * (size + 1) + x;
            triangles.insert(triangles.end(), {v, v + 1, v + size + 1, v + 1, v + size + 2, v + size + 1});
        }
    std::vector<uint32_t> order(triangles.size() / 3);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Whole triangles change places while their corners keep their order. The fixed seed repeats
    // the same shuffle for a given size.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    Mesh mesh{{}, (size + 1) * (size + 1)};
    for (uint32_t t : order)
        mesh.indices.insert(mesh.indices.end(), triangles.begin() + 3 * t, triangles.begin() + 3 * t + 3);
    return mesh;
}

// Instead of a queue, each vertex keeps the number of the miss that brought it in, counted from 1
// so that 0 means not seen yet. A hit leaves that number alone, as a FIFO does. The result is
// misses per triangle, 3 when every index misses.
double acmr(const std::vector<uint32_t>& indices, uint32_t vertexCount)
{
    const uint32_t cacheSize = 32;
    std::vector<uint64_t> insertedAt(vertexCount, 0);
    uint64_t misses = 0;
    for (uint32_t v : indices)
        if (insertedAt[v] == 0 || misses - (insertedAt[v] - 1) >= cacheSize)
            insertedAt[v] = ++misses;
    return static_cast<double>(misses) / static_cast<double>(indices.size() / 3);
}

// A quad holds two triangles and the root is cut down to a whole number: 10000 gives 70, thus 9800
// triangles and 5041 vertices.
uint32_t gridSize(int64_t triangles) { return static_cast<uint32_t>(std::sqrt(static_cast<double>(triangles) / 2)); }

// The triangles as sorted rotations (the lowest index first, winding kept).
template <typename Index>
std::vector<std::array<uint32_t, 3>> triangleSet(const std::vector<Index>& indices)
{
    std::vector<std::array<uint32_t, 3>> set;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::array<uint32_t, 3> t{indices[i], indices[i + 1], indices[i + 2]};
        // Turns 5, 2, 9 into 2, 9, 5. Sorting the three corners instead would hide a flipped
        // winding.
        while (t[0] > t[1] || t[0] > t[2])
            t = {t[1], t[2], t[0]};
        set.push_back(t);
    }
    // Sorting takes the triangle order out of the comparison but keeps repeats, so a doubled or
    // lost triangle still shows.
    std::sort(set.begin(), set.end());
    return set;
}

template <typename Index>
void optimizeEngine(const Mesh& mesh, const std::vector<Index>& in, std::vector<Index>& out)
{
    const uint32_t triangles = static_cast<uint32_t>(in.size() / 3);
    if constexpr (sizeof(Index) == 4)
        GeometryUtil::optimizeVertexCache32(triangles, 0, mesh.vertexCount, in.data(), out.data());
    else
        GeometryUtil::optimizeVertexCache16(triangles, 0, mesh.vertexCount, in.data(), out.data());
}

template <typename Index>
void optimizeMeshopt(const Mesh& mesh, const std::vector<Index>& in, std::vector<Index>& out)
{
    // This call takes the number of indices, where the engine's functions take the number of
    // triangles.
    meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), mesh.vertexCount);
}

template <typename Index, bool Engine>
void runOptimize(benchmark::State& state)
{
    const Mesh mesh = makeGrid(gridSize(state.range(0)));
    const std::vector<Index> in(mesh.indices.begin(), mesh.indices.end());
    std::vector<Index> out(in.size()), other(in.size());
    const auto optimize = Engine ? optimizeEngine<Index> : optimizeMeshopt<Index>;
    // Both orders hold the same triangles.
    optimizeEngine<Index>(mesh, in, out);
    optimizeMeshopt<Index>(mesh, in, other);
    const auto expected = triangleSet(in);
    if (!benchCheck(state, triangleSet(out) == expected && triangleSet(other) == expected,
                    "the reordered triangles differ from the input's"))
        return;
    for (auto _ : state) {
        // The input is const, so each pass starts from the shuffled order and not from an already
        // improved one.
        optimize(mesh, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The timed loop has overwritten the order left by the check, so this is the result of the
    // side being measured.
    const std::vector<uint32_t> result(out.begin(), out.end());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size() / 3));
    state.counters["acmr_in"] = acmr(mesh.indices, mesh.vertexCount);
    state.counters["acmr_out"] = acmr(result, mesh.vertexCount);
}

void BM_OptimizeVertexCache32(benchmark::State& state) { runOptimize<uint32_t, true>(state); }
void BM_OptimizeVertexCache16(benchmark::State& state) { runOptimize<uint16_t, true>(state); }
void BM_MeshoptOptimizeVertexCache32(benchmark::State& state) { runOptimize<uint32_t, false>(state); }
void BM_MeshoptOptimizeVertexCache16(benchmark::State& state) { runOptimize<uint16_t, false>(state); }

void BM_BuildVertexRemap32(benchmark::State& state)
{
    const Mesh mesh = makeGrid(gridSize(state.range(0)));
    std::vector<uint32_t> remap(mesh.vertexCount);
    const uint32_t triangles = static_cast<uint32_t>(mesh.indices.size() / 3);
    for (auto _ : state) {
        GeometryUtil::buildVertexRemap32(triangles, 0, mesh.vertexCount, mesh.indices.data(), remap.data());
        benchmark::DoNotOptimize(remap.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * triangles);
}
} // namespace

BENCHMARK(BM_OptimizeVertexCache32)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The 5041 vertices of this size fit 16-bit indices.
BENCHMARK(BM_OptimizeVertexCache16)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptOptimizeVertexCache32)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptOptimizeVertexCache16)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildVertexRemap32)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
