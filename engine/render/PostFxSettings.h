#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DomXMLFile;

// The colour-grading values the LUT is built from, exactly as the "LUTColorGradingParams"
// constant buffer holds them: saturation, contrast, gamma and gain for the global range, the
// shadows, the mid-tones and the highlights (x, y, z per channel, w a scale of all three),
// then the two luminance bounds of the ranges.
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
    static constexpr uint32_t NumFloats = 66;

    Group global, shadows, midtones, highlights;
    float shadowsMax = 0.18f;
    float highlightsMin = 0.51f;

    float* data() { return &global.saturation.x; }
    const float* data() const { return &global.saturation.x; }
};

static_assert(sizeof(ColorGradingParams) == 264, "ColorGradingParams is the constant buffer's 264 bytes");

// The artistic and environmental tuning values of post-processing, atmosphere and clouds,
// written one field at a time by the console and the scripts. A setter that changes what
// the renderer derives from them also raises the scene renderer's settings-changed flag.
// Fields the renderers do not read keep their places.
struct PostFxSettings
{
    PostFxSettings();
    ~PostFxSettings();

    // Exposure. A fixed exposure is the key value over the first limit.
    float minLuminance = 0.3f;
    float maxLuminance = 0.3f;
    float exposureTau = 2.1f; // adaptation weight per frame: 1 - exp(-seconds x tau)
    float exposureKeyValue = 0.3f;
    uint8_t resetAutoExposure = 0; // the next frame adapts at once

    float bloomMaskThreshold = 2.0f;
    float bloomMagnitude = 0.5f;
    float unusedBloomValue = 1.0f;

    float dofNearCocRadius = 0.8f;
    float dofEndNearBlurDistance = 1.0f;
    float dofFarCocRadius = 0.4f;
    float dofStartFarBlurDistance = 1000.0f;
    float dofEndFarBlurDistance = 1400.0f;
    float dofBlendWeights[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};

    ColorGradingParams colorGrading;

    // The filmic tone curve.
    float filmSlope = 0.88f;
    float filmToe = 0.55f;
    float filmShoulder = 0.26f;
    float filmBlackClip = 0.0f;
    float filmWhiteClip = 0.04f;

    // Clouds and weather.
    float weatherFrontPosition[2] = {0.0f, 0.0f};
    // Written by the global cloud state; the cloud renderer keeps its own sampling position.
    float cloudDirection[2] = {0.0f, 0.0f};
    float cloudTypeRangeFrom = 0.4f; // both kept in 0..1 by their setter
    float cloudTypeRangeTo = 0.7f;
    float weatherFrontInnerRadius = 0.0f;
    float weatherFrontOuterRadius = 0.0f;
    float globalCloudCoverage = 0.5f;
    // A copy of the coverage scaling; the cloud renderer uses its own constant of this value.
    float coverageScaling = 2.86769664e-05f;
    float cloudStateValues[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    float ssaoRadius = 0.7f;
    float ssaoIntensity = 0.55f;
    float unusedSsaoValue = 0.0f;

    // Atmosphere, sun and moon.
    float atmosphereCornetteAsymmetry = 0.1f;
    float atmosphereMieScale = 1.0f;
    float fogPlaneMieScale = 1.0f;
    float fogPlaneHeight = 200.0f;
    // Light colours are multiplied by pi times this before they enter the sky model.
    float extraterrestrialScale = 3.2f;
    float cloudBaseShapeScaling = 0.0001f;
    float cloudErosionScaling = 0.001f;
    float cloudAbsorptionCoeff = 0.1f;
    float cloudScatteringCoeff = 0.1f;
    float secondaryLightDirection[3] = {0.0f, 0.0f, 0.0f};
    float secondaryLightColor[3] = {0.0f, 0.0f, 0.0f}; // red above 0.01: a secondary light exists
    float cirrusCloudVelocity[2] = {0.0f, 0.0f};
    float volumetricCloudWindDirection[2] = {0.0f, 1.0f}; // unit length unless both are 0
    float moonSizeScale = 30.0f;
    float moonBrightnessScale = 1.0f;
    float sunBrightnessScale = 0.08f;
    float sunSizeScale = 6500.0f;
    float sunIsPrimary = 1.0f;       // 0.0 while the moon is the primary light
    float cloudPrecipitation = 0.0f; // 0..1
    float unusedCloudValue = 0.0f;
    float volumetricCloudWindSpeed = 0.0f;
    float cloudNoiseVelocity = 10.0f;
    float cirrusDensityScaling = 0.05f;

    float sceneBrightness = 1.0f; // multiplies the w of the global gain when the LUT is built
    float sceneMaxBrightnessNits = 100.0f;
    float overlayMaxBrightnessNits = 100.0f;

    // The two colour-grading files last asked for, their documents, the blend factor last
    // used and what each file holds. A copy of the settings shares the read documents.
    std::string colorGradingNameA;
    std::shared_ptr<DomXMLFile> colorGradingFileA;
    std::string colorGradingNameB;
    std::shared_ptr<DomXMLFile> colorGradingFileB;
    float colorGradingBlend = 0.0f;
    ColorGradingParams colorGradingA;
    ColorGradingParams colorGradingB;

    // The console's three weather texture values; no renderer reads them.
    float weatherTextureValues[3] = {0.0f, 0.0f, 0.0f};

    void resetColorGrading() { colorGrading = ColorGradingParams(); }

    // The colour grading of two colour-grading files blended by the factor (A weighted by
    // it); true when colorGrading changed. A missing or empty name resets the colour grading,
    // which always counts as a change. A file is loaded only when its name is new; one that
    // cannot be read is reported and leaves its slot's values in place.
    bool setColorGradingSettings(const char* fileA, const char* fileB, float factor);
    // All 66 values of a colour-grading document; missing attributes take their defaults.
    static void readColorGrading(const DomXMLFile& file, ColorGradingParams& out);
    // out = a x factor + b x (1 - factor), exact at the factors 0 and 1.
    static void blendColorGrading(ColorGradingParams& out, const ColorGradingParams& a, const ColorGradingParams& b,
                                  float factor);

    // The key value with the two limits a and b stops from it: maxLuminance = key / 2^a,
    // minLuminance = key / 2^b.
    void setExposureRange(float key, float a, float b);

private:
    static void loadInto(const char* name, std::shared_ptr<DomXMLFile>& file, ColorGradingParams& params);
};
