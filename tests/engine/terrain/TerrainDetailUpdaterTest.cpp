/*
 * Drives a terrain detail updater through partial and whole passes and checks the density values,
 * timer, cell index and carried fraction it leaves behind. A test describes the value channels
 * with values(), creates the updater on a small layer, feeds it milliseconds through update() and
 * reads the pixels straight from the map's store with read(). The countdown must run out before a
 * pass starts, so runPass() feeds in exactly the time left. The later tests write this progress to
 * an XML file and load it back, with a file loader registered while the test runs.
 */
#include "engine/terrain/TerrainDetailUpdater.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/entity/EntityClassId.h"
#include "tests/support/DetailUpdaterFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Records the rectangles a map reports as changed.
struct ChangeRecorder : DensityMap::DirtyListener
{
    // A pixel rectangle with exclusive upper ends: {8, 0, 16, 8} covers pixels 8 to 15 across and
    // 0 to 7 down. The defaulted comparison lets one EXPECT_EQ check a whole list of changes,
    // order included.
    struct Change
    {
        uint32_t x0, y0, x1, y1;
        bool operator==(const Change&) const = default;
    };
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t,
                             uint8_t) override
    {
        // Changes are kept in arrival order and never merged, so a cell reported twice would show
        // up as two entries.
        changes.push_back({x0, y0, x1, y1});
    }
    void onDensityMapDeleted(DensityMap*) override {}
    std::vector<Change> changes;
};

TerrainDetailUpdaterDesc values(uint32_t first, uint32_t count, int32_t minValue, int32_t maxValue, int32_t delta)
{
    TerrainDetailUpdaterDesc d;
    d.firstChannel = first;
    d.numChannels = count;
    d.minValue = minValue;
    d.maxValue = maxValue;
    d.deltaValue = delta;
    // With the 64 cells of the default layer this gives 64 / 1000 * 1.33 = 0.08512 cells per
    // millisecond, the rate behind the numbers in most tests here.
    d.updateCycleTime = 1000.0f;
    return d;
}

uint32_t read(const detailupdater::Layer& layer, uint32_t x, uint32_t z, uint32_t first, uint32_t count)
{
    return ChunkedBitSquare::readChannels(layer.map->getStore(), x, z, first, count);
}

// Starts the pass and runs it to its end in one frame: a cycle of 1000 ms does 1.33 passes.
void runPass(TerrainDetailUpdater& updater)
{
    // The milliseconds that end the countdown also count as work: 1000 * 0.08512 is about 85
    // cells, more than the layer's 64. With only a little time left the pass would begin here but
    // not finish.
    updater.update(updater.getCurrentUpdateTime());
    // Index -1 means that no pass is running. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_EQ(updater.getCurrentUpdateIndex(), -1);
}
} // namespace

TEST(TerrainDetailUpdaterTest, ItIsAnEntityOfItsClassWithTheDescsBounds)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 1, 6, 1));
    EXPECT_TRUE(u.isOfClass(EntityClassId::TerrainDetailUpdater));
    EXPECT_EQ(u.getTerrainDetail(), layer.layer.get());
    EXPECT_EQ(u.getCellsPerSide(), 8u);
    EXPECT_EQ(u.getCurrentUpdateIndex(), -1);
    EXPECT_EQ(u.getCurrentUpdateTime(), 1000.0f);
    EXPECT_EQ(u.getNumCellsToUpdate(), 0.0f);
    // The desc has a single pair of bounds; it must show up at both ends of the table, entries 0
    // and 63.
    EXPECT_EQ(u.getMinValue(0), 1);
    EXPECT_EQ(u.getMaxValue(63), 6);
    u.setUpdateMinMaxValue(63, -2, 2);
    // Index 64 is one past the last entry and must be ignored. Entries 62 and 63 are read
    // afterwards to show that the neighbours kept their values.
    u.setUpdateMinMaxValue(64, 9, 9);
    EXPECT_EQ(u.getMinValue(63), -2);
    EXPECT_EQ(u.getMaxValue(63), 2);
    EXPECT_EQ(u.getMaxValue(62), 6);
}

// 128 x 128 cells over a cycle of 600000 ms: about 1.2 cells per 33 ms frame, the fraction
// carried from frame to frame.
TEST(TerrainDetailUpdaterTest, ThePassIsSpreadOverTheFramesWithTheFractionCarried)
{
    detailupdater::Layer layer(128, 128, 8);
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdaterDesc d = values(0, 3, 0, 7, 1);
    d.updateCycleTime = 600000.0f;
    TerrainDetailUpdater& u = layer.makeUpdater(d);
    ASSERT_EQ(u.getCellsPerSide(), 128u);
    // About 0.0363 cells per millisecond. The factor 1.33 lets a pass end after roughly three
    // quarters of its cycle.
    const float perMs = 16384.0f / 600000.0f * 1.33f;
    EXPECT_FLOAT_EQ(u.getCellsPerMs(), perMs);

    // Waiting until the cycle runs out; then the pass begins.
    u.update(599990.0f);
    EXPECT_EQ(u.getCurrentUpdateIndex(), -1);
    EXPECT_FLOAT_EQ(u.getCurrentUpdateTime(), 10.0f);
    u.update(10.0f);
    // The call that ends the countdown already earns cells for its 10 ms, about 0.36. That is less
    // than one cell, so the index stays at 0 and the amount is carried.
    EXPECT_EQ(u.getCurrentUpdateIndex(), 0);
    EXPECT_FLOAT_EQ(u.getNumCellsToUpdate(), perMs * 10.0f);
    float total = perMs * 10.0f;
    for (int frame = 1; frame <= 20; ++frame) {
        u.update(33.0f);
        total += perMs * 33.0f;
        // The whole part of the total is the index and the rest is the carry: after 20 frames 0.36
        // + 20 * 1.2 is about 24.3, so index 24. Dropping the fraction each frame would advance
        // one cell at a time and end at 20.
        ASSERT_EQ(u.getCurrentUpdateIndex(), int32_t(total)) << frame;
        EXPECT_NEAR(u.getNumCellsToUpdate(), total - std::floor(total), 1e-4f);
    }
    // A running pass goes on whatever the time.
    EXPECT_FLOAT_EQ(u.getCurrentUpdateTime(), 600000.0f - 20 * 33.0f);
}

// Delta 0 stops everything, the timer included; a cycle of 0 starts a pass that never moves.
TEST(TerrainDetailUpdaterTest, NoDeltaOrNoCycleMeansNoProgress)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& still = layer.makeUpdater(values(0, 3, 0, 7, 0));
    // Five times the cycle, enough to start a pass if the timer moved at all.
    still.update(5000.0f);
    EXPECT_EQ(still.getCurrentUpdateTime(), 1000.0f);
    EXPECT_EQ(still.getCurrentUpdateIndex(), -1);

    TerrainDetailUpdaterDesc d = values(0, 3, 0, 7, 1);
    d.updateCycleTime = 0.0f;
    TerrainDetailUpdater& stuck = layer.makeUpdater(d);
    // A cycle of 0 must give a rate of 0 and not a division by zero. The timer has nothing to
    // count down, so a pass begins at index 0, and the updates earn no cells to move it.
    EXPECT_EQ(stuck.getCellsPerMs(), 0.0f);
    for (int frame = 0; frame < 3; ++frame)
        stuck.update(1000.0f);
    EXPECT_EQ(stuck.getCurrentUpdateIndex(), 0);
    EXPECT_EQ(read(layer, 0, 0, 0, 3), 1u - 1u);
}

// One pass over a pixel: towards the bounds, never away from them, and never past the
// channels written (7 + 1 on 3 channels stays 7, 0 - 1 stays 0).
TEST(TerrainDetailUpdaterTest, APassMovesEachValueByTheDeltaWithinItsBounds)
{
    // A result is cut at the bound the delta points to: 4 + 3 = 7 becomes 5, and 6 - 3 = 3 is
    // raised to 5. A value already beyond that bound is left as it is, so 6 with maximum 5 and
    // delta 1 stays 6 instead of being pulled down.
    const struct
    {
        const char* what;
        uint32_t v;
        int32_t minValue, maxValue, delta;
        uint32_t want;
    } cases[] = {
        {"up", 2, 0, 5, 1, 3},
        {"up to the max", 4, 0, 5, 3, 5},
        {"above the max stays", 6, 0, 5, 1, 6},
        {"above the max moves down", 7, 0, 5, -2, 5},
        {"down, not below the min", 6, 5, 5, -3, 5},
        {"below the min stays", 1, 3, 5, -1, 1},
        {"bounds wider than 3 channels: no wrap up", 7, 0, 9, 1, 7},
        {"bounds wider than 3 channels: no wrap down", 0, -5, 7, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        detailupdater::Layer layer;
        ASSERT_TRUE(layer.ok);
        // The value in channels 2 .. 4; channels 0, 1 and 5 .. 7 must keep theirs.
        ChunkedBitSquare::writeValue(layer.map->getStore(), 9, 9, 0, 8, 0xE1u | (c.v << 2));
        // The value starts at channel 2, hence the shift by 2 in the pixel written above; 0xE1
        // sets channels 0, 5, 6 and 7 around it.
        TerrainDetailUpdater& u = layer.makeUpdater(values(2, 3, c.minValue, c.maxValue, c.delta));
        runPass(u);
        EXPECT_EQ(read(layer, 9, 9, 2, 3), c.want);
        // The mask 0xE3 drops channels 2 to 4. Comparing the rest with 0xE1 shows that no carry or
        // borrow ran out of the value into its neighbours.
        EXPECT_EQ(read(layer, 9, 9, 0, 8) & 0xE3u, 0xE1u);
    }
}

// Each changed cell is told once over its pixel rectangle; a cell without change not at all.
// Where the condition channels stay below the minimum nothing changes.
TEST(TerrainDetailUpdaterTest, ChangedCellsAreToldAndTheConditionHoldsPixelsBack)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    ChangeRecorder recorder;
    layer.map->addDirtyListener(&recorder, 1, 0, 8);
    // Value in channels 0 .. 2, condition in 3 .. 4 (at least 2).
    ChunkedBitSquare::writeValue(layer.map->getStore(), 9, 1, 0, 8, 2u << 3);
    ChunkedBitSquare::writeValue(layer.map->getStore(), 10, 1, 0, 8, 1u << 3);
    ChunkedBitSquare::writeValue(layer.map->getStore(), 40, 60, 0, 8, 3u << 3);
    // Pixel (9, 1) has condition 2 and rises from 0 to 2, and (40, 60) passes with 3. Pixel (10,
    // 1) lies in the same cell as the first but has condition 1, so the condition must be tested
    // per pixel and not per cell.
    TerrainDetailUpdaterDesc d = values(0, 3, 0, 7, 2);
    d.conditionFirstChannel = 3;
    d.conditionNumChannels = 2;
    d.conditionMinValue = 2;
    TerrainDetailUpdater& u = layer.makeUpdater(d);
    runPass(u);
    EXPECT_EQ(read(layer, 9, 1, 0, 3), 2u);
    EXPECT_EQ(read(layer, 10, 1, 0, 3), 0u);
    EXPECT_EQ(read(layer, 40, 60, 0, 3), 2u);
    // Cells are 8 pixels wide: (9, 1) lies in cell (1, 0) and (40, 60) in cell (5, 7). The other
    // 62 cells have condition 0 throughout and must not be reported.
    EXPECT_EQ(recorder.changes,
              (std::vector<ChangeRecorder::Change>{{8, 0, 16, 8}, {40, 56, 48, 64}}));
    // The recorder is declared after the layer and is destroyed before it, so the map must drop
    // its pointer first.
    layer.map->removeDirtyListener(&recorder);
}

// A mask value k picks bounds entry k at the mask's scale; more than 6 mask channels are
// clamped with a warning; a mask whose storage goes is forgotten.
TEST(TerrainDetailUpdaterTest, TheUpdateMaskSelectsTheBounds)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    DensityMapDesc maskDesc;
    maskDesc.numChannels = 8;
    maskDesc.numCompressionRanges = 1;
    auto* mask = new DensityMap("mask.bdm", ResourceTypeDensityMap, &maskDesc, nullptr);
    mask->addReference();
    ASSERT_TRUE(mask->create(32, 32, false));
    // Half the scale: mask pixel (5, 0) lies under layer pixels (10 .. 11, 0 .. 1).
    ChunkedBitSquare::writeValue(mask->getStore(), 5, 0, 0, 8, 63u << 1);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 5, 4));
    // Mask value 63 selects this entry, where 0 + 4 is cut to 1. Where the mask is 0, entry 0 with
    // its maximum of 5 applies and the same step reaches 4.
    u.setUpdateMinMaxValue(63, 0, 1);
    {
        test::LogCapture log;
        // Seven channels could hold values up to 127, but the bounds table ends at entry 63, which
        // is just what six channels can reach.
        u.setUpdateMask(mask, 1, 7);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: Setting update mask with too many channels. Clamping 7 to 6.\n");
    }
    EXPECT_EQ(u.getUpdateMaskNumChannels(), 6u);
    runPass(u);
    EXPECT_EQ(read(layer, 11, 1, 0, 3), 1u);
    EXPECT_EQ(read(layer, 12, 1, 0, 3), 4u);
    EXPECT_EQ(read(layer, 9, 0, 0, 3), 4u);

    // Being set as the update mask does not keep the map alive: this release ends it and the
    // updater's pointer reads null. The next pass uses entry 0 for pixel (11, 1) as well, taking
    // it from 1 to 1 + 4 = 5.
    ResourceManager::getInstance().releaseResource(mask);
    EXPECT_EQ(u.getUpdateMask(), nullptr);
    runPass(u);
    EXPECT_EQ(read(layer, 11, 1, 0, 3), 5u);
}

// The layer is held by id only: once it is gone the updater does nothing; a layer of no
// cells never advances.
TEST(TerrainDetailUpdaterTest, AGoneOrEmptyLayerIsLeftAlone)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 7, 1));
    // The map outlives the layer object, so its pixels can still be read to show that two updates,
    // long enough to start a pass, wrote nothing.
    layer.layer.reset();
    EXPECT_EQ(u.getTerrainDetail(), nullptr);
    u.update(1000.0f);
    u.update(100.0f);
    EXPECT_EQ(read(layer, 0, 0, 0, 3), 0u);

    TerrainDetailUpdaterDesc d = values(0, 3, 0, 7, 1);
    TerrainDetailUpdater empty("empty", d, false);
    EXPECT_EQ(empty.getCellsPerSide(), 0u);
    EXPECT_EQ(empty.getCellsPerMs(), 0.0f);
    // The time runs out and a pass begins, but with no cells the rate is 0 and the index stays
    // where it started.
    empty.update(2000.0f);
    EXPECT_EQ(empty.getCurrentUpdateIndex(), 0);
}

TEST(TerrainDetailUpdaterTest, ANewCycleTimeKeepsTheShareLeft)
{
    detailupdater::Layer layer;
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 7, 1));
    u.update(400.0f);
    u.setUpdateCycleTime(2000.0f);
    // 600 of 1000 ms were left, which is 60 percent, and 0.6 * 2000 = 1200. The rate follows the
    // new cycle too.
    EXPECT_FLOAT_EQ(u.getCurrentUpdateTime(), 1200.0f);
    EXPECT_FLOAT_EQ(u.getCellsPerMs(), 64.0f / 2000.0f * 1.33f);
    u.setUpdateCycleTime(0.0f);
    EXPECT_EQ(u.getCellsPerMs(), 0.0f);
    u.setUpdateCycleTime(500.0f);
    // A cycle of 0 leaves no share to scale, so the time must come out as 0 and not as the result
    // of 0 / 0.
    EXPECT_EQ(u.getCurrentUpdateTime(), 0.0f);
}

namespace
{
// Gives each test its own folder and layer, and keeps a native file loader registered while the
// test runs.
struct StateFile : ::testing::Test
{
    StateFile() : loader(new NativeFileLoader("", "", 50)) { FileManager::getInstance().addLoader(loader.get()); }
    // The manager was given a bare pointer. It is taken out in the body because the unique_ptr
    // member destroys the loader right after it.
    ~StateFile() override { FileManager::getInstance().removeLoader(loader.get()); }
    std::string path(const char* name) const { return dir.file(name); }
    test::TempDir dir;
    std::unique_ptr<NativeFileLoader> loader;
    detailupdater::Layer layer;
};
} // namespace

TEST_F(StateFile, TheTextIsByteExactAndReadsBack)
{
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 7, 1));
    // The pass begins 11 ms late and does one cell of 1.02.
    u.update(999.0f);
    // Only 1 ms was left, yet all 12 ms count as work: 12 * 0.08512 = 1.02144 cells, so one is
    // done and about 0.021 is carried. The 11 ms of overshoot are not taken off the next
    // countdown, which starts at the full 1000.
    u.update(12.0f);
    ASSERT_EQ(u.getCurrentUpdateIndex(), 1);
    const std::string file = path("detail.xml");
    ASSERT_TRUE(u.saveStateToFile(file.c_str()));
    char want[512];
    std::snprintf(want, sizeof(want),
                  "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<terrainDetailUpdater updateCycleTime=\"%f\" "
                  "currentUpdateTime=\"%f\" currentUpdateIndex=\"%d\" numCellsToUpdate=\"%f\">\n"
                  "</terrainDetailUpdater>\n",
                  1000.0, double(u.getCurrentUpdateTime()), 1, double(u.getNumCellsToUpdate()));
    EXPECT_EQ(test::readFile(file), want);
    // Without the tool the test fails rather than passing with this check left out.
    if (!test::haveTool("xmllint"))
        GTEST_FAIL() << "xmllint is needed";
    int code = -1;
    test::runCommand("xmllint --noout '" + file + "' 2>&1", &code);
    EXPECT_EQ(code, 0);

    // Another updater continues where this one stopped.
    TerrainDetailUpdater& again = layer.makeUpdater(values(0, 3, 0, 7, 1));
    // A different cycle beforehand proves that 1000 comes from the file. The rate is not stored in
    // the file, so loading has to work it out again from the cycle.
    again.setUpdateCycleTime(50.0f);
    ASSERT_TRUE(again.loadStateFromFile(file.c_str()));
    EXPECT_EQ(again.getUpdateCycleTime(), 1000.0f);
    EXPECT_FLOAT_EQ(again.getCellsPerMs(), 64.0f / 1000.0f * 1.33f);
    EXPECT_EQ(again.getCurrentUpdateTime(), 1000.0f);
    EXPECT_EQ(again.getCurrentUpdateIndex(), 1);
    // The file holds six decimals, so the carry comes back rounded and needs a tolerance.
    EXPECT_NEAR(again.getNumCellsToUpdate(), 64.0f / 1000.0f * 1.33f * 12.0f - 1.0f, 1e-5f);
}

// Values read: an index not below the cell count waits, a carry above 1 is 1, missing and
// non-finite values keep the members; a file that does not parse changes nothing.
TEST_F(StateFile, ReadValuesAreKeptInRange)
{
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 7, 1));
    // The rows run on one updater and build on each other: the first stores 500 and 20, and later
    // rows without these attributes must still show them. Index 64 is the first one out of range
    // for 64 cells. The number 1e999 overflows to infinity and is refused.
    const struct
    {
        const char* attributes;
        float cycle, time;
        int32_t index;
        float carried;
    } cases[] = {
        {"updateCycleTime=\"500\" currentUpdateTime=\"20\" currentUpdateIndex=\"63\" numCellsToUpdate=\"0.5\"", 500,
         20, 63, 0.5f},
        {"currentUpdateIndex=\"64\" numCellsToUpdate=\"5\"", 500, 20, -1, 1.0f},
        {"currentUpdateIndex=\"-7\" numCellsToUpdate=\"-3\"", 500, 20, -1, -3.0f},
        {"updateCycleTime=\"1e999\" currentUpdateTime=\"-1e999\" numCellsToUpdate=\"-1e999\"", 500, 20, -1, -3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string file = path("state.xml");
        ASSERT_TRUE(test::writeFile(file, std::string("<terrainDetailUpdater ") + c.attributes + "/>\n"));
        // Loading reports success even when single values were replaced or ignored; only a file
        // that cannot be read or parsed makes it fail.
        ASSERT_TRUE(u.loadStateFromFile(file.c_str()));
        EXPECT_EQ(u.getUpdateCycleTime(), c.cycle);
        EXPECT_EQ(u.getCurrentUpdateTime(), c.time);
        EXPECT_EQ(u.getCurrentUpdateIndex(), c.index);
        EXPECT_EQ(u.getNumCellsToUpdate(), c.carried);
    }
    test::LogCapture log;
    EXPECT_FALSE(u.loadStateFromFile(path("missing.xml").c_str()));
    // The file ends inside its tag. Its index 3 must not reach the updater, which still shows -1
    // from the last row.
    ASSERT_TRUE(test::writeFile(path("cut.xml"), "<terrainDetailUpdater currentUpdateIndex=\"3\""));
    EXPECT_FALSE(u.loadStateFromFile(path("cut.xml").c_str()));
    EXPECT_EQ(u.getCurrentUpdateIndex(), -1);
}

TEST_F(StateFile, AFailedSaveLeavesTheOldFileWhole)
{
    ASSERT_TRUE(layer.ok);
    TerrainDetailUpdater& u = layer.makeUpdater(values(0, 3, 0, 7, 1));
    const std::string target = path("detail.xml");
    const std::string old = "<terrainDetailUpdater currentUpdateIndex=\"1\"/>\n";
    ASSERT_TRUE(test::writeFile(target, old));
    if (std::filesystem::exists("/dev/full")) {
        // A write to /dev/full fails for lack of space. The save goes through a file named like
        // the target plus ".tmp", so this link makes that write fail while the target itself is
        // untouched.
        std::filesystem::create_symlink("/dev/full", target + ".tmp");
        EXPECT_FALSE(u.saveStateToFile(target.c_str()));
        EXPECT_EQ(test::readFile(target), old);
    }
    EXPECT_FALSE(u.saveStateToFile(path("no/such/folder/detail.xml").c_str()));
    // The same target again: whatever the failed save left under the temporary name must not get
    // in the way.
    EXPECT_TRUE(u.saveStateToFile(target.c_str()));
    EXPECT_NE(test::readFile(target), old);
}
