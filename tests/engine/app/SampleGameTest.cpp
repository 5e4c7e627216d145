#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/os/SystemUtil.h"
#include "base/xml/DomXMLFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const std::string Sample = std::string(ENGINE_SOURCE_DIR) + "/sample/";

// The lines of the text that start with the prefix, without it.
std::vector<std::string> withPrefix(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, prefix.size(), prefix) == 0)
            found.push_back(text.substr(start + prefix.size(), end - start - prefix.size()));
    return found;
}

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

// The engine's entry points as the frame loop calls them; requestExit, the constant tables,
// bitAND, the revision, the date and the interval timers as the engine registers them; the
// scene, camera, settings, capture, text and overlay calls recorded in order. withOverlays
// leaves out the overlay functions, as a build without them registers none.
std::string sampleDriver(bool withOverlays)
{
    std::string driver = "exits = 0\n"
                         "calls = {}\n"
                         "local function record(text) calls[#calls + 1] = text end\n"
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
                         "function loadU3MFile(file, physics, onCreate, verbose)\n"
                         "    record('load ' .. file .. ' ' .. tostring(verbose)) return 10 end\n"
                         "function getRootNode() return 1 end\n"
                         "function getChild(node, name)\n"
                         "    if node == 10 and name == 'sample' then return 11 end\n"
                         "    if node == 11 and name == 'camera' then return 12 end\n"
                         "    return 0 end\n"
                         "function link(parent, child) record('link ' .. parent .. ' ' .. child) end\n"
                         "function setCamera(id) record('camera ' .. id) end\n"
                         "function setShadowQuality(q) record('shadows ' .. q) end\n"
                         "position = {}\n"
                         "function setTranslation(id, x, y, z) position = {id, x, y, z} end\n"
                         "function setDirection(id, x, y, z, ux, uy, uz)\n"
                         "    local p = position\n"
                         "    assert(id == 12 and p[1] == 12 and uy == 1)\n"
                         "    record(string.format('at %.2f %.2f %.2f z axis %.2f %.2f %.2f', p[2], p[3], p[4], x, y, z))\n"
                         "end\n"
                         "function getUserProfileAppPath() return '/home/me/profile/' end\n"
                         "function saveScreenshot(file) record('screenshot ' .. file) return true end\n"
                         "function renderText(x, y, size, text) record('text ' .. text) end\n";
    if (withOverlays)
        driver += "function createImageOverlay(file) record('overlay ' .. file) return 7 end\n"
                  "function renderOverlay(id, x, y, w, h)\n"
                  "    assert(type(h) == 'number', 'renderOverlay takes the id and a rectangle')\n"
                  "    record('render overlay ' .. id)\n"
                  "end\n";
    driver += "dofile(arg[1])\n"
              "assert(init('/opt/game -server') == true)\n"
              "for i = 1, 10 do record('update ' .. i) update(33.3) if exits == 0 then draw() end end\n"
              "print('exits ' .. exits .. ', timers ' .. timers)\n"
              "for _, call in ipairs(calls) do print('call ' .. call) end\n";
    return driver;
}

TEST_F(SampleGameTest, ScriptLogsAndEndsItself)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("driver.lua"), sampleDriver(true)));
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

// The scene under the root, its camera current and circling the boxes at (0, 6, 16) rotated
// by a tenth of a turn each frame, shadows on, the logo overlay drawn each frame, the
// screenshot into the profile at frame 3, and the end after the tenth update.
TEST_F(SampleGameTest, ScriptLoadsTheSceneCirclesTheCameraAndSavesAScreenshot)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    for (const bool overlays : {true, false}) {
        SCOPED_TRACE(overlays ? "with overlays" : "without overlays");
        test::TempDir dir;
        ASSERT_TRUE(test::writeFile(dir.file("driver.lua"), sampleDriver(overlays)));
        int code = -1;
        const std::string out =
            test::runCommand("luajit " + dir.file("driver.lua") + " " + Sample + "dataS/scripts/main.lua", &code);
        EXPECT_EQ(code, 0) << out;
        std::vector<std::string> expected = {"load dataS/scenes/sample.u3m true", "link 1 10", "camera 12",
                                             "at 0.00 6.00 16.00 z axis 0.00 5.00 16.00", "shadows 1"};
        if (overlays)
            expected.push_back("overlay dataS/scenes/logo.png");
        for (int frame = 1; frame <= 10; ++frame) {
            expected.push_back("update " + std::to_string(frame));
            const double angle = frame * 2.0 * 3.14159265358979323846 / 10.0;
            char placed[128];
            std::snprintf(placed, sizeof(placed), "at %.2f 6.00 %.2f z axis %.2f 5.00 %.2f", 16 * std::sin(angle),
                          16 * std::cos(angle), 16 * std::sin(angle), 16 * std::cos(angle));
            expected.push_back(placed);
            if (frame == 3)
                expected.push_back("screenshot /home/me/profile/screenshot.png");
            if (frame == 10)
                break;
            expected.push_back("text Braxen sample, frame " + std::to_string(frame));
            if (overlays)
                expected.push_back("render overlay 7");
        }
        EXPECT_EQ(withPrefix(out, "call "), expected) << out;
        EXPECT_NE(out.find("exits 1, timers 0\n"), std::string::npos) << out;
    }
}
} // namespace
