/*
 * Drives the overlay renderer against a device that records commands instead of drawing, then
 * checks the recorded draws, bindings and vertex bytes. Quads collect in the renderer until a
 * flush, a change of texture or a video draw sends them out, so a test adds quads, forces them out
 * and reads the command buffer. The quads and the video share one vertex buffer, whose bytes are
 * read back as the vertex type last written. The fixture registers the fake programs before it
 * builds the renderer, which is handed only the device.
 */
#include "engine/render/TextureOverlayRenderer.h"

#include "base/render/TextureObjectDesc.h"
#include "engine/render/RenderContext.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
using test::RecordedCall;

// The three overlay programs served by the fake; the video program names its planes in
// fragment units 3, 4 and 5.
struct OverlayFixture : ::testing::Test
{
    OverlayFixture()
    {
        plain = shaders.addProgram("overlay.cg:0", {}, {});
        array = shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
        // The planes are listed out of order on purpose: a renderer that took units by position
        // rather than by name would bind Y to unit 5 instead of 3.
        video = shaders.addProgram("videoOverlay.cg:0", {{"Cr_Tex", -1, 5}, {"Y_Tex", -1, 3}, {"Cb_Tex", -1, 4}}, {});
        renderer = std::make_unique<TextureOverlayRenderer>(&device);
    }
    std::unique_ptr<ITextureObject> texture(uint32_t type = TextureObjectDesc::Type2D)
    {
        TextureObjectDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.textureType = type;
        // Two layers make layer 1, the one quad() asks for, a valid index in an array texture.
        desc.layerCount = type == TextureObjectDesc::Type2DArray ? 2 : 1;
        desc.pixelFormat = 2;
        return device.createTexture(desc);
    }
    // Adds one quad of 0.25 by 0.5 on layer 1 with a fixed colour, so a test varies only texture,
    // position, rotation and flip. The quad may stay pending; the context is passed because adding
    // can itself cause a draw.
    void quad(ITextureObject* t, float x = 0.1f, float y = 0.2f, float rotation = 0.0f, bool flip = false)
    {
        const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        const TextureOverlayRenderer::QuadUVs uvs{{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}};
        renderer->addQuad(t, 1, color, context, flip, x, y, 0.25f, 0.5f, uvs, rotation, 0.0f, 0.0f);
    }
    test::RecordedVertexBuffer& vertexBuffer()
    {
        return *dynamic_cast<test::RecordedVertexBuffer*>(renderer->getVertexBuffer());
    }
    // Copies one vertex out of the recorded bytes. The index counts in units of Vertex, so the
    // caller must name the type written by the latest flush or video draw, or the offsets are
    // wrong.
    template <typename Vertex> Vertex vertex(uint32_t index)
    {
        Vertex v;
        std::memcpy(&v, vertexBuffer().bytes.data() + index * sizeof(Vertex), sizeof(Vertex));
        return v;
    }

    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    RenderContext context;
    test::FakeProgramObject* plain = nullptr;
    test::FakeProgramObject* array = nullptr;
    test::FakeProgramObject* video = nullptr;
    // Declared last so that it is destroyed first, while the device it points to still exists.
    std::unique_ptr<TextureOverlayRenderer> renderer;
};
} // namespace

TEST_F(OverlayFixture, BatchesSplitAtOneHundredTwentyEightQuadsAndAtEachNewTexture)
{
    ASSERT_TRUE(renderer->isReady());
    auto a = texture();
    auto b = texture();
    // 129 is one more than a batch holds: 128 quads give 768 indices, and the one left over gives
    // 6.
    for (int i = 0; i < 129; ++i)
        quad(a.get());
    renderer->flush(context);
    auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->count, 128u * 6);
    EXPECT_EQ(draws[1]->count, 6u);

    // Two textures: two draws in call order.
    device.commandBuffer.clear();
    quad(a.get());
    quad(b.get());
    renderer->render(context);
    const auto textures = device.commandBuffer.callsOf(RecordedCall::FragmentTexture);
    // A draw binds its texture and then clears the slot, so two draws leave four bindings and the
    // textures sit at indices 0 and 2.
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures[0]->object, a.get());
    EXPECT_EQ(textures[2]->object, b.get());
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 2u);

    // A null texture is dropped without a flush.
    device.commandBuffer.clear();
    quad(a.get());
    quad(nullptr);
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
    EXPECT_EQ(renderer->getNumPendingQuads(), 1u);
    // Only the texture of the pending batch triggers the flush: b leaves the quad waiting, a sends
    // it out.
    renderer->flushIfTexture(b.get(), context);
    EXPECT_EQ(renderer->getNumPendingQuads(), 1u);
    renderer->flushIfTexture(a.get(), context);
    EXPECT_EQ(renderer->getNumPendingQuads(), 0u);
    // 12288 bytes are 128 quads at 96 bytes each: the buffer keeps room for a full batch even
    // though the last one held a single quad.
    EXPECT_EQ(vertexBuffer().bytes.size(), 12288u);
}

TEST_F(OverlayFixture, AnArrayTextureUsesTheArrayProgram)
{
    auto plainTexture = texture();
    auto arrayTexture = texture(TextureObjectDesc::Type2DArray);
    quad(arrayTexture.get());
    quad(plainTexture.get());
    renderer->flush(context);
    const auto programs = device.commandBuffer.callsOf(RecordedCall::Program);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0]->object, array);
    EXPECT_EQ(programs[1]->object, plain);
    // The layer rides in the third texture coordinate; colour is RGBA8.
    const auto v = vertex<TextureOverlayRenderer::OverlayVertex>(0);
    EXPECT_EQ(v.layer, 1.0f);
    // Red is the lowest byte: 1.0 gives FF, 0.5 rounds up to 80, 0.0 gives 00, and alpha is FF on
    // top. The vertex comes from the plain quad, flushed last, so the layer is stored for that
    // program too.
    EXPECT_EQ(v.color, 0xFF0080FFu);
}

TEST_F(OverlayFixture, RotationsKeepTheTargetsProportions)
{
    auto t = texture();
    const struct
    {
        uint32_t width, height;
        float rotation;
        float xAxis[2]; // in screen units
    } cases[] = {
        {200, 100, std::numbers::pi_v<float> / 2, {0.0f, 2.0f * 0.25f}},
        {0, 0, std::numbers::pi_v<float> / 2, {0.0f, 0.25f}}, // no target: a = 1
        {200, 100, 0.0f, {0.25f, 0.0f}},
    };
    for (const auto& c : cases) {
        renderer->setOverlayTargetSize(c.width, c.height);
        quad(t.get(), 0.0f, 0.0f, c.rotation);
        renderer->flush(context);
        const auto v0 = vertex<TextureOverlayRenderer::OverlayVertex>(0);
        const auto v1 = vertex<TextureOverlayRenderer::OverlayVertex>(1);
        // Clip space is twice the screen scale.
        EXPECT_NEAR((v1.x - v0.x) / 2, c.xAxis[0], 1e-6f) << c.width;
        EXPECT_NEAR((v1.y - v0.y) / 2, c.xAxis[1], 1e-6f) << c.width;
        // The corner at x = 0 is also the pivot, so it stays on the left clip edge, -1, whatever
        // the rotation.
        EXPECT_NEAR(v0.x, -1.0f, 1e-6f);
    }
    // Flipped quads take 1 - v.
    quad(t.get(), 0.0f, 0.0f, 0.0f, true);
    renderer->flush(context);
    // Both coordinate lists in quad() begin with 0 and end with 1, so the flip turns corner 0 into
    // 1 and corner 3 into 0.
    EXPECT_EQ(vertex<TextureOverlayRenderer::OverlayVertex>(0).v, 1.0f);
    EXPECT_EQ(vertex<TextureOverlayRenderer::OverlayVertex>(3).v, 0.0f);
}

TEST_F(OverlayFixture, AVideoIsUprightInItsNamedSlotsAndDiscardsTheBatchBuffer)
{
    auto t = texture();
    auto y = texture();
    auto cb = texture();
    auto cr = texture();
    // Left pending so that drawVideo has to send it out before it reuses the vertex buffer.
    quad(t.get());
    renderer->drawVideo(y.get(), cb.get(), cr.get(), context, 0.0f, 0.0f, 1.0f, 1.0f);
    const auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 2u); // the pending quad first
    EXPECT_EQ(draws[1]->count, 6u);
    // Both the flush and the video map with discard.
    EXPECT_EQ(vertexBuffer().mapModes, (std::vector<uint32_t>{1, 1}));
    const auto origin = vertex<TextureOverlayRenderer::VideoVertex>(0);
    EXPECT_EQ(origin.v, 1.0f);
    EXPECT_EQ(origin.u, 0.0f);
    EXPECT_EQ(vertex<TextureOverlayRenderer::VideoVertex>(2).v, 0.0f);
    std::vector<std::pair<uint32_t, const void*>> bound;
    for (const RecordedCall* c : device.commandBuffer.callsOf(RecordedCall::FragmentTexture))
        bound.emplace_back(c->slot, c->object);
    // The flushed quad binds and clears unit 0 first; then the planes go to the units their names
    // were registered with, and these are cleared again after the draw.
    const std::vector<std::pair<uint32_t, const void*>> expected = {
        {0, t.get()}, {0, nullptr}, {3, y.get()}, {4, cb.get()}, {5, cr.get()}, {3, nullptr}, {4, nullptr}, {5, nullptr}};
    EXPECT_EQ(bound, expected);
}

TEST_F(OverlayFixture, WithoutEveryProgramNothingIsDrawn)
{
    test::FakeShaderManager empty;
    TextureOverlayRenderer bare(&device);
    EXPECT_FALSE(bare.isReady());
    auto t = texture();
    const float color[4] = {1, 1, 1, 1};
    // With the programs absent, adding, drawing a video and flushing must all return without
    // recording a draw.
    bare.addQuad(t.get(), 0, color, context, false, 0, 0, 1, 1, {}, 0, 0, 0);
    bare.drawVideo(t.get(), t.get(), t.get(), context, 0, 0, 1, 1);
    bare.flush(context);
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
}
