/*
 * Holds the static helpers of DensityMapHeightGrid and the table in DensityMapHeightTypes to known
 * answers. The cell walk gets the most attention: random segments are compared with a Python
 * script that computes in exact fractions, a few short ones with cell lists written by hand, and
 * others with their own reverse. The remaining tests are tables of inputs and results for turning
 * points into pixels, radii into pixel counts and slopes into level steps, followed by the order
 * of ring cells and the mapping from density types to height types. The tests share no state;
 * those that walk segments go through one small collector.
 */
#include "engine/terrain/DensityMapHeightGrid.h"
#include "engine/terrain/DensityMapHeightTypes.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Gathers the cells in the order the walk reports them, so callers can compare order as well as
// membership. The callback never asks to stop, so the list covers the segment up to its end.
Cells walkCells(float xa, float ya, float xb, float yb)
{
    Cells cells;
    DensityMapHeightGrid::walk(xa, ya, xb, yb, [&](int32_t x, int32_t y) {
        cells.emplace_back(x, y);
        return true;
    });
    return cells;
}

// The walk with exact crossings: each segment's ends come as numerators over 16; the next
// boundary is cell + 1 going up and the cell itself going down; on a tie the y axis steps.
constexpr const char* PythonWalk = R"(
import sys
from fractions import Fraction as F
from math import floor

def walk(xa, ya, xb, yb):
    dx, dy = xb - xa, yb - ya
    cx, cy = floor(xa), floor(ya)
    sx = 1 if dx >= 0 else -1
    sy = 1 if dy >= 0 else -1
    def t(cell, step, start, d):
        if d == 0:
            return None
        return (cell + (1 if step > 0 else 0) - start) / d
    tx, ty = t(cx, sx, xa, dx), t(cy, sy, ya, dy)
    cells = []
    while True:
        cells.append((cx, cy))
        if tx is not None and (ty is None or tx < ty):
            if tx > 1:
                break
            cx += sx
            tx = t(cx, sx, xa, dx)
        else:
            if ty is None or ty > 1:
                break
            cy += sy
            ty = t(cy, sy, ya, dy)
    return cells

for line in open(sys.argv[1]):
    xa, ya, xb, yb = (F(int(v), 16) for v in line.split())
    print(' '.join('%d,%d' % c for c in walk(xa, ya, xb, yb)))
)";
} // namespace

// Segment ends are whole sixteenths, which float holds exactly at this size, so the walk and the
// script start from the same numbers and a difference can only come from how crossings are
// computed or ordered.
TEST(DensityMapHeightGridTest, WalkMatchesAnExactOracleInAllEightDirections)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    std::mt19937 rng(31);
    // In cells this is -10 to 40, so some segments start at or cross into negative cells, where
    // rounding down and cutting towards zero differ: -0.5 lies in cell -1, not 0.
    std::uniform_int_distribution<int32_t> coord(-160, 640);
    // Lengths start at 1 so that a sign flip below really changes direction; zero appears only
    // where a case sets it.
    std::uniform_int_distribution<int32_t> length(1, 300);
    std::ostringstream input;
    std::vector<std::string> expected;
    for (int i = 0; i < 10000; ++i) {
        // Direction i % 8: the axes and the diagonals' octants, then any direction at all.
        const int32_t xa = coord(rng), ya = coord(rng);
        int32_t dx = length(rng), dy = length(rng);
        switch (i % 8) {
        case 0: dy = 0; break;
        case 1: dx = -dx; dy = 0; break;
        case 2: dx = 0; break;
        case 3: dx = 0; dy = -dy; break;
        case 4: break;
        case 5: dx = -dx; break;
        case 6: dy = -dy; break;
        default: dx = -dx; dy = -dy; break;
        }
        // Remainders 12 to 15 are half of the slanted cases. They become exact 45 degree lines,
        // which can meet both boundaries at once. From (0.5, 0.5) to (2.5, 2.5) both first
        // crossings are at 0.25, and stepping y first gives (0,0), (0,1), (1,1).
        if (i % 16 >= 12)
            dy = (rng() % 2 == 0 ? dx : -dx);
        input << xa << ' ' << ya << ' ' << xa + dx << ' ' << ya + dy << '\n';
        std::string cells;
        // The text must match the script's print exactly, with pairs as "x,y" and one blank
        // between them, because whole lines are compared later.
        for (const auto& [x, y] : walkCells(float(xa) / 16, float(ya) / 16, float(xa + dx) / 16, float(ya + dy) / 16))
            cells += (cells.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(y);
        expected.push_back(cells);
    }
    test::TempDir dir;
    test::writeFile(dir.file("walk.py"), PythonWalk);
    test::writeFile(dir.file("segments.txt"), input.str());
    // Starts at a failing value, so the check below cannot pass on a code that was not set.
    int code = -1;
    const std::string output =
        test::runCommand(test::python() + " " + dir.file("walk.py") + " " + dir.file("segments.txt"), &code);
    ASSERT_EQ(code, 0);
    std::istringstream lines(output);
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        // One output line belongs to each segment, in input order. Stopping at the first mismatch
        // keeps the report to one segment instead of thousands.
        ASSERT_TRUE(std::getline(lines, line)) << "segment " << i;
        ASSERT_EQ(line, expected[i]) << "segment " << i;
    }
}

TEST(DensityMapHeightGridTest, WalkVisitsEveryCellOfTheSegmentInEachDirection)
{
    struct Case
    {
        float xa, ya, xb, yb;
        Cells expected;
    };
    // The slanted fifth case shows the interleaving: from (2.5, 2.5) by (-2.3, -1.8), x boundaries
    // are crossed at about 0.22 and 0.65 and y boundaries at 0.28 and 0.83, so the steps go x, y,
    // x, y. The last case stays inside one cell, which must still be reported once.
    const Case cases[] = {
        {5.5f, 0.5f, 0.5f, 0.5f, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {0.5f, 0.5f, 3.5f, 0.5f, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {0.5f, 3.5f, 0.5f, 0.5f, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}},
        {0.5f, 0.5f, 0.5f, 2.5f, {{0, 0}, {0, 1}, {0, 2}}},
        {2.5f, 2.5f, 0.2f, 0.7f, {{2, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 0}}},
        {1.5f, 1.5f, 1.6f, 1.7f, {{1, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walkCells(c.xa, c.ya, c.xb, c.yb), c.expected) << c.xa << "," << c.ya << " to " << c.xb << "," << c.yb;
}

TEST(DensityMapHeightGridTest, WalkEndsInTheEndCellAndMatchesItsReverse)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(0.0f, 40.0f);
    for (int i = 0; i < 2000; ++i) {
        const float xa = coord(rng), ya = coord(rng), xb = coord(rng), yb = coord(rng);
        const Cells forward = walkCells(xa, ya, xb, yb);
        // front() and back() on an empty vector are undefined, so the test has to stop here if
        // nothing was visited.
        ASSERT_FALSE(forward.empty());
        EXPECT_EQ(forward.front(), std::make_pair(int32_t(std::floor(xa)), int32_t(std::floor(ya))));
        EXPECT_EQ(forward.back(), std::make_pair(int32_t(std::floor(xb)), int32_t(std::floor(yb))));
        Cells backward = walkCells(xb, yb, xa, ya);
        std::reverse(backward.begin(), backward.end());
        // Random segments miss grid corners, so both directions cross the same cells.
        EXPECT_EQ(forward, backward) << xa << "," << ya << " to " << xb << "," << yb;
        // Neighbours in the list differ by one step on one axis: no diagonal jumps, no gaps and no
        // cell reported twice in a row.
        for (size_t k = 1; k < forward.size(); ++k)
            EXPECT_EQ(std::abs(forward[k].first - forward[k - 1].first) +
                          std::abs(forward[k].second - forward[k - 1].second),
                      1);
    }
}

TEST(DensityMapHeightGridTest, PixelOfAPointIsOffTheMapForUnusableCoordinates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float px, py;
        bool onMap;
        int32_t x, y;
    };
    // The finite results are those of adding a half and cutting towards zero: 15.49 gives 15, 15.5
    // gives 16 and is off a 16-pixel map, -0.6 gives -0.1 and so pixel 0, and -1.6 gives -1 and is
    // off. 4294967296 is 2^32, which would pass for pixel 0 if it wrapped to 32 bits.
    const Case cases[] = {
        {0.0f, 0.0f, true, 0, 0},       {0.49f, 0.5f, true, 0, 1},   {15.4f, 15.49f, true, 15, 15},
        {15.5f, 3.0f, false, 0, 0},     {-0.4f, 2.0f, true, 0, 2},   {-0.6f, 2.0f, true, 0, 2},   {-1.6f, 2.0f, false, 0, 0},
        {nan, 1.0f, false, 0, 0},       {1.0f, nan, false, 0, 0},    {inf, 1.0f, false, 0, 0},
        {1.0f, -inf, false, 0, 0},      {1e30f, 1.0f, false, 0, 0},  {1.0f, -1e30f, false, 0, 0},
        {4294967296.0f, 1.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so an output left unwritten for a point on the map shows up.
        int32_t x = -99, y = -99;
        EXPECT_EQ(DensityMapHeightGrid::mapPointToPixel(c.px, c.py, 16, x, y), c.onMap) << c.px << "," << c.py;
        // For points off the map only the return value counts; the zeros in those rows are
        // fillers.
        if (c.onMap) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
}

TEST(DensityMapHeightGridTest, PixelRadiusIsLimitedToSeven)
{
    // A 4096 map over a terrain of 1025 samples 2 units apart: 2 pixels per world unit.
    struct Case
    {
        float radius;
        uint32_t pixels;
    };
    // Radii are doubled and rounded up: 0.51 becomes 1.02 and then 2, 3.4 becomes 6.8 and then 7.
    // -0.3 becomes -0.6, which rounds up to 0, but -1 becomes -2 and yields the limit, as do NaN
    // and both infinities.
    const Case cases[] = {
        {0.0f, 0},
        {0.25f, 1},
        {0.5f, 1},
        {0.51f, 2},
        {3.0f, 6},
        {3.4f, 7},
        {100.0f, 7},
        {-0.3f, 0},
        {-1.0f, 7},
        {std::numeric_limits<float>::quiet_NaN(), 7},
        {std::numeric_limits<float>::infinity(), 7},
        {-std::numeric_limits<float>::infinity(), 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DensityMapHeightGrid::pixelRadius(c.radius, 4096, 2.0f, 1025), c.pixels) << c.radius;
}

TEST(DensityMapHeightGridTest, SlopeParametersFollowTheMaxSlope)
{
    using DensityMapHeightGrid::SlopeMode;
    struct Case
    {
        float maxSlope;
        SlopeMode mode;
        uint16_t s, d, ss, sd;
    };
    // The straight step is the slope rounded, the diagonal one the slope times the square root of
    // 2 rounded: 7.875 gives 8 and 11.14, so 11. Both stay within 1 and 1024, and NaN ends at 1.
    // The mode changes only the spread, as the three rows for 2.3 show.
    const Case cases[] = {
        {2.3f, SlopeMode::Add, 2, 3, 1, 1},
        {2.3f, SlopeMode::Remove, 2, 3, 1, 2},
        {2.3f, SlopeMode::Smooth, 2, 3, 0, 0},
        {0.2f, SlopeMode::Remove, 1, 1, 0, 0},
        {1.0f, SlopeMode::Add, 1, 1, 1, 1},
        {7.875f, SlopeMode::Remove, 8, 11, 6, 9},
        {std::numeric_limits<float>::quiet_NaN(), SlopeMode::Remove, 1, 1, 0, 0},
        {1e30f, SlopeMode::Add, 1024, 1024, 1, 1},
    };
    for (const Case& c : cases) {
        const DensityMapHeightGrid::SlopeParams p = DensityMapHeightGrid::slopeParams(c.maxSlope, c.mode);
        EXPECT_EQ(p.slopeStraight, c.s) << c.maxSlope;
        EXPECT_EQ(p.slopeDiagonal, c.d) << c.maxSlope;
        EXPECT_EQ(p.spreadStraight, c.ss) << c.maxSlope;
        EXPECT_EQ(p.spreadDiagonal, c.sd) << c.maxSlope;
    }
}

TEST(DensityMapHeightGridTest, RingsGoLeftSideTopRightSideBottom)
{
    std::vector<std::pair<int32_t, int32_t>> ring;
    DensityMapHeightGrid::walkRing(5, 5, 1, [&](int32_t x, int32_t y) {
        ring.emplace_back(x, y);
        return true;
    });
    // The four straight neighbours come before the four corners, and smaller y counts as the top.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{4, 5}, {5, 4}, {6, 5}, {5, 6},
                                                                {4, 4}, {6, 4}, {6, 6}, {4, 6}};
    EXPECT_EQ(ring, expected);
    size_t n = 0;
    DensityMapHeightGrid::walkRing(5, 5, 3, [&](int32_t x, int32_t y) {
        EXPECT_EQ(std::max(std::abs(x - 5), std::abs(y - 5)), 3);
        // Returning false ends the ring: the fifth call does so, and n stays at 5 although a ring
        // of radius 3 has 24 cells.
        return ++n < 5;
    });
    EXPECT_EQ(n, 5u);
}

TEST(DensityMapHeightGridTest, HeightTypePropertiesAndMapping)
{
    // 6 height channels, maxHeight 4, 2 units per pixel, 1025 samples, a 4096 map.
    DensityMapHeightTypes types({4.0f, 63, 2.0f, 1025, 4096});
    // Types nobody has set already carry usable defaults, but no density type maps to them.
    EXPECT_EQ(types.getHeightType(9).maxSlope, 4.0f);
    EXPECT_EQ(types.getHeightType(9).value4, 63.0f);
    EXPECT_EQ(types.getTypeMapping(3), DensityMapHeightTypes::NoMapping);

    // One world unit is 63 / 4 = 15.75 levels and one pixel is half a unit, so a 45 degree slope
    // is 7.875 levels per pixel. The fifth argument is scaled to levels too, 1 to 15.75, while the
    // fourth is kept as given.
    types.setHeightTypeProperties(3, 3, 0.78539816f, 0.5f, 1.0f, 2.0f, 4.0f);
    EXPECT_NEAR(types.getHeightType(3).maxSlope, 7.875f, 1e-4f);
    EXPECT_EQ(types.getHeightType(3).value1, 0.5f);
    EXPECT_EQ(types.getHeightType(3).value2, 15.75f);
    EXPECT_EQ(types.getHeightType(3).value4, 63.0f);
    EXPECT_EQ(types.getTypeMapping(3), 3u);
    // Mapping a type to itself leaves the flag down; sending density type 7 to height type 2 below
    // raises it.
    EXPECT_FALSE(types.isTypeMappingChanged());

    types.setHeightTypeProperties(2, 7, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(types.getTypeMapping(7), 2u);
    EXPECT_TRUE(types.isTypeMappingChanged());
    types.clearTypeMappingChanged();
    types.setHeightTypeProperties(4, -1, 0.5f, 0, 0, 0, 0);
    EXPECT_TRUE(types.isTypeMappingChanged());

    // Steeper than 1.553 rad is cut there.
    types.setHeightTypeProperties(5, 5, 1.57079f, 0, 0, 0, 0);
    // tan(1.553) is about 56.2, so the limit is near 442 levels per pixel; uncut, the angle would
    // give over a million.
    EXPECT_NEAR(types.getHeightType(5).maxSlope, std::tan(1.553f) * 7.875f, 1e-2f);

    test::LogCapture log;
    types.setHeightTypeProperties(128, 1, 0.5f, 0, 0, 0, 0);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Height type is too big. Maximum allowed is 127.\n");
    // The refused call must not leave a mapping behind either.
    EXPECT_EQ(types.getTypeMapping(1), DensityMapHeightTypes::NoMapping);
}
