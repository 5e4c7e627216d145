#pragma once

// Loads a terrain's height field from samples made in memory, through a 16-bit grey PNG in
// a temporary folder (removed again), as a terrain loads its map from a file.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/terrain/BaseTerrain.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
