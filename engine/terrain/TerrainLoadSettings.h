#pragma once

#include <cstdint>
#include <string>

// Where terrain data may be read from instead of beside the scene file. The engine manager
// owns the setting (scripts change it there) and hands every change down here, where the
// scene-file loader, on any thread, reads it.
namespace TerrainLoadSettings
{
// The TerrainLoadFlags bits.
enum TerrainLoadFlags : uint32_t
{
    TextureCache = 1,
    // A type map read from the cache is marked as such.
    LodTextureCache = 2,
    NormalMapCache = 4,
    OccluderCache = 8,
    DensityMapsUseLoadDir = 16,
    HeightMapUseLoadDir = 32,
    TextureCacheUseLoadDir = 64,
    NormalMapCacheUseLoadDir = 128,
    OccluderCacheUseLoadDir = 256,
    GameDefault = 511,
};

// The directory ends with '/'; null or empty means none.
void set(const char* directory, uint32_t flags);
// Empty when none.
std::string getDirectory();
uint32_t getFlags();

// Whether terrains build the view texture of their first info layer; off unless set.
void setCreateInfoLayerTextures(bool create);
bool getCreateInfoLayerTextures();
} // namespace TerrainLoadSettings
