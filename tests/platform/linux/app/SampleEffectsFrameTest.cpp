// The sample farm drawn on the Metal device over the stand-in with every effect the profile
// can turn on, from the shipped shader archive and a new profile: across the frames of each
// configuration no program but a material shader compiles, no id the archive lacks is asked
// for, and the encoder log shows the effects' passes.
#include "platform/linux/app/LinuxAppDelegate.h"

#include "base/os/FileUtil.h"
#include "base/render/Display2D.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/render/IShaderProgramSource.h"
#include "base/shader/ShaderManager.h"
#include "engine/app/EngineManager.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"
#include "platform/ios/HeadMountedDisplayManager.h"
#include "platform/ios/IHeadMountedDisplay.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/EncoderPasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Material keys are binary; every other program id is a file name, with its variant.
bool isMaterialId(uint32_t length, const uint8_t* id)
{
    return length == MaterialShaderKey::ByteSize &&
           std::any_of(id, id + length, [](uint8_t c) { return c < 0x20 || c > 0x7e; });
}

// Hands every call to the shader manager and keeps the ids asked for, those the store did
// not hold and those compiled.
class AskingProgramSource : public IShaderProgramSource
{
public:
    explicit AskingProgramSource(ShaderManager& target) : m_target(target) {}

    bool hasCompiler() const override { return m_target.hasCompiler(); }
    bool compilesAtRunTime() const override { return m_target.compilesAtRunTime(); }
    bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                        const ConstantBufferLayout*& layouts) override
    {
        const bool found = m_target.getProgramById(idLength, id, program, numLayouts, layouts);
        if (!isMaterialId(idLength, id)) {
            const std::string name(reinterpret_cast<const char*>(id), idLength);
            asked.insert(name);
            if (!found)
                lacking.insert(name);
        }
        return found;
    }
    bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) override
    {
        return m_target.findNearestHash(idLength, id, out);
    }
    bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                       const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program, uint32_t& numLayouts,
                       const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes) override
    {
        if (isMaterialId(idLength, id))
            ++materialCompiles;
        else
            compiled.insert(std::string(reinterpret_cast<const char*>(id), idLength));
        return m_target.createProgram(idLength, id, sourceLength, source, sharedLayouts, program, numLayouts,
                                      layouts, requiredAttributes);
    }
    bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program) override
    {
        const uint32_t before = m_target.getNumProgramsBuilt();
        const bool loaded = m_target.loadProgram(fileName, layouts, program);
        if (fileName != nullptr) {
            asked.insert(fileName);
            if (m_target.getNumProgramsBuilt() != before) {
                lacking.insert(fileName);
                compiled.insert(fileName);
            }
        }
        return loaded;
    }
    const char* getPrologue() const override { return m_target.getPrologue(); }

    std::set<std::string> asked;
    std::set<std::string> lacking;
    std::set<std::string> compiled;
    uint32_t materialCompiles = 0;

private:
    ShaderManager& m_target;
};

// One view per output colour space over the render window: each plane's post-processing
// and composite load the programs of its colour space. Every view draws into the window.
class ColorSpaceDisplay : public DisplayMonitor
{
public:
    ColorSpaceDisplay(IRenderWindow& window, float aspectRatio) : DisplayMonitor(window, aspectRatio) {}
    uint32_t getViewCount() const override { return OverlayRenderManager::NumColorSpaces; }
    uint32_t getOutputMode(uint32_t view) const override { return view; }
};

// A headset a port would register, usable while switched on; its output is the display above.
class ColorSpaceHeadset : public IHeadMountedDisplay
{
public:
    void update() override {}
    bool hasError() const override { return !on; }
    const char* getName() const override { return "Colour space planes"; }
    IDisplay* getOutputDisplay(IRenderDevice* device) override
    {
        IRenderWindow* window = device != nullptr ? device->getRenderWindow() : nullptr;
        if (window == nullptr)
            return nullptr;
        if (m_display == nullptr)
            m_display =
                std::make_unique<ColorSpaceDisplay>(*window, EngineManager::getInstance().getDisplayAspectRatio());
        return m_display.get();
    }
    void deactivate() override { m_display.reset(); }
    void recenter() override {}
    bool getPose(float*, float*) override { return false; }

    bool on = false;

private:
    std::unique_ptr<ColorSpaceDisplay> m_display;
};

// The farm's sun, found under the scene root, scatters light as a game's sky sun does:
// clouds draw only where the frame has such a sun.
bool letTheSunScatter(Node* node)
{
    if (node == nullptr)
        return false;
    auto* light = dynamic_cast<LightSource*>(node);
    if (light != nullptr && light->getName() != nullptr && std::string(light->getName()) == "sun") {
        light->setLightFlags(light->getLightFlags() | LightSource::Scattering);
        return true;
    }
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        if (letTheSunScatter(node->getChild(i)))
            return true;
    return false;
}

// What a configuration changes in the profile, every field set: the effects the frame
// draws and the planes it draws them on.
struct Configuration
{
    const char* name;
    uint32_t ssao;
    bool dof;
    bool autoExposure;
    uint32_t clouds;
    uint32_t msaa;
    bool colorSpaces; // one plane per output colour space, else the window's own
};

void apply(const Configuration& c, ColorSpaceHeadset& headset)
{
    HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    profile.setSSAOQuality(c.ssao);
    profile.setUseDoF(c.dof);
    // No setter reaches it: every preset fixes the exposure.
    profile.settings.postFxSwitchA = !c.autoExposure;
    profile.setCloudQuality(c.clouds);
    profile.setMSAA(c.msaa);
    if (headset.on != c.colorSpaces) {
        headset.on = c.colorSpaces;
        HeadMountedDisplayManager::getInstance().update();
    }
}

using test::EncoderPass;
using test::renderPasses;
using test::startsWith;

std::string summary(const std::vector<EncoderPass>& passes)
{
    std::string text;
    for (const EncoderPass& p : passes) {
        text += std::to_string(p.width) + " x " + std::to_string(p.height) + ":";
        for (const std::string& a : p.attachments)
            text += " " + a;
        text += " " + std::to_string(p.indexCounts.size()) + " indexed, " + std::to_string(p.vertexCounts.size()) +
                " plain draws\n";
    }
    return text;
}

// The game ships no cloud, weather or moon textures; the clouds draw without them.
bool isMissingSkyTexture(const std::string& line)
{
    static const std::set<std::string> missing = {
        "Error: Can't load resource 'shared/baseCloudPacked.png'.\n",
        "Error: Can't load resource 'shared/cloudErosionPacked.png'.\n",
        "Error: Can't load resource 'shared/weatherSetup.png'.\n",
        "Error: Can't load resource 'shared/cloudHeightDensityWeight.png'.\n",
        "Error: Can't load resource 'shared/cirrusClouds.png'.\n",
        "Error: Can't load resource 'shared/moon_diffuse.png'.\n"};
    return missing.count(line) != 0;
}

// The last of a configuration's frames shows each effect the profile turned on, on every
// plane: W x H the plane, (hw, hh) its half.
void checkFrame(const Configuration& c, const std::vector<EncoderPass>& passes, const std::set<std::string>& asked)
{
    SCOPED_TRACE(std::string(c.name) + "\n" + summary(passes));
    const uint32_t planes = c.colorSpaces ? OverlayRenderManager::NumColorSpaces : 1;
    const bool msaa = c.msaa > 1;
    std::vector<const EncoderPass*> scenes;
    for (const EncoderPass& p : passes)
        if (p.hasAttachment("color0(load=2") && p.hasAttachment("depth(load=2"))
            scenes.push_back(&p);
    ASSERT_EQ(scenes.size(), planes);
    const uint32_t w = scenes[0]->width, h = scenes[0]->height, hw = w / 2, hh = h / 2;
    // The tractor's body (36 indices) and its four wheels (144 each, one instanced draw) among
    // the terrain's draws.
    for (const EncoderPass* scene : scenes) {
        EXPECT_EQ(scene->indexedInstances(36), 1u);
        EXPECT_EQ(scene->indexedInstances(144), 4u);
        EXPECT_GT(scene->indexCounts.size(), 2u);
        // Multisampled scene colour resolves into the texture post-processing reads.
        EXPECT_EQ(scene->hasAttachment("color0(load=2, store=2,"), msaa);
        EXPECT_EQ(scene->attachments[0].find("resolve=texture") != std::string::npos, msaa);
    }
    // The sun's shadow map: depth only, the tractor and its wheels cast.
    EXPECT_TRUE(std::any_of(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.attachments.size() == 1 && p.hasAttachment("depth(load=2") && p.indexedInstances(36) == 1 &&
               p.indexedInstances(144) == 4;
    }));

    auto fullScreen = [&](uint32_t width, uint32_t height, const char* attachment = "color0(") {
        return static_cast<uint32_t>(std::count_if(passes.begin(), passes.end(), [&](const EncoderPass& p) {
            return p.isFullScreen() && p.width == width && p.height == height && p.attachments.size() == 1 &&
                   p.hasAttachment(attachment);
        }));
    };
    const uint32_t ssao = c.ssao != 0 ? 1 : 0, dof = c.dof ? 1 : 0, clouds = c.clouds != 0 ? 1 : 0;
    const uint32_t exposure = c.autoExposure ? 1 : 0;
    // Per plane. Half size: the bloom mask and its blur; obscurance's downscaled depth, its
    // sampling and two blurs; the clouds' reprojected history.
    EXPECT_EQ(fullScreen(hw, hh), planes * (2 + 4 * ssao + clouds));
    // Quarter size: the bloom chain's first level down and up (three passes); the five
    // near-field depth-of-field passes; the clouds' sub-frame.
    EXPECT_EQ(fullScreen(hw / 2, hh / 2), planes * (3 + 5 * dof + clouds));
    // The bloom chain's smaller levels, down to a sixteenth of the half size.
    EXPECT_EQ(fullScreen(hw / 4, hh / 4), planes * 3);
    EXPECT_EQ(fullScreen(hw / 8, hh / 8), planes * 3);
    EXPECT_EQ(fullScreen(hw / 16, hh / 16), planes * 3);
    // Full size: obscurance's depth-aware upsampling and the depth of field's composite.
    EXPECT_EQ(fullScreen(w, h), planes * (ssao + dof));
    // The multisampled depth resolve.
    EXPECT_EQ(fullScreen(w, h, "depth("), msaa ? planes : 0);
    // 1024 x 1024: the luminance map and the clouds' weather; 1 x 1: the adapted luminance.
    EXPECT_EQ(fullScreen(1024, 1024), planes * (exposure + clouds));
    EXPECT_EQ(fullScreen(1, 1), planes * exposure);
    // Each plane's tone mapping into the window: the last passes.
    EXPECT_EQ(fullScreen(2532, 1170), planes);
    ASSERT_GE(passes.size(), planes);
    for (uint32_t i = 0; i < planes; ++i)
        EXPECT_TRUE(passes[passes.size() - 1 - i].isFullScreen()) << i;

    // What the frame's set-up asked for after the change: the cloud quality's programs and,
    // per colour space, its grading and tone mapping (auto exposure or fixed, with bloom).
    if (c.clouds != 0) {
        EXPECT_EQ(asked.count("postfx_atmosphere.cg:" + std::to_string(1u << c.clouds)), 1u);
        EXPECT_EQ(asked.count("postfx_atmosphere.cg:" + std::to_string(32u + (1u << c.clouds))), 1u);
    }
    for (uint32_t space = 0; space < planes; ++space) {
        const uint32_t colorSpace = c.colorSpaces ? space : 2;
        EXPECT_EQ(asked.count("postfx_lutgrading.cg:" + std::to_string(colorSpace)), 1u) << colorSpace;
        const uint32_t toneMap = colorSpace * 4 + 1 + (c.autoExposure ? 0 : 2);
        EXPECT_EQ(asked.count("postfx_tonemapping.cg:" + std::to_string(toneMap)), 1u) << colorSpace;
    }
}

// The farm in this process with a new profile whose game settings ask for Very High and
// the shipped archive; the sun scatters so that clouds can draw. Each configuration in turn
// for two frames, the second one's encoder log checked.
void runConfigurations(const std::vector<Configuration>& configurations)
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/";
    std::ofstream(home.path() + "/game.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<game><graphic>"
           "<scalability><performanceClass>Very High</performanceClass></scalability>"
           "</graphic></game>\n";
    std::filesystem::current_path(program);
    FileUtil::setResourceDirectory(program.c_str());
    FileUtil::setProfileDirectory((home.path() + "/").c_str());
    auto owned = std::make_unique<ColorSpaceHeadset>();
    ColorSpaceHeadset& headset = *owned;
    HeadMountedDisplayManager::getInstance().registerDisplay(std::move(owned));

    test::LogCapture log;
    const char* arguments[] = {"braxen"};
    LinuxAppDelegate delegate(1, arguments);
    // The encoder log is all these frames read: drawing them on the CPU would only add minutes.
    delegate.setStandInDraws(false);
    delegate.didFinishLaunching();
    ShaderManager& shaders = ShaderManager::getInstance();
    // Every program the start-up loaded came from the archive.
    EXPECT_EQ(shaders.getNumProgramsBuilt(), 0u);
    const HardwareScalability& profile = EngineManager::getInstance().getHardwareScalability();
    EXPECT_EQ(profile.performanceClass, 3);
    EXPECT_EQ(profile.settings.bloomQuality, 4u);
    EXPECT_TRUE(letTheSunScatter(CullingWorld::getInstance().getSceneRoot()));
    AskingProgramSource source(shaders);
    IShaderProgramSource::install(&source);
    delegate.didBecomeActiveAt(0);

    for (const Configuration& c : configurations) {
        apply(c, headset);
        source.asked.clear();
        std::vector<std::string> last;
        for (int i = 0; i < 2; ++i) {
            mtl::standin::waitUntilGpuIdle();
            mtl::standin::clearCallLog();
            delegate.runFrame(1000.0f / 60.0f);
            mtl::standin::waitUntilGpuIdle();
            last = mtl::standin::callLog();
        }
        checkFrame(c, renderPasses(last), source.asked);
    }
    // Only material shaders compiled, each into the profile's cache.
    EXPECT_TRUE(source.lacking.empty()) << *source.lacking.begin();
    EXPECT_TRUE(source.compiled.empty()) << *source.compiled.begin();
    EXPECT_GT(source.materialCompiles, 0u);
    EXPECT_EQ(shaders.getNumProgramsBuilt(), source.materialCompiles);
    IShaderProgramSource::install(&shaders);
    delegate.willTerminate();
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);

    // The device logs refused pipelines and failed command buffers as errors as well.
    for (const std::string& line : log.errors)
        EXPECT_TRUE(isMissingSkyTexture(line)) << line;
    for (const auto* lines : {&log.infos, &log.warnings})
        for (const std::string& line : *lines) {
            EXPECT_FALSE(startsWith(line, "Error")) << line;
            EXPECT_EQ(line.find("Missing shader"), std::string::npos) << line;
            // A program compiled from its file.
            EXPECT_FALSE(startsWith(line, "ShaderId ")) << line;
        }
}

// The child process's failures reach the parent only through its standard error.
class FailuresToStandardError : public ::testing::EmptyTestEventListener
{
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed())
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "",
                         result.line_number(), result.message());
    }
};

void runInChild(const std::vector<Configuration>& configurations)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStandardError);
    runConfigurations(configurations);
    std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

// In the window: the loaded Very High profile, then every effect on, then each cloud quality
// with multisampling and the exposure switched along.
TEST(SampleEffectsFrameTest, EveryEffectOnTheWindowDrawsFromTheShippedArchive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runInChild({
                {"Very High", 0, false, false, 0, 1, false},
                {"every effect, clouds 1", 1, true, true, 1, 4, false},
                {"clouds 2", 2, true, false, 2, 1, false},
                {"clouds 3", 1, true, true, 3, 4, false},
            });
        },
        ::testing::ExitedWithCode(0), "");
}

// One plane per output colour space, with auto and fixed exposure.
TEST(SampleEffectsFrameTest, EveryColourSpaceDrawsFromTheShippedArchive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runInChild({
                {"clouds 4", 1, true, true, 4, 1, false},
                {"colour spaces", 1, true, true, 1, 4, true},
                {"colour spaces, fixed exposure", 1, true, false, 2, 1, true},
                {"the window again", 1, true, true, 3, 4, false},
            });
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
