// Library texts compiled as C++ against the stand-in's Metal standard library, loaded and
// drawn; texts that do not compile, or that reach past the runtime, give no library.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/metal/SoftwareMetal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
const char* const Prologue = "#include <metal_stdlib>\nusing namespace metal;\n";

// A textured, tinted triangle strip from a vertex descriptor: the shape of the engine's own
// programs.
const char* const QuadText = R"(
struct VertexIn
{
    float2 position [[attribute(0)]];
    float2 uv [[attribute(1)]];
};
struct VertexOut
{
    float4 position [[position]];
    float2 uv;
    float shade [[flat]];
};
struct Tint
{
    float4 color;
};
vertex VertexOut quad_vs(VertexIn in [[stage_in]], uint id [[vertex_id]])
{
    VertexOut out;
    out.position = float4(in.position, 0.5, 1.0);
    out.uv = in.uv;
    out.shade = id == 0 ? 1.0 : 0.0;
    return out;
}
fragment float4 quad_fs(VertexOut in [[stage_in]], texture2d<float> image [[texture(0)]],
                        sampler imageSampler [[sampler(0)]], constant Tint& tint [[buffer(1)]])
{
    return image.sample(imageSampler, in.uv) * tint.color * in.shade;
}
)";

// A triangle over the whole target at depth 0.25, with its clip coordinates as uv.
const char* const CoverText = R"(
struct PointOut { float4 position [[position]]; float2 uv; };
vertex PointOut cover_vs(uint id [[vertex_id]])
{
    PointOut out;
    out.position = float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.25, 1.0);
    out.uv = out.position.xy;
    return out;
}
)";

class MetalStandInCompileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mtl::standin::reset();
        mtl::standin::setCallLogEnabled(false);
        mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
        mtl::standin::setShaderCompileEnabled(true);
        device = mtl::createSystemDefaultDevice();
        queue = device->newCommandQueue();
    }
    void TearDown() override
    {
        mtl::standin::setShaderObjectFolders("", {});
        mtl::standin::reset();
    }

    std::shared_ptr<mtl::Library> library(const std::string& text, std::string* error)
    {
        return device->newLibraryWithSource(Prologue + text, mtl::CompileOptions(), error);
    }

    // One triangle into the target, cleared first, with the pipeline and what bind sets;
    // false when the GPU did not complete it.
    bool drawTriangle(const std::shared_ptr<mtl::RenderPipelineState>& pipeline,
                      const std::shared_ptr<mtl::Texture>& target,
                      const std::function<void(mtl::RenderCommandEncoder&)>& bind)
    {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        auto commands = queue->commandBuffer();
        auto encoder = commands->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        bind(*encoder);
        encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3, 1, 0);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Completed) << commands->errorDescription();
        return commands->status() == mtl::CommandBufferStatus::Completed;
    }

    // The same with the library's two functions, no vertex descriptor, into a new target of
    // the format; the target's bytes, empty when something failed.
    std::vector<uint8_t> drawTriangle(const std::shared_ptr<mtl::Library>& lib, const char* vertex,
                                      const char* fragment, mtl::PixelFormat format, uint32_t width,
                                      uint32_t height, uint32_t bytesPerPixel,
                                      const std::function<void(mtl::RenderCommandEncoder&)>& bind)
    {
        std::string error;
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = lib->newFunction(vertex);
        d.fragmentFunction = lib->newFunction(fragment);
        d.colorAttachments[0].pixelFormat = format;
        auto pipeline = device->newRenderPipelineState(d, nullptr, &error);
        EXPECT_NE(pipeline, nullptr) << error;
        if (pipeline == nullptr)
            return {};
        mtl::TextureDescriptor td;
        td.width = width;
        td.height = height;
        td.pixelFormat = format;
        td.usage = mtl::TextureUsageRenderTarget;
        auto target = device->newTexture(td);
        const uint32_t row = width * bytesPerPixel;
        std::vector<uint8_t> bytes(size_t(row) * height);
        if (!drawTriangle(pipeline, target, bind) ||
            !target->getBytes(bytes.data(), row, bytes.size(), {{0, 0, 0}, {width, height, 1}}, 0, 0))
            return {};
        return bytes;
    }

    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(MetalStandInCompileTest, ACompiledTextDrawsThroughItsGeneratedEntries)
{
    std::string error;
    auto lib = library(QuadText, &error);
    ASSERT_NE(lib, nullptr) << error;
    mtl::VertexDescriptor vd;
    vd.attributes[0] = {mtl::VertexFormat::Float2, 0, 0};
    vd.attributes[1] = {mtl::VertexFormat::Float2, 8, 0};
    vd.layouts[0].stride = 16;
    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = lib->newFunction("quad_vs");
    d.fragmentFunction = lib->newFunction("quad_fs");
    d.vertexDescriptor = &vd;
    d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    auto pipeline = device->newRenderPipelineState(d, nullptr, &error);
    ASSERT_NE(pipeline, nullptr) << error;

    mtl::TextureDescriptor td;
    td.width = td.height = 2;
    auto image = device->newTexture(td);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(image->replaceRegion({{0, 0, 0}, {2, 2, 1}}, 0, 0, texels, 8, 16));
    td.width = td.height = 8;
    td.usage = mtl::TextureUsageRenderTarget;
    auto target = device->newTexture(td);
    // The first vertex of each triangle is the provoking one: shade 1 for both halves.
    const float vertices[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    ASSERT_TRUE(drawTriangle(pipeline, target, [&](mtl::RenderCommandEncoder& encoder) {
        encoder.setVertexBytes(vertices, sizeof(vertices), 0);
        encoder.setFragmentTexture(image, 0);
        encoder.setFragmentSamplerState(device->newSamplerState(mtl::SamplerDescriptor()), 0);
        encoder.setFragmentBytes(tint, sizeof(tint), 1);
    }));
    std::vector<uint8_t> pixels(8 * 8 * 4);
    ASSERT_TRUE(target->getBytes(pixels.data(), 32, pixels.size(), {{0, 0, 0}, {8, 8, 1}}, 0, 0));
    // Top left: the red texel; the green one at the top right is tinted to half.
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin() + 5 * 4, pixels.begin() + 6 * 4)),
              (std::vector<uint8_t>{0, 128, 0, 255}));
    // Below the diagonal nothing was drawn: the clear's black.
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin() + 63 * 4, pixels.end())), (std::vector<uint8_t>{0, 0, 0, 255}));

    // A second library of the same text comes from the object cache.
    const size_t compiles = mtl::standin::shaderCompileCount();
    ASSERT_NE(library(QuadText, &error), nullptr);
    EXPECT_EQ(mtl::standin::shaderCompileCount(), compiles);
}

// round and pow as compiled texts run them, one input per pixel: round halves away from zero
// as roundf does; a whole exponent written in the text is multiplied out within rounding of
// the true power; an exponent the text reads from a buffer is powf's.
TEST_F(MetalStandInCompileTest, RoundAndPowGiveTheLibrarysValues)
{
    const char* const text = R"(
struct Out { float4 position [[position]]; };
struct Inputs { float4 v[16]; };
vertex Out full_vs(uint id [[vertex_id]])
{
    Out out;
    out.position = float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.5, 1.0);
    return out;
}
fragment float4 maths_fs(Out in [[stage_in]], constant Inputs& inputs [[buffer(0)]])
{
    const float4 a = inputs.v[uint(in.position.x)];
    return float4(round(a.x), pow(a.y, 64.0f), pow(a.y, 3.0f), pow(a.y, a.z));
}
)";
    // round's input, the base, the read exponent.
    const float inputs[16][4] = {
        {0.5f, 0.999f, 2.2f},         {1.5f, 0.5f, 0.45f},         {2.5f, 0.0f, 64.0f},
        {-0.5f, 1.0f, 3.0f},          {-2.5f, -1.5f, 2.2f},        {0.49999997f, 1.0001f, 1.0f / 2.4f},
        {-0.49999997f, 2.0f, 0.5f},   {8388607.5f, 0.01f, 10.0f},  {1e30f, INFINITY, 2.0f},
        {-0.0f, -0.0f, 3.0f},         {2.4999998f, 0.75f, 78.84375f}, {-1.5000001f, -2.0f, 2.0f},
        {16777215.0f, 3.0f, 0.1593f}, {-8388609.0f, 1e-20f, 1.5f}, {NAN, 0.9f, 0.0f},
        {0.7f, 0.36787944f, 64.0f},
    };
    std::string error;
    auto lib = library(text, &error);
    ASSERT_NE(lib, nullptr) << error;
    const std::vector<uint8_t> bytes =
        drawTriangle(lib, "full_vs", "maths_fs", mtl::PixelFormat::RGBA32Float, 16, 1, 16,
                     [&](mtl::RenderCommandEncoder& encoder) { encoder.setFragmentBytes(inputs, sizeof(inputs), 0); });
    ASSERT_EQ(bytes.size(), 16u * 16u);
    auto bitsOf = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    // Within the rounding of six squarings of the float power, or the same infinity or zero.
    auto nearPower = [](float got, double want) {
        const float power = static_cast<float>(want);
        if (std::isinf(power) || power == 0.0f)
            return got == power && std::signbit(got) == std::signbit(power);
        return std::abs(double(got) - want) <= 1e-5 * std::abs(want);
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        float out[4];
        std::memcpy(out, bytes.data() + 16 * i, sizeof(out));
        const float x = inputs[i][0], y = inputs[i][1], z = inputs[i][2];
        if (std::isnan(x))
            EXPECT_TRUE(std::isnan(out[0]));
        else
            EXPECT_EQ(bitsOf(out[0]), bitsOf(std::round(x))) << x;
        EXPECT_TRUE(nearPower(out[1], std::pow(double(y), 64.0))) << y << " " << out[1];
        EXPECT_TRUE(nearPower(out[2], std::pow(double(y), 3.0))) << y << " " << out[2];
        const float library = std::pow(y, z);
        if (std::isnan(library))
            EXPECT_TRUE(std::isnan(out[3]));
        else
            EXPECT_EQ(bitsOf(out[3]), bitsOf(library)) << y << " ^ " << z;
    }
}

TEST_F(MetalStandInCompileTest, TextsThatDoNotCompileOrReachPastTheRuntimeGiveNoLibrary)
{
    struct Case
    {
        const char* text;
        const char* error; // a part of the library's error
    };
    const Case cases[] = {
        // The compiler's first error, at its line of the whole text (the prologue's two lines first).
        {"struct V { float4 p [[position]]; };\nvertex V v()\n{\n    return undeclared;\n}\n", "program_source:6: error:"},
        // Metal has no printf, and the compile sees no system header.
        {"#include <stdio.h>\nvertex float4 v() { return float4(0); }\n", "program_source:3: error:"},
        // A system function declared and called.
        {"extern \"C\" int system(const char*);\nvertex float4 v() { system(\"true\"); return float4(0); }\n",
         "system"},
        // Code that runs when the object loads.
        {"extern \"C\" float seed();\nfloat seeded = seed();\nvertex float4 v() { return float4(seeded); }\n",
         "seed"},
        {"struct Start { Start(); };\nvolatile int started;\nStart::Start() { started = 1; }\nStart start;\nvertex float4 v() { return float4(0); }\n",
         "loaded"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(library(c.text, &error), nullptr) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(MetalStandInCompileTest, ACompileOverItsTimeLimitFailsInsteadOfHanging)
{
    mtl::standin::setShaderCompileTimeLimit(0.05);
    // Templates that take the compiler far longer than the limit.
    const char* text = R"(
template <int N> struct F { static constexpr unsigned long long v = F<N - 1>::v * 3 + F<N - 2>::v; };
template <> struct F<0> { static constexpr unsigned long long v = 1; };
template <> struct F<1> { static constexpr unsigned long long v = 1; };
vertex float4 v() { return float4(float(F<800>::v % 7)); }
)";
    std::string error;
    EXPECT_EQ(library(text, &error), nullptr);
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    mtl::standin::setShaderCompileTimeLimit(120);
}
} // namespace

// The engine writes a view-projection transposed (its columns as the block's rows), so a
// text must apply it as the emitter writes mul(matrix, point): the point times the matrix.
// The other order, what mul(point, matrix) gives, puts a translated point elsewhere: the
// sample's material and 3D font programs drew nothing that way.
TEST_F(MetalStandInCompileTest, AViewProjectionWrittenTransposedPlacesThePointWhenAppliedAsTheEmitterWritesIt)
{
    const std::string text = R"(
struct CB_RenderArgParameters { float4x4 viewProjMatrix; };
struct PointOut { float4 position [[position]]; };
vertex PointOut matrix_point_vs(uint id [[vertex_id]], const device float4* points [[buffer(0)]],
                                constant CB_RenderArgParameters& RenderArgParameters [[buffer(4)]])
{
    PointOut out;
    out.position = ((points[id]) * (RenderArgParameters.viewProjMatrix));
    return out;
}
vertex PointOut point_matrix_vs(uint id [[vertex_id]], const device float4* points [[buffer(0)]],
                                constant CB_RenderArgParameters& RenderArgParameters [[buffer(4)]])
{
    PointOut out;
    out.position = ((RenderArgParameters.viewProjMatrix) * (points[id]));
    return out;
}
fragment float4 white_fs(PointOut in [[stage_in]]) { return float4(1.0); }
)";
    std::string error;
    auto lib = library(text, &error);
    ASSERT_NE(lib, nullptr) << error;
    // A row-vector matrix that moves by (0.625, -0.625): pixel (6, 6) of 8 x 8 in the window.
    float engine[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.625f, -0.625f, 0, 1};
    float block[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            block[4 * row + column] = engine[4 * column + row];
    // A small triangle round the origin.
    const float points[] = {-0.2f, -0.2f, 0.5f, 1, 0.2f, -0.2f, 0.5f, 1, 0, 0.2f, 0.5f, 1};
    struct Case
    {
        const char* vertex;
        bool placed;
    };
    for (const Case& c : {Case{"matrix_point_vs", true}, Case{"point_matrix_vs", false}}) {
        SCOPED_TRACE(c.vertex);
        const std::vector<uint8_t> pixels =
            drawTriangle(lib, c.vertex, "white_fs", mtl::PixelFormat::R8Unorm, 8, 8, 1,
                         [&](mtl::RenderCommandEncoder& encoder) {
                             encoder.setVertexBytes(points, sizeof(points), 0);
                             encoder.setVertexBytes(block, sizeof(block), 4);
                         });
        ASSERT_EQ(pixels.size(), 64u);
        EXPECT_EQ(pixels[6 * 8 + 6], c.placed ? 255 : 0);
        EXPECT_EQ(pixels[3 * 8 + 3] + pixels[3 * 8 + 4] + pixels[4 * 8 + 3] + pixels[4 * 8 + 4] > 0, !c.placed);
    }
}

// Metal gives a matrix of three-row columns four components a column in a buffer, as its
// float3 takes 16 bytes: a float4x3 is 64 bytes, a float3x3 48, so the engine's 16-byte rows
// reach the program at the places it wrote them.
TEST_F(MetalStandInCompileTest, ThreeRowMatrixColumnsInABufferAreSixteenBytesApart)
{
    const std::string text = R"(
struct CB_Block { float4x3 m; float3x3 n; float4 after; };
struct PointOut { float4 position [[position]]; };
vertex PointOut cover_vs(uint id [[vertex_id]])
{
    PointOut out;
    out.position = float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.5, 1.0);
    return out;
}
fragment float4 read_fs(PointOut in [[stage_in]], constant CB_Block& block [[buffer(4)]])
{
    int x = int(in.position.x);
    if (x == 0)
        return float4(block.m[1], 0.0);
    if (x == 1)
        return float4(block.m[3], 0.0);
    if (x == 2)
        return float4(block.n[2], 0.0);
    return block.after;
}
)";
    std::string error;
    auto lib = library(text, &error);
    ASSERT_NE(lib, nullptr) << error;
    // Float i holds i: m's columns start at floats 0, 4, 8, 12; n's at 16, 20, 24; after at 28.
    float block[32];
    for (int i = 0; i < 32; ++i)
        block[i] = float(i);
    const std::vector<uint8_t> bytes =
        drawTriangle(lib, "cover_vs", "read_fs", mtl::PixelFormat::RGBA32Float, 4, 1, 16,
                     [&](mtl::RenderCommandEncoder& encoder) { encoder.setFragmentBytes(block, sizeof(block), 4); });
    ASSERT_EQ(bytes.size(), 64u);
    std::vector<float> pixels(16);
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    EXPECT_EQ(pixels, (std::vector<float>{4, 5, 6, 0, 12, 13, 14, 0, 24, 25, 26, 0, 28, 29, 30, 31}));
}

// Whether a fragment function can change nothing but what it returns, from its library's
// words: anything that discards, writes memory or a texture, or returns a depth or a mask, in
// the function, a helper or a macro, counts; comments do not. Whether it can write memory:
// discards, depths and masks do not count.
TEST_F(MetalStandInCompileTest, OnlyFragmentFunctionsWhoseTextCannotDiscardOrWriteKeepToTheirOutputs)
{
    const std::string head = "struct V { float4 position [[position]]; float2 uv; };\n";
    const struct
    {
        const char* text;
        bool outputsOnly;
        bool writesNoMemory = false; // what may discard, return a depth or a mask but writes nothing
    } cases[] = {
        {"fragment float4 f(V in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]])\n"
         "{ return t.sample(s, in.uv); }",
         true, true},
        {"// discard_fragment() would cost a depth pass its skip\n"
         "fragment float4 f(V in [[stage_in]]) { return float4(in.uv, 0, 1); }",
         true, true},
        {"fragment float4 f(V in [[stage_in]]) { if (in.uv.x < 0.5) discard_fragment(); return float4(1); }", false, true},
        {"static void cut(float a) { if (a < 0.5) discard_fragment(); }\n"
         "fragment float4 f(V in [[stage_in]]) { cut(in.uv.x); return float4(1); }",
         false, true},
        {"#define CUT(a) if ((a) < 0.5) discard_fragment()\n"
         "fragment float4 f(V in [[stage_in]]) { CUT(in.uv.x); return float4(1); }",
         false, true},
        {"fragment float4 f(V in [[stage_in]], device float* out [[buffer(0)]]) { out[0] = 1; return float4(1); }",
         false},
        {"fragment float4 f(V in [[stage_in]], texture2d<float, access::write> t [[texture(0)]])\n"
         "{ t.write(float4(1), uint2(0)); return float4(1); }",
         false},
        {"struct D { float4 c [[color(0)]]; float d [[depth(any)]]; };\n"
         "fragment D f(V in [[stage_in]]) { D o; o.c = float4(1); o.d = in.uv.x; return o; }",
         false, true},
        {"struct M { float4 c [[color(0)]]; uint m [[sample_mask]]; };\n"
         "fragment M f(V in [[stage_in]]) { M o; o.c = float4(1); o.m = 1; return o; }",
         false, true},
        {"#define KEEP(p) (p)[0] = 1\n"
         "fragment float4 f(V in [[stage_in]], device float* out [[buffer(0)]])\n"
         "{ KEEP(out); discard_fragment(); return 1; }",
         false},
        {"fragment float4 f(V in [[stage_in]]);", false},
    };
    for (const auto& c : cases) {
        std::vector<mtl::software::FunctionInfo> functions;
        std::string error;
        ASSERT_TRUE(mtl::software::scanLibrarySource(head + c.text, functions, error)) << error << c.text;
        const auto f = std::find_if(functions.begin(), functions.end(),
                                    [](const mtl::software::FunctionInfo& i) { return i.name == "f"; });
        ASSERT_NE(f, functions.end()) << c.text;
        EXPECT_EQ(f->outputsOnly, c.outputsOnly) << c.text;
        EXPECT_EQ(f->writesNoMemory, c.writesNoMemory) << c.text;
    }
}

// A depth pass with a colour pass's function: the depth of every covered pixel, and no quad
// runs the function, as its colours go nowhere; one that discards, in its text or through a
// macro of its options, runs and keeps its holes.
TEST_F(MetalStandInCompileTest, DepthPassesRunOnlyFunctionsThatCanChangeTheDepthTheyLeave)
{
    const std::string text = std::string(CoverText) + R"(
fragment float4 shade_fs(PointOut in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]])
{
    return t.sample(s, in.uv) * 0.5;
}
)";
    const std::string holes = "fragment float4 holes_fs(PointOut in [[stage_in]])\n"
                              "{ if (in.position.x < 4.0) CUT; return float4(1); }\n";
    std::string error;
    auto plain = library(text, &error);
    ASSERT_NE(plain, nullptr) << error;
    auto cutting = library("#define CUT discard_fragment()\n" + text + holes, &error);
    ASSERT_NE(cutting, nullptr) << error;
    mtl::CompileOptions options;
    options.preprocessorMacros = {{"CUT", "discard_fragment()"}};
    auto cuttingByOption = device->newLibraryWithSource(Prologue + text + holes, options, &error);
    ASSERT_NE(cuttingByOption, nullptr) << error;
    mtl::TextureDescriptor td;
    td.width = td.height = 2;
    auto image = device->newTexture(td);
    mtl::DepthStencilDescriptor less;
    less.depthCompareFunction = mtl::CompareFunction::Less;
    less.depthWriteEnabled = true;
    auto state = device->newDepthStencilState(less);
    const auto depthOf = [&](const std::shared_ptr<mtl::Library>& lib, const char* fragment, size_t& quads) {
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = lib->newFunction("cover_vs");
        d.fragmentFunction = lib->newFunction(fragment);
        d.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
        std::string why;
        auto pipeline = device->newRenderPipelineState(d, nullptr, &why);
        EXPECT_NE(pipeline, nullptr) << why;
        mtl::TextureDescriptor dd;
        dd.width = dd.height = 8;
        dd.pixelFormat = mtl::PixelFormat::Depth32Float;
        dd.usage = mtl::TextureUsageRenderTarget;
        auto depth = device->newTexture(dd);
        mtl::RenderPassDescriptor pass;
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
        pass.depthAttachment.storeAction = mtl::StoreAction::Store;
        const size_t before = mtl::standin::fragmentQuadsRun();
        auto commands = queue->commandBuffer();
        auto encoder = commands->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setDepthStencilState(state);
        encoder->setFragmentTexture(image, 0);
        encoder->setFragmentSamplerState(device->newSamplerState(mtl::SamplerDescriptor()), 0);
        encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3, 1, 0);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Completed) << commands->errorDescription();
        quads = mtl::standin::fragmentQuadsRun() - before;
        std::vector<float> values(64);
        EXPECT_TRUE(depth->getBytes(values.data(), 32, 256, {{0, 0, 0}, {8, 8, 1}}, 0, 0));
        return values;
    };
    size_t quads = 0;
    EXPECT_EQ(depthOf(plain, "shade_fs", quads), std::vector<float>(64, 0.25f));
    EXPECT_EQ(quads, 0u);
    for (const auto& lib : {cutting, cuttingByOption}) {
        const std::vector<float> cut = depthOf(lib, "holes_fs", quads);
        EXPECT_EQ(quads, 16u);
        for (uint32_t i = 0; i < 64; ++i)
            EXPECT_EQ(cut[i], i % 8 < 4 ? 1.0f : 0.25f) << i;
    }
}

// Quads whose four lanes are all discarded read and sample nothing for the rest of their run,
// as no lane shows it: lock-step gives replay's bits where one lane of a quad lives on the
// differences of its dead neighbours' reads, and leaves whole dead quads as cleared. A
// function that writes memory keeps every read, as its writes show them.
TEST_F(MetalStandInCompileTest, QuadsWithEveryLaneDiscardedReadNothingUnlessTheFunctionWritesMemory)
{
    const std::string head = std::string(CoverText) + R"(
// Left of x 4 every lane goes; above y 4 on the right, all but a quad's first.
#define CUT_AND_READ                                                                   \
    uint2 p = uint2(in.position.xy);                                                   \
    if (p.x < 4 || (p.y < 4 && (p.x & 1) + (p.y & 1) != 0))                            \
        discard_fragment();                                                            \
    float4 texel = t.read(p ^ uint2(3, 5));                                            \
    float v = t.sample(s, in.uv * 1.7 + texel.xy).x * 3.0 + texel.z;
)";
    const std::string cutting = head + R"(
fragment float4 cut_fs(PointOut in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]])
{
    CUT_AND_READ
    return float4(v, dfdx(v), dfdy(v), dfdx(texel.y));
}
)";
    const std::string storing = head + R"(
fragment float4 cut_fs(PointOut in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]],
                       device float* seen [[buffer(0)]])
{
    CUT_AND_READ
    seen[p.y * 8 + p.x] = v + dfdx(v);
    return float4(v, dfdx(v), dfdy(v), dfdx(texel.y));
}
)";
    mtl::TextureDescriptor td;
    td.width = td.height = 8;
    auto image = device->newTexture(td);
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint8_t>(40 + (i * 37 + i / 9 * 11) % 200);
    ASSERT_TRUE(image->replaceRegion({{0, 0, 0}, {8, 8, 1}}, 0, 0, texels.data(), 32, texels.size()));
    mtl::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = mtl::SamplerMinMagFilter::Linear;
    linear.sAddressMode = linear.tAddressMode = mtl::SamplerAddressMode::Repeat;
    auto sampler = device->newSamplerState(linear);
    for (const std::string* text : {&cutting, &storing}) {
        const bool stores = text == &storing;
        SCOPED_TRACE(stores ? "storing" : "cutting");
        std::string error;
        auto lib = library(*text, &error);
        ASSERT_NE(lib, nullptr) << error;
        std::vector<uint8_t> pixels[2];
        std::vector<float> seen[2];
        for (int lockStep = 0; lockStep < 2; ++lockStep) {
            mtl::standin::setQuadLockStep(lockStep != 0);
            auto buffer = device->newBuffer(64 * sizeof(float), mtl::ResourceOptions());
            std::memset(buffer->contents(), 0, 64 * sizeof(float));
            pixels[lockStep] = drawTriangle(lib, "cover_vs", "cut_fs", mtl::PixelFormat::RGBA32Float, 8, 8, 16,
                                            [&](mtl::RenderCommandEncoder& encoder) {
                                                encoder.setFragmentTexture(image, 0);
                                                encoder.setFragmentSamplerState(sampler, 0);
                                                if (stores)
                                                    encoder.setFragmentBuffer(buffer, 0, 0);
                                            });
            const auto* values = static_cast<const float*>(buffer->contents());
            seen[lockStep].assign(values, values + 64);
        }
        mtl::standin::setQuadLockStep(true);
        ASSERT_EQ(pixels[0].size(), 64u * 16u);
        EXPECT_EQ(pixels[1], pixels[0]);
        std::vector<float> colours(64 * 4);
        std::memcpy(colours.data(), pixels[1].data(), pixels[1].size());
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t x = i % 8, y = i / 8;
            const bool alive = x >= 4 && (y >= 4 || (x % 2 == 0 && y % 2 == 0));
            const std::vector<float> colour(colours.begin() + 4 * i, colours.begin() + 4 * i + 4);
            if (!alive)
                EXPECT_EQ(colour, (std::vector<float>{0, 0, 0, 1})) << x << " " << y;
            else
                EXPECT_GT(colour[0], 0.0f) << x << " " << y;
            // What a dead quad stored is what its reads gave.
            if (stores) {
                EXPECT_GT(std::fabs(seen[1][i]), 0.0f) << x << " " << y;
            }
        }
        EXPECT_EQ(0, std::memcmp(seen[0].data(), seen[1].data(), seen[0].size() * sizeof(float)));
    }
}
