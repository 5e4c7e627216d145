/*
 * Runs the built-in console commands as typed lines against a started engine and compares what
 * comes back. Commands answer in two ways: with a reply in the console, read by reply, or with
 * info lines in the log, read by printed. Their effects are looked up where they land, such as the
 * two bools handed to addTo, the frame limiter, the post-processing settings or the physics
 * context. Several case tables run in order on one engine, so a row can depend on the rows above
 * it. The last test uses no fixture, since it needs an engine without a scene renderer.
 */
#include "engine/app/BuiltInConsoleCommands.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/resource/Resource.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/TransformGroup.h"
#include "tests/engine/app/RunningEngine.h"

#include "base/console/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class BuiltInConsoleCommandsTest : public test::RunningEngineTest
{
public:
    void SetUp() override
    {
        test::RunningEngineTest::SetUp();
        // The commands write to quit and showFps through these pointers, so both are members
        // beside the console rather than locals.
        BuiltInConsoleCommands::addTo(console, &quit, &showFps);
    }

    // The console's reply to the line, and the log lines the command printed.
    std::string reply(const std::string& line)
    {
        log.clear();
        // Marks where this command's lines start; the log is cleared for the same reason, so that
        // a test sees the output of one line.
        const size_t before = console.getLines().size();
        console.setInputLine(line);
        console.executeCommandLine();
        const std::vector<std::string> lines = console.getLines();
        std::string text;
        // The first new line is the echoed input.
        for (size_t i = before + 1; i < lines.size(); ++i)
            text += lines[i] + "\n";
        // Holds text that no line break has ended yet. If the reply ended in a break this is
        // empty, and the break added by the loop is dropped below, so a list of two lines comes
        // back with one break, between them.
        text += console.getCurrentLine();
        // The console ends the reply's last line itself.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    std::string printed(const std::string& line)
    {
        // Executes the line for its effect and discards the console's reply. An empty result
        // therefore means that the command logged no info, not that it failed.
        reply(line);
        std::string text;
        for (const std::string& info : log.infos)
            text += info;
        return text;
    }

    Console console;
    bool quit = false;
    bool showFps = false;
    test::LogCapture log;
};

// Every bit of the class mask, as no real entity has.
class EveryClassEntity : public Entity
{
public:
    EveryClassEntity() : Entity("every class", true)
    {
        // Ids 0 to 63 include the top bit of a 64-bit mask; the listing must still find a name for
        // such an entity and prints 'class=Entity'.
        for (uint32_t id = 0; id < 64; ++id)
            addClassId(id);
    }
};
} // namespace

TEST_F(BuiltInConsoleCommandsTest, AllCommandsAreThereAndASecondRegistrationIsRefused)
{
    const char* names[] = {"exit", "quit", "q", "listResources", "listEntities", "showFps", "enableFramerateLimit",
                           "framerateLimitFPS", "enablePostFx", "enableCloudFx", "setCloudBaseShapeScaling",
                           "setCloudErosionScaling", "setCloudScatteringCoeff", "setCloudPrecipitation",
                           "setCirrusCloudDensityScaling", "setCirrusCloudVelocity", "setVolumetricCloudVelocity",
                           "setCloudNoiseVelocity", "setWeatherTextureProperties", "setWeatherFrontProperties",
                           "setBloomThreshold", "setBloomMagnitude", "setDoFParams", "enableDoF",
                           "setDoFBlendWeights", "setDoFFarCoC", "setDoFNearCoC", "setSSAOintensity",
                           "setSSAOsamples", "setMieScaling", "setFogPlaneMieScaling", "setFogPlaneHeight",
                           "setAsymmetryFactor", "setMoonSizeScale", "setSunSizeScale", "setSunBrightnessScale"};
    // Stops the build when the number of commands changes without this table following.
    static_assert(sizeof(names) / sizeof(names[0]) == BuiltInConsoleCommands::NumCommands);
    for (const char* name : names)
        EXPECT_TRUE(console.hasCommand(name)) << name;
    // This command has its own registration, addParallelRenderingAndPhysics, and addTo leaves it
    // out.
    EXPECT_FALSE(console.hasCommand("parallelRenderingAndPhysics"));
    log.clear();
    BuiltInConsoleCommands::addTo(console, &quit, &showFps);
    // One warning for each of the 36 names that are already taken.
    EXPECT_EQ(log.warnings.size(), 36u);
    EXPECT_EQ(reply("exit"), "exit = true"); // the first registration still answers
}

TEST_F(BuiltInConsoleCommandsTest, BoolCommandsReplyWithTheirValue)
{
    struct Case
    {
        const char* line;
        const char* reply;
        bool quit;
        bool showFps;
    };
    // The rows run in order, and exit, quit and q share one bool that starts false. Without an
    // argument it is flipped, so 'exit' twice gives true, then false. With one, '1', 'TRUE' and
    // 'True' give true, while 'false' and 'no' give false. The reply uses the name that was typed.
    const Case cases[] = {
        {"exit", "exit = true", true, false},
        {"exit", "exit = false", false, false},
        {"quit 1", "quit = true", true, false},
        {"q false", "q = false", false, false},
        {"exit TRUE", "exit = true", true, false},
        {"exit false", "exit = false", false, false},
        {"showFps", "showFps = false", false, false}, // no toggle: only the reply
        {"showFps True", "showFps = true", false, true},
        {"showFps", "showFps = true", false, true},
        {"showFps no", "showFps = false", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply(c.line), c.reply) << c.line;
        EXPECT_EQ(quit, c.quit) << c.line;
        EXPECT_EQ(showFps, c.showFps) << c.line;
    }
}

TEST_F(BuiltInConsoleCommandsTest, TheFramerateLimiterKeepsTheOtherHalf)
{
    EngineManager& engine = EngineManager::getInstance();
    struct Case
    {
        const char* line;
        bool enabled;
        float limit;
    };
    // Enabled state and limit are stored together, so a command has to keep the half it does not
    // change. Limits below 1 are raised to 1: 0, -20 and the text 'x'. Of the values tried, only
    // lower-case 'true' switches the limiter on; 'TRUE' and '1' switch it off. In the last row it
    // stays off while the limit changes.
    const Case cases[] = {
        {"framerateLimitFPS 0", true, 1.0f},   {"framerateLimitFPS x", true, 1.0f},
        {"framerateLimitFPS 45.5", true, 45.5f}, {"framerateLimitFPS", true, 45.5f},
        {"enableFramerateLimit TRUE", false, 45.5f}, {"enableFramerateLimit true", true, 45.5f},
        {"enableFramerateLimit", true, 45.5f}, {"enableFramerateLimit 1", false, 45.5f},
        {"framerateLimitFPS -20", false, 1.0f},
    };
    // Starts from 30, so the 1 expected by the first row comes from the lower bound and not from a
    // value left in place.
    engine.setFramerateLimit(true, 30.0f);
    for (const Case& c : cases) {
        EXPECT_EQ(reply(c.line), "") << c.line;
        float limit = 0.0f;
        EXPECT_EQ(engine.getFramerateLimit(limit), c.enabled) << c.line;
        EXPECT_EQ(limit, c.limit) << c.line;
    }
}

// The plain parameter commands: shown with their text, set from their argument.
TEST_F(BuiltInConsoleCommandsTest, ParameterCommandsShowAndSetTheirField)
{
    struct Case
    {
        const char* command;
        // A pointer to member lets one loop read a different setting for each command.
        float PostFxSettings::*field;
        const char* shown; // of the value 2.5
        bool changes;
    };
    // 2.5 is exact in a float, so the comparisons need no tolerance. The texts are matched letter
    // for letter, spelling and number format included. The two DoF radius rows are the ones that
    // raise the changed flag.
    const Case cases[] = {
        {"setCloudBaseShapeScaling", &PostFxSettings::cloudBaseShapeScaling, "Cloud-Base Shape Scaling 2.500000\n",
         false},
        {"setCloudErosionScaling", &PostFxSettings::cloudErosionScaling, "Cloud erosion scaling 2.500000\n", false},
        {"setCloudScatteringCoeff", &PostFxSettings::cloudScatteringCoeff, "Cloud scattering coeff. 2.5000\n", false},
        {"setCloudPrecipitation", &PostFxSettings::cloudPrecipitation, "Cloud precipitation coeff. 1.0 [0 1]\n",
         false},
        {"setCirrusCloudDensityScaling", &PostFxSettings::cirrusDensityScaling,
         "Cirrus-Cloud density scaling factor 2.5\n", false},
        {"setCloudNoiseVelocity", &PostFxSettings::cloudNoiseVelocity, "Cloud Noise Velocity factor 2.5\n", false},
        {"setBloomThreshold", &PostFxSettings::bloomMaskThreshold, "2.500000\n", false},
        {"setBloomMagnitude", &PostFxSettings::bloomMagnitude, "2.500000\n", false},
        {"setDoFFarCoC", &PostFxSettings::dofFarCocRadius, "DoF far CoC Radius 2.500\n", true},
        {"setDoFNearCoC", &PostFxSettings::dofNearCocRadius, "DoF near CoC Radius 2.500\n", true},
        {"setSSAOintensity", &PostFxSettings::ssaoIntensity, "2.500000\n", false},
        {"setMieScaling", &PostFxSettings::atmosphereMieScale, "2.500000\n", false},
        {"setFogPlaneMieScaling", &PostFxSettings::fogPlaneMieScale, "2.500000\n", false},
        {"setFogPlaneHeight", &PostFxSettings::fogPlaneHeight, "2.500000\n", false},
        {"setAsymmetryFactor", &PostFxSettings::atmosphereCornetteAsymmetry, "2.500000\n", false},
        {"setMoonSizeScale", &PostFxSettings::moonSizeScale, "2.500000\n", false},
        {"setSunSizeScale", &PostFxSettings::sunSizeScale, "Sun size scale: 2.500000\n", false},
        {"setSunBrightnessScale", &PostFxSettings::sunBrightnessScale, "sun brighness scale; 2.500000\n", false},
    };
    for (const Case& c : cases) {
        const std::string command = c.command;
        // Cleared before setting and again before showing, so that the flag is checked for both
        // uses.
        renderer().postFxSettingsChanged = 0;
        EXPECT_EQ(printed(command + " 2.5"), "") << command;
        // Precipitation is clamped to 0..1.
        EXPECT_EQ(postFx().*c.field, c.field == &PostFxSettings::cloudPrecipitation ? 1.0f : 2.5f) << command;
        EXPECT_EQ(renderer().postFxSettingsChanged, c.changes ? 1 : 0) << command;
        renderer().postFxSettingsChanged = 0;
        EXPECT_EQ(printed(command), c.shown) << command;
        EXPECT_EQ(renderer().postFxSettingsChanged, c.changes ? 1 : 0) << command;
        // A text where the number belongs reads 0.
        printed(command + " abc");
        // The field held 2.5 or the clamped 1 until now, so the 0 was written by this command.
        EXPECT_EQ(postFx().*c.field, 0.0f) << command;
        EXPECT_EQ(reply(command + " 1"), "") << command; // no reply, only the log
    }
}

TEST_F(BuiltInConsoleCommandsTest, SwitchesCloudsAndDepthOfField)
{
    struct Case
    {
        const char* line;
        const char* printed;
    };
    // With its full set of arguments a command stores them; with too few it shows the stored
    // values, so 'setWeatherTextureProperties 1 2' prints three zeros. For the wind 3 4 the speed
    // is sqrt(9 + 16) = 5: setting prints the unit direction 0.60,0.80, while showing prints
    // 3.00,4.00, the direction times the speed. The wind 0 0 has no direction, and zeros must come
    // out rather than the result of a division by 0.
    const Case cases[] = {
        {"enablePostFx", "Post-Processing is enabled\n"},
        {"enablePostFx TRUE", ""}, // case-sensitive, unlike the bool commands
        {"enablePostFx", "Post-Processing is disabled\n"},
        {"enableCloudFx false", ""},
        {"enableCloudFx", "Cloud-Rendering is disabled\n"},
        {"enableCloudFx true", ""},
        {"setCloudPrecipitation 3", ""},
        {"setCloudPrecipitation", "Cloud precipitation coeff. 1.0 [0 1]\n"},
        {"setCloudPrecipitation -2", ""},
        {"setCloudPrecipitation", "Cloud precipitation coeff. 0.0 [0 1]\n"},
        {"setCirrusCloudVelocity 3 4", "Cirrus-Cloud velocity 3.0,4.0 with 5.00 m/s\n"},
        {"setCirrusCloudVelocity 7", "Cirrus-Cloud velocity 3.0,4.0 with 5.00 m/s\n"},
        {"setVolumetricCloudVelocity", "Wind-Direction 0.00,0.00 with 0.00 m/s\n"},
        {"setVolumetricCloudVelocity 3 4", "Set Wind-Direction 0.60,0.80 with 5.00 m/s\n"},
        {"setVolumetricCloudVelocity", "Wind-Direction 3.00,4.00 with 5.00 m/s\n"},
        {"setVolumetricCloudVelocity 0 0", "Set Wind-Direction 0.00,0.00 with 0.00 m/s\n"},
        {"setWeatherTextureProperties 1 2", "Weather Texture Properties 0.00, 0.00, 0.00\n"},
        {"setWeatherTextureProperties 1 2 3", ""},
        {"setWeatherTextureProperties", "Weather Texture Properties 1.00, 2.00, 3.00\n"},
        {"setWeatherFrontProperties 1 2 3 4", ""},
        {"setWeatherFrontProperties 9", "Weather-Front-Position 1.00,2.00, inner- radius 3.00, outer radius 4.00\n"},
        {"setDoFParams 1 2", "0.800, 1.000, 0.400, 1000.000, 1400.000\n"},
        {"setDoFParams 1 2 3 4 5", ""},
        {"setDoFParams", "1.000, 2.000, 3.000, 4.000, 5.000\n"},
        {"setDoFBlendWeights", "0.333, 0.333, 0.333\n"},
        {"setDoFBlendWeights 0.5 0.25 x", ""},
        {"setDoFBlendWeights", "0.500, 0.250, 0.000\n"},
        {"enableDoF", "DoF is false\n"},
        {"enableDoF true", ""},
        {"enableDoF", "DoF is true\n"},
        {"setSSAOsamples 7", ""},
        {"setSSAOsamples", "num samples7\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.line), c.printed) << c.line;
    // What the last write to each setting left behind: 'enablePostFx TRUE' switched
    // post-processing off, the precipitation of -2 was clamped to 0, and the wind 0 0 cleared the
    // direction as well as the speed.
    const PostFxSettings& s = postFx();
    EXPECT_EQ(renderer().postProcessingEnabled, 0);
    EXPECT_EQ(renderer().cloudRenderingEnabled, 1);
    EXPECT_EQ(s.cloudPrecipitation, 0.0f);
    EXPECT_EQ(s.volumetricCloudWindSpeed, 0.0f);
    EXPECT_EQ(s.volumetricCloudWindDirection[0], 0.0f);
    EXPECT_EQ(s.volumetricCloudWindDirection[1], 0.0f);
    EXPECT_EQ(s.weatherFrontOuterRadius, 4.0f);
    EXPECT_EQ(s.dofEndFarBlurDistance, 5.0f);
    // These two are kept in the profile's settings and not in PostFxSettings.
    EXPECT_TRUE(profile().settings.useDoF);
    EXPECT_EQ(profile().settings.ssaoQuality, 7u);
}

// Which commands raise the settings-changed flag, whether they show or set.
TEST_F(BuiltInConsoleCommandsTest, TheChangedFlag)
{
    struct Case
    {
        const char* line;
        bool changes;
    };
    // The depth-of-field commands raise the flag even when they merely show, as 'setDoFParams 1 2'
    // does with too few arguments to set. 'enablePostFx' raises it when it sets but not when it
    // shows. The bloom, precipitation, wind, SSAO and weather rows change a setting and leave the
    // flag down.
    const Case cases[] = {
        {"setDoFParams 1 2", true},    {"setDoFParams 1 2 3 4 5", true}, {"setDoFBlendWeights", true},
        {"enableDoF", true},           {"enableDoF false", true},        {"enablePostFx", false},
        {"enablePostFx true", true},   {"enableCloudFx true", true},     {"setBloomMagnitude 3", false},
        {"setCloudPrecipitation 1", false}, {"setVolumetricCloudVelocity 1 1", false},
        {"setSSAOsamples 2", false},   {"setWeatherFrontProperties 1 2 3 4", false},
    };
    for (const Case& c : cases) {
        // Reset for each row, or a flag raised by one would count for the next.
        renderer().postFxSettingsChanged = 0;
        printed(c.line);
        EXPECT_EQ(renderer().postFxSettingsChanged, c.changes ? 1 : 0) << c.line;
    }
}

namespace
{
// Loads at once and finishes its one stream step.
class ProbeResource : public Resource
{
public:
    ProbeResource(const char* name) : Resource(name, 99, nullptr) {}
    bool load() override
    {
        setLoaded(true);
        return true;
    }
    void unload() override { setLoaded(false); }
    // Uses none of the devices, which is why the test can pass null for all three.
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        setStreamingState(StateFinished);
        return true;
    }
};
} // namespace

TEST_F(BuiltInConsoleCommandsTest, ListResourcesNamesEachWithItsState)
{
    m_folder.write("probe.bin", "bytes");
    ResourceManager& resources = ResourceManager::getInstance();
    // One loaded and streamed to its end, one made and never loaded.
    auto* finished = new ProbeResource("probe.bin");
    ASSERT_TRUE(finished->load());
    ASSERT_TRUE(finished->stream(nullptr, nullptr, nullptr));
    auto* idle = new ProbeResource("idle.bin");
    for (Resource* resource : {static_cast<Resource*>(finished), static_cast<Resource*>(idle)}) {
        // The count in the listing comes from this reference; registering adds none, as '1 refs'
        // below shows.
        resource->addReference();
        resources.registerResource(resource, nullptr, true);
    }
    // reply drops the final line break. It is put back so that the last entry also matches a
    // search enclosed in breaks; the leading break ties the name to the start of its line.
    const std::string list = reply("listResources") + "\n";
    // A search with rfind from position 0 can match at the very start alone, so this checks that
    // the heading comes first.
    EXPECT_EQ(list.rfind("Resource List\n", 0), 0u) << list;
    EXPECT_NE(list.find("\nprobe.bin (loaded, active,  1 refs)\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\nidle.bin ( 1 refs)\n"), std::string::npos) << list;
    finished->addReference();
    EXPECT_NE((reply("listResources") + "\n").find("\nprobe.bin (loaded, active,  2 refs)\n"), std::string::npos);
    // Two releases for the two references held on this resource. After the last one it has left
    // the manager, so the next list must not name it.
    resources.releaseResource(finished);
    resources.releaseResource(finished);
    resources.releaseResource(idle);
    const std::string after = reply("listResources");
    EXPECT_EQ(after.find("probe.bin"), std::string::npos) << after;
    EXPECT_EQ(after.find("idle.bin"), std::string::npos) << after;
}

TEST_F(BuiltInConsoleCommandsTest, ListEntitiesFiltersByTheHighestClass)
{
    // Entities are listed from their construction on, without being linked into the scene, so
    // these three must stay alive while the listings run.
    Camera camera("probe camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    TransformGroup group("probe group");
    EveryClassEntity every;
    reply("listEntities Camera");
    // A copy, because the next command clears the log.
    const std::vector<std::string> cameras = log.infos;
    // Heading, probe camera and closing line make 3; the engine may have cameras of its own, so
    // this is a lower bound.
    ASSERT_GE(cameras.size(), 3u);
    EXPECT_EQ(cameras.front(), "Registered Entity List\n-----\n");
    EXPECT_EQ(cameras.back(), "-----\n");
    EXPECT_EQ(std::count(cameras.begin(), cameras.end(), "probe camera (class=Camera)\n"), 1);
    // Leaves out the heading and the closing line, which carry no class.
    for (size_t i = 1; i + 1 < cameras.size(); ++i)
        EXPECT_NE(cameras[i].find(" (class=Camera)\n"), std::string::npos) << cameras[i];

    const std::string all = printed("listEntities");
    for (const char* line : {"probe camera (class=Camera)\n", "probe group (class=Transform)\n",
                             "every class (class=Entity)\n", "RootNode (class=Transform)\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line;
    // The filter compares with the class name that is printed. The probe camera is in the entity
    // list too, but under the name Camera, so 'Entity' does not select it.
    EXPECT_EQ(printed("listEntities Entity"), "Registered Entity List\n-----\nevery class (class=Entity)\n-----\n");
    // Two arguments filter nothing; the comparison is case-sensitive.
    EXPECT_EQ(printed("listEntities Camera Transform"), all);
    EXPECT_EQ(printed("listEntities camera"), "Registered Entity List\n-----\n-----\n");
}

TEST_F(BuiltInConsoleCommandsTest, ParallelRenderingAndPhysicsBindsTheContextSwitch)
{
    BuiltInConsoleCommands::addParallelRenderingAndPhysics(console);
    Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
    // Without an argument the state is shown and not flipped, unlike exit: it is still false here,
    // and still true after '1' has set it. The context is asked as well, to see that the value
    // reached it and not just the reply.
    EXPECT_EQ(reply("parallelRenderingAndPhysics"), "parallelRenderingAndPhysics = false");
    EXPECT_EQ(reply("parallelRenderingAndPhysics 1"), "parallelRenderingAndPhysics = true");
    EXPECT_TRUE(context->isParallelRenderingAndPhysics());
    EXPECT_EQ(reply("parallelRenderingAndPhysics"), "parallelRenderingAndPhysics = true");
    EXPECT_EQ(reply("parallelRenderingAndPhysics off"), "parallelRenderingAndPhysics = false");
    EXPECT_FALSE(context->isParallelRenderingAndPhysics());
}

// Before the scene renderer exists the parameter commands do nothing.
TEST(BuiltInConsoleCommandsWithoutRendererTest, ParameterCommandsDoNothing)
{
    // Checks the precondition first: with a renderer present the commands would have settings to
    // work on, and the empty log expected below would no longer hold.
    ASSERT_EQ(EngineManager::getInstance().getSceneRenderer(), nullptr);
    Console console;
    bool quit = false, showFps = false;
    BuiltInConsoleCommands::addTo(console, &quit, &showFps);
    test::LogCapture log;
    // Setting and showing forms are both tried. The showing forms matter most, since with a
    // renderer they print a line, so an empty log proves that they stopped early.
    for (const char* line : {"enablePostFx", "enablePostFx true", "setDoFParams 1 2 3 4 5", "setBloomMagnitude",
                             "setVolumetricCloudVelocity 1 2", "setCirrusCloudVelocity 1 2", "enableDoF"}) {
        console.setInputLine(line);
        console.executeCommandLine();
    }
    EXPECT_TRUE(log.infos.empty());
}
