// Triangle reordering for the vertex cache on grid meshes of about 10k and 100k triangles
// given in shuffled order, against keeping the input order (a copy of the index list).
// The counters give the average cache miss ratio of a 32-entry FIFO cache before and after.
#include "base/math/GeometryUtilVertexCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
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
            const uint32_t v = y * (size + 1) + x;
            triangles.insert(triangles.end(), {v, v + 1, v + size + 1, v + 1, v + size + 2, v + size + 1});
        }
    std::vector<uint32_t> order(triangles.size() / 3);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    Mesh mesh{{}, (size + 1) * (size + 1)};
    for (uint32_t t : order)
        mesh.indices.insert(mesh.indices.end(), triangles.begin() + 3 * t, triangles.begin() + 3 * t + 3);
    return mesh;
}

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

uint32_t gridSize(int64_t triangles) { return static_cast<uint32_t>(std::sqrt(static_cast<double>(triangles) / 2)); }

void BM_OptimizeVertexCache32(benchmark::State& state)
{
    const Mesh mesh = makeGrid(gridSize(state.range(0)));
    std::vector<uint32_t> out(mesh.indices.size());
    const uint32_t triangles = static_cast<uint32_t>(mesh.indices.size() / 3);
    for (auto _ : state) {
        GeometryUtil::optimizeVertexCache32(triangles, 0, mesh.vertexCount, mesh.indices.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * triangles);
    state.counters["acmr_in"] = acmr(mesh.indices, mesh.vertexCount);
    state.counters["acmr_out"] = acmr(out, mesh.vertexCount);
}

void BM_OptimizeVertexCache16(benchmark::State& state)
{
    const Mesh mesh = makeGrid(gridSize(state.range(0)));
    const std::vector<uint16_t> in(mesh.indices.begin(), mesh.indices.end());
    std::vector<uint16_t> out(in.size());
    const uint32_t triangles = static_cast<uint32_t>(in.size() / 3);
    for (auto _ : state) {
        GeometryUtil::optimizeVertexCache16(triangles, 0, mesh.vertexCount, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * triangles);
}

// Keeping the input order: the cost of handing the list on unchanged.
void BM_InputOrderCopy(benchmark::State& state)
{
    const Mesh mesh = makeGrid(gridSize(state.range(0)));
    std::vector<uint32_t> out(mesh.indices.size());
    for (auto _ : state) {
        std::memcpy(out.data(), mesh.indices.data(), out.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size() / 3));
    state.counters["acmr_in"] = acmr(mesh.indices, mesh.vertexCount);
}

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
BENCHMARK(BM_OptimizeVertexCache16)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputOrderCopy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildVertexRemap32)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
