/*
 * Drives the engine application from start-up through single frames to shutdown, and checks its
 * static helper calculations on tables of numbers. The larger tests write game folders with a Lua
 * script, build a Created, which starts the application from a command line, and call
 * startFrameTimer() before doFrame(). What happened is read from the script's own list, fetched by
 * callList(), and from the shared ApplicationStepRecord, checked by expectInOrder(). Shutdown runs
 * when the Created leaves its scope, so its steps can be checked only after that block.
 */
#include "engine/app/EngineApplication.h"

#include "engine/app/ApplicationStepRecord.h"
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineManager.h"
#include "engine/app/IosMain.h"
#include "engine/app/StatsOverlay.h"
#include "engine/app/StatsOverlayManager.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/LowResCollisionHandler.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/RenderOverlay.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/scene/Camera.h"

#include "base/audio/NullAudioDevice.h"
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "base/os/FileUtil.h"
#include "base/os/NamedProcessMutex.h"
#include "base/os/SystemUtil.h"
#include "base/profiler/GpuProfiler.h"
#include "base/profiler/Profiler.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/RenderWindowDesc.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/xml/DomXMLFile.h"
#include "platform/ios/ICloudDevice.h"
#include "platform/ios/ImeUtil.h"
#include "platform/ios/IosInputDevice.h"
#include "tests/engine/app/GameFolderTestSupport.h"
#include "tests/support/ArgumentList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr const char* Languages = "<language code=\"en\"/><language code=\"de\"/>";

// Each callback adds one entry to the global table, and callList() joins them with "|". Tests
// append further Lua to this text: a function defined again later in the chunk replaces the one
// here, while the others go on logging.
const std::string LoggingScript = R"(
calls = {}
function init(commandLine)
    calls[#calls + 1] = "init " .. commandLine
    return true
end
function update(dt)
    calls[#calls + 1] = "update"
end
function draw()
    calls[#calls + 1] = "draw"
end
function callList()
    return table.concat(calls, "|")
end
)";

// The game folders with the given languages and main script.
class GameFolders : public apptest::GameFolders
{
public:
    GameFolders(const std::string& languages, const std::string& script)
        : apptest::GameFolders(apptest::PlainGameXml, apptest::settingsXml(languages), script)
    {
    }
};

using apptest::runAlone;

// Errors, boxes and the rest of the log on standard error, where death tests read.
void logToStandardError()
{
    static StdOutLogSink sink(stderr, stderr);
    LogManager::getInstance().addLogSink(&sink);
}

// Holds what one start-up needs and ties the application's life to a scope. The argument list is a
// member, so its pointers stay valid for as long as the application that was created from them.
struct Created
{
    test::ArgumentList args;
    EngineApplicationDesc desc;
    IosMain::CreationTexts texts;
    std::unique_ptr<NamedProcessMutex> mutex;
    int32_t exitCode = 77;
    std::unique_ptr<EngineApplication> app;

    // args is filled in the initialiser list because createApplication() in the body already reads
    // its count and pointers. app can remain null when creation fails, so a test has to check it
    // before using it.
    explicit Created(std::vector<std::string> words) : args(std::move(words))
    {
        app = IosMain::createApplication(args.count(), args.data(), desc, texts, mutex, exitCode);
    }
    // Runs before the members are destroyed, so the arguments, description and texts still exist
    // while the application shuts down.
    ~Created() { IosMain::destroyApplication(app, mutex); }
};

// Fetches the script's log by calling its global callList() with no arguments and one result. It
// needs a living script system, so it can be used only while a Created exists. A failed call or a
// result that is not a string gives "<no list>", which no expected log equals.
std::string callList()
{
    MethodInvocation invocation;
    invocation.clearTypes();
    if (!LuaScriptSystem::getInstance()->callFunction("callList", invocation, 0, 1, nullptr) ||
        invocation.ret[0].m_type != Value::StringType)
        return "<no list>";
    // The text is copied into a std::string first, because the result is given back on the next
    // line and must not be read afterwards.
    std::string list = invocation.ret[0].s;
    LuaScriptSystem::releaseResults(invocation, 1);
    return list;
}

// Positions of the steps in the record; -1 for a step that did not run.
std::vector<int> positions(const std::vector<std::string>& steps)
{
    const std::vector<std::string>& record = ApplicationStepRecord::getSteps();
    std::vector<int> out;
    for (const std::string& step : steps) {
        // std::find stops at the first match, so a step that was recorded several times counts at
        // its earliest position.
        auto it = std::find(record.begin(), record.end(), step);
        out.push_back(it == record.end() ? -1 : static_cast<int>(it - record.begin()));
    }
    return out;
}

// Requires that each named step ran and that the first positions strictly rise. Other steps may
// lie between them: a record of a, x, b satisfies {a, b}. The checks are EXPECTs, so one run
// reports all gaps and swaps. A missing step has position -1, which also breaks the order check
// against a predecessor that did run.
void expectInOrder(const std::vector<std::string>& steps)
{
    const std::vector<int> at = positions(steps);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_GE(at[i], 0) << steps[i] << " did not run";
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << steps[i - 1] << " before " << steps[i];
        }
    }
}

// Follows one server-mode application through its whole life. The record is cleared twice, before
// creation and just before the inner block ends, so the first list is matched against start-up
// alone and the second against shutdown alone.
TEST(EngineApplicationTest, ServerStartUpRunsEveryStepInOrderAndCallsInitWithTheCommandLine)
{
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        ApplicationStepRecord::clear();
        {
            Created created({"/opt/game/braxen", "-server", "-disableNotification"});
            ASSERT_TRUE(created.app);
            EngineApplication& app = *created.app;
            EXPECT_TRUE(app.isInitialized());
            EXPECT_TRUE(app.isRunning());
            // The order carries dependencies: the settings are loaded before the languages are
            // chosen, the data check is computed early but may end the process only later, right
            // before the render device is created, and the main script is loaded before its init
            // runs.
            expectInOrder({"Console", "SystemUtil::setAppActive", "registerConsoleCommands",
                           "LogManager::addLogSink(console)",
                           "EngineManager::init", "DomXMLFile::loadFromFile(dataS/settings.xml)", "languages",
                           "SystemUtil::setLanguage", "DataIntegrityCheck::verify",
                           "SystemUtil::setLanguage(data check)", "EngineManager::setFramerateLimit",
                           "CullingWorld::setWorldProperties", "StatsUtil::init", "NetworkReachability",
                           "HeadMountedDisplayManager::selectActiveDevice", "IosInputDevice",
                           "IAudioDevice::createInstance", "DataIntegrityCheck::exitIfInvalid",
                           "RenderDeviceManager::createDevice", "EngineManager::loadHardwareScalability",
                           "IRenderDevice::createRenderWindow", "ShaderManager::init",
                           "ShaderManager::initShaderCache", "IRenderDevice::onShadersLoaded",
                           "resolution scaling", "EngineManager::initRenderDependent", "HeadTrackingDevice",
                           "NotificationManager::start", "StoreUtil::init", "loading screen",
                           "MaterialShaderManager::init", "GenericSaveGameUtil::init", "EngineManager::createAchievements, createInAppPurchase",
                           "stats pages", "parallelRenderingAndPhysics", "default camera", "FileDigestCache::load", "registerScriptFunctions",
                           "ResourceManager::loadManagedResource(dataS/scripts/main.lua)", "script init"});
            // Server mode: no cloud device, no controller database.
            EXPECT_EQ(positions({"IosCloudDevice::createInstance", "InputDeviceMappingDatabase::init"}),
                      (std::vector<int>{-1, -1}));
            EXPECT_EQ(ICloudDevice::getInstanceHolder()->get(), nullptr);
            // The words reach init joined by blanks, with the program path in front.
            EXPECT_EQ(callList(), "init /opt/game/braxen -server -disableNotification");

            EngineManager& engine = EngineManager::getInstance();
            ASSERT_NE(engine.getSceneRenderer(), nullptr);
            Camera* camera = engine.getSceneRenderer()->getCamera();
            ASSERT_NE(camera, nullptr);
            EXPECT_STREQ(camera->getName(), "default camera");
            // The camera holds its field of view in radians: 55 degrees are about 0.96.
            EXPECT_NEAR(camera->getFovY(), 55.0f * 3.14159265f / 180.0f, 1e-6f);
            EXPECT_EQ(camera->getNearClip(), 0.25f);
            EXPECT_EQ(camera->getFarClip(), 10000.0f);
            EXPECT_FALSE(camera->orthographic);
            EXPECT_EQ(camera->orthographicHeight, 1.0f);
            EXPECT_EQ(engine.getPerformanceClassRequest(), 0u);
            EXPECT_FALSE(IosInputDevice::getInstance() == nullptr);
            EXPECT_EQ(IosInputDevice::getInstance()->getFlags(), 0u);
            // No "game.language" (19) and no system language listed: language 0.
            EXPECT_EQ(SystemUtil::getLanguage(), 0);

            Bt2ScenegraphPhysicsContext* physics = PhysicsManager::getInstance().getContext();
            // Taken before the first frame, so that only the growth is compared. The first frame
            // starts a step, the second fetches it and starts another: one step is finished after
            // two frames and one is still running.
            const uint16_t physicsIndex = physics->getUpdateIndex();
            app.startFrameTimer();
            EXPECT_TRUE(app.doFrame(33.0f));
            EXPECT_TRUE(app.doFrame(33.0f));
            EXPECT_EQ(app.getNumFrames(), 2u);
            // Each frame's update fetches the step of the frame before and starts its own.
            EXPECT_EQ(physics->getUpdateIndex(), physicsIndex + 1);
            EXPECT_TRUE(physics->isSimulating());
            EXPECT_EQ(callList(), "init /opt/game/braxen -server -disableNotification|update|draw|update|draw");
            EXPECT_FALSE(LuaScriptSystem::getInstance()->isYielded());
            // Drops the start-up and frame steps as the last act of the block; the destructor of
            // created then records the shutdown into an empty list.
            ApplicationStepRecord::clear();
        }
        // What depends on the render device goes before it: the instanced geometry's resources,
        // the shader manager and the window all precede RenderDeviceManager::releaseDevice. The
        // debugging console leaves the log before its commands are removed.
        expectInOrder({"StatsOverlayManager::clear", "StoreUtil::shutdown", "FileDigestCache::save", "LogManager::removeLogSink(console)",
                       "Console::removeAllCommands", "ConsoleRenderer::releaseRenderResources", "EngineManager::shutdown", "delete HeadTrackingDevice",
                       "HeadMountedDisplayManager::shutdown",
                       "InstancedGeometryManager::cleanUpRenderingResources", "ShaderManager::writeArchive",
                       "ShaderManager::shutdown", "delete RenderWindow",
                       "RenderDeviceManager::releaseDevice", "delete IosInputDevice", "destroy IAudioDevice",
                       "destroy ICloudDevice", "delete NetworkReachability", "StatsUtil::shutdown",
                       "SystemUtil::clearAppActive"});
        // With the application gone there is no script system left, so callList() must not be
        // called from here on.
        EXPECT_FALSE(SystemUtil::isAppActive());
        EXPECT_EQ(LuaScriptSystem::getInstance(), nullptr);
    });
}

// A quit asked for inside the script's update skips that frame's draw, the Lua state comes
// back from the collector, and no later frame runs.
TEST(EngineApplicationTest, QuitDuringUpdateSkipsDrawAndTakesTheLuaStateBack)
{
    runAlone([] {
        // The appended update() replaces the logging one. The entries are init, update, draw,
        // update, so the count reaches 4 in the second frame's update and the exit is requested
        // there.
        GameFolders folders(Languages, LoggingScript + R"(
function update(dt)
    calls[#calls + 1] = "update"
    if #calls == 4 then requestExit() end
end
)");
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        EngineApplication& app = *created.app;
        app.startFrameTimer();
        EXPECT_TRUE(app.doFrame(33.0f));
        // The frame in which the script asks to quit already returns false; the call after it
        // returns false as well and adds no entry to the log.
        EXPECT_FALSE(app.doFrame(33.0f));
        EXPECT_TRUE(EngineManager::getInstance().isQuitRequested());
        EXPECT_FALSE(LuaScriptSystem::getInstance()->isYielded());
        EXPECT_FALSE(app.doFrame(33.0f));
        EXPECT_EQ(callList(), "init braxen -server|update|draw|update");
    });
}

TEST(EngineApplicationTest, InitReturningFalseRunsNoFrame)
{
    runAlone([] {
        // The appended init() replaces the first one and writes its entry to slot 1. The
        // application object still exists after a false result, but it is not running, so
        // doFrame() refuses and neither update nor draw is logged.
        GameFolders folders(Languages, LoggingScript + "function init() calls[1] = 'init' return false end\n");
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        EXPECT_FALSE(created.app->isRunning());
        created.app->startFrameTimer();
        EXPECT_FALSE(created.app->doFrame(33.0f));
        EXPECT_EQ(callList(), "init");
    });
}

// Other results of "init" (none, a number, a text) count as true; a text result is freed.
TEST(EngineApplicationTest, InitResultsOtherThanFalseStartTheFrameLoop)
{
    // The entries are pasted behind "return": the empty one yields no value at all, and 'false' is
    // a text, not the boolean. nil counts as success here although Lua itself treats nil as false
    // in a condition.
    for (const char* result : {"", "0", "'false'", "nil"}) {
        SCOPED_TRACE(result);
        runAlone([result] {
            GameFolders folders(Languages, LoggingScript + "function init() calls[1] = 'init' return " +
                                               std::string(result) + " end\n");
            Created created({"braxen", "-server"});
            ASSERT_TRUE(created.app);
            EXPECT_TRUE(created.app->isRunning());
        });
    }
}

TEST(EngineApplicationTest, SettingsWithoutAKnownLanguageEndTheProcess)
{
    // The threadsafe style starts the test program afresh for the child and runs only this test up
    // to the death statement, so threads that live in the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first text lists no language at all. The second lists an unknown code and an element
    // without a code attribute, so neither entry yields a usable language.
    for (const char* languages : {"", "<language code=\"xx\"/><language/>"}) {
        EXPECT_EXIT(
            {
                GameFolders folders(languages, LoggingScript);
                logToStandardError();
                Created created({"braxen", "-server"});
            },
            ::testing::ExitedWithCode(1), "Error: Languages initialization failed.\n");
    }
}

TEST(EngineApplicationTest, MissingSettingsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The folders are written completely and only settings.xml is removed, so the start-up can
    // fail on nothing but that file. The sink is added before creation, since the process ends
    // inside the constructor of created.
    EXPECT_EXIT(
        {
            GameFolders folders(Languages, LoggingScript);
            std::filesystem::remove(folders.program() + "dataS/settings.xml");
            logToStandardError();
            Created created({"braxen", "-server"});
        },
        ::testing::ExitedWithCode(1), "Error: Settings initialization failed.\n");
}

// Uses prepareApplication() instead of Created so that the description can be changed before the
// application is built. The check in it is replaced by one with reference 1, which is no
// placeholder, so the outcome does not depend on the value the build carries. A failed preparation
// leaves with code 5, which cannot be mistaken for the expected 1.
TEST(EngineApplicationTest, AFailedDataCheckEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GameFolders folders(Languages, LoggingScript);
            test::writeFile(folders.program() + DataIntegrityCheck::ArchiveName, "not the archive");
            logToStandardError();
            test::ArgumentList args({"braxen", "-server"});
            EngineApplicationDesc desc;
            IosMain::CreationTexts texts;
            std::unique_ptr<NamedProcessMutex> mutex;
            int32_t exitCode = 0;
            if (!IosMain::prepareApplication(args.count(), args.data(), desc, texts, mutex, exitCode))
                std::_Exit(5);
            desc.m_pDataIntegrityCheck = std::make_unique<DataIntegrityCheck>(desc.m_pBasePath, 1);
            EngineApplication app(desc);
        },
        ::testing::ExitedWithCode(1), "Error: Data files corrupt. Please reinstall application.\n");
}

TEST(ApplicationTest, LanguageChoiceFallsBackFromTheStartToTheSystemToZeroToTheDefault)
{
    struct Case
    {
        const char* name;
        int32_t start;
        // Language indices whose flags are set in the table; the remaining entries stay false.
        std::vector<int32_t> available;
        int32_t system;
        int32_t expected;
    };
    // An index is taken only if its flag is set, and one outside the table counts as not
    // available. With {0, 3}, start 1 and system 5 both fall through to language 0; with {3, 4}
    // there is no 0 either, so the default 4 is returned.
    const Case cases[] = {
        {"start available", 1, {0, 1, 2}, 2, 1},
        {"missing setting takes the system language", 19, {0, 1, 2}, 2, 2},
        {"start beyond the table", 40, {0, 2}, 2, 2},
        {"negative start", -1, {0, 2}, 2, 2},
        {"start removed, system missing: language 0", 1, {0, 3}, 5, 0},
        {"neither, no language 0: the default", 19, {3, 4}, 5, 4},
    };
    for (const Case& c : cases) {
        bool available[Application::NumLanguages] = {};
        for (int32_t index : c.available)
            available[index] = true;
        // The default is the first listed language; here the last one, to tell it apart.
        EXPECT_EQ(Application::chooseLanguage(c.start, available, c.system, c.available.back()), c.expected)
            << c.name;
    }
}

// A null device with a list of display modes.
class ModesDevice : public NullRenderDevice
{
public:
    explicit ModesDevice(std::vector<std::pair<uint32_t, uint32_t>> modes) : m_modes(std::move(modes)) {}
    // The list's size bounds the index of getDisplayMode(), which does no range check of its own.
    uint32_t getNumDisplayModes() const override { return static_cast<uint32_t>(m_modes.size()); }
    void getDisplayMode(uint32_t index, uint32_t& width, uint32_t& height) const override
    {
        width = m_modes[index].first;
        height = m_modes[index].second;
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_modes;
};

// The configured size counts only when width and height are both set and not 0. Otherwise the pair
// comes from the closest mode as a whole: a width of 800 without a height gives 1280 x 720, not a
// mix of the two.
TEST(ApplicationTest, ScreenModeTakesTheSettingsOrTheClosestDisplayMode)
{
    const ModesDevice device({{640, 480}, {1366, 768}, {1280, 1024}, {1920, 1080}, {1280, 720}});
    struct Case
    {
        const char* name;
        const char* display;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"both set", "<width>800</width><height>600</height>", 800, 600},
        // To 1200 x 700: 1280 x 720 scores 80 + 20 + 2000 x 0.037 = 174, 1366 x 768 scores 308.
        {"width 0", "<width>0</width><height>600</height>", 1280, 720},
        {"height missing", "<width>800</width>", 1280, 720},
        {"nothing", "", 1280, 720},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("<game><graphic><display>") + c.display + "</display></graphic></game>";
        DomXMLFile config;
        ASSERT_TRUE(config.loadFromMemory(text.data(), text.size(), "game.xml", true, false));
        RenderWindowDesc desc;
        Application::chooseScreenMode(config, device, 1200, 700, desc);
        EXPECT_EQ(desc.width, c.width) << c.name;
        EXPECT_EQ(desc.height, c.height) << c.name;
        // No case sets these four in its text, so they come out the same whether the size was
        // configured or searched for.
        EXPECT_EQ(desc.colorBits, 32u);
        EXPECT_EQ(desc.refreshRate, 60u);
        EXPECT_EQ(desc.adaptiveVsync, 1);
        EXPECT_EQ(desc.fullscreen, 0);
    }

    uint32_t width = 0;
    uint32_t height = 0;
    // With no modes to choose from the search reports failure, so the caller must look at the
    // result before using the sizes.
    EXPECT_FALSE(Application::findClosestDisplayMode(ModesDevice({}), 1200, 700, width, height));
    // Equal scores keep the earlier mode.
    ASSERT_TRUE(Application::findClosestDisplayMode(ModesDevice({{1300, 700}, {1100, 700}, {1200, 700}}), 1200, 700,
                                                    width, height));
    // The exact match stands last in the list and still wins, so the search looks at the modes
    // after a near one too.
    EXPECT_EQ(width, 1200u);
    // Both widths are 100 away from 1200, to opposite sides, and the heights match. The scores tie
    // and the first entry, 1300, stays.
    ASSERT_TRUE(
        Application::findClosestDisplayMode(ModesDevice({{1300, 650}, {1100, 650}}), 1200, 650, width, height));
    EXPECT_EQ(width, 1300u);
}

TEST(ApplicationTest, ResolutionScalingIsClampedToTwoAtStartUpAndToTenLater)
{
    // "3dScaling" cannot be an element name, so it always takes its default of 1.
    const std::string text = "<game><graphic><display><scaling>5</scaling><uiScaling>0.001</uiScaling>"
                             "</display></graphic></game>";
    DomXMLFile config;
    ASSERT_TRUE(config.loadFromMemory(text.data(), text.size(), "game.xml", true, false));
    float ui = 0.0f;
    float scaling3d = 0.0f;
    // The fourth argument is the upper limit of the 3D scaling: the configured 5 is cut to 2 here
    // and passes under the limit of 10 below. The interface scaling of 0.001 is raised to its
    // lower bound of 0.1.
    Application::computeResolutionScaling(config, 1.0f, 1.0f, 2.0f, ui, scaling3d);
    EXPECT_FLOAT_EQ(ui, 0.1f);
    EXPECT_FLOAT_EQ(scaling3d, 2.0f);
    Application::computeResolutionScaling(config, 1.0f, 1.0f, 10.0f, ui, scaling3d);
    EXPECT_FLOAT_EQ(scaling3d, 5.0f);
    // The third argument multiplies the 3D scaling: 5 * 0.5 = 2.5, below the limit.
    Application::computeResolutionScaling(config, 1.0f, 0.5f, 10.0f, ui, scaling3d);
    EXPECT_FLOAT_EQ(scaling3d, 2.5f);
}

TEST(ApplicationTest, DeviceTextRotationSwapsBlanksAndDotsAndTurnsLettersAndDigits)
{
    // Position 0 turns by the offsets alone; each later position one more.
    const std::string rotated = Application::rotateDeviceText("aA0 .;z");
    ASSERT_EQ(rotated.size(), 7u);
    EXPECT_EQ(rotated[3], '.');
    EXPECT_EQ(rotated[4], ' ');
    EXPECT_EQ(rotated[5], '.'); // ';' is a blank first
    // Equal letters at neighbouring positions come out one letter apart, because the turn grows by
    // one with each position.
    const std::string shifted = Application::rotateDeviceText("aaa");
    EXPECT_EQ(shifted[1] - shifted[0], 1);
    EXPECT_EQ(Application::rotateDeviceText(nullptr), "");
    EXPECT_EQ(Application::rotateDeviceText("-_/"), "-_/");
    // The same letter far along stays a letter.
    const std::string longText(600, 'z');
    for (char c : Application::rotateDeviceText(longText.c_str()))
        ASSERT_TRUE(c >= 'a' && c <= 'z');
}

// The target is 1000 / limit but not below 16.667 ms, the frame time at 60 fps. The streaming
// budget is what is left of the target, with at least 10 ms granted: after 20 ms of 33.333 there
// are 13.333 left, after 30 ms the remaining 3.333 is raised to 10, and a late frame with a
// negative rest gets 10 too.
TEST(EngineApplicationPacingTest, TargetAndStreamingBudget)
{
    struct Case
    {
        const char* name;
        bool limiterOn;
        float limit;
        double elapsed;
        double target;
        double budget;
    };
    const Case cases[] = {
        {"30 fps after 20 ms", true, 30.0f, 20.0, 33.333333, 13.333333},
        {"30 fps after 30 ms", true, 30.0f, 30.0, 33.333333, 10.0},
        {"30 fps, late frame", true, 30.0f, 50.0, 33.333333, 10.0},
        {"limiter off", false, 30.0f, 2.0, 16.666667, 14.666667},
        {"above 60 never shortens", true, 120.0f, 2.0, 16.666667, 14.666667},
        // The mended fault: 1000 / 0 was an endless target and budget.
        {"limit 0 is no limit", true, 0.0f, 2.0, 16.666667, 14.666667},
        {"negative limit is no limit", true, -30.0f, 2.0, 16.666667, 14.666667},
    };
    for (const Case& c : cases) {
        const double target = EngineApplication::getTargetFrameTime(c.limiterOn, c.limit);
        EXPECT_NEAR(target, c.target, 1e-5) << c.name;
        EXPECT_NEAR(EngineApplication::getStreamingBudget(target, c.elapsed), c.budget, 1e-5) << c.name;
    }
    // The timer step follows the same limit, 1000 / 30 = 33.333 ms, and uses the 60 fps step when
    // the limit is zero or negative instead of dividing by it.
    EXPECT_NEAR(EngineApplication::getFrameTimerStep(30.0f), 33.333333f, 1e-4);
    EXPECT_NEAR(EngineApplication::getFrameTimerStep(0.0f), 16.666667f, 1e-4);
    EXPECT_NEAR(EngineApplication::getFrameTimerStep(-1.0f), 16.666667f, 1e-4);
}

TEST(EngineApplicationPacingTest, AverageAndFpsText)
{
    // The new frame weighs a tenth: 0.9 * 16 + 0.1 * 33 = 17.7 ms, which is shown as 1000 / 17.7,
    // about 56.5 fps. A single slow frame thus moves the display only a little.
    const float average = EngineApplication::averageFrameTime(16.0f, 33.0);
    EXPECT_NEAR(average, 17.7f, 1e-5);
    EXPECT_NEAR(1000.0f / average, 56.5f, 0.05f);

    struct Case
    {
        float fps;
        const char* text;
        bool low;
    };
    // The number is rounded and padded to five places, while the low mark is decided on the
    // unrounded value: 14.9 reads as 15 but counts as low, and exactly 15 does not. 12345.6
    // becomes 12346 and fills the field.
    const Case cases[] = {{14.9f, "  15 FPS", true}, {15.0f, "  15 FPS", false}, {56.49f, "  56 FPS", false},
                          {0.0f, "   0 FPS", true}, {12345.6f, "12346 FPS", false}};
    for (const Case& c : cases) {
        char text[16];
        // Starts as the opposite of the expected flag, so a formatFps() that left it unwritten
        // would fail in each case.
        bool low = !c.low;
        EngineApplication::formatFps(c.fps, text, sizeof(text), low);
        EXPECT_STREQ(text, c.text) << c.fps;
        EXPECT_EQ(low, c.low) << c.fps;
    }
}

// Records the listener velocities it is given.
class ListenerDevice : public NullAudioDevice
{
public:
    // Each call is appended, so the size of the list tells how often a velocity was reported,
    // while the position keeps only the latest value.
    void setListenerVelocity(float x, float y, float z) override { velocities.push_back(Vector3(x, y, z)); }
    void setListenerPosition(float x, float y, float z) override { position = Vector3(x, y, z); }
    std::vector<Vector3> velocities;
    Vector3 position;
};

// Times are added up over calls until a threshold is passed; the velocity is then the distance
// covered divided by that time, in units per millisecond. After a camera switch the threshold is
// 30 ms, after the first report it is 100 ms, and both must be exceeded, not just reached.
TEST(EngineApplicationTest, ListenerVelocityAfterMoreThanThirtyThenMoreThanAHundredMilliseconds)
{
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        EngineApplication& app = *created.app;
        ListenerDevice device;
        Camera first("first", false, 1.0f, 0.1f, 100.0f, 1.0f);
        Camera second("second", false, 1.0f, 0.1f, 100.0f, 1.0f);
        // The first camera ever given counts as a switch as well, so this call only starts the
        // measurement.
        app.updateAudioListener(&first, &device, 10.0f);
        second.setTranslation(Vector3(6.0f, 0.0f, 0.0f));
        app.updateAudioListener(&second, &device, 10.0f); // a switch: measuring starts over
        EXPECT_EQ(device.position.x, 6.0f);
        second.setTranslation(Vector3(9.0f, 0.0f, 0.0f));
        app.updateAudioListener(&second, &device, 30.0f); // 30 ms is not more than 30
        EXPECT_TRUE(device.velocities.empty());
        // The time is now 30 + 1 = 31 ms and passes the threshold. The camera went from x = 6 at
        // the switch to 9, hence 3 / 31.
        app.updateAudioListener(&second, &device, 1.0f);
        ASSERT_EQ(device.velocities.size(), 1u);
        EXPECT_NEAR(device.velocities[0].x, 3.0f / 31.0f, 1e-6f);
        for (int i = 0; i < 10; ++i)
            app.updateAudioListener(&second, &device, 10.0f); // 100 ms is not more than 100
        EXPECT_EQ(device.velocities.size(), 1u);
        // The total is 100.5 ms. The camera has stood still since the last report, so a velocity
        // of 0 is passed on; the report is not left out, and the device does not keep the old
        // speed.
        app.updateAudioListener(&second, &device, 0.5f);
        ASSERT_EQ(device.velocities.size(), 2u);
        EXPECT_EQ(device.velocities[1].x, 0.0f);
        // Having no camera reports nothing, even after 500 ms. It also forgets the previous
        // camera, so the 40 ms of the next call are not measured although they exceed 30.
        app.updateAudioListener(nullptr, &device, 500.0f);
        app.updateAudioListener(&second, &device, 40.0f); // after no camera, a switch again
        EXPECT_EQ(device.velocities.size(), 2u);
    });
}
} // namespace

// Each drawn frame moves the low-resolution collision onto the camera, looking along its -z.
TEST(EngineApplicationTest, DrawMovesTheLowResolutionCollisionOntoTheCamera)
{
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        PhysicsManager& physics = PhysicsManager::getInstance();
        // Has to exist before the frame is drawn, as the draw step is what moves its window. The
        // window is 32 by 32 vertices, which puts its centre at index 16.
        ASSERT_TRUE(physics.createLowResCollisionHandler(32, 32, 0xFF, 2, 0xFF, 5, 4.0f));
        Camera* camera = EngineManager::getInstance().getSceneRenderer()->getCamera();
        ASSERT_NE(camera, nullptr);
        // The two coordinates lie just above and just below 2, so they fall on different grid
        // positions: the centre index 16 plus the origins -15 and -16 gives 1 along x and 0 along
        // z.
        camera->setTranslation(Vector3(2.1f, 0.0f, 1.9f));
        created.app->startFrameTimer();
        EXPECT_TRUE(created.app->doFrame(33.0f));
        const LowResHeightWindow& window = physics.getLowResCollisionHandler()->getWindow();
        EXPECT_EQ(window.getOriginX(), -15);
        EXPECT_EQ(window.getOriginZ(), -16);
        EXPECT_EQ(window.getUpdateCounter(), 1u);
        // The centre, then the vertex in front of the camera.
        EXPECT_TRUE(window.getVertex(16, 16).valid);
        EXPECT_TRUE(window.getVertex(16, 15).valid);
        // The camera is only moved, not turned, so it looks along -z. The vertex with the smaller
        // z index lies in front and is filled in; the one behind is not.
        EXPECT_FALSE(window.getVertex(16, 17).valid);
        physics.destroyLowResCollisionHandler();
    });
}

// The script's text settings last for its draw only; what it queued is flushed with the frame.
TEST(EngineApplicationTest, TheFontIsResetAfterTheScriptDrawAndItsTextFlushed)
{
    runAlone([] {
        // The appended draw() replaces the logging one and moves alignment, wrap width, width
        // scale, line height and boldness away from the values checked below, so a setting left
        // out of the reset would show up.
        GameFolders folders(Languages, LoggingScript + R"(
function draw()
    setTextAlignment(2)
    setTextWrapWidth(0.5, false)
    setTextWidthScale(3)
    setTextLineHeightScale(2)
    setTextBold(true)
    setTextColor(1, 0, 0, 1)
    renderText(0.5, 0.5, 0.05, "queued")
end
)");
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        created.app->startFrameTimer();
        EXPECT_TRUE(created.app->doFrame(33.0f));
        const TextureFont* font = EngineManager::getInstance().getTextureFont();
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getTextAlignment(), 0);
        EXPECT_EQ(font->getTextWrapWidth(), 0.0f);
        EXPECT_EQ(font->getTextWidthScale(), 1.0f);
        EXPECT_EQ(font->getTextLineHeightScale(), 1.1f);
        EXPECT_FALSE(font->getTextBold());
        EXPECT_EQ(font->getTextColor(), 0xFF0000FFu); // not part of the reset
        // No vertices are left waiting, so the queued text was handed on within this frame and
        // cannot turn up in the next one.
        EXPECT_TRUE(font->getText2DVertices().empty());
    });
}

// A render overlay queued in the script's update is rendered in that frame's draw step, through
// the engine's overlay renderer; the overlay renderer keeps the proportions of the frame's
// overlay target.
TEST(EngineApplicationTest, RenderOverlaysQueuedInTheUpdateRenderInTheSameFrame)
{
    runAlone([] {
        // The later init() and update() replace the logging ones. The overlay's id is kept in a
        // global, which viewId() hands back to the test after the frame.
        GameFolders folders(Languages, LoggingScript + R"(
function init()
    view = createRenderOverlay(0, 1, 8, 4, true, 255, 255)
    return true
end
function update(dt)
    updateRenderOverlay(view)
end
function viewId()
    return view
end
)");
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        created.app->startFrameTimer();
        EXPECT_TRUE(created.app->doFrame(33.0f));
        TextureOverlayRenderer* overlays = EngineManager::getInstance().getOverlayRenderer();
        ASSERT_NE(overlays, nullptr);
        // An empty list after the frame means that the queued overlay was taken up by the draw
        // step and does not wait for the next one.
        EXPECT_TRUE(overlays->getRenderList().empty());
        MethodInvocation invocation;
        invocation.clearTypes();
        ASSERT_TRUE(LuaScriptSystem::getInstance()->callFunction("viewId", invocation, 0, 1, nullptr));
        const Value& result = invocation.ret[0];
        // The script's number may arrive in one of several numeric types, so m_type decides which
        // field is read; what is none of the first three is read as unsigned.
        const double number = result.m_type == Value::DoubleType  ? result.d
                              : result.m_type == Value::FloatType ? result.f
                              : result.m_type == Value::IntType   ? result.i
                                                                  : result.u;
        // result refers into the invocation, so the id is taken out before the results are
        // released.
        const auto id = static_cast<uint32_t>(number);
        LuaScriptSystem::releaseResults(invocation, 1);
        // The cast also yields null for an entity of another type, so the assertion below covers a
        // wrong id as well.
        auto* view = dynamic_cast<RenderOverlay*>(EntityManager::getInstance().findEntity(id));
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->isQueued());
        EXPECT_NE(view->getTexture(), nullptr); // made for the frame's list
        EXPECT_EQ(overlays->getOverlayTargetWidth(), OverlayRenderManager::getInstance().getOverlayWidth());
        EXPECT_EQ(overlays->getOverlayTargetHeight(), OverlayRenderManager::getInstance().getOverlayHeight());
    });
}

#include "base/scripting/debugger/DebuggerManager.h"
#include "tests/base/scripting/debugger/DebuggerProtocolTools.h"
#include "tests/base/scripting/debugger/DebuggerToolProcess.h"

namespace
{
// "-autoConnectDebugger" connects during start-up; F10 then has nothing to do, and the
// application takes the connection down first thing when it goes.
TEST(EngineApplicationTest, AutoConnectDebuggerConnectsAtStartUpAndTheApplicationDisconnects)
{
#if !ENGINE_REMOTE_DEBUGGER
    // GTEST_SKIP returns from the test body, so nothing below runs in a build without the
    // debugger.
    GTEST_SKIP() << "this build has no remote debugger";
#endif
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", "00", "10"});
        // The tool has to be running first, since its port becomes part of the command line. A
        // port of 0 means the tool gave none.
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        ApplicationStepRecord::clear();
        {
            Created created({"/opt/game/braxen", "-server", "-disableNotification", "-autoConnectDebugger",
                             "-debuggerAddress", "127.0.0.1:" + std::to_string(port)});
            ASSERT_TRUE(created.app);
            DebuggerManager& debugger = DebuggerManager::getInstance();
            EXPECT_TRUE(debugger.isConnected());
            EXPECT_EQ(debugger.getPort(), port);
            // F10 takes effect only with the development controls on, so they are enabled first;
            // otherwise the key would be ignored for that reason and not because a connection
            // already exists.
            EngineManager::getInstance().setDevelopmentControls(true);
            created.app->keyEvent(0, EngineApplication::KeyF10, 0, true, false);
            EXPECT_TRUE(debugger.isConnected());
            // Leaves only the steps of the shutdown, which starts when the block closes.
            ApplicationStepRecord::clear();
        }
        expectInOrder({"DebuggerManager::disconnect", "StoreUtil::shutdown", "EngineManager::shutdown"});
        EXPECT_FALSE(DebuggerManager::getInstance().isConnected());
        // Looks at the end of the connection from the other side: the tool's own output has to
        // report that it was closed.
        EXPECT_NE(tool.finish().find("closed"), std::string::npos);
    });
}

// Without the option nothing connects until F10 with the development controls on.
TEST(EngineApplicationTest, F10ConnectsTheDebuggerOnlyWithTheDevelopmentControls)
{
#if !ENGINE_REMOTE_DEBUGGER
    GTEST_SKIP() << "this build has no remote debugger";
#endif
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", "00", "10"});
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        // The address is given without "-autoConnectDebugger", so start-up only notes where to
        // connect.
        Created created({"/opt/game/braxen", "-server", "-disableNotification", "-debuggerAddress",
                         "127.0.0.1:" + std::to_string(port)});
        ASSERT_TRUE(created.app);
        DebuggerManager& debugger = DebuggerManager::getInstance();
        EXPECT_FALSE(debugger.isConnected());
        created.app->keyEvent(0, EngineApplication::KeyF10, 0, true, false);
        EXPECT_FALSE(debugger.isConnected());
        EngineManager::getInstance().setDevelopmentControls(true);
        // With the controls on, a release and a suppressed press still do nothing. Only the plain
        // press after them connects, so each of the three conditions is tried with the other two
        // met.
        created.app->keyEvent(0, EngineApplication::KeyF10, 0, false, false);
        created.app->keyEvent(0, EngineApplication::KeyF10, 0, true, true);
        EXPECT_FALSE(debugger.isConnected());
        created.app->keyEvent(0, EngineApplication::KeyF10, 0, true, false);
        EXPECT_TRUE(debugger.isConnected());
    });
}
} // namespace

namespace
{
// Counts its draws.
class CountingPage : public StatsOverlay
{
public:
    // Draws nothing and only counts, so the test can tell in which frames this page was the
    // current one.
    void draw(RenderContext&, int32_t) override { ++draws; }
    void setActive(bool) override {}
    const char* getName() const override { return "counting"; }
    uint32_t draws = 0;
};
} // namespace

// The frame marks its own stretches for both profilers, and draws the current stats page
// unless the console is open.
TEST(EngineApplicationTest, FramesMarkTheirSectionsAndDrawTheCurrentStatsPage)
{
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        EngineApplication& app = *created.app;
        app.startFrameTimer();
        Profiler::getInstance().getLabelsText();
        GpuProfiler::getInstance().getLabelsText();
        for (uint32_t frame = 0; frame < 3; ++frame)
            EXPECT_TRUE(app.doFrame(33.0f));
        // Two blanks of indentation mark a section that lies inside the one above it. Three frames
        // give each label once, so the sections are merged by name and not listed per frame.
        EXPECT_EQ(Profiler::getInstance().getLabelsText(),
                  "Update\n  Scripting Update\nRender\n  Scripting Render\nStreaming\nSwap Buffers\n");
        // The null device makes no queries: the sections are counted, their times are 0.
        EXPECT_EQ(GpuProfiler::getInstance().getLabelsText(), "Scripting Render\nSwap Buffers\n");
        EXPECT_EQ(GpuProfiler::getInstance().getValuesText(),
                  "    1        0        0     0\n    1        0        0     0\n");

        // Each of the renderer's page, the two physics pages and the application's five draws
        // in a frame, then the test's own.
        StatsOverlayManager& pages = StatsOverlayManager::getInstance();
        // One renderer page, two physics pages and five of the application make eight, so the page
        // added next is the ninth.
        ASSERT_EQ(pages.getNumPages(), 8u);
        auto* counting = new CountingPage;
        pages.addPage(counting, 0);
        // The first toggle selects page 1, so 0 stands for no page. Each page is drawn for one
        // frame on the way, and the counting page gets its only draw when the ninth toggle reaches
        // it.
        for (int32_t page = 1; page <= 9; ++page) {
            app.toggleStatsOverlay();
            ASSERT_EQ(pages.getCurrent(), page);
            app.printStatsOverlay();
            EXPECT_TRUE(app.doFrame(33.0f));
        }
        EXPECT_EQ(counting->draws, 1u);
        // The page stays current without another toggle, so the next frame draws it again.
        EXPECT_TRUE(app.doFrame(33.0f));
        EXPECT_EQ(counting->draws, 2u);
        app.getConsole().toggle();
        ASSERT_TRUE(app.getConsole().isOpen());
        EXPECT_TRUE(app.doFrame(33.0f));
        EXPECT_EQ(counting->draws, 2u);
        // The open console is drawn in the page's place: its fade has begun.
        EXPECT_GT(app.getConsole().getFade(), 0.0f);
    });
}

namespace
{
// Logs key and touch events as text. callList() empties the list after joining it, so each check
// in the test sees only the events since the previous one. The order of these checks therefore
// matters.
const std::string KeyScript = R"(
keys = {}
function init() return true end
function keyEvent(unicode, key, modifiers, isDown)
    keys[#keys + 1] = string.format('%d %d %d %s', unicode, key, modifiers, tostring(isDown))
end
function touchEvent(x, y, isDown, isUp, id)
    keys[#keys + 1] = string.format('touch %.2f %.2f %s %s %d', x, y, tostring(isDown), tostring(isUp), id)
end
function callList()
    local text = table.concat(keys, '|')
    keys = {}
    return text
end
)";

// Key events with the development controls off and on: what reaches the script, the
// console and the diagnostics switches.
TEST(EngineApplicationTest, DevelopmentKeysConsoleAndScriptKeyEvents)
{
    runAlone([] {
        GameFolders folders(Languages, KeyScript);
        Created created({"/opt/game/braxen", "-server", "-disableNotification"});
        ASSERT_TRUE(created.app);
        EngineApplication& app = *created.app;
        EngineManager& engine = EngineManager::getInstance();
        SceneRenderer& renderer = *engine.getSceneRenderer();

        // With the controls off, key 104 pressed with modifiers 0xc00 is kept from the script,
        // while its release with 0x400 arrives, printed in decimal as 1024. Modifiers of 0x3 do
        // not hold the key back.
        const struct
        {
            bool controls;
            uint16_t unicode;
            uint32_t key;
            uint32_t modifiers;
            bool isDown;
            std::string script;
        } events[] = {
            // Off: the console key is an ordinary key and the console stays closed.
            {false, 0, 96, 0, true, "0 96 0 true"},
            {false, 0, 104, 0xc00, true, ""},
            {false, 0, 104, 0x400, false, "0 104 1024 false"},
            {false, 104, 104, 0x3, true, "104 104 3 true"},
        };
        for (const auto& e : events) {
            engine.setDevelopmentControls(e.controls);
            app.keyEvent(e.unicode, e.key, e.modifiers, e.isDown, false);
            EXPECT_EQ(callList(), e.script) << e.key;
        }
        EXPECT_FALSE(app.getConsole().isOpen());

        // On: the console key opens the console, then its input line with the console's
        // text entry; typed keys then reach the console only.
        engine.setDevelopmentControls(true);
        // The console key steps through three states: closed, open, open with input, and closed
        // again. The press that opens the console still reaches the script, as typing has not been
        // taken over yet.
        app.keyEvent(0, 96, 0, true, false);
        EXPECT_TRUE(app.getConsole().isOpen());
        EXPECT_FALSE(ImeUtil::isOpen());
        EXPECT_EQ(callList(), "0 96 0 true");
        app.keyEvent(0, 96, 0, true, false);
        EXPECT_TRUE(app.getConsole().isInputEnabled());
        EXPECT_TRUE(ImeUtil::isOpen());
        EXPECT_TRUE(ImeUtil::isConsoleMode());
        EXPECT_EQ(ImeUtil::getMaxCharacters(), 255u);
        app.keyEvent('x', 'x', 0, true, false);
        // Covers two events, the second console key press and the x: neither reached the script.
        EXPECT_EQ(callList(), "");
        EXPECT_EQ(app.getConsole().getInputLine(), "x");
        // Suppressed events reach neither the switches nor the script.
        app.keyEvent(0, 96, 0, true, true);
        EXPECT_TRUE(app.getConsole().isInputEnabled());
        // This press ends the input state, closes the text entry along with the console and is
        // passed to the script again.
        app.keyEvent(0, 96, 0, true, false);
        EXPECT_FALSE(app.getConsole().isOpen());
        EXPECT_FALSE(ImeUtil::isOpen());
        EXPECT_FALSE(ImeUtil::isConsoleMode());
        EXPECT_EQ(callList(), "0 96 0 true");

        // F5 four times: categories 64, 2, 4, then off again.
        const uint32_t masks[] = {64, 2, 4, 0};
        for (uint32_t mask : masks) {
            app.keyEvent(0, EngineApplication::KeyF5, 0, true, false);
            EXPECT_EQ(renderer.getDebugRenderer().getCategoryMask(), mask);
            EXPECT_EQ(renderer.getRenderContext().debugDraw, mask != 0 ? 1 : 0);
        }
        // F2, F3 and F4 flip their switches; the limiter keeps its limit.
        engine.setFramerateLimit(false, 25.0f);
        // The starting state is read, not assumed, so the check below asks only whether the
        // display was flipped.
        const bool fps = app.isFpsShown();
        app.keyEvent(0, EngineApplication::KeyF2, 0, true, false);
        app.keyEvent(0, EngineApplication::KeyF3, 0, true, false);
        app.keyEvent(0, EngineApplication::KeyF4, 0, true, false);
        float limit = 0.0f;
        EXPECT_TRUE(engine.getFramerateLimit(limit));
        EXPECT_EQ(limit, 25.0f);
        EXPECT_NE(app.isFpsShown(), fps);
        EXPECT_EQ(renderer.getRenderContext().debugSwitch, 1);
        app.keyEvent(0, EngineApplication::KeyF3, 0, true, false);
        EXPECT_FALSE(engine.getFramerateLimit(limit));

        // F7 with the one default camera keeps it; with a second one it wraps.
        Camera* first = app.getDefaultCamera();
        ASSERT_NE(first, nullptr);
        app.keyEvent(0, EngineApplication::KeyF7, 0, true, false);
        EXPECT_EQ(renderer.getCamera(), first);
        // Becomes the last child of the root node, which puts it behind the default camera in the
        // order that F7 walks through.
        auto* second = new Camera("second", false, 1.0f, 0.1f, 100.0f, 1.0f);
        RawTransformGroup* root = renderer.getRootNode();
        root->insertChild(second, root->getNumChildren());
        const Camera* order[] = {second, first, second};
        for (const Camera* camera : order) {
            app.keyEvent(0, EngineApplication::KeyF7, 0, true, false);
            EXPECT_EQ(renderer.getCamera(), camera);
        }
        // After the third press the second camera is the current one. The renderer has to let go
        // of it before it is deleted, or it would keep a pointer to freed memory.
        renderer.setCamera(nullptr);
        delete second;

        // With the console closed the function keys reach the script too.
        EXPECT_EQ(callList().substr(0, 12), "0 286 0 true");
        // Touches reach "touchEvent" as (x, y, down, up, id).
        app.touchEvent(true, false, 3, 0.0f, 1.0f);
        app.touchEvent(false, true, 3, -1.0f, -1.0f);
        EXPECT_EQ(callList(), "touch 0.00 1.00 true false 3|touch -1.00 -1.00 false true 3");
        engine.setDevelopmentControls(false);
    });
}
} // namespace

#include "engine/render/OverlayRenderManager.h"
#include "platform/ios/HeadMountedDisplayManager.h"

#include "base/render/IDisplay.h"
#include "base/render/IRenderWindow.h"

namespace
{
// The draw step hands the frame's display to the overlays, so the display's composite program
// is loaded by the running program and the overlay target has the window's size.
TEST(EngineApplicationTest, TheFrameLoadsTheCompositeProgramOfItsDisplay)
{
    runAlone([] {
        GameFolders folders(Languages, LoggingScript);
        Created created({"braxen", "-server"});
        ASSERT_TRUE(created.app);
        created.app->startFrameTimer();
        EXPECT_TRUE(created.app->doFrame(33.0f));
        IRenderWindow* window = created.app->getRenderWindow();
        ASSERT_NE(window, nullptr);
        // Asks the manager for the display of this render device, so its output mode can be
        // compared with what the frame has loaded.
        IDisplay* display = HeadMountedDisplayManager::getInstance().getDisplay(
            EngineManager::getInstance().getRenderDevice(), EngineManager::getInstance().getDisplayAspectRatio());
        ASSERT_NE(display, nullptr);
        const uint32_t colorSpace = display->getOutputMode(0);
        // The mode is used as an index into the composite programs, so the range is asserted
        // first; a larger value must stop the test before the lookup.
        ASSERT_LT(colorSpace, OverlayRenderManager::NumColorSpaces);
        const OverlayRenderManager& overlays = OverlayRenderManager::getInstance();
        EXPECT_NE(overlays.getCompositeProgram(colorSpace).program, nullptr);
        // The expected side is computed by the same function from the window's size and the
        // interface scaling, so the check holds for whatever size the window was given.
        EXPECT_EQ(overlays.getOverlayWidth(), OverlayRenderManager::getOverlaySide(window->getWidth(), created.app->getUiResolutionScaling()));
        EXPECT_EQ(overlays.getOverlayHeight(), OverlayRenderManager::getOverlaySide(window->getHeight(), created.app->getUiResolutionScaling()));
        // The same window gives the same display on the next frame.
        EXPECT_TRUE(created.app->doFrame(33.0f));
        // Asked with an aspect ratio of 1.0, the manager still returns the same object, so the
        // pointer obtained after the first frame remains the current one.
        EXPECT_EQ(HeadMountedDisplayManager::getInstance().getDisplay(EngineManager::getInstance().getRenderDevice(),
                                                                      1.0f),
                  display);
    });
}
} // namespace
