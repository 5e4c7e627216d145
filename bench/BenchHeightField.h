#pragma once

// Loads a terrain's height field from samples made in memory, through a 16-bit grey PNG in
// a temporary folder (removed again), as a terrain loads its map from a file.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

inline bool loadBenchHeightField(BaseTerrain& terrain, std::vector<uint16_t>& samples, uint32_t side,
                                 float heightScale, float unitsPerPixel)
{
    static NativeFileLoader loader("", "", 10);
    FileManager::getInstance().addLoader(&loader);
    char dir[] = "/tmp/engine-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        FileManager::getInstance().removeLoader(&loader);
        return false;
    }
    const std::string path = std::string(dir) + "/field.png";
    ImageData record;
    record.width = record.height = side;
    record.numChannels = 1;
    record.componentType = ImageComponentType::UNSIGNED_SHORT;
    record.imageFormat = ImageFormat::R;
    record.data = reinterpret_cast<uint8_t*>(samples.data());
    record.dataSize = uint32_t(samples.size() * 2);
    terrain.setHeightScale(heightScale);
    terrain.setUnitsPerPixel(unitsPerPixel);
    const bool loaded = ImageUtil::saveImage(path.c_str(), record) && terrain.loadHeightMap(path.c_str());
    std::remove(path.c_str());
    rmdir(dir);
    FileManager::getInstance().removeLoader(&loader);
    return loaded;
}

// Rolling ground: a few hundred height-map steps between neighbours at most.
inline std::vector<uint16_t> rollingBenchHeights(uint32_t side)
{
    std::mt19937 random(7);
    std::vector<uint16_t> heights(size_t(side) * side);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            heights[size_t(r) * side + c] =
                uint16_t(20000 + 8000 * std::sin(float(c) * 0.05f) * std::cos(float(r) * 0.03f) + random() % 64);
    return heights;
}

// A terrain node over that ground, its height field applied, one unit per sample.
inline std::unique_ptr<TerrainTransformGroup> makeRollingBenchTerrain(uint32_t side)
{
    TerrainDesc desc;
    desc.unitsPerPixel = 1.0f;
    auto terrain = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
    std::vector<uint16_t> heights = rollingBenchHeights(side);
    BaseTerrain& field = terrain->getTerrain();
    if (!loadBenchHeightField(field, heights, side, field.getHeightScale(), 1.0f) || !field.applyHeightMap(true, false))
        std::abort();
    return terrain;
}
