/*
 * Checks the mip level downsamplers against hand-worked averages, a plain reference loop and an
 * external image tool. The early tests call one downsampler at a time on tiny blocks, where each
 * expected value can be added up by hand. Later ones go through the format-driven entry point,
 * which picks a filter from the pixel format, and through chains of several levels and faces.
 * Output never includes the source level: a chain starts at half size. Several buffers carry a
 * spare byte at the end so that a write past the level shows up.
 */
#include "base/render/MipmapUtil.h"

#include "base/2d/ImageUtil.h"
#include "base/3d/PixelFormatUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using MipmapUtil::Filter;

TEST(MipmapUtilTest, EightBitBlocksThroughTheTablesOrArithmetic)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> block; // 2 x 2 texels of RGBA
        bool srgb;
        std::vector<uint8_t> expected;
    };
    // Alpha is averaged as plain numbers even in the sRGB rows: 0 + 255 + 0 + 255 is 510, and 510
    // >> 2 is 127. The colour channels of the same block go through linear light and give 187. The
    // round trip through the tables costs white one step, 254, while its alpha stays at 1020 >> 2
    // = 255.
    const std::vector<Case> cases = {
        {"sRGB white keeps alpha exact", std::vector<uint8_t>(16, 255), true, {254, 254, 254, 255}},
        {"sRGB half black", {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}, true, {187, 187, 187, 127}},
        {"linear half black", {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}, false, {127, 127, 127, 127}},
        {"sRGB black", std::vector<uint8_t>(16, 0), true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(4, 0xAA);
        if (c.srgb)
            MipmapUtil::downsampleSrgb8(out.data(), c.block.data(), 2, 2, 1, 4);
        else
            MipmapUtil::downsampleUnorm8(out.data(), c.block.data(), 2, 2, 1, 4);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Texel values that name their position make a wrong footprint show as a wrong average.
TEST(MipmapUtilTest, FootprintsOfOddThinAndVolumeLevels)
{
    struct Case
    {
        uint32_t w, h, d;
        std::vector<uint8_t> expected;
    };
    // Values 4 * (x + w * y) + 64 * z keep the sums exact after >> 2 or >> 3.
    const std::vector<Case> cases = {
        // 5 x 3: columns 0-3, rows 0-1; column 4 and row 2 dropped.
        {5, 3, 1, {(0 + 4 + 20 + 24) / 4, (8 + 12 + 28 + 32) / 4}},
        // 1 x 8: each output the mean of two vertical neighbours.
        {1, 8, 1, {2, 10, 18, 26}},
        // 4 x 4 x 3: layers 0 and 1 only.
        {4, 4, 3, {(0 + 4 + 16 + 20) / 4 + 32, (8 + 12 + 24 + 28) / 4 + 32, (32 + 36 + 48 + 52) / 4 + 32,
                   (40 + 44 + 56 + 60) / 4 + 32}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src(c.w * c.h * c.d);
        // The largest value is 4 * 15 + 64 * 2 = 188, in the 4 x 4 x 3 case, so nothing wraps in a
        // byte. There the first output is (0 + 4 + 16 + 20) / 4 = 10 plus 32, the mean of the
        // layer offsets 0 and 64; reading layer 2 would bring in 128 and change it.
        for (uint32_t z = 0; z < c.d; ++z)
            for (uint32_t y = 0; y < c.h; ++y)
                for (uint32_t x = 0; x < c.w; ++x)
                    src[x + c.w * (y + c.h * z)] = static_cast<uint8_t>(4 * (x + c.w * y) + 64 * z);
        // One byte more than the level needs, filled with a marker that must survive.
        std::vector<uint8_t> out(c.expected.size() + 1, 0xEE);
        MipmapUtil::downsampleUnorm8(out.data(), src.data(), c.w, c.h, c.d, 1);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.expected) << c.w << "x" << c.h << "x" << c.d;
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the level";
    }
}

TEST(MipmapUtilTest, WideChannelsAverageWithoutWrapping)
{
    // Four times 2^31 is 2^33, which is 0 in 32 bits, so the sum needs a wider type.
    const uint32_t big[4] = {2147483648u, 2147483648u, 2147483648u, 2147483648u};
    uint32_t u = 0;
    MipmapUtil::downsample32(&u, big, 2, 2, 1, 1);
    EXPECT_EQ(u, 2147483648u);
    // A volume footprint adds eight texels, so the sum of these maxima takes 35 bits.
    const uint32_t top[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    MipmapUtil::downsample32(&u, top, 2, 2, 2, 1);
    EXPECT_EQ(u, ~0u);

    const int32_t low[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    int32_t s = 0;
    MipmapUtil::downsampleSigned32(&s, low, 2, 2, 1, 1);
    EXPECT_EQ(s, INT32_MIN);
    // The sum is -4 and the mean -1. Averaged as unsigned numbers the same bits would give
    // 2147483647, which is why signed channels have a function of their own.
    const int32_t mixed[4] = {-3, -3, 1, 1};
    MipmapUtil::downsampleSigned32(&s, mixed, 2, 2, 1, 1);
    EXPECT_EQ(s, -1);

    // The sum is 262138 and a quarter of it 65534.5; the fraction is dropped, not rounded up.
    const uint16_t shorts[4] = {65535, 65535, 65535, 65533};
    uint16_t h = 0;
    MipmapUtil::downsample16(&h, shorts, 2, 2, 1, 1);
    EXPECT_EQ(h, 65534);

    // Halves 1.0 and 3.0 average to 2.0 (their bit patterns would give 1.75).
    const uint16_t halves[4] = {0x3C00, 0x4200, 0x3C00, 0x4200};
    MipmapUtil::downsampleHalf16(&h, halves, 2, 2, 1, 1);
    EXPECT_EQ(h, 0x4000);

    // Depth32 is averaged as floats through the format-driven chain.
    const float depth[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    float f = 0;
    ASSERT_TRUE(MipmapUtil::generateMips(PF_DEPTH32, false, &f, depth, 2, 2, 1, 1, 1));
    EXPECT_FLOAT_EQ(f, 0.75f);
}

TEST(MipmapUtilTest, FilterFollowsBytesPerChannel)
{
    // Channel size alone does not decide the filter: PF_DEPTH16 and PF_FLOAT_R16 both have 16
    // bits, but one is averaged as integers and the other as halves. Packed formats,
    // block-compressed ones and numbers that are no known format get None, because their bytes
    // cannot be averaged channel by channel.
    const std::vector<std::pair<uint32_t, Filter>> cases = {
        {PF_BYTE_R8, Filter::Byte8},          {PF_BYTE_RGB24, Filter::Byte8},
        {PF_BYTE_BGRA32, Filter::Byte8},      {PF_SHORT_RG32_UINT, Filter::Uint16},
        {PF_DEPTH16, Filter::Uint16},         {PF_FLOAT_R16, Filter::Half16},
        {PF_FLOAT_RGBA64, Filter::Half16},    {PF_FLOAT_RGB96, Filter::Float32},
        {PF_DEPTH32, Filter::Float32},        {PF_DEPTH24, Filter::Uint32},
        {PF_INT_RG64_UINT, Filter::Uint32},   {PF_INT_RGBA128_SINT, Filter::Sint32},
        {PF_R5G6B5, Filter::None},            {PF_FLOAT_R11G11B10, Filter::None},
        {PF_BC1, Filter::None},               {PF_UNKNOWN, Filter::None},
        {9999, Filter::None},
    };
    for (const auto& [format, filter] : cases)
        EXPECT_EQ(MipmapUtil::getFilter(format), filter) << "format " << format;
    // A single byte can stand for both images because a format without a filter is refused before
    // any texel is read or written.
    uint8_t byte = 0;
    EXPECT_FALSE(MipmapUtil::generateMips(PF_R5G6B5, false, &byte, &byte, 2, 2, 1, 1, 1));
}

TEST(MipmapUtilTest, ChainsLieFaceAfterFaceAndStopAtOneTexel)
{
    struct Case
    {
        uint32_t w, h, d, mips;
        size_t texels;
    };
    // Counts leave out the source level. 4 x 4 gives 2 x 2 and 1 x 1, so 4 + 1 = 5, and asking for
    // 9 levels adds nothing after the single texel. In 8 x 2 the height stays at 1 while the width
    // goes on halving: 4, 2, 1. A 1 x 1 source has no chain at all.
    const std::vector<Case> sizes = {{4, 4, 1, 2, 5}, {4, 4, 1, 9, 5}, {8, 2, 1, 3, 4 + 2 + 1},
                                     {4, 4, 4, 5, 8 + 1}, {1, 1, 1, 3, 0}, {5, 3, 1, 2, 2 + 1}};
    for (const Case& c : sizes)
        EXPECT_EQ(MipmapUtil::getChainTexelCount(c.w, c.h, c.d, c.mips), c.texels) << c.w << "x" << c.h;

    // Six 4 x 4 faces of one value each: every face's two levels carry that value, in order.
    std::vector<uint8_t> src;
    for (uint8_t face = 0; face < 6; ++face)
        src.insert(src.end(), 16, static_cast<uint8_t>(40 * face));
    // Each face takes 4 + 1 texels, so face 2 starts at byte 10, straight after both levels of
    // face 1. The last byte is a guard.
    std::vector<uint8_t> out(6 * 5 + 1, 0xEE);
    MipmapUtil::generateMips8(out.data(), src.data(), 4, 4, 1, 1, 6, 8, false);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(out[face * 5 + i], 40 * face) << "face " << face << " texel " << i;
    EXPECT_EQ(out.back(), 0xEE);
}

// The row fast paths and the general walk must agree with a plain per-texel average.
TEST(MipmapUtilTest, RowsMatchThePlainAverage)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (bool srgb : {false, true})
        for (uint32_t c : {3u, 4u})
            for (uint32_t w : {1u, 2u, 3u, 6u, 7u, 33u}) {
                // With five rows the last one belongs to no footprint, which leaves two output
                // rows.
                const uint32_t h = 5;
                std::vector<uint8_t> src(w * h * c);
                for (uint8_t& b : src)
                    b = static_cast<uint8_t>(rng());
                const uint32_t ow = std::max(w / 2, 1u), oh = 2;
                std::vector<uint8_t> out(ow * oh * c);
                if (srgb)
                    MipmapUtil::downsampleSrgb8(out.data(), src.data(), w, h, 1, c);
                else
                    MipmapUtil::downsampleUnorm8(out.data(), src.data(), w, h, 1, c);
                for (uint32_t y = 0; y < oh; ++y)
                    for (uint32_t x = 0; x < ow; ++x)
                        for (uint32_t ch = 0; ch < c; ++ch) {
                            // A one-texel-wide image has no right neighbour, so column 0 is
                            // counted twice. The sum then still has four terms and the same shift
                            // works for each width.
                            const uint32_t x1 = w > 1 ? 2 * x + 1 : 0;
                            const bool colour = srgb && ch < 3;
                            auto at = [&](uint32_t xx, uint32_t yy) {
                                const uint8_t v = src[(yy * w + xx) * c + ch];
                                return colour ? uint32_t{ImageUtil::srgbToLinear16[v]} : uint32_t{v};
                            };
                            const uint32_t sum = at(2 * x, 2 * y) + at(x1, 2 * y) + at(2 * x, 2 * y + 1) + at(x1, 2 * y + 1);
                            // The colour sum is not divided by four first; the shift by 7 includes
                            // that division and keeps more precision for the table index. The mask
                            // holds the index within 0 to 2047.
                            const uint32_t expected = colour ? ImageUtil::linearToSrgb8[(sum >> 7) & 0x7FF] : sum >> 2;
                            ASSERT_EQ(out[(y * ow + x) * c + ch], expected)
                                << (srgb ? "sRGB" : "linear") << " c " << c << " w " << w << " x " << x << " ch " << ch;
                        }
            }
}

// ImageMagick's box scaling of an even-sized image is the first level: linear within 1, and
// averaged in linear light (sRGB decoded before, encoded after) within 2.
TEST(MipmapUtilTest, FirstLevelsMatchImageMagickScale)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    test::TempDir dir;
    std::mt19937 rng(11);
    // Both sides are even in each pair, so each output texel is the mean of exactly four source
    // texels. An odd side would not compare, since the downsampler drops the last column or row.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{8, 6}, {16, 16}, {2, 10}}) {
        const std::string pixels = test::randomBytes(rng, static_cast<size_t>(w) * h * 3);
        ASSERT_TRUE(test::writeFile(dir.file("in.rgb"), pixels));
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (bool srgb : {false, true}) {
            const std::string command = "convert -size " + size + " -depth 8 rgb:" + dir.file("in.rgb") +
                                        (srgb ? " -colorspace RGB" : "") + " -scale 50%" +
                                        (srgb ? " -colorspace sRGB" : "") + " -depth 8 rgb:" + dir.file("out.rgb");
            // Starting at -1 keeps a command that never reported a status from passing as success.
            int code = -1;
            test::runCommand(command, &code);
            ASSERT_EQ(code, 0) << command;
            const std::string expected = test::readFile(dir.file("out.rgb"));
            ASSERT_EQ(expected.size(), static_cast<size_t>(w / 2) * (h / 2) * 3) << command;
            std::vector<uint8_t> level(expected.size());
            MipmapUtil::generateMips(PF_BYTE_RGB24, srgb, level.data(), pixels.data(), w, h, 1, 1, 1);
            const int tolerance = srgb ? 2 : 1;
            // The tool's output is held in a string, whose char may be signed; without the cast to
            // uint8_t a byte of 200 could read as -56 and spoil the difference.
            for (size_t i = 0; i < level.size(); ++i)
                ASSERT_LE(std::abs(int(level[i]) - int(static_cast<uint8_t>(expected[i]))), tolerance)
                    << size << (srgb ? " sRGB" : " linear") << " byte " << i;
        }
    }
}
} // namespace
