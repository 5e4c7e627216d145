#pragma once

#include <cstdint>

// The second part of every resource cache key; fixed by the loaders the engine registers.
enum ResourceTypeId : int32_t
{
    ResourceTypeScript = 0,
    ResourceTypeDensityMap = 1,
    ResourceTypeTexture = 2,
    ResourceTypeSampleChunk = 3,
};
