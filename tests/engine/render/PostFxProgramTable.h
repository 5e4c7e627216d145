/*
 * Lists one row per shader compile, pairing the source to build with the names its compiled result
 * may bind. One test joins a row into a single text with programSource, preprocesses it and emits
 * Metal. The Metal device test instead passes the row's parts to the ad-hoc loader. Both then
 * compare what was compiled with the row's names, using its layout number as an index into an
 * array of three binding layouts they build themselves. That array's order and the numbers used
 * here therefore have to agree.
 */
#pragma once

// Every load of the post-processing, cloud and composite programs: file, include, the
// definitions of that load, its binding layout and the textures and constant buffers the
// pass binds. Shared by the tests that compile the sample's programs.

#include "tests/support/TestSupport.h"

#include <set>
#include <string>
#include <vector>

namespace test
{
// The rows below fill this aggregate by position, so inserting or moving a field shifts the
// meaning of their values. The pointers refer to string literals, which outlive the rows.
struct ProgramLoad
{
    // Relative to the sample's shared shader folder.
    const char* file;
    // Null when the program needs no shared text in front of it.
    const char* include;
    // Whole lines, each closed by a newline, because the next piece of text is appended with no
    // separator.
    const char* defines;
    // 0 post-processing, 1 clouds, 2 composite.
    int layout;
    // Compared for equality: a texture the program stops reading fails the tests just as an
    // unlisted one does.
    std::set<std::string> textures;
    // An upper bound: an emitted buffer must be named here, but a name here may be missing from
    // the output.
    std::set<std::string> buffers;
};

// The definitions, the include and the file, as the ad-hoc loader joins them.
inline std::string programSource(const ProgramLoad& load)
{
    // ENGINE_SOURCE_DIR makes the path independent of the directory the test runs in.
    const std::string folder = std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/";
    // Definitions come first so that conditionals in both the include and the file see them.
    std::string text = load.defines;
    // The include precedes the file, which can then use its declarations without naming it.
    if (load.include != nullptr)
        text += readFile(folder + load.include);
    text += readFile(folder + load.file);
    return text;
}

// The Metal test numbers the rows by position and uses that as the variant, which keeps repeated
// loads of one file apart. A new row needs textures and buffers that its layout also names, or the
// compile test fails.
inline std::vector<ProgramLoad> postFxProgramLoads()
{
    // Shared by the bloom and tone mapping rows. A fixed exposure removes avgLuminanceTexture from
    // their textures but leaves this set as it is, which works because buffers are an upper bound.
    const std::set<std::string> exposure = {"ExposureCB", "DeviceParameters", "BloomParams"};
    return {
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
}
} // namespace test
