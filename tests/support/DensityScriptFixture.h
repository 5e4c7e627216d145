#pragma once

// The field the density-map, bit-vector and field-crops script suites, their fuzz target and
// benchmark work on: a 33 x 33 terrain of 2 units per sample (64 x 64 units, a sloping
// height field), detail layer "ground" on a 64 x 64 chunked map "maps/sub/ground.png" of 8
// channels (2 type-index channels; type 1, channels 2-7), layer "any" of no type index on
// the same channels, density-height layer "heaps" (a 64 x 64 map of 4 channels, all height,
// largest value 3 units) and foliage "wheat" (type 1) and "barley" (type 2) of 4 state
// channels each on one 64 x 64 crops map of 6 channels (2 type-index channels). The entities
// are registered and stand alone (no parents); the script may delete any of them. Header
// only, so that the fuzz target and the benchmark can use it without linking test code.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace densityscript
{
constexpr uint32_t TerrainSamples = 33;
constexpr float UnitsPerSample = 2.0f;
constexpr uint32_t MapSize = 64;

inline DensityMap* newMap(const char* name, uint32_t numChannels, uint32_t numTypeIndexChannels,
                          uint32_t size = MapSize)
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = numTypeIndexChannels;
    desc.numCompressionRanges = 1;
    auto* map = new DensityMap(name, ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    map->create(size, size, false);
    return map;
}

// Writes the terrain's height samples (a slope along x) as a 16-bit grey image.
inline bool writeHeightMap(const std::string& path)
{
    std::vector<uint16_t> samples(size_t(TerrainSamples) * TerrainSamples);
    for (uint32_t z = 0; z < TerrainSamples; ++z)
        for (uint32_t x = 0; x < TerrainSamples; ++x)
            samples[size_t(z) * TerrainSamples + x] = uint16_t(x * 100);
    ImageData record;
    record.width = TerrainSamples;
    record.height = TerrainSamples;
    record.numChannels = 1;
    record.componentType = ImageComponentType::UNSIGNED_SHORT;
    record.imageFormat = ImageFormat::R;
    record.data = reinterpret_cast<uint8_t*>(samples.data());
    record.dataSize = uint32_t(samples.size() * 2);
    return ImageUtil::saveImage(path.c_str(), record);
}

inline FoliageLayerDesc cropLayer(const char* name, uint32_t numStates)
{
    FoliageLayerDesc layer;
    layer.name = name;
    for (uint32_t i = 0; i < numStates; ++i) {
        FoliageStateDesc state;
        char name[16];
        std::snprintf(name, sizeof(name), "s%u", i);
        state.name = name;
        state.numBlocksPerUnit = 1.0f;
        state.width = state.height = 1.0f;
        layer.states.push_back(state);
    }
    return layer;
}

struct Field
{
    // The height map is written to heightMapPath, a file the file manager can load.
    explicit Field(const std::string& heightMapPath)
    {
        writeHeightMap(heightMapPath);
        TerrainDesc desc;
        desc.heightMapPath = heightMapPath;
        desc.unitsPerPixel = UnitsPerSample;
        desc.patchSize = 17;
        terrain = new TerrainTransformGroup("terrain", desc, nullptr);
        groundMap = newMap("maps/sub/ground.png", 8, 2);
        heapsMap = newMap("heaps.png", 4, 0);
        cropsMap = newMap("crops.png", 6, 2);

        TerrainDetailLayerDesc d;
        d.cellSize = 8.0f;
        d.densityMap = groundMap;
        d.densityMapChannelOffset = 2;
        d.numDensityMapChannels = 6;
        d.densityMapTypeIndex = 1;
        ground = new TerrainLayerTransformGroup("ground", d, terrain, 1, nullptr);
        d.densityMapTypeIndex = 0xFFFFFFFFu;
        any = new TerrainLayerTransformGroup("any", d, terrain, 1, nullptr);

        TerrainDetailLayerDesc h;
        h.cellSize = 8.0f;
        h.densityMap = heapsMap;
        h.densityMapChannelOffset = 0;
        h.numDensityMapChannels = 4;
        h.heightFirstChannel = 0;
        h.heightNumChannels = 4;
        h.maxHeight = 3.0f;
        heaps = new TerrainLayerTransformGroup("heaps", h, terrain, 1, nullptr);

        TerrainDetailLayerDesc c;
        c.cellSize = 8.0f;
        c.densityMap = cropsMap;
        c.densityMapChannelOffset = 2;
        c.numDensityMapChannels = 4;
        c.densityMapTypeIndex = 1;
        const FoliageLayerDesc wheatLayer = cropLayer("wheat", 8);
        wheat = new FoliageTransformGroup("wheat", &wheatLayer, c, nullptr, terrain, nullptr);
        c.densityMapTypeIndex = 2;
        const FoliageLayerDesc barleyLayer = cropLayer("barley", 8);
        barley = new FoliageTransformGroup("barley", &barleyLayer, c, nullptr, terrain, nullptr);
        ids = {ground->getId(), any->getId(), heaps->getId(), wheat->getId(), barley->getId(), terrain->getId()};
    }
    ~Field()
    {
        // Whatever the script left, layers before their terrain.
        for (uint32_t id : ids)
            delete EntityManager::getInstance().findEntity(id);
        for (DensityMap* map : {groundMap, heapsMap, cropsMap})
            ResourceManager::getInstance().releaseResource(map);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    TerrainTransformGroup* terrain = nullptr;
    DensityMap* groundMap = nullptr;
    DensityMap* heapsMap = nullptr;
    DensityMap* cropsMap = nullptr;
    TerrainLayerTransformGroup* ground = nullptr;
    TerrainLayerTransformGroup* any = nullptr;
    TerrainLayerTransformGroup* heaps = nullptr;
    FoliageTransformGroup* wheat = nullptr;
    FoliageTransformGroup* barley = nullptr;
    std::vector<uint32_t> ids;
};
} // namespace densityscript
