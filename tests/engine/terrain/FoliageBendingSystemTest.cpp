/*
 * Runs a FoliageBendingSystem against small in-memory worlds and checks its three stores: the
 * table of bending objects, the list of foliage groups with their density-map records, and the
 * per-type state heights. Data flows one way: a map is registered directly or through a group,
 * heights are added for its states, initAnimationMap sets the mip levels, and only then are texels
 * written and averages queried. The fixture supplies the terrain, the maps and the groups, which
 * the system holds by raw pointer, so the tests declare maps before the groups that use them. The
 * last two tests compare the block query with the one-texel query, which the earlier ones check
 * against hand-worked numbers.
 */
#include "engine/terrain/FoliageBendingSystem.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A bending system's object table and its density-map registrations over a 2048-unit
// terrain (257 samples, 8 units apart).
class FoliageBendingTest : public ::testing::Test
{
protected:
    // Uses EXPECT rather than ASSERT because a fatal gtest assertion returns from its function and
    // so cannot be used in a constructor.
    FoliageBendingTest()
    {
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"), std::vector<uint16_t>(257 * 257, 0), 257));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.unitsPerPixel = 8.0f;
        desc.patchSize = 17;
        m_terrain = std::make_unique<TerrainTransformGroup>("T", desc, nullptr);
    }

    // A map of the side whose low two channels are the type index and the next four the state.
    static std::unique_ptr<DensityMap> map(uint32_t width, bool chunked = true, uint32_t height = 0,
                                           uint32_t numChannels = 6, uint32_t typeChannels = 2)
    {
        // A height of 0 means a square map. With the defaults, channels 0-1 hold the type (4
        // types) and channels 2-5 the state (16 states), so a texel's value is type | state << 2.
        densitytest::Layout l;
        l.chunked = chunked;
        l.width = width;
        l.height = height != 0 ? height : width;
        l.numChannels = numChannels;
        l.numTypeIndexChannels = typeChannels;
        std::unique_ptr<DensityMap> m = densitytest::makeMap(l);
        // makeMap can return null, which is passed on, so tests using unusual layouts assert on
        // the result before they dereference it.
        if (m != nullptr)
            m->addReference();
        return m;
    }

    // Builds a group whose state channels (offset 2, count 4) match the default layout of map(); a
    // map with another layout would need other numbers here. The group is given the addresses of
    // m_layer and the terrain, which outlive it because locals of a test body die before the
    // fixture's members.
    std::unique_ptr<FoliageTransformGroup> group(DensityMap* densityMap)
    {
        TerrainDetailLayerDesc desc;
        desc.densityMap = densityMap;
        desc.densityMapTypeIndex = 0xFFFFFFFFu;
        desc.cellSize = 16.0f;
        desc.densityMapChannelOffset = 2;
        desc.numDensityMapChannels = 4;
        return std::make_unique<FoliageTransformGroup>("grass", &m_layer, desc, nullptr, m_terrain.get(), nullptr);
    }

    // Members are destroyed in reverse order, so the terrain goes while the folder holding its
    // height map and the profile scope still exist. Keep this order when adding members.
    localgeometrytest::ProfileScope m_profile;
    test::ServedFolder m_folder;
    std::unique_ptr<TerrainTransformGroup> m_terrain;
    FoliageLayerDesc m_layer;
};

TEST_F(FoliageBendingTest, TheSystemIsAnUpdatedEntityOfItsClass)
{
    // The manager is a singleton that may already hold other objects, so the test compares with a
    // starting count instead of assuming zero.
    const uint32_t before = UpdateableRenderedManager::getInstance().getNumObjects();
    {
        FoliageBendingSystem system(4, 128.0f);
        EXPECT_STREQ(system.getName(), "FoliageBendingSystem");
        EXPECT_TRUE(system.isOfClass(EntityClassId::FoliageBendingSystem));
        EXPECT_TRUE(system.isRegistered());
        EXPECT_EQ(UpdateableRenderedManager::getInstance().getNumObjects(), before + 1);
    }
    // The inner scope has ended, so this shows that the system's destructor takes it out of the
    // manager.
    EXPECT_EQ(UpdateableRenderedManager::getInstance().getNumObjects(), before);
}

TEST_F(FoliageBendingTest, ObjectsComeFromTheTopOfTheFreeStack)
{
    // Captures from before the first create, so the final checks also cover the refused third
    // create: a full table is reported by the return value alone, without a log line.
    test::LogCapture log;
    FoliageBendingSystem system(2, 128.0f);
    // With two slots the higher index is handed out first, then 0, and then 0xFFFFFFFF once none
    // is free.
    EXPECT_EQ(system.createRectangle(m_terrain.get(), -1, 1, -2, 2, 0.5f), 1u);
    EXPECT_EQ(system.createRectangle(m_terrain.get(), -1, 1, -2, 2, 0.5f), 0u);
    EXPECT_EQ(system.createRectangle(m_terrain.get(), -1, 1, -2, 2, 0.5f), 0xFFFFFFFFu);
    // Active objects are listed in order of creation, not by index.
    EXPECT_EQ(system.getActiveObjects(), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(system.destroyObject(1));
    EXPECT_EQ(system.getActiveObjects(), (std::vector<uint32_t>{0}));
    // Destroying object 1 put its slot back on top of the stack, so the next create reuses it. The
    // five different numbers would expose swapped bounds or values left from the slot's earlier
    // use.
    EXPECT_EQ(system.createRectangle(m_terrain.get(), 3, 4, 5, 6, 7), 1u);
    const FoliageBendingSystem::BendingObject& object = system.getObject(1);
    EXPECT_TRUE(object.active);
    EXPECT_EQ(object.minX, 3.0f);
    EXPECT_EQ(object.maxX, 4.0f);
    EXPECT_EQ(object.minZ, 5.0f);
    EXPECT_EQ(object.maxZ, 6.0f);
    EXPECT_EQ(object.y, 7.0f);
    EXPECT_EQ(object.nodeId, m_terrain->getId());
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(FoliageBendingTest, InvalidDestroysAreReported)
{
    FoliageBendingSystem system(2, 128.0f);
    ASSERT_EQ(system.createRectangle(m_terrain.get(), 0, 1, 0, 1, 0), 1u);
    ASSERT_EQ(system.createRectangle(m_terrain.get(), 0, 1, 0, 1, 0), 0u);
    ASSERT_TRUE(system.destroyObject(1));
    // The three indices are a slot already freed, the first one past the table of two, and the
    // value a failed create returns. Each pass has its own capture, so exactly one warning per
    // call is required.
    for (uint32_t index : {1u, 2u, 0xFFFFFFFFu}) {
        test::LogCapture log;
        EXPECT_FALSE(system.destroyObject(index)) << index;
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: deleting invalid FoliageBendingSystem object index " +
                                       std::to_string(index) + "\n");
    }
    // An active object the list lost stays active.
    system.dropFromActiveListForTest(0);
    // Object 0 passes the validity check because it is still active, then fails the list lookup.
    // That path logs an error instead of a warning and leaves the object unchanged.
    test::LogCapture log;
    EXPECT_FALSE(system.destroyObject(0));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: internal error in FoliageBendingSystem\n");
    EXPECT_TRUE(system.getObject(0).active);
}

TEST_F(FoliageBendingTest, GroupsRegisterTheirMapOnceWithTheFirstHandle)
{
    std::unique_ptr<DensityMap> shared = map(64);
    std::unique_ptr<FoliageTransformGroup> first = group(shared.get());
    std::unique_ptr<FoliageTransformGroup> second = group(shared.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addFoliageTransformGroup(first.get());
    // Adding the same group again must change nothing, while the second group joins the list but
    // finds its map already recorded.
    system.addFoliageTransformGroup(first.get());
    system.addFoliageTransformGroup(second.get());
    EXPECT_EQ(system.getGroups(), (std::vector<FoliageTransformGroup*>{first.get(), second.get()}));
    ASSERT_EQ(system.getDensityMaps().size(), 1u);
    const FoliageBendingSystem::FoliageDensityMap& record = system.getDensityMaps()[0];
    EXPECT_EQ(record.densityMap, shared.get());
    // The record borrows the modifier of the group that first brought the map, which ties its
    // validity to that group's lifetime.
    EXPECT_EQ(record.reader, first->getModifier());
    EXPECT_EQ(record.width, 64u);
    // Two type channels give 2^2 = 4 types and four state channels give 2^4 = 16 states, so the
    // height table has 4 * 16 = 64 entries.
    EXPECT_EQ(record.numTypes, 4u);
    EXPECT_EQ(record.firstStateChannel, 2u);
    EXPECT_EQ(record.numStateChannels, 4u);
    EXPECT_EQ(record.numStates, 16u);
    EXPECT_EQ(record.stateHeights.size(), 64u);
    EXPECT_EQ(system.getTerrain(), m_terrain.get());
    EXPECT_EQ(first->getBendingSystem(), &system);
}

// A removed group's handle dies with it: the registrations are made again from the groups
// left, and without any the system forgets the terrain and draws nothing.
TEST_F(FoliageBendingTest, RemovingAGroupRebuildsTheRegistrations)
{
    // The map added last is the widest, so the mip level of the 64-wide one depends on a map
    // registered after it: 256 / 64 = 4 = 2^2, hence mip 2.
    std::unique_ptr<DensityMap> wide = map(256);
    std::unique_ptr<DensityMap> shared = map(64);
    auto first = group(shared.get());
    auto second = group(shared.get());
    auto third = group(wide.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addFoliageTransformGroup(first.get());
    system.addFoliageTransformGroup(second.get());
    system.addFoliageTransformGroup(third.get());
    EXPECT_GT(system.initAnimationMap(), 0.0f);
    ASSERT_EQ(system.getDensityMaps()[0].mipLevel, 2u);

    // Destroying a group is enough to unregister it. The shared map stays because the second group
    // still uses it, and its reader has to move to that group's modifier, since the first one is
    // gone.
    first.reset();
    ASSERT_EQ(system.getDensityMaps().size(), 2u);
    EXPECT_EQ(system.getDensityMaps()[0].reader, second->getModifier());
    EXPECT_EQ(system.getDensityMaps()[0].mipLevel, 2u);
    EXPECT_EQ(system.getDensityMaps()[1].reader, third->getModifier());
    third.reset();
    ASSERT_EQ(system.getDensityMaps().size(), 1u);
    // The widest map has left, yet the width and the mip level stay as initAnimationMap set them.
    // The animation map is still active and was sized for 256, so the remaining 64-wide map must
    // go on being read at mip 2.
    EXPECT_EQ(system.getMaxMapWidth(), 256u);
    EXPECT_EQ(system.getDensityMaps()[0].mipLevel, 2u);
    EXPECT_TRUE(system.getAnimationMap().isActive());
    second.reset();
    EXPECT_TRUE(system.getDensityMaps().empty());
    EXPECT_TRUE(system.getGroups().empty());
    EXPECT_EQ(system.getTerrain(), nullptr);
    EXPECT_FALSE(system.getAnimationMap().isActive());
    // With no map registered the average is plain zero.
    EXPECT_EQ(system.getAverageFoliageHeight(0, 0, 4, 4), 0.0f);
}

// Here the group outlives the system. Since a group unregisters itself when destroyed, the system
// has to clear the group's back pointer first, or the group would later call into a dead object.
TEST_F(FoliageBendingTest, DestroyingTheSystemDetachesItsGroups)
{
    std::unique_ptr<DensityMap> shared = map(64);
    auto first = group(shared.get());
    {
        FoliageBendingSystem system(4, 128.0f);
        system.addFoliageTransformGroup(first.get());
        EXPECT_EQ(first->getBendingSystem(), &system);
    }
    EXPECT_EQ(first->getBendingSystem(), nullptr);
}

// Without a registered map there is no width to derive a size from, so initialisation returns 0,
// requests no resources and leaves the animation map inactive.
TEST_F(FoliageBendingTest, InitialisingWithoutAMapSizesNothing)
{
    FoliageBendingSystem system(4, 128.0f);
    EXPECT_EQ(system.initAnimationMap(), 0.0f);
    EXPECT_EQ(system.getAnimationMap().getTextureSide(), 0u);
    EXPECT_FALSE(system.getAnimationMap().needsResources());
    EXPECT_FALSE(system.getAnimationMap().isActive());
}

TEST_F(FoliageBendingTest, StatesKeepTheirLargestPositiveHeight)
{
    std::unique_ptr<DensityMap> m = map(32);
    FoliageBendingSystem system(4, 128.0f);
    // No reader is needed because this test looks only at the height table and never reads a
    // texel.
    system.addDensityMap(m.get(), nullptr, m_terrain.get());
    // Type 1, the value 3 in the state's low two channels (2, 3) leaves the two above free.
    system.addBendableState(m.get(), 1, 2, 2, 3, 0.5f);
    // The lower height arrives second and must not replace 0.5. The zero and negative heights that
    // follow never rise above the table's initial 0.
    system.addBendableState(m.get(), 1, 2, 2, 3, 0.3f);
    system.addBendableState(m.get(), 2, 2, 4, 5, 0.0f);
    system.addBendableState(m.get(), 2, 2, 4, 6, -1.0f);
    // Out of the table: ignored.
    system.addBendableState(m.get(), 4, 2, 4, 1, 1.0f);
    // Entries are laid out type by type, at type * 16 + state. Value 3 in the low two state bits
    // matches states 3, 7, 11 and 15, so type 1 fills entries 19, 23, 27 and 31.
    const std::vector<float>& heights = system.getDensityMaps()[0].stateHeights;
    for (uint32_t t = 0; t < 4; ++t) {
        for (uint32_t s = 0; s < 16; ++s) {
            const float expected = t == 1 && (s & 3) == 3 ? 0.5f : 0.0f;
            EXPECT_EQ(heights[t * 16 + s], expected) << t << " " << s;
        }
    }
}

// A 4096 map and a 1024 one beside it: the smaller one is read at mip 2.
TEST_F(FoliageBendingTest, AveragesReadEachMapAtItsMipLevel)
{
    std::unique_ptr<DensityMap> fine = map(4096, false);
    std::unique_ptr<DensityMap> coarse = map(1024, false);
    ASSERT_NE(fine, nullptr);
    ASSERT_NE(coarse, nullptr);
    DensityMapModifier fineReader(fine.get());
    DensityMapModifier coarseReader(coarse.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addDensityMap(fine.get(), &fineReader, m_terrain.get());
    // A null terrain on a later registration keeps the one already set.
    system.addDensityMap(coarse.get(), &coarseReader, nullptr);
    // The fine map is already recorded, so this call adds no record and does not replace its
    // reader, as the checks on size and reader below confirm.
    system.addDensityMap(fine.get(), &coarseReader, nullptr);
    system.addBendableState(fine.get(), 0, 2, 4, 1, 1.0f);
    system.addBendableState(coarse.get(), 0, 2, 4, 2, 4.0f);
    EXPECT_EQ(system.getMaxMapWidth(), 4096u);
    EXPECT_EQ(system.getTerrain(), m_terrain.get());
    const float half = system.initAnimationMap();
    // 2048 terrain units over 4096 texels make 0.5 units a texel, and the expected 0.25 is half of
    // that.
    EXPECT_FLOAT_EQ(half, 0.25f);
    ASSERT_EQ(system.getDensityMaps().size(), 2u);
    EXPECT_EQ(system.getDensityMaps()[0].mipLevel, 0u);
    EXPECT_EQ(system.getDensityMaps()[1].mipLevel, 2u);
    EXPECT_EQ(system.getDensityMaps()[0].reader, &fineReader);

    // Block (8..11, 4..7): 16 fine texels, and coarse texel (2, 1).
    const auto state = [](uint32_t value) { return value << 2; };
    for (uint32_t y = 4; y < 8; ++y)
        for (uint32_t x = 8; x < 12; ++x)
            densitytest::writeTexel(*fine, x, y, state(1));
    densitytest::writeTexel(*coarse, 2, 1, state(2));
    // Each texel read counts once, whatever area it covers: sixteen fine texels of height 1 and
    // one coarse texel of height 4 give 20 / 17.
    EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(8, 4, 4, 4), (16 * 1.0f + 4.0f) / 17.0f);
    // Half the fine block grows; a type without a height never counts.
    densitytest::writeTexel(*fine, 8, 4, state(1) | 1);
    // The changed texel is now type 1, which has no height in the fine map. It leaves both the sum
    // and the count, giving 19 / 16; were it counted as zero height, the result would be 19 / 17.
    EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(8, 4, 4, 4), (15 * 1.0f + 4.0f) / 16.0f);
    // One texel: coarse (2, 1) covers fine (8..11, 4..7).
    EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(11, 7, 1, 1), 2.5f);
    // Nothing grows here, so the count is zero and the result must be 0, not a division by zero.
    EXPECT_EQ(system.getAverageFoliageHeight(0, 0, 4, 4), 0.0f);
}

// A map narrower than the widest (a bit vector of any width) is clipped to its own side.
TEST_F(FoliageBendingTest, AveragesStayInsideEachMap)
{
    for (bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked beside" : "bit vector beside");
        std::unique_ptr<DensityMap> fine = map(4096, chunked);
        std::unique_ptr<DensityMap> narrow = map(3000, false);
        ASSERT_NE(narrow, nullptr);
        DensityMapModifier fineReader(fine.get());
        DensityMapModifier narrowReader(narrow.get());
        FoliageBendingSystem system(4, 128.0f);
        system.addDensityMap(fine.get(), &fineReader, m_terrain.get());
        system.addDensityMap(narrow.get(), &narrowReader, nullptr);
        system.addBendableState(fine.get(), 0, 2, 4, 1, 1.0f);
        system.addBendableState(narrow.get(), 0, 2, 4, 1, 3.0f);
        system.initAnimationMap();
        // 4096 is less than twice 3000, so the narrow map stays at mip 0 and is read at the same
        // texel coordinates as the wide one.
        ASSERT_EQ(system.getDensityMaps()[1].mipLevel, 0u);
        const uint32_t side = narrow->getWidth();
        densitytest::writeTexel(*narrow, side - 1, side - 1, 1u << 2);
        densitytest::writeTexel(*fine, side - 1, side - 1, 1u << 2);
        densitytest::writeTexel(*fine, side, side, 1u << 2);
        // The 4 x 4 block starts on the narrow map's last texel. The fine map contributes two
        // texels of height 1 and the narrow one only its corner of height 3, so the average is 5 /
        // 3.
        EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(side - 1, side - 1, 4, 4), (1.0f + 1.0f + 3.0f) / 3.0f);
        EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(4000, 4000, 4, 4), 0.0f);
        // Start plus size wraps in 32 bits: 0xFFFFFFF0 + 16 is 0. An end computed that way would
        // lie before the start, so clipping has to cope with the wrap and find nothing.
        EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu, 16), 0.0f);
    }
}

// With 8 type-index channels the type count (256) no longer fits a byte.
TEST_F(FoliageBendingTest, ManyTypeChannelsKeepTheirWholeTable)
{
    std::unique_ptr<DensityMap> m = map(32, true, 0, 10, 8);
    ASSERT_NE(m, nullptr);
    DensityMapModifier reader(m.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addDensityMap(m.get(), &reader, m_terrain.get());
    const FoliageBendingSystem::FoliageDensityMap& record = system.getDensityMaps()[0];
    EXPECT_EQ(record.numTypes, 256u);
    EXPECT_EQ(record.numStates, 4u);
    ASSERT_EQ(record.stateHeights.size(), 1024u);
    // Type 255 with state 3 is the last entry of the table, 255 * 4 + 3 = 1023, so a table or
    // index cut short would miss it.
    system.addBendableState(m.get(), 255, 8, 2, 3, 2.0f);
    system.initAnimationMap();
    densitytest::writeTexel(*m, 5, 6, 255u | (3u << 8));
    EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(5, 6, 1, 1), 2.0f);
    // The neighbouring type has no height, which shows that the whole type index is used in the
    // lookup.
    densitytest::writeTexel(*m, 5, 6, 254u | (3u << 8));
    EXPECT_FLOAT_EQ(system.getAverageFoliageHeight(5, 6, 1, 1), 0.0f);
}
} // namespace

namespace
{
// The info texture's block read gives each texel what the one-texel average gives it: maps
// at mips 0 and 2, one narrower than the widest, chunked and bit-vector storage, blocks
// across the edges.
TEST_F(FoliageBendingTest, BlockAveragesEqualTheTexelAverages)
{
    std::unique_ptr<DensityMap> fine = map(4096, true);
    std::unique_ptr<DensityMap> coarse = map(1024, false);
    std::unique_ptr<DensityMap> narrow = map(3000, false);
    DensityMapModifier fineReader(fine.get());
    DensityMapModifier coarseReader(coarse.get());
    DensityMapModifier narrowReader(narrow.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addDensityMap(fine.get(), &fineReader, m_terrain.get());
    system.addDensityMap(coarse.get(), &coarseReader, nullptr);
    system.addDensityMap(narrow.get(), &narrowReader, nullptr);
    // Each state gets a height for just one type per map, and states 0 and 12 to 15 get none, so
    // random texels mix growing and bare ones.
    for (uint32_t s = 1; s < 12; ++s) {
        system.addBendableState(fine.get(), s % 3, 2, 4, s, 0.25f * float(s));
        system.addBendableState(coarse.get(), (s + 1) % 4, 2, 4, s, 0.5f * float(s));
        system.addBendableState(narrow.get(), s % 2, 2, 4, s, float(s));
    }
    system.initAnimationMap();
    // A fixed seed makes every run write the same texels. The generator returns its top 6 bits, 0
    // to 63, which is the full value range of a 6-channel texel; the low bits of such a generator
    // repeat after short periods.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 26;
    };
    // The blocks lie, in order, inside all maps, across the narrow map's edge at 3000, flush with
    // the far corner at 4096, across the right edge, with only their first row inside, and wholly
    // outside.
    const struct
    {
        uint32_t x, y;
    } blocks[] = {{64, 96}, {2976, 2976}, {4064, 4064}, {4090, 10}, {0, 4095}, {5000, 5000}};
    for (const auto& b : blocks)
        for (uint32_t y = b.y; y < b.y + 32; ++y)
            for (uint32_t x = b.x; x < b.x + 32; ++x) {
                if (x < 4096 && y < 4096)
                    densitytest::writeTexel(*fine, x, y, next());
                // Sixteen fine positions share one coarse texel, so it is written repeatedly and
                // the last value stays. This is harmless because no average is read until all
                // blocks are filled.
                if ((x >> 2) < 1024 && (y >> 2) < 1024)
                    densitytest::writeTexel(*coarse, x >> 2, y >> 2, next());
                if (x < 3000 && y < 3000)
                    densitytest::writeTexel(*narrow, x, y, next());
            }
    std::vector<float> block(32 * 32);
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::to_string(b.x) + ", " + std::to_string(b.y));
        system.getAverageFoliageHeights(b.x, b.y, 32, block.data());
        uint32_t grown = 0;
        for (uint32_t i = 0; i < 32; ++i)
            for (uint32_t j = 0; j < 32; ++j) {
                // The block is stored row by row, so entry i * 32 + j belongs to texel (x + j, y +
                // i).
                const float expected = system.getAverageFoliageHeight(b.x + j, b.y + i, 1, 1);
                ASSERT_FLOAT_EQ(block[i * 32 + j], expected) << j << " " << i;
                grown += expected > 0.0f ? 1 : 0;
            }
        // Inside the widest map some texels must grow; otherwise two all-zero results would pass
        // as equal. The block at 5000 is exempt, as nothing can grow there.
        if (b.x < 4096 && b.y < 4096) {
            EXPECT_GT(grown, 0u);
        }
    }
}

// Stores split into compression ranges, whose chunks hold one, two, four or many values
// (palette and raw chunks), and NaN or negative heights: each block texel is the texel's own
// average, to the bit.
TEST_F(FoliageBendingTest, BlockAveragesOfSplitStoresEqualTheTexelAveragesExactly)
{
    // The channel boundaries at 2 and 5 cut through both fields: the type occupies channels 0-2
    // and the state channels 3-7. Decoding a texel therefore has to join bits from different
    // ranges.
    densitytest::Layout split;
    split.width = split.height = 1024;
    split.numChannels = 8;
    split.numTypeIndexChannels = 3;
    split.numRanges = 3;
    split.firstChannels[0] = 2;
    split.firstChannels[1] = 5;
    std::unique_ptr<DensityMap> coarse = densitytest::makeMap(split);
    ASSERT_NE(coarse, nullptr);
    coarse->addReference();
    std::unique_ptr<DensityMap> fine = map(4096);
    DensityMapModifier fineReader(fine.get());
    DensityMapModifier coarseReader(coarse.get());
    FoliageBendingSystem system(4, 128.0f);
    system.addDensityMap(fine.get(), &fineReader, m_terrain.get());
    system.addDensityMap(coarse.get(), &coarseReader, nullptr);
    // Multiples of 0.3 and 0.7 are mostly inexact in binary, so a different order of additions or
    // a different division could change the last bit.
    for (uint32_t s = 1; s < 16; ++s)
        system.addBendableState(fine.get(), s % 4, 2, 4, s, 0.3f * float(s));
    for (uint32_t s = 1; s < 32; s += 2)
        system.addBendableState(coarse.get(), s % 8, 3, 5, s, 0.7f * float(s));
    // NaN compares false with every number, so what becomes of it depends on how the comparison is
    // written. Type 2 with state 4 gets no other height, so nothing masks the outcome, and both
    // queries must agree on it.
    system.addBendableState(coarse.get(), 2, 3, 5, 4, std::nanf(""));
    system.addBendableState(coarse.get(), 5, 3, 5, 6, -2.0f);
    system.initAnimationMap();
    ASSERT_EQ(system.getDensityMaps()[1].mipLevel, 2u);
    uint32_t seed = 99;
    const auto next = [&seed](uint32_t bits) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) & ((1u << bits) - 1);
    };
    // Each 32 x 32 chunk of the coarse map draws from 1, 2, 4 or 256 values.
    const uint32_t blocks[][2] = {{0, 0}, {128, 96}, {256, 256}, {4064, 4064}, {1000, 2000}};
    for (const auto& b : blocks) {
        // Starts at the chunk boundary at or below the block and runs on past its end, stopping at
        // the map's side. For the block at 4064, 4064 >> 2 = 1016 rounds down to 992, the last
        // chunk.
        for (uint32_t cy = (b[1] >> 2) & ~31u; cy < ((b[1] + 32) >> 2) + 32 && cy < 1024; cy += 32)
            for (uint32_t cx = (b[0] >> 2) & ~31u; cx < ((b[0] + 32) >> 2) + 32 && cx < 1024; cx += 32) {
                // These are bit counts, not value counts: 0, 1, 2 and 8 bits select among 1, 2, 4
                // and 256 entries of the table below. The table itself may hold repeats.
                const uint32_t kinds[4] = {0, 1, 2, 8};
                const uint32_t bits = kinds[next(2)];
                uint32_t values[256];
                for (uint32_t& v : values)
                    v = next(8);
                // The whole chunk is overwritten, not just the part under the block, so no older
                // value adds to the number of distinct ones it holds.
                for (uint32_t y = cy; y < cy + 32; ++y)
                    for (uint32_t x = cx; x < cx + 32; ++x)
                        densitytest::writeTexel(*coarse, x, y, values[bits == 0 ? 0 : next(bits)]);
            }
        // No bounds check is needed, since the farthest block ends exactly at 4096.
        for (uint32_t y = b[1]; y < b[1] + 32; ++y)
            for (uint32_t x = b[0]; x < b[0] + 32; ++x)
                densitytest::writeTexel(*fine, x, y, next(6));
    }
    std::vector<float> block(32 * 32);
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::to_string(b[0]) + ", " + std::to_string(b[1]));
        system.getAverageFoliageHeights(b[0], b[1], 32, block.data());
        uint32_t grown = 0;
        for (uint32_t i = 0; i < 32; ++i)
            for (uint32_t j = 0; j < 32; ++j) {
                const float expected = system.getAverageFoliageHeight(b[0] + j, b[1] + i, 1, 1);
                // Compares bytes because == would reject two equal NaNs and accept 0 and -0 as the
                // same.
                ASSERT_EQ(std::memcmp(&block[i * 32 + j], &expected, sizeof expected), 0)
                    << j << " " << i << ": " << block[i * 32 + j] << " " << expected;
                grown += expected > 0.0f ? 1 : 0;
            }
        // All of these blocks lie inside the fine map, so unlike the test before, each one must
        // contain growth.
        EXPECT_GT(grown, 0u);
    }
}
} // namespace
