// The engine's 3D hull (near-point merge, Bullet's hull computer, fan triangulation)
// against the bare Bullet call on the same points, and the 2D hull against sorting alone.
#include "base/math/GeometryUtilHull.h"

#include <LinearMath/btConvexHullComputer.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Points in a ball of radius 10, a dense cloud like a mesh's vertices.
std::vector<float> makePoints(size_t count, int dimensions)
{
    std::vector<float> points;
    // A fixed seed, so both sides of each comparison get identical points.
    uint32_t state = 0x2468ACEu;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map to -1 up to just below 1: 0 gives -1,
        // 8388608 gives 0.
        return static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    while (points.size() < count * static_cast<size_t>(dimensions)) {
        float p[3] = {next(), next(), dimensions == 3 ? next() : 0.0f};
        // Rejects the corners of the cube or square, which keeps the points even inside the ball
        // or disc. For example, (0.8, 0.8, 0) has a squared length of 1.28 and is drawn again.
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 1.0f)
            continue;
        // Whole points are added, so the loop ends at exactly count * dimensions floats.
        for (int k = 0; k < dimensions; ++k)
            points.push_back(p[k] * 10.0f);
    }
    return points;
}

void BM_ConvexHull3D(benchmark::State& state)
{
    const std::vector<float> source = makePoints(static_cast<size_t>(state.range(0)), 3);
    std::vector<float> points;
    for (auto _ : state) {
        // The vector keeps its capacity after the first pass. The Bullet benchmark makes the same
        // copy, so its cost weighs equally on both.
        points = source; // the call compacts its input
        float* vertices = nullptr;
        int32_t* triangles = nullptr;
        uint32_t vertexCount = 0, triangleCount = 0;
        GeometryUtil::computeConvexHull3D(points.data(), static_cast<int32_t>(state.range(0)), vertices, vertexCount,
                                          triangles, triangleCount);
        benchmark::DoNotOptimize(triangles);
        // The hull arrives in arrays made with new[] that the caller owns; freeing them is part of
        // the timed pass.
        delete[] vertices;
        delete[] triangles;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_BulletHullComputer(benchmark::State& state)
{
    const std::vector<float> source = makePoints(static_cast<size_t>(state.range(0)), 3);
    std::vector<float> points;
    for (auto _ : state) {
        points = source;
        btConvexHullComputer computer;
        // The stride is 12 bytes, three packed floats. The two zeros turn off Bullet's shrinking,
        // so the hull passes through the outermost points.
        computer.compute(points.data(), 12, static_cast<int>(state.range(0)), 0.0f, 0.0f);
        benchmark::DoNotOptimize(computer.faces.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ConvexHull2D(benchmark::State& state)
{
    const std::vector<float> points = makePoints(static_cast<size_t>(state.range(0)), 2);
    // Kept across passes, so storage it already holds can be reused.
    std::vector<uint32_t> hull;
    for (auto _ : state) {
        // The stride is 8 bytes, two packed floats. The points are const here, so no fresh copy is
        // needed as in 3D.
        GeometryUtil::computeConvexHull2D(points.data(), 8, static_cast<uint32_t>(state.range(0)), hull);
        benchmark::DoNotOptimize(hull.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The sort by x, then y, that the 2D hull starts with: its lower bound.
void BM_SortPoints2D(benchmark::State& state)
{
    const std::vector<float> points = makePoints(static_cast<size_t>(state.range(0)), 2);
    struct P
    {
        float x, y;
    };
    std::vector<P> sorted(points.size() / 2);
    for (auto _ : state) {
        // Refilled on each pass, since sorting an already sorted array would measure different
        // work. The refill is timed too.
        for (size_t i = 0; i < sorted.size(); ++i)
            sorted[i] = P{points[2 * i], points[2 * i + 1]};
        // Equal x values fall back to y, so (1, 2) comes before (1, 3).
        std::sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
} // namespace

// The engine and Bullet run at the same three sizes, so their rows pair up by argument.
BENCHMARK(BM_ConvexHull3D)->Arg(100)->Arg(10000)->Arg(100000);
BENCHMARK(BM_BulletHullComputer)->Arg(100)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ConvexHull2D)->Arg(8)->Arg(10000);
BENCHMARK(BM_SortPoints2D)->Arg(8)->Arg(10000);
