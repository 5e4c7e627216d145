#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BxMaterial;
class DensityMap;

// One texture layer of a terrain.
struct TerrainLayerDesc
{
    float unitSize = 1.0f;
    std::string name;
    std::string detailMapPath;
    // Empty when the layer has none.
    std::string normalMapPath;
    std::string weightMapPath;
    // 0 the x-z plane, 0.5 "xy", 1 "zy".
    float plane = 0.0f;
    float blendContrast = 0.5f;
    std::string distanceMapPath;
    std::vector<float> attributes;
    int32_t priority = 0;
};

// Up to four layers blended by noise.
struct TerrainCombinedLayerDesc
{
    static constexpr uint32_t MaxLayers = 4;

    std::string name;
    uint32_t count = 0;
    // Into TerrainDesc::layers.
    uint32_t layerIndices[MaxLayers] = {};
    float noiseFrequency = 1.0f;
};

// A top layer that covers a base layer by depth.
struct TerrainLayerPairDesc
{
    uint32_t baseLayerIndex = 0;
    uint32_t topLayerIndex = 0;
    float depthScale = 0.0f;
    float sharpness = 1.0f;
};

// A map of per-pixel information over the terrain.
struct TerrainInfoLayerDesc
{
    std::string name;
    std::string filePath;
    uint32_t numChannels = 1;
    bool runtime = false;
};

// A height-field terrain as a scene file describes it.
struct TerrainDesc
{
    std::string name;
    std::string heightMapPath;
    float unitsPerPixel = 1.6f;
    float heightScale = 6553.6f;
    float lodBlendStart = 100.0f;
    float lodBlendEnd = 220.0f;
    float lodBlendStartDynamic = 100.0f;
    float lodBlendEndDynamic = 220.0f;
    std::vector<TerrainLayerDesc> layers;
    std::vector<TerrainCombinedLayerDesc> combinedLayers;
    std::vector<TerrainInfoLayerDesc> infoLayers;
    uint32_t patchSize = 17;
    float maxLODDistance = 160.0f;
    // Given to every patch shape.
    uint32_t objectMask = 0xFFFFFFFFu;
    bool patchVisibility = true;
    // Not a reference of its own; the terrain node takes one.
    BxMaterial* material = nullptr;
    float defaultDepthScale = 0.0f;
    float defaultSharpness = 1.0f;
    std::vector<TerrainLayerPairDesc> layerPairs;
    std::string cacheFilenamesPrefix;
    // The scene file's name without directory and extension, and a '.'.
    std::string sceneFileStem;
    std::string sceneDirectory;
    bool castShadowMap = false;
};

// One detail layer of a terrain, or one layer of a foliage type, on a density map.
struct TerrainDetailLayerDesc
{
    static constexpr uint32_t MaxDistanceMaps = 32;
    static constexpr uint32_t MaxShaderNameLength = 255;
    static constexpr uint32_t MaxCombinedPairs = 4;

    // Height-map pixels as read, world units once the layer is built.
    float cellSize = 64.0f;
    uint32_t objectMask = 0x00FF00FF;
    uint32_t decalLayer = 1;
    // A counted reference whenever it is set; whoever fills it releases it.
    DensityMap* densityMap = nullptr;
    uint32_t densityMapChannelOffset = 0;
    uint32_t numDensityMapChannels = 1;
    uint32_t densityMapTypeIndex = 0xFFFFFFFF;
    uint32_t numDistanceMaps = 0;
    std::string distanceMapPaths[MaxDistanceMaps];
    uint32_t distanceMapFirstChannel = 0;
    uint32_t distanceMapNumChannels = 1;
    bool repeatLastDistanceMap = false;
    uint32_t numDistanceMapLayers = 0;
    uint8_t distanceMapLayers[MaxDistanceMaps] = {};
    // Not a reference of its own; the layer node takes one.
    BxMaterial* material = nullptr;
    float viewDistance = 80.0f;
    float blendOutDistance = 5.0f;
    std::string densityMapShaderNames[2];
    bool useInterpolatedDensityMap[2] = {true, true};
    bool hasCombinedValues = false;
    uint32_t numCombinedValuePairs[2] = {0, 0};
    uint32_t combinedValuePairs[2][MaxCombinedPairs][2] = {};
    uint32_t heightFirstChannel = 0;
    uint32_t heightNumChannels = 0;
    float maxHeight = 0.0f;
};
