// The recording device the rendering tests rely on: what it keeps must be what it was given.
#include "base/3d/PixelFormatUtil.h"
#include "base/render/RenderUtil.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

TEST(RecordingRenderDeviceTest, TexturesKeepEveryLevelOfEverySlice)
{
    test::RecordingRenderDevice device;
    // Two layers of 4 x 4 RGBA with their 2 x 2 and 1 x 1 levels, each layer padded to 100 bytes.
    std::vector<uint8_t> data(6 * 84); // enough for the cube below too
    // Byte i holds i modulo 256, so an expected value below is the offset the byte was copied
    // from. One layer takes 64 + 16 + 4 = 84 bytes, which puts its level 1 at 64 and its level 2
    // at 80.
    std::iota(data.begin(), data.end(), 0);
    TextureObjectDesc desc;
    desc.initialData = data.data();
    desc.dataHasMips = 1;
    // Counts the levels below the top one, so 2 gives levels 0 to 2, and asking for level 3
    // answers null.
    desc.mipCount = 2;
    desc.width = desc.height = 4;
    desc.layerCount = 2;
    // The second layer starts at the stated 100 and not at the packed 84. Its last level therefore
    // begins at 100 + 80, and the fourth byte there is 183.
    desc.layerDataSize = 100;
    desc.textureType = TextureObjectDesc::Type2DArray;
    desc.pixelFormat = PF_BYTE_RGBA32;
    desc.debugName = "layers";
    std::unique_ptr<ITextureObject> texture = device.createTexture(desc);
    test::RecordedTexture* recorded = test::recorded(texture.get());
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->getNumSlices(), 2u);
    EXPECT_EQ(recorded->getLevel(0, 1)->size(), 16u);
    EXPECT_EQ((*recorded->getLevel(0, 1))[0], 64);
    EXPECT_EQ((*recorded->getLevel(0, 2))[0], 80);
    EXPECT_EQ((*recorded->getLevel(1, 0))[0], 100);
    EXPECT_EQ((*recorded->getLevel(1, 2))[3], 183);
    EXPECT_EQ(recorded->getLevel(2, 0), nullptr);
    EXPECT_EQ(recorded->getLevel(0, 3), nullptr);
    EXPECT_EQ(device.textureNames, std::vector<std::string>{"layers"});
    EXPECT_EQ(*device.liveTextures, 1);

    // A generated chain holds the top level; the levels below start as zeros.
    desc.dataHasMips = 0;
    // -1 asks for the full chain: 4 x 4 reaches 1 x 1 in two steps, the count getNumMipmaps()
    // answers.
    desc.mipCount = -1;
    desc.layerCount = 1;
    // With a layer size of 0 the faces lie one packed chain apart, even though dataHasMips is 0.
    desc.layerDataSize = 0;
    desc.textureType = TextureObjectDesc::TypeCube;
    std::unique_ptr<ITextureObject> cube = device.createTexture(desc);
    EXPECT_EQ(cube->getNumMipmaps(), 2u);
    EXPECT_EQ(test::recorded(cube.get())->getNumSlices(), 6u);
    EXPECT_EQ((*test::recorded(cube.get())->getLevel(1, 0))[0], 84); // one 84-byte chain per face
    EXPECT_EQ(*test::recorded(cube.get())->getLevel(1, 1), std::vector<uint8_t>(16, 0));
    TextureMapDesc map;
    // The first two arguments are the slice and the level, followed by the region from (0, 0) up
    // to but not including (2, 2). Level 1 is 2 texels wide, so a tight row takes 2 * 4 = 8 bytes.
    ASSERT_TRUE(cube->map(0, 1, 0, 0, 2, 2, 0, 0, 0, map));
    EXPECT_EQ(map.rowPitch, 8u);
    cube->unmap(map);
    // Regions past the level are refused.
    EXPECT_FALSE(cube->map(0, 1, 1, 0, 3, 2, 0, 0, 0, map));
    EXPECT_FALSE(cube->map(0, 1, 0, 1, 2, 3, 0, 0, 0, map));

    device.failCreation = true;
    EXPECT_EQ(device.createTexture(desc), nullptr);
    EXPECT_EQ(device.createRasterizerState(RasterizerStateDesc()), nullptr);
}

TEST(RecordingRenderDeviceTest, RectangleMapsWriteBackOnlyTheirTexelsAtTheAnsweredPitch)
{
    // Six texels of two bytes give the tight pitch of 12. With widePitch the answer is 256, so
    // code that assumes packed rows would put its second row in the wrong place.
    const struct
    {
        bool widePitch;
        uint32_t expectedPitch;
    } cases[] = {{false, 12}, {true, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widePitch);
        test::RecordingRenderDevice device;
        device.widePitch = c.widePitch;
        TextureObjectDesc desc;
        desc.width = 8;
        desc.height = 4;
        desc.pixelFormat = PF_BYTE_RG16;
        std::unique_ptr<ITextureObject> texture = device.createTexture(desc);
        test::RecordedTexture* recorded = test::recorded(texture.get());
        ASSERT_NE(recorded, nullptr);
        // A reference to the stored bytes, so the checks after each unmap() see what was written
        // back, while the copy in before keeps the old values.
        std::vector<uint8_t>& level = *recorded->getLevel(0, 0);
        std::iota(level.begin(), level.end(), 0);
        const std::vector<uint8_t> before = level;

        // Texels [2, 8) x [1, 3): six texels of two bytes per row.
        TextureMapDesc map;
        ASSERT_TRUE(texture->map(0, 0, 2, 1, 8, 3, 0, 0, 3, map));
        EXPECT_EQ(map.rowPitch, c.expectedPitch);
        auto* rows = static_cast<uint8_t*>(map.pointer);
        EXPECT_EQ(rows[0], before[(1 * 8 + 2) * 2]) << "the region starts at its first texel";
        for (uint32_t row = 0; row < 2; ++row)
            std::fill_n(rows + row * map.rowPitch, 12, uint8_t(0xEE));
        texture->unmap(map);
        // Two bytes share a texel, so byte 20 is texel 10 at x = 2, y = 1, the first one inside.
        // No upper bound on x is needed because the region reaches the right edge.
        for (uint32_t i = 0; i < level.size(); ++i) {
            const uint32_t x = (i / 2) % 8, y = (i / 2) / 8;
            const bool inside = x >= 2 && y >= 1 && y < 3;
            EXPECT_EQ(level[i], inside ? 0xEE : before[i]) << i;
        }
        // The fill stopped after 12 bytes in each row, so the padding stayed untouched even at a
        // pitch of 256.
        EXPECT_EQ(recorded->paddingWrites, 0u);
        EXPECT_EQ(recorded->maps, (std::vector<test::RecordedTexture::MapRecord>{{0, 0, 2, 1, 8, 3, 3}}));

        // A write past the row lands in the padding, which is counted and not kept.
        if (c.widePitch) {
            ASSERT_TRUE(texture->map(0, 0, 0, 0, 8, 4, 0, 0, 1, map));
            EXPECT_EQ(map.rowPitch, 256u);
            // A full row is 8 * 2 = 16 bytes, so offset 16 is the first padding byte and offset
            // 256 starts the second row. That row is stored from level[16] on, which must
            // therefore end up as 2 and not 1.
            static_cast<uint8_t*>(map.pointer)[16] = 1;
            static_cast<uint8_t*>(map.pointer)[256] = 2;
            texture->unmap(map);
            EXPECT_EQ(recorded->paddingWrites, 1u);
            EXPECT_EQ(level[16], 2);
        }
    }
}

TEST(RecordingRenderDeviceTest, TheCommandBufferLogsTypedCalls)
{
    test::RecordingRenderDevice device;
    ConstantBufferDesc constantDesc;
    constantDesc.size = 16;
    std::unique_ptr<IConstantBuffer> constants = device.createConstantBuffer(constantDesc);
    const uint8_t indices[4] = {1, 2, 3, 4};
    BufferDesc indexDesc;
    indexDesc.initialData = indices;
    indexDesc.size = 4;
    std::unique_ptr<IIndexBuffer> indexBuffer = device.createIndexBuffer(indexDesc);
    // map() takes an offset and a size: bytes 2 and 3 fit into the four, while offset 3 with size
    // 2 would end at 5 and answers null.
    EXPECT_EQ(static_cast<uint8_t*>(indexBuffer->map(2, 2, 0))[0], 3);
    EXPECT_EQ(indexBuffer->map(3, 2, 0), nullptr);
    // The two numbers after a name are what getTextureBinding() answers for a second argument of 0
    // and 1. An index past the list, such as 2, answers -1 as well.
    test::FakeProgramObject program({{"diffuse", -1, 0}, {"heights", 2, -1}});
    EXPECT_EQ(program.getTextureBinding(1, 0), 2);
    EXPECT_EQ(program.getTextureBinding(1, 1), -1);
    EXPECT_EQ(program.getTextureBinding(2, 1), -1);
    EXPECT_STREQ(program.getTextureName(0), "diffuse");
    EXPECT_EQ(program.findTexture("heights"), 1);

    ICommandBuffer* commands = device.getMainCommandBuffer();
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    commands->setRenderTargets(targets, 0, 0, 0, 0, 640, 360);
    commands->beginDebugGroup("opaque");
    commands->setProgram(&program);
    auto* memory = static_cast<float*>(commands->setDynamicConstants(3, constants.get()));
    // The write belongs between the two calls: setDynamicConstants() hands out the memory, and the
    // logged entry checked below holds these contents. Float 1 lies at byte offset 4.
    memory[1] = 2.5f;
    commands->setInlineConstants(3, constants.get());
    commands->drawInstanced(36, 0, 5, 2, PRIMITIVE_TRIANGLE_LIST);
    commands->endDebugGroup();

    const test::RecordingCommandBuffer& log = device.commandBuffer;
    // Seven calls make six entries, because the two constant calls together are logged as one.
    ASSERT_EQ(log.calls.size(), 6u);
    EXPECT_EQ(log.calls[0].viewport[2], 640u);
    EXPECT_EQ(log.calls[0].targets.numColorTargets, 1u);
    EXPECT_EQ(log.calls[1].text, "opaque");
    EXPECT_EQ(log.calls[2].object, &program);
    const test::RecordedCall& written = *log.callsOf(test::RecordedCall::Constants).at(0);
    EXPECT_EQ(written.slot, 3u);
    ASSERT_EQ(written.bytes.size(), 16u);
    float second = 0.0f;
    // Copying the bytes reads the float without relying on the alignment of the array or breaking
    // the aliasing rules.
    std::memcpy(&second, written.bytes.data() + 4, 4);
    EXPECT_EQ(second, 2.5f);
    const test::RecordedCall& draw = *log.callsOf(test::RecordedCall::DrawInstanced).at(0);
    EXPECT_EQ(draw.count, 36u);
    EXPECT_EQ(draw.instances, 5u);
    EXPECT_EQ(draw.baseInstance, 2u);
    EXPECT_EQ(log.countOf(test::RecordedCall::EndDebugGroup), 1u);
}

TEST(RecordingRenderDeviceTest, SwitchesChangeTheDevicesAnswers)
{
    test::RecordingRenderDevice device;
    EXPECT_FALSE(device.isViewportOriginTopLeft());
    EXPECT_FALSE(device.supportsLateDrawPass());
    EXPECT_EQ(device.getMaxTextureDimension(), 65536u);
    TextureObjectDesc target;
    target.usage = TextureObjectDesc::UsageMultisampledTarget;
    target.sampleCount = 1;
    for (const bool separate : {false, true}) {
        device.separateResolve = separate;
        // getResolveTargetDesc() can change the description passed in, so each pass starts from a
        // fresh copy.
        TextureObjectDesc desc = target, resolve;
        // Starting from the opposite value makes the check fail if the call does not set the flag.
        bool isSeparate = !separate;
        // The false argument forces nothing, so the result follows the device's own switch.
        RenderUtil::getResolveTargetDesc(0, false, "scene", &device, desc, resolve, isSeparate);
        EXPECT_EQ(isSeparate, separate);
    }
    device.viewportOriginTopLeft = true;
    device.lateDrawPass = true;
    device.maxTextureDimension = 8192;
    EXPECT_TRUE(device.isViewportOriginTopLeft());
    EXPECT_TRUE(device.supportsLateDrawPass());
    EXPECT_EQ(device.getMaxTextureDimension(), 8192u);
}
