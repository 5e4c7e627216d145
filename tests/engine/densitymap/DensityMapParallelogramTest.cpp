/*
 * Pins down which rows and columns a parallelogram scan visits, first with hand-computed shapes
 * and then against an independent model run on thousands of random ones. initScan must run first
 * to set the row limits, and getRowRange then refills the column range in the same scan object for
 * each row. The engine's ranges exclude their end, while the hand-written expectations use
 * inclusive spans, so scanOf converts between the two.
 */
#include "engine/densitymap/DensityMapParallelogram.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Rows
{
    uint32_t firstRow;
    uint32_t endRow;
    // Inclusive column spans, one per row.
    std::vector<std::pair<int, int>> spans;
};

// The shape is a start corner (sx, sy) plus two edge vectors (wx, wy) and (hx, hy), on a square
// map.
Rows scanOf(uint32_t side, uint32_t mode, float sx, float sy, float wx, float wy, float hx, float hy)
{
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, side, side, mode, sx, sy, wx, wy, hx, hy);
    Rows rows{scan.firstRow, scan.endRow, {}};
    for (uint32_t r = scan.firstRow; r < scan.endRow; ++r) {
        DensityMapParallelogram::getRowRange(scan, r);
        // The end is cast to int before the subtraction, so an end of 0 gives -1 and not a huge
        // unsigned number.
        rows.spans.emplace_back(int(scan.rowFirstColumn), int(scan.rowEndColumn) - 1);
    }
    return rows;
}
} // namespace

TEST(DensityMapParallelogramTest, SquareInEachRoundingModeEitherWayRound)
{
    struct Case
    {
        uint32_t mode;
        uint32_t firstRow, lastRow;
        int firstColumn, lastColumn;
    };
    // The square runs from (2, 3) to (4, 5). Mode 0 takes its border texels on all sides for 3 by
    // 3, mode 1 gives 2 by 2, mode 2 widens to 4 by 4, and mode 3 matches mode 0 here.
    const Case cases[] = {{0, 3, 5, 2, 4}, {1, 3, 4, 2, 3}, {2, 2, 5, 1, 4}, {3, 3, 5, 2, 4}};
    for (const Case& c : cases) {
        for (bool swapped : {false, true}) {
            // Swapping the two edge vectors reverses the winding of the corners without moving the
            // shape, so the result must not change.
            const Rows rows = swapped ? scanOf(8, c.mode, 2, 3, 0, 2, 2, 0) : scanOf(8, c.mode, 2, 3, 2, 0, 0, 2);
            EXPECT_EQ(rows.firstRow, c.firstRow) << c.mode << swapped;
            EXPECT_EQ(rows.endRow, c.lastRow + 1) << c.mode << swapped;
            for (const auto& span : rows.spans)
                EXPECT_EQ(span, std::make_pair(c.firstColumn, c.lastColumn)) << c.mode << swapped;
        }
    }
}

TEST(DensityMapParallelogramTest, RotatedSquareSpans)
{
    // The corners are (8, 2), (12, 6), (8, 10) and (4, 6). The spans are not symmetric: row 2
    // already has three columns, rows 5 and 6 are both at full width, and row 10 has one.
    const Rows rows = scanOf(16, 0, 8, 2, 4, 4, -4, 4);
    EXPECT_EQ(rows.firstRow, 2u);
    EXPECT_EQ(rows.endRow, 11u);
    const std::vector<std::pair<int, int>> expected = {{7, 9}, {6, 10}, {5, 11}, {4, 12}, {4, 12},
                                                       {5, 11}, {6, 10}, {7, 9},  {8, 8}};
    EXPECT_EQ(rows.spans, expected);
}

TEST(DensityMapParallelogramTest, ClampsToTheMapAndScansNothingOutside)
{
    // The square spans -2 to 2 on both axes, so only rows and columns 0 to 2 remain.
    const Rows partly = scanOf(8, 0, -2, -2, 4, 0, 0, 4);
    EXPECT_EQ(partly.firstRow, 0u);
    EXPECT_EQ(partly.endRow, 3u);
    for (const auto& span : partly.spans)
        EXPECT_EQ(span, std::make_pair(0, 2));
    // An area beyond the map ends up with both row limits at the map height, so a loop over the
    // rows does not run.
    const Rows outside = scanOf(8, 0, 20, 20, 4, 0, 0, 4);
    EXPECT_EQ(outside.firstRow, 8u);
    EXPECT_EQ(outside.endRow, 8u);

    DensityMapParallelogramScan whole;
    // The far edges lie exactly on the map border, where the end limits must stop at 8.
    DensityMapParallelogram::initScan(whole, 8, 8, 3, 0, 0, 8, 0, 0, 8);
    EXPECT_EQ(whole.firstRow, 0u);
    EXPECT_EQ(whole.endRow, 8u);
    EXPECT_EQ(whole.firstColumn, 0u);
    EXPECT_EQ(whole.endColumn, 8u);
}

TEST(DensityMapParallelogramTest, CornersThatAreNotFiniteScanEmpty)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        // Puts each bad value in each of the six inputs in turn, since one of them alone must
        // already empty the scan.
        for (int k = 0; k < 6; ++k) {
            float v[6] = {1, 1, 2, 0, 0, 2};
            v[k] = b;
            DensityMapParallelogramScan scan;
            DensityMapParallelogram::initScan(scan, 8, 8, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
            EXPECT_EQ(scan.firstRow, scan.endRow) << k;
        }
    }
    // Huge but finite: saturates and clamps.
    const Rows huge = scanOf(8, 0, -1e30f, -1e30f, 2e30f, 0, 0, 2e30f);
    EXPECT_EQ(huge.firstRow, 0u);
    EXPECT_EQ(huge.endRow, 8u);
}

// A python3 model of the scan in 32-bit floats takes the same rows and spans.
TEST(DensityMapParallelogramTest, AgreesWithAFloat32Model)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "no python3";
    struct Input
    {
        uint32_t width, height, mode;
        float v[6];
    };
    std::vector<Input> inputs;
    for (uint32_t mode = 0; mode < 4; ++mode) {
        // The five fixed shapes in four modes fill cases 0 to 19, so a reported case n from 20 on
        // is random input k = n - 20.
        inputs.push_back({8, 8, mode, {2, 3, 2, 0, 0, 2}});
        inputs.push_back({8, 8, mode, {2, 3, 0, 2, 2, 0}});
        inputs.push_back({16, 16, mode, {8, 2, 4, 4, -4, 4}});
        inputs.push_back({8, 8, mode, {-2, -2, 4, 0, 0, 4}});
        inputs.push_back({8, 8, mode, {20, 20, 4, 0, 0, 4}});
    }
    // The fixed seed repeats the same inputs on each run with a given standard library, so a
    // reported case number can be looked up again.
    std::mt19937 rng(10106);
    // Positions reach past all sides of the 64 by 48 map, so clamping is exercised as well.
    std::uniform_real_distribution<float> position(-20.0f, 84.0f), edge(-60.0f, 60.0f);
    for (int k = 0; k < 10000; ++k) {
        // A braced list is evaluated left to right, which fixes the order of the random draws.
        Input in{64, 48, uint32_t(rng() % 4), {position(rng), position(rng), edge(rng), edge(rng), edge(rng), edge(rng)}};
        // Some nearly flat or axis-aligned edges.
        if (k % 7 == 0)
            in.v[3] = in.v[3] * 1e-5f;
        if (k % 11 == 0)
            in.v[4] = 0;
        inputs.push_back(in);
    }
    test::TempDir dir;
    std::string text, expected;
    char buffer[64];
    for (const Input& in : inputs) {
        text += std::to_string(in.width) + " " + std::to_string(in.height) + " " + std::to_string(in.mode);
        for (float v : in.v) {
            // Hexadecimal floats carry the exact bits to the model; rounded decimals could move a
            // corner across a texel border.
            std::snprintf(buffer, sizeof(buffer), " %a", double(v));
            text += buffer;
        }
        text += "\n";
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, in.width, in.height, in.mode, in.v[0], in.v[1], in.v[2], in.v[3],
                                          in.v[4], in.v[5]);
        // The model must print the same layout: the four scan limits, then a start and end column
        // for each row.
        std::string line = std::to_string(scan.firstRow) + " " + std::to_string(scan.endRow) + " " +
                           std::to_string(scan.firstColumn) + " " + std::to_string(scan.endColumn);
        for (uint32_t r = scan.firstRow; r < scan.endRow; ++r) {
            DensityMapParallelogram::getRowRange(scan, r);
            line += " " + std::to_string(scan.rowFirstColumn) + " " + std::to_string(scan.rowEndColumn);
        }
        expected += line + "\n";
    }
    {
        // The inner scope closes the file, and so flushes it, before the command reads it.
        std::ofstream out(dir.file("scans.txt"));
        out << text;
    }
    int code = 0;
    const std::string got = test::runCommand(test::python() + " '" ENGINE_SOURCE_DIR
                                             "/tests/engine/densitymap/density_map_scan_model.py' < '" +
                                                 dir.file("scans.txt") + "'",
                                             &code);
    ASSERT_EQ(code, 0);
    std::istringstream a(got), b(expected);
    std::string la, lb;
    size_t line = 0, differing = 0;
    while (std::getline(b, lb)) {
        std::getline(a, la);
        // The counter rises only on a mismatch. Five cases are printed at most, while the total is
        // still checked below.
        if (la != lb && ++differing <= 5)
            ADD_FAILURE() << "case " << line << ": model " << la << ", engine " << lb;
        ++line;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(line, inputs.size());
}
