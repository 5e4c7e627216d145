// The cloud renderer's targets across resizes and quality changes, its step table and
// program variants, and the per-frame sub-frame offset and light switches.
#include "engine/render/AtmosphereRenderer.h"
#include "engine/render/PostFxLayouts.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/ViewMatrices.h"
#include "base/math/Vector3.h"
#include "base/math/MathUtil.h"
#include "tests/engine/render/PostFxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// Gives each test a cloud renderer with a recording device and a fake shader manager that already
// knows the programs the renderer asks for. Tests call setupTargets first, then setCloudQuality,
// then beginFrame and render for each frame, and read the results from the device's texture
// descriptions, its command buffer and the live texture count.
class AtmosphereRendererTest : public ::testing::Test
{
protected:
    AtmosphereRendererTest()
    {
        // These four programs have one variant, 0; the listed names are the textures and constant
        // blocks that each is served with.
        for (const char* file : {"postfx_precomputeatmdensity.cg", "postfx_atmospherereprojection.cg",
                                 "copytexture.cg", "postfx_computeweathersetup.cg"})
            test::serveProgram(shaders, file, 0, {"sceneTexture"}, {"CloudParams"});
        // The sky program has two variants per quality, with and without a secondary light, eight
        // in all. Qualities above 4 are left out on purpose, as a test below relies on them being
        // missing.
        for (uint32_t q = 1; q <= 4; ++q) {
            for (bool secondary : {false, true})
                test::serveProgram(shaders, "postfx_atmosphere.cg", AtmosphereRenderer::getVariant(q, secondary),
                                   {"moonTexture"}, {"CloudParams", "ParticipatingMediaParams"});
        }
    }
    // The size passed here is the full one; the renderer derives its half and quarter size targets
    // from it.
    static TextureObjectDesc colorDesc(uint32_t width, uint32_t height)
    {
        TextureObjectDesc desc;
        desc.width = width;
        desc.height = height;
        desc.pixelFormat = PF_FLOAT_RGBA64;
        desc.usage = TextureObjectDesc::UsageRenderTarget | TextureObjectDesc::UsageResolveTarget;
        return desc;
    }

    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    test::LogCapture log;
    // Declared last, so it is destroyed first, while the device, shaders and log it may still use
    // exist.
    AtmosphereRenderer clouds;
};
} // namespace

TEST_F(AtmosphereRendererTest, QualityZeroMakesAndLoadsNothing)
{
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    // Counted after setupTargets, so the comparison covers the quality call alone.
    const size_t texturesBefore = device.textureDescs.size();
    const uint32_t lookupsBefore = shaders.lookups;
    // Quality 0 is a success, not a failure to set up; it just leaves the renderer without targets
    // or programs.
    EXPECT_TRUE(clouds.setCloudQuality(device, 0));
    EXPECT_EQ(device.textureDescs.size(), texturesBefore);
    EXPECT_EQ(shaders.lookups, lookupsBefore);
    EXPECT_EQ(clouds.getCurrentHistory(), nullptr);
    // beginFrame must also cope with having no history targets to switch between.
    clouds.beginFrame();
    EXPECT_EQ(clouds.getCurrentHistory(), nullptr);
}

TEST_F(AtmosphereRendererTest, StepTableAndVariantsStayApartAtEveryQuality)
{
    struct Case
    {
        uint32_t quality;
        AtmosphereRenderer::MarchingSteps steps;
    };
    // Quality 0 shares the steps of 1, and values above 4, even 40, are held at those of 4.
    const Case cases[] = {{0, {8, 16, 16, 32}},  {1, {8, 16, 16, 32}},  {2, {32, 64, 16, 32}},
                          {3, {48, 96, 16, 32}}, {4, {64, 96, 24, 48}}, {5, {64, 96, 24, 48}},
                          {40, {64, 96, 24, 48}}};
    for (const Case& c : cases) {
        const AtmosphereRenderer::MarchingSteps s = AtmosphereRenderer::getStepsForQuality(c.quality);
        EXPECT_EQ(s.minCloud, c.steps.minCloud) << c.quality;
        EXPECT_EQ(s.maxCloud, c.steps.maxCloud) << c.quality;
        EXPECT_EQ(s.minAtmosphere, c.steps.minAtmosphere) << c.quality;
        EXPECT_EQ(s.maxAtmosphere, c.steps.maxAtmosphere) << c.quality;
        EXPECT_NE(AtmosphereRenderer::getVariant(c.quality, false), AtmosphereRenderer::getVariant(c.quality, true))
            << c.quality;
    }
    // The variant is a bit mask: quality 2 sets 1 << 2 = 4, and a secondary light adds 0x20,
    // giving 0x24. Quality 5 would set 1 << 5 = 0x20, the same bit as the light, so the two
    // variants would fall together without the cap at 4.
    EXPECT_EQ(AtmosphereRenderer::getVariant(2, false), 4u);
    EXPECT_EQ(AtmosphereRenderer::getVariant(2, true), 0x24u);
    EXPECT_EQ(AtmosphereRenderer::getVariant(5, false), AtmosphereRenderer::getVariant(4, false));

    // Only the variants of qualities 1 to 4 are served: quality 5 must ask for those of 4
    // (32 would be both of its variants uncapped).
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(640, 360)));
    // With the compiler off the fake can answer from the served programs alone, so asking for an
    // unserved variant makes setCloudQuality fail.
    shaders.compiler = false;
    EXPECT_TRUE(clouds.setCloudQuality(device, 5));
    // The stored steps are capped along with the variant: 24 is the minimum of quality 4.
    EXPECT_EQ(clouds.getMarchingSteps().minAtmosphere, 24u);
}

TEST_F(AtmosphereRendererTest, AResizeRemakesTheTargetsWhileCloudsAreOn)
{
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    // The render states may be null here, since the recording device does not draw.
    clouds.setStates(nullptr, nullptr, nullptr);
    ASSERT_TRUE(clouds.setCloudQuality(device, 2));
    ASSERT_NE(clouds.getCurrentHistory(), nullptr);
    // The history is half the full width, 1280 / 2, and the sub-frame target a quarter, 1280 / 4.
    EXPECT_EQ(clouds.getCurrentHistory()->getWidth(), 640u);
    EXPECT_EQ(clouds.getSubFrameTarget()->getWidth(), 320u);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 1u); // the density precomputation

    // Odd sizes round up, so the last column and row stay covered: 1281 x 721 gives a history of
    // 641 x 361 and a sub-frame target of 321 x 181. Rounding down would give 640 x 360 and 320 x
    // 180.
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1281, 721)));
    ASSERT_NE(clouds.getCurrentHistory(), nullptr);
    EXPECT_EQ(clouds.getCurrentHistory()->getWidth(), 641u);
    EXPECT_EQ(clouds.getCurrentHistory()->getHeight(), 361u);
    EXPECT_EQ(clouds.getSubFrameTarget()->getWidth(), 321u);
    EXPECT_EQ(clouds.getSubFrameTarget()->getHeight(), 181u);
    // The new targets hold nothing yet, so the next frame must fill the history before it is
    // blended with.
    EXPECT_FALSE(clouds.isHistoryInitialized());
    // The command buffer was not cleared, so this is the first precomputation plus one more: the
    // density target was remade too and needs its contents again.
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 2u);
    // Five targets live, none left over from the old size.
    EXPECT_EQ(*device.liveTextures, 5);

    // Turning the clouds off releases the five targets, not just the history, and the history
    // pointer goes back to null.
    ASSERT_TRUE(clouds.setCloudQuality(device, 0));
    EXPECT_EQ(*device.liveTextures, 0);
    EXPECT_EQ(clouds.getCurrentHistory(), nullptr);
}

TEST_F(AtmosphereRendererTest, TheSubFrameOrderIsAPermutation)
{
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(64, 64)));
    const uint32_t* order = clouds.getSubFrameOrder();
    // Four entries that cover four values leave no room for a duplicate. Comparing sets keeps the
    // test free of the shuffled order itself; a repeated entry would mean that one of the four
    // sub-frames is not refreshed in a cycle.
    EXPECT_EQ(std::set<uint32_t>(order, order + 4), (std::set<uint32_t>{0, 1, 2, 3}));
}

TEST(AtmosphereRendererParamsTest, FrameOffsetAndLightSwitches)
{
    float offset[2] = {};
    // Sub-frame 3 is column 3 % 2 = 1 and row 3 / 2 = 1 of a 2 x 2 block. Its centre lies half a
    // step from the middle, so the offset is 0.5 / 640 = 0.00078125 across and 0.5 / 360, about
    // 0.0013889, down.
    AtmosphereRenderer::computeFrameOffset(3, 640, 360, offset);
    EXPECT_FLOAT_EQ(offset[0], 0.00078125f);
    EXPECT_NEAR(offset[1], 0.0013889f, 1e-7f);
    AtmosphereRenderer::computeFrameOffset(0, 640, 360, offset);
    EXPECT_FLOAT_EQ(offset[0], -0.00078125f);
    // A zero size must give a zero offset instead of a division by zero.
    AtmosphereRenderer::computeFrameOffset(1, 0, 0, offset);
    EXPECT_EQ(offset[0], 0.0f);

    struct Case
    {
        float secondaryRed;
        float sunIsPrimary;
        float expected[3]; // sun is primary, moon brightness, sun brightness
    };
    // Without a secondary light just the primary one shines: the sun row has a dark moon and the
    // moon row a dark sun. With a secondary light both keep their brightness scale, and the first
    // value still tells which of them is primary.
    const Case cases[] = {{0.0f, 1.0f, {1.0f, 0.0f, 0.08f}},
                          {0.0f, 0.0f, {0.0f, 1.0f, 0.0f}},
                          {0.5f, 1.0f, {1.0f, 1.0f, 0.08f}},
                          {0.5f, 0.0f, {0.0f, 1.0f, 0.08f}}};
    for (const Case& c : cases) {
        PostFxSettings settings;
        // A red part above zero is enough to count as a secondary light.
        settings.secondaryLightColor[0] = c.secondaryRed;
        settings.sunIsPrimary = c.sunIsPrimary;
        settings.moonBrightnessScale = 1.0f;
        settings.sunBrightnessScale = 0.08f;
        float switches[3] = {};
        AtmosphereRenderer::computeLightSwitches(settings, switches);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(switches[i], c.expected[i]) << c.secondaryRed << " " << c.sunIsPrimary << " " << i;
    }
}

TEST_F(AtmosphereRendererTest, RenderDrawsNothingAtQualityZero)
{
    // No quality is set in this test, so the renderer is still at its initial 0 although its size
    // is known.
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    ViewMatrices view;
    view.setFromView(Matrix44(), Matrix44(), nullptr, 0.1f, 1000.0f);
    PostFxSettings settings;
    // Drops what the setup recorded, so that an empty buffer afterwards speaks for render alone.
    device.commandBuffer.clear();
    const size_t textures = device.textureDescs.size();
    clouds.render(device, nullptr, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), settings, view, 16.0f, 0);
    EXPECT_TRUE(device.commandBuffer.calls.empty());
    EXPECT_EQ(device.textureDescs.size(), textures);
}

TEST_F(AtmosphereRendererTest, TheCloudPassWritesItsParametersAndBlendsIntoTheHistory)
{
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    ASSERT_TRUE(clouds.setCloudQuality(device, 3));
    // The moon texture gets a live counter of its own and so does not disturb the device's count.
    test::RecordedTexture moon(TextureObjectDesc(), std::make_shared<int32_t>(0));
    // Slot 5 is the moon; the five cloud maps before it stay null.
    ITextureObject* const textures[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, &moon};
    clouds.setCloudTextures(textures);
    ViewMatrices view;
    view.setFromView(Matrix44(), Matrix44(), nullptr, 0.1f, 1000.0f);
    PostFxSettings settings;
    settings.sunIsPrimary = 1.0f;
    // Not zero, so that a zero in the uploaded block can come from the light switch alone and not
    // from the setting.
    settings.moonBrightnessScale = 0.7f;

    ShaderBindingLayout layout;
    PostFxLayouts::buildAtmosphereLayout(layout);
    uint32_t moonBrightness = 0;
    uint32_t frameOffset = 0;
    // The offsets count floats, not bytes, and are taken from the layout so that the test follows
    // it when members move.
    ASSERT_TRUE(PostFxLayouts::getOffset(layout, "CloudParams", "g_moonBrightnessScale", moonBrightness));
    ASSERT_TRUE(PostFxLayouts::getOffset(layout, "CloudParams", "g_frameOffset", frameOffset));

    const Vector3 sun(1.0f, 1.0f, 1.0f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const uint32_t* order = clouds.getSubFrameOrder();
    // Three frames cover the first one, which has no history, and two that take their sub-frame
    // from the shuffled order.
    for (uint32_t frame = 0; frame < 3; ++frame) {
        device.commandBuffer.clear();
        // beginFrame comes before render in each frame, as it would in the engine's loop.
        clouds.beginFrame();
        clouds.render(device, nullptr, sun, up, settings, view, 16.0f, frame);
        // Weather, atmosphere, the first frame's history copy, reprojection.
        EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), frame == 0 ? 4u : 3u);
        EXPECT_TRUE(clouds.isHistoryInitialized());
        const auto constants = device.commandBuffer.callsOf(test::RecordedCall::Constants);
        ASSERT_EQ(constants.size(), 1u);
        // The block is 368 bytes, which is 92 floats; a change to the layout has to be carried
        // over to both numbers.
        ASSERT_EQ(constants[0]->bytes.size(), 368u);
        float values[92];
        std::memcpy(values, constants[0]->bytes.data(), sizeof(values));
        // No secondary light and the sun is primary: the moon is dark.
        EXPECT_EQ(values[moonBrightness], 0.0f);
        // The first frame uses sub-frame 0; later ones the shuffled order of the previous frame number.
        const uint32_t s = frame == 0 ? 0 : order[(frame - 1) % 4];
        // The divisors are the half size of the 1280 x 720 target. For s = 2 the offset is -0.5 /
        // 640 across and 0.5 / 360 down.
        EXPECT_FLOAT_EQ(values[frameOffset], (float(s % 2) - 0.5f) / 640.0f) << frame;
        EXPECT_FLOAT_EQ(values[frameOffset + 1], (float(s / 2) - 0.5f) / 360.0f) << frame;
        // The moon texture is bound for the pass and unbound after it.
        const auto bound = device.commandBuffer.callsOf(test::RecordedCall::FragmentTexture);
        // At least two binds are needed before the first two can be read: the moon, then the null
        // that takes it off again.
        ASSERT_GE(bound.size(), 2u);
        EXPECT_EQ(bound[0]->object, &moon);
        EXPECT_EQ(bound[1]->object, nullptr);
    }
    EXPECT_NE(clouds.getCurrentHistory(), nullptr);
}

#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/ServedFolder.h"

#include <cstdlib>
#include <filesystem>

namespace
{
// The device source below is a lambda without captures, so it reaches the fixture's device through
// this pointer.
test::RecordingRenderDevice* s_textureDevice = nullptr;
} // namespace

// The cloud textures keep their full size and no trilinear filtering whatever the profile asks;
// the five cloud maps wrap and are linear data, the moon is clamped sRGB colour.
TEST_F(AtmosphereRendererTest, TheCloudTexturesLoadAtFullSizeWithoutTrilinearFiltering)
{
    test::ServedFolder folder;
    // The order is that of the renderer's texture slots, as the checks at the end look up slot i
    // for files[i], with the moon in slot 5.
    const char* const files[6] = {"baseCloudPacked.png", "cloudErosionPacked.png", "weatherSetup.png",
                                  "cloudHeightDensityWeight.png", "cirrusClouds.png", "moon_diffuse.png"};
    std::filesystem::create_directories(folder.file("shared"));
    for (const char* file : files) {
        // ImageMagick's convert writes a plain grey 8 x 8 image; the content does not matter, just
        // the size and the flags.
        const std::string command = "convert -size 8x8 xc:gray '" + folder.file(std::string("shared/") + file) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The loader and the device source have to be in place before the renderer asks for its
    // textures, or there would be nothing to load them with or create them on.
    ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(
        ResourceTypeTexture, &TextureUtil::findPreferredFile));
    s_textureDevice = &device;
    ResourceManager::setStreamDevicesSource([] {
        ResourceManager::StreamDevices devices;
        devices.renderDevice = s_textureDevice;
        return devices;
    });
    // A profile that skips a level and filters trilinearly.
    HardwareScalability* previous = &HardwareScalability::getCurrent();
    HardwareScalability profile;
    // Skipping one level would turn the 8 pixel images into 4, so the width check below shows
    // whether the profile was ignored.
    profile.settings.textureResolution = 1;
    profile.settings.filterTrilinear = true;
    HardwareScalability::setCurrent(&profile);

    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    // The quality must be above 0, because at 0 the renderer loads nothing.
    ASSERT_TRUE(clouds.setCloudQuality(device, 3));
    ViewMatrices view;
    view.setFromView(Matrix44(), Matrix44(), nullptr, 0.1f, 1000.0f);
    clouds.render(device, nullptr, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), PostFxSettings(), view, 16.0f,
                  0);
    // Put back before the checks, since an ASSERT in the loop returns at once and would leave the
    // current profile pointing at this local one.
    HardwareScalability::setCurrent(previous);
    ResourceManager::setStreamDevicesSource(nullptr);

    for (uint32_t i = 0; i < 6; ++i) {
        const bool moon = i == 5;
        const Texture* texture = clouds.getTextureResource(i);
        ASSERT_NE(texture, nullptr) << files[i];
        EXPECT_EQ(texture->getMipLevelsToSkip(), 0u) << files[i];
        EXPECT_EQ(texture->getFlags() & Texture::TRILINEAR, 0) << files[i];
        EXPECT_EQ((texture->getFlags() & Texture::WRAP) != 0, !moon) << files[i];
        EXPECT_EQ((texture->getFlags() & Texture::SRGB) != 0, moon) << files[i];
        // The description the device was given is checked as well as the flags, so a flag lost on
        // the way to the texture object is noticed.
        const auto* object = test::recorded(texture->getTextureObject());
        ASSERT_NE(object, nullptr) << files[i];
        EXPECT_EQ(object->desc.width, 8u) << files[i];
        EXPECT_EQ(object->desc.srgb, moon ? 1 : 0) << files[i];
        EXPECT_EQ(object->desc.addressU, moon ? TextureObjectDesc::AddressClamp : TextureObjectDesc::AddressWrap)
            << files[i];
        EXPECT_NE(object->desc.mipFilter, 1u) << files[i];
    }
}

// The reprojection matrix, as written and applied the way the program applies it
// (mul(g_reProjection, clip), which the emitters write as the point times the matrix),
// takes a point's clip position of this frame to its clip position of the previous one.
// With the products the other way round the history was read from the wrong place as
// soon as the camera moved.
TEST_F(AtmosphereRendererTest, TheReprojectionTakesThisFramesClipPositionToThePreviousFrames)
{
    // Serves the program again, this time with the block that carries the matrix, which the
    // fixture leaves out; without it there would be no upload to read.
    test::serveProgram(shaders, "postfx_atmospherereprojection.cg", 0, {"subFrame", "prevFrame"},
                       {"CloudReprojectionParams"});
    ASSERT_TRUE(clouds.setupTargets(device, colorDesc(1280, 720)));
    ASSERT_TRUE(clouds.setCloudQuality(device, 3));
    ShaderBindingLayout layout;
    PostFxLayouts::buildAtmosphereLayout(layout);
    uint32_t offset = 0;
    ASSERT_TRUE(PostFxLayouts::getOffset(layout, "CloudReprojectionParams", "g_reProjection", offset));
    uint32_t inverseOffset = 0;
    ASSERT_TRUE(PostFxLayouts::getOffset(layout, "CloudParams", "g_invViewProj", inverseOffset));

    // A scaling projection that moves depth, and two cameras apart: the products do not commute.
    Matrix44 projection;
    projection.at(0, 0) = 0.5f;
    projection.at(1, 1) = 0.25f;
    // Points are rows multiplied from the left, so row 3 holds the translation. Here it moves
    // depth by 0.3.
    projection.at(3, 2) = 0.3f;
    Matrix44 previousView;
    previousView.at(3, 0) = 0.4f;
    Matrix44 currentView;
    currentView.at(3, 1) = 0.2f;
    currentView.at(3, 2) = -0.1f;
    // Computes the expected clip position independently of the renderer: it combines projection
    // and view, then multiplies the point as a row vector, summing point[r] times element (r, c)
    // for each output c.
    const auto clipOf = [&projection](const Matrix44& view, const float point[4], float out[4]) {
        Matrix44 viewProjection;
        MathUtil::multiplyMatrix(viewProjection, projection, view);
        for (int c = 0; c < 4; ++c) {
            out[c] = 0.0f;
            for (int r = 0; r < 4; ++r)
                out[c] += point[r] * viewProjection.at(r, c);
        }
    };

    PostFxSettings settings;
    const Vector3 sun(1.0f, 1.0f, 1.0f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    std::vector<float> block;
    std::vector<float> inverse;
    // Frame 0 uses the previous camera and frame 1 the current one. Both blocks are overwritten in
    // the second pass, so what remains belongs to frame 1, whose previous matrix is that of frame
    // 0.
    for (uint32_t frame = 0; frame < 2; ++frame) {
        ViewMatrices view;
        view.setFromView(frame == 0 ? previousView : currentView, projection, nullptr, 0.1f, 1000.0f);
        device.commandBuffer.clear();
        clouds.beginFrame();
        clouds.render(device, nullptr, sun, up, settings, view, 16.0f, frame);
        // The uploads are told apart by size: 368 bytes is CloudParams, and another block long
        // enough to hold 16 floats at the offset is the reprojection one. The length test also
        // keeps the copy inside the recorded bytes.
        for (const auto* call : device.commandBuffer.callsOf(test::RecordedCall::Constants))
            if (call->bytes.size() >= (offset + 16) * sizeof(float) && call->bytes.size() != 368u) {
                block.resize(16);
                std::memcpy(block.data(), call->bytes.data() + offset * sizeof(float), 16 * sizeof(float));
            } else if (call->bytes.size() == 368u) {
                inverse.resize(16);
                std::memcpy(inverse.data(), call->bytes.data() + inverseOffset * sizeof(float), 16 * sizeof(float));
            }
    }
    // An empty vector means its block was not uploaded; stopping here keeps the loops below from
    // indexing into nothing.
    ASSERT_EQ(block.size(), 16u);
    ASSERT_EQ(inverse.size(), 16u);

    const float world[4] = {1.0f, 2.0f, -5.0f, 1.0f};
    float current[4];
    float previous[4];
    clipOf(currentView, world, current);
    clipOf(previousView, world, previous);
    for (int c = 0; c < 4; ++c) {
        float reprojected = 0.0f;
        for (int r = 0; r < 4; ++r)
            reprojected += current[r] * block[4 * c + r];
        // The four floats from 4 * c on make up output component c, so the block holds the matrix
        // transposed against the (r, c) order that clipOf uses.
        EXPECT_NEAR(reprojected, previous[c], 1e-5f) << c;
        // The sky program's mul(g_invViewProj, clip) the same way gives back the world point.
        float unprojected = 0.0f;
        for (int r = 0; r < 4; ++r)
            unprojected += current[r] * inverse[4 * c + r];
        // The tolerance is wider than above because the inverse adds rounding of its own and the
        // world values are larger.
        EXPECT_NEAR(unprojected, world[c], 1e-4f) << c;
    }
}
