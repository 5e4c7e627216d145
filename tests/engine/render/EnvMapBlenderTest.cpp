// The environment-map blender on the recording device: which files load for a pair and a
// weight, merged and pending requests, when a blend runs and what it draws, refused files,
// the file thread, and the faces of a cube file made by ImageMagick.
#include "base/2d/ImageUtilCodecs.h"
#include "base/render/RenderTargetSetDesc.h"
#include "engine/render/EnvMapBlender.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
using test::RecordedCall;
using test::RecordedTexture;
using test::recorded;

// An 8 x 8 face has the levels 8, 4, 2 and 1, so three levels below the top make the chain
// complete.
constexpr uint32_t Size = 8;
constexpr uint32_t Mips = 3; // levels below the top one

// An RGBA8 cube of the size and mip levels; each face and level filled with its own byte.
ImageData makeCube(uint32_t size, uint32_t mips, uint8_t seed, ImageKind kind = ImageKind::Cube,
                   uint32_t height = 0)
{
    ImageData image;
    image.width = size;
    image.height = height != 0 ? height : size;
    image.lastMipLevel = mips;
    image.numChannels = 4;
    image.componentType = ImageComponentType::UNSIGNED_BYTE;
    image.imageFormat = ImageFormat::RGBA;
    image.kind = kind;
    image.numLayers = kind == ImageKind::Array ? 2 : 1;
    const uint32_t faces = kind == ImageKind::Cube ? 6 : image.numLayers;
    // Bytes of one face with its whole mip chain: for 8 x 8 and three further levels (64 + 16 + 4
    // + 1) * 4 = 340, so 2040 for a cube. The clamp to 1 keeps the shorter side of an 8 x 4 image
    // from reaching zero at the last level.
    uint32_t bytes = 0;
    for (uint32_t level = 0; level <= mips; ++level)
        bytes += std::max(image.width >> level, 1u) * std::max(image.height >> level, 1u) * 4;
    image.dataSize = bytes * faces;
    // Ownership passes to the caller with the returned struct, which has to release it with
    // delete[].
    image.data = new uint8_t[image.dataSize];
    // The data lies face by face, each with all its levels, so i / bytes is the face index. With
    // seed 97 ('a'), byte 700 belongs to face 2 and becomes 99.
    for (uint32_t i = 0; i < image.dataSize; ++i)
        image.data[i] = static_cast<uint8_t>(seed + i / bytes);
    return image;
}

// Each test gets its own folder with five valid cubes, a to e. The blenders are locals of the test
// bodies, so they are destroyed before the device and the folder they work with.
class EnvMapBlenderTest : public ::testing::Test
{
protected:
    EnvMapBlenderTest()
    {
        std::filesystem::create_directories(folder.file("shared/shader"));
        std::filesystem::create_directories(folder.file("env"));
        folder.write("shared/shader/envmap_blending.cg",
                     test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/envmap_blending.cg"));
        // The units run against the order of the names: envMap1 sits on unit 0 and envMap0 on unit
        // 1. Binding the maps by position instead of by the program's units would show up in the
        // slot checks.
        shaders.compiledTextures = {{"envMap1", -1, 0}, {"envMap0", -1, 1}};
        shaders.compiledLayouts = {ConstantBufferLayout("EnvMapBlendingParams")};
        for (const char* name : {"a", "b", "c", "d", "e"})
            writeCube(std::string("env/") + name + ".dds", makeCube(Size, Mips, static_cast<uint8_t>(name[0])));
    }

    // Consumes the image: its pixels are freed here whatever the outcome, so a caller must not use
    // them again. Freeing comes before the assertion because a failed ASSERT returns at once, and
    // it leaves only this helper, not the calling constructor or test.
    void writeCube(const std::string& name, ImageData image)
    {
        const bool saved = ImageUtil::saveImage(folder.file(name).c_str(), image);
        delete[] image.data;
        ASSERT_TRUE(saved) << name;
    }

    // Runs frames until the file thread delivered the request and update applied it.
    ITextureObject* settle(EnvMapBlender& blender)
    {
        // The loop only watches the state, which leaves StateRequested through the file thread's
        // work. It gives up after 2000 sleeps of at least 1 ms, so a stuck load ends in a failed
        // expectation instead of an endless wait.
        for (int i = 0; i < 2000 && blender.getState() == EnvMapBlender::StateRequested; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return blender.update();
    }

    uint32_t draws() const { return device.commandBuffer.countOf(RecordedCall::Draw); }

    test::ServedFolder folder;
    test::FakeShaderManager shaders;
    test::LogCapture log;
    test::RecordingRenderDevice device;
};

std::string nameOf(ITextureObject* texture)
{
    return texture != nullptr ? recorded(texture)->debugName : std::string("none");
}

TEST_F(EnvMapBlenderTest, EndWeightsLoadOnlyTheFileThatCounts)
{
    // The weight is the share of the second map. At 0 only a counts and at 1 only b, and that one
    // name then fills both slots; 0.0005 is close enough to 0 to be treated the same, while 0.5
    // needs both files.
    const struct
    {
        float weight;
        const char* first;
        const char* second;
    } cases[] = {{0.0f, "env/a.dds", "env/a.dds"}, {1.0f, "env/b.dds", "env/b.dds"},
                 {0.0005f, "env/a.dds", "env/a.dds"}, {0.5f, "env/a.dds", "env/b.dds"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        EnvMapBlender blender(&device, false);
        // The third argument is false for a load on the file thread and true for one inside the
        // call. File count and load names describe the request, so they are checked before settle.
        blender.setEnvMap("env/a.dds", "env/b.dds", false, c.weight);
        EXPECT_EQ(blender.getFileCount(), std::string(c.first) == c.second ? 1u : 2u);
        EXPECT_EQ(blender.getLoadName(0), c.first);
        EXPECT_EQ(blender.getFileThreadName(), "EnvmapFileProcessor");
        settle(blender);
        EXPECT_EQ(blender.getFirstName(), c.first);
        EXPECT_EQ(blender.getSecondName(), c.second);
        EXPECT_EQ(nameOf(blender.getFirstMap()), c.first);
        EXPECT_EQ(nameOf(blender.getSecondMap()), c.second);
        if (std::string(c.first) == c.second) {
            EXPECT_EQ(blender.getFirstMap(), blender.getSecondMap());
        }
    }
}

TEST_F(EnvMapBlenderTest, RequestsDuringALoadMergeOrWaitAsThePendingOne)
{
    EnvMapBlender blender(&device, true);
    blender.setEnvMap("env/a.dds", "env/b.dds", false, 0.4f);
    ASSERT_EQ(blender.getState(), EnvMapBlender::StateRequested);
    // The swapped pair only turns the weight.
    blender.setEnvMap("env/b.dds", "env/a.dds", false, 0.3f);
    // Weight 0.3 towards a is 1 - 0.3 = 0.7 towards b in the order already requested, so the files
    // being loaded still fit.
    EXPECT_FLOAT_EQ(blender.getRequestedWeight(), 0.7f);
    EXPECT_EQ(blender.getFileCount(), 2u);
    EXPECT_TRUE(blender.getPendingFirst().empty());
    // A third pair waits; a fourth replaces it.
    blender.setEnvMap("env/c.dds", "env/d.dds", false, 0.5f);
    EXPECT_EQ(blender.getPendingFirst(), "env/c.dds");
    blender.setEnvMap("env/d.dds", "env/e.dds", false, 0.25f);
    EXPECT_EQ(blender.getPendingFirst(), "env/d.dds");
    EXPECT_EQ(blender.getPendingSecond(), "env/e.dds");

    // The update inside settle does two things: it blends a/b at the merged weight 0.7, then sends
    // the waiting d/e to the file thread. The replaced pair c/d does not come up again.
    ITextureObject* first = settle(blender);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(blender.getFirstName(), "env/a.dds");
    EXPECT_FLOAT_EQ(blender.getCurrentWeight(), 0.7f);
    EXPECT_EQ(nameOf(first), "EnvMap render target");
    // The pending pair went out right after.
    EXPECT_EQ(blender.getRequestedFirst(), "env/d.dds");
    EXPECT_EQ(blender.getFileCount(), 2u);
    ITextureObject* second = settle(blender);
    EXPECT_EQ(blender.getFirstName(), "env/d.dds");
    EXPECT_EQ(blender.getSecondName(), "env/e.dds");
    EXPECT_FLOAT_EQ(blender.getCurrentWeight(), 0.25f);
    EXPECT_NE(second, first) << "double-buffered targets";
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(EnvMapBlenderTest, OnlyAWeightChangeAboveOneHundredthBlendsAgain)
{
    EnvMapBlender blender(&device, true);
    blender.setEnvMap("env/a.dds", "env/b.dds", false, 0.5f);
    settle(blender);
    // One draw per face and level: 6 * (3 + 1) = 24.
    const uint32_t perBlend = 6 * (Mips + 1);
    ASSERT_EQ(draws(), perBlend);
    // 0.505 differs from the blended 0.5 by 0.005, below the threshold of 0.01, so the blender
    // stays idle and the next update draws nothing.
    blender.setEnvMap("env/a.dds", "env/b.dds", false, 0.505f);
    EXPECT_EQ(blender.getState(), EnvMapBlender::StateIdle);
    blender.update();
    EXPECT_EQ(draws(), perBlend);
    // 0.52 is 0.02 away from the blended weight. Both maps are already loaded, so the state goes
    // straight to ready with no file to fetch, and the next update adds another 24 draws.
    blender.setEnvMap("env/a.dds", "env/b.dds", false, 0.52f);
    EXPECT_EQ(blender.getState(), EnvMapBlender::StateReady);
    EXPECT_EQ(blender.getFileCount(), 0u);
    blender.update();
    EXPECT_EQ(draws(), 2 * perBlend);
    EXPECT_FLOAT_EQ(blender.getCurrentWeight(), 0.52f);
}

TEST_F(EnvMapBlenderTest, WithoutBlendingTheLargerWeightsMapIsHandedOut)
{
    // A tie goes to the second map: 0.5 yields b, while 0.49 yields a.
    const struct
    {
        float weight;
        const char* expected;
    } cases[] = {{0.5f, "env/b.dds"}, {0.49f, "env/a.dds"}, {0.8f, "env/b.dds"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        EnvMapBlender blender(&device, false);
        blender.setEnvMap("env/a.dds", "env/b.dds", true, c.weight);
        EXPECT_EQ(nameOf(blender.update()), c.expected);
    }
    EXPECT_EQ(draws(), 0u);
    EXPECT_TRUE(shaders.created.empty()) << "nothing is loaded without blending";
}

TEST_F(EnvMapBlenderTest, EqualNamesLoadOneFileForBothSlots)
{
    EnvMapBlender blender(&device, false);
    const int32_t before = *device.liveTextures;
    // A weight of 0.5 would normally call for two files, so it is the equal names, not an end
    // weight, that save the second load.
    blender.setEnvMap("env/c.dds", "env/c.dds", true, 0.5f);
    EXPECT_EQ(*device.liveTextures, before + 1);
    EXPECT_EQ(blender.getFirstMap(), blender.getSecondMap());
    EXPECT_EQ(nameOf(blender.getFirstMap()), "env/c.dds");
}

TEST_F(EnvMapBlenderTest, ABlendDrawsEveryFaceAndLevelWithItsMipIndex)
{
    EnvMapBlender blender(&device, true);
    // An immediate request loads the files and programs and blends within the call, so the
    // recording is read below with no update in between.
    blender.setEnvMap("env/a.dds", "env/b.dds", true, 0.25f);
    // Variants 1 to 32, one per face, each with its define.
    ASSERT_EQ(shaders.created.size(), 6u);
    const char* defines[] = {"POS_X_FACE", "NEG_X_FACE", "POS_Y_FACE", "NEG_Y_FACE", "POS_Z_FACE", "NEG_Z_FACE"};
    for (uint32_t face = 0; face < 6; ++face) {
        // The variant is one bit per face: 1, 2, 4, 8, 16 and 32 for faces 0 to 5. The newline in
        // the text searched for below makes the define's name end there.
        EXPECT_EQ(shaders.created[face].id, "envmap_blending.cg:" + std::to_string(1u << face));
        EXPECT_NE(shaders.created[face].source.find(std::string("#define ") + defines[face] + "\n"),
                  std::string::npos);
    }
    const test::RecordingCommandBuffer& commands = device.commandBuffer;
    const auto targets = commands.callsOf(RecordedCall::RenderTargets);
    const auto constants = commands.callsOf(RecordedCall::Constants);
    ASSERT_EQ(targets.size(), 6u * (Mips + 1));
    ASSERT_EQ(constants.size(), targets.size());
    ASSERT_EQ(draws(), targets.size());
    ITextureObject* target = blender.getTarget(1);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(nameOf(target), "EnvMap render target");
    EXPECT_EQ(target->getPixelFormat(), static_cast<uint32_t>(PF_FLOAT_R11G11B10));
    EXPECT_EQ(target->getNumMipmaps(), Mips);
    for (uint32_t i = 0; i < targets.size(); ++i) {
        // Levels run inside faces: index 6 is face 6 / 4 = 1 at level 6 % 4 = 2, with a viewport
        // of 8 >> 2 = 2 pixels per side.
        const uint32_t face = i / (Mips + 1), mip = i % (Mips + 1);
        const RenderTargetBinding& binding = targets[i]->targets.colorTargets[0];
        EXPECT_EQ(binding.texture, target);
        EXPECT_EQ(binding.arraySlice, face);
        EXPECT_EQ(binding.mipLevel, mip);
        EXPECT_EQ(targets[i]->viewport[2], Size >> mip);
        EXPECT_EQ(targets[i]->viewport[3], Size >> mip);
        // The buffer holds two floats, the level and then the weight. Small integers and 0.25 are
        // exact in a float, so plain equality is enough.
        ASSERT_EQ(constants[i]->bytes.size(), 8u);
        float values[2];
        std::memcpy(values, constants[i]->bytes.data(), 8);
        EXPECT_EQ(values[0], static_cast<float>(mip)) << "g_mipIndex as a float";
        EXPECT_EQ(values[1], 0.25f);
    }
    for (const RecordedCall* draw : commands.callsOf(RecordedCall::Draw))
        EXPECT_EQ(draw->count, 3u);
    // The first map goes to the program's unit of "envMap0", the second to "envMap1"; both unbound after.
    const auto textures = commands.callsOf(RecordedCall::FragmentTexture);
    ASSERT_EQ(textures.size(), 4u * targets.size());
    EXPECT_EQ(textures[0]->slot, 1u);
    EXPECT_EQ(textures[0]->object, blender.getFirstMap());
    EXPECT_EQ(textures[1]->slot, 0u);
    EXPECT_EQ(textures[1]->object, blender.getSecondMap());
    EXPECT_EQ(textures[2]->object, nullptr);
    EXPECT_EQ(textures[3]->object, nullptr);
}

TEST_F(EnvMapBlenderTest, AProgramThatFailsStopsTheRemainingLoads)
{
    // Set before the blender exists, so the failure meets the very first program. One creation
    // instead of six shows that the other faces are not tried, and no blend is drawn without them.
    shaders.failCompiling = true;
    EnvMapBlender blender(&device, true);
    blender.setEnvMap("env/a.dds", "env/b.dds", true, 0.5f);
    EXPECT_EQ(shaders.created.size(), 1u);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error: Cannot load envmap_blending.cg\n");
    EXPECT_EQ(draws(), 0u);
}

TEST_F(EnvMapBlenderTest, TheOutputFormatIsLookedUpOnceUnderItsOwnSpelling)
{
    EnvMapBlender blender(&device, false);
    blender.setEnvMap("env/a.dds", "env/b.dds", true, 0.5f);
    // The two requests load four files between them, yet only one warning may carry the format's
    // name.
    blender.setEnvMap("env/c.dds", "env/d.dds", true, 0.5f);
    size_t named = 0;
    for (const std::string& warning : log.warnings)
        named += warning.find("EnvBlendOuput") != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 1u) << "only the first image ever loaded sets the output";
    EXPECT_EQ(blender.getOutputSize(), Size);
    EXPECT_EQ(blender.getOutputMipCount(), Mips);
}

TEST_F(EnvMapBlenderTest, FilesThatAreNoCompleteCubeAreRefusedAndThePairStays)
{
    // Three files refused for different reasons: one face instead of six, faces of 8 x 4 that are
    // not square, and two array layers. The fourth name in the loop is not written to the folder
    // at all.
    writeCube("env/plain.dds", makeCube(Size, Mips, 9, ImageKind::Plain));
    writeCube("env/wide.dds", makeCube(Size, Mips, 9, ImageKind::Cube, Size / 2));
    writeCube("env/array.dds", makeCube(Size, 0, 9, ImageKind::Array));
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "on the file thread");
        EnvMapBlender blender(&device, false);
        blender.setEnvMap("env/a.dds", "env/b.dds", true, 0.5f);
        ITextureObject* first = blender.getFirstMap();
        for (const char* bad : {"env/plain.dds", "env/wide.dds", "env/array.dds", "env/missing.dds"}) {
            SCOPED_TRACE(bad);
            log.clear();
            // The second file c is valid, but one refused file rejects the whole pair: both names
            // stay a and b, and the first map keeps its pointer.
            blender.setEnvMap(bad, "env/c.dds", immediate, 0.5f);
            if (!immediate)
                settle(blender);
            EXPECT_EQ(blender.getFirstMap(), first);
            EXPECT_EQ(blender.getFirstName(), "env/a.dds");
            EXPECT_EQ(blender.getSecondName(), "env/b.dds");
            ASSERT_FALSE(log.errors.empty());
            EXPECT_EQ(log.errors.back().rfind("Error: ", 0), 0u) << log.errors.back();
            EXPECT_NE(log.errors.back().find(bad), std::string::npos) << log.errors.back();
        }
    }
}

TEST_F(EnvMapBlenderTest, MipCountsPastTheSizesChainAreRefused)
{
    ImageData image = makeCube(4, 2, 7);
    ASSERT_TRUE(ImageUtil::saveImage(folder.file("env/fine.dds").c_str(), image));
    delete[] image.data;
    ImageData loaded;
    ASSERT_TRUE(EnvMapBlender::loadCubeImage("env/fine.dds", loaded));
    EXPECT_EQ(loaded.lastMipLevel, 2u);
    // The same file with one level more announced than 4 x 4 has.
    std::string bytes = test::readFile(folder.file("env/fine.dds"));
    ASSERT_GT(bytes.size(), 32u);
    uint32_t mipCount = 0;
    // In a DDS file the mip count is the 32-bit value at byte 28: 4 bytes of magic, then 24 bytes
    // into the header. It includes the top level, hence 3 for a lastMipLevel of 2.
    std::memcpy(&mipCount, bytes.data() + 28, 4);
    EXPECT_EQ(mipCount, 3u);
    mipCount = 4;
    std::memcpy(bytes.data() + 28, &mipCount, 4);
    // One more 1 x 1 RGBA texel for each of the six faces, so the refusal comes from the level
    // count and not from data that ends too early.
    bytes.append(6 * 4, '\0');
    folder.write("env/deep.dds", bytes);
    delete[] loaded.data;
    loaded = ImageData();
    log.clear();
    EXPECT_FALSE(EnvMapBlender::loadCubeImage("env/deep.dds", loaded));
    EXPECT_EQ(loaded.data, nullptr);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors.back().find("env/deep.dds"), std::string::npos);
}

TEST_F(EnvMapBlenderTest, TheFileThreadIsJoinedWhileItWaits)
{
    // Nothing is expected of the shutdown itself: a round passes when the destructor at the end of
    // the loop body returns. In round 2 the second pair arrives before any update has applied the
    // first.
    for (int round = 0; round < 3; ++round) {
        EnvMapBlender blender(&device, true);
        blender.setEnvMap("env/a.dds", "env/b.dds", false, 0.5f);
        EXPECT_TRUE(blender.isFileThreadRunning());
        if (round == 1)
            settle(blender);
        // Destroyed while loading (round 0), idle (1) or with a second request (2).
        if (round == 2)
            blender.setEnvMap("env/c.dds", "env/d.dds", false, 0.5f);
    }
}

// Compares two paths: PNG through the engine's loader, a saved DDS and the blender on one side,
// raw pixels straight from convert on the other. Six distinct colours make swapped faces visible.
TEST_F(EnvMapBlenderTest, CubeFacesFromImageMagickReachTheDeviceInTheLoadersRowOrder)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const char* colours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan"};
    ImageData cube;
    cube.width = cube.height = 16;
    cube.numChannels = 4;
    cube.componentType = ImageComponentType::UNSIGNED_BYTE;
    cube.imageFormat = ImageFormat::RGBA;
    cube.kind = ImageKind::Cube;
    const uint32_t faceBytes = 16 * 16 * 4;
    cube.dataSize = faceBytes * 6;
    cube.data = new uint8_t[cube.dataSize];
    std::vector<std::string> expected;
    for (uint32_t face = 0; face < 6; ++face) {
        const std::string png = folder.file("face" + std::to_string(face) + ".png");
        int code = 0;
        // Each face is a gradient from its colour to black, turned by 0 to 150 degrees, so rows in
        // another order change the bytes. Rotating can enlarge the canvas, so it is cropped back
        // to 16 x 16, and +repage drops the leftover offset. PNG32 forces the four channels
        // asserted below.
        test::runCommand(std::string("convert -size 16x16 gradient:") + colours[face] + "-black -rotate " +
                             std::to_string(face * 30) + " -crop 16x16+0+0 +repage -alpha set PNG32:" + png,
                         &code);
        ASSERT_EQ(code, 0);
        ImageData decoded;
        ASSERT_TRUE(ImageUtil::loadImage(png.c_str(), decoded, 0));
        ASSERT_EQ(decoded.width, 16u);
        ASSERT_EQ(decoded.numChannels, 4u);
        ASSERT_EQ(decoded.dataSize, faceBytes);
        std::memcpy(cube.data + face * faceBytes, decoded.data, faceBytes);
        delete[] decoded.data;
        // Cube faces come from the loader bottom row first.
        expected.push_back(test::runCommand("convert " + png + " -flip -depth 8 rgba:-", &code));
        ASSERT_EQ(code, 0);
        ASSERT_EQ(expected.back().size(), faceBytes);
    }
    ASSERT_TRUE(ImageUtil::saveImage(folder.file("env/magick.dds").c_str(), cube));
    delete[] cube.data;

    EnvMapBlender blender(&device, false);
    blender.setEnvMap("env/magick.dds", "env/magick.dds", true, 0.0f);
    ASSERT_NE(blender.getFirstMap(), nullptr);
    RecordedTexture* texture = recorded(blender.getFirstMap());
    EXPECT_EQ(texture->getTextureType(), TextureObjectDesc::TypeCube);
    for (uint32_t face = 0; face < 6; ++face) {
        const std::vector<uint8_t>* level = texture->getLevel(face, 0);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(std::string(level->begin(), level->end()), expected[face]) << "face " << face;
    }
}
} // namespace

namespace
{
TEST_F(EnvMapBlenderTest, TheFuzzSeedsHoldCubesAndTheOtherKinds)
{
    const struct
    {
        const char* file;
        bool cube;
    } cases[] = {{"cube_bc1.dds", true},  {"rgba_cube8.dds", true},   {"rgba_cube_mips.dds", true},
                 {"rgba.dds", false},     {"volume_rgba.dds", false}, {"array_bc3.dds", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The loader is given names relative to the served folder, so each seed is copied there
        // first.
        folder.write(std::string("env/") + c.file,
                     test::readFile(std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/envmap_file_fuzz/" + c.file));
        ImageData image;
        EXPECT_EQ(EnvMapBlender::loadCubeImage(std::string("env/") + c.file, image), c.cube);
        delete[] image.data;
    }
}
} // namespace

#include "tests/support/ShaderCodegenHarness.h"

namespace
{
// Every face variant of the program, run through cpp, parses and generates in the engine's
// shading language.
TEST(EnvMapBlendingProgram, EveryFaceVariantCompiles)
{
    if (!test::haveTool("cpp"))
        GTEST_SKIP() << "cpp is not installed";
    const std::string file = std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/envmap_blending.cg";
    for (const char* face : {"POS_X_FACE", "NEG_X_FACE", "POS_Y_FACE", "NEG_Y_FACE", "POS_Z_FACE", "NEG_Z_FACE"}) {
        SCOPED_TRACE(face);
        int code = 0;
        // -P leaves out the line markers, so the parser gets plain source; -D sets the same face
        // define that the blender's variants carry.
        const std::string source = test::runCommand(std::string("cpp -P -D") + face + " " + file, &code);
        ASSERT_EQ(code, 0);
        // A new harness per face keeps the functions of one variant from standing in for those of
        // the next.
        test::CodegenHarness harness;
        ASSERT_TRUE(harness.compile(source)) << harness.infoLog();
        for (const char* function : {"main_vp", "main_fp", "faceDirection"})
            EXPECT_NE(harness.program(function), nullptr) << function;
    }
}
} // namespace
