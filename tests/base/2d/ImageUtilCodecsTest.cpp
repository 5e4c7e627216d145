/*
 * Checks which codec ImageUtil picks when saving and loading images. Saving goes by the file name,
 * while loading goes by the content, so several tests pair a name with bytes of another kind.
 * Pictures are built in owned records, saved to the in-memory loader or a temporary folder, then
 * read back and compared with the source. Log captures show which failures leave a message and
 * which stay silent.
 */
#include "base/2d/ImageUtilCodecs.h"

#include "base/2d/ImageUtilHDR.h"
#include "base/2d/ImageUtilTextureFile.h"
#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;
using test::OwnedImage;

// Fills in the description only; the caller sets pixels of a matching size, and the mip count
// where there is one.
void describe(OwnedImage& record, IF format, uint32_t channels, CT type, uint32_t width, uint32_t height)
{
    record.imageFormat = format;
    record.numChannels = channels;
    record.componentType = type;
    record.width = width;
    record.height = height;
}

// An RGBA picture with a mip chain, and an RGB float picture (for Radiance files).
void bytePicture(OwnedImage& record)
{
    describe(record, IF::RGBA, 4, CT::UNSIGNED_BYTE, 8, 8);
    record.setBytes(test::repeatPattern(8 * 8 * 4, 1));
}

void floatPicture(OwnedImage& record)
{
    // 8 * 2 * 3 = 48 floats, 192 bytes. The values step by 0.25 from 0 to 1.5, which Radiance's
    // 8-bit mantissas with a shared exponent hold exactly, so the round trip can be compared byte
    // for byte.
    describe(record, IF::RGB, 3, CT::SIGNED_FLOAT, 8, 2);
    std::vector<float> values(8 * 2 * 3);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.25f * float(i % 7);
    record.setBytes(std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
}

bool isImage(const std::string& bytes)
{
    return ImageUtil::isImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool loadMemory(const std::string& name, const std::string& bytes, OwnedImage& record, uint32_t skip = 0)
{
    return ImageUtil::loadImageFromMemory(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                          record, skip);
}

using ImageCodecsTest = test::ImageFileTest;
} // namespace

// Each writer's file, held in memory, goes to its own reader.
TEST_F(ImageCodecsTest, LoadsByContent)
{
    OwnedImage bytes;
    bytePicture(bytes);
    OwnedImage floats;
    floatPicture(floats);
    OwnedImage chain;
    describe(chain, IF::ETC2_RGB, 3, CT::UNSIGNED_BYTE, 16, 16);
    chain.lastMipLevel = 4;
    // Five levels of 4 x 4 blocks at 8 bytes each: 16 x 16 takes 16 blocks (128), 8 x 8 takes 4
    // (32), and 4 x 4, 2 x 2 and 1 x 1 take one block each (8).
    chain.setBytes(test::repeatPattern(128 + 32 + 8 + 8 + 8, 2));
    OwnedImage grey;
    describe(grey, IF::R, 1, CT::UNSIGNED_BYTE, 16, 16);
    grey.setBytes(std::string(256, '\x80'));
    struct Case
    {
        const char* name;
        const OwnedImage& record;
        uint32_t skip;
        uint32_t loadedWidth;
        uint8_t storedMips;
        size_t skippedBytes; // of the saved pixels; lossy files are not compared
        bool lossy;
    };
    // Skipping two levels of the chain drops 128 + 32 = 160 bytes and leaves a width of 16 >> 2 =
    // 4. The PNG, JPEG and Radiance rows also ask for two, but with no stored mips they load at
    // full size.
    const Case cases[] = {
        {"mem/a.dds", bytes, 0, 8, 1, 0, false},   {"mem/a.etc", chain, 2, 4, 1, 160, false},
        {"mem/a.png", bytes, 2, 8, 0, 0, false},   {"mem/a.jpg", grey, 2, 16, 0, 0, true},
        {"mem/a.hdr", floats, 2, 8, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ImageUtil::saveImage(c.name, c.record));
        // The memory loader files each target under its full name, "mem/" included.
        const std::string file = m_memory.files[c.name];
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(isImage(file));
        OwnedImage loaded;
        ASSERT_TRUE(loadMemory(c.name, file, loaded, c.skip));
        EXPECT_EQ(loaded.imageFormat, c.record.imageFormat);
        EXPECT_EQ(loaded.componentType, c.record.componentType);
        EXPECT_EQ(loaded.numChannels, c.record.numChannels);
        EXPECT_EQ(loaded.width, c.loadedWidth);
        EXPECT_EQ(loaded.hasStoredMips, c.storedMips);
        if (!c.lossy) {
            // With 0 skipped bytes this compares the whole picture; for the chain, just the levels
            // from 4 x 4 down.
            EXPECT_EQ(loaded.bytes(), c.record.bytes().substr(c.skippedBytes));
        }
    }
}

TEST(ImageCodecs, TestsDecideInTheirOrder)
{
    // 100 bytes starting "DDS " are no DDS file; here the Radiance test takes them.
    std::string hdr = "DDS #?RADIANCE\n\n-Y 1 +X 1\n\x80\x40\x20\x81";
    hdr.resize(100, ' ');
    OwnedImage record;
    // The signature sits at offset 4, not at the start, and the name says .dds; the float type
    // below shows that the Radiance reader did the work.
    ASSERT_TRUE(loadMemory("x.dds", hdr, record));
    EXPECT_EQ(record.componentType, CT::SIGNED_FLOAT);

    // The texture file's magic wins over a Radiance signature further on.
    std::string texture = "BX2D" + std::string(52, '\0') + "#?RADIANCE\n\n-Y 1 +X 1\n\x80\x40\x20\x81";
    test::LogCapture capture;
    OwnedImage second;
    // The signature starts at 4 + 52 = 56, but the magic has already settled the choice, so the
    // load fails with one error instead of moving on to the Radiance reader.
    EXPECT_FALSE(loadMemory("x.hdr", texture, second));
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_EQ(capture.errors[0], "Error: Failed to load image (file suffix not recognized)\n");

    // Nothing recognised.
    capture.clear();
    // No known start, a bare four-byte magic with nothing behind it, and no bytes at all. Each is
    // refused silently, with the record's pixels still null.
    for (const std::string& bytes : {std::string(200, 'z'), std::string("DDS ", 4), std::string()}) {
        OwnedImage none;
        EXPECT_FALSE(loadMemory("x.bin", bytes, none));
        EXPECT_EQ(none.data, nullptr);
        EXPECT_FALSE(isImage(bytes));
    }
    EXPECT_TRUE(capture.errors.empty());
    EXPECT_TRUE(capture.warnings.empty());
    EXPECT_TRUE(capture.infos.empty());
}

TEST_F(ImageCodecsTest, SavesByTheFileName)
{
    OwnedImage bytes;
    bytePicture(bytes);
    OwnedImage floats;
    floatPicture(floats);
    struct Case
    {
        const char* name;
        bool floatRecord;
        const char* magic; // null: refused
    };
    // A .png in any case wins wherever it stands in the path, even before another suffix or in a
    // folder name. An .hdr inside the name counts as well (.HDR.gz), yet .hdr.etc becomes a
    // texture file. The RGBA picture is refused as .Jpg, although LoadsByContent saves a grey one
    // as .jpg.
    const Case cases[] = {
        {"shot.png", false, "\x89PNG"},       {"SHOT.PNG", false, "\x89PNG"},
        {"shot.png.dds", false, "\x89PNG"},   {"dir.png.x/shot.ast", false, "\x89PNG"},
        {"shot.Jpg", false, nullptr},         {"shot.dds", false, "DDS "},
        {"shot.pvr", false, "BX2D"},          {"shot.DXT", false, "BX2D"},
        {"shot.hdr", true, "#?RADIANCE"},     {"shot.hdr.etc", true, "BX2D"},
        {"shot.HDR.gz", true, "#?RADIANCE"},  {"shot.jpeg", false, nullptr},
        {"shot.tga", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = path(c.name);
        // One row puts its file in a subfolder, which has to exist before the save.
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        // A new capture for each row, so a refused save must account for exactly one error of its
        // own.
        test::LogCapture capture;
        const bool saved = ImageUtil::saveImage(name.c_str(), c.floatRecord ? floats : bytes);
        EXPECT_EQ(saved, c.magic != nullptr);
        if (c.magic != nullptr) {
            // Compares only the opening bytes, enough to tell which writer ran.
            EXPECT_EQ(test::readFile(name).substr(0, strlen(c.magic)), c.magic);
            continue;
        }
        ASSERT_EQ(capture.errors.size(), 1u);
    }
    // The writers' own refusals and the unknown suffix's message.
    test::LogCapture capture;
    EXPECT_FALSE(ImageUtil::saveImage(path("shot.jpeg").c_str(), bytes));
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_EQ(capture.errors[0],
              "Error: Can't save image file '" + path("shot.jpeg") + "'. Format is not supported.\n");
}

TEST_F(ImageCodecsTest, LoadsFilesThroughTheFileManager)
{
    OwnedImage bytes;
    bytePicture(bytes);
    const std::string name = path("a.png");
    ASSERT_TRUE(ImageUtil::saveImage(name.c_str(), bytes));
    // The 1 is the record's flip request, which loadImage reads from the record it fills.
    OwnedImage loaded(1);
    ASSERT_TRUE(ImageUtil::loadImage(name.c_str(), loaded, 0));
    EXPECT_EQ(loaded.width, 8u);
    // Rows are 8 * 4 = 32 bytes; the eighth, at offset 224, comes out first.
    EXPECT_EQ(loaded.bytes().substr(0, 32), bytes.bytes().substr(7 * 32, 32)); // flipped on request

    // Missing and empty files fail without a reader's message.
    test::writeFile(path("empty.png"), "");
    test::LogCapture capture;
    for (const std::string& file : {path("missing.png"), path("empty.png")}) {
        OwnedImage none;
        EXPECT_FALSE(ImageUtil::loadImage(file.c_str(), none, 0));
        EXPECT_EQ(none.data, nullptr);
    }
    EXPECT_TRUE(capture.errors.empty());
    // A file no reader takes fails without a message too.
    test::writeFile(path("text.png"), "not an image at all, just some words");
    OwnedImage none;
    // The .png name gets it no further than its content does.
    EXPECT_FALSE(ImageUtil::loadImage(path("text.png").c_str(), none, 0));
    EXPECT_TRUE(capture.errors.empty());
}
