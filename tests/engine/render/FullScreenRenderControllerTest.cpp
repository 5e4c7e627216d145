/*
 * Runs a FullScreenRenderController against a recording device and checks the vertices, states and
 * draws it produces. The device hands out buffers that keep a copy of their floats at each unmap,
 * so quads written one after another into the same dynamic buffer can still be compared
 * afterwards. The fixture registers the copy program and then creates the controller's resources,
 * after which the static triangle is buffer 0 and the dynamic quad buffer 1. Commands pile up in
 * the device's one command buffer, so the tests clear it before each case they count.
 */
#include "engine/render/FullScreenRenderController.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using test::RecordedCall;

// The dynamic buffer's bytes at each of its draws, kept by a device whose buffer records them.
class QuadRecordingBuffer : public test::RecordedVertexBuffer
{
public:
    using test::RecordedVertexBuffer::RecordedVertexBuffer;
    void* map(uint32_t offset, uint32_t size, uint32_t mode) override
    {
        modes.push_back(mode);
        return test::RecordedVertexBuffer::map(offset, size, mode);
    }
    void unmap() override
    {
        // Copies the whole buffer as it stands when the lock ends: 96 bytes become 24 floats, six
        // vertices of x, y, u and v. The next lock overwrites these bytes, so they have to be kept
        // now.
        std::vector<float> floats(bytes.size() / sizeof(float));
        std::memcpy(floats.data(), bytes.data(), bytes.size());
        quads.push_back(floats);
    }
    std::vector<uint32_t> modes;
    std::vector<std::vector<float>> quads;
};

class QuadRecordingDevice : public test::RecordingRenderDevice
{
public:
    std::unique_ptr<IVertexBuffer> createVertexBuffer(const BufferDesc& desc) override
    {
        names.push_back(desc.debugName != nullptr ? desc.debugName : "");
        usages.push_back(desc.usage);
        auto buffer = std::make_unique<QuadRecordingBuffer>(desc.initialData, desc.size, desc.usage, liveBuffers);
        // Only a borrowed pointer is kept; the unique_ptr goes to the caller, so an entry is
        // usable only while the controller holds its buffer.
        buffers.push_back(buffer.get());
        return buffer;
    }
    std::vector<std::string> names;
    std::vector<uint32_t> usages;
    std::vector<QuadRecordingBuffer*> buffers;
};

// Every vertex's texture coordinate is its clip position with v = 0 at the top (clip y = +1),
// and every triangle is counter-clockwise in clip space: the faces that cull mode 1 (front
// faces, clockwise on screen) keeps.
void expectTopLeftOriginAndKeptWinding(const std::vector<float>& vertices, const std::string& what)
{
    // A triangle is 12 floats, three vertices of x, y, u and v. An empty list passes without any
    // check, so the number of quads has to be verified by the caller.
    ASSERT_EQ(vertices.size() % 12, 0u) << what;
    for (size_t i = 0; i < vertices.size(); i += 4) {
        // The formulas also hold for corners outside the screen: x = 3 gives u = 2, and y = 3
        // gives v = -1.
        EXPECT_FLOAT_EQ(vertices[i + 2], (vertices[i] + 1.0f) * 0.5f) << what << " vertex " << i / 4;
        EXPECT_FLOAT_EQ(vertices[i + 3], (1.0f - vertices[i + 1]) * 0.5f) << what << " vertex " << i / 4;
    }
    for (size_t t = 0; t < vertices.size(); t += 12) {
        const float* a = &vertices[t];
        const float* b = a + 4;
        const float* c = a + 8;
        // Twice the signed area, positive for counter-clockwise order. The static triangle (-1,
        // 3), (-1, -1), (3, -1) gives 0 * -4 - (-4 * 4) = 16; swapping two vertices would turn the
        // sign.
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(area, 0.0f) << what << " triangle " << t / 12;
    }
}

// Member order matters: copyProgram is made through shaders, which must already exist, and the
// controller comes last so that it is destroyed before the device that made its resources. The
// program's texture sits on unit 3, which the tile test expects back.
struct FullScreenFixture : ::testing::Test
{
    test::FakeShaderManager shaders;
    QuadRecordingDevice device;
    test::FakeProgramObject* copyProgram = shaders.addProgram("copyTile.cg:0", {{"stagingTexture", -1, 3}}, {});
    FullScreenRenderController controller;

    // A fatal failure here keeps the test body from running, so the bodies can rely on both
    // buffers being there.
    void SetUp() override { ASSERT_TRUE(controller.createResources(&device)); }
    QuadRecordingBuffer& dynamicBuffer() { return *device.buffers[1]; }
    // u ranges of the quads drawn, and v ranges: vertex 0 holds (ua, va), vertex 5 (ub, vb).
    std::vector<std::vector<float>> quadCorners()
    {
        // Each vertex is four floats, so u and v of vertex 5 are at 5 * 4 + 2 = 22 and 23.
        std::vector<std::vector<float>> corners;
        for (const std::vector<float>& q : dynamicBuffer().quads)
            corners.push_back({q[2], q[3], q[22], q[23]});
        return corners;
    }
};
} // namespace

TEST_F(FullScreenFixture, TheStaticTriangleCoversClipSpace)
{
    EXPECT_EQ(device.names, (std::vector<std::string>{"FullScreenRenderController static vertex buffer",
                                                      "FullScreenRenderController dynamic vertex buffer"}));
    EXPECT_EQ(device.usages, (std::vector<uint32_t>{1, 8}));
    const std::vector<uint8_t>& bytes = device.buffers[0]->bytes;
    ASSERT_EQ(bytes.size(), 48u);
    // The triangle has its right angle at (-1, -1) and legs of 4. Its long side runs along x + y =
    // 2 and touches the clip square only at the corner (1, 1), so one triangle covers the whole
    // square.
    std::vector<float> vertices(12);
    std::memcpy(vertices.data(), bytes.data(), 48);
    // v = 0 at clip y = +1, the top row of the target.
    EXPECT_EQ(vertices, (std::vector<float>{-1, 3, 0, -1, -1, -1, 0, 1, 3, -1, 2, 1}));
    expectTopLeftOriginAndKeptWinding(vertices, "static triangle");
    EXPECT_EQ(dynamicBuffer().bytes.size(), 96u);

    // The two rasterizer states differ in the last flag byte only.
    const auto* plain = test::recorded(controller.getRasterizerState());
    const auto* flagged = test::recorded(controller.getRasterizerStateFlagged());
    ASSERT_TRUE(plain != nullptr && flagged != nullptr);
    EXPECT_EQ(plain->desc.cullMode, 1u);
    EXPECT_EQ(plain->desc.depthClip1, 0);
    EXPECT_EQ(flagged->desc.depthClip1, 1);
    EXPECT_EQ(plain->desc.depthClip0, flagged->desc.depthClip0);
}

TEST_F(FullScreenFixture, FlagsKeepTheCallersDepthStateAndBlend)
{
    struct Case
    {
        uint32_t flags;
        bool setsDepth;
        IBlendState* blend;
    };
    // Bit 0 leaves the caller's depth state alone, so no such call is recorded; bit 1 picks the
    // alpha blend state instead of the opaque one. With 3 both apply.
    const Case cases[] = {
        {0, true, controller.getOpaqueBlendState()},
        {1, false, controller.getOpaqueBlendState()},
        {2, true, controller.getAlphaBlendState()},
        {3, false, controller.getAlphaBlendState()},
    };
    for (const Case& c : cases) {
        device.commandBuffer.clear();
        controller.drawFullScreen(&device.commandBuffer, c.flags);
        test::RecordingCommandBuffer& commands = device.commandBuffer;
        EXPECT_EQ(commands.countOf(RecordedCall::DepthStencilState), c.setsDepth ? 1u : 0u) << c.flags;
        ASSERT_EQ(commands.countOf(RecordedCall::BlendState), 1u);
        EXPECT_EQ(commands.callsOf(RecordedCall::BlendState)[0]->object, c.blend) << c.flags;
        ASSERT_EQ(commands.countOf(RecordedCall::Draw), 1u);
        EXPECT_EQ(commands.callsOf(RecordedCall::Draw)[0]->count, 3u);
        EXPECT_EQ(commands.callsOf(RecordedCall::IndexBuffer)[0]->object, nullptr);
    }
    const auto* alpha = dynamic_cast<const test::RecordedBlendState*>(controller.getAlphaBlendState());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{alpha->desc.srcColor, alpha->desc.dstColor, alpha->desc.srcAlpha,
                                     alpha->desc.dstAlpha}),
              (std::vector<uint32_t>{7, 9, 7, 9}));
}

TEST_F(FullScreenFixture, WrappedRectanglesSplitAtTheSquaresEdges)
{
    struct Case
    {
        float x0, y0, x1, y1;
        std::vector<std::vector<float>> quads; // ua, va, ub, vb
    };
    // Corners may come in either order: 0.25 to -0.25 is taken as -0.25 to 0.25 and wraps to 0.75
    // to 1 and 0 to 0.25. On both axes that makes four quads, with u running fastest. The sides of
    // two units and of 1e30 become one part from 0 to 1, so a huge range does not mean many quads,
    // and an empty or NaN side draws nothing.
    const Case cases[] = {
        {0.25f, 0.25f, 0.75f, 0.75f, {{0.25f, 0.25f, 0.75f, 0.75f}}},
        {0.75f, 0.25f, 1.25f, 0.5f, {{0.75f, 0.25f, 1.0f, 0.5f}, {0.0f, 0.25f, 0.25f, 0.5f}}},
        {0.25f, 0.25f, -0.25f, -0.25f,
         {{0.75f, 0.75f, 1.0f, 1.0f}, {0.0f, 0.75f, 0.25f, 1.0f}, {0.75f, 0.0f, 1.0f, 0.25f},
          {0.0f, 0.0f, 0.25f, 0.25f}}},
        // Two units wide: the whole width, once per v part.
        {0.5f, 0.75f, 2.5f, 1.5f, {{0.0f, 0.75f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.5f}}},
        {3.25f, -2.0f, 3.5f, -1.75f, {{0.25f, 0.0f, 0.5f, 0.25f}}},
        {0.5f, 0.5f, 0.5f, 0.75f, {}}, // no width
        {0.5f, 0.5f, 0.75f, 0.5f, {}}, // no height
        {0.5f, 0.5f, std::nanf(""), 0.75f, {}},
        {0.5f, 0.5f, 1e30f, 0.75f, {{0.0f, 0.5f, 1.0f, 0.75f}}},
    };
    for (const Case& c : cases) {
        device.commandBuffer.clear();
        dynamicBuffer().quads.clear();
        dynamicBuffer().modes.clear();
        controller.drawWrappedRect(&device.commandBuffer, 0, c.x0, c.y0, c.x1, c.y1);
        const std::string what = std::to_string(c.x0) + "," + std::to_string(c.y0) + " " + std::to_string(c.x1);
        EXPECT_EQ(quadCorners(), c.quads) << what;
        // Each quad through its own discarding lock, drawn before the next is written.
        EXPECT_EQ(dynamicBuffer().modes, std::vector<uint32_t>(c.quads.size(), 1u)) << what;
        EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), c.quads.size()) << what;
        for (const RecordedCall* draw : device.commandBuffer.callsOf(RecordedCall::Draw))
            EXPECT_EQ(draw->count, 6u);
        // The blend state is set once however many parts follow, and not at all for an empty
        // rectangle.
        EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::BlendState), c.quads.empty() ? 0u : 1u) << what;
        for (const std::vector<float>& quad : dynamicBuffer().quads)
            expectTopLeftOriginAndKeptWinding(quad, what);
    }

    // Clip corners are 2u - 1, 1 - 2v, in the vertex order a-a, a-b, b-a, b-a, a-b, b-b.
    dynamicBuffer().quads.clear();
    controller.drawWrappedRect(&device.commandBuffer, 0, 0.25f, 0.0f, 0.75f, 0.25f);
    // u = 0.25 gives x = 2 * 0.25 - 1 = -0.5, and v = 0.25 gives y = 1 - 2 * 0.25 = 0.5.
    const std::vector<float> expected = {-0.5f, 1.0f, 0.25f, 0.0f,  -0.5f, 0.5f, 0.25f, 0.25f,
                                         0.5f,  1.0f, 0.75f, 0.0f,  0.5f,  1.0f, 0.75f, 0.0f,
                                         -0.5f, 0.5f, 0.25f, 0.25f, 0.5f,  0.5f, 0.75f, 0.25f};
    ASSERT_EQ(dynamicBuffer().quads.size(), 1u);
    EXPECT_EQ(dynamicBuffer().quads[0], expected);
}

TEST_F(FullScreenFixture, TilesCountFromTheTopAndATileOutsideDrawsNothing)
{
    TextureObjectDesc desc;
    desc.width = 128;
    desc.height = 256;
    desc.pixelFormat = 5;
    std::unique_ptr<ITextureObject> target = device.createTexture(desc);
    std::unique_ptr<ITextureObject> source = device.createTexture(desc);
    struct Case
    {
        uint32_t x, y, size;
        bool drawn;
        uint32_t left, top;
    };
    // 128 x 256 holds 2 columns and 4 rows of 64, so (1, 3) at 64, 192 is the last tile, and
    // column 2 or row 4 lies outside. 0x40000000 * 64 is 2^36, which wraps to 0 in 32 bits: a
    // bounds check on such a product would take it for tile 0.
    const Case cases[] = {
        {0, 0, 64, true, 0, 0},    {1, 3, 64, true, 64, 192}, {2, 0, 64, false, 0, 0},
        {0, 4, 64, false, 0, 0},   {0, 0, 0, false, 0, 0},    {0, 0, 512, false, 0, 0},
        {0x40000000u, 0x40000000u, 64, false, 0, 0},
    };
    for (const Case& c : cases) {
        device.commandBuffer.clear();
        controller.copyTile(&device, target.get(), c.x, c.y, c.size, source.get());
        test::RecordingCommandBuffer& commands = device.commandBuffer;
        ASSERT_EQ(commands.countOf(RecordedCall::Draw), c.drawn ? 1u : 0u) << c.x << "," << c.y;
        if (!c.drawn) {
            // A refused copy records no call at all, not even a change of target, so the caller's
            // bindings stay.
            EXPECT_TRUE(commands.calls.empty());
            continue;
        }
        const RecordedCall* targets = commands.callsOf(RecordedCall::RenderTargets)[0];
        EXPECT_EQ((std::vector<uint32_t>(targets->viewport, targets->viewport + 4)),
                  (std::vector<uint32_t>{c.left, c.top, c.size, c.size}));
        EXPECT_EQ(targets->targets.numColorTargets, 1u);
        EXPECT_EQ(targets->targets.colorTargets[0].texture, target.get());
        // The other tiles of the target have to survive, so its contents are loaded.
        EXPECT_EQ(targets->targets.colorTargets[0].loadAction, LOAD_ACTION_LOAD); // no clear
        EXPECT_EQ(commands.callsOf(RecordedCall::Program)[0]->object, copyProgram);
        // The source at the program's unit for "stagingTexture", unbound after the draw.
        const std::vector<const RecordedCall*> textures = commands.callsOf(RecordedCall::FragmentTexture);
        ASSERT_EQ(textures.size(), 2u);
        EXPECT_EQ(textures[0]->slot, 3u);
        EXPECT_EQ(textures[0]->object, source.get());
        EXPECT_EQ(textures[1]->object, nullptr);
        EXPECT_EQ(commands.callsOf(RecordedCall::Draw)[0]->count, 3u);
    }
}

// Stands outside the fixture, whose SetUp asserts that the same load succeeds.
TEST(FullScreenRenderControllerTest, AFailedLoadIsReported)
{
    test::FakeShaderManager shaders;
    shaders.failCompiling = true;
    test::RecordingRenderDevice device;
    test::LogCapture log;
    FullScreenRenderController controller;
    EXPECT_FALSE(controller.createResources(&device));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error: Cannot load copyTile.cg\n");
    EXPECT_EQ(controller.getCopyTileProgram().program, nullptr);
    EXPECT_FALSE(controller.createResources(nullptr));

    // Without its program a tile copy draws nothing.
    std::unique_ptr<ITextureObject> texture = device.createTexture(TextureObjectDesc{});
    controller.copyTile(&device, texture.get(), 0, 0, 1, texture.get());
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
}
