/*
 * Runs TextureFont against a recording render device and checks what it uploads and which commands
 * it issues. 2D text is queued by renderText and drawn by flushText; 3D text is queued per target,
 * uploaded by prepareText3D, drawn by drawPreparedText3D and closed by endText3D. Both paths
 * record into the device's one command buffer, and its calls add up until it is cleared, so counts
 * cover everything a test has drawn so far. The fixture makes the glyph file and atlas before each
 * test, and each test creates its own fonts.
 */
#include "engine/render/TextureFont.h"

#include "base/math/Matrix44.h"
#include "engine/render/RenderContext.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A ".font" file of 16-pixel glyphs for 'a' .. 'z': each 8 x 12 texels, advancing 8.
std::string glyphFile()
{
    // The header takes 12 bytes and each record 28: the code point, then 12 bytes for the regular
    // and 12 for the bold glyph. With 26 letters that makes 12 + 26 * 28 = 740 bytes.
    std::string bytes;
    // Values are appended one by one, so no struct padding can get into the file.
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const float size = 16.0f;
    const float fixedAdvance = 8.0f;
    const uint32_t count = 26;
    put(&size, 4);
    put(&fixedAdvance, 4);
    put(&count, 4);
    for (uint32_t cp = 'a'; cp <= 'z'; ++cp) {
        put(&cp, 4);
        for (int weight = 0; weight < 2; ++weight) {
            // The x position alternates so that glyphs stay within the atlas width of 16: 'a' is
            // at 0, 'b' at 8, 'c' at 0 again.
            const int16_t xy[2] = {static_cast<int16_t>((cp - 'a') % 2 * 8), 0};
            // Width, height and the two offsets, in texels.
            const uint8_t box[4] = {8, 12, 1, 12};
            const float advance = 8.0f;
            put(xy, 4);
            put(box, 4);
            put(&advance, 4);
        }
    }
    return bytes;
}

// The served folder holds the glyph file, an atlas written by ImageMagick and the fake
// shader manager the two font programs.
struct FontFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a machine without
        // ImageMagick reports a failure here and not a skipped test.
        ASSERT_TRUE(test::haveTool("convert"));
        folder.write("font.font", glyphFile());
        // A grey ramp with half alpha, forced to four channels: a decoder that dropped the alpha
        // or multiplied the colours by it would fail the byte comparison in the texture test.
        const std::string command = "convert -size 16x8 gradient:black-white -alpha set -channel A -evaluate set 50% +channel -depth 8 'PNG32:" +
                                    folder.file("font.png") + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The programs are registered before the font is constructed. They stay in the fixture's
    // shader manager, so a later call with programs = false in the same test would still find
    // them.
    std::unique_ptr<TextureFont> makeFont(bool programs = true, const char* texture = "font.png")
    {
        if (programs) {
            program2D = shaders.addProgram("font.cg:0", {}, {});
            program3D = shaders.addProgram("font3D.cg:0", {}, {});
        }
        auto font = std::make_unique<TextureFont>(texture, "font.font", &device);
        font->setAspectRatio(1.0f);
        return font;
    }
    // The run counts the draws a long text is split into, the ring is one of the two alternating
    // buffer sets. The result is null if there is no such buffer, so callers check it before
    // reading its bytes.
    test::RecordedVertexBuffer* buffer(const TextureFont& font, uint32_t run, uint32_t ring)
    {
        return dynamic_cast<test::RecordedVertexBuffer*>(font.getVertexBuffer(run, ring));
    }

    test::ServedFolder folder;
    test::FakeShaderManager shaders;
    // Fonts get this address and are locals of the test bodies, so the device outlives them.
    test::RecordingRenderDevice device;
    test::FakeProgramObject* program2D = nullptr;
    test::FakeProgramObject* program3D = nullptr;
    test::LogCapture log;
};
using test::RecordedCall;

} // namespace

TEST_F(FontFixture, AFlushIsOneDrawWithTheTwoDimensionalStatesIntoAlternatingBuffers)
{
    auto font = makeFont();
    RenderContext context;
    ASSERT_NE(font->getTexture(), nullptr);
    ASSERT_NE(font->getIndexBuffer(), nullptr);
    EXPECT_EQ(font->getQuadCapacity(), TextureFont::InitialQuadCapacity);
    auto* indices = dynamic_cast<test::RecordedIndexBuffer*>(font->getIndexBuffer());
    // 1024 quads of six indices at two bytes each.
    ASSERT_EQ(indices->bytes.size(), 1024u * 6 * 2);
    uint16_t quad1[6];
    // Skips the 12 bytes of quad 0. Quad 1 owns the vertices 4 to 7, and its two triangles share
    // the edge from 4 to 6.
    std::memcpy(quad1, indices->bytes.data() + 12, sizeof(quad1));
    EXPECT_EQ(std::vector<uint16_t>(quad1, quad1 + 6), (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));

    font->renderText(false, "abcd", 0.0f, 0.0f, 0.1f);
    ASSERT_EQ(font->getText2DVertices().size(), 16u);
    // A copy, because the flush empties the queue and the vertices are compared with the uploaded
    // buffer afterwards.
    const std::vector<TextureFont::FontVertex2D> queued = font->getText2DVertices();
    font->flushText(context);
    EXPECT_TRUE(font->getText2DVertices().empty());

    const auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // 16 vertices are 4 quads, which take 24 indices.
    EXPECT_EQ(draws[0]->count, 16u / 4 * 6);
    EXPECT_EQ(draws[0]->primitive, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(device.commandBuffer.callsOf(RecordedCall::Program)[0]->object, program2D);
    const auto depth = device.commandBuffer.callsOf(RecordedCall::DepthStencilState);
    ASSERT_EQ(depth.size(), 1u);
    const auto* depthState = dynamic_cast<const test::RecordedDepthStencilState*>(
        static_cast<const IDepthStencilState*>(depth[0]->object));
    ASSERT_NE(depthState, nullptr);
    EXPECT_EQ(depthState->desc.depthWrite, 0);
    EXPECT_EQ(depthState->desc.depthCompare, 1u); // always
    const auto* blend = dynamic_cast<const test::RecordedBlendState*>(font->getBlendState());
    EXPECT_EQ(blend->desc.srcColor, 7u);
    EXPECT_EQ(blend->desc.dstColor, 9u);
    EXPECT_EQ(blend->desc.srcAlpha, 1u);
    EXPECT_EQ(blend->desc.dstAlpha, 9u);
    const auto textures = device.commandBuffer.callsOf(RecordedCall::FragmentTexture);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0]->object, font->getTexture());
    EXPECT_EQ(textures[0]->slot, 0u);
    // The second call sets null, so the flush doesn't leave the atlas bound.
    EXPECT_EQ(textures[1]->object, nullptr);

    // The first flush moved to ring 1; its buffer is exactly count x 12 bytes and holds the array.
    EXPECT_EQ(font->getRing(), 1u);
    test::RecordedVertexBuffer* first = buffer(*font, 0, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->bytes.size(), 16u * 12);
    EXPECT_EQ(std::memcmp(first->bytes.data(), queued.data(), first->bytes.size()), 0);

    // The rings alternate; a smaller array keeps a buffer, a larger one replaces it.
    font->renderText(false, "ab", 0.0f, 0.0f, 0.1f);
    font->flushText(context);
    EXPECT_EQ(font->getRing(), 0u);
    ASSERT_NE(buffer(*font, 0, 0), nullptr);
    EXPECT_EQ(buffer(*font, 0, 0)->bytes.size(), 8u * 12);
    font->renderText(false, "abc", 0.0f, 0.0f, 0.1f);
    font->flushText(context);
    // Three letters need 12 * 12 = 144 bytes and ring 1 already has 192 from the first flush, so
    // the buffer object stays the same.
    EXPECT_EQ(buffer(*font, 0, 1), first);
    font->renderText(false, "abcdef", 0.0f, 0.0f, 0.1f);
    font->flushText(context);
    // Ring 0 held only 96 bytes from "ab", too few for the 288 of six letters, so a buffer of
    // exactly the new size takes its place.
    EXPECT_EQ(buffer(*font, 0, 0)->bytes.size(), 24u * 12);
    EXPECT_EQ(buffer(*font, 0, 1), first);
}

TEST_F(FontFixture, TheMainTargetReadsAsNullAndThreeDimensionalTextDrawsDepthTestedFirst)
{
    auto font = makeFont();
    int mainTarget = 0;
    // Only the address matters, as a key: text queued without a target is found under it and under
    // null alike.
    font->setMainTarget(&mainTarget);
    // The setting counts at the time text is queued. Switching it off below affects only the
    // second text, and the two end up in separate sets with a draw each.
    font->setTextDepthTestEnabled(true);
    font->renderText3D(false, "ab", 0, 0, 0, 0, 0, 0, 1.0f);
    font->setTextDepthTestEnabled(false);
    font->renderText3D(false, "abc", 0, 0, 0, 0, 0, 0, 1.0f);

    Matrix44 viewProjection;
    for (int i = 0; i < 16; ++i)
        viewProjection.m[i] = static_cast<float>(i);
    // Drawing before the upload draws nothing.
    font->drawPreparedText3D(&mainTarget, viewProjection, &device.commandBuffer);
    // The early draw must also leave the queue alone, since both texts are still expected after
    // the upload.
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);

    font->prepareText3D(&mainTarget);
    ASSERT_TRUE(font->getText3DBatch(nullptr)->ready);
    font->drawPreparedText3D(&mainTarget, viewProjection, &device.commandBuffer);
    const auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->count, 2u * 6);
    EXPECT_EQ(draws[1]->count, 3u * 6);
    const auto depth = device.commandBuffer.callsOf(RecordedCall::DepthStencilState);
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0]->object, font->getDepthState3D());
    EXPECT_EQ(depth[1]->object, font->getDepthState2D());
    const auto* tested = dynamic_cast<const test::RecordedDepthStencilState*>(font->getDepthState3D());
    EXPECT_EQ(tested->desc.depthWrite, 0);
    EXPECT_EQ(tested->desc.depthCompare, 3u); // less-or-equal
    EXPECT_EQ(device.commandBuffer.callsOf(RecordedCall::Program)[0]->object, program3D);

    // The constants are the transposed matrix.
    const auto constants = device.commandBuffer.callsOf(RecordedCall::Constants);
    // One upload of the matrix serves both draws.
    ASSERT_EQ(constants.size(), 1u);
    ASSERT_EQ(constants[0]->bytes.size(), 64u);
    float written[16];
    // Each element of the matrix holds its own index, so a missing transposition shows: written[1]
    // has to be m[4], which is 4, and not 1.
    std::memcpy(written, constants[0]->bytes.data(), 64);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(written[row * 4 + column], viewProjection.m[column * 4 + row]);

    // Emptied by the draw; the end of the view clears the ready flag.
    EXPECT_TRUE(font->getText3DBatch(nullptr)->depthTested.vertices.empty());
    font->endText3D(&mainTarget);
    EXPECT_FALSE(font->getText3DBatch(nullptr)->ready);
}

TEST_F(FontFixture, AMissingProgramOrTextureDrawsNothing)
{
    RenderContext context;
    {
        // This case has to come first, since makeFont() in the next block registers the programs
        // for the rest of the test.
        auto font = makeFont(false);
        EXPECT_EQ(font->getProgram2D(), nullptr);
        font->renderText(false, "abc", 0.0f, 0.0f, 0.1f);
        font->renderText3D(false, "abc", 0, 0, 0, 0, 0, 0, 1.0f);
        font->flushText(context);
        font->prepareText3D(nullptr);
        font->drawPreparedText3D(nullptr, Matrix44(), &device.commandBuffer);
        // The queue is emptied even when nothing can be drawn; otherwise text would pile up from
        // flush to flush.
        EXPECT_TRUE(font->getText2DVertices().empty());
    }
    {
        auto font = makeFont(true, "missing.png");
        EXPECT_EQ(font->getTexture(), nullptr);
        font->renderText(false, "abc", 0.0f, 0.0f, 0.1f);
        font->flushText(context);
        font->renderText3D(false, "abc", 0, 0, 0, 0, 0, 0, 1.0f);
        font->prepareText3D(nullptr);
        font->drawPreparedText3D(nullptr, Matrix44(), &device.commandBuffer);
        EXPECT_TRUE(font->getText2DVertices().empty());
    }
    // The command buffer is never cleared in this test, so this one count covers both cases.
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
}

TEST_F(FontFixture, TheTextureHoldsImageMagicksDecodeOfTheAtlas)
{
    auto font = makeFont();
    test::RecordedTexture* texture = test::recorded(font->getTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->desc.width, 16u);
    EXPECT_EQ(texture->desc.height, 8u);
    EXPECT_EQ(texture->debugName, "Font");
    EXPECT_EQ(texture->desc.minFilter, 1u);
    EXPECT_EQ(texture->desc.addressU, TextureObjectDesc::AddressWrap);
    const std::string decoded =
        test::runCommand("convert '" + folder.file("font.png") + "' -depth 8 rgba:- 2>/dev/null");
    // 512 bytes of raw RGBA rows. If the command fails its output is empty and the test stops
    // here, and the size check on the level below keeps memcmp within both buffers.
    ASSERT_EQ(decoded.size(), 16u * 8 * 4);
    const std::vector<uint8_t>* level = texture->getLevel(0, 0);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->size(), decoded.size());
    EXPECT_EQ(std::memcmp(level->data(), decoded.data(), decoded.size()), 0);
}

// A 16-bit index reaches 65536 vertices, which is 16384 quads. The 20000 quads therefore split
// into 16384 and 3616.
TEST_F(FontFixture, TwentyThousandQuadsDrawAsRunsOfSixteenBitIndices)
{
    auto font = makeFont();
    RenderContext context;
    const std::string text(20000, 'a');
    font->renderText(false, text.c_str(), 0.0f, 0.0f, 0.0001f);
    ASSERT_EQ(font->getText2DVertices().size(), 80000u);
    font->flushText(context);
    const auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->count, 16384u * 6);
    EXPECT_EQ(draws[1]->count, 3616u * 6);
    // The index buffer has grown from its initial 1024 quads up to the 16-bit limit and no
    // further, though more quads were queued.
    EXPECT_EQ(font->getQuadCapacity(), 16384u);
    ASSERT_NE(buffer(*font, 0, 1), nullptr);
    // The second run has a vertex buffer of its own in the same ring, so its indices can start at
    // 0 again.
    ASSERT_NE(buffer(*font, 1, 1), nullptr);
    EXPECT_EQ(buffer(*font, 0, 1)->bytes.size(), 16384u * 4 * 12);
    EXPECT_EQ(buffer(*font, 1, 1)->bytes.size(), 3616u * 4 * 12);
    const auto bound = device.commandBuffer.callsOf(RecordedCall::VertexBuffers);
    ASSERT_EQ(bound.size(), 2u);

    // The same split for 3D text.
    device.commandBuffer.clear();
    // The recorded calls were cleared just before, or the two 2D draws would be counted along with
    // these.
    font->renderText3D(false, text.c_str(), 0, 0, 0, 0, 0, 0, 0.001f);
    font->prepareText3D(nullptr);
    font->drawPreparedText3D(nullptr, Matrix44(), &device.commandBuffer);
    const auto draws3D = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws3D.size(), 2u);
    EXPECT_EQ(draws3D[0]->count, 16384u * 6);
    EXPECT_EQ(draws3D[1]->count, 3616u * 6);
}
