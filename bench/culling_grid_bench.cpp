// The culling world on 10^5 entries: the per-frame refresh of 10^5 moved lights
// (processQueuedUpdates) and point queries on a grid, each against a linear pass over a
// flat array of the same entries (what the work would cost without the grid; the refresh's
// baseline also brings the moved lights' world matrices up to date, as the refresh must, and
// its entries and matrices must be the grid's and the nodes' after the same moves). Lights
// that jump between cells are measured against a plain grid of the same cells over flat
// arrays, rebuilt with each entry in the same cell. The refresh is also measured against the
// world-matrix reads of the same moved lights alone: the part of its cost that the node's
// layout sets.
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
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

// The lights' parents' world matrices, each light's index into them, and room for the
// lights' own world matrices.
void takeParents(LightWorld& w, FlatLights& flat)
{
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
    takeParents(w, flat);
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

// A plain grid of the culling grid's cells over flat arrays, rebuilt whole as every light
// jumps: each light's entry and cell worked out in order, the cells' counts summed into
// their starts, then every entry copied to its cell's next slot. An entry goes to the
// smallest cell that holds its sphere's square footprint, as in the culling grid.
class FlatGrid
{
public:
    FlatGrid(const CullingGrid2D& grid, size_t lights)
        : m_size(grid.getSize()), m_levels(grid.getLevels()), m_minX(grid.getMinX()), m_minZ(grid.getMinZ()),
          m_perUnitX(static_cast<float>(m_size) / (grid.getMaxX() - grid.getMinX())),
          m_perUnitZ(static_cast<float>(m_size) / (grid.getMaxZ() - grid.getMinZ())), m_cellOf(lights),
          m_staged(lights), m_entries(lights)
    {
        for (uint32_t level = 0; level < m_levels; ++level) {
            m_levelStart.push_back(static_cast<uint32_t>(m_locations.size()));
            for (uint32_t z = 0; z < (1u << level); ++z)
                for (uint32_t x = 0; x < (1u << level); ++x)
                    m_locations.push_back({level, x, z});
        }
        m_first.resize(m_locations.size() + 1);
        m_next.resize(m_locations.size());
    }

    // Each light's world matrix brought up to date from its parent's and its local matrix,
    // then its entry written into the cell its sphere belongs to.
    void rebuild(LightWorld& w, FlatLights& flat, int which)
    {
        const std::vector<Matrix44>& local = flat.local[which];
        std::fill(m_first.begin(), m_first.end(), 0u);
        for (size_t i = 0; i < w.lights.size(); ++i) {
            LightSource* light = w.lights[i];
            MathUtil::multiplyAffineMatrix(flat.world[i], flat.parentWorld[flat.parent[i]], local[i]);
            const Vector3 centre = flat.world[i].getTranslation();
            const float range = light->getRange();
            m_staged[i] = {light, centre, range, light->getEffectiveClipDistance(),
                           light->getEffectiveMinClipDistance(), centre, range};
            const uint32_t cell = cellOf(centre, range);
            m_cellOf[i] = cell;
            ++m_first[cell + 1];
        }
        for (size_t cell = 0; cell < m_next.size(); ++cell) {
            m_first[cell + 1] += m_first[cell];
            m_next[cell] = m_first[cell];
        }
        for (size_t i = 0; i < w.lights.size(); ++i)
            m_entries[m_next[m_cellOf[i]]++] = m_staged[i];
    }

    size_t cellCount() const { return m_locations.size(); }
    const CullingGrid2D::CellLocation& location(uint32_t cell) const { return m_locations[cell]; }
    uint32_t entryCount(uint32_t cell) const { return m_first[cell + 1] - m_first[cell]; }
    uint32_t cellOfLight(uint32_t i) const { return m_cellOf[i]; }
    // The entry of an owner in its cell, null when the cell has none.
    const CullingGrid2D::Entry* findEntry(uint32_t cell, const CullingGrid2D::CullingEntity* owner) const
    {
        for (uint32_t slot = m_first[cell]; slot < m_first[cell + 1]; ++slot)
            if (m_entries[slot].handle == owner)
                return &m_entries[slot];
        return nullptr;
    }

private:
    uint32_t toCell(float offset, float perUnit) const
    {
        const float cell = offset * perUnit;
        if (!(cell > 0.0f))
            return 0;
        if (cell >= static_cast<float>(m_size))
            return m_size - 1;
        return static_cast<uint32_t>(cell);
    }
    uint32_t cellOf(const Vector3& centre, float radius) const
    {
        const uint32_t x0 = toCell(centre.x - radius - m_minX, m_perUnitX);
        const uint32_t x1 = toCell(centre.x + radius - m_minX, m_perUnitX);
        const uint32_t z0 = toCell(centre.z - radius - m_minZ, m_perUnitZ);
        const uint32_t z1 = toCell(centre.z + radius - m_minZ, m_perUnitZ);
        // The level where the footprint's corners first share a cell.
        const uint32_t up = static_cast<uint32_t>(std::bit_width(std::max(x0 ^ x1, z0 ^ z1)));
        const uint32_t level = m_levels - 1 - up;
        return m_levelStart[level] + ((z0 >> up) << level) + (x0 >> up);
    }

    uint32_t m_size;
    uint32_t m_levels;
    float m_minX;
    float m_minZ;
    float m_perUnitX;
    float m_perUnitZ;
    std::vector<uint32_t> m_levelStart;
    std::vector<CullingGrid2D::CellLocation> m_locations;
    // Each cell's first slot in m_entries, and one past the last cell's last.
    std::vector<uint32_t> m_first;
    std::vector<uint32_t> m_next;
    std::vector<uint32_t> m_cellOf;
    std::vector<CullingGrid2D::Entry> m_staged;
    std::vector<CullingGrid2D::Entry> m_entries;
};

// The lights thrown to two sets of random positions (kept in positions), the local matrices
// of each taken from the nodes themselves, and the parents' world matrices.
FlatLights jumpingLights(LightWorld& w, std::vector<Vector3> (&positions)[2])
{
    FlatLights flat;
    std::mt19937 rng(11);
    for (int which = 0; which < 2; ++which) {
        for (LightSource* light : w.lights) {
            positions[which].push_back(randomPosition(rng));
            light->setTranslation(positions[which].back());
        }
        CullingWorld::getInstance().processQueuedUpdates();
        for (LightSource* light : w.lights)
            flat.local[which].push_back(light->getLocalMatrix());
    }
    takeParents(w, flat);
    return flat;
}

// After the same jumps every light's entry lies in the same cell of both grids with the
// same fields, every cell holds as many entries in both, and the world matrices are the
// nodes'. The lights are left at the first set's positions.
bool sameCellsAfterJumps(LightWorld& w, FlatLights& flat, const std::vector<Vector3> (&positions)[2],
                         FlatGrid& plain)
{
    const CullingGrid2D& grid = CullingWorld::getInstance().getLightGrid();
    if (plain.cellCount() != grid.getCellCount())
        return false;
    for (int which : {1, 0}) {
        for (size_t i = 0; i < w.lights.size(); ++i)
            w.lights[i]->setTranslation(positions[which][i]);
        CullingWorld::getInstance().processQueuedUpdates();
    }
    plain.rebuild(w, flat, 0);
    for (uint32_t i = 0; i < w.lights.size(); ++i) {
        const CullingGrid2D::Entry* e = grid.findEntry(w.lights[i]);
        const uint32_t cellIndex = plain.cellOfLight(i);
        const CullingGrid2D::Entry* f = plain.findEntry(cellIndex, w.lights[i]);
        const CullingGrid2D::Cell& cell = grid.getCell(grid.getCellIndex(plain.location(cellIndex)));
        if (e == nullptr || f == nullptr || e < cell.entries || e >= cell.entries + cell.count ||
            e->handle != f->handle || !(e->centre == f->centre) || e->radius != f->radius ||
            e->maxDistance != f->maxDistance || e->minDistance != f->minDistance || !(e->refPoint == f->refPoint) ||
            e->extra != f->extra || !(e->record == f->record) || !(flat.world[i] == w.lights[i]->getWorldMatrix()))
            return false;
    }
    for (uint32_t cell = 0; cell < plain.cellCount(); ++cell)
        if (grid.getCell(grid.getCellIndex(plain.location(cell))).count != plain.entryCount(cell))
            return false;
    return true;
}

// The least a refresh of jumping lights can do: bring each light's world matrix up to date
// over flat arrays and give its entry its new cell in a plain grid of the same cells.
void BM_FlatGridJumps(benchmark::State& state)
{
    LightWorld& w = lightWorld();
    std::vector<Vector3> positions[2];
    FlatLights flat = jumpingLights(w, positions);
    FlatGrid plain(CullingWorld::getInstance().getLightGrid(), w.lights.size());
    if (!benchCheck(state, sameCellsAfterJumps(w, flat, positions, plain),
                    "the plain grid's cells differ from the grid's"))
        return;
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        plain.rebuild(w, flat, which);
        benchmark::DoNotOptimize(flat.world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.lights.size()));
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
BENCHMARK(BM_FlatGridJumps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovedLightsWorldMatrixRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullingRefreshGrowth)->Arg(EntryCount / 4)->Arg(EntryCount / 2)->Arg(EntryCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPointQuery)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScanPointQuery)->Unit(benchmark::kMicrosecond);
