// One view's per-frame work over 10,000 shapes: the in-place culling-grid walk, the draw
// items of the hits, their state sort and the instanced runs, against std::sort of the
// same number of 64-bit keys alone (the least a renderer that sorts draws must spend). The
// argument is the number of distinct states: 16 programs, or a geometry per shape, where
// nothing instances and every item is a state of its own.
#include "base/math/BoundingSphere.h"
#include "base/math/Frustum.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/VisibilityLists.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t ShapeCount = 10000;
constexpr size_t ShaderCount = 16;

struct Scene
{
    CullingGrid2D grid;
    std::vector<CullingGrid2D::CullingEntity> entities{ShapeCount};
    std::vector<std::unique_ptr<MaterialShader>> shaders;
    // Stand-ins whose addresses tell the shapes' geometries apart.
    std::vector<char> geometries = std::vector<char>(ShapeCount);
    std::vector<uint64_t> keys;
    Frustum everything;
};

Scene& scene()
{
    static Scene s = [] {
        Scene made;
        made.grid.setWorldProperties(64, -1000, -50, -1000, 1000, 50, 1000);
        // As CullingWorld's shape grid.
        made.grid.keepHeightRanges(true);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> coordinate(-990.0f, 990.0f);
        for (size_t i = 0; i < ShapeCount; ++i) {
            const Vector3 at(coordinate(rng), 0.0f, coordinate(rng));
            const BoundingSphere sphere(at, 2.0f);
            made.grid.addEntity(&made.entities[i], &sphere, at, false, 2.0f, 5000.0f, 0.0f);
            made.keys.push_back(rng() | (uint64_t(rng()) << 32));
        }
        for (size_t i = 0; i < ShaderCount; ++i)
            made.shaders.push_back(std::make_unique<MaterialShader>(nullptr, MaterialShaderKey(i, 0), nullptr,
                                                                    nullptr, 0, nullptr));
        // A box holding the whole world: every shape is visible, the worst case.
        Matrix44 m;
        m.m[0] = 1.0f / 1100.0f;
        m.m[5] = 1.0f / 100.0f;
        m.m[10] = 1.0f / 1100.0f;
        made.everything.setFromMatrix(m);
        return made;
    }();
    return s;
}

void BM_RenderQueueCullSortInstance(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<CullingGrid2D::QueryResult> hits(ShapeCount);
    std::vector<RenderQueueItem> items;
    items.reserve(ShapeCount);
    MaterialShader* instanced = s.shaders[0].get();
    for (auto _ : state) {
        const uint32_t count = VisibilityLists::queryGrid(s.grid, &s.everything, Vector3(), hits.data(),
                                                          static_cast<uint32_t>(hits.size()), 1.0f, 1.0f);
        items.clear();
        for (uint32_t i = 0; i < count; ++i) {
            RenderQueueItem item;
            const size_t index = static_cast<size_t>(static_cast<CullingGrid2D::CullingEntity*>(hits[i].handle) -
                                                     s.entities.data());
            item.shader = s.shaders[index % ShaderCount].get();
            if (state.range(0) > int64_t(ShaderCount))
                item.geometry = reinterpret_cast<Geometry*>(&s.geometries[index]);
            item.distance = hits[i].distanceSquared;
            item.itemFlags = RenderQueueItem::FlagInstancable;
            items.push_back(item);
        }
        RenderQueue::sortItems(items, false);
        RenderQueue::buildInstanceRuns(items, [instanced](const RenderQueueItem&) { return instanced; });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ShapeCount));
}

void BM_RawSortKeys(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<uint64_t> keys;
    for (auto _ : state) {
        keys = s.keys;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ShapeCount));
}
} // namespace

BENCHMARK(BM_RenderQueueCullSortInstance)->Arg(ShaderCount)->Arg(ShapeCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSortKeys)->Unit(benchmark::kMicrosecond);

namespace
{
// The cell walk alone, the first step of the frame above.
void BM_RenderQueueCullOnly(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<CullingGrid2D::QueryResult> hits(ShapeCount);
    for (auto _ : state)
        benchmark::DoNotOptimize(VisibilityLists::queryGrid(s.grid, &s.everything, Vector3(), hits.data(),
                                                            static_cast<uint32_t>(hits.size()), 1.0f, 1.0f));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ShapeCount));
}
} // namespace

BENCHMARK(BM_RenderQueueCullOnly)->Unit(benchmark::kMicrosecond);
