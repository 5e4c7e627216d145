/*
 * Checks how Image loads, takes over a loaded record, compares with another image and maps to a
 * texture format. Each test starts from the same small PNG, which the fixture writes to a
 * temporary folder through the file manager. The fixture keeps the source pixels and the encoded
 * file bytes, so tests can load from either disk or memory and compare the decoded result exactly.
 */
#include "base/2d/Image.h"

#include "base/2d/ImageUtilCodecs.h"
#include "base/2d/PixelFormatUtilImage.h"
#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;

// A saved 8 x 4 RGBA picture on disk, and its bytes.
class ImageTest : public test::ImageFileTest
{
protected:
    void SetUp() override
    {
        // The base fixture registers the file loaders, so it runs before anything is saved.
        test::ImageFileTest::SetUp();
        test::OwnedImage record;
        record.imageFormat = IF::RGBA;
        record.numChannels = 4;
        record.componentType = CT::UNSIGNED_BYTE;
        record.width = 8;
        record.height = 4;
        // 128 bytes whose rows differ: with seed 3, row 0 starts with byte 39 and row 3 with (96 *
        // 7 + 39) & 0xFF = 199, so a flipped picture cannot pass for an upright one.
        record.setBytes(test::repeatPattern(8 * 4 * 4, 3));
        // Copied out because the record frees its pixels at the end of SetUp.
        m_pixels = record.bytes();
        m_file = path("pic.png");
        // A fatal failure here keeps the test body from running without its file.
        ASSERT_TRUE(ImageUtil::saveImage(m_file.c_str(), record));
        m_bytes = test::readFile(m_file);
    }

    std::string m_file;
    std::string m_bytes;
    std::string m_pixels;
};
} // namespace

TEST_F(ImageTest, LoadsFromFilesAndMemory)
{
    Image fromFile(m_file.c_str(), 0, 0, false);
    Image fromMemory("pic.png", reinterpret_cast<const uint8_t*>(m_bytes.data()), m_bytes.size(), 0, 0, false);
    for (const Image* image : {&fromFile, &fromMemory}) {
        ASSERT_TRUE(image->isValid());
        EXPECT_TRUE(image->m_ownsData);
        EXPECT_EQ(image->m_width, 8u);
        EXPECT_EQ(image->m_height, 4u);
        EXPECT_EQ(image->m_depth, 1u);
        EXPECT_EQ(image->m_numLayers, 1u);
        EXPECT_EQ(image->m_numChannels, 4u);
        EXPECT_EQ(image->m_imageFormat, IF::RGBA);
        EXPECT_EQ(image->m_componentType, CT::UNSIGNED_BYTE);
        EXPECT_EQ(image->m_kind, ImageKind::Plain);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image->m_data), image->m_dataSize), m_pixels);
    }
    // Two loads of one file describe the same image.
    EXPECT_TRUE(fromFile == fromMemory);
    // A row is 8 * 4 = 32 bytes, so the last of the four starts at 96; flipped, it comes first.
    Image flipped(m_file.c_str(), 1, 0, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flipped.m_data), 32), m_pixels.substr(96, 32));

    test::LogCapture capture;
    Image missing(path("missing.png").c_str(), 0, 0, false);
    EXPECT_FALSE(missing.isValid());
    // A .png name does not help: the seven bytes match no image content.
    Image garbage("x.png", reinterpret_cast<const uint8_t*>("garbage"), 7, 0, 0, false);
    EXPECT_FALSE(garbage.isValid());
    EXPECT_FALSE(Image().isValid());
}

TEST_F(ImageTest, AssignTakesTheRecordOver)
{
    for (bool keepExtras : {false, true}) {
        ImageData record;
        ASSERT_TRUE(ImageUtil::loadImage(m_file.c_str(), record, 0));
        record.extraByte = 5;
        record.extraWord = 77;
        record.rawFormatAccepted = 1;
        // Noted before assign, to show that the image adopts this very buffer rather than a copy,
        // and that the record lets go of it, leaving a single owner.
        uint8_t* pixels = record.data;
        Image image(m_file.c_str(), 0, 0, false);
        image.assign(record, keepExtras); // releases what the image held (checked by the sanitizer)
        EXPECT_EQ(image.m_data, pixels);
        EXPECT_EQ(record.data, nullptr);
        EXPECT_EQ(image.m_rawFormatAccepted, 1);
        // The two extra fields survive only with keepExtras; the raw-format byte checked above is
        // carried over either way.
        EXPECT_EQ(image.m_extraByte, keepExtras ? 5 : 0);
        EXPECT_EQ(image.m_extraWord, keepExtras ? 77u : 0u);
    }
}

TEST_F(ImageTest, ComparesDescriptionsOnly)
{
    Image a(m_file.c_str(), 0, 0, false);
    // Changes one field in a freshly loaded copy, so each expectation tests that field alone and a
    // stays as loaded.
    const auto changed = [&](auto change) {
        Image b(m_file.c_str(), 0, 0, false);
        change(b);
        return a == b;
    };
    // Pixels and the raw-format byte do not count.
    EXPECT_TRUE(changed([](Image& b) { b.m_data[0] ^= 0xFF; }));
    EXPECT_TRUE(changed([](Image& b) { b.m_rawFormatAccepted = 1; }));
    // Everything else does.
    EXPECT_FALSE(changed([](Image& b) { b.m_width = 9; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_height = 9; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_depth = 2; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_numLayers = 2; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_lastMipLevel = 1; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_numChannels = 3; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_componentType = CT::UNSIGNED_SHORT; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_kind = ImageKind::Array; }));
    // The buffer still holds 128 bytes; the recorded size alone makes the images unequal.
    EXPECT_FALSE(changed([](Image& b) { b.m_dataSize = 4; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_imageFormat = IF::BGRA; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_hasStoredMips = 1; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_extraByte = 1; }));
    EXPECT_FALSE(changed([](Image& b) { b.m_extraWord = 1; }));
}

TEST_F(ImageTest, TextureFormatForAnImage)
{
    Image image(m_file.c_str(), 0, 0, false);
    test::LogCapture capture;
    EXPECT_EQ(PixelFormatUtil::getTextureFormatForImage(image, false, "pic"), PF_BYTE_RGBA32);
    EXPECT_TRUE(capture.warnings.empty());
    // The flag adds a warning but does not change the format. As no warning was captured before
    // this call, the one counted next is its own.
    EXPECT_EQ(PixelFormatUtil::getTextureFormatForImage(image, true, "pic"), PF_BYTE_RGBA32);
    ASSERT_EQ(capture.warnings.size(), 1u);
    EXPECT_EQ(capture.warnings[0], "Warning (performance): Texture pic raw format.\n");
    // Five channels have no texture format: the result is PF_UNKNOWN along with one error.
    image.m_numChannels = 5;
    EXPECT_EQ(PixelFormatUtil::getTextureFormatForImage(image, false, "pic"), PF_UNKNOWN);
    EXPECT_EQ(capture.errors.size(), 1u);
}
