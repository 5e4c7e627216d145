// The laid-out sample game with its console open, on the Metal device over the stand-in: the
// program "console.cg" comes from the shipped shader archive without an error, and the 2D
// layer holds the band's six vertices after the frame's text, then the console's text.
#include "platform/linux/app/LinuxAppDelegate.h"

#include "base/console/Console.h"
#include "base/os/FileUtil.h"
#include "engine/app/EngineApplication.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/EncoderPasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using test::EncoderPass;

void checkConsoleFrame()
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/";
    std::filesystem::current_path(program);
    FileUtil::setResourceDirectory(program.c_str());
    FileUtil::setProfileDirectory((home.path() + "/").c_str());
    test::LogCapture log;
    const char* arguments[] = {"braxen"};
    LinuxAppDelegate delegate(1, arguments);
    delegate.didFinishLaunching();
    delegate.didBecomeActiveAt(0);
    const uint32_t frames = 5;
    std::vector<std::string> calls;
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        if (frame == 3) {
            Console& console = delegate.getApplication()->getConsole();
            console.toggle();
            console.toggle(); // with the prompt
        }
        mtl::standin::waitUntilGpuIdle();
        mtl::standin::clearCallLog();
        delegate.runFrame(1000.0f / 60.0f);
        mtl::standin::waitUntilGpuIdle();
        calls = mtl::standin::callLog();
    }
    const Console& console = delegate.getApplication()->getConsole();
    EXPECT_TRUE(console.isOpen());
    EXPECT_GT(console.getFade(), 0.0f);
    delegate.willTerminate();
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);

    std::string errors;
    for (const std::string& e : log.errors)
        errors += e;
    EXPECT_TRUE(log.errors.empty()) << errors;
    const std::vector<EncoderPass> passes = test::renderPasses(calls);
    const std::string text = "Braxen sample, frame " + std::to_string(frames);
    const auto layer = std::find_if(passes.begin(), passes.end(), [&](const EncoderPass& p) {
        return p.indexCounts.size() == 3 && p.indexCounts[0] == 6 && p.indexCounts[1] == 6 * text.size();
    });
    ASSERT_NE(layer, passes.end());
    EXPECT_EQ(layer->vertexCounts, std::vector<uint32_t>{6}) << layer->text;
    EXPECT_GT(layer->indexCounts[2], 0u);
    // The band lies between the two runs of text.
    const size_t band = layer->text.find("drawPrimitives(");
    const size_t lastText = layer->text.rfind("drawIndexedPrimitives(");
    EXPECT_LT(band, lastText) << layer->text;
}

TEST(SampleConsoleFrameTest, TheOpenConsoleDrawsItsBandAndTextInTheTwoDLayer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkConsoleFrame();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
