#pragma once

// A detail layer for the terrain detail updater's tests, fuzz target and seeds: a flat
// terrain of (cells x cellSamples + 1) samples, one unit each, under an 8-channel chunked
// density map of `side` pixels, and the layer over it in cells of `cellSamples` samples. The
// height map is a PNG in memory (a memfd), so nothing touches the disk. Header only, so that
// the fuzz target can use it without linking test code.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace detailupdater
{
struct Layer
{
    Layer(uint32_t cells = 8, uint32_t side = 64, uint32_t cellSamples = 8) : m_fd(memfd_create("heights", 0))
    {
        const uint32_t samples = cells * cellSamples + 1;
        std::vector<uint16_t> heights(size_t(samples) * samples, 0);
        ImageData record;
        record.width = record.height = samples;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(heights.data());
        record.dataSize = uint32_t(heights.size() * 2);
        const std::string path = "/proc/self/fd/" + std::to_string(m_fd);
        TerrainDesc terrainDesc;
        terrainDesc.unitsPerPixel = 1.0f;
        terrain = std::make_unique<TerrainTransformGroup>("terrain", terrainDesc, nullptr);
        // The memfd's path is a native one.
        NativeFileLoader native("", "", 10);
        FileManager::getInstance().addLoader(&native);
        ok = m_fd >= 0 && ImageUtil::saveImageAs(path.c_str(), record, "heights.png") &&
             terrain->getTerrain().loadHeightMap(path.c_str()) &&
             static_cast<BaseTerrain&>(terrain->getTerrain()).applyHeightMap(true, false);
        FileManager::getInstance().removeLoader(&native);

        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 0;
        desc.numCompressionRanges = 1;
        map = new DensityMap("detail.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        ok = map->create(side, side, false) && ok;

        TerrainDetailLayerDesc layerDesc;
        layerDesc.cellSize = float(cellSamples);
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = 8;
        layer = std::make_unique<TerrainLayerTransformGroup>("detail", layerDesc, terrain.get(), true, nullptr);
    }
    ~Layer()
    {
        updater.reset();
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
        if (m_fd >= 0)
            close(m_fd);
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    TerrainDetailUpdater& makeUpdater(TerrainDetailUpdaterDesc desc)
    {
        desc.terrainDetail = layer.get();
        updater = std::make_unique<TerrainDetailUpdater>("updater", desc, false);
        return *updater;
    }

    bool ok = false;
    DensityMap* map = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<TerrainDetailUpdater> updater;

private:
    int m_fd;
};
} // namespace detailupdater
