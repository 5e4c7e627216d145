#include "platform/linux/app/LinuxAppDelegate.h"

#include "base/os/FileUtil.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/EncoderPasses.h"
#include "tests/support/FrameReplay.h"
#include "tests/support/ScenePassReplay.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using test::EncoderPass;
using test::renderPasses;

bool hasAttachment(const EncoderPass& pass, const char* prefix) { return pass.hasAttachment(prefix); }

// What the stand-in drew in the last frame, and the material programs compiled again; the
// screenshot the farm saved, as RGBA rows, where it saved one.
struct SampleCapture
{
    std::vector<mtl::standin::CapturedDraw> draws;
    std::vector<test::MaterialProgramTexts> programs;
    std::vector<uint8_t> screenshot;
    uint32_t screenshotWidth = 0, screenshotHeight = 0;
    // Compiled again beside the material programs, while the engine runs, where given.
    const std::vector<RecordedProgram>* recorded = nullptr;
    // The frame (from 1) whose draws are kept, with what they drew; 0 for the last.
    uint32_t frame = 0;
    test::TargetBytes targets;
};

// A PNG file's pixels as RGBA rows, top first, through libpng; false where it does not read.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    const bool read = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return read;
}

// The laid-out sample game in this process on the Metal device over the stand-in, for
// `frames` frames; the call log of the GPU work of the last one (and its draws, given where
// they go).
std::vector<std::string> sampleFrameLog(uint32_t frames, SampleCapture* capture = nullptr)
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/";
    std::filesystem::current_path(program);
    FileUtil::setResourceDirectory(program.c_str());
    FileUtil::setProfileDirectory((home.path() + "/").c_str());
    const char* arguments[] = {"braxen"};
    LinuxAppDelegate delegate(1, arguments);
    delegate.didFinishLaunching();
    delegate.didBecomeActiveAt(0);
    std::vector<std::string> log;
    const uint32_t captured = capture != nullptr && capture->frame != 0 ? capture->frame : frames;
    for (uint32_t i = 0; i < frames; ++i) {
        mtl::standin::waitUntilGpuIdle();
        mtl::standin::clearCallLog();
        mtl::standin::setDrawCaptureEnabled(capture != nullptr && i + 1 == captured);
        delegate.runFrame(1000.0f / 60.0f);
        mtl::standin::waitUntilGpuIdle();
        log = mtl::standin::callLog();
        if (capture != nullptr && i + 1 == captured) {
            capture->draws = mtl::standin::capturedDraws();
            capture->targets = test::targetBytes(capture->draws);
        }
        mtl::standin::clearCapturedDraws();
    }
    mtl::standin::setDrawCaptureEnabled(false);
    if (capture != nullptr) {
        capture->programs = test::materialProgramTexts();
        if (capture->recorded != nullptr) {
            std::vector<test::MaterialProgramTexts> others = test::recordedProgramTexts(*capture->recorded);
            capture->programs.insert(capture->programs.end(), others.begin(), others.end());
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path(), error))
            if (entry.path().filename() == "screenshot.png")
                readPng(entry.path().string(), capture->screenshot, capture->screenshotWidth,
                        capture->screenshotHeight);
    }
    delegate.willTerminate();
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);
    return log;
}

// The fifth frame of the farm, its scene loaded and in view: the sun's shadow map, the
// scene's pass with the terrain's patch strips and one indexed draw per shape, the 2D layer
// with the logo's quad and one quad per character of the frame's text, and the composite
// into the window. Targets that a later pass samples are stored.
constexpr uint32_t TractorIndices = 36;
constexpr uint32_t WheelIndices = 144;

void checkSampleFrame()
{
    const uint32_t frame = 5;
    const std::vector<std::string> log = sampleFrameLog(frame);
    const std::vector<EncoderPass> passes = renderPasses(log);
    std::string all;
    for (const std::string& line : log)
        all += line + "\n";
    SCOPED_TRACE(all);

    // The shadow map: depth only, into a square atlas, the tractor's body and its four wheels
    // (one instanced draw) cast beside the terrain's patches.
    const auto shadow = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.attachments.size() == 1 && hasAttachment(p, "depth(");
    });
    ASSERT_NE(shadow, passes.end());
    unsigned x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(shadow->viewport.c_str(), "setViewport(%u, %u, %u, %u,", &x, &y, &w, &h), 4)
        << shadow->viewport;
    EXPECT_EQ(w, h);
    EXPECT_GE(w, 256u);
    EXPECT_EQ(shadow->indexedInstances(TractorIndices), 1u) << shadow->text;
    EXPECT_EQ(shadow->indexedInstances(WheelIndices), 4u) << shadow->text;
    EXPECT_GT(shadow->indexCounts.size(), 2u) << shadow->text;
    EXPECT_TRUE(hasAttachment(*shadow, "depth(load=2, store=1,")) << shadow->text;

    // The scene: cleared colour and depth, the terrain's patches and the ground layer's cells
    // beside the tractor's body and wheels.
    const auto scene = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return hasAttachment(p, "color0(load=2") && hasAttachment(p, "depth(load=2");
    });
    ASSERT_NE(scene, passes.end());
    EXPECT_EQ(scene->indexedInstances(TractorIndices), 1u) << scene->text;
    EXPECT_EQ(scene->indexedInstances(WheelIndices), 4u) << scene->text;
    EXPECT_GT(scene->indexCounts.size(), 3u) << scene->text;
    EXPECT_NE(scene->text.find("drawIndexedPrimitives(4, "), std::string::npos) << scene->text;
    EXPECT_TRUE(hasAttachment(*scene, "color0(load=2, store=1,")) << scene->text;
    EXPECT_LT(shadow, scene);

    // Post-processing ends in the composite: the last pass, one full-screen triangle into the
    // 2532 x 1170 window through tone mapping, which reads its exposure, device and bloom
    // constants and the scene, colour table and 2D layer (the plain overlay composite reads
    // one buffer and two textures).
    ASSERT_FALSE(passes.empty());
    const EncoderPass& composite = passes.back();
    EXPECT_EQ(composite.fragmentBuffers, 3u) << composite.text;
    EXPECT_EQ(composite.fragmentTextures, 3u) << composite.text;
    EXPECT_EQ(composite.viewport, "setViewport(0, 0, 2532, 1170, 0, 1)");
    EXPECT_EQ(composite.vertexCounts, std::vector<uint32_t>{3}) << composite.text;
    EXPECT_TRUE(composite.indexCounts.empty()) << composite.text;
    EXPECT_TRUE(hasAttachment(composite, "color0(load=0, store=1,")) << composite.text;

    // The 2D layer between them: the logo's quad, then a quad per character of the text.
    const std::string text = "Braxen sample, frame " + std::to_string(frame);
    const auto layer = std::find_if(scene + 1, passes.end() - 1, [&](const EncoderPass& p) {
        return p.indexCounts == std::vector<uint32_t>{6, static_cast<uint32_t>(6 * text.size())};
    });
    ASSERT_NE(layer, passes.end() - 1);
    EXPECT_TRUE(hasAttachment(*layer, "color0(load=2, store=1,")) << layer->text;
    EXPECT_EQ(layer->attachments.size(), 1u) << layer->text;
}

TEST(SampleFrameLogTest, AFrameOfTheSampleEncodesShadowSceneTwoDLayerAndComposite)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkSampleFrame();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
// The farm's scene pass of its third frame (the lit terrain with the field in its middle,
// the tractor and its shadow), drawn by the stand-in against llvmpipe
// replaying its draws: the same pixels at the same depths, the colours to 40 dB.
void checkSampleScenePixels()
{
    SampleCapture capture;
    sampleFrameLog(3, &capture);
    const test::ScenePassComparison c =
        test::compareScenePass(capture.draws, capture.programs, "sample_scene", [](const mtl::standin::CapturedDraw& d) {
            return d.indexed && d.pass.colorAttachments[0].loadAction == mtl::LoadAction::Clear &&
                   d.pass.depthAttachment.loadAction == mtl::LoadAction::Clear;
        });
    ASSERT_TRUE(c.compared);
    EXPECT_GE(c.psnr, 40.0);
    EXPECT_GT(c.covered, c.pixels / 4);
    EXPECT_LT(c.disagreeing, c.pixels / 1000) << c.covered;
    EXPECT_LT(c.apart, c.pixels / 1000) << c.covered;
}

TEST(SampleFrameLogTest, TheSampleScenePassAgreesWithLlvmpipeReplayingItsDraws)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkSampleScenePixels();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The farm's screenshot against llvmpipe replaying every pass of the frame it shows in a
// chain: the foliage state, the shadow map into the atlas, the scene, the 2D layer and the
// composite into the drawable, each pass reading llvmpipe's own images of the passes before
// it. "screenshot.png" is saved in the third frame's update from the image presented last,
// the second frame's. The PNG's pixels agree with llvmpipe's final image to 40 dB, and each
// target's last image with the stand-in's (the message lists them all).
void checkSampleScreenshot()
{
    std::vector<RecordedProgram> recorded;
    {
        test::TempDir work;
        ASSERT_TRUE(ShaderArchiveBuilder::buildArchive(std::string(ENGINE_SOURCE_DIR) + "/sample/", work.file("work"),
                                                       work.file("archive.sharc"), &recorded));
    }
    SampleCapture capture;
    capture.recorded = &recorded;
    capture.frame = 2;
    sampleFrameLog(3, &capture);
    ASSERT_EQ(capture.screenshotWidth, 2532u);
    ASSERT_EQ(capture.screenshotHeight, 1170u);
    const test::FrameComparison c = test::compareFrame(capture.draws, capture.programs, capture.targets,
                                                       capture.screenshot, "sample_screenshot");
    ASSERT_TRUE(c.compared);
    EXPECT_GE(c.psnr, 40.0) << c.report();
    // The screenshot is the replayed frame's image, as it was drawn.
    EXPECT_EQ(c.standInPsnr, 100.0) << c.report();
    // The shadow map, the scene's colour and depth, the 2D layer and the composite at least.
    EXPECT_GE(c.passes.size(), 5u) << c.report();
    for (const test::FrameComparison::Pass& p : c.passes)
        EXPECT_GE(p.psnr, 40.0) << p.what << "\n" << c.report();
}

TEST(SampleFrameLogTest, TheSampleScreenshotAgreesWithLlvmpipeReplayingItsFrame)
{
    // Over a minute under the sanitizers: its own ctest entry with a longer limit sets this
    // variable, and the discovered copy stands aside.
    if (std::getenv("BRAXEN_SCREENSHOT_REPLAY") == nullptr)
        GTEST_SKIP() << "set BRAXEN_SCREENSHOT_REPLAY=1 to replay the screenshot's frame";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkSampleScreenshot();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
