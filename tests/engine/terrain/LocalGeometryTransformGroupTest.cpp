/*
 * Runs groups of geometry cells through simulated frames and checks which cells are built, shown,
 * hidden, cleared or queued as the camera moves. In a frame, each group's pass scrolls its grid to
 * the camera, builds the cells within the view distance and queues a ring just beyond it with the
 * load balancer, which then builds the nearest queued cell. Most tests switch the balancer step
 * off so that the state the pass left can be examined first. RecordingGroup logs the builds and
 * clears, and the tests compare them with distances worked out here independently. The balancer is
 * a single shared instance, so entries are counted per group or removed before another group's
 * turn.
 */
#include "engine/terrain/LocalGeometryTransformGroup.h"

#include "engine/render/SceneRenderer.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>

using namespace localgeometrytest;
using Cell = LocalGeometryTransformGroup::Cell;

namespace
{
// 16 x 16 cells of 8 units over 0 .. 128, the camera at the centre: no scrolling.
constexpr float Centre = 64.0f;

// The squared x/z distance from (x, z) to the square of side 8 around the cell centre.
float nearestDistanceSq(const Cell& c, float x, float z)
{
    // Half the side, 4, is taken off the distance to the centre, and the clamp gives 0 when the
    // point lies within the cell's span on that axis. For a camera at 64, the cell centred at 116
    // gives 52 - 4 = 48, and the one centred at 68 gives 0.
    const float dx = std::max(std::abs(c.centreX - x) - 4.0f, 0.0f);
    const float dz = std::max(std::abs(c.centreZ - z) - 4.0f, 0.0f);
    return dx * dx + dz * dz;
}

// Copies the cell pointers row by row, so cell (x, z) is at x + size * z. The records stay shared
// with the grid: a later pass changes what a snapshot's pointers show, but not their order.
std::vector<Cell*> snapshot(const RecordingGroup& g)
{
    std::vector<Cell*> cells;
    for (int32_t z = 0; z < g.getGridSize(); ++z)
        for (int32_t x = 0; x < g.getGridSize(); ++x)
            cells.push_back(g.getGridCell(x, z));
    return cells;
}

bool isShown(const Cell& c) { return (c.shape->getState() & ScenegraphNode::Visible) != 0; }

// Filters by group because the balancer's list can hold entries of several groups at once.
size_t entriesOf(const LocalGeometryTransformGroup* g)
{
    const auto& entries = LocalGeometryLoadBalancer::getInstance().getEntries();
    return size_t(std::count_if(entries.begin(), entries.end(), [g](const auto& e) { return e.group == g; }));
}

// The profile lives in the fixture, so it is current before a test body creates its groups and
// stays so until they are destroyed. The frame's stats are reset by each run and describe the
// latest one only.
class LocalGeometryTest : public ::testing::Test
{
protected:
    ProfileScope m_profile;
    Frame m_frame;
};
} // namespace

TEST_F(LocalGeometryTest, GridOfHiddenNamedShapesSizedForTheMaximumViewDistance)
{
    RecordingGroup g("G", 8.0f);
    // Construction alone makes no cells, and a pass over a group without a grid must build
    // nothing.
    EXPECT_EQ(g.getGridSize(), 0);
    m_frame.run({&g}, Centre, Centre);
    EXPECT_TRUE(g.builds.empty());
    // The extent starts at half the cell size, before there is a grid.
    EXPECT_EQ(g.getCellExtent(), 4.0f);

    g.createCellGrid(nullptr);
    ASSERT_EQ(g.getGridSize(), 16); // trunc(100 / 8 + 4)
    ASSERT_EQ(g.getNumChildren(), 256u);
    // One view-distance notice has arrived by now; the later view-distance test counts on from
    // this one.
    EXPECT_EQ(g.viewDistanceChanges, 1u);
    EXPECT_EQ(g.getPendingClearCapacity(), 32u);
    for (int32_t z = 0; z < 16; ++z)
        for (int32_t x = 0; x < 16; ++x) {
            char name[64];
            std::snprintf(name, sizeof(name), "G_Shape%d_%d", x, z);
            const Cell* c = g.getGridCell(x, z);
            // The children follow the grid row by row, so the child at x + 16 * z is the shape of
            // cell (x, z). Its name puts x first.
            ASSERT_STREQ(g.getChild(uint32_t(x + 16 * z))->getName(), name);
            EXPECT_EQ(c->shape, g.getChild(uint32_t(x + 16 * z)));
            EXPECT_FALSE(isShown(*c));
            EXPECT_EQ(c->cellX, x);
            // Cell 0 spans 0 to 8 and has its centre at 4, so indices count from the group's
            // origin, not from the camera.
            EXPECT_EQ(c->centreZ, (float(z) + 0.5f) * 8.0f);
        }

    // Cell sizes that are no positive number make no grid.
    for (float bad : {0.0f, -8.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        RecordingGroup b("B", bad);
        b.createCellGrid(nullptr);
        EXPECT_EQ(b.getGridSize(), 0) << bad;
        EXPECT_EQ(b.getNumChildren(), 0u);
        // With no grid, invalidating a region and running a frame must both be harmless, since
        // nothing stops a caller from doing either.
        b.invalidateRegion(0, 0, 4, 4, true);
        m_frame.run({&b}, 0.0f, 0.0f);
    }
}

TEST_F(LocalGeometryTest, PassBuildsInsideTheViewDistanceAndQueuesTheRing)
{
    RecordingGroup g("G", 8.0f);
    g.createCellGrid(nullptr);
    // The balancer is left out so that the ring cells are still queued when they are counted.
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    uint32_t inside = 0, ring = 0;
    for (const Cell* c : snapshot(g)) {
        const float d = nearestDistanceSq(*c, Centre, Centre);
        EXPECT_FLOAT_EQ(c->minDistanceSq, d);
        // The view distance itself is excluded here and belongs to the ring, which reaches one
        // cell size further, to 58 inclusive. In row 8, cell 14 is 48 away and gets built, while
        // cell 15 is 56 away and is only queued.
        const bool in = d < 50.0f * 50.0f;
        const bool inRing = !in && d <= 58.0f * 58.0f;
        inside += in;
        ring += inRing;
        EXPECT_EQ((c->flags & LocalGeometryTransformGroup::CellBuilt) != 0, in) << c->cellX << "," << c->cellZ;
        EXPECT_EQ((c->flags & LocalGeometryTransformGroup::CellQueued) != 0, inRing) << c->cellX << "," << c->cellZ;
        EXPECT_EQ(isShown(*c), in);
    }
    // More than one is needed, so that a queued cell remains to compare with the one the balancer
    // picks.
    ASSERT_GT(ring, 1u);
    EXPECT_EQ(g.builds.size(), inside);
    EXPECT_EQ(m_frame.stats.detailCells, inside);
    EXPECT_EQ(m_frame.stats.foliageCells, 0u);
    ASSERT_EQ(entriesOf(&g), ring);

    // One productive build per frame, nearest first; it stays hidden in the ring.
    LocalGeometryLoadBalancer::getInstance().buildNearestCell(&m_frame.view);
    ASSERT_EQ(g.builds.size(), inside + 1);
    EXPECT_EQ(entriesOf(&g), ring - 1);
    // Looked up by the indices of the latest build, which is the balancer's.
    Cell* prefetched = g.find(g.builds.back().x, g.builds.back().z);
    ASSERT_NE(prefetched, nullptr);
    const float nearestRing = 50.0f * 50.0f;
    EXPECT_GE(nearestDistanceSq(*prefetched, Centre, Centre), nearestRing);
    for (const Cell* c : snapshot(g)) {
        if ((c->flags & LocalGeometryTransformGroup::CellQueued) != 0) {
            // The build took the picked cell off the queue, so each cell still queued must be at
            // least as far away.
            EXPECT_LE(prefetched->minDistanceSq, c->minDistanceSq);
        }
    }
    // Another pass from the same place must not reveal the cell: being built is not enough, it
    // also has to be within the view distance.
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    EXPECT_FALSE(isShown(*prefetched));

    // Coming within range shows the cell with what it holds.
    m_frame.run({&g}, prefetched->centreX, prefetched->centreZ, 16.0f, false);
    // The camera now stands on the cell's centre. The count of one build proves that the pass
    // showed the existing contents and did not build them again.
    EXPECT_TRUE(isShown(*prefetched));
    EXPECT_EQ(std::count(g.builds.begin(), g.builds.end(), RecordingGroup::Index{prefetched->cellX, prefetched->cellZ}),
              1);

    // Empty builds do not use up the frame's build.
    LocalGeometryLoadBalancer::getInstance().removeGroup(&g);
    RecordingGroup e("E", 8.0f);
    // Each build now reports that it produced nothing, so no cell is counted in the stats.
    e.produce = false;
    e.createCellGrid(nullptr);
    m_frame.run({&e}, Centre, Centre, 16.0f, false);
    const size_t queued = entriesOf(&e);
    ASSERT_GT(queued, 1u);
    LocalGeometryLoadBalancer::getInstance().buildNearestCell(&m_frame.view);
    // A single balancer call empties the whole queue, because it goes on to the next entry until a
    // build produces something.
    EXPECT_EQ(entriesOf(&e), 0u);
    EXPECT_EQ(m_frame.stats.detailCells, 0u);
    EXPECT_EQ(g.leaks + e.leaks, 0u);
}

TEST_F(LocalGeometryTest, CellOutOfRangeHidesAtOnceAndClearsAfterTheKeepTime)
{
    // The camera leaves cell (8, 8) beyond the ring for frames of 1000 ms; returning before
    // the keep time runs out keeps its contents.
    for (bool comeBack : {false, true}) {
        SCOPED_TRACE(comeBack);
        RecordingGroup g("G", 8.0f);
        g.createCellGrid(nullptr);
        // A normal first frame builds and shows cell (8, 8), whose square touches the camera
        // position.
        m_frame.run({&g}, Centre, Centre, 16.0f, false);
        Cell* c = g.find(8, 8);
        ASSERT_TRUE(c != nullptr && isShown(*c));
        const auto clearsOf = [&] {
            return std::count(g.clears.begin(), g.clears.end(), RecordingGroup::Index{8, 8});
        };
        for (int frame = 1; frame <= 2; ++frame) {
            // From x = 132 the cell centred at 68 is 64 - 4 = 60 away, past the ring's 58. The
            // grid scrolls but still holds the cell, so only the keep time can clear it, not a
            // reuse of its record.
            m_frame.run({&g}, 132.0f, Centre, 1000.0f, false);
            ASSERT_EQ(g.find(8, 8), c);
            EXPECT_FALSE(isShown(*c));
            // Hidden but still built: the first two frames of 1000 ms do not use up the keep time.
            EXPECT_NE(c->flags & LocalGeometryTransformGroup::CellBuilt, 0) << frame;
        }
        // The third frame decides. Staying away clears the cell, while coming back shows it again.
        m_frame.run({&g}, comeBack ? Centre : 132.0f, Centre, 1000.0f, false);
        EXPECT_EQ(clearsOf(), comeBack ? 0 : 1);
        EXPECT_EQ((c->flags & LocalGeometryTransformGroup::CellBuilt) != 0, comeBack);
        EXPECT_EQ(isShown(*c), comeBack);
        // One build in both cases, so the cell that came back was shown with the contents it had
        // kept.
        EXPECT_EQ(std::count(g.builds.begin(), g.builds.end(), RecordingGroup::Index{8, 8}), 1);
    }
}

TEST_F(LocalGeometryTest, ScrollingReusesTheColumnsOrRowsThatFellOutOrResetsOnALongJump)
{
    // The shift is the camera's cell minus 8, half the grid side: 88 / 8 - 8 = 3 and 40 / 8 - 8 =
    // -3. The last case scrolls both axes in one pass.
    const struct
    {
        float camX, camZ;
        int32_t shiftX, shiftZ;
    } cases[] = {{88.0f, Centre, 3, 0}, {40.0f, Centre, -3, 0}, {Centre, 88.0f, 0, 3},
                 {Centre, 40.0f, 0, -3}, {88.0f, 40.0f, 3, -3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.shiftX << "," << k.shiftZ);
        RecordingGroup g("G", 8.0f);
        g.createCellGrid(nullptr);
        m_frame.run({&g}, Centre, Centre, 16.0f, false);
        const std::vector<Cell*> before = snapshot(g);
        // The indices are copied by value because the pass rewrites them in the same records that
        // the pointers in before refer to.
        std::vector<std::pair<int32_t, int32_t>> indices;
        for (const Cell* c : before)
            indices.push_back({c->cellX, c->cellZ});
        const size_t builtBefore = g.builds.size();
        m_frame.run({&g}, k.camX, k.camZ, 16.0f, false);
        ASSERT_EQ(g.getGridOriginX(), k.shiftX);
        ASSERT_EQ(g.getGridOriginZ(), k.shiftZ);
        uint32_t moved = 0;
        for (int32_t z = 0; z < 16; ++z)
            for (int32_t x = 0; x < 16; ++x) {
                // Scrolling rotates the pointers instead of moving cells. With a shift of 3,
                // position 15 gets the record from (15 + 3) % 16 = 2, a column that fell out. The
                // second modulo keeps negative shifts in range: position 0 with -3 gives 13.
                const int32_t ox = ((x + k.shiftX) % 16 + 16) % 16, oz = ((z + k.shiftZ) % 16 + 16) % 16;
                const Cell* now = g.getGridCell(x, z);
                ASSERT_EQ(now, before[size_t(ox + 16 * oz)]) << x << "," << z;
                EXPECT_EQ(now->cellX, x + k.shiftX);
                EXPECT_EQ(now->cellZ, z + k.shiftZ);
                // Counts the records that now stand for another cell. Those that stayed in the
                // grid keep their indices and so their contents.
                moved += now->cellX != indices[size_t(ox + 16 * oz)].first ||
                         now->cellZ != indices[size_t(ox + 16 * oz)].second;
            }
        // What remains is the overlap of the old and new grids: a shift of 3 on one axis replaces
        // 256 - 13 * 16 = 48 cells, and 3 on both replaces 256 - 13 * 13 = 87.
        const uint32_t fell = 16 * 16 - uint32_t(16 - std::abs(k.shiftX)) * uint32_t(16 - std::abs(k.shiftZ));
        EXPECT_EQ(moved, fell);
        EXPECT_GE(g.builds.size(), builtBefore);
        // A reused record has to be cleared before it is built for its new place, or its old
        // contents would count as a leak.
        EXPECT_EQ(g.leaks, 0u);
    }

    // A jump of a whole grid side clears every built cell; the pointer grid keeps its order.
    RecordingGroup g("G", 8.0f);
    g.createCellGrid(nullptr);
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    const uint32_t built = g.countFlags(LocalGeometryTransformGroup::CellBuilt);
    const std::vector<Cell*> before = snapshot(g);
    // From 64 to 192 is 16 cells, so the old and new grids share no cell and nothing can be kept.
    m_frame.run({&g}, Centre + 16.0f * 8.0f, Centre, 16.0f, false);
    EXPECT_EQ(g.getGridOriginX(), 16);
    EXPECT_EQ(g.clears.size(), built);
    // A rotation by the full side would change nothing, so the order stays and each record only
    // gets new indices: position 0 now stands for column 16.
    EXPECT_EQ(snapshot(g), before);
    EXPECT_EQ(g.getGridCell(0, 0)->cellX, 16);
}

TEST_F(LocalGeometryTest, ViewDistanceFactorChangesResetTheCellsAndStopAtTheMaximum)
{
    RecordingGroup g("G", 8.0f);
    g.createCellGrid(nullptr);
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    const uint32_t built = g.countFlags(LocalGeometryTransformGroup::CellBuilt);
    ASSERT_GT(built, 0u);

    // Changes the profile that the fixture made current; the effect is checked after the next
    // pass.
    m_profile.profile.setFoliageViewDistanceCoeff(0.5f);
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    EXPECT_EQ(g.getViewDistance(), 25.0f);
    EXPECT_EQ(g.getMaxViewDistance(), 50.0f);
    EXPECT_EQ(g.viewDistanceChanges, 2u);
    // Cells still inside the new distance of 50 * 0.5 = 25 are cleared too, since the change
    // resets the whole grid. Only the nearer ones are then built again.
    EXPECT_GE(g.clears.size(), built);
    EXPECT_LT(g.countFlags(LocalGeometryTransformGroup::CellBuilt), built);

    m_profile.profile.setFoliageViewDistanceCoeff(2.0f);
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    // A factor of 2 would give 100, but the distance stops at the maximum of 50. That is still a
    // change from 25, so it is reported and the grid is reset again.
    EXPECT_EQ(g.getViewDistance(), 50.0f);
    EXPECT_EQ(g.viewDistanceChanges, 3u);
    EXPECT_EQ(g.countFlags(LocalGeometryTransformGroup::CellBuilt), built);
    EXPECT_EQ(g.leaks, 0u);
}

TEST_F(LocalGeometryTest, CellExtentReportsOnlyGrowthBeyondAQuarter)
{
    RecordingGroup g("Grass", 8.0f);
    // Each step is compared with the extent before it, starting from 4. 5 / 4 is exactly a quarter
    // more and stays silent, 6.5 / 5 is 30% more and is logged, 2 is a decrease, and 2.5 / 2 is
    // again exactly a quarter.
    const struct
    {
        float extent;
        const char* info;
    } steps[] = {{5.0f, nullptr}, {6.5f, "(30.00% expansion)"}, {2.0f, nullptr}, {2.5f, nullptr}};
    for (const auto& s : steps) {
        // A new capture for each step, so that a message from an earlier step cannot be counted
        // again.
        test::LogCapture log;
        g.setCellExtent(s.extent);
        EXPECT_EQ(g.getCellExtent(), s.extent);
        if (s.info == nullptr) {
            EXPECT_TRUE(log.infos.empty()) << s.extent;
            continue;
        }
        ASSERT_EQ(log.infos.size(), 1u);
        EXPECT_EQ(log.infos[0], std::string("Info: transform group 'Grass' has elements very far out from the cell edge ") +
                                    s.info + "\n");
    }
}

TEST_F(LocalGeometryTest, InvalidateRegionIsClippedToTheGrid)
{
    // A region that ends before the grid touches nothing: x = -5 with width 5 stops at -1. One
    // that overlaps the near corner keeps its inner part: -2 with width 4 leaves columns 0 and 1.
    // A start beyond the far side lands on the last column or row, so x = 20 touches column 15. A
    // width of 0 touches nothing.
    const struct
    {
        int32_t x, z, w, d;
        std::vector<std::pair<int32_t, int32_t>> touched;
    } cases[] = {
        {-5, 0, 5, 1, {}},
        {-2, -2, 4, 3, {{0, 0}, {1, 0}}},
        {20, 3, 5, 1, {{15, 3}}},
        {14, 20, 1, 3, {{14, 15}}},
        {3, 3, 0, 5, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.x << "," << k.z << " " << k.w << "x" << k.d);
        RecordingGroup g("G", 8.0f);
        g.createCellGrid(nullptr);
        g.invalidateRegion(k.x, k.z, k.w, k.d, false);
        // No pass has run, so the queue holds nothing but the invalidated cells, and entries and
        // flags must agree in number.
        EXPECT_EQ(entriesOf(&g), k.touched.size());
        EXPECT_EQ(g.countFlags(LocalGeometryTransformGroup::CellQueued), k.touched.size());
        for (const auto& [x, z] : k.touched)
            EXPECT_NE(g.find(x, z)->flags & LocalGeometryTransformGroup::CellQueued, 0);
    }
}

TEST_F(LocalGeometryTest, InvalidatedBuiltCellsAreClearedAndBuiltAgain)
{
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate);
        RecordingGroup g("G", 8.0f);
        g.createCellGrid(nullptr);
        m_frame.run({&g}, Centre, Centre, 16.0f, false);
        const uint32_t built = g.countFlags(LocalGeometryTransformGroup::CellBuilt);
        Cell* c = g.find(8, 8);
        // The ring cells of the first pass, as a baseline for the entries that the invalidation
        // adds.
        const size_t queued = entriesOf(&g);
        // Covers cells (7, 8) and (8, 8), both built and in view, so each needs its contents
        // cleared.
        g.invalidateRegion(7, 8, 2, 1, immediate);
        EXPECT_EQ(g.getNumPendingClears(), 2u);
        // An immediate invalidation hides the old contents at once; otherwise they stay on screen
        // until the cell is rebuilt.
        EXPECT_EQ(isShown(*c), !immediate);
        // 0x2 is the built flag, 0x1 comes with the pending clear and 0x4 with the balancer entry.
        // An immediate invalidation leaves the cell out of the queue, hence 0x3 and not 0x7.
        EXPECT_EQ(c->flags, immediate ? 0x3 : 0x7);
        EXPECT_EQ(entriesOf(&g), immediate ? queued : queued + 2);
        // The pass carries out the pending clears and then builds both cells itself, as they are
        // in range. It also takes them off the queue, so the entries return to the baseline.
        m_frame.run({&g}, Centre, Centre, 16.0f, false);
        EXPECT_EQ(g.getNumPendingClears(), 0u);
        EXPECT_EQ(c->flags, 0x2);
        EXPECT_TRUE(isShown(*c));
        EXPECT_EQ(std::count(g.builds.begin(), g.builds.end(), RecordingGroup::Index{8, 8}), 2);
        EXPECT_EQ(g.countFlags(LocalGeometryTransformGroup::CellBuilt), built);
        EXPECT_EQ(entriesOf(&g), queued);
        EXPECT_EQ(g.leaks, 0u);
    }

    // Invalidated between the pass and the balancer: the build empties the cell first.
    RecordingGroup g("G", 8.0f);
    g.createCellGrid(nullptr);
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    // The cell is now queued at distance 0, nearer than the ring cells, so the balancer picks it
    // while its clear is still pending.
    g.invalidateRegion(8, 8, 1, 1, false);
    LocalGeometryLoadBalancer::getInstance().buildNearestCell(&m_frame.view);
    EXPECT_EQ(g.builds.back(), (RecordingGroup::Index{8, 8}));
    EXPECT_EQ(g.leaks, 0u);
    // A further pass must neither fill the cell twice nor leave a pending or queued bit on it.
    m_frame.run({&g}, Centre, Centre, 16.0f, false);
    EXPECT_EQ(g.leaks, 0u);
    EXPECT_EQ(g.find(8, 8)->flags, 0x2);
}

TEST_F(LocalGeometryTest, BalancerTiesStallsAndStrayEntries)
{
    LocalGeometryLoadBalancer& balancer = LocalGeometryLoadBalancer::getInstance();
    RecordingGroup a("A", 8.0f), b("B", 8.0f);
    a.createCellGrid(nullptr);
    b.createCellGrid(nullptr);
    // Set by hand because no pass runs here: the entries are added directly, with their own
    // positions.
    m_frame.view.cameraPosition = Vector3(0.0f, 0.0f, 0.0f);

    // Equal distances: the earlier entry.
    balancer.addCell(&a, 1, 1, 10.0f, 0.0f);
    // Both entries are 10 units from the camera, on opposite sides, so only their order in the
    // list can decide.
    balancer.addCell(&b, 2, 2, -10.0f, 0.0f);
    balancer.buildNearestCell(&m_frame.view);
    EXPECT_EQ(a.builds, (std::vector<RecordingGroup::Index>{{1, 1}}));
    EXPECT_TRUE(b.builds.empty());
    balancer.removeGroup(&b);

    // The nearest group is not ready: nothing is built that frame.
    a.ready = false;
    balancer.addCell(&b, 3, 3, 20.0f, 0.0f);
    balancer.addCell(&a, 4, 4, 5.0f, 0.0f);
    balancer.buildNearestCell(&m_frame.view);
    EXPECT_TRUE(b.builds.empty());
    EXPECT_EQ(balancer.getEntries().size(), 2u);
    a.ready = true;
    balancer.removeGroup(&a);
    balancer.removeGroup(&b);

    // An entry whose cell is not in the grid is dropped, and the next one built.
    balancer.addCell(&a, 100, 100, 1.0f, 0.0f);
    balancer.addCell(&a, 5, 5, 30.0f, 0.0f);
    balancer.buildNearestCell(&m_frame.view);
    EXPECT_EQ(a.builds.back(), (RecordingGroup::Index{5, 5}));
    EXPECT_TRUE(balancer.getEntries().empty());

    // Removal swaps with the last entry; a group's destruction takes its entries.
    {
        RecordingGroup c("C", 8.0f);
        balancer.addCell(&a, 1, 0, 0, 0);
        balancer.addCell(&c, 2, 0, 0, 0);
        balancer.addCell(&a, 3, 0, 0, 0);
        balancer.addCell(&c, 4, 0, 0, 0);
        balancer.removeCell(&a, 1, 0);
        ASSERT_EQ(balancer.getEntries().size(), 3u);
        // The list was 1, 2, 3, 4. Removing 1 moves 4 into its slot, giving 4, 2, 3, so code that
        // walks the list must not rely on its order after a removal.
        EXPECT_EQ(balancer.getEntries()[0].cellX, 4);
        // Removing a cell that was never queued leaves the list as it is.
        balancer.removeCell(&a, 9, 0);
        EXPECT_EQ(balancer.getEntries().size(), 3u);
    }
    // Destroying c took entries 4 and 2 with it. Otherwise the balancer would keep pointers to a
    // dead group.
    ASSERT_EQ(balancer.getEntries().size(), 1u);
    EXPECT_EQ(balancer.getEntries()[0].cellX, 3);
    balancer.removeGroup(&a);
}

TEST_F(LocalGeometryTest, CountersFollowTheFoliageClassAndASingularMatrixSkipsThePass)
{
    RecordingGroup foliage("F", 8.0f);
    foliage.markFoliage();
    foliage.createCellGrid(nullptr);
    RecordingGroup detail("D", 8.0f);
    detail.createCellGrid(nullptr);
    // Both groups share one frame and one stats object, so the two counters can only match if each
    // group adds to the one for its class.
    m_frame.run({&foliage, &detail}, Centre, Centre, 16.0f, false);
    EXPECT_EQ(m_frame.stats.foliageCells, foliage.builds.size());
    EXPECT_EQ(m_frame.stats.detailCells, detail.builds.size());
    EXPECT_GT(detail.builds.size(), 0u);

    RecordingGroup flat("Z", 8.0f);
    flat.createCellGrid(nullptr);
    // A zero scale on one axis gives the world matrix no inverse, so the camera cannot be brought
    // into the group's space. The pass then neither builds nor queues a cell.
    flat.setScale(Vector3(1.0f, 0.0f, 1.0f));
    m_frame.run({&flat}, Centre, Centre, 16.0f, false);
    EXPECT_TRUE(flat.builds.empty());
    EXPECT_EQ(entriesOf(&flat), 0u);
}

TEST_F(LocalGeometryTest, RendererBuildsTheNearestCellRightAfterTheFrameUpdates)
{
    // Sets the hook through which the renderer runs the balancer after the frame's updates.
    TerrainSceneElements::install();
    ASSERT_NE(SceneRenderer::getAfterUpdatesHook(), nullptr);
    RecordingGroup g("G", 8.0f);
    g.createCellGrid(nullptr);
    SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
    // The scene renderer's frame runs every registered group's pass, then one build.
    UpdateableRenderedManager::getInstance().add(&g);
    renderer.prepareFrame(nullptr, false);
    UpdateableRenderedManager::getInstance().remove(&g);
    // Despite its name, this also counts the ring cell that the balancer built, since the flag
    // does not tell who built a cell.
    const uint32_t inside = g.countFlags(LocalGeometryTransformGroup::CellBuilt);
    ASSERT_GT(inside, 0u);
    EXPECT_EQ(g.builds.size(), inside);
    // The camera sits at the origin: the pass scrolled the grid around it and the balancer
    // built one ring cell, which the pass had queued.
    const auto& entries = LocalGeometryLoadBalancer::getInstance().getEntries();
    const uint32_t queued = g.countFlags(LocalGeometryTransformGroup::CellQueued);
    EXPECT_EQ(entries.size(), queued);
    // The frame's stats hold the pass's builds only, so the balancer's one build makes the
    // difference.
    EXPECT_EQ(renderer.getFrameStats().detailCells, inside - 1);
}

TEST_F(LocalGeometryTest, CameraEntersTheGroupsFrameThroughTheInverseWorldMatrixAsGlmHasIt)
{
    RecordingGroup g("G", 8.0f);
    // Only the distances matter here, so the builds may stay empty.
    g.produce = false;
    // Moves, turns and unevenly scales the group, so that a wrong multiplication order or a missed
    // transposition shows up in the distances.
    g.setTransformation(Vector3(30.0f, 2.0f, -20.0f), Vector3(0.1f, 0.7f, -0.05f), Vector3(2.0f, 1.5f, 0.5f));
    g.createCellGrid(nullptr);
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> position(-300.0f, 300.0f);
    for (int i = 0; i < 20; ++i) {
        // Drawn in a statement of its own, because C++ does not fix the order in which arguments
        // are evaluated; x and z could otherwise swap between compilers.
        const float x = position(rng);
        const Vector3 camera(x, 0.0f, position(rng));
        m_frame.run({&g}, camera.x, camera.z, 16.0f, false);
        // Brings the world matrix up to date before glm reads it.
        g.updateWorldTransformation();
        // Row vectors: glm's column-major read of the rows is the transpose it works with.
        const glm::mat4 world = glm::make_mat4(g.getWorldMatrix().m);
        // The w of 1 makes the translation count. The view distance and the cells are measured in
        // the group's own space, after its scale is undone.
        const glm::vec4 local = glm::inverse(world) * glm::vec4(camera.x, 0.0f, camera.z, 1.0f);
        uint32_t checked = 0;
        for (const Cell* c : snapshot(g)) {
            const float expected = nearestDistanceSq(*c, local.x, local.z);
            // The tolerance grows with the squared distance, as float error does, and is at least
            // 0.001 for cells close to the camera.
            ASSERT_NEAR(c->minDistanceSq, expected, 1e-3f * std::max(expected, 1.0f))
                << "camera " << camera.x << "," << camera.z << " cell " << c->cellX << "," << c->cellZ;
            checked += expected < 50.0f * 50.0f;
        }
        // At least one cell must be in range, or the comparison would say nothing about the cells
        // that matter.
        EXPECT_GT(checked, 0u);
    }
}

TEST_F(LocalGeometryTest, OnlyAnEffectivelyVisibleGroupIsUpdatedEachFrame)
{
    UpdateableRenderedManager& manager = UpdateableRenderedManager::getInstance();
    // The manager is shared, so the counts are compared with what it already held.
    const uint32_t before = manager.getNumObjects();
    auto root = std::make_unique<TransformGroup>("root");
    auto* g = new RecordingGroup("G", 8.0f);
    root->insertChild(g, UINT32_MAX);
    // Being inserted under a parent is not enough, as the tree is not part of the scene yet.
    EXPECT_FALSE(g->isRegistered());
    // Effectively visible once its tree is the scene.
    CullingWorld::getInstance().setSceneRoot(root.get());
    EXPECT_TRUE(g->isRegistered());
    // The group's own visibility is untouched: hiding an ancestor is enough to take it off the
    // update list.
    root->setVisibility(false);
    EXPECT_FALSE(g->isRegistered());
    EXPECT_EQ(manager.getNumObjects(), before);
    root->setVisibility(true);
    EXPECT_TRUE(g->isRegistered());
    EXPECT_EQ(manager.getNumObjects(), before + 1);
    // Destruction leaves the list.
    delete g;
    EXPECT_EQ(manager.getNumObjects(), before);
    // The scene root is released before the unique pointer destroys the tree, so the culling world
    // is not left with a dangling root.
    CullingWorld::getInstance().setSceneRoot(nullptr);
}
