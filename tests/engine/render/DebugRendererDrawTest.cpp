/*
 * Runs DebugRenderer against a fake shader manager and a recording device, then reads back the
 * commands that render issued. The renderer looks up its two programs while it is constructed, so
 * the fixture registers them beforehand. Each add call puts its shape into the depth-tested or the
 * always-visible set, according to the no-depth flag at that moment. render draws the depth-tested
 * set first and then the other, each with its own program and constant buffer. The tests without a
 * device cover the arrays and the camera: how storage grows, what clear keeps and which frustum is
 * derived.
 */
#include "engine/render/DebugRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ViewMatrices.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
const float A[3] = {1.0f, 2.0f, 3.0f};
const float B[3] = {4.0f, 5.0f, 6.0f};
const float C[3] = {7.0f, 8.0f, 9.0f};
const float Colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

using test::RecordedCall;

struct DebugDrawFixture : ::testing::Test
{
    // Must stay above the two programs: members are initialised in the order they are declared,
    // and both initialisers call addProgram on this object.
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    test::FakeProgramObject* depthProgram =
        shaders.addProgram("debug.cg:0", {{"depthTexture", -1, 0}}, {ConstantBufferLayout("DebugConstants")});
    test::FakeProgramObject* noDepthProgram =
        shaders.addProgram("debug_noz.cg:0", {}, {ConstantBufferLayout("DebugConstantsNoZ")});

    static std::vector<float> floatsOf(const std::vector<uint8_t>& bytes)
    {
        // Bytes are copied, not read through a float pointer, which aliasing rules forbid. A tail
        // shorter than one float is dropped.
        std::vector<float> floats(bytes.size() / sizeof(float));
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
        return floats;
    }
    // A view-projection with sixteen different elements, so that a missing transpose shows.
    static ViewMatrices makeView()
    {
        ViewMatrices view;
        for (int i = 0; i < 16; ++i)
            view.viewProjection.m[i] = static_cast<float>(i + 1);
        view.nearPlane = 0.5f;
        view.farPlane = 150.0f;
        return view;
    }
};
} // namespace

TEST_F(DebugDrawFixture, RenderWritesTransposedConstantsAndDrawsEachSetWithItsProgram)
{
    DebugRenderer debug(&device);
    ASSERT_EQ(debug.getDepthProgram().program, depthProgram);
    ASSERT_EQ(debug.getNoDepthProgram().program, noDepthProgram);
    // Category 511 has all nine low bits set, so it passes this mask of one bit, while category 2
    // shares no bit with 64.
    debug.setCategoryMask(64);
    debug.addPoint(A, Colour, 511);
    debug.addLine(A, Colour, B, Colour, 511);
    debug.addLine(A, Colour, B, Colour, 2); // category off: not drawn
    debug.addTriangle(A, Colour, B, Colour, C, Colour, 511);
    // The flag affects only what is added from here on; the point, line and triangle above stay in
    // the depth-tested set.
    debug.setNoDepthTest(true);
    debug.addLine(A, Colour, C, Colour, 511);
    debug.addLine(B, Colour, C, Colour, 511);

    std::unique_ptr<ITextureObject> depth = device.createTexture(TextureObjectDesc{});
    RenderContext context;
    debug.render(context, makeView(), depth.get());

    const std::vector<RecordedCall>& calls = device.commandBuffer.calls;
    std::vector<RecordedCall::Kind> kinds;
    for (const RecordedCall& call : calls)
        kinds.push_back(call.kind);
    // Calls 0 to 8 draw the depth-tested set and 10 to 15 the always-visible one. Call 9 unbinds
    // the depth texture between them. The second set holds only lines, so it issues no point or
    // triangle draw, and its two lines share a single call.
    const std::vector<RecordedCall::Kind> expected = {
        RecordedCall::Program,           RecordedCall::Constants,       RecordedCall::FragmentTexture,
        RecordedCall::BlendState,        RecordedCall::RasterizerState, RecordedCall::DepthStencilState,
        RecordedCall::DrawUserPoints,    RecordedCall::DrawUserLines,   RecordedCall::DrawUserPrimitives,
        RecordedCall::FragmentTexture,   RecordedCall::Program,         RecordedCall::Constants,
        RecordedCall::BlendState,        RecordedCall::RasterizerState, RecordedCall::DepthStencilState,
        RecordedCall::DrawUserLines};
    ASSERT_EQ(kinds, expected);

    EXPECT_EQ(calls[0].object, depthProgram);
    EXPECT_EQ(calls[10].object, noDepthProgram);
    // The depth texture sits in fragment slot 0 for the depth-tested set only.
    EXPECT_EQ(calls[2].slot, 0u);
    EXPECT_EQ(calls[2].object, depth.get());
    EXPECT_EQ(calls[9].slot, 0u);
    EXPECT_EQ(calls[9].object, nullptr);

    // Transposed view-projection, then near and far: 72 bytes.
    std::vector<float> transposed;
    // Walks the source column by column, so the expected floats begin 1, 5, 9, 13, 2, 6; an
    // untransposed matrix would begin 1, 2, 3, 4.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            transposed.push_back(static_cast<float>(4 * row + column + 1));
    std::vector<float> withPlanes = transposed;
    withPlanes.push_back(0.5f);
    withPlanes.push_back(150.0f);
    // Sixteen matrix floats and two planes are 18 floats of 4 bytes.
    ASSERT_EQ(calls[1].bytes.size(), 72u);
    EXPECT_EQ(floatsOf(calls[1].bytes), withPlanes);
    ASSERT_EQ(calls[11].bytes.size(), 72u);
    // This buffer is just as large, but only its matrix is compared, because debug_noz.cg declares
    // no planes.
    const std::vector<float> noDepth = floatsOf(calls[11].bytes);
    EXPECT_EQ(std::vector<float>(noDepth.begin(), noDepth.begin() + 16), transposed);
    EXPECT_NE(calls[1].object, calls[11].object); // two buffers

    // Counts: floats / 7 points, / 14 lines, / 7 triangle-list vertices.
    EXPECT_EQ(calls[6].count, 1u);
    EXPECT_EQ(calls[7].count, 1u);
    // Triangles are counted in vertices, not in shapes: one triangle is 21 floats, hence 3,
    // whereas the single line above counts as 1.
    EXPECT_EQ(calls[8].count, 3u);
    EXPECT_EQ(calls[8].primitive, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(calls[15].count, 2u);
    // Points of 5 pixels and lines 1 pixel wide, in both sets.
    EXPECT_EQ(calls[6].size, 5.0f);
    EXPECT_EQ(calls[7].size, 1.0f);
    EXPECT_EQ(calls[15].size, 1.0f);

    // The states: no depth write and compare always, solid front culling without bias, and
    // source-alpha blending of colour with alpha taken from the source.
    const auto* depthState = dynamic_cast<const test::RecordedDepthStencilState*>(
        static_cast<const IDepthStencilState*>(calls[5].object));
    ASSERT_NE(depthState, nullptr);
    EXPECT_EQ(depthState->desc.depthWrite, 0);
    EXPECT_EQ(depthState->desc.depthCompare, 1u);
    const test::RecordedRasterizerState* rasterizer =
        test::recorded(static_cast<const IRasterizerState*>(calls[4].object));
    ASSERT_NE(rasterizer, nullptr);
    EXPECT_EQ(rasterizer->desc.fill, 1u);
    EXPECT_EQ(rasterizer->desc.cullMode, 1u);
    EXPECT_EQ(rasterizer->desc.depthBias, 0.0);
    const auto* blend =
        dynamic_cast<const test::RecordedBlendState*>(static_cast<const IBlendState*>(calls[3].object));
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{blend->desc.srcColor, blend->desc.dstColor, blend->desc.srcAlpha,
                                     blend->desc.dstAlpha}),
              (std::vector<uint32_t>{7, 9, 0, 1}));
    // Both sets use the same blend state object, not two equal ones.
    EXPECT_EQ(calls[12].object, calls[3].object);
}

TEST_F(DebugDrawFixture, EmptyArraysDrawNothingAndClearKeepsEveryCapacity)
{
    DebugRenderer debug(&device);
    debug.setCategoryMask(511);
    // One pass for each value of the flag, so that both sets hold all three kinds of shape before
    // their capacities are noted.
    for (bool noDepth : {false, true}) {
        debug.setNoDepthTest(noDepth);
        debug.addPoint(A, Colour, 511);
        debug.addLine(A, Colour, B, Colour, 511);
        debug.addTriangle(A, Colour, B, Colour, C, Colour, 511);
    }
    // The pointers are taken once and used again after clear, so clear has to empty the arrays in
    // place.
    const DebugRenderer::DebugPrimitiveSet* sets[2] = {&debug.getDepthTestedSet(), &debug.getAlwaysVisibleSet()};
    size_t capacities[2][3];
    for (int s = 0; s < 2; ++s) {
        capacities[s][0] = sets[s]->points.capacity();
        capacities[s][1] = sets[s]->lines.capacity();
        capacities[s][2] = sets[s]->triangles.capacity();
    }
    debug.clear();
    for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(sets[s]->points.empty() && sets[s]->lines.empty() && sets[s]->triangles.empty());
        // Keeping the capacity means that a later frame of the same size need not allocate again.
        EXPECT_EQ(sets[s]->points.capacity(), capacities[s][0]);
        EXPECT_EQ(sets[s]->lines.capacity(), capacities[s][1]);
        EXPECT_EQ(sets[s]->triangles.capacity(), capacities[s][2]);
    }

    RenderContext context;
    debug.render(context, makeView(), nullptr);
    test::RecordingCommandBuffer& commands = device.commandBuffer;
    EXPECT_EQ(commands.countOf(RecordedCall::DrawUserPoints) + commands.countOf(RecordedCall::DrawUserLines) +
                  commands.countOf(RecordedCall::DrawUserPrimitives),
              0u);
    // Both programs are still bound although there is nothing to draw; empty arrays suppress only
    // the draw calls. A null depth texture is accepted here.
    EXPECT_EQ(commands.countOf(RecordedCall::Program), 2u);
}

TEST(DebugRendererBufferTest, LinesGrowingPastTheHugeBufferSizeKeepEveryRecordAndTheirRoom)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(64);
    // Small appends, then one that moves the records into a huge buffer, then more on it.
    constexpr uint32_t LineCount = 200000; // 11.2 MB
    // The last batch makes the sum exact: 3 + 1000 + 60000 + 138997 = 200000. Each line is 14
    // floats or 56 bytes.
    const uint32_t batches[] = {3, 1000, 60000, LineCount - 61003};
    uint32_t written = 0;
    for (uint32_t count : batches) {
        // The returned pointer is good only until the next append, which may move the records, so
        // each batch is filled before another is requested.
        float* out = debug.appendLines(count, 64);
        ASSERT_NE(out, nullptr);
        // Each float holds its own index in the whole array, modulo 100003, so a record that was
        // lost or shifted by a move shows up. These values are small enough for a float to hold
        // exactly.
        for (uint32_t i = 0; i < count * 14; ++i)
            out[i] = static_cast<float>((written * 14 + i) % 100003);
        written += count;
    }
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    ASSERT_EQ(lines.size(), size_t(LineCount) * 14);
    ASSERT_GE(lines.capacity() * sizeof(float), DebugRenderer::HugeBufferBytes);
    // The huge buffer starts on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lines.data()) % (size_t(2) << 20), 0u);
    // Mismatches are counted and checked once; an expectation per element could print up to 2.8
    // million failures.
    size_t wrong = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        wrong += lines[i] != static_cast<float>(i % 100003);
    EXPECT_EQ(wrong, 0u);

    // A cleared frame writes into the same buffer; a copy lives on a buffer of its own.
    const float* data = lines.data();
    debug.clear();
    float* again = debug.appendLines(LineCount, 64);
    // The same address shows that the second fill, as large as the first, fitted into the room
    // that clear had kept.
    EXPECT_EQ(again, data);
    again[LineCount * 14 - 1] = -1.0f;
    const DebugRenderer::Floats copy = lines;
    EXPECT_NE(copy.data(), lines.data());
    EXPECT_EQ(copy.back(), -1.0f);
    // Category 2 is off under mask 64, and the answer is then null, so a caller must test the
    // pointer before writing through it.
    EXPECT_EQ(debug.appendLines(1, 2), nullptr);
}

TEST_F(DebugDrawFixture, MissingProgramsAreReportedAndTheirSetsNotDrawn)
{
    test::FakeShaderManager empty; // installs itself in place of the fixture's
    empty.compiler = false;
    // Has to exist before the renderer, because the warnings are issued during construction.
    test::LogCapture log;
    DebugRenderer debug(&device);
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning: Missing shader debug.cg:0.\n");
    EXPECT_EQ(log.warnings[1], "Warning: Missing shader debug_noz.cg:0.\n");
    debug.setCategoryMask(511);
    debug.addLine(A, Colour, B, Colour, 511);
    RenderContext context;
    debug.render(context, makeView(), nullptr);
    // Without its program a set is skipped entirely: no texture, constants or states are recorded
    // either, unlike a set that is merely empty, whose program is still bound.
    EXPECT_TRUE(device.commandBuffer.calls.empty());
}

TEST(DebugRendererCameraTest, TheCameraKeepsItsWorldAndTheFrustumOfItsViewProjection)
{
    DebugRenderer debug(nullptr);
    Matrix44 world;
    world.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    // An orthographic box: x and y in [-2, 2], z in [-1, 1].
    Matrix44 viewProjection(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    debug.setCamera(world, viewProjection);
    EXPECT_EQ(debug.getCameraWorld(), world);
    // Built from the same matrix, so the planes must match exactly and in the same order.
    const Frustum expected(viewProjection);
    for (uint32_t i = 0; i < 6; ++i) {
        const Plane& got = debug.getFrustum().getPlane(i);
        const Plane& want = expected.getPlane(i);
        EXPECT_EQ((std::vector<float>{got.nx, got.ny, got.nz, got.d}),
                  (std::vector<float>{want.nx, want.ny, want.nz, want.d}))
            << i;
    }
    // These two points test the planes without relying on the expected frustum: x 1.5 scales to
    // 0.75, inside the limit of 1, and x 2.5 scales to 1.25, outside it.
    EXPECT_TRUE(debug.getFrustum().containsPoint(Vector3(1.5f, -1.5f, 0.5f)));
    EXPECT_FALSE(debug.getFrustum().containsPoint(Vector3(2.5f, 0.0f, 0.0f)));
}
