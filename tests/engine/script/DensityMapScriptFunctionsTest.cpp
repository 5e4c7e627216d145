// The density-map queries and saves and the bit-vector map functions through the registered
// script interface, on the field of DensityScriptFixture.h, with ImageMagick as the judge of
// image files.
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "tests/engine/script/DensityScriptSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using densityscripttest::DensityScriptTest;

// Texels go straight into the map's store and come back through Lua. `ground` and `any` are two
// layers over that one map: `ground` counts texels of type 1, `any` counts them whatever their
// type.
class DensityMapScriptFunctionsTest : public DensityScriptTest
{
public:
    // The type takes the two low bits and the value the six above, as << binds before |: type 1
    // with value 9 gives 1 | 36 = 37. A type past 3 would run into the value's bits.
    void paintGround(uint32_t x, uint32_t y, uint32_t type, uint32_t value)
    {
        ChunkedBitSquare::writeValue(field->groundMap->getStore(), x, y, 0, 8, type | value << 2);
    }

    // The save callback records its flags in the global table `done`.
    void SetUp() override
    {
        DensityScriptTest::SetUp();
        // tostring makes a call with nil count too: the entry becomes 'nil', while a bare nil
        // would leave the table's length unchanged. Checks therefore compare with the strings
        // 'true' and 'false'.
        ASSERT_TRUE(run("doneFlags = {} function done(ok) doneFlags[#doneFlags + 1] = tostring(ok) end"));
    }
};

// The map is 64 texels wide, one unit to a texel, with its centre on the node, so column = floor(x
// + 32) and row = floor(z + 32): x = -31.5 gives 0 and z = -26.5 gives 5.
TEST_F(DensityMapScriptFunctionsTest, TexelsUnderWorldPositionsFollowTheLayersFrame)
{
    paintGround(0, 5, 1, 9);
    paintGround(40, 10, 2, 33);
    // The turned node comes last because its rotation stays in force. Its point is texel (40, 10)
    // in the frame of `any`, from 40.5 and 10.5; for the unturned `ground` the same world point
    // falls on an unpainted texel.
    const test::LuaCase cases[] = {
        {"texel (0, 5)", "getDensityAtWorldPos(ground, -31.5, 7, -26.5) == 1 + 9 * 4"},
        {"one texel left of the map", "getDensityAtWorldPos(ground, -33, 0, -26.5) == 0"},
        {"beyond the far edge", "getDensityAtWorldPos(ground, 32.5, 0, 0) == 0"},
        {"a turned node reads its own frame",
         "(function() setRotation(any, 0, math.pi / 2, 0) local x, y, z = localToWorld(any, 8.5, 0, -21.5)"
         " return getDensityAtWorldPos(any, x, y, z) == 2 + 33 * 4 and getDensityAtWorldPos(ground, x, y, z) == 0"
         " end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(DensityMapScriptFunctionsTest, RegionsRoundTheirRectanglesAndClampToTheEdge)
{
    paintGround(0, 0, 1, 5);
    paintGround(1, 0, 1, 2);
    paintGround(3, 3, 2, 7);
    // The huge sum wraps at 32 bits: 10^9 columns of value 5 make 5000000000, and less 2^32 that
    // is 705032704. The extra 1 in the width leaves no trace, as floats near 10^9 lie 64 apart. In
    // the last case channels 1 and 2 of the values 5 (binary 101) and 2 (010) read 2 and 1.
    const test::LuaCase cases[] = {
        {"a width below one half sums nothing", "getDensityRegion(ground, 3, 3, 0.4, 3, 0, 4) == 0"},
        {"half outside counts the edge texel again", "getDensityRegion(ground, -2.5, 0, 4, 1, 0, 3) == 5 * 3 + 2"},
        {"a huge rectangle weights its edge texels", "getDensityRegion(ground, -1e9, 0, 1e9 + 1, 1, 0, 3) == 705032704"},
        {"and ends", "getDensityRegionWorld(ground, 0, 0, 1e30, 1e30, 0, 3) >= 0"},
        {"other types do not count", "getDensityRegion(ground, 3, 3, 1, 1, 0, 3) == 0"},
        {"a layer of no type counts every type", "getDensityRegion(any, 3, 3, 1, 1, 0, 3) == 7"},
        {"the world rectangle", "getDensityRegionWorld(ground, -32, -32, 2, 1, 0, 3) == 7"},
        {"a channel range of the layer", "getDensityRegion(ground, 0, 0, 2, 1, 1, 2) == 2 + 1"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

// A layer with height channels adds its own height to the terrain's and returns the total and the
// added part; one without them returns the bare terrain height and 0. Outside the map, at x = -40,
// both are 0 and the normal points straight up.
TEST_F(DensityMapScriptFunctionsTest, DensityHeightsAndLayerFacts)
{
    // Height value 15 of 15 stands for 3 units.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ChunkedBitSquare::writeValue(field->heapsMap->getStore(), x, y, 0, 4, 15);
    // World 0.5 lies 32.5 units from the field's edge, which is 16.25 in height samples two units
    // apart.
    const float terrainHeight = field->terrain->getTerrain().getInterpolatedHeight(16.25f, 16.25f);
    ASSERT_GT(terrainHeight, 0.0f);
    ASSERT_TRUE(run("h, d = getDensityHeightAtWorldPos(ground, 0.5, 0, 0.5)"
                    " hh, hd = getDensityHeightAtWorldPos(heaps, 0.5, 0, 0.5)"
                    " oh, od = getDensityHeightAtWorldPos(heaps, -40, 0, 0)"
                    " nx, ny, nz = getDensityNormalAtWorldPos(heaps, -40, 0, 0)"));
    EXPECT_NEAR(number("h"), terrainHeight, 1e-4);
    EXPECT_EQ(number("d"), 0.0);
    EXPECT_NEAR(number("hd"), 3.0, 1e-4);
    EXPECT_NEAR(number("hh"), terrainHeight + 3.0, 1e-3);
    EXPECT_TRUE(isTrue("oh == 0 and od == 0 and nx == 0 and ny == 1 and nz == 0"));
    const test::LuaCase cases[] = {
        {"a layer without height", "getDensityMapHeightNumChannels(ground) == 0"},
        {"the heaps", "getDensityMapHeightFirstChannel(heaps) == 0 and getDensityMapHeightNumChannels(heaps) == 4"
                      " and getDensityMapMaxHeight(heaps) == 3"},
        {"the file name without its folders", "getDensityMapFilename(ground) == 'ground.png'"},
        {"the size", "getDensityMapSize(ground) == 64"},
        {"height on a plain detail class is refused", "getDensityHeightAtWorldPos(wheat, 0, 0, 0) == nil"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    // A map created without a file has no name to show.
    DensityMap* unnamed = densityscript::newMap("", 4, 0);
    TerrainDetailLayerDesc d;
    d.densityMap = unnamed;
    d.numDensityMapChannels = 4;
    auto* layer = new TerrainLayerTransformGroup("unnamed", d, field->terrain, 1, nullptr);
    field->ids.insert(field->ids.begin(), layer->getId());
    ResourceManager::getInstance().releaseResource(unnamed);
    EXPECT_TRUE(isTrue("getDensityMapFilename(" + std::to_string(layer->getId()) + ") == ''"));
}

// Three stages of one map's saves: with nothing prepared a save reports false at once, a second
// prepare leaves the first snapshot and its file name in place, and a finished save reports true a
// single time.
TEST_F(DensityMapScriptFunctionsTest, PreparedSavesKeepTheirFirstSnapshotAndReportOnce)
{
    ASSERT_TRUE(run("savePreparedDensityMapToFile(ground, 'done') savePreparedDensityMapToFile(ground, 'done')"));
    EXPECT_TRUE(isTrue("#doneFlags == 2 and doneFlags[1] == 'false' and doneFlags[2] == 'false'"));

    paintGround(2, 2, 1, 11);
    ASSERT_TRUE(run("prepareSaveDensityMapToFile(ground, DIR .. '/first.png')"));
    paintGround(2, 2, 1, 22);
    // `atOnce` is read in the same chunk as the save, so a count still at 2 shows that a
    // successful save has not called back when the function returns.
    ASSERT_TRUE(run("prepareSaveDensityMapToFile(ground, DIR .. '/second.png')"
                    " savePreparedDensityMapToFile(ground, 'done') atOnce = #doneFlags"));
    EXPECT_EQ(number("atOnce"), 2.0);
    // The save runs on the helper thread; a loaded machine can take seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The callback reaches Lua while this loop pumps the queue, so sleeping alone would not do.
    // The deadline keeps a stuck save from hanging the test; the flag check after the loop then
    // reports it.
    while (SaveHelperQueue::getInstance().getNumSaves() != 0 && std::chrono::steady_clock::now() < deadline) {
        SaveHelperQueue::getInstance().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(isTrue("#doneFlags == 3 and doneFlags[3] == 'true'"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("first.bdm")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("second.bdm")));
    // The file holds the map as it was when first prepared; a later immediate save the new one.
    DensityMapDesc desc;
    desc.numChannels = 8;
    desc.numTypeIndexChannels = 2;
    desc.numCompressionRanges = 1;
    DensityMap first("first", ResourceTypeDensityMap, &desc, nullptr);
    ASSERT_TRUE(first.load(dir.file("first.bdm").c_str()));
    // 11 was painted before the first prepare and 22 before the second, so 1 | 44 = 45 here and 1
    // | 88 = 89 further down tell the two moments apart.
    EXPECT_EQ(first.getStore()->readTexel(2, 2), 1u | 11u << 2);
    ASSERT_TRUE(run("saveDensityMapToFile(ground, DIR .. '/now.png')"));
    DensityMap now("now", ResourceTypeDensityMap, &desc, nullptr);
    ASSERT_TRUE(now.load(dir.file("now.bdm").c_str()));
    EXPECT_EQ(now.getStore()->readTexel(2, 2), 1u | 22u << 2);
}

TEST_F(DensityMapScriptFunctionsTest, BitVectorMapsWithoutTexelsAnswerNeutrally)
{
    ASSERT_TRUE(run("saveDensityMapToFile(ground, DIR .. '/g') e = createBitVectorMap('e')"
                    " w, h = getBitVectorMapSize(e) f = createBitVectorMap('f')"));
    test::LogCapture log;
    ASSERT_TRUE(run("loaded = loadBitVectorMapFromFile(f, DIR .. '/g.bdm', 2)"));
    EXPECT_TRUE(isTrue("loaded == false"));
    EXPECT_TRUE(has(log.errors, "Error: BDM file is not compatible with planar DensityMap storage format.\n"));
    const test::LuaCase cases[] = {
        {"a new entity has no size", "w == 0 and h == 0"},
        {"nor channels", "getBitVectorMapNumChannels(e) == 0 and getBitVectorMapNumChannels(f) == 0"},
        {"points", "getBitVectorMapPoint(e, 0, 0, 0, 1) == 0 and getBitVectorMapPoint(f, 0, 0, 0, 2) == 0"},
        {"sums", "getBitVectorMapParallelogram(f, 0, 0, 4, 0, 0, 4, 0, 2) == 0"
                 " and setBitVectorMapParallelogram(e, 0, 0, 4, 0, 0, 4, 0, 2, 3) == 0"},
        {"a failed load leaves no size", "select(1, getBitVectorMapSize(f)) == 0"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // With nothing to save, the prepared save has called back with 'false' by the end of the
    // chunk, so no queue has to be pumped here.
    ASSERT_TRUE(run("prepareSaveBitVectorMapToFile(e, DIR .. '/e') savePreparedBitVectorMapToFile(e, 'done')"
                    " saveBitVectorMapToFile(e, DIR .. '/e')"));
    EXPECT_TRUE(isTrue("#doneFlags == 1 and doneFlags[1] == 'false'"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.brle")));
}

TEST_F(DensityMapScriptFunctionsTest, BitVectorPointsAndParallelograms)
{
    // `big` aims at a texel that straddles a page: (682, 170) is texel 170 * 1024 + 682 = 174762,
    // its three bits start at bit 524286, and 64 KB end at bit 524288. The last argument of
    // loadBitVectorMapNew sets the bits, so `b` starts at 7 and `wide` at 65535.
    ASSERT_TRUE(run("b = createBitVectorMap('b') loadBitVectorMapNew(b, 8, 4, 3, true)"
                    " big = createBitVectorMap('big') loadBitVectorMapNew(big, 1024, 1024, 3, false)"
                    " before = setBitVectorMapParallelogram(big, 682.2, 170.2, 0.6, 0, 0, 0.6, 0, 3, 5)"
                    " wide = createBitVectorMap('wide') loadBitVectorMapNew(wide, 4, 4, 16, true)"));
    // The rows share `b` and run in order: the first need it filled, a later one clears it, and
    // the last counts on those zeros. Reads stop at the last channel, so from channel 4 of 16
    // there are 12 bits, 4095. From corner (4, 3) the vectors -3 and -2 reach back over columns
    // 1-3 and rows 1-2.
    const test::LuaCase cases[] = {
        {"every point of a filled map", "(function() for y = 0, 3 do for x = 0, 7 do"
                                        " if getBitVectorMapPoint(b, x, y, 0, 3) ~= 7 then return false end"
                                        " end end return true end)()"},
        {"x = width is outside", "getBitVectorMapPoint(b, 8, 0, 0, 3) == 0 and getBitVectorMapPoint(b, -1, 0, 0, 3) == 0"},
        {"the size and channels", "select(1, getBitVectorMapSize(b)) == 8 and select(2, getBitVectorMapSize(b)) == 4"
                                  " and getBitVectorMapNumChannels(b) == 3"},
        {"a texel across the first 64 KB page", "before == 0 and getBitVectorMapPoint(big, 682, 170, 0, 3) == 5"},
        {"a range past the channels is cut", "getBitVectorMapPoint(b, 0, 0, 2, 5) == 1 and"
                                             " getBitVectorMapPoint(b, 0, 0, 3, 1) == 0"},
        {"a count above the 16 channels reads them all", "getBitVectorMapPoint(wide, 1, 1, 0, 20) == 65535"
                                                          " and getBitVectorMapPoint(wide, 1, 1, 4, 40) == 4095"},
        {"a whole-map write of 0 returns every value before", "setBitVectorMapParallelogram(b, 0, 0, 8, 0, 0, 4, 0, 3, 0)"
                                                              " == 8 * 4 * 7 and getBitVectorMapPoint(b, 5, 2, 0, 3) == 0"},
        {"the opposite corner with negated vectors covers the same texels",
         "(function() setBitVectorMapParallelogram(b, 1, 1, 3, 0, 0, 2, 0, 3, 1)"
         " return getBitVectorMapParallelogram(b, 4, 3, -3, 0, 0, -2, 0, 3) =="
         " getBitVectorMapParallelogram(b, 1, 1, 3, 0, 0, 2, 0, 3) and"
         " getBitVectorMapParallelogram(b, 0, 0, 8, 0, 0, 4, 0, 3) == getBitVectorMapParallelogram(b, 1, 1, 3, 0, 0, 2, 0, 3)"
         " end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    // A modifier keeps the map it was made on; once the entity replaced it, it reads nothing.
    ASSERT_TRUE(run("m = DensityMapModifier:new(b, 0, 3) r1 = {m:executeGet()} loadBitVectorMapNew(b, 8, 4, 3, true)"));
    test::LogCapture log;
    ASSERT_TRUE(run("r2 = {m:executeGet()}"));
    // A modifier with no area set covers the whole map, so r1 counts 8 * 4 = 32 texels; after the
    // reload the same object counts 0.
    EXPECT_TRUE(isTrue("r1[3] == 32 and r2[1] == 0 and r2[2] == 0 and r2[3] == 0"));
    EXPECT_TRUE(has(log.errors, "DensityMapModifier: filter has NULL density map.\n"));
    EXPECT_TRUE(isTrue("DensityMapModifier:new(b):getNewTypeIndexMode() == 'update'"));
}

TEST_F(DensityMapScriptFunctionsTest, BitVectorFilesAgreeWithImageMagickAndReloadEqual)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    int status = 0;
    // The turned gradient is 8 wide and 16 high and its grey changes along x, so a loader that
    // swapped the axes or mirrored the columns would be noticed.
    test::runCommand("convert -size 16x8 gradient:black-white -rotate 90 -depth 8 -type Grayscale '" +
                         dir.file("grey.png") + "'",
                     &status);
    ASSERT_EQ(status, 0);
    const std::string text = test::runCommand("convert '" + dir.file("grey.png") + "' -depth 8 txt:-", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(run("g = createBitVectorMap('g') ok = loadBitVectorMapFromFile(g, DIR .. '/grey.png', 8)"));
    ASSERT_TRUE(isTrue("ok"));
    // Takes column, row and first component from lines such as `3,2: (146`. The header of the dump
    // starts with # and does not match.
    const std::regex pixel(R"(^(\d+),(\d+): \((\d+))");
    std::istringstream lines(text);
    std::string line;
    int compared = 0;
    std::string points = "true";
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, pixel))
            continue;
        points += " and getBitVectorMapPoint(g, " + m[1].str() + ", " + m[2].str() + ", 0, 8) == " + m[3].str();
        ++compared;
    }
    // If no line matched, `points` would still be plain `true` and pass, so the number of pixels
    // compared is checked as well.
    EXPECT_EQ(compared, 8 * 16);
    EXPECT_TRUE(isTrue(points));

    ASSERT_TRUE(run("saveBitVectorMapToFile(g, DIR .. '/copy.png') c = createBitVectorMap('c')"
                    " copied = loadBitVectorMapFromFile(c, DIR .. '/copy.brle', 8)"));
    EXPECT_TRUE(isTrue("copied"));
    EXPECT_TRUE(isTrue("(function() for y = 0, 15 do for x = 0, 7 do if getBitVectorMapPoint(c, x, y, 0, 8) ~="
                       " getBitVectorMapPoint(g, x, y, 0, 8) then return false end end end return"
                       " select(1, getBitVectorMapSize(c)) == 8 end)()"));
}

// Random maps and areas in the four rounding modes against a per-texel oracle: the texels of
// an aligned rectangle [x0, x1) x [y0, y1) are the columns floor(x0 + s) .. floor(x1 + e) and
// the rows likewise, s and e the mode's offsets, cut to the map.
TEST_F(DensityMapScriptFunctionsTest, ExecutesMatchAPerTexelOracleInEveryRoundingMode)
{
    std::mt19937 random(11);
    std::vector<uint32_t> ground(64 * 64);
    std::vector<uint32_t> heaps(64 * 64);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        ground[i] = random() & 0xFF;
        heaps[i] = random() & 0xF;
        ChunkedBitSquare::writeValue(field->groundMap->getStore(), i % 64, i / 64, 0, 8, ground[i]);
        ChunkedBitSquare::writeValue(field->heapsMap->getStore(), i % 64, i / 64, 0, 4, heaps[i]);
    }
    struct Mode
    {
        const char* layer;
        const char* word;
        float start;
        float end;
    };
    const Mode modes[] = {{"ground", "conservative", 0.0f, 0.0f},
                          {"ground", "nearest", 0.5f, -0.5f},
                          {"ground", "nearest-expand", -0.5f, 0.5f},
                          {"heaps", nullptr, 0.5f, 0.5f}};
    // Starts range from 8 texels before the map to 8 past it, so areas can be cut at an edge or
    // lie wholly outside, where the three counts must be 0.
    std::uniform_real_distribution<float> coordinate(-8.0f, 72.0f);
    std::uniform_real_distribution<float> extent(0.0f, 20.0f);
    for (const Mode& mode : modes) {
        ASSERT_TRUE(run(std::string("m = DensityMapModifier:new(") + mode.layer + ", 0, 3)" +
                        (mode.word != nullptr ? std::string(" m:setPolygonRoundingMode('") + mode.word + "')" : "") +
                        " f = DensityMapFilter:new(m) f:setValueCompareParams('between', 2, 6)"));
        const bool typed = mode.word != nullptr;
        for (int round = 0; round < 40; ++round) {
            const float x0 = coordinate(random);
            const float y0 = coordinate(random);
            const float w = extent(random);
            const float h = extent(random);
            const auto clampTo = [](float v) { return std::min(std::max(int32_t(std::floor(v)), 0), 64); };
            const int32_t c0 = clampTo(x0 + mode.start);
            // The end is one past the last covered column. With x0 = 10.7 and w = 3.6 the right
            // edge is 14.3: conservative covers 10-14, nearest 11-13, nearest-expand 10-14 and the
            // mode of the heaps 11-14.
            const int32_t c1 = clampTo(std::floor(x0 + w + mode.end) + 1.0f);
            const int32_t r0 = clampTo(y0 + mode.start);
            const int32_t r1 = clampTo(std::floor(y0 + h + mode.end) + 1.0f);
            uint32_t sum = 0, passed = 0, pixels = 0;
            for (int32_t r = r0; r < r1; ++r) {
                for (int32_t c = c0; c < c1; ++c) {
                    // Counted before the tests, because the third result is the size of the area
                    // whether its texels pass or not.
                    ++pixels;
                    const uint32_t texel = typed ? ground[size_t(r) * 64 + size_t(c)] : heaps[size_t(r) * 64 + size_t(c)];
                    // The modifier covers the layer's channels 0-2, which for ground sit above the
                    // two type bits. Texel 37 is type 1 with (37 >> 2) & 7 = 1, although its full
                    // value is 9: the upper three bits must not count.
                    const uint32_t v = typed ? (texel >> 2) & 7 : texel & 7;
                    if ((!typed || (texel & 3) == 1) && v >= 2 && v <= 6) {
                        sum += v;
                        ++passed;
                    }
                }
            }
            char call[256];
            // Nine significant digits carry a float through text unchanged, so Lua gets the
            // oracle's exact corner and extents. With fewer, an edge close to a texel border could
            // fall on the other side.
            std::snprintf(call, sizeof(call),
                          "(function() m:setParallelogramDensityMapCoords(%.9g, %.9g, %.9g, 0, 0, %.9g)"
                          " local s, p, n = m:executeGet(f) return s == %u and p == %u and n == %u end)()",
                          x0, y0, w, h, sum, passed, pixels);
            EXPECT_TRUE(isTrue(call)) << mode.layer << " " << (mode.word ? mode.word : "vertex") << ": " << call;
        }
    }
}
} // namespace
