// The engine and system script functions inside a running application: a temporary program
// folder with its "game.xml", the null render device and the silent audio device (server
// mode). Each scenario runs in a process of its own, as the engine's singletons are made once.
#include "engine/app/EngineApplication.h"

#include "engine/app/EngineManager.h"
#include "engine/app/IosMain.h"
#include "engine/app/StatsOverlay.h"
#include "engine/app/StatsOverlayManager.h"
#include "engine/render/SceneRenderer.h"

#include "base/audio/NullAudioDevice.h"
#include "base/console/Console.h"
#include "base/os/FileUtil.h"
#include "base/os/FrameTimer.h"
#include "base/os/NamedProcessMutex.h"
#include "base/os/SystemUtil.h"
#include "base/os/TimeUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "platform/ios/IosInputDevice.h"
#include "tests/engine/app/GameFolderTestSupport.h"
#include "tests/support/ArgumentList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The language checks depend on this list having two entries: index 1 is expected to be accepted,
// while 5 and 19 are refused.
const std::string Settings = apptest::settingsXml("<language code=\"en\"/><language code=\"de\"/>");
const std::string& PlainGame = apptest::PlainGameXml;

// The checks sit inside init, so they show what was already registered when init ran, and the
// result goes to a global that later chunks can read. The text ends with a newline so that a
// scenario can append more script, as EngineControl does.
const std::string MinimalMain = "function init() initSaw = type(getDate) == 'function' and "
                                "type(addConsoleCommand) == 'function' and TerrainLoadFlags.GAME_DEFAULT == 511 "
                                "return true end\n";

// The game folders with the given "game.xml" and main script, English and German.
class GameFolders : public apptest::GameFolders
{
public:
    GameFolders(const std::string& gameXml, const std::string& script)
        : apptest::GameFolders(gameXml, Settings, script)
    {
    }
};

using apptest::runAlone;

// Owns everything one application needs for its lifetime. The arguments, texts, mutex and exit
// code are declared before app, so they exist when createApplication runs in the constructor body.
// The destructor hands app and mutex to destroyApplication before the members go. Creation can
// leave app null, so scenarios assert it before doing anything else.
struct Created
{
    test::ArgumentList args{std::vector<std::string>{"braxen", "-server", "-disableNotification"}};
    EngineApplicationDesc desc;
    IosMain::CreationTexts texts;
    std::unique_ptr<NamedProcessMutex> mutex;
    int32_t exitCode = 77;
    std::unique_ptr<EngineApplication> app;

    Created() { app = IosMain::createApplication(args.count(), args.data(), desc, texts, mutex, exitCode); }
    ~Created() { IosMain::destroyApplication(app, mutex); }
};

// Each call is a chunk of its own: globals set by one call are there for the next, locals end with
// the chunk. The result says only whether the chunk ran, so values have to come back through a
// global.
bool run(const std::string& chunk)
{
    return LuaScriptSystem::getInstance()->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "test",
                                                         nullptr, 0);
}

// tostring of a Lua expression; "<error>" when it does not run.
std::string text(const std::string& expression)
{
    // The inner parentheses cut the expression to exactly one value. A call that returns nothing
    // therefore gives "nil", where a bare tostring(f()) would raise an error for the missing
    // argument. That keeps "returned nothing" apart from "<error>".
    if (!run("__text = tostring((" + expression + "))"))
        return "<error>";
    lua_State* state = LuaScriptSystem::getInstance()->getLuaState();
    lua_getfield(state, LUA_GLOBALSINDEX, "__text");
    // The text is copied before the pop, because Lua guarantees the pointer only while the value
    // is on the stack.
    std::string value = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "<nil>";
    lua_pop(state, 1);
    return value;
}

// Only the boolean true passes; a truthy value such as 1 gives "1" and fails. A script error also
// gives false, which is why the scenarios write "x == false" inside the expression rather than
// expecting isTrue to be false.
bool isTrue(const std::string& expression)
{
    return text(expression) == "true";
}

// An outside reading of the saved file.
std::string xpath(const std::string& file, const std::string& path)
{
    // The path stands between single quotes in the shell, so it must not contain any itself. A
    // missing node and a failing xmllint both come back as an empty string, because the error
    // output is dropped.
    std::string value = test::runCommand("xmllint --xpath 'string(" + path + ")' '" + file + "' 2>/dev/null");
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

bool anyLineStarts(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind with position 0 can match only at the start of the line, so this is a prefix test that
    // does not search the rest.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// A silent device that keeps its master volume.
class VolumeAudioDevice : public NullAudioDevice
{
public:
    // Stores the value as it comes, without a clamp, so a volume of 1.0 read back after
    // setMasterVolume(1.5) proves that the limit was applied before the device was called.
    void setMasterVolume(float volume) override { m_volume = volume; }
    float getMasterVolume() const override { return m_volume; }

private:
    // Starts at neither end of the range: the scenario expects 1.0 and then 0.0, so a call that
    // never reached the device would show.
    float m_volume = 0.5f;
};

// Keeps the order of the setActive calls. The override does not touch m_active, so the flag the
// scenario reads later has to be set elsewhere.
class RecordingPage : public StatsOverlay
{
public:
    void draw(RenderContext&, int32_t) override {}
    void setActive(bool active) override { calls.push_back(active); }
    const char* getName() const override { return "recording"; }
    std::vector<bool> calls;
};
} // namespace

TEST(EngineScriptFunctionsTest, InitCanCallTheEngineFunctions)
{
    runAlone([] {
        // The folders are declared before the application in each scenario. Locals are destroyed
        // in reverse order, so the application is gone before its folders are. A failed ASSERT
        // leaves only the lambda, and these destructors still run.
        GameFolders folders(PlainGame, MinimalMain);
        Created created;
        ASSERT_TRUE(created.app);
        EXPECT_TRUE(isTrue("initSaw"));
        EXPECT_EQ(EngineApplication::getScriptApplication(), created.app.get());
    });
}

TEST(EngineScriptFunctionsTest, SettingsReadDefaultsAndSettersSaveGameXml)
{
    // Without the tool, xpath would give an empty string for each query and the comparisons would
    // fail for the wrong reason.
    if (!test::haveTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    runAlone([] {
        // Holds only a language and a display size, so the other getters have to fall back to
        // their defaults. The 800 x 600 is the size that must turn up again as the previous one.
        GameFolders folders("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<game><language>19</language><graphic>"
                            "<display><width>800</width><height>600</height></display></graphic></game>\n",
                            MinimalMain);
        Created created;
        ASSERT_TRUE(created.app);
        const std::string file = folders.profileGameXml();

        // Missing keys.
        EXPECT_TRUE(isTrue("getBrightness() == 1.0 and getBrightnessNits() == 100.0 and getMasterVolume() == 0.0"));
        // 0.1 has no exact float value; widened to a Lua number it is off by about 1.5e-9, so a
        // plain comparison would fail. The 0.25 used further down is exact and is compared
        // directly.
        EXPECT_TRUE(isTrue("math.abs(getGamepadDefaultDeadzone() - 0.1) < 1e-7"));
        EXPECT_TRUE(isTrue("getResolutionScaling() == 1 and getStartMode() == 0 and getFullscreen() == false"));
        EXPECT_TRUE(isTrue("promptUserConfirmScreenMode() == false and getScreenHdrOutput() == false"));

        // Master volume: stored unclamped, the device gets it clamped.
        VolumeAudioDevice audio;
        IAudioDevice* silent = EngineManager::getInstance().getAudioDevice();
        EngineManager::getInstance().setAudioDevice(&audio);
        ASSERT_TRUE(run("setMasterVolume(1.5)"));
        EXPECT_EQ(xpath(file, "/game/audio/@volume"), "1.500000");
        EXPECT_EQ(audio.getMasterVolume(), 1.0f);
        EXPECT_TRUE(isTrue("getMasterVolume() == 1.5 and getCurrentMasterVolume() == 1.0"));
        // This setter reaches only the device: the saved volume stays 1.5 through both calls
        // below.
        ASSERT_TRUE(run("setCurrentMasterVolume(-2)"));
        EXPECT_EQ(audio.getMasterVolume(), 0.0f);
        // 0/0 is NaN in Lua, and NaN fails both "less than" and "greater than" tests, so a simple
        // clamp can let it through. The device must end up with 0.
        ASSERT_TRUE(run("setCurrentMasterVolume(0/0)"));
        EXPECT_EQ(audio.getMasterVolume(), 0.0f);
        EXPECT_EQ(xpath(file, "/game/audio/@volume"), "1.500000");
        // The engine holds a plain pointer to the local device, so the earlier one goes back in
        // before the local is destroyed at the end of the lambda.
        EngineManager::getInstance().setAudioDevice(silent);

        // Languages: 19 and -1 are refused without a write, an available one is saved.
        const std::string before = test::readFile(file);
        EXPECT_TRUE(isTrue("setLanguage(19) == false and setLanguage(-1) == false and setLanguage(5) == false"));
        // Comparing the whole text also catches a rewrite that would change some other key.
        EXPECT_EQ(test::readFile(file), before);
        EXPECT_TRUE(isTrue("setLanguage(1)"));
        EXPECT_EQ(xpath(file, "/game/language"), "1");

        // Screen modes: the null device has one mode of 1 x 1, and its window has that size.
        EXPECT_TRUE(isTrue("getNumOfScreenModes() == 1 and getScreenMode() == 0"));
        EXPECT_EQ(text("table.concat({getScreenModeInfo(0)}, 'x')"), "1x1");
        // An index equal to the number of modes still answers with a size; only index 2 is out of
        // range.
        EXPECT_EQ(text("table.concat({getScreenModeInfo(1)}, 'x')"), "1x1");
        // select('#') counts the values, which tells two nils from no value at all. The comparison
        // with nil looks at the first one only.
        EXPECT_TRUE(isTrue("select('#', getScreenModeInfo(2)) == 2 and getScreenModeInfo(2) == nil"));
        // Changing the mode moves the old size aside and asks for a confirmation: the width goes
        // from 800 to 1, previousWidth becomes 800 and userConfirmed false. Refusing it below
        // copies 800 x 600 back and counts as confirmed, so the prompt does not return.
        ASSERT_TRUE(run("setScreenMode(0)"));
        EXPECT_EQ(xpath(file, "/game/graphic/display/width"), "1");
        EXPECT_EQ(xpath(file, "/game/graphic/display/previousWidth"), "800");
        EXPECT_EQ(xpath(file, "/game/graphic/display/userConfirmed"), "false");
        EXPECT_TRUE(isTrue("promptUserConfirmScreenMode()"));
        ASSERT_TRUE(run("setUserConfirmScreenMode(false)"));
        EXPECT_EQ(xpath(file, "/game/graphic/display/width"), "800");
        EXPECT_EQ(xpath(file, "/game/graphic/display/height"), "600");
        EXPECT_EQ(xpath(file, "/game/graphic/display/userConfirmed"), "true");
        EXPECT_TRUE(isTrue("promptUserConfirmScreenMode() == false"));
        // The same mode again keeps the confirmation but copies the previous size.
        ASSERT_TRUE(run("setScreenMode(0) setUserConfirmScreenMode(true) setScreenMode(0)"));
        EXPECT_EQ(xpath(file, "/game/graphic/display/userConfirmed"), "true");
        EXPECT_EQ(xpath(file, "/game/graphic/display/previousWidth"), "1");

        // Gamepad flags and dead zone go to the input device as well.
        IosInputDevice* input = IosInputDevice::getInstance();
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(run("setGamepadEnabled(true) setGamepadVibrationEnabled(true)"));
        EXPECT_EQ(input->getFlags(), IosInputDevice::Gamepad | IosInputDevice::ForceFeedback);
        // Turning the gamepad off must clear its own bit only; the vibration bit set above has to
        // survive.
        ASSERT_TRUE(run("setGamepadEnabled(false) setGamepadDefaultDeadzone(0.25)"));
        EXPECT_EQ(input->getFlags(), IosInputDevice::ForceFeedback);
        EXPECT_EQ(input->getDefaultDeadzone(), 0.25f);
        EXPECT_EQ(xpath(file, "/game/input/joystick/@enable"), "false");
        EXPECT_EQ(xpath(file, "/game/input/joystick/@vibration"), "true");
        EXPECT_TRUE(isTrue("getGamepadDefaultDeadzone() == 0.25 and getGamepadVibrationEnabled()"));

        // The plain accessors.
        ASSERT_TRUE(run("setBrightness(0.5) setBrightnessNits(300) setStartMode(2) setVsync(true) "
                        "setAdaptiveVsync(true) setFullscreen(true) setScreenHdrOutput(true) "
                        "setResolutionScaling(1.5) setUiResolutionScaling(0.75)"));
        EXPECT_EQ(xpath(file, "/game/graphic/display/vsync/@adaptive"), "true");
        EXPECT_EQ(xpath(file, "/game/graphic/display/brightnessNits"), "300.000000");
        EXPECT_EQ(xpath(file, "/game/startMode"), "2");
        EXPECT_TRUE(isTrue("getBrightness() == 0.5 and getBrightnessNits() == 300 and getStartMode() == 2 and "
                           "getVsync() and getAdaptiveVsync() and getFullscreen() and getScreenHdrOutput() and "
                           "getResolutionScaling() == 1.5 and getUiResolutionScaling() == 0.75"));
        // "3dScaling" is no XML element name: the document refuses the path, the default stays.
        ASSERT_TRUE(run("set3dResolutionScaling(2)"));
        EXPECT_TRUE(isTrue("get3dResolutionScaling() == 1"));
        // The setters above stored the two factors; after this call the application's UI scaling
        // has to be their product, 1.5 * 0.75 = 1.125.
        ASSERT_TRUE(run("executeSettingsChange()"));
        EXPECT_EQ(created.app->getUiResolutionScaling(), 1.5f * 0.75f);
        EXPECT_TRUE(isTrue("getScreenAspectRatio() == 1"));

        // Wrong types: the binding's warning, nothing written.
        test::LogCapture log;
        const std::string saved = test::readFile(file);
        // "nil" and not "<error>": a wrong argument type does not stop the chunk, the call just
        // returns nothing useful. The message is looked for among the infos, not the warnings.
        EXPECT_EQ(text("setMasterVolume('loud')"), "nil");
        EXPECT_TRUE(anyLineStarts(log.infos, "Warning (script): 'setMasterVolume': Argument 1 has wrong type."));
        EXPECT_EQ(test::readFile(file), saved);
    });
}

TEST(EngineScriptFunctionsTest, EngineControl)
{
    runAlone([] {
        GameFolders folders(PlainGame, MinimalMain + "sourced = {}\n");
        // Each run of this script adds one entry, so the length of "sourced" counts how often it
        // really ran.
        test::writeFile(folders.program() + "dataS/scripts/counted.lua", "sourced[#sourced + 1] = 'ran'\n");
        Created created;
        ASSERT_TRUE(created.app);
        EngineManager& engine = EngineManager::getInstance();

        // Once per environment.
        ASSERT_TRUE(run("source('dataS/scripts/counted.lua') source('dataS/scripts/counted.lua')"));
        EXPECT_EQ(text("#sourced"), "1");
        // The count goes from 1 to 3 over these four calls: A and B each add one, the second call
        // for A adds none, and neither does the call with a table in place of a name.
        ASSERT_TRUE(run("source('dataS/scripts/counted.lua', 'A') source('dataS/scripts/counted.lua', 'B')"));
        ASSERT_TRUE(run("source('dataS/scripts/counted.lua', 'A') source('dataS/scripts/counted.lua', {})"));
        EXPECT_EQ(text("#sourced"), "3");
        EXPECT_TRUE(isTrue("type(A) == 'table' and type(B) == 'table'"));

        // Debug rendering: script 14 to 16 are renderer 15 to 17; anything else is 0.
        SceneRenderer* renderer = engine.getSceneRenderer();
        ASSERT_NE(renderer, nullptr);
        struct Case
        {
            int32_t script, renderer, readBack;
        };
        for (const Case& c : {Case{14, 15, 14}, Case{13, 13, 13}, Case{1, 1, 1}, Case{16, 17, 16}, Case{15, 16, 15},
                              Case{17, 0, 0}, Case{-1, 0, 0}, Case{0, 0, 0}}) {
            ASSERT_TRUE(run("setDebugRenderingMode(" + std::to_string(c.script) + ")"));
            EXPECT_EQ(renderer->getDebugViewMode(), c.renderer) << c.script;
            EXPECT_EQ(text("getDebugRenderingMode()"), std::to_string(c.readBack)) << c.script;
        }
        EXPECT_TRUE(isTrue("DebugRendering.MIP_LEVELS == 14"));
        // Set directly, renderer mode 14 has no script counterpart, since script 14 stands for
        // renderer 15. Reading it back as 14 would name the wrong mode, so 0 is expected.
        renderer->setDebugViewMode(14);
        EXPECT_EQ(text("getDebugRenderingMode()"), "0");
        renderer->setDebugViewMode(0);

        // Levels are clamped to 0 to 4: 9 becomes 4, -3 becomes 0, and 2 passes unchanged.
        for (const auto& [level, passed] : std::vector<std::pair<int, int>>{{9, 4}, {-3, 0}, {2, 2}}) {
            ASSERT_TRUE(run("setCurrentProcessPriority(" + std::to_string(level) + ")"));
            EXPECT_EQ(SystemUtil::getProcessPriority(), passed) << level;
        }
        EXPECT_TRUE(isTrue("getEngineRevision() == '28025' and getGameRevisionExtraText() == '' and getEngineState()"));
        EXPECT_TRUE(isTrue("startFrameRepeatMode() == false and endFrameRepeatMode() == true"));
        // A call that returns nothing and one that returns nil look alike in a comparison; only
        // the value count tells them apart.
        EXPECT_TRUE(isTrue("select('#', forceEndFrameRepeatMode()) == 0"));

        // A negative sleep is no sleep; the null device is always in frame repeat mode.
        test::LogCapture log;
        uint64_t start = TimeUtil::getMicroseconds();
        ASSERT_TRUE(run("usleep(-2000000)"));
        // The half second leaves room for a slow machine, yet stays well below the two seconds
        // that a sleep with its sign dropped would take.
        EXPECT_LT(TimeUtil::getMicroseconds() - start, 500000u);
        start = TimeUtil::getMicroseconds();
        ASSERT_TRUE(run("usleep(30000)"));
        EXPECT_GE(TimeUtil::getMicroseconds() - start, 30000u);
        EXPECT_TRUE(log.errors.empty());

        // A limit of 0, below 0 or NaN is no limit.
        struct Limit
        {
            const char* lua;
            float stored;
            double target;
        };
        for (const Limit& l : {Limit{"30", 30.0f, 1000.0 / 30.0}, Limit{"0", 0.0f, 16.666667},
                               Limit{"-5", 0.0f, 16.666667}, Limit{"0/0", 0.0f, 16.666667}}) {
            ASSERT_TRUE(run(std::string("setFramerateLimiter(true, ") + l.lua + ")"));
            // Starts at a value no case expects, so an output that is left unwritten fails the
            // comparison below.
            float limit = -1.0f;
            EXPECT_TRUE(engine.getFramerateLimit(limit));
            EXPECT_EQ(limit, l.stored) << l.lua;
            EXPECT_NEAR(EngineApplication::getTargetFrameTime(true, limit), l.target, 1e-5) << l.lua;
            FrameTimer timer;
            // The first update gives the new timer its starting point; the second comes 10000000
            // later, a gap long enough to hit the cap. The capped step must be the same with a
            // limit of 30 as with none.
            timer.updateAt(EngineApplication::getFrameTimerStep(limit), 0);
            const float cap = timer.updateAt(EngineApplication::getFrameTimerStep(limit), 10000000);
            EXPECT_FLOAT_EQ(cap, 66.666664f) << l.lua;
        }
        ASSERT_TRUE(run("setFramerateLimiter(false, 60)"));

        // The diagnostics: the next stats page and a fresh script profile. The renderer's
        // page, the two physics pages and the application's five come first.
        EXPECT_EQ(StatsOverlayManager::getInstance().getNumPages(), 8u);
        auto* page = new RecordingPage;
        StatsOverlayManager::getInstance().addPage(page, 0);
        // A planted sample makes the emptying visible; it is planted again further down, as the
        // check after the loop would otherwise pass on a profile that was already empty.
        LuaScriptSystem::getInstance()->getProfile().samples["update"] = 7;
        ASSERT_TRUE(run("toggleStatsOverlay()"));
        EXPECT_EQ(StatsOverlayManager::getInstance().getCurrent(), 1);
        EXPECT_TRUE(LuaScriptSystem::getInstance()->getProfile().samples.empty());
        LuaScriptSystem::getInstance()->getProfile().samples["update"] = 7;
        // The current page is 1 here, so eight more steps lead to 9, the recording page. The next
        // toggle wraps around to 0.
        ASSERT_TRUE(run("for i = 1, 8 do toggleStatsOverlay() end printStatsOverlay()"));
        EXPECT_EQ(StatsOverlayManager::getInstance().getCurrent(), 9);
        EXPECT_TRUE(page->m_active);
        EXPECT_TRUE(page->m_printRequested);
        EXPECT_TRUE(LuaScriptSystem::getInstance()->getProfile().samples.empty());
        ASSERT_TRUE(run("toggleStatsOverlay()"));
        EXPECT_EQ(StatsOverlayManager::getInstance().getCurrent(), 0);
        // One false from before its turn, true on reaching page 9, and false when the toggle moves
        // on to 0.
        EXPECT_EQ(page->calls, (std::vector<bool>{false, true, false}));
        StatsOverlayManager::getInstance().clear();

        EXPECT_FALSE(created.app->isFpsShown());
        ASSERT_TRUE(run("toggleShowFPS() enableDevelopmentControls()"));
        EXPECT_TRUE(created.app->isFpsShown());
        EXPECT_TRUE(engine.getDevelopmentControls());
        // The four backslashes are two in the Lua source and one in the string. The stored
        // directory has a forward slash in its place and gains one at the end. Adding flags equals
        // combining them only while they share no bit; here the sum is 33.
        ASSERT_TRUE(run("setTerrainLoadDirectory('maps\\\\map01', TerrainLoadFlags.TEXTURE_CACHE + "
                        "TerrainLoadFlags.HEIGHT_MAP_USE_LOAD_DIR)"));
        EXPECT_STREQ(engine.getTerrainLoadDirectory(), "maps/map01/");
        EXPECT_EQ(engine.getTerrainLoadFlags(), 33u);
        // Accepted, with nothing to do on this platform.
        for (const char* call : {"setCaption('x')", "setWindowFocus(false)", "updateLoadingBar(1.0)",
                                 "setFileLogPrefixTimestamp(true)", "setStereoRendering(true)",
                                 "setInvertStereoRendering(false)", "enterCpuBoostMode()", "leaveCpuBoostMode()"})
            EXPECT_TRUE(isTrue(std::string("select('#', ") + call + ") == 0")) << call;

        // requestExit: the next frame does not run.
        created.app->startFrameTimer();
        EXPECT_TRUE(created.app->doFrame(16.0f));
        ASSERT_TRUE(run("requestExit()"));
        EXPECT_FALSE(created.app->doFrame(16.0f));
        EXPECT_TRUE(engine.isQuitRequested());
        EXPECT_FALSE(engine.isRestartRequested());
        ASSERT_TRUE(run("restartApplication('-restart -server')"));
        EXPECT_TRUE(engine.isRestartRequested());
        EXPECT_EQ(engine.getRestartArguments(), "-restart -server");
    });
}

TEST(EngineScriptFunctionsTest, ConsoleCommandsCallTheirScriptFunctions)
{
    runAlone([] {
        // The functions leave their arguments in globals such as "got", "counted" and "selfSeen",
        // so the checks can see what was passed as well as what was printed. In the raw string, \n
        // reaches Lua as an escape, and Lua makes the line break.
        GameFolders folders(PlainGame, MinimalMain + R"(
function echo(a, b) got = {a, b} return "reply " .. tostring(a) .. " " .. tostring(b) end
function count(...) counted = select('#', ...) last = select(counted, ...) return 42 end
obj = {name = "obj"}
function obj.run(self, x) selfSeen = self return "self " .. tostring(self == obj) .. " " .. tostring(x) end
tbl = {}
function tbl.go(self) return "go " .. tostring(self == tbl) end
function lines() return "one\ntwo" end
function leave() removeConsoleCommand("gone") return "bye" end
function fails() error("broken") end
)");
        Created created;
        ASSERT_TRUE(created.app);
        Console& console = created.app->getConsole();
        // Runs one line through the console's input and returns what it printed. The + 1 skips the
        // first line added for the command, so "cmd a b" gives just "reply a b". This counts from
        // the front, so it needs at least one new line and no old lines dropped in between.
        auto execute = [&console](const std::string& line) {
            const size_t before = console.getLines().size();
            console.setInputLine(line);
            console.executeCommandLine();
            const std::vector<std::string> all = console.getLines();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before) + 1, all.end());
        };

        test::LogCapture log;
        EXPECT_TRUE(isTrue("addConsoleCommand('cmd', 'echoes', 'echo') == true"));
        // A taken name is refused and the first function stays in place: the call below is still
        // answered by echo, not by count. The refusal is told by the return value, without a
        // warning.
        EXPECT_TRUE(isTrue("addConsoleCommand('cmd', 'again', 'count') == false"));
        EXPECT_TRUE(console.hasCommand("cmd"));
        EXPECT_FALSE(anyLineStarts(log.warnings, "Warning: Failed to add command"));
        EXPECT_EQ(execute("cmd a b"), (std::vector<std::string>{"reply a b"}));
        EXPECT_TRUE(isTrue("got[1] == 'a' and got[2] == 'b'"));

        // A number is no reply; 20 words pass 15.
        ASSERT_TRUE(isTrue("addConsoleCommand('count', 'counts', 'count')"));
        std::string line = "count";
        for (int i = 1; i <= 20; ++i)
            line += " w" + std::to_string(i);
        const std::vector<std::string> printed = execute(line);
        // Lua's C API treats numbers as convertible to strings, so a loose type check would print
        // the 42. None of the words w1 to w20 contains "42", so a match could only come from the
        // reply.
        EXPECT_TRUE(std::none_of(printed.begin(), printed.end(),
                                 [](const std::string& l) { return l.find("42") != std::string::npos; }));
        EXPECT_TRUE(isTrue("counted == 15 and last == 'w15'"));

        // Targets are self; "table.function" names are called on the table.
        ASSERT_TRUE(isTrue("addConsoleCommand('objcmd', 'method', 'run', obj)"));
        // With a target, "run" is looked up in that table, which goes in front of the words typed;
        // x is therefore the second argument.
        EXPECT_EQ(execute("objcmd x")[0], "self true x");
        EXPECT_TRUE(isTrue("selfSeen == obj"));
        ASSERT_TRUE(isTrue("addConsoleCommand('tcmd', 'table', 'tbl.go')"));
        EXPECT_EQ(execute("tcmd")[0], "go true");
        ASSERT_TRUE(isTrue("addConsoleCommand('lines', 'two lines', 'lines')"));
        EXPECT_EQ(execute("lines"), (std::vector<std::string>{"one", "two"}));

        // A refused add gives the target back: nothing keeps the table alive.
        ASSERT_TRUE(run("weak = setmetatable({}, {__mode = 'k'}) local t = {} weak[t] = true "
                        "refused = addConsoleCommand('cmd', 'dup', 'run', t) t = nil collectgarbage() "
                        "collectgarbage()"));
        // The weak key does not keep the table alive, and the local was set to nil before
        // collecting. An entry still there would mean that the refused add had held on to its
        // target.
        EXPECT_TRUE(isTrue("refused == false and next(weak) == nil"));
        // A kept one holds it until its command goes.
        ASSERT_TRUE(run("local t = {run = function() return 'kept' end} weak[t] = true "
                        "addConsoleCommand('keep', 'kept', 'run', t) t = nil collectgarbage() collectgarbage()"));
        EXPECT_TRUE(isTrue("next(weak) ~= nil"));
        EXPECT_EQ(execute("keep")[0], "kept");
        // Removing the command must also release the reference to its target, or the table would
        // stay in memory for as long as the script state does.
        ASSERT_TRUE(run("removeConsoleCommand('keep') collectgarbage() collectgarbage()"));
        EXPECT_FALSE(console.hasCommand("keep"));
        EXPECT_TRUE(isTrue("next(weak) == nil"));

        // A command that removes itself, a failing one, an overlong callback name.
        ASSERT_TRUE(isTrue("addConsoleCommand('gone', 'leaves', 'leave')"));
        // The function removes its own command while it is being called, yet its reply still has
        // to be printed.
        EXPECT_EQ(execute("gone")[0], "bye");
        EXPECT_FALSE(console.hasCommand("gone"));
        ASSERT_TRUE(isTrue("addConsoleCommand('fails', 'errors', 'fails')"));
        // Emptied first, so the message found below can only come from this call.
        log.clear();
        // A callback that fails still ends with an output line, an empty one.
        EXPECT_EQ(execute("fails").back(), "");
        EXPECT_TRUE(anyLineStarts(log.errors, "Error: Running LUA method 'fails'."));
        // Registering does not check the length of the callback name; the 600 bytes are reported
        // only when the command is executed.
        ASSERT_TRUE(isTrue("addConsoleCommand('long', 'long name', string.rep('n', 600))"));
        log.clear();
        EXPECT_EQ(execute("long").back(), "");
        EXPECT_TRUE(anyLineStarts(log.warnings, "Warning: LUA method name of 600 bytes is too long"));

        // Removing a name that was never added is no script error, so the chunk runs to its end.
        ASSERT_TRUE(run("removeConsoleCommand('cmd') removeConsoleCommand('nothing')"));
        EXPECT_FALSE(console.hasCommand("cmd"));
        log.clear();
        // The number is refused as a name although Lua could turn it into a string. Below, a
        // missing callback name likewise gives nil and registers nothing.
        EXPECT_EQ(text("addConsoleCommand(1, 'h', 'f')"), "nil");
        EXPECT_TRUE(anyLineStarts(log.infos, "Warning (script): 'addConsoleCommand': Argument 1 has wrong type."));
        EXPECT_EQ(text("addConsoleCommand('x', 'h')"), "nil");
        EXPECT_FALSE(console.hasCommand("x"));
    });
}
