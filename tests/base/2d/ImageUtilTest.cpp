/*
 * Checks level sizes, in-place vertical flips and the sRGB lookup tables of ImageUtil. Sizes are
 * compared with a table of worked values, and invalid input is checked through the captured log.
 * Flips run on a copy of known or seeded random bytes, so the original remains for comparison; for
 * block-compressed data, pixelCode() reads single pixels from both copies. The sRGB tables are
 * shared static data and are compared with the curves computed in double precision.
 */
#include "base/2d/ImageUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using IF = ImageFormat;
using CT = ImageComponentType;

// The fixed seed makes the data the same on every run, so a failure can be repeated. The low 8
// bits of each generated number are kept.
Bytes randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Takes at most 8 bytes. The widening to 64 bits comes before the shift, which reaches 56 for the
// eighth byte.
uint64_t littleEndian(const uint8_t* p, int count)
{
    uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// What a decoder reads for pixel (x, y) of a BC image: the endpoints of its block and its
// own index bits, per part of the block. A correct flip maps (x, y) to (x, height - 1 - y).
std::vector<uint64_t> pixelCode(IF format, const Bytes& data, uint32_t width, uint32_t x, uint32_t y)
{
    const bool small = format == IF::BC1 || format == IF::BC4 || format == IF::BC4S;
    const uint32_t blockBytes = small ? 8 : 16;
    // A partial block at the right edge counts as a whole one. With width 8, pixel (5, 6) is in
    // block 1 * 2 + 1 = 3, at position 2 * 4 + 1 = 9 inside it.
    const uint8_t* block = data.data() + ((y / 4) * ((width + 3) / 4) + x / 4) * blockBytes;
    const uint32_t pixel = (y % 4) * 4 + (x % 4);

    // Four bytes of endpoints, then 2 index bits per pixel: position 9 reads bits 18 and 19.
    // Returning the endpoints too catches a flip that moves indices without their colours.
    const auto color = [&](const uint8_t* b) {
        return std::vector<uint64_t>{littleEndian(b, 4), (littleEndian(b + 4, 4) >> (2 * pixel)) & 3};
    };
    // Two endpoint bytes, then 48 bits holding sixteen 3-bit indices; position 9 starts at bit 27.
    const auto alpha = [&](const uint8_t* b) {
        return std::vector<uint64_t>{littleEndian(b, 2), (littleEndian(b + 2, 6) >> (3 * pixel)) & 7};
    };
    std::vector<uint64_t> code;
    const auto append = [&](const std::vector<uint64_t>& part) { code.insert(code.end(), part.begin(), part.end()); };
    switch (format) {
    case IF::BC1: append(color(block)); break;
    case IF::BC2:
        code.push_back((littleEndian(block, 8) >> (4 * pixel)) & 15);
        append(color(block + 8));
        break;
    case IF::BC3:
        append(alpha(block));
        append(color(block + 8));
        break;
    case IF::BC4:
    case IF::BC4S: append(alpha(block)); break;
    // BC5 and BC5S arrive here: two alpha-style blocks, 8 bytes apiece.
    default:
        append(alpha(block));
        append(alpha(block + 8));
        break;
    }
    return code;
}
} // namespace

TEST(ImageUtilTest, LevelSizes)
{
    struct Case
    {
        uint32_t w, h, d;
        IF format;
        CT type;
        uint32_t bytes;
    };
    // Block formats round up to whole blocks: 5 x 5 BC1 is 2 x 2 blocks of 8 bytes, 32 in all.
    // PVRTC1 has a minimum too, so 2 x 2 at 4 bits per pixel takes the 32 bytes of an 8 x 8 image.
    // Packed formats such as R5G6B5 ignore the component type.
    const Case cases[] = {
        {1, 1, 1, IF::BC1, CT::UNKNOWN, 8},
        {5, 5, 1, IF::BC1, CT::UNSIGNED_BYTE, 32},
        {0, 0, 1, IF::BC3, CT::UNSIGNED_BYTE, 16}, // at least one block
        {0, 0, 1, IF::BC4S, CT::UNSIGNED_BYTE, 8},
        {0, 0, 1, IF::ETC2_RGB, CT::UNSIGNED_BYTE, 0}, // no minimum outside BC
        {8, 4, 3, IF::BC6, CT::UNSIGNED_HALF, 32},      // depth ignored
        {4, 4, 2, IF::RGBA, CT::UNSIGNED_SHORT, 256},
        {3, 3, 1, IF::R5G6B5, CT::UNKNOWN, 18},
        {3, 3, 1, IF::R4G4B4A4, CT::SIGNED_FLOAT, 18},
        {3, 3, 2, IF::R11G11B10, CT::UNKNOWN, 72},
        {2, 2, 1, IF::R, CT::SIGNED_FLOAT, 16},
        {2, 2, 1, IF::RG, CT::SIGNED_HALF, 16},
        {2, 2, 1, IF::BGR, CT::UNSIGNED_BYTE, 12},
        {2, 2, 1, IF::BGRA, CT::SIGNED_BYTE, 16},
        {2, 2, 1, IF::PVRTC1_4BPP_RGB, CT::UNSIGNED_BYTE, 32},
        {16, 8, 1, IF::PVRTC1_2BPP_RGBA, CT::UNSIGNED_BYTE, 32},
        {32, 32, 1, IF::PVRTC1_2BPP_RGB, CT::UNSIGNED_BYTE, 256},
        {7, 7, 1, IF::ASTC6x6, CT::UNSIGNED_BYTE, 64},
        {8, 8, 1, IF::ASTC4x4, CT::UNSIGNED_BYTE, 64},
        {13, 13, 4, IF::ASTC12x12, CT::UNSIGNED_BYTE, 64},
        {8, 8, 1, IF::EAC_RG_S, CT::UNSIGNED_BYTE, 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtil::getTypeMemorySize(c.w, c.h, c.d, c.format, c.type), c.bytes)
            << PixelFormatUtil::getImageFormatName(c.format) << " " << c.w << "x" << c.h << "x" << c.d;

    EXPECT_EQ(ImageUtil::getTypeMemorySize64(32768, 32768, 2048, IF::RGBA, CT::SIGNED_FLOAT), uint64_t(1) << 45);
    // The 32-bit version must saturate. The true size is 2^45, whose low 32 bits are zero, so
    // plain truncation would report an empty level.
    EXPECT_EQ(ImageUtil::getTypeMemorySize(32768, 32768, 2048, IF::RGBA, CT::SIGNED_FLOAT), 0xFFFFFFFFu);
}

TEST(ImageUtilTest, InvalidTypesAndFormatsReport)
{
    struct Case
    {
        IF format;
        CT type;
        const char* message;
    };
    // An unknown component type is an error for R, whose pixel size depends on it, though
    // LevelSizes accepts it for BC1 and packed formats.
    const Case cases[] = {
        {IF::RGB, static_cast<CT>(9), "Error: ImageUtil::getTypeMemorySize: invalid type \n"},
        {IF::R, CT::UNKNOWN, "Error: ImageUtil::getTypeMemorySize: invalid type \n"},
        {IF::UNKNOWN, CT::UNSIGNED_BYTE, "Error: ImageUtil::getMemorySize: invalid pixel format \n"},
        {static_cast<IF>(42), CT::UNSIGNED_BYTE, "Error: ImageUtil::getMemorySize: invalid pixel format \n"},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(ImageUtil::getTypeMemorySize(4, 4, 1, c.format, c.type), 0u);
        std::string report;
        // The report may be spread over several log entries, so they are joined before the search.
        // Clearing the log per case lets the message be expected at position 0.
        for (const std::string& line : log.infos)
            report += line;
        EXPECT_EQ(report.find(c.message), 0u) << report;
        EXPECT_NE(report.find("  base/2d/ImageUtil"), std::string::npos) << report;
        EXPECT_EQ(report.back(), ')') << "the report ends with the source position";
    }
}

TEST(ImageUtilTest, FlipSwapsRowsPerSlice)
{
    // RGBA, 2 wide and 3 high: rows 0 and 2 swap, row 1 stays.
    Bytes rgba(24);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i);
    Bytes flipped = rgba;
    // Rows are 2 * 4 = 8 bytes, so bytes 0-7 trade places with 16-23 while 8-15 stay.
    ImageUtil::flipVertical(flipped.data(), 24, 2, 3, 1, IF::RGBA);
    EXPECT_EQ(Bytes(flipped.begin(), flipped.begin() + 8), Bytes(rgba.begin() + 16, rgba.end()));
    EXPECT_EQ(Bytes(flipped.begin() + 8, flipped.begin() + 16), Bytes(rgba.begin() + 8, rgba.begin() + 16));
    EXPECT_EQ(Bytes(flipped.begin() + 16, flipped.end()), Bytes(rgba.begin(), rgba.begin() + 8));

    // Two slices of 1x2 R: each slice flips on its own.
    Bytes slices = {1, 2, 3, 4};
    // The size argument covers both slices, 2 bytes apiece. Flipping them as one image would give
    // 4, 3, 2, 1 instead.
    ImageUtil::flipVertical(slices.data(), 4, 1, 2, 2, IF::R);
    EXPECT_EQ(slices, (Bytes{2, 1, 4, 3}));

    // Nothing to do: no slices, no rows, BC6, or no data at all.
    Bytes same = rgba;
    ImageUtil::flipVertical(same.data(), 24, 2, 3, 0, IF::RGBA);
    ImageUtil::flipVertical(same.data(), 24, 2, 0, 1, IF::RGBA);
    ImageUtil::flipVertical(same.data(), 24, 4, 8, 1, IF::BC6);
    ImageUtil::flipVertical(nullptr, 24, 2, 3, 1, IF::RGBA);
    EXPECT_EQ(same, rgba);
}

TEST(ImageUtilTest, FlipBC1ReordersBlocksAndRows)
{
    // 8 x 8: four blocks; bytes 4-7 of each reversed and the two block rows swapped.
    const Bytes original = randomBytes(32, 1);
    Bytes flipped = original;
    ImageUtil::flipVertical(flipped.data(), 32, 8, 8, 1, IF::BC1);
    for (int block = 0; block < 4; ++block) {
        // Two blocks make a row, so block 0 is filled from block 2 and block 3 from block 1. Bytes
        // 4-7 hold one pixel row of indices apiece, so reversing them mirrors the block, while the
        // endpoints in bytes 0-3 keep their order.
        const uint8_t* from = original.data() + ((block + 2) % 4) * 8;
        const uint8_t* to = flipped.data() + block * 8;
        EXPECT_EQ(Bytes(to, to + 4), Bytes(from, from + 4)) << block;
        EXPECT_EQ(Bytes(to + 4, to + 8), (Bytes{from[7], from[6], from[5], from[4]})) << block;
    }

    // 12 wide: three blocks to a row.
    const Bytes wide = randomBytes(48, 2);
    Bytes wideFlipped = wide;
    ImageUtil::flipVertical(wideFlipped.data(), 48, 12, 8, 1, IF::BC1);
    // A block row is now 24 bytes: block 3 receives block 0, and block 2, at byte 16, receives
    // block 5, at byte 40.
    EXPECT_EQ(Bytes(wideFlipped.begin() + 24, wideFlipped.begin() + 28), Bytes(wide.begin(), wide.begin() + 4));
    EXPECT_EQ(Bytes(wideFlipped.begin() + 16, wideFlipped.begin() + 20), Bytes(wide.begin() + 40, wide.begin() + 44));
}

// For every BC layout and heights with whole block rows (paired, odd and single), each pixel
// must decode from the mirrored pixel's endpoints and index.
TEST(ImageUtilTest, FlipBlocksMirrorsEveryPixel)
{
    const IF formats[] = {IF::BC1, IF::BC2, IF::BC3, IF::BC4, IF::BC4S, IF::BC5, IF::BC5S};
    for (IF format : formats) {
        // These give 1 to 5 block rows. With an odd count the middle row has no partner and must
        // be mirrored within itself: at height 12, row 5 reads from row 6, both in block row 1.
        for (uint32_t height : {4u, 8u, 12u, 16u, 20u}) {
            const uint32_t width = 8;
            const uint32_t size = ImageUtil::getTypeMemorySize(width, height, 1, format, CT::UNSIGNED_BYTE);
            const Bytes original = randomBytes(size, height * 31 + static_cast<uint32_t>(format));
            Bytes flipped = original;
            ImageUtil::flipVertical(flipped.data(), size, width, height, 1, format);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    ASSERT_EQ(pixelCode(format, flipped, width, x, y),
                              pixelCode(format, original, width, x, height - 1 - y))
                        << PixelFormatUtil::getImageFormatName(format) << " height " << height << " at " << x << ","
                        << y;
        }
    }
}

TEST(ImageUtilTest, FlipBlocksLeavesShortDataAndPartialRowsAlone)
{
    // The data is smaller than an 8 x 8 BC3 level: untouched.
    const Bytes original = randomBytes(48, 3);
    Bytes data = original;
    // An 8 x 8 BC3 level needs four blocks of 16 bytes, 64 in all, and 48 are given.
    ImageUtil::flipVertical(data.data(), 48, 8, 8, 1, IF::BC3);
    EXPECT_EQ(data, original);

    // Levels below 4 rows, and pairs of rows where one is partial, cannot flip in place.
    for (uint32_t height : {1u, 2u, 3u, 5u, 6u}) {
        // At height 5, the mirrored top block would need row 4 from the second block and rows 3 to
        // 1 from the first, but a block has room for one set of endpoints.
        const uint32_t size = ImageUtil::getTypeMemorySize(4, height, 1, IF::BC1, CT::UNSIGNED_BYTE);
        Bytes small = randomBytes(size, height);
        const Bytes before = small;
        ImageUtil::flipVertical(small.data(), size, 4, height, 1, IF::BC1);
        EXPECT_EQ(small, before) << height;
    }
}

TEST(ImageUtilTest, SrgbTables)
{
    // Built during static initialisation, before any test ran.
    EXPECT_EQ(ImageUtil::srgbToLinear16[0], 0);
    EXPECT_EQ(ImageUtil::srgbToLinear16[255], 65535);
    EXPECT_EQ(ImageUtil::linearToSrgb8[0], 0);
    EXPECT_EQ(ImageUtil::linearToSrgb8[2047], 254); // single precision stops short of 255

    for (int i = 1; i < 256; ++i)
        ASSERT_LE(ImageUtil::srgbToLinear16[i - 1], ImageUtil::srgbToLinear16[i]) << i;
    for (int i = 1; i < 2048; ++i)
        ASSERT_LE(ImageUtil::linearToSrgb8[i - 1], ImageUtil::linearToSrgb8[i]) << i;

    // Against the published curves in double precision: the cut may differ by one step.
    for (int i = 0; i < 256; ++i) {
        // Up to 0.04045 the curve is a straight line: entry 10 is 10 / 255 / 12.92 * 65535, about
        // 198.9, cut to 198. Entry 11 already takes the power branch.
        const double v = i / 255.0;
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(ImageUtil::srgbToLinear16[i], std::floor(linear * 65535.0), 1.0) << i;
    }
    for (int i = 0; i < 2048; i += 7) {
        const double a = i / 2047.0;
        const double s = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
        EXPECT_NEAR(ImageUtil::linearToSrgb8[i], std::floor(s * 255.0), 1.0) << i;
    }

    // Building again gives the same values.
    const uint8_t last = ImageUtil::linearToSrgb8[2047];
    ImageUtil::buildSrgbTables();
    EXPECT_EQ(ImageUtil::linearToSrgb8[2047], last);
}
