// The post-processing renderer on the recording device: its targets per configuration, the
// programs it loads (and where a missing one stops it), and the frame chain.
#include "engine/render/PostFxRenderer.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/PostFxLayouts.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/ViewMatrices.h"
#include "base/math/Vector3.h"
#include "tests/engine/render/PostFxTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Keeps texture copies apart from the recorded command buffer, so a test can tell a plain depth
// copy from a resolve that is drawn.
class CopyCountingDevice : public test::RecordingRenderDevice
{
public:
    // Does not forward to the base class: the pair is noted and no contents move.
    void resolveTexture(ITextureObject* source, ITextureObject* destination) override
    {
        copies.emplace_back(source, destination);
    }
    // Grows for the life of the device; clearing the command buffer does not empty it.
    std::vector<std::pair<ITextureObject*, ITextureObject*>> copies;
};

// Programs and the two shared includes alike, since an include is read from the served folder too.
// A file the renderer newly loads has to be added here.
const char* const kFiles[] = {"copytexture.cg",           "postfx_luminancemap.cg",   "postfx_adaptluminance.cg",
                              "postfx_blur.cg",           "postfx_bloom.cg",          "postfx_initnearcoc.cg",
                              "postfx_computenearcoc.cg", "postfx_smallblur.cg",      "postfx_applydof.cg",
                              "postfx_lutgrading.cg",     "postfx_tonemapping.cg",    "postfx_depthresolve.cg",
                              "postfx_downscaledepth.cg", "postfx_sao.cg",            "postfx_saoblur.cg",
                              "postfx_saoupsample.cg",    "postfx_shared.cg",         "depthfx_shared.cg",
                              "postfx_precomputeatmdensity.cg", "postfx_atmospherereprojection.cg",
                              "postfx_computeweathersetup.cg",  "postfx_atmosphere.cg", "compositeToDevice.cg"};

// Every optional post-processing effect except clouds, whose quality keeps its default. Tests that
// count draws or targets depend on these exact values.
PostFxConfig everything()
{
    PostFxConfig config;
    // Three levels give three downscale draws and six blur draws in the full-frame test.
    config.bloomLevels = 3;
    config.bloomKernelRadius = 3;
    config.ssaoQuality = 2;
    config.depthOfField = true;
    // Turns on measured exposure, which adds the two luminance draws and selects bloom variant 0
    // rather than 1.
    config.fixedExposure = false;
    return config;
}

// Gives each test served shader files, a fake shader manager, a recording device and a view with a
// known projection. Tests build their own renderer, because the display and configuration differ
// between them.
class PostFxRendererTest : public ::testing::Test
{
protected:
    PostFxRendererTest()
    {
        std::filesystem::create_directories(folder.file("shared/shader"));
        // The same one-line text for every file, so a source made from an include and a file shows
        // that line twice.
        for (const char* file : kFiles)
            folder.write(std::string("shared/shader/") + file, "// stand-in\n");
        // The fake compiler reflects nothing from the stub text, so it is told to report the full
        // post-processing layout: each texture under its index in the layout, and below, each
        // constant buffer.
        ShaderBindingLayout layout;
        PostFxLayouts::buildPostFxLayout(layout);
        for (uint32_t i = 0; i < layout.textureCount; ++i)
            shaders.compiledTextures.push_back({layout.textureNames[i], -1, static_cast<int32_t>(i)});
        for (const auto& entry : layout.constantBufferLayouts)
            shaders.compiledLayouts.push_back(entry.second);
        // The near and far distances given here are read back from the depth constants in the last
        // test.
        view.setFromView(Matrix44(), projection(), nullptr, 0.1f, 1000.0f);
    }
    // The overlay manager is a singleton that outlives the fixture. Its resources are released in
    // the destructor body, while the device that one test gave it still exists; members are
    // destroyed after the body.
    ~PostFxRendererTest() override { OverlayRenderManager::getInstance().releaseResources(); }

    // A perspective matrix for row vectors, looking down negative z. A point at distance d gets
    // clip z = d - 0.2 and w = d, so depth is -1 at the near distance 0.1 and approaches 1 far
    // away. The x scale is half the y scale, so a mix-up of the axes shows in the derived
    // constants.
    static Matrix44 projection()
    {
        Matrix44 p;
        std::memset(p.m, 0, sizeof(p.m));
        p.m[0] = 0.5f;
        p.m[5] = 1.0f;
        p.m[10] = -1.0f;
        p.m[11] = -1.0f;
        p.m[14] = -0.2f;
        return p;
    }
    // Holds the formats and the name fixed, so tests vary just size, configuration and sample
    // count.
    bool setup(PostFxRenderer& renderer, uint32_t width, uint32_t height, const PostFxConfig& config,
               uint32_t samples = 1)
    {
        return renderer.setupRenderTargets(width, height, PF_FLOAT_RGBA64, false, PF_DEPTH24, samples,
                                           "Primary", config);
    }
    // The ids the post-processing list asked for: those after the cloud renderer's loads.
    static std::vector<std::string> listIds(const test::FakeShaderManager& manager)
    {
        // Lookups in the order they were made, with the cloud renderer's ids in front of the list
        // wanted here.
        const auto& ids = manager.lookedUp;
        // Searches from the back for the last cloud id. The reverse iterator's base() is the
        // element after the match, where the wanted list begins; with no match it is begin(), and
        // the whole record is returned.
        auto last = std::find(ids.rbegin(), ids.rend(), "postfx_computeweathersetup.cg:0");
        std::vector<std::string> list(last.base(), ids.end());
        // A compiled program is looked up again right after it is made.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // Merges neighbouring repeats alone, so an id asked for again later in the list still
        // shows up and fails the comparison.
        return list;
    }
    // Replays the recorded calls and counts the draws made while the given texture was the single
    // colour target. It covers everything since the command buffer was last cleared, so tests
    // clear it to look at one frame.
    uint32_t drawsInto(const ITextureObject* target) const
    {
        uint32_t draws = 0;
        // Carries the state between calls: a binding holds until the next target change, so
        // several draws after one bind are all counted, as with the slices of the lookup table.
        bool bound = false;
        for (const test::RecordedCall& c : device.commandBuffer.calls) {
            // Each new binding replaces the answer. Binding two colour targets, or depth alone,
            // does not count as drawing into the texture.
            if (c.kind == test::RecordedCall::RenderTargets)
                bound = c.targets.numColorTargets == 1 && c.targets.colorTargets[0].texture == target;
            else if (c.kind == test::RecordedCall::BackBufferTarget)
                bound = false;
            else if (c.kind == test::RecordedCall::Draw && bound)
                ++draws;
        }
        return draws;
    }
    // Reads one float from a recorded constant buffer. The index counts floats, not bytes: index
    // 33 is at byte 132.
    static float floatAt(IConstantBuffer* buffer, uint32_t index)
    {
        // A null buffer, or one of another type, gives null here and the function returns 0.
        auto* recorded = dynamic_cast<test::RecordedConstantBuffer*>(buffer);
        float value = 0.0f;
        // The whole float has to fit: index 3 needs 16 bytes. Out of range also reads as 0, so an
        // expected value of 0 would not prove that anything was written.
        if (recorded != nullptr && (index + 1) * 4 <= recorded->bytes.size())
            std::memcpy(&value, recorded->bytes.data() + index * 4, 4);
        return value;
    }

    test::ServedFolder folder;
    // The renderer is not handed this object, yet its program lookups arrive here; tests that need
    // another set of programs construct a further fake.
    test::FakeShaderManager shaders;
    CopyCountingDevice device;
    test::LogCapture log;
    ViewMatrices view;
    PostFxSettings settings;
};
} // namespace

// Compares the exact order of program ids, not just their presence, for three configurations. The
// number after the colon is the variant, which encodes the switches.
TEST_F(PostFxRendererTest, LoadListPerConfiguration)
{
    // One configuration, the surface it is set up for and the ids expected from it.
    struct Case
    {
        const char* what;
        PostFxConfig config;
        uint32_t samples;
        // Reported by the display's plane; it selects the grading variant directly and the tone
        // mapping variant in steps of four.
        uint32_t colorSpace;
        std::vector<std::string> ids;
    };
    PostFxConfig lowest; // the two lowest classes: fixed exposure, nothing else
    PostFxConfig msaaDof;
    msaaDof.depthOfField = true;
    // The tone mapping variant is colour space * 4, plus 2 for fixed exposure, plus 1 for bloom.
    // The first row gives 2 * 4 + 2 = 10, the second 0 + 1 = 1, the third 4 * 4 + 2 = 18. Four
    // samples also switch postfx_applydof.cg to variant 1 and add postfx_depthresolve.cg.
    const Case cases[] = {
        {"lowest", lowest, 1, 2,
         {"copytexture.cg:0", "copytexture.cg:1", "postfx_luminancemap.cg:0", "postfx_adaptluminance.cg:0",
          "postfx_blur.cg:0", "postfx_blur.cg:1", "postfx_lutgrading.cg:2", "postfx_tonemapping.cg:10",
          "postfx_downscaledepth.cg:0"}},
        {"everything", everything(), 1, 0,
         {"copytexture.cg:0", "copytexture.cg:1", "postfx_luminancemap.cg:0", "postfx_adaptluminance.cg:0",
          "postfx_blur.cg:0", "postfx_blur.cg:1", "postfx_bloom.cg:0", "postfx_blur.cg:2",
          "postfx_initnearcoc.cg:0", "postfx_computenearcoc.cg:0", "postfx_smallblur.cg:0",
          "postfx_applydof.cg:0", "postfx_lutgrading.cg:0", "postfx_tonemapping.cg:1",
          "postfx_downscaledepth.cg:0", "postfx_sao.cg:0", "postfx_saoblur.cg:0", "postfx_saoupsample.cg:0"}},
        {"multisampled depth of field", msaaDof, 4, 4,
         {"copytexture.cg:0", "copytexture.cg:1", "postfx_luminancemap.cg:0", "postfx_adaptluminance.cg:0",
          "postfx_blur.cg:0", "postfx_blur.cg:1", "postfx_initnearcoc.cg:0", "postfx_computenearcoc.cg:0",
          "postfx_smallblur.cg:0", "postfx_applydof.cg:1", "postfx_lutgrading.cg:4", "postfx_tonemapping.cg:18",
          "postfx_depthresolve.cg:0", "postfx_downscaledepth.cg:0"}},
    };
    for (const Case& c : cases) {
        // A new manager per case starts with an empty record, so lookups and compiled programs
        // from the previous case cannot hide or add ids.
        test::FakeShaderManager fresh;
        fresh.compiledTextures = shaders.compiledTextures;
        fresh.compiledLayouts = shaders.compiledLayouts;
        test::PlaneDisplay display({c.colorSpace});
        PostFxRenderer renderer(device, &display, 0);
        EXPECT_TRUE(setup(renderer, 640, 360, c.config, c.samples)) << c.what;
        EXPECT_EQ(listIds(fresh), c.ids) << c.what;
        EXPECT_TRUE(renderer.areShadersLoaded());
    }
}

// Checks the text handed to the compiler and the variant arithmetic together, since a variant
// number that disagreed with its definitions would label the wrong program.
TEST_F(PostFxRendererTest, DefinesFollowTheSwitches)
{
    // Colour space 3 has to come out as COLORSPACE_REC709 in the tone mapping source.
    test::PlaneDisplay display({3});
    PostFxRenderer renderer(device, &display, 0);
    PostFxConfig config;
    config.bloomLevels = 1;
    config.fixedExposure = true;
    ASSERT_TRUE(setup(renderer, 64, 64, config));
    // Looks through the programs the fixture's manager created and returns the source text of the
    // one with this id.
    const auto find = [&](const std::string& id) -> std::string {
        for (const auto& created : shaders.created)
            if (created.id == id)
                return created.source;
        return "";
    };
    // rfind with position 0 can match at the start alone, so this is a prefix test. The stub line
    // appears twice, once for the shared include and once for the file, and the definitions stand
    // before both.
    EXPECT_EQ(find("postfx_tonemapping.cg:15").rfind("#define USE_BLOOM\n#define BX_FIXED_EXPOSURE\n"
                                                     "#define COLORSPACE_REC709\n// stand-in\n// stand-in\n",
                                                     0),
              0u);
    EXPECT_EQ(find("postfx_bloom.cg:1").rfind("#define BX_FIXED_EXPOSURE\n", 0), 0u);
    EXPECT_EQ(find("copytexture.cg:1").rfind("#define UV_SCALING\n", 0), 0u);
    // 3 * 4 + 2 + 1 = 15. The next two lines separate the flags: fixed exposure alone adds 2, and
    // bloom alone adds 1 to 4 * 4.
    EXPECT_EQ(PostFxRenderer::getToneMapVariant(3, true, true), 15u);
    EXPECT_EQ(PostFxRenderer::getToneMapVariant(0, false, true), 2u);
    EXPECT_EQ(PostFxRenderer::getToneMapVariant(4, true, false), 17u);
}

// For each program in turn, makes it the first one that cannot be found and checks that setup
// fails with that program's message and that a later frame draws nothing.
TEST_F(PostFxRendererTest, EachMissingProgramStopsTheListWithItsMessage)
{
    // Loaded in this order with everything on and four samples.
    const std::pair<const char*, const char*> rows[] = {
        {"copytexture.cg:0", "Error: Cannot load copytexture.cg\n"},
        {"copytexture.cg:1", "Error: Cannot load copytexture.cg (scaled variation)\n"},
        {"postfx_luminancemap.cg:0", "Error: Cannot load postfx_luminancemap.cg\n"},
        {"postfx_adaptluminance.cg:0", "Error: Cannot load postfx_adaptluminance.cg\n"},
        {"postfx_blur.cg:0", "Error: Cannot load postfx_blur.cg, H_BLUR\n"},
        {"postfx_blur.cg:1", "Error: Cannot load postfx_blur.cg, V_BLUR\n"},
        {"postfx_bloom.cg:0", "Error: Cannot load postfx_bloom.cg\n"},
        {"postfx_blur.cg:2", "Error: Cannot load postfx_blur.cg, V_BLUR, ADDITIVE_TEXTURE\n"},
        {"postfx_initnearcoc.cg:0", "Error: Cannot load postfx_initcoc.cg\n"},
        {"postfx_computenearcoc.cg:0", "Error: Cannot load postfx_computenearcoc.cg\n"},
        {"postfx_smallblur.cg:0", "Error: Cannot load postfx_smallblur.cg\n"},
        {"postfx_applydof.cg:1", "Error: Cannot load postfx_applydof.cg, variation 1\n"},
        {"postfx_lutgrading.cg:0", "Error: Cannot load postfx_lutgrading.cg\n"},
        {"postfx_tonemapping.cg:1", "Error: Cannot load postfx_tonemapping.cg\n"},
        {"postfx_depthresolve.cg:0", "Error: Cannot load postfx_depthresolve.cg variant 0\n"},
        {"postfx_downscaledepth.cg:0", "Error: Cannot load postfx_downscaledepth.cg variant 0\n"},
        {"postfx_sao.cg:0", "Error: Cannot load postfx_sao.cg\n"},
        {"postfx_saoblur.cg:0", "Error: Cannot load postfx_saoblur.cg\n"},
        {"postfx_saoupsample.cg:0", "Error: Cannot load postfx_saoupsample.cg\n"},
    };
    const size_t count = sizeof(rows) / sizeof(rows[0]);
    // The row index is also the number of programs that are available. With failing = 3, both
    // copies and the luminance map are found and postfx_adaptluminance.cg is the first miss.
    for (size_t failing = 0; failing < count; ++failing) {
        test::FakeShaderManager served;
        // Without a compiler, a program exists just when it was added below; the served files
        // cannot fill the gap.
        served.compiler = false;
        // The cloud programs are looked up before the list under test, so they are provided to
        // keep the failure inside that list.
        for (const char* file : {"postfx_precomputeatmdensity.cg", "postfx_atmospherereprojection.cg",
                                 "postfx_computeweathersetup.cg"})
            test::serveProgram(served, file, 0, {}, {});
        for (size_t i = 0; i < failing; ++i)
            served.addProgram(rows[i].first, shaders.compiledTextures, shaders.compiledLayouts);
        test::PlaneDisplay display({0});
        PostFxRenderer renderer(device, &display, 0);
        // Drops the messages of the previous round, so the match below has to come from this one.
        log.clear();
        // Four samples are needed for the depth resolve row and for variant 1 of
        // postfx_applydof.cg to be reached.
        EXPECT_FALSE(setup(renderer, 64, 64, everything(), 4)) << rows[failing].first;
        EXPECT_FALSE(renderer.areShadersLoaded());
        EXPECT_TRUE(log.contains(rows[failing].second)) << rows[failing].first;
        // Setup may have recorded calls; the count below is meant for the frame alone.
        device.commandBuffer.clear();
        // The whole frame sequence runs on the renderer whose setup failed: it has to return
        // without drawing rather than use programs that were not loaded.
        renderer.beginFrame(true, true, false);
        renderer.render(view, settings, 16.0f);
        renderer.finishDeferred();
        EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 0u) << rows[failing].first;
    }
}

// Odd sizes show the rounding: the half-size targets round up and the depth of field targets round
// down.
TEST_F(PostFxRendererTest, TargetSizesAtAnOddSize)
{
    PostFxRenderer renderer(device, nullptr, 0);
    ASSERT_TRUE(setup(renderer, 1281, 721, everything()));
    ASSERT_NE(renderer.getHalfSceneColor(), nullptr);
    // (1281 + 1) / 2 = 641 and (721 + 1) / 2 = 361. Rounding down would give 640 and 360.
    EXPECT_EQ(renderer.getHalfSceneColor()->getWidth(), 641u);
    EXPECT_EQ(renderer.getHalfSceneColor()->getHeight(), 361u);
    EXPECT_EQ(renderer.getHalfDepthTexture()->getWidth(), 641u);
    // The downscale pass draws into it as its colour attachment.
    EXPECT_EQ(renderer.getHalfDepthTexture()->getPixelFormat(), uint32_t(PF_FLOAT_R32));
    // The obscurance is worked out at half size and upsampled, so its result has the full width
    // again.
    EXPECT_EQ(renderer.getSsaoResult()->getWidth(), 1281u);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(renderer.getDofTarget(i), nullptr);
        // 1281 / 4 = 320.25 and 721 / 4 = 180.25, both cut to the whole number.
        EXPECT_EQ(renderer.getDofTarget(i)->getWidth(), 320u);
        EXPECT_EQ(renderer.getDofTarget(i)->getHeight(), 180u);
    }
    // Full size over twice the half size: 2 * 641 = 1282. At an even size the ratio is exactly 1;
    // here it makes up for the extra column and row that rounding up added.
    EXPECT_FLOAT_EQ(floatAt(renderer.getBuffer(PostFxLayouts::CbUvScaling), 0), 1281.0f / 1282.0f);
    EXPECT_FLOAT_EQ(floatAt(renderer.getBuffer(PostFxLayouts::CbUvScaling), 1), 721.0f / 722.0f);
    EXPECT_TRUE(renderer.hasDepthTexture());
}

// Sets up twice at one size with a different number of bloom levels, and checks that the second
// call recreates bloom textures alone while the other targets stay the same objects.
TEST_F(PostFxRendererTest, BloomLevelsAndABloomOnlyChange)
{
    PostFxRenderer renderer(device, nullptr, 0);
    PostFxConfig config = everything();
    ASSERT_TRUE(setup(renderer, 1280, 720, config));
    // The first level is a quarter of the scene in each direction and each further level halves
    // that.
    const uint32_t sizes[3][2] = {{320, 180}, {160, 90}, {80, 45}};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(renderer.getBloomLevel(i), nullptr);
        EXPECT_EQ(renderer.getBloomLevel(i)->getWidth(), sizes[i][0]);
        EXPECT_EQ(renderer.getBloomLevel(i)->getHeight(), sizes[i][1]);
    }
    // An index past the last level gives null, which is also how the removed level is recognised
    // below.
    EXPECT_EQ(renderer.getBloomLevel(3), nullptr);
    // Kept to compare addresses after the second setup. The name check covers the case of a target
    // being recreated at the same address.
    ITextureObject* colorTarget = renderer.getColorTarget();
    ITextureObject* ssao = renderer.getSsaoResult();
    ITextureObject* dof = renderer.getDofTarget(0);

    // Texture names are appended as textures are created, so everything from this position on
    // belongs to the second setup.
    const size_t before = device.textureNames.size();
    const size_t loadsBefore = shaders.created.size();
    config.bloomLevels = 2;
    ASSERT_TRUE(setup(renderer, 1280, 720, config));
    // The textures that may be created again. The half-size scene colour is among them, so a bloom
    // change replaces it as well.
    const std::vector<std::string> bloomNames = {"ScreenSpaceProcessor gaussian texture", "bloomDownUpScale",
                                                 "bloomMask", "blur read", "blur write",
                                                 "Half-Res Scene Color Texture"};
    // Without this the loop below would pass when nothing was created.
    ASSERT_GT(device.textureNames.size(), before);
    for (size_t i = before; i < device.textureNames.size(); ++i)
        EXPECT_NE(std::find(bloomNames.begin(), bloomNames.end(), device.textureNames[i]), bloomNames.end())
            << device.textureNames[i];
    EXPECT_EQ(renderer.getColorTarget(), colorTarget);
    EXPECT_EQ(renderer.getSsaoResult(), ssao);
    EXPECT_EQ(renderer.getDofTarget(0), dof);
    EXPECT_EQ(renderer.getBloomLevel(2), nullptr);
    // The list is loaded again (the programs are found by id this time).
    EXPECT_EQ(shaders.created.size(), loadsBefore);
    EXPECT_TRUE(renderer.areShadersLoaded());
}

// Zero in either direction and more than the device's limit in either direction must fail before a
// colour target exists.
TEST_F(PostFxRendererTest, BadSizesGiveFalseAndBindNothing)
{
    PostFxRenderer renderer(device, nullptr, 0);
    // Lowered after the renderer was constructed, so the limit has to be read during setup. 2049
    // is the smallest size that exceeds it.
    device.maxTextureDimension = 2048;
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 720}, {1280, 0}, {4096, 720}, {1280, 2049}};
    for (const auto& [w, h] : sizes) {
        EXPECT_FALSE(setup(renderer, w, h, everything())) << w << " x " << h;
        EXPECT_EQ(renderer.getColorTarget(), nullptr);
    }
    // A frame after a failed setup is tolerated: it binds no targets and draws nothing.
    renderer.beginFrame(true, true, false);
    renderer.render(view, settings, 16.0f);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::RenderTargets), 0u);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 0u);
}

// Runs three frames: the first builds the table, the second reuses it, and the third is told that
// the settings changed and builds it again.
TEST_F(PostFxRendererTest, TheLutIsBuiltOnlyAfterASettingsChange)
{
    test::PlaneDisplay display({0});
    PostFxRenderer renderer(device, &display, 0);
    // The default configuration leaves out bloom and measured exposure, so a frame that reuses the
    // table comes down to a single draw.
    ASSERT_TRUE(setup(renderer, 640, 360, PostFxConfig()));
    // The second argument reports a settings change. It is false here and the table is still
    // built, because a new renderer starts out as changed.
    renderer.beginFrame(true, false, false);
    renderer.render(view, settings, 16.0f);
    ASSERT_NE(renderer.getColorLut(), nullptr);
    // One draw for each of the 32 slices of the volume texture.
    EXPECT_EQ(drawsInto(renderer.getColorLut()), 32u);
    // Each slice gets its index.
    const auto constants = device.commandBuffer.callsOf(test::RecordedCall::Constants);
    // 32 in the whole frame, so the slice draws account for all the pushed constants and the tone
    // mapping draw adds none.
    ASSERT_EQ(constants.size(), 32u);
    float last = 0.0f;
    // The index is sent as a float, and the last of slices 0 to 31 gets 31.
    std::memcpy(&last, constants[31]->bytes.data(), 4);
    EXPECT_EQ(last, 31.0f);
    EXPECT_EQ(display.ended, 1u);
    // Building the table clears the flag; otherwise the next frame would build it again.
    EXPECT_FALSE(renderer.isSettingsChanged());

    // The counts are totals since the last clear, so the 32 slice draws of the first frame have to
    // go.
    device.commandBuffer.clear();
    renderer.beginFrame(true, false, false);
    renderer.render(view, settings, 16.0f);
    EXPECT_EQ(drawsInto(renderer.getColorLut()), 0u);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 1u); // the tone mapping

    device.commandBuffer.clear();
    renderer.beginFrame(true, true, false);
    renderer.render(view, settings, 16.0f);
    EXPECT_EQ(drawsInto(renderer.getColorLut()), 32u);
}

// Checks the blend weight first on its own and then as it arrives in the exposure constants of a
// frame.
TEST_F(PostFxRendererTest, ExposureWeightFollowsTheFrameTime)
{
    settings.exposureTau = 2.0f;
    // The weight is 1 - exp(-seconds * tau): 100 ms is 0.1 s, times 2 is 0.2, and 1 - exp(-0.2) =
    // 0.181269.
    EXPECT_NEAR(PostFxRenderer::computeExposureWeight(settings, 100.0f), 0.181269f, 1e-6f);
    // A reset gives the full weight, so the new luminance replaces the old one in a single frame.
    settings.resetAutoExposure = 1;
    EXPECT_EQ(PostFxRenderer::computeExposureWeight(settings, 100.0f), 1.0f);
    // Put back because the same settings object is used for the rendered frame below.
    settings.resetAutoExposure = 0;

    test::PlaneDisplay display({0});
    PostFxRenderer renderer(device, &display, 0);
    PostFxConfig config;
    config.fixedExposure = false;
    ASSERT_TRUE(setup(renderer, 640, 360, config));
    settings.minLuminance = 0.1f;
    settings.maxLuminance = 0.9f;
    settings.exposureKeyValue = 0.25f;
    renderer.beginFrame(true, false, false);
    renderer.render(view, settings, 100.0f);
    IConstantBuffer* exposure = renderer.getBuffer(PostFxLayouts::CbExposure);
    // Order in the buffer: minimum luminance, maximum luminance, blend weight, key value.
    EXPECT_FLOAT_EQ(floatAt(exposure, 0), 0.1f);
    EXPECT_FLOAT_EQ(floatAt(exposure, 1), 0.9f);
    EXPECT_NEAR(floatAt(exposure, 2), 0.181269f, 1e-6f);
    EXPECT_FLOAT_EQ(floatAt(exposure, 3), 0.25f);
    // The history flips once per tone-mapped frame.
    EXPECT_EQ(renderer.getLuminanceIndex(), 1u);
}

// Turning post-processing off for a frame must leave the composite as the one program bound, even
// when every effect is configured.
TEST_F(PostFxRendererTest, WithPostProcessingOffTheSceneIsCompositedWithoutALut)
{
    test::PlaneDisplay display({0});
    // Prepares the overlay manager, whose composite program the frame is expected to use.
    ASSERT_TRUE(OverlayRenderManager::getInstance().beginOverlays(64, 64, device, &display));
    PostFxRenderer renderer(device, &display, 0);
    ASSERT_TRUE(setup(renderer, 640, 360, everything()));
    device.commandBuffer.clear();
    // The first argument switches post-processing off. The settings change in the second must
    // still not build a table.
    renderer.beginFrame(false, true, false);
    // Called with every depth effect configured; the single program counted below shows that it
    // runs none of them.
    renderer.processDepth(renderer.getDepthTarget(), view, settings);
    renderer.render(view, settings, 16.0f);
    EXPECT_EQ(renderer.getColorLut(), nullptr);
    const auto programs = device.commandBuffer.callsOf(test::RecordedCall::Program);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0]->object, OverlayRenderManager::getInstance().getCompositeProgram(0).program);
    EXPECT_EQ(display.ended, 1u);
}

// When the plane is composited, render leaves the back buffer alone so that more can be drawn onto
// the scene colour; finishDeferred then does the output and ends the plane.
TEST_F(PostFxRendererTest, ACompositedPlaneWaitsForFinishDeferred)
{
    test::PlaneDisplay display({0});
    display.composited[0] = true;
    PostFxRenderer renderer(device, &display, 0);
    ASSERT_TRUE(setup(renderer, 640, 360, PostFxConfig()));
    renderer.beginFrame(true, false, false);
    renderer.render(view, settings, 16.0f);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::BackBufferTarget), 0u);
    EXPECT_EQ(display.ended, 0u);
    // Succeeds while the plane is composited, between render and finishDeferred.
    EXPECT_TRUE(renderer.bindSceneColor());
    renderer.finishDeferred();
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::BackBufferTarget), 1u);
    EXPECT_EQ(display.ended, 1u);

    // Without compositing there is no deferred output: binding the scene colour reports false, and
    // finishDeferred does not end the plane a second time.
    display.composited[0] = false;
    EXPECT_FALSE(renderer.bindSceneColor());
    const uint32_t before = display.ended;
    renderer.finishDeferred();
    EXPECT_EQ(display.ended, before);
}

// With one sample the depth is transferred by a texture copy; with four it goes through a draw
// that writes the depth target.
TEST_F(PostFxRendererTest, DepthIsCopiedWithOneSampleAndResolvedWithMore)
{
    PostFxRenderer single(device, nullptr, 0);
    PostFxConfig config;
    // Asks for the separate depth texture without any effect that reads it, so no other depth pass
    // adds to the counts.
    config.extraDepthTexture = true;
    ASSERT_TRUE(setup(single, 640, 360, config, 1));
    // A depth texture the renderer does not own, which forces the copy into its own.
    test::RecordedTexture frameDepth(TextureObjectDesc(), std::make_shared<int32_t>(0));
    single.processDepth(&frameDepth, view, settings);
    ASSERT_EQ(device.copies.size(), 1u);
    EXPECT_EQ(device.copies[0].first, &frameDepth);
    EXPECT_EQ(device.copies[0].second, single.getDepthTexture());
    // The frame's own depth texture needs no copy.
    single.processDepth(single.getDepthTexture(), view, settings);
    EXPECT_EQ(device.copies.size(), 1u);

    PostFxRenderer multi(device, nullptr, 0);
    ASSERT_TRUE(setup(multi, 640, 360, config, 4));
    device.commandBuffer.clear();
    multi.processDepth(multi.getDepthTarget(), view, settings);
    // Still the one copy made by the first renderer: the multisampled path adds none.
    EXPECT_EQ(device.copies.size(), 1u);
    const auto binds = device.commandBuffer.callsOf(test::RecordedCall::RenderTargets);
    ASSERT_EQ(binds.size(), 1u);
    // The resolve writes through the depth attachment, not a colour target.
    EXPECT_EQ(binds[0]->targets.depthTexture, multi.getDepthTexture());
    // The default configuration has no obscurance, so the resolve is the whole of the depth work.
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 1u);
}

// Counts the draws of a full frame, so a pass that is skipped or run twice changes a total.
TEST_F(PostFxRendererTest, AFrameWithEveryEffectRunsEveryPass)
{
    test::PlaneDisplay display({0});
    PostFxRenderer renderer(device, &display, 0);
    ASSERT_TRUE(setup(renderer, 1280, 720, everything()));
    renderer.beginFrame(true, false, false);
    // Cleared after beginFrame, so the count covers the depth work alone.
    device.commandBuffer.clear();
    renderer.processDepth(renderer.getDepthTarget(), view, settings);
    // Downscale, obscurance, two blurs, upsample.
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 5u);
    // Of the five draws, the upsample is the one that writes the full-size result.
    EXPECT_EQ(drawsInto(renderer.getSsaoResult()), 1u);
    device.commandBuffer.clear();
    renderer.render(view, settings, 16.0f);
    // 32 LUT slices, 6 DoF, 1 half copy, 1 mask, 3 down, 6 up, 2 luminance, tone mapping.
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 32u + 6 + 1 + 1 + 3 + 6 + 2 + 1);
    // The smallest level is blurred without the additive input, the larger ones add the next.
    EXPECT_EQ(drawsInto(renderer.getBlurRead(2)), 1u);
    EXPECT_EQ(drawsInto(renderer.getBlurRead(0)), 1u);
}

// The scaled copy needs both post-processing and clouds to be on for the frame; with either one
// off it records nothing.
TEST_F(PostFxRendererTest, CloudsAreDrawnOverTheSceneOnlyWhileOn)
{
    // Added by hand together with the atmosphere variants below, so the cloud renderer finds its
    // programs by id.
    for (const char* file : {"postfx_precomputeatmdensity.cg", "postfx_atmospherereprojection.cg",
                             "postfx_computeweathersetup.cg"})
        shaders.addProgram(std::string(file) + ":0", shaders.compiledTextures, shaders.compiledLayouts);
    // The variants end up as decimal text in the id: 0x24 becomes postfx_atmosphere.cg:36.
    for (uint32_t variant : {4u, 0x24u})
        shaders.addProgram("postfx_atmosphere.cg:" + std::to_string(variant), {}, {});
    PostFxRenderer renderer(device, nullptr, 0);
    PostFxConfig config;
    config.cloudQuality = 2;
    ASSERT_TRUE(setup(renderer, 640, 360, config));
    // Null cloud textures are enough here, because the test looks at recorded calls and not at
    // pixels.
    ITextureObject* const none[6] = {};
    renderer.getAtmosphere().setCloudTextures(none);
    // A command buffer of its own keeps the copy's calls separate from those of the cloud passes
    // on the device.
    test::RecordingCommandBuffer target;

    // Post-processing off, clouds on: the copy has to be skipped.
    renderer.beginFrame(false, false, true);
    renderer.drawScaledCopy(target);
    EXPECT_TRUE(target.calls.empty());

    renderer.beginFrame(true, false, true);
    // Runs before the copy, which reads the history texture that this produces.
    renderer.renderClouds(Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), settings, view, 16.0f, 0);
    renderer.drawScaledCopy(target);
    ASSERT_EQ(target.countOf(test::RecordedCall::Draw), 1u);
    const auto textures = target.callsOf(test::RecordedCall::FragmentTexture);
    ASSERT_EQ(textures.size(), 2u);
    // The first texture is the current cloud history. Binding the previous one would show the
    // clouds a frame late.
    EXPECT_EQ(textures[0]->object, renderer.getAtmosphere().getCurrentHistory());
    EXPECT_EQ(target.countOf(test::RecordedCall::ConstantBuffer), 1u);

    target.clear();
    // Clouds off with post-processing on: the history from the earlier frame still exists but must
    // not be drawn.
    renderer.beginFrame(true, false, false);
    renderer.drawScaledCopy(target);
    EXPECT_TRUE(target.calls.empty());
}

// Needs no device, since the configuration is derived from the hardware settings alone.
TEST(PostFxRendererConfigTest, HardwareSettingsGiveTheSwitches)
{
    struct Case
    {
        int32_t performanceClass;
        uint32_t kernelRadius;
    };
    // The wider blur begins at class 2: classes 0 and 1 use radius 3, classes 2 and 3 use radius
    // 5.
    const Case cases[] = {{0, 3}, {1, 3}, {2, 5}, {3, 5}};
    for (const Case& c : cases) {
        HardwareScalability scalability;
        scalability.performanceClass = c.performanceClass;
        // The preset replaces the whole settings object, so the two qualities below have to be set
        // after it.
        scalability.settings = HardwareScalability::getPreset(c.performanceClass);
        scalability.settings.cloudQuality = 3;
        scalability.settings.bloomQuality = 2;
        const PostFxConfig on = PostFxRenderer::getConfig(scalability, true);
        EXPECT_EQ(on.bloomKernelRadius, c.kernelRadius) << c.performanceClass;
        EXPECT_EQ(on.bloomLevels, 2u);
        EXPECT_EQ(on.cloudQuality, 3u);
        // Taken from the preset, so the expected value follows the class instead of being fixed
        // here.
        EXPECT_EQ(on.fixedExposure, scalability.settings.postFxSwitchA);
        // The second argument allows clouds; without it their quality is forced to 0 although the
        // settings ask for 3.
        EXPECT_EQ(PostFxRenderer::getConfig(scalability, false).cloudQuality, 0u);
    }
}

// Checks the numbers the depth programs read: both matrices, the clip distances and the terms that
// turn a half-size pixel into a view position.
TEST_F(PostFxRendererTest, DepthConstantsAndObscuranceTermsOfTheView)
{
    PostFxRenderer renderer(device, nullptr, 0);
    PostFxConfig config;
    config.ssaoQuality = 3;
    ASSERT_TRUE(setup(renderer, 1280, 720, config));
    renderer.beginFrame(true, false, false);
    renderer.processDepth(renderer.getDepthTarget(), view, settings);

    IConstantBuffer* depthFx = renderer.getBuffer(PostFxLayouts::CbDepthFx);
    const Matrix44 p = projection();
    // The projection goes in column by column, after its inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(floatAt(depthFx, 16 + c * 4 + r), p.m[r * 4 + c]) << r << " " << c;
    EXPECT_FLOAT_EQ(floatAt(depthFx, 32), 0.1f);
    EXPECT_FLOAT_EQ(floatAt(depthFx, 33), 1000.0f);
    // The inverse times the projection is the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The inverse is stored by column as well, so its element in row r and column k is at
            // k * 4 + r. Reading it the other way round would multiply by the transpose.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += floatAt(depthFx, k * 4 + r) * p.m[k * 4 + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << " " << c;
        }
    // Applied as the depth programs do, mul(g_invProjection, clip), which the emitters write as
    // the point times the matrix, a depth value gives back the distance in front of the camera.
    for (float distance : {0.5f, 4.0f, 300.0f}) {
        // Projects a point straight ahead. At distance 4, clip z is 3.8 and w is 4, so the depth
        // value is 0.95.
        const float point[4] = {0.0f, 0.0f, -distance, 1.0f};
        float clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                clip[c] += point[r] * p.m[r * 4 + c];
        const float ndc[4] = {0.0f, 0.0f, clip[2] / clip[3], 1.0f};
        float viewPos[4] = {};
        // The swapped index reads the stored matrix back in the order that a row vector needs.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                viewPos[c] += ndc[r] * floatAt(depthFx, c * 4 + r);
        // The tolerance grows with the distance, because depth values crowd together near 1: at
        // 300 the depth is about 0.99933, and the error allowed is 0.03.
        EXPECT_NEAR(-viewPos[2] / viewPos[3], distance, distance * 1e-4f);
    }

    IConstantBuffer* sao = renderer.getBuffer(PostFxLayouts::CbSao);
    // Computed for the half size, 640 by 360. The scales are -2 / (640 * 0.5) = -0.00625 and -2 /
    // (360 * 1) = -0.0055556. The offsets are 1 / 0.5 = 2 and 1 / 1 = 1, each less half a pixel's
    // step: 2 - 0.003125 = 1.996875 and 1 - 0.0027778 = 0.9972222.
    const float info[4] = {-0.00625f, -0.0055556f, 1.996875f, 0.9972222f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(floatAt(sao, i), info[i], 1e-6f) << i;
    EXPECT_FLOAT_EQ(floatAt(sao, 4), 170.0f);
    EXPECT_FLOAT_EQ(floatAt(sao, 7), 3.0f);
    // Written even without multisampling, where the count is 1.
    EXPECT_FLOAT_EQ(floatAt(renderer.getBuffer(PostFxLayouts::CbNumMsaaSamples), 0), 1.0f);
}
