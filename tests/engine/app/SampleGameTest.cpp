#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/os/SystemUtil.h"
#include "base/xml/DomXMLFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string Sample = std::string(ENGINE_SOURCE_DIR) + "/sample/";

class SampleGameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FileManager::getInstance().addLoader(new NativeFileLoader("", "", 50)); }
};

TEST_F(SampleGameTest, SettingsReadAsStartUpReadsThem)
{
    DomXMLFile game;
    ASSERT_TRUE(game.loadFromFile((Sample + "game.xml").c_str(), true));
    EXPECT_EQ(game.getInt("game.language", 19), 0);
    EXPECT_EQ(game.getInt("game.graphic.display.width", -1), 0); // the closest display mode is picked

    DomXMLFile settings;
    ASSERT_TRUE(settings.loadFromFile((Sample + "dataS/settings.xml").c_str(), true));
    const uint32_t count = settings.getNumElements("settings.languages.language");
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string path = "settings.languages.language(" + std::to_string(i) + ")#code";
        const char* code = settings.getValue(path.c_str());
        ASSERT_NE(code, nullptr) << path;
        int32_t index = -1;
        EXPECT_TRUE(SystemUtil::getLanguageIndex(code, index)) << code;
    }
}

TEST_F(SampleGameTest, ScriptLogsAndEndsItself)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    test::TempDir dir;
    // The engine's entry points as the frame loop calls them; requestExit, the constant
    // tables, bitAND, the revision, the date and the interval timers as the engine registers them.
    const std::string driver = "exits = 0\n"
                               "function requestExit() exits = exits + 1 end\n"
                               "FileAccess = {WRITE = 0, READ = 1}\n"
                               "RenderText = {DEFAULT_LINE_HEIGHT_SCALE = 1.100000023841858}\n"
                               "function bitAND(a, b) return a % 256 == 12 and b == 10 and 8 or -1 end\n"
                               "function getEngineRevision() return '28025' end\n"
                               "function getDate(format) return '2024-05-01 12:00' end\n"
                               "timers = 0\n"
                               "function openIntervalTimer() timers = timers + 1 return 0 end\n"
                               "function readIntervalTimerMs(index) return index == 0 and 166.25 or -1 end\n"
                               "function closeIntervalTimer(index) timers = timers - 1 end\n"
                               "dofile(arg[1])\n"
                               "assert(init('/opt/game -server') == true)\n"
                               "for i = 1, 5 do update(33.3) draw() end\n"
                               "print('exits ' .. exits .. ', timers ' .. timers)\n";
    ASSERT_TRUE(test::writeFile(dir.file("driver.lua"), driver));
    int code = -1;
    const std::string out =
        test::runCommand("luajit " + dir.file("driver.lua") + " " + Sample + "dataS/scripts/main.lua", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Sample game: init with '/opt/game -server'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample game: FileAccess.READ = 1, RenderText.DEFAULT_LINE_HEIGHT_SCALE = 1.10000002\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Sample game: bitAND(12, 10) = 8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample game: update 33.300 ms\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample game: draw\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample game: engine revision 28025, started 2024-05-01 12:00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample game: ran for 166 ms\n"), std::string::npos) << out;
    EXPECT_NE(out.find("exits 1, timers 0\n"), std::string::npos) << out;
}
} // namespace
