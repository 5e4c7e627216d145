/*
 * Checks reading, recognising and writing of Radiance HDR pictures. Reader tests build files as
 * byte strings, with sizeLine for the header and runLengthScanline for packed rows, and pass them
 * through load from memory. Writer tests fill a record with setFloats, save it and compare the
 * stored bytes or read them back. The expected values rest on one rule: a channel is its mantissa
 * byte times 2 to the power of the shared exponent byte minus 136. Where logged errors are
 * counted, a LogCapture lives for one case.
 */
#include "base/2d/ImageUtilHDR.h"

#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
using test::OwnedImage;

std::string sizeLine(uint32_t width, uint32_t height)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

bool load(const std::string& bytes, OwnedImage& record)
{
    return ImageUtil::loadHDR("test.hdr", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
}

std::vector<float> floatsOf(const ImageData& record)
{
    std::vector<float> values(record.dataSize / 4);
    memcpy(values.data(), record.data, values.size() * 4);
    return values;
}

// The byte count comes from values alone and is not checked against width x height x 3. That lets
// a test build a record with too little data, such as 11 floats for 2 x 2 pixels.
void setFloats(OwnedImage& record, uint32_t width, uint32_t height, const std::vector<float>& values)
{
    record.width = width;
    record.height = height;
    record.numChannels = 3;
    record.imageFormat = ImageFormat::RGB;
    record.componentType = ImageComponentType::SIGNED_FLOAT;
    record.setBytes(std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
}

// What the file stores after its header.
std::string pixelBytes(const std::string& file)
{
    const size_t line = file.find("+X ");
    return file.substr(file.find('\n', line) + 1);
}

// A scanline of 8 to 32767 pixels: the header, then each channel as given (already packed).
std::string runLengthScanline(uint32_t width, const std::vector<std::string>& channels)
{
    // The width is split big-endian: 300 gives the bytes 1 and 44. Up to 32767 the top bit of the
    // first of them stays clear, as a run-length header needs.
    std::string s = {2, 2, char(width >> 8), char(width & 0xFF)};
    for (const std::string& c : channels)
        s += c;
    return s;
}

using HDRFileTest = test::ImageFileTest;
} // namespace

TEST(HDRFormat, Recognition)
{
    struct Case
    {
        std::string bytes;
        bool hdr;
    };
    const Case cases[] = {
        {"-Y 2 +X 2\n", false},
        {"#?RADIANCE\n-Y 2 +X 2\n", true},
        {"#?RGBE\n-Y 2 +X 2\n", true},
        {"#?RADIANCE\n#?RGBE\n\n-Y 2 +X 2\n", true},
        {"#?RADIANCE\n+X 2 -Y 2\n", false},
        {"#?RADIANCE\n-Y 2\n", false},
        {"#?RADIANCE\n-Y 2 +Y 2\n", false},
        {"#?RADIAN\n-Y 2 +X 2\n", false},
        {"\x02\x02#?RGBE-Y +X ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtil::isHDRFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.hdr)
            << c.bytes;
    // Only the given size counts.
    const std::string text = "#?RADIANCE\n-Y 2 +X 2\n";
    // Without its last four bytes the text stops right after the plus sign, so the rest of "+X "
    // lies beyond the given size and must not count.
    EXPECT_FALSE(ImageUtil::isHDRFile(reinterpret_cast<const uint8_t*>(text.data()), text.size() - 4));
    EXPECT_FALSE(ImageUtil::isHDRFile(nullptr, 10));
}

TEST(HDRFormat, ReadsFlatAndRunLengthScanlines)
{
    // 4 x 2, flat: the RGBE values of the format's own example, black, and a large exponent.
    const std::string flat = sizeLine(4, 2) + std::string("\x80\x40\x20\x81", 4) + std::string(4, '\0') +
                             std::string("\xFF\x00\x01\x88", 4) + std::string("\x01\x02\x03\x00", 4) +
                             std::string("\x80\x80\x80\x80", 4) + std::string(12, '\x10');
    OwnedImage record;
    ASSERT_TRUE(load(flat, record));
    EXPECT_EQ(record.width, 4u);
    EXPECT_EQ(record.height, 2u);
    EXPECT_EQ(record.numChannels, 3u);
    EXPECT_EQ(record.imageFormat, ImageFormat::RGB);
    EXPECT_EQ(record.componentType, ImageComponentType::SIGNED_FLOAT);
    EXPECT_EQ(record.kind, ImageKind::Plain);
    EXPECT_EQ(record.lastMipLevel, 0u);
    EXPECT_EQ(record.hasStoredMips, 0);
    ASSERT_EQ(record.dataSize, 4u * 2 * 12);
    const std::vector<float> v = floatsOf(record);
    // Worked from the bytes: 80 40 20 with exponent 81 is 128, 64 and 32 times 2^(129-136), so 1,
    // 0.5 and 0.25. Exponent 88 is 136 and scales by 1, giving 255, 0 and 1. Exponent 0 means
    // black whatever the mantissas hold, as in 01 02 03 00.
    const float expected[] = {1.0f, 0.5f, 0.25f, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0.5f};
    for (size_t i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(v[15], 16.0f * ldexpf(1, 16 - 136));

    // 8 x 2 run-length: runs, literals of the full and partial kinds, a packet of 128 values.
    const std::string line1 = runLengthScanline(
        8, {std::string("\x88\x80", 2), std::string("\x08\x01\x02\x03\x04\x05\x06\x07\x08", 9),
            std::string("\x83\x10\x05\x20\x21\x22\x23\x24", 8), std::string("\x88\x81", 2)});
    const std::string line2 = runLengthScanline(
        8, {std::string("\x88\x00", 2), std::string("\x88\x00", 2), std::string("\x88\x00", 2),
            std::string("\x88\x00", 2)});
    OwnedImage rle(1);
    ASSERT_TRUE(load(sizeLine(8, 2) + line1 + line2, rle));
    const std::vector<float> r = floatsOf(rle);
    // Flipped: the file's first scanline is the record's last row.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(r[i], 0.0f);
    const float f = ldexpf(1, 129 - 136);
    const float g[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float b[] = {16, 16, 16, 32, 33, 34, 35, 36};
    for (int x = 0; x < 8; ++x) {
        EXPECT_FLOAT_EQ(r[24 + x * 3], 128 * f);
        EXPECT_FLOAT_EQ(r[24 + x * 3 + 1], g[x] * f);
        EXPECT_FLOAT_EQ(r[24 + x * 3 + 2], b[x] * f);
    }

    // A single packet may hold 128 literal values.
    std::string literal(1, '\x80');
    for (int i = 0; i < 128; ++i)
        literal += char(i);
    OwnedImage wide;
    // The count 0x80 at the head of literal is the border case: still a copy of 128 bytes, not a
    // run of zero. The exponent channel takes two packets, 0xFF for 127 times 0x81 and 0x81 0x81
    // for one more.
    ASSERT_TRUE(load(sizeLine(128, 1) + runLengthScanline(128, {literal, literal, literal, "\xFF\x81\x81\x81"}), wide));
    EXPECT_FLOAT_EQ(floatsOf(wide)[3 * 127], 127 * f);

    // No rows at all is an empty image.
    OwnedImage empty;
    ASSERT_TRUE(load(sizeLine(16, 0), empty));
    EXPECT_EQ(empty.dataSize, 0u);
    EXPECT_EQ(empty.width, 16u);
    // Nor is a huge count of empty rows or a huge width of no rows (read at once, nothing staged).
    for (const auto& [width, height] : {std::pair(0u, 4000000000u), std::pair(4000000000u, 0u)}) {
        OwnedImage none;
        // With one side 0 the pixel count is 0, so no pixel bytes are due and the header alone is
        // a whole file, even with 4000000000 on the other side.
        ASSERT_TRUE(load(sizeLine(width, height), none));
        EXPECT_EQ(none.dataSize, 0u);
    }
}

TEST(HDRFormat, CorruptFilesFailWithoutAnImage)
{
    const std::string run = "\x88\x80";
    const std::string goodLine = runLengthScanline(8, {run, run, run, run});
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The replace call swaps the one width digit before the final newline for 99999999999. 65536 x
    // 65536 is 2^32 pixels, which wraps to 0 in 32 bits. Flat 4 x 2 needs 32 bytes and gets 31. In
    // a row of 8, 0x89 is a run of 9, and a run of 4 (0x84) plus 5 literals (0x05) also makes 9.
    const Case cases[] = {
        {"no size line", "#?RADIANCE\n\n+X 8 -Y 1\n" + goodLine},
        {"no width", "#?RADIANCE\n\n-Y 1\n" + goodLine},
        {"width past 32 bits", sizeLine(1, 1).replace(sizeLine(1, 1).size() - 2, 1, "99999999999") + "abcd"},
        {"size past 32 bits", sizeLine(65536, 65536) + goodLine},
        {"flat and short", sizeLine(4, 2) + std::string(31, 'a')},
        {"flat, huge and short", sizeLine(100000, 100000) + std::string(64, 'a')},
        {"run-length rows missing", sizeLine(8, 1000) + goodLine},
        {"scanline width differs", sizeLine(9, 1) + goodLine},
        {"scanline top bit", sizeLine(8, 1) + std::string("\x02\x02\x80\x08", 4) + run + run + run + run},
        {"scanline first byte", sizeLine(8, 1) + std::string("\x01\x02\x00\x08", 4) + run + run + run + run},
        {"zero count", sizeLine(8, 1) + runLengthScanline(8, {run, std::string(1, '\0'), run, run, run})},
        {"run past the row", sizeLine(8, 1) + runLengthScanline(8, {"\x89\x80", run, run, run})},
        {"literal past the row", sizeLine(8, 1) + runLengthScanline(8, {"\x84\x01\x05\x01\x01\x01\x01\x01", run, run,
                                                                        run})},
        {"literal past the data", sizeLine(8, 1) + runLengthScanline(8, {run, run, run, "\x08\x01\x02"})},
        {"run value missing", sizeLine(8, 1) + runLengthScanline(8, {run, run, run, "\x88"})},
        {"flat scanline where run-length is due", sizeLine(8, 1) + std::string(32, '\x40')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(c.bytes, record));
        EXPECT_EQ(record.data, nullptr);
        EXPECT_EQ(capture.errors.size(), 1u);
    }
    // Every cut of a good file fails too.
    const std::string good = sizeLine(8, 3) + goodLine + goodLine + goodLine;
    // The cuts run from the empty string to one byte short of the whole, so they fall in the
    // header, inside scanline headers and between a count and its value.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(good.substr(0, cut), record)) << cut;
        EXPECT_EQ(record.data, nullptr);
    }
    OwnedImage record;
    EXPECT_TRUE(load(good, record));
}

TEST_F(HDRFileTest, WritesTheFormatsExamplesAndPacketForms)
{
    struct Case
    {
        uint32_t width, height;
        std::vector<float> pixels;
        std::string stored; // after the size line
    };
    std::vector<float> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.insert(sixteen.end(), {1.0f, 0.5f, 0.25f});
    // Per channel: a short run, a long run, eight distinct bytes and a pair at the end.
    std::vector<float> mixed;
    for (int i = 0; i < 16; ++i) {
        // Values from 0.5 to below 1 have exponent byte 128, so the mantissa is the value times
        // 256: 0.75 is 0xC0, 0.625 is 0xA0, and pixels 6 to 13 climb from 128 to 184 in steps of
        // 8.
        const float v = i < 2 ? 0.75f : i < 6 || i >= 14 ? 0.625f : 0.5f + (i - 6) / 32.0f;
        mixed.insert(mixed.end(), {v, v, v});
    }
    // In the 2 x 2 case the negative value and the NaN are stored as 0 beside a valid 2.0, which
    // is 128 times 2^(130-136). The pixel of 1e-33 is too small and becomes four zero bytes.
    const Case cases[] = {
        {2, 2, {1.0f, 0.5f, 0.25f, 0, 0, 0, -1.0f, 2.0f, NAN, 1e-33f, 1e-33f, 1e-33f},
         std::string("\x80\x40\x20\x81", 4) + std::string(4, '\0') + std::string("\x00\x80\x00\x82", 4) +
             std::string(4, '\0')},
        {16, 1, sixteen, std::string("\x02\x02\x00\x10\x90\x80\x90\x40\x90\x20\x90\x81", 12)},
        {16, 1, mixed,
         std::string("\x02\x02\x00\x10", 4) + [] {
             // The two equal bytes in front of a longer run get a run of their own (0x82), but the
             // pair at the end joins the eight distinct bytes in one literal of 10 (0x0A).
             std::string channel = "\x82\xC0\x84\xA0\x0A";
             for (int i = 0; i < 8; ++i)
                 channel += char(128 + i * 8);
             channel += "\xA0\xA0";
             return channel + channel + channel + "\x90\x80";
         }()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        OwnedImage record;
        setFloats(record, c.width, c.height, c.pixels);
        const std::string name = path("w" + std::to_string(n++) + ".hdr");
        ASSERT_TRUE(ImageUtil::saveHDR(name.c_str(), record));
        const std::string file = test::readFile(name);
        EXPECT_EQ(file.substr(0, file.find("-Y ")), "#?RADIANCE\n#Made with BRAXEN Engine\nFORMAT=32-bit_rle_rgbe\n\n");
        EXPECT_EQ(test::toHex(pixelBytes(file)), test::toHex(c.stored));
        EXPECT_NE(file.find("-Y " + std::to_string(c.height) + " +X " + std::to_string(c.width) + "\n"),
                  std::string::npos);
    }
}

TEST_F(HDRFileTest, RoundTripsAndFlipsRows)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 40.0f);
    // Widths 1 and 7 are too narrow for run-length rows and 8 is the first that uses them. 130
    // needs more than one packet per channel, and 300 needs both width bytes of the scanline
    // header.
    for (uint32_t width : {1u, 7u, 8u, 130u, 300u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 3;
        std::vector<float> pixels(width * height * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (i / 30) % 2 == 0 ? value(rng) : 3.0f; // runs and noise
        // The 1 marks the record as flipped, so saving writes its last row first. The record named
        // loaded asks for no flip and keeps the file's order, hence the mirrored row index in the
        // comparison.
        OwnedImage record(1);
        setFloats(record, width, height, pixels);
        const std::string name = path("r.hdr");
        ASSERT_TRUE(ImageUtil::saveHDR(name.c_str(), record));
        const std::string file = test::readFile(name);
        OwnedImage loaded;
        ASSERT_TRUE(load(file, loaded));
        const std::vector<float> back = floatsOf(loaded);
        ASSERT_EQ(back.size(), pixels.size());
        // Written last row first; each value within the shared exponent's precision.
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t i = 0; i < width * 3; ++i) {
                const float original = pixels[(height - 1 - y) * width * 3 + i];
                // For a largest channel below 64 the mantissa step is at most 64 / 256 = 0.25, and
                // 40 / 128 = 0.3125 leaves room for losing nearly a whole step. Small channels
                // need the same bound because they take the step of their pixel's largest.
                const float largest = 40.0f;
                EXPECT_NEAR(back[y * width * 3 + i], original, largest / 128) << y << " " << i;
            }
        }
    }
}

TEST_F(HDRFileTest, ImageMagickReadsAndWritesTheSamePixels)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick takes the file's values as linear light and would turn them into sRGB on the
    // way out; naming them sRGB hands them over unchanged.
    const auto magickFloats = [](const std::string& file) {
        const std::string raw = test::runCommand(
            "convert '" + file + "' -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:-");
        std::vector<float> values(raw.size() / 4);
        memcpy(values.data(), raw.data(), values.size() * 4);
        return values;
    };
    // Files ImageMagick makes: run-length (16 wide) and flat (5 wide).
    for (const char* size : {"16x8", "5x3", "40x2"}) {
        SCOPED_TRACE(size);
        const std::string file = path(std::string("im") + size + ".hdr");
        test::runCommand(std::string("convert -size ") + size + " gradient:red-blue '" + file + "'");
        const std::string bytes = test::readFile(file);
        ASSERT_FALSE(bytes.empty());
        OwnedImage record;
        ASSERT_TRUE(load(bytes, record));
        const std::vector<float> ours = floatsOf(record);
        const std::vector<float> theirs = magickFloats(file);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs[i], 2e-5f) << i;

        // Our file of those pixels reads back the same in ImageMagick.
        const std::string again = path(std::string("ours") + size + ".hdr");
        ASSERT_TRUE(ImageUtil::saveHDR(again.c_str(), record));
        const std::vector<float> reread = magickFloats(again);
        ASSERT_EQ(reread.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(reread[i], ours[i], 2e-5f) << i;
    }
}

TEST_F(HDRFileTest, RefusedRecordsAndFailedWrites)
{
    // 2 x 2 x 3 floats take 48 bytes, so the size would fit and the component type alone is the
    // reason to refuse. The next two records are one float short (11 of 12) and labelled RGBA
    // while numChannels is 3.
    OwnedImage bytes;
    bytes.width = bytes.height = 2;
    bytes.numChannels = 3;
    bytes.imageFormat = ImageFormat::RGB;
    bytes.componentType = ImageComponentType::UNSIGNED_BYTE;
    bytes.setBytes(std::string(48, '\0'));
    OwnedImage shortData;
    setFloats(shortData, 2, 2, std::vector<float>(11, 1.0f));
    OwnedImage rgba;
    setFloats(rgba, 2, 2, std::vector<float>(12, 1.0f));
    rgba.imageFormat = ImageFormat::RGBA;
    for (const OwnedImage* record : {&bytes, &shortData, &rgba}) {
        test::LogCapture capture;
        EXPECT_FALSE(ImageUtil::saveHDR(path("refused.hdr").c_str(), *record));
        EXPECT_EQ(capture.errors.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(path("refused.hdr")));
    }

    OwnedImage good;
    setFloats(good, 9, 2, std::vector<float>(54, 0.5f));
    const std::string full = path("full.hdr");
    // On Linux /dev/full opens normally and then fails writes for lack of space, so the error
    // comes up while writing or closing and not while opening.
    std::filesystem::create_symlink("/dev/full", full);
    for (const std::string& name : {full, std::string("fail/x.hdr")}) {
        test::LogCapture capture;
        EXPECT_FALSE(ImageUtil::saveHDR(name.c_str(), good)) << name;
        EXPECT_EQ(capture.errors.size(), 1u);
    }
    EXPECT_FALSE(ImageUtil::saveHDR(path("no/such/dir.hdr").c_str(), good));
}
