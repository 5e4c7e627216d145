// One frame of a small scene at 1280 x 720 drawn by the Metal stand-in from compiled Metal
// texts, against Mesa's llvmpipe drawing the same draws through OSMesa with as many threads
// (LP_NUM_THREADS): a floor of 2048 trilinear-textured triangles receding to the horizon, 256
// depth-tested triangles through each other and a translucent one over them. Both images must
// agree to at least 40 dB before timing. Objects, buffers and textures are made once.

#include "bench/BenchCheck.h"
#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/ReferenceRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int Width = 1280, Height = 720;

// The vertex function reads its buffer by vertex_id, so SceneVertex, two float4 or 32 bytes, must
// match the eight floats that put appends. StandInScene looks the functions up by these names.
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

// The same shaders for llvmpipe. A change to the result in one language has to be made in the
// other too, or the images stop agreeing.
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

const float ClearColour[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// Takes a position as it is after the perspective divide and stores it times w. The floor's far
// edge at y 0.6 and w 8 is stored as 4.8; the divide gives 0.6 again, and w is left to steer the
// perspective of the interpolated values.
void put(std::vector<float>& v, float x, float y, float z, float w, float r, float g, float b, float a)
{
    const float values[8] = {x * w, y * w, z * w, w, r, g, b, a};
    v.insert(v.end(), values, values + 8);
}

// The draw order is part of the picture: the floor first, the solid triangles over it, and the
// glass last because it blends with what is already there.
std::vector<test::ReferenceDraw> scene()
{
    std::vector<test::ReferenceDraw> draws;
    test::ReferenceDraw floor{GlslVertex, GlslTexture, {}};
    floor.textureWidth = floor.textureHeight = 256;
    floor.mipmapped = true;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // u and v make one turn over 256 texels and the waves below make four, so the texture
            // repeats without a seam. 128 plus or minus 100 stays within 28 to 228 and fits a
            // byte.
            const double u = x / 256.0 * 6.283185307, v = y / 256.0 * 6.283185307;
            floor.texels.push_back(uint8_t(128 + 100 * std::sin(4 * u)));
            floor.texels.push_back(uint8_t(128 + 100 * std::cos(4 * v)));
            floor.texels.push_back(uint8_t(128 + 60 * std::sin(4 * (u + v))));
            floor.texels.push_back(255);
        }
    // 32 x 32 cells from the bottom edge (w 1) to the horizon (w 8), texture repeating 8 times.
    const int cells = 32;
    // s runs across and t runs up to the horizon. At t 0 the floor spans x -1 to 1 at y -1; at t 1
    // it spans -0.3 to 0.3 at y 0.6. The texture shaders read only the first two of the last four
    // values.
    const auto corner = [&](int i, int j, std::vector<float>& out) {
        const float s = float(i) / cells, t = float(j) / cells;
        const float w = 1.0f + 7.0f * t;
        const float half = 1.0f - 0.7f * t;
        put(out, (2 * s - 1) * half, -1.0f + 1.6f * t, 0.2f + 0.7f * t, w, 8 * s, 8 * t, 0, 0);
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Two triangles share the cell's diagonal: 32 x 32 x 2 gives the 2048 triangles, with
            // 6144 vertices.
            corner(i, j, floor.vertices);
            corner(i + 1, j, floor.vertices);
            corner(i + 1, j + 1, floor.vertices);
            corner(i, j, floor.vertices);
            corner(i + 1, j + 1, floor.vertices);
            corner(i, j + 1, floor.vertices);
        }
    draws.push_back(floor);

    test::ReferenceDraw solid{GlslVertex, GlslColor, {}};
    solid.depthTest = true;
    for (int k = 0; k < 256; ++k) {
        // Odd multipliers modulo 256 visit each value once, so the centres spread out without a
        // random generator and are the same on every run. For k 1, 37 / 256 puts cx at about
        // -0.64.
        const float cx = -0.9f + 1.8f * float((k * 37) % 256) / 256.0f, cy = -0.9f + 1.8f * float((k * 91) % 256) / 256.0f;
        // Both depths stay between 0.1 and 0.9 but change at different rates, so the triangles
        // tilt differently and cut through each other. For k 0 the depth runs from 0.1 to 0.9.
        const float z0 = 0.1f + 0.8f * float((k * 53) % 256) / 256.0f, z1 = 0.9f - 0.8f * float((k * 29) % 256) / 256.0f;
        const float r = float(k % 7) / 6.0f, g = float(k % 5) / 4.0f, b = float(k % 3) / 2.0f;
        put(solid.vertices, cx - 0.12f, cy - 0.1f, z0, 1.0f, r, g, b, 1);
        put(solid.vertices, cx + 0.12f, cy - 0.05f, z1, 1.0f, r, g, b, 1);
        put(solid.vertices, cx, cy + 0.14f, 0.5f * (z0 + z1), 1.0f, r, g, b, 1);
    }
    draws.push_back(solid);

    test::ReferenceDraw glass{GlslVertex, GlslColor, {}};
    glass.alphaBlend = true;
    // Depth 0.05 is nearer than any solid triangle, whose depths start at 0.1. Alpha 0.5 mixes
    // half of this colour with half of what lies beneath.
    put(glass.vertices, -0.5f, 0.9f, 0.05f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    put(glass.vertices, 0.9f, 0.9f, 0.05f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    put(glass.vertices, 0.2f, -0.7f, 0.05f, 1.0f, 0.1f, 0.3f, 1, 0.5f);
    draws.push_back(glass);
    return draws;
}

// The stand-in and llvmpipe draw with the same number of threads.
unsigned threads()
{
    // A static's initialiser runs once, so the count and the environment variable stay the same
    // for the whole run. hardware_concurrency may return 0, which becomes 1; 64 becomes 16.
    static const unsigned count = [] {
        const unsigned n = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
        // llvmpipe takes its thread count from the environment, so this must be set before it
        // starts. The benchmarks therefore call threads first.
        setenv("LP_NUM_THREADS", std::to_string(n).c_str(), 1);
        return n;
    }();
    return count;
}

// Holds everything a frame needs, so render only encodes, commits and waits. The constructor
// returns early when the library or a pipeline fails and leaves ok false; call render only when ok
// is true.
class StandInScene
{
public:
    explicit StandInScene(const std::vector<test::ReferenceDraw>& draws)
    {
        mtl::standin::reset();
        mtl::standin::setCallLogEnabled(false);
        mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
        mtl::standin::setShaderCompileEnabled(true);
        mtl::standin::setRasterThreadCount(threads());
        m_device = mtl::createSystemDefaultDevice();
        m_queue = m_device->newCommandQueue();
        auto library = m_device->newLibraryWithSource(MetalText, mtl::CompileOptions(), &m_why);
        if (library == nullptr)
            return;
        mtl::TextureDescriptor td;
        td.width = Width;
        td.height = Height;
        td.usage = mtl::TextureUsageRenderTarget;
        m_color = m_device->newTexture(td);
        td.pixelFormat = mtl::PixelFormat::Depth32Float;
        m_depth = m_device->newTexture(td);
        auto setup = m_queue->commandBuffer();
        auto blit = setup->blitCommandEncoder();
        for (const test::ReferenceDraw& d : draws) {
            Draw draw;
            mtl::RenderPipelineDescriptor pd;
            pd.vertexFunction = library->newFunction("scene_vs");
            pd.fragmentFunction = library->newFunction(d.texels.empty() ? "color_fs" : "texture_fs");
            pd.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
            pd.colorAttachments[0].blendingEnabled = d.alphaBlend;
            pd.colorAttachments[0].sourceRGBBlendFactor = mtl::BlendFactor::SourceAlpha;
            pd.colorAttachments[0].destinationRGBBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
            pd.colorAttachments[0].sourceAlphaBlendFactor = mtl::BlendFactor::SourceAlpha;
            pd.colorAttachments[0].destinationAlphaBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
            // The render pass has a depth attachment for every draw, so even pipelines that do not
            // test depth must name its format.
            pd.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
            draw.pipeline = m_device->newRenderPipelineState(pd, nullptr, &m_why);
            if (draw.pipeline == nullptr)
                return;
            mtl::DepthStencilDescriptor ds;
            // Always without writes leaves the depth buffer as it was, so a draw without the depth
            // test cannot hide a later one that has it.
            ds.depthCompareFunction = d.depthTest ? mtl::CompareFunction::Less : mtl::CompareFunction::Always;
            ds.depthWriteEnabled = d.depthTest;
            draw.depthState = m_device->newDepthStencilState(ds);
            draw.vertices = m_device->newBuffer(d.vertices.size() * sizeof(float), 0);
            std::memcpy(draw.vertices->contents(), d.vertices.data(), d.vertices.size() * sizeof(float));
            draw.count = uint32_t(d.vertices.size() / 8);
            if (!d.texels.empty()) {
                mtl::TextureDescriptor image;
                image.width = uint32_t(d.textureWidth);
                image.height = uint32_t(d.textureHeight);
                image.mipmapLevelCount = 1;
                // Counts the levels down to 1 x 1: 256 >> 8 is 1 and 256 >> 9 is 0, so a 256 x 256
                // texture gets 9.
                while ((image.width >> image.mipmapLevelCount) != 0 || (image.height >> image.mipmapLevelCount) != 0)
                    ++image.mipmapLevelCount;
                draw.texture = m_device->newTexture(image);
                draw.texture->replaceRegion({{0, 0, 0}, {image.width, image.height, 1}}, 0, 0, d.texels.data(),
                                            image.width * 4, d.texels.size());
                // This only records the work; the smaller levels are filled once the command
                // buffer is committed below.
                blit->generateMipmaps(draw.texture);
                mtl::SamplerDescriptor s;
                s.minFilter = s.magFilter = mtl::SamplerMinMagFilter::Linear;
                s.mipFilter = mtl::SamplerMipFilter::Linear;
                s.sAddressMode = s.tAddressMode = mtl::SamplerAddressMode::Repeat;
                draw.sampler = m_device->newSamplerState(s);
            }
            m_draws.push_back(draw);
        }
        blit->endEncoding();
        setup->commit();
        // The mip levels must be complete before the first frame, and the wait keeps their cost
        // out of the timing.
        setup->waitUntilCompleted();
        m_ok = true;
    }
    ~StandInScene()
    {
        // Undoes the folder and thread settings for whatever runs next, so a later scene has to
        // make them again in its constructor.
        mtl::standin::setShaderObjectFolders("", {});
        mtl::standin::setRasterThreadCount(0);
    }

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }

    bool render()
    {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = m_color;
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {ClearColour[0], ClearColour[1], ClearColour[2], ClearColour[3]};
        pass.depthAttachment.texture = m_depth;
        pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
        auto commands = m_queue->commandBuffer();
        auto encoder = commands->renderCommandEncoder(pass);
        for (const Draw& d : m_draws) {
            encoder->setRenderPipelineState(d.pipeline);
            encoder->setDepthStencilState(d.depthState);
            encoder->setVertexBuffer(d.vertices, 0, 0);
            if (d.texture != nullptr) {
                encoder->setFragmentTexture(d.texture, 0);
                encoder->setFragmentSamplerState(d.sampler, 0);
            }
            encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, d.count, 1, 0);
        }
        encoder->endEncoding();
        commands->commit();
        // Without the wait only encoding and committing would be timed, and pixels could read an
        // unfinished image.
        commands->waitUntilCompleted();
        return commands->status() == mtl::CommandBufferStatus::Completed;
    }

    std::vector<uint8_t> pixels() const
    {
        std::vector<uint8_t> out(size_t(Width) * Height * 4);
        m_color->getBytes(out.data(), Width * 4, out.size(), {{0, 0, 0}, {Width, Height, 1}}, 0, 0);
        return out;
    }

private:
    struct Draw
    {
        std::shared_ptr<mtl::RenderPipelineState> pipeline;
        std::shared_ptr<mtl::DepthStencilState> depthState;
        std::shared_ptr<mtl::Buffer> vertices;
        std::shared_ptr<mtl::Texture> texture;
        std::shared_ptr<mtl::SamplerState> sampler;
        uint32_t count = 0;
    };
    std::shared_ptr<mtl::Device> m_device;
    std::shared_ptr<mtl::CommandQueue> m_queue;
    std::shared_ptr<mtl::Texture> m_color, m_depth;
    std::vector<Draw> m_draws;
    std::string m_why;
    bool m_ok = false;
};

// Both renderers' images of the scene agree before either is timed.
bool sameImages(benchmark::State& state, const std::vector<test::ReferenceDraw>& draws)
{
    StandInScene standIn(draws);
    test::ReferenceRender reference(Width, Height);
    std::vector<uint8_t> theirs;
    if (!standIn.ok() || !standIn.render() || !reference.render(draws, ClearColour, theirs))
        return benchCheck(state, false, "the scene does not draw: " + standIn.why() + reference.why());
    const double psnr = test::ReferenceRender::psnr(standIn.pixels(), theirs);
    // 40 dB over 8-bit values is a root mean square error of about 2.55 levels, which leaves room
    // for small rounding and filtering differences between the two rasterisers.
    return benchCheck(state, psnr >= 40.0, "the images differ: " + std::to_string(psnr) + " dB");
}

void BM_StandInDrawScene(benchmark::State& state)
{
    threads();
    const std::vector<test::ReferenceDraw> draws = scene();
    if (!sameImages(state, draws))
        return;
    StandInScene standIn(draws);
    for (auto _ : state)
        benchmark::DoNotOptimize(standIn.render());
    state.counters["threads"] = threads();
}
BENCHMARK(BM_StandInDrawScene)->Unit(benchmark::kMillisecond);

void BM_LlvmpipeDrawScene(benchmark::State& state)
{
    threads();
    const std::vector<test::ReferenceDraw> draws = scene();
    if (!sameImages(state, draws))
        return;
    test::ReferenceRender reference(Width, Height);
    std::vector<uint8_t> pixels;
    // Preparing before the loop keeps the making of objects out of the timing, as the StandInScene
    // constructor does for the other side.
    if (!benchCheck(state, reference.prepare(draws), "llvmpipe: " + reference.why()))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.renderPrepared(ClearColour, pixels));
    state.counters["threads"] = threads();
}
BENCHMARK(BM_LlvmpipeDrawScene)->Unit(benchmark::kMillisecond);
} // namespace
