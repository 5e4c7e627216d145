/*
 * Runs the whole-map passes of DensityMapHeightMapPasses on a small density map and reads the
 * pixels back. Each test that changes a map writes heaps straight into the store, runs a pass,
 * then checks type and level per pixel and how often the dirty listener was told. Collision data
 * is a separate bit vector with two bits per pixel, whose size is checked in a test of its own.
 */
#include "engine/terrain/DensityMapHeightMapPasses.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/DensityMapHeightTypes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Has to agree with the channel numbers in put, level and type: the type sits in channels 0 to 2
// (0 to 7), the level in 3 to 8 (0 to 63).
constexpr DensityMapHeightChannels Channels{3, 6, 0, 3};
constexpr uint32_t Side = 32;

// Counts notifications and keeps the end corner of the last one, so a test can tell one report for
// the whole map from many small ones.
struct Counter : DensityMap::DirtyListener
{
    int calls = 0;
    uint32_t x1 = 0, y1 = 0;
    void onDensityMapChanged(DensityMap*, uint32_t, uint32_t, uint32_t cx1, uint32_t cy1, uint32_t, uint8_t) override
    {
        ++calls;
        x1 = cx1;
        y1 = cy1;
    }
    void onDensityMapDeleted(DensityMap*) override {}
};

struct PassFixture
{
    PassFixture()
    {
        DensityMapDesc desc;
        desc.numChannels = 9;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = std::make_unique<DensityMap>("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        EXPECT_TRUE(map->create(Side, Side, false));
        map->addDirtyListener(&counter, 0, 0, 9);
    }
    // Members are destroyed in reverse order, counter before map, so without this the map would
    // still hold a pointer to a dead listener during its own destruction.
    ~PassFixture() { map->removeDirtyListener(&counter); }
    // Writes to the store directly, which does not notify the listener, so the counts in the tests
    // come from the passes alone.
    void put(uint32_t x, uint32_t y, uint32_t type, uint32_t level)
    {
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 3, type);
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 3, 6, level);
    }
    uint32_t level(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 3, 6); }
    uint32_t type(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 0, 3); }

    std::unique_ptr<DensityMap> map;
    Counter counter;
};

// Bits are stored low bit first: pixel (5, 5) has index 5 * 32 + 5 = 165 and uses bits 330 and
// 331.
void setCollision(BitVector& bits, uint32_t x, uint32_t y, uint32_t v)
{
    const uint32_t k = (y * Side + x) * 2;
    bits.setBit(k, (v & 1) != 0);
    bits.setBit(k + 1, (v & 2) != 0);
}
} // namespace

TEST(DensityMapHeightMapPassesTest, InitialisationMapsTypesAndRemovesUnmappedMaterial)
{
    PassFixture f;
    f.put(1, 1, 7, 4);
    f.put(2, 1, 3, 5);
    f.put(3, 1, 2, 6);
    f.put(31, 31, 7, 1);
    DensityMapHeightTypes types({4.0f, 63, 2.0f, 33, Side});
    types.setHeightTypeProperties(2, 7, 0.5f, 0, 0, 0, 0);
    // Type 2 needs its own mapping to itself; otherwise the heap at (3, 1) would be removed as
    // unmapped, like the type 3 heap at (2, 1).
    types.setHeightTypeProperties(2, 2, 0.5f, 0, 0, 0, 0);
    DensityMapHeightMapPasses::initHeightTypeProperties(*f.map, Channels, types, false);
    EXPECT_EQ(f.type(1, 1), 2u);
    EXPECT_EQ(f.level(1, 1), 4u);
    EXPECT_EQ(f.type(31, 31), 2u);
    EXPECT_EQ(f.type(2, 1), 0u);
    EXPECT_EQ(f.level(2, 1), 0u);
    EXPECT_EQ(f.type(3, 1), 2u);
    EXPECT_EQ(f.level(3, 1), 6u);
    EXPECT_FALSE(types.isTypeMappingChanged());
    EXPECT_EQ(f.counter.calls, 1);
    // The reported end is exclusive: 32, one past the last pixel.
    EXPECT_EQ(f.counter.x1, Side);
    EXPECT_EQ(f.counter.y1, Side);

    // Nothing changed since: no pass unless forced, and a forced pass with nothing to do is silent.
    f.put(5, 5, 4, 2);
    // Type 4 has no mapping, yet it survives here because the first pass lowered the changed flag;
    // only the forced call removes it.
    DensityMapHeightMapPasses::initHeightTypeProperties(*f.map, Channels, types, false);
    EXPECT_EQ(f.type(5, 5), 4u);
    DensityMapHeightMapPasses::initHeightTypeProperties(*f.map, Channels, types, true);
    EXPECT_EQ(f.level(5, 5), 0u);
    EXPECT_EQ(f.counter.calls, 2);
}

TEST(DensityMapHeightMapPassesTest, CollisionMapsOfTheWrongSizeAreRefused)
{
    test::LogCapture log;
    // Two bits for each of 32 * 32 pixels make 2048; the second vector has room for only one bit
    // each.
    BitVector good(Side * Side * 2, false, 0);
    BitVector small(Side * Side, false, 0);
    EXPECT_TRUE(DensityMapHeightMapPasses::isValidCollisionMap(good, Side));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_FALSE(DensityMapHeightMapPasses::isValidCollisionMap(small, Side));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Trying to set DensityMapHeightUpdater collision map with invalid size (1024 vs 2048)\n");
}

TEST(DensityMapHeightMapPassesTest, ApplyingACollisionMapClearsAndLowersHeaps)
{
    PassFixture f;
    BitVector bits(Side * Side * 2, false, 0);
    // Blocked heap.
    f.put(5, 5, 1, 6);
    setCollision(bits, 5, 5, 1);
    // Partly blocked heap with free diagonals at 2 and 3 and a blocked diagonal at 9.
    f.put(10, 10, 1, 8);
    f.put(9, 9, 1, 2);
    f.put(11, 11, 1, 3);
    // Level 9 would leave the heap of 8 untouched if it counted as a neighbour. Being blocked, it
    // does not, so the highest free diagonal, 3, sets the new level.
    f.put(11, 9, 1, 9);
    setCollision(bits, 11, 9, 1);
    // A straight neighbour has no say, however high it is.
    f.put(10, 11, 1, 20);
    setCollision(bits, 10, 10, 2);
    // Partly blocked heap without free diagonal material.
    f.put(20, 20, 1, 4);
    // Again only a straight neighbour holds material, so the heap drops to 0 and its type is
    // cleared with it.
    f.put(21, 20, 1, 7);
    setCollision(bits, 20, 20, 3);
    // Partly blocked heap below its diagonal neighbour stays.
    f.put(25, 25, 1, 1);
    // The pass only lowers: a diagonal level of 5 must not lift the heap from 1.
    f.put(26, 26, 1, 5);
    setCollision(bits, 25, 25, 2);
    DensityMapHeightMapPasses::applyCollisionMap(*f.map, Channels, bits);
    EXPECT_EQ(f.level(5, 5), 0u);
    EXPECT_EQ(f.type(5, 5), 0u);
    EXPECT_EQ(f.level(10, 10), 3u);
    EXPECT_EQ(f.type(10, 10), 1u);
    EXPECT_EQ(f.level(20, 20), 0u);
    EXPECT_EQ(f.type(20, 20), 0u);
    EXPECT_EQ(f.level(25, 25), 1u);
    EXPECT_EQ(f.level(11, 9), 0u);
    // All these changes are reported together in one notification.
    EXPECT_EQ(f.counter.calls, 1);
}
