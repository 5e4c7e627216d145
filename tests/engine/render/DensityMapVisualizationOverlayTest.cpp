/*
 * Checks how an overlay image is made from density maps under colour rules. The fixture holds a
 * map of 256 x 256 and an overlay of 64 x 64, so an overlay pixel stands for a block of 4 x 4 map
 * pixels. To get an image, a test sets rules, paints the map, calls generate and polls isReady,
 * which does the work in steps. The overlay keeps track of the maps its rules name, so it is
 * destroyed or reset before they are released, except where the deletion itself is tested. The
 * last test follows the image on to the uploaded texture.
 */
#include "engine/render/DensityMapVisualizationOverlay.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 4 type-index channels (types 0 .. 15), a state in channels 4 .. 7.
constexpr uint32_t Channels = 8;

// Returns a map with one reference taken for the caller, who gives it back through
// ResourceManager::releaseResource.
DensityMap* newMap(const char* name, uint32_t side)
{
    DensityMapDesc desc;
    desc.numChannels = Channels;
    desc.numTypeIndexChannels = 4;
    desc.numCompressionRanges = 1;
    auto* map = new DensityMap(name, ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    map->create(side, side, false);
    return map;
}

struct OverlayField : ::testing::Test
{
    OverlayField() : map(newMap("field.bdm", 256)) {}
    // The overlay goes first: releasing the last reference deletes the map, and an overlay that
    // still refers to it would warn and reset itself.
    ~OverlayField() override
    {
        overlay.reset();
        if (map != nullptr)
            ResourceManager::getInstance().releaseResource(map);
    }
    // Writes all eight channels at once, so value is type | state << 4 and replaces what the pixel
    // held before. Type 2 in state 3 is 2 | 48 = 50.
    void paint(uint32_t x, uint32_t y, uint32_t value)
    {
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, Channels, value);
    }
    uint32_t at(uint32_t x, uint32_t row) const { return overlay->getImage()[row * overlay->getImageWidth() + x]; }
    void generateAll()
    {
        overlay->generate();
        // The empty body is enough, since each isReady call carries the work a step further;
        // without the polling the image could stay unfinished.
        while (!overlay->isReady()) {
        }
    }

    DensityMap* map;
    std::unique_ptr<DensityMapVisualizationOverlay> overlay = std::make_unique<DensityMapVisualizationOverlay>("v", 64, 64);
};

const uint32_t Red = DensityMapVisualizationOverlay::packColor(1, 0, 0);
const uint32_t Green = DensityMapVisualizationOverlay::packColor(0, 1, 0);
const uint32_t Blue = DensityMapVisualizationOverlay::packColor(0, 0, 1);
const uint32_t White = DensityMapVisualizationOverlay::packColor(1, 1, 1);
} // namespace

TEST(DensityMapVisualizationColors, PackAsRGBAWithOpaqueAlpha)
{
    struct Case
    {
        float r, g, b;
        uint32_t packed;
    };
    // Red is the lowest byte and alpha the highest. Fractions are cut off and not rounded: 0.5 x
    // 255 = 127.5 gives 0x7F and 0.999 x 255 = 254.7 gives 0xFE. Values outside 0 to 1 are clamped
    // and NaN becomes 0.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 0xFF007FFFu},
        {0.0f, 0.0f, 0.0f, 0xFF000000u},
        {-1.0f, 2.0f, 0.2f, 0xFF33FF00u},
        {NAN, 1.0f, -0.0f, 0xFF00FF00u},
        {INFINITY, -INFINITY, 0.999f, 0xFFFE00FFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DensityMapVisualizationOverlay::packColor(c.r, c.g, c.b), c.packed) << c.r << " " << c.g;
}

// Overlay row r covers map rows 256 - 4 x (r + 1) to 255 - 4 x r, so the image runs against the
// map's y: row 1 is 248 to 251 and row 63 is 0 to 3.
TEST_F(OverlayField, BlocksMapFromTheLastRowsAndTakeTheFirstMatch)
{
    EXPECT_TRUE(overlay->isOfClass(EntityClassId::DensityMapVisualizationOverlay));
    overlay->setTypeColor(map, 1, 1, 0, 0);
    overlay->setTypeColor(map, 2, 0, 1, 0);
    // Block (0, 0): map rows 252 .. 255; type 2 in its first row wins over type 1 below.
    paint(0, 253, 1);
    paint(2, 252, 2);
    // Block (1, 0): type 1 first in row order although type 2 lies further left below.
    paint(7, 252, 1);
    paint(4, 255, 2);
    // Block (2, 63): map rows 0 .. 3.
    paint(8, 0, 1);
    // Type 3 has no colour.
    paint(12, 252, 3);
    // Row 251 belongs to overlay row 1.
    paint(16, 251, 1);
    generateAll();
    EXPECT_EQ(at(0, 0), Green);
    EXPECT_EQ(at(1, 0), Red);
    EXPECT_EQ(at(2, 63), Red);
    // A pixel without a match stays 0, which differs from black, since a packed colour has alpha
    // 0xFF.
    EXPECT_EQ(at(3, 0), 0u);
    EXPECT_EQ(at(4, 0), 0u);
    EXPECT_EQ(at(4, 1), Red);
}

TEST_F(OverlayField, PhasesGivePrecedenceAndBordersDrawOverAll)
{
    overlay->setTypeColor(map, 1, 1, 0, 0);
    overlay->setTypedStateColor(map, 2, 4, 4, 3, 0, 1, 0);
    // With a mask of 0 this rule matches state 3 under any type, so the first two pixels below
    // meet it as well and show that the type and typed state rules win.
    overlay->setStateColor(map, 0, 4, 4, 3, 0, 0, 1);
    // Only pixels with a bit of 0x1 count for this set.
    overlay->setStateColor(map, 0x1, 4, 4, 5, 1, 1, 1);
    const uint32_t s3 = 3 << 4;
    paint(0, 255, 1 | s3);  // type colour
    paint(4, 255, 2 | s3);  // typed state colour
    paint(8, 255, 3 | s3);  // state colour
    paint(12, 255, 2 | (5 << 4)); // bit 0x1 clear: no set matches
    // Type 3 is binary 0011, so bit 0x1 is set and state 5 matches the second set; type 2 above is
    // 0010 and fails it.
    paint(16, 255, 3 | (5 << 4));
    generateAll();
    EXPECT_EQ(at(0, 0), Red);
    EXPECT_EQ(at(1, 0), Green);
    EXPECT_EQ(at(2, 0), Blue);
    EXPECT_EQ(at(3, 0), 0u);
    EXPECT_EQ(at(4, 0), White);

    // A border along a change of the state channels, two overlay pixels wide.
    DensityMapVisualizationOverlay border("b", 64, 64);
    // Repaints the whole map, the five earlier pixels included. State 0 changes to 3 at x = 128,
    // and 128 / 4 = 32, so the border falls on overlay columns 31 and 32, one on each side.
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x)
            paint(x, y, x < 128 ? 1 : 1 | s3);
    }
    border.setTypeColor(map, 1, 1, 0, 0);
    border.setStateBorderColor(map, 4, 4, 2, 1, 1, 1);
    border.generate();
    while (!border.isReady()) {
    }
    const uint32_t* image = border.getImage();
    for (uint32_t x = 0; x < 64; ++x)
        EXPECT_EQ(image[10 * 64 + x], x == 31 || x == 32 ? White : Red) << x;
}

TEST_F(OverlayField, RuleLimitsLogTheirTexts)
{
    // Five maps, one more than the four that each of the three colour rules takes.
    std::vector<DensityMap*> maps;
    for (int i = 0; i < 5; ++i)
        maps.push_back(newMap("m.bdm", 64));
    test::LogCapture capture;
    // The four rejected calls must not take up a map slot: if they did, the fourth entry of maps
    // would already be refused and log more errors than expected.
    overlay->setTypeColor(map, 64, 1, 1, 1);
    overlay->setTypedStateColor(map, 64, 0, 1, 0, 1, 1, 1);
    overlay->setTypedStateColor(map, 1, 0, 1, 32, 1, 1, 1);
    overlay->setStateColor(map, 0, 0, 1, 256, 1, 1, 1);
    for (DensityMap* m : maps) {
        overlay->setTypeColor(m, 1, 1, 1, 1);
        overlay->setTypedStateColor(m, 1, 0, 1, 0, 1, 1, 1);
        overlay->setStateColor(m, 0, 0, 1, 0, 1, 1, 1);
    }
    // Set 0 was made in the loop above, so s = 0 finds it again, 1 to 15 fill the rest and only s
    // = 16 is refused.
    for (uint32_t s = 0; s < 17; ++s)
        overlay->setStateColor(maps[0], s, 0, 1, 0, 1, 1, 1);
    overlay->setStateBorderColor(maps[0], 0, 1, 1, 1, 1, 1);
    // The call before fixed the shared map; this one names another, is refused and leaves
    // getBorderMap at maps[0].
    overlay->setStateBorderColor(maps[1], 0, 1, 1, 1, 1, 1);
    const std::vector<std::string> expected = {
        "Error: Setting type color with invalid type '64'. Maximum allowed is 63'.\n",
        "Error: Setting typed state color with invalid type '64'. Maximum allowed is 63'.\n",
        "Error: Setting typed state color with invalid state '32'. Maximum allowed is 31'.\n",
        "Error: Setting state color with invalid state '256'. Maximum allowed is 255.\n",
        "Error: Setting too many type color density maps. Maximum allowed is 4'.\n",
        "Error: Setting too many typed state color density maps. Maximum allowed is 4'.\n",
        "Error: Setting too many state color density maps. Maximum allowed is 4'.\n",
        // Set 0 exists already: 15 more fit.
        "Error: Trying to set too many state color sets. Maximum allowed is 16'.\n",
        "Error: Setting state border color with invalid density map. All state border colors need to share the same "
        "density map.\n",
    };
    EXPECT_EQ(capture.errors, expected);
    EXPECT_EQ(overlay->getNumTypeColorMaps(), 4u);
    EXPECT_EQ(overlay->getStateColorMap(0).numSets, 16u);
    EXPECT_EQ(overlay->getBorderMap(), maps[0]);
    overlay.reset();
    for (DensityMap* m : maps)
        ResourceManager::getInstance().releaseResource(m);
}

TEST_F(OverlayField, ADeletedMapResetsEveryRule)
{
    DensityMap* other = newMap("other.bdm", 64);
    overlay->setTypeColor(map, 1, 1, 0, 0);
    overlay->setTypeColor(other, 1, 1, 0, 0);
    overlay->setStateColor(map, 0, 4, 4, 1, 1, 0, 0);
    overlay->setStateBorderColor(other, 4, 4, 1, 1, 1, 1);
    test::LogCapture capture;
    // Drops the only reference, so the map is deleted while the overlay still refers to it. Two
    // rules name this map, yet there must be just one warning.
    ResourceManager::getInstance().releaseResource(other);
    ASSERT_EQ(capture.warnings.size(), 1u);
    EXPECT_EQ(capture.warnings[0],
              "Warning: DensityMapVisualizationOverlay is being reset, because a DensityMap it refers to was deleted.\n");
    EXPECT_EQ(overlay->getNumTypeColorMaps(), 0u);
    EXPECT_EQ(overlay->getNumStateColorMaps(), 0u);
    EXPECT_EQ(overlay->getBorderMap(), nullptr);
    // The surviving map no longer hears of it.
    for (const DensityMap::DirtyListenerEntry& e : map->getDirtyListeners())
        EXPECT_NE(e.listener, overlay.get());
    // Type 1 would be red under the rule set above for map; 0 shows that the rules of the
    // surviving map were cleared too.
    paint(0, 255, 1);
    generateAll();
    EXPECT_EQ(at(0, 0), 0u);
}

TEST_F(OverlayField, MapsThatDoNotFitTheOverlayStayInside)
{
    // Smaller than the overlay: nothing; 100 wide: blocks of 1, a row of 64 pixels.
    for (uint32_t side : {32u, 100u}) {
        DensityMapDesc desc;
        desc.bitVector = 1;
        desc.numChannels = 2;
        desc.numTypeIndexChannels = 2;
        auto* small = new DensityMap("small", ResourceTypeDensityMap, &desc, nullptr);
        small->addReference();
        ASSERT_TRUE(small->create(side, side, true));
        // Nothing is painted: the red expected for the larger map shows that a new map of this
        // description reads 3 in its two channels.
        overlay->setTypeColor(small, 3, 1, 0, 0);
        overlay->setStateBorderColor(small, 0, 2, 3, 1, 1, 1);
        generateAll();
        EXPECT_EQ(at(0, 0), side == 32 ? 0u : Red) << side;
        // This is the overlay's own reset, which drops its rules, and not overlay.reset(), which
        // would destroy it; the next round uses the same overlay. It comes before the release, so
        // the overlay no longer refers to the map.
        overlay->reset();
        ResourceManager::getInstance().releaseResource(small);
    }
}

TEST_F(OverlayField, ReadinessStepsWithinTheLimitAndUploadsOnce)
{
    test::RecordingRenderDevice device;
    // Makes the rows of the mapped texture longer than the 64 x 4 = 256 bytes of image data, so a
    // copy in one piece would run into the padding that paddingWrites counts.
    device.widePitch = true;
    ASSERT_TRUE(overlay->createTexture(&device));
    ASSERT_EQ(device.textureNames.size(), 1u);
    EXPECT_EQ(device.textureNames[0], "DensityMapVisualizationOverlay");
    EXPECT_EQ(device.textureDescs[0].pixelFormat, uint32_t(PF_BYTE_RGBA32));
    EXPECT_EQ(overlay->getX(), 0.0f);
    EXPECT_EQ(overlay->getWidth(), 1.0f);
    EXPECT_TRUE(overlay->createTexture(&device));
    EXPECT_EQ(device.textureNames.size(), 1u);

    EXPECT_TRUE(overlay->isReady());
    overlay->setTypeColor(map, 1, 0.2f, 0.4f, 0.6f);
    // Scatters types 1 and 2 unevenly, and only type 1 has a colour. In row 3 the first pixel is x
    // = 21 % 5 = 1, of type 1, and the next is x = 12, of type 2.
    for (uint32_t y = 0; y < 256; y += 3) {
        for (uint32_t x = (y * 7) % 5; x < 256; x += 11)
            paint(x, y, 1 + (x + y) % 2);
    }
    // A limit of 0 does one row per call: 64 rows of types, the empty phases, no borders.
    overlay->setUpdateTimeLimit(0.0);
    overlay->generate();
    // Starts at 1 to count the isReady call that returns true, as that one ends the loop without
    // adding to it.
    uint32_t calls = 1;
    while (!overlay->isReady())
        ++calls;
    EXPECT_EQ(calls, 64u + 3u);
    // Asking again once ready must not upload again, which the single entry in maps confirms
    // below.
    EXPECT_TRUE(overlay->isReady());

    auto* texture = static_cast<test::RecordedTexture*>(overlay->getTexture());
    ASSERT_EQ(texture->maps.size(), 1u);
    EXPECT_EQ(texture->paddingWrites, 0u);
    const std::vector<uint8_t>& uploaded = *texture->getLevel(0, 0);
    ASSERT_EQ(uploaded.size(), 64u * 64u * 4u);
    EXPECT_EQ(std::memcmp(uploaded.data(), overlay->getImage(), uploaded.size()), 0);

    // A plain reference: each overlay pixel's block scanned for the first type 1.
    std::vector<uint32_t> reference(64 * 64, 0);
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t x = 0; x < 64; ++x) {
            // k runs through the block row by row: for r = 0 and k = 5 it reads map row 253,
            // second column. The scan stops at the first hit, which works because a packed colour
            // is never 0.
            for (uint32_t k = 0; k < 16 && reference[r * 64 + x] == 0; ++k) {
                const uint32_t my = 256 - 4 * (r + 1) + k / 4;
                const uint32_t mx = 4 * x + k % 4;
                if ((map->getStore()->readTexel(mx, my) & 0xF) == 1)
                    reference[r * 64 + x] = DensityMapVisualizationOverlay::packColor(0.2f, 0.4f, 0.6f);
            }
        }
    }
    // A missing tool fails the test instead of skipping it.
    if (!test::haveTool("convert") || !test::haveTool("compare"))
        GTEST_FAIL() << "ImageMagick is needed";
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("ref.rgba"), std::string(reinterpret_cast<const char*>(reference.data()),
                                                                   reference.size() * 4)));
    ASSERT_TRUE(test::writeFile(dir.file("up.rgba"), std::string(uploaded.begin(), uploaded.end())));
    int code = -1;
    for (const char* name : {"ref", "up"}) {
        test::runCommand("convert -size 64x64 -depth 8 rgba:'" + dir.file(std::string(name) + ".rgba") + "' '" +
                             dir.file(std::string(name) + ".png") + "'",
                         &code);
        ASSERT_EQ(code, 0);
    }
    // AE is the number of pixels that differ. compare prints it on standard error, so 2>&1 is
    // needed to read it, and null: discards the picture of the differences.
    const std::string differing =
        test::runCommand("compare -metric AE '" + dir.file("ref.png") + "' '" + dir.file("up.png") + "' null: 2>&1", &code);
    EXPECT_EQ(differing, "0");
}
