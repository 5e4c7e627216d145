/*
 * Drives the main command buffer and secondary ones through passes, bindings, draws, resolves and
 * queries, and compares the logged Metal calls, the captured errors and the pixels read back. A
 * draw needs render targets first, then a program, vertex buffers and constants; a new pass drops
 * these bindings, so tests set them again. Most tests clear the call log just before the step they
 * measure, because it collects calls from the setup too. Pixels and GPU errors are meaningful only
 * after the work has been committed and has finished.
 */
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "platform/ios/render/MetalBlendState.h"
#include "platform/ios/render/MetalBuffers.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "platform/ios/render/MetalRenderStates.h"
#include "tests/platform/ios/render/MetalDrawFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>

namespace
{
using test::MetalDrawTest;

// One vertex takes 12 bytes of position and 16 of colour, 28 in all, which is the stride used by
// many draws here.
VertexDeclarationDesc positionColorLayout()
{
    VertexDeclarationDesc desc;
    desc.numStreams = 1;
    desc.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 0};
    desc.attributes[BX_ATTR_COLOR0] = {VERTEX_FORMAT_FLOAT4, 0};
    return desc;
}

// The second argument of setRenderTargets is the resume mode: 0 opens a pass even for unchanged
// targets, 1 with the same targets keeps the open one, and 2 with a new target opens a pass that
// loads instead of clearing.
TEST_F(MetalDrawTest, ResumeZeroStartsANewPassAndAnotherResumeOnlyMovesTheViewport)
{
    const RenderTargetSetDesc desc = targets(color.get(), depth.get());
    main->setRenderTargets(desc, 0, 0, 0, 0, 8, 8);
    main->setRenderTargets(desc, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(countLines("renderCommandEncoder("), 2u);
    // In Metal's numbering load 2 is clear and store 1 is store. The depth line below has store 0,
    // don't care, so depth does not outlive the pass.
    EXPECT_EQ(logLines("color0("), (std::vector<std::string>(2, "color0(load=2, store=1, clear=1 0 0 1, resolve=null)")));
    EXPECT_EQ(logLines("depth("), (std::vector<std::string>(2, "depth(load=2, store=0, clear=1, resolve=null)")));

    mtl::standin::clearCallLog();
    main->setRenderTargets(desc, 1, 0, 2, 2, 4, 4);
    // The whole log is compared, so a new encoder or a repeated binding would show up here.
    EXPECT_EQ(mtl::standin::callLog(), std::vector<std::string>{"setViewport(2, 2, 4, 4, 0, 1)"});

    // Resumed, a clear becomes a load: what the first half of the pass drew stays.
    RenderTargetSetDesc other = desc;
    other.colorTargets[0].texture = makeTarget(PF_BYTE_RGBA32, 1).release();
    // The description holds a raw pointer, so the released texture gets an owner again here and
    // lives until the test ends.
    std::unique_ptr<ITextureObject> owned(other.colorTargets[0].texture);
    main->setRenderTargets(other, 2, 0, 0, 0, 8, 8);
    EXPECT_EQ(logLines("color0(").back(), "color0(load=1, store=1, clear=0 0 0 1, resolve=null)");
    main->commit();

    // The first pass cleared the target to red on the GPU.
    const std::vector<uint8_t> pixels = readBack(color.get());
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4)),
                  (std::vector<uint8_t>{255, 0, 0, 255}))
            << i;
}

// A multisampled target resolves through the store action of its pass. A single-sampled one
// cannot, so it is stored and then copied, unless the resolve target is missing or is the target
// itself.
TEST_F(MetalDrawTest, ResolvesByStoreActionOrByACopyAfterThePass)
{
    std::unique_ptr<ITextureObject> multisampled = makeTarget(PF_BYTE_RGBA32, 4);
    std::unique_ptr<ITextureObject> single = makeTarget(PF_BYTE_RGBA32, 1);
    std::unique_ptr<ITextureObject> copy = makeTarget(PF_BYTE_RGBA32, 1);
    struct Case
    {
        ITextureObject* target;
        ITextureObject* resolveTarget;
        int32_t storeMode;
        const char* attachment;
        size_t copies;
    };
    // Store 2 resolves and drops the samples, 3 resolves and keeps them, 1 only stores.
    const Case cases[] = {
        {multisampled.get(), single.get(), STORE_MODE_RESOLVE, "color0(load=2, store=2, clear=1 0 0 1, resolve=texture)", 0},
        {multisampled.get(), single.get(), STORE_MODE_STORE_AND_RESOLVE,
         "color0(load=2, store=3, clear=1 0 0 1, resolve=texture)", 0},
        {color.get(), copy.get(), STORE_MODE_RESOLVE, "color0(load=2, store=1, clear=1 0 0 1, resolve=null)", 1},
        // Resolving into itself or into nothing keeps the target: later passes sample it.
        {color.get(), color.get(), STORE_MODE_RESOLVE, "color0(load=2, store=1, clear=1 0 0 1, resolve=null)", 0},
        {color.get(), nullptr, STORE_MODE_STORE_AND_RESOLVE, "color0(load=2, store=1, clear=1 0 0 1, resolve=null)", 0},
    };
    for (const Case& c : cases) {
        mtl::standin::clearCallLog();
        RenderTargetSetDesc desc = targets(c.target);
        desc.colorTargets[0].resolveTexture = c.resolveTarget;
        desc.colorTargets[0].storeMode = c.storeMode;
        main->setRenderTargets(desc, 0, 0, 0, 0, 8, 8);
        // The commit ends the pass, so the copy that follows it is already in the log when it is
        // read.
        main->commit();
        const std::vector<std::string> log = mtl::standin::callLog();
        EXPECT_EQ(logLines("color0(").at(0), c.attachment) << c.storeMode;
        const auto copyLine = std::find(log.begin(), log.end(), "copyFromTexture(0, 0, 8 x 8 x 1, 0, 0)");
        EXPECT_EQ(size_t(std::count(log.begin(), log.end(), "copyFromTexture(0, 0, 8 x 8 x 1, 0, 0)")), c.copies);
        // Metal allows one open encoder per command buffer, so the render encoder must end before
        // the blit can start.
        if (c.copies > 0) { // after the pass has ended
            EXPECT_LT(std::find(log.begin(), log.end(), "endEncoding()"), copyLine);
        }
    }
    // Both routes, the store action and the copy, must deliver the red that the passes cleared to.
    for (ITextureObject* resolved : {single.get(), copy.get()}) {
        const std::vector<uint8_t> pixels = readBack(resolved);
        EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    }
}

TEST_F(MetalDrawTest, MovedBuffersRebindOffsetsAndConstantsReachTheStagesThatReadThem)
{
    BufferDesc vertexDesc;
    // Ten vertices of 28 bytes. The size rounds up to 288, which is the offset seen after the
    // second map.
    vertexDesc.size = 280;
    vertexDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(vertexDesc);
    std::unique_ptr<IVertexDeclaration> layout = device->createVertexDeclaration(positionColorLayout());
    ConstantBufferDesc constantDesc;
    constantDesc.size = 64;
    constantDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IConstantBuffer> constants = device->createConstantBuffer(constantDesc);

    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    IVertexBuffer* streams[] = {vertices.get()};
    // A dynamic buffer gets its memory from map, so it is mapped before it is bound.
    ASSERT_NE(vertices->map(0, 280, 1), nullptr);
    mtl::standin::clearCallLog();
    main->setVertexBuffers(streams, 1, layout.get());
    // This map moves the buffer 288 bytes on within the same pool buffer. Since only the offset
    // differs, the next bind is the cheaper offset call instead of a full rebind.
    ASSERT_NE(vertices->map(0, 280, 1), nullptr);
    main->setVertexBuffers(streams, 1, layout.get());
    EXPECT_EQ(mtl::standin::callLog(),
              (std::vector<std::string>{"setVertexBuffers(0..0, offsets=0)", "setVertexBufferOffset(288, 0)"}));

    struct Case
    {
        uint32_t index;
        std::vector<std::string> calls;
    };
    // Constant index n lands at Metal buffer n + 4, so index 0 is buffer 4 and index 1 is buffer
    // 5. The 64 bytes go only to the stage whose function reads that buffer.
    const Case cases[] = {
        {0, {"setVertexBytes(64, 4)"}},   // read by the vertex stage only
        {1, {"setFragmentBytes(64, 5)"}}, // read by the fragment stage only
        {2, {}},                          // buffer 6 is declared but never read
        {27, {}},
        {28, {}}, // past the table
        {1000, {}},
    };
    for (const Case& c : cases) {
        mtl::standin::clearCallLog();
        // Index 0 is set on each round as well, yet it adds no line to the log:
        // setDynamicConstants makes no Metal call here, and the expected calls come from
        // setInlineConstants. Out of range indices must return the same value as index 0.
        ASSERT_EQ(main->setDynamicConstants(c.index, constants.get()), main->setDynamicConstants(0, constants.get()));
        main->setInlineConstants(c.index, constants.get());
        EXPECT_EQ(mtl::standin::callLog(), c.calls) << c.index;
    }
    // Indices past the fixed tables bind nothing and do not crash.
    mtl::standin::clearCallLog();
    main->setFragmentTexture(16, color.get());
    main->setVertexTexture(1000, color.get());
    // Five streams are passed but four are bound, each at 288, the offset left by the latest map.
    // The two texture calls before add nothing to the log.
    IVertexBuffer* many[] = {vertices.get(), vertices.get(), vertices.get(), vertices.get(), vertices.get()};
    main->setVertexBuffers(many, 5, layout.get());
    EXPECT_EQ(mtl::standin::callLog(), std::vector<std::string>{"setVertexBuffers(0..3, offsets=288 288 288 288)"});
}

// The draw compares its pipeline key with the last one and skips the lookup when they are equal. A
// different key, or a new pass, goes to the table of cached states.
TEST_F(MetalDrawTest, ARepeatDrawReusesThePipelineWithoutLookupAndNullTexturesKeepTheBinding)
{
    std::unique_ptr<IVertexDeclaration> layout = device->createVertexDeclaration(positionColorLayout());
    BufferDesc vertexDesc;
    // One triangle of 28-byte vertices.
    vertexDesc.size = 28 * 3;
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(vertexDesc);
    IVertexBuffer* streams[] = {vertices.get()};

    main->setRenderTargets(targets(color.get(), depth.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    main->setVertexBuffers(streams, 1, layout.get());
    main->setFragmentTexture(0, color.get());
    mtl::standin::clearCallLog();
    // Null leaves the texture bound. Had it cleared the slot, setting the same texture again would
    // log a call.
    main->setFragmentTexture(0, nullptr);
    main->setFragmentTexture(0, color.get());
    EXPECT_TRUE(mtl::standin::callLog().empty());
    // The transform and the tint the functions read: a draw without them fails its command buffer.
    ConstantBufferDesc constantDesc;
    constantDesc.size = 64;
    constantDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IConstantBuffer> constants = device->createConstantBuffer(constantDesc);
    // Indices 0 and 1 are the two that the program reads, one per stage. This runs again after the
    // new pass below, because a fresh encoder starts without bindings.
    const auto bindConstants = [&] {
        for (uint32_t index : {0u, 1u}) {
            main->setDynamicConstants(index, constants.get());
            main->setInlineConstants(index, constants.get());
        }
    };
    bindConstants();
    mtl::standin::clearCallLog();

    test::LogCapture log;
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    // Two draws need one lookup, but the pipeline is still set on the encoder for each of them.
    EXPECT_EQ(main->getNumPipelineLookups(), 1u);
    EXPECT_EQ(main->getNumPipelineStates(), 1u);
    EXPECT_EQ(countLines("setRenderPipelineState(state)"), 2u);
    EXPECT_EQ(countLines("drawPrimitives(3, 0, 3, 1, 0)"), 2u);
    // The defaults were applied once, before the first draw: cull front, less-equal with writes.
    EXPECT_EQ(logLines("setCullMode"), std::vector<std::string>{"setCullMode(1)"});
    EXPECT_EQ(logLines("setDepthStencilState"), std::vector<std::string>{"setDepthStencilState(compare=3, write=1)"});

    // A new pass forgets the last key but keeps the cached state.
    main->setRenderTargets(targets(color.get(), depth.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    main->setVertexBuffers(streams, 1, layout.get());
    bindConstants();
    main->setFragmentTexture(0, depth.get());
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // The second lookup finds the state that the first pass created, so the number of states stays
    // at 1.
    EXPECT_EQ(main->getNumPipelineLookups(), 2u);
    EXPECT_EQ(main->getNumPipelineStates(), 1u);
    main->commit();
    // The statuses are final only once the GPU is idle, so the wait must come before beginFrame
    // looks at them.
    mtl::standin::waitUntilGpuIdle();
    device->beginFrame(); // looks at the statuses of what was submitted
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

// A failed pipeline is remembered under its key like a working one, so later draws with that key
// neither retry nor log again.
TEST_F(MetalDrawTest, AFailedPipelineIsLoggedOncePerKeyAndItsDrawsAreSkipped)
{
    test::LogCapture log;
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    // No vertex layout for a function that reads attributes.
    for (int i = 0; i < 3; ++i)
        main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Three draws give one message, since all three share a key.
    EXPECT_EQ(log.errors, std::vector<std::string>{"Failed to create pipeline state: Vertex function has input "
                                                   "attributes but no vertex descriptor was set\n"});
    EXPECT_EQ(countLines("drawPrimitives"), 0u);

    // The user-primitive layout: no layout must not share its key.
    mtl::standin::failNextPipelineState("Injected failure");
    std::unique_ptr<IVertexDeclaration> layout = device->createVertexDeclaration(positionColorLayout());
    // With id 0 the layout would look like no layout at all if the key held the bare id. The
    // second error below shows that the two keys differ.
    ASSERT_EQ(static_cast<MetalVertexDeclaration*>(layout.get())->getId(), 0u);
    BufferDesc vertexDesc;
    vertexDesc.size = 84;
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(vertexDesc);
    IVertexBuffer* streams[] = {vertices.get()};
    main->setVertexBuffers(streams, 1, layout.get());
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Only the next creation is made to fail. A retry here would succeed and log a draw, so the
    // zero count below proves that the failure was kept.
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors.back(), "Failed to create pipeline state: Injected failure\n");
    EXPECT_EQ(countLines("drawPrimitives"), 0u);
    main->commit();
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(log.errors.size(), 2u); // nothing failed on the GPU
}

// User memory is copied in chunks of at most 131072 bytes, which is 4096 vertices of 32 bytes.
// Strips repeat vertices at each cut so that no triangle or line is lost, and lists are cut only
// between whole primitives.
TEST_F(MetalDrawTest, UserPrimitiveStripsKeepTheirJoinsAndListsKeepTheirChunks)
{
    struct Case
    {
        PrimitiveType type;
        uint32_t stride;
        uint32_t vertices;
        std::vector<std::string> draws;
    };
    // For 4100 vertices, a line strip repeats one vertex, leaving 4100 - 4095 = 5. A triangle list
    // stops at 4095 = 1365 * 3 and leaves 5. Seven strip vertices in chunks of 4 start at 0, 2 and
    // 4, giving 4, 4 and 3. An even start keeps the winding of the triangles.
    const Case cases[] = {
        // 4096 + 6 vertices: 4094 + 4 = 4098 triangles, the second chunk starting 2 back.
        {PRIMITIVE_TRIANGLE_STRIP, 32, 4100, {"drawPrimitives(4, 0, 4096, 1, 0)", "drawPrimitives(4, 0, 6, 1, 0)"}},
        {PRIMITIVE_LINE_STRIP, 32, 4100, {"drawPrimitives(2, 0, 4096, 1, 0)", "drawPrimitives(2, 0, 5, 1, 0)"}},
        {PRIMITIVE_TRIANGLE_LIST, 32, 4100, {"drawPrimitives(3, 0, 4095, 1, 0)", "drawPrimitives(3, 0, 5, 1, 0)"}},
        {PRIMITIVE_LINE_LIST, 32, 4100, {"drawPrimitives(1, 0, 4096, 1, 0)", "drawPrimitives(1, 0, 4, 1, 0)"}},
        {PRIMITIVE_POINT_LIST, 28, 3, {"drawPrimitives(0, 0, 3, 1, 0)"}},
        // An odd fit of 5 vertices: strip chunks of 4 overlapping by 2.
        {PRIMITIVE_TRIANGLE_STRIP, 26215, 7,
         {"drawPrimitives(4, 0, 4, 1, 0)", "drawPrimitives(4, 0, 4, 1, 0)", "drawPrimitives(4, 0, 3, 1, 0)"}},
        {PRIMITIVE_TRIANGLE_STRIP, 0, 10, {}},      // no stride
        {PRIMITIVE_TRIANGLE_LIST, 65537, 10, {}},   // not one triangle fits
        {PRIMITIVE_LINE_STRIP, 131073, 10, {}},     // not one vertex fits
        {PRIMITIVE_POINT_LIST, 28, 0, {}},
        {static_cast<PrimitiveType>(9), 28, 3, {}}, // no such primitive
    };
    for (const Case& c : cases) {
        // The extra byte keeps data() from being null when the stride or the count is 0, so those
        // cases test the stride and the count, not a null pointer.
        std::vector<uint8_t> data(size_t(c.stride) * c.vertices + 1);
        main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
        main->setProgram(program.get());
        mtl::standin::clearCallLog();
        main->drawUserPrimitives(data.data(), c.stride, 0, 0, c.type, c.vertices);
        EXPECT_EQ(logLines("draw"), c.draws) << c.type << " " << c.stride;
    }
    mtl::standin::clearCallLog();
    // Six vertices of 7 floats, enough for three lines of two vertices or for six points.
    std::vector<float> lines(2 * 3 * 7);
    // The count is in lines, so 3 becomes 6 vertices; for points, count and vertices are equal.
    main->drawUserLines(lines.data(), 28, 0, 0, 3, 1.0f);
    main->drawUserPoints(lines.data(), 28, 0, 0, 6, 5.0f);
    EXPECT_EQ(logLines("draw"),
              (std::vector<std::string>{"drawPrimitives(1, 0, 6, 1, 0)", "drawPrimitives(0, 0, 6, 1, 0)"}));
}

// The line width and point size reach the vertex stage as one float each, set before the
// draw at the index the user-memory draws leave free.
TEST_F(MetalDrawTest, UserLinesAndPointsHandTheirSizeToTheVertexStage)
{
    // Four bytes are one float. The index comes from the class constant, so the expected text
    // follows it if it changes.
    const std::string sizeCall = "setVertexBytes(4, " + std::to_string(MetalCommandBuffer::UserPrimitiveSizeIndex) + ")";
    // Four lines need two records each, so eight records of 7 floats cover both kinds of draw.
    std::vector<float> records(2 * 7 * 4);
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    const struct
    {
        bool points;
        float size;
        // A count of 4 draws 4 vertices as points but 8 as lines.
        const char* draw;
    } cases[] = {{true, 5.0f, "drawPrimitives(0, 0, 4, 1, 0)"},
                 {false, 1.0f, "drawPrimitives(1, 0, 8, 1, 0)"},
                 {true, 2.5f, "drawPrimitives(0, 0, 4, 1, 0)"}};
    for (const auto& c : cases) {
        mtl::standin::clearCallLog();
        if (c.points)
            main->drawUserPoints(records.data(), 28, 0, 0, 4, c.size);
        else
            main->drawUserLines(records.data(), 28, 0, 0, 4, c.size);
        EXPECT_EQ(userPrimitiveSize(), c.size) << c.draw;
        const std::vector<std::string> log = mtl::standin::callLog();
        const auto set = std::find(log.begin(), log.end(), sizeCall);
        const auto drawn = std::find(log.begin(), log.end(), std::string(c.draw));
        EXPECT_NE(set, log.end()) << c.draw;
        EXPECT_NE(drawn, log.end()) << c.draw;
        // Positions in the log are compared because a size set after the draw would reach only the
        // next one.
        EXPECT_LT(set - log.begin(), drawn - log.begin()) << "the size comes before the draw";
    }
    // Nothing to draw sets no size.
    mtl::standin::clearCallLog();
    // One call has no vertices and the other has no data. Each must return before it sets the
    // size, not merely before it draws.
    main->drawUserPoints(records.data(), 28, 0, 0, 0, 5.0f);
    main->drawUserLines(nullptr, 28, 0, 0, 4, 1.0f);
    EXPECT_TRUE(mtl::standin::lastVertexBytes(MetalCommandBuffer::UserPrimitiveSizeIndex).empty());
    EXPECT_TRUE(logLines("draw").empty());
}

// The test reads the copied vertices straight from the pool memory, which shows where the second
// chunk starts; the draw calls alone carry only counts.
TEST_F(MetalDrawTest, AStripChunkStartsWhereThePreviousEndedTwoVerticesBack)
{
    // Each vertex's first word is its number; the chunk's first vertex tells where it starts.
    std::vector<uint32_t> data(4100 * 8);
    for (uint32_t v = 0; v < 4100; ++v)
        data[v * 8] = v;
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    // The stride of 32 bytes is 8 words, so the 4100 vertices split into chunks of 4096 and 6.
    main->drawUserPrimitives(data.data(), 32, 0, 0, PRIMITIVE_TRIANGLE_STRIP, 4100);
    // Both chunks lie in the command buffer's one pool buffer: the second right after the first.
    EXPECT_EQ(main->getNumTransientBuffers(), 1u);
    // This allocation serves only to reach the pool buffer. Its own offset is ignored, and the
    // words are read from the buffer's start.
    const MetalCommandBuffer::TransientAllocation next = main->allocateTransient(16);
    const auto* words = static_cast<const uint32_t*>((*next.buffer)->contents());
    EXPECT_EQ(words[0], 0u);
    // Slot 4096 is the first of the second chunk and repeats vertex 4094. Five slots on lies 4094
    // + 5 = 4099, the last vertex.
    EXPECT_EQ(words[4096 * 8], 4094u);
    EXPECT_EQ(words[(4096 + 5) * 8], 4099u);
}

// The pipeline key packs ids into fixed bit fields. An id too large for its field must skip the
// draw, because cutting it off would select another state's pipeline.
TEST_F(MetalDrawTest, KeyIdsPastTheirFieldSkipTheDrawAndLogOnce)
{
    std::unique_ptr<IVertexDeclaration> layout = device->createVertexDeclaration(positionColorLayout());
    BufferDesc vertexDesc;
    vertexDesc.size = 84;
    std::unique_ptr<IVertexBuffer> vertices = device->createVertexBuffer(vertexDesc);
    IVertexBuffer* streams[] = {vertices.get()};
    std::vector<std::unique_ptr<IBlendState>> blends;
    // 4096 ids fit 12 bits; the default state holds id 0.
    for (uint32_t i = 0; blends.size() < 4096; ++i) {
        BlendStateDesc desc;
        // The four decimal digits of i become the four factors. As i stays below 10000 each
        // description is different, so no two of them can share an id.
        desc.srcColor = i % 10;
        desc.dstColor = (i / 10) % 10;
        desc.srcAlpha = (i / 100) % 10;
        desc.dstAlpha = (i / 1000) % 10;
        desc.writeRed = uint8_t(i / 10000);
        if (i == 1010) // (0, 1, 0, 1) with every channel written is the default
            continue;
        blends.push_back(device->createBlendState(desc));
    }
    // The state at position n has id n + 1, so the last one, 4096, is the first id that 12 bits
    // cannot hold.
    ASSERT_EQ(static_cast<MetalBlendState*>(blends.back().get())->getId(), 4096u);

    test::LogCapture log;
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    main->setProgram(program.get());
    main->setVertexBuffers(streams, 1, layout.get());
    // Position 4094 has id 4095, or 0xFFF, the largest that fits.
    main->setBlendState(blends[4094].get());
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    const uint64_t key = main->getPipelineKey();
    // The blend id sits from bit 40 up, the layout from bit 24 and the program in the low 24 bits.
    // Layout and program are stored as id + 1, which keeps 0 apart from the layout with id 0; the
    // blend id is stored as it is.
    EXPECT_EQ(key >> 40 & 0xFFF, 4095u);
    EXPECT_EQ(key >> 24 & 0xFFFF, static_cast<MetalVertexDeclaration*>(layout.get())->getId() + 1);
    EXPECT_EQ(key & 0xFFFFFF, static_cast<MetalProgramObject*>(program.get())->getId() + 1);
    // Cut to 12 bits, 4096 would become 0, the id of the default state. Two draws with it log one
    // error and draw nothing.
    main->setBlendState(blends[4095].get());
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"Error: The blend state id 4096 does not fit the pipeline key; its draws are "
                                       "skipped.\n"});
    EXPECT_EQ(countLines("drawPrimitives"), 1u);
    // The key did not alias the pipeline of id 0.
    EXPECT_EQ(main->getNumPipelineStates(), 1u);
    // A state whose id fits draws again at once, so the skipped draws leave no lasting effect.
    main->setBlendState(blends[0].get());
    main->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(countLines("drawPrimitives"), 2u);
    EXPECT_EQ(log.errors.size(), 1u);
}

// A query of type 1 receives the GPU's time when its command buffer finishes. Pausing the GPU
// holds that back, which makes both the answer without waiting and the timeout visible.
TEST_F(MetalDrawTest, QueriesStoreNanosecondsAndTimeOutWhileTheGpuIsPaused)
{
    std::unique_ptr<IRenderQuery> query = device->createRenderQuery(1);
    main->endQuery(query.get());
    // The 7 is a marker that shows whether the call wrote the result.
    uint64_t result = 7;
    ASSERT_TRUE(device->getQueryResult(query.get(), true, result));
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Divided by 1e9 the result must lie within 5 seconds of the steady clock, so the unit and the
    // starting point of the clock are both checked.
    EXPECT_LT(std::fabs(double(result) / 1e9 - now), 5.0) << result;
    EXPECT_GT(result, 1000000000u);

    // Other query types answer at once, leaving the result alone.
    std::unique_ptr<IRenderQuery> occlusion = device->createRenderQuery(0);
    result = 7;
    EXPECT_TRUE(device->getQueryResult(occlusion.get(), true, result));
    EXPECT_EQ(result, 7u);

    test::LogCapture log;
    mtl::standin::pauseGpu();
    std::unique_ptr<IRenderQuery> late = device->createRenderQuery(1);
    main->endQuery(late.get());
    // Without waiting, an unfinished query still returns true, but with the result 0.
    EXPECT_TRUE(device->getQueryResult(late.get(), false, result));
    EXPECT_EQ(result, 0u);
    const auto start = std::chrono::steady_clock::now();
    // With waiting, the call gives up after at least half a second, returns false and logs one
    // error.
    EXPECT_FALSE(device->getQueryResult(late.get(), true, result));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Timed out while waiting for GPU to catch up.\n"});

    // A query deleted before its handler ran is not written after free.
    std::unique_ptr<IRenderQuery> dropped = device->createRenderQuery(1);
    main->endQuery(dropped.get());
    dropped.reset();
    mtl::standin::resumeGpu();
    mtl::standin::waitUntilGpuIdle();
    // The earlier timeout does not spoil the query: once the GPU has run, it delivers its time.
    EXPECT_TRUE(device->getQueryResult(late.get(), true, result));
    EXPECT_GT(result, 0u);
}

TEST_F(MetalDrawTest, ListsRunAfterTheMainBuffersPendingWork)
{
    std::unique_ptr<ITextureObject> copy = makeTarget(PF_BYTE_RGBA32, 1);
    // Main clears the target red; the list loads it and copies it out after its pass.
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    std::unique_ptr<ICommandBuffer> secondary = device->createCommandBuffer();
    RenderTargetSetDesc desc = targets(color.get());
    // Loading makes the order visible. The copy turns red only if the main buffer's clear ran
    // before the list's pass.
    desc.colorTargets[0].loadAction = LOAD_ACTION_LOAD;
    desc.colorTargets[0].resolveTexture = copy.get();
    desc.colorTargets[0].storeMode = STORE_MODE_RESOLVE;
    secondary->setRenderTargets(desc, 0, 0, 0, 0, 8, 8);
    std::unique_ptr<ICommandList> list = secondary->finishCommandList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(main->hasPendingCommandBuffer());
    // Submitting a list first commits what the main buffer holds, so afterwards nothing is pending
    // there.
    device->submitCommandBuffer(list.get());
    EXPECT_FALSE(main->hasPendingCommandBuffer());
    const std::vector<uint8_t> pixels = readBack(copy.get());
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Each command buffer takes user vertices from its own transient pool, so recording on a secondary
// one leaves the main buffer's pool untouched.
TEST_F(MetalDrawTest, ASecondarysUserPrimitivesComeFromItsOwnPool)
{
    std::unique_ptr<ICommandBuffer> secondary = device->createCommandBuffer();
    secondary->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    secondary->setProgram(program.get());
    // Three vertices of 7 floats, one triangle with a stride of 28 bytes.
    std::vector<float> data(7 * 3);
    secondary->drawUserPrimitives(data.data(), 28, 0, 0, PRIMITIVE_TRIANGLE_LIST, 3);
    EXPECT_EQ(static_cast<MetalCommandBuffer*>(secondary.get())->getNumTransientBuffers(), 1u);
    EXPECT_EQ(main->getNumTransientBuffers(), 0u);
    EXPECT_EQ(countLines("drawPrimitives(3, 0, 3, 1, 0)"), 1u);
    std::unique_ptr<ICommandList> list = secondary->finishCommandList();
    device->submitCommandBuffer(list.get());
    // The GPU finishes before the list and the secondary buffer are destroyed at the end of the
    // test.
    mtl::standin::waitUntilGpuIdle();
}

TEST_F(MetalDrawTest, DeviceResolvesCopyEqualSampleCountsAndResolveMultisampledOnesInAPass)
{
    std::unique_ptr<ITextureObject> multisampled = makeTarget(PF_BYTE_RGBA32, 4);
    std::unique_ptr<ITextureObject> single = makeTarget(PF_BYTE_RGBA32, 1);
    std::unique_ptr<ITextureObject> copy = makeTarget(PF_BYTE_RGBA32, 1);
    // Both passes clear their target to red. The second one is still open when the resolve begins.
    main->setRenderTargets(targets(multisampled.get()), 0, 0, 0, 0, 8, 8);
    main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
    mtl::standin::clearCallLog();
    device->resolveTexture(multisampled.get(), single.get());
    // The resolve pass loads the samples (load 1) and writes only the resolved result (store 2),
    // so the samples are not stored again.
    EXPECT_EQ(logLines("color0("), std::vector<std::string>{"color0(load=1, store=2, clear=0 0 0 1, resolve=texture)"});
    EXPECT_FALSE(main->isPassOpen()); // the resolve pass ended the open one
    // Both textures have one sample per pixel, so a plain blit is enough and no render pass is
    // needed.
    device->resolveTexture(color.get(), copy.get());
    EXPECT_EQ(countLines("copyFromTexture(0, 0, 8 x 8 x 1, 0, 0)"), 1u);
    device->resolveTexture(nullptr, copy.get()); // nothing to resolve
    // The null source above must leave the copy as it was, so it is still red here.
    for (ITextureObject* resolved : {single.get(), copy.get()}) {
        const std::vector<uint8_t> pixels = readBack(resolved);
        EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    }
}
} // namespace
