/*
 * Draws greyscale PNG files with ImageMagick, gives them to a terrain as layer weight maps and
 * checks the two-byte texels that TerrainLodTexture makes from them. The fixture sets up one
 * served folder and one flat terrain per test. Layer indexes follow the order of the addLayer
 * calls, so the layers must be in place before loadWeightMaps compares them. Other tests start
 * from such a texture and take it through the type map file, through painting and reading of
 * rectangles, and through a prepared save.
 */
#include "engine/terrain/TerrainLodTexture.h"

#include "engine/terrain/BaseTerrain.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
class TerrainLodTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveTool("convert"))
            GTEST_SKIP() << "no ImageMagick";
        ASSERT_TRUE(terraintest::loadSamples(m_terrain, m_folder, std::vector<uint16_t>(17 * 17, 0), 17));
    }
    std::string make(const std::string& name, const std::string& args)
    {
        test::runCommand("cd '" + m_folder.base() + "' && convert " + args + " -depth 8 " + name);
        return m_folder.file(name);
    }
    std::string grey(const std::string& name, const std::string& args)
    {
        // Colour type 0 is PNG's single-channel greyscale. Without the define the encoder may
        // choose a palette or RGB form for these flat images, and the weight map check for one
        // 8-bit channel would refuse them.
        return make(name, args + " -define png:color-type=0");
    }
    void addLayer(const std::string& weightMap)
    {
        m_terrain.addLayer("layer", "d", "n", weightMap.c_str(), "", {}, 0, 1, 0, 0.5f);
    }

    test::ServedFolder m_folder;
    BaseTerrain m_terrain;
};

TEST_F(TerrainLodTextureTest, WeightMapsChooseTheStrictlyLargestLayer)
{
    // Layer 0: 100 everywhere; layer 1: 100 too (a tie) except 150 at the left column;
    // refused maps in between; layer 6: 200 in the bottom row.
    addLayer(grey("w0.png", "-size 16x16 xc:'gray(100)'"));
    addLayer(grey("w1.png", "-size 16x16 xc:'gray(100)' -fill 'gray(150)' -draw 'rectangle 0,0 0,15'"));
    const struct
    {
        std::string path;
        const char* format;
    } refused[] = {
        {m_folder.file("none.png"), "Error: Terrain weight map '%s' not found.\n"},
        {make("rgb.png", "-size 16x16 xc:red -define png:color-type=2"),
         "Error: Terrain weight map '%s' incorrect format. Must be 8bit single channel.\n"},
        {grey("wide.png", "-size 16x8 xc:white"), "Error: Terrain weight map '%s' size incorrect. Must be square.\n"},
        {grey("odd.png", "-size 12x12 xc:white"),
         "Error: Terrain weight map '%s' size incorrect. Must be power of two.\n"},
    };
    // The refused maps still use up layer indexes 2 to 5, which is why the next map becomes layer
    // 6.
    for (const auto& r : refused)
        addLayer(r.path);
    addLayer(grey("w6.png", "-size 16x16 xc:black -fill 'gray(200)' -draw 'rectangle 0,15 15,15'"));

    test::LogCapture log;
    TerrainLodTexture lod;
    // Four refused maps do not fail the load: each is logged and skipped, and the rest are still
    // compared.
    EXPECT_TRUE(lod.loadWeightMaps(m_terrain));
    ASSERT_EQ(log.errors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        char line[1024];
        std::snprintf(line, sizeof(line), refused[i].format, refused[i].path.c_str());
        EXPECT_EQ(log.errors[i], line);
    }
    ASSERT_EQ(lod.getSize(), 16u);
    EXPECT_EQ(lod.getLog2Size(), 4u);
    EXPECT_FLOAT_EQ(lod.getInvSize(), 1.0f / 16.0f);
    EXPECT_EQ(lod.getLayerIndex(5, 5), 0);  // the tie keeps the earlier layer
    EXPECT_EQ(lod.getLayerIndex(0, 5), 1);  // strictly larger
    EXPECT_EQ(lod.getLayerIndex(7, 15), 6); // after the refused ones
    EXPECT_EQ(lod.getLayerIndex(0, 15), 6);
    EXPECT_EQ(lod.getTexels()[1], TerrainLodTexture::NoDistanceTexture);
}

TEST_F(TerrainLodTextureTest, LaterMapsOfAnotherSizeAndNoMapsAtAll)
{
    // The first map fixes the size at 512. The white 1024 map would win with weight 255 against 10
    // if it were used, so index 0 further down shows that it was left out.
    addLayer(grey("a.png", "-size 512x512 xc:'gray(10)'"));
    const std::string big = grey("b.png", "-size 1024x1024 xc:white");
    addLayer(big);
    test::LogCapture log;
    TerrainLodTexture lod;
    lod.loadWeightMaps(m_terrain);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Terrain weight map '" + big +
                                 "' size incorrect. Same size (512px) for all layers is needed .\n");
    EXPECT_EQ(lod.getSize(), 512u);
    EXPECT_EQ(lod.getLayerIndex(100, 100), 0);

    // No layers: 512 x 512 of (0, 255).
    BaseTerrain bare;
    TerrainLodTexture plain;
    EXPECT_TRUE(plain.loadWeightMaps(bare));
    ASSERT_EQ(plain.getSize(), 512u);
    EXPECT_EQ(plain.getLog2Size(), 9u);
    bool all = true;
    for (uint64_t t = 0; t < 512 * 512; ++t)
        all = all && plain.getTexels()[2 * t] == 0 && plain.getTexels()[2 * t + 1] == 255;
    EXPECT_TRUE(all);
}

TEST_F(TerrainLodTextureTest, TypeMapFile)
{
    addLayer(grey("a.png", "-size 16x16 xc:'gray(10)'"));
    addLayer(grey("b.png", "-size 16x16 xc:black -fill white -draw 'rectangle 3,2 5,9'"));
    TerrainLodTexture lod;
    lod.loadWeightMaps(m_terrain);
    const std::string path = m_folder.file("t.lod.type.cache");
    ASSERT_TRUE(lod.saveTypeMap(path.c_str()));
    const std::string bytes = test::readFile(path);
    // Twelve header bytes, then two bytes for each of the 256 texels: 524 in all.
    ASSERT_EQ(bytes.size(), 12u + 16 * 16 * 2);
    // Magic, version and size, each as four bytes with the lowest first. The length 12 is passed
    // because the literal holds zero bytes, at which a plain conversion would stop.
    EXPECT_EQ(test::toHex(bytes.substr(0, 12)), test::toHex(std::string("\x66\xAC\xDC\x10\x01\0\0\0\x10\0\0\0", 12)));
    EXPECT_EQ(bytes.substr(12), std::string(reinterpret_cast<const char*>(lod.getTexels()), 512));

    TerrainLodTexture loaded;
    // A path given second is the one read, and the first does not matter; with a null second path,
    // as below, the first is read. The last argument sets the cache mark.
    ASSERT_TRUE(loaded.loadTypeMap("ignored", path.c_str(), true));
    EXPECT_TRUE(loaded.isTypeMapFromCache());
    EXPECT_EQ(loaded.getSize(), 16u);
    EXPECT_EQ(loaded.getLayerIndex(4, 5), 1);
    // The white rectangle covers columns 3 to 5, so column 6 is the first one outside it.
    EXPECT_EQ(loaded.getLayerIndex(6, 5), 0);
    TerrainLodTexture unmarked;
    ASSERT_TRUE(unmarked.loadTypeMap(path.c_str(), nullptr, false));
    EXPECT_FALSE(unmarked.isTypeMapFromCache());

    // Refused: another magic or version, a size that is no power of two, a short file.
    const auto withHeader = [&](uint32_t magic, uint32_t version, uint32_t size) {
        std::string b = bytes;
        for (int i = 0; i < 4; ++i) {
            b[i] = char(magic >> (8 * i));
            b[4 + i] = char(version >> (8 * i));
            b[8 + i] = char(size >> (8 * i));
        }
        return b;
    };
    const struct
    {
        const char* name;
        std::string bytes;
        // Tells how far the load got: 8 means the header was refused before the target changed,
        // any other value means the size was taken over before the texels turned out to be short.
        uint32_t sizeAfter;
    } refused[] = {
        {"magic", withHeader(0x10DCAC67, 1, 16), 8},
        {"version", withHeader(0x10DCAC66, 2, 16), 8},
        {"size 1000", withHeader(0x10DCAC66, 1, 1000), 8},
        {"size 0", withHeader(0x10DCAC66, 1, 0), 8},
        {"header cut", bytes.substr(0, 10), 8},
        {"4 bytes short", withHeader(0x10DCAC66, 1, 16).substr(0, bytes.size() - 4), 16},
        {"promises 2^30 texels", withHeader(0x10DCAC66, 1, 1u << 15), 1u << 15},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        test::writeFile(m_folder.file("bad.cache"), r.bytes);
        TerrainLodTexture target;
        // An 8 x 8 map first, so that a size change shows.
        test::writeFile(m_folder.file("eight.cache"), withHeader(0x10DCAC66, 1, 8).substr(0, 12 + 128));
        ASSERT_TRUE(target.loadTypeMap(m_folder.file("eight.cache").c_str(), nullptr, false));
        test::LogCapture log;
        // The cache argument is true here, so the mark staying false shows that a failed load does
        // not set it.
        EXPECT_FALSE(target.loadTypeMap(m_folder.file("bad.cache").c_str(), nullptr, true));
        EXPECT_EQ(target.getSize(), r.sizeAfter);
        EXPECT_FALSE(target.isTypeMapFromCache());
        EXPECT_TRUE(log.errors.empty());
        // Reads after a failed load are harmless.
        uint8_t out[4] = {};
        target.readLayerIndices(0, 0, 2, 2, out);
    }
    EXPECT_FALSE(lod.loadTypeMap(m_folder.file("missing.cache").c_str(), nullptr, false));
    EXPECT_EQ(lod.getSize(), 16u);
}

TEST_F(TerrainLodTextureTest, PaintingAndReading)
{
    addLayer(grey("a.png", "-size 16x16 xc:'gray(10)'"));
    TerrainLodTexture lod;
    lod.loadWeightMaps(m_terrain);
    EXPECT_FALSE(lod.isDirty());
    EXPECT_EQ(lod.getFramesSinceUpload(), 0u);
    const float one = 1.0f;
    lod.setLayerFromMask(3, 4, 4, 1, 1, &one);
    EXPECT_TRUE(lod.isDirty());
    EXPECT_EQ(lod.getFramesSinceUpload(), 0xFFFFFFFFu);
    EXPECT_EQ(lod.getLayerIndex(4, 4), 3);

    // A rectangle past the corner is clipped; reads clamp to the border.
    const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Row -1 with 1, 2, 3 is dropped and so is column 16 with 6 and 9. What lands is 4, 5 in row 0
    // and 7, 8 in row 1.
    lod.writeLayerIndices(14, -1, 3, 3, in);
    EXPECT_EQ(lod.getLayerIndex(14, 0), 4);
    EXPECT_EQ(lod.getLayerIndex(15, 1), 8);
    uint8_t out[6] = {};
    // Rows -2 and -1 both read row 0, and column 16 reads column 15, hence 4, 5, 5 twice.
    lod.readLayerIndices(14, -2, 3, 2, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{4, 5, 5, 4, 5, 5}));
    float mask[4];
    lod.getLayerMask(5, 15, 0, 2, 2, mask);
    EXPECT_EQ(std::vector<float>(mask, mask + 4), (std::vector<float>{1, 1, 0, 0}));
    // Masks at 0 or below paint nothing, even where the rectangle starts outside.
    const float masks[4] = {0.0f, -1.0f, 0.0f, 2.0f};
    // Only the fourth mask value falls on the map, at (0, 0); 2 is above 0 and paints layer 9
    // there.
    lod.setLayerFromMask(9, -1, -1, 2, 2, masks);
    EXPECT_EQ(lod.getLayerIndex(0, 0), 9);
    EXPECT_EQ(lod.getLayerIndex(1, 0), 0);
    lod.readLayerIndices(0, 0, 0, 5, out);
    lod.getLayerMask(0, 0, 0, 5, 0, mask);

    // A prepared save keeps its snapshot and the first path.
    lod.prepareSaveTypeMap(m_folder.file("one").c_str());
    lod.writeLayerIndices(0, 0, 1, 1, in);
    // Texel (0, 0) is 1 by now, but the pending save keeps the 9 it copied when it was prepared,
    // and this second call neither renews the copy nor changes the target.
    lod.prepareSaveTypeMap(m_folder.file("two").c_str());
    ASSERT_NE(lod.getPreparedSave(), nullptr);
    EXPECT_EQ(lod.getPreparedSave()->getTargetPath(), m_folder.file("one"));
    EXPECT_EQ(lod.getPreparedSave()->getTexels()[0], 9);
}
} // namespace
