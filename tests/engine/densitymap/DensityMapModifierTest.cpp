/*
 * Checks how a DensityMapModifier follows the map it points at. Binding copies the map's sizes and
 * storage pointer into the handle and enters the handle in the map's list of deleted listeners;
 * the map uses that list to clear the handle's pointers when it is destroyed. Rebinding or
 * destroying the handle takes it off the list again. The last test covers clampChannelRange, which
 * cuts a channel range to the map in place and logs what it cut.
 */
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The caller owns the map outright, so a test can end its life with reset() while handles still
// point at it. A failed create is recorded as a test failure, but the map is returned all the
// same.
std::unique_ptr<DensityMap> createdMap(uint32_t side, uint32_t numChannels, uint32_t numTypeIndexChannels)
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = numTypeIndexChannels;
    desc.numCompressionRanges = 1;
    auto map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    EXPECT_TRUE(map->create(side, side, false));
    return map;
}
} // namespace

TEST(DensityMapModifierTest, AHandleOfADeletedMapKeepsItsSizes)
{
    auto map = createdMap(64, 7, 3);
    DensityMapModifier handle(map.get());
    EXPECT_EQ(handle.densityMap, map.get());
    EXPECT_EQ(handle.chunkedStorage, map->getStore());
    EXPECT_EQ(handle.bitVectorStorage, nullptr);
    map.reset();
    EXPECT_EQ(handle.densityMap, nullptr);
    EXPECT_EQ(handle.chunkedStorage, nullptr);
    EXPECT_EQ(handle.bitVectorStorage, nullptr);
    EXPECT_EQ(handle.width, 64u);
    EXPECT_EQ(handle.height, 64u);
    EXPECT_EQ(handle.numChannels, 7u);
    EXPECT_EQ(handle.numTypeIndexChannels, 3u);
    // Texel (5, 5) lies inside the sizes the handle still holds, so the 0 comes from the missing
    // storage and not from a range check on width and height.
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 5, 5), 0u);
}

TEST(DensityMapModifierTest, HandlesJoinAndLeaveTheDeletedListenerList)
{
    auto first = createdMap(64, 4, 0);
    auto second = createdMap(128, 6, 2);
    {
        DensityMapOldOperations bound(first.get());
        DensityMapModifier unbound;
        EXPECT_EQ(first->getDeletedListeners().size(), 1u);
        EXPECT_EQ(bound.polygonRoundingMode, 0u);
    }
    EXPECT_TRUE(first->getDeletedListeners().empty());

    DensityMapModifier handle(first.get());
    // Rebinding has to leave the first map's list before joining the second's; a stale entry there
    // would clear the handle when the first map is reset below.
    handle.setDensityMap(second.get());
    EXPECT_TRUE(first->getDeletedListeners().empty());
    ASSERT_EQ(second->getDeletedListeners().size(), 1u);
    EXPECT_EQ(second->getDeletedListeners()[0], &handle);
    EXPECT_EQ(handle.width, 128u);
    EXPECT_EQ(handle.numChannels, 6u);
    EXPECT_EQ(handle.numTypeIndexChannels, 2u);
    // The first map's end no longer reaches the handle.
    first.reset();
    EXPECT_EQ(handle.densityMap, second.get());
    EXPECT_EQ(handle.chunkedStorage, second->getStore());
}

// A null map is no map: the handle lets go of the one it had and reads nothing.
TEST(DensityMapModifierTest, ANullMapLeavesAnEmptyHandle)
{
    DensityMapModifier none(nullptr);
    EXPECT_EQ(none.densityMap, nullptr);
    EXPECT_EQ(none.width, 0u);

    auto map = createdMap(64, 4, 1);
    DensityMapModifier handle(map.get());
    handle.setDensityMap(nullptr);
    EXPECT_TRUE(map->getDeletedListeners().empty());
    EXPECT_EQ(handle.densityMap, nullptr);
    EXPECT_EQ(handle.chunkedStorage, nullptr);
    EXPECT_EQ(handle.width, 0u);
    EXPECT_EQ(handle.height, 0u);
    EXPECT_EQ(handle.numChannels, 0u);
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 5, 5), 0u);
}

// Script channel ranges end inside the map, however large their numbers: the sums are not
// taken in 32 bits, where a huge first channel would wrap below the channel count.
TEST(DensityMapModifierTest, ChannelRangesAreCutToTheMap)
{
    auto map = createdMap(64, 7, 3);
    struct Case
    {
        uint32_t first, number, offset;
        uint32_t wantFirst, wantNumber;
        size_t lines;
    };
    // With 7 channels and offset 3, four channels are left. {1, 4} needs 3 + 1 + 4 = 8, so the
    // number drops to 3. A first channel of 4 is already reported although it stays 4, which is
    // why {4, 2} logs twice, six lines in all. Offset 9 lies past the map and leaves nothing. In
    // 32 bits, 3 + 0xFFFFFFFF would wrap to 2 and look valid.
    const Case cases[] = {
        {0, 4, 3, 0, 4, 0},           {1, 4, 3, 1, 3, 3},         {4, 0, 3, 4, 0, 3},
        {4, 2, 3, 4, 0, 6},           {0xFFFFFFF0u, 0, 3, 4, 0, 3}, {2, 0xFFFFFFFFu, 3, 2, 2, 3},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 3, 4, 0, 6},                    {0, 1, 9, 0, 0, 6},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        uint32_t first = c.first, number = c.number;
        DensityMapModifier::clampChannelRange(map.get(), first, number, c.offset, "Caller");
        EXPECT_EQ(first, c.wantFirst) << c.first << " " << c.number;
        EXPECT_EQ(number, c.wantNumber) << c.first << " " << c.number;
        // The offset is capped at 7 because the call gets it by value and cannot cut it; the
        // 64-bit sum keeps this check from wrapping itself.
        EXPECT_LE(uint64_t(c.offset > 7 ? 7 : c.offset) + first + number, 7u);
        ASSERT_EQ(log.errors.size(), c.lines) << c.first << " " << c.number;
        if (c.lines > 0) {
            // One report is three lines, with the call site as the third. The assertion on the
            // count above keeps index 2 in range.
            EXPECT_EQ(log.errors[2], "Caller: called from Unknown caller site\n");
        }
    }
}
