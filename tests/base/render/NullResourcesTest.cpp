/*
 * Checks the bookkeeping of resources that have no graphics memory behind them. Textures and
 * buffers add their computed size to counters on the device that made them and take it off when
 * destroyed, so the device has to outlive them. Mapping one hands out memory from a scratch block
 * shared by the whole process, and each mapped resource counts as one user until it is unmapped or
 * deleted. Since that block carries over from test to test, most checks on it compare with a value
 * read beforehand. Vertex declarations are checked apart, through the strides they work out.
 */
#include "base/3d/PixelFormatUtil.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/NullScratchMemory.h"
#include "base/render/NullTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace
{
// A count of -1 in mips asks for the automatic number of levels, and 0 for the base level alone.
// Fields not set here keep the defaults of the description.
TextureObjectDesc textureDesc(uint32_t width, uint32_t height, uint32_t format, int32_t mips)
{
    TextureObjectDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = format;
    desc.mipCount = mips;
    return desc;
}

BufferDesc bufferDesc(uint32_t size)
{
    BufferDesc desc;
    desc.size = size;
    return desc;
}
} // namespace

TEST(NullTextureTest, CountsEveryLevelUntilDestroyed)
{
    // The expected count leaves out the base level, while the bytes include it. Automatic counting
    // follows the smallest side: 256 x 64 gets 6 levels because 64 halves six times, and so it
    // ends at 4 x 1, not at one texel. An explicit count is taken as given, even past 1 x 1, where
    // each extra level still costs one texel. BC1 is counted in 4 x 4 blocks of 8 bytes: four
    // blocks for 8 x 8, then one.
    const struct
    {
        const char* name;
        uint32_t width, height, depth, type, format, layers;
        int32_t mips;
        uint32_t expectedMips, expectedBytes;
    } cases[] = {
        // 4 x (65536 + 16384 + ... + 1)
        {"256 RGBA automatic", 256, 256, 1, TextureObjectDesc::Type2D, PF_BYTE_RGBA32, 1, -1, 8, 349524},
        {"256 x 64 automatic", 256, 64, 1, TextureObjectDesc::Type2D, PF_BYTE_R8, 1, -1, 6,
         16384 + 4096 + 1024 + 256 + 64 + 16 + 4},
        {"cube 4", 4, 4, 1, TextureObjectDesc::TypeCube, PF_BYTE_RGBA32, 1, -1, 2, (64 + 16 + 4) * 6},
        // The depth 4 is the smallest side; the 2D rule would give 3 levels.
        {"volume 8 x 8 x 4", 8, 8, 4, TextureObjectDesc::Type3D, PF_BYTE_R8, 1, -1, 2, 256 + 32 + 4},
        {"array of 3", 16, 16, 1, TextureObjectDesc::Type2DArray, PF_BYTE_R8, 3, 0, 0, 768},
        {"BC1 with one level", 8, 8, 1, TextureObjectDesc::Type2D, PF_BC1, 1, 1, 1, 32 + 8},
        {"levels past 1 x 1", 2, 2, 1, TextureObjectDesc::Type2D, PF_BYTE_R8, 1, 3, 3, 4 + 1 + 1 + 1},
        {"a million levels", 1, 1, 1, TextureObjectDesc::Type2D, PF_BYTE_R8, 1, 1000000, 1000000, 1000001},
        {"one pixel automatic", 1, 1, 1, TextureObjectDesc::Type2D, PF_BYTE_RGBA32, 1, -1, 0, 4},
    };
    // One device serves all rows, so each row also relies on the previous texture having given
    // back everything it counted.
    NullRenderDevice device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextureObjectDesc desc = textureDesc(c.width, c.height, c.format, c.mips);
        desc.depth = c.depth;
        desc.textureType = c.type;
        desc.layerCount = c.layers;
        std::unique_ptr<ITextureObject> texture = device.createTexture(desc);
        EXPECT_EQ(texture->getNumMipmaps(), c.expectedMips);
        EXPECT_EQ(device.getTextureMemory(), c.expectedBytes);
        EXPECT_EQ(device.getRenderTargetMemory(), 0u);
        EXPECT_EQ(device.getNumLiveTextures(), 1u);
        EXPECT_EQ(texture->getNumFaces(), c.type == TextureObjectDesc::TypeCube ? 6u : 1u);
        EXPECT_EQ(texture->getDepth(), c.type == TextureObjectDesc::Type3D ? c.depth : 1u);
        texture.reset();
        EXPECT_EQ(device.getTextureMemory(), 0u);
        EXPECT_EQ(device.getNumLiveTextures(), 0u);
    }
}

TEST(NullTextureTest, RenderTargetsCountApartAndDescriptionIsAnswered)
{
    NullRenderDevice device;
    TextureObjectDesc desc = textureDesc(64, 32, PF_FLOAT_RGBA64, 0);
    desc.usage = TextureObjectDesc::UsageRenderTarget;
    desc.sampleCount = 4;
    desc.srgb = 1;
    std::unique_ptr<ITextureObject> target = device.createTexture(desc);
    std::unique_ptr<ITextureObject> plain = device.createTexture(textureDesc(2, 2, PF_BYTE_R8, 0));
    // The sample count does not enter the sum: 64 * 32 * 8 is 16384 bytes, although the target has
    // 4 samples per pixel.
    EXPECT_EQ(device.getRenderTargetMemory(), 64u * 32u * 8u);
    EXPECT_EQ(device.getTextureMemory(), 4u);
    EXPECT_EQ(device.getNumLiveTextures(), 2u);
    EXPECT_EQ(target->getPixelFormat(), uint32_t(PF_FLOAT_RGBA64));
    EXPECT_EQ(target->getWidth(), 64u);
    EXPECT_EQ(target->getHeight(), 32u);
    EXPECT_EQ(target->getSampleCount(), 4u);
    EXPECT_EQ(target->getColorSpace(), 1u);
    EXPECT_EQ(plain->getColorSpace(), 0u);
    EXPECT_TRUE(target->textureQueryA());
    EXPECT_EQ(target->getDataSize(0, 0), 0u);
    // Reading pixels reports success without writing any, so the caller's buffer keeps what it
    // held.
    uint8_t untouched = 0x5A;
    EXPECT_TRUE(target->readPixels(&untouched, 0, 0, 0));
    EXPECT_EQ(untouched, 0x5A);
    // Destroying the target lowers the render target counter alone; the 4 bytes of the plain
    // texture stay counted.
    target.reset();
    EXPECT_EQ(device.getRenderTargetMemory(), 0u);
    EXPECT_EQ(device.getTextureMemory(), 4u);
}

TEST(NullTextureTest, MapsRegionsOfTheScratchBlock)
{
    NullRenderDevice device;
    TextureObjectDesc desc = textureDesc(16, 16, PF_BYTE_RGBA32, 0);
    desc.textureType = TextureObjectDesc::Type2DArray;
    desc.layerCount = 2;
    std::unique_ptr<ITextureObject> texture = device.createTexture(desc);
    TextureMapDesc map;
    // The region runs from x 2 to 10 and y 4 to 8, with the ends exclusive, so it is 8 x 4 texels.
    // At 4 bytes each a row takes 32 bytes and the image 128. The pitch follows the mapped region,
    // not the 16-texel width of the texture.
    ASSERT_TRUE(texture->map(1, 0, 2, 4, 10, 8, 0, 0, 1, map));
    EXPECT_EQ(map.size, 8u * 4u * 1u * 4u);
    EXPECT_EQ(map.rowPitch, 32u);
    EXPECT_EQ(map.imagePitch, 8u * 4u * 4u);
    EXPECT_EQ(map.slice, 1u);
    EXPECT_EQ(map.x0 + map.x1 + map.y0 + map.y1, 24u);
    ASSERT_NE(map.pointer, nullptr);
    // Filling the full reported size makes a scratch block that is too small show up under a
    // memory checker.
    memset(map.pointer, 0x11, map.size);
    texture->unmap(map);
    EXPECT_EQ(map.pointer, nullptr);

    // A reversed region is refused without touching the scratch block.
    const uint32_t users = NullScratchMemory::getInstance().getNumUsers();
    // Here x runs from 5 to 4. The user count must not move, since a failed map is never followed
    // by an unmap that would lower it.
    EXPECT_FALSE(texture->map(0, 0, 5, 0, 4, 1, 0, 0, 1, map));
    EXPECT_EQ(NullScratchMemory::getInstance().getNumUsers(), users);
}

TEST(NullBufferTest, BuffersCountTheirSizeInTheirCounter)
{
    NullRenderDevice device;
    std::unique_ptr<IVertexBuffer> vertices = device.createVertexBuffer(bufferDesc(100));
    EXPECT_EQ(vertices->getSize(), 100u);
    EXPECT_EQ(device.getVertexBufferMemory(), 100u);
    std::unique_ptr<IIndexBuffer> indices = device.createIndexBuffer(bufferDesc(36));
    EXPECT_EQ(device.getIndexBufferMemory(), 36u);
    // Constant buffers appear in neither counter: the sum below stays at 100 + 36 = 136 without
    // these 64 bytes.
    std::unique_ptr<IConstantBuffer> constants = device.createConstantBuffer(ConstantBufferDesc{64, nullptr, 8});
    EXPECT_EQ(constants->getSize(), 64u);
    EXPECT_EQ(device.getVertexBufferMemory() + device.getIndexBufferMemory(), 136u);
    vertices.reset();
    indices.reset();
    EXPECT_EQ(device.getVertexBufferMemory() + device.getIndexBufferMemory(), 0u);
}

// Two holders of a block that a larger map replaced must both be able to use and give back
// their memory; the block goes with the last of them.
TEST(NullBufferTest, ReplacedScratchBlockLivesUntilItsLastHolderUnmaps)
{
    NullScratchMemory& scratch = NullScratchMemory::getInstance();
    NullRenderDevice device;
    std::unique_ptr<IVertexBuffer> a = device.createVertexBuffer(bufferDesc(64));
    std::unique_ptr<IVertexBuffer> b = device.createVertexBuffer(bufferDesc(64));
    // The buffer has one byte, yet it maps a far larger range below: the size asked of map decides
    // how much scratch memory is provided, not the size of the buffer.
    std::unique_ptr<IIndexBuffer> large = device.createIndexBuffer(bufferDesc(1));
    const uint32_t blocksBefore = scratch.getNumBlocks();
    // Going past the current capacity, whatever earlier tests left it at, forces a new block.
    const uint32_t big = scratch.getCapacity() + 4096;

    uint8_t* pa = static_cast<uint8_t*>(a->map(0, 64, 1));
    uint8_t* pb = static_cast<uint8_t*>(b->map(0, 64, 1));
    ASSERT_NE(pa, nullptr);
    // Both buffers get the same address, so mappings held at the same time overwrite each other's
    // data.
    EXPECT_EQ(pa, pb);
    uint8_t* pl = static_cast<uint8_t*>(large->map(0, big, 1));
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(scratch.getCapacity(), big);
    // One is the old block, kept by a and b, and the other is the new one, used by large.
    EXPECT_EQ(scratch.getNumBlocks(), 2u);

    a->unmap();
    // b still holds the old block: it must stay writable (the sanitizer sees a freed one).
    memset(pb, 0x22, 64);
    EXPECT_EQ(scratch.getNumBlocks(), 2u);
    // This was the last hold on the old block, so the block goes now. The memory behind pl is not
    // affected and is filled in full next.
    b->unmap();
    EXPECT_EQ(scratch.getNumBlocks(), 1u);
    memset(pl, 0x33, big);
    large->unmap();
    EXPECT_EQ(scratch.getNumUsers(), 0u);
    // A block may stay behind without users, ready for the next map, so this is an upper bound and
    // not an exact count.
    EXPECT_LE(scratch.getNumBlocks(), blocksBefore + 1);
}

TEST(NullBufferTest, RemappingAndDeletingWhileMappedGiveTheHoldBack)
{
    NullScratchMemory& scratch = NullScratchMemory::getInstance();
    NullRenderDevice device;
    const uint32_t users = scratch.getNumUsers();
    std::unique_ptr<IConstantBuffer> constants = device.createConstantBuffer(ConstantBufferDesc{32, nullptr, 0});
    // The second map without an unmap replaces the first hold and does not add one, so the count
    // rises by one in total. Otherwise a single unmap or delete could not bring it back down.
    ASSERT_NE(constants->map(), nullptr);
    ASSERT_NE(constants->map(), nullptr);
    EXPECT_EQ(scratch.getNumUsers(), users + 1);
    constants.reset();
    EXPECT_EQ(scratch.getNumUsers(), users);
    // An unmap without a map is ignored.
    std::unique_ptr<IVertexBuffer> vertices = device.createVertexBuffer(bufferDesc(8));
    vertices->unmap();
    EXPECT_EQ(scratch.getNumUsers(), users);
}

TEST(NullBufferTest, CommandBufferWritesDynamicConstantsIntoTheBufferMapping)
{
    NullRenderDevice device;
    NullScratchMemory& scratch = NullScratchMemory::getInstance();
    std::unique_ptr<IConstantBuffer> constants = device.createConstantBuffer(ConstantBufferDesc{48, nullptr, 8});
    ICommandBuffer* commands = device.getMainCommandBuffer();
    const uint32_t users = scratch.getNumUsers();
    // The call maps the constant buffer and leaves it mapped while the caller fills it in;
    // setInlineConstants with the same buffer ends the mapping. The two belong together, or the
    // hold on the scratch block stays.
    float* data = static_cast<float*>(commands->setDynamicConstants(3, constants.get()));
    ASSERT_NE(data, nullptr);
    EXPECT_GE(scratch.getCapacity(), 48u);
    EXPECT_EQ(scratch.getNumUsers(), users + 1);
    // Twelve floats fill the 48 bytes of the buffer exactly.
    for (int i = 0; i < 12; ++i)
        data[i] = float(i);
    commands->setInlineConstants(3, constants.get());
    EXPECT_EQ(scratch.getNumUsers(), users);
    // A null buffer is tolerated by both calls, and the first answers with null, so its result
    // needs a check before writing.
    EXPECT_EQ(commands->setDynamicConstants(0, nullptr), nullptr);
    commands->setInlineConstants(0, nullptr);
}

TEST(NullVertexDeclarationTest, StridesFollowTheAttributeFormats)
{
    // Each triple reads attribute, format, stream: the first number picks the slot in the
    // description and the other two fill it.
    const auto make = [](uint32_t streams, std::initializer_list<std::array<uint32_t, 3>> attributes) {
        VertexDeclarationDesc desc;
        desc.numStreams = streams;
        for (const auto& a : attributes)
            desc.attributes[a[0]] = {a[1], a[2]};
        return desc;
    };
    // Formats 3 and 2 take 12 and 8 bytes, so position, normal and uv make 12 + 12 + 8 = 32. With
    // uv set 1 absent, set 2 adds nothing and the stride stays at 12 + 8 = 20. In the two-stream
    // row, blend weights and indices add 8 bytes to the position's 12 in stream 0, while colour
    // and tangent share the 12 of stream 1.
    const struct
    {
        const char* name;
        VertexDeclarationDesc desc;
        uint32_t strides[5];
    } cases[] = {
        {"position, normal, uv", make(1, {{BX_ATTR_POSITION, 3, 0}, {BX_ATTR_NORMAL, 3, 0}, {BX_ATTR_TEXCOORD0, 2, 0}}),
         {32, 0, 0, 0, 0}},
        {"uv sets 0 and 2 count only 0",
         make(1, {{BX_ATTR_POSITION, 3, 0}, {BX_ATTR_TEXCOORD0, 2, 0}, {BX_ATTR_TEXCOORD2, 4, 0}}), {20, 0, 0, 0, 0}},
        {"two streams with colour and tangent",
         make(2, {{BX_ATTR_POSITION, 3, 0}, {BX_ATTR_COLOR0, 10, 1}, {BX_ATTR_TANGENT, 9, 1},
                  {BX_ATTR_BLENDWEIGHT, 8, 0}, {BX_ATTR_BLENDINDICES, 7, 0}}),
         {20, 12, 0, 0, 0}},
        {"stream past the count is not counted", make(1, {{BX_ATTR_POSITION, 3, 0}, {BX_ATTR_NORMAL, 3, 2}}),
         {12, 0, 0, 0, 0}},
        {"format outside the table counts nothing", make(1, {{BX_ATTR_POSITION, 11, 0}}), {0, 0, 0, 0, 0}},
    };
    NullRenderDevice device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IVertexDeclaration> declaration = device.createVertexDeclaration(c.desc);
        EXPECT_EQ(declaration->getNumStreams(), c.desc.numStreams);
        // All five strides are asked for even when one stream is declared, since a stream past the
        // count has to answer 0.
        for (uint32_t s = 0; s < 5; ++s)
            EXPECT_EQ(declaration->getStride(s), c.strides[s]) << "stream " << s;
    }
}
