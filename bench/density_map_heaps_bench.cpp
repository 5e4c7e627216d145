// Heaps of loose material: 1000 levels dropped at one position with a radius of 7 pixels, and
// a 100-pixel line of 2000 levels, on a 1024 map over a 1025-sample terrain (one unit per
// pixel), against a plain breadth-first flood of the same window for every level, written
// back the same way. Each drop lands on fresh ground; the map is cleared, untimed, when
// every spot has been used.
#include "BenchCheck.h"
#include "BenchHeightField.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/DensityMapHeightGrid.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr uint32_t Side = 1024;
// Types in channels 0-2, levels in 3-12 (maxLevel 1023, one level 1/64 unit).
constexpr uint32_t HeightFirst = 3;
constexpr uint32_t HeightChannels = 10;
constexpr uint32_t MaxLevel = 1023;
constexpr float Level = 1.0f / 64.0f;
// World units to subtract from a pixel coordinate: with one unit per pixel, pixel 100 lies at
// world coordinate -412.
constexpr float Origin = 512.0f;
// Spots 24 pixels apart leave every heap its own ground.
constexpr uint32_t Spacing = 24;
// 1024 / 24 - 1 = 41 rows. The last one is at y = 41 * 24 = 984, so a heap of radius 7 around it
// stays inside the map.
constexpr uint32_t Rows = Side / Spacing - 1;
// Slope 2.3 levels per pixel: 2 straight, 3 diagonally.
constexpr float MaxSlope = 2.3f;

// One complete set-up for either side of the comparison. The layer is built on the map and the
// terrain, and the updater on the layer, so they are created in that order and taken down in
// reverse.
struct Field
{
    Field()
    {
        DensityMapDesc desc;
        desc.numChannels = HeightFirst + HeightChannels;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        // Held by a raw pointer: the reference added here is the one the destructor gives back
        // through the ResourceManager.
        map = new DensityMap("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        map->create(Side, Side, false);
        terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        std::vector<uint16_t> samples(size_t(Side + 1) * (Side + 1), 0);
        // Both steps must succeed for ok to become true. The constructor does not stop on failure,
        // so a user of the field has to look at ok, as checked() does.
        ok = loadBenchHeightField(terrain->getTerrain(), samples, Side + 1, 100.0f, 1.0f) &&
             static_cast<BaseTerrain&>(terrain->getTerrain()).applyHeightMap(true, false);
        TerrainDetailLayerDesc layerDesc;
        layerDesc.cellSize = 32.0f;
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = desc.numChannels;
        layerDesc.heightFirstChannel = HeightFirst;
        layerDesc.heightNumChannels = HeightChannels;
        // 1023 / 64 = 15.984375 units, so the highest value the ten height channels can hold
        // stands for the layer's full height.
        layerDesc.maxHeight = float(MaxLevel) * Level;
        layer = std::make_unique<TerrainLayerTransformGroup>("heaps", layerDesc, terrain.get(), true, nullptr);
        updater = std::make_unique<DensityMapHeightUpdater>("updater", layer.get(), 0, 3);
        // tan(a) x levelsPerUnit (64) x 1 x 1024 / 1024 = 2.3.
        updater->setHeightTypeProperties(1, 1, std::atan(MaxSlope / 64.0f), 0, 0, 0, 0);
    }
    ~Field()
    {
        // The updater was given a pointer to the layer, and the layer pointers to the terrain and
        // the map. Both go before the map's reference is released; the terrain follows as a member
        // after this body.
        updater.reset();
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
    }
    void clear()
    {
        // Covers all 13 channels, so the type left by a heap is removed together with its level.
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, HeightFirst + HeightChannels, 0);
    }
    // The next spot of a grid with columns stepX apart, on ground cleared when the grid
    // starts again.
    std::pair<uint32_t, uint32_t> spot(benchmark::State& state, uint32_t stepX)
    {
        // Drops with stepX 24 get 976 / 24 = 40 columns and 1640 spots; lines with stepX 124 get 7
        // columns and 287 spots. One field must keep to one stepX, since next counts spots of that
        // grid only.
        const uint32_t columns = (Side - 2 * Spacing) / stepX;
        if (next == columns * Rows) {
            state.PauseTiming();
            clear();
            next = 0;
            state.ResumeTiming();
        }
        const uint32_t k = next++;
        // With 40 columns, k = 41 gives x = 24 + 1 * 24 = 48 and y = (1 + 1) * 24 = 48.
        return {Spacing + (k % columns) * stepX, (1 + k / columns) * Spacing};
    }
    std::vector<uint32_t> texels() const
    {
        // Whole texels are copied, so comparing two results covers the types as well as the
        // levels.
        std::vector<uint32_t> out(size_t(Side) * Side);
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                out[size_t(y) * Side + x] = map->getStore()->readTexel(x, y);
        return out;
    }

    DensityMap* map = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<DensityMapHeightUpdater> updater;
    uint32_t next = 0;
    bool ok = false;
};

// The plain flood: the window's levels in ints, a fresh deque and visited list per level, the
// level on the first cell whose eight neighbours allow it.
class PlainFlood
{
public:
    // The window carries a border one cell wide. Its levels are read so that every inner cell has
    // eight neighbours to test, but it takes no material itself. Cells off the map are blocked and
    // keep level 0, which still counts in the slope test of the cells beside them.
    PlainFlood(DensityMap& map, int32_t left, int32_t top, int32_t w, int32_t h)
        : m_map(map), m_left(left), m_top(top), m_w(w), m_h(h), m_level(size_t(w) * h, 0),
          m_blocked(size_t(w) * h, false), m_changed(size_t(w) * h, false)
    {
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = 0; i < w; ++i) {
                const int32_t x = left + i, y = top + j;
                if (x < 0 || y < 0 || x >= int32_t(Side) || y >= int32_t(Side))
                    m_blocked[at(i, j)] = true;
                else
                    m_level[at(i, j)] = int32_t(ChunkedBitSquare::readChannels(
                        map.getStore(), uint32_t(x), uint32_t(y), HeightFirst, HeightChannels));
            }
        }
    }
    // Places a single level and returns whether it found room. The search runs breadth-first from
    // the start and only steps to strictly lower cells, so material spills downhill and the
    // nearest fitting cell in queue order gets it.
    bool add(int32_t sx, int32_t sy, int32_t straight, int32_t diagonal)
    {
        // The four straight neighbours come first because the slope test tells them from the
        // diagonals by k < 4. The order also decides which of several equally near cells is filled
        // first, and so the texels that are compared.
        static const int32_t nx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
        static const int32_t ny[8] = {0, 0, 1, -1, 1, -1, 1, -1};
        std::vector<bool> seen(m_level.size(), false);
        std::deque<std::pair<int32_t, int32_t>> queue;
        if (!inner(sx, sy) || m_blocked[at(sx, sy)])
            return false;
        queue.emplace_back(sx, sy);
        seen[at(sx, sy)] = true;
        while (!queue.empty()) {
            const auto [x, y] = queue.front();
            queue.pop_front();
            const int32_t e = m_level[at(x, y)];
            bool fits = e < int32_t(MaxLevel);
            // Tests the cell as if already raised to e + 1. With limits 2 and 3 on flat ground, a
            // cell at 1 may rise to 2, as its neighbours need at least 0. At 2 it would need
            // straight neighbours of at least 1, so the third level goes to the neighbour at x +
            // 1.
            for (int k = 0; k < 8 && fits; ++k)
                fits = m_level[at(x + nx[k], y + ny[k])] >= e + 1 - (k < 4 ? straight : diagonal);
            if (fits) {
                ++m_level[at(x, y)];
                m_changed[at(x, y)] = true;
                return true;
            }
            for (int k = 0; k < 8; ++k) {
                const int32_t a = x + nx[k], b = y + ny[k];
                // The inner test also keeps the neighbour reads above within the arrays: only
                // cells with a full ring around them enter the queue.
                if (!inner(a, b) || seen[at(a, b)] || m_blocked[at(a, b)] || m_level[at(a, b)] > e - 1)
                    continue;
                seen[at(a, b)] = true;
                queue.emplace_back(a, b);
            }
        }
        // The queue ran dry with no level changed, so another call with the same arguments would
        // fail too.
        return false;
    }
    void writeBack(uint32_t heightType)
    {
        for (int32_t j = 1; j + 1 < m_h; ++j)
            for (int32_t i = 1; i + 1 < m_w; ++i)
                if (m_changed[at(i, j)]) {
                    // Window cell back to map pixel. The conversion cannot go negative, because
                    // only changed cells get here and blocked ones are never raised.
                    const uint32_t x = uint32_t(m_left + i), y = uint32_t(m_top + j);
                    ChunkedBitSquare::writeValue(m_map.getStore(), x, y, 0, 3, heightType);
                    ChunkedBitSquare::writeValue(m_map.getStore(), x, y, HeightFirst, HeightChannels,
                                                 uint32_t(m_level[at(i, j)]));
                }
        // Reports the inner part of the window once for all cells. The bounds are clamped to the
        // map first, since a window near the edge can begin at a negative coordinate.
        m_map.notifyChanged(uint32_t(std::max(m_left + 1, 0)), uint32_t(std::max(m_top + 1, 0)),
                            uint32_t(std::min<int32_t>(m_left + m_w - 1, Side)),
                            uint32_t(std::min<int32_t>(m_top + m_h - 1, Side)), 0, m_map.getNumChannels(),
                            0xFFFFFFFFu, 1, 0, 1);
    }

private:
    // Row by row, without a range check: callers must pass cells of the window.
    size_t at(int32_t i, int32_t j) const { return size_t(j) * size_t(m_w) + size_t(i); }
    bool inner(int32_t i, int32_t j) const { return i > 0 && j > 0 && i < m_w - 1 && j < m_h - 1; }

    DensityMap& m_map;
    int32_t m_left, m_top, m_w, m_h;
    std::vector<int32_t> m_level;
    std::vector<bool> m_blocked;
    std::vector<bool> m_changed;
};

// Limits for the plain flood. The engine gets its slope through the updater instead, but both
// derive from MaxSlope and must keep doing so for the texels to match.
const DensityMapHeightGrid::SlopeParams Slopes =
    DensityMapHeightGrid::slopeParams(MaxSlope, DensityMapHeightGrid::SlopeMode::Add);

uint32_t plainDrop(DensityMap& map, uint32_t px, uint32_t py, uint32_t levels)
{
    const int32_t r = 7;
    // For radius 7 the window is 17 cells wide: 15 that can take material plus the border. The
    // drop position is its centre cell, (8, 8).
    PlainFlood flood(map, int32_t(px) - r - 1, int32_t(py) - r - 1, 2 * r + 3, 2 * r + 3);
    uint32_t moved = 0;
    // Every level starts at the same cell, so the first failure means that the heap is full and
    // the rest is left over.
    while (moved < levels && flood.add(r + 1, r + 1, Slopes.slopeStraight, Slopes.slopeDiagonal))
        ++moved;
    if (moved != 0)
        flood.writeBack(1);
    return moved;
}

float engineDrop(Field& f, uint32_t px, uint32_t py, uint32_t levels)
{
    // The amount is passed as a height: 1000 levels are 1000 / 64 = 15.625 units. The result is in
    // units too, unlike the level count of plainDrop.
    return f.updater->addHeightAtWorldPos(1, false, {}, true, float(px) - Origin, 0, float(py) - Origin,
                                          float(levels) * Level, 0.0f, 7.0f);
}

// A line along a row from the spot's x to 100 pixels further, radius 3.
constexpr uint32_t LineLength = 100;
constexpr int32_t LineRadius = 3;

uint32_t plainLine(DensityMap& map, uint32_t px, uint32_t py, uint32_t levels)
{
    const float ax = float(px) + 0.5f, ay = float(py) + 0.5f, bx = ax + float(LineLength - 1), by = ay;
    // For px = 100 and py = 300 the line runs from x = 100.5 to 199.5, left is 96 and w is 199 + 3
    // - 96 + 2 = 108. The inner cells are then x 97 to 202, three pixels beyond each end; h is 9
    // in the same way.
    const int32_t left = int32_t(ax) - LineRadius - 1, top = int32_t(ay) - LineRadius - 1;
    const int32_t w = int32_t(bx) + LineRadius - left + 2, h = int32_t(by) + LineRadius - top + 2;
    PlainFlood flood(map, left, top, w, h);
    uint32_t moved = 0;
    bool any = true;
    // Each pass offers one level to every pixel walked, so the heap grows evenly along the line.
    // It ends when all levels are placed or when a whole pass places none.
    while (moved < levels && any) {
        any = false;
        DensityMapHeightGrid::walk(ax, ay, bx, by, [&](int32_t x, int32_t y) {
            if (flood.add(x - left, y - top, Slopes.slopeStraight, Slopes.slopeDiagonal)) {
                ++moved;
                any = true;
            }
            return moved < levels;
        });
    }
    if (moved != 0)
        flood.writeBack(1);
    return moved;
}

float engineLine(Field& f, uint32_t px, uint32_t py, uint32_t levels)
{
    // A fresh zero for every call, so no line continues from where an earlier one stopped.
    uint32_t start = 0;
    const float ax = float(px) + 0.5f - Origin, az = float(py) + 0.5f - Origin;
    return f.updater->addHeightAtWorldLine(1, false, {}, start, true, ax, 0, az, ax + float(LineLength - 1), 0, az,
                                           float(levels) * Level, 0.0f, float(LineRadius));
}

// The engine and the plain flood leave the same texels after one drop and one line.
bool checked(benchmark::State& state)
{
    // A static local: the comparison runs on the first call only, and later benchmarks reuse its
    // result.
    static const bool same = [] {
        Field engine, plain;
        if (!engine.ok || !plain.ok)
            return false;
        const float dropped = engineDrop(engine, 100, 100, 1000);
        const uint32_t plainDropped = plainDrop(*plain.map, 100, 100, 1000);
        // 200 rows below the drop, so the two heaps do not touch. Both sides do the drop first and
        // the line second.
        const float lined = engineLine(engine, 100, 300, 2000);
        const uint32_t plainLined = plainLine(*plain.map, 100, 300, 2000);
        // Exact float comparison works here: multiples of 1/64 such as 15.625 and 31.25 have exact
        // binary representations.
        return dropped == 1000 * Level && plainDropped == 1000 && lined == 2000 * Level && plainLined == 2000 &&
               engine.texels() == plain.texels();
    }();
    return benchCheck(state, same, "heaps differ from the plain flood");
}

void BM_HeapDrop(benchmark::State& state)
{
    if (!checked(state))
        return;
    // Built before the loop, so the set-up is not part of the measured time.
    Field f;
    const auto levels = uint32_t(state.range(0));
    for (auto _ : state) {
        const auto [x, y] = f.spot(state, Spacing);
        benchmark::DoNotOptimize(engineDrop(f, x, y, levels));
    }
}
BENCHMARK(BM_HeapDrop)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HeapDropGrowth(benchmark::State& state)
{
    Field f;
    const auto levels = uint32_t(state.range(0));
    for (auto _ : state) {
        const auto [x, y] = f.spot(state, Spacing);
        benchmark::DoNotOptimize(engineDrop(f, x, y, levels));
    }
}
// Twice the levels in the second run, to show how the time grows with the amount.
BENCHMARK(BM_HeapDropGrowth)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlainFloodDrop(benchmark::State& state)
{
    if (!checked(state))
        return;
    Field f;
    const auto levels = uint32_t(state.range(0));
    for (auto _ : state) {
        const auto [x, y] = f.spot(state, Spacing);
        // The time includes reading the window and writing it back, not just the flood.
        benchmark::DoNotOptimize(plainDrop(*f.map, x, y, levels));
    }
}
BENCHMARK(BM_PlainFloodDrop)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HeapLine(benchmark::State& state)
{
    if (!checked(state))
        return;
    Field f;
    const auto levels = uint32_t(state.range(0));
    for (auto _ : state) {
        // 124 pixels from spot to spot: a line from x = 24 reaches 126 with its radius, and the
        // next one starts at 148 and reaches back to 145.
        const auto [x, y] = f.spot(state, LineLength + Spacing);
        benchmark::DoNotOptimize(engineLine(f, x, y, levels));
    }
}
BENCHMARK(BM_HeapLine)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PlainFloodLine(benchmark::State& state)
{
    if (!checked(state))
        return;
    Field f;
    const auto levels = uint32_t(state.range(0));
    for (auto _ : state) {
        const auto [x, y] = f.spot(state, LineLength + Spacing);
        benchmark::DoNotOptimize(plainLine(*f.map, x, y, levels));
    }
}
BENCHMARK(BM_PlainFloodLine)->Arg(2000)->Unit(benchmark::kMillisecond);
} // namespace
