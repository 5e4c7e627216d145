#pragma once

// Height fields and maps for the terrain tests: samples written as 16-bit grey images by the
// engine's own writer, and ImageMagick-made fixtures in a folder the file manager serves.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "engine/terrain/BaseTerrain.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace terraintest
{
// Writes side x side samples as a one-channel 16-bit image.
inline bool writeSamples(const std::string& path, const std::vector<uint16_t>& samples, uint32_t side)
{
    ImageData record;
    record.width = side;
    record.height = side;
    record.numChannels = 1;
    record.componentType = ImageComponentType::UNSIGNED_SHORT;
    record.imageFormat = ImageFormat::R;
    record.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(samples.data()));
    record.dataSize = uint32_t(samples.size() * 2);
    return ImageUtil::saveImage(path.c_str(), record);
}

inline std::vector<uint16_t> randomSamples(uint32_t side, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint16_t& s : samples)
        s = uint16_t(rng());
    return samples;
}

// The samples of a file ImageMagick decodes, as 16-bit values in host order.
inline std::vector<uint16_t> magickSamples16(const std::string& path)
{
    const std::string raw = test::runCommand("convert '" + path + "' -depth 16 -endian LSB gray:-");
    std::vector<uint16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Loads the samples into the terrain through a file of the folder.
inline bool loadSamples(BaseTerrain& terrain, test::ServedFolder& folder, const std::vector<uint16_t>& samples,
                        uint32_t side, const std::string& name = "field.png")
{
    return writeSamples(folder.file(name), samples, side) && terrain.loadHeightMap(folder.file(name).c_str());
}
} // namespace terraintest
