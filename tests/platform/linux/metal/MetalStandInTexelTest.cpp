// The stand-in's vectorised 2D sampling, level selection and texel reads give the bits of its
// plain roads, over the formats, filters, address modes and coordinates shaders meet.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/SoftwareShaderRuntime.h"
#include "platform/linux/metal/SoftwareTexels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using mtl::PixelFormat;
using mtl::software::SoftwareTexture;

// A texture of random bytes on every level (float formats get finite values).
std::unique_ptr<SoftwareTexture> randomTexture(PixelFormat format, mtl::TextureType type, uint32_t width,
                                               uint32_t height, uint32_t levels, std::mt19937& random)
{
    mtl::TextureDescriptor d;
    d.textureType = type;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.mipmapLevelCount = levels;
    // Arrays get two slices, so layer 1 is a real second slice and a layer of 2 or more lies past
    // the end.
    d.arrayLength = type == mtl::TextureType::Type2DArray ? 2 : 1;
    auto texture = std::make_unique<SoftwareTexture>(d);
    const uint32_t pixel = mtl::bytesPerPixel(format);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    // The slice count comes from the texture and not from arrayLength, so that the six faces of a
    // cube are filled as well.
    for (uint32_t slice = 0; slice < texture->sliceCount(); ++slice)
        for (uint32_t level = 0; level < levels; ++level) {
            const mtl::Size size = texture->levelSize(level);
            uint8_t* bytes = texture->texelAt(level, slice, 0, 0, 0);
            // Each level is filled as one run of bytes from its first texel, which relies on its
            // rows lying directly behind one another.
            const size_t count = size_t(size.width) * size.height * pixel;
            if (format == PixelFormat::R32Float || format == PixelFormat::RGBA32Float ||
                format == PixelFormat::Depth32Float) {
                // 32-bit floats are written as whole values between -4 and 4, because random bytes
                // could form a NaN or an infinity.
                for (size_t i = 0; i < count; i += 4) {
                    const float v = value(random);
                    std::memcpy(bytes + i, &v, 4);
                }
            } else {
                for (size_t i = 0; i < count; ++i)
                    bytes[i] = static_cast<uint8_t>(random());
                // The odd bytes are the high halves of little-endian half floats. The mask 0xBB
                // clears the highest and lowest of the five exponent bits, which leaves at most 8
                // + 4 + 2 = 14 and so magnitudes below 1. The sign is kept.
                if (format == PixelFormat::RGBA16Float) // exponents below 31: no infinity or NaN
                    for (size_t i = 1; i < count; i += 2)
                        bytes[i] &= 0xBB;
            }
        }
    return texture;
}

// Compares storage and not values: 0.0 and -0.0 count as different, and a NaN matches only a NaN
// with the same payload.
bool sameBits(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

// The same bits, or NaN on both roads (a NaN's payload may depend on the order of operands).
bool sameOrBothNaN(const float* a, const float* b, size_t count)
{
    // Goes float by float, so one pair of NaNs doesn't excuse the others. A NaN on one side alone
    // still fails, because its bits differ from any number's.
    for (size_t i = 0; i < count; ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return false;
    return true;
}

// A texture of the one-call roads' tables, and whether its format and shape are taken given a
// sampler they take.
struct TextureRow
{
    PixelFormat format;
    uint32_t width, height, levels;
    mtl::TextureType type;
    // Says only what the texture allows by itself. The tests combine it with the sampler's flag
    // and with their own rule for repeating sides that are no power of two.
    bool taken;
};

// A sampler of those tables, and whether the roads take it.
struct SamplerRow
{
    // Rows are written as plain aggregates, so the order of these fields is part of the tables:
    // min, mag, mip, s, t, anisotropy, taken. Two filters or two modes swapped here would still
    // compile.
    mtl::SamplerMinMagFilter min, mag;
    mtl::SamplerMipFilter mip;
    mtl::SamplerAddressMode s, t;
    uint32_t anisotropy;
    bool taken;
};

// Turns a table row into the sampler the shaders use. The taken flag isn't passed on, and whatever
// the row doesn't name keeps the descriptor's default. Tests then change fields such as normalized
// or lod_min directly on the result.
bx_sampler shaderSampler(const SamplerRow& row)
{
    mtl::SamplerDescriptor d;
    d.minFilter = row.min;
    d.magFilter = row.mag;
    d.mipFilter = row.mip;
    d.sAddressMode = row.s;
    d.tAddressMode = row.t;
    d.maxAnisotropy = row.anisotropy;
    return mtl::software::toShaderSampler(d);
}

class MetalStandInTexelTest : public ::testing::Test
{
protected:
    // The switch is global, and several tests end with it off after their last plain sample.
    // Restoring it keeps a later test from comparing the plain road with itself.
    void TearDown() override { mtl::software::setVectorSampling(true); }
};

// Takes each sample three ways: the general call with vector filters on, the 2D call with them on,
// and the general call with them off. The last one is the reference for the other two.
TEST_F(MetalStandInTexelTest, VectorisedSamplesGiveTheBitsOfThePlainRoad)
{
    const PixelFormat formats[] = {PixelFormat::RGBA8Unorm,      PixelFormat::BGRA8Unorm,  PixelFormat::RGBA8Unorm_sRGB,
                                   PixelFormat::BGRA8Unorm_sRGB, PixelFormat::R8Unorm,     PixelFormat::RG8Unorm,
                                   PixelFormat::RGBA16Float,     PixelFormat::RG11B10Float, PixelFormat::R32Float,
                                   PixelFormat::RGBA32Float,     PixelFormat::Depth32Float};
    const struct
    {
        // Full chains and a single level are both here. The 37 x 20 shape keeps wrapping from
        // relying on a bit mask, and the array gives the layer argument a meaning.
        uint32_t width, height, levels;
        mtl::TextureType type;
    } shapes[] = {{64, 32, 7, mtl::TextureType::Type2D},
                  {37, 20, 6, mtl::TextureType::Type2D}, // sides that are no power of two
                  {16, 16, 1, mtl::TextureType::Type2D},
                  {8, 32, 4, mtl::TextureType::Type2DArray}};
    const mtl::SamplerAddressMode modes[] = {mtl::SamplerAddressMode::ClampToEdge, mtl::SamplerAddressMode::Repeat,
                                             mtl::SamplerAddressMode::MirrorRepeat,
                                             mtl::SamplerAddressMode::MirrorClampToEdge};
    const mtl::SamplerMipFilter mips[] = {mtl::SamplerMipFilter::NotMipmapped, mtl::SamplerMipFilter::Nearest,
                                          mtl::SamplerMipFilter::Linear};
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), 1.0e9f, -1.0e9f, 0.0f, -0.0f, 1.0f, 0.5f};
    // A fixed seed gives the same texels and coordinates on each run, so a failure can be
    // repeated.
    std::mt19937 random(82);
    std::uniform_real_distribution<float> coordinate(-2.5f, 2.5f);
    int compared = 0;
    for (PixelFormat format : formats)
        for (const auto& shape : shapes) {
            SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", " + std::to_string(shape.width) +
                         " x " + std::to_string(shape.height));
            const auto texture = randomTexture(format, shape.type, shape.width, shape.height, shape.levels, random);
            for (int filter = 0; filter < 4; ++filter)
                for (mtl::SamplerMipFilter mip : mips)
                    for (int m = 0; m < 4; ++m) {
                        mtl::SamplerDescriptor d;
                        // Bit 0 of filter chooses the minifying filter and bit 1 the magnifying
                        // one, so 0 to 3 cover the four pairs, including those where the two
                        // differ.
                        d.minFilter = (filter & 1) != 0 ? mtl::SamplerMinMagFilter::Linear
                                                        : mtl::SamplerMinMagFilter::Nearest;
                        d.magFilter = (filter & 2) != 0 ? mtl::SamplerMinMagFilter::Linear
                                                        : mtl::SamplerMinMagFilter::Nearest;
                        d.mipFilter = mip;
                        d.sAddressMode = modes[m];
                        // For a fixed m the four values of filter move t through all four modes,
                        // so every pair of s and t modes occurs. With m 2 and filter 1, s mirrors
                        // and t uses entry (2 + 1 + 1) % 4 = 0, clamping.
                        d.tAddressMode = modes[(m + 1 + filter) % 4];
                        bx_sampler s = mtl::software::toShaderSampler(d);
                        // One combination in sixteen uses texel coordinates; the coordinate is
                        // scaled by the texture's sides further down to cover the same range.
                        s.normalized = m == 3 && filter == 1 ? 0 : 1;
                        for (int k = 0; k < 40; ++k) {
                            float coord[3] = {coordinate(random), coordinate(random), 1.0f};
                            // The first seven rounds replace one axis, s in even rounds and t in
                            // odd ones, and leave the other random. Round 0 thus has a NaN in s,
                            // round 1 a huge value in t.
                            if (k < 7)
                                coord[k % 2] = specials[k];
                            if (s.normalized == 0) {
                                coord[0] *= float(shape.width);
                                coord[1] *= float(shape.height);
                            }
                            // Runs in eleven steps from -1.5 to half a level past the last. With 7
                            // levels that is -1.5 to 6.5, so magnification, blends between levels
                            // and the clamp at level 6 are all met.
                            const float lod = -1.5f + float(k % 11) * (float(shape.levels) + 1.0f) / 10.0f;
                            const int offsets[3] = {k % 3 - 1, 2 - k % 5, 0};
                            // One round in four passes offsets, and the others pass null, which
                            // has to work like an offset of zero on each road.
                            const int* offset = k % 4 == 0 ? offsets : nullptr;
                            const uint32_t layer = static_cast<uint32_t>(k % 6); // past the last one too
                            float fast[4], plain[4], direct[4];
                            mtl::software::setVectorSampling(true);
                            // The null axis and the single probe rule out anisotropic filtering,
                            // so the call takes one ordinary sample at the given level.
                            mtl::software::sampleTexture(*texture, s, coord, layer, lod, nullptr, 1, offset, fast);
                            mtl::software::sampleTexture2D(*texture, s, coord, layer, lod, offset, direct);
                            // The switch is read by the call that follows, so it must be set again
                            // before each group. Moving a sample across this line would change
                            // what is compared.
                            mtl::software::setVectorSampling(false);
                            mtl::software::sampleTexture(*texture, s, coord, layer, lod, nullptr, 1, offset, plain);
                            // NaNs can come from the texels of RG11B10Float, whose random bits
                            // aren't restricted. Their payload isn't compared, only the fact that
                            // both roads give one.
                            EXPECT_TRUE(sameOrBothNaN(fast, plain, 4))
                                << "coordinate " << coord[0] << ", " << coord[1] << " lod " << lod << " filter "
                                << filter << " mip " << static_cast<int>(mip) << " modes " << m << ": " << fast[0]
                                << " against " << plain[0];
                            EXPECT_TRUE(sameOrBothNaN(direct, plain, 4)) << "the 2D road, layer " << layer;
                            ++compared;
                        }
                    }
        }
    // Guards against loops that run empty: 11 formats, 4 shapes, 4 filter pairs, 3 mip filters, 4
    // modes and 40 rounds make 84480 comparisons.
    EXPECT_GT(compared, 20000);
}

TEST_F(MetalStandInTexelTest, VectorisedVolumeSamplesGiveTheBitsOfThePlainRoad)
{
    // RG11B10's random bytes hold infinities and NaNs too: taps of weight zero must stay out.
    const PixelFormat formats[] = {PixelFormat::RG11B10Float, PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm,
                                   PixelFormat::RGBA16Float, PixelFormat::RGBA8Unorm_sRGB, PixelFormat::R32Float};
    const struct
    {
        // A cube-shaped volume with one level, a flat one whose depth reaches 1 before its width
        // does, and one with odd sides.
        uint32_t width, height, depth, levels;
    } shapes[] = {{32, 32, 32, 1}, {16, 8, 4, 4}, {5, 7, 3, 3}};
    const mtl::SamplerAddressMode modes[] = {mtl::SamplerAddressMode::ClampToEdge, mtl::SamplerAddressMode::Repeat,
                                             mtl::SamplerAddressMode::MirrorRepeat,
                                             mtl::SamplerAddressMode::MirrorClampToEdge};
    const mtl::SamplerMipFilter mips[] = {mtl::SamplerMipFilter::NotMipmapped, mtl::SamplerMipFilter::Nearest,
                                          mtl::SamplerMipFilter::Linear};
    // The last entry, 15.5 / 32, lands on a texel centre of a side of 32: 15.5 - 0.5 is exactly
    // 15. The fraction is zero, so the neighbouring texel has no weight, and an infinity in it
    // would turn into a NaN if it were multiplied in.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -1.0e9f, 0.0f, -0.0f, 1.0f, 0.5f, 15.5f / 32.0f};
    std::mt19937 random(33);
    std::uniform_real_distribution<float> coordinate(-1.5f, 2.5f);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    int compared = 0;
    for (PixelFormat format : formats)
        for (const auto& shape : shapes) {
            SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", " + std::to_string(shape.width) +
                         " x " + std::to_string(shape.height) + " x " + std::to_string(shape.depth));
            mtl::TextureDescriptor d;
            d.textureType = mtl::TextureType::Type3D;
            d.pixelFormat = format;
            d.width = shape.width;
            d.height = shape.height;
            d.depth = shape.depth;
            d.mipmapLevelCount = shape.levels;
            SoftwareTexture texture(d);
            const uint32_t pixel = mtl::bytesPerPixel(format);
            for (uint32_t level = 0; level < shape.levels; ++level) {
                const mtl::Size size = texture.levelSize(level);
                uint8_t* bytes = texture.texelAt(level, 0, 0, 0, 0);
                // The depth is part of the count, so each level's slices are filled in one go.
                // This is why the test doesn't use randomTexture, whose count leaves depth out.
                const size_t count = size_t(size.width) * size.height * size.depth * pixel;
                for (size_t i = 0; i < count; ++i)
                    bytes[i] = static_cast<uint8_t>(random());
                // Overwrites the random bytes just written with finite floats. RG11B10Float gets
                // no such treatment, and its infinities and NaNs are wanted here.
                if (format == PixelFormat::R32Float)
                    for (size_t i = 0; i < count; i += 4) {
                        const float v = value(random);
                        std::memcpy(bytes + i, &v, 4);
                    }
                if (format == PixelFormat::RGBA16Float)
                    for (size_t i = 1; i < count; i += 2)
                        bytes[i] &= 0xBB;
            }
            for (int filter = 0; filter < 4; ++filter)
                for (mtl::SamplerMipFilter mip : mips)
                    for (int m = 0; m < 8; ++m) {
                        mtl::SamplerDescriptor sd;
                        sd.minFilter = (filter & 1) != 0 ? mtl::SamplerMinMagFilter::Linear
                                                         : mtl::SamplerMinMagFilter::Nearest;
                        sd.magFilter = (filter & 2) != 0 ? mtl::SamplerMinMagFilter::Linear
                                                         : mtl::SamplerMinMagFilter::Nearest;
                        sd.mipFilter = mip;
                        // Every axis clamped or repeated (the register's road), then mixed modes.
                        sd.sAddressMode = modes[m < 4 ? (m & 1) : m % 4];
                        // Below 4, m picks from clamp and repeat alone, and r takes the opposite
                        // of s: m 2 gives clamp, repeat, repeat. From 4 on the three axes take
                        // successive entries, so m 5 gives repeat, mirror repeat and mirror clamp.
                        sd.tAddressMode = modes[m < 4 ? (m >> 1) & 1 : (m + 1) % 4];
                        sd.rAddressMode = modes[m < 4 ? (m + 1) & 1 : (m + 2) % 4];
                        bx_sampler s = mtl::software::toShaderSampler(sd);
                        // Only m 5 uses texel coordinates. All three components are then scaled,
                        // each by its own side.
                        s.normalized = m == 5 ? 0 : 1;
                        for (int k = 0; k < 40; ++k) {
                            float coord[3] = {coordinate(random), coordinate(random), coordinate(random)};
                            // Eight special values are dealt to the axes in turn, so round 7 puts
                            // the texel-centre value on the second axis.
                            if (k < 8)
                                coord[k % 3] = specials[k];
                            if (s.normalized == 0) {
                                coord[0] *= float(shape.width);
                                coord[1] *= float(shape.height);
                                coord[2] *= float(shape.depth);
                            }
                            // The same sweep as for 2D: with 4 levels it runs from -1.5 to 3.5,
                            // and with a single level from -1.5 to 0.5.
                            const float lod = -1.5f + float(k % 11) * (float(shape.levels) + 1.0f) / 10.0f;
                            const int offsets[3] = {k % 3 - 1, 2 - k % 5, k % 2};
                            const int* offset = k % 4 == 0 ? offsets : nullptr;
                            float fast[4], plain[4];
                            mtl::software::setVectorSampling(true);
                            mtl::software::sampleTexture(texture, s, coord, 0, lod, nullptr, 1, offset, fast);
                            mtl::software::setVectorSampling(false);
                            mtl::software::sampleTexture(texture, s, coord, 0, lod, nullptr, 1, offset, plain);
                            // The message prints all four channels, because a single stray
                            // infinity or NaN may show in one channel alone.
                            EXPECT_TRUE(sameOrBothNaN(fast, plain, 4))
                                << "coordinate " << coord[0] << ", " << coord[1] << ", " << coord[2] << " lod " << lod
                                << " filter " << filter << " mip " << static_cast<int>(mip) << " modes " << m << ": "
                                << fast[0] << " " << fast[1] << " " << fast[2] << " " << fast[3] << " against "
                                << plain[0] << " " << plain[1] << " " << plain[2] << " " << plain[3];
                            ++compared;
                        }
                    }
        }
    // 6 formats, 3 shapes, 4 filter pairs, 3 mip filters, 8 modes and 40 rounds give 69120
    // comparisons, well above the bound.
    EXPECT_GT(compared, 15000);
}

TEST_F(MetalStandInTexelTest, QuickLevelSelectionGivesTheBitsOfTheGeneralOne)
{
    std::mt19937 random(116);
    // On a side of 256 texels a derivative of 0.2 is about 51 texels, so the level ranges from
    // magnification to the upper part of the chain.
    std::uniform_real_distribution<float> derivative(-0.2f, 0.2f);
    std::uniform_real_distribution<float> bias(-2.0f, 2.0f);
    const auto texture = randomTexture(PixelFormat::RGBA8Unorm, mtl::TextureType::Type2D, 256, 64, 9, random);
    mtl::SamplerDescriptor d;
    d.mipFilter = mtl::SamplerMipFilter::Linear;
    for (int k = 0; k < 4000; ++k) {
        bx_sampler s = mtl::software::toShaderSampler(d);
        // Every seventh sampler takes its derivatives as texels, which makes the same small
        // numbers a strong magnification.
        s.normalized = k % 7 == 0 ? 0 : 1;
        // Every fifth round narrows the level range to 1.0 to 3.5, so both ends of the clamp are
        // met.
        if (k % 5 == 0) {
            s.lod_min = 1.0f;
            s.lod_max = 3.5f;
        }
        // Packs the derivatives as two pairs: the first two numbers are the change along x and the
        // last two the change along y. That is why the general call below receives g and g + 2.
        float g[4] = {derivative(random), derivative(random), derivative(random), derivative(random)};
        if (k % 13 == 0)
            g[0] = g[1] = g[2] = g[3] = 0.0f; // a constant coordinate
        // A single broken component, at a place that moves with k, must have the same effect in
        // both selections.
        if (k % 17 == 0)
            g[k % 4] = std::numeric_limits<float>::quiet_NaN();
        const float b = k % 3 == 0 ? 0.0f : bias(random);
        mtl::software::setVectorSampling(true);
        // Only the quick selection is under test. The general one is called with the switch still
        // on and serves as the reference.
        const float fast = mtl::software::selectLod2D(*texture, s, g, b);
        float axis[3];
        uint32_t probes = 0;
        const float general = mtl::software::selectLod(*texture, s, g, g + 2, 2, b, axis, probes);
        // Compares bits and not values, so a NaN or a signed zero must match as well. A plain
        // equality would reject two equal NaNs and accept -0.0 for 0.0.
        EXPECT_EQ(0, std::memcmp(&fast, &general, sizeof(float))) << fast << " against " << general;
        // The count starts at 0 and must be set to 1, which shows that the general selection
        // didn't turn to anisotropic probes: those would need a result the quick one doesn't
        // return.
        EXPECT_EQ(probes, 1u);
    }
}

// Checks a looser promise than equal levels: sampleLod2D may return another level than selectLod,
// as long as the sample taken there is the same.
TEST_F(MetalStandInTexelTest, SampleLevelsGiveTheSamplesOfTheGeneralLevel)
{
    // Footprints around a texel, where the level turns from magnifying to minifying, with
    // filters that differ between the two.
    std::mt19937 random(517);
    // At most one and a half texels along the 64-wide side, so that levels fall close to zero on
    // both sides.
    std::uniform_real_distribution<float> derivative(-1.5f / 64.0f, 1.5f / 64.0f);
    std::uniform_real_distribution<float> coordinate(-1.0f, 2.0f);
    std::uniform_real_distribution<float> bias(-2.0f, 1.0f);
    const auto texture = randomTexture(PixelFormat::RGBA8Unorm_sRGB, mtl::TextureType::Type2DArray, 64, 32, 7, random);
    const mtl::SamplerMipFilter mips[] = {mtl::SamplerMipFilter::NotMipmapped, mtl::SamplerMipFilter::Nearest,
                                          mtl::SamplerMipFilter::Linear};
    int magnified = 0;
    for (int k = 0; k < 6000; ++k) {
        mtl::SamplerDescriptor d;
        // The parity of k sets the minifying filter and k % 4 the magnifying one. Four rounds give
        // all pairs: linear and nearest, both nearest, both linear, nearest and linear.
        d.minFilter = k % 2 == 0 ? mtl::SamplerMinMagFilter::Linear : mtl::SamplerMinMagFilter::Nearest;
        d.magFilter = k % 4 < 2 ? mtl::SamplerMinMagFilter::Nearest : mtl::SamplerMinMagFilter::Linear;
        d.mipFilter = mips[k % 3];
        // The few anisotropic rounds still compare the levels, while their samples are left out
        // further down if more than one probe is chosen.
        d.maxAnisotropy = k % 23 == 0 ? 4 : 1;
        bx_sampler s = mtl::software::toShaderSampler(d);
        s.normalized = k % 7 == 0 ? 0 : 1;
        // A lower bound of 0.5 rules out magnification, and one of -1 lets negative levels
        // through. Both sides of the switch between the two filters are needed.
        if (k % 5 == 0)
            s.lod_min = k % 10 == 0 ? 0.5f : -1.0f;
        // An upper bound below zero keeps even a wide footprint magnified.
        if (k % 11 == 0)
            s.lod_max = -0.5f;
        float g[4] = {derivative(random), derivative(random), derivative(random), derivative(random)};
        // Scaled by 64 on both axes, so footprints in texels stay around one although the height
        // is 32.
        if (s.normalized == 0)
            for (float& v : g)
                v *= 64.0f;
        if (k % 13 == 0)
            g[0] = g[1] = g[2] = g[3] = 0.0f;
        if (k % 17 == 0)
            g[k % 4] = k % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        // One texel along x and none along y gives a level of log2(1) = 0, the exact border
        // between the two filters. In rounds without a bias nothing moves it off that border.
        if (k % 19 == 0) // exactly a texel along x
            g[0] = s.normalized != 0 ? 1.0f / 64.0f : 1.0f, g[1] = g[2] = g[3] = 0.0f;
        const float b = k % 3 == 0 ? 0.0f : bias(random);
        float coord[2] = {coordinate(random), coordinate(random)};
        if (s.normalized == 0)
            coord[0] *= 64.0f, coord[1] *= 32.0f;
        // The promise has to hold with and without the vector filters, so the whole comparison
        // runs twice on the same inputs.
        for (bool vector : {true, false}) {
            mtl::software::setVectorSampling(vector);
            const float quick = mtl::software::sampleLod2D(*texture, s, g, b);
            float axis[3];
            uint32_t probes = 0;
            const float general = mtl::software::selectLod(*texture, s, g, g + 2, 2, b, axis, probes);
            // The one difference allowed is a quick level of 0 where the general one is zero or
            // negative, that is, magnified. A NaN on either side would also enter this branch and
            // fail its checks.
            if (quick != general) {
                EXPECT_EQ(quick, 0.0f);
                EXPECT_LE(general, 0.0f);
                // Counted in the vector pass alone, so each round adds at most one.
                magnified += vector ? 1 : 0;
            }
            float fast[4], plain[4];
            // Each road samples at its own level, not at a common one: quick for the 2D call,
            // general for the other. This is what proves the shortened level harmless.
            mtl::software::sampleTexture2D(*texture, s, coord, 1, quick, nullptr, fast);
            mtl::software::sampleTexture(*texture, s, coord, 1, general, axis, probes, nullptr, plain);
            // With several probes the general call averages along the axis, which the 2D call
            // isn't given. Those samples are not meant to agree.
            if (probes <= 1) {
                EXPECT_TRUE(sameBits(fast, plain, 4)) << "level " << quick << " against " << general << ", k " << k;
            }
        }
    }
    // Shows that the shortened level did occur. Without this, a sampleLod2D that simply repeated
    // the general result would pass unnoticed.
    EXPECT_GT(magnified, 200);
}

// usualSample2D returns a function that selects the level and samples in one call, or null when it
// declines. The test checks both which pairs it takes and that its bits equal those of the two
// separate steps.
TEST_F(MetalStandInTexelTest, UsualSamplesGiveTheBitsOfTheLevelThenTheSample)
{
    using Filter = mtl::SamplerMinMagFilter;
    using Mip = mtl::SamplerMipFilter;
    using Mode = mtl::SamplerAddressMode;
    // The declined rows mark the limits of the texture side: a chain of just one level, a
    // single-channel format and a float format.
    const TextureRow textures[] = {{PixelFormat::RGBA8Unorm, 64, 32, 7, mtl::TextureType::Type2D, true},
                    {PixelFormat::BGRA8Unorm, 16, 64, 3, mtl::TextureType::Type2D, true}, // levels short of 1 x 1
                    {PixelFormat::RGBA8Unorm_sRGB, 8, 32, 6, mtl::TextureType::Type2DArray, true},
                    {PixelFormat::BGRA8Unorm_sRGB, 32, 32, 6, mtl::TextureType::Type2D, true},
                    {PixelFormat::RGBA8Unorm, 37, 20, 6, mtl::TextureType::Type2D, true}, // repeats it declines
                    {PixelFormat::RGBA8Unorm, 16, 16, 1, mtl::TextureType::Type2D, false},
                    {PixelFormat::R8Unorm, 32, 32, 6, mtl::TextureType::Type2D, false},
                    {PixelFormat::RGBA16Float, 32, 32, 6, mtl::TextureType::Type2D, false}};
    // A taken row has both filters linear, some mip filter, each side clamped or repeated, and an
    // anisotropy of 1. Each declined row departs from this in one point.
    const SamplerRow samplers[] = {{Filter::Linear, Filter::Linear, Mip::Linear, Mode::Repeat, Mode::Repeat, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::ClampToEdge, Mode::ClampToEdge, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::Repeat, Mode::ClampToEdge, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::ClampToEdge, Mode::Repeat, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::MirrorRepeat, Mode::Repeat, 1, false},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::Repeat, Mode::MirrorClampToEdge, 1, false},
                    {Filter::Linear, Filter::Nearest, Mip::Linear, Mode::Repeat, Mode::Repeat, 1, false},
                    {Filter::Nearest, Filter::Linear, Mip::Linear, Mode::Repeat, Mode::Repeat, 1, false},
                    {Filter::Linear, Filter::Linear, Mip::Nearest, Mode::Repeat, Mode::Repeat, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::Nearest, Mode::ClampToEdge, Mode::Repeat, 1, true},
                    {Filter::Linear, Filter::Linear, Mip::NotMipmapped, Mode::Repeat, Mode::Repeat, 1, false},
                    {Filter::Linear, Filter::Linear, Mip::Linear, Mode::Repeat, Mode::Repeat, 4, false}};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Coordinates past the borders, on them, huge and not numbers.
    const float coordinates[][2] = {{0.3f, 0.7f},   {0.0f, 1.0f},   {-0.0f, 0.5f}, {1.0f, -1.0f}, {-2.25f, 3.5f},
                                    {1.0e9f, 0.5f}, {0.5f, -1.0e9f}, {nan, 0.25f}, {0.25f, inf},  {-inf, nan}};
    // Footprints from nothing through a texel to more than the whole texture, and broken ones.
    const float derivatives[][4] = {{0.0f, 0.0f, 0.0f, 0.0f},     {1.0f / 64, 0.0f, 0.0f, 0.0f},
                                    {0.004f, -0.001f, 0.002f, 0.01f}, {0.03f, 0.01f, -0.02f, 0.05f},
                                    {0.2f, 0.1f, 0.0f, 0.3f},     {40.0f, 0.0f, 0.0f, 40.0f},
                                    {nan, 0.01f, 0.01f, 0.0f},    {0.01f, 0.0f, inf, 0.01f}};
    // The 30 pushes the level far past any chain, where the clamp must hold it at the last level
    // or at the sampler's upper bound.
    const float biases[] = {0.0f, -1.25f, 0.75f, 30.0f};
    // A wide range, one with fractional bounds inside the chain, and one that forbids
    // minification. They are written into the sampler after it has been made and must not affect
    // whether it is taken.
    const struct
    {
        float min, max;
    } lodRanges[] = {{0.0f, 1000.0f}, {1.5f, 3.25f}, {-1.0f, 0.0f}};
    std::mt19937 random(2026);
    int served = 0, declined = 0;
    for (const auto& shape : textures) {
        const auto texture = randomTexture(shape.format, shape.type, shape.width, shape.height, shape.levels, random);
        for (const auto& sampler : samplers) {
            // Both 37 and 20 are no powers of two, so repeating either side is enough for the
            // function to be declined. Clamping both sides of the same texture is still taken.
            const bool repeatsOdd = shape.width == 37 && (sampler.s == Mode::Repeat || sampler.t == Mode::Repeat);
            const bool usual = shape.taken && sampler.taken && !repeatsOdd;
            // A single counter runs through the product of 10 coordinates and 8 footprints: the
            // remainder picks the coordinate, the quotient the footprint. The other settings cycle
            // with periods such as 3, 4, 5 and 9, so they mix without more loops.
            for (size_t k = 0; k < std::size(coordinates) * std::size(derivatives); ++k) {
                SCOPED_TRACE("format " + std::to_string(static_cast<int>(shape.format)) + ", " +
                             std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", case " +
                             std::to_string(k));
                bx_sampler s = shaderSampler(sampler);
                s.lod_min = lodRanges[k % std::size(lodRanges)].min;
                s.lod_max = lodRanges[k % std::size(lodRanges)].max;
                s.normalized = k % 9 == 4 ? 0 : 1;
                const float* c = coordinates[k % std::size(coordinates)];
                float coord[2] = {c[0], c[1]};
                float g[4];
                std::copy_n(derivatives[k / std::size(coordinates)], 4, g);
                if (s.normalized == 0) {
                    coord[0] *= float(shape.width), coord[1] *= float(shape.height);
                    // Both axes use the same factor of 32 and not the real sides. That suffices,
                    // as each road receives the same numbers and no expected level is written
                    // down.
                    for (float& v : g)
                        v *= 32.0f;
                }
                const float bias = biases[k % std::size(biases)];
                const int offsets[3] = {int(k % 3) - 1, 1 - int(k % 4), 0};
                const int* offset = k % 5 == 0 ? nullptr : offsets;
                const uint32_t layer = static_cast<uint32_t>(k % 3); // past the last one too
                float general[4], plain[4], fused[4];
                mtl::software::setVectorSampling(false);
                EXPECT_EQ(mtl::software::usualSample2D(*texture, s), nullptr)
                    << "the portable road stays the only one without the vector filters";
                // The reference takes both its level and its sample with the switch off. The pair
                // further down does both with it on, so neither mixes the two roads.
                const float plainLod = mtl::software::sampleLod2D(*texture, s, g, bias);
                mtl::software::sampleTexture2D(*texture, s, coord, layer, plainLod, offset, plain);
                mtl::software::setVectorSampling(true);
                mtl::software::sampleTexture2D(*texture, s, coord, layer, mtl::software::sampleLod2D(*texture, s, g, bias),
                                               offset, general);
                // Must be asked for while the vector filters are on, as the check above shows that
                // it returns null without them.
                const mtl::software::UsualSample2D sample = mtl::software::usualSample2D(*texture, s);
                // Checked in both directions: a pair taken beyond the table fails as well as one
                // wrongly declined.
                EXPECT_EQ(sample != nullptr, usual);
                if (sample == nullptr) {
                    ++declined;
                    continue;
                }
                sample(*texture, s, coord, layer, g, bias, offset, fused);
                // Strict bits here, NaN payloads included, because both sides use the vector
                // filters. Against the portable road below, two NaNs of different payload are
                // accepted.
                EXPECT_TRUE(sameBits(fused, general, 4))
                    << "coordinate " << coord[0] << ", " << coord[1] << " derivatives " << g[0] << ", " << g[1]
                    << ", " << g[2] << ", " << g[3] << " bias " << bias << ": " << fused[0] << " against "
                    << general[0];
                EXPECT_TRUE(sameOrBothNaN(fused, plain, 4)) << "against the portable road";
                ++served;
            }
        }
    }
    // Of 96 pairs with 80 cases each, 25 pairs are taken: six samplers on each of four textures,
    // and one on the 37-wide one. That makes 2000 served and 5680 declined.
    EXPECT_GT(served, 1000);
    EXPECT_GT(declined, 1000);
}

// levelZeroSample2D is the counterpart without derivatives or bias. It replaces sampleTexture2D at
// a fixed level of 0 and accepts more textures than the usual sample does.
TEST_F(MetalStandInTexelTest, LevelZeroSamplesGiveTheBitsOfTheGeneralSampleAtLevelZero)
{
    using Filter = mtl::SamplerMinMagFilter;
    using Mip = mtl::SamplerMipFilter;
    using Mode = mtl::SamplerAddressMode;
    // Unlike for the usual sample, the number of levels doesn't matter here, and one-channel,
    // two-channel and RG11B10 textures are taken too. Half and full floats are declined.
    const TextureRow textures[] = {{PixelFormat::RGBA8Unorm, 64, 32, 1, mtl::TextureType::Type2D, true},
                    {PixelFormat::BGRA8Unorm, 16, 64, 3, mtl::TextureType::Type2DArray, true},
                    {PixelFormat::RGBA8Unorm_sRGB, 8, 32, 1, mtl::TextureType::Type2D, true},
                    {PixelFormat::BGRA8Unorm_sRGB, 32, 32, 6, mtl::TextureType::Type2DArray, true},
                    {PixelFormat::R8Unorm, 32, 16, 1, mtl::TextureType::Type2D, true},
                    {PixelFormat::RG8Unorm, 16, 16, 1, mtl::TextureType::Type2D, true},
                    {PixelFormat::RG11B10Float, 32, 8, 1, mtl::TextureType::Type2D, true},
                    {PixelFormat::RGBA8Unorm, 37, 20, 1, mtl::TextureType::Type2D, true}, // repeats it declines
                    {PixelFormat::RGBA16Float, 32, 32, 1, mtl::TextureType::Type2D, false},
                    {PixelFormat::R32Float, 16, 16, 1, mtl::TextureType::Type2D, false}};
    // The three taken rows use three different mip filters, since a filter between levels has no
    // effect on a sample at level 0. Nearest filters, mirrored modes and anisotropy are still
    // declined.
    const SamplerRow samplers[] = {
        {Filter::Linear, Filter::Linear, Mip::NotMipmapped, Mode::ClampToEdge, Mode::ClampToEdge, 1, true},
        {Filter::Linear, Filter::Linear, Mip::Nearest, Mode::Repeat, Mode::ClampToEdge, 1, true},
        {Filter::Linear, Filter::Linear, Mip::Linear, Mode::ClampToEdge, Mode::Repeat, 1, true},
        {Filter::Linear, Filter::Linear, Mip::NotMipmapped, Mode::MirrorRepeat, Mode::Repeat, 1, false},
        {Filter::Linear, Filter::Linear, Mip::NotMipmapped, Mode::Repeat, Mode::MirrorClampToEdge, 1, false},
        {Filter::Nearest, Filter::Nearest, Mip::NotMipmapped, Mode::Repeat, Mode::Repeat, 1, false},
        {Filter::Linear, Filter::Nearest, Mip::NotMipmapped, Mode::Repeat, Mode::Repeat, 1, false},
        {Filter::Linear, Filter::Linear, Mip::NotMipmapped, Mode::Repeat, Mode::Repeat, 4, false}};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Coordinates past the borders, on them, between texels, huge and not numbers.
    const float coordinates[][2] = {{0.3f, 0.7f},    {0.0f, 1.0f},    {-0.0f, 0.5f}, {1.0f, -1.0f},
                                    {-2.25f, 3.5f},  {0.515625f, 0.03125f}, {1.0e9f, 0.5f}, {0.5f, -1.0e9f},
                                    {nan, 0.25f},    {0.25f, inf},    {-inf, nan}};
    std::mt19937 random(2027);
    int served = 0, declined = 0;
    for (const auto& shape : textures) {
        const auto texture = randomTexture(shape.format, shape.type, shape.width, shape.height, shape.levels, random);
        for (const auto& sampler : samplers) {
            const bool repeatsOdd = shape.width == 37 && (sampler.s == Mode::Repeat || sampler.t == Mode::Repeat);
            // The expected verdict combines the two tables with the rule for sides of no power of
            // two, as in the test of the usual samples.
            const bool taken = shape.taken && sampler.taken && !repeatsOdd;
            // Six passes over the 11 coordinates. As 11 shares no factor with the periods 3, 4, 5
            // and 7 used below, each pass pairs a coordinate with other offsets, layers and units.
            for (size_t k = 0; k < std::size(coordinates) * 6; ++k) {
                SCOPED_TRACE("format " + std::to_string(static_cast<int>(shape.format)) + ", " +
                             std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", case " +
                             std::to_string(k));
                bx_sampler s = shaderSampler(sampler);
                s.normalized = k % 7 == 3 ? 0 : 1;
                const float* c = coordinates[k % std::size(coordinates)];
                float coord[2] = {c[0], c[1]};
                if (s.normalized == 0)
                    coord[0] *= float(shape.width), coord[1] *= float(shape.height);
                const int offsets[3] = {int(k % 3) - 1, 1 - int(k % 4), 0};
                const int* offset = k % 5 == 0 ? nullptr : offsets;
                const uint32_t layer = static_cast<uint32_t>(k % 3); // past the last one too
                float general[4], plain[4], fast[4];
                mtl::software::setVectorSampling(false);
                EXPECT_EQ(mtl::software::levelZeroSample2D(*texture, s), nullptr)
                    << "the portable road stays the only one without the vector filters";
                // The level is passed as 0 outright, so no derivative or level range is needed for
                // the comparison.
                mtl::software::sampleTexture2D(*texture, s, coord, layer, 0.0f, offset, plain);
                mtl::software::setVectorSampling(true);
                mtl::software::sampleTexture2D(*texture, s, coord, layer, 0.0f, offset, general);
                const mtl::software::LevelZeroSample2D sample = mtl::software::levelZeroSample2D(*texture, s);
                EXPECT_EQ(sample != nullptr, taken);
                if (sample == nullptr) {
                    ++declined;
                    continue;
                }
                // Takes neither level nor bias, so a caller may use it only where the level is
                // known to be 0.
                sample(*texture, s, coord, layer, offset, fast);
                EXPECT_TRUE(sameBits(fast, general, 4)) << "coordinate " << coord[0] << ", " << coord[1] << ": "
                                                        << fast[0] << " against " << general[0];
                EXPECT_TRUE(sameOrBothNaN(fast, plain, 4)) << "against the portable road";
                ++served;
            }
        }
    }
    // Three samplers on each of seven textures and one on the 37-wide one make 22 pairs of 66
    // cases: 1452 served and 3828 declined.
    EXPECT_GT(served, 1000);
    EXPECT_GT(declined, 1000);
}

// Reads every texel, and a margin around the level, through both readTexel and the read entry in
// the shaders' function table. The expected value is decoded straight from the stored bytes.
TEST_F(MetalStandInTexelTest, TexelReadsOfPlainTexturesMatchTheDecodedBytesAndZeroOutside)
{
    std::mt19937 random(7);
    const PixelFormat formats[] = {PixelFormat::RGBA32Float, PixelFormat::R32Float, PixelFormat::RGBA8Unorm,
                                   PixelFormat::RGBA16Float, PixelFormat::R16Uint};
    for (PixelFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto texture = randomTexture(format, mtl::TextureType::Type2D, 12, 5, 3, random);
        // Each range goes past its end: level 3 of a chain of 0 to 2, rows 5 and 6 of 5, columns
        // 12 and 13 of 12. Smaller levels meet far more of the outside, as level 2 is just 3 x 1.
        for (uint32_t level = 0; level < 4; ++level)
            for (uint32_t y = 0; y < 7; ++y)
                for (uint32_t x = 0; x < 14; ++x) {
                    const uint32_t coord[3] = {x, y, 0};
                    // The zeros are the expected answer for anything outside, alpha included.
                    // Decoding replaces them only for a texel that exists.
                    float read[4], shader[4], expected[4] = {0, 0, 0, 0};
                    mtl::software::readTexel(*texture, coord, 0, 0, level, read);
                    mtl::software::shaderRuntime().read(texture.get(), coord, 0, 0, level, shader);
                    // The level must be checked before its size is asked for, as level 3 doesn't
                    // exist.
                    if (level < 3) {
                        const mtl::Size size = texture->levelSize(level);
                        if (x < size.width && y < size.height)
                            mtl::software::decodeTexel(format, texture->texelAt(level, 0, x, y, 0), expected);
                    }
                    // Bitwise, so an outside read has to give positive zeros and not merely
                    // something that compares equal to zero.
                    EXPECT_TRUE(sameBits(read, expected, 4)) << "level " << level << " at " << x << ", " << y;
                    EXPECT_TRUE(sameBits(shader, expected, 4)) << "the shaders' read, level " << level << " at " << x
                                                               << ", " << y;
                }
        // A sample index past the texture's reads zero.
        const uint32_t origin[3] = {0, 0, 0};
        float read[4], shader[4];
        // The texel at the origin exists, and only the sample index of 1 is out of range, so the
        // zero can't come from the coordinate check.
        mtl::software::readTexel(*texture, origin, 0, 1, 0, read);
        mtl::software::shaderRuntime().read(texture.get(), origin, 0, 1, 0, shader);
        const float zero[4] = {0, 0, 0, 0};
        EXPECT_TRUE(sameBits(read, zero, 4));
        EXPECT_TRUE(sameBits(shader, zero, 4));
    }
}

// Projects the direction with cubeFace and samples that face directly, then compares with the
// general call, which is given the direction and does the projection itself.
TEST_F(MetalStandInTexelTest, CubeSamplesOnTheProjectedFaceGiveTheBitsOfTheGeneralRoad)
{
    std::mt19937 random(31);
    const auto cube = randomTexture(PixelFormat::RGBA16Float, mtl::TextureType::TypeCube, 16, 16, 5, random);
    std::uniform_real_distribution<float> component(-3.0f, 3.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ties between axes, a zero and a tiny direction, and NaN, besides random ones.
    const float specials[][3] = {{1, 1, 1}, {-1, 1, -1}, {0, 0, 0}, {1e-30f, -1e-30f, 0}, {nan, 1, 0}, {0, -2, 2}};
    const mtl::SamplerMipFilter mips[] = {mtl::SamplerMipFilter::NotMipmapped, mtl::SamplerMipFilter::Linear};
    int compared = 0;
    for (int filter = 0; filter < 2; ++filter)
        for (mtl::SamplerMipFilter mip : mips) {
            mtl::SamplerDescriptor d;
            d.minFilter = d.magFilter =
                filter != 0 ? mtl::SamplerMinMagFilter::Linear : mtl::SamplerMinMagFilter::Nearest;
            d.mipFilter = mip;
            const bx_sampler s = mtl::software::toShaderSampler(d);
            for (int k = 0; k < 60; ++k) {
                float direction[3] = {component(random), component(random), component(random)};
                // The first six rounds use the awkward directions. Even for the zero vector and
                // the NaN, cubeFace must give a face that sampleCubeFace can use.
                if (k < 6)
                    std::copy(specials[k], specials[k] + 3, direction);
                // Nine steps from -0.5 to 3.9, which stay within the five levels and mostly fall
                // between two of them.
                const float lod = float(k % 9) * 0.55f - 0.5f;
                float st[2], face[4], general[4], shader[4], level0[4];
                // Writes the position within the face into st and returns the face index. Both
                // belong together and are passed on unchanged.
                const uint32_t f = mtl::software::cubeFace(direction, st);
                mtl::software::sampleCubeFace(*cube, s, f, st, lod, nullptr, face);
                mtl::software::sampleTexture(*cube, s, direction, 0, lod, nullptr, 1, nullptr, general);
                EXPECT_TRUE(sameOrBothNaN(face, general, 4)) << "direction " << k << " lod " << lod;
                // Outside a quad the derivatives are zero: the shaders' sample is level 0's.
                mtl::software::shaderRuntime().sample(cube.get(), &s, direction, 0, BX_LOD_IMPLICIT, 0, nullptr,
                                                      nullptr, nullptr, shader);
                // The shaders' call above was made with an implicit level and no quad running, so
                // its reference is a sample at exactly level 0 and not at the round's lod.
                mtl::software::sampleTexture(*cube, s, direction, 0, 0.0f, nullptr, 1, nullptr, level0);
                EXPECT_TRUE(sameOrBothNaN(shader, level0, 4)) << "the shaders' sample, direction " << k;
                ++compared;
            }
        }
    // Two filters, two mip filters and 60 directions: the exact count shows that no round was
    // skipped.
    EXPECT_EQ(compared, 240);
}

// The cube version of the usual samples: it takes a face, a position and a finished level, and is
// compared with sampleCubeFace at the same arguments.
TEST_F(MetalStandInTexelTest, UsualCubeFacesGiveTheBitsOfTheGeneralFaceSample)
{
    using Mode = mtl::SamplerAddressMode;
    std::mt19937 random(37);
    const struct
    {
        PixelFormat format;
        uint32_t side, levels;
        // A cube of one level is taken, whereas usualSample2D declines a 2D texture of one level.
        bool taken;
    } cubes[] = {{PixelFormat::BGRA8Unorm, 16, 5, true},
                 {PixelFormat::RGBA8Unorm, 8, 1, true},
                 {PixelFormat::BGRA8Unorm, 12, 3, true}, // repeats it declines
                 {PixelFormat::RGBA16Float, 16, 5, false}};
    const struct
    {
        mtl::SamplerMinMagFilter filter;
        mtl::SamplerMipFilter mip;
        Mode mode;
        bool taken;
    } samplers[] = {{mtl::SamplerMinMagFilter::Linear, mtl::SamplerMipFilter::Linear, Mode::ClampToEdge, true},
                    {mtl::SamplerMinMagFilter::Linear, mtl::SamplerMipFilter::Nearest, Mode::Repeat, true},
                    {mtl::SamplerMinMagFilter::Linear, mtl::SamplerMipFilter::NotMipmapped, Mode::ClampToEdge, false},
                    {mtl::SamplerMinMagFilter::Linear, mtl::SamplerMipFilter::Linear, Mode::MirrorRepeat, false},
                    {mtl::SamplerMinMagFilter::Nearest, mtl::SamplerMipFilter::Linear, Mode::ClampToEdge, false}};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Face coordinates inside, on and past the borders, and broken ones.
    const float faceCoordinates[][2] = {{0.3f, 0.7f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {-0.25f, 1.5f}, {nan, 0.5f},
                                        {0.5f, inf}};
    const float lods[] = {-1.0f, 0.0f, 0.3f, 1.5f, 2.75f, 40.0f, nan};
    int served = 0;
    for (const auto& shape : cubes) {
        const auto cube = randomTexture(shape.format, mtl::TextureType::TypeCube, shape.side, shape.side, shape.levels,
                                        random);
        for (const auto& sampler : samplers) {
            mtl::SamplerDescriptor d;
            d.minFilter = d.magFilter = sampler.filter;
            d.mipFilter = sampler.mip;
            d.sAddressMode = d.tAddressMode = sampler.mode;
            const bx_sampler s = mtl::software::toShaderSampler(d);
            // A side of 12 is declined for repeating alone, so the same cube is still taken with a
            // clamping sampler.
            const bool taken = shape.taken && sampler.taken && !(shape.side == 12 && sampler.mode == Mode::Repeat);
            const mtl::software::UsualCubeFace sample = mtl::software::usualCubeFace(*cube, s);
            EXPECT_EQ(sample != nullptr, taken) << "format " << int(shape.format) << ", side " << shape.side;
            if (sample == nullptr)
                continue;
            for (uint32_t face = 0; face < 6; ++face)
                for (const auto& st : faceCoordinates)
                    for (float lod : lods) {
                        // Only face 2 passes offsets, which are then 2 % 3 - 1 = 1 and 1. The
                        // other faces test the null pointer.
                        const int offset[3] = {int(face % 3) - 1, 1, 0};
                        float general[4], fast[4];
                        mtl::software::sampleCubeFace(*cube, s, face, st, lod, face == 2 ? offset : nullptr, general);
                        sample(*cube, s, face, st, lod, face == 2 ? offset : nullptr, fast);
                        // Strict bits even for the NaN and infinite inputs. The cubes that get
                        // this far hold 8-bit texels, so a broken coordinate has to be brought
                        // back to a real texel.
                        EXPECT_TRUE(sameBits(fast, general, 4))
                            << "face " << face << " at " << st[0] << ", " << st[1] << " lod " << lod;
                        ++served;
                    }
        }
    }
    // Five pairs are taken: two samplers on each of the first two cubes and the clamping one on
    // the cube of 12. With 6 faces, 6 positions and 7 levels that makes 1260.
    EXPECT_EQ(served, 5 * 6 * 6 * 7);
}
// 8-bit unorm texels filter in fixed point, as GPUs do. The rule, written out here: a lerp's
// weight is its fraction times 256 rounded to nearest and clamped to [0, 256] (a NaN to 0),
// each row lerps by (256 - wx, wx), the rows by (256 - wy, wy), that sum rounds to 8.8, two
// levels blend by (256 - wm, wm) to 8.16, and 255 in 8.16 is 1.
struct FixedFilter
{
    // A reference and not a copy: the texture must outlive the filter, and changes to its bytes
    // show in later samples.
    const SoftwareTexture& texture;
    mtl::SamplerAddressMode mode; // both sides

    static uint32_t weight(float fraction)
    {
        const float x = fraction * 256.0f;
        // Written as a negated comparison so that a NaN, for which every comparison is false,
        // gives 0 as well.
        if (!(x > 0.0f))
            return 0;
        if (!(x < 256.0f))
            return 256;
        // Rounds halves up: a fraction of 1/512 becomes 0.5 and gives 1, 1/1024 becomes 0.25 and
        // gives 0. A fraction of 0.9999 becomes about 255.97 and reaches the full 256.
        return static_cast<uint32_t>(std::floor(x + 0.5f));
    }

    // Channel c of a texel as the format holds it: missing colour 0, missing alpha 255.
    uint32_t channel(uint32_t level, uint32_t x, uint32_t y, int c) const
    {
        const uint8_t* p = texture.texelAt(level, 0, x, y, 0);
        switch (texture.pixelFormat()) {
        // Swaps red and blue: channel 0 reads byte 2, channel 2 reads byte 0, and green and alpha
        // stay where they are.
        case PixelFormat::BGRA8Unorm: return p[c == 3 ? 3 : 2 - c];
        case PixelFormat::R8Unorm: return c == 0 ? p[0] : c == 3 ? 255 : 0;
        case PixelFormat::RG8Unorm: return c < 2 ? p[c] : c == 3 ? 255 : 0;
        default: return p[c];
        }
    }

    uint32_t wrapped(int64_t i, uint32_t side) const
    {
        // The remainder of a negative index is negative in C++, hence the second addition: for a
        // side of 8, -1 gives -1, then 7. An index of 8 gives 0, then 8, and the last remainder
        // brings it back to 0.
        if (mode == mtl::SamplerAddressMode::Repeat)
            return static_cast<uint32_t>(((i % side) + side) % side);
        return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, side - 1));
    }

    // A level's 8.8 value of channel c at normalised (u, v).
    uint32_t level(uint32_t level, float u, float v, int c) const
    {
        const mtl::Size size = texture.levelSize(level);
        int64_t i[2];
        uint32_t w[2];
        const float at[2] = {u, v};
        const uint32_t sides[2] = {size.width, size.height};
        for (int d = 0; d < 2; ++d) {
            float x = at[d] * static_cast<float>(sides[d]);
            // Texel centres lie at half steps, so the coordinate is moved by 0.5 to make whole
            // numbers mean centres. A NaN is treated as a coordinate of 0, which gives -0.5:
            // halfway between texels -1 and 0 before wrapping.
            x = std::isnan(x) ? -0.5f : x - 0.5f;
            // The clamp keeps the conversion to an integer defined for infinities and huge values.
            const float lower = std::floor(std::clamp(x, -1.0e8f, 1.0e8f));
            i[d] = static_cast<int64_t>(lower);
            // Uses the unclamped x on purpose. For positive infinity the difference is infinite
            // and the weight 256; for negative infinity it is 0. Within the clamp it is the
            // ordinary fraction.
            w[d] = weight(x - lower);
        }
        // Wraps each neighbour by itself, so at a repeated border the pair can be texels 7 and 0,
        // and at a clamped one the same texel twice.
        const auto tap = [&](int dx, int dy) {
            return channel(level, wrapped(i[0] + dx, sides[0]), wrapped(i[1] + dy, sides[1]), c);
        };
        // Each row sum is at most 255 * 256 = 65280, as the two weights add up to 256.
        const uint32_t top = tap(0, 0) * (256 - w[0]) + tap(1, 0) * w[0];
        const uint32_t bottom = tap(0, 1) * (256 - w[0]) + tap(1, 1) * w[0];
        // The weighted sum is at most 255 * 65536 = 16711680, so it fits 32 bits with the 128
        // added. That 128 is half of the 256 divided out by the shift and makes it round to
        // nearest instead of down.
        return (top * (256 - w[1]) + bottom * w[1] + 128) >> 8;
    }

    void sample(float u, float v, float lod, float out[4]) const
    {
        // Clamping first makes a negative level sample level 0 and a level past the chain sample
        // the last one, so the cast below never sees a negative number.
        const float l = std::clamp(lod, 0.0f, static_cast<float>(texture.mipmapLevelCount() - 1));
        const auto first = static_cast<uint32_t>(std::floor(l));
        // At the last level there is nothing to blend with, so the weight is forced to 0. In a
        // chain of four, a level of 3 gives first 3 and no blend.
        const uint32_t wm = first + 1 < texture.mipmapLevelCount() ? weight(l - std::floor(l)) : 0;
        for (int c = 0; c < 4; ++c) {
            // The next level is read only if it has a weight, because first + 1 may not exist.
            const uint32_t upper = wm != 0 ? level(first + 1, u, v, c) : 0;
            // The sum is at most 65280 * 256 = 16711680, which is below 2 to the 24th, so the
            // conversion to float is exact. Only the division rounds, and a full 255 gives exactly
            // 1.
            out[c] = static_cast<float>(level(first, u, v, c) * (256 - wm) + upper * wm) / (255.0f * 65536.0f);
        }
    }
};

// Compares each road with FixedFilter and not merely the roads with one another, so an error
// shared by the plain and the vector code would still show.
TEST_F(MetalStandInTexelTest, EightBitUnormSamplesFollowTheFixedPointRuleOnEveryRoad)
{
    using Mode = mtl::SamplerAddressMode;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Level 0 is 8 x 8: u = (3.5 + f) / 8 puts the fraction f between texels 3 and 4.
    const auto between = [](float f) { return (3.5f + f) / 8.0f; };
    const struct
    {
        float u, v;
    } coordinates[] = {
        {between(0.0f), between(0.0f)},                       // weights 0: the texel itself
        {between(255.0f / 256.0f), between(0.5f)},            // 255 and 128
        {between(0.9999f), between(0.9999f)},                 // just under 1: weight 256, the next texel
        {between(1.0f / 512.0f), between(1.0f / 1024.0f)},    // a half step rounds up, a quarter down
        {-0.3f, 1.4f},                                        // past the borders
        {0.0f, 1.0f},                                         // on them
        {nan, 0.3f},   {0.6f, inf}, {-inf, nan}, {1.0e9f, -1.0e9f}, // broken and huge
    };
    // Mip weights 0, 1/256, 128/256, 256/256; the last level and past it; magnified.
    const float lods[] = {0.0f, 1.0f + 1.0f / 256.0f, 0.5f, 1.9999f, 3.0f, 7.0f, -1.0f};
    const PixelFormat formats[] = {PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm, PixelFormat::R8Unorm,
                                   PixelFormat::RG8Unorm};
    std::mt19937 random(255);
    int compared = 0;
    for (PixelFormat format : formats) {
        auto texture = randomTexture(format, mtl::TextureType::Type2D, 8, 8, 4, random);
        // Mostly the extremes, so products of 255 and full weights meet.
        for (uint32_t level = 0; level < 4; ++level) {
            const mtl::Size size = texture->levelSize(level);
            uint8_t* bytes = texture->texelAt(level, 0, 0, 0, 0);
            // Bytes repeat in threes: 255, 0, and one left random. With four bytes a texel the
            // pattern moves on by one channel from texel to texel, so each channel meets all
            // three.
            for (size_t i = 0; i < size_t(size.width) * size.height * mtl::bytesPerPixel(format); ++i)
                bytes[i] = i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : bytes[i];
        }
        for (Mode mode : {Mode::ClampToEdge, Mode::Repeat}) {
            mtl::SamplerDescriptor d;
            // The same filter for both directions, as FixedFilter has no separate rule for
            // magnified samples.
            d.minFilter = d.magFilter = mtl::SamplerMinMagFilter::Linear;
            d.mipFilter = mtl::SamplerMipFilter::Linear;
            d.sAddressMode = d.tAddressMode = mode;
            const bx_sampler s = mtl::software::toShaderSampler(d);
            const FixedFilter reference{*texture, mode};
            for (const auto& c : coordinates)
                for (float lod : lods) {
                    SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", mode " +
                                 std::to_string(static_cast<int>(mode)) + ", coordinate " + std::to_string(c.u) +
                                 ", " + std::to_string(c.v) + ", lod " + std::to_string(lod));
                    const float coord[2] = {c.u, c.v};
                    float expected[4], plain[4], vector[4];
                    reference.sample(c.u, c.v, lod, expected);
                    mtl::software::setVectorSampling(false);
                    mtl::software::sampleTexture2D(*texture, s, coord, 0, lod, nullptr, plain);
                    mtl::software::setVectorSampling(true);
                    mtl::software::sampleTexture2D(*texture, s, coord, 0, lod, nullptr, vector);
                    // Bits must match even for NaN and infinite coordinates. The rule turns them
                    // into weights and texel indices, so the result is always a number.
                    EXPECT_TRUE(sameBits(plain, expected, 4))
                        << plain[0] << " " << plain[1] << " " << plain[2] << " " << plain[3] << " against "
                        << expected[0] << " " << expected[1] << " " << expected[2] << " " << expected[3];
                    EXPECT_TRUE(sameBits(vector, expected, 4)) << "the vector road";
                    // The usual sample: a footprint of two texels is level 1, the bias the rest.
                    if (const auto usual = mtl::software::usualSample2D(*texture, s)) {
                        // Two of level 0's eight texels along x and nothing along y give log2(2) =
                        // 1. R8 and RG8 textures never get here, as the usual sample declines
                        // them.
                        const float g[4] = {2.0f / 8.0f, 0.0f, 0.0f, 0.0f};
                        float fused[4], atLevel[4];
                        usual(*texture, s, coord, 0, g, lod - 1.0f, nullptr, fused);
                        // Repeats the subtraction and addition that the bias goes through instead
                        // of using lod itself, because for a value such as 1.9999 the two
                        // roundings may change the last bit.
                        reference.sample(c.u, c.v, std::max(1.0f + (lod - 1.0f), 0.0f), atLevel);
                        EXPECT_TRUE(sameBits(fused, atLevel, 4)) << "the usual sample";
                    }
                    ++compared;
                }
        }
        // One colour on every level samples to exactly that colour, at any fraction and level.
        for (uint32_t level = 0; level < 4; ++level) {
            const mtl::Size size = texture->levelSize(level);
            for (uint32_t y = 0; y < size.height; ++y)
                for (uint32_t x = 0; x < size.width; ++x) {
                    uint8_t* p = texture->texelAt(level, 0, x, y, 0);
                    // The copy takes as many bytes as the format has, so R8 keeps just the 255 and
                    // RG8 the 255 and the 0. The odd values 17 and 201 would show a loss that the
                    // extremes hide.
                    const uint8_t colour[4] = {255, 0, 17, 201};
                    std::memcpy(p, colour, mtl::bytesPerPixel(format));
                }
        }
        float colour[4];
        // The expected colour is the decoded texel itself. Weights that add up to 256 at each step
        // give 17 * 65536 over 255 * 65536, which rounds to the same float as 17 / 255.
        mtl::software::decodeTexel(format, texture->texelAt(0, 0, 0, 0, 0), colour);
        // Reaches past the borders and past both ends of the chain, since neither may alter a
        // single colour.
        std::uniform_real_distribution<float> anywhere(-2.0f, 3.0f), anyLevel(-1.0f, 4.0f);
        const bx_sampler s = mtl::software::toShaderSampler([] {
            mtl::SamplerDescriptor d;
            d.minFilter = d.magFilter = mtl::SamplerMinMagFilter::Linear;
            d.mipFilter = mtl::SamplerMipFilter::Linear;
            return d;
        }());
        for (int k = 0; k < 200; ++k) {
            const float coord[2] = {anywhere(random), anywhere(random)};
            const float lod = anyLevel(random);
            for (bool vector : {false, true}) {
                mtl::software::setVectorSampling(vector);
                float out[4];
                mtl::software::sampleTexture2D(*texture, s, coord, 0, lod, nullptr, out);
                EXPECT_TRUE(sameBits(out, colour, 4)) << "one colour, coordinate " << coord[0] << ", " << coord[1]
                                                      << " lod " << lod << ": " << out[0] << " " << out[3];
            }
        }
    }
    // 4 formats, 2 modes, 10 coordinates and 7 levels make 560. The samples of one colour aren't
    // counted.
    EXPECT_EQ(compared, 4 * 2 * 10 * 7);
}

// What the quad function below samples, set before each run.
struct QuadSample
{
    // Both pointers are borrowed from the running test and must stay valid until the quad has
    // finished.
    const SoftwareTexture* texture = nullptr;
    const bx_sampler* sampler = nullptr;
    unsigned mode = BX_LOD_IMPLICIT;
    float bias = 0.0f;
    bool computed = false; // a coordinate the function works out: derivatives in lock-step
    const int* offset = nullptr;
};
// Global because the function run on the quad receives nothing but the runtime and its invocation.
// It must not be changed while a quad is running, as all four lanes read it.
QuadSample g_quadSample;

// Samples at its varyings (scaled where computed); a lane whose fourth varying is set discards first.
void quadSampleEntry(const bx_runtime* runtime, bx_fragment_invocation* invocation)
{
    const QuadSample& q = g_quadSample;
    float coord[3] = {invocation->varyings[0], invocation->varyings[1], invocation->varyings[2]};
    // The scale makes the derivatives 1.5 times those of the varyings, so a road that took the
    // varyings' derivatives instead would pick another level.
    if (q.computed)
        for (float& c : coord)
            c = c * 1.5f + 0.125f;
    // Comes before the sample, so the remaining lanes of the quad sample beside one that has
    // already been discarded.
    if (invocation->varyings[3] != 0.0f)
        runtime->discard();
    float out[4];
    // The slice is 1 throughout: the second slice of the array texture, and past the end for a
    // plain 2D one. The bias is passed in either mode.
    runtime->sample(q.texture, q.sampler, coord, 1, q.mode, q.bias, nullptr, nullptr, q.offset, out);
    std::copy(out, out + 4, invocation->colors[0]);
}

// A sampler carries a class in its road field, by which the texture can keep a settled road. The
// test runs each quad with that class and with road set to 0, where the choice is made at each
// sample, and demands equal bits.
TEST_F(MetalStandInTexelTest, SettledRoadsGiveTheBitsOfTheRoadChosenAtEverySample)
{
    using Kind = mtl::software::SampleRoadKind;
    using Mode = mtl::SamplerAddressMode;
    const mtl::TextureType flat = mtl::TextureType::Type2D, cube = mtl::TextureType::TypeCube;
    const struct
    {
        PixelFormat format;
        uint32_t width, height, levels;
        mtl::TextureType type;
    } textures[] = {{PixelFormat::RGBA8Unorm, 64, 32, 7, flat},
                    {PixelFormat::BGRA8Unorm_sRGB, 8, 32, 6, mtl::TextureType::Type2DArray},
                    {PixelFormat::RGBA8Unorm, 37, 20, 6, flat}, // repeats the usual roads decline
                    {PixelFormat::BGRA8Unorm, 16, 16, 1, flat},
                    {PixelFormat::R8Unorm, 32, 32, 6, flat},
                    {PixelFormat::RG11B10Float, 32, 16, 1, flat},
                    {PixelFormat::RGBA16Float, 32, 32, 6, flat},
                    {PixelFormat::BGRA8Unorm, 16, 16, 5, cube},
                    {PixelFormat::RGBA8Unorm, 8, 8, 1, cube},
                    {PixelFormat::BGRA8Unorm, 12, 12, 3, cube},
                    {PixelFormat::RGBA16Float, 16, 16, 5, cube},
                    {PixelFormat::BGRA8Unorm, 32, 20, 6, flat}}; // one side they repeat, one they do not
    // Every settled class, and samplers of none.
    std::vector<bx_sampler> samplers;
    // Pushes twelve samplers whose place is four times the mip filter, plus two if s repeats, plus
    // one if t repeats. Place 8 is thus linear mips with both sides clamped, and 11 the same with
    // both repeated. The road checks at the end rely on these places.
    for (mtl::SamplerMipFilter mip :
         {mtl::SamplerMipFilter::NotMipmapped, mtl::SamplerMipFilter::Nearest, mtl::SamplerMipFilter::Linear})
        for (Mode s : {Mode::ClampToEdge, Mode::Repeat})
            for (Mode t : {Mode::ClampToEdge, Mode::Repeat})
                samplers.push_back(shaderSampler({mtl::SamplerMinMagFilter::Linear, mtl::SamplerMinMagFilter::Linear,
                                                  mip, s, t, 1, true}));
    // This sampler and the two after it fall outside the settled classes through nearest filters,
    // a mirrored side and anisotropy.
    samplers.push_back(shaderSampler({mtl::SamplerMinMagFilter::Nearest, mtl::SamplerMinMagFilter::Nearest,
                                      mtl::SamplerMipFilter::Linear, Mode::Repeat, Mode::Repeat, 1, false}));
    samplers.push_back(shaderSampler({mtl::SamplerMinMagFilter::Linear, mtl::SamplerMinMagFilter::Linear,
                                      mtl::SamplerMipFilter::Linear, Mode::MirrorRepeat, Mode::Repeat, 1, false}));
    samplers.push_back(shaderSampler({mtl::SamplerMinMagFilter::Linear, mtl::SamplerMinMagFilter::Linear,
                                      mtl::SamplerMipFilter::Linear, Mode::Repeat, Mode::Repeat, 4, false}));
    std::vector<uint32_t> classes;
    for (const bx_sampler& s : samplers)
        classes.push_back(s.road);
    std::sort(classes.begin(), classes.end());
    // Sorted, so the check doesn't depend on which sampler has which number. It demands that the
    // twelve have different classes from 1 to 12 and that the other three have none.
    EXPECT_EQ(classes, (std::vector<uint32_t>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Quads at corners, on borders, far out and broken, with steps from none to the whole
    // texture and more.
    const float bases[][3] = {{0.3f, 0.7f, 0.6f},  {0.0f, 1.0f, -1.0f},  {-2.25f, 3.5f, 0.5f}, {1.0e9f, 0.5f, 2.0f},
                              {nan, 0.25f, 1.0f},  {0.25f, inf, -0.5f},  {0.0f, 0.0f, 0.0f},   {-0.6f, 0.2f, -0.7f}};
    const float steps[][3] = {{0.0f, 0.0f, 0.0f},     {1.0f / 64, 0.0f, 0.001f}, {0.004f, -0.001f, 0.002f},
                              {0.03f, 0.01f, -0.02f}, {0.3f, 0.2f, 0.1f},        {40.0f, 0.0f, 3.0f},
                              {nan, 0.01f, 0.0f}};
    const int offsets[3] = {1, -1, 0};
    const float biases[] = {-1.25f, 0.75f};
    std::mt19937 random(1225);
    // One runner for each road, so whatever a runner keeps between quads can't pass from one road
    // to the other. Both are used over all textures and samplers, as a renderer would reuse them.
    mtl::software::QuadRunner settledQuads, plainQuads;
    int settled = 0, compared = 0;
    for (const auto& shape : textures) {
        const auto texture = randomTexture(shape.format, shape.type, shape.width, shape.height, shape.levels, random);
        for (const bx_sampler& sampler : samplers) {
            SCOPED_TRACE("format " + std::to_string(static_cast<int>(shape.format)) + ", " +
                         std::to_string(shape.width) + " x " + std::to_string(shape.height) + " x " +
                         std::to_string(shape.levels) + ", sampler class " + std::to_string(sampler.road));
            // A copy that differs in the road field alone, so any difference in the result comes
            // from the settled road.
            bx_sampler plain = sampler;
            plain.road = 0;
            // Class 0 is not looked up in the texture: it stands for no settled road and counts as
            // Plain.
            const Kind kind = sampler.road == 0 ? Kind::Plain
                                                : static_cast<Kind>(texture->sampleRoad(sampler.road).kind);
            settled += kind != Kind::Plain ? 1 : 0;
            for (size_t k = 0; k < std::size(bases) * std::size(steps); ++k) {
                const float* base = bases[k % std::size(bases)];
                const float* step = steps[k / std::size(bases)];
                float varyings[4][4];
                for (unsigned lane = 0; lane < 4; ++lane) {
                    // Lanes 0 and 1 form the upper row and 2 and 3 the lower one, so lane 3 has x
                    // 1 and y 1.
                    const float x = float(lane & 1), y = float(lane >> 1);
                    // Along y the step's components are moved on by one, so the two directions
                    // differ. The step 0.3, 0.2, 0.1 changes the first component by 0.3 along x
                    // and by 0.2 along y.
                    for (int c = 0; c < 3; ++c)
                        varyings[lane][c] = base[c] + x * step[c] + y * step[(c + 1) % 3];
                    // Every seventh quad has lane 1 discard itself, which tests that a dead lane
                    // affects both roads alike.
                    varyings[lane][3] = k % 7 == 3 && lane == 1 ? 1.0f : 0.0f;
                }
                const unsigned helpers = k % 5 == 1 ? 4u : 0u;
                const bool deadUnseen = k % 2 == 0;
                for (bool vector : {true, false}) {
                    mtl::software::setVectorSampling(vector);
                    float colours[2][4][4];
                    for (int road = 0; road < 2; ++road) {
                        // Filled in the order of the struct's fields: texture, sampler, mode,
                        // bias, computed, offset. The remainders of k by 3, 4 and 6 vary mode,
                        // computed coordinate and offsets independently of the vector switch.
                        g_quadSample = {texture.get(), road == 0 ? &sampler : &plain,
                                        k % 3 == 2 ? unsigned(BX_LOD_BIAS) : unsigned(BX_LOD_IMPLICIT),
                                        biases[k % 2], k % 4 == 1, k % 6 == 0 ? offsets : nullptr};
                        // Zeroed for each run, so a lane that writes no colour compares as zero on
                        // both roads and not as leftovers.
                        bx_fragment_invocation invocations[4] = {};
                        bx_fragment_invocation* lanes[4];
                        for (unsigned lane = 0; lane < 4; ++lane) {
                            invocations[lane].varyings = varyings[lane];
                            lanes[lane] = &invocations[lane];
                        }
                        mtl::software::QuadRunner& quads = road == 0 ? settledQuads : plainQuads;
                        // Set on whichever runner is used, with the same value for both roads,
                        // since it may influence how the quad is run.
                        quads.setDeadQuadsUnseen(deadUnseen);
                        quads.run(quadSampleEntry, lanes, 1, 4, helpers);
                        for (unsigned lane = 0; lane < 4; ++lane)
                            std::copy_n(invocations[lane].colors[0], 4, colours[road][lane]);
                    }
                    // All sixteen floats are compared bit by bit, NaNs included. Both runs use the
                    // same vector setting, so the settled road has to do the same arithmetic as
                    // the one chosen on the spot.
                    EXPECT_TRUE(sameBits(&colours[0][0][0], &colours[1][0][0], 16))
                        << "quad " << k << (vector ? "" : " without the vector filters") << ": "
                        << colours[0][0][0] << " against " << colours[1][0][0];
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, int(std::size(textures) * samplers.size() * std::size(bases) * std::size(steps) * 2));
    // Each kind on its texture, with a function of its own where the usual roads take both.
    const auto roadOf = [&](size_t texture, size_t sampler) {
        // A fresh texture with new random bytes is enough, as the kind expected depends on format,
        // shape and sampler and not on the texels.
        const auto t = randomTexture(textures[texture].format, textures[texture].type, textures[texture].width,
                                     textures[texture].height, textures[texture].levels, random);
        const SoftwareTexture::SampleRoad& r = t->sampleRoad(samplers[sampler].road);
        // Copies the two facts out before the texture, and the road it holds, are destroyed.
        return std::make_pair(static_cast<Kind>(r.kind), r.sample != nullptr);
    };
    // The second member tells whether the road has a function of its own. False still means a
    // settled kind, but one that goes through the general sample.
    EXPECT_EQ(roadOf(0, 11), std::make_pair(Kind::Levels2D, true));    // mips, linear, repeating
    EXPECT_EQ(roadOf(2, 11), std::make_pair(Kind::Levels2D, false));   // repeating sides of no power of two
    EXPECT_EQ(roadOf(2, 8), std::make_pair(Kind::Levels2D, true));     // clamped
    EXPECT_EQ(roadOf(3, 11), std::make_pair(Kind::LevelZero2D, true)); // one level
    // R8 has a function at level zero but none across levels, which agrees with the two tables of
    // textures tested above.
    EXPECT_EQ(roadOf(4, 0), std::make_pair(Kind::LevelZero2D, true));  // R8 without mips
    EXPECT_EQ(roadOf(4, 8), std::make_pair(Kind::Levels2D, false));    // R8 with mips
    EXPECT_EQ(roadOf(6, 1), std::make_pair(Kind::LevelZero2D, false));
    EXPECT_EQ(roadOf(7, 8), std::make_pair(Kind::CubeLevels, true));
    EXPECT_EQ(roadOf(8, 8), std::make_pair(Kind::CubeLevelZero, true)); // one level
    EXPECT_EQ(roadOf(7, 0), std::make_pair(Kind::CubeLevelZero, false)); // no mips: not the usual filters
    EXPECT_EQ(roadOf(10, 8), std::make_pair(Kind::CubeLevels, false));
    EXPECT_EQ(roadOf(11, 10), std::make_pair(Kind::Levels2D, true));
    // Sampler 9 repeats only t, and that side is 20 texels. Sampler 10 in the line before repeats
    // s, which is 32, and so keeps its function.
    EXPECT_EQ(roadOf(11, 9), std::make_pair(Kind::Levels2D, false));
    // Each of the 12 textures gives all 12 classes a kind other than Plain, 144 in all, and the
    // three samplers without a class add nothing.
    EXPECT_EQ(settled, int(std::size(textures)) * 12);
}

} // namespace
