/*
 * Exercises a height window: a rectangular working copy of a density map on which material is
 * added or removed one level at a time. A test fills the window from the map and the collision
 * bits, optionally sets a cap or marks an area, edits cells through addLevel and removeLevel, and
 * may then write the result back, which the map's listener records. Small hand-computed cases come
 * first. The random tests build on one another: fresh searches are checked against a plain
 * breadth-first reference, then resumed searches are checked against fresh ones. The seed passed
 * to an edit is in window cells, not map pixels.
 */
#include "engine/terrain/DensityMapHeightWindow.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceTypeId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Slopes = DensityMapHeightGrid::SlopeParams;
using W = DensityMapHeightWindow;

// Types in channels 0-2, levels in channels 3-8 (maxLevel 63).
constexpr DensityMapHeightChannels Channels{3, 6, 0, 3};
// The highest value six level channels can hold, 2^6 - 1.
constexpr uint32_t MaxLevel = 63;
constexpr uint32_t Side = 32;

// Half-open pixel rectangle: x1 and y1 lie one past the last pixel, so {0, 5, 1, 6} is the single
// pixel (0, 5).
struct Rect
{
    uint32_t x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};

// Records the announced rectangles in order, so a test can check both how often the map was
// announced as changed and where.
struct Listener : DensityMap::DirtyListener
{
    std::vector<Rect> rects;
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t,
                             uint8_t) override
    {
        rects.push_back({x0, y0, x1, y1});
    }
    void onDensityMapDeleted(DensityMap*) override {}
};

// A flat, empty map with a listener and collision bits beside it. Each test or random round makes
// its own, so no material carries over.
struct HeapFixture
{
    HeapFixture()
    {
        DensityMapDesc desc;
        desc.numChannels = 9;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = std::make_unique<DensityMap>("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        EXPECT_TRUE(map->create(Side, Side, false));
        // Listens on channels 0 to 8, types and levels alike; the last argument is one past the
        // last channel.
        map->addDirtyListener(&listener, 0, 0, 9);
    }
    // Runs before the members are destroyed. The listener is declared after the map and therefore
    // dies first, so without this the map would still hold a pointer to it during its own
    // destruction.
    ~HeapFixture() { map->removeDirtyListener(&listener); }

    // Writes straight into the store without announcing a change, so the recorded rectangles come
    // from the window's write-back alone. Type and level are separate writes, which lets a test
    // set a level with type 0.
    void put(uint32_t x, uint32_t y, uint32_t type, uint32_t level)
    {
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 3, type);
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 3, 6, level);
    }
    uint32_t level(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 3, 6); }
    uint32_t type(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 0, 3); }
    void setCollision(uint32_t x, uint32_t y, uint32_t v)
    {
        // Two bits per pixel, low bit first, rows of Side pixels. Pixel (17, 16) starts at bit (16
        // * 32 + 17) * 2 = 1058; value 1 sets that bit and value 2 the one after it.
        const uint32_t k = (y * Side + x) * 2;
        collision.setBit(k, (v & 1) != 0);
        collision.setBit(k + 1, (v & 2) != 0);
    }

    std::unique_ptr<DensityMap> map;
    Listener listener;
    BitVector collision{Side * Side * 2, false, 0};
};

// The window of a position operation with pixel radius r around (cx, cy).
W windowAround(int32_t cx, int32_t cy, int32_t r)
{
    // One ring of cells more than the radius on each side: border cells are read as neighbours but
    // take no material. Radius 2 around (16, 16) gives left and top 13 and a side of 7, so the
    // drop pixel is window cell (3, 3), in general (r + 1, r + 1).
    return W(cx - (r + 1), cy - (r + 1), uint32_t(2 * r + 3), uint32_t(2 * r + 3));
}

// Window coordinates, row by row, of the cells carrying the Changed flag. An empty result means
// the edits touched nothing.
std::vector<std::pair<int32_t, int32_t>> changedCells(const W& w)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (uint32_t j = 0; j < w.getHeight(); ++j)
        for (uint32_t i = 0; i < w.getWidth(); ++i)
            if ((w.cell(i, j) & W::Changed) != 0)
                out.emplace_back(int32_t(i), int32_t(j));
    return out;
}
// Fills both windows from the map, with a random cap and a random blocking or pass-through
// area on both, or neither; `pick(n)` draws from [0, n).
template <typename Pick>
void fillTwins(W& a, W& b, HeapFixture& f, Pick& pick, uint32_t capOdds, uint32_t capLow, uint32_t capRange,
               uint32_t areaOdds, float edge1X, float edge2Y)
{
    const uint32_t side = a.getWidth();
    // True in one of capOdds rounds on average.
    const bool capped = pick(capOdds) == 0;
    std::vector<uint16_t> cap(size_t(side) * side);
    // Caps run from capLow to capLow + capRange - 1, for example 2 to 13 for 2 and 12. They are
    // drawn even when the round ends up uncapped.
    for (uint16_t& c : cap)
        c = uint16_t(capLow + pick(capRange));
    const bool areas = pick(areaOdds) == 0;
    const float ax = float(pick(side)), ay = float(pick(side));
    const bool passThrough = pick(2) == 0;
    // All random values are drawn before this loop, so both windows get identical caps and areas.
    // A draw inside it would make the twins differ from the start.
    for (W* w : {&a, &b}) {
        w->fill(*f.map, Channels, 1, &f.collision);
        if (capped)
            w->setCap(cap);
        if (areas)
            w->markArea(ax, ay, edge1X, 0.5f, -0.5f, edge2Y, passThrough);
    }
}

::testing::AssertionResult sameCells(const W& a, const W& b)
{
    // Compares whole cells, flags as well as levels, and reports the first difference. The const
    // parameters matter: reading through the const accessor leaves a window's resumable search
    // intact, so this may be called between drops.
    for (uint32_t j = 0; j < a.getHeight(); ++j)
        for (uint32_t i = 0; i < a.getWidth(); ++i)
            if (a.cell(i, j) != b.cell(i, j))
                return ::testing::AssertionFailure()
                       << "at " << i << "," << j << ": " << a.cell(i, j) << " vs " << b.cell(i, j);
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(DensityMapHeightWindowTest, LevelsOnFlatGroundFillThePixelThenItsNeighboursInOrder)
{
    HeapFixture f;
    W w = windowAround(16, 16, 2);
    w.fill(*f.map, Channels, 1, nullptr);
    const Slopes slopes{1, 1, 1, 1};
    // Offsets from the drop pixel in the order the search visits them: the pixel itself, the four
    // straight neighbours, then the four diagonal ones. The reference search further down uses the
    // same order.
    const std::pair<int32_t, int32_t> order[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                                 {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& [dx, dy] : order) {
        ASSERT_TRUE(w.addLevel(3, 3, 0, MaxLevel, slopes, false));
        // Equality, not a mask: the cell must hold level 1 and the Changed flag and nothing else.
        EXPECT_EQ(w.cell(uint32_t(3 + dx), uint32_t(3 + dy)), W::Changed | 1) << dx << "," << dy;
    }
    // The tenth level. With slope 1 the drop pixel may rise to 2 once all eight neighbours stand
    // at 1, which the nine levels before have just achieved.
    ASSERT_TRUE(w.addLevel(3, 3, 0, MaxLevel, slopes, false));
    EXPECT_EQ(w.cell(3, 3) & W::LevelMask, 2);
    // The eleventh level. The drop pixel at 2 would need neighbours at 2 to rise again, and its
    // right neighbour at 1 still has empty ground beyond it, so the search goes on outwards and
    // fills the cell two to the right.
    ASSERT_TRUE(w.addLevel(3, 3, 0, MaxLevel, slopes, false));
    EXPECT_EQ(w.cell(5, 3), W::Changed | 1);
    // The Queued mark belongs to a running search; one left behind would show up in later cell
    // comparisons.
    for (uint32_t j = 0; j < w.getHeight(); ++j)
        for (uint32_t i = 0; i < w.getWidth(); ++i)
            EXPECT_EQ(w.cell(i, j) & W::Queued, 0) << i << "," << j;

    // The type written is the one given here, 5, although the window was filled for type 1. Window
    // cell (3, 3) lands on pixel (16, 16) and (5, 3) on (18, 16).
    w.writeBack(*f.map, Channels, 5);
    EXPECT_EQ(f.level(16, 16), 2u);
    EXPECT_EQ(f.type(16, 16), 5u);
    EXPECT_EQ(f.level(18, 16), 1u);
    EXPECT_EQ(f.level(15, 15), 1u);
    EXPECT_EQ(f.level(18, 17), 0u);
    EXPECT_EQ(f.type(18, 17), 0u);
    ASSERT_EQ(f.listener.rects.size(), 1u);
    // The whole inner 5 x 5 area is announced, including pixels such as (18, 17) that received
    // nothing.
    EXPECT_EQ(f.listener.rects[0], (Rect{14, 14, 19, 19}));
}

TEST(DensityMapHeightWindowTest, ARadiusOfNoPixelsPlacesAtMostTheSmallerSlope)
{
    // Straight slope, diagonal slope, then the two spread values. Both orders of smaller and
    // larger slope occur, so neither can be ignored.
    const Slopes cases[] = {{1, 1, 1, 1}, {2, 3, 1, 1}, {3, 2, 1, 1}, {4, 6, 1, 1}};
    for (const Slopes& s : cases) {
        HeapFixture f;
        // A 3 x 3 window with a single inner cell. Its neighbours stay at 0, so level e + 1 fits
        // while it exceeds neither slope: {3, 2} stops at 2 and {4, 6} at 4.
        W w = windowAround(10, 10, 0);
        w.fill(*f.map, Channels, 1, nullptr);
        uint32_t placed = 0;
        // The bound of 100 turns a search that would place levels endlessly into a failed
        // expectation instead of a hang.
        while (placed < 100 && w.addLevel(1, 1, 0, MaxLevel, s, false))
            ++placed;
        EXPECT_EQ(placed, std::min(s.slopeStraight, s.slopeDiagonal));
    }
}

TEST(DensityMapHeightWindowTest, BlockedAndPartlyBlockedPixels)
{
    HeapFixture f;
    // Value 1 at the drop pixel's right, value 2 at its left.
    f.setCollision(17, 16, 1);
    f.setCollision(15, 16, 2);
    // Left and top are 13, so pixel (17, 16) is window cell (4, 3) and pixel (15, 16) is cell (2,
    // 3).
    W w = windowAround(16, 16, 2);
    w.fill(*f.map, Channels, 1, &f.collision);
    EXPECT_EQ(w.cell(4, 3), W::Blocked);
    EXPECT_EQ(w.cell(2, 3), W::PartlyBlocked);
    const Slopes slopes{1, 1, 1, 1};
    int placed = 0;
    while (placed < 100 && w.addLevel(3, 3, 0, MaxLevel, slopes, false))
        ++placed;
    // At least one level on the drop pixel and one on each of the seven neighbours that are not
    // fully blocked.
    EXPECT_GE(placed, 8);
    EXPECT_EQ(w.cell(4, 3) & W::LevelMask, 0);
    // Reached from the drop pixel it takes material, but the search never goes on through it:
    // (14, 16) can only be reached around it.
    EXPECT_GT(w.cell(2, 3) & W::LevelMask, 0);

    // A partly blocked seed is never a start: nothing lands.
    W seedBlocked = windowAround(15, 16, 2);
    // This window is centred on the value-2 pixel (15, 16) itself, so its seed cell (3, 3) is the
    // partly blocked one.
    seedBlocked.fill(*f.map, Channels, 1, &f.collision);
    EXPECT_FALSE(seedBlocked.addLevel(3, 3, 0, MaxLevel, slopes, false));
    EXPECT_TRUE(changedCells(seedBlocked).empty());
}

TEST(DensityMapHeightWindowTest, MaterialOfAnotherTypeKeepsItsNeighboursEmpty)
{
    HeapFixture f;
    f.put(18, 16, 2, 1);
    f.put(14, 16, 2, 1);
    f.setCollision(15, 16, 2);
    // Left and top are 12: the type-2 pixels (18, 16) and (14, 16) become cells (6, 4) and (2, 4),
    // the partly blocked pixel (15, 16) becomes cell (3, 4), and the seed is (4, 4).
    W w = windowAround(16, 16, 3);
    w.fill(*f.map, Channels, 1, &f.collision);
    // Another type's cell counts as blocked but keeps its level, so the slope checks of cells
    // around it still see a height there.
    EXPECT_EQ(w.cell(6, 4), W::OtherType | W::Blocked | 1);
    const Slopes slopes{1, 1, 1, 1};
    while (w.addLevel(4, 4, 0, MaxLevel, slopes, false)) {
    }
    // Expects level 0 on the eight cells around (ci, cj), except the one at column skipI of the
    // same row.
    auto neighboursEmpty = [&](uint32_t ci, uint32_t cj, uint32_t skipI) {
        for (uint32_t j = cj - 1; j <= cj + 1; ++j) {
            for (uint32_t i = ci - 1; i <= ci + 1; ++i) {
                if ((i != ci || j != cj) && !(i == skipI && j == cj)) {
                    EXPECT_EQ(w.cell(i, j) & W::LevelMask, 0) << i << "," << j;
                }
            }
        }
    };
    // Column 99 lies outside the window, so here no neighbour is exempt.
    neighboursEmpty(6, 4, 99);
    // The partly blocked pixel beside the type-2 pixel at (14, 16) takes material.
    neighboursEmpty(2, 4, 3);
    EXPECT_GT(w.cell(3, 4) & W::LevelMask, 0);
    EXPECT_EQ(w.cell(2, 4), W::OtherType | W::Blocked | 1);
}

TEST(DensityMapHeightWindowTest, RemovalTakesOnlyWhatLiesAboveTheCap)
{
    HeapFixture f;
    const Slopes remove = DensityMapHeightGrid::slopeParams(2.0f, DensityMapHeightGrid::SlopeMode::Remove);
    {
        W w = windowAround(16, 16, 2);
        w.fill(*f.map, Channels, 1, nullptr);
        uint32_t x, y;
        // Empty ground has nothing to take: the call fails and marks no cell as changed.
        EXPECT_FALSE(w.removeLevel(3, 3, 2, remove, x, y));
        EXPECT_TRUE(changedCells(w).empty());
    }
    // Covers exactly the window's 25 inner cells with level 3; the border ring around them stays
    // empty.
    for (uint32_t y = 14; y <= 18; ++y)
        for (uint32_t x = 14; x <= 18; ++x)
            f.put(x, y, 1, 3);
    W w = windowAround(16, 16, 2);
    w.fill(*f.map, Channels, 1, nullptr);
    // One cap value per window cell, border included.
    w.setCap(std::vector<uint16_t>(w.getWidth() * w.getHeight(), 2));
    uint32_t taken = 0, x = 0, y = 0;
    while (taken < 100 && w.removeLevel(3, 3, 2, remove, x, y)) {
        // On success x and y name the cell that lost the level, which must now stand at the cap.
        EXPECT_EQ(w.cell(x, y) & W::LevelMask, 2u);
        ++taken;
    }
    // 5 x 5 cells, each lowered once from 3 to 2. Material at the cap stays.
    EXPECT_EQ(taken, 25u);
    // Every cell is at its cap: adding without spreading at the cap finds nothing.
    const Slopes add{1, 1, 1, 1};
    EXPECT_FALSE(w.addLevel(3, 3, 0, MaxLevel, add, false));

    // On empty ground with cap 1: one level without spreading at the cap, the pixel and its
    // eight neighbours with it, and nothing above the cap.
    for (const bool spread : {false, true}) {
        HeapFixture empty;
        W e = windowAround(16, 16, 2);
        e.fill(*empty.map, Channels, 1, nullptr);
        e.setCap(std::vector<uint16_t>(e.getWidth() * e.getHeight(), 1));
        uint32_t added = 0;
        while (added < 100 && e.addLevel(3, 3, 0, MaxLevel, add, spread))
            ++added;
        EXPECT_EQ(added, spread ? 9u : 1u);
        for (uint32_t j = 0; j < e.getHeight(); ++j)
            for (uint32_t i = 0; i < e.getWidth(); ++i)
                EXPECT_LE(e.cell(i, j) & W::LevelMask, 1u);
    }
}

TEST(DensityMapHeightWindowTest, WriteBackAnnouncesEveryInnerCellOnTheMap)
{
    struct Case
    {
        int32_t left, top;
        uint32_t w, h;
        Rect expected;
    };
    // The announced rectangle is the window without its border, clipped to the map. Left 28 and
    // width 7 give inner columns 29 to 33, clipped to the half-open range 29 to 32. Left -5 and
    // width 3 leave the inner column -4 off the map, so x0 equals x1 and the rectangle is empty.
    const Case cases[] = {
        {-1, -1, 3, 3, {0, 0, 1, 1}},   {13, 13, 7, 7, {14, 14, 19, 19}}, {28, 30, 7, 3, {29, 31, 32, 32}},
        {-5, 2, 3, 3, {0, 3, 0, 4}},    {0, 0, 3, 3, {1, 1, 2, 2}},       {-8, -8, 17, 17, {0, 0, 8, 8}},
    };
    for (const Case& c : cases) {
        Rect r{};
        W::changedRect(c.left, c.top, c.w, c.h, Side, Side, r.x0, r.y0, r.x1, r.y1);
        EXPECT_EQ(r, c.expected) << c.left << "," << c.top;
    }

    // A drop at column 0 is heard from column 0.
    HeapFixture f;
    // The window starts at column -1, so its cell (1, 1) is pixel (0, 5) and the border column
    // lies off the map.
    W w = windowAround(0, 5, 0);
    w.fill(*f.map, Channels, 1, nullptr);
    ASSERT_TRUE(w.addLevel(1, 1, 0, MaxLevel, {1, 1, 1, 1}, false));
    w.writeBack(*f.map, Channels, 1);
    EXPECT_EQ(f.level(0, 5), 1u);
    ASSERT_EQ(f.listener.rects.size(), 1u);
    EXPECT_EQ(f.listener.rects[0], (Rect{0, 5, 1, 6}));
}

TEST(DensityMapHeightWindowTest, HeightWithoutTypeIsClearedByTheWriteBack)
{
    HeapFixture f;
    f.put(20, 20, 0, 5);
    W w = windowAround(20, 20, 1);
    w.fill(*f.map, Channels, 1, nullptr);
    // Filling alone already drops the stray level and marks the cell, so the write-back clears the
    // pixel without any level having been added.
    EXPECT_EQ(w.cell(2, 2), W::Changed);
    w.writeBack(*f.map, Channels, 1);
    EXPECT_EQ(f.level(20, 20), 0u);
}

// Random drops and removals on flat maps with random blocking, against a plain breadth-first
// reference that checks each cell's neighbours.
TEST(DensityMapHeightWindowTest, RandomDropsKeepSlopesAndMatchAPlainBreadthFirstSearch)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        HeapFixture f;
        std::uniform_int_distribution<uint32_t> coord(0, Side - 1);
        for (int k = 0; k < 40; ++k)
            f.setCollision(coord(rng), coord(rng), 1);
        const int32_t r = int32_t(rng() % 8);
        // The centre may be on any pixel, so some windows reach over the map's edge.
        const int32_t cx = int32_t(coord(rng)), cy = int32_t(coord(rng));
        W w = windowAround(cx, cy, r);
        w.fill(*f.map, Channels, 1, &f.collision);
        // The slopes are drawn independently, so the diagonal one can be smaller than the straight
        // one. Both spreads are 1, which the reference hard-codes as its downhill rule.
        const Slopes add{uint16_t(1 + rng() % 3), uint16_t(1 + rng() % 4), 1, 1};
        const uint32_t side = w.getWidth();
        // A copy of the filled cells with their flags, which the reference then edits by itself.
        // It reads the level from the low ten bits and treats bit 0x4000 as blocked.
        std::vector<uint16_t> ref(side * side);
        for (uint32_t j = 0; j < side; ++j)
            for (uint32_t i = 0; i < side; ++i)
                ref[j * side + i] = w.cell(i, j);
        auto refLevel = [&](int32_t i, int32_t j) { return int32_t(ref[uint32_t(j) * side + uint32_t(i)] & 0x3FF); };
        const int32_t nx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
        const int32_t ny[8] = {0, 0, 1, -1, 1, -1, 1, -1};
        // Places one level on the reference grid, or returns false if the search runs dry. Each
        // call starts over from the seed with a fresh visited set and keeps nothing from the call
        // before.
        auto refAdd = [&]() -> bool {
            std::vector<bool> seen(side * side, false);
            std::deque<std::pair<int32_t, int32_t>> q;
            const int32_t s = r + 1;
            if ((ref[uint32_t(s) * side + uint32_t(s)] & 0x4000) == 0) {
                q.emplace_back(s, s);
                seen[uint32_t(s) * side + uint32_t(s)] = true;
            }
            while (!q.empty()) {
                auto [x, y] = q.front();
                q.pop_front();
                const int32_t e = refLevel(x, y);
                bool fits = e < int32_t(MaxLevel);
                // Raising to e + 1 must leave no neighbour further below than its slope. From
                // level 2 with slopes 2 and 3, straight neighbours need at least 1 and diagonal
                // ones at least 0.
                for (int k = 0; k < 8 && fits; ++k)
                    fits = refLevel(x + nx[k], y + ny[k]) >= e + 1 - (k < 4 ? add.slopeStraight : add.slopeDiagonal);
                if (fits) {
                    ref[uint32_t(y) * side + uint32_t(x)] = uint16_t(e + 1);
                    return true;
                }
                for (int k = 0; k < 8; ++k) {
                    const int32_t a = x + nx[k], b = y + ny[k];
                    // Border cells are not queued. That also keeps the neighbour reads above
                    // inside the grid, since each popped cell is an inner one.
                    if (a <= 0 || b <= 0 || a >= int32_t(side) - 1 || b >= int32_t(side) - 1)
                        continue;
                    const uint32_t idx = uint32_t(b) * side + uint32_t(a);
                    // The search goes on only to cells at least one level lower than the current
                    // one, the meaning of spread 1. A cell at level 0 therefore leads nowhere.
                    if (seen[idx] || (ref[idx] & 0x4000) != 0 || refLevel(a, b) > e - 1)
                        continue;
                    // Marked when queued, not when popped, so a cell reachable from several others
                    // enters the queue once and keeps its earliest place.
                    seen[idx] = true;
                    q.emplace_back(a, b);
                }
            }
            return false;
        };
        // Reads through the non-const accessor, which ends a resumable search. As it runs after
        // each placed level, this test compares fresh searches with the reference.
        auto sum = [&]() {
            uint32_t total = 0;
            for (uint32_t j = 0; j < side; ++j)
                for (uint32_t i = 0; i < side; ++i)
                    total += w.cell(i, j) & W::LevelMask;
            return total;
        };
        uint32_t before = sum();
        const int levels = int(rng() % 60);
        for (int n = 0; n < levels; ++n) {
            const bool placed = w.addLevel(uint32_t(r + 1), uint32_t(r + 1), 0, MaxLevel, add, false);
            // Both sides must also agree on when nothing fits any more, not just on where levels
            // land.
            ASSERT_EQ(placed, refAdd()) << round << " level " << n;
            if (!placed)
                break;
            EXPECT_EQ(sum(), ++before);
        }
        for (uint32_t j = 0; j < side; ++j)
            for (uint32_t i = 0; i < side; ++i)
                ASSERT_EQ(w.cell(i, j) & W::LevelMask, ref[j * side + i] & 0x3FF) << round << ": " << i << "," << j;
        for (uint32_t j = 1; j + 1 < side; ++j)
            for (uint32_t i = 1; i + 1 < side; ++i)
                for (int k = 0; k < 8; ++k) {
                    // Blocked cells take no material, so their own slope is not checked; as
                    // neighbours of other cells they still count.
                    if ((w.cell(i, j) & W::Blocked) != 0)
                        continue;
                    const int32_t e = w.cell(i, j) & W::LevelMask;
                    const int32_t n = w.cell(uint32_t(int32_t(i) + nx[k]), uint32_t(int32_t(j) + ny[k])) & W::LevelMask;
                    EXPECT_LE(e - n, k < 4 ? add.slopeStraight : add.slopeDiagonal);
                }
        // Removing takes exactly one level per success.
        const Slopes remove = DensityMapHeightGrid::slopeParams(float(add.slopeStraight), DensityMapHeightGrid::SlopeMode::Remove);
        uint32_t x, y;
        // The search may start on any ring up to r around the seed, and each success must lower
        // the sum by one level.
        for (int n = 0; n < 30 && w.removeLevel(uint32_t(r + 1), uint32_t(r + 1), uint32_t(r), remove, x, y); ++n)
            EXPECT_EQ(sum(), --before);
    }
}

// Repeated drops resume the last search; a cell read through the non-const accessor ends
// that, so a second window touched after every call searches afresh each time. Both must
// place every level on the same cell, over heaps, other material, partly blocked pixels,
// caps, pass-through and blocked areas, rings and every slope and spread.
TEST(DensityMapHeightWindowTest, ResumedSearchesPlaceEveryLevelWhereAFreshSearchDoes)
{
    std::mt19937 rng(29);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        HeapFixture f;
        // One pixel in 3 to 12, by round, gets collision value 2 or 3 unless it was already given
        // value 1.
        const uint32_t partlyBlocked = 3 + pick(10);
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x) {
                // A quarter of the pixels get a level of 0 to 5, and about a fifth of those belong
                // to type 2, which the windows treat as foreign.
                if (pick(4) == 0)
                    f.put(x, y, pick(5) == 0 ? 2 : 1, pick(6));
                if (pick(30) == 0)
                    f.setCollision(x, y, 1);
                else if (pick(partlyBlocked) == 0)
                    f.setCollision(x, y, 2 + pick(2));
            }
        const int32_t r = int32_t(1 + pick(6));
        const int32_t cx = int32_t(pick(Side)), cy = int32_t(pick(Side));
        W resumed = windowAround(cx, cy, r);
        W fresh = windowAround(cx, cy, r);
        const uint32_t side = resumed.getWidth();
        fillTwins(resumed, fresh, f, pick, 3, 2, 12, 2, 3.0f, 2.5f);
        const Slopes slopes{uint16_t(1 + pick(3)), uint16_t(1 + pick(4)), uint16_t(pick(3)), uint16_t(pick(3))};
        const uint32_t rings = pick(3);
        const bool spreadAtCap = pick(2) == 0;
        // A low limit in a quarter of the rounds makes heaps stop at the level limit rather than
        // at their slopes.
        const uint32_t maxLevel = pick(4) == 0 ? 8 : MaxLevel;
        const uint32_t seed = uint32_t(r + 1);
        const int levels = int(40 + pick(200));
        for (int n = 0; n < levels; ++n) {
            // Only the window named fresh is read after each drop, so this one keeps its search
            // record from call to call. Reading it through the non-const accessor here would make
            // both windows search afresh and the comparison prove nothing.
            const bool placed = resumed.addLevel(seed, seed, rings, maxLevel, slopes, spreadAtCap);
            ASSERT_EQ(placed, fresh.addLevel(seed, seed, rings, maxLevel, slopes, spreadAtCap)) << "level " << n;
            (void)fresh.cell(0, 0);
            if (pick(25) == 0) {
                // A removal between drops: the next drop searches afresh on both.
                uint32_t x0, y0, x1, y1;
                // Uses the drop's slopes with both spreads at 1. The two windows must agree on
                // whether something was taken; the cells are compared at the end.
                const Slopes remove{slopes.slopeStraight, slopes.slopeDiagonal, 1, 1};
                ASSERT_EQ(resumed.removeLevel(seed, seed, 0, remove, x0, y0),
                          fresh.removeLevel(seed, seed, 0, remove, x1, y1));
            }
            if (!placed)
                break;
        }
        // Const references select the const accessor for the final comparison of flags and levels.
        const W& a = resumed;
        const W& b = fresh;
        for (uint32_t j = 0; j < side; ++j)
            for (uint32_t i = 0; i < side; ++i)
                ASSERT_EQ(a.cell(i, j), b.cell(i, j)) << i << "," << j;
    }
}

// Tall heaps on open ground, where a resumed search keeps its record past pops that fill and
// past the suspects of many fills: every level lands where a fresh search puts it.
TEST(DensityMapHeightWindowTest, TallHeapsResumedPlaceEveryLevelWhereAFreshSearchDoes)
{
    const struct
    {
        Slopes slopes;
        uint32_t rings;
    } cases[] = {
        {{2, 3, 1, 1}, 0}, {{1, 1, 1, 1}, 0}, {{3, 4, 1, 2}, 0}, {{2, 3, 0, 0}, 0}, {{2, 3, 1, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slopes.slopeStraight << "/" << c.slopes.slopeDiagonal << " spread "
                                          << c.slopes.spreadStraight << " rings " << c.rings);
        HeapFixture f;
        // Radius 7 gives a 17 x 17 window with the drop pixel on cell (8, 8).
        W resumed = windowAround(16, 16, 7);
        W fresh = windowAround(16, 16, 7);
        resumed.fill(*f.map, Channels, 1, nullptr);
        fresh.fill(*f.map, Channels, 1, nullptr);
        int placed = 0;
        // Bounds the run. With slopes 1/1 the window holds at most 680 levels: 8 on the drop pixel
        // and 8 - d on each of the 8d cells at distance d.
        for (; placed < 1500; ++placed) {
            const bool a = resumed.addLevel(8, 8, c.rings, MaxLevel, c.slopes, false);
            ASSERT_EQ(a, fresh.addLevel(8, 8, c.rings, MaxLevel, c.slopes, false)) << "level " << placed;
            (void)fresh.cell(0, 0);
            if (!a)
                break;
            // The grids are compared after each level, so the reads must go through const
            // references; otherwise the resumed window would lose its record every time.
            const W& x = resumed;
            const W& y = fresh;
            for (uint32_t j = 0; j < x.getHeight(); ++j)
                for (uint32_t i = 0; i < x.getWidth(); ++i)
                    ASSERT_EQ(x.cell(i, j), y.cell(i, j)) << "level " << placed << " at " << i << "," << j;
        }
        // The heaps fill the window up to its slopes.
        EXPECT_GT(placed, 100);
    }
}

// Small windows over rough ground (random mounds of the same type, other material, blocking,
// caps, areas), where resumed searches repair their record when a fill moves a cell's queue
// place: after every level both windows hold the same cells.
TEST(DensityMapHeightWindowTest, RepairedSearchesMatchAFreshSearchAfterEveryLevel)
{
    std::mt19937 rng(83);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        HeapFixture f;
        const int32_t r = int32_t(1 + pick(7));
        // Centres lie between 8 and 23. With radius 7 the window then spans at most pixels 0 to
        // 31, so it stays on the map and edge clipping plays no part here.
        const int32_t cx = int32_t(8 + pick(16)), cy = int32_t(8 + pick(16));
        // Mounds: cones of random height and slope around random pixels near the drop.
        const uint32_t mounds = pick(4);
        for (uint32_t m = 0; m < mounds; ++m) {
            const int32_t mx = cx + int32_t(pick(9)) - 4, my = cy + int32_t(pick(9)) - 4;
            const int32_t top = int32_t(2 + pick(20)), fall = int32_t(1 + pick(4));
            for (int32_t y = 0; y < int32_t(Side); ++y)
                for (int32_t x = 0; x < int32_t(Side); ++x) {
                    // The larger of the two axis distances, so a mound is a square pyramid. Top 10
                    // and fall 3 give rings of 10, 7, 4, 1 and then 0.
                    const int32_t d = std::max(std::abs(x - mx), std::abs(y - my));
                    const int32_t level = std::max(top - fall * d, 0);
                    // Pixels are only ever raised, so where mounds overlap the higher one wins.
                    if (level > int32_t(f.level(uint32_t(x), uint32_t(y))))
                        f.put(uint32_t(x), uint32_t(y), 1, uint32_t(level));
                }
        }
        // 0 leaves the mounds smooth, 1 adds bumps and foreign material, 2 adds collision values
        // as well.
        const uint32_t rough = pick(3);
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x) {
                // Adds 0 to 2 to what is there. Mounds reach at most 21, so the result stays well
                // within six bits.
                if (rough > 0 && pick(8) == 0)
                    f.put(x, y, pick(6) == 0 ? 2 : 1, f.level(x, y) + pick(3));
                if (rough > 1 && pick(40) == 0)
                    f.setCollision(x, y, 1 + pick(3));
            }
        W resumed = windowAround(cx, cy, r);
        W fresh = windowAround(cx, cy, r);
        fillTwins(resumed, fresh, f, pick, 4, 4, 20, 4, 2.0f, 2.0f);
        const Slopes slopes{uint16_t(1 + pick(3)), uint16_t(1 + pick(4)), uint16_t(pick(3)), uint16_t(pick(3))};
        // Three quarters of the rounds search from the seed alone, the rest draw 0 to 2 rings.
        const uint32_t rings = pick(4) == 0 ? pick(3) : 0;
        const bool spreadAtCap = pick(2) == 0;
        const uint32_t seed = uint32_t(r + 1);
        for (int n = 0; n < 400; ++n) {
            const bool placed = resumed.addLevel(seed, seed, rings, MaxLevel, slopes, spreadAtCap);
            ASSERT_EQ(placed, fresh.addLevel(seed, seed, rings, MaxLevel, slopes, spreadAtCap)) << "level " << n;
            (void)fresh.cell(0, 0);
            // Checked after each level rather than at the end, so a wrongly repaired record shows
            // at the first drop that lands elsewhere.
            ASSERT_TRUE(sameCells(resumed, fresh)) << "level " << n;
            if (!placed)
                break;
        }
    }
}
