// Foliage type files come with the game's and mods' map data. The input is the XML file of one
// type on a map of two type-index channels: it is read, its cell sizes scaled, and every layer
// written into a detail record the way the scene loader does. The record never holds more
// distance maps than it has room for, and every map reference handed out comes back.
#include "FuzzMemoryFile.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDesc.h"

#include <cstdint>
#include <cstdlib>

namespace
{
DensityMap* map()
{
    static DensityMap* made = [] {
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 2;
        auto* m = new DensityMap("fuzz.bdm", ResourceTypeDensityMap, &desc, nullptr);
        m->addReference();
        return m;
    }();
    return made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    DensityMap* densityMap = map();
    const int32_t references = densityMap->getRefCount();
    {
        FoliageTransformGroupConstructor type(densityMap);
        // Type index 1 passes, 3 the last the map allows, 4 is refused at the first layer.
        type.loadFromXml("fuzz", file.path().c_str(), static_cast<int32_t>(1 + size % 4));
        type.scaleLayerCellSizes(1.6f);
        for (uint32_t i = 0; i < type.getNumLayers(); ++i) {
            TerrainDetailLayerDesc desc;
            if (!type.fillLayerInfo(*type.getLayer(i, false), densityMap, desc, nullptr) ||
                desc.numDistanceMaps > TerrainDetailLayerDesc::MaxDistanceMaps ||
                desc.numDistanceMapLayers > TerrainDetailLayerDesc::MaxDistanceMaps || desc.densityMap != densityMap)
                abort();
            ResourceManager::getInstance().releaseResource(desc.densityMap);
        }
    }
    if (densityMap->getRefCount() != references)
        abort();
    return 0;
}
