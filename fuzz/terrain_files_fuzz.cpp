// The terrain's files come with maps and mods (height maps, weight maps) or are caches the
// game wrote earlier and a crash may have cut (".nmap.cache", ".lod.type.cache"). The first
// byte picks what the rest is: 0 a height map, 1 a weight map of two layers, 2 a LOD normal
// cache of a 17 x 17 terrain, 3 a LOD type-map cache.
#include "FuzzMemoryFile.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainLodTexture.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// A fixed 17 x 17 height map in memory, written once with the engine's PNG writer.
const std::string& fixedHeightMap()
{
    static FuzzMemoryFile file(nullptr, 0);
    static const std::string path = [] {
        std::vector<uint16_t> samples(17 * 17);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(i * 977);
        ImageData record;
        record.width = record.height = 17;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        if (!ImageUtil::saveImageAs(file.path().c_str(), record, "fixed.png"))
            abort();
        return file.path();
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 4;
    FuzzMemoryFile file(data + 1, size - 1);
    if (!file.isValid())
        return 0;
    const std::string path = file.path();
    BaseTerrain terrain;
    switch (kind) {
    case 0:
        if (terrain.loadHeightMap(path.c_str())) {
            const uint32_t side = terrain.getHeightMapSize();
            if (side < 3 || (side - 1) & (side - 2))
                abort();
            const float last = float(side - 1);
            float n[3];
            for (float t : {0.0f, 0.37f, 0.5f, 0.99f, 1.0f}) {
                if (terrain.getInterpolatedHeight(t * last, (1 - t) * last) < 0.0f)
                    abort();
                terrain.getInterpolatedNormal(n, t * last, t * last);
            }
            if (side <= 257 && !terrain.applyHeightMap(true, false))
                abort();
        } else if (terrain.getHeights() != nullptr || terrain.getHeightMapSize() != 0) {
            abort();
        }
        break;
    case 1: {
        terrain.addLayer("a", "d", "n", path.c_str(), "", {}, 0, 1, 0, 0.5f);
        terrain.addLayer("b", "d", "n", path.c_str(), "", {}, 0, 1, 0, 0.5f);
        TerrainLodTexture& lod = terrain.getLodTexture();
        if (!lod.loadWeightMaps(terrain) || lod.getTexels() == nullptr || lod.getLayerIndex(0, 0) > 1)
            abort();
        break;
    }
    case 2:
        if (!terrain.loadHeightMap(fixedHeightMap().c_str()))
            abort();
        if (terrain.loadLodNormalMap(path.c_str()) && terrain.getLodNormalMap() == nullptr)
            abort();
        terrain.applyHeightMap(true, terrain.getLodNormalMap() != nullptr);
        if (terrain.getLodNormalMap() == nullptr)
            abort();
        break;
    case 3: {
        TerrainLodTexture& lod = terrain.getLodTexture();
        if (lod.loadTypeMap(path.c_str(), nullptr, true)) {
            uint8_t layers[4];
            lod.readLayerIndices(int32_t(lod.getSize()) - 1, -1, 2, 2, layers);
            float mask[4];
            lod.getLayerMask(layers[0], -1, int32_t(lod.getSize()) - 1, 2, 2, mask);
            if (mask[0] != 0.0f && mask[0] != 1.0f)
                abort();
        }
        float attributes[3];
        terrain.getAttributesAtWeightMapPos(5, 5, attributes, 3);
        break;
    }
    }
    return 0;
}
