/*
 * Drives BaseTerrain through real image and cache files: height map loading, data ownership,
 * sampling, normal map refresh, layers, weight maps and saving. A fixture gives each test a served
 * folder; a test writes samples or has ImageMagick make an image there, loads it into a terrain
 * and compares the result with values from an independent source. Those sources are the raw
 * samples, ImageMagick's own decoding, glm's ray test or a second terrain built from scratch.
 * Captured log lines are compared as exact text, since the wording is part of what is tested. Most
 * tests load samples first, then apply the height map, and only then query maps or save them.
 */
#include "engine/terrain/BaseTerrain.h"

#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/ShortFileLoader.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <limits>
#include <random>

using terraintest::loadSamples;

namespace
{
class BaseTerrainTest : public ::testing::Test
{
protected:
    // The tests run convert, identify and stream as separate commands, so one absent tool is
    // enough for the tests that ask here to skip.
    bool haveMagick()
    {
        return test::haveTool("convert") && test::haveTool("identify") && test::haveTool("stream");
    }
    // Runs convert inside the served folder, so `name` is relative there while the returned path
    // is the full one a loader needs. The arguments go to the shell as they stand, so a caller
    // must quote what the shell would otherwise interpret, as the gray(100) colour below does.
    std::string make(const std::string& name, const std::string& args)
    {
        test::runCommand("cd '" + m_folder.base() + "' && convert " + args + " " + name);
        return m_folder.file(name);
    }

    // base() is the directory the shell commands enter and file() gives the path passed to the
    // terrain. gtest builds a new fixture object for every test, so this member is not shared
    // between them.
    test::ServedFolder m_folder;
};

// One terrain object takes the loads in turn, so each successful load must also replace the
// samples and the size left by the one before.
TEST_F(BaseTerrainTest, LoadsImagesOfEachLayout)
{
    if (!haveMagick())
        GTEST_SKIP() << "no ImageMagick";
    // 2^n + 0: the extra row and column repeat the last ones; the corner is the floored mean.
    const std::string pow2 = make("p.png", "-seed 7 -size 1024x1024 plasma:fractal -colorspace gray -depth 16 "
                                           "-define png:color-type=0");
    // The expected samples come from ImageMagick's decoding of the same file, so a mistake in the
    // engine's own PNG reading cannot cancel itself out. The size is asserted next because the
    // loops index this vector without a bounds check.
    const std::vector<uint16_t> ref = terraintest::magickSamples16(pow2);
    ASSERT_EQ(ref.size(), 1024u * 1024u);
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(pow2.c_str()));
    ASSERT_EQ(terrain.getHeightMapSize(), 1025u);
    // One flag gathers about a million comparisons, so a mismatch gives a single failure instead
    // of one per sample. Once it is false, the && also stops further sample reads.
    bool same = true;
    for (uint32_t r = 0; r < 1024; ++r)
        for (uint32_t c = 0; c < 1024; ++c)
            same = same && terrain.getHeightSample(c, r) == ref[c + r * 1024];
    // The index stops at 1023 and leaves out the corner (1024, 1024), which belongs to both the
    // extra row and the extra column and follows its own rule.
    for (uint32_t i = 0; i < 1024; ++i) {
        same = same && terrain.getHeightSample(i, 1024) == terrain.getHeightSample(i, 1023);
        same = same && terrain.getHeightSample(1024, i) == terrain.getHeightSample(1023, i);
    }
    EXPECT_TRUE(same);
    // Both neighbours are themselves copies of sample (1023, 1023), so the mean comes out as that
    // same value. The integer division drops a half: 5 and 8 would give 6.
    EXPECT_EQ(terrain.getHeightSample(1024, 1024),
              (uint32_t(terrain.getHeightSample(1023, 1024)) + terrain.getHeightSample(1024, 1023)) / 2);

    // 2^n + 1 stays as it is.
    const std::string odd = make("o.png", "-seed 3 -size 1025x1025 plasma:fractal -colorspace gray -depth 16 "
                                          "-define png:color-type=0");
    const std::vector<uint16_t> oddRef = terraintest::magickSamples16(odd);
    ASSERT_TRUE(terrain.loadHeightMap(odd.c_str()));
    ASSERT_EQ(terrain.getHeightMapSize(), 1025u);
    same = true;
    for (uint32_t r = 0; r < 1025; ++r)
        for (uint32_t c = 0; c < 1025; ++c)
            same = same && terrain.getHeightSample(c, r) == oddRef[c + r * 1025];
    EXPECT_TRUE(same);

    // 8-bit grey: the byte values, not rescaled.
    const std::string grey = make("g.png", "-size 17x17 gradient:black-white -depth 8 -define png:color-type=0");
    // The gray: output is one byte per pixel in row order without a header, so pixel (3, 8) of the
    // 17-wide image lies at byte 3 + 8 x 17 = 139.
    const std::string greyRaw = test::runCommand("convert '" + grey + "' -depth 8 gray:-");
    ASSERT_TRUE(terrain.loadHeightMap(grey.c_str()));
    ASSERT_EQ(terrain.getHeightMapSize(), 17u);
    // A plain char may be signed, so without the cast a byte above 127 would compare as a negative
    // number.
    EXPECT_EQ(terrain.getHeightSample(0, 0), uint8_t(greyRaw[0]));
    // The gradient runs from black at the top to white at the bottom, so any column of row 16 is
    // white. The sample must be 255 and not 65535, which shows that bytes are not stretched to 16
    // bits.
    EXPECT_EQ(terrain.getHeightSample(5, 16), 255u);
    EXPECT_EQ(terrain.getHeightSample(3, 8), uint8_t(greyRaw[3 + 8 * 17]));

    // 8-bit RGB: red x 256 + green.
    const std::string rgb = make("c.png", "-seed 5 -size 16x16 plasma: -depth 8 -define png:color-type=2");
    const std::string rgbRaw = test::runCommand("convert '" + rgb + "' -depth 8 rgb:-");
    ASSERT_EQ(rgbRaw.size(), 16u * 16u * 3u);
    ASSERT_TRUE(terrain.loadHeightMap(rgb.c_str()));
    ASSERT_EQ(terrain.getHeightMapSize(), 17u);
    same = true;
    // Pixel p lies at column p % 16, row p / 16, with its three bytes from 3 x p. For p = 35 that
    // is sample (3, 2), made of bytes 105 and 106; the blue byte 107 has no part in the expected
    // value. The extra row and column of the 17 x 17 grid are not read here.
    for (uint32_t p = 0; p < 256; ++p)
        same = same && terrain.getHeightSample(p % 16, p / 16) ==
                           uint8_t(rgbRaw[3 * p]) * 256 + uint8_t(rgbRaw[3 * p + 1]);
    EXPECT_TRUE(same);

    // Refusals: each with its line, and no samples left.
    const struct
    {
        // The path serves both as the file to load and as the text expected in the logged line.
        std::string path;
        // A printf pattern whose single %s takes the path.
        const char* format;
    } refused[] = {
        {make("n.png", "-size 1000x1000 xc:gray -depth 8 -define png:color-type=0"),
         "Error: Height map '%s'  width must either be n^2 or n^2+1.\n"},
        {make("r.png", "-size 1024x512 xc:gray -depth 8 -define png:color-type=0"),
         "Error: Height map '%s'  width and height must be equal.\n"},
        {m_folder.file("missing.png"), "Error: Failed to load height map '%s'.\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        // A good map is loaded before every refusal. Otherwise the terrain would already be empty
        // after the first round, and the checks for size 0 and null heights would prove nothing.
        ASSERT_TRUE(terrain.loadHeightMap(grey.c_str()));
        test::LogCapture log;
        EXPECT_FALSE(terrain.loadHeightMap(c.path.c_str()));
        char line[1024];
        std::snprintf(line, sizeof(line), c.format, c.path.c_str());
        // Only the last error is compared, so other errors logged before it do not matter. The
        // list is checked first because back() on an empty one is undefined.
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), line);
        EXPECT_EQ(terrain.getHeightMapSize(), 0u);
        EXPECT_EQ(terrain.getHeights(), nullptr);
    }
}

// An owner that counts the calls and frees nothing. The arrays therefore outlive the terrain, and
// the test can still read them and must delete them itself.
class RecordingOwner : public BaseTerrain::HeightmapDataOwner
{
public:
    explicit RecordingOwner(const uint16_t* held) : heldArray(held) {}
    void releaseData() override { ++releases; }
    const uint16_t* heldArray;
    int releases = 0;
};

TEST_F(BaseTerrainTest, FilesAndDataOwner)
{
    const std::vector<uint16_t> samples = terraintest::randomSamples(17, 1);
    ASSERT_TRUE(terraintest::writeSamples(m_folder.file("a.png"), samples, 17));
    BaseTerrain terrain;
    // With neither path given there is nothing to load and the call fails. With only the second
    // one given, that file alone supplies the map.
    EXPECT_FALSE(terrain.loadHeightMapFiles(nullptr, nullptr));
    EXPECT_TRUE(terrain.loadHeightMapFiles(nullptr, m_folder.file("a.png").c_str()));
    EXPECT_EQ(terrain.getHeightMapSize(), 17u);
    {
        // Both named, the copy missing: the first loaded, and yet nothing is left.
        test::LogCapture log;
        EXPECT_FALSE(terrain.loadHeightMapFiles(m_folder.file("a.png").c_str(), m_folder.file("b.png").c_str()));
        EXPECT_EQ(terrain.getHeightMapSize(), 0u);
        EXPECT_EQ(terrain.getHeights(), nullptr);
    }

    // The owner is told at the next load and at destruction; the terrain frees nothing it held.
    auto owned = std::make_unique<BaseTerrain>();
    ASSERT_TRUE(owned->loadHeightMap(m_folder.file("a.png").c_str()));
    // The pointer is kept because the terrain drops it at the next load, after which the test is
    // the only holder of this array.
    uint16_t* first = owned->getHeights();
    RecordingOwner firstOwner(first);
    owned->setHeightmapDataOwner(&firstOwner);
    ASSERT_TRUE(owned->loadHeightMap(m_folder.file("a.png").c_str()));
    EXPECT_EQ(firstOwner.releases, 1);
    // The owner must be forgotten once it has been told. If it stayed set, the next load or the
    // destructor would release it a second time, for an array that is no longer the terrain's.
    EXPECT_EQ(owned->getHeightmapDataOwner(), nullptr);
    uint16_t* second = owned->getHeights();
    RecordingOwner secondOwner(second);
    owned->setHeightmapDataOwner(&secondOwner);
    // The released array is still whole (ASan would report a freed one).
    EXPECT_EQ(first[3], samples[3]);
    // Destroying the terrain is the second occasion for a release, which is why it is held by a
    // unique_ptr and can be ended before the checks.
    owned.reset();
    EXPECT_EQ(secondOwner.releases, 1);
    EXPECT_EQ(second[5], samples[5]);
    // Neither the terrain nor the recording owner freed these, so the test does, with the array
    // form of delete.
    delete[] first;
    delete[] second;
}

TEST_F(BaseTerrainTest, SamplingAndInterpolation)
{
    const uint32_t side = 33;
    const std::vector<uint16_t> samples = terraintest::randomSamples(side, 2);
    BaseTerrain terrain;
    terrain.setHeightScale(100.0f);
    // The lookups below take positions counted in samples, so this spacing does not enter the
    // heights. It shows only in the normals, whose y is 6 x 2 = 12.
    terrain.setUnitsPerPixel(2.0f);
    ASSERT_TRUE(loadSamples(terrain, m_folder, samples, side));
    // Height of one stored step: the full range 65535 stands for the height scale of 100, about
    // 0.0015 per step.
    const float unit = 100.0f / 65535.0f;
    // Reads the vector written to the file and not the terrain, so the expected values do not
    // depend on the code under test.
    const auto s = [&](uint32_t c, uint32_t r) { return float(samples[c + r * side]); };

    // The last sample at 32 is still inside the grid. Anything beyond it, below zero or not a
    // number gives height 0.
    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(32.0f, 32.0f), s(32, 32) * unit);
    EXPECT_EQ(terrain.getInterpolatedHeight(32.001f, 10.0f), 0.0f);
    EXPECT_EQ(terrain.getInterpolatedHeight(10.0f, -0.001f), 0.0f);
    EXPECT_EQ(terrain.getInterpolatedHeight(std::nanf(""), 1.0f), 0.0f);
    // A cell centre takes the lower triangle: the mean of (c1, r0) and (c0, r1).
    EXPECT_FLOAT_EQ(terrain.getInterpolatedHeight(4.5f, 7.5f), (s(5, 7) + s(4, 8)) * 0.5f * unit);
    // fx + fz = 1 is the lower triangle too; just above it the upper one.
    EXPECT_NEAR(terrain.getInterpolatedHeight(4.25f, 7.75f), (0.25f * s(5, 7) + 0.75f * s(4, 8)) * unit, 1e-4);
    // Here fx = 0.75 and fz = 0.5 add up to 1.25, so the upper triangle is used. Its weights are 1
    // - fz = 0.5 for (5, 7), 1 - fx = 0.25 for (4, 8) and fx + fz - 1 = 0.25 for (5, 8).
    EXPECT_NEAR(terrain.getInterpolatedHeight(4.75f, 7.5f),
                (0.5f * s(5, 7) + 0.25f * s(4, 8) + 0.25f * s(5, 8)) * unit, 1e-4);

    float n[3];
    // Outside the grid the answer is a plain unit vector pointing up, while inside it the vector
    // is left unnormalised.
    terrain.getInterpolatedNormal(n, -1.0f, 3.0f);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 1.0f);
    EXPECT_EQ(n[2], 0.0f);

    // The sample normal by its definition: the six triangles' neighbours, clamped at the border.
    float m[3];
    terrain.computeSampleNormal(0, 0, m);
    // At sample (0, 0) the left and upper neighbours clamp onto the sample itself and give 0. The
    // upper right one becomes (1, 0) and the lower left one (0, 1), so ru equals r and ld equals
    // d. The sums below then shrink to -3r for x and -3d for z.
    const float l = 0, r = s(1, 0) - s(0, 0), u = 0, d = s(0, 1) - s(0, 0), ru = s(1, 0) - s(0, 0), ld = d;
    EXPECT_NEAR(m[0], unit * (2 * l + ld - d + u - ru - 2 * r), 1e-4);
    EXPECT_FLOAT_EQ(m[1], 12.0f);
    EXPECT_NEAR(m[2], unit * (2 * u + l - ld + ru - r - 2 * d), 1e-4);

    // Stores clamp as a float before the conversion.
    const struct
    {
        // With a scale of 100, a height of 50 is 32767.5 steps and is cut down to 32767. A height
        // of 200 stops at 65535, while negative values and NaN become 0. The 50 must stay last,
        // because the read-back after the loop expects its sample.
        float height;
        uint16_t stored;
    } stores[] = {{-5.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {200.0f, 65535}, {50.0f, 32767}};
    for (const auto& c : stores) {
        terrain.setHeightAtSample(3, 4, c.height);
        EXPECT_EQ(terrain.getHeightSample(3, 4), c.stored) << c.height;
    }
    EXPECT_FLOAT_EQ(terrain.getHeightAtSample(3, 4), 32767 * unit);

    // Flat ground: y is 6 x unitsPerPixel and nothing else.
    BaseTerrain flat;
    flat.setUnitsPerPixel(1.6f);
    // A separate file name keeps these samples apart from those loaded into the first terrain.
    ASSERT_TRUE(loadSamples(flat, m_folder, std::vector<uint16_t>(side * side, 4000), side, "flat.png"));
    flat.getInterpolatedNormal(n, 10.3f, 20.9f);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 6.0f * 1.6f);
    EXPECT_EQ(n[2], 0.0f);
}

// Compares the height lookup with an independent one: a vertical ray shot down at the cell
// triangle that should lie under the point.
TEST_F(BaseTerrainTest, HeightMatchesGlmRayHitOnTheCellTriangle)
{
    const uint32_t side = 65;
    const std::vector<uint16_t> samples = terraintest::randomSamples(side, 3);
    BaseTerrain terrain;
    terrain.setHeightScale(250.0f);
    ASSERT_TRUE(loadSamples(terrain, m_folder, samples, side));
    // Corners use sample positions for x and z and real heights for y, the same mixed space in
    // which getInterpolatedHeight takes its arguments.
    const auto corner = [&](uint32_t c, uint32_t r) {
        return glm::vec3(float(c), terrain.getHeightAtSample(c, r), float(r));
    };
    std::mt19937 rng(11);
    // The range ends just under 64, so the cell index is at most 63 and the corners at c + 1 and r
    // + 1 stay on the grid.
    std::uniform_real_distribution<float> along(0.0f, float(side - 1) - 1e-3f);
    for (int i = 0; i < 2000; ++i) {
        const float x = along(rng), z = along(rng);
        const uint32_t c = uint32_t(x), r = uint32_t(z);
        // A point exactly on the diagonal counts as lower, matching the rule checked in the
        // interpolation test.
        const bool upper = (x - c) + (z - r) > 1.0f;
        const glm::vec3 a = upper ? corner(c + 1, r) : corner(c, r);
        const glm::vec3 b = corner(c + 1, upper ? r + 1 : r);
        // The corner (c, r + 1) belongs to both triangles, so it needs no choice. The lower one is
        // completed by (c, r) and (c + 1, r), the upper one by (c + 1, r) and (c + 1, r + 1).
        const glm::vec3 e = corner(c, r + 1);
        // Just above the highest sample, so that float distances keep their precision.
        const glm::vec3 origin(x, 251.0f, z);
        glm::vec2 bary;
        float distance = 0.0f;
        ASSERT_TRUE(glm::intersectRayTriangle(origin, glm::vec3(0, -1, 0), a, b, e, bary, distance)) << x << " " << z;
        // The ray direction has length 1, so the hit distance is a height difference, and the
        // start height minus it is the surface height.
        EXPECT_NEAR(251.0f - distance, terrain.getInterpolatedHeight(x, z), 1e-4) << x << " " << z;
    }
}

TEST_F(BaseTerrainTest, EditsRefreshTheNormalMapAroundThem)
{
    const uint32_t side = 33;
    BaseTerrain terrain;
    ASSERT_TRUE(loadSamples(terrain, m_folder, std::vector<uint16_t>(side * side, 1000), side));
    ASSERT_TRUE(terrain.applyHeightMap(true, false));
    EXPECT_FLOAT_EQ(terrain.getHalfHeightMapSize(), 16.0f);
    // The pointer is kept across the edits below, so the later checks also rely on the region
    // update writing into this same buffer.
    const uint8_t* map = terrain.getLodNormalMap();
    ASSERT_NE(map, nullptr);
    // 33 samples a side give 32 x 32 texels, and each takes two bytes, 2048 in total.
    ASSERT_EQ(terrain.getLodNormalMapBytes(), 32u * 32u * 2u);
    bool flat = true;
    for (uint32_t i = 0; i < 32 * 32 * 2; ++i)
        flat = flat && map[i] == 127;
    EXPECT_TRUE(flat);
    EXPECT_FALSE(terrain.isLodNormalMapDirty());

    // Raise a hill over (0..5)^2 and refresh (0, 0, 1, 1) only: texels 0..2 each way follow.
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 6; ++c)
            terrain.setHeightAtSample(c, r, float(c * 7 + r * 3) * 2000.0f * terrain.getHeightUnit());
    // A second terrain builds its whole map from the raised heights. Its texels are what the
    // partial refresh has to reproduce.
    BaseTerrain reference;
    {
        // The raised heights are read back from the edited terrain and not worked out again, so
        // clamping carries over. At (5, 0) the request is 35 x 2000 = 70000 steps, which is stored
        // as 65535.
        std::vector<uint16_t> raised(side * side, 1000);
        for (uint32_t r = 0; r < 6; ++r)
            for (uint32_t c = 0; c < 6; ++c)
                raised[c + r * side] = terrain.getHeightSample(c, r);
        ASSERT_TRUE(loadSamples(reference, m_folder, raised, side, "raised.png"));
        ASSERT_TRUE(reference.applyHeightMap(true, false));
    }
    terrain.updateHeightRegion(0, 0, 1, 1);
    EXPECT_TRUE(terrain.isLodNormalMapDirty());
    // The loop looks past the refreshed texels on purpose. Those at 3 and 4 must still hold the
    // level value 127 although the heights under them have changed, which shows how far the update
    // reaches.
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
            const uint32_t t = 2 * (c + r * 32);
            if (c <= 2 && r <= 2) {
                EXPECT_EQ(map[t], reference.getLodNormalMap()[t]) << c << "," << r;
                EXPECT_EQ(map[t + 1], reference.getLodNormalMap()[t + 1]) << c << "," << r;
            } else {
                EXPECT_EQ(map[t], 127) << c << "," << r;
                EXPECT_EQ(map[t + 1], 127) << c << "," << r;
            }
        }
    // Byte 6 belongs to texel (3, 0). A full build changes it, so the 127 found there above comes
    // from the limit of the refresh and not from level ground.
    EXPECT_NE(reference.getLodNormalMap()[2 * 3], 127);
    // Without the height-map texture there is no block grid, so edits mark none.
    EXPECT_EQ(terrain.getHeightBlocksPerSide(), 0u);
    EXPECT_EQ(terrain.getDirtyBlockCount(), 0u);
    // Far outside and negative rectangles touch nothing and do not crash.
    terrain.updateHeightRegion(-100, -100, 10, 10);
    // The start lies one below INT32_MAX, so adding the extent of 5 in 32 bits would overflow.
    terrain.updateHeightRegion(INT32_MAX - 1, 0, 5, 5);
}

TEST_F(BaseTerrainTest, LayersAndCombinedLayers)
{
    BaseTerrain terrain;
    terrain.setUnitsPerPixel(1.6f);
    ASSERT_TRUE(loadSamples(terrain, m_folder, std::vector<uint16_t>(1025 * 1025, 0), 1025));
    HardwareScalability& profile = HardwareScalability::getCurrent();
    // The profile is shared with other code in the process, so the setting is remembered here and
    // put back after the loop.
    const bool normalMapping = profile.settings.hasTerrainNormalMapping;
    profile.setHasTerrainNormalMapping(true);
    const std::string distance = m_folder.file("distance.png");
    // A real 4 x 4 image, so the cases that name it can load a distance image while the missing
    // path cannot.
    ASSERT_TRUE(terraintest::writeSamples(distance, std::vector<uint16_t>(16, 0), 4));
    const std::string missing = m_folder.file("nothing.png");
    const struct
    {
        const char* detail;
        const char* normal;
        const char* distance;
        // The expected return value. It is independent of the logged line: an unreadable distance
        // image is reported, yet the layer is accepted.
        bool ok;
        // The last error expected; an empty string means that no error may be logged.
        std::string line;
    } cases[] = {
        {"d.png", "n.png", distance.c_str(), true, ""},
        {nullptr, "n.png", distance.c_str(), false, "Error: Terrain layer texture not set.\n"},
        {"d.png", nullptr, distance.c_str(), false, "Error: Terrain layer normal map not set.\n"},
        {"d.png", "n.png", missing.c_str(), true, "Error: Failed to load terrain distance texture '" + missing + "'.\n"},
        // A layer without a distance map is valid and nothing to report.
        {"d.png", "n.png", "", true, ""},
        {"d.png", "n.png", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(terrain.addLayer("grass", c.detail, c.normal, "w.png", c.distance, {1.0f, 2.0f}, 3, 8.0f, 0.5f,
                                   0.25f),
                  c.ok);
        if (c.line.empty())
            EXPECT_TRUE(log.errors.empty());
        else
            EXPECT_EQ(log.errors.back(), c.line);
    }
    profile.setHasTerrainNormalMapping(normalMapping);
    // Two of the six calls returned false, yet there are six layers. A refused layer is still
    // appended, so layer indices keep matching the order of the calls.
    ASSERT_EQ(terrain.getLayers().size(), 6u);
    EXPECT_EQ(terrain.getLayers()[4].distanceImage, nullptr);
    EXPECT_EQ(terrain.getLayers()[5].distanceImage, nullptr);
    // A null path is stored as an empty string, as the detail path of layer 1 also shows below.
    EXPECT_EQ(terrain.getLayers()[5].distanceMapPath, "");
    const BaseTerrain::Layer& first = terrain.getLayers()[0];
    // The terrain is 1024 x 1.6 = 1638.4 units wide, and divided by the 8 passed to addLayer that
    // makes 204.8.
    EXPECT_FLOAT_EQ(first.uvScale, 204.8f);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(terrain.getLayers()[3].index, 3);
    EXPECT_NE(first.distanceImage, nullptr);
    EXPECT_EQ(terrain.getLayers()[3].distanceImage, nullptr);
    EXPECT_EQ(terrain.getLayers()[1].detailMapPath, "");
    EXPECT_STREQ(terrain.getLayerName(2), "grass");
    EXPECT_EQ(first.priority, 3);
    EXPECT_EQ(first.attributes, (std::vector<float>{1.0f, 2.0f}));

    // Five entries, one more than a combined layer accepts. The later calls use parts of the same
    // array.
    const uint32_t indices[5] = {0, 1, 2, 3, 1};
    {
        test::LogCapture log;
        EXPECT_FALSE(terrain.addCombinedLayer("mix", 5, indices, 1.0f));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error: Combined layer mix has too many layers. Maximum supported is 4.\n");
        EXPECT_TRUE(terrain.getCombinedLayers().empty());
    }
    EXPECT_TRUE(terrain.addCombinedLayer("mix", 4, indices, 2.0f));
    ASSERT_EQ(terrain.getCombinedLayers().size(), 1u);
    EXPECT_EQ(terrain.getCombinedLayers()[0].layerIndices[3], 3u);
    EXPECT_TRUE(terrain.addCombinedLayer("pair", 2, indices + 2, 1.0f));
    // Only two indices were announced. The array holds a 1 in the third place, so the 0 in slot 2
    // shows that nothing past the count was taken.
    EXPECT_EQ(terrain.getCombinedLayers()[1].layerIndices[2], 0u);

    std::unique_ptr<float[]> depth(new float[4]{1, 2, 3, 4});
    std::unique_ptr<float[]> sharp(new float[4]{5, 6, 7, 8});
    // Both tables are 2 x 2 and pass to the terrain by move, so the test must not touch them
    // afterwards. Entry [1 + 1 * 2] is the last of the four, 8.
    terrain.setLayerPairParameters(2, std::move(depth), std::move(sharp), 0.5f, 0.75f);
    EXPECT_EQ(terrain.getLayerPairCount(), 2u);
    EXPECT_EQ(terrain.getLayerPairSharpness()[1 + 1 * 2], 8.0f);
    EXPECT_EQ(terrain.getDefaultDepthScale(), 0.5f);
}

TEST_F(BaseTerrainTest, AttributesAtWeightMapPositions)
{
    if (!haveMagick())
        GTEST_SKIP() << "no ImageMagick";
    BaseTerrain terrain;
    ASSERT_TRUE(loadSamples(terrain, m_folder, std::vector<uint16_t>(17 * 17, 0), 17));
    // Layer 0 everywhere at 100, layer 1 only in the right half at 200.
    make("w0.png", "-size 16x16 xc:'gray(100)' -depth 8 -define png:color-type=0");
    // The rectangle covers columns 8 to 15. There layer 1 with 200 outweighs layer 0 with 100, so
    // the right half reads as layer 1 and the left half as layer 0.
    make("w1.png", "-size 16x16 xc:black -fill 'gray(200)' -draw 'rectangle 8,0 15,15' -depth 8 "
                   "-define png:color-type=0");
    terrain.addLayer("a", "d", "n", m_folder.file("w0.png").c_str(), "", {1, 2, 3}, 0, 1, 0, 0.5f);
    terrain.addLayer("b", "d", "n", m_folder.file("w1.png").c_str(), "", {9}, 0, 1, 0, 0.5f);
    // Both layers are in place before the map is applied. The weight map then has one texel per
    // cell, 17 - 1 = 16 a side.
    ASSERT_TRUE(terrain.applyHeightMap(false, false));
    ASSERT_EQ(terrain.getWeightMapSize(), 16u);
    float out[5];
    // Layer 0 has three attributes and five are asked for, so the rest of the output is filled
    // with zeros.
    terrain.getAttributesAtWeightMapPos(2, 3, out, 5);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{1, 2, 3, 0, 0}));
    // Positions are clamped to the map: (100, -4) becomes (15, 0) in the right half, and (-100,
    // 40) becomes (0, 15) in the left one. The second query asks for two values and gets only the
    // first two of three.
    terrain.getAttributesAtWeightMapPos(100, -4, out, 5);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{9, 0, 0, 0, 0}));
    terrain.getAttributesAtWeightMapPos(-100, 40, out, 2);
    EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{1, 2}));
    // A texel naming no layer gives zeros.
    const uint8_t seven = 7;
    terrain.writeLayerIndices(0, 0, 1, 1, &seven);
    terrain.getAttributesAtWeightMapPos(0, 0, out, 3);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 0}));

    float mask[4];
    // The 2 x 2 block starts at column 7, the last one of layer 0, so both rows read 0 and then 1.
    terrain.getLayerAtWeightMapPos(1, 7, 0, 2, 2, mask);
    EXPECT_EQ(std::vector<float>(mask, mask + 4), (std::vector<float>{0, 1, 0, 1}));
    // A weight of 0 leaves the first texel with layer 0, while 0.5 is enough to give the second
    // one to layer 1. The temporary vector lives until the call has returned, so its data pointer
    // is valid there.
    EXPECT_TRUE(terrain.setLayerAtWeightMapPos(1, 0, 5, 2, 1, std::vector<float>{0.0f, 0.5f}.data()));
    uint8_t layers[2];
    terrain.readLayerIndices(0, 5, 2, 1, layers);
    EXPECT_EQ(layers[0], 0);
    EXPECT_EQ(layers[1], 1);
}

using test::ShortFileLoader;

TEST_F(BaseTerrainTest, NormalCache)
{
    const uint32_t side = 17;
    BaseTerrain terrain;
    ASSERT_TRUE(loadSamples(terrain, m_folder, terraintest::randomSamples(side, 4), side));
    ASSERT_TRUE(terrain.applyHeightMap(true, false));
    // The bytes are copied out because the loads below replace or drop the terrain's own buffer.
    const std::string built(reinterpret_cast<const char*>(terrain.getLodNormalMap()), 16 * 16 * 2);
    const std::string cache = m_folder.file("t.nmap.cache");
    ASSERT_TRUE(terrain.saveLodNormalMap(cache.c_str()));
    // The cache is the bare texels without a header, 16 x 16 x 2 = 512 bytes, so its length is the
    // one thing that can be checked against the terrain.
    EXPECT_EQ(test::readFile(cache), built);
    {
        test::LogCapture log;
        ASSERT_TRUE(terrain.loadLodNormalMap(cache.c_str()));
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(terrain.getLodNormalMap()), built.size()), built);
    }
    {
        // None found: silent.
        test::LogCapture log;
        EXPECT_FALSE(terrain.loadLodNormalMap(m_folder.file("none.nmap.cache").c_str()));
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty());
    }
    {
        // One byte too long: refused, and the terrain builds a correct map in its place.
        test::writeFile(cache, built + "x");
        test::LogCapture log;
        EXPECT_FALSE(terrain.loadLodNormalMap(cache.c_str()));
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: Terrain normal chache '" + cache + "' has wrong size.\n");
        // A refused cache leaves no map at all, not the one held before, so applying the height
        // map has to build it anew.
        EXPECT_EQ(terrain.getLodNormalMap(), nullptr);
        ASSERT_TRUE(terrain.applyHeightMap(true, false));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(terrain.getLodNormalMap()), built.size()), built);
    }
    {
        // The size is right but the bytes stop short.
        ShortFileLoader loader("short.nmap.cache", built.substr(0, 100), int64_t(built.size()));
        FileManager::getInstance().addLoader(&loader);
        test::LogCapture log;
        // An EXPECT and not an ASSERT: leaving the test here would skip the removal below, and the
        // file manager would keep a pointer to a loader that no longer exists.
        EXPECT_FALSE(terrain.loadLodNormalMap("short.nmap.cache"));
        FileManager::getInstance().removeLoader(&loader);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Error: Failed to read terrain normal cache 'short.nmap.cache'.\n");
    }
}

TEST_F(BaseTerrainTest, SavedMapReadsBackInImageMagick)
{
    if (!haveMagick())
        GTEST_SKIP() << "no ImageMagick";
    const std::string source = make("h.png", "-seed 9 -size 1024x1024 plasma:fractal -colorspace gray -depth 16 "
                                             "-define png:color-type=0");
    BaseTerrain terrain;
    ASSERT_TRUE(terrain.loadHeightMap(source.c_str()));
    const std::string saved = m_folder.file("saved.heightmap.png");
    ASSERT_TRUE(terrain.saveHeightMap(saved.c_str()));
    EXPECT_FALSE(std::filesystem::exists(saved + ".tmp"));
    // The grid is saved as it stands in memory, with the extra row and column, so the 1024 image
    // comes back as 1025 wide.
    EXPECT_EQ(test::runCommand("identify -format '%w %h %z %[channels]' '" + saved + "'"), "1025 1025 16 gray");
    const std::string raw = test::runCommand("stream -map i -storage-type short '" + saved + "' -");
    ASSERT_EQ(raw.size(), 1025u * 1025u * 2u);
    EXPECT_EQ(std::memcmp(raw.data(), terrain.getHeights(), raw.size()), 0);

    // A null path writes to the file the samples came from; it loads to the same grid.
    terrain.setHeightAtSample(0, 0, 0.5f);
    ASSERT_TRUE(terrain.saveHeightMap(nullptr));
    BaseTerrain again;
    ASSERT_TRUE(again.loadHeightMap(source.c_str()));
    EXPECT_EQ(again.getHeightMapSize(), 1025u);
    EXPECT_EQ(std::memcmp(again.getHeights(), terrain.getHeights(), raw.size()), 0);
}

// `success` starts as true, so a false found later must have come from the callback.
struct CallbackRecord
{
    int calls = 0;
    bool success = true;
};

// The save interface takes a plain function and an untyped pointer, so the record travels through
// `userData` and must be a CallbackRecord.
void recordCallback(void* userData, bool success)
{
    auto* record = static_cast<CallbackRecord*>(userData);
    ++record->calls;
    record->success = success;
}

// Preparing a save takes a copy of the samples at that moment, and while one is pending a second
// request is ignored. The target therefore stays first.png, and sample (1, 1) at index 18 still
// holds 10 after the edit.
TEST_F(BaseTerrainTest, PreparedSaves)
{
    BaseTerrain terrain;
    ASSERT_TRUE(loadSamples(terrain, m_folder, std::vector<uint16_t>(17 * 17, 10), 17));
    terrain.prepareSaveHeightMap(m_folder.file("first.png").c_str());
    terrain.setHeightAtSample(1, 1, 1.0f);
    terrain.prepareSaveHeightMap(m_folder.file("second.png").c_str());
    ASSERT_NE(terrain.getPreparedHeightMapSave(), nullptr);
    EXPECT_EQ(terrain.getPreparedHeightMapSave()->getTargetPath(), m_folder.file("first.png"));
    EXPECT_EQ(terrain.getPreparedHeightMapSave()->getSamples()[1 + 17], 10);

    BaseTerrain empty;
    CallbackRecord record;
    // With nothing prepared the callback still runs, once and with failure, and it has run by the
    // time the call returns.
    empty.savePreparedHeightMap(recordCallback, &record);
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.success);
    record = {};
    empty.savePreparedLodTypeMap(recordCallback, &record);
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.success);
}

// Each of the five writers, into a full device at the temporary name: false, the old file
// byte for byte, no sibling left.
TEST_F(BaseTerrainTest, FailedSavesLeaveTheOldFileWhole)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    BaseTerrain terrain;
    ASSERT_TRUE(loadSamples(terrain, m_folder, terraintest::randomSamples(33, 5), 33));
    ASSERT_TRUE(terrain.applyHeightMap(false, false));
    const std::string old = "the good old file";
    // Runs a save helper by hand from start to finish. The result is read after the wait, when the
    // save is over, and before finish ends the round.
    const auto runSave = [&](SaveHelper* helper) {
        helper->start(nullptr, nullptr);
        helper->waitForSave();
        const bool result = helper->getResult();
        helper->finish();
        return result;
    };
    const struct
    {
        const char* name;
        const char* file;
        // Takes the target path and returns whether the save succeeded, so direct calls and helper
        // objects go through the same loop.
        std::function<bool(const std::string&)> save;
    } writers[] = {
        {"saveHeightMap", "a.heightmap.png", [&](const std::string& p) { return terrain.saveHeightMap(p.c_str()); }},
        {"HeightMapSaveHelper::save", "b.heightmap.png",
         [&](const std::string& p) {
             BaseTerrain::HeightMapSaveHelper helper(p.c_str(), terrain.getHeights(), terrain.getHeightMapSize());
             return runSave(&helper);
         }},
        {"saveLodNormalMap", "c.nmap.cache", [&](const std::string& p) { return terrain.saveLodNormalMap(p.c_str()); }},
        {"saveTypeMap", "d.lod.type.cache", [&](const std::string& p) { return terrain.saveLodTypeMap(p.c_str()); }},
        {"LodTextureTypeMapSaveHelper::save", "e.lod.type.cache",
         [&](const std::string& p) {
             const TerrainLodTexture& lod = terrain.getLodTexture();
             TerrainLodTexture::LodTextureTypeMapSaveHelper helper(p.c_str(), lod.getTexels(), lod.getSize());
             return runSave(&helper);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string target = m_folder.file(w.file);
        const std::string sibling = target + ".tmp";
        // The writer works first, then fails over the full device.
        ASSERT_TRUE(w.save(target));
        EXPECT_FALSE(std::filesystem::exists(sibling));
        // The good save must have put something in the file, or the later failure could not be
        // told from a writer that does nothing.
        const std::string good = test::readFile(target);
        EXPECT_FALSE(good.empty());
        // Known text replaces the good file, so any byte the failing save lets through to the
        // target would show.
        test::writeFile(target, old);
        // The temporary name becomes a link to the device that refuses writes for lack of space.
        // The writer follows the link when it opens the name and then fails while writing. The
        // check above that no sibling is left also keeps this call from failing on an existing
        // name.
        std::filesystem::create_symlink("/dev/full", sibling);
        test::LogCapture quiet;
        EXPECT_FALSE(w.save(target));
        EXPECT_EQ(test::readFile(target), old);
        // symlink_status looks at the link itself. A plain exists would follow it to the device
        // and not answer whether the link is gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sibling)));
    }
}
} // namespace
