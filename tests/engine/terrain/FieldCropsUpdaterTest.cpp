/*
 * Drives a crops updater over 64 x 64 density maps and reads the maps back after time has passed.
 * A fixture builds a crops map, a ground map and a ground layer and hands them to the updater
 * through a descriptor; tests then paint texels, advance time with update() and compare states,
 * timers and cell counters. The updater writes to the maps in place, so it and the layer have to
 * go before the maps do. A second fixture adds a temporary folder for saving and loading progress,
 * and the last test compares two updaters on equal random fields.
 */
#include "engine/terrain/FieldCropsUpdater.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace
{
// Crops map: 3 type-index channels, growth state in channels 3 .. 9. Ground map: spray in
// channels 1 .. 2 and ground type in 3 .. 5 of a layer that starts at channel 1.
constexpr uint32_t CropChannels = 10;
constexpr uint32_t StateShift = 3;
constexpr uint32_t StateBits = 7;

DensityMap* newMap(const char* name, uint32_t side, uint32_t numChannels, uint32_t numTypeChannels)
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = numTypeChannels;
    desc.numCompressionRanges = 1;
    auto* map = new DensityMap(name, ResourceTypeDensityMap, &desc, nullptr);
    // This reference belongs to the caller, who gives it back through
    // ResourceManager::releaseResource.
    map->addReference();
    map->create(side, side, false);
    return map;
}

// The shift binds tighter than the or, so crop(1, 3) is 1 | (3 << 3) = 25. Type index 0 means no
// crop; index 1 is configured by cropTypes[0].
uint32_t crop(uint32_t typeIndex, uint32_t state) { return typeIndex | state << StateShift; }

struct CropsField : ::testing::Test
{
    CropsField()
    {
        crops = newMap("crops.bdm", 64, CropChannels, 3);
        groundMap = newMap("ground.bdm", 64, 8, 0);
        terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        TerrainDetailLayerDesc layer;
        layer.densityMap = groundMap;
        layer.densityMapChannelOffset = 1;
        // Offset 1 plus 7 channels reaches the end of the 8-channel map; channel 0 stays outside
        // the layer.
        layer.numDensityMapChannels = 7;
        layer.densityMapTypeIndex = -1;
        ground = std::make_unique<TerrainLayerTransformGroup>("ground", layer, terrain.get(), true, nullptr);
    }
    ~CropsField() override
    {
        // The updater and the layer were built with pointers to the maps, so both are destroyed
        // before the map references are released. The terrain follows as a member, after the layer
        // that was given its pointer.
        updater.reset();
        ground.reset();
        ResourceManager::getInstance().releaseResource(crops);
        ResourceManager::getInstance().releaseResource(groundMap);
    }

    // Without a terrain one world unit is one crops-map pixel.
    FieldCropsUpdaterDesc desc(float cellSizeWorld = 16.0f)
    {
        // The default of 16 units cuts the 64-pixel map into 4 x 4 cells. That is fewer than the
        // 20 cells a frame processes by default, so one update() can finish a whole growth cycle.
        FieldCropsUpdaterDesc d;
        d.cropsMap = crops;
        d.maxCropType = 2;
        for (uint32_t t = 0; t < 2; ++t) {
            d.cropTypes[t].firstChannel = StateShift;
            d.cropTypes[t].numChannels = StateBits;
            d.cropTypes[t].numGrowthStates = 5;
            d.cropTypes[t].growthStateTime = 100.0f;
        }
        d.ground = ground.get();
        // Offsets count from the start of the layer: 0 + 1 puts spray at map channel 1, and 2 + 1
        // puts the ground type at map channel 3.
        d.sprayChannelOffset = 0;
        d.sprayNumChannels = 2;
        d.groundTypeChannelOffset = 2;
        d.groundTypeNumChannels = 3;
        d.cellSizeWorld = cellSizeWorld;
        return d;
    }
    // When an updater already exists, the new one is constructed before the old one is destroyed.
    // Tests that need the old one gone first call updater.reset().
    void build(const FieldCropsUpdaterDesc& d) { updater = std::make_unique<FieldCropsUpdater>("crops", d, false); }

    void paint(uint32_t x, uint32_t y, uint32_t value)
    {
        // Writes straight to the store without notifying listeners, so the updater does not treat
        // the cell as changed. A test that wants that calls notifyChanged itself.
        ChunkedBitSquare::writeValue(crops->getStore(), x, y, 0, CropChannels, value);
    }
    uint32_t state(uint32_t x, uint32_t y) const
    {
        return ChunkedBitSquare::readChannels(crops->getStore(), x, y, StateShift, StateBits);
    }
    uint32_t groundAt(uint32_t x, uint32_t y, uint32_t first, uint32_t n) const
    {
        return ChunkedBitSquare::readChannels(groundMap->getStore(), x, y, first, n);
    }

    // Raw pointers whose references the destructor releases by hand.
    DensityMap* crops = nullptr;
    DensityMap* groundMap = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> ground;
    std::unique_ptr<FieldCropsUpdater> updater;
};

// Hears every change of a map, in order.
struct ChangeLog : DensityMap::DirtyListener
{
    void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t, uint32_t, uint32_t, uint8_t) override
    {
        // Keeps the map and the first corner; these are enough to tell order and cell.
        seen.push_back({map, x0, y0});
    }
    void onDensityMapDeleted(DensityMap*) override {}
    struct Entry
    {
        DensityMap* map;
        uint32_t x0, y0;
    };
    std::vector<Entry> seen;
};
} // namespace

TEST(FieldCropsUpdaterCells, CellSizeIsAPowerOfTwoThatFitsTheMap)
{
    struct Case
    {
        float unitsPerPixel;
        uint32_t heightMapSize;
        float cellSizeWorld;
        uint32_t width;
        uint32_t cellSize;
    };
    const Case cases[] = {
        {2.0f, 1025, 64.0f, 4096, 128}, // 2048 units over 4096 pixels
        {2.0f, 1025, 50.0f, 4096, 128}, // 100 pixels round up
        {1.0f, 65, 0.0f, 64, 1},
        {1.0f, 65, 0.5f, 64, 1},
        {1.0f, 65, 3.0f, 64, 4},
        {1.0f, 65, 1000.0f, 64, 64},   // lowered so that there is a cell
        {1.0f, 65, 1000.0f, 48, 32},   // the largest power of two inside the width
        {1.0f, 65, 1e30f, 64, 64},
        {1.0f, 65, NAN, 64, 1},
        {0.0f, 65, 16.0f, 64, 1},
    };
    for (const Case& c : cases) {
        // The world is (1025 - 1) * 2 = 2048 units wide in the first rows, so 4096 pixels give 2
        // pixels per unit: 64 units are 128 pixels, and 50 units are 100 pixels, rounded up to
        // 128. Sizes below one pixel, NaN and a world of zero width all end at 1.
        const uint32_t size = FieldCropsUpdater::computeCellSize(c.unitsPerPixel, c.heightMapSize, c.cellSizeWorld, c.width);
        EXPECT_EQ(size, c.cellSize) << c.cellSizeWorld << " over " << c.width;
    }
    EXPECT_EQ(4096u / FieldCropsUpdater::computeCellSize(2.0f, 1025, 64.0f, 4096), 32u);
}

TEST_F(CropsField, CropsStepThroughTheirStatesOncePerPeriod)
{
    FieldCropsUpdaterDesc d = desc();
    // This is the crop painted with type index 2. With a single state there is nothing to grow
    // into.
    d.cropTypes[1].numGrowthStates = 1;
    build(d);
    ASSERT_EQ(updater->getNumCellsPerSide(), 4u);
    EXPECT_TRUE(updater->isOfClass(EntityClassId::FieldCropsUpdater));
    paint(1, 1, crop(1, 1));   // grows to 5
    paint(20, 40, crop(1, 3)); // grows to 5 in two
    paint(2, 2, crop(1, 0));   // state 0 stays
    paint(3, 3, crop(2, 1));   // one growth state: never grows
    paint(4, 4, crop(3, 1));   // type 2 is not configured
    // State 64 fits the seven channels but lies past the next-state table, whose last source is
    // 63, so it stays as painted.
    paint(5, 5, crop(1, 64));  // above 63
    paint(6, 6, 0);

    const uint32_t expected[][2] = {{2, 4}, {3, 5}, {4, 5}, {5, 5}, {5, 5}, {5, 5}};
    // Just before the period nothing moves.
    updater->update(99.0f);
    EXPECT_EQ(state(1, 1), 1u);
    updater->update(1.0f);
    // Each row is checked before time moves on, so the first row holds the states after one
    // period. State 5 is the last of five and maps to itself, which is why the columns stop there.
    for (const auto& e : expected) {
        EXPECT_EQ(state(1, 1), e[0]);
        EXPECT_EQ(state(20, 40), e[1]);
        EXPECT_EQ(state(2, 2), 0u);
        EXPECT_EQ(state(3, 3), 1u);
        EXPECT_EQ(state(4, 4), 1u);
        EXPECT_EQ(state(5, 5), 64u);
        EXPECT_EQ(ChunkedBitSquare::readChannels(crops->getStore(), 6, 6, 0, CropChannels), 0u);
        updater->update(100.0f);
    }
}

TEST_F(CropsField, GrowthStateCountsAreClampedTo64)
{
    FieldCropsUpdaterDesc d = desc();
    d.cropTypes[0].numGrowthStates = 65;
    test::LogCapture capture;
    build(d);
    ASSERT_EQ(capture.warnings.size(), 1u);
    EXPECT_EQ(capture.warnings[0], "Warning: Num growth states for crop type 0 is too big and will be clamped to 64.\n");
    // A count of 64 is accepted silently and 65 adds the second warning, yet both leave the same
    // table. State 63 may still step to 64, from where no further growth happens.
    for (uint32_t count : {64u, 65u}) {
        updater->setNumGrowthStates(0, int32_t(count));
        EXPECT_EQ(updater->getGrowthNextState(0, 62), 63u);
        EXPECT_EQ(updater->getGrowthNextState(0, 63), 64u);
        EXPECT_EQ(updater->getGrowthNextState(0, 1), 2u);
    }
    EXPECT_EQ(capture.warnings.size(), 2u);
    // Entry 0 survives a rebuild of two or more states, not one of none.
    updater->setGrowthNextState(0, 0, 7);
    // With three states the table runs 1 to 2 and 2 to 3, and 3 stays at 3.
    updater->setNumGrowthStates(0, 3);
    EXPECT_EQ(updater->getGrowthNextState(0, 0), 7u);
    EXPECT_EQ(updater->getGrowthNextState(0, 3), 3u);
    updater->setNumGrowthStates(0, 1);
    EXPECT_EQ(updater->getGrowthNextState(0, 0), 0u);
    EXPECT_EQ(updater->getGrowthNextState(0, 1), 1u);
}

TEST_F(CropsField, AFrameProcessesAndVisitsABoundedNumberOfCells)
{
    // Two-pixel cells: 32 a side.
    build(desc(2.0f));
    ASSERT_EQ(updater->getNumCellsPerSide(), 32u);
    updater->update(100.0f);
    EXPECT_EQ(updater->getNumCellsProcessed(), 20u);
    EXPECT_EQ(updater->getCurrentCellIndex(), 20u);

    // Cells 20 .. 35 were changed late: the next frame visits 32 and processes the other 16.
    crops->notifyChanged(0, 0, 64, 2, 0, CropChannels, 3, 1, 0, 1);
    crops->notifyChanged(0, 2, 8, 4, 0, CropChannels, 3, 1, 0, 1);
    // Time does not move here, but the open cycle still advances: cells 20 .. 35 are skipped and
    // 36 .. 51 processed, which gives 32 visits and 16 processed.
    updater->update(0.0f);
    EXPECT_EQ(updater->getCurrentCellIndex(), 20u + 32u);
    EXPECT_EQ(updater->getNumCellsProcessed(), 16u);

    // No cell a frame: timers run, no cycle ends.
    updater->setMaxNumCellsPerFrame(0);
    const uint32_t index = updater->getCurrentCellIndex();
    for (int i = 0; i < 20; ++i)
        updater->update(100.0f);
    EXPECT_EQ(updater->getCurrentCellIndex(), index);
    // The timer started this stretch at 0 and lost 20 * 100, so it is near -2000; it would be
    // refilled only at the end of a cycle.
    EXPECT_LT(updater->getCropType(0).growthTimer, -1999.0f);
}

TEST_F(CropsField, TheOvershootCarriesIntoTheNextPeriod)
{
    build(desc());
    paint(1, 1, crop(1, 1));
    // 100 - 130 leaves -30, and the finished cycle adds a period: -30 + 100 = 70. Resetting to a
    // full 100 would let growth drift later with every long frame.
    updater->update(130.0f);
    EXPECT_EQ(state(1, 1), 2u);
    EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 70.0f);
    updater->update(69.0f);
    EXPECT_EQ(state(1, 1), 2u);
    updater->update(1.0f);
    EXPECT_EQ(state(1, 1), 3u);

    // A paused updater holds its timers.
    updater->setEnableGrowth(false);
    updater->update(1000.0f);
    EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 100.0f);
}

// A cell that changes when less than 15 % of the period is left sits out the coming cycle, so
// fresh crops do not grow at once. Ignoring density changes turns this off.
TEST_F(CropsField, CellsPaintedLateInAPeriodWaitForTheNextCycle)
{
    struct Case
    {
        float before;
        bool ignore;
        uint32_t state;
    };
    // Timer 10 is below 15 % of 100, timer 20 is not.
    const Case cases[] = {{90.0f, false, 1}, {80.0f, false, 2}, {90.0f, true, 2}};
    for (const Case& c : cases) {
        build(desc());
        updater->setIgnoreDensityChanges(c.ignore);
        updater->update(c.before);
        paint(1, 1, crop(1, 1));
        // This texel lies in another cell and is not notified, so it grows in each case and shows
        // that the skip is per cell.
        paint(40, 40, crop(1, 1));
        crops->notifyChanged(0, 0, 2, 2, 0, CropChannels, 1, 1, 0, 1);
        updater->update(100.0f - c.before);
        EXPECT_EQ(state(1, 1), c.state) << c.before;
        EXPECT_EQ(state(40, 40), 2u);
        // The cycle ended all the same.
        EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 100.0f);
        updater.reset();
    }
}

TEST_F(CropsField, AGrowthMaskOfAnotherSizeBlocksOnlyGrowth)
{
    build(desc());
    DensityMapEntity mask("mask", false);
    ASSERT_TRUE(mask.createNew(DensityMapEntity::bitVectorDesc(2), 32, 32, false));
    // Mask pixel (5, 5), channel 1: crop pixels 10 .. 11 both ways.
    mask.getDensityMap()->getBitVector()->setBit(2 * (5 + 5 * 32) + 1, true);
    updater->setGrowthMask(mask.getDensityMap(), 1, 1);
    for (uint32_t p : {9u, 10u, 11u, 12u})
        paint(p, p, crop(1, 1));
    paint(63, 63, crop(1, 1));
    updater->update(100.0f);
    EXPECT_EQ(state(9, 9), 2u);
    EXPECT_EQ(state(10, 10), 1u);
    EXPECT_EQ(state(11, 11), 1u);
    EXPECT_EQ(state(12, 12), 2u);
    EXPECT_EQ(state(63, 63), 2u);
    // Blocked texels do not hold the cycle open; the cell is done whether or not its crops moved.
    EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 100.0f);

    // The mask's own channel 0 blocks nothing.
    updater->setGrowthMask(mask.getDensityMap(), 0, 1);
    // Reading channel 0 instead, the updater finds no bit set, and the texel held at 1 takes its
    // first step.
    updater->update(100.0f);
    EXPECT_EQ(state(10, 10), 2u);
}

TEST_F(CropsField, ADeletedGrowthMaskIsUnset)
{
    build(desc());
    paint(1, 1, crop(1, 1));
    {
        DensityMapEntity mask("mask", false);
        // The last argument fills the mask with set bits, so growth is blocked everywhere until
        // the mask goes away.
        ASSERT_TRUE(mask.createNew(DensityMapEntity::bitVectorDesc(1), 64, 64, true));
        updater->setGrowthMask(mask.getDensityMap(), 0, 1);
        updater->update(100.0f);
        EXPECT_EQ(state(1, 1), 1u);
        EXPECT_EQ(updater->getGrowthMaskMap(), mask.getDensityMap());
    }
    // The mask entity died at the end of the block. The updater must have dropped its pointer by
    // now, or the next update would read a deleted map.
    EXPECT_EQ(updater->getGrowthMaskMap(), nullptr);
    updater->update(100.0f);
    EXPECT_EQ(state(1, 1), 2u);
}

TEST_F(CropsField, AdvancingCropsResetSprayAndChangeTheGroundType)
{
    FieldCropsUpdaterDesc d = desc();
    d.cropTypes[0].resetSpray = true;
    d.cropTypes[0].groundChangeState = 3;
    d.cropTypes[0].groundChangeType = 5;
    // The mask has one bit per ground type; bit 1 alone lets ground type 1 be replaced and leaves
    // the others as they are.
    d.cropTypes[0].groundChangeMask = 1u << 1;
    build(d);
    ASSERT_TRUE(updater->runsGroundSteps());
    ChangeLog log;
    crops->addDirtyListener(&log, 1, 0, CropChannels);
    groundMap->addDirtyListener(&log, 1, 0, 8);
    // Ground channels from the layer's offset 1: spray 1 .. 2, type 3 .. 5.
    for (uint32_t x : {1u, 2u, 20u}) {
        // Spray starts at 3, both bits set. The crops go from state 2 to 3, which is the ground
        // change state, so one update triggers both ground steps.
        ChunkedBitSquare::writeValue(groundMap->getStore(), x, 1, 1, 2, 3);
        ChunkedBitSquare::writeValue(groundMap->getStore(), x, 1, 3, 3, x == 2 ? 2 : 1);
        paint(x, 1, crop(1, 2));
    }
    ChunkedBitSquare::writeValue(groundMap->getStore(), 3, 1, 1, 2, 3);
    paint(3, 1, crop(2, 2)); // crop type 1 resets nothing
    updater->update(100.0f);
    EXPECT_EQ(groundAt(1, 1, 1, 2), 0u);
    EXPECT_EQ(groundAt(1, 1, 3, 3), 5u);
    EXPECT_EQ(groundAt(2, 1, 1, 2), 0u);
    EXPECT_EQ(groundAt(2, 1, 3, 3), 2u); // ground type 2 is not in the mask
    EXPECT_EQ(groundAt(20, 1, 3, 3), 5u);
    EXPECT_EQ(groundAt(3, 1, 1, 2), 3u);
    EXPECT_EQ(groundAt(0, 0, 0, 8), 0u);
    // Ground, then crops, once per processed cell with changes; the updater ignores its own.
    ASSERT_EQ(log.seen.size(), 4u);
    EXPECT_EQ(log.seen[0].map, groundMap);
    EXPECT_EQ(log.seen[1].map, crops);
    EXPECT_EQ(log.seen[2].map, groundMap);
    EXPECT_EQ(log.seen[2].x0, 16u);
    EXPECT_EQ(log.seen[3].map, crops);
    // The cycle is over and the count starts again from 0. Had the updater reacted to its own
    // notifications, cells could already be marked as done.
    EXPECT_EQ(updater->getCropType(0).numCellsDone, 0u);
    // The log is a local and dies before the fixture's maps, so the maps must forget it here.
    crops->removeDirtyListener(&log);
    groundMap->removeDirtyListener(&log);
}

TEST_F(CropsField, WithoutAUsableGroundLayerTheGroundStepsNeverRun)
{
    DensityMap* small = newMap("small.bdm", 32, 8, 0);
    TerrainDetailLayerDesc layer;
    layer.densityMap = small;
    layer.numDensityMapChannels = 8;
    layer.densityMapTypeIndex = -1;
    auto smallLayer = std::make_unique<TerrainLayerTransformGroup>("small", layer, terrain.get(), true, nullptr);
    // Two ways to have no usable layer: none at all, and one whose map is 32 pixels wide against
    // 64 for the crops.
    for (TerrainDetailTransformGroup* g : {static_cast<TerrainDetailTransformGroup*>(nullptr),
                                           static_cast<TerrainDetailTransformGroup*>(smallLayer.get())}) {
        FieldCropsUpdaterDesc d = desc();
        d.ground = g;
        d.cropTypes[0].resetSpray = true;
        test::LogCapture capture;
        build(d);
        ASSERT_EQ(capture.warnings.size(), 1u);
        EXPECT_EQ(capture.warnings[0], "Warning: FieldCropsUpdater requires crops and ground density map to have the "
                                       "same size. Ignoring spray resetting and ground type change.\n");
        EXPECT_FALSE(updater->runsGroundSteps());
        EXPECT_EQ(updater->getGroundMap(), nullptr);
        // A next state of 0 equals the cleared ground change state: still no ground write.
        updater->setGrowthNextState(0, 1, 0);
        paint(1, 1, crop(1, 1));
        updater->update(100.0f);
        EXPECT_EQ(state(1, 1), 0u);
        // Updater, then layer, then map: the updater of the last round was given the small layer,
        // which in turn was given the small map.
        updater.reset();
    }
    smallLayer.reset();
    ResourceManager::getInstance().releaseResource(small);
}

TEST_F(CropsField, SettersCheckTheirArguments)
{
    build(desc());
    // Puts both timers at 50 of 100, so that the fraction of the period left is one half.
    updater->update(50.0f);
    // A change of period keeps that fraction: 0 is raised to 0.0001 and the timer becomes half of
    // it, while 400 below gives 200.
    updater->setGrowthStateTime(0, 0.0f);
    EXPECT_FLOAT_EQ(updater->getGrowthStateTime(0), 0.0001f);
    EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 0.00005f);
    updater->setGrowthStateTime(1, 400.0f);
    EXPECT_FLOAT_EQ(updater->getCropType(1).growthTimer, 200.0f);
    EXPECT_EQ(updater->getGrowthStateTime(40), 0.0f);
    // Crop type 2 is not configured.
    updater->setGrowthStateTime(2, 400.0f);
    EXPECT_EQ(updater->getGrowthStateTime(2), 0.0f);

    test::LogCapture capture;
    updater->setGrowthNextState(0, 64, 1);
    updater->setGrowthNextState(0, 2, 256);
    ASSERT_EQ(capture.errors.size(), 2u);
    EXPECT_EQ(capture.errors[0], "Error: Next growth state source 64 for crop type 0 is too big. Maximum allowed is 63\n.");
    EXPECT_EQ(capture.errors[1], "Error: Next growth state 256 for crop type 0 is too big. Maximum allowed is 255\n.");
    // A rejected call leaves the entry alone: 2 still steps to 3. Unknown crop types and states
    // past the table map to themselves.
    EXPECT_EQ(updater->getGrowthNextState(0, 2), 3u);
    EXPECT_EQ(updater->getGrowthNextState(40, 17), 17u);
    EXPECT_EQ(updater->getGrowthNextState(0, 70), 70u);

    // A next state wider than the seven channels keeps its low bits.
    updater->setGrowthNextState(0, 1, 255);
    paint(1, 1, crop(1, 1));
    updater->update(100.0f);
    // 255 needs eight bits; the seven state channels keep 255 & 127 = 127, and the type index in
    // channels 0 .. 2 is untouched.
    EXPECT_EQ(state(1, 1), 127u);
    EXPECT_EQ(ChunkedBitSquare::readChannels(crops->getStore(), 1, 1, 0, 3), 1u);
}

namespace
{
// Native paths as they are, for the state file's reader.
struct CropsFile : CropsField
{
    CropsFile() : loader(new NativeFileLoader("", "", 50)) { FileManager::getInstance().addLoader(loader.get()); }
    ~CropsFile() override { FileManager::getInstance().removeLoader(loader.get()); }
    std::string path(const char* name) const { return dir.file(name); }
    // Index 5, crop 0 due (timer 0) with cells 0 .. 4 done, crop 1 at 300 of 400.
    void buildPartway()
    {
        build(desc());
        // Set while the timer is still full, so it becomes 400; the update below then takes off
        // 100 and leaves 300. The limit of five cells stops crop 0 partway through its 16 cells.
        updater->setGrowthStateTime(1, 400.0f);
        updater->setMaxNumCellsPerFrame(5);
        updater->update(100.0f);
    }
    test::TempDir dir;
    std::unique_ptr<NativeFileLoader> loader;
};

// The timers are stored as fractions of the period, 0 / 100 and 300 / 400, so a file can be read
// by an updater with other periods. The one capture group holds the base64 text of the packed cell
// masks.
const std::regex FileLayout("<\\?xml version=\"1\\.0\" encoding=\"iso-8859-1\"\\?>\n\n"
                            "<foliageCropsUpdater currentGrowthIndex=\"5\">\n"
                            "  <cropsState index=\"0\" normalizedGrowthTimer=\"0\\.000000\"/>\n"
                            "  <cropsState index=\"1\" normalizedGrowthTimer=\"0\\.750000\"/>\n"
                            "  <growthMasks numCells=\"16\"><!\\[CDATA\\[([A-Za-z0-9+/]+=*)\\]\\]></growthMasks>\n"
                            "</foliageCropsUpdater>\n");
} // namespace

TEST_F(CropsFile, TheStateFileIsByteExactAndReadsBack)
{
    buildPartway();
    const std::string saved = path("crops.xml");
    ASSERT_TRUE(updater->saveStateToFile(saved.c_str()));
    const std::string text = test::readFile(saved);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, FileLayout)) << text;
    const std::vector<uint32_t> masks(updater->getCellMasks(), updater->getCellMasks() + 16);

    // Same cells: timers (by this updater's periods), masks, position and done counts.
    FieldCropsUpdater other("other", desc(), false);
    ASSERT_TRUE(other.loadStateFromFile(saved.c_str()));
    EXPECT_EQ(other.getCurrentCellIndex(), 5u);
    EXPECT_FLOAT_EQ(other.getCropType(0).growthTimer, 0.0f);
    // The stored 0.75 is applied to this updater's own period of 100, not to the 400 it was saved
    // with.
    EXPECT_FLOAT_EQ(other.getCropType(1).growthTimer, 75.0f);
    EXPECT_EQ(std::vector<uint32_t>(other.getCellMasks(), other.getCellMasks() + 16), masks);
    // Bit t of a cell's mask is cleared once crop type t is done there. Cells 0 .. 4 have lost bit
    // 0; cell 5 is the next one and still has all its bits.
    EXPECT_EQ(masks[4], 0xFFFFFFFEu);
    EXPECT_EQ(masks[5], 0xFFFFFFFFu);
    // The file holds no done counts, so they have to come from the masks: five cells lack bit 0
    // and none lacks bit 1.
    EXPECT_EQ(other.getCropType(0).numCellsDone, 5u);
    EXPECT_EQ(other.getCropType(1).numCellsDone, 0u);

    // Other cells: only the position and the timers.
    FieldCropsUpdater coarse("coarse", desc(32.0f), false);
    ASSERT_EQ(coarse.getNumCells(), 4u);
    ASSERT_TRUE(coarse.loadStateFromFile(saved.c_str()));
    EXPECT_EQ(coarse.getCurrentCellIndex(), 0u); // 5 is past its 4 cells
    EXPECT_FLOAT_EQ(coarse.getCropType(0).growthTimer, 0.0f);
    EXPECT_EQ(coarse.getCellMasks()[0], 0xFFFFFFFFu);
    EXPECT_EQ(coarse.getCropType(0).numCellsDone, 0u);
}

TEST_F(CropsFile, BrokenFilesChangeOnlyWhatTheyHold)
{
    build(desc());
    struct Case
    {
        const char* text;
        uint32_t index;
        uint32_t mask0;
        uint32_t done;
    };
    const Case cases[] = {
        // A payload that does not decompress: every cell done.
        {"<foliageCropsUpdater currentGrowthIndex=\"3\"><growthMasks numCells=\"16\">AAAAAAAAAAAA</growthMasks>"
         "</foliageCropsUpdater>",
         3, 0, 16},
        // An index past the cells starts over; no masks element keeps the masks.
        {"<foliageCropsUpdater currentGrowthIndex=\"16\"/>", 0, 0xFFFFFFFF, 0},
        {"<foliageCropsUpdater><growthMasks numCells=\"16\">!!!</growthMasks></foliageCropsUpdater>", 7, 0xFFFFFFFF, 0},
    };
    const std::string file = path("broken.xml");
    for (const Case& c : cases) {
        build(desc());
        // The third file has no index attribute. Loading index 7 beforehand shows that a missing
        // attribute keeps the position instead of setting it to 0.
        if (c.index == 7) {
            ASSERT_TRUE(test::writeFile(file, "<foliageCropsUpdater currentGrowthIndex=\"7\"/>"));
            ASSERT_TRUE(updater->loadStateFromFile(file.c_str()));
        }
        ASSERT_TRUE(test::writeFile(file, c.text));
        ASSERT_TRUE(updater->loadStateFromFile(file.c_str())) << c.text;
        EXPECT_EQ(updater->getCurrentCellIndex(), c.index) << c.text;
        EXPECT_EQ(updater->getCellMasks()[0], c.mask0) << c.text;
        EXPECT_EQ(updater->getCropType(0).numCellsDone, c.done) << c.text;
        // None of these files has a cropsState element, so the timers keep their full period.
        EXPECT_FLOAT_EQ(updater->getCropType(0).growthTimer, 100.0f);
    }
    test::LogCapture capture;
    EXPECT_FALSE(updater->loadStateFromFile(path("missing.xml").c_str()));
    ASSERT_TRUE(test::writeFile(file, "<foliageCropsUpdater"));
    EXPECT_FALSE(updater->loadStateFromFile(file.c_str()));
}

TEST_F(CropsFile, AFailedSaveLeavesTheOldFileWhole)
{
    buildPartway();
    const std::string target = path("crops.xml");
    const std::string old = "<foliageCropsUpdater currentGrowthIndex=\"1\"/>\n";
    ASSERT_TRUE(test::writeFile(target, old));
    // Writes to /dev/full fail as on a full disk. With the temporary name linked to it, the save
    // breaks off while writing, before the target is touched. Systems without the device skip this
    // step.
    if (std::filesystem::exists("/dev/full")) {
        std::filesystem::create_symlink("/dev/full", target + ".tmp");
        EXPECT_FALSE(updater->saveStateToFile(target.c_str()));
        EXPECT_EQ(test::readFile(target), old);
        // symlink_status looks at the link itself; plain exists would follow it to the device and
        // could not show that the link was removed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target + ".tmp")));
    }
    EXPECT_FALSE(updater->saveStateToFile(path("no/such/folder/crops.xml").c_str()));
    EXPECT_EQ(test::readFile(target), old);
    EXPECT_TRUE(updater->saveStateToFile(target.c_str()));
    EXPECT_NE(test::readFile(target), old);
}

TEST_F(CropsFile, OutsideToolsReadTheFileAndItsMasks)
{
    if (!test::haveTool("xmllint") || !test::haveTool("xz") || !test::haveTool("base64") || !test::haveTool("od"))
        GTEST_FAIL() << "xmllint, xz, base64 and od are needed";
    buildPartway();
    const std::string saved = path("crops.xml");
    ASSERT_TRUE(updater->saveStateToFile(saved.c_str()));
    int code = -1;
    test::runCommand("xmllint --noout '" + saved + "' 2>&1", &code);
    EXPECT_EQ(code, 0);
    std::smatch match;
    const std::string text = test::readFile(saved);
    ASSERT_TRUE(std::regex_match(text, match, FileLayout));
    ASSERT_TRUE(test::writeFile(path("payload.b64"), match[1].str()));
    // The .lzma container: the 5 property bytes, the 8-byte plain size, the stream.
    const std::string packed = path("payload.bin");
    test::runCommand("base64 -d '" + path("payload.b64") + "' > '" + packed + "'", &code);
    ASSERT_EQ(code, 0);
    const std::string bytes = test::readFile(packed);
    std::string size(8, '\0');
    // The size is little-endian and 16 masks of 4 bytes are 64 bytes, so the first byte is enough.
    // It goes between the properties and the stream because the payload does not carry it.
    size[0] = char(16 * 4);
    ASSERT_TRUE(test::writeFile(path("masks.lzma"), bytes.substr(0, 5) + size + bytes.substr(5)));
    // The -v makes od print repeated rows in full; without it the equal masks of the later cells
    // would be shortened to a star and the comparison would fail.
    const std::string words =
        test::runCommand("xz --format=lzma -dc '" + path("masks.lzma") + "' | od -An -v -tx4", &code);
    EXPECT_EQ(code, 0);
    std::string expected;
    for (uint32_t c = 0; c < 16; ++c)
        expected += c < 5 ? "fffffffe" : "ffffffff";
    std::string got;
    for (char ch : words) {
        if (ch != ' ' && ch != '\n')
            got += ch;
    }
    EXPECT_EQ(got, expected);
}

// Chunked maps advance a chunk row at a time; a growth mask on the ground map itself sends
// the updater texel by texel (a write there could change later mask reads). With a mask
// that blocks nothing, both must leave the same crops and ground over random fields,
// states, next states, spray resets and ground-type changes.
TEST(FieldCropsUpdaterRuns, ChunkRowsAdvanceAsTexelByTexel)
{
    // The same setup as the fixture, as a plain struct, because each round needs two independent
    // sets of maps.
    struct Field
    {
        Field()
        {
            crops = newMap("crops.bdm", 64, CropChannels, 3);
            groundMap = newMap("ground.bdm", 64, 8, 0);
            terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
            TerrainDetailLayerDesc layer;
            layer.densityMap = groundMap;
            layer.densityMapChannelOffset = 1;
            layer.numDensityMapChannels = 7;
            layer.densityMapTypeIndex = -1;
            ground = std::make_unique<TerrainLayerTransformGroup>("ground", layer, terrain.get(), true, nullptr);
        }
        ~Field()
        {
            updater.reset();
            ground.reset();
            ResourceManager::getInstance().releaseResource(crops);
            ResourceManager::getInstance().releaseResource(groundMap);
        }
        DensityMap* crops = nullptr;
        DensityMap* groundMap = nullptr;
        std::unique_ptr<TerrainTransformGroup> terrain;
        std::unique_ptr<TerrainLayerTransformGroup> ground;
        std::unique_ptr<FieldCropsUpdater> updater;
    };
    // The seed is fixed, so a failing round can be repeated; pick(n) returns 0 .. n - 1.
    std::mt19937 rng(3);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Field rows, texels;
        DensityMapEntity mask("mask", false);
        ASSERT_TRUE(mask.createNew(DensityMapEntity::bitVectorDesc(1), 64, 64, false));
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Fields of 8 x 4 texels and single texels between them.
                const uint32_t value = pick(6) == 0 ? crop(pick(4), pick(9)) : crop(1 + (x / 8 + y / 4) % 3, 1 + pick(5));
                // The shift leaves channel 0 clear. It serves as the growth mask of the second
                // updater, so a set bit there would block growth on one side only.
                const uint32_t ground = (uint32_t(rng()) & 0x7F) << 1;
                for (Field* f : {&rows, &texels}) {
                    ChunkedBitSquare::writeValue(f->crops->getStore(), x, y, 0, CropChannels, value);
                    ChunkedBitSquare::writeValue(f->groundMap->getStore(), x, y, 0, 8, ground);
                }
            }
        FieldCropsUpdaterDesc d;
        d.maxCropType = 3;
        for (uint32_t t = 0; t < 3; ++t) {
            d.cropTypes[t].firstChannel = StateShift;
            d.cropTypes[t].numChannels = StateBits;
            d.cropTypes[t].numGrowthStates = int32_t(2 + pick(5));
            d.cropTypes[t].growthStateTime = 100.0f;
            d.cropTypes[t].resetSpray = pick(2) == 0;
            d.cropTypes[t].groundChangeState = int32_t(1 + pick(5));
            d.cropTypes[t].groundChangeType = int32_t(pick(8));
            d.cropTypes[t].groundChangeMask = uint32_t(rng());
        }
        // The drawn ranges can overlap: spray at offset 1 with two channels shares layer channel 1
        // or 2 with the ground type. Both ways of advancing must therefore apply the ground steps
        // in the same order.
        d.sprayChannelOffset = pick(2);
        d.sprayNumChannels = 1 + pick(2);
        d.groundTypeChannelOffset = 1 + pick(2);
        d.groundTypeNumChannels = 1 + pick(3);
        d.cellSizeWorld = pick(2) == 0 ? 16.0f : 64.0f;
        // Drawn once, outside the loop, so that both updaters get the same override for crop type
        // 1.
        const uint32_t nextState = 1 + pick(6);
        for (Field* f : {&rows, &texels}) {
            d.cropsMap = f->crops;
            d.ground = f->ground.get();
            f->updater = std::make_unique<FieldCropsUpdater>("crops", d, false);
            ASSERT_TRUE(f->updater->runsGroundSteps());
            f->updater->setGrowthNextState(1, 2, nextState);
        }
        rows.updater->setGrowthMask(mask.getDensityMap(), 0, 1);
        // Ground channel 0 lies outside the layer and stays 0.
        texels.updater->setGrowthMask(texels.groundMap, 0, 1);
        for (int frame = 0; frame < 6; ++frame) {
            rows.updater->update(100.0f);
            texels.updater->update(100.0f);
        }
        // Counts differing texels and checks once, so a mismatch gives one number per round
        // instead of up to 4096 messages.
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                wrong += rows.crops->getStore()->readTexel(x, y) != texels.crops->getStore()->readTexel(x, y) ||
                         rows.groundMap->getStore()->readTexel(x, y) != texels.groundMap->getStore()->readTexel(x, y);
        EXPECT_EQ(wrong, 0u);
    }
}
