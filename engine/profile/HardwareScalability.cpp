/*
 * Picks one of four quality classes and keeps its row of settings for the engine. The class comes
 * from the caller, the settings file or the GPU name, and applyPerformanceClass copies the row and
 * then adjusts a few values. Later single changes measure the distance to each row again, so the
 * class is then a label for the nearest row. Call load before save, since load supplies the file
 * pointer, which the profile keeps but does not own.
 */
#include "engine/profile/HardwareScalability.h"

#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/render/NativeScreenSize.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/linux/uikit/UIScreen.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace
{
using Settings = HardwareScalability::Settings;

// Low, Medium, High, Very High; fields in the order of Settings.
const Settings Presets[HardwareScalability::NumPerformanceClasses] = {
    {1.0f, 1.0f, 0.75f, 0.75f, 0.75f, 0.75f, 1.0f, 1.5f, 0.5f, 0.0f, false, 2048, 4, 1, 0, 1, false, 0, 3, 0.0f, false,
     1, 32, 32, 0, 0, false, false, false, 0, true, false, false, 0.5f},
    {1.0f, 1.0f, 0.75f, 0.75f, 0.75f, 0.9f, 1.0f, 1.5f, 0.5f, 0.8f, false, 2048, 4, 1, 0, 1, false, 0, 3, 0.0f, true,
     1, 32, 32, 0, 0, false, false, false, 0, true, false, false, 0.5f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 0.5f, 1.0f, false, 2048, 4, 1, 0, 1, true, 0, 3, 0.0f, true,
     1, 32, 32, 0, 3, false, false, false, 0, true, false, false, 0.5f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.1f, 1.1f, 1.5f, 0.5f, 1.0f, false, 2048, 4, 1, 1, 1, true, 2, 3, 0.0f, true,
     1, 32, 32, 0, 4, false, false, false, 0, true, false, false, 0.5f},
};

// The position is the class number. save writes these texts and applyPerformanceClass reads them
// back, so after a renaming a settings file with the former name would fall to Medium through
// getPerformanceClassByName.
const char* const ClassNames[HardwareScalability::NumPerformanceClasses] = {"Low", "Medium", "High", "Very High"};
const char* const DiscreteSettingNames[HardwareScalability::NumDiscretePerformanceSettings] = {
    "1080p", "1080p+", "1440p", "2160p", "Handheld", "Docked"};

// Searched in order; the first text found anywhere in the GPU name gives the class.
const struct
{
    // Letters after the text do not hinder a match: "Apple A12X GPU" holds "Apple A12" and gives
    // class 2. An entry whose text is part of another must stand after it.
    const char* text;
    int32_t performanceClass;
} GpuClasses[] = {{"Apple A13", 3}, {"Apple A12", 2}, {"Apple A11", 2}, {"Apple A10", 1}, {"Apple A9", 1}};
constexpr int32_t UnknownGpuClass = 1;

// The settings that count in the distance to a preset, with their weights. The UI and 3D
// resolution factors and the two post-processing switches do not count.
const struct
{
    float Settings::*field;
    float weight;
} FloatWeights[] = {
    {&Settings::viewDistanceCoeff, 1.0f},           {&Settings::lodDistanceCoeff, 1.0f},
    {&Settings::terrainLODDistanceCoeff, 1.0f},     {&Settings::foliageViewDistanceCoeff, 1.0f},
    {&Settings::minFoliageGridDistanceCoeff, 1.0f}, {&Settings::volumeMeshTessellationCoeff, 1.0f},
    {&Settings::tyreTracksSegmentsCoeff, 1.0f},     {&Settings::shadowQuality, 1.0f},
    {&Settings::reflectionMapRatio, 1.0f},          {&Settings::ssaoResolutionScaling, 1.0f},
};
const struct
{
    // The weights bring fields of very different size to a like scale: a shadow map of 4096
    // against 2048 adds 1, a shader quality one step off adds 0.25. The lights per cluster are
    // left out here because getDistanceToPreset counts them in whole steps.
    uint32_t Settings::*field;
    float weight;
} UIntWeights[] = {
    {&Settings::shadowMapSize, 1.0f / 2048.0f},  {&Settings::shadowMapFilterSize, 1.0f / 8.0f},
    {&Settings::maxNumShadowLights, 0.25f},      {&Settings::shaderQuality, 0.25f},
    {&Settings::textureResolution, 1.0f},        {&Settings::filterAnisotropy, 1.0f / 16.0f},
    {&Settings::maxNumOfReflectionPlanes, 0.25f}, {&Settings::msaa, 1.0f / 16.0f},
    {&Settings::maxNumLights, 1.0f / 1024.0f},   {&Settings::ssaoQuality, 1.0f},
    {&Settings::bloomQuality, 1.0f},             {&Settings::cloudQuality, 1.0f},
};
bool Settings::*const BoolFields[] = {
    &Settings::hasShadowFocusBox, &Settings::filterTrilinear, &Settings::hasTerrainNormalMapping, &Settings::useDoF,
    &Settings::textureStreaming,  &Settings::envMapBlending,  &Settings::halfResolutionDoF,
};
constexpr uint32_t LightsPerClusterStep = 32;
constexpr float CustomThreshold = 0.0001f;
constexpr float LowClassPixelBudget = 1800000.0f;
constexpr float MinFoliageGridDistanceCoeff = 1.1f;

HardwareScalability* g_currentProfile = nullptr;

// Gives the size of the difference, without a sign. The unsigned subtraction wraps when b is
// larger, and the cast to int32_t turns that back into a small negative number: 1 and 3 give
// 4294967294, then -2, then 2. Without the cast the result would be about 4.29 billion.
float signedDifference(uint32_t a, uint32_t b)
{
    return std::fabs(static_cast<float>(static_cast<int32_t>(a - b)));
}

const char* enabledText(bool value)
{
    return value ? "Enabled" : "Disabled";
}
} // namespace

const Settings& HardwareScalability::getPreset(int32_t performanceClass)
{
    const bool valid = performanceClass >= 0 && performanceClass < NumPerformanceClasses;
    return Presets[valid ? performanceClass : UnknownGpuClass];
}

// Ignores case and answers 1, Medium, for null or an unknown text; applyPerformanceClass has to
// test for "auto" before it calls this.
int32_t HardwareScalability::getPerformanceClassByName(const char* name)
{
    for (int32_t i = 0; name != nullptr && i < NumPerformanceClasses; ++i)
        if (strcasecmp(name, ClassNames[i]) == 0)
            return i;
    return 1;
}

const char* HardwareScalability::getPerformanceClassName(int32_t performanceClass)
{
    return performanceClass >= 0 && performanceClass < NumPerformanceClasses ? ClassNames[performanceClass] : nullptr;
}

int32_t HardwareScalability::getPerformanceClassFromGpuName(const char* gpuDeviceName)
{
    if (gpuDeviceName == nullptr)
        return UnknownGpuClass;
    std::string name = gpuDeviceName;
    // The table texts hold single spaces, so a doubled space in the device name would prevent a
    // match.
    StringUtil::replaceAll(name, "  ", " ");
    for (const auto& entry : GpuClasses)
        if (StringUtil::findNoCase(name.c_str(), entry.text) != nullptr)
            return entry.performanceClass;
    return UnknownGpuClass;
}

int32_t HardwareScalability::getDiscretePerformanceSettingByName(const char* name)
{
    for (int32_t i = 0; name != nullptr && i < NumDiscretePerformanceSettings; ++i)
        if (strcasecmp(name, DiscreteSettingNames[i]) == 0)
            return i;
    return 0;
}

const char* HardwareScalability::getDiscretePerformanceSettingName(int32_t setting)
{
    return setting >= 0 && setting < NumDiscretePerformanceSettings ? DiscreteSettingNames[setting] : nullptr;
}

void HardwareScalability::load(DomXMLFile* file, const char* prefix, const IRenderDevice* renderDevice,
                               int32_t classRequest)
{
    settingsPrefix = prefix != nullptr ? prefix : "";
    settingsFile = file;
    // Must come before applyPerformanceClass, which falls back on detectedClass and reads the file
    // through the prefix stored above.
    detectedClass = getPerformanceClassFromGpuName(renderDevice != nullptr ? renderDevice->getDeviceName() : nullptr);
    applyPerformanceClass(classRequest);
}

std::string HardwareScalability::getSettingPath() const
{
    return settingsPrefix + ".graphic.scalability.performanceClass";
}

// A class from 0 to 3 is taken as it is and the file is not read. Any other number, negative ones
// too, asks the settings file: with "High" there, a request of 4 ends as class 2 with isAuto
// false, and with "auto" or no entry it ends as detectedClass with isAuto true. Single changes
// made earlier are overwritten.
void HardwareScalability::applyPerformanceClass(int32_t requested)
{
    isAuto = false;
    int32_t cls = requested;
    if (cls < 0 || cls >= NumPerformanceClasses) {
        const char* name = settingsFile != nullptr ? settingsFile->getValue(getSettingPath().c_str()) : nullptr;
        if (name == nullptr || strcasecmp(name, "auto") == 0) {
            cls = detectedClass;
            isAuto = true;
        } else {
            cls = getPerformanceClassByName(name);
        }
    }
    performanceClass = cls;
    settings = getPreset(cls);
    isCustom = false;
    settings.resolutionScaling3d = 1.0f;
    const UIScreen& mainScreen = UIScreen::mainScreen();
    const NativeScreenSize screen = NativeScreenSize::fromBounds(
        mainScreen.getBoundsWidth(), mainScreen.getBoundsHeight(), mainScreen.getNativeScale());
    const float pixels = static_cast<float>(screen.width) * static_cast<float>(screen.height);
    if (cls == 0 && pixels > 0.0f) {
        // Renders about 1.8 million pixels on the low class.
        const float t = LowClassPixelBudget / pixels;
        // The root is taken because the factor applies to width and height alike. At 1920 x 1080,
        // t is 1800000 / 2073600 = 0.868 and the factor 0.932, about 1789 x 1006 pixels. A screen
        // of 1280 x 720 gives t = 1.95 and keeps 1.0.
        if (t < 1.0f)
            settings.resolutionScaling3d = std::sqrt(t);
    }
    settings.minFoliageGridDistanceCoeff = MinFoliageGridDistanceCoeff;
    rendererOption = 0;
    lightListBitMaskGrid = true;
    rendererSwitch = false;
}

void HardwareScalability::setPerformanceClass(int32_t cls)
{
    isAuto = false;
    performanceClass = cls;
    applyPerformanceClass(cls);
}

void HardwareScalability::setFoliageViewDistanceCoeff(float value)
{
    if (settings.foliageViewDistanceCoeff == value)
        return;
    // Both values are stored before the one pick, so no distance is measured with only half of the
    // pair changed.
    settings.foliageViewDistanceCoeff = value;
    settings.minFoliageGridDistanceCoeff = value;
    pickClosestPreset();
}

void HardwareScalability::setShaderQuality(uint32_t value)
{
    if (value <= 3)
        change(&Settings::shaderQuality, value);
}

float HardwareScalability::getDistanceToPreset(int32_t cls) const
{
    const Settings& row = getPreset(cls);
    float distance = 0.0f;
    for (const auto& f : FloatWeights)
        distance += std::fabs(settings.*f.field - row.*f.field) * f.weight;
    for (const auto& u : UIntWeights)
        distance += signedDifference(settings.*u.field, row.*u.field) * u.weight;
    for (bool Settings::*field : BoolFields)
        distance += settings.*field != row.*field ? 1.0f : 0.0f;
    // Counted in whole steps of 32: 96 lights against 32 add 2, while 48 against 32 give 0.5,
    // which floor turns into 0.
    const float clusterDifference = signedDifference(settings.maxNumLightsPerCluster, row.maxNumLightsPerCluster);
    distance += std::floor(clusterDifference / static_cast<float>(LightsPerClusterStep));
    // A NaN in a counted float setting makes the sum NaN for every row, and NaN fails each
    // comparison in pickClosestPreset. As FLT_MAX it leaves class 0 chosen and marks the profile
    // custom.
    return std::isnan(distance) ? FLT_MAX : distance;
}

// Changes only the class and the custom mark, never the settings. After Medium is applied, a bloom
// quality of 3 puts the settings 3.1 from Medium and 2.15 from High, so the class becomes High and
// the profile custom.
void HardwareScalability::pickClosestPreset()
{
    int32_t best = 0;
    float bestDistance = getDistanceToPreset(0);
    for (int32_t cls = 1; cls < NumPerformanceClasses; ++cls) {
        const float distance = getDistanceToPreset(cls);
        // Strictly less, so the lower class wins a tie.
        if (distance < bestDistance) {
            best = cls;
            bestDistance = distance;
        }
    }
    performanceClass = best;
    isCustom = bestDistance > CustomThreshold;
}

// Stores the class name alone. A custom profile therefore comes back as the plain preset nearest
// to it.
void HardwareScalability::save(bool saveFile)
{
    if (settingsFile == nullptr)
        return;
    settingsFile->setValue(getSettingPath().c_str(), getPerformanceClassName(performanceClass));
    if (saveFile)
        settingsFile->save();
}

void HardwareScalability::print() const
{
    LogManager& log = LogManager::getInstance();
    const Settings& s = settings;
    const char* name = getPerformanceClassName(performanceClass);
    name = name != nullptr ? name : "";
    log.printInfo("Hardware Profile\n");
    if (isCustom)
        log.printInfo("  Level: Custom %s\n", name);
    else
        log.printInfo("  Level: %s (%s)\n", name, isAuto ? "auto" : "forced");
    log.printInfo("  View Distance Factor: %f\n", static_cast<double>(s.viewDistanceCoeff));
    log.printInfo("  Shadow Quality: %f Base-Size: %u Filter-Size: %u Shadow Focus Box %s\n",
                  static_cast<double>(s.shadowQuality), s.shadowMapSize, s.shadowMapFilterSize,
                  s.hasShadowFocusBox ? "true" : "false");
    log.printInfo("  Shader Quality: %u\n", s.shaderQuality);
    log.printInfo("  Skip Mipmaps: %u\n", s.textureResolution);
    log.printInfo("  LOD Distance Factor: %f\n", static_cast<double>(s.lodDistanceCoeff));
    log.printInfo("  Terrain LOD Distance Factor: %f\n", static_cast<double>(s.terrainLODDistanceCoeff));
    log.printInfo("  Terrain Normal Mapping: %s\n", s.hasTerrainNormalMapping ? "Yes" : "No");
    log.printInfo("  Foliage View Distance Factor: %f\n", static_cast<double>(s.foliageViewDistanceCoeff));
    log.printInfo("  Volume Mesh Tessellation Factor: %f\n", static_cast<double>(s.volumeMeshTessellationCoeff));
    log.printInfo("  Tyre Tracks Segments Factor: %f\n", static_cast<double>(s.tyreTracksSegmentsCoeff));
    log.printInfo("  Max. Number of Shadow Lights: %u\n", s.maxNumShadowLights);
    log.printInfo("  Max. Number of Lights: %u\n", s.maxNumLights);
    log.printInfo("  Max. Number of Lights Per Cluster: %u\n", s.maxNumLightsPerCluster);
    log.printInfo("  MSAA: %u\n", s.msaa);
    log.printInfo("  Recommended Window Size: %u x %upx\n", recommendedWindowWidth, recommendedWindowHeight);
    log.printInfo("  Bloom Quality: %u\n", s.bloomQuality);
    log.printInfo("  SSAO Quality: %u\n", s.ssaoQuality);
    log.printInfo("  SSAO Resolution Scaling: %f\n", static_cast<double>(s.ssaoResolutionScaling));
    log.printInfo("  DOF: %s\n", enabledText(s.useDoF));
    log.printInfo("  Half Resolution DOF: %s\n", enabledText(s.halfResolutionDoF));
    log.printInfo("  Cloud Quality: %u\n", s.cloudQuality);
    log.printInfo("  Texture Streaming: %s\n", enabledText(s.textureStreaming));
    log.printInfo("  EnvMap Blending: %s\n", enabledText(s.envMapBlending));
}

HardwareScalability& HardwareScalability::getCurrent()
{
    // Built on the first call, even when another profile is set by then.
    static HardwareScalability defaultProfile;
    return g_currentProfile != nullptr ? *g_currentProfile : defaultProfile;
}

// Stores the bare pointer: the owner must set another profile or null before it destroys this one,
// or getCurrent would return a dangling reference.
void HardwareScalability::setCurrent(HardwareScalability* profile)
{
    g_currentProfile = profile;
}
