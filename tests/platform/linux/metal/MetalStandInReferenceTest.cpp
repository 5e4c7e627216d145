// Small scenes drawn by the stand-in from compiled Metal texts and by Mesa's llvmpipe from the
// same scene in GLSL: they agree to at least 40 dB PSNR.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/ReferenceRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Mesa keeps a few allocations of its context machinery until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer takes one pattern per line and drops a leak when a frame of its allocation
    // stack matches, so leaks from the tests' own code are still reported.
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace
{
// Width and height of both renderers' targets. Vertex positions run over two units, so one pixel
// is 2/64 = 1/32 wide in them.
constexpr int Side = 64;

// SceneVertex is two float4, 32 bytes, and has to match the eight floats that put appends. The
// same value serves as a colour in color_fs and, by its first two components, as texture
// coordinates in texture_fs.
const char* const MetalText = R"(#include <metal_stdlib>
using namespace metal;
struct SceneVertex { float4 position; float4 value; };
struct SceneOut { float4 position [[position]]; float4 value; };
vertex SceneOut scene_vs(uint id [[vertex_id]], const device SceneVertex* vertices [[buffer(0)]])
{
    SceneOut out;
    out.position = vertices[id].position;
    out.value = vertices[id].value;
    return out;
}
fragment float4 color_fs(SceneOut in [[stage_in]]) { return in.value; }
fragment float4 texture_fs(SceneOut in [[stage_in]], texture2d<float> image [[texture(0)]],
                           sampler imageSampler [[sampler(0)]])
{
    return image.sample(imageSampler, in.value.xy);
}
)";

// Locations 0 and 1 take the same eight floats in the order of SceneVertex, so one vertex array
// feeds both renderers.
const char* const GlslVertex = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 value;
layout(location = 0) out vec4 v;
void main() { gl_Position = position; v = value; }
)";
const char* const GlslColor = R"(
layout(location = 0) in vec4 v;
layout(location = 0) out vec4 color;
void main() { color = v; }
)";
const char* const GlslTexture = R"(
layout(location = 0) in vec4 v;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 color;
void main() { color = texture(image, v.xy); }
)";

// A vertex in clip space at window-ish coordinates x, y in [-1, 1], depth z and w, so that
// perspective division gives them back.
void put(std::vector<float>& v, float x, float y, float z, float w, float r, float g, float b, float a)
{
    // The position is multiplied by w beforehand: x 0.1, y 0.9, z 0.5 with w 4 is stored as 0.4,
    // 3.6, 2, 4 and divides back to the same place. The value stays unscaled, since the rasteriser
    // does its perspective correction itself.
    const float values[8] = {x * w, y * w, z * w, w, r, g, b, a};
    v.insert(v.end(), values, values + 8);
}

// Draws run in order into one target. The name labels failures and, with its spaces replaced,
// becomes part of the image files' names.
struct Scene
{
    const char* name;
    std::vector<test::ReferenceDraw> draws;
};

std::vector<Scene> scenes()
{
    std::vector<Scene> list;
    // Colours over triangles of different depths in w: perspective-correct varyings.
    Scene colours{"perspective colours", {}};
    // With w of 1, 4 and 2 at the corners, interpolating colours linearly in screen space would
    // give visibly different pixels. The second triangle shares an edge with the first but has
    // other colours at its ends.
    test::ReferenceDraw fan{GlslVertex, GlslColor, {}};
    put(fan.vertices, -0.9f, -0.8f, 0.5f, 1.0f, 1, 0, 0, 1);
    put(fan.vertices, 0.1f, 0.9f, 0.5f, 4.0f, 0, 1, 0, 1);
    put(fan.vertices, 0.8f, -0.6f, 0.5f, 2.0f, 0, 0, 1, 1);
    put(fan.vertices, -0.9f, -0.8f, 0.5f, 1.0f, 1, 1, 0, 1);
    put(fan.vertices, 0.8f, -0.6f, 0.5f, 2.0f, 0, 1, 1, 1);
    put(fan.vertices, 0.6f, -1.0f, 0.5f, 3.0f, 1, 0, 1, 1);
    colours.draws.push_back(fan);
    list.push_back(colours);

    // A floor receding to the horizon, textured with a smooth pattern through its mips.
    Scene floor{"textured floor", {}};
    test::ReferenceDraw quad{GlslVertex, GlslTexture, {}};
    // A side of 32 has the six levels 32, 16, 8, 4, 2 and 1, the count standIn asks for when a
    // draw is mipmapped. Change both together.
    quad.textureWidth = quad.textureHeight = 32;
    quad.mipmapped = true;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // One whole period spans the 32 texels, so the pattern has no seam where it repeats.
            // The sums stay between 28 and 228, within a byte; x = 8 gives sin 1 and a red of 228.
            const double u = x / 32.0 * 6.283185307, v = y / 32.0 * 6.283185307;
            quad.texels.push_back(uint8_t(128 + 100 * std::sin(u)));
            quad.texels.push_back(uint8_t(128 + 100 * std::cos(v)));
            quad.texels.push_back(uint8_t(128 + 60 * std::sin(u + v)));
            quad.texels.push_back(255);
        }
    // Coordinates up to 4 repeat the texture four times, 128 texels across. The near edge spreads
    // them over 64 pixels, two texels each; the far edge over 0.8 / 2 * 64 = 25.6 pixels, five
    // texels each, so different mips are sampled within one quad.
    put(quad.vertices, -1.0f, -1.0f, 0.2f, 1.0f, 0, 4, 0, 0);
    put(quad.vertices, 1.0f, -1.0f, 0.2f, 1.0f, 4, 4, 0, 0);
    put(quad.vertices, 0.4f, 0.6f, 0.9f, 6.0f, 4, 0, 0, 0);
    put(quad.vertices, -1.0f, -1.0f, 0.2f, 1.0f, 0, 4, 0, 0);
    put(quad.vertices, 0.4f, 0.6f, 0.9f, 6.0f, 4, 0, 0, 0);
    put(quad.vertices, -0.4f, 0.6f, 0.9f, 6.0f, 0, 0, 0, 0);
    floor.draws.push_back(quad);
    list.push_back(floor);

    // Two triangles through each other by the depth test, a translucent one over both.
    Scene depth{"depth and blending", {}};
    // Its depth rises from 0.2 at the left to 0.8 at the right while the next triangle's falls
    // from 0.8 to 0.2, so each is in front on one side and the crossing line comes from the depth
    // test alone.
    test::ReferenceDraw a{GlslVertex, GlslColor, {}};
    a.depthTest = true;
    put(a.vertices, -0.9f, -0.9f, 0.2f, 1.0f, 1, 0.2f, 0.2f, 1);
    put(a.vertices, 0.9f, -0.5f, 0.8f, 1.0f, 1, 0.2f, 0.2f, 1);
    put(a.vertices, 0.0f, 0.9f, 0.5f, 1.0f, 1, 0.2f, 0.2f, 1);
    // Copying keeps the shaders and the depth test. The vertices must be cleared, as put appends
    // and the first triangle would otherwise be drawn again.
    test::ReferenceDraw b = a;
    b.vertices.clear();
    put(b.vertices, -0.9f, -0.4f, 0.8f, 1.0f, 0.2f, 1, 0.2f, 1);
    put(b.vertices, 0.9f, -0.9f, 0.2f, 1.0f, 0.2f, 1, 0.2f, 1);
    put(b.vertices, 0.2f, 0.8f, 0.5f, 1.0f, 0.2f, 1, 0.2f, 1);
    test::ReferenceDraw c{GlslVertex, GlslColor, {}};
    // Blending depends on what is already in the target, so this draw has to come last. Over the
    // clear colour its blue becomes 0.5 * 1 + 0.5 * 0.3 = 0.65.
    c.alphaBlend = true;
    put(c.vertices, -0.5f, 0.9f, 0.1f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    put(c.vertices, 0.9f, 0.9f, 0.1f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    put(c.vertices, 0.2f, -0.7f, 0.1f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    depth.draws = {a, b, c};
    list.push_back(depth);
    return list;
}

// Both renderers clear to this, so pixels no triangle covers agree as well.
const float ClearColour[4] = {0.1f, 0.2f, 0.3f, 1.0f};

class MetalStandInReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mtl::standin::reset();
        mtl::standin::setCallLogEnabled(false);
        mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
        // standIn builds its library from source text, which needs compilation switched on.
        mtl::standin::setShaderCompileEnabled(true);
        device = mtl::createSystemDefaultDevice();
        queue = device->newCommandQueue();
    }
    void TearDown() override
    {
        mtl::standin::setShaderObjectFolders("", {});
        mtl::standin::reset();
    }

    // The scene's pixels; with depthOut, its depth too, top row first.
    std::vector<uint8_t> standIn(const Scene& scene, std::vector<float>* depthOut = nullptr)
    {
        std::string error;
        auto library = device->newLibraryWithSource(MetalText, mtl::CompileOptions(), &error);
        // The ASSERT macros return without a value and can't be used in a function that returns
        // pixels, hence EXPECT and an explicit return of an empty image.
        EXPECT_NE(library, nullptr) << error;
        if (library == nullptr)
            return {};
        mtl::TextureDescriptor td;
        td.width = td.height = Side;
        td.usage = mtl::TextureUsageRenderTarget;
        auto color = device->newTexture(td);
        // The descriptor is reused with the format changed. The colour texture above keeps the
        // default format, which must agree with the RGBA8Unorm named in the pipeline.
        td.pixelFormat = mtl::PixelFormat::Depth32Float;
        auto depth = device->newTexture(td);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color;
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {ClearColour[0], ClearColour[1], ClearColour[2], ClearColour[3]};
        pass.depthAttachment.texture = depth;
        // The clear depth is left at its default. The depth bias test takes 1.0 to mean that no
        // triangle covered the pixel.
        pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
        auto commands = queue->commandBuffer();
        std::vector<std::shared_ptr<mtl::Texture>> images;
        // Draws without texels add no image, so images is shorter than the draw list but in the
        // same order; imageIndex below relies on that.
        for (const test::ReferenceDraw& d : scene.draws) {
            if (d.texels.empty())
                continue;
            mtl::TextureDescriptor image;
            image.width = uint32_t(d.textureWidth);
            image.height = uint32_t(d.textureHeight);
            image.mipmapLevelCount = d.mipmapped ? 6 : 1;
            images.push_back(device->newTexture(image));
            // Just level 0 is uploaded, at four bytes a texel, 128 bytes a row for a side of 32.
            // The blit pass fills the smaller levels.
            images.back()->replaceRegion({{0, 0, 0}, {image.width, image.height, 1}}, 0, 0, d.texels.data(),
                                         image.width * 4, d.texels.size());
        }
        if (!images.empty()) {
            auto blit = commands->blitCommandEncoder();
            for (auto& image : images)
                blit->generateMipmaps(image);
            // The blit encoder must end before the render encoder begins on the same command
            // buffer, and its place ahead of it means the mips exist when the floor samples them.
            blit->endEncoding();
        }
        auto encoder = commands->renderCommandEncoder(pass);
        size_t imageIndex = 0;
        for (const test::ReferenceDraw& d : scene.draws) {
            mtl::RenderPipelineDescriptor pd;
            pd.vertexFunction = library->newFunction("scene_vs");
            pd.fragmentFunction = library->newFunction(d.texels.empty() ? "color_fs" : "texture_fs");
            pd.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
            // The factors below are set for each draw but matter just where blending is enabled.
            pd.colorAttachments[0].blendingEnabled = d.alphaBlend;
            pd.colorAttachments[0].sourceRGBBlendFactor = mtl::BlendFactor::SourceAlpha;
            pd.colorAttachments[0].destinationRGBBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
            pd.colorAttachments[0].sourceAlphaBlendFactor = mtl::BlendFactor::SourceAlpha;
            pd.colorAttachments[0].destinationAlphaBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
            // The pass always has a depth attachment, so the pipeline names its format even for
            // draws that don't test depth.
            pd.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
            auto pipeline = device->newRenderPipelineState(pd, nullptr, &error);
            EXPECT_NE(pipeline, nullptr) << error;
            encoder->setRenderPipelineState(pipeline);
            mtl::DepthStencilDescriptor ds;
            // A draw without the depth test passes everywhere and writes no depth, so it leaves
            // the depth texture as it found it.
            ds.depthCompareFunction = d.depthTest ? mtl::CompareFunction::Less : mtl::CompareFunction::Always;
            ds.depthWriteEnabled = d.depthTest;
            encoder->setDepthStencilState(device->newDepthStencilState(ds));
            // Encoder state carries over from draw to draw, so the bias is set each time,
            // including when it is zero.
            encoder->setDepthBias(d.depthBias, d.slopeScale, d.biasClamp);
            encoder->setVertexBytes(d.vertices.data(), d.vertices.size() * sizeof(float), 0);
            if (!d.texels.empty()) {
                mtl::SamplerDescriptor s;
                // Filtering within and between mips, with repeat for coordinates beyond 1: the
                // floor's run to 4.
                s.minFilter = s.magFilter = mtl::SamplerMinMagFilter::Linear;
                s.mipFilter = mtl::SamplerMipFilter::Linear;
                s.sAddressMode = s.tAddressMode = mtl::SamplerAddressMode::Repeat;
                encoder->setFragmentTexture(images[imageIndex++], 0);
                encoder->setFragmentSamplerState(device->newSamplerState(s), 0);
            }
            // Eight floats make a vertex, so the 48 floats of two triangles give a count of 6.
            encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, uint32_t(d.vertices.size() / 8), 1, 0);
        }
        encoder->endEncoding();
        commands->commit();
        // The pixels are read by the CPU below, so the commands have to be finished first.
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Completed) << commands->errorDescription();
        std::vector<uint8_t> pixels(Side * Side * 4);
        EXPECT_TRUE(color->getBytes(pixels.data(), Side * 4, pixels.size(), {{0, 0, 0}, {Side, Side, 1}}, 0, 0));
        if (depthOut != nullptr) {
            depthOut->resize(Side * Side);
            // A Depth32Float texel is four bytes like an RGBA8 one, so the row stride is the same
            // Side * 4.
            EXPECT_TRUE(depth->getBytes(depthOut->data(), Side * 4, depthOut->size() * 4, {{0, 0, 0}, {Side, Side, 1}},
                                        0, 0));
        }
        return pixels;
    }

    // Both images and their difference as PPM files under the build folder.
    static void writeImages(const std::string& name, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // The callback gets a byte index into RGBA data. PPM holds three bytes a pixel, so the
        // fourth, alpha, is skipped.
        const auto write = [&](const std::string& suffix, auto pixel) {
            std::ofstream out(std::string(ENGINE_BUILD_DIR) + "/reference_" + name + suffix + ".ppm", std::ios::binary);
            out << "P6\n" << Side << " " << Side << "\n255\n";
            for (int i = 0; i < Side * Side; ++i)
                for (int c = 0; c < 3; ++c)
                    out.put(char(pixel(i * 4 + c)));
        };
        write("_standin", [&](int i) { return a[size_t(i)]; });
        write("_llvmpipe", [&](int i) { return b[size_t(i)]; });
        // Differences are made eight times larger to be visible: 3 shows as 24, and anything from
        // 32 up is full white in its channel.
        write("_difference", [&](int i) { return uint8_t(std::min(255, 8 * std::abs(int(a[size_t(i)]) - b[size_t(i)]))); });
    }

    // Gtest builds a new fixture for each test and destroys it after TearDown, so these are
    // released after the final reset.
    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(MetalStandInReferenceTest, SmallScenesAgreeWithLlvmpipe)
{
    test::ReferenceRender reference(Side, Side);
    ASSERT_TRUE(reference.ok()) << reference.why();
    for (const Scene& scene : scenes()) {
        std::vector<uint8_t> expected;
        ASSERT_TRUE(reference.render(scene.draws, ClearColour, expected)) << scene.name << ": " << reference.why();
        const std::vector<uint8_t> drawn = standIn(scene);
        const double psnr = test::ReferenceRender::psnr(drawn, expected);
        // For 8-bit channels 40 dB is a root mean square error of 255 / 100, about 2.5 levels.
        // EXPECT lets the remaining scenes run after a failure.
        EXPECT_GE(psnr, 40.0) << scene.name;
        if (psnr < 40.0) {
            // "textured floor" is written as reference_textured_floor_standin.ppm and its two
            // companions.
            std::string file = scene.name;
            for (char& ch : file)
                ch = ch == ' ' ? '_' : ch;
            writeImages(file, drawn, expected);
        }
    }
}
} // namespace

// Depth bias against llvmpipe's glPolygonOffset into a 32-bit float depth buffer: the constant
// is in units of 2^(e - 23) for the largest depth's exponent e, the slope term scales the
// steepest depth change per pixel. Each case is a sloped triangle drawn with and without the
// bias by both renderers; their interpolations differ by a few ulps, so what is compared is
// the offset the bias adds at each pixel.
TEST_F(MetalStandInReferenceTest, DepthBiasMatchesPolygonOffsetInFloatDepth)
{
    test::ReferenceRender reference(Side, Side, test::ReferenceDepth::Float32);
    ASSERT_TRUE(reference.ok()) << reference.why();
    // With a largest depth of 0.4, e is -2 and 2000 units add 2000 / 2^25, about 6e-5. With 0.9, e
    // is -1 and the whole triangle gets twice that, even where its own depth is below a half. The
    // clamped case would add 50000 / 2^25, about 0.0015, and is held to 0.001. A clamp of zero
    // means no limit.
    const struct
    {
        const char* name;
        float nearZ, farZ; // depth at the left and right corners
        float depthBias, slopeScale, clamp;
    } cases[] = {
        {"constant below a half", 0.3f, 0.4f, 2000, 0, 0},
        {"constant across a power of two", 0.45f, 0.9f, 2000, 0, 0},
        {"constant, negative", 0.6f, 0.7f, -3000, 0, 0},
        {"slope", 0.1f, 0.9f, 0, 2, 0},
        {"constant and slope", 0.2f, 0.3f, 500, 1.5f, 0},
        {"clamped", 0.2f, 0.3f, 50000, 0, 0.001f},
    };
    // Both renderers' depth of the triangle, biased or not.
    const auto draw = [&](const auto& c, bool biased, std::vector<float>& drawn, std::vector<float>& expected) {
        test::ReferenceDraw d{GlslVertex, GlslColor, {}};
        d.depthTest = true;
        if (biased) {
            d.depthBias = c.depthBias;
            d.slopeScale = c.slopeScale;
            d.biasClamp = c.clamp;
        }
        // Both left corners have the near depth, so depth changes mainly along x. From 0.1 to 0.9
        // that is about 0.014 a pixel, and a slope scale of 2 adds about 0.028.
        put(d.vertices, -0.9f, -0.9f, c.nearZ, 1.0f, 1, 0, 0, 1);
        put(d.vertices, 0.9f, -0.7f, c.farZ, 1.0f, 1, 0, 0, 1);
        put(d.vertices, -0.8f, 0.9f, c.nearZ, 1.0f, 1, 0, 0, 1);
        const Scene scene{c.name, {d}};
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(reference.render(scene.draws, ClearColour, pixels)) << reference.why();
        expected = reference.depth();
        EXPECT_GE(test::ReferenceRender::psnr(standIn(scene, &drawn), pixels), 40.0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> plain, plainReference, biased, biasedReference;
        draw(c, false, plain, plainReference);
        draw(c, true, biased, biasedReference);
        ASSERT_EQ(plain.size(), plainReference.size());
        ASSERT_EQ(biased.size(), biasedReference.size());
        size_t covered = 0, differing = 0;
        double worst = 0, offset = 0, referenceOffset = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            // Only pixels both renderers cover (edges may snap apart) have depths to compare.
            if (plain[i] == 1.0f || plainReference[i] == 1.0f || biased[i] == 1.0f || biasedReference[i] == 1.0f)
                continue;
            ++covered;
            // Taken in double, so the subtraction adds no rounding of its own to that already in
            // the float depths. Both offsets keep the last covered pixel's values for the checks
            // after the loop.
            offset = double(biased[i]) - plain[i];
            referenceOffset = double(biasedReference[i]) - plainReference[i];
            const double error = std::fabs(offset - referenceOffset);
            worst = std::max(worst, error);
            // The sums' rounding; a bias off by a factor of two is hundreds of times more.
            differing += error > 2e-7 ? 1 : 0;
        }
        // The triangle covers about 40 percent of the target, some 1650 pixels, well above this
        // bound of 1024. Without the check, a case where nothing was drawn would pass with no
        // pixel compared.
        EXPECT_GT(covered, size_t(Side * Side / 4));
        // Two renderers that both ignored the bias would agree perfectly. The smallest offset
        // among the cases is about 6e-5, so this bound shows that one was applied.
        EXPECT_GT(std::fabs(referenceOffset), 2e-5);
        EXPECT_EQ(differing, 0u) << "worst " << worst << ", offsets " << offset << " against " << referenceOffset;
    }
}

// The other roads give the default ones' bits, colours and depth of every scene: the
// rasteriser's scalar paths those of its vector paths, quads replayed until their derivatives
// settle those of quads in lock-step.
TEST_F(MetalStandInReferenceTest, ScalarRasterAndReplayedQuadsGiveTheBitsOfTheDefaultRoads)
{
    // Each function switches a default path on or off; false selects the alternative.
    const struct
    {
        const char* name;
        void (*allow)(bool);
    } roads[] = {{"scalar raster", mtl::standin::setRasterVectorised}, {"replayed quads", mtl::standin::setQuadLockStep}};
    for (const Scene& scene : scenes()) {
        std::vector<float> defaultDepth;
        // Drawn once per scene with both switches on, then compared with each alternative in turn.
        const std::vector<uint8_t> byDefault = standIn(scene, &defaultDepth);
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(scene.name) + ", " + road.name);
            std::vector<float> otherDepth;
            road.allow(false);
            const std::vector<uint8_t> other = standIn(scene, &otherDepth);
            // The switch is global, so it is restored before the next road; otherwise that one
            // would run with two paths changed.
            road.allow(true);
            EXPECT_EQ(byDefault, other);
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
            EXPECT_EQ(0, std::memcmp(defaultDepth.data(), otherDepth.data(), defaultDepth.size() * sizeof(float)));
        }
    }
}
