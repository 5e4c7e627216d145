/*
 * Pins down the pixel format table and the functions built on it: level sizes, half-float
 * conversion, format conversion, colour packing and the choice of a texture format for an image.
 * Expected values are mostly written out by hand as bytes or bit fields; the long-run test instead
 * recomputes each pixel with the plain rule and compares. Output buffers are often larger than
 * needed and filled with 0xEE, so a write past the intended bytes shows up. Tests of messages read
 * them from a LogCapture, which keeps infos, warnings and errors apart.
 */
#include "base/3d/PixelFormatUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Packs the values one after another in the host's byte order, which is how the converters see
// 16-bit and float pixels in memory. The type is named at each call so that a literal such as
// 0xFFFF takes two bytes, not four.
template <typename T> Bytes bytesOf(std::initializer_list<T> values)
{
    Bytes out(values.size() * sizeof(T));
    size_t i = 0;
    for (T v : values) {
        memcpy(out.data() + i, &v, sizeof(T));
        i += sizeof(T);
    }
    return out;
}

// Makes one string of the captured entries, so the comparison does not depend on whether a message
// was logged in one piece or several.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line;
    return all;
}

uint16_t u16At(const Bytes& b, size_t offset)
{
    // The copy avoids an unaligned read, as the byte offset may be odd for the vector's data. The
    // caller keeps offset + 2 inside the buffer.
    uint16_t v;
    memcpy(&v, b.data() + offset, 2);
    return v;
}

uint32_t u32At(const Bytes& b, size_t offset)
{
    uint32_t v;
    memcpy(&v, b.data() + offset, 4);
    return v;
}

// Independent decoding of the unsigned small floats of R11G11B10 (5-bit exponent, bias 15).
float smallFloat(uint32_t bits, uint32_t mantissaBits)
{
    // The caller must pass just the bits of one component. With six mantissa bits, 0x3C0 splits
    // into exponent 15 and mantissa 0, which is 1.0. Exponent 31 gets no special treatment, so
    // infinities and NaNs must not be decoded here.
    const uint32_t exponent = bits >> mantissaBits;
    const uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
    // Exponent 0 means there is no hidden leading one, and the scale stays at 2^-14. A mantissa of
    // 1 with six bits is therefore 2^-20, and all bits zero give exactly 0.
    if (exponent == 0)
        return std::ldexp(static_cast<float>(mantissa), -14 - static_cast<int>(mantissaBits));
    return std::ldexp(1.0f + static_cast<float>(mantissa) / static_cast<float>(1u << mantissaBits),
                      static_cast<int>(exponent) - 15);
}
} // namespace

TEST(PixelFormatUtilTest, TableRowsAreConsistent)
{
    // The table is indexed by the enum value, so a row added or removed in only one of them shifts
    // every later name. Samples from different places, up to the ASTC runs, catch such a shift.
    EXPECT_STREQ(PixelFormatUtil::pixelFormatInfos[PF_BYTE_BGRA32].name, "PF_BYTE_BGRA32");
    EXPECT_STREQ(PixelFormatUtil::pixelFormatInfos[PF_R4G4B4A4].name, "PF_R4G4B4A4");
    EXPECT_STREQ(PixelFormatUtil::pixelFormatInfos[PF_ASTC12x12].name, "PF_ASTC12x12");
    EXPECT_STREQ(PixelFormatUtil::pixelFormatInfos[PF_ASTC5x4_ALPHA].name, "PF_ASTC5x4_ALPHA");

    struct Row
    {
        PixelFormat format;
        uint32_t bytes, flags, channels;
    };
    // Block formats have 0 bytes per pixel, since their size is counted in blocks. PF_DEPTH24
    // takes four bytes, not three, and PF_A1R5G5B5 counts four channels although its alpha is a
    // single bit.
    const Row rows[] = {
        {PF_UNKNOWN, 0, 0x000, 0},         {PF_BYTE_RGB24, 3, 0x140, 3},      {PF_BYTE_RGBA32, 4, 0x141, 4},
        {PF_BC1, 0, 0x102, 3},             {PF_BC4S, 0, 0x082, 1},            {PF_BC6, 0, 0x006, 3},
        {PF_FLOAT_RGBA64, 8, 0x005, 4},    {PF_FLOAT_R11G11B10, 4, 0x044, 3}, {PF_FLOAT_RGB96, 12, 0x004, 3},
        {PF_DEPTH24, 4, 0x020, 1},         {PF_A1R5G5B5, 2, 0x041, 4},        {PF_SHORT_RGBA64_UINT, 8, 0x009, 4},
        {PF_INT_RGBA128_SINT, 16, 0x091, 4}, {PF_EAC_RG_S, 0, 0x082, 2},      {PF_ETC2_RGBA, 0, 0x103, 4},
        {PF_R5G6B5, 2, 0x040, 3},          {PF_ASTC8x8, 0, 0x102, 3},         {PF_ASTC12x12_ALPHA, 0, 0x103, 4},
    };
    for (const Row& row : rows) {
        const PixelFormatInfo& info = PixelFormatUtil::pixelFormatInfos[row.format];
        EXPECT_EQ(info.bytesPerPixel, row.bytes) << info.name;
        EXPECT_EQ(info.flags, row.flags) << info.name;
        EXPECT_EQ(info.numChannels, row.channels) << info.name;
    }

    // Whole-table rules: block formats have no bytes per pixel, ASTC comes in two runs of 13.
    for (uint32_t f = 1; f < PF_COUNT; ++f) {
        const PixelFormatInfo& info = PixelFormatUtil::pixelFormatInfos[f];
        EXPECT_EQ((info.flags & PixelFormatUtil::FlagCompressed) != 0, info.bytesPerPixel == 0) << info.name;
        EXPECT_GE(info.numChannels, 1u) << info.name;
        EXPECT_EQ(std::string(info.name).substr(0, 3), "PF_");
        // Relies on the ASTC formats being the last in the enum, the plain run before the alpha
        // run. Subtracting 13 from an alpha format must land on the plain format with the same
        // block size, and a new format placed after or between them breaks this.
        if (f >= PF_ASTC4x4) {
            const bool alpha = f >= PF_ASTC4x4_ALPHA;
            EXPECT_EQ(info.flags, alpha ? 0x103u : 0x102u) << info.name;
            EXPECT_EQ(std::string(info.name).find("_ALPHA") != std::string::npos, alpha) << info.name;
            const std::string plain = PixelFormatUtil::pixelFormatInfos[alpha ? f - 13 : f].name;
            if (alpha) {
                EXPECT_EQ(plain + "_ALPHA", info.name);
            }
        }
    }
    // getFormatInfo turns values outside the table into the PF_UNKNOWN row, even the largest
    // 32-bit one, so callers can use the returned row without a check of their own.
    EXPECT_STREQ(PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(75)).name, "PF_UNKNOWN");
    EXPECT_STREQ(PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(0xFFFFFFFF)).name, "PF_UNKNOWN");
}

TEST(PixelFormatUtilTest, NamesOfImageFormatsAndComponentTypes)
{
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(ImageFormat::UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(ImageFormat::BC4S), "BC4S");
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(ImageFormat::PVRTC1_4BPP_RGBA), "PVRTC1_4BPP_RGBA");
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(ImageFormat::R11G11B10), "R11G11B10");
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(ImageFormat::ASTC12x12), "ASTC12x12");
    // A value that is no ImageFormat yields a name as well, not a null pointer, so it can be put
    // into a message directly.
    EXPECT_STREQ(PixelFormatUtil::getImageFormatName(static_cast<ImageFormat>(42)), "UNKNOWN");

    const char* types[] = {"UNKNOWN",     "UNSIGNED_BYTE",  "SIGNED_BYTE", "UNSIGNED_SHORT", "SIGNED_SHORT",
                           "UNSIGNED_HALF", "SIGNED_HALF", "UNSIGNED_FLOAT", "SIGNED_FLOAT"};
    // The size depends on the width of the type alone: halves count two bytes like shorts, and
    // floats four. UNKNOWN and values past the end give 0, which a caller must expect before
    // dividing by it.
    const uint32_t sizes[] = {0, 1, 1, 2, 2, 2, 2, 4, 4};
    for (uint32_t t = 0; t < 9; ++t) {
        EXPECT_STREQ(PixelFormatUtil::getComponentTypeName(static_cast<ImageComponentType>(t)), types[t]);
        EXPECT_EQ(PixelFormatUtil::getComponentTypeSize(static_cast<ImageComponentType>(t)), sizes[t]);
    }
    EXPECT_EQ(PixelFormatUtil::getComponentTypeSize(static_cast<ImageComponentType>(9)), 0u);
}

TEST(PixelFormatUtilTest, LevelSizes)
{
    struct Case
    {
        uint32_t w, h, d;
        PixelFormat format;
        uint32_t bytes;
    };
    // Block formats round each side up to whole blocks: 5 x 5 in BC1 is 2 x 2 blocks of 8 bytes,
    // or 32. PVRTC1 also has a smallest size, so 2 x 2 at 4 bits a pixel counts as 8 x 8 and gives
    // 32. Depth multiplies plain formats, as in 4 * 4 * 4 * 6 = 384, but is ignored for BC1, where
    // six slices still give 8.
    const Case cases[] = {
        {5, 5, 1, PF_BC1, 32},
        {1, 1, 1, PF_BC3, 16},
        {0, 0, 1, PF_BC3, 0}, // no one-block minimum here
        {0, 4, 1, PF_BC1, 0},
        {2, 2, 1, PF_PVRTC1_4BPP_RGB, 32},
        {16, 8, 1, PF_PVRTC1_2BPP_RGBA, 32},
        {64, 64, 1, PF_PVRTC1_2BPP_RGB, 1024},
        {64, 64, 1, PF_PVRTC1_4BPP_RGBA, 2048},
        {7, 7, 1, PF_ASTC6x6, 64},
        {7, 7, 1, PF_ASTC6x6_ALPHA, 64},
        {12, 10, 1, PF_ASTC12x10, 16},
        {13, 10, 1, PF_ASTC12x10_ALPHA, 32},
        {10, 5, 1, PF_ASTC5x4, 16 * 2 * 2},
        {4, 4, 6, PF_BC1, 8},
        {4, 4, 6, PF_BYTE_RGBA32, 384},
        {8, 8, 1, PF_BC5S, 64},
        {8, 8, 1, PF_ETC2_RGB, 32},
        {8, 8, 1, PF_EAC_RG, 64},
        {3, 3, 1, PF_FLOAT_RGB96, 108},
        {3, 2, 1, PF_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFormatUtil::getMemorySize(c.w, c.h, c.d, c.format), c.bytes)
            << PixelFormatUtil::pixelFormatInfos[c.format].name << " " << c.w << "x" << c.h << "x" << c.d;

    // Sizes past 32 bits are exact in 64 bits and saturate in 32.
    EXPECT_EQ(PixelFormatUtil::getMemorySize64(65536, 65536, 1, PF_FLOAT_RGBA128), uint64_t(1) << 36);
    // The true size is 2^36, whose low 32 bits are all zero. Plain truncation would report 0
    // bytes, so the largest value is returned to make an allocation or comparison fail visibly.
    EXPECT_EQ(PixelFormatUtil::getMemorySize(65536, 65536, 1, PF_FLOAT_RGBA128), 0xFFFFFFFFu);
    EXPECT_EQ(PixelFormatUtil::getMemorySize64(0xFFFFFFFF, 0xFFFFFFFF, 1, PF_BC3),
              16 * uint64_t(0x40000000) * 0x40000000);
}

TEST(PixelFormatUtilTest, FloatToHalfCutsAndSaturates)
{
    const float tiny = std::ldexp(1.0f, -24); // the smallest half subnormal
    struct Case
    {
        float value;
        uint16_t half;
    };
    // The conversion cuts the mantissa to ten bits and never rounds up. For 0.2 = 1.6 * 2^-3 the
    // exponent field is 12 and the mantissa 0.6 * 1024 = 614.4, cut to 614, which gives 0x3000 +
    // 0x266 = 0x3266. Values from 65536 up become infinity, while the nearest float below it still
    // becomes 65504.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {0.5f, 0x3800},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1.0e9f, 0x7C00},
        {-1.0e9f, 0xFC00},
        {std::nextafter(65536.0f, 0.0f), 0x7BFF}, // cut, not rounded up
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},   // half a half-ulp above 1 is cut away
        {std::ldexp(1.0f, -14), 0x0400},          // smallest normal
        {std::ldexp(1.0f, -15), 0x0200},
        {tiny, 0x0001},
        {std::ldexp(1.0f, -25), 0x0000}, // exponent 102: shifted out
        {1.0e-8f, 0x0000},
        {-1.0e-8f, 0x0000}, // positive zero, whatever the sign
        {-0.0f, 0x0000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
        {0.2f, 0x3266},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFormatUtil::floatToHalf(c.value), c.half) << c.value;

    // NaNs stay NaNs, also when the payload lies only in the cut bits.
    uint32_t lowPayload = 0x7F800001;
    float nan;
    // The bits are copied because an assignment would convert the integer to an ordinary large
    // number.
    memcpy(&nan, &lowPayload, 4);
    EXPECT_EQ(PixelFormatUtil::floatToHalf(nan), 0x7C01);
    EXPECT_EQ(PixelFormatUtil::floatToHalf(std::nanf("")), 0x7E00);
}

TEST(PixelFormatUtilTest, PairConversions)
{
    struct Case
    {
        const char* what;
        PixelFormat from, to;
        Bytes source, expected;
    };
    // Channels missing in the source are filled as opaque: 255 for bytes and 1.0 for floats. In
    // 565 a component is rounded and then capped: (4 + 4) >> 3 = 1 and (3 + 4) >> 3 = 0, while
    // (252 + 4) >> 3 = 32 must be held at 31 or it would spill into the next field. Going from
    // RGBA128 to RGBA64 writes alpha 1.0, or 0x3C00, even though the source holds 0.
    const Case cases[] = {
        {"rgb swap", PF_BYTE_RGB24, PF_BYTE_BGR24, {1, 2, 3}, {3, 2, 1}},
        {"rgb to bgra", PF_BYTE_RGB24, PF_BYTE_BGRA32, {1, 2, 3}, {3, 2, 1, 255}},
        {"bgr swap", PF_BYTE_BGR24, PF_BYTE_RGB24, {1, 2, 3}, {3, 2, 1}},
        {"bgr to bgra", PF_BYTE_BGR24, PF_BYTE_BGRA32, {1, 2, 3}, {1, 2, 3, 255}},
        {"rgba to r", PF_BYTE_RGBA32, PF_BYTE_R8, {1, 2, 3, 4}, {1}},
        {"rgba to rg", PF_BYTE_RGBA32, PF_BYTE_RG16, {1, 2, 3, 4}, {1, 2}},
        {"rgba to rgb", PF_BYTE_RGBA32, PF_BYTE_RGB24, {1, 2, 3, 4}, {1, 2, 3}},
        {"rgba to bgra", PF_BYTE_RGBA32, PF_BYTE_BGRA32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"bgra to r", PF_BYTE_BGRA32, PF_BYTE_R8, {1, 2, 3, 4}, {3}},
        {"bgra to rgb", PF_BYTE_BGRA32, PF_BYTE_RGB24, {1, 2, 3, 4}, {3, 2, 1}},
        {"bgra to rgba", PF_BYTE_BGRA32, PF_BYTE_RGBA32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"white 565", PF_BYTE_RGBA32, PF_R5G6B5, {255, 255, 255, 255}, bytesOf<uint16_t>({0xFFFF})},
        {"clamped 565", PF_BYTE_RGBA32, PF_R5G6B5, {252, 253, 254, 127}, bytesOf<uint16_t>({0xFFFF})},
        {"rounded 565", PF_BYTE_RGBA32, PF_R5G6B5, {4, 2, 3, 0}, bytesOf<uint16_t>({1 << 11 | 1 << 5 | 0})},
        {"alpha 127 5551", PF_BYTE_RGBA32, PF_R5G5B5A1, {0, 0, 0, 127}, bytesOf<uint16_t>({0})},
        {"alpha 128 5551", PF_BYTE_RGBA32, PF_R5G5B5A1, {255, 8, 4, 128},
         bytesOf<uint16_t>({31 << 11 | 1 << 6 | 1 << 1 | 1})},
        {"4444", PF_BYTE_RGBA32, PF_R4G4B4A4, {255, 8, 7, 136}, bytesOf<uint16_t>({0xF109})},
        {"rgb96 to rgba128", PF_FLOAT_RGB96, PF_FLOAT_RGBA128, bytesOf<float>({0.5f, -2.0f, 7.0f}),
         bytesOf<float>({0.5f, -2.0f, 7.0f, 1.0f})},
        {"rgba128 to rgba64", PF_FLOAT_RGBA128, PF_FLOAT_RGBA64, bytesOf<float>({0.5f, 0.25f, 2.0f, 0.0f}),
         bytesOf<uint16_t>({0x3800, 0x3400, 0x4000, 0x3C00})},
        {"rgba128 to rgb96", PF_FLOAT_RGBA128, PF_FLOAT_RGB96, bytesOf<float>({1.0f, 2.0f, 3.0f, 4.0f}),
         bytesOf<float>({1.0f, 2.0f, 3.0f})},
    };
    for (const Case& c : cases) {
        // Four guard bytes follow the expected pixel. A converter that writes a wider unit than
        // the pixel, such as four bytes for an RGB24 result, changes them and fails the second
        // check.
        Bytes out(c.expected.size() + 4, 0xEE);
        PixelFormatUtil::convertPixelFormat(c.source.data(), 0, c.from, out.data(), 0, c.to, 1, 1, 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.expected.size())), c.expected) << c.what;
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xEE)) << c.what << ": wrote past the pixel";
    }
}

TEST(PixelFormatUtilTest, HalvesToR11G11B10KeepTheirValues)
{
    // Halves whose top mantissa bits fit the small floats exactly come back unchanged; the
    // sign is dropped and lower mantissa bits are cut.
    const float values[][3] = {{1.0f, 0.5f, 2.0f}, {1.5f, 0.75f, 3.0f}, {-1.0f, 96.0f, 0.125f}, {0.0f, 65024.0f, 0.0f}};
    for (const auto& v : values) {
        const Bytes source = bytesOf<uint16_t>({PixelFormatUtil::floatToHalf(v[0]), PixelFormatUtil::floatToHalf(v[1]),
                                                PixelFormatUtil::floatToHalf(v[2]), 0x3C00});
        Bytes out(4);
        PixelFormatUtil::convertPixelFormat(source.data(), 0, PF_FLOAT_RGBA64, out.data(), 0, PF_FLOAT_R11G11B10, 1,
                                            1, 1);
        // Red takes bits 0 to 10, green 11 to 21 and blue the top 10. Blue needs no mask after the
        // shift, and it has five mantissa bits where the others have six. The source's alpha has
        // no place in the result.
        const uint32_t packed = u32At(out, 0);
        EXPECT_EQ(smallFloat(packed & 0x7FF, 6), std::fabs(v[0]));
        EXPECT_EQ(smallFloat((packed >> 11) & 0x7FF, 6), v[1]);
        EXPECT_EQ(smallFloat(packed >> 22, 5), v[2]);
    }
    // Red and green lose the lowest four mantissa bits of the half and blue the lowest five:
    // 0x3C0F >> 4 = 0x3C0 and 0x3C1F >> 5 = 0x1E0. All cut bits are set here, so rounding to
    // nearest would give different values.
    const Bytes cut = bytesOf<uint16_t>({0x3C0F, 0x3C0F, 0x3C1F, 0});
    Bytes out(4);
    PixelFormatUtil::convertPixelFormat(cut.data(), 0, PF_FLOAT_RGBA64, out.data(), 0, PF_FLOAT_R11G11B10, 1, 1, 1);
    EXPECT_EQ(u32At(out, 0), 0x3C0u | 0x3C0u << 11 | 0x1E0u << 22);
}

// Long runs go through the vectorised paths; every pixel, tails included, must follow the rules.
TEST(PixelFormatUtilTest, LongRunsMatchThePixelRules)
{
    // A fixed seed keeps the data the same on each run, so a failing index can be looked up again.
    std::mt19937 rng(14);
    // The sizes leave a remainder however the rows are grouped: one row of 1037 pixels is 64
    // groups of 16 and 13 more, and all 3111 pixels are 194 groups and 7 more. A width divisible
    // by 16 would never reach the code for the tail.
    const uint32_t width = 1037, height = 3;
    const uint32_t count = width * height;
    Bytes rgba(count * 4);
    for (uint8_t& b : rgba)
        b = static_cast<uint8_t>(rng());

    Bytes r8(count), rg(count * 2), bgra(count * 4), r565(count * 2);
    PixelFormatUtil::convertPixelFormat(rgba.data(), 0, PF_BYTE_RGBA32, r8.data(), 0, PF_BYTE_R8, width, height, 1);
    PixelFormatUtil::convertPixelFormat(rgba.data(), 0, PF_BYTE_RGBA32, rg.data(), 0, PF_BYTE_RG16, width, height, 1);
    PixelFormatUtil::convertPixelFormat(rgba.data(), 0, PF_BYTE_RGBA32, bgra.data(), 0, PF_BYTE_BGRA32, width, height,
                                        1);
    PixelFormatUtil::convertPixelFormat(rgba.data(), 0, PF_BYTE_RGBA32, r565.data(), 0, PF_R5G6B5, width, height, 1);
    Bytes back(count * 4), bgraToR(count);
    PixelFormatUtil::convertPixelFormat(bgra.data(), 0, PF_BYTE_BGRA32, back.data(), 0, PF_BYTE_RGBA32, width, height,
                                        1);
    PixelFormatUtil::convertPixelFormat(bgra.data(), 0, PF_BYTE_BGRA32, bgraToR.data(), 0, PF_BYTE_R8, width, height,
                                        1);
    // Swapping twice must restore the source. The loop below looks at blue, red and alpha of the
    // swapped pixels, so a lost green value would be noticed here.
    EXPECT_EQ(back, rgba);
    EXPECT_EQ(bgraToR, r8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &rgba[i * 4];
        ASSERT_EQ(r8[i], p[0]) << i;
        ASSERT_EQ(rg[i * 2], p[0]) << i;
        ASSERT_EQ(rg[i * 2 + 1], p[1]) << i;
        ASSERT_EQ(bgra[i * 4], p[2]) << i;
        ASSERT_EQ(bgra[i * 4 + 2], p[0]) << i;
        ASSERT_EQ(bgra[i * 4 + 3], p[3]) << i;
        // The same rule as in the hand-written 565 cases: add half a step, shift, then cap.
        // Without the cap, 255 would give 32 in five bits or 64 in six and run into the
        // neighbouring field.
        const uint32_t r5 = std::min((p[0] + 4) >> 3, 31), g6 = std::min((p[1] + 2) >> 2, 63),
                       b5 = std::min((p[2] + 4) >> 3, 31);
        ASSERT_EQ(u16At(r565, i * 2), r5 << 11 | g6 << 5 | b5) << i;
    }

    Bytes floats(count * 16);
    // The range goes beyond 65536 on both sides, so some values turn into infinities and the
    // saturating path is covered along with ordinary numbers.
    std::uniform_real_distribution<float> dist(-70000.0f, 70000.0f);
    for (uint32_t i = 0; i < count * 4; ++i) {
        const float f = dist(rng);
        memcpy(&floats[i * 4], &f, 4);
    }
    Bytes halves(count * 8);
    PixelFormatUtil::convertPixelFormat(floats.data(), 0, PF_FLOAT_RGBA128, halves.data(), 0, PF_FLOAT_RGBA64, width,
                                        height, 1);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            float f;
            memcpy(&f, &floats[i * 16 + c * 4], 4);
            // floatToHalf has its own test with fixed results, so it serves as the reference here.
            // The bulk conversion must agree with it bit for bit, including the cutting of the
            // mantissa.
            ASSERT_EQ(u16At(halves, i * 8 + c * 2), PixelFormatUtil::floatToHalf(f)) << i;
        }
        // Alpha is not converted: it must be 1.0 whatever random value the source holds, so the
        // loop above stops after three components.
        ASSERT_EQ(u16At(halves, i * 8 + 6), 0x3C00) << i;
    }
}

TEST(PixelFormatUtilTest, InPlaceConversions)
{
    // Same size: RGBA to BGRA over itself.
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    PixelFormatUtil::convertPixelFormat(pixels.data(), 0, PF_BYTE_RGBA32, pixels.data(), 0, PF_BYTE_BGRA32, 2, 1, 1);
    EXPECT_EQ(pixels, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

    // Shrinking: RGBA to R8 at the front of the same buffer.
    pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Pixel i is read at byte 4 * i and written at byte i, so going forward never destroys unread
    // input. Only the first three bytes are compared, as what remains behind them is not part of
    // the result.
    PixelFormatUtil::convertPixelFormat(pixels.data(), 0, PF_BYTE_RGBA32, pixels.data(), 0, PF_BYTE_R8, 3, 1, 1);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 3), (Bytes{1, 5, 9}));

    // Floats to halves over themselves.
    Bytes floats = bytesOf<float>({0.5f, 0.25f, 2.0f, 9.0f, 1.0f, -2.0f, 65536.0f, 0.0f});
    // Each pixel shrinks from 16 to 8 bytes, so two pixels fill the first 16 bytes of the buffer.
    // The alphas of 9.0 and 0.0 both come out as 0x3C00, and 65536 as infinity, the same as with
    // separate buffers.
    PixelFormatUtil::convertPixelFormat(floats.data(), 0, PF_FLOAT_RGBA128, floats.data(), 0, PF_FLOAT_RGBA64, 2, 1, 1);
    EXPECT_EQ(Bytes(floats.begin(), floats.begin() + 16),
              bytesOf<uint16_t>({0x3800, 0x3400, 0x4000, 0x3C00, 0x3C00, 0xC000, 0x7C00, 0x3C00}));

    // Growing: RGB to BGRA from the front of a buffer sized for the result.
    Bytes grow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    // Here the output outruns the input: writing the first pixel's four bytes would overwrite byte
    // 3, the red of the second pixel, before it is read. The conversion has to work from the last
    // pixel to the first or keep a copy. The buffer must hold the full 12 bytes beforehand.
    PixelFormatUtil::convertPixelFormat(grow.data(), 0, PF_BYTE_RGB24, grow.data(), 0, PF_BYTE_BGRA32, 3, 1, 1);
    EXPECT_EQ(grow, (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}));
}

TEST(PixelFormatUtilTest, PitchesAndRows)
{
    // Two rows of two RGBA pixels, the source padded to 12 bytes a row.
    const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xAA, 0xAA, 0xAA, 9, 10, 11, 12, 13, 14, 15, 16, 0xBB, 0xBB, 0xBB, 0xBB};

    // Same format, wider destination rows: every row lands, destination padding stays.
    Bytes wide(32, 0xEE);
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, wide.data(), 16, PF_BYTE_RGBA32, 2, 2, 1);
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Bytes(wide.begin() + 8, wide.begin() + 16), Bytes(8, 0xEE));
    EXPECT_EQ(Bytes(wide.begin() + 16, wide.begin() + 24), (Bytes{9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(Bytes(wide.begin() + 24, wide.end()), Bytes(8, 0xEE));

    // Padded source into tight rows (a read-back): no row lost, nothing past the last row.
    Bytes tight(20, 0xEE);
    // A pitch of 0 means tightly packed rows, here 2 * 4 = 8 bytes, while the source moves on by
    // 12. The second row must land at byte 8, and the four bytes after it stay as they were.
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, tight.data(), 0, PF_BYTE_RGBA32, 2, 2, 1);
    EXPECT_EQ(Bytes(tight.begin(), tight.begin() + 16), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(Bytes(tight.begin() + 16, tight.end()), Bytes(4, 0xEE));

    // Equal padded pitches: one copy that ends with the last row's pixels.
    Bytes same(24, 0xEE);
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, same.data(), 12, PF_BYTE_RGBA32, 2, 2, 1);
    // The padding between the rows is copied along in this case, so 0xAA appears at bytes 8 to 11.
    // The copy stops at 12 + 8 = 20 and not at 24, because a buffer may end right after the last
    // row's pixels.
    EXPECT_EQ(Bytes(same.begin(), same.begin() + 20), Bytes(source.begin(), source.begin() + 20));
    EXPECT_EQ(Bytes(same.begin() + 20, same.end()), Bytes(4, 0xEE));

    // A destination row narrower than a packed row takes what fits.
    Bytes narrow(10, 0xEE);
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, narrow.data(), 4, PF_BYTE_RGBA32, 2, 2, 1);
    // With a pitch of 4, each row has room for one of its two pixels. Writing whole rows would let
    // the first run into the second and the second run past byte 8.
    EXPECT_EQ(narrow, (Bytes{1, 2, 3, 4, 9, 10, 11, 12, 0xEE, 0xEE}));

    // A pair with pitches: each row converts on its own, padding untouched; equal padded
    // pitches still go row by row.
    Bytes packed(20, 0xEE);
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, packed.data(), 10, PF_BYTE_RGB24, 2, 2, 1);
    // Each row turns 8 source bytes into 6 and then skips to the next multiple of 10. A conversion
    // over both rows in one go would read the source padding as a pixel.
    EXPECT_EQ(packed, (Bytes{1, 2, 3, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE, 9, 10, 11, 13, 14, 15, 0xEE, 0xEE, 0xEE, 0xEE}));
    Bytes swapped(24, 0xEE);
    PixelFormatUtil::convertPixelFormat(source.data(), 12, PF_BYTE_RGBA32, swapped.data(), 12, PF_BYTE_BGRA32, 2, 2, 1);
    EXPECT_EQ(swapped, (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 0xEE, 0xEE, 0xEE, 0xEE, 11, 10, 9, 12, 15, 14, 13, 16, 0xEE, 0xEE,
                              0xEE, 0xEE}));

    // Depth multiplies the rows.
    const Bytes slices = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes r8(2);
    // Two slices of one pixel are handled like two rows, so the second slice is read right after
    // the first and written right behind it.
    PixelFormatUtil::convertPixelFormat(slices.data(), 0, PF_BYTE_RGBA32, r8.data(), 0, PF_BYTE_R8, 1, 1, 2);
    EXPECT_EQ(r8, (Bytes{1, 5}));

    // Block data of one format copies whole.
    Bytes blocks(16);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<uint8_t>(i);
    Bytes copy(16);
    // 8 x 4 pixels in BC1 are two blocks of 8 bytes, which is all 16. Equal formats need no
    // decoding, so the ban on block formats applies only when source and destination differ.
    PixelFormatUtil::convertPixelFormat(blocks.data(), 0, PF_BC1, copy.data(), 0, PF_BC1, 8, 4, 1);
    EXPECT_EQ(copy, blocks);
}

TEST(PixelFormatUtilTest, UnsupportedPairsAndBlockFormatsWriteNothing)
{
    test::LogCapture log;
    const Bytes source(64, 7);
    Bytes out(64, 0xEE);
    // RGB24 can be converted to BGRA32 but not to RGBA32, so support depends on the exact pair and
    // not on the sizes. The function returns nothing; the log entry and the untouched output are
    // the only signs of a refusal.
    PixelFormatUtil::convertPixelFormat(source.data(), 0, PF_BYTE_RGB24, out.data(), 0, PF_BYTE_RGBA32, 2, 2, 1);
    EXPECT_EQ(out, Bytes(64, 0xEE));
    EXPECT_EQ(joined(log.infos), "PixelFormatUtil::convertPixelFormat: conversion from PF_BYTE_RGB24 to PF_BYTE_RGBA32  "
                             "currently not supported\n");

    for (PixelFormat from : {PF_BYTE_R8, PF_FLOAT_RGBA64, PF_FLOAT_R32}) {
        // Clearing first makes sure the message found comes from this pair and was not left by an
        // earlier one.
        log.clear();
        PixelFormatUtil::convertPixelFormat(source.data(), 0, from, out.data(), 0, PF_BYTE_RGBA32, 2, 2, 1);
        EXPECT_NE(joined(log.infos).find("currently not supported"), std::string::npos);
    }
    EXPECT_EQ(out, Bytes(64, 0xEE));

    log.clear();
    // Both directions are tried, a block format as source and as destination, and neither may
    // write. They are reported through the info log like the unsupported pairs, though the text
    // begins with "Error:".
    PixelFormatUtil::convertPixelFormat(source.data(), 0, PF_BC1, out.data(), 0, PF_BYTE_RGBA32, 4, 4, 1);
    PixelFormatUtil::convertPixelFormat(source.data(), 0, PF_BYTE_RGBA32, out.data(), 0, PF_BC3, 4, 4, 1);
    EXPECT_EQ(out, Bytes(64, 0xEE));
    const std::string report = joined(log.infos);
    EXPECT_EQ(report.find("Error: PixelFormatUtil::convertPixelFormat: compression/decompression not supported \n"), 0u);
    EXPECT_NE(report.find("base/3d/PixelFormatUtil"), std::string::npos);
}

TEST(PixelFormatUtilTest, PackColor)
{
    struct Case
    {
        PixelFormat format;
        Bytes expected;
    };
    // The colour (255, 128, 51, 127) in every format with a rule.
    const Case cases[] = {
        {PF_BYTE_R8, {255}},
        {PF_BYTE_RG16, {255, 128}},
        {PF_BYTE_RGB24, {255, 128, 51}},
        {PF_BYTE_BGR24, {51, 128, 255}},
        {PF_BYTE_RGBA32, {255, 128, 51, 127}},
        {PF_BYTE_BGRA32, {51, 128, 255, 127}},
        {PF_A1R5G5B5, bytesOf<uint16_t>({31 << 10 | 16 << 5 | 6})}, // alpha 127 has no top bit
        {PF_SHORT_R16_UINT, bytesOf<uint16_t>({65280})},
        {PF_SHORT_RG32_UINT, bytesOf<uint16_t>({65280, 32768})},
        {PF_SHORT_RGBA64_UINT, bytesOf<uint16_t>({65280, 32768, 13056, 32512})},
        {PF_FLOAT_R16, bytesOf<uint16_t>({0x3C00})},
        {PF_FLOAT_RGBA64, bytesOf<uint16_t>({0x3C00, PixelFormatUtil::floatToHalf(128 / 255.0f), 0x3266,
                                             PixelFormatUtil::floatToHalf(127 / 255.0f)})},
        {PF_FLOAT_R32, bytesOf<float>({1.0f})},
        {PF_FLOAT_RGB96, bytesOf<float>({1.0f, 128 / 255.0f, 0.2f})},
        {PF_FLOAT_RGBA128, bytesOf<float>({1.0f, 128 / 255.0f, 0.2f, 127 / 255.0f})},
    };
    for (const Case& c : cases) {
        // The byte right behind the packed colour must keep its filler, which shows that the write
        // is no wider than the format.
        Bytes out(c.expected.size() + 2, 0xEE);
        PixelFormatUtil::packColor(255, 128, 51, 127, c.format, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.expected.size())), c.expected)
            << PixelFormatUtil::pixelFormatInfos[c.format].name;
        EXPECT_EQ(out[c.expected.size()], 0xEE);
    }

    // Alpha 128 is the smallest value that sets the single alpha bit. Together with 127 in the
    // table above, this fixes the threshold.
    Bytes alpha(2);
    PixelFormatUtil::packColor(0, 0, 0, 128, PF_A1R5G5B5, alpha.data());
    EXPECT_EQ(u16At(alpha, 0), 0x8000);

    // Formats without a packing rule leave the output alone and return no sign of it, so a caller
    // must not expect a defined colour there. R5G6B5 is among them even though convertPixelFormat
    // can produce it. The message prints the number because 200 has no row to take a name from.
    for (PixelFormat untouched : {PF_UNKNOWN, PF_FLOAT_R11G11B10, PF_FLOAT_RG64, PF_R5G6B5, PF_BC1, PF_DEPTH32,
                                  PF_ASTC4x4, static_cast<PixelFormat>(200)}) {
        Bytes out(16, 0xEE);
        PixelFormatUtil::packColor(1, 2, 3, 4, untouched, out.data());
        EXPECT_EQ(out, Bytes(16, 0xEE)) << static_cast<uint32_t>(untouched);
    }
}

TEST(PixelFormatUtilTest, TextureFormatChoice)
{
    using IF = ImageFormat;
    using CT = ImageComponentType;
    struct Case
    {
        uint32_t channels;
        IF format;
        CT type;
        PixelFormat expected;
        // Tells whether the choice triggers the performance warning. It is not the same as being
        // uncompressed: R5G6B5, R4G4B4A4 and R5G5B5A1 are false here, while R11G11B10 is true.
        bool raw;
    };
    // The channel count decides between variants of one format, so BC1 gives PF_BC1 with three
    // channels and PF_BC1_A with four. The component type matters only for some: RGB and RGBA use
    // it to tell bytes from floats, whereas R with UNSIGNED_SHORT still becomes PF_BYTE_R8 and BGR
    // with SIGNED_FLOAT becomes PF_BYTE_BGR24.
    const Case cases[] = {
        {1, IF::R, CT::UNSIGNED_SHORT, PF_BYTE_R8, true},
        {1, IF::BC4, CT::UNSIGNED_BYTE, PF_BC4, false},
        {1, IF::BC4S, CT::SIGNED_BYTE, PF_BC4S, false},
        {1, IF::EAC_R, CT::UNSIGNED_BYTE, PF_EAC_R, false},
        {1, IF::EAC_R_S, CT::UNKNOWN, PF_EAC_R_S, false},
        {2, IF::RG, CT::UNSIGNED_BYTE, PF_BYTE_RG16, true},
        {2, IF::BC5, CT::UNSIGNED_BYTE, PF_BC5, false},
        {2, IF::BC5S, CT::SIGNED_BYTE, PF_BC5S, false},
        {2, IF::EAC_RG, CT::UNSIGNED_BYTE, PF_EAC_RG, false},
        {2, IF::EAC_RG_S, CT::UNSIGNED_BYTE, PF_EAC_RG_S, false},
        {3, IF::RGB, CT::UNSIGNED_BYTE, PF_BYTE_RGB24, true},
        {3, IF::RGB, CT::SIGNED_FLOAT, PF_FLOAT_RGB96, true},
        {3, IF::BGR, CT::SIGNED_FLOAT, PF_BYTE_BGR24, true},
        {3, IF::BC1, CT::UNSIGNED_BYTE, PF_BC1, false},
        {3, IF::BC6, CT::UNSIGNED_HALF, PF_BC6, false},
        {3, IF::PVRTC1_2BPP_RGB, CT::UNSIGNED_BYTE, PF_PVRTC1_2BPP_RGB, false},
        {3, IF::PVRTC1_4BPP_RGB, CT::UNSIGNED_BYTE, PF_PVRTC1_4BPP_RGB, false},
        {3, IF::ETC2_RGB, CT::UNSIGNED_BYTE, PF_ETC2_RGB, false},
        {3, IF::R5G6B5, CT::UNKNOWN, PF_R5G6B5, false},
        {3, IF::R11G11B10, CT::UNSIGNED_FLOAT, PF_FLOAT_R11G11B10, true},
        {4, IF::RGBA, CT::UNSIGNED_BYTE, PF_BYTE_RGBA32, true},
        {4, IF::RGBA, CT::SIGNED_HALF, PF_FLOAT_RGBA64, true},
        {4, IF::RGBA, CT::SIGNED_FLOAT, PF_FLOAT_RGBA128, true},
        {4, IF::BGRA, CT::UNSIGNED_BYTE, PF_BYTE_BGRA32, true},
        {4, IF::BC1, CT::UNSIGNED_BYTE, PF_BC1_A, false},
        {4, IF::BC2, CT::UNSIGNED_BYTE, PF_BC2, false},
        {4, IF::BC3, CT::UNSIGNED_BYTE, PF_BC3, false},
        {4, IF::PVRTC1_2BPP_RGBA, CT::UNSIGNED_BYTE, PF_PVRTC1_2BPP_RGBA, false},
        {4, IF::PVRTC1_4BPP_RGBA, CT::UNSIGNED_BYTE, PF_PVRTC1_4BPP_RGBA, false},
        {4, IF::ETC2_RGBA, CT::UNSIGNED_BYTE, PF_ETC2_RGBA, false},
        {4, IF::R4G4B4A4, CT::UNSIGNED_BYTE, PF_R4G4B4A4, false},
        {4, IF::R5G5B5A1, CT::UNSIGNED_BYTE, PF_R5G5B5A1, false},
        // ASTC, whatever the channel count: four channels pick the alpha variant.
        {2, IF::ASTC8x8, CT::UNSIGNED_BYTE, PF_ASTC8x8, false},
        {0, IF::ASTC4x4, CT::UNKNOWN, PF_ASTC4x4, false},
        {4, IF::ASTC4x4, CT::UNSIGNED_BYTE, PF_ASTC4x4_ALPHA, false},
        {4, IF::ASTC12x12, CT::UNSIGNED_BYTE, PF_ASTC12x12_ALPHA, false},
        {9, IF::ASTC10x6, CT::UNSIGNED_BYTE, PF_ASTC10x6, false},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        // Each case runs with the warning off and on. The returned format must be the same both
        // times, and with the switch off nothing may be logged, not even for raw formats.
        for (bool warn : {false, true}) {
            log.clear();
            EXPECT_EQ(PixelFormatUtil::getTextureFormat(c.channels, c.format, c.type, warn, "rock.dds"), c.expected)
                << c.channels << " " << PixelFormatUtil::getImageFormatName(c.format);
            const std::string expectedLog =
                warn && c.raw ? "Warning (performance): Texture rock.dds raw format.\n" : "";
            EXPECT_EQ(joined(log.warnings), expectedLog) << PixelFormatUtil::getImageFormatName(c.format);
            EXPECT_TRUE(log.errors.empty() && log.infos.empty());
        }
    }
}

TEST(PixelFormatUtilTest, TextureFormatErrors)
{
    using IF = ImageFormat;
    using CT = ImageComponentType;
    struct Case
    {
        uint32_t channels;
        IF format;
        CT type;
        const char* message;
    };
    // A channel count outside 1 to 4 has its own message, which names only the count. Otherwise
    // the format and type are both named, even if just one of them is at fault. RGBA is refused
    // with UNSIGNED_HALF although SIGNED_HALF is accepted, and the undefined type 77 is printed as
    // UNKNOWN.
    const Case cases[] = {
        {3, IF::RGB, CT::UNSIGNED_SHORT, "Error: Texture t invalid 3-channel format RGB with type UNSIGNED_SHORT.\n"},
        {5, IF::RGBA, CT::UNSIGNED_BYTE, "Error: Texture t invalid number of channels (5).\n"},
        {0, IF::R, CT::UNSIGNED_BYTE, "Error: Texture t invalid number of channels (0).\n"},
        {1, IF::RG, CT::UNSIGNED_BYTE, "Error: Texture t invalid 1-channel format RG with type UNSIGNED_BYTE.\n"},
        {2, IF::BC4, CT::UNSIGNED_BYTE, "Error: Texture t invalid 2-channel format BC4 with type UNSIGNED_BYTE.\n"},
        {3, IF::R11G11B10, CT::SIGNED_FLOAT,
         "Error: Texture t invalid 3-channel format R11G11B10 with type SIGNED_FLOAT.\n"},
        {3, IF::RGBA, CT::UNSIGNED_BYTE, "Error: Texture t invalid 3-channel format RGBA with type UNSIGNED_BYTE.\n"},
        {4, IF::RGBA, CT::UNSIGNED_HALF, "Error: Texture t invalid 4-channel format RGBA with type UNSIGNED_HALF.\n"},
        {4, IF::BGRA, CT::SIGNED_HALF, "Error: Texture t invalid 4-channel format BGRA with type SIGNED_HALF.\n"},
        {4, IF::RGBA, CT::UNSIGNED_FLOAT, "Error: Texture t invalid 4-channel format RGBA with type UNSIGNED_FLOAT.\n"},
        {3, IF::BC2, CT::UNSIGNED_BYTE, "Error: Texture t invalid 3-channel format BC2 with type UNSIGNED_BYTE.\n"},
        {4, IF::UNKNOWN, CT::UNSIGNED_BYTE, "Error: Texture t invalid 4-channel format UNKNOWN with type UNSIGNED_BYTE.\n"},
        {3, IF::RGB, static_cast<CT>(77), "Error: Texture t invalid 3-channel format RGB with type UNKNOWN.\n"},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(PixelFormatUtil::getTextureFormat(c.channels, c.format, c.type, true, "t"), PF_UNKNOWN);
        // Comparing the whole list also proves that exactly one error was logged. Warnings are
        // switched on for these calls so that the check for none below has something to catch.
        EXPECT_EQ(log.errors, std::vector<std::string>{c.message});
        EXPECT_TRUE(log.warnings.empty()) << "no raw warning for a failure";
    }
}
