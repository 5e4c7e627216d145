// Every post-processing, cloud and composite program in the sample's shader folder, with the
// definitions of each of its loads: preprocessed by cpp, taken through the shading-language
// compiler to Metal text, and its textures and constant buffers checked against the names
// its binding layout gives (the compiler drops what a program never reads).
#include "engine/render/PostFxLayouts.h"
#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
struct Load
{
    const char* file;
    const char* include;
    const char* defines;
    // 0 post-processing, 1 clouds, 2 composite.
    int layout;
    std::set<std::string> textures;
    std::set<std::string> buffers;
};

std::string sourceOf(const Load& load)
{
    const std::string folder = std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/";
    std::string text = load.defines;
    if (load.include != nullptr)
        text += test::readFile(folder + load.include);
    text += test::readFile(folder + load.file);
    return text;
}

std::string preprocess(const std::string& text)
{
    test::TempDir dir;
    test::writeFile(dir.file("in.cg"), text);
    int code = 0;
    const std::string out = test::runCommand("cpp -P -undef -nostdinc " + dir.file("in.cg") + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    return out;
}
} // namespace

TEST(PostFxProgramsTest, EveryLoadCompilesToMetalAndBindsItsRow)
{
    if (!test::haveTool("cpp"))
        GTEST_SKIP() << "cpp is not installed";
    const std::set<std::string> exposure = {"ExposureCB", "DeviceParameters", "BloomParams"};
    const Load loads[] = {
        {"copytexture.cg", nullptr, "", 0, {"sceneTexture"}, {}},
        {"copytexture.cg", nullptr, "#define UV_SCALING\n", 0, {"sceneTexture"}, {"UvScalingParams"}},
        {"postfx_luminancemap.cg", nullptr, "", 0, {"sceneTexture"}, {}},
        {"postfx_adaptluminance.cg", "postfx_shared.cg", "", 0, {"avgLuminanceTexture", "luminanceMapTexture"},
         {"ExposureCB"}},
        {"postfx_blur.cg", nullptr, "#define H_BLUR\n", 0, {"sceneTexture", "gaussWeights"}, {"BlurParams"}},
        {"postfx_blur.cg", nullptr, "#define V_BLUR\n", 0, {"sceneTexture", "gaussWeights"}, {"BlurParams"}},
        {"postfx_blur.cg", nullptr, "#define V_BLUR\n#define ADDITIVE_TEXTURE\n", 0,
         {"sceneTexture", "gaussWeights", "additiveTexture"}, {"BlurParams"}},
        {"postfx_bloom.cg", "postfx_shared.cg", "", 0, {"sceneTexture", "avgLuminanceTexture"}, exposure},
        {"postfx_bloom.cg", "postfx_shared.cg", "#define BX_FIXED_EXPOSURE\n", 0, {"sceneTexture"}, exposure},
        {"postfx_initnearcoc.cg", "depthfx_shared.cg", "", 0, {"sceneTexture", "resolvedSceneDepthTexture"},
         {"DofParams", "DepthFxParams"}},
        {"postfx_computenearcoc.cg", nullptr, "", 0, {"nearCoCinit", "nearCoCinitBlured"}, {}},
        {"postfx_smallblur.cg", nullptr, "", 0, {"nearCoC"}, {"DofParams"}},
        {"postfx_applydof.cg", "depthfx_shared.cg", "", 0,
         {"sceneTexture", "sceneDepthTexture", "smallBlurTexture", "nearCoCinitBlured"},
         {"DofParams", "DepthFxParams", "NumMSAASamplesParams"}},
        {"postfx_applydof.cg", "depthfx_shared.cg", "#define MSAA_DEPTH_BUFFER\n", 0,
         {"sceneTexture", "sceneDepthTexture", "smallBlurTexture", "nearCoCinitBlured"},
         {"DofParams", "DepthFxParams", "NumMSAASamplesParams"}},
        {"postfx_lutgrading.cg", "postfx_shared.cg", "#define COLORSPACE_SRGB\n", 0, {},
         {"LUTColorGradingParams", "FilmicCurveParams", "VolumeSliceIndex", "DeviceParameters"}},
        {"postfx_tonemapping.cg", "postfx_shared.cg", "#define COLORSPACE_LINEAR\n", 0,
         {"sceneTexture", "avgLuminanceTexture", "colorLUT", "overlayTexture"}, exposure},
        {"postfx_tonemapping.cg", "postfx_shared.cg",
         "#define USE_BLOOM\n#define BX_FIXED_EXPOSURE\n#define COLORSPACE_BT2020_PQ\n", 0,
         {"sceneTexture", "colorLUT", "overlayTexture", "bloomMaskTexture"}, exposure},
        {"postfx_depthresolve.cg", nullptr, "", 0, {"sceneDepthTexture"}, {"NumMSAASamplesParams"}},
        {"postfx_downscaledepth.cg", "depthfx_shared.cg", "", 0, {"sceneDepthTexture"}, {"DepthFxParams"}},
        {"postfx_sao.cg", "depthfx_shared.cg", "", 0, {"resolvedSceneDepthHalfTexture"},
         {"SaoParams", "DepthFxParams"}},
        {"postfx_saoblur.cg", "depthfx_shared.cg", "", 0, {"resolvedSceneDepthHalfTexture", "sceneTexture"},
         {"SaoBlurParams", "DepthFxParams"}},
        {"postfx_saoupsample.cg", "depthfx_shared.cg", "", 0,
         {"resolvedSceneDepthTexture", "resolvedSceneDepthHalfTexture", "sceneTexture"},
         {"DepthFxParams", "UvScalingParams"}},
        {"postfx_precomputeatmdensity.cg", "depthfx_shared.cg", "", 1, {}, {}},
        {"postfx_atmospherereprojection.cg", nullptr, "", 1,
         {"subFrame", "prevFrame"}, {"CloudReprojectionParams"}},
        {"postfx_computeweathersetup.cg", nullptr, "", 1, {"weatherSetupTexture"}, {"WeatherSetup"}},
        {"postfx_atmosphere.cg", nullptr, "#define CLOUD_QUALITY 2\n", 1,
         {"resolvedSceneDepthHalfTexture", "atmParticleDensityTexture", "moonTexture", "cirrusCloudsTexture",
          "cloudBaseTexture", "weatherSetupTexture", "cloudHeightDensityWeightTexture", "cloudErosionTexture"},
         {"CloudParams", "ParticipatingMediaParams"}},
        {"postfx_atmosphere.cg", nullptr, "#define CLOUD_QUALITY 4\n#define SECONDARY_SCATTERING_DIRECTION\n", 1,
         {"resolvedSceneDepthHalfTexture", "atmParticleDensityTexture", "moonTexture", "cirrusCloudsTexture",
          "cloudBaseTexture", "weatherSetupTexture", "cloudHeightDensityWeightTexture", "cloudErosionTexture"},
         {"CloudParams", "ParticipatingMediaParams"}},
        {"compositeToDevice.cg", "postfx_shared.cg", "#define COLORSPACE_BT2020_PQ\n", 2,
         {"sceneTexture", "overlayTexture"}, {"DeviceParameters"}},
        {"compositeToDevice.cg", "postfx_shared.cg", "#define COLORSPACE_REC709\n", 2,
         {"sceneTexture", "overlayTexture"}, {"DeviceParameters"}},
    };
    ShaderBindingLayout layouts[3];
    PostFxLayouts::buildPostFxLayout(layouts[0]);
    PostFxLayouts::buildAtmosphereLayout(layouts[1]);
    PostFxLayouts::buildCompositeLayout(layouts[2]);
    for (const Load& load : loads) {
        const std::string what = std::string(load.file) + " " + load.defines;
        test::EmitHarness harness;
        const test::EmittedProgram out = harness.emit(preprocess(sourceOf(load)), SHADER_TARGET_METAL);
        ASSERT_TRUE(out.ok) << what << ": " << out.why;
        std::set<std::string> textures;
        for (const auto* resources : {&out.vertexResources, &out.fragmentResources})
            for (const ShaderResourceBinding& r : *resources)
                if (r.kind != SHADER_RESOURCE_UNIFORM && r.systemValue == nullptr)
                    textures.insert(r.name);
        std::set<std::string> buffers;
        for (const ConstantBufferLayout& layout : out.layouts)
            buffers.insert(layout.getName());
        EXPECT_EQ(textures, load.textures) << what;
        // The compiler drops buffers and members a program never reads.
        for (const std::string& name : buffers)
            EXPECT_EQ(load.buffers.count(name), 1u) << what << ": " << name;
        // Every name is one of its binding layout's, and every buffer has the layout's entries.
        const ShaderBindingLayout& layout = layouts[load.layout];
        for (const std::string& name : textures) {
            bool named = false;
            for (uint32_t i = 0; i < layout.textureCount; ++i)
                named = named || name == layout.textureNames[i];
            EXPECT_TRUE(named) << what << ": " << name;
        }
        for (const ConstantBufferLayout& emitted : out.layouts) {
            auto expected = layout.constantBufferLayouts.find(emitted.getName());
            ASSERT_NE(expected, layout.constantBufferLayouts.end()) << what << ": " << emitted.getName();
            for (uint32_t i = 0; i < emitted.getNumEntries(); ++i) {
                uint32_t index = 0;
                EXPECT_TRUE(expected->second.findEntry(emitted.getEntry(i).name, index))
                    << what << ": " << emitted.getName() << "." << emitted.getEntry(i).name;
            }
        }
    }
}
