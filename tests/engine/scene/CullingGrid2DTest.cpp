/*
 * Checks a grid that files bounding spheres into the cells of a quad tree over x and z and finds
 * them again through a handle kept in each entity. The tests judge it against simple models: a
 * recursive walk for the cell order, index arithmetic for the choice of cell, a scan of the owners
 * for queries, and a second grid driven by plain updates for refreshes, plans and hints. The
 * handle packs cell and slot, and the grid rewrites it when the entry changes place. Between
 * beginRefresh and endRefresh cells may hold empty slots, so counts and order settle only at the
 * end.
 */
#include "base/math/BoundingSphere.h"
#include "engine/scene/CullingGrid2D.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Entity = CullingGrid2D::CullingEntity;
using Location = CullingGrid2D::CellLocation;

// The handle holds the level in bits 0 to 2, x in bits 3 to 9, z in bits 10 to 16 and the slot in
// the 15 bits above: 3 + 7 + 7 = 17. Seven bits suffice for x and z because a side has at most 128
// cells, and three for the levels 0 to 7.
constexpr uint32_t SlotShift = 17;

uint32_t slotOf(const Entity& e) { return e.getCullingHandle() >> SlotShift; }
Location locationOf(const Entity& e)
{
    // Example: level 3, x 2, z 6 and slot 1 are packed as 3 + 2 * 8 + 6 * 1024 + 1 * 131072 =
    // 137235.
    const uint32_t h = e.getCullingHandle();
    return {h & 7, (h >> 3) & 0x7f, (h >> 10) & 0x7f};
}

// A 100 x 100 world from (0, 0) with `size` cells per side.
CullingGrid2D makeGrid(uint32_t size)
{
    // The arguments after the size are the lowest x, y and z, then the highest ones. With 8 cells
    // per side, the size used in many tests, a finest cell is 12.5 wide and a position times 0.08
    // gives its column or row.
    CullingGrid2D grid;
    grid.setWorldProperties(size, 0, -10, 0, 100, 10, 100);
    return grid;
}

bool add(CullingGrid2D& grid, Entity& e, const BoundingSphere* sphere, float extra = 1.0f, bool negate = false)
{
    // The reference point and the distances 500 and 5 are the same for each call, so an entry
    // written here can be told from one that an update has rewritten with other values.
    return grid.addEntity(&e, sphere, Vector3(1, 2, 3), negate, extra, 500.0f, 5.0f);
}

// Pre-order of the quad tree by recursion, children (x even, z even), (x odd, z even),
// (x even, z odd), (x odd, z odd): the array order the grid must use.
void preOrder(uint32_t level, uint32_t x, uint32_t z, uint32_t levels, std::vector<Location>& out)
{
    // Recorded before its children, so a cell's index is smaller than those of its whole subtree.
    // For two levels the list is (0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 0, 1), (1, 1, 1), each given
    // as level, x, z.
    out.push_back({level, x, z});
    if (level + 1 == levels)
        return;
    // Bit 0 of child picks the half in x and bit 1 the half in z: child 2 is (2x, 2z + 1).
    for (uint32_t child = 0; child < 4; ++child)
        preOrder(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1), levels, out);
}

// Cells at or below a location in the pre-order list.
uint32_t subtreeSize(uint32_t level, uint32_t levels)
{
    // Each level has four times the cells of the one above it. From level 2 in a tree of 4 levels
    // that is 1 + 4 = 5; from the root it is 1 + 4 + 16 + 64 = 85.
    uint32_t n = 0;
    for (uint32_t l = level; l < levels; ++l)
        n += 1u << (2 * (l - level));
    return n;
}
} // namespace

TEST(CullingGrid2D, SizesRoundToPowersOfTwoAndStopAt128)
{
    struct Case
    {
        uint32_t requested;
        uint32_t size;
        uint32_t levels;
        const char* warning;
    };
    // The size is rounded up to a power of two first and limited afterwards, so the warning names
    // the rounded size: 200 becomes 256, which is reported, and then 128. 100 rounds to 128 and
    // passes without a warning. The largest input gives 2147483648, the highest power of two that
    // fits in 32 bits. There is one level more than the power, so 128, or 2 to the 7th, has 8.
    const Case cases[] = {
        {0, 1, 1, nullptr},
        {1, 1, 1, nullptr},
        {3, 4, 3, nullptr},
        {64, 64, 7, nullptr},
        {100, 128, 8, nullptr},
        {128, 128, 8, nullptr},
        {200, 128, 8, "Warning: Invalid culling grid size 256. Maximum allowed size is 128.\n "},
        {0xffffffff, 128, 8, "Warning: Invalid culling grid size 2147483648. Maximum allowed size is 128.\n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Capturing has to start before the grid is built, since the warning comes from building
        // it.
        test::LogCapture log;
        CullingGrid2D grid = makeGrid(c.requested);
        EXPECT_EQ(grid.getSize(), c.size);
        EXPECT_EQ(grid.getLevels(), c.levels);
        EXPECT_EQ(grid.getCellCount(), subtreeSize(0, c.levels));
        if (c.warning == nullptr) {
            EXPECT_TRUE(log.warnings.empty());
        } else {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_EQ(log.warnings[0], c.warning);
        }
    }
}

TEST(CullingGrid2D, CellsAreTheQuadTreeInPreOrderWithSkipIndices)
{
    for (uint32_t size : {1u, 2u, 8u}) {
        SCOPED_TRACE(size);
        CullingGrid2D grid;
        // A rectangle off the origin with unequal sides, 200 by 20, exposes a mix-up of x and z or
        // a lost minimum, which a square at the origin would hide.
        grid.setWorldProperties(size, -50, 0, 10, 150, 1, 30);
        std::vector<Location> order;
        preOrder(0, 0, 0, grid.getLevels(), order);
        ASSERT_EQ(order.size(), grid.getCellCount());
        for (uint32_t i = 0; i < order.size(); ++i) {
            const Location& at = order[i];
            ASSERT_EQ(grid.getCellIndex(at), i);
            const CullingGrid2D::Cell& cell = grid.getCell(i);
            const float w = 200.0f / static_cast<float>(1u << at.level);
            const float d = 20.0f / static_cast<float>(1u << at.level);
            // With 8 cells per side a finest cell is 25 wide here, so x = 2 has its centre at -50
            // + 2.5 * 25 = 12.5.
            EXPECT_FLOAT_EQ(cell.centreX, -50 + (static_cast<float>(at.x) + 0.5f) * w);
            EXPECT_FLOAT_EQ(cell.centreZ, 10 + (static_cast<float>(at.z) + 0.5f) * d);
            EXPECT_FLOAT_EQ(cell.halfSizeX, w / 2);
            EXPECT_FLOAT_EQ(cell.halfSizeZ, d / 2);
            // skip is the index of the first cell after the whole subtree, so a walk can step past
            // a branch in one move. It is i + 1 for a finest cell and the cell count for the root.
            EXPECT_EQ(cell.skip, i + subtreeSize(at.level, grid.getLevels()));
            EXPECT_EQ(cell.count, 0u);
            EXPECT_EQ(cell.capacity, 0u);
        }
    }
}

TEST(CullingGrid2D, FindCellPicksTheSmallestCellOfTheFootprint)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two corners of the footprint decide. At x = 25 a radius of 0.01 reaches the finest
    // columns 1 and 2, whose parents differ, so the sphere rises two levels to level 1. At 12.5 it
    // reaches columns 0 and 1 of one parent and rises one level to level 2. Positions outside the
    // world count as the border cell and NaN as index 0, while an infinite radius spans columns 0
    // to 7 and so ends in the root.
    struct Case
    {
        const char* name;
        Vector3 centre;
        float radius;
        Location expected;
    };
    // 8 cells of 12.5 per side: levels 0 to 3.
    const Case cases[] = {
        {"across the middle in x", Vector3(50, 0, 20), 1, {0, 0, 0}},
        {"across the middle in z", Vector3(20, 0, 50), 1, {0, 0, 0}},
        {"tiny", Vector3(30, 0, 80), 0.01f, {3, 2, 6}},
        {"two finest cells of different parents", Vector3(25, 0, 80), 0.01f, {1, 0, 1}},
        {"two finest cells of one parent", Vector3(12.5f, 0, 80), 0.01f, {2, 0, 3}},
        {"four finest cells", Vector3(12.5f, 0, 12.5f), 10, {2, 0, 0}},
        {"outside low", Vector3(-500, 0, -500), 1, {3, 0, 0}},
        {"outside high", Vector3(1e30f, 0, 1e30f), 1, {3, 7, 7}},
        {"NaN centre", Vector3(nan, 0, 90), 1, {3, 0, 7}},
        {"NaN radius", Vector3(30, 0, 30), nan, {3, 0, 0}},
        {"infinite centre", Vector3(-inf, 0, inf), 1, {3, 0, 7}},
        {"infinite radius", Vector3(30, 0, 30), inf, {0, 0, 0}},
        {"whole world", Vector3(50, 0, 50), 1e30f, {0, 0, 0}},
    };
    CullingGrid2D grid = makeGrid(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingSphere sphere(c.centre, c.radius);
        const Location found = grid.findCell(&sphere);
        EXPECT_EQ(found.level, c.expected.level);
        EXPECT_EQ(found.x, c.expected.x);
        EXPECT_EQ(found.z, c.expected.z);
    }
    // Without a sphere there is no footprint to place, so the answer is the root, which covers the
    // whole world.
    const Location root = grid.findCell(nullptr);
    EXPECT_TRUE(root == (Location{0, 0, 0}));
}

TEST(CullingGrid2D, FindCellMatchesAGeometricSearchOnRandomSpheres)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> position(-20.0f, 120.0f);
    // The radius is drawn by its power of ten, from 0.001 to 100, so that tiny spheres come up as
    // readily as those as large as the world.
    std::uniform_real_distribution<float> exponent(-3.0f, 2.0f);
    const float eps = 1e-3f;
    for (uint32_t size : {1u, 4u, 64u, 128u}) {
        CullingGrid2D grid = makeGrid(size);
        for (int i = 0; i < 3000; ++i) {
            const BoundingSphere sphere(Vector3(position(rng), 0, position(rng)), std::pow(10.0f, exponent(rng)));
            const Vector3& c = sphere.getCenter();
            const float r = sphere.getRadius();
            // The footprint as far as it lies in the world.
            const float x0 = std::clamp(c.x - r, 0.0f, 100.0f), x1 = std::clamp(c.x + r, 0.0f, 100.0f);
            const float z0 = std::clamp(c.z - r, 0.0f, 100.0f), z1 = std::clamp(c.z + r, 0.0f, 100.0f);
            // A positive margin widens the cell and forgives rounding at its edges. A negative one
            // narrows it, so that a footprint merely touching an edge does not count as held by a
            // child.
            auto holds = [&](const CullingGrid2D::Cell& cell, float margin) {
                return x0 >= cell.centreX - cell.halfSizeX - margin && x1 <= cell.centreX + cell.halfSizeX + margin &&
                       z0 >= cell.centreZ - cell.halfSizeZ - margin && z1 <= cell.centreZ + cell.halfSizeZ + margin;
            };
            const Location found = grid.findCell(&sphere);
            const uint32_t index = grid.getCellIndex(found);
            ASSERT_TRUE(holds(grid.getCell(index), eps)) << size << " " << c.x << " " << c.z << " " << r;
            // A finest cell has no children to try, so holding the footprint is all that can be
            // asked of it.
            if (found.level + 1 == grid.getLevels())
                continue;
            // No child holds it: the first child follows its parent, each next one
            // follows the previous one's subtree.
            for (uint32_t child = index + 1; child < grid.getCell(index).skip; child = grid.getCell(child).skip)
                ASSERT_FALSE(holds(grid.getCell(child), -eps)) << size << " " << c.x << " " << c.z << " " << r;
        }
    }
}

namespace
{
// The corner indices by the rule itself, one at a time: truncation toward zero, below 0
// (and NaN) to 0, size or more to size - 1.
uint32_t ruleIndex(float offset, float cellsPerUnit, uint32_t size)
{
    // Example with 8 cells over 100 units: offset 30 gives 30 * 0.08 = 2.4 and so index 2.
    const float cell = offset * cellsPerUnit;
    // Written as a negation so that NaN, for which the comparison is false, ends here too.
    if (!(cell > 0.0f))
        return 0;
    // Has to come before the cast, because converting a float that is too large for the integer
    // type is undefined behaviour. Infinity ends here as well.
    if (cell >= static_cast<float>(size))
        return size - 1;
    return static_cast<uint32_t>(cell);
}
} // namespace

TEST(CullingGrid2D, FindCellFollowsTheTruncatingRuleOnEdgesAndOddValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Offsets on and next to cell edges, the world's edges, signed zeros and non-finite values.
    std::vector<float> values = {-0.0f, 0.0f, nan, inf, -inf, 1e-30f, -1e-30f, 3e38f, -3e38f};
    // Each edge is joined by its nearest floats on both sides, where the rounding of the product
    // decides between two cells.
    for (float edge = -12.5f; edge <= 112.5f; edge += 12.5f)
        for (float v : {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf)})
            values.push_back(v);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> any(-30.0f, 130.0f);
    for (int i = 0; i < 200; ++i)
        values.push_back(any(rng));
    // A negative radius swaps the two corners, and NaN or infinity sends them to the limits of the
    // index range. The grid has to agree with the rule there as well.
    const float radii[] = {0.0f, -0.0f, 1e-7f, 0.5f, 6.25f, 12.5f, 49.0f, nan, inf, -1.0f};
    for (uint32_t size : {1u, 8u, 128u}) {
        CullingGrid2D grid = makeGrid(size);
        const float perUnit = static_cast<float>(grid.getSize()) / 100.0f;
        for (size_t i = 0; i < values.size(); ++i) {
            // The list has 9 + 33 + 200 = 242 values. As 7 shares no factor with 242, every value
            // serves exactly once as z while i runs through the list, and the odd values are
            // combined with ordinary ones.
            const float x = values[i], z = values[(i * 7 + 3) % values.size()];
            for (float r : radii) {
                const uint32_t x0 = ruleIndex(x - r - 0.0f, perUnit, size), x1 = ruleIndex(x + r - 0.0f, perUnit, size);
                const uint32_t z0 = ruleIndex(z - r - 0.0f, perUnit, size), z1 = ruleIndex(z + r - 0.0f, perUnit, size);
                // XOR keeps the bits in which the two corners differ. With b as the highest such
                // bit, the indices agree once shifted right by b + 1, which means b + 1 levels
                // above the finest. Columns 1 and 2 give 3, so b = 1, and in a tree of 4 levels
                // the cell is on level 4 - 2 - 1 = 1. The larger of the two values has the higher
                // top bit, or the same one, so max settles both axes.
                const uint32_t v = std::max(x0 ^ x1, z0 ^ z1);
                Location expected{grid.getLevels() - 1, x0, z0};
                if (v != 0) {
                    const uint32_t b = 31 - static_cast<uint32_t>(std::countl_zero(v));
                    expected = {grid.getLevels() - 2 - b, x0 >> (b + 1), z0 >> (b + 1)};
                }
                const BoundingSphere sphere(Vector3(x, 0, z), r);
                const Location found = grid.findCell(&sphere);
                ASSERT_TRUE(found == expected) << size << " " << x << " " << z << " " << r << ": " << found.level
                                               << " " << found.x << " " << found.z;
            }
        }
    }
}

TEST(CullingGrid2D, AddWritesTheHandleAndStoresTheSignedExtra)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b, c;
    const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
    // The flag negates the extra: 2 goes in and -2 is stored. The sign matters later, because a
    // query limits entries with a negative extra by their distance from the reference point.
    EXPECT_TRUE(add(grid, a, &tiny, 2.0f, true));
    EXPECT_TRUE(add(grid, b, &tiny, 3.0f));
    EXPECT_TRUE(add(grid, c, nullptr));
    EXPECT_TRUE(locationOf(a) == (Location{3, 2, 6}));
    EXPECT_EQ(slotOf(a), 0u);
    EXPECT_EQ(slotOf(b), 1u);
    EXPECT_TRUE(locationOf(c) == (Location{0, 0, 0}));
    const CullingGrid2D::Entry* entry = grid.findEntry(&a);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->handle, &a);
    EXPECT_EQ(entry->extra, -2.0f);
    EXPECT_EQ(entry->radius, 0.01f);
    EXPECT_EQ(entry->refPoint, Vector3(1, 2, 3));
    EXPECT_EQ(entry->maxDistance, 500.0f);
    EXPECT_EQ(entry->minDistance, 5.0f);
    EXPECT_EQ(grid.findEntry(&b)->extra, 3.0f);
    EXPECT_EQ(grid.findEntry(&c)->radius, CullingGrid2D::NoSphereRadius);
    EXPECT_EQ(grid.findEntry(&c)->centre, Vector3());

    // Before the grid has cells nothing can be stored.
    CullingGrid2D empty;
    // A location that names no cell still gives an index: 0 for a grid without cells and 0 for
    // level 9, which the tree lacks. The index alone therefore does not tell such a location from
    // the root.
    EXPECT_EQ(empty.getCellIndex({0, 0, 0}), 0u);
    EXPECT_EQ(grid.getCellIndex({9, 1, 1}), 0u);
    Entity d;
    EXPECT_FALSE(add(empty, d, &tiny));
    EXPECT_FALSE(empty.removeEntity(&d));
    EXPECT_EQ(empty.queryEntitiesAtPoint(Vector3(), nullptr, 0, 1, 0), 0u);

    // The refresh's fetch hint takes any handle, also stale or foreign ones, and changes nothing.
    Entity stale;
    ASSERT_TRUE(add(grid, stale, &tiny));
    // Removal leaves the old handle in the entity. Here it names slot 2 of a cell that holds only
    // a and b, so it points past the entries.
    ASSERT_TRUE(grid.removeEntity(&stale));
    const BoundingSphere far(Vector3(90, 0, 10), 0.01f);
    const Entity* const hinted[] = {&b, &c, &d, &stale, nullptr};
    for (const Entity* e : hinted) {
        for (CullingGrid2D* g : {&grid, &empty}) {
            g->prefetchCell(e);
            g->prefetchEntry(e);
            for (const BoundingSphere* sphere : {&tiny, &far, static_cast<const BoundingSphere*>(nullptr)})
                g->prefetchMove(e, sphere);
            for (uint32_t index : {0u, 5u, grid.getCellCount() - 1, grid.getCellCount(), CullingGrid2D::NoMove})
                g->prefetchMoveTargets(e, index);
        }
    }
    // The move hint names the cell an update would move the entry to, and nothing for
    // an entry that stays or a grid without cells.
    EXPECT_EQ(grid.prefetchMove(&b, &tiny), CullingGrid2D::NoMove);
    EXPECT_EQ(grid.prefetchMove(&b, &far), grid.getCellIndex(grid.findCell(&far)));
    // Without a sphere the destination is the root, index 0. c lies in the root already and
    // therefore gets NoMove in the next check.
    EXPECT_EQ(grid.prefetchMove(&b, nullptr), 0u);
    EXPECT_EQ(grid.prefetchMove(&c, nullptr), CullingGrid2D::NoMove);
    EXPECT_EQ(empty.prefetchMove(&b, &far), CullingGrid2D::NoMove);
    EXPECT_EQ(grid.findEntry(&b)->extra, 3.0f);
    EXPECT_TRUE(locationOf(b) == (Location{3, 2, 6}));
    EXPECT_EQ(grid.findEntry(&stale), nullptr);
}

// The refresh hands the move hints the cell index it fetched for the entry: every index,
// also a stale or out-of-range one, is only a hint and changes nothing, and the hint names
// the destination exactly when the entry changes cells.
TEST(CullingGrid2D, MoveHintsFromAFetchedCellIndex)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b;
    const BoundingSphere here(Vector3(30, 0, 80), 0.01f);
    const BoundingSphere far(Vector3(90, 0, 10), 0.01f);
    ASSERT_TRUE(add(grid, a, &here));
    ASSERT_TRUE(add(grid, b, &here));
    // prefetchCell returns the cell index that the handle names, so the caller can pass it on to
    // the move hint without working it out again.
    const uint32_t from = grid.prefetchCell(&b);
    ASSERT_EQ(from, grid.getCellIndex(grid.findCell(&here)));
    const uint32_t to = grid.getCellIndex(grid.findCell(&far));
    const uint32_t count = grid.getCellCount();
    for (uint32_t index : {0u, from, to, count - 1, count, CullingGrid2D::NoMove}) {
        const uint32_t hint = grid.prefetchMove(&b, &far, index);
        // Whether the entry changes cells is judged by where it really lies, not by the index
        // passed in: even an index equal to the destination gives the destination. Only an index
        // past the cells turns the answer into NoMove.
        EXPECT_EQ(hint, index < count ? to : CullingGrid2D::NoMove) << index;
        EXPECT_EQ(grid.prefetchMove(&b, &here, index), CullingGrid2D::NoMove) << index;
        for (uint32_t target : {0u, to, count, CullingGrid2D::NoMove})
            grid.prefetchMoveTargets(index, target);
    }
    EXPECT_EQ(grid.prefetchMove(&b, &far, from), grid.prefetchMove(&b, &far));
    CullingGrid2D empty;
    EXPECT_EQ(empty.prefetchMove(&b, &far, 0u), CullingGrid2D::NoMove);
    empty.prefetchMoveTargets(0u, 0u);
    EXPECT_EQ(empty.prefetchCell(&b), CullingGrid2D::NoMove);
    // Nothing moved: both entries are where they were, in their order.
    EXPECT_TRUE(locationOf(a) == locationOf(b));
    EXPECT_EQ(a.getCullingHandle() >> 17, 0u);
    EXPECT_EQ(b.getCullingHandle() >> 17, 1u);
    EXPECT_EQ(grid.findEntry(&b)->handle, &b);
}

// The refresh hands each update the move it worked out a few lights earlier. A plan is
// taken only while what it was made from holds: one gone stale since (sphere, handle,
// cells or grid) must leave every entry where a plain update puts it.
TEST(CullingGrid2D, PlacementTakesAMovePlanOnlyWhileItHolds)
{
    // Each value names what changes between making the plan and using it. In Nothing and
    // EntityStays the plan still fits; in the others it was made from something that no longer
    // matches.
    enum Change
    {
        Nothing,
        SphereMoved,
        SphereGrew,
        EntityMoved,
        GridRebuilt,
        PlanOfAnotherEntity,
        PlanOfAnotherGrid,
        EntityStays,
    };
    const BoundingSphere here(Vector3(30, 0, 80), 0.01f);
    const BoundingSphere far(Vector3(90, 0, 10), 0.01f);
    const BoundingSphere farther(Vector3(10, 0, 10), 0.01f);
    // Same centre as far but a wider reach: x from 70 to 110 takes columns 5 to 7 and z from -10
    // to 30 takes rows 0 to 2, so the smallest cell is {1, 1, 0} instead of {3, 7, 0}.
    const BoundingSphere wide(Vector3(90, 0, 10), 20.0f);
    // Over this rectangle `here` keeps its cell, so the handles stay, but `far` lies one
    // row up: a plan from the other layout names the wrong cell.
    auto shift = [](CullingGrid2D& grid) { grid.setWorldProperties(8, 0, -10, -10, 100, 10, 104); };
    // Shifted rows are 114 / 8 = 14.25 deep and start at -10: z = 80 gives 90 / 14.25 = 6.3, still
    // row 6, while z = 10 gives 20 / 14.25 = 1.4, row 1 instead of row 0. Both modes are run
    // because a refresh leaves a left slot empty where a plain update fills it from the cell's
    // end.
    for (const bool refreshing : {false, true}) {
        for (const Change change : {Nothing, SphereMoved, SphereGrew, EntityMoved, GridRebuilt, PlanOfAnotherEntity,
                                    PlanOfAnotherGrid, EntityStays}) {
            SCOPED_TRACE(testing::Message() << "change " << change << " refreshing " << refreshing);
            CullingGrid2D planned = makeGrid(8);
            CullingGrid2D plain = makeGrid(8);
            CullingGrid2D shifted = makeGrid(8);
            shift(shifted);
            // Three entries share one cell and the middle one is to leave, so the last of them has
            // to fill its gap and get a new handle.
            Entity ours[3], theirs[3];
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(add(planned, ours[i], &here));
                ASSERT_TRUE(add(plain, theirs[i], &here));
            }
            const uint32_t handle = ours[1].getCullingHandle();
            // Adding the same entities to the shifted grid rewrites their handles, here to equal
            // values. The handle alone therefore cannot show that the plan was made by another
            // grid.
            if (change == PlanOfAnotherGrid) {
                for (Entity& e : ours)
                    ASSERT_TRUE(add(shifted, e, &here));
                ASSERT_EQ(ours[1].getCullingHandle(), handle);
            }
            if (refreshing) {
                planned.beginRefresh();
                plain.beginRefresh();
            }
            // The middle entry is to move: its plan is made, then the world changes.
            CullingGrid2D::MovePlan plan;
            const BoundingSphere* planFor = change == EntityStays ? &here : &far;
            CullingGrid2D& planner = change == PlanOfAnotherGrid ? shifted : planned;
            Entity& planEntity = change == PlanOfAnotherEntity ? ours[0] : ours[1];
            // The plan is filled through the last argument, and its field to repeats the returned
            // cell.
            const uint32_t to = planner.prefetchMove(&planEntity, planFor, planner.prefetchCell(&planEntity), plan);
            EXPECT_EQ(to, plan.to);
            EXPECT_EQ(to, change == EntityStays ? CullingGrid2D::NoMove : planner.getCellIndex(planner.findCell(&far)));
            // Only SphereMoved and SphereGrew give the placement a sphere other than the one the
            // plan was made for.
            const BoundingSphere* placed = change == SphereMoved ? &farther : change == SphereGrew ? &wide : planFor;
            if (change == EntityMoved) {
                ASSERT_TRUE(planned.updateEntity(&ours[1], &farther, Vector3(), false, 1, 2, 3));
                ASSERT_TRUE(plain.updateEntity(&theirs[1], &farther, Vector3(), false, 1, 2, 3));
            }
            if (change == GridRebuilt) {
                shift(planned);
                shift(plain);
                // The rebuild changed the cells but not this handle, so a plan checked against the
                // handle alone would still look valid and send the entry to the wrong row.
                ASSERT_EQ(ours[1].getCullingHandle(), handle);
            }
            // The arguments after the entity are whether it is in the grid already, then its
            // sphere, reference point, sign flag, extra, greatest and least distance. The second
            // grid gets the same call without a plan and so sets the result to match.
            EXPECT_TRUE(planned.placeEntity(&ours[1], true, placed, Vector3(4, 5, 6), false, 7, 8, 9, &plan));
            EXPECT_TRUE(plain.placeEntity(&theirs[1], true, placed, Vector3(4, 5, 6), false, 7, 8, 9));
            if (refreshing) {
                planned.endRefresh();
                plain.endRefresh();
            }
            EXPECT_TRUE(locationOf(ours[1]) == planned.findCell(placed));
            // The neighbours are compared as well, since a slot wrongly taken from a plan would
            // overwrite them or leave their handles naming the wrong place.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(ours[i].getCullingHandle(), theirs[i].getCullingHandle()) << i;
                const CullingGrid2D::Entry* entry = planned.findEntry(&ours[i]);
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->centre, plain.findEntry(&theirs[i])->centre) << i;
                EXPECT_EQ(entry->radius, plain.findEntry(&theirs[i])->radius) << i;
            }
            for (uint32_t c = 0; c < plain.getCellCount(); ++c)
                EXPECT_EQ(planned.getCell(c).count, plain.getCell(c).count) << c;
        }
    }
}

// The refresh hands each update the cell it found from the handle some lights earlier. A
// hint naming any other cell than the entry's, or none, must change nothing but the time:
// the entry at the hint's slot may be another entity's, and a sphere that left its cell
// moves even when the hint names that cell rightly.
TEST(CullingGrid2D, PlacementTakesACellHintOnlyWhereTheEntryLies)
{
    // These values index the array cells below, so both must keep the same order.
    enum Hint
    {
        OwnCell,
        NoCell,
        PastTheCells,
        CellOfOthers,
        EmptyCell,
    };
    const BoundingSphere here(Vector3(30, 0, 80), 0.01f);
    // Shifted by 0.01 in x and z, the sphere stays in cell {3, 2, 6} and its entry is rewritten in
    // place, whereas far forces a change of cell.
    const BoundingSphere nudged(Vector3(30.01f, 0, 80.01f), 0.01f);
    const BoundingSphere far(Vector3(90, 0, 10), 0.01f);
    const BoundingSphere empty(Vector3(60, 0, 40), 0.01f);
    for (const bool refreshing : {false, true}) {
        for (const BoundingSphere* placed : {&nudged, &far}) {
            for (const Hint hint : {OwnCell, NoCell, PastTheCells, CellOfOthers, EmptyCell}) {
                SCOPED_TRACE(testing::Message() << "hint " << hint << " moves " << (placed == &far) << " refreshing "
                                                << refreshing);
                CullingGrid2D hinted = makeGrid(8);
                CullingGrid2D plain = makeGrid(8);
                Entity ours[3], theirs[3], others[3], othersPlain[3];
                for (int i = 0; i < 3; ++i) {
                    ASSERT_TRUE(add(hinted, ours[i], &here));
                    ASSERT_TRUE(add(plain, theirs[i], &here));
                    // The others fill slots 0 to 2 of the far cell, so slot 1, where ours[1] lies
                    // in its own cell, exists there too and holds others[1]. Only a comparison of
                    // the owner tells the two apart.
                    ASSERT_TRUE(add(hinted, others[i], &far));
                    ASSERT_TRUE(add(plain, othersPlain[i], &far));
                }
                const uint32_t cells[] = {hinted.getCellIndex(hinted.findCell(&here)), CullingGrid2D::NoMove,
                                          hinted.getCellCount(), hinted.getCellIndex(hinted.findCell(&far)),
                                          hinted.getCellIndex(hinted.findCell(&empty))};
                ASSERT_EQ(cells[OwnCell], hinted.prefetchCell(&ours[1]));
                ASSERT_EQ(hinted.getCell(cells[EmptyCell]).count, 0u);
                if (refreshing) {
                    hinted.beginRefresh();
                    plain.beginRefresh();
                }
                // When the sphere is far, CellOfOthers names the destination and not the cell that
                // the entry lies in. Taking the hint at its word would then look like an entry
                // that has no need to move.
                EXPECT_TRUE(hinted.placeEntity(&ours[1], true, placed, Vector3(4, 5, 6), false, 7, 8, 9, nullptr,
                                               cells[hint]));
                EXPECT_TRUE(plain.placeEntity(&theirs[1], true, placed, Vector3(4, 5, 6), false, 7, 8, 9));
                if (refreshing) {
                    hinted.endRefresh();
                    plain.endRefresh();
                }
                EXPECT_TRUE(locationOf(ours[1]) == hinted.findCell(placed));
                // An ASSERT returns from this lambda alone: it keeps an absent entry from being
                // read, and the loop below goes on with the next pair.
                const auto same = [&](const Entity& a, const Entity& b) {
                    EXPECT_EQ(a.getCullingHandle(), b.getCullingHandle());
                    const CullingGrid2D::Entry* x = hinted.findEntry(&a);
                    const CullingGrid2D::Entry* y = plain.findEntry(&b);
                    ASSERT_NE(x, nullptr);
                    ASSERT_NE(y, nullptr);
                    EXPECT_EQ(x->centre, y->centre);
                    EXPECT_EQ(x->radius, y->radius);
                    EXPECT_EQ(x->maxDistance, y->maxDistance);
                    EXPECT_EQ(x->minDistance, y->minDistance);
                    EXPECT_EQ(x->refPoint, y->refPoint);
                    EXPECT_EQ(x->extra, y->extra);
                };
                for (int i = 0; i < 3; ++i) {
                    SCOPED_TRACE(i);
                    same(ours[i], theirs[i]);
                    same(others[i], othersPlain[i]);
                }
                for (uint32_t c = 0; c < plain.getCellCount(); ++c)
                    EXPECT_EQ(hinted.getCell(c).count, plain.getCell(c).count) << c;
            }
        }
    }
}

TEST(CullingGrid2D, CellsGrowByEightThenByThirtyTwoThenByHalf)
{
    CullingGrid2D grid = makeGrid(8);
    // 4200 lies just above 4096, so the growth by half happens once, to 4096 * 1.5 = 6144. The
    // vector is sized beforehand because the grid keeps pointers to the owners, whose addresses
    // must not change.
    std::vector<Entity> owners(4200);
    const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
    std::vector<uint32_t> capacities;
    for (Entity& e : owners) {
        add(grid, e, &tiny);
        const CullingGrid2D::Cell& cell = grid.getCell(grid.getCellIndex(locationOf(e)));
        if (capacities.empty() || capacities.back() != cell.capacity)
            capacities.push_back(cell.capacity);
    }
    // 8 to 64 in steps of 8 are 8 capacities, 96 to 4096 in steps of 32 are (4096 - 64) / 32 =
    // 126, and 6144 is one more. 4096 therefore stands at index 8 + 126 - 1 = 133.
    ASSERT_EQ(capacities.size(), 8u + 126u + 1u);
    EXPECT_EQ(std::vector<uint32_t>(capacities.begin(), capacities.begin() + 10),
              (std::vector<uint32_t>{8, 16, 24, 32, 40, 48, 56, 64, 96, 128}));
    EXPECT_EQ(capacities[133], 4096u);
    EXPECT_EQ(capacities[134], 6144u);
}

TEST(CullingGrid2D, GrownCellsKeepTheirEntriesWhileOthersTakeTheFreedArrays)
{
    // Cells grow in turns, so that each array a cell leaves behind is taken by the next
    // cell that grows to its capacity; entries jump between cells, and the grid is moved
    // and rebuilt. Every entry must stay whole and findable.
    CullingGrid2D grid = makeGrid(8);
    constexpr size_t Count = 3000;
    std::vector<Entity> owners(Count);
    std::vector<BoundingSphere> spheres;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> cellOf(0, 5);
    // Six cells of the finest level, one of them crowded past the pooled capacities.
    auto sphereIn = [](int cell, size_t i) {
        // z grows with the owner's number up to 6.25 + 2.999 = 9.249, below the row's edge at
        // 12.5. Owners thus share a row while each has a centre of its own, and a mixed-up entry
        // shows by its centre.
        return BoundingSphere(Vector3(6.25f + 12.5f * static_cast<float>(cell), 0, 6.25f + 0.001f * i), 0.01f);
    };
    for (size_t i = 0; i < Count; ++i) {
        spheres.push_back(sphereIn(i < 1500 ? 0 : cellOf(rng), i));
        ASSERT_TRUE(add(grid, owners[i], &spheres[i], static_cast<float>(i)));
    }
    // The total catches entries lost or doubled in the cells, and the loop catches wrong links
    // between owner and entry. findCell is asked of the grid at hand, since the right cell changes
    // with its size.
    auto check = [&](const CullingGrid2D& g) {
        uint32_t total = 0;
        for (uint32_t c = 0; c < g.getCellCount(); ++c)
            total += g.getCell(c).count;
        ASSERT_EQ(total, Count);
        for (size_t i = 0; i < Count; ++i) {
            const CullingGrid2D::Entry* e = g.findEntry(&owners[i]);
            ASSERT_NE(e, nullptr) << i;
            ASSERT_EQ(e->handle, &owners[i]);
            ASSERT_EQ(e->centre, spheres[i].getCenter()) << i;
            ASSERT_EQ(e->extra, static_cast<float>(i)) << i;
            ASSERT_TRUE(g.findCell(&spheres[i]) == locationOf(owners[i])) << i;
        }
    };
    check(grid);
    for (int round = 0; round < 4; ++round) {
        // The stride grows with the round: all owners move first, then every second, third and
        // fourth one, so cells shrink and grow in differing amounts.
        for (size_t i = 0; i < Count; i += 1 + static_cast<size_t>(round)) {
            spheres[i] = sphereIn(cellOf(rng), i);
            ASSERT_TRUE(grid.updateEntity(&owners[i], &spheres[i], Vector3(1, 2, 3), false, static_cast<float>(i),
                                          500.0f, 5.0f));
        }
        check(grid);
    }
    CullingGrid2D moved = std::move(grid);
    check(moved);
    CullingGrid2D assigned = makeGrid(4);
    // The target already has cells of its own, 4 per side, which the assignment has to give up for
    // those of the source. The handles in the owners must go on naming the right entries without
    // being touched here.
    assigned = std::move(moved);
    check(assigned);
    for (size_t i = 0; i < Count; i += 2) {
        spheres[i] = sphereIn(cellOf(rng), i);
        ASSERT_TRUE(assigned.updateEntity(&owners[i], &spheres[i], Vector3(1, 2, 3), false, static_cast<float>(i),
                                          500.0f, 5.0f));
    }
    check(assigned);
    // A rebuild hands every old array back and takes new ones.
    assigned.setWorldProperties(16, 0, -10, 0, 100, 10, 100);
    check(assigned);
    assigned.setWorldProperties(8, 0, -10, 0, 100, 10, 100);
    check(assigned);
}

TEST(CullingGrid2D, RemovingAMiddleEntryMovesTheLastIntoItsSlot)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b, c, d;
    const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
    for (Entity* e : {&a, &b, &c, &d})
        add(grid, *e, &tiny);
    const uint32_t cell = grid.getCellIndex(locationOf(a));
    EXPECT_TRUE(grid.removeEntity(&b));
    EXPECT_EQ(grid.getCell(cell).count, 3u);
    // The last entry, d, goes from slot 3 to slot 1, so the cell has no gap, and its handle has to
    // follow.
    EXPECT_EQ(grid.getCell(cell).entries[1].handle, &d);
    EXPECT_EQ(slotOf(d), 1u);
    EXPECT_TRUE(locationOf(d) == locationOf(a));
    // The last entry goes without moving anybody.
    EXPECT_TRUE(grid.removeEntity(&c));
    EXPECT_EQ(slotOf(d), 1u);
    EXPECT_EQ(grid.findEntry(&d), &grid.getCell(cell).entries[1]);
    // A handle that no longer names its entry changes nothing.
    EXPECT_FALSE(grid.removeEntity(&b));
    EXPECT_FALSE(grid.updateEntity(&b, &tiny, Vector3(), false, 0, 0, 0));
    EXPECT_EQ(grid.getCell(cell).count, 2u);
    // Nor does one naming a slot of the same cell that another owner holds now.
    EXPECT_EQ(slotOf(b), 1u);
    // This sphere lies in the same cell, where an update rewrites the entry in place. Without a
    // check of the owner, b's values would land in the entry of d.
    const BoundingSphere nearby(Vector3(30.5f, 0, 80.5f), 0.02f);
    EXPECT_FALSE(grid.updateEntity(&b, &nearby, Vector3(1, 2, 3), false, 5.0f, 6.0f, 7.0f));
    EXPECT_EQ(grid.getCell(cell).entries[1].handle, &d);
    EXPECT_EQ(grid.getCell(cell).entries[1].centre, tiny.getCenter());
    EXPECT_EQ(grid.getCell(cell).entries[1].maxDistance, grid.getCell(cell).entries[0].maxDistance);
}

TEST(CullingGrid2D, ARefreshGivesLeftSlotsToArrivalsAndFillsTheRestFromTheCellsEnds)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b, c, d, e, f, g;
    const BoundingSphere inA(Vector3(30, 0, 80), 0.01f);
    const BoundingSphere inB(Vector3(90, 0, 10), 0.01f);
    const BoundingSphere inC(Vector3(10, 0, 10), 0.01f);
    // Start: a, b, c and d take slots 0 to 3 of A, e takes slot 0 of B, and f and g take slots 0
    // and 1 of C.
    for (Entity* x : {&a, &b, &c, &d})
        add(grid, *x, &inA);
    add(grid, e, &inB);
    add(grid, f, &inC);
    add(grid, g, &inC);
    const uint32_t cellA = grid.getCellIndex(locationOf(a));
    const uint32_t cellB = grid.getCellIndex(locationOf(e));
    const uint32_t cellC = grid.getCellIndex(locationOf(f));
    auto place = [&](Entity& x, const BoundingSphere& s) {
        return grid.updateEntity(&x, &s, Vector3(), false, 1.0f, 2.0f, 3.0f);
    };

    const uint32_t dHandle = d.getCullingHandle();
    grid.beginRefresh();
    EXPECT_TRUE(grid.isRefreshing());
    // b leaves slot 1 of A empty and nobody else moves.
    ASSERT_TRUE(place(b, inB));
    EXPECT_EQ(d.getCullingHandle(), dHandle);
    // The count takes in the empty slot, so during a refresh it is the length in use and not the
    // number of entries. Code that walks a cell at this time meets slots without an owner.
    EXPECT_EQ(grid.getCell(cellA).count, 4u);
    EXPECT_EQ(grid.findEntry(&b), &grid.getCell(cellB).entries[1]);
    // e comes into A and takes that slot; its own in B is left empty.
    ASSERT_TRUE(place(e, inA));
    EXPECT_EQ(grid.findEntry(&e), &grid.getCell(cellA).entries[1]);
    EXPECT_EQ(slotOf(e), 1u);
    // A removal leaves its slot empty too; the last entry of a cell simply goes.
    ASSERT_TRUE(grid.removeEntity(&a));
    // f takes slot 0, which a has left. No empty slot then remains, so g is appended as slot 4. C
    // still counts 1 for the slot f left, while g was its last entry and shortened it on leaving.
    ASSERT_TRUE(place(f, inA));
    ASSERT_TRUE(place(g, inA));
    EXPECT_EQ(grid.findEntry(&f), &grid.getCell(cellA).entries[0]);
    EXPECT_EQ(grid.findEntry(&g), &grid.getCell(cellA).entries[4]);
    EXPECT_EQ(grid.getCell(cellC).count, 1u);
    EXPECT_EQ(grid.findEntry(&a), nullptr);
    EXPECT_EQ(d.getCullingHandle(), dHandle);
    grid.endRefresh();
    EXPECT_FALSE(grid.isRefreshing());

    // B's empty slot 0 took b, its last entry; C, left with an empty slot alone, holds nothing.
    EXPECT_EQ(grid.getCell(cellA).count, 5u);
    EXPECT_EQ(grid.getCell(cellB).count, 1u);
    EXPECT_EQ(grid.getCell(cellC).count, 0u);
    EXPECT_EQ(grid.findEntry(&b), &grid.getCell(cellB).entries[0]);
    // b goes from slot 1 to slot 0 only when the refresh ends, so a handle or entry pointer taken
    // during a refresh may no longer be right after endRefresh.
    EXPECT_EQ(slotOf(b), 0u);
    for (Entity* x : {&b, &c, &d, &e, &f, &g}) {
        ASSERT_NE(grid.findEntry(x), nullptr);
        EXPECT_EQ(grid.findEntry(x)->handle, x);
    }
    // Outside a refresh the old rule holds again.
    ASSERT_TRUE(grid.removeEntity(&f));
    EXPECT_EQ(grid.getCell(cellA).entries[0].handle, &g);
    EXPECT_EQ(slotOf(g), 0u);
    EXPECT_EQ(grid.getCell(cellA).count, 4u);
}

// Random moves, removals and additions in a refresh leave every cell holding what the same
// calls give without one, each entry named by its owner's handle; a rebuild or a move of
// the grid in the middle ends the refresh first.
TEST(CullingGrid2D, ARefreshEndsWithTheCellsOfPlainUpdates)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr size_t Count = 400;
    // 0 lets the refresh run through, 1 sets new world bounds halfway, and 2 moves the grid out
    // and back halfway.
    for (int interrupt = 0; interrupt < 3; ++interrupt) {
        SCOPED_TRACE(interrupt);
        CullingGrid2D refreshed = makeGrid(8);
        CullingGrid2D plain = makeGrid(8);
        std::vector<Entity> ours(Count), theirs(Count);
        std::vector<bool> live(Count, true);
        auto sphereAt = [&] {
            // The product of two random numbers favours small radii, so fine cells receive entries
            // as well as the coarse ones that large spheres go to.
            return BoundingSphere(Vector3(100 * unit(rng), 0, 100 * unit(rng)), 0.1f + 8 * unit(rng) * unit(rng));
        };
        for (size_t i = 0; i < Count; ++i) {
            const BoundingSphere s = sphereAt();
            add(refreshed, ours[i], &s);
            add(plain, theirs[i], &s);
        }
        for (int round = 0; round < 6; ++round) {
            refreshed.beginRefresh();
            for (size_t i = 0; i < Count; ++i) {
                // One roll decides for an owner in the grid: below 0.1 it is removed, from there
                // to 0.15 it loses its sphere and goes to the root, and otherwise it moves to s.
                // An owner outside comes back whatever the roll. Both grids get the same s, or
                // their cells could not be compared.
                const float roll = unit(rng);
                const BoundingSphere s = sphereAt();
                if (!live[i]) {
                    live[i] = true;
                    ASSERT_TRUE(add(refreshed, ours[i], &s));
                    ASSERT_TRUE(add(plain, theirs[i], &s));
                } else if (roll < 0.1f) {
                    live[i] = false;
                    ASSERT_TRUE(refreshed.removeEntity(&ours[i]));
                    ASSERT_TRUE(plain.removeEntity(&theirs[i]));
                } else {
                    ASSERT_TRUE(refreshed.updateEntity(&ours[i], roll < 0.15f ? nullptr : &s, Vector3(), false, 1, 2,
                                                       static_cast<float>(i)));
                    ASSERT_TRUE(plain.updateEntity(&theirs[i], roll < 0.15f ? nullptr : &s, Vector3(), false, 1, 2,
                                                   static_cast<float>(i)));
                }
                if (i == Count / 2 && interrupt == 1) {
                    // The far edge in z moves with the round because a call with equal size and
                    // bounds leaves the cells as they are. In round 0 it is still 100, so that
                    // call changes nothing in the layout.
                    refreshed.setWorldProperties(8, 0, -10, 0, 100, 10, 100 + static_cast<float>(round));
                    plain.setWorldProperties(8, 0, -10, 0, 100, 10, 100 + static_cast<float>(round));
                }
                if (i == Count / 2 && interrupt == 2)
                    refreshed = CullingGrid2D(std::move(refreshed));
            }
            // An interruption may have ended the refresh already, in which case this call finds
            // nothing left to do and must leave the cells as they are.
            refreshed.endRefresh();
            for (uint32_t c = 0; c < plain.getCellCount(); ++c) {
                const CullingGrid2D::Cell& cell = refreshed.getCell(c);
                const CullingGrid2D::Cell& expected = plain.getCell(c);
                ASSERT_EQ(cell.count, expected.count) << round << " " << c;
                std::vector<size_t> got, want;
                for (uint32_t k = 0; k < cell.count; ++k) {
                    // The distance from the start of the array is the owner's number, which names
                    // the matching owner in the other grid.
                    const size_t i = static_cast<size_t>(cell.entries[k].handle - ours.data());
                    ASSERT_LT(i, Count);
                    const CullingGrid2D::Entry* same = plain.findEntry(&theirs[i]);
                    ASSERT_NE(same, nullptr);
                    EXPECT_EQ(cell.entries[k].minDistance, same->minDistance);
                    EXPECT_EQ(cell.entries[k].centre, same->centre);
                    EXPECT_EQ(refreshed.findEntry(&ours[i]), &cell.entries[k]);
                    EXPECT_TRUE(locationOf(ours[i]) == locationOf(theirs[i]));
                    got.push_back(i);
                    want.push_back(static_cast<size_t>(expected.entries[k].handle - theirs.data()));
                }
                // Filling empty slots with arrivals leaves another order than plain updates do, so
                // the owners of a cell are compared as sets.
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                ASSERT_EQ(got, want) << round << " " << c;
            }
        }
    }
}

TEST(CullingGrid2D, UpdateRewritesInPlaceOrMovesToTheNewCell)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b;
    const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
    add(grid, a, &tiny);
    add(grid, b, &tiny);
    const uint32_t handle = b.getCullingHandle();
    // 30.5 * 0.08 = 2.44 and 80.5 * 0.08 = 6.44 keep column 2 and row 6, so the entry is rewritten
    // where it is and the handle has to stay the same.
    const BoundingSphere nearby(Vector3(30.5f, 0, 80.5f), 0.02f);
    EXPECT_TRUE(grid.updateEntity(&b, &nearby, Vector3(7, 7, 7), true, 4.0f, 9.0f, 1.0f));
    EXPECT_EQ(b.getCullingHandle(), handle);
    EXPECT_EQ(grid.findEntry(&b)->centre, Vector3(30.5f, 0, 80.5f));
    EXPECT_EQ(grid.findEntry(&b)->extra, -4.0f);
    EXPECT_EQ(grid.findEntry(&b)->maxDistance, 9.0f);

    const BoundingSphere far(Vector3(90, 0, 10), 0.02f);
    EXPECT_TRUE(grid.updateEntity(&a, &far, Vector3(), false, 1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(locationOf(a) == (Location{3, 7, 0}));
    EXPECT_EQ(slotOf(a), 0u);
    // b took a's old slot.
    EXPECT_EQ(slotOf(b), 0u);
    EXPECT_EQ(grid.findEntry(&a)->centre, Vector3(90, 0, 10));
    EXPECT_TRUE(grid.updateEntity(&a, nullptr, Vector3(), false, 1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(locationOf(a) == (Location{0, 0, 0}));
}

namespace
{
// Every entry's sphere, top to bottom, within its cell's height range.
void expectHeightsHeld(const CullingGrid2D& grid)
{
    for (uint32_t c = 0; c < grid.getCellCount(); ++c) {
        const CullingGrid2D::Cell& cell = grid.getCell(c);
        // The range has to enclose each sphere but may be wider, because entries that left can
        // still count in it. That is why inequalities are checked here and exact values only where
        // a cell was freshly filled.
        const CullingGrid2D::HeightRange range = grid.getHeightRange(c);
        for (uint32_t k = 0; k < cell.count; ++k) {
            const CullingGrid2D::Entry& e = cell.entries[k];
            EXPECT_LE(range.minY, e.centre.y - e.radius) << c << " " << k;
            EXPECT_GE(range.maxY, e.centre.y + e.radius) << c << " " << k;
        }
    }
}

CullingGrid2D::HeightRange rangeOf(const CullingGrid2D& grid, const Entity& e)
{
    return grid.getHeightRange(grid.getCellIndex(locationOf(e)));
}

CullingGrid2D makeHeightGrid(uint32_t size)
{
    CullingGrid2D grid = makeGrid(size);
    grid.keepHeightRanges(true);
    return grid;
}
} // namespace

TEST(CullingGrid2D, CellHeightRangesFollowRaisedLoweredAndMovedEntries)
{
    CullingGrid2D grid = makeHeightGrid(8);
    Entity a, b, c;
    const BoundingSphere low(Vector3(30, -6, 80), 1.0f);
    const BoundingSphere high(Vector3(31, 7, 81), 1.0f);
    add(grid, a, &low);
    add(grid, b, &low);
    expectHeightsHeld(grid);
    // Two low entries: the range stays near them, far below the world's top.
    EXPECT_LT(rangeOf(grid, a).maxY, 0.0f);

    struct Step
    {
        Entity* entity;
        Vector3 centre;
        bool placed;
    };
    const Step steps[] = {
        {&a, Vector3(30, 7, 80), false},    // raised in its cell
        {&b, Vector3(30.5f, -9, 80), false}, // lowered in its cell
        {&a, Vector3(90, 5, 10), false},    // to another cell, higher
        {&c, Vector3(31, 3, 81), true},     // placed into the first cell
        {&b, Vector3(90.5f, -8, 10), true}, // over to the second cell, lower
        {&c, Vector3(60, 40, 60), false},   // above the world, across cells
        {&a, Vector3(500, 0, 10), false},   // out of the rectangle
        {&b, Vector3(90, 1, 10), false},    // back up in the second cell
    };
    // placeEntity is told whether the entity is in the grid already and returns whether it is
    // afterwards, and this array carries the answer from step to step. c starts outside, so its
    // first step adds it.
    bool entered[3] = {true, true, false};
    for (const Step& step : steps) {
        const BoundingSphere sphere(step.centre, 1.0f);
        bool& in = entered[step.entity == &a ? 0 : step.entity == &b ? 1 : 2];
        if (step.placed)
            in = grid.placeEntity(step.entity, in, &sphere, Vector3(), false, 1.0f, 500.0f, 0.0f);
        else
            ASSERT_TRUE(grid.updateEntity(step.entity, &sphere, Vector3(), false, 1.0f, 500.0f, 0.0f));
        SCOPED_TRACE(step.centre.y);
        expectHeightsHeld(grid);
    }

    // Emptied and refilled, a cell forgets the heights of the entries that left it.
    ASSERT_TRUE(grid.removeEntity(&a));
    ASSERT_TRUE(grid.removeEntity(&b));
    Entity d;
    add(grid, d, &high);
    // d spans 7 - 1 to 7 + 1. Exactly 6 and 8 show that nothing remains of the entries that were
    // in this cell before; c, the only other one in the grid, has gone to (60, 40, 60).
    const CullingGrid2D::HeightRange refilled = rangeOf(grid, d);
    EXPECT_EQ(refilled.minY, 6.0f);
    EXPECT_EQ(refilled.maxY, 8.0f);
    Entity e;
    add(grid, e, &low);
    EXPECT_EQ(rangeOf(grid, e).minY, -7.0f);
    EXPECT_EQ(rangeOf(grid, e).maxY, 8.0f);
    expectHeightsHeld(grid);
}

TEST(CullingGrid2D, SpheresWithoutFiniteHeightsGiveTheirCellsEveryHeight)
{
    // below and above say which end of the range must be infinite. A centre at plus infinity
    // settles the top and leaves the lower end unchecked. With NaN in the height or the radius
    // neither end can be bounded, so both must open.
    const struct
    {
        Vector3 centre;
        float radius;
        bool below;
        bool above;
    } cases[] = {
        {Vector3(30, NAN, 80), 1.0f, true, true},      {Vector3(30, 0, 80), NAN, true, true},
        {Vector3(30, INFINITY, 80), 1.0f, false, true}, {Vector3(30, -INFINITY, 80), 1.0f, true, false},
        {Vector3(30, 0, 80), INFINITY, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.y << " " << c.radius);
        CullingGrid2D grid = makeHeightGrid(8);
        Entity e;
        const BoundingSphere sphere(c.centre, c.radius);
        add(grid, e, &sphere);
        if (c.below) {
            EXPECT_EQ(rangeOf(grid, e).minY, -INFINITY);
        }
        if (c.above) {
            EXPECT_EQ(rangeOf(grid, e).maxY, INFINITY);
        }
        // Another entry does not take the infinity away.
        Entity f;
        // f takes the x and z of e, so the two share a cell where e has a radius of 1. A NaN
        // radius puts e in {3, 0, 0} and an infinite one in the root, apart from f.
        const BoundingSphere finite(Vector3(c.centre.x, 0, c.centre.z), 1.0f);
        add(grid, f, &finite);
        if (c.below) {
            EXPECT_EQ(rangeOf(grid, e).minY, -INFINITY);
        }
        if (c.above) {
            EXPECT_EQ(rangeOf(grid, e).maxY, INFINITY);
        }
    }
    // Without a sphere the root takes every height; a negative radius still holds the centre.
    CullingGrid2D grid = makeHeightGrid(8);
    Entity e, n;
    add(grid, e, nullptr);
    EXPECT_EQ(grid.getHeightRange(0).minY, -INFINITY);
    EXPECT_EQ(grid.getHeightRange(0).maxY, INFINITY);
    const BoundingSphere inverted(Vector3(30, 4, 80), -2.0f);
    add(grid, n, &inverted);
    // The radius counts by its size here: 4 - 2 and 4 + 2. Using -2 as it stands would turn the
    // range upside down, with 6 as its lowest height.
    EXPECT_EQ(rangeOf(grid, n).minY, 2.0f);
    EXPECT_EQ(rangeOf(grid, n).maxY, 6.0f);
    // A rebuild gives the new cells the ranges of the entries they take: f, past the old
    // rectangle, shares a border cell with the lower g, and has a cell of its own in the new one.
    Entity f, g;
    const BoundingSphere sphere(Vector3(130, 4, 150), 1.0f);
    const BoundingSphere lower(Vector3(99, -8, 99), 1.0f);
    add(grid, f, &sphere);
    add(grid, g, &lower);
    ASSERT_TRUE(locationOf(f) == locationOf(g));
    // Cells are 12.5 wide again, now over 200 units. f reaches from 149 to 151 in z, across the
    // edge at 150 between rows 11 and 12, and so settles in {1, 1, 1}. Its range must be its own 3
    // to 5, without the depth of g that the old border cell had taken in.
    grid.setWorldProperties(16, 0, -10, 0, 200, 10, 200);
    EXPECT_EQ(rangeOf(grid, f).minY, 3.0f);
    EXPECT_EQ(rangeOf(grid, f).maxY, 5.0f);
    EXPECT_EQ(rangeOf(grid, n).minY, 2.0f);
    expectHeightsHeld(grid);
}

// A grid asked for no ranges (the light and audio grids) leaves every cell the whole height
// through adds, moves, a refresh and a rebuild; asked later, it works the ranges out from
// the entries it holds, and asked to stop, it gives every cell the whole height again.
TEST(CullingGrid2D, AGridThatKeepsNoHeightRangesGivesEveryCellTheWholeHeight)
{
    // Such a grid has no array of ranges, and getHeightRange still answers for each cell, with
    // both ends infinite. A caller that rejects cells by height thus rejects none.
    const auto expectWholeHeight = [](const CullingGrid2D& grid) {
        EXPECT_EQ(grid.getHeightRanges(), nullptr);
        for (uint32_t c = 0; c < grid.getCellCount(); ++c) {
            EXPECT_EQ(grid.getHeightRange(c).minY, -INFINITY) << c;
            EXPECT_EQ(grid.getHeightRange(c).maxY, INFINITY) << c;
        }
    };
    CullingGrid2D grid = makeGrid(8);
    EXPECT_FALSE(grid.keepsHeightRanges());
    Entity a, b, c;
    const BoundingSphere low(Vector3(30, -6, 80), 1.0f);
    const BoundingSphere high(Vector3(31, 7, 81), 1.0f);
    add(grid, a, &low);
    add(grid, b, &high);
    const BoundingSphere moved(Vector3(90, 3, 10), 1.0f);
    ASSERT_TRUE(grid.updateEntity(&a, &moved, Vector3(), false, 1.0f, 500.0f, 0.0f));
    grid.beginRefresh();
    const BoundingSphere back(Vector3(30, -4, 80), 1.0f);
    ASSERT_TRUE(grid.updateEntity(&a, &back, Vector3(), false, 1.0f, 500.0f, 0.0f));
    // c has to share a's cell after the rebuild to cells 6.25 wide too. In x, a covers 29 to 31
    // and c 27 to 29, both between 25 and 31.25; in z the two cover 77 to 81, between 75 and
    // 81.25.
    const BoundingSphere beside(Vector3(28, 7, 78), 1.0f);
    EXPECT_TRUE(grid.placeEntity(&c, false, &beside, Vector3(), false, 1.0f, 500.0f, 0.0f));
    grid.endRefresh();
    ASSERT_TRUE(grid.removeEntity(&b));
    expectWholeHeight(grid);
    grid.setWorldProperties(16, 0, -10, 0, 100, 10, 100);
    expectWholeHeight(grid);

    // a at -4 and c at 7 share a cell; the other cells hold nothing.
    ASSERT_TRUE(locationOf(a) == locationOf(c));
    grid.keepHeightRanges(true);
    EXPECT_TRUE(grid.keepsHeightRanges());
    // a gives -4 - 1 and c gives 7 + 1. Both were in the cell before ranges were asked for, so the
    // grid has to work them out from the stored entries.
    EXPECT_EQ(rangeOf(grid, a).minY, -5.0f);
    EXPECT_EQ(rangeOf(grid, a).maxY, 8.0f);
    expectHeightsHeld(grid);
    grid.keepHeightRanges(false);
    expectWholeHeight(grid);
}

TEST(CullingGrid2D, RebuildKeepsEveryEntryAndRewritesTheHandles)
{
    CullingGrid2D grid = makeGrid(8);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> position(0.0f, 100.0f);
    std::vector<Entity> owners(300);
    std::vector<BoundingSphere> spheres;
    for (size_t i = 0; i < owners.size(); ++i) {
        spheres.emplace_back(Vector3(position(rng), 1, position(rng)), 0.5f + static_cast<float>(i % 7));
        // Every tenth owner has no sphere and every third has its extra negated, so the rebuild
        // has to carry these forms over along with the plain ones. Radii run from 0.5 to 6.5,
        // which spreads the entries over several levels.
        add(grid, owners[i], i % 10 == 0 ? nullptr : &spheres[i], static_cast<float>(i), i % 3 == 0);
    }
    std::vector<CullingGrid2D::Entry> before;
    // Entries are copied by value, since the rebuild below replaces the arrays that the pointers
    // lead into.
    for (Entity& e : owners)
        before.push_back(*grid.findEntry(&e));

    // Equal size and bounds: nothing moves, not even the cell array.
    const CullingGrid2D::Cell* cells = grid.getCells();
    const uint32_t someHandle = owners[17].getCullingHandle();
    grid.setWorldProperties(8, 0, -10, 0, 100, 10, 100);
    EXPECT_EQ(grid.getCells(), cells);
    EXPECT_EQ(owners[17].getCullingHandle(), someHandle);

    // The new rectangle is 500 by 200 and starts below zero, so position, proportions and number
    // of cells all change and each handle has to be written anew.
    grid.setWorldProperties(32, -200, -10, -50, 300, 10, 150);
    EXPECT_EQ(grid.getSize(), 32u);
    uint32_t total = 0;
    for (uint32_t c = 0; c < grid.getCellCount(); ++c)
        total += grid.getCell(c).count;
    EXPECT_EQ(total, owners.size());
    for (size_t i = 0; i < owners.size(); ++i) {
        SCOPED_TRACE(i);
        const CullingGrid2D::Entry* entry = grid.findEntry(&owners[i]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->centre, before[i].centre);
        EXPECT_EQ(entry->radius, before[i].radius);
        EXPECT_EQ(entry->extra, before[i].extra);
        EXPECT_EQ(entry->maxDistance, before[i].maxDistance);
        EXPECT_EQ(entry->minDistance, before[i].minDistance);
        EXPECT_EQ(entry->refPoint, before[i].refPoint);
        const Location expected = grid.findCell(i % 10 == 0 ? nullptr : &spheres[i]);
        EXPECT_TRUE(locationOf(owners[i]) == expected);
    }
}

TEST(CullingGrid2D, EmptyOrNonFiniteRectanglesAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float minX, minZ, maxX, maxZ;
    };
    // The third case has its x edges swapped. In the last one -3e38 and 3e38 are finite, but their
    // difference overflows to infinity, so it is not enough to look at the edges one by one; the
    // extent must be finite too.
    const Case cases[] = {{0, 0, 0, 100}, {0, 0, 100, 0}, {10, 0, -10, 100}, {nan, 0, 100, 100},
                          {0, 0, 100, nan}, {-inf, 0, 100, 100}, {0, 0, inf, 100}, {-3e38f, 0, 3e38f, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minX) + " " + std::to_string(c.maxX) + " " + std::to_string(c.maxZ));
        CullingGrid2D grid = makeGrid(8);
        Entity a;
        const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
        add(grid, a, &tiny);
        const uint32_t handle = a.getCullingHandle();
        test::LogCapture log;
        grid.setWorldProperties(16, c.minX, 0, c.minZ, c.maxX, 1, c.maxZ);
        // A refusal warns once and leaves size, bounds, handles and entries as they were, so a bad
        // rectangle costs no stored entity.
        EXPECT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(grid.getSize(), 8u);
        EXPECT_EQ(grid.getMaxX(), 100.0f);
        EXPECT_EQ(a.getCullingHandle(), handle);
        EXPECT_NE(grid.findEntry(&a), nullptr);
        // A grid that was never built stays unbuilt.
        CullingGrid2D fresh;
        fresh.setWorldProperties(16, c.minX, 0, c.minZ, c.maxX, 1, c.maxZ);
        EXPECT_EQ(fresh.getCellCount(), 0u);
        EXPECT_FALSE(add(fresh, a, &tiny));
    }
}

TEST(CullingGrid2D, EntriesPastSlot32766AreFoundBySearch)
{
    CullingGrid2D grid = makeGrid(8);
    // The slot has 15 bits. Slots 0 to 32766 are written as they are, which leaves 32767 as the
    // mark for later ones. An entry with that mark is found by searching its cell for the owner.
    constexpr uint32_t Count = 33000;
    std::vector<Entity> owners(Count);
    const BoundingSphere tiny(Vector3(30, 0, 80), 0.01f);
    for (Entity& e : owners)
        add(grid, e, &tiny);
    const uint32_t cell = grid.getCellIndex(locationOf(owners[0]));
    EXPECT_EQ(slotOf(owners[32766]), 32766u);
    EXPECT_EQ(slotOf(owners[32767]), CullingGrid2D::OverflowSlot);
    EXPECT_EQ(slotOf(owners[Count - 1]), CullingGrid2D::OverflowSlot);
    EXPECT_EQ(grid.findEntry(&owners[32900])->handle, &owners[32900]);

    // Past the limit: found by search; the moved last entry stays searchable.
    EXPECT_TRUE(grid.removeEntity(&owners[32800]));
    // Entry 32999, the last one, fills slot 32800. That is still past the limit, so its handle
    // keeps the mark although the entry has moved.
    EXPECT_EQ(grid.getCell(cell).entries[32800].handle, &owners[Count - 1]);
    EXPECT_EQ(slotOf(owners[Count - 1]), CullingGrid2D::OverflowSlot);
    EXPECT_EQ(grid.findEntry(&owners[Count - 1]), &grid.getCell(cell).entries[32800]);
    EXPECT_EQ(grid.findEntry(&owners[32800]), nullptr);
    EXPECT_FALSE(grid.removeEntity(&owners[32800]));
    // Below the limit: the moved entry gets its real slot.
    EXPECT_TRUE(grid.removeEntity(&owners[5]));
    // After the first removal the last entry is number 32998, or Count - 2. In slot 5 it can be
    // named directly again, so its handle changes from the mark to 5.
    EXPECT_EQ(grid.getCell(cell).entries[5].handle, &owners[Count - 2]);
    EXPECT_EQ(slotOf(owners[Count - 2]), 5u);
    const BoundingSphere nearby(Vector3(30.1f, 0, 80.1f), 0.01f);
    EXPECT_TRUE(grid.updateEntity(&owners[32999 - 10], &nearby, Vector3(), false, 0, 1, 0));
    EXPECT_EQ(grid.findEntry(&owners[32999 - 10])->centre, Vector3(30.1f, 0, 80.1f));
    EXPECT_EQ(grid.getCell(cell).count, Count - 2);
}

TEST(CullingGrid2D, TheRootHoldsMoreThan65535Entries)
{
    CullingGrid2D grid = makeGrid(4);
    // More than 16 bits can count, so a count or capacity of that width would wrap: 70000 would
    // read as 4464.
    constexpr uint32_t Count = 70000;
    std::vector<Entity> owners(Count);
    for (Entity& e : owners)
        add(grid, e, nullptr);
    EXPECT_EQ(grid.getCell(0).count, Count);
    EXPECT_GE(grid.getCell(0).capacity, Count);
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(50, 0, 50), nullptr, 0, 1, 0), Count);
    EXPECT_TRUE(grid.removeEntity(&owners[0]));
    // The last entry, 69999, falls into slot 0 and can be named directly again. Removing 69000
    // then lets 69998, now the last, fill that slot. Removing 69999 from slot 0 at the end leaves
    // 70000 - 3 entries.
    EXPECT_EQ(slotOf(owners[Count - 1]), 0u);
    EXPECT_TRUE(grid.removeEntity(&owners[69000]));
    EXPECT_EQ(grid.findEntry(&owners[Count - 2]), &grid.getCell(0).entries[69000]);
    EXPECT_TRUE(grid.removeEntity(&owners[Count - 1]));
    EXPECT_EQ(grid.getCell(0).count, Count - 3);
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(50, 0, 50), nullptr, 0, 1, 0), Count - 3);
}

namespace
{
// Keeps an entity together with the values handed to the grid for it, so that the scan below can
// work out the answer without reading the grid. live says whether the entity is in the grid at the
// moment and must be kept in step with each add and remove.
struct Owner
{
    Entity entity;
    bool hasSphere;
    BoundingSphere sphere;
    Vector3 refPoint;
    float extra;
    float maxDistance;
    float minDistance;
    bool live;
};

// What the query must answer, from every live owner alone.
std::vector<std::pair<const Entity*, float>> bruteForce(const std::vector<Owner>& owners, const Vector3& p,
                                                        float scale, float defaultDistance)
{
    std::vector<std::pair<const Entity*, float>> hits;
    for (const Owner& o : owners) {
        if (!o.live)
            continue;
        const Vector3 centre = o.hasSphere ? o.sphere.getCenter() : Vector3();
        // An infinite radius lets an owner without a sphere pass the distance test everywhere.
        const float radius = o.hasSphere ? o.sphere.getRadius() : std::numeric_limits<float>::infinity();
        if ((p - centre).lengthSquared() > radius * radius)
            continue;
        float distance = defaultDistance;
        // A negative extra limits the hit by the distance from refPoint, on top of the sphere
        // test. With maximum 50, minimum 5, scale 1 and extra -2 the distance must lie between 3
        // and 52, both ends excluded. The scale acts on the two limits and not on the extra. Such
        // a hit reports its squared distance, the others the default.
        if (o.extra < 0) {
            const float d2 = (p - o.refPoint).lengthSquared();
            const float hi = o.maxDistance * scale + std::fabs(o.extra);
            const float lo = o.minDistance * scale - std::fabs(o.extra);
            // A negative lo means there is no minimum. It has to be tested before squaring, which
            // would turn -4 into a limit of 16 and drop near owners.
            if (d2 >= hi * hi || (lo >= 0 && d2 <= lo * lo))
                continue;
            distance = d2;
        }
        hits.emplace_back(&o.entity, distance);
    }
    // The grid answers in the order of its cells, so both lists are sorted before they are
    // compared.
    std::sort(hits.begin(), hits.end());
    return hits;
}
} // namespace

TEST(CullingGrid2D, PointQueriesMatchABruteForceScan)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto position = [&] { return Vector3(-20 + 140 * unit(rng), 0, -20 + 140 * unit(rng)); };
    CullingGrid2D grid = makeGrid(32);
    std::vector<Owner> owners(1500);
    auto describe = [&](Owner& o) {
        o.hasSphere = unit(rng) > 0.05f;
        // The power lies between -1 and 1.5, so radii run from 0.1 to about 32. Centres may lie up
        // to 20 outside the first world, which puts entries in border cells.
        o.sphere.setCenterAndRadius(position(), std::pow(10.0f, -1.0f + 2.5f * unit(rng)));
        o.refPoint = position();
        o.extra = unit(rng) < 0.4f ? -(0.1f + 5 * unit(rng)) : 3 * unit(rng);
        o.maxDistance = 10 + 60 * unit(rng);
        o.minDistance = unit(rng) < 0.3f ? CullingGrid2D::NoMinimumDistance : 20 * unit(rng);
    };
    auto enter = [&](Owner& o, bool update) {
        const BoundingSphere* sphere = o.hasSphere ? &o.sphere : nullptr;
        // Half of the ranged owners give their extra as a magnitude to be negated.
        const bool negate = o.extra < 0 && unit(rng) < 0.5f;
        // Both ways must store the same value: -3 given plainly, or 3 together with the flag.
        const float extra = negate ? -o.extra : o.extra;
        return update ? grid.updateEntity(&o.entity, sphere, o.refPoint, negate, extra, o.maxDistance, o.minDistance)
                      : grid.addEntity(&o.entity, sphere, o.refPoint, negate, extra, o.maxDistance, o.minDistance);
    };
    for (Owner& o : owners) {
        describe(o);
        o.live = enter(o, false);
        ASSERT_TRUE(o.live);
    }
    // As long as the list of owners, so no query can have more hits than there is room for and n
    // never exceeds the filled part.
    std::vector<CullingGrid2D::QueryResult> results(owners.size());
    for (int round = 0; round < 4; ++round) {
        for (int q = 0; q < 300; ++q) {
            const Vector3 p(100 * unit(rng), 0, 100 * unit(rng));
            const float scale = 0.5f + unit(rng);
            const uint32_t n = grid.queryEntitiesAtPoint(p, results.data(), static_cast<uint32_t>(results.size()),
                                                         scale, -1.0f);
            std::vector<std::pair<const Entity*, float>> got;
            for (uint32_t i = 0; i < n; ++i)
                got.emplace_back(results[i].handle, results[i].distanceSquared);
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, bruteForce(owners, p, scale, -1.0f)) << round << " " << p.x << " " << p.z;
            // Without room for results the hits are still counted.
            ASSERT_EQ(grid.queryEntitiesAtPoint(p, nullptr, 0, scale, -1.0f), n);
        }
        // Move, re-describe and remove some owners, then ask again.
        for (Owner& o : owners) {
            // The branches are chained, so an owner removed here is not entered again in the same
            // pass, and the next round does meet queries with owners missing.
            const float roll = unit(rng);
            if (o.live && roll < 0.2f) {
                ASSERT_TRUE(grid.removeEntity(&o.entity));
                o.live = false;
            } else if (o.live && roll < 0.6f) {
                describe(o);
                ASSERT_TRUE(enter(o, true));
            } else if (!o.live && roll < 0.5f) {
                describe(o);
                o.live = enter(o, false);
            }
        }
        // From round 2 on the queries run on 128 cells per side over a wider rectangle, which
        // still contains the query points between 0 and 100.
        if (round == 1)
            grid.setWorldProperties(128, -10, 0, -10, 110, 1, 110);
    }
}

TEST(CullingGrid2D, AQueryWithoutRoomCountsItsHitsAndWritesNothing)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a, b, c;
    const BoundingSphere big(Vector3(30, 0, 30), 20);
    add(grid, a, &big);
    add(grid, b, &big);
    add(grid, c, nullptr);
    CullingGrid2D::QueryResult results[2] = {{nullptr, 7.0f}, {nullptr, 7.0f}};
    // The point is 5 away from the centre of a and b, inside their radius of 20, and c has no
    // sphere that could miss. The result is the number of hits even when it exceeds the room, as
    // the next query with room for 1 shows, so a caller must limit its reading to the size it
    // gave.
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(30, 0, 35), results, 0, 1, 0), 3u);
    EXPECT_EQ(results[0].handle, nullptr);
    EXPECT_EQ(results[0].distanceSquared, 7.0f);
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(30, 0, 35), results, 1, 1, 0), 3u);
    EXPECT_NE(results[0].handle, nullptr);
    EXPECT_EQ(results[1].handle, nullptr);
    // Edges of the world count as inside; beyond them nothing is found.
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(0, 0, 0), nullptr, 0, 1, 0), 1u);
    // At a corner c alone answers, since the other two spheres reach just 20 from (30, 0, 30).
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(100, 0, 100), nullptr, 0, 1, 0), 1u);
    // Beyond the rectangle not even c is found, although no sphere limits it.
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(-1, 0, 50), nullptr, 0, 1, 0), 0u);
}

TEST(CullingGrid2D, NonFiniteSpheresAreNeverHit)
{
    CullingGrid2D grid = makeGrid(8);
    Entity a;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BoundingSphere broken(Vector3(nan, 0, nan), 1);
    EXPECT_TRUE(add(grid, a, &broken));
    EXPECT_TRUE(locationOf(a) == (Location{3, 0, 0}));
    // The point lies in cell {3, 0, 0}, where the entry is stored, so choosing cells does not rule
    // the entry out. The test of the NaN centre itself has to come out as a miss.
    EXPECT_EQ(grid.queryEntitiesAtPoint(Vector3(1, 0, 1), nullptr, 0, 1, 0), 0u);
    EXPECT_TRUE(grid.removeEntity(&a));
}

namespace
{
// An owner that sets its record, as shapes do.
class Recorded : public CullingGrid2D::CullingEntity
{
public:
    void set(uint32_t mask, uint32_t bits) { setCullingRecord({mask, bits}); }
};

CullingGrid2D::CullingRecord recordIn(const CullingGrid2D& grid, const Recorded& owner)
{
    const CullingGrid2D::Entry* entry = grid.findEntry(&owner);
    // The mark is a value that no test sets, so an absent entry cannot pass for one that holds an
    // empty record.
    return entry != nullptr ? entry->record : CullingGrid2D::CullingRecord{0xdead, 0xdead};
}
} // namespace

// The owner's record reaches its entry whenever either changes: on entering, on a new record,
// through moves between cells, a rebuild and a move of the grid itself; a grid that is gone
// or no longer holds the owner is left alone.
TEST(CullingGrid2D, EntriesCarryTheOwnersRecord)
{
    using Record = CullingGrid2D::CullingRecord;
    Recorded a, b, c;
    // Set before the owner enters a grid: the record waits in the owner, and adding it copies the
    // record into the entry.
    a.set(0x1, 0x10);
    {
        // The inner block ends the grids' lives before those of the owners, so the lines after it
        // can set records on owners whose grid is gone.
        CullingGrid2D grid = makeGrid(8);
        const BoundingSphere small(Vector3(30, 0, 30), 1);
        const BoundingSphere big(Vector3(30, 0, 30), 20);
        ASSERT_TRUE(add(grid, a, &small));
        ASSERT_TRUE(add(grid, b, &small));
        ASSERT_TRUE(add(grid, c, nullptr));
        EXPECT_EQ(recordIn(grid, a), (Record{0x1, 0x10}));
        EXPECT_EQ(recordIn(grid, b), Record{});
        a.set(0x2, 0x20);
        c.set(0x3, 0x30);
        EXPECT_EQ(recordIn(grid, a), (Record{0x2, 0x20}));
        EXPECT_EQ(recordIn(grid, c), (Record{0x3, 0x30}));
        // Moved to another cell: the record goes along and still follows; b fills a's slot.
        ASSERT_TRUE(grid.updateEntity(&a, &big, Vector3(), false, 1.0f, 500.0f, 0.0f));
        // a now lies in another cell and b in the slot it left, so the record has to be written
        // through the new handle; the old place would give b the record of a.
        a.set(0x4, 0x40);
        EXPECT_EQ(recordIn(grid, a), (Record{0x4, 0x40}));
        b.set(0x5, 0x50);
        EXPECT_EQ(recordIn(grid, b), (Record{0x5, 0x50}));
        grid.setWorldProperties(16, 0, -10, 0, 100, 10, 100);
        EXPECT_EQ(recordIn(grid, a), (Record{0x4, 0x40}));
        a.set(0x6, 0x60);
        EXPECT_EQ(recordIn(grid, a), (Record{0x6, 0x60}));
        // A moved grid is the one the owners reach.
        CullingGrid2D moved(std::move(grid));
        // The owners must reach moved from now on and no longer grid, which is left without cells.
        a.set(0x7, 0x70);
        EXPECT_EQ(recordIn(moved, a), (Record{0x7, 0x70}));
        EXPECT_EQ(grid.getCellCount(), 0u);
        // Removed: the entry that took the slot is another owner's and stays as it is.
        ASSERT_TRUE(moved.removeEntity(&b));
        b.set(0x8, 0x80);
        EXPECT_EQ(recordIn(moved, b), (Record{0xdead, 0xdead}));
        EXPECT_EQ(recordIn(moved, a), (Record{0x7, 0x70}));
        // The owner keeps the new record itself even with no entry to copy it to, so that a later
        // grid can take it over.
        EXPECT_EQ(b.getCullingRecord(), (Record{0x8, 0x80}));
    }
    // The grid is gone: the owners keep their records and touch nothing.
    a.set(0x9, 0x90);
    c.set(0xa, 0xa0);
    EXPECT_EQ(a.getCullingRecord(), (Record{0x9, 0x90}));
}
