#pragma once

// A small crops field for the growth-state file's fuzz target and seeds: a 64 x 64 chunked
// map of 10 channels (3 type-index channels, states in 3 .. 9) with crop types 0 and 1 of
// 5 growth states each, 16-pixel cells (16 of them), some crops painted. Header only, so
// that the fuzz target can use it without linking test code.

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FieldCropsUpdater.h"

#include <memory>

namespace cropsstate
{
struct Field
{
    Field()
    {
        DensityMapDesc desc;
        desc.numChannels = 10;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = new DensityMap("crops.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        map->create(64, 64, false);
        for (uint32_t i = 0; i < 64; i += 5)
            ChunkedBitSquare::writeValue(map->getStore(), i, (i * 7) % 64, 0, 10, (1 + i % 2) | (1 + i % 4) << 3);
        FieldCropsUpdaterDesc d;
        d.cropsMap = map;
        d.maxCropType = 1;
        for (uint32_t t = 0; t < 2; ++t) {
            d.cropTypes[t].firstChannel = 3;
            d.cropTypes[t].numChannels = 7;
            d.cropTypes[t].numGrowthStates = 5;
            d.cropTypes[t].growthStateTime = 100.0f;
        }
        d.cellSizeWorld = 16.0f;
        updater = std::make_unique<FieldCropsUpdater>("crops", d, false);
    }
    ~Field()
    {
        updater.reset();
        ResourceManager::getInstance().releaseResource(map);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    DensityMap* map = nullptr;
    std::unique_ptr<FieldCropsUpdater> updater;
};
} // namespace cropsstate
