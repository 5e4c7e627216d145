/*
 * Fills bit maps laid over a terrain with the results of physics box queries, one query per map
 * pixel. The tip map stores two bits per pixel and can also take in one channel of a terrain info
 * layer; the placement map stores one bit and uses physics alone. Both check the bit vector's size
 * first, then hand queryPixels a callback that turns each pixel's report into bits. getPixelRect
 * turns an area in terrain-local units into the half-open pixel rectangle that these updates take.
 */
#include "engine/terrain/TerrainCollisionMapUtil.h"

#include "base/log/LogManager.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/scene/UserAttribute.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr EntityClassMask TerrainClassBit = EntityClassMask(1) << EntityClassId::TerrainTransform;

// Truncates a pixel position that is not NaN, saturating at both ends of the range.
uint32_t toPixel(float v)
{
    // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
    if (!(v > 0.0f))
        return 0;
    // The bound is 2^32, which a float holds exactly, unlike the largest uint32_t. Casting a value
    // at or above it would be undefined behaviour.
    if (v >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// The bits of one channel of the terrain's info layer, read at map pixel positions.
struct InfoLayerBits
{
    const BitVector* bits = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t numChannels = 0;
    uint32_t channel = 0;
    float scaleX = 0.0f;
    float scaleZ = 0.0f;

    bool bit(uint32_t x, uint32_t z) const
    {
        // Channels are interleaved within a pixel and rows follow each other: with 2 channels and
        // width 4, channel 1 of pixel (1, 2) is bit 2 * (1 + 2 * 4) + 1 = 19.
        return bits->getBit(numChannels * (x + z * width) + channel);
    }
    // Near the border of an info pixel the neighbour across it counts too, so up to four pixels
    // are read. Away from borders the pairs coincide and the same bit is read again.
    bool anyAt(uint32_t x, uint32_t z) const
    {
        uint32_t nx, nx2, nz, nz2;
        TerrainCollisionMapUtil::getInfoPixels(scaleX * static_cast<float>(x), width, nx, nx2);
        TerrainCollisionMapUtil::getInfoPixels(scaleZ * static_cast<float>(z), height, nz, nz2);
        return bit(nx, nz) || bit(nx2, nz) || bit(nx, nz2) || bit(nx2, nz2);
    }
};

// The info layer of that name when it holds a bit-vector map large enough for its size.
bool findInfoLayer(BaseTerrain& terrain, const char* name, uint32_t channel, uint32_t size, InfoLayerBits& out)
{
    if (name == nullptr)
        return false;
    const BaseTerrain::InfoLayer* layer = terrain.findInfoLayer(name);
    if (layer == nullptr || layer->entity == nullptr)
        return false;
    const DensityMap* map = layer->entity->getDensityMap();
    if (map == nullptr || map->getBitVector() == nullptr || map->getNumChannels() == 0 || map->getWidth() == 0 ||
        map->getHeight() == 0)
        return false;
    // Together with the clamped channel and pixel positions, this check keeps every index that
    // bit() computes inside the vector, so bit() itself tests nothing.
    const uint64_t needed = uint64_t(map->getWidth()) * map->getHeight() * map->getNumChannels();
    if (map->getBitVector()->getNumBits() < needed)
        return false;
    out.bits = map->getBitVector();
    out.width = map->getWidth();
    out.height = map->getHeight();
    out.numChannels = map->getNumChannels();
    // A channel past the end falls back to the last one instead of rejecting the layer.
    out.channel = std::min(channel, out.numChannels - 1);
    out.scaleX = static_cast<float>(out.width) / static_cast<float>(size);
    out.scaleZ = static_cast<float>(out.height) / static_cast<float>(size);
    return true;
}

// The bits a map of size x size pixels needs, 0 when the map has them; a count beyond the
// range of a bit vector is shown as its largest.
uint32_t missingBits(const BitVector& bits, uint32_t size, uint32_t bitsPerPixel)
{
    // Computed in 64 bits because 65536 x 65536 pixels at one bit each is 2^32, which would wrap
    // to 0 in 32 bits and pass the test.
    const uint64_t required = uint64_t(size) * size * bitsPerPixel;
    if (bits.getNumBits() >= required)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(required, std::numeric_limits<uint32_t>::max()));
}

// One overlap query per pixel of the rectangle, with a box of boxWidth pixels standing on
// the terrain surface at the pixel's grid point; write gets the pixel index and the report.
template <typename Write>
void queryPixels(TerrainTransformGroup& node, uint32_t collisionMask, uint32_t size, uint32_t startX, uint32_t startZ,
                 uint32_t endX, uint32_t endZ, float boxWidth, Write&& write)
{
    const uint32_t lastX = std::min(size, endX);
    const uint32_t lastZ = std::min(size, endZ);
    // An empty or inverted rectangle ends here, and so does a size of 0, which keeps the divisions
    // by size below valid.
    if (startX >= lastX || startZ >= lastZ)
        return;
    const BaseTerrain& terrain = node.getTerrain();
    const float units = terrain.getUnitsPerPixel();
    const uint32_t samples = terrain.getHeightMapSize();
    // Side length of one map pixel in terrain units. The terrain spans one interval less than it
    // has samples: 1025 samples 2 units apart give 2048 units, so a map of 512 pixels has cells of
    // 4.
    const float cell = units * static_cast<float>(samples > 0 ? samples - 1 : 0) / static_cast<float>(size);
    const float corner = terrain.getHalfHeightMapSize() * units;
    const float sampleScale = static_cast<float>(samples) / static_cast<float>(size);
    node.updateWorldTransformation();
    const Matrix44& world = node.getWorldMatrix();
    // The box keeps the terrain's axes for the whole pass; only its translation, elements 12 to
    // 14, is replaced for each pixel.
    Matrix44 box = world;
    const Vector3 halfExtents(boxWidth * cell * 0.5f, TerrainCollisionMapUtil::BoxHalfHeight,
                              boxWidth * cell * 0.5f);
    Bt2ScenegraphPhysicsContext* context = PhysicsManager::getInstance().getContext();
    for (uint32_t z = startZ; z < lastZ; ++z) {
        const float localZ = static_cast<float>(z) * cell - corner;
        for (uint32_t x = startX; x < lastX; ++x) {
            const float localX = static_cast<float>(x) * cell - corner;
            const float h = terrain.getInterpolatedHeight(static_cast<float>(x) * sampleScale,
                                                          static_cast<float>(z) * sampleScale);
            // Transforms the local point (localX, h, localZ) by the world matrix, so a moved or
            // rotated terrain is queried where it stands.
            for (int i = 0; i < 3; ++i)
                box.m[12 + i] = localX * world.m[i] + h * world.m[4 + i] + localZ * world.m[8 + i] + world.m[12 + i];
            // A fresh report for each pixel, since found and maxCollisionHeight only accumulate
            // and would carry over to the next one.
            TerrainCollisionMapUtil::PhysicsEntityReport report;
            context->overlapBox(box, halfExtents, &report, collisionMask, false, true, true);
            write(uint64_t(z) * size + x, x, z, report);
        }
    }
}
} // namespace

// Collects the hits of one query. Terrain nodes are passed over, as the box sits on the surface
// and would otherwise mark pixels by the ground itself. Skipped and counted nodes alike return
// true, and the largest height among the reported nodes is kept.
bool TerrainCollisionMapUtil::PhysicsEntityReport::onPhysicsEntity(IPhysicsNode* node, uint32_t /*subShapeIndex*/)
{
    if (node == nullptr || (node->getNodeClassMask() & TerrainClassBit) != 0)
        return true;
    found = true;
    // Every physics node is a scene-graph node.
    const auto* sceneNode = static_cast<const RawTransformGroup*>(node);
    // Only a float attribute counts. A node without one still sets found but leaves the height as
    // it was.
    const UserAttribute* height = sceneNode->getUserAttributes().find("collisionHeight");
    if (height != nullptr && height->getType() == UserAttribute::Float)
        maxCollisionHeight = std::max(maxCollisionHeight, height->getFloat());
    return true;
}

// The start is truncated and the end rounded up, so partly covered pixels are included and the end
// is exclusive. With 2 units per pixel, 1025 samples, a half size of 512 and a 512 pixel map, the
// factor is 0.25: x from -998 to -990 gives 6.5 to 8.5, hence start 6 and end 9. The end is not
// limited to size here; queryPixels does that.
TerrainCollisionMapUtil::PixelRect TerrainCollisionMapUtil::getPixelRect(float unitsPerPixel, uint32_t heightMapSize,
                                                                         float halfHeightMapSize, uint32_t size,
                                                                         float x0, float z0, float x1, float z1)
{
    PixelRect rect;
    // Fewer than two samples span no distance and would make the divisor below zero. Such input
    // yields the default rectangle.
    if (heightMapSize < 2 || !(unitsPerPixel > 0.0f) || !std::isfinite(unitsPerPixel))
        return rect;
    const float f = static_cast<float>(size) / (unitsPerPixel * static_cast<float>(heightMapSize - 1));
    const float offset = halfHeightMapSize * unitsPerPixel;
    const float sx = (offset + x0) * f;
    const float sz = (offset + z0) * f;
    const float ex = std::ceil((offset + x1) * f);
    const float ez = std::ceil((offset + z1) * f);
    // Infinite input can turn into NaN in the arithmetic above, and toPixel would quietly make
    // that 0. Plain infinities pass and saturate.
    if (std::isnan(sx) || std::isnan(sz) || std::isnan(ex) || std::isnan(ez))
        return rect;
    rect.startX = toPixel(sx);
    rect.startZ = toPixel(sz);
    rect.endX = toPixel(ex);
    rect.endZ = toPixel(ez);
    return rect;
}

TerrainCollisionMapUtil::PixelRect TerrainCollisionMapUtil::getPixelRect(const BaseTerrain& terrain, uint32_t size,
                                                                         float x0, float z0, float x1, float z1)
{
    return getPixelRect(terrain.getUnitsPerPixel(), terrain.getHeightMapSize(), terrain.getHalfHeightMapSize(), size,
                        x0, z0, x1, z1);
}

// Finds the info pixel containing f and, when f lies within InfoPixelEdge of a border, the pixel
// across that border. Otherwise, or at the rim of the map, neighbour equals pixel, so callers can
// read both without a test.
void TerrainCollisionMapUtil::getInfoPixels(float f, uint32_t infoSize, uint32_t& pixel, uint32_t& neighbour)
{
    // The map pixels lie inside the info map; the clamp keeps odd sizes inside it too.
    const uint32_t last = infoSize > 0 ? infoSize - 1 : 0;
    pixel = std::min(toPixel(f), last);
    const float fraction = f - static_cast<float>(pixel);
    neighbour = pixel;
    if (fraction < InfoPixelEdge)
        neighbour = pixel > 0 ? pixel - 1 : 0;
    else if (fraction > 1.0f - InfoPixelEdge && pixel < last)
        neighbour = pixel + 1;
}

// Each pixel in the rectangle gets a value from 0 to 2: 2 for an object with a positive collision
// height, 1 for any other object or a set info bit, 0 for neither. Pixels outside the rectangle
// keep their bits.
void TerrainCollisionMapUtil::updateTipCollisionMap(BitVector* bits, TerrainTransformGroup* terrainNode,
                                                    const char* infoLayerName, uint32_t infoChannel,
                                                    uint32_t collisionMask, uint32_t size, uint32_t startX,
                                                    uint32_t startZ, uint32_t endX, uint32_t endZ)
{
    if (bits == nullptr || terrainNode == nullptr)
        return;
    if (const uint32_t required = missingBits(*bits, size, 2)) {
        LogManager::getInstance().printWarning(
            "Warning: Generating tip collision map with invalid bit vector. At least %u bits required but only %u are available.\n",
            required, bits->getNumBits());
        return;
    }
    InfoLayerBits info;
    // A layer that can't be used is no error; the map then rests on the physics queries alone.
    const bool hasInfo = findInfoLayer(terrainNode->getTerrain(), infoLayerName, infoChannel, size, info);
    queryPixels(*terrainNode, collisionMask, size, startX, startZ, endX, endZ, TipBoxWidth,
                [&](uint64_t k, uint32_t x, uint32_t z, const PhysicsEntityReport& report) {
                    uint32_t value = 0;
                    // Physics takes precedence: the info layer is read only where no object was
                    // found, so it can't lower a 2 to a 1.
                    if (report.found)
                        value = report.maxCollisionHeight > 0.0f ? 2 : 1;
                    else if (hasInfo && info.anyAt(x, z))
                        value = 1;
                    // The low bit comes first: value 2 at pixel index 10 clears bit 20 and sets
                    // bit 21. Both are written even for 0, which erases the result of an earlier
                    // update.
                    bits->setBit(static_cast<uint32_t>(2 * k), (value & 1) != 0);
                    bits->setBit(static_cast<uint32_t>(2 * k + 1), (value & 2) != 0);
                });
}

// Any object other than terrain marks the pixel, whatever its collision height. Free pixels are
// written as 0, so repeating the call for a region also removes marks of objects that have gone.
void TerrainCollisionMapUtil::updatePlacementCollisionMap(BitVector* bits, TerrainTransformGroup* terrainNode,
                                                          uint32_t collisionMask, uint32_t size, uint32_t startX,
                                                          uint32_t startZ, uint32_t endX, uint32_t endZ)
{
    if (bits == nullptr || terrainNode == nullptr)
        return;
    if (const uint32_t required = missingBits(*bits, size, 1)) {
        LogManager::getInstance().printWarning(
            "Warning: Generating placement collision map with invalid bit vector. At least %u bits required but only %u are available.\n",
            required, bits->getNumBits());
        return;
    }
    queryPixels(*terrainNode, collisionMask, size, startX, startZ, endX, endZ, PlacementBoxWidth,
                [&](uint64_t k, uint32_t, uint32_t, const PhysicsEntityReport& report) {
                    bits->setBit(static_cast<uint32_t>(k), report.found);
                });
}
