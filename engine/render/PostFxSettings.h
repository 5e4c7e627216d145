#pragma once

#include <cstdint>
#include <string>

// The colour-grading values the LUT is built from: saturation, contrast, gamma and gain for
// the global range, the shadows, the mid-tones and the highlights (x, y, z per channel, w a
// scale of all three), then the two luminance bounds of the ranges.
struct ColorGradingParams
{
    struct Vector4
    {
        float x = 1.0f, y = 1.0f, z = 1.0f, w = 1.0f;
    };
    struct Group
    {
        Vector4 saturation, contrast, gamma, gain;
    };

    Group global, shadows, midtones, highlights;
    float shadowsMax = 0.18f;
    float highlightsMin = 0.51f;
};

// The artistic and environmental tuning values of post-processing, atmosphere and clouds,
// written one field at a time by the console and the scripts. A setter that changes what
// the renderer derives from them also raises the scene renderer's settings-changed flag.
struct PostFxSettings
{
    // Exposure. A fixed exposure is the key value over the first limit.
    float minLuminance = 0.3f;
    float maxLuminance = 0.3f;
    float exposureTau = 2.1f;
    float exposureKeyValue = 0.3f;
    uint8_t resetAutoExposure = 0; // the next frame adapts at once

    float bloomMaskThreshold = 2.0f;
    float bloomMagnitude = 0.5f;

    float dofNearCocRadius = 0.8f;
    float dofEndNearBlurDistance = 1.0f;
    float dofFarCocRadius = 0.4f;
    float dofStartFarBlurDistance = 1000.0f;
    float dofEndFarBlurDistance = 1400.0f;
    float dofBlendWeights[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};

    ColorGradingParams colorGrading;

    // Clouds and weather.
    float weatherFrontPosition[2] = {0.0f, 0.0f};
    float weatherFrontInnerRadius = 0.0f;
    float weatherFrontOuterRadius = 0.0f;
    float weatherTextureValues[3] = {0.0f, 0.0f, 0.0f};
    // The first two cloud-state values are kept in 0..1 by their setter.
    float cloudTypeRangeFrom = 0.4f;
    float cloudTypeRangeTo = 0.7f;
    float cloudDirection[2] = {0.0f, 0.0f};
    float cloudStateValues[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float cloudBaseShapeScaling = 0.0001f;
    float cloudErosionScaling = 0.001f;
    float cloudScatteringCoeff = 0.1f;
    float cirrusCloudVelocity[2] = {0.0f, 0.0f};
    float volumetricCloudWindDirection[2] = {0.0f, 1.0f}; // unit length unless both are 0
    float cloudPrecipitation = 0.0f;                      // 0..1
    float volumetricCloudWindSpeed = 0.0f;
    float cloudNoiseVelocity = 10.0f;
    float cirrusDensityScaling = 0.05f;

    float ssaoIntensity = 0.55f;

    // Atmosphere, sun and moon.
    float atmosphereCornetteAsymmetry = 0.1f;
    float atmosphereMieScale = 1.0f;
    float fogPlaneMieScale = 1.0f;
    float fogPlaneHeight = 200.0f;
    float secondaryLightDirection[3] = {0.0f, 0.0f, 0.0f};
    float secondaryLightColor[3] = {0.0f, 0.0f, 0.0f};
    float moonSizeScale = 30.0f;
    float moonBrightnessScale = 1.0f;
    float sunBrightnessScale = 0.08f;
    float sunSizeScale = 6500.0f;
    float sunIsPrimary = 1.0f; // 0.0 while the moon is the primary light

    float sceneBrightness = 1.0f;
    float sceneMaxBrightnessNits = 100.0f;
    float overlayMaxBrightnessNits = 100.0f;

    // The two colour-grading files last asked for and their blend.
    std::string colorGradingNameA;
    std::string colorGradingNameB;
    float colorGradingBlend = 0.0f;

    void resetColorGrading() { colorGrading = ColorGradingParams(); }

    // The colour grading of two colour-grading files blended by the weight; true when the
    // settings changed. A missing or empty name resets the colour grading, which always
    // counts as a change. The files themselves are not read yet: a new pair of names or a
    // new weight is recorded and reported as a change.
    static bool loadColorGrading(PostFxSettings& settings, const char* nameA, const char* nameB, float blendWeight);
};
