#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/os/SystemUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/xml/DomXMLFile.h"
#include "engine/app/DataIntegrityCheck.h"
#include "engine/app/EngineInitParams.h"
#include "engine/app/EngineManager.h"
#include "engine/material/ICustomVariationRegistry.h"
#include "engine/material/MaterialManager.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureFont.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"
#include "platform/ios/IOSAchievements.h"
#include "platform/ios/IOSInAppPurchase.h"
#include "platform/linux/uikit/UIScreen.h"
#include "tests/engine/app/RenderFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string sampleFont()
{
    return test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/font/defaultFont.font");
}

// The sample game's glyph file under the engine's font base path; the texture is a stand-in.
void writeSampleFont(test::ServedFolder& folder)
{
    std::filesystem::create_directories(folder.file("shared/font"));
    folder.write("shared/font/defaultFont.font", sampleFont());
    folder.write("shared/font/defaultFont.png", "png");
}

std::string pythonUserIdentifier(uint64_t digest, const char* salt)
{
    char script[512];
    std::snprintf(script, sizeof(script),
                  "import hashlib,base64,struct;"
                  "print(base64.b64encode(hashlib.pbkdf2_hmac('sha256',b'bx'+struct.pack('<Q',%llu),b'%s',100,32))"
                  ".decode(),end='')",
                  static_cast<unsigned long long>(digest), salt);
    return test::runCommand(test::python() + " -c \"" + script + "\"");
}
// The engine through its render-dependent stage, restarting (so without the banner).
bool initRenderDependent(EngineManager& engine, ListenedRenderWindow& window, float uiFactor, float factor3d)
{
    EngineInitParams params;
    params.restart = true;
    return engine.init(params) && engine.initRenderDependent(&window, uiFactor, factor3d);
}
} // namespace

TEST(EngineManagerTest, TheBannerIsPrintedUnlessRestarting)
{
    const struct
    {
        bool restart;
        size_t lines;
    } cases[] = {{false, 12}, {true, 3}};
    for (const auto& c : cases) {
        test::LogCapture log;
        EngineManager engine;
        EngineInitParams params;
        params.appName = "Sample Farm";
        params.restart = c.restart;
        ASSERT_TRUE(engine.init(params));
        EXPECT_EQ(engine.getAppName(), "Sample Farm");
        EXPECT_EQ(engine.getFontBasePath(), "shared/font/defaultFont");
        ASSERT_EQ(log.infos.size(), c.lines);
        // The physics prints its banner last, restarting or not.
        EXPECT_EQ(log.infos[c.lines - 3], "Physics System\n");
        if (c.restart)
            continue;
        EXPECT_EQ(log.infos[0], "BRAXEN Engine Runtime 8.0.0 (28025) ");
        EXPECT_EQ(log.infos[1], "(Build Date: Jul 11 2022)\n");
        EXPECT_EQ(log.infos[4], "Application: Sample Farm\n");
        EXPECT_EQ(log.infos[5], "Main System\n");
        std::string cpu, os;
        SystemUtil::getProcessorDescription(cpu);
        SystemUtil::getOSName(os);
        EXPECT_EQ(log.infos[6], "  CPU: " + cpu + "\n");
        EXPECT_EQ(log.infos[7], "  Memory: " + std::to_string(SystemUtil::getTotalMemory() >> 20) + " MB\n");
        EXPECT_EQ(log.infos[8], "  OS: " + os + "\n");
    }
}

TEST(EngineManagerTest, TheMaterialShaderManagerTakesTheCustomShaderVariations)
{
    MaterialManager& materials = MaterialManager::getInstance();
    ICustomVariationRegistry* before = materials.getCustomVariationRegistry();
    {
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        ASSERT_TRUE(engine.init(params));
        EXPECT_EQ(materials.getCustomVariationRegistry(), &MaterialShaderManager::getInstance());
    }
    EXPECT_EQ(materials.getCustomVariationRegistry(), nullptr);
    materials.setCustomVariationRegistry(before);
}

TEST(EngineManagerTest, AnArchiveLoaderIsAddedOnlyWithAProgramDirectory)
{
    test::TempDir program;
    FileManager& files = FileManager::getInstance();
    const uint32_t before = files.getNumLoaders();
    {
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        params.userDirectory = "/tmp/profile/";
        engine.init(params);
        EXPECT_EQ(files.getNumLoaders(), before);
        EXPECT_EQ(engine.getProfilePath(), "/tmp/profile/");
    }
    EngineManager engine;
    EngineInitParams params;
    params.restart = true;
    const std::string directory = program.path() + "/";
    params.programDirectory = directory.c_str();
    engine.init(params);
    EXPECT_EQ(files.getNumLoaders(), before + 1);
    ASSERT_NE(engine.getArchiveLoader(), nullptr);
    files.removeLoader(engine.getArchiveLoader());
    delete engine.getArchiveLoader();
    // The engine's four loaders are registered: texture, sample chunk, script, density map.
    const std::vector<int32_t>& order = ResourceManager::getInstance().getLoaderOrder();
    std::vector<int32_t> engineOrder;
    for (int32_t type : order)
        if (type >= ResourceTypeScript && type <= ResourceTypeSampleChunk)
            engineOrder.push_back(type);
    EXPECT_EQ(engineOrder, (std::vector<int32_t>{ResourceTypeTexture, ResourceTypeSampleChunk, ResourceTypeScript,
                                                 ResourceTypeDensityMap}));
    engine.shutdown();
}

TEST(EngineManagerTest, InitStartsTheScriptSystemAndPhysicsAndShutdownEndsThem)
{
    for (uint32_t flags : {0u, 1u, 3u}) {
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        params.scriptStartupFlags = flags;
        ASSERT_TRUE(engine.init(params));
        LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
        ASSERT_NE(scripts, nullptr);
        EXPECT_EQ(scripts->getOptions(), flags); // bit 0 debug, bit 1 profile
        EXPECT_TRUE(scripts->executeString("x = 1", 5, "probe", nullptr, 0));
        EXPECT_TRUE(Bt2PhysicsContextManager::getInstance().isInitialized());

        // Shutdown waits for a running step before the context goes.
        Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
        context->update(16.67f);
        EXPECT_TRUE(context->isSimulating());
        engine.shutdown();
        EXPECT_EQ(LuaScriptSystem::getInstance(), nullptr);
        EXPECT_FALSE(Bt2PhysicsContextManager::getInstance().isInitialized());
        Bt2ScenegraphPhysicsContext* fresh = PhysicsManager::getInstance().getContext();
        EXPECT_FALSE(fresh->isSimulating()); // the old context went, a new one is empty
        EXPECT_EQ(fresh->getNumAddedNodes(), 0u);
    }
}

TEST(EngineManagerTest, TerrainLoadDirectory)
{
    const struct
    {
        const char* directory;
        uint32_t flags;
        const char* expected; // null: getTerrainLoadDirectory gives null
    } cases[] = {
        {"data\\maps\\map01", 3, "data/maps/map01/"},
        {"data/maps/map01/", 7, "data/maps/map01/"},
        {"\\\\server\\share", 1, "\\\\server/share/"}, // a leading pair stays a network prefix
        {"", 5, "/"},
        {nullptr, 9, nullptr},
    };
    EngineManager engine;
    EXPECT_EQ(engine.getTerrainLoadDirectory(), nullptr);
    EXPECT_EQ(engine.getTerrainLoadFlags(), 511u);
    for (const auto& c : cases) {
        engine.setTerrainLoadDirectory(c.directory, c.flags);
        if (c.expected == nullptr)
            EXPECT_EQ(engine.getTerrainLoadDirectory(), nullptr);
        else
            EXPECT_STREQ(engine.getTerrainLoadDirectory(), c.expected) << c.directory;
        EXPECT_EQ(engine.getTerrainLoadFlags(), c.flags);
    }
}

TEST(EngineManagerTest, DisplayAspectRatio)
{
    const struct
    {
        bool hasWindow;
        uint32_t width, height;
        bool fullscreen;
        uint32_t desktopWidth, desktopHeight;
        float expected;
    } cases[] = {
        {false, 1920, 1080, false, 0, 0, 1.0f}, // no window
        {true, 0, 0, false, 0, 0, 1.0f},        // a 0 x 0 window
        {true, 1280, 0, false, 0, 0, 1.0f},
        {true, 1280, 720, false, 2560, 1080, 1280.0f / 720.0f},
        {true, 1280, 720, true, 2560, 1080, 2560.0f / 1080.0f}, // full screen: the desktop mode
        {true, 1280, 720, true, 0, 1080, 1280.0f / 720.0f},     // a desktop side of 0 is ignored
        {true, 0, 0, true, 1334, 750, 1334.0f / 750.0f},
    };
    test::ServedFolder folder;
    writeSampleFont(folder);
    for (const auto& c : cases) {
        test::LogCapture log;
        NamedRenderDevice device("Apple A12 GPU", c.desktopWidth, c.desktopHeight);
        ListenedRenderWindow window(c.width, c.height, c.fullscreen);
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        ASSERT_TRUE(engine.init(params));
        engine.loadHardwareScalability(nullptr, "game", &device);
        EXPECT_FLOAT_EQ(engine.getDisplayAspectRatio(), 1.0f); // no window yet
        if (c.hasWindow) {
            ASSERT_TRUE(engine.initRenderDependent(&window, 1.0f, 1.0f));
            // The font is drawn at the ratio the manager reports.
            EXPECT_FLOAT_EQ(engine.getTextureFont()->getAspectRatio(), c.expected);
        }
        EXPECT_FLOAT_EQ(engine.getDisplayAspectRatio(), c.expected) << c.width << "x" << c.height;
        engine.shutdown();
    }
}

TEST(EngineManagerTest, TheRenderDependentStageListensToTheWindowAndThePhysicsReports)
{
    test::ServedFolder folder;
    writeSampleFont(folder);
    test::LogCapture log;
    ListenedRenderWindow window(1280, 720);
    EngineManager engine;
    EngineInitParams params;
    params.restart = true;
    ASSERT_TRUE(engine.init(params));
    engine.requestQuit(true, "-restart");
    ASSERT_TRUE(engine.initRenderDependent(&window, 1.0f, 1.0f));
    ASSERT_EQ(window.listeners.size(), 1u);
    EXPECT_EQ(window.listeners[0], static_cast<IRenderWindowEventListener*>(&engine));
    window.listeners[0]->onFocusChanged(IRenderWindowEventListener::FocusLost);
    window.listeners[0]->onRenderWindowChanged();
    EXPECT_TRUE(engine.isRestartRequested()); // neither focus nor change events quit
    window.close();
    EXPECT_TRUE(engine.isQuitRequested());
    EXPECT_FALSE(engine.isRestartRequested());
    EXPECT_EQ(engine.getRestartArguments(), "");

    const Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
    EXPECT_EQ(context->getTriggerReports(), std::vector<ITriggerReport*>{&engine});
    EXPECT_EQ(context->getWakeUpReports(), std::vector<IWakeUpReport*>{&engine});
    EXPECT_EQ(context->getContactReports(), std::vector<IContactReport*>{&engine});
    EXPECT_EQ(context->getJointBreakReport(), &engine);
    engine.shutdown();
    // The context that held the manager is gone with shutdown.
    EXPECT_TRUE(PhysicsManager::getInstance().getContext()->getTriggerReports().empty());
}

// Each engine data file that fails (missing, empty, garbage) gives exactly one error line
// naming it; a file an image reader takes gives none. The font then has no texture, the
// renderer no environment map.
TEST(EngineManagerTest, EachFailingEngineDataFileGivesOneErrorLineNamingIt)
{
    enum class Content
    {
        Missing,
        Empty,
        Garbage,
        Image,
    };
    const struct
    {
        const char* file;
        Content content;
    } cases[] = {
        {"shared/font/defaultFont.png", Content::Missing}, {"shared/font/defaultFont.png", Content::Empty},
        {"shared/font/defaultFont.png", Content::Garbage}, {"shared/font/defaultFont.png", Content::Image},
        {"shared/default_env.dds", Content::Missing},      {"shared/default_env.dds", Content::Empty},
        {"shared/default_env.dds", Content::Garbage},      {"shared/default_env.dds", Content::Image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(static_cast<int>(c.content)));
        test::ServedFolder folder;
        std::filesystem::create_directories(folder.file("shared/font"));
        folder.write("shared/font/defaultFont.font", sampleFont());
        // The other file is sound, so that every error line is the tested file's.
        for (const char* sound : {"shared/font/defaultFont.png", "shared/default_env.dds"}) {
            if (std::string(sound) == c.file && c.content != Content::Image) {
                if (c.content == Content::Empty)
                    folder.write(sound, "");
                else if (c.content == Content::Garbage)
                    folder.write(sound, "garbage, not an image\n");
                continue;
            }
            const std::string format = std::string(sound).find(".dds") != std::string::npos ? "-define dds:compression=none " : "";
            const std::string command = "convert -size 8x4 xc:gray " + format + "'" + folder.file(sound) + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        test::LogCapture log;
        ListenedRenderWindow window(1280, 720);
        // The map's device texture is made on the device the application streams with.
        ResourceManager::setStreamDevicesSource([] {
            static NullRenderDevice device;
            ResourceManager::StreamDevices devices;
            devices.renderDevice = &device;
            return devices;
        });
        EngineManager engine;
        ASSERT_TRUE(initRenderDependent(engine, window, 1.0f, 1.0f));
        ResourceManager::setStreamDevicesSource(nullptr);
        size_t naming = 0;
        for (const std::string& error : log.errors) {
            EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
            naming += error.find(c.file) != std::string::npos ? 1 : 0;
        }
        const bool fails = c.content != Content::Image;
        EXPECT_EQ(naming, fails ? 1u : 0u);
        EXPECT_EQ(log.errors.size(), fails ? 1u : 0u);
        const bool font = std::string(c.file).find("Font") != std::string::npos;
        EXPECT_EQ(engine.getTextureFont()->hasTexture(), !(font && fails));
        if (!(font && fails)) {
            EXPECT_EQ(engine.getTextureFont()->getTextureWidth(), 8u);
            EXPECT_EQ(engine.getTextureFont()->getTextureHeight(), 4u);
        }
        EXPECT_EQ(engine.getSceneRenderer()->getDefaultEnvMap() != nullptr, font || !fails);
        engine.shutdown();
    }
}

TEST(EngineManagerTest, TheRenderDependentStageMakesTheRenderersTheRootAndTheEnvironmentMap)
{
    for (const bool withEnvMap : {false, true}) {
        test::ServedFolder folder;
        writeSampleFont(folder);
        if (withEnvMap) {
            const std::string command = "convert -size 4x4 xc:gray -define dds:compression=none '" +
                                        folder.file("shared/default_env.dds") + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        test::LogCapture log;
        ListenedRenderWindow window(1280, 720);
        // The map's device texture is made on the device the application streams with.
        ResourceManager::setStreamDevicesSource([] {
            static NullRenderDevice device;
            ResourceManager::StreamDevices devices;
            devices.renderDevice = &device;
            return devices;
        });
        EngineManager engine;
        ASSERT_TRUE(initRenderDependent(engine, window, 0.5f, 0.75f));
        ASSERT_NE(engine.getOverlayRenderer(), nullptr);
        SceneRenderer* renderer = engine.getSceneRenderer();
        ASSERT_NE(renderer, nullptr);
        EXPECT_FLOAT_EQ(renderer->getUiResolutionFactor(), 0.5f);
        EXPECT_FLOAT_EQ(renderer->getResolutionFactor3D(), 0.75f);
        EXPECT_EQ(renderer->getRenderContext().font, engine.getTextureFont());
        RawTransformGroup* root = renderer->getRootNode();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->getName(), "RootNode");
        EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), root);
        const uint32_t rootId = root->getId();
        // A child of the root goes with it at shutdown.
        auto* child = new TransformGroup("child");
        root->insertChild(child, 0);
        const uint32_t childId = child->getId();

        Texture* envMap = renderer->getDefaultEnvMap();
        if (withEnvMap) {
            ASSERT_NE(envMap, nullptr);
            EXPECT_EQ(envMap->getRefCount(), 1); // the manager gave its reference back
            EXPECT_EQ(envMap->getFlags() & (Texture::TRILINEAR | Texture::WRAP | Texture::SRGB), Texture::TRILINEAR);
            EXPECT_EQ(envMap->getMipLevelsToSkip(), 0u);
            EXPECT_NE(envMap->getTextureObject(), nullptr);
        } else {
            EXPECT_EQ(envMap, nullptr);
            EXPECT_FALSE(log.errors.empty()); // a missing map is reported
        }
        engine.shutdown();
        ResourceManager::setStreamDevicesSource(nullptr);
        EXPECT_EQ(engine.getSceneRenderer(), nullptr);
        EXPECT_EQ(engine.getOverlayRenderer(), nullptr);
        EXPECT_EQ(EntityManager::getInstance().findEntity(rootId), nullptr);
        EXPECT_EQ(EntityManager::getInstance().findEntity(childId), nullptr);
        EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);
    }
}

TEST(EngineManagerTest, ARootNodeDeletedBeforeShutdownIsNotDeletedAgain)
{
    test::ServedFolder folder;
    writeSampleFont(folder);
    test::LogCapture log;
    ListenedRenderWindow window(1280, 720);
    EngineManager engine;
    EngineInitParams params;
    params.restart = true;
    ASSERT_TRUE(engine.init(params));
    ASSERT_TRUE(engine.initRenderDependent(&window, 1.0f, 1.0f));
    delete engine.getSceneRenderer()->getRootNode();
    engine.shutdown(); // ASan reports a second delete
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);
}

TEST(EngineManagerTest, TheUserIdentifierMatchesPythonsPbkdf2AndStaysUntilTheUserChanges)
{
    const char* salt = EngineManager::getUserIdentifierSalt();
    ASSERT_EQ(std::string(salt).size(), 32u);
    for (uint64_t digest : {0ull, 1ull, 0x0123456789ABCDEFull, ~0ull}) {
        const std::string id = EngineManager::computeUserIdentifier(digest);
        EXPECT_EQ(id.size(), 44u);
        EXPECT_EQ(id.back(), '=');
        EXPECT_EQ(id, pythonUserIdentifier(digest, salt)) << digest;
    }
    EngineManager engine;
    const std::string first = engine.getUserIdentifier();
    EXPECT_EQ(first, pythonUserIdentifier(0, salt)); // without a data check the digest is 0
    engine.setDataIntegrityCheck(std::make_unique<DataIntegrityCheck>(""));
    EXPECT_EQ(engine.getUserIdentifier(), first);
    engine.onUserChanged();
    EXPECT_EQ(engine.getUserIdentifier(), first);
    engine.shutdown();
    EXPECT_EQ(engine.getDataIntegrityCheck(), nullptr);
}

TEST(EngineManagerTest, AchievementsAndPurchasesAreMadeOverTheProfileAndDeletedByShutdown)
{
    test::TempDir profile;
    EngineManager engine;
    EngineInitParams params;
    params.restart = true;
    params.appName = "Sample Farm";
    const std::string profilePath = profile.path() + "/";
    params.userDirectory = profilePath.c_str();
    engine.init(params);
    engine.createAchievements();
    engine.createInAppPurchase();
    ASSERT_NE(engine.getAchievements(), nullptr);
    ASSERT_NE(engine.getInAppPurchase(), nullptr);
    EXPECT_EQ(engine.getAchievements()->getCachePath(), profilePath + "achievements.dat");
    engine.setDataIntegrityCheck(std::make_unique<DataIntegrityCheck>(""));
    engine.shutdown();
    EXPECT_EQ(engine.getAchievements(), nullptr);
    EXPECT_EQ(engine.getInAppPurchase(), nullptr);
    EXPECT_EQ(engine.getDataIntegrityCheck(), nullptr);
}

TEST(EngineManagerTest, QuitRequestsAreKept)
{
    EngineManager engine;
    EXPECT_FALSE(engine.isQuitRequested());
    engine.requestQuit(true, "-autoStartSavegame 1");
    EXPECT_TRUE(engine.isQuitRequested());
    EXPECT_TRUE(engine.isRestartRequested());
    EXPECT_EQ(engine.getRestartArguments(), "-autoStartSavegame 1");
    engine.onRenderWindowClose();
    EXPECT_TRUE(engine.isQuitRequested());
    EXPECT_FALSE(engine.isRestartRequested());
    EXPECT_EQ(engine.getRestartArguments(), "");
    engine.onStopDebugging();
    EXPECT_TRUE(engine.isQuitRequested());

    float limit = -1.0f;
    EXPECT_FALSE(engine.getFramerateLimit(limit));
    EXPECT_EQ(limit, 0.0f);
    engine.setFramerateLimit(true, 30.0f);
    EXPECT_TRUE(engine.getFramerateLimit(limit));
    EXPECT_EQ(limit, 30.0f);
    EXPECT_TRUE(engine.getSimulateParticleSystems());
    EXPECT_FALSE(engine.getCreateInfoLayerTextures());
}

TEST(EngineManagerTest, ServerModeForcesTheLowClass)
{
    const struct
    {
        uint32_t request;
        int32_t expected;
    } cases[] = {{0, 0}, {4, 3}, {2, 2}};
    NamedRenderDevice device("Apple A13 GPU");
    for (const auto& c : cases) {
        DomXMLFile settings;
        const std::string xml = "<game><graphic><scalability><performanceClass>Very High</performanceClass>"
                                "</scalability></graphic></game>";
        ASSERT_TRUE(settings.loadFromMemory(xml.c_str(), xml.size(), "game.xml", true, false));
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        params.performanceClassRequest = c.request;
        engine.init(params);
        engine.loadHardwareScalability(&settings, "game", &device);
        EXPECT_EQ(engine.getRenderDevice(), &device);
        EXPECT_EQ(engine.getHardwareScalability().performanceClass, c.expected) << c.request;
        EXPECT_EQ(engine.getHardwareScalability().getAutoPerformanceClass(), 3); // from the device's name
        engine.shutdown();
    }
}

TEST(EngineManagerTest, TheRenderDependentStageLoadsTheEngineFont)
{
    const struct
    {
        bool png;
        bool font;
        uint32_t expectedGlyphs; // the German variant has one glyph, the base font 95
    } cases[] = {{true, true, 1}, {true, false, 95}, {false, true, 95}};
    const int32_t language = SystemUtil::getLanguage();
    SystemUtil::setLanguage(1); // "de"
    const std::string oneGlyph = std::string("\x00\x00\x80\x41\x00\x00\x00\x41\x01\x00\x00\x00", 12) +
                                 std::string("\x41\x00\x00\x00", 4) + std::string(24, '\0');
    for (const auto& c : cases) {
        test::ServedFolder folder;
        writeSampleFont(folder);
        if (c.png)
            folder.write("shared/font/defaultFont_de.png", "png");
        if (c.font)
            folder.write("shared/font/defaultFont_de.font", oneGlyph);
        test::LogCapture log;
        EngineManager engine;
        EngineInitParams params;
        params.restart = true;
        engine.init(params);
        log.clear(); // the physics banner
        ListenedRenderWindow window(1920, 1080);
        ASSERT_TRUE(engine.initRenderDependent(&window, 1.0f, 1.0f));
        ASSERT_NE(engine.getTextureFont(), nullptr);
        EXPECT_EQ(engine.getTextureFont()->getNumGlyphs(), c.expectedGlyphs);
        EXPECT_FLOAT_EQ(engine.getTextureFont()->getAspectRatio(), 1920.0f / 1080.0f);
        EXPECT_TRUE(engine.getFontImeCharacterFilter().accept('A'));
        EXPECT_EQ(engine.getFontImeCharacterFilter().accept('~'), c.expectedGlyphs == 95);
        // The renderer's thread pool starts with the renderer, before the profile is printed.
        ASSERT_GE(log.infos.size(), 2u);
        EXPECT_EQ(log.infos[0], "Started 1 threads for threadpool 'Render threadpool'\n");
        EXPECT_EQ(log.infos[1], "Hardware Profile\n");
        engine.shutdown();
        EXPECT_EQ(engine.getTextureFont(), nullptr);
        EXPECT_TRUE(engine.getFontImeCharacterFilter().accept('~')); // no font: everything
    }
    SystemUtil::setLanguage(language);
}

TEST(EngineManagerDeathTest, AFontWithoutGlyphsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::ServedFolder folder;
            EngineManager engine;
            EngineInitParams params;
            params.restart = true;
            params.fontBasePath = "shared/font/missing";
            engine.init(params);
            ListenedRenderWindow window(1280, 720);
            engine.initRenderDependent(&window, 1.0f, 1.0f);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(EngineManagerTest, TheEnginesManagerIsOneObject)
{
    EXPECT_EQ(&EngineManager::getInstance(), &EngineManager::getInstance());
}
