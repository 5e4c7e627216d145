/*
 * Creates textures through the device and checks them from both sides: the sizes, formats and byte
 * counts that the engine reports, and the Metal texture that holds the texels. Data goes in as
 * initial data or through map and unmap, and comes back through readPixels or a mapping for
 * reading. Mip levels are checked along two paths, those made at creation against MipmapUtil and
 * those made by the GPU against means worked out by hand. GPU failures surface only once the work
 * is flushed, the GPU is idle and a new frame has begun, so the tests that read the log take these
 * steps in that order.
 */
#include "platform/ios/render/MetalTextureObject.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/MipmapUtil.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/ios/render/MetalResource.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Helpers to create a texture as its Metal type and to read one level back. The device comes from
// the base fixture and is new for each test.
class MetalTextureTest : public test::MetalDeviceTest
{
protected:
    // Ownership moves from the base pointer to the derived one. The cast is unchecked and relies
    // on the Metal device creating only Metal textures.
    std::unique_ptr<MetalTextureObject> make(const TextureObjectDesc& desc)
    {
        return std::unique_ptr<MetalTextureObject>(static_cast<MetalTextureObject*>(device->createTexture(desc).release()));
    }
    // The mip count leaves out the base level: 0 means the base alone, and -1 asks the texture to
    // choose the length of the chain.
    static TextureObjectDesc desc2D(uint32_t w, uint32_t h, uint32_t format, int32_t mips = 0)
    {
        TextureObjectDesc d;
        d.width = w;
        d.height = h;
        d.pixelFormat = format;
        d.mipCount = mips;
        return d;
    }
    // The texels of one level as the GPU holds them, in the device pixel format.
    std::vector<uint8_t> level(MetalTextureObject& texture, uint32_t slice, uint32_t mip)
    {
        TextureMapDesc map;
        // Taken from the stored Metal size, which for a wide texture differs from the reported
        // one. The lower bound of 1 covers levels where the shorter side has shifted down to 0,
        // such as 2 >> 2.
        const uint32_t w = std::max(texture.getMetalTexture()->width() >> mip, 1u);
        const uint32_t h = std::max(texture.getMetalTexture()->height() >> mip, 1u);
        // A failed mapping gives an empty vector, so the caller's comparison fails instead of
        // reading through an unset pointer.
        if (!texture.map(slice, mip, 0, 0, w, h, 0, 1, MAP_MODE_READ, map))
            return {};
        const auto* p = static_cast<const uint8_t*>(map.pointer);
        // The bytes are copied out before unmap, after which the mapped pointer must not be used.
        std::vector<uint8_t> bytes(p, p + map.size);
        texture.unmap(map);
        return bytes;
    }
};

// Each case gives the size the texture reports, the size Metal stores and the number of levels
// below the base. The second half checks how a three-channel format and the address modes are
// translated.
TEST_F(MetalTextureTest, SizesMipCountsAndFormats)
{
    struct Case
    {
        const char* name;
        TextureObjectDesc desc;
        uint32_t width, height, storedWidth, storedHeight, mips;
    };
    auto wide = [](uint32_t w) {
        TextureObjectDesc d = desc2D(w, 1, PF_BYTE_RGBA32, -1);
        d.textureType = TextureObjectDesc::TypeWide;
        return d;
    };
    TextureObjectDesc rt = desc2D(256, 256, PF_BYTE_RGBA32, -1);
    rt.usage = TextureObjectDesc::UsageRenderTarget;
    // Wide rows are folded at 2048 texels: 5000 needs 3 stored rows, so the reported width grows
    // to 3 * 2048 = 6144, while 1000 fits in one row and stays. An automatic chain stops at a side
    // of 4 (256 >> 6), but a render target's goes down to 1 (256 >> 8). A request for 12 levels on
    // 64 x 16 is cut to 6, since 64 >> 6 is 1.
    const std::vector<Case> cases = {
        {"wide 4096", wide(4096), 4096, 1, 2048, 2, 0},
        {"wide 5000", wide(5000), 6144, 1, 2048, 3, 0},
        {"wide 1000", wide(1000), 1000, 1, 1000, 1, 0},
        {"256 automatic", desc2D(256, 256, PF_BYTE_RGBA32, -1), 256, 256, 256, 256, 6},
        {"256 render target", rt, 256, 256, 256, 256, 8},
        {"mip count cut to the halvings", desc2D(64, 16, PF_BYTE_RGBA32, 12), 64, 16, 64, 16, 6},
        {"zero sides", desc2D(0, 0, PF_BYTE_R8, -1), 1, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        auto texture = make(c.desc);
        ASSERT_NE(texture->getMetalTexture(), nullptr) << c.name;
        EXPECT_EQ(texture->getWidth(), c.width) << c.name;
        EXPECT_EQ(texture->getHeight(), c.height) << c.name;
        EXPECT_EQ(texture->getMetalTexture()->width(), c.storedWidth) << c.name;
        EXPECT_EQ(texture->getMetalTexture()->height(), c.storedHeight) << c.name;
        EXPECT_EQ(texture->getNumMipmaps(), c.mips) << c.name;
        // Metal counts the base level too, hence the + 1.
        EXPECT_EQ(texture->getMetalTexture()->mipmapLevelCount(), c.mips + 1) << c.name;
    }

    TextureObjectDesc rgb = desc2D(4, 4, PF_BYTE_RGB24);
    rgb.srgb = 1;
    rgb.addressU = 1;
    rgb.addressV = 3;
    auto texture = make(rgb);
    // The texture keeps reporting the format asked for, although the texels are held in four
    // channels.
    EXPECT_EQ(texture->getPixelFormat(), uint32_t{PF_BYTE_RGB24});
    EXPECT_EQ(texture->getDevicePixelFormat(), uint32_t{PF_BYTE_BGRA32});
    EXPECT_EQ(texture->getMetalTexture()->pixelFormat(), mtl::PixelFormat::BGRA8Unorm_sRGB);
    EXPECT_EQ(texture->getColorSpace(), 1u);
    EXPECT_EQ(make(desc2D(4, 4, PF_BYTE_RGBA32))->getColorSpace(), 2u);
    EXPECT_EQ(texture->getSamplerState()->descriptor().sAddressMode, mtl::SamplerAddressMode::MirrorRepeat);
    EXPECT_EQ(texture->getSamplerState()->descriptor().tAddressMode, mtl::SamplerAddressMode::ClampToEdge);
    // Format 0 means the texture's own format, at 3 bytes a texel: 48 bytes. Asking for RGBA32
    // gives 64.
    EXPECT_EQ(texture->getDataSize(0, 0), 4u * 4 * 3);
    EXPECT_EQ(texture->getDataSize(0, PF_BYTE_RGBA32), 4u * 4 * 4);
}

// The formats are mapped in two steps: the requested format to the one the device holds, then that
// one to Metal's. The second lookup takes the device format, so a three-channel format reaches
// Metal only in its widened form.
TEST_F(MetalTextureTest, DeviceAndMetalFormatTables)
{
    using MF = mtl::PixelFormat;
    const struct
    {
        uint32_t format;
        bool srgb;
        uint32_t device;
        MF metal;
    } cases[] = {
        {PF_BYTE_R8, true, PF_BYTE_R8, MF::R8Unorm},
        {PF_BYTE_RG16, false, PF_BYTE_RG16, MF::RG8Unorm},
        {PF_BYTE_RGBA32, true, PF_BYTE_RGBA32, MF::RGBA8Unorm_sRGB},
        {PF_BYTE_BGR24, false, PF_BYTE_BGRA32, MF::BGRA8Unorm},
        {PF_FLOAT_R16, false, PF_FLOAT_R16, MF::R16Float},
        {PF_FLOAT_RGBA64, false, PF_FLOAT_RGBA64, MF::RGBA16Float},
        {PF_FLOAT_R11G11B10, false, PF_FLOAT_R11G11B10, MF::RG11B10Float},
        {PF_FLOAT_RGB96, false, PF_FLOAT_RGBA128, MF::RGBA32Float},
        {PF_DEPTH24, false, PF_DEPTH24, MF::Depth32Float},
        {PF_SHORT_RG32_UINT, false, PF_SHORT_RG32_UINT, MF::RG16Uint},
        {PF_INT_R32_SINT, false, PF_INT_R32_SINT, MF::R32Sint},
        {PF_INT_RGBA128_UINT, false, PF_INT_RGBA128_UINT, MF::RGBA32Uint},
        {PF_R5G6B5, false, PF_R5G6B5, MF::B5G6R5Unorm},
        {PF_R4G4B4A4, false, PF_R4G4B4A4, MF::ABGR4Unorm},
        {PF_DEPTH16, false, PF_DEPTH16, MF::Invalid},
        {PF_A1R5G5B5, false, PF_A1R5G5B5, MF::Invalid},
        {PF_BC3, true, PF_BC3, MF::Invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetalTextureObject::toDevicePixelFormat(c.format), c.device) << "format " << c.format;
        EXPECT_EQ(MetalTextureObject::toMetalPixelFormat(c.device, c.srgb), c.metal) << "format " << c.format;
    }
    // An integer format's data goes up and comes back unchanged.
    const uint32_t values[4] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    TextureObjectDesc d = desc2D(2, 2, PF_INT_R32_UINT);
    d.initialData = values;
    auto texture = make(d);
    uint32_t back[4] = {};
    ASSERT_TRUE(texture->readPixels(back, 0, 0, 0));
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(values, values + 4));
}

// The data is uploaded as RGB24, held as BGRA and read back in either layout, so both conversions
// must agree. The refusals at the end cover a missing Metal texture, a null destination and
// regions outside the texture.
TEST_F(MetalTextureTest, ReadPixelsGivesBackUploadedData)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::vector<uint8_t> rgb(8 * 4 * 3);
    for (uint8_t& b : rgb)
        b = static_cast<uint8_t>(rng());
    TextureObjectDesc d = desc2D(8, 4, PF_BYTE_RGB24);
    d.initialData = rgb.data();
    auto texture = make(d);
    std::vector<uint8_t> back(texture->getDataSize(0, 0), 0);
    ASSERT_TRUE(texture->readPixels(back.data(), 0, 0, 0));
    EXPECT_EQ(back, rgb);
    // Held as BGRA: the first texel's bytes swap and gain an opaque alpha.
    std::vector<uint8_t> bgra(texture->getDataSize(0, PF_BYTE_BGRA32));
    ASSERT_TRUE(texture->readPixels(bgra.data(), 0, 0, PF_BYTE_BGRA32));
    EXPECT_EQ((std::vector<uint8_t>{bgra[0], bgra[1], bgra[2], bgra[3]}),
              (std::vector<uint8_t>{rgb[2], rgb[1], rgb[0], 255}));

    // A texture Metal refused reads nothing; a null destination is refused.
    auto refused = make(desc2D(4, 4, PF_BC1));
    EXPECT_EQ(refused->getMetalTexture(), nullptr);
    EXPECT_FALSE(refused->readPixels(back.data(), 0, 0, 0));
    EXPECT_FALSE(texture->readPixels(nullptr, 0, 0, 0));
    TextureMapDesc map;
    // Each of these three calls breaks one limit only: 9 columns of 8, slice 1 of a single slice,
    // and level 1 of a texture with just its base.
    EXPECT_FALSE(texture->map(0, 0, 0, 0, 9, 4, 0, 1, MAP_MODE_WRITE_DISCARD, map)) << "region past the level";
    EXPECT_FALSE(texture->map(1, 0, 0, 0, 8, 4, 0, 1, MAP_MODE_WRITE_DISCARD, map)) << "slice past the texture";
    EXPECT_FALSE(texture->map(0, 1, 0, 0, 4, 2, 0, 1, MAP_MODE_WRITE_DISCARD, map)) << "level past the chain";
}

// A wide texture's one row goes as whole stored rows of 2048 texels.
TEST_F(MetalTextureTest, WideDataFillsStoredRows)
{
    std::vector<uint8_t> row(5000 * 4);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 7 + 1);
    TextureObjectDesc d = desc2D(5000, 1, PF_BYTE_RGBA32);
    d.textureType = TextureObjectDesc::TypeWide;
    d.initialData = row.data();
    auto texture = make(d);
    // Filled with 0xEE so that the zeros expected at the end can only come from readPixels.
    std::vector<uint8_t> back(texture->getDataSize(0, 0), 0xEE);
    ASSERT_EQ(back.size(), 6144u * 4);
    ASSERT_TRUE(texture->readPixels(back.data(), 0, 0, 0));
    EXPECT_TRUE(std::equal(row.begin(), row.end(), back.begin()));
    // The last stored row is only partly covered by the data: the 6144 - 5000 = 1144 texels past
    // it must read as zero, not as leftover memory.
    EXPECT_TRUE(std::all_of(back.begin() + 5000 * 4, back.end(), [](uint8_t b) { return b == 0; }));
}

// Gives a cube only its base faces and expects levels 1 and 2 to match what MipmapUtil makes from
// the same bytes. Side 16 stops at 16 >> 2 = 4, so there are two levels below the base.
TEST_F(MetalTextureTest, MissingLevelsAreGeneratedAndEveryFaceUploaded)
{
    const uint32_t side = 16;
    std::vector<uint8_t> faces(6 * side * side * 4);
    std::mt19937 rng(9);
    for (uint8_t& b : faces)
        b = static_cast<uint8_t>(rng());
    TextureObjectDesc d = desc2D(side, side, PF_BYTE_RGBA32, -1);
    d.textureType = TextureObjectDesc::TypeCube;
    d.srgb = 1;
    d.initialData = faces.data();
    MetalCommandBuffer* main = device->getMainMetalCommandBuffer();
    // Read before the texture is created, so that the difference below counts only this texture's
    // blits.
    const uint32_t blitsBefore = main->getBlitCount();
    auto texture = make(d);
    ASSERT_EQ(texture->getNumMipmaps(), 2u);
    // One blit for each level of each face: 6 faces times 3 levels, 18 in all.
    EXPECT_EQ(main->getBlitCount() - blitsBefore, 6u * 3);

    std::vector<uint8_t> chain(6 * MipmapUtil::getChainTexelCount(side, side, 1, 2) * 4);
    MipmapUtil::generateMips8(chain.data(), faces.data(), side, side, 1, 4, 6, 2, true);
    // The generated chain leaves out the base and runs face by face: face 0 has 8 * 8 * 4 = 256
    // bytes at 0 and 4 * 4 * 4 = 64 at 256, and face 1 starts at 320.
    size_t at = 0;
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(level(*texture, face, 0),
                  std::vector<uint8_t>(faces.begin() + face * side * side * 4, faces.begin() + (face + 1) * side * side * 4))
            << "face " << face;
        for (uint32_t mip = 1; mip <= 2; ++mip) {
            const size_t bytes = (side >> mip) * (side >> mip) * 4;
            EXPECT_EQ(level(*texture, face, mip), std::vector<uint8_t>(chain.begin() + at, chain.begin() + at + bytes))
                << "face " << face << " level " << mip;
            at += bytes;
        }
    }
}

// The GPU's box filter fills the levels below a base written after creation.
TEST_F(MetalTextureTest, GpuGeneratedMipmapsAverageTheLevelAbove)
{
    // One level below a 4 x 2 base, so the result is 2 x 1: one texel for each 2 x 2 block.
    TextureObjectDesc d = desc2D(4, 2, PF_BYTE_R8, 1);
    d.usage = TextureObjectDesc::UsageRenderTarget;
    auto texture = make(d);
    TextureMapDesc map;
    ASSERT_TRUE(texture->map(0, 0, 0, 0, 4, 2, 0, 1, MAP_MODE_WRITE_DISCARD, map));
    const uint8_t base[8] = {0, 255, 10, 20, 255, 0, 30, 40};
    memcpy(map.pointer, base, sizeof(base));
    texture->unmap(map);
    device->generateMipmaps(texture.get());
    // The engine's own chain (MipmapUtil) cuts the 8-bit means: (0 + 255 + 255 + 0) / 4 is 127.
    EXPECT_EQ(level(*texture, 0, 1), (std::vector<uint8_t>{127, 25}));

    // A format the filter does not take fails the command buffer, which is logged.
    test::LogCapture log;
    // This format has a Metal equivalent, so creating the texture succeeds and the refusal comes
    // only when the GPU runs the blit.
    auto packed = make(desc2D(4, 4, PF_R5G6B5, 1));
    device->generateMipmaps(packed.get());
    // The order matters: flush submits the blit, the wait lets it fail, and the new frame looks at
    // the status and logs the error.
    device->flush();
    mtl::standin::waitUntilGpuIdle();
    nextFrame();
    EXPECT_TRUE(log.contains("Command buffer failed to execute: Mipmaps cannot be generated"));
}

// Half-float targets (the luminance map's format among them) are filtered as the GPU does:
// each texel of the level below is the mean of its 2 x 2 block, stored as a half.
TEST_F(MetalTextureTest, GpuGeneratedMipmapsOfHalfFloatTargets)
{
    struct Case
    {
        const char* name;
        uint32_t format, width, height;
        std::vector<uint16_t> base, below;
    };
    // The values are raw half bits, with 0x3C00 for 1.0; 0x4100 is 2 * 1.25 = 2.5. The means are
    // exact in half precision, so the results can be compared bit for bit.
    const Case cases[] = {
        // 1, 3, 0.5, 1.5 over 2, 4, 0.25, 0.75: means 2.5 and 0.75.
        {"R16", PF_FLOAT_R16, 4, 2, {0x3C00, 0x4200, 0x3800, 0x3E00, 0x4000, 0x4400, 0x3400, 0x3A00}, {0x4100, 0x3A00}},
        // Texel i, channel c holds (i + 1)(c + 1) / 2: means 1.25, 2.5, 3.75, 5.
        {"RGBA16",
         PF_FLOAT_RGBA64,
         2,
         2,
         {0x3800, 0x3C00, 0x3E00, 0x4000, 0x3C00, 0x4000, 0x4200, 0x4400, 0x3E00, 0x4200, 0x4480, 0x4600, 0x4000,
          0x4400, 0x4600, 0x4800},
         {0x3D00, 0x4100, 0x4380, 0x4500}},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        TextureObjectDesc d = desc2D(c.width, c.height, c.format, 1);
        d.usage = TextureObjectDesc::UsageRenderTarget;
        auto texture = make(d);
        ASSERT_NE(texture, nullptr) << c.name;
        TextureMapDesc map;
        ASSERT_TRUE(texture->map(0, 0, 0, 0, c.width, c.height, 0, 1, MAP_MODE_WRITE_DISCARD, map)) << c.name;
        // Two bytes per half; the base is copied in one block, which needs the mapped rows to lie
        // next to each other.
        memcpy(map.pointer, c.base.data(), c.base.size() * 2);
        texture->unmap(map);
        device->generateMipmaps(texture.get());
        device->flush();
        mtl::standin::waitUntilGpuIdle();
        nextFrame();
        const std::vector<uint8_t> bytes = level(*texture, 0, 1);
        // The level comes back as bytes, so it is copied into halves of two bytes each before the
        // comparison.
        std::vector<uint16_t> below(bytes.size() / 2);
        memcpy(below.data(), bytes.data(), below.size() * 2);
        EXPECT_EQ(below, c.below) << c.name;
        // An unsupported format would only show up in the log, so an empty log confirms that the
        // filter took this one.
        EXPECT_TRUE(log.errors.empty()) << c.name << ": " << (log.errors.empty() ? "" : log.errors[0]);
    }
}

// Plain textures and render targets are counted apart. Both counters must rise by exact amounts
// while the textures live and return to where they were once the inner scope destroys them.
TEST_F(MetalTextureTest, MemoryCountersFollowLifetimes)
{
    const uint32_t textures = device->getTextureMemory(), targets = device->getRenderTargetMemory();
    {
        auto plain = make(desc2D(64, 32, PF_BYTE_RGB24, -1));
        TextureObjectDesc rt = desc2D(16, 16, PF_FLOAT_RGBA128);
        rt.usage = TextureObjectDesc::UsageRenderTarget;
        rt.textureType = TextureObjectDesc::TypeCube;
        auto target = make(rt);
        // The count uses the requested 3 bytes a texel and the base level alone, 6144 bytes,
        // although the texture is held in four channels and has a chain.
        EXPECT_EQ(device->getTextureMemory() - textures, 64u * 32 * 3);
        // 16 x 16 texels of 16 bytes over six cube faces: 24576 bytes.
        EXPECT_EQ(device->getRenderTargetMemory() - targets, 16u * 16 * 16 * 6);
    }
    EXPECT_EQ(device->getTextureMemory(), textures);
    EXPECT_EQ(device->getRenderTargetMemory(), targets);
}
} // namespace
