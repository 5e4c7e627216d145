// The stand-in's rasteriser and texture units through shader functions written in C++ against
// the entry ABI that compiled library texts use.

#include "base/3d/PixelFormatUtil.h"
#include "base/render/MipmapUtil.h"
#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/metal/SoftwareWorkers.h"
#include "platform/linux/metal/stdlib/bx_shader_abi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cmath>
#include <optional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Buffer 0 of the vertex stage: a position and one varying per vertex.
struct TestVertex
{
    float position[4];
    float value[4];
};

void passVertex(const bx_runtime*, const bx_vertex_invocation* inv, float* out)
{
    const auto* v = reinterpret_cast<const TestVertex*>(inv->resources->buffers[0]) + inv->vertex_id;
    std::memcpy(out, v->position, sizeof(v->position));
    std::memcpy(out + BX_VARYINGS_OFFSET, v->value, sizeof(v->value));
}

// The vertex descriptor's attribute 0 as the position, attribute 1 as the varying.
void fetchVertex(const bx_runtime* rt, const bx_vertex_invocation* inv, float* out)
{
    rt->fetch_attribute(inv, 0, out);
    rt->fetch_attribute(inv, 1, out + BX_VARYINGS_OFFSET);
}

void colorFragment(const bx_runtime*, bx_fragment_invocation* inv)
{
    std::memcpy(inv->colors[0], inv->varyings, 4 * sizeof(float));
}

// Samples texture 0 with sampler 0 at the varying's xy, the level chosen from the quad.
void textureFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    rt->sample(inv->resources->textures[0], &inv->resources->samplers[0], inv->varyings, 0, BX_LOD_IMPLICIT, 0,
               nullptr, nullptr, nullptr, inv->colors[0]);
}

// The shadow test: 1 where the varying's z lies before texture 0's depth.
void compareFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    const float lit = rt->sample_compare(inv->resources->textures[0], &inv->resources->samplers[0], inv->varyings,
                                         0, inv->varyings[2], BX_LOD_LEVEL, 0, nullptr);
    inv->colors[0][0] = lit;
    inv->colors[0][3] = 1;
}

// Writes the window position's derivatives: red the x step, green the y step of the varying.
void derivativeFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    float dx[2], dy[2];
    rt->derivatives(inv->varyings, 2, dx, dy);
    inv->colors[0][0] = dx[0];
    inv->colors[0][1] = dy[1];
    inv->colors[0][2] = dy[0];
    inv->colors[0][3] = dx[1];
}

// A chain of the kind a material builds: a plain read (texture 0, one level) scales the
// coordinate of an implicit-LOD sample of texture 1, whose result feeds a derivative. Red and
// green are the sample, blue its product with the window x stepped over x.
void chainedFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    const bx_resources* r = inv->resources;
    float scale[4], coord[2], c[4];
    rt->sample(r->textures[0], &r->samplers[0], inv->varyings, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr,
               scale);
    coord[0] = inv->varyings[0] * scale[0];
    coord[1] = inv->varyings[1] * scale[0];
    rt->sample(r->textures[1], &r->samplers[1], coord, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, c);
    const float shaded = c[0] * inv->position[0];
    float dx = 0, dy = 0;
    rt->derivatives(&shaded, 1, &dx, &dy);
    inv->colors[0][0] = c[0];
    inv->colors[0][1] = c[1];
    inv->colors[0][2] = dx;
    inv->colors[0][3] = 1;
}

// Invocations of the quad-road fragments below, over all threads.
std::atomic<unsigned> g_quadRuns{0};

// Chains of derivatives of derivatives and of implicit-LOD samples, three deep, with a
// discard on the left: each level's values depend on the level before.
void nestedFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const bx_resources* r = inv->resources;
    const float square = inv->varyings[0] * inv->varyings[0] * 64.0f;
    float dx = 0, dy = 0;
    rt->derivatives(&square, 1, &dx, &dy);
    const float second = dx * inv->position[1];
    float ddx = 0, ddy = 0;
    rt->derivatives(&second, 1, &ddx, &ddy);
    const float coord[2] = {inv->varyings[0] * (1.0f + ddy), inv->varyings[1] + dx};
    float c[4];
    rt->sample(r->textures[1], &r->samplers[1], coord, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, c);
    const float lit[3] = {c[0] * inv->position[0], c[1] * dy, c[2] + ddx};
    float lx[3] = {}, ly[3] = {};
    rt->derivatives(lit, 3, lx, ly);
    if (inv->position[0] < 3.0f)
        rt->discard();
    inv->colors[0][0] = lx[0];
    inv->colors[0][1] = ly[1] + lx[2];
    inv->colors[0][2] = c[3] + ly[0];
    inv->colors[0][3] = ddx;
}

// Lanes on different roads: the right column of every quad takes one derivative more, the
// left half of the target takes none, and the bottom right, from halfway through a quad row,
// takes its first one with a different count.
void divergentFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const float x = inv->position[0], y = inv->position[1];
    float v[2] = {inv->varyings[0] * x, inv->varyings[1] * y};
    float dx[2] = {}, dy[2] = {};
    if (x >= 8.0f)
        rt->derivatives(v, x >= 12.0f && y >= 13.0f ? 1u : 2u, dx, dy);
    if ((static_cast<int>(x) & 1) != 0) {
        const float w = dx[0] + v[1];
        rt->derivatives(&w, 1, dx + 1, dy + 1);
    }
    inv->colors[0][0] = dx[0];
    inv->colors[0][1] = dy[0];
    inv->colors[0][2] = dx[1];
    inv->colors[0][3] = dy[1] + v[0];
}

// A derivative of the varying as it came and an implicit-LOD sample at it: both taken from the
// four lanes' varyings, so that no lane waits for another.
void varyingFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const bx_resources* r = inv->resources;
    float dx[2] = {}, dy[2] = {}, c[4];
    rt->derivatives(inv->varyings, 2, dx, dy);
    rt->sample(r->textures[1], &r->samplers[1], inv->varyings, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, c);
    inv->colors[0][0] = c[0] + dx[0];
    inv->colors[0][1] = c[1] + dy[1];
    inv->colors[0][2] = c[2] + dx[1];
    inv->colors[0][3] = c[3] + dy[0];
}

// The varying's derivative, then one of a value computed from it, then a sample at the varying
// again: lock-step for the middle point only.
void mixedFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const bx_resources* r = inv->resources;
    float dx[2] = {}, dy[2] = {}, c[4];
    rt->derivatives(inv->varyings, 2, dx, dy);
    const float product = inv->varyings[0] * inv->varyings[1] * 8.0f + dx[0];
    float px = 0, py = 0;
    rt->derivatives(&product, 1, &px, &py);
    rt->sample(r->textures[1], &r->samplers[1], inv->varyings, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, c);
    inv->colors[0][0] = c[0] + px;
    inv->colors[0][1] = c[1] + py;
    inv->colors[0][2] = c[2] + dy[1];
    inv->colors[0][3] = c[3];
}

// Every lane's value a run of its varyings, but the right column's one float further on: the
// lanes' values are not where the first lane found its own.
void shiftedFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const bool right = (static_cast<int>(inv->position[0]) & 1) != 0;
    float dx[2] = {}, dy[2] = {};
    rt->derivatives(inv->varyings + (right ? 1 : 0), 2, dx, dy);
    inv->colors[0][0] = dx[0];
    inv->colors[0][1] = dx[1];
    inv->colors[0][2] = dy[0];
    inv->colors[0][3] = dy[1];
}

// The derivative of what an implicit-LOD sample read: the neighbours' reads, helper lanes'
// too, are what it differences.
void sampledFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    g_quadRuns.fetch_add(1, std::memory_order_relaxed);
    const bx_resources* r = inv->resources;
    float c[4];
    rt->sample(r->textures[1], &r->samplers[1], inv->varyings, 0, BX_LOD_IMPLICIT, 0, nullptr, nullptr, nullptr, c);
    float dx[2] = {}, dy[2] = {};
    rt->derivatives(c, 2, dx, dy);
    inv->colors[0][0] = c[0];
    inv->colors[0][1] = dx[0];
    inv->colors[0][2] = dy[1];
    inv->colors[0][3] = dx[1] + dy[0];
}

// Colours at the edges of an 8-bit channel's range, one per pixel of a 4 x 4 target.
const float EdgeColours[16][4] = {
    {NAN, -1.0f, -0.0f, 0.0f},          {INFINITY, -INFINITY, 2.0f, 1.0f},
    {0.5f / 255, 1.5f / 255, 0.5f, 0.999f}, {127.5f / 255, 254.5f / 255, 1e-10f, 1.0000001f},
    {0.25f, 0.75f, 0.2f, 0.9f},         {-NAN, 0.1f, 0.3f, 0.7f},
    {1.0f / 3, 2.0f / 3, 0.01f, 0.99f}, {0.4999f / 255, 0.5001f / 255, 200.0f / 255, 1e30f},
    {-1e30f, 0.6f, 0.35f, 0.45f},       {0.125f, 0.375f, 0.625f, 0.875f},
    {0.05f, 0.15f, 0.55f, 0.65f},       {0.002f, 0.004f, 0.996f, 0.998f},
    {0.8f, 0.85f, 0.95f, 0.02f},        {0.33f, 0.66f, 0.5f / 256, 0.1f},
    {0.7f, 0.71f, 0.72f, 0.73f},        {1.0f, 0.0f, 1.0f, 0.0f},
};

void edgeColourFragment(const bx_runtime*, bx_fragment_invocation* inv)
{
    const int index = static_cast<int>(inv->position[0]) + 4 * static_cast<int>(inv->position[1]);
    std::memcpy(inv->colors[0], EdgeColours[index & 15], 4 * sizeof(float));
}

// Colours at a half float's edges, one per pixel of a 4 x 4 target: NaNs with payloads,
// overflow either side of 65520, ties between normals, between subnormals and at the bottom.
const uint32_t HalfEdgeBits[16][4] = {
    {0x7FC12345u, 0xFFA00001u, 0x7F800000u, 0xFF800000u}, // NaN, -NaN (payloads), +inf, -inf
    {0x477FE000u, 0x477FEFFFu, 0x477FF000u, 0xC77FF000u}, // 65504, just under 65520, 65520, -65520
    {0x3F801000u, 0x3F803000u, 0x3F801001u, 0xBF801000u}, // 1 + 2^-11 (to even), 1 + 3 2^-11, above, -
    {0x33800000u, 0x33000000u, 0x33400000u, 0x33000001u}, // 2^-24, 2^-25 (to zero), 1.5 2^-25, above
    {0x38800000u, 0x387FA000u, 0x387FE000u, 0x80000000u}, // 2^-14, subnormal ties down and up to even, -0
    {0x0D000000u, 0x80000001u, 0x34400000u, 0x34A00000u}, // tiny, -denormal, 3 2^-25, 5 2^-25
    {0x3E800000u, 0x3F000000u, 0x3F400000u, 0x3F800000u}, {0x3DCCCCCDu, 0x3E99999Au, 0x3F333333u, 0x3F666666u},
    {0x42F6E979u, 0xC2F6E979u, 0x461C4000u, 0x49742400u}, {0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u, 0x007FFFFFu},
    {0x3AAAAAABu, 0x3B000000u, 0x3B001000u, 0x3B003000u}, {0x7F800001u, 0x3FFFF000u, 0x3FFFE000u, 0x3FFFEFFFu},
    {0x40490FDBu, 0xC0490FDBu, 0x3EAAAAABu, 0x3F2AAAABu}, {0x41200000u, 0x42C80000u, 0x447A0000u, 0x461C3C00u},
    {0x38000000u, 0x37FFFFFFu, 0x387FFFFFu, 0x38801000u}, {0x3F800000u, 0x00000000u, 0x3F800000u, 0x00000000u},
};

void halfEdgeFragment(const bx_runtime*, bx_fragment_invocation* inv)
{
    const int index = static_cast<int>(inv->position[0]) + 4 * static_cast<int>(inv->position[1]);
    std::memcpy(inv->colors[0], HalfEdgeBits[index & 15], 4 * sizeof(float));
}

void discardFragment(const bx_runtime* rt, bx_fragment_invocation* inv)
{
    if (inv->position[0] < 8.0f)
        rt->discard();
    inv->colors[0][0] = 1;
    inv->colors[0][3] = 1;
}

const char* Declarations = R"(
struct V { float4 position [[position]]; float4 value; };
struct A { float4 position [[attribute(0)]]; float4 value [[attribute(1)]]; };
vertex V passVertex(uint id [[vertex_id]], const device V* vertices [[buffer(0)]]);
vertex V fetchVertex(A in [[stage_in]]);
fragment float4 colorFragment(V in [[stage_in]]);
fragment float4 textureFragment(V in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]);
fragment float4 compareFragment(V in [[stage_in]], depth2d<float> t [[texture(0)]], sampler s [[sampler(0)]]);
fragment float4 derivativeFragment(V in [[stage_in]]);
fragment float4 discardFragment(V in [[stage_in]]);
fragment float4 edgeColourFragment(V in [[stage_in]]);
fragment float4 halfEdgeFragment(V in [[stage_in]]);
fragment float4 nestedFragment(V in [[stage_in]], texture2d<float> a [[texture(0)]], sampler sa [[sampler(0)]],
                               texture2d<float> b [[texture(1)]], sampler sb [[sampler(1)]]);
fragment float4 divergentFragment(V in [[stage_in]]);
fragment float4 varyingFragment(V in [[stage_in]], texture2d<float> a [[texture(0)]], sampler sa [[sampler(0)]],
                                texture2d<float> b [[texture(1)]], sampler sb [[sampler(1)]]);
fragment float4 mixedFragment(V in [[stage_in]], texture2d<float> a [[texture(0)]], sampler sa [[sampler(0)]],
                              texture2d<float> b [[texture(1)]], sampler sb [[sampler(1)]]);
fragment float4 shiftedFragment(V in [[stage_in]]);
fragment float4 sampledFragment(V in [[stage_in]], texture2d<float> a [[texture(0)]], sampler sa [[sampler(0)]],
                                texture2d<float> b [[texture(1)]], sampler sb [[sampler(1)]]);
fragment float4 chainedFragment(V in [[stage_in]], texture2d<float> a [[texture(0)]], sampler sa [[sampler(0)]],
                                texture2d<float> b [[texture(1)]], sampler sb [[sampler(1)]]);
)";

class MetalStandInRasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mtl::standin::reset();
        mtl::standin::setCallLogEnabled(false);
        device = mtl::createSystemDefaultDevice();
        queue = device->newCommandQueue();
        std::string error;
        library = mtl::standin::newLibraryWithEntries(
            Declarations,
            {{"passVertex", reinterpret_cast<void*>(&passVertex)},
             {"fetchVertex", reinterpret_cast<void*>(&fetchVertex)},
             {"colorFragment", reinterpret_cast<void*>(&colorFragment)},
             {"textureFragment", reinterpret_cast<void*>(&textureFragment)},
             {"compareFragment", reinterpret_cast<void*>(&compareFragment)},
             {"derivativeFragment", reinterpret_cast<void*>(&derivativeFragment)},
             {"discardFragment", reinterpret_cast<void*>(&discardFragment)},
             {"edgeColourFragment", reinterpret_cast<void*>(&edgeColourFragment)},
             {"halfEdgeFragment", reinterpret_cast<void*>(&halfEdgeFragment)},
             {"chainedFragment", reinterpret_cast<void*>(&chainedFragment)},
             {"nestedFragment", reinterpret_cast<void*>(&nestedFragment)},
             {"divergentFragment", reinterpret_cast<void*>(&divergentFragment)},
             {"varyingFragment", reinterpret_cast<void*>(&varyingFragment)},
             {"mixedFragment", reinterpret_cast<void*>(&mixedFragment)},
             {"shiftedFragment", reinterpret_cast<void*>(&shiftedFragment)},
             {"sampledFragment", reinterpret_cast<void*>(&sampledFragment)}},
            &error);
        ASSERT_NE(library, nullptr) << error;
    }
    void TearDown() override { mtl::standin::reset(); }

    std::shared_ptr<mtl::Texture> texture(mtl::PixelFormat format, uint32_t width, uint32_t height,
                                          uint32_t samples = 1, uint32_t levels = 1)
    {
        mtl::TextureDescriptor d;
        d.textureType = samples > 1 ? mtl::TextureType::Type2DMultisample : mtl::TextureType::Type2D;
        d.pixelFormat = format;
        d.width = width;
        d.height = height;
        d.sampleCount = samples;
        d.mipmapLevelCount = levels;
        d.usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
        return device->newTexture(d);
    }

    // Levels of one colour each: red rising, green falling with the level, opaque.
    static unsigned solidLevels(uint32_t level, size_t i)
    {
        const unsigned channel[4] = {40 * level, 255 - 40 * level, 0, 255};
        return channel[i % 4];
    }

    // A 32 x 32 RGBA8 texture of six levels, texel bytes as `byte(level, index)` gives them.
    template <typename Byte>
    std::shared_ptr<mtl::Texture> mipChain(Byte byte)
    {
        auto mipped = texture(mtl::PixelFormat::RGBA8Unorm, 32, 32, 1, 6);
        for (uint32_t level = 0; level < 6; ++level) {
            const uint32_t side = 32 >> level;
            std::vector<uint8_t> texels(side * side * 4);
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = static_cast<uint8_t>(byte(level, i));
            EXPECT_TRUE(
                mipped->replaceRegion({{0, 0, 0}, {side, side, 1}}, level, 0, texels.data(), side * 4, texels.size()));
        }
        return mipped;
    }

    template <typename T>
    std::vector<T> read(const std::shared_ptr<mtl::Texture>& t, uint32_t level = 0)
    {
        const uint32_t w = std::max(1u, t->width() >> level), h = std::max(1u, t->height() >> level);
        const size_t pixel = mtl::bytesPerPixel(t->pixelFormat());
        std::vector<T> out(pixel * w * h / sizeof(T));
        EXPECT_TRUE(t->getBytes(out.data(), pixel * w, pixel * w * h, {{0, 0, 0}, {w, h, 1}}, level, 0));
        return out;
    }

    // A 4 x 4 target of the format after one quad of the fragment function, through the
    // scalar road, then the vector one.
    template <typename T>
    std::array<std::vector<T>, 2> throughBothRoads(const char* fragment, mtl::PixelFormat format)
    {
        auto pipe = pipeline("passVertex", fragment, format);
        std::array<std::vector<T>, 2> images;
        for (int vectorised = 0; vectorised < 2; ++vectorised) {
            mtl::standin::setRasterVectorised(vectorised != 0);
            auto target = texture(format, 4, 4);
            run({target}, {{pipe, quad(0, 0, 4, 4, 4)}});
            images[vectorised] = read<T>(target);
        }
        mtl::standin::setRasterVectorised(true);
        return images;
    }

    std::shared_ptr<mtl::RenderPipelineState> pipeline(const char* vertex, const char* fragment,
                                                       mtl::PixelFormat color, bool blend = false,
                                                       mtl::PixelFormat depth = mtl::PixelFormat::Invalid,
                                                       uint32_t samples = 1,
                                                       const mtl::VertexDescriptor* vertexDescriptor = nullptr)
    {
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = library->newFunction(vertex);
        d.fragmentFunction = fragment != nullptr ? library->newFunction(fragment) : nullptr;
        d.colorAttachments[0].pixelFormat = color;
        d.colorAttachments[0].blendingEnabled = blend;
        d.colorAttachments[0].destinationRGBBlendFactor = blend ? mtl::BlendFactor::One : mtl::BlendFactor::Zero;
        d.colorAttachments[0].destinationAlphaBlendFactor = blend ? mtl::BlendFactor::One : mtl::BlendFactor::Zero;
        d.depthAttachmentPixelFormat = depth;
        d.sampleCount = samples;
        d.vertexDescriptor = vertexDescriptor;
        std::string error;
        auto state = device->newRenderPipelineState(d, nullptr, &error);
        EXPECT_NE(state, nullptr) << error;
        return state;
    }

    // Window coordinates of a target of side `size` to clip space (w = 1).
    static TestVertex at(float x, float y, float size, float z = 0.5f, float value = 1.0f)
    {
        return {{x / size * 2 - 1, 1 - y / size * 2, z, 1}, {value, value, value, value}};
    }

    struct Pass
    {
        std::shared_ptr<mtl::Texture> color;
        std::shared_ptr<mtl::Texture> depth;
        mtl::LoadAction colorLoad = mtl::LoadAction::Clear;
        mtl::LoadAction depthLoad = mtl::LoadAction::Clear;
        std::shared_ptr<mtl::Texture> resolve;
    };
    struct Draw
    {
        std::shared_ptr<mtl::RenderPipelineState> pipeline;
        std::vector<TestVertex> vertices;
        mtl::PrimitiveType type = mtl::PrimitiveType::Triangle;
        mtl::CullMode cull = mtl::CullMode::None;
        std::shared_ptr<mtl::Texture> texture;
        std::shared_ptr<mtl::SamplerState> sampler;
        std::shared_ptr<mtl::Texture> texture1;
        std::shared_ptr<mtl::SamplerState> sampler1;
        std::shared_ptr<mtl::DepthStencilState> depthState;
        bool skipVertices = false;
        uint32_t instances = 1;
        std::optional<mtl::Viewport> viewport;
    };

    std::shared_ptr<mtl::CommandBuffer> run(const Pass& p, const std::vector<Draw>& draws)
    {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = p.color;
        pass.colorAttachments[0].loadAction = p.colorLoad;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        if (p.resolve != nullptr) {
            pass.colorAttachments[0].storeAction = mtl::StoreAction::MultisampleResolve;
            pass.colorAttachments[0].resolveTexture = p.resolve;
        }
        pass.depthAttachment.texture = p.depth;
        pass.depthAttachment.loadAction = p.depthLoad;
        pass.depthAttachment.storeAction = mtl::StoreAction::Store;
        auto commands = queue->commandBuffer();
        auto encoder = commands->renderCommandEncoder(pass);
        for (const Draw& d : draws) {
            encoder->setRenderPipelineState(d.pipeline);
            if (!d.skipVertices)
                encoder->setVertexBytes(d.vertices.data(), d.vertices.size() * sizeof(TestVertex), 0);
            encoder->setCullMode(d.cull);
            encoder->setFragmentTexture(d.texture, 0);
            encoder->setFragmentSamplerState(d.sampler, 0);
            if (d.texture1 != nullptr) {
                encoder->setFragmentTexture(d.texture1, 1);
                encoder->setFragmentSamplerState(d.sampler1, 1);
            }
            encoder->setDepthStencilState(d.depthState);
            if (d.viewport.has_value())
                encoder->setViewport(*d.viewport);
            encoder->drawPrimitives(d.type, 0, static_cast<uint32_t>(d.vertices.size()), d.instances, 0);
        }
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        return commands;
    }

    std::vector<TestVertex> quad(float x0, float y0, float x1, float y1, float size, float z = 0.5f,
                                 float value = 1.0f)
    {
        return {at(x0, y0, size, z, value), at(x1, y0, size, z, value), at(x1, y1, size, z, value),
                at(x0, y0, size, z, value), at(x1, y1, size, z, value), at(x0, y1, size, z, value)};
    }

    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
    std::shared_ptr<mtl::Library> library;
};

// Runs follow each other with no pause, so a worker still leaving one run meets the next: every
// job of a run must have run once, and before the run returns.
TEST(MetalStandInWorkerPoolTest, BackToBackRunsRunEveryJobOnceBeforeReturning)
{
    mtl::software::WorkerPool& pool = mtl::software::WorkerPool::instance();
    pool.setThreadCount(6);
    std::mt19937 random(5);
    for (int run = 0; run < 2000; ++run) {
        const size_t count = 1 + random() % (run % 7 == 0 ? 200 : 9);
        auto counts = std::make_unique<std::atomic<int>[]>(count);
        for (size_t i = 0; i < count; ++i)
            counts[i].store(0);
        pool.run(count, [&](size_t index) {
            ASSERT_LT(index, count);
            counts[index].fetch_add(1);
        });
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(counts[i].load(), 1) << "run " << run << ", job " << i << " of " << count;
    }
    pool.setThreadCount(0);
}

// Thread counts changed one right after another, the new threads perhaps not yet started,
// with runs between: every change returns, and every run runs each job once.
TEST(MetalStandInWorkerPoolTest, ThreadCountsChangedBackToBackLeaveAPoolThatRuns)
{
    mtl::software::WorkerPool& pool = mtl::software::WorkerPool::instance();
    const unsigned counts[] = {6, 2, 2, 16, 1, 5, 3, 0};
    for (int round = 0; round < 40; ++round)
        for (unsigned count : counts) {
            pool.setThreadCount(count);
            if (round % 2 == 0)
                continue;
            std::atomic<int> ran[40] = {};
            pool.run(40, [&](size_t index) { ran[index].fetch_add(1); });
            for (size_t i = 0; i < 40; ++i)
                ASSERT_EQ(ran[i].load(), 1) << "threads " << count << ", job " << i;
        }
    pool.setThreadCount(0);
}

// The reference: a pixel is covered when its centre lies inside every edge, or on an edge
// that is a top or a left edge (clockwise on screen, y down).
bool referenceCovers(const double (*v)[2], double px, double py)
{
    double area = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
    int order[3] = {0, 1, 2};
    if (area < 0)
        std::swap(order[1], order[2]);
    for (int k = 0; k < 3; ++k) {
        const double* a = v[order[k]];
        const double* b = v[order[(k + 1) % 3]];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double e = dx * (py - a[1]) - dy * (px - a[0]);
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        if (e < 0 || (e == 0 && !topLeft))
            return false;
    }
    return true;
}

TEST_F(MetalStandInRasterTest, TrianglesCoverExactlyThePixelsTheTopLeftRuleGivesAndSharedEdgesOnce)
{
    const std::vector<std::vector<std::array<double, 2>>> triangles = {
        {{{3.5, 2.5}, {60.25, 20.5}, {17.5, 61.75}}},  // clockwise, vertices on centres
        {{{10.5, 10.5}, {10.5, 50.5}, {50.5, 10.5}}},  // counter-clockwise with a top and a left edge
        {{{0, 0}, {64, 0}, {0, 64}}},                 // edges through pixel corners
        {{{33.125, 5.5}, {40.5, 40.5}, {5.5, 40.5}}},  // a bottom edge on centres
        {{{0.3, 63.7}, {63.9, 0.2}, {1.1, 63.9}}},     // a sliver across the target: a quad or two a row
        {{{-20.5, 30.25}, {90.75, 10.5}, {30.5, 80.25}}}, // corners off the target
    };
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm);
    // The rasteriser's vector and scalar paths, on a target of whole quads and on one whose last
    // column and row leave half quads.
    const struct
    {
        int side;
        bool vectorised;
    } targets[] = {{64, true}, {64, false}, {61, true}, {61, false}};
    for (const auto& target : targets) {
        SCOPED_TRACE(std::to_string(target.side) + (target.vectorised ? " vectorised" : " scalar"));
        mtl::standin::setRasterVectorised(target.vectorised);
        const int side = target.side;
        for (const auto& t : triangles) {
            auto image = texture(mtl::PixelFormat::R8Unorm, uint32_t(side), uint32_t(side));
            std::vector<TestVertex> v;
            double ref[3][2];
            for (int i = 0; i < 3; ++i) {
                v.push_back(at(static_cast<float>(t[i][0]), static_cast<float>(t[i][1]), float(side)));
                ref[i][0] = t[i][0];
                ref[i][1] = t[i][1];
            }
            ASSERT_EQ(run({image}, {{pipe, v}})->status(), mtl::CommandBufferStatus::Completed);
            const std::vector<uint8_t> pixels = read<uint8_t>(image);
            int mismatches = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    mismatches += (pixels[y * side + x] == 255) != referenceCovers(ref, x + 0.5, y + 0.5) ? 1 : 0;
            EXPECT_EQ(mismatches, 0) << "triangle " << t[0][0] << "," << t[0][1];
        }
    }
    mtl::standin::setRasterVectorised(true);

    // A fan of triangles around a centre on a pixel centre, added up: every pixel once.
    auto additive = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm, true);
    auto target = texture(mtl::PixelFormat::R8Unorm, 64, 64);
    std::vector<TestVertex> fan;
    const float c = 32.5f, value = 100.0f / 255.0f;
    const float ring[][2] = {{2.5f, 2.5f}, {40.5f, 1.0f}, {62.0f, 20.5f}, {60.5f, 60.5f}, {20.25f, 62.5f}, {1.5f, 30.5f}};
    for (int i = 0; i < 6; ++i) {
        fan.push_back(at(c, c, 64, 0.5f, value));
        fan.push_back(at(ring[i][0], ring[i][1], 64, 0.5f, value));
        fan.push_back(at(ring[(i + 1) % 6][0], ring[(i + 1) % 6][1], 64, 0.5f, value));
    }
    ASSERT_EQ(run({target}, {{additive, fan}})->status(), mtl::CommandBufferStatus::Completed);
    int doubled = 0, single = 0;
    for (uint8_t p : read<uint8_t>(target)) {
        doubled += p > 100 ? 1 : 0;
        single += p == 100 ? 1 : 0;
    }
    EXPECT_EQ(doubled, 0);
    EXPECT_GT(single, 2000);
}

TEST_F(MetalStandInRasterTest, ClockwiseTrianglesAreFrontFacesAndCullingKeepsTheOthers)
{
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm);
    const std::vector<TestVertex> clockwise = {at(0, 16, 16), at(8, 0, 16), at(16, 16, 16)};
    const std::vector<TestVertex> counter = {at(0, 16, 16), at(16, 16, 16), at(8, 0, 16)};
    struct Case
    {
        const std::vector<TestVertex>* vertices;
        mtl::CullMode cull;
        bool drawn;
    };
    const Case cases[] = {{&clockwise, mtl::CullMode::Back, true},   {&clockwise, mtl::CullMode::Front, false},
                          {&counter, mtl::CullMode::Back, false},    {&counter, mtl::CullMode::Front, true},
                          {&counter, mtl::CullMode::None, true}};
    for (const Case& c : cases) {
        auto target = texture(mtl::PixelFormat::R8Unorm, 16, 16);
        Draw d{pipe, *c.vertices};
        d.cull = c.cull;
        run({target}, {d});
        EXPECT_EQ(read<uint8_t>(target)[12 * 16 + 8], c.drawn ? 255 : 0) << static_cast<int>(c.cull);
    }
}

TEST_F(MetalStandInRasterTest, TexturedQuadsReproduceTheirTexelsAndHalfSizeQuadsSampleLevelOne)
{
    std::mt19937 random(7);
    auto image = texture(mtl::PixelFormat::RGBA8Unorm, 16, 16);
    std::vector<uint8_t> texels(16 * 16 * 4);
    for (uint8_t& b : texels)
        b = static_cast<uint8_t>(random());
    ASSERT_TRUE(image->replaceRegion({{0, 0, 0}, {16, 16, 1}}, 0, 0, texels.data(), 64, texels.size()));
    mtl::SamplerDescriptor nearest;
    auto pipe = pipeline("passVertex", "textureFragment", mtl::PixelFormat::RGBA8Unorm);
    // The varying carries the texture coordinate: (0, 0) at the top left, (1, 1) bottom right.
    auto uvQuad = [&](float size, float extent) {
        std::vector<TestVertex> v = quad(0, 0, extent, extent, size);
        const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 6; ++i) {
            v[i].value[0] = uv[i][0];
            v[i].value[1] = uv[i][1];
        }
        return v;
    };
    auto target = texture(mtl::PixelFormat::RGBA8Unorm, 16, 16);
    Draw d{pipe, uvQuad(16, 16)};
    d.texture = image;
    d.sampler = device->newSamplerState(nearest);
    ASSERT_EQ(run({target}, {d})->status(), mtl::CommandBufferStatus::Completed);
    EXPECT_EQ(read<uint8_t>(target), texels);

    // Levels of different solid colours: a quad of the texture's size reads level 0, one of
    // half its size level 1, with linear filters between levels.
    auto mipped = mipChain(solidLevels);
    mtl::SamplerDescriptor trilinear;
    trilinear.minFilter = trilinear.magFilter = mtl::SamplerMinMagFilter::Linear;
    trilinear.mipFilter = mtl::SamplerMipFilter::Linear;
    for (uint32_t extent : {32u, 16u, 8u}) {
        auto t = texture(mtl::PixelFormat::RGBA8Unorm, 32, 32);
        Draw m{pipe, uvQuad(32, static_cast<float>(extent))};
        m.texture = mipped;
        m.sampler = device->newSamplerState(trilinear);
        run({t}, {m});
        const uint32_t level = extent == 32 ? 0 : extent == 16 ? 1 : 2;
        const std::vector<uint8_t> pixels = read<uint8_t>(t);
        EXPECT_EQ(pixels[(3 * 32 + 3) * 4], 40 * level) << extent;
        EXPECT_EQ(pixels[(3 * 32 + 3) * 4 + 1], 255 - 40 * level) << extent;
    }
}

TEST_F(MetalStandInRasterTest, SamplersFilterAndAddressAsTheirDescriptorsSay)
{
    // A 4 x 1 strip read at one pixel per draw through a 1 x 1 target.
    auto strip = texture(mtl::PixelFormat::R8Unorm, 4, 1);
    const uint8_t values[4] = {0, 100, 200, 40};
    ASSERT_TRUE(strip->replaceRegion({{0, 0, 0}, {4, 1, 1}}, 0, 0, values, 4, 4));
    auto pipe = pipeline("passVertex", "textureFragment", mtl::PixelFormat::R8Unorm);
    struct Case
    {
        float u;
        mtl::SamplerAddressMode mode;
        mtl::SamplerMinMagFilter filter;
        int expected;
    };
    const Case cases[] = {
        {0.375f, mtl::SamplerAddressMode::ClampToEdge, mtl::SamplerMinMagFilter::Nearest, 100},
        {0.5f, mtl::SamplerAddressMode::ClampToEdge, mtl::SamplerMinMagFilter::Linear, 150},
        {1.125f, mtl::SamplerAddressMode::ClampToEdge, mtl::SamplerMinMagFilter::Nearest, 40},
        {1.125f, mtl::SamplerAddressMode::Repeat, mtl::SamplerMinMagFilter::Nearest, 0},
        {1.375f, mtl::SamplerAddressMode::MirrorRepeat, mtl::SamplerMinMagFilter::Nearest, 200},
        {-0.125f, mtl::SamplerAddressMode::MirrorClampToEdge, mtl::SamplerMinMagFilter::Nearest, 0},
        {-0.375f, mtl::SamplerAddressMode::MirrorClampToEdge, mtl::SamplerMinMagFilter::Nearest, 100},
        {-2.0f, mtl::SamplerAddressMode::MirrorClampToEdge, mtl::SamplerMinMagFilter::Nearest, 40},
        {0.0f, mtl::SamplerAddressMode::Repeat, mtl::SamplerMinMagFilter::Linear, 20},
    };
    for (const Case& c : cases) {
        mtl::SamplerDescriptor s;
        s.minFilter = s.magFilter = c.filter;
        s.sAddressMode = c.mode;
        auto target = texture(mtl::PixelFormat::R8Unorm, 2, 2);
        std::vector<TestVertex> v = quad(0, 0, 2, 2, 2);
        for (TestVertex& t : v)
            t.value[0] = c.u, t.value[1] = 0.5f;
        Draw d{pipe, v};
        d.texture = strip;
        d.sampler = device->newSamplerState(s);
        run({target}, {d});
        EXPECT_EQ(read<uint8_t>(target)[0], c.expected) << c.u << " mode " << static_cast<int>(c.mode);
    }
}

TEST_F(MetalStandInRasterTest, LinearSamplesOfEveryFilteredFormatBlendItsChannels)
{
    // Two texels read a quarter of the way from the second: each channel 0.25 a + 0.75 b, the
    // channels a format lacks 0 and its alpha 1.
    const auto half = [](uint16_t h) { return std::vector<uint8_t>{uint8_t(h & 0xFF), uint8_t(h >> 8)}; };
    const auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> out(values.size() * 4);
        std::memcpy(out.data(), values.begin(), out.size());
        return out;
    };
    const auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        mtl::PixelFormat format;
        std::vector<uint8_t> texels; // both texels' bytes
        float expected[4];
    };
    const std::vector<uint8_t> halfs0 = join(join(half(0x3400), half(0x3800)), join(half(0x3A00), half(0x3C00)));
    const std::vector<uint8_t> halfs1 = join(join(half(0x3C00), half(0x0000)), join(half(0x3800), half(0x3400)));
    const Case cases[] = {
        {mtl::PixelFormat::RGBA8Unorm, {0, 51, 102, 255, 255, 153, 204, 51}, {0.75f, 0.5f, 0.7f, 0.4f}},
        {mtl::PixelFormat::BGRA8Unorm, {0, 51, 102, 255, 255, 153, 204, 51}, {0.7f, 0.5f, 0.75f, 0.4f}},
        {mtl::PixelFormat::RGBA16Float, join(halfs0, halfs1), {0.8125f, 0.125f, 0.5625f, 0.4375f}},
        {mtl::PixelFormat::R16Float, join(half(0x3400), half(0x3C00)), {0.8125f, 0, 0, 1}},
        {mtl::PixelFormat::RG16Float, join(join(half(0x3400), half(0x3800)), join(half(0x3C00), half(0x0000))),
         {0.8125f, 0.125f, 0, 1}},
        {mtl::PixelFormat::R32Float, floats({0.25f, 1.0f}), {0.8125f, 0, 0, 1}},
        {mtl::PixelFormat::Depth32Float, floats({0.25f, 1.0f}), {0.8125f, 0, 0, 1}},
        {mtl::PixelFormat::RG32Float, floats({0.25f, 0.5f, 1.0f, 0.0f}), {0.8125f, 0.125f, 0, 1}},
        {mtl::PixelFormat::RGBA32Float, floats({0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.0f, 0.5f, 0.25f}),
         {0.8125f, 0.125f, 0.5625f, 0.4375f}},
    };
    auto pipe = pipeline("passVertex", "textureFragment", mtl::PixelFormat::RGBA32Float);
    mtl::SamplerDescriptor s;
    s.minFilter = s.magFilter = mtl::SamplerMinMagFilter::Linear;
    for (const Case& c : cases) {
        auto image = texture(c.format, 2, 1);
        ASSERT_TRUE(image->replaceRegion({{0, 0, 0}, {2, 1, 1}}, 0, 0, c.texels.data(), c.texels.size(), c.texels.size()))
            << static_cast<int>(c.format);
        auto target = texture(mtl::PixelFormat::RGBA32Float, 2, 2);
        std::vector<TestVertex> v = quad(0, 0, 2, 2, 2);
        for (TestVertex& t : v)
            t.value[0] = 0.625f, t.value[1] = 0.5f;
        Draw d{pipe, v};
        d.texture = image;
        d.sampler = device->newSamplerState(s);
        run({target}, {d});
        const std::vector<float> pixels = read<float>(target);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(pixels[k], c.expected[k], 1e-6f) << static_cast<int>(c.format) << " channel " << k;
    }
}

TEST_F(MetalStandInRasterTest, DepthOrdersQuadsInEitherOrderAndALoadedDepthMasksALaterPass)
{
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm, false,
                         mtl::PixelFormat::Depth32Float);
    mtl::DepthStencilDescriptor less;
    less.depthCompareFunction = mtl::CompareFunction::Less;
    less.depthWriteEnabled = true;
    auto state = device->newDepthStencilState(less);
    Draw nearQuad{pipe, quad(2, 2, 20, 20, 32, 0.25f, 0.4f)};
    Draw farQuad{pipe, quad(10, 10, 30, 30, 32, 0.75f, 0.8f)};
    nearQuad.depthState = farQuad.depthState = state;
    std::vector<uint8_t> images[2];
    std::shared_ptr<mtl::Texture> depth;
    for (int order = 0; order < 2; ++order) {
        auto color = texture(mtl::PixelFormat::R8Unorm, 32, 32);
        depth = texture(mtl::PixelFormat::Depth32Float, 32, 32);
        run({color, depth}, order == 0 ? std::vector<Draw>{nearQuad, farQuad} : std::vector<Draw>{farQuad, nearQuad});
        images[order] = read<uint8_t>(color);
    }
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0][15 * 32 + 15], 102); // the near quad over the far one
    EXPECT_EQ(images[0][25 * 32 + 25], 204);

    // A second pass loads the depth and draws between the two: only where the far quad was.
    auto color = texture(mtl::PixelFormat::R8Unorm, 32, 32);
    Draw middle{pipe, quad(0, 0, 32, 32, 32, 0.5f, 1.0f)};
    middle.depthState = state;
    Pass second{color, depth};
    second.depthLoad = mtl::LoadAction::Load;
    run(second, {middle});
    const std::vector<uint8_t> masked = read<uint8_t>(color);
    EXPECT_EQ(masked[15 * 32 + 15], 0);
    EXPECT_EQ(masked[25 * 32 + 25], 255);
    EXPECT_EQ(masked[0], 255);
}

TEST_F(MetalStandInRasterTest, ShadowCompareGivesZeroAndOneOnEitherSideOfTheDepth)
{
    auto shadow = texture(mtl::PixelFormat::Depth32Float, 8, 8);
    std::vector<float> depths(64, 0.5f);
    ASSERT_TRUE(shadow->replaceRegion({{0, 0, 0}, {8, 8, 1}}, 0, 0, depths.data(), 32, 256));
    mtl::SamplerDescriptor s;
    s.minFilter = s.magFilter = mtl::SamplerMinMagFilter::Linear;
    s.compareFunction = mtl::CompareFunction::LessEqual;
    auto pipe = pipeline("passVertex", "compareFragment", mtl::PixelFormat::R8Unorm);
    for (float reference : {0.25f, 0.5f, 0.75f}) {
        auto target = texture(mtl::PixelFormat::R8Unorm, 4, 4);
        std::vector<TestVertex> v = quad(0, 0, 4, 4, 4);
        for (TestVertex& t : v)
            t.value[0] = 0.5f, t.value[1] = 0.5f, t.value[2] = reference;
        Draw d{pipe, v};
        d.texture = shadow;
        d.sampler = device->newSamplerState(s);
        run({target}, {d});
        EXPECT_EQ(read<uint8_t>(target)[5], reference <= 0.5f ? 255 : 0) << reference;
    }
}

TEST_F(MetalStandInRasterTest, QuadsGiveDerivativesAndDiscardedFragmentsWriteNothing)
{
    auto pipe = pipeline("passVertex", "derivativeFragment", mtl::PixelFormat::RGBA32Float);
    auto target = texture(mtl::PixelFormat::RGBA32Float, 16, 16);
    // The varying runs 0 to 1 over x and 0 to 2 over y: steps of 1/16 and 2/16 a pixel.
    std::vector<TestVertex> v = quad(0, 0, 16, 16, 16);
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 2}, {0, 0}, {1, 2}, {0, 2}};
    for (int i = 0; i < 6; ++i)
        v[i].value[0] = uv[i][0], v[i].value[1] = uv[i][1];
    run({target}, {{pipe, v}});
    const std::vector<float> pixels = read<float>(target);
    for (size_t p : {size_t{0}, size_t{17}, size_t{255}}) {
        EXPECT_NEAR(pixels[p * 4], 1.0f / 16, 1e-5f);
        EXPECT_NEAR(pixels[p * 4 + 1], 2.0f / 16, 1e-5f);
        EXPECT_NEAR(pixels[p * 4 + 2], 0.0f, 1e-5f);
        EXPECT_NEAR(pixels[p * 4 + 3], 0.0f, 1e-5f);
    }

    auto discard = pipeline("passVertex", "discardFragment", mtl::PixelFormat::R8Unorm);
    auto mask = texture(mtl::PixelFormat::R8Unorm, 16, 16);
    run({mask}, {{discard, quad(0, 0, 16, 16, 16)}});
    const std::vector<uint8_t> kept = read<uint8_t>(mask);
    EXPECT_EQ(kept[3 * 16 + 7], 0);
    EXPECT_EQ(kept[3 * 16 + 8], 255);
}

// Every lane of a quad runs its own code to the end: a lane that meets a derivative it does
// not know yet must not blank the reads of the lanes after it, or values that depend on those
// reads change from run to run and the quad never settles (the terrain's layers, whose normal
// sample feeds the environment lookup, drew black so).
TEST_F(MetalStandInRasterTest, ReadsThatFeedLaterDerivativesSettleInEveryLaneOfTheQuad)
{
    auto ones = texture(mtl::PixelFormat::RGBA8Unorm, 4, 4);
    const std::vector<uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(ones->replaceRegion({{0, 0, 0}, {4, 4, 1}}, 0, 0, white.data(), 16, white.size()));
    auto mipped = mipChain(solidLevels);
    mtl::SamplerDescriptor trilinear;
    trilinear.minFilter = trilinear.magFilter = mtl::SamplerMinMagFilter::Linear;
    trilinear.mipFilter = mtl::SamplerMipFilter::Linear;
    // Texture coordinates 0 to 1 over 16 pixels of 32 texels: level 1 everywhere.
    std::vector<TestVertex> v = quad(0, 0, 16, 16, 16);
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i)
        v[i].value[0] = uv[i][0], v[i].value[1] = uv[i][1];
    Draw d{pipeline("passVertex", "chainedFragment", mtl::PixelFormat::RGBA32Float), v};
    d.texture = ones;
    d.sampler = device->newSamplerState(mtl::SamplerDescriptor{});
    d.texture1 = mipped;
    d.sampler1 = device->newSamplerState(trilinear);
    auto target = texture(mtl::PixelFormat::RGBA32Float, 16, 16);
    ASSERT_EQ(run({target}, {d})->status(), mtl::CommandBufferStatus::Completed);
    const std::vector<float> pixels = read<float>(target);
    size_t wrong = 0;
    for (size_t p = 0; p < 16 * 16; ++p) {
        const bool right = std::fabs(pixels[p * 4] - 40.0f / 255) < 1e-4f &&
                           std::fabs(pixels[p * 4 + 1] - 215.0f / 255) < 1e-4f &&
                           std::fabs(pixels[p * 4 + 2] - 40.0f / 255) < 1e-4f;
        wrong += right ? 0 : 1;
        if (!right && wrong <= 3)
            ADD_FAILURE() << "pixel " << p << ": " << pixels[p * 4] << " " << pixels[p * 4 + 1] << " "
                          << pixels[p * 4 + 2];
    }
    EXPECT_EQ(wrong, 0u);
}

// A quad's four invocations in lock-step give the bits of the quad replayed until its
// derivatives settle, and run once each where they meet the same derivatives; lanes on
// different roads, or whose values lie in other runs of their varyings, or that difference
// what helper lanes read, still draw what replay draws. Derivatives of the varyings as they
// came need no lock-step at all.
TEST_F(MetalStandInRasterTest, LockStepQuadsRunEachLaneOnceAndGiveTheBitsOfReplayedQuads)
{
    auto mipped = mipChain([](uint32_t level, size_t i) { return 37 * level + 11 * i; });
    mtl::SamplerDescriptor trilinear;
    trilinear.minFilter = trilinear.magFilter = mtl::SamplerMinMagFilter::Linear;
    trilinear.mipFilter = mtl::SamplerMipFilter::Linear;
    trilinear.sAddressMode = trilinear.tAddressMode = mtl::SamplerAddressMode::Repeat;
    // A slanted triangle leaves partial quads along its edges; the varying runs unevenly.
    std::vector<TestVertex> v = {at(0.5f, 1.0f, 16), at(16.0f, 3.5f, 16), at(2.0f, 16.0f, 16)};
    const float uv[3][2] = {{0.1f, 0.0f}, {2.7f, 0.4f}, {0.3f, 1.9f}};
    for (int i = 0; i < 3; ++i)
        v[i].value[0] = uv[i][0], v[i].value[1] = uv[i][1];
    // Over the full target, 64 quads: lanes run once each, and the first lane of the first quad
    // once more where it runs on its own until it meets a derivative the varyings do not give.
    // Replay takes a run more per level of the chain.
    const struct
    {
        const char* fragment;
        bool fullScreen;
        unsigned lockStepRuns;   // over the full target; 0: lanes on different roads
        unsigned replayRunsAtLeast;
    } cases[] = {{"nestedFragment", false, 0, 0},     {"nestedFragment", true, 257, 4 * 256},
                 {"divergentFragment", false, 0, 0},  {"divergentFragment", true, 0, 0},
                 {"varyingFragment", false, 0, 0},    {"varyingFragment", true, 256, 2 * 256},
                 {"mixedFragment", false, 0, 0},      {"mixedFragment", true, 257, 3 * 256},
                 {"shiftedFragment", false, 0, 0},    {"shiftedFragment", true, 0, 0},
                 {"sampledFragment", false, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.fragment) + (k.fullScreen ? " full" : " slanted"));
        // Full: one triangle over the whole target, so that every quad is shaded once.
        const std::vector<TestVertex> full = {at(0, 0, 16), at(32, 0, 16), at(0, 32, 16)};
        Draw d{pipeline("passVertex", k.fragment, mtl::PixelFormat::RGBA32Float), k.fullScreen ? full : v};
        if (k.fullScreen)
            for (TestVertex& t : d.vertices)
                t.value[0] = t.position[0] * 1.3f, t.value[1] = t.position[1];
        d.texture = mipped;
        d.sampler = device->newSamplerState(trilinear);
        d.texture1 = mipped;
        d.sampler1 = device->newSamplerState(trilinear);
        std::vector<float> images[2];
        unsigned runs[2] = {};
        for (int lockStep = 0; lockStep < 2; ++lockStep) {
            mtl::standin::setQuadLockStep(lockStep != 0);
            auto target = texture(mtl::PixelFormat::RGBA32Float, 16, 16);
            g_quadRuns.store(0);
            ASSERT_EQ(run({target}, {d})->status(), mtl::CommandBufferStatus::Completed);
            runs[lockStep] = g_quadRuns.load();
            images[lockStep] = read<float>(target);
        }
        mtl::standin::setQuadLockStep(true);
        EXPECT_EQ(0, std::memcmp(images[0].data(), images[1].data(), images[0].size() * sizeof(float)));
        size_t written = 0;
        for (float f : images[1])
            written += f != 0.0f ? 1 : 0;
        EXPECT_GT(written, images[1].size() / 8);
        if (k.fullScreen && k.lockStepRuns != 0) {
            EXPECT_EQ(runs[1], k.lockStepRuns);
            EXPECT_GE(runs[0], k.replayRunsAtLeast);
        }
    }
}

// Helper lanes read their texels as covered ones do where a neighbour differences the reads:
// a slanted triangle's pixels, partial quads and all, match those of a triangle over the whole
// target with the same coordinates, every quad of which is whole.
TEST_F(MetalStandInRasterTest, HelperLanesReadWhatTheirNeighboursDifference)
{
    auto mipped = mipChain([](uint32_t level, size_t i) { return 53 * level + 29 * i + (i / 7) * (i / 5); });
    mtl::SamplerDescriptor trilinear;
    trilinear.minFilter = trilinear.magFilter = mtl::SamplerMinMagFilter::Linear;
    trilinear.mipFilter = mtl::SamplerMipFilter::Linear;
    trilinear.sAddressMode = trilinear.tAddressMode = mtl::SamplerAddressMode::Repeat;
    const auto coordinates = [](std::vector<TestVertex> vertices) {
        for (TestVertex& t : vertices)
            t.value[0] = 0.3f + 1.7f * t.position[0] + 0.2f * t.position[1], t.value[1] = 0.9f * t.position[1];
        return vertices;
    };
    const std::vector<TestVertex> shapes[2] = {
        coordinates({at(0.5f, 1.0f, 16), at(16.0f, 3.5f, 16), at(2.0f, 16.0f, 16)}),
        coordinates({at(0, 0, 16), at(32, 0, 16), at(0, 32, 16)})};
    std::vector<float> images[2];
    for (int k = 0; k < 2; ++k) {
        Draw d{pipeline("passVertex", "sampledFragment", mtl::PixelFormat::RGBA32Float), shapes[k]};
        d.texture = d.texture1 = mipped;
        d.sampler = d.sampler1 = device->newSamplerState(trilinear);
        auto target = texture(mtl::PixelFormat::RGBA32Float, 16, 16);
        ASSERT_EQ(run({target}, {d})->status(), mtl::CommandBufferStatus::Completed);
        images[k] = read<float>(target);
    }
    size_t compared = 0, wrong = 0;
    for (size_t p = 0; p < 16 * 16; ++p) {
        const float* slanted = &images[0][p * 4];
        if (slanted[0] == 0 && slanted[1] == 0 && slanted[2] == 0 && slanted[3] == 0)
            continue;
        ++compared;
        for (int c = 0; c < 4; ++c)
            wrong += std::fabs(slanted[c] - images[1][p * 4 + c]) > 1e-3f ? 1 : 0;
    }
    EXPECT_GT(compared, 64u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(MetalStandInRasterTest, VertexDescriptorsFeedStageInAndPrimitiveTypesDraw)
{
    mtl::VertexDescriptor vd;
    vd.attributes[0] = {mtl::VertexFormat::Float2, 0, 0};
    vd.attributes[1] = {mtl::VertexFormat::UChar4Normalized, 8, 0};
    vd.layouts[0].stride = 12;
    auto pipe = pipeline("fetchVertex", "colorFragment", mtl::PixelFormat::RGBA8Unorm, false,
                         mtl::PixelFormat::Invalid, 1, &vd);
    struct Packed
    {
        float xy[2];
        uint8_t rgba[4];
    };
    const Packed vertices[] = {{{-1, 1}, {255, 0, 0, 255}}, {{1, 1}, {255, 0, 0, 255}}, {{-1, -1}, {255, 0, 0, 255}},
                               {{1, -1}, {255, 0, 0, 255}}};
    auto buffer = device->newBuffer(sizeof(vertices), 0);
    std::memcpy(buffer->contents(), vertices, sizeof(vertices));
    auto target = texture(mtl::PixelFormat::RGBA8Unorm, 8, 8);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    auto commands = queue->commandBuffer();
    auto encoder = commands->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipe);
    encoder->setVertexBuffer(buffer, 0, 0);
    encoder->drawPrimitives(mtl::PrimitiveType::TriangleStrip, 0, 4, 1, 0);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    ASSERT_EQ(commands->status(), mtl::CommandBufferStatus::Completed) << commands->errorDescription();
    for (uint8_t b : std::vector<uint8_t>{read<uint8_t>(target)[0], read<uint8_t>(target)[63 * 4]})
        EXPECT_EQ(b, 255);

    // Lines and points: a horizontal line lights one row, a point one pixel.
    auto lines = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm);
    for (mtl::PrimitiveType type : {mtl::PrimitiveType::Line, mtl::PrimitiveType::LineStrip}) {
        auto row = texture(mtl::PixelFormat::R8Unorm, 8, 8);
        Draw d{lines, {at(0, 3.5f, 8), at(8, 3.5f, 8)}};
        d.type = type;
        run({row}, {d});
        int lit = 0;
        const std::vector<uint8_t> pixels = read<uint8_t>(row);
        for (int x = 0; x < 8; ++x)
            lit += pixels[3 * 8 + x] == 255 ? 1 : 0;
        EXPECT_EQ(lit, 8);
        EXPECT_EQ(pixels[2 * 8 + 4] + pixels[4 * 8 + 4], 0);
    }
    auto dot = texture(mtl::PixelFormat::R8Unorm, 8, 8);
    Draw p{lines, {at(5.5f, 2.5f, 8)}};
    p.type = mtl::PrimitiveType::Point;
    run({dot}, {p});
    int lit = 0;
    for (uint8_t b : read<uint8_t>(dot))
        lit += b == 255 ? 1 : 0;
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(read<uint8_t>(dot)[2 * 8 + 5], 255);
}

TEST_F(MetalStandInRasterTest, MultisampledEdgesResolveBetweenTheColours)
{
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::RGBA8Unorm, false,
                         mtl::PixelFormat::Invalid, 4);
    auto samples = texture(mtl::PixelFormat::RGBA8Unorm, 8, 8, 4);
    auto resolved = texture(mtl::PixelFormat::RGBA8Unorm, 8, 8);
    Pass p{samples};
    p.resolve = resolved;
    // A triangle whose diagonal crosses pixel centres.
    run(p, {{pipe, {at(0, 0, 8), at(8, 0, 8), at(0, 8, 8)}}});
    const std::vector<uint8_t> pixels = read<uint8_t>(resolved);
    EXPECT_EQ(pixels[(1 * 8 + 1) * 4], 255);
    EXPECT_EQ(pixels[(6 * 8 + 6) * 4], 0);
    const int edge = pixels[(3 * 8 + 4) * 4];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST_F(MetalStandInRasterTest, DrawsWithoutABufferOrTextureFailTheirCommandBuffer)
{
    auto pipe = pipeline("passVertex", "textureFragment", mtl::PixelFormat::R8Unorm);
    auto target = texture(mtl::PixelFormat::R8Unorm, 4, 4);
    std::vector<TestVertex> white = quad(0, 0, 4, 4, 4);
    Draw noTexture{pipe, white};
    noTexture.sampler = device->newSamplerState(mtl::SamplerDescriptor());
    auto commands = run({target}, {noTexture});
    EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Error);
    EXPECT_NE(commands->errorDescription().find("texture at index 0"), std::string::npos)
        << commands->errorDescription();
    Draw noVertices{pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm), quad(0, 0, 4, 4, 4)};
    noVertices.skipVertices = true;
    commands = run({target}, {noVertices});
    EXPECT_EQ(commands->status(), mtl::CommandBufferStatus::Error);
    EXPECT_NE(commands->errorDescription().find("buffer at index 0"), std::string::npos)
        << commands->errorDescription();
}

TEST_F(MetalStandInRasterTest, TargetsOfEveryColourFormatStoreWhatTheFragmentWrote)
{
    struct Case
    {
        mtl::PixelFormat format;
        std::vector<uint8_t> bytes; // of (0.25, 0.5, 0.75, 1)
    };
    const Case cases[] = {
        {mtl::PixelFormat::R8Unorm, {64}},
        {mtl::PixelFormat::RG8Unorm, {64, 128}},
        {mtl::PixelFormat::RGBA8Unorm, {64, 128, 191, 255}},
        {mtl::PixelFormat::BGRA8Unorm, {191, 128, 64, 255}},
        {mtl::PixelFormat::RGBA8Unorm_sRGB, {137, 188, 225, 255}},
        {mtl::PixelFormat::BGRA8Unorm_sRGB, {225, 188, 137, 255}},
        {mtl::PixelFormat::R16Float, {0x00, 0x34}},
        {mtl::PixelFormat::RG16Float, {0x00, 0x34, 0x00, 0x38}},
        {mtl::PixelFormat::R32Float, {0, 0, 0x80, 0x3E}},
        {mtl::PixelFormat::RGB10A2Unorm, {0x00, 0x01, 0xF8, 0xEF}},
        {mtl::PixelFormat::B5G6R5Unorm, {0x17, 0x44}},
        {mtl::PixelFormat::ABGR4Unorm, {0xBF, 0x48}},
        {mtl::PixelFormat::A1BGR5Unorm, {0x2F, 0x44}},
        {mtl::PixelFormat::RG11B10Float, {0x40, 0x03, 0x1C, 0x74}},
    };
    for (const Case& c : cases) {
        auto pipe = pipeline("passVertex", "colorFragment", c.format);
        auto target = texture(c.format, 2, 2);
        std::vector<TestVertex> v = quad(0, 0, 2, 2, 2);
        for (TestVertex& t : v) {
            const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            std::memcpy(t.value, rgba, sizeof(rgba));
        }
        run({target}, {{pipe, v}});
        const std::vector<uint8_t> pixels = read<uint8_t>(target);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + static_cast<long>(c.bytes.size())), c.bytes)
            << static_cast<int>(c.format);
    }
}

// 8-bit targets store four channels at once on the vector road: NaN, infinities, values out
// of range and the values just either side of a rounding step give the scalar road's bytes.
TEST_F(MetalStandInRasterTest, EightBitTargetsStoreEdgeColoursAsTheScalarRoadDoes)
{
    for (const mtl::PixelFormat format : {mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::BGRA8Unorm}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto images = throughBothRoads<uint8_t>("edgeColourFragment", format);
        EXPECT_EQ(images[0], images[1]);
        // NaN, -1, -0, 0 and +inf, -inf, 2, 1; then 0.5 and 0.999 of the third pixel.
        const bool bgra = format == mtl::PixelFormat::BGRA8Unorm;
        const std::vector<uint8_t> first(images[1].begin(), images[1].begin() + 8);
        EXPECT_EQ(first, (std::vector<uint8_t>{0, 0, 0, 0, 255, 0, 255, 255}));
        EXPECT_EQ(images[1][bgra ? 8 : 10], 128);
        EXPECT_EQ(images[1][11], 255);
    }
}

// RGBA16Float and RG11B10Float targets store their channels in one conversion on the vector
// road: overflow, ties, subnormals, negatives and NaNs with payloads give the scalar road's bits.
TEST_F(MetalStandInRasterTest, HalfFloatTargetsStoreEdgeColoursAsTheScalarRoadDoes)
{
    for (const mtl::PixelFormat format : {mtl::PixelFormat::RGBA16Float, mtl::PixelFormat::RG11B10Float}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto images = throughBothRoads<uint16_t>("halfEdgeFragment", format);
        EXPECT_EQ(images[0], images[1]);
        if (format == mtl::PixelFormat::RG11B10Float) {
            // NaNs and negatives to zero, infinity kept; 1, 0, 1 in the last pixel.
            EXPECT_EQ(uint32_t{images[1][0]} | uint32_t{images[1][1]} << 16, 0xF8000000u);
            EXPECT_EQ(uint32_t{images[1][30]} | uint32_t{images[1][31]} << 16, 0x780003C0u);
            continue;
        }
        // NaNs quiet without their payloads; 65520 and past overflow; ties to even.
        const std::vector<uint16_t> first(images[1].begin(), images[1].begin() + 20);
        EXPECT_EQ(first, (std::vector<uint16_t>{0x7E00, 0xFE00, 0x7C00, 0xFC00, 0x7BFF, 0x7BFF, 0x7C00, 0xFC00, 0x3C00,
                                                0x3C02, 0x3C01, 0xBC00, 0x0001, 0x0000, 0x0001, 0x0001, 0x0400, 0x03FE,
                                                0x0400, 0x8000}));
    }
}

// Every pair of blend factors (RGB; alpha from other pairs) and three write masks over 8-bit
// and RG11B10Float targets: edge colours over a varied destination (infinities and zeros from
// NaNs among it), through the vector and the scalar roads.
TEST_F(MetalStandInRasterTest, BlendedEightBitTargetsGiveTheScalarRoadsBytesForEveryFactor)
{
    const mtl::ColorWriteMask masks[3] = {mtl::ColorWriteMaskAll, mtl::ColorWriteMaskRed | mtl::ColorWriteMaskAlpha,
                                          mtl::ColorWriteMaskGreen | mtl::ColorWriteMaskBlue};
    for (const mtl::PixelFormat format :
         {mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::BGRA8Unorm, mtl::PixelFormat::RG11B10Float}) {
        auto base = pipeline("passVertex", "edgeColourFragment", format);
        for (uint32_t sf = 0; sf < 10; ++sf)
            for (uint32_t df = 0; df < 10; ++df) {
                SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(format) << ", factors " << sf << " "
                                                  << df);
                mtl::RenderPipelineDescriptor d;
                d.vertexFunction = library->newFunction("passVertex");
                d.colorAttachments[0].pixelFormat = format;
                d.colorAttachments[0].blendingEnabled = true;
                d.colorAttachments[0].sourceRGBBlendFactor = static_cast<mtl::BlendFactor>(sf);
                d.colorAttachments[0].destinationRGBBlendFactor = static_cast<mtl::BlendFactor>(df);
                d.colorAttachments[0].sourceAlphaBlendFactor = static_cast<mtl::BlendFactor>(9 - df);
                d.colorAttachments[0].destinationAlphaBlendFactor = static_cast<mtl::BlendFactor>((sf + 3) % 10);
                d.colorAttachments[0].writeMask = masks[(sf + df) % 3];
                std::string error;
                d.fragmentFunction = library->newFunction("colorFragment");
                auto uniform = device->newRenderPipelineState(d, nullptr, &error);
                d.fragmentFunction = library->newFunction("edgeColourFragment");
                auto edges = device->newRenderPipelineState(d, nullptr, &error);
                ASSERT_NE(uniform, nullptr) << error;
                ASSERT_NE(edges, nullptr) << error;
                std::vector<uint8_t> images[2];
                for (int vectorised = 0; vectorised < 2; ++vectorised) {
                    mtl::standin::setRasterVectorised(vectorised != 0);
                    auto target = texture(format, 4, 4);
                    run({target}, {{base, quad(0, 0, 4, 4, 4)},
                                   {uniform, quad(0, 0, 4, 4, 4, 0.5f, 0.35f)},
                                   {edges, quad(0, 0, 4, 4, 4)}});
                    images[vectorised] = read<uint8_t>(target);
                }
                mtl::standin::setRasterVectorised(true);
                ASSERT_EQ(images[0], images[1]);
            }
    }
}

// One-sample quads test their depth, start their lanes and write depth and an 8-bit colour
// four lanes at once on the vector road: over an odd-sized target (half quads on the right and
// bottom), a loaded depth that a slanted triangle crosses and meets exactly, edge colours
// written whole or blended over by their alpha, every compare with and without depth writes,
// both give the scalar road's bytes.
TEST_F(MetalStandInRasterTest, QuadsTestedAndWrittenFourLanesAtOnceGiveTheScalarRoadsBytes)
{
    constexpr uint32_t Width = 7, Height = 5;
    const mtl::CompareFunction compares[] = {
        mtl::CompareFunction::Never,   mtl::CompareFunction::Less,         mtl::CompareFunction::Equal,
        mtl::CompareFunction::LessEqual, mtl::CompareFunction::Greater,    mtl::CompareFunction::NotEqual,
        mtl::CompareFunction::GreaterEqual, mtl::CompareFunction::Always};
    // The first draw leaves depth 0.5 (exactly) and 0.25 .. 0.75 on a slant on the right.
    std::vector<TestVertex> base = quad(0, 0, Width, Height, Width, 0.5f);
    for (const TestVertex& t : {at(3, 0, Width, 0.25f), at(8, 0, Width, 0.75f), at(3, 6, Width, 0.75f)})
        base.push_back(t);
    // The second crosses them from 0.3 to 0.7, and meets the 0.5 exactly at the bottom left.
    const std::vector<TestVertex> over = {at(-1.0f, -0.5f, Width, 0.3f), at(7.5f, 1.5f, Width, 0.7f),
                                          at(1.5f, 5.0f, Width, 0.6f), at(0, 3, Width, 0.5f),
                                          at(4, 3, Width, 0.5f), at(4, 5, Width, 0.5f)};
    for (const mtl::PixelFormat format : {mtl::PixelFormat::RGBA8Unorm, mtl::PixelFormat::BGRA8Unorm})
        for (int blend = 0; blend < 2; ++blend)
            for (size_t k = 0; k < std::size(compares); ++k) {
                SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(format) << ", blend " << blend
                                                  << ", compare " << k);
                mtl::RenderPipelineDescriptor d;
                d.vertexFunction = library->newFunction("passVertex");
                d.fragmentFunction = library->newFunction("edgeColourFragment");
                d.colorAttachments[0].pixelFormat = format;
                d.colorAttachments[0].blendingEnabled = blend != 0;
                d.colorAttachments[0].sourceRGBBlendFactor = d.colorAttachments[0].sourceAlphaBlendFactor =
                    mtl::BlendFactor::SourceAlpha;
                d.colorAttachments[0].destinationRGBBlendFactor = d.colorAttachments[0].destinationAlphaBlendFactor =
                    mtl::BlendFactor::OneMinusSourceAlpha;
                d.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
                std::string error;
                auto edges = device->newRenderPipelineState(d, nullptr, &error);
                ASSERT_NE(edges, nullptr) << error;
                auto plain = pipeline("passVertex", "colorFragment", format, false, mtl::PixelFormat::Depth32Float);
                mtl::DepthStencilDescriptor always;
                always.depthCompareFunction = mtl::CompareFunction::Always;
                always.depthWriteEnabled = true;
                mtl::DepthStencilDescriptor tested;
                tested.depthCompareFunction = compares[k];
                tested.depthWriteEnabled = k % 2 == 0;
                Draw first{plain, base};
                first.depthState = device->newDepthStencilState(always);
                for (TestVertex& t : first.vertices)
                    t.value[0] = 0.3f, t.value[1] = 0.6f, t.value[2] = 0.9f, t.value[3] = 0.5f;
                Draw second{edges, over};
                second.depthState = device->newDepthStencilState(tested);
                std::vector<uint8_t> colours[2];
                std::vector<float> depths[2];
                for (int vectorised = 0; vectorised < 2; ++vectorised) {
                    mtl::standin::setRasterVectorised(vectorised != 0);
                    auto color = texture(format, Width, Height);
                    auto depth = texture(mtl::PixelFormat::Depth32Float, Width, Height);
                    run({color, depth}, {first, second});
                    colours[vectorised] = read<uint8_t>(color);
                    depths[vectorised] = read<float>(depth);
                }
                mtl::standin::setRasterVectorised(true);
                ASSERT_EQ(colours[0], colours[1]);
                ASSERT_EQ(depths[0], depths[1]);
                // The second draw wrote some pixels and left those it does not cover.
                auto color = texture(format, Width, Height);
                run({color, texture(mtl::PixelFormat::Depth32Float, Width, Height)}, {first});
                const std::vector<uint8_t> before = read<uint8_t>(color);
                size_t edged = 0;
                for (size_t i = 0; i < before.size(); i += 4)
                    edged += std::memcmp(&before[i], &colours[1][i], 4) != 0 ? 1 : 0;
                if (compares[k] == mtl::CompareFunction::Never) {
                    EXPECT_EQ(edged, 0u);
                } else {
                    EXPECT_GT(edged, 0u);
                }
                EXPECT_LT(edged, size_t(Width) * Height);
            }
}

// The vector road converts a quad's edge values to doubles four at once where they fit the
// exact range of that conversion: a perspective triangle reaching far past a target that a much
// larger viewport maps, whose edge values there pass 2^51, gives the scalar road's colours and
// depths, as one of a target-sized viewport does.
TEST_F(MetalStandInRasterTest, TrianglesFarPastTheTargetGiveTheScalarRoadsBytes)
{
    constexpr uint32_t Side = 16;
    const struct
    {
        double viewportSide;
        float reach; // the vertices' distance from the target's centre, in half viewports
    } cases[] = {{Side, 0.8f}, {16384, 30.0f}};
    const float corners[3][6] = {
        // x, y, z, w, red, green
        {-1.0f, -1.0f, 0.3f, 1.0f, 1.0f, 0.0f},
        {1.0f, -0.5f, 0.6f, 3.0f, 0.0f, 1.0f},
        {0.2f, 1.0f, 0.45f, 2.0f, 0.5f, 0.25f},
    };
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::RGBA8Unorm, false,
                         mtl::PixelFormat::Depth32Float);
    mtl::DepthStencilDescriptor less;
    less.depthCompareFunction = mtl::CompareFunction::Less;
    less.depthWriteEnabled = true;
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "viewport " << k.viewportSide);
        Draw d{pipe, {}};
        d.depthState = device->newDepthStencilState(less);
        mtl::Viewport view;
        view.width = view.height = k.viewportSide;
        view.originX = view.originY = (Side - k.viewportSide) / 2;
        d.viewport = view;
        for (const auto& v : corners) {
            const float w = v[3];
            d.vertices.push_back({{v[0] * k.reach * w, v[1] * k.reach * w, v[2] * w, w}, {v[4], v[5], 0.5f, 1.0f}});
        }
        std::vector<uint8_t> colours[2];
        std::vector<float> depths[2];
        for (int vectorised = 0; vectorised < 2; ++vectorised) {
            mtl::standin::setRasterVectorised(vectorised != 0);
            auto color = texture(mtl::PixelFormat::RGBA8Unorm, Side, Side);
            auto depth = texture(mtl::PixelFormat::Depth32Float, Side, Side);
            ASSERT_EQ(run({color, depth}, {d})->status(), mtl::CommandBufferStatus::Completed);
            colours[vectorised] = read<uint8_t>(color);
            depths[vectorised] = read<float>(depth);
        }
        mtl::standin::setRasterVectorised(true);
        EXPECT_EQ(colours[0], colours[1]);
        EXPECT_EQ(depths[0], depths[1]);
        EXPECT_GT(std::count_if(depths[1].begin(), depths[1].end(), [](float z) { return z < 1.0f; }), 0);
    }
}

// The draws of a pass run their tiles together, each tile the draws in order: blended and
// depth-tested draws over several tiles, one of two instances, one with nothing inside the
// target and one of more instances than a batch holds give the bytes of every instance drawn
// in a pass of its own.
TEST_F(MetalStandInRasterTest, DrawsOfAPassTogetherGiveTheBytesOfDrawsOneByOne)
{
    constexpr uint32_t Width = 150, Height = 100;
    const auto corner = [](float x, float y, float z, float r, float g, float b, float a) {
        return TestVertex{{x / Width * 2 - 1, 1 - y / Height * 2, z, 1}, {r, g, b, a}};
    };
    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = library->newFunction("passVertex");
    d.fragmentFunction = library->newFunction("colorFragment");
    d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    d.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
    std::string error;
    auto opaque = device->newRenderPipelineState(d, nullptr, &error);
    d.colorAttachments[0].blendingEnabled = true;
    d.colorAttachments[0].sourceRGBBlendFactor = mtl::BlendFactor::SourceAlpha;
    d.colorAttachments[0].destinationRGBBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
    d.colorAttachments[0].destinationAlphaBlendFactor = mtl::BlendFactor::DestinationColor;
    auto blended = device->newRenderPipelineState(d, nullptr, &error);
    ASSERT_NE(opaque, nullptr) << error;
    ASSERT_NE(blended, nullptr) << error;
    mtl::DepthStencilDescriptor lessWrite;
    lessWrite.depthCompareFunction = mtl::CompareFunction::Less;
    lessWrite.depthWriteEnabled = true;
    auto tested = device->newDepthStencilState(lessWrite);
    std::vector<Draw> draws;
    draws.push_back({opaque, {corner(-10, -5, 0.6f, 0.9f, 0.1f, 0.2f, 1), corner(160, 20, 0.2f, 0.9f, 0.1f, 0.2f, 1),
                              corner(20, 110, 0.8f, 0.9f, 0.1f, 0.2f, 1)}});
    draws.back().depthState = tested;
    draws.push_back({opaque, {corner(140, 0, 0.1f, 0.1f, 0.8f, 0.3f, 1), corner(150, 100, 0.9f, 0.1f, 0.8f, 0.3f, 1),
                              corner(0, 70, 0.4f, 0.1f, 0.8f, 0.3f, 1)}});
    draws.back().depthState = tested;
    draws.push_back({blended, {corner(30, 10, 0.05f, 0.2f, 0.4f, 1, 0.5f), corner(130, 30, 0.05f, 0.2f, 0.4f, 1, 0.5f),
                               corner(60, 95, 0.05f, 0.2f, 0.4f, 1, 0.5f)}});
    draws.back().instances = 2;
    draws.push_back({blended, {corner(200, 10, 0.5f, 1, 1, 1, 1), corner(300, 10, 0.5f, 1, 1, 1, 1),
                               corner(250, 90, 0.5f, 1, 1, 1, 1)}});
    draws.push_back({blended, {corner(0, 0, 0.5f, 1, 0.9f, 0.1f, 0.3f), corner(150, 0, 0.5f, 1, 0.9f, 0.1f, 0.3f),
                               corner(0, 100, 0.5f, 1, 0.9f, 0.1f, 0.3f)}});
    // More instances than a batch holds: its tiles run before the draw is through.
    draws.push_back({blended, {corner(100, 60, 0.5f, 0.1f, 0.2f, 0.9f, 0.1f), corner(149, 60, 0.5f, 0.1f, 0.2f, 0.9f, 0.1f),
                               corner(100, 99, 0.5f, 0.1f, 0.2f, 0.9f, 0.1f)}});
    draws.back().instances = 70;
    std::vector<uint8_t> colours[2];
    std::vector<float> depths[2];
    for (int together = 0; together < 2; ++together) {
        auto color = texture(mtl::PixelFormat::RGBA8Unorm, Width, Height);
        auto depth = texture(mtl::PixelFormat::Depth32Float, Width, Height);
        if (together != 0) {
            ASSERT_EQ(run({color, depth}, draws)->status(), mtl::CommandBufferStatus::Completed);
        } else {
            // Each instance a draw in a pass of its own.
            bool first = true;
            for (Draw single : draws) {
                const uint32_t instances = single.instances;
                single.instances = 1;
                for (uint32_t k = 0; k < instances; ++k) {
                    Pass p{color, depth};
                    if (!first)
                        p.colorLoad = p.depthLoad = mtl::LoadAction::Load;
                    first = false;
                    ASSERT_EQ(run(p, {single})->status(), mtl::CommandBufferStatus::Completed);
                }
            }
        }
        colours[together] = read<uint8_t>(color);
        depths[together] = read<float>(depth);
    }
    EXPECT_EQ(colours[0], colours[1]);
    EXPECT_EQ(depths[0], depths[1]);
    // The second instance blended over the first: a pixel of both and the last draw only.
    const size_t inside = (40 * Width + 70) * 4;
    EXPECT_NE(colours[1][inside + 2], 0);
    EXPECT_NE(colours[1][inside + 2], colours[1][(2 * Width + 2) * 4 + 2]);
}

// A draw of more vertices than one vertex job of the pool holds: a triangle over each pixel's
// centre only, its value the triangle's number, so that a job writing another's vertices shows.
TEST_F(MetalStandInRasterTest, ADrawOfManyVertexJobsPutsEveryTriangleWhereItsVerticesSay)
{
    constexpr uint32_t Side = 96;
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm);
    ASSERT_NE(pipe, nullptr);
    Draw draw{pipe, {}};
    std::vector<uint8_t> expected(Side * Side);
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x) {
            const uint32_t i = y * Side + x;
            const float value = static_cast<float>(i % 251) / 255.0f;
            const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
            draw.vertices.push_back(at(fx, fy, Side, 0.5f, value));
            draw.vertices.push_back(at(fx + 1.5f, fy, Side, 0.5f, value));
            draw.vertices.push_back(at(fx, fy + 1.5f, Side, 0.5f, value));
            expected[i] = static_cast<uint8_t>(i % 251);
        }
    auto color = texture(mtl::PixelFormat::R8Unorm, Side, Side);
    ASSERT_EQ(run({color, nullptr}, {draw})->status(), mtl::CommandBufferStatus::Completed);
    EXPECT_EQ(read<uint8_t>(color), expected);
}

// Triangles of one draw over the same pixels, set up by several jobs of the pool and each
// reaching far past the guard band, so clipped: a column shows the last triangle to start left
// of it only if the jobs' triangles, and the vertices clipping made, join in draw order.
TEST_F(MetalStandInRasterTest, OverlappingTrianglesOfManySetupJobsDrawInTheirOrder)
{
    constexpr uint32_t Side = 64, PerColumn = 8, Count = Side * PerColumn;
    auto pipe = pipeline("passVertex", "colorFragment", mtl::PixelFormat::R8Unorm);
    ASSERT_NE(pipe, nullptr);
    Draw draw{pipe, {}};
    const auto size = static_cast<float>(Side);
    for (uint32_t k = 0; k < Count; ++k) {
        // Everything right of x = k / 8 + 0.05, through every row.
        const float x = static_cast<float>(k) / PerColumn + 0.05f, value = static_cast<float>(k % 251) / 255.0f;
        draw.vertices.push_back(at(x, -2 * size, size, 0.5f, value));
        draw.vertices.push_back(at(x, 3 * size, size, 0.5f, value));
        draw.vertices.push_back(at(200 * size, size / 2, size, 0.5f, value));
    }
    std::vector<uint8_t> expected(Side * Side);
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            expected[y * Side + x] = static_cast<uint8_t>(std::min(Count - 1, PerColumn * x + 3) % 251);
    auto color = texture(mtl::PixelFormat::R8Unorm, Side, Side);
    ASSERT_EQ(run({color, nullptr}, {draw})->status(), mtl::CommandBufferStatus::Completed);
    EXPECT_EQ(read<uint8_t>(color), expected);
}

TEST_F(MetalStandInRasterTest, GeneratedMipmapsMatchTheEnginesOwnChain)
{
    struct Case
    {
        mtl::PixelFormat metal;
        uint32_t engine;
        bool srgb;
        bool volume;
    };
    const Case cases[] = {
        {mtl::PixelFormat::RGBA8Unorm, PF_BYTE_RGBA32, false, false},
        {mtl::PixelFormat::RGBA8Unorm_sRGB, PF_BYTE_RGBA32, true, false},
        {mtl::PixelFormat::R8Unorm, PF_BYTE_R8, false, true},
        {mtl::PixelFormat::RGBA16Float, PF_FLOAT_RGBA64, false, false},
        {mtl::PixelFormat::R32Float, PF_FLOAT_R32, false, true},
        {mtl::PixelFormat::R16Uint, PF_SHORT_R16_UINT, false, false},
        {mtl::PixelFormat::RG32Sint, PF_INT_RG64_SINT, false, false},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        mtl::TextureDescriptor d;
        d.textureType = c.volume ? mtl::TextureType::Type3D : mtl::TextureType::Type2D;
        d.pixelFormat = c.metal;
        d.width = 13;
        d.height = 6;
        d.depth = c.volume ? 5 : 1;
        d.mipmapLevelCount = 4;
        auto t = device->newTexture(d);
        ASSERT_NE(t, nullptr);
        const uint32_t bpp = mtl::bytesPerPixel(c.metal);
        std::vector<uint8_t> base(static_cast<size_t>(13) * 6 * d.depth * bpp);
        for (size_t i = 0; i < base.size(); ++i)
            base[i] = static_cast<uint8_t>(random());
        if (c.metal == mtl::PixelFormat::RGBA16Float)
            for (size_t i = 1; i < base.size(); i += 2)
                base[i] &= 0x3B; // finite halves
        if (c.metal == mtl::PixelFormat::R32Float)
            for (size_t i = 3; i < base.size(); i += 4)
                base[i] &= 0x3F;
        ASSERT_TRUE(t->replaceRegion({{0, 0, 0}, {13, 6, d.depth}}, 0, 0, base.data(), 13 * bpp, 13 * 6 * bpp));
        auto commands = queue->commandBuffer();
        auto blit = commands->blitCommandEncoder();
        blit->generateMipmaps(t);
        blit->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        ASSERT_EQ(commands->status(), mtl::CommandBufferStatus::Completed);
        std::vector<uint8_t> expected(MipmapUtil::getChainTexelCount(13, 6, d.depth, 3) * bpp);
        ASSERT_TRUE(MipmapUtil::generateMips(c.engine, c.srgb, expected.data(), base.data(), 13, 6, d.depth, 1, 3));
        size_t at = 0;
        for (uint32_t level = 1; level < 4; ++level) {
            const uint32_t w = std::max(1u, 13u >> level), h = std::max(1u, 6u >> level),
                           z = std::max(1u, d.depth >> level);
            std::vector<uint8_t> got(static_cast<size_t>(w) * h * z * bpp);
            ASSERT_TRUE(t->getBytes(got.data(), w * bpp, w * h * bpp, {{0, 0, 0}, {w, h, z}}, level, 0));
            EXPECT_EQ(got, std::vector<uint8_t>(expected.begin() + static_cast<long>(at),
                                                expected.begin() + static_cast<long>(at + got.size())))
                << "format " << static_cast<int>(c.metal) << " level " << level;
            at += got.size();
        }
    }
}

// A pass that draws has its draws' tiles clear: every pixel the draws leave holds the clear
// values, over partial tiles, tiles nothing is drawn in, a depth target larger than the colour
// one, a second colour target and samples, and every drawn pixel what was drawn over the
// clear. A draw that reaches no pixel leaves the clears to the pass.
TEST_F(MetalStandInRasterTest, PassesThatDrawClearEveryPixelTheirDrawsLeave)
{
    const struct
    {
        uint32_t width, height, depthWidth, depthHeight, samples, colours;
        bool drawn; // else the quad lies off the target
    } cases[] = {
        {150, 70, 150, 70, 1, 1, true}, // partial tiles right and below, most with nothing drawn
        {64, 40, 200, 130, 1, 1, true}, // depth past the colour target, where no draw reaches
        {37, 90, 37, 90, 4, 1, true},
        {70, 65, 70, 65, 1, 2, true},
        {100, 100, 100, 100, 1, 1, false},
    };
    const uint8_t cleared[4] = {51, 102, 153, 204};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", depth " << c.depthWidth << " x "
                                        << c.depthHeight << ", samples " << c.samples << ", colours " << c.colours);
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = library->newFunction("passVertex");
        d.fragmentFunction = library->newFunction("colorFragment");
        d.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
        if (c.colours > 1)
            d.colorAttachments[1].pixelFormat = mtl::PixelFormat::R32Float;
        d.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
        d.sampleCount = c.samples;
        std::string error;
        auto pipe = device->newRenderPipelineState(d, nullptr, &error);
        ASSERT_NE(pipe, nullptr) << error;
        mtl::DepthStencilDescriptor always;
        always.depthWriteEnabled = true;
        auto depthState = device->newDepthStencilState(always);

        std::shared_ptr<mtl::Texture> colours[2] = {
            texture(mtl::PixelFormat::RGBA8Unorm, c.width, c.height, c.samples),
            texture(mtl::PixelFormat::R32Float, c.width, c.height, c.samples)};
        auto depth = texture(mtl::PixelFormat::Depth32Float, c.depthWidth, c.depthHeight, c.samples);
        // Samples are read through resolves: one sample left out would change the average.
        std::shared_ptr<mtl::Texture> resolved[2] = {colours[0], depth};
        if (c.samples > 1) {
            resolved[0] = texture(mtl::PixelFormat::RGBA8Unorm, c.width, c.height);
            resolved[1] = texture(mtl::PixelFormat::Depth32Float, c.depthWidth, c.depthHeight);
        }
        const auto pass = [&](double value, double depthValue) {
            mtl::RenderPassDescriptor p;
            for (uint32_t i = 0; i < c.colours; ++i) {
                p.colorAttachments[i].texture = colours[i];
                p.colorAttachments[i].loadAction = mtl::LoadAction::Clear;
                p.colorAttachments[i].storeAction = mtl::StoreAction::Store;
            }
            p.colorAttachments[0].clearColor = {value, 2 * value, 3 * value, 4 * value};
            p.colorAttachments[1].clearColor = {value + 0.05, 0, 0, 0};
            p.depthAttachment.texture = depth;
            p.depthAttachment.loadAction = mtl::LoadAction::Clear;
            p.depthAttachment.storeAction = mtl::StoreAction::Store;
            p.depthAttachment.clearDepth = depthValue;
            if (c.samples > 1) {
                p.colorAttachments[0].storeAction = mtl::StoreAction::MultisampleResolve;
                p.colorAttachments[0].resolveTexture = resolved[0];
                p.depthAttachment.storeAction = mtl::StoreAction::MultisampleResolve;
                p.depthAttachment.resolveTexture = resolved[1];
            }
            return p;
        };
        // Other values first, by a pass that only clears: the drawing pass has to write its own.
        auto commands = queue->commandBuffer();
        commands->renderCommandEncoder(pass(0.25, 0.125))->endEncoding();
        // Pixels [4, 20) x [3, 13), white at depth 0.5.
        const float x0 = c.drawn ? 4.0f : -40.0f, x1 = c.drawn ? 20.0f : -10.0f, y0 = 3, y1 = 13;
        const auto corner = [&](float x, float y) {
            return TestVertex{{x / float(c.width) * 2 - 1, 1 - y / float(c.height) * 2, 0.5f, 1}, {1, 1, 1, 1}};
        };
        const std::vector<TestVertex> quad = {corner(x0, y0), corner(x1, y0), corner(x1, y1),
                                              corner(x0, y0), corner(x1, y1), corner(x0, y1)};
        auto encoder = commands->renderCommandEncoder(pass(0.2, 0.75));
        encoder->setRenderPipelineState(pipe);
        encoder->setDepthStencilState(depthState);
        encoder->setVertexBytes(quad.data(), quad.size() * sizeof(TestVertex), 0);
        encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, 6, 1, 0);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        ASSERT_EQ(commands->status(), mtl::CommandBufferStatus::Completed);

        const auto bytes = [&](const std::shared_ptr<mtl::Texture>& t) {
            const size_t pixel = mtl::bytesPerPixel(t->pixelFormat());
            std::vector<uint8_t> out(pixel * t->width() * t->height());
            EXPECT_TRUE(t->getBytes(out.data(), pixel * t->width(), out.size(),
                                    {{0, 0, 0}, {t->width(), t->height(), 1}}, 0, 0));
            return out;
        };
        const auto inside = [&](uint32_t x, uint32_t y) {
            return c.drawn && x >= 4 && x < 20 && y >= 3 && y < 13;
        };
        const std::vector<uint8_t> colour = bytes(resolved[0]);
        size_t wrong = 0;
        for (size_t i = 0; i < colour.size(); ++i) {
            const size_t p = i / 4;
            const uint8_t expected = inside(p % c.width, p / c.width) ? 255 : cleared[i % 4];
            wrong += colour[i] != expected;
        }
        EXPECT_EQ(wrong, 0u);
        if (c.colours > 1) {
            const std::vector<uint8_t> second = bytes(colours[1]);
            wrong = 0;
            for (size_t i = 0; i < second.size(); i += 4) {
                const size_t p = i / 4;
                float v = 0;
                std::memcpy(&v, &second[i], 4);
                wrong += !inside(p % c.width, p / c.width) && v != 0.25f;
            }
            EXPECT_EQ(wrong, 0u);
        }
        const std::vector<uint8_t> depths = bytes(resolved[1]);
        wrong = 0;
        for (size_t i = 0; i < depths.size(); i += 4) {
            const size_t p = i / 4;
            float z = 0;
            std::memcpy(&z, &depths[i], 4);
            wrong += z != (inside(p % c.depthWidth, p / c.depthWidth) ? 0.5f : 0.75f);
        }
        EXPECT_EQ(wrong, 0u);
    }
}
} // namespace
