#pragma once

#include <cstdint>
#include <string>

class DomXMLFile;
class IRenderDevice;

// The graphics quality profile: a performance class, Low to Very High, whose preset fills
// about thirty settings that the renderer, terrain, foliage and effects read directly. A
// setter changes one setting and re-picks the nearest preset, marking the profile custom
// when none matches.
class HardwareScalability
{
public:
    static constexpr int32_t NumPerformanceClasses = 4;
    static constexpr int32_t NumDiscretePerformanceSettings = 6;

    // One row of the preset table and the record's block, in table order.
    struct Settings
    {
        float uiResolutionScaling;
        float resolutionScaling3d;
        float viewDistanceCoeff;
        float lodDistanceCoeff;
        float terrainLODDistanceCoeff;
        float foliageViewDistanceCoeff;
        float minFoliageGridDistanceCoeff;
        float volumeMeshTessellationCoeff;
        float tyreTracksSegmentsCoeff;
        float shadowQuality;
        bool hasShadowFocusBox;
        uint32_t shadowMapSize;
        uint32_t shadowMapFilterSize;
        uint32_t maxNumShadowLights;
        uint32_t shaderQuality;
        uint32_t textureResolution; // mip levels skipped when loading
        bool filterTrilinear;
        uint32_t filterAnisotropy;
        uint32_t maxNumOfReflectionPlanes;
        float reflectionMapRatio;
        bool hasTerrainNormalMapping;
        uint32_t msaa;
        uint32_t maxNumLights;
        uint32_t maxNumLightsPerCluster;
        uint32_t ssaoQuality;
        uint32_t bloomQuality;
        bool useDoF;
        bool textureStreaming;
        bool envMapBlending;
        uint32_t cloudQuality;
        bool postFxSwitchA;
        bool postFxSwitchB;
        bool halfResolutionDoF;
        float ssaoResolutionScaling;
    };

    static const Settings& getPreset(int32_t performanceClass);

    HardwareScalability() = default;

    // The profile the engine runs with: the engine manager's once it exists, else a default
    // Medium profile. Read on the main thread by textures and the renderers.
    static HardwareScalability& getCurrent();
    // Null goes back to the default profile.
    static void setCurrent(HardwareScalability* profile);

    // Detects the class from the device's name (none without a device), then applies the
    // requested class (above 3: the one the settings file names, or the detected one for
    // "auto" or none).
    void load(DomXMLFile* settingsFile, const char* settingsPrefix, const IRenderDevice* renderDevice,
              int32_t classRequest);
    // The Low class scales its 3D resolution for the main screen's size in pixels.
    void applyPerformanceClass(int32_t performanceClass);
    void setPerformanceClass(int32_t performanceClass);

    static int32_t getPerformanceClassByName(const char* name);
    static const char* getPerformanceClassName(int32_t performanceClass);
    static int32_t getPerformanceClassFromGpuName(const char* gpuDeviceName);
    int32_t getAutoPerformanceClass() const { return detectedClass; }
    static int32_t getDiscretePerformanceSettingByName(const char* name);
    static const char* getDiscretePerformanceSettingName(int32_t setting);
    void setDiscretePerformanceSetting(int32_t setting) { discretePerformanceSetting = setting; }

    void setUiResolutionScaling(float value) { change(&Settings::uiResolutionScaling, value); }
    void set3dResolutionScaling(float value) { change(&Settings::resolutionScaling3d, value); }
    void setViewDistanceCoeff(float value) { change(&Settings::viewDistanceCoeff, value); }
    void setLODDistanceCoeff(float value) { change(&Settings::lodDistanceCoeff, value); }
    void setTerrainLODDistanceCoeff(float value) { change(&Settings::terrainLODDistanceCoeff, value); }
    // Also sets the minimum foliage grid distance coefficient.
    void setFoliageViewDistanceCoeff(float value);
    void setVolumeMeshTessellationCoeff(float value) { change(&Settings::volumeMeshTessellationCoeff, value); }
    void setTyreTracksSegmentsCoeff(float value) { change(&Settings::tyreTracksSegmentsCoeff, value); }
    void setShadowQuality(float value) { change(&Settings::shadowQuality, value); }
    void setHasShadowFocusBox(bool value) { change(&Settings::hasShadowFocusBox, value); }
    void setShadowMapSize(uint32_t value) { change(&Settings::shadowMapSize, value); }
    void setShadowMapFilterSize(uint32_t value) { change(&Settings::shadowMapFilterSize, value); }
    void setMaxNumShadowLights(uint32_t value) { change(&Settings::maxNumShadowLights, value); }
    // Values above 3 are ignored.
    void setShaderQuality(uint32_t value);
    void setTextureResolution(uint32_t value) { change(&Settings::textureResolution, value); }
    void setFilterTrilinear(bool value) { change(&Settings::filterTrilinear, value); }
    void setFilterAnisotropy(uint32_t value) { change(&Settings::filterAnisotropy, value); }
    void setMaxNumOfReflectionPlanes(uint32_t value) { change(&Settings::maxNumOfReflectionPlanes, value); }
    void setReflectionMapRatio(float value) { change(&Settings::reflectionMapRatio, value); }
    void setHasTerrainNormalMapping(bool value) { change(&Settings::hasTerrainNormalMapping, value); }
    // 0 is stored as 1.
    void setMSAA(uint32_t value) { change(&Settings::msaa, value == 0 ? 1u : value); }
    void setSSAOQuality(uint32_t value) { change(&Settings::ssaoQuality, value); }
    void setBloomQuality(uint32_t value) { change(&Settings::bloomQuality, value); }
    void setUseDoF(bool value) { change(&Settings::useDoF, value); }
    void setCloudQuality(uint32_t value) { change(&Settings::cloudQuality, value); }

    // The weighted distance of the current settings to a preset row.
    float getDistanceToPreset(int32_t performanceClass) const;
    // Writes the class name into the settings file; with saveFile the file is saved too.
    void save(bool saveFile);
    void print() const;

    // The record, read directly by the renderer and the rest.
    uint32_t rendererOption = 0;
    bool lightListBitMaskGrid = false;
    bool rendererSwitch = true;
    uint32_t recommendedWindowWidth = 1280;
    uint32_t recommendedWindowHeight = 720;
    bool isAuto = false;
    int32_t detectedClass = 1;
    int32_t performanceClass = 1;
    bool isCustom = false;
    Settings settings = getPreset(1);
    std::string settingsPrefix;
    DomXMLFile* settingsFile = nullptr;
    int32_t discretePerformanceSetting = 0;

private:
    template <typename T> void change(T Settings::*field, T value)
    {
        if (settings.*field == value)
            return;
        settings.*field = value;
        pickClosestPreset();
    }
    void pickClosestPreset();
    std::string getSettingPath() const;
};
