// The culling world on 10^5 entries: the per-frame refresh of 10^5 moved lights
// (processQueuedUpdates) and point queries on a grid, each against a linear pass over a
// flat array of the same entries (what the work would cost without the grid; the refresh's
// baseline also brings the moved lights' world matrices up to date, as the refresh must, and
// its entries and matrices must be the grid's and the nodes' after the same moves). The refresh
// is also measured against the world-matrix reads of the same moved lights alone: the part
// of its cost that the node's layout sets.
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t EntryCount = 100000;
constexpr float WorldHalf = 1025.0f;

Vector3 randomPosition(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-WorldHalf, WorldHalf);
    return Vector3(d(rng), 0, d(rng));
}

struct LightWorld
{
    std::unique_ptr<TransformGroup> root;
    std::vector<LightSource*> lights;
    std::vector<Vector3> positions;
};

LightWorld& lightWorld()
{
    static LightWorld w = [] {
        LightWorld s;
        CullingWorld::getInstance().setWorldProperties(16, 64, 64, -WorldHalf, -100, -WorldHalf, WorldHalf, 400,
                                                       WorldHalf);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> range(1.0f, 8.0f);
        s.root = std::make_unique<TransformGroup>("root");
        CullingWorld::getInstance().setSceneRoot(s.root.get());
        const float splits[4] = {};
        TransformGroup* group = nullptr;
        for (size_t i = 0; i < EntryCount; ++i) {
            if (i % 1000 == 0) {
                group = new TransformGroup("group");
                s.root->insertChild(group, Node::InvalidIndex);
            }
            auto* light = new LightSource("light", LightSource::Point, Vector3(1, 1, 1), true, true, false, 512, 0, 0,
                                          0, range(rng), 60, 0, 80, 200, false, 1, 1, splits, false);
            group->insertChild(light, Node::InvalidIndex);
            s.positions.push_back(randomPosition(rng));
            light->setTranslation(s.positions.back());
            s.lights.push_back(light);
        }
        CullingWorld::getInstance().processQueuedUpdates();
        return s;
    }();
    return w;
}

// The first count lights moved by a small step within their cells, back and forth.
void nudge(LightWorld& w, size_t count, float& step)
{
    step = step == 0.0f ? 0.01f : 0.0f;
    for (size_t i = 0; i < count; ++i)
        w.lights[i]->setTranslation(w.positions[i] + Vector3(step, 0, step));
}

// Lights nudged within their cells: every entry is rewritten in place.
void BM_ProcessQueuedUpdatesSmallMoves(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    float step = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        nudge(w, w.lights.size(), step);
        state.ResumeTiming();
        CullingWorld::getInstance().processQueuedUpdates();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.lights.size()));
}

// Lights thrown across the world: almost every entry changes its cell.
void BM_ProcessQueuedUpdatesJumps(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    std::mt19937 rng(9);
    for (auto _ : state) {
        state.PauseTiming();
        for (LightSource* light : w.lights)
            light->setTranslation(randomPosition(rng));
        state.ResumeTiming();
        CullingWorld::getInstance().processQueuedUpdates();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.lights.size()));
}

// What a flat refresh starts from: every light's local matrix after either step of the
// small moves, its parent's world matrix, and room for its own world matrix.
struct FlatLights
{
    std::vector<Matrix44> local[2];
    std::vector<Matrix44> parentWorld;
    std::vector<uint32_t> parent;
    std::vector<Matrix44> world;
};

// The light's world matrix brought up to date from its parent's and its moved local matrix,
// as the refresh must do, then its entry rewritten from the world position and range.
void rewriteEntries(LightWorld& w, FlatLights& flat, std::vector<CullingGrid2D::Entry>& entries, int which)
{
    const std::vector<Matrix44>& local = flat.local[which];
    for (size_t i = 0; i < entries.size(); ++i) {
        LightSource* light = w.lights[i];
        MathUtil::multiplyAffineMatrix(flat.world[i], flat.parentWorld[flat.parent[i]], local[i]);
        const Vector3 centre = flat.world[i].getTranslation();
        entries[i] = {light, centre, light->getRange(), light->getEffectiveClipDistance(),
                      light->getEffectiveMinClipDistance(), centre, light->getRange()};
    }
}

// The lights' local matrices after each step, taken from the nodes themselves, and their
// parents' world matrices.
FlatLights flatLights(LightWorld& w)
{
    FlatLights flat;
    float step = 0.0f;
    for (int which = 0; which < 2; ++which) {
        nudge(w, w.lights.size(), step);
        CullingWorld::getInstance().processQueuedUpdates();
        for (LightSource* light : w.lights)
            flat.local[which].push_back(light->getLocalMatrix());
    }
    RawTransformGroup* last = nullptr;
    for (LightSource* light : w.lights) {
        RawTransformGroup* parent = light->getRawParent();
        if (parent != last) {
            parent->updateWorldTransformation();
            flat.parentWorld.push_back(parent->getWorldMatrix());
            last = parent;
        }
        flat.parent.push_back(static_cast<uint32_t>(flat.parentWorld.size() - 1));
    }
    flat.world.resize(w.lights.size());
    return flat;
}

// After the same small moves the flat entries are the grid's.
bool sameEntries(LightWorld& w, FlatLights& flat)
{
    float step = 0.0f;
    nudge(w, w.lights.size(), step);
    CullingWorld::getInstance().processQueuedUpdates();
    std::vector<CullingGrid2D::Entry> entries(w.lights.size());
    rewriteEntries(w, flat, entries, 0);
    const CullingGrid2D& grid = CullingWorld::getInstance().getLightGrid();
    for (size_t i = 0; i < entries.size(); ++i) {
        const CullingGrid2D::Entry* e = grid.findEntry(w.lights[i]);
        const CullingGrid2D::Entry& f = entries[i];
        if (e == nullptr || e->handle != f.handle || !(e->centre == f.centre) || e->radius != f.radius ||
            e->maxDistance != f.maxDistance || e->minDistance != f.minDistance || !(e->refPoint == f.refPoint) ||
            e->extra != f.extra || !(flat.world[i] == w.lights[i]->getWorldMatrix()))
            return false;
    }
    nudge(w, w.lights.size(), step);
    CullingWorld::getInstance().processQueuedUpdates();
    return true;
}

// The least a refresh can do: bring each moved light's world matrix up to date over flat
// arrays in parent-first order and rewrite every entry of a flat array from the world
// position and the node's range.
void BM_LinearEntryRewrite(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    FlatLights flat = flatLights(w);
    if (!benchCheck(state, sameEntries(w, flat), "the flat entries differ from the grid's"))
        return;
    std::vector<CullingGrid2D::Entry> entries(w.lights.size());
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        rewriteEntries(w, flat, entries, which);
        benchmark::DoNotOptimize(entries.data());
        benchmark::DoNotOptimize(flat.world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

// What the node's layout alone costs a refresh after the same small moves: each light's
// world matrix brought up to date through the node and its position and range read, the
// lines fetched ahead as the refresh does, and no grid. The refresh cannot go below it.
void BM_MovedLightsWorldMatrixRead(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    constexpr size_t Ahead = 16;
    float step = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        nudge(w, w.lights.size(), step);
        state.ResumeTiming();
        float sum = 0.0f;
        for (size_t i = 0; i < w.lights.size(); ++i) {
            if (i + Ahead < w.lights.size())
                w.lights[i + Ahead]->prefetchForCulling();
            LightSource* light = w.lights[i];
            light->updateWorldTransformation();
            sum += light->getWorldMatrix().getTranslation().x + light->getRange();
        }
        benchmark::DoNotOptimize(sum);
    }
    // The moves queued every light: the next benchmark must not inherit the queue.
    CullingWorld::getInstance().processQueuedUpdates();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.lights.size()));
}

// Small moves of the first n lights of the world, at a count and twice it.
void BM_CullingRefreshGrowth(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    const size_t count = static_cast<size_t>(state.range(0));
    float step = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        nudge(w, count, step);
        state.ResumeTiming();
        CullingWorld::getInstance().processQueuedUpdates();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct QueryWorld
{
    CullingGrid2D grid;
    std::vector<CullingGrid2D::CullingEntity> owners;
    std::vector<CullingGrid2D::Entry> flat;
    std::vector<Vector3> points;
};

QueryWorld& queryWorld(uint32_t size)
{
    static std::vector<std::unique_ptr<QueryWorld>> worlds(CullingGrid2D::MaxSize + 1);
    std::unique_ptr<QueryWorld>& w = worlds[size];
    if (w)
        return *w;
    w = std::make_unique<QueryWorld>();
    w->grid.setWorldProperties(size, -WorldHalf, -100, -WorldHalf, WorldHalf, 400, WorldHalf);
    w->owners.resize(EntryCount);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> radius(1.0f, 30.0f);
    for (auto& owner : w->owners) {
        const BoundingSphere sphere(randomPosition(rng), radius(rng));
        w->grid.addEntity(&owner, &sphere, sphere.getCenter(), false, sphere.getRadius(), 1000, 0);
        w->flat.push_back(*w->grid.findEntry(&owner));
    }
    for (int i = 0; i < 1024; ++i)
        w->points.push_back(randomPosition(rng));
    return *w;
}

void BM_GridPointQuery(benchmark::State& state)
{
    QueryWorld& w = queryWorld(static_cast<uint32_t>(state.range(0)));
    CullingGrid2D::QueryResult results[64];
    size_t i = 0;
    for (auto _ : state) {
        const Vector3& p = w.points[i++ & 1023];
        benchmark::DoNotOptimize(w.grid.queryEntitiesAtPoint(p, results, 64, 1.0f, 0.0f));
    }
    state.SetItemsProcessed(state.iterations());
}

// Every entry tested with the same rule, in one flat array.
void BM_LinearScanPointQuery(benchmark::State& state)
{
    QueryWorld& w = queryWorld(1);
    CullingGrid2D::QueryResult results[64];
    size_t i = 0;
    for (auto _ : state) {
        const Vector3& p = w.points[i++ & 1023];
        uint32_t hits = 0;
        for (const CullingGrid2D::Entry& e : w.flat) {
            if (!((p - e.centre).lengthSquared() <= e.radius * e.radius))
                continue;
            if (hits < 64)
                results[hits] = {e.handle, 0.0f};
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_ProcessQueuedUpdatesSmallMoves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessQueuedUpdatesJumps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearEntryRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovedLightsWorldMatrixRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullingRefreshGrowth)->Arg(EntryCount / 4)->Arg(EntryCount / 2)->Arg(EntryCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPointQuery)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScanPointQuery)->Unit(benchmark::kMicrosecond);
