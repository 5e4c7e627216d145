// Scripts drive the heaps of loose material with any numbers: positions, amounts and radii
// that are NaN, infinite or huge, any height type, flags and line start index. Over a small
// layer (a 32 x 32 map on a 17-sample terrain, one world unit per pixel, world (x, z) on
// pixel (x + 16, z + 16)) with a collision map, every edit must stay inside its window and
// move exactly the material it reports.
//
// Input: a collision mode byte (0 none, else the share of blocked pixels) and a word that
// seeds it; a count byte of pre-filled texels (x, y, type, level bytes); then operations,
// each a kind byte and its values.
#include "FuzzMemoryFile.h"
#include "FuzzValueReader.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t Side = 32;
constexpr float Origin = 16.0f;
// Types in channels 0-2, levels in 3-8: maxLevel 63, maxHeight 63/16.
constexpr float Level = 1.0f / 16.0f;

const std::string& flatHeightMap()
{
    static FuzzMemoryFile file(nullptr, 0);
    static const std::string path = [] {
        std::vector<uint16_t> samples(17 * 17);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t((i % 17) * 40);
        ImageData record;
        record.width = record.height = 17;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        if (!ImageUtil::saveImageAs(file.path().c_str(), record, "flat.png"))
            abort();
        return file.path();
    }();
    return path;
}

struct Layer
{
    Layer()
    {
        DensityMapDesc desc;
        desc.numChannels = 9;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = new DensityMap("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        if (!map->create(Side, Side, false))
            abort();
        TerrainDesc terrainDesc;
        terrainDesc.unitsPerPixel = 2.0f;
        terrain = std::make_unique<TerrainTransformGroup>("terrain", terrainDesc, nullptr);
        terrain->getTerrain().setUnitsPerPixel(2.0f);
        if (!terrain->getTerrain().loadHeightMap(flatHeightMap().c_str()) ||
            !static_cast<BaseTerrain&>(terrain->getTerrain()).applyHeightMap(true, false))
            abort();
        TerrainDetailLayerDesc layerDesc;
        layerDesc.cellSize = 16.0f;
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = 9;
        layerDesc.heightFirstChannel = 3;
        layerDesc.heightNumChannels = 6;
        layerDesc.maxHeight = 63.0f * Level;
        layer = std::make_unique<TerrainLayerTransformGroup>("heaps", layerDesc, terrain.get(), true, nullptr);
        updater = std::make_unique<DensityMapHeightUpdater>("updater", layer.get(), 0, 3);
    }
    ~Layer()
    {
        updater.reset();
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
    }

    std::vector<uint32_t> texels() const
    {
        std::vector<uint32_t> out(Side * Side);
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                out[y * Side + x] = map->getStore()->readTexel(x, y);
        return out;
    }

    DensityMap* map;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<DensityMapHeightUpdater> updater;
};

int64_t levelSum(const std::vector<uint32_t>& texels)
{
    int64_t sum = 0;
    for (uint32_t t : texels)
        sum += (t >> 3) & 63;
    return sum;
}

// Material without a type is cleaned up by the next edit around it, unreported.
bool hasUntypedMaterial(const std::vector<uint32_t>& texels)
{
    return std::any_of(texels.begin(), texels.end(), [](uint32_t t) { return (t >> 3) != 0 && (t & 7) == 0; });
}

// Every texel that changed lies within `reach` pixels of the box of the given map points.
void checkInside(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, float x0, float y0,
                 float x1, float y1, float reach)
{
    for (uint32_t y = 0; y < Side; ++y) {
        for (uint32_t x = 0; x < Side; ++x) {
            if (before[y * Side + x] == after[y * Side + x])
                continue;
            const float fx = float(x), fy = float(y);
            if (!(fx >= std::min(x0, x1) - reach && fx <= std::max(x0, x1) + reach && fy >= std::min(y0, y1) - reach &&
                  fy <= std::max(y0, y1) + reach))
                abort();
        }
    }
}

void checkMoved(float moved, const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, bool exact)
{
    if (!std::isfinite(moved))
        abort();
    if (exact && std::lround(moved / Level) != levelSum(after) - levelSum(before))
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    static Layer layer;
    fuzz::Reader in(data, size);
    // A fresh map for every input.
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            ChunkedBitSquare::writeValue(layer.map->getStore(), x, y, 0, 9, 0);
    layer.updater->setCollisionMap(0, false);
    for (uint32_t t = 0; t < 8; ++t)
        layer.updater->setHeightTypeProperties(t, int32_t(t), std::atan(1.0f / 16.0f), 0, 0, 0, 0);

    const uint8_t collisionMode = in.byte();
    std::mt19937 rng(in.word());
    DensityMapEntity collision("collision", true);
    if (collisionMode != 0) {
        collision.createNew(DensityMapEntity::bitVectorDesc(2), Side, Side, false);
        BitVector& bits = *collision.getDensityMap()->getBitVector();
        for (uint32_t k = 0; k < Side * Side; ++k)
            if (rng() % 256 < collisionMode) {
                const uint32_t v = 1 + rng() % 3;
                bits.setBit(2 * k, (v & 1) != 0);
                bits.setBit(2 * k + 1, (v & 2) != 0);
            }
        if (!layer.updater->setCollisionMap(collision.getId(), (collisionMode & 1) != 0))
            abort();
    }
    const uint32_t prefilled = in.byte() % 64;
    for (uint32_t i = 0; i < prefilled; ++i) {
        const uint32_t x = in.byte() % Side, y = in.byte() % Side;
        ChunkedBitSquare::writeValue(layer.map->getStore(), x, y, 0, 3, in.byte());
        ChunkedBitSquare::writeValue(layer.map->getStore(), x, y, 3, 6, in.byte());
    }

    std::vector<DensityMapHeightOcclusionArea> areas;
    uint32_t startIndex = 0;
    for (int op = 0; op < 64 && !in.empty(); ++op) {
        const uint8_t kind = in.byte() % 8;
        const uint32_t type = in.byte();
        const uint8_t flags = in.byte();
        const std::vector<uint32_t> before = layer.texels();
        const bool exact = (type & 0x7F) != 0 && type < 128 && !hasUntypedMaterial(before);
        switch (kind) {
        case 0: {
            const float x = in.number(), y = in.number(), z = in.number();
            const float amount = in.number(), dropRadius = in.number(), radius = in.number();
            const float moved =
                layer.updater->addHeightAtWorldPos(type, flags & 1, areas, flags & 2, x, y, z, amount, dropRadius, radius);
            areas.clear();
            const std::vector<uint32_t> after = layer.texels();
            checkInside(before, after, x + Origin, z + Origin, x + Origin, z + Origin, 8.5f);
            checkMoved(moved, before, after, exact && (flags & 2) != 0);
            if ((flags & 2) == 0 && after != before)
                abort();
            break;
        }
        case 1: {
            const float x1 = in.number(), y1 = in.number(), z1 = in.number();
            const float x2 = in.number(), y2 = in.number(), z2 = in.number();
            const float amount = in.number(), dropRadius = in.number(), radius = in.number();
            if ((flags & 4) != 0)
                startIndex = in.word();
            const float moved = layer.updater->addHeightAtWorldLine(type, flags & 1, areas, startIndex, flags & 2, x1,
                                                                    y1, z1, x2, y2, z2, amount, dropRadius, radius);
            areas.clear();
            const std::vector<uint32_t> after = layer.texels();
            checkInside(before, after, x1 + Origin, z1 + Origin, x2 + Origin, z2 + Origin, 8.5f);
            checkMoved(moved, before, after, exact && (flags & 2) != 0);
            if ((flags & 2) == 0 && after != before)
                abort();
            break;
        }
        case 2: {
            const float x = in.number(), y = in.number(), z = in.number();
            const float amount = in.number(), pick = in.number(), radius = in.number(), spread = in.number();
            const float moved = layer.updater->smoothHeightAtWorldPos(type, areas, x, y, z, amount, pick, radius, spread);
            areas.clear();
            const std::vector<uint32_t> after = layer.texels();
            checkInside(before, after, x + Origin, z + Origin, x + Origin, z + Origin, 8.5f);
            checkMoved(moved, before, after, false);
            if (exact && levelSum(after) != levelSum(before))
                abort();
            break;
        }
        case 3: {
            const float x = in.number(), y = in.number(), z = in.number(), radius = in.number();
            if (layer.updater->getHeightTypeAtWorldPos(x, y, z, radius) > 7)
                abort();
            break;
        }
        case 4: {
            const float x1 = in.number(), y1 = in.number(), z1 = in.number();
            const float x2 = in.number(), y2 = in.number(), z2 = in.number(), radius = in.number();
            if (layer.updater->getHeightTypeAtWorldLine(x1, y1, z1, x2, y2, z2, radius) > 7)
                abort();
            break;
        }
        case 5: {
            DensityMapHeightOcclusionArea a{};
            a.x = in.number();
            a.y = in.number();
            a.z = in.number();
            a.edge1X = in.number();
            a.edge1Y = in.number();
            a.edge1Z = in.number();
            a.edge2X = in.number();
            a.edge2Y = in.number();
            a.edge2Z = in.number();
            a.passThrough = (flags & 1) != 0;
            if (areas.size() < 16)
                areas.push_back(a);
            break;
        }
        case 6:
            layer.updater->setHeightTypeProperties(type, (flags & 1) != 0 ? -1 : int32_t(flags >> 1), in.number(),
                                                   in.number(), in.number(), in.number(), in.number());
            break;
        default:
            layer.updater->initHeightTypeProperties((flags & 1) != 0);
            break;
        }
        const std::pair<float, float> h = layer.updater->getCollisionHeightAtWorldPos(in.number(), 0.0f, 0.0f);
        if (h.second != 0.0f || !std::isfinite(h.first))
            abort();
        if (layer.texels() != before && kind >= 3 && kind != 6 && kind != 7)
            abort();
    }
    layer.updater->setCollisionMap(0, false);
    return 0;
}
