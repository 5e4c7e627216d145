/*
 * Packs rectangles into a fixed-size bin and checks where each one lands. The packer tracks the
 * top edge of the filled area as a skyline of segments, each with x, y and width, and a new
 * rectangle rests on that edge. The tests pin the placement order, the merging of level segments
 * and the handling of failed or zero-width inserts. A randomised run then checks that nothing
 * overlaps or leaves the bin. Inserts build on each other, so their order within a test matters.
 */
#include "base/math/SkylinePacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
// One insert and its expected outcome; x and y are ignored when fits is false.
struct Placement
{
    uint32_t w, h;
    bool fits;
    uint32_t x, y;
};

void expectPlacements(SkylinePacker& packer, const std::vector<Placement>& placements)
{
    for (size_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        // Marker values that lie outside the expected positions, so an insert that succeeds
        // without writing its outputs is noticed.
        uint32_t x = 12345, y = 12345;
        EXPECT_EQ(packer.insert(p.w, p.h, x, y), p.fits) << "rectangle " << i;
        if (p.fits) {
            EXPECT_EQ(x, p.x) << "rectangle " << i;
            EXPECT_EQ(y, p.y) << "rectangle " << i;
        }
    }
}

// Checks the skyline's invariant: segments run from left to right without gaps, overlaps or empty
// widths, and together span the bin. The 64-bit sum cannot wrap when the widths are added.
void expectCoversBin(const SkylinePacker& packer)
{
    uint64_t x = 0;
    for (const SkylinePacker::Segment& s : packer.getSkyline()) {
        EXPECT_EQ(s.x, x);
        EXPECT_GT(s.width, 0u);
        x += s.width;
    }
    EXPECT_EQ(x, packer.getWidth());
}
} // namespace

TEST(SkylinePackerTest, PlacesBottomLeftFirst)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        std::vector<Placement> placements;
    };
    // The rectangle's resulting top edge decides first. In the "lowest top" case the skyline
    // stands at 5, 2 and 3, so a 3x1 rectangle would top out at 6, 3 or 4 and goes to x = 4. In
    // the "equal top" case x = 0 and x = 7 both give 2, and the segment of width 3 beats the one
    // of width 5. In the last case the 6x1 rectangle starts at x = 2 over heights 1 and 2 and
    // rests at y = 2.
    const Case cases[] = {
        {"four quarters fill a square bin, then nothing fits",
         8,
         8,
         {{4, 4, true, 0, 0}, {4, 4, true, 4, 0}, {4, 4, true, 0, 4}, {4, 4, true, 4, 4}, {1, 1, false, 0, 0}}},
        {"a bin of the largest height", 4, 4294967295u, {{3, 1, true, 0, 0}, {1, 1, true, 3, 0}}},
        {"the lowest top wins over the leftmost spot",
         10,
         10,
         {{4, 5, true, 0, 0}, {3, 2, true, 4, 0}, {3, 3, true, 7, 0}, {3, 1, true, 4, 2}}},
        {"an equal top goes to the narrower first segment",
         10,
         10,
         {{5, 1, true, 0, 0}, {2, 2, true, 5, 0}, {3, 1, true, 7, 0}, {2, 1, true, 7, 1}}},
        {"a rectangle wider than the bin fails", 8, 8, {{9, 1, false, 0, 0}, {8, 8, true, 0, 0}}},
        {"a rectangle higher than the bin fails", 8, 8, {{1, 9, false, 0, 0}, {1, 8, true, 0, 0}}},
        {"a rectangle spanning several segments rests on the highest",
         8,
         8,
         {{2, 3, true, 0, 0}, {2, 1, true, 2, 0}, {4, 2, true, 4, 0}, {6, 1, true, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkylinePacker packer(c.width, c.height);
        expectPlacements(packer, c.placements);
        expectCoversBin(packer);
    }
}

TEST(SkylinePackerTest, AFailedPlacementLeavesTheSkylineUnchanged)
{
    SkylinePacker packer(8, 8);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(packer.insert(3, 5, x, y));
    ASSERT_TRUE(packer.insert(2, 2, x, y));
    // A copy, to compare with the state after the failed inserts. The skyline now stands at 5 for
    // x 0 to 3, at 2 up to x = 5 and at 0 up to x = 8.
    const std::vector<SkylinePacker::Segment> before = packer.getSkyline();
    EXPECT_FALSE(packer.insert(9, 1, x, y));
    // As wide as the bin, so it would rest on the highest segment: 5 + 7 = 12 exceeds the height
    // of 8.
    EXPECT_FALSE(packer.insert(8, 7, x, y));
    const std::vector<SkylinePacker::Segment>& after = packer.getSkyline();
    // Must stop the test on a mismatch, since the loop indexes both vectors with one counter.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].y, before[i].y);
        EXPECT_EQ(after[i].width, before[i].width);
    }
}

TEST(SkylinePackerTest, NeighbouringSegmentsOfEqualHeightAreMerged)
{
    SkylinePacker packer(8, 8);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(packer.insert(4, 2, x, y));
    ASSERT_TRUE(packer.insert(4, 2, x, y));
    // The second rectangle lands at x = 4 and also tops out at 2, so both halves become one
    // segment of width 8.
    ASSERT_EQ(packer.getSkyline().size(), 1u);
    EXPECT_EQ(packer.getSkyline()[0].y, 2u);
    EXPECT_EQ(packer.getSkyline()[0].width, 8u);
}

TEST(SkylinePackerTest, AZeroWidthTakesTheLowestSpotAndChangesNothing)
{
    SkylinePacker packer(8, 8);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(packer.insert(5, 4, x, y));
    ASSERT_TRUE(packer.insert(0, 100, x, y)); // no height check for a zero width
    // The first rectangle covers x 0 to 5 up to height 4, which leaves the lowest spot at (5, 0).
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(packer.getSkyline().size(), 2u);
    expectCoversBin(packer);
}

// Whatever is placed lies inside the bin and overlaps nothing placed before.
TEST(SkylinePackerTest, RandomPlacementsNeverOverlapAndStayInTheBin)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const uint32_t width = 16 + random() % 48, height = 16 + random() % 48;
        SkylinePacker packer(width, height);
        // One byte per bin cell, stored row by row and set once a rectangle covers it.
        std::vector<uint8_t> used(static_cast<size_t>(width) * height, 0);
        for (int i = 0; i < 60; ++i) {
            const uint32_t w = 1 + random() % 12, h = 1 + random() % 12;
            uint32_t x = 0, y = 0;
            if (!packer.insert(w, h, x, y))
                continue;
            // These two checks must end the test on failure, because the loops below use the
            // position to index the grid.
            ASSERT_LE(x + w, width);
            ASSERT_LE(y + h, height);
            for (uint32_t yy = y; yy < y + h; ++yy)
                for (uint32_t xx = x; xx < x + w; ++xx) {
                    ASSERT_EQ(used[yy * width + xx], 0) << "round " << round << " rectangle " << i;
                    used[yy * width + xx] = 1;
                }
            expectCoversBin(packer);
        }
    }
}
