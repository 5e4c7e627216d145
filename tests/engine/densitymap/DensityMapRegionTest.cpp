/*
 * Checks rectangle sums, parallelogram reads and writes, and per-texel crop tests on small maps
 * whose contents are written directly. Values sit in the four channels from bit 2, above two type
 * bits, so test texels are written as type | (value << 2).
 */
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/FieldCropsQuery.h"

#include "tests/engine/densitymap/DensityMapOracle.h"

#include <gtest/gtest.h>

using namespace densitytest;

namespace
{
std::unique_ptr<DensityMap> typedMap(bool chunked)
{
    Layout l;
    l.chunked = chunked;
    l.width = l.height = 32;
    l.numChannels = 8;
    l.numTypeIndexChannels = 2;
    return makeMap(l);
}
} // namespace

TEST(DensityMapRegionTest, RectangleSumsClampIntoTheMapAndTestTypes)
{
    auto map = typedMap(true);
    // The value is 5 and the type is 0.
    writeTexel(*map, 0, 0, 5u << 2);
    DensityMapModifier handle(map.get());
    // Coordinates are clamped, not skipped: columns -1 and 0 and rows -1 and 0 all read texel (0,
    // 0), which gives 4 * 5 = 20. A width of zero sums nothing.
    EXPECT_EQ(DensityMapModifier::sumChannelValuesInRect(handle, -1, -1, 3, 3, 2, 4, 2, 0), 20u);
    EXPECT_EQ(DensityMapModifier::sumChannelValuesInRect(handle, -1, -1, 0, 3, 2, 4, 2, 0), 0u);

    writeTexel(*map, 4, 4, 2 | (3u << 2));
    writeTexel(*map, 5, 4, 1 | (7u << 2));
    writeTexel(*map, 6, 4, 2 | (1u << 2));
    // The last two arguments are compare mode and type. Equal to type 2 gives 3 + 1 = 4; different
    // from type 2 leaves the 7 of type 1.
    EXPECT_EQ(DensityMapModifier::sumChannelValuesInRect(handle, 4, 4, 3, 1, 2, 4, 0, 2), 4u);
    EXPECT_EQ(DensityMapModifier::sumChannelValuesInRect(handle, 4, 4, 3, 1, 2, 4, 1, 2), 7u);

    auto bits = typedMap(false);
    writeTexel(*bits, 0, 0, 0xff);
    DensityMapModifier bitHandle(bits.get());
    // Flat bit storage yields 0 here even though the texel is filled.
    EXPECT_EQ(DensityMapModifier::sumChannelValuesInRect(bitHandle, 0, 0, 4, 4, 2, 4, 2, 0), 0u);
}

TEST(DensityMapRegionTest, ParallelogramReadsAndWritesCoverTheArea)
{
    for (bool chunked : {true, false}) {
        auto map = typedMap(chunked);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                writeTexel(*map, x, y, (x + y) & 3);
        DensityMapOldOperations ops(map.get());
        ops.polygonRoundingMode = DensityMap::RoundingVertexOperations;
        const DensityMapParallelogram whole;
        // Setting returns the sum of the values it replaces: 0 on the fresh map, and 3 * 1024 on
        // the second write.
        EXPECT_EQ(ops.setParallelogram(whole, 2, 4, 0x13), 0u);
        // 0x13 into four channels writes 3 to every texel, types kept.
        EXPECT_EQ(ops.getParallelogram(whole, 2, 4), 3u * 1024u);
        EXPECT_EQ(readTexel(*map, 31, 31), 2u | (3u << 2));
        EXPECT_EQ(ops.setParallelogram(whole, 2, 4, 1), 3u * 1024u);
    }
}

TEST(FieldCropsQueryTest, TexelTests)
{
    auto first = typedMap(true);
    auto second = typedMap(true);
    DensityMapModifier h1(first.get()), h2(second.get());
    FieldCropsQueryCropMap maps[2];
    maps[0].cropMapHandle = &h1;
    maps[1].cropMapHandle = &h2;
    for (FieldCropsQueryCropMap& m : maps) {
        // The mask selects the two type bits, and three entries cover types 0 to 2.
        m.typeIndexMask = 3;
        m.typeRanges.resize(3);
    }
    // Type 1 of the first map: states 2 to 4 are wanted.
    maps[0].typeRanges[1].numRequired = 1;
    // The limits are compared in place, without shifting: state 3 is stored as 12 and lies between
    // 8 and 16.
    maps[0].typeRanges[1].required[0] = {0xfc, 2u << 2, 4u << 2, 0};
    // With no maps to check the texel passes. With one map that does not qualify, the last
    // argument decides: true rejects, false accepts.
    EXPECT_TRUE(FieldCropsQuery::testCropTexel(0, 0, 0, maps, 0, true));
    EXPECT_FALSE(FieldCropsQuery::testCropTexel(0, 0, 1, maps, 0, true));
    EXPECT_TRUE(FieldCropsQuery::testCropTexel(0, 0, 1, maps, 0, false));

    writeTexel(*first, 1, 0, 1 | (3u << 2));
    EXPECT_TRUE(FieldCropsQuery::testCropTexel(1, 0, 2, maps, 0, true));
    // Type 3 has no entry: no crop.
    writeTexel(*first, 2, 0, 3 | (3u << 2));
    EXPECT_FALSE(FieldCropsQuery::testCropTexel(2, 0, 2, maps, 0, true));

    // A prohibited range of the second map rejects even where the first map qualifies.
    maps[1].typeRanges[2].numProhibited = 1;
    // The range from 0 to 0xfc covers every state, so any texel of type 2 is prohibited.
    maps[1].typeRanges[2].prohibited[0] = {0xfc, 0, 0xfc, 0};
    writeTexel(*second, 1, 0, 2);
    EXPECT_FALSE(FieldCropsQuery::testCropTexel(1, 0, 2, maps, 0, true));

    // A ground mask applies only where the ground has one of its bits.
    maps[1].typeRanges[2].prohibited[0].groundMask = 0x10;
    // Ground 0x01 shares no bit with 0x10, so the prohibition is ignored; 0x11 does and is
    // rejected.
    EXPECT_TRUE(FieldCropsQuery::testCropTexel(1, 0, 2, maps, 0x01, true));
    EXPECT_FALSE(FieldCropsQuery::testCropTexel(1, 0, 2, maps, 0x11, true));
}
