/*
 * Moves heap material on a layer's density map in whole height levels and finds which material
 * lies near a point or line. Queries and edits first build a frame, which looks the layer up again
 * and refuses to go on if it no longer matches the held map. Edits then turn world positions into
 * map pixels, fill a window around them with collision bits, occlusion areas and sometimes a
 * height cap, and move levels there one by one. An edit reaches the map only when its window is
 * written back, so an uncommitted one is a trial run.
 */
#include "engine/terrain/DensityMapHeightUpdater.h"

#include "base/log/LogManager.h"
#include "base/math/Matrix44.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/DensityMapHeightGrid.h"
#include "engine/terrain/DensityMapHeightMapPasses.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cmath>

namespace
{
using Grid = DensityMapHeightGrid::SlopeMode;

// Map coordinates beyond this are too coarse for pixels and would overflow their arithmetic.
constexpr float PixelRange = 16777216.0f;

std::vector<DensityMapHeightOcclusionArea>& sharedOcclusionAreas()
{
    static std::vector<DensityMapHeightOcclusionArea> areas;
    return areas;
}

// The pixel of map coordinates (nearest, truncated toward zero), on the map or not; false
// when the coordinates are not usable at all.
bool nearestPixel(float px, float py, int32_t& x, int32_t& y)
{
    const float rx = px + 0.5f;
    const float ry = py + 0.5f;
    // Written as a negated comparison so that NaN, for which these comparisons are false, is
    // rejected too, and so that the casts below stay within int32_t.
    if (!(std::fabs(rx) < PixelRange && std::fabs(ry) < PixelRange))
        return false;
    x = int32_t(rx);
    y = int32_t(ry);
    return true;
}

// A line end more than a map width beyond the map's edge counts as off the map, which keeps
// the window and the walk of a line in proportion to the map.
bool nearTheMap(float px, float py, uint32_t width)
{
    // A map 1024 pixels wide accepts coordinates between -1040 and 2064. NaN fails the comparisons
    // and so counts as off the map.
    const float margin = float(width) + 16.0f;
    return px > -margin && py > -margin && px < float(width) + margin && py < float(width) + margin;
}

uint32_t maxLevelOf(uint32_t numChannels)
{
    return numChannels >= 32 ? 0xFFFFFFFFu : (1u << numChannels) - 1u;
}

// The entity as a layer with a height map, or null.
TerrainLayerTransformGroup* asLayer(Entity* entity)
{
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainLayerTransform))
        return nullptr;
    return dynamic_cast<TerrainLayerTransformGroup*>(entity);
}

const BaseTerrain* terrainOf(const TerrainLayerTransformGroup* layer)
{
    TerrainTransformGroup* node = layer != nullptr ? layer->getTerrain() : nullptr;
    return node != nullptr ? &node->getTerrain() : nullptr;
}

DensityMapHeightTypes::Scale scaleOf(const TerrainLayerTransformGroup* layer)
{
    DensityMapHeightTypes::Scale s{};
    if (layer == nullptr)
        return s;
    const TerrainDetailLayerDesc& desc = layer->getDesc();
    s.maxHeight = desc.maxHeight;
    s.maxLevel = maxLevelOf(desc.heightNumChannels);
    const BaseTerrain* terrain = terrainOf(layer);
    s.unitsPerPixel = terrain != nullptr ? terrain->getUnitsPerPixel() : 1.0f;
    s.heightMapSize = terrain != nullptr ? terrain->getHeightMapSize() : 0;
    s.width = layer->getDensityMap() != nullptr ? layer->getDensityMap()->getWidth() : 0;
    return s;
}

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
} // namespace

DensityMapHeightUpdater::DensityMapHeightUpdater(const char* name, TerrainLayerTransformGroup* layer,
                                                 uint32_t typeFirstChannel, uint32_t typeNumChannels, bool registered)
    : Entity(name, registered), m_types(scaleOf(layer))
{
    addClassId(EntityClassId::DensityMapHeightUpdater);
    if (layer == nullptr)
        return;
    const TerrainDetailLayerDesc& desc = layer->getDesc();
    m_channels.heightFirstChannel = desc.heightFirstChannel;
    m_channels.heightNumChannels = desc.heightNumChannels;
    m_channels.typeFirstChannel = typeFirstChannel;
    // Seven bits hold 0 to 127, exactly the indices of the type table, so a type read through
    // these channels can't run past its end.
    m_channels.typeNumChannels = std::min(typeNumChannels, MaxTypeChannels);
    m_maxHeight = desc.maxHeight;
    m_maxLevel = maxLevelOf(desc.heightNumChannels);
    m_layerId = layer->getId();
    m_map = layer->getDensityMap();
    if (m_map != nullptr) {
        const uint64_t first = std::min(desc.heightFirstChannel, typeFirstChannel);
        // One span covers both groups and whatever lies between them: types in channels 0 to 4 and
        // heights in 5 to 10 give first 0 and a count of 11. The 64-bit sums can't wrap for large
        // channel numbers.
        const uint64_t end = std::max(uint64_t(typeFirstChannel) + typeNumChannels,
                                      uint64_t(desc.heightFirstChannel) + desc.heightNumChannels);
        m_map->addDirtyListener(this, 0, uint32_t(first), uint32_t(std::min<uint64_t>(end - first, 0xFFFFFFFFu)));
        m_map->addReference();
    }
    if (desc.heightNumChannels > MaxHeightChannels)
        LogManager::getInstance().printInfo(
            "Warning: Creating DensityMapHeightUpdater with too many height channels (%u). Maximum supported is 10.\n",
            desc.heightNumChannels);
}

DensityMapHeightUpdater::~DensityMapHeightUpdater()
{
    if (m_map != nullptr) {
        // The listener goes first, because giving back the reference taken in the constructor may
        // destroy the map.
        m_map->removeDirtyListener(this);
        ResourceManager::getInstance().releaseResource(m_map);
    }
}

void DensityMapHeightUpdater::addOcclusionArea(const DensityMapHeightOcclusionArea& area)
{
    sharedOcclusionAreas().push_back(area);
}

std::vector<DensityMapHeightOcclusionArea> DensityMapHeightUpdater::takeOcclusionAreas()
{
    std::vector<DensityMapHeightOcclusionArea> areas;
    // Swapping empties the shared list in the same step, so an area affects only the edits its
    // taker passes it to and must be added again for later ones.
    areas.swap(sharedOcclusionAreas());
    return areas;
}

size_t DensityMapHeightUpdater::getNumOcclusionAreas() { return sharedOcclusionAreas().size(); }

DensityMapHeightUpdater::Frame DensityMapHeightUpdater::frame() const
{
    Frame f;
    TerrainLayerTransformGroup* layer = asLayer(EntityManager::getInstance().findEntity(m_layerId));
    const BaseTerrain* terrain = terrainOf(layer);
    // The height map needs two samples because later code divides by its size minus one, and the
    // density map must be square because one width serves both axes. A layer that now carries
    // another density map is refused as well.
    if (layer == nullptr || terrain == nullptr || terrain->getHeightMapSize() < 2 || m_map == nullptr ||
        layer->getDensityMap() != m_map || m_map->getStore() == nullptr || m_map->getWidth() == 0 ||
        m_map->getWidth() != m_map->getHeight())
        return f;
    f.layer = layer;
    f.terrain = terrain;
    f.width = m_map->getWidth();
    return f;
}

const BitVector* DensityMapHeightUpdater::collisionBits() const
{
    if (m_collisionMapId == 0 || m_map == nullptr)
        return nullptr;
    auto* owner = dynamic_cast<DensityMapEntity*>(EntityManager::getInstance().findEntity(m_collisionMapId));
    DensityMap* map = owner != nullptr ? owner->getDensityMap() : nullptr;
    const BitVector* bits = map != nullptr ? map->getBitVector() : nullptr;
    // Two bits per pixel, so a map 1024 pixels wide needs 2097152 bits. The product is 64-bit
    // since a width of 65536 would already overflow 32 bits.
    const uint64_t expected = uint64_t(m_map->getWidth()) * m_map->getWidth() * 2;
    return bits != nullptr && bits->getNumBits() == expected ? bits : nullptr;
}

bool DensityMapHeightUpdater::canEdit(const Frame& f, uint32_t heightType) const
{
    // levelsOf and capAt divide by m_maxHeight, so it has to be finite and above zero. Type 0
    // passes, which smoothing relies on.
    return f.valid() && m_channels.heightNumChannels > 0 && m_channels.heightNumChannels <= MaxHeightChannels &&
           heightType < DensityMapHeightTypes::NumHeightTypes && m_maxHeight > 0.0f && std::isfinite(m_maxHeight);
}

void DensityMapHeightUpdater::toMap(const Frame& f, float x, float y, float z, float& px, float& py) const
{
    f.layer->updateWorldTransformation();
    const Matrix44& m = f.layer->getWorldMatrix();
    const Vector3 t = m.getTranslation();
    const Vector3 d(x - t.x, y - t.y, z - t.z);
    // Dot products with the matrix rows give the layer-local x and z without inverting the matrix,
    // which holds as long as the rows are unit length and at right angles.
    f.layer->worldToDensityMapCoords(dot(d, m.getRow(0)), dot(d, m.getRow(2)), px, py);
}

bool DensityMapHeightUpdater::pixelAt(const Frame& f, float x, float y, float z, int32_t& cx, int32_t& cy) const
{
    float px, py;
    toMap(f, x, y, z, px, py);
    return nearestPixel(px, py, cx, cy);
}

uint32_t DensityMapHeightUpdater::Frame::pixelRadius(float radius) const
{
    return DensityMapHeightGrid::pixelRadius(radius, width, terrain->getUnitsPerPixel(), terrain->getHeightMapSize());
}

uint32_t DensityMapHeightUpdater::typeAt(int64_t x, int64_t y, uint32_t width) const
{
    if (x < 0 || y < 0 || x >= width || y >= width || m_channels.typeNumChannels == 0)
        return 0;
    return ChunkedBitSquare::readChannels(m_map->getStore(), uint32_t(x), uint32_t(y), m_channels.typeFirstChannel,
                                          m_channels.typeNumChannels);
}

uint32_t DensityMapHeightUpdater::typeInRings(int32_t x, int32_t y, uint32_t fromRadius, uint32_t toRadius,
                                              uint32_t width) const
{
    uint32_t found = 0;
    // Rings go outward and the search ends at the first material met, so the nearest ring wins. A
    // call with equal bounds tests a single ring, which the line query uses.
    for (uint32_t d = fromRadius; d <= toRadius && found == 0; ++d) {
        DensityMapHeightGrid::walkRing(x, y, int32_t(d), [&](int32_t i, int32_t j) {
            found = typeAt(i, j, width);
            return found == 0;
        });
    }
    return found;
}

int32_t DensityMapHeightUpdater::levelsOf(float amount) const
{
    const double v = double(m_maxLevel) * double(amount) / double(m_maxHeight);
    // Catches NaN as well as amounts below one level. With 15 levels over a height of 1.0, an
    // amount of 0.25 is 3.75 and becomes 3 levels, which amountOf reports back as 0.2.
    if (!(std::fabs(v) >= 1.0))
        return 0;
    return int32_t(std::clamp(v, -1073741824.0, 1073741824.0));
}

float DensityMapHeightUpdater::amountOf(int32_t levels) const
{
    return m_maxHeight * float(levels) / float(m_maxLevel);
}

uint32_t DensityMapHeightUpdater::ringCount(const Frame& f, uint32_t pixelRadius, float radius) const
{
    const float worldSize = f.terrain->getUnitsPerPixel() * float(f.terrain->getHeightMapSize() - 1);
    // Rounds the radius to whole pixels: 1.3 units on a 2048-unit terrain with 4096 pixels is 2.6,
    // plus 0.5 is 3.1, so 3 rings.
    const float rings = std::trunc(float(f.width) * radius / worldSize + 0.5f);
    if (!(rings > 0.0f))
        return 0;
    // Limited to the pixel radius the window was sized to hold. Comparing as floats first means a
    // huge value is never cast.
    return rings >= float(pixelRadius) ? pixelRadius : uint32_t(rings);
}

void DensityMapHeightUpdater::fillWindow(const Frame& f, DensityMapHeightWindow& w, uint32_t heightType,
                                         const std::vector<DensityMapHeightOcclusionArea>& areas) const
{
    w.fill(*m_map, m_channels, heightType, collisionBits());
    if (areas.empty())
        return;
    // Relies on the world matrix being fresh: each edit has already called toMap, directly or
    // through pixelAt, before it fills its window.
    const Matrix44& m = f.layer->getWorldMatrix();
    const Vector3 row0 = m.getRow(0);
    const Vector3 row2 = m.getRow(2);
    for (const DensityMapHeightOcclusionArea& a : areas) {
        float px, py, e1x, e1y, e2x, e2y;
        toMap(f, a.x, a.y, a.z, px, py);
        const Vector3 e1(a.edge1X, a.edge1Y, a.edge1Z);
        const Vector3 e2(a.edge2X, a.edge2Y, a.edge2Z);
        f.layer->worldVectorToDensityMap(dot(e1, row0), dot(e1, row2), e1x, e1y);
        f.layer->worldVectorToDensityMap(dot(e2, row0), dot(e2, row2), e2x, e2y);
        w.markArea(px - float(w.getLeft()), py - float(w.getTop()), e1x, e1y, e2x, e2y, a.passThrough);
    }
}

float DensityMapHeightUpdater::terrainUpHeight(const Frame& f, float x, float y, float z) const
{
    TerrainTransformGroup* node = f.layer->getTerrain();
    node->updateWorldTransformation();
    const Matrix44& m = node->getWorldMatrix();
    const Vector3 t = m.getTranslation();
    // Measured along the terrain's own up axis from its origin, so the result can be compared with
    // the interpolated heights in capAt even when the terrain is tilted.
    return dot(Vector3(x - t.x, y - t.y, z - t.z), m.getRow(1));
}

uint16_t DensityMapHeightUpdater::capAt(const Frame& f, int64_t mapX, int64_t mapY, float height) const
{
    // Converts density pixels to height map samples: 1025 samples over 4096 pixels give 0.25, so
    // pixel 400 reads sample 100.
    const float scale = float(f.terrain->getHeightMapSize() - 1) / float(f.width);
    const float ground = f.terrain->getInterpolatedHeight(float(mapX) * scale, float(mapY) * scale);
    const float above = height - ground;
    if (!(above > 0.0f))
        return 0;
    // Rounds down so the cap stays at or below the height: 0.5 units of room at 15 levels over 2.0
    // units is 3.75, so 3.
    const float levels = std::trunc(above / m_maxHeight * float(m_maxLevel));
    return levels >= 65535.0f ? uint16_t(65535) : uint16_t(levels);
}

void DensityMapHeightUpdater::setHeightTypeProperties(uint32_t heightType, int32_t previousType, float maxSlopeAngle,
                                                      float value1, float value2, float value3, float value4)
{
    m_types.setHeightTypeProperties(heightType, previousType, maxSlopeAngle, value1, value2, value3, value4);
}

void DensityMapHeightUpdater::initHeightTypeProperties(bool force)
{
    if (!frame().valid())
        return;
    DensityMapHeightMapPasses::initHeightTypeProperties(*m_map, m_channels, m_types, force);
}

bool DensityMapHeightUpdater::setCollisionMap(uint32_t collisionMapId, bool apply)
{
    if (!frame().valid())
        return false;
    if (collisionMapId == 0) {
        m_collisionMapId = 0;
        return true;
    }
    auto* owner = dynamic_cast<DensityMapEntity*>(EntityManager::getInstance().findEntity(collisionMapId));
    DensityMap* map = owner != nullptr ? owner->getDensityMap() : nullptr;
    const BitVector* bits = map != nullptr ? map->getBitVector() : nullptr;
    if (bits == nullptr) {
        LogManager::getInstance().printError("Error: Invalid collision map with id %u.\n", collisionMapId);
        m_collisionMapId = 0;
        return false;
    }
    if (!DensityMapHeightMapPasses::isValidCollisionMap(*bits, m_map->getWidth()))
        return false;
    // The id is kept instead of the pointer and resolved again for each edit. Without apply, heaps
    // already on the map stay as they are and the bits affect only later edits.
    m_collisionMapId = collisionMapId;
    if (apply)
        DensityMapHeightMapPasses::applyCollisionMap(*m_map, m_channels, *bits);
    return true;
}

uint32_t DensityMapHeightUpdater::getHeightTypeAtWorldPos(float x, float y, float z, float radius)
{
    const Frame f = frame();
    if (!f.valid())
        return 0;
    int32_t cx, cy;
    if (!pixelAt(f, x, y, z, cx, cy))
        return 0;
    const uint32_t r = f.pixelRadius(radius);
    return typeInRings(cx, cy, 0, r, f.width);
}

uint32_t DensityMapHeightUpdater::getHeightTypeAtWorldLine(float x1, float y1, float z1, float x2, float y2, float z2,
                                                           float radius)
{
    const Frame f = frame();
    if (!f.valid())
        return 0;
    float ax, ay, bx, by;
    toMap(f, x1, y1, z1, ax, ay);
    toMap(f, x2, y2, z2, bx, by);
    if (!nearTheMap(ax, ay, f.width) || !nearTheMap(bx, by, f.width))
        return 0;
    if ((bx - ax) * (bx - ax) + (by - ay) * (by - ay) < 1.0f)
        return getHeightTypeAtWorldPos((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, (z1 + z2) * 0.5f, radius);
    const uint32_t r = f.pixelRadius(radius);
    uint32_t found = 0;
    // The ring distance is the outer loop: the whole line is searched at distance 0, then at 1,
    // and so on. Material close to the far end thus wins over material farther from the near end.
    for (uint32_t d = 0; d <= r && found == 0; ++d) {
        DensityMapHeightGrid::walk(ax, ay, bx, by, [&](int32_t cx, int32_t cy) {
            found = typeInRings(cx, cy, d, d, f.width);
            return found == 0;
        });
    }
    return found;
}

std::pair<float, float> DensityMapHeightUpdater::getCollisionHeightAtWorldPos(float x, float y, float z)
{
    const Frame f = frame();
    if (!f.valid())
        return {0.0f, 0.0f};
    f.layer->updateWorldTransformation();
    const Matrix44& m = f.layer->getWorldMatrix();
    const Vector3 t = m.getTranslation();
    const Vector3 d(x - t.x, y - t.y, z - t.z);
    const float unitsPerPixel = f.terrain->getUnitsPerPixel();
    const float half = f.terrain->getHalfHeightMapSize();
    // Sample coordinates start at a corner while local ones are centred on the layer: x = -10 at 2
    // units per sample with a half size of 512 is sample 507.
    const float height =
        f.terrain->getInterpolatedHeight(dot(d, m.getRow(0)) / unitsPerPixel + half, dot(d, m.getRow(2)) / unitsPerPixel + half);
    return {height, 0.0f};
}

float DensityMapHeightUpdater::addHeightAtWorldPos(uint32_t heightType, bool capToPosition,
                                                   const std::vector<DensityMapHeightOcclusionArea>& areas,
                                                   bool commit, float x, float y, float z, float amount,
                                                   float dropRadius, float radius)
{
    const Frame f = frame();
    if (!canEdit(f, heightType))
        return 0.0f;
    const int32_t n = levelsOf(amount);
    if (n == 0)
        return 0.0f;
    int32_t cx, cy;
    if (!pixelAt(f, x, y, z, cx, cy))
        return 0.0f;
    const uint32_t r = f.pixelRadius(radius);
    const int32_t ri = int32_t(r);
    // One extra cell surrounds the radius on each side. With r = 2 the window is 7 by 7, starts at
    // cx - 3 and has its centre at index 3, which is r + 1.
    DensityMapHeightWindow w(cx - (ri + 1), cy - (ri + 1), 2 * r + 3, 2 * r + 3);
    fillWindow(f, w, heightType, areas);
    if (capToPosition) {
        const float height = terrainUpHeight(f, x, y, z);
        std::vector<uint16_t> cap(size_t(w.getWidth()) * w.getHeight());
        // Each cell gets its own cap because the ground differs beneath it, while the height stays
        // that of the given position.
        for (uint32_t j = 0; j < w.getHeight(); ++j)
            for (uint32_t i = 0; i < w.getWidth(); ++i)
                cap[j * w.getWidth() + i] = capAt(f, int64_t(w.getLeft()) + i, int64_t(w.getTop()) + j, height);
        w.setCap(std::move(cap));
    }
    const float maxSlope = m_types.getHeightType(heightType).maxSlope;
    const DensityMapHeightGrid::SlopeParams slopes =
        DensityMapHeightGrid::slopeParams(maxSlope, n > 0 ? Grid::Add : Grid::Remove);
    const uint32_t rings = ringCount(f, r, dropRadius);
    const uint32_t centre = r + 1;
    int32_t moved = 0;
    if (n > 0) {
        // Levels go one at a time, since each changes the slopes the next one meets. The loop ends
        // early when a level finds no place, so moved can stay below n.
        while (moved < n && w.addLevel(centre, centre, rings, m_maxLevel, slopes, false))
            ++moved;
    } else {
        uint32_t fromX, fromY;
        while (moved < -n && w.removeLevel(centre, centre, rings, slopes, fromX, fromY))
            ++moved;
    }
    if (moved != 0 && commit)
        w.writeBack(*m_map, m_channels, heightType);
    return amountOf(n > 0 ? moved : -moved);
}

float DensityMapHeightUpdater::addHeightAtWorldLine(uint32_t heightType, bool capToLine,
                                                    const std::vector<DensityMapHeightOcclusionArea>& areas,
                                                    uint32_t& startIndex, bool commit, float x1, float y1, float z1,
                                                    float x2, float y2, float z2, float amount, float dropRadius,
                                                    float radius)
{
    const Frame f = frame();
    if (!canEdit(f, heightType))
        return 0.0f;
    const int32_t n = levelsOf(amount);
    if (n == 0)
        return 0.0f;
    float ax, ay, bx, by;
    toMap(f, x1, y1, z1, ax, ay);
    toMap(f, x2, y2, z2, bx, by);
    if (!nearTheMap(ax, ay, f.width) || !nearTheMap(bx, by, f.width))
        return 0.0f;
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    // Shorter than a pixel, the line is handled as its midpoint and startIndex is left as it came
    // in. This also keeps lengthSquared away from zero in the division below.
    if (lengthSquared < 1.0f)
        return addHeightAtWorldPos(heightType, capToLine, areas, commit, (x1 + x2) * 0.5f, (y1 + y2) * 0.5f,
                                   (z1 + z2) * 0.5f, amount, dropRadius, radius);
    const uint32_t r = f.pixelRadius(radius);
    const int64_t ri = r;
    // The window of the line and its radius, as the walk's limits see it.
    const int64_t left = int64_t(std::trunc(std::min(ax, bx))) - ri - 1;
    const int64_t top = int64_t(std::trunc(std::min(ay, by))) - ri - 1;
    // With ax = 10.4, bx = 20.8 and r = 2, left is 7 and width 17, so the window spans columns 7
    // to 23, one more than the radius on each side.
    int64_t width = int64_t(std::trunc(std::max(ax, bx))) + ri - left + 2;
    int64_t height = int64_t(std::trunc(std::max(ay, by))) + ri - top + 2;
    width = width < 2 ? 1 : width;
    height = height < 2 ? 1 : height;
    // The part of it that can hold material: the map, and a border around it wide enough for
    // every walk cell whose rings reach the map.
    const int64_t mapEnd = int64_t(f.width) + ri + 1;
    const int64_t clipLeft = std::max(left, -(ri + 2));
    const int64_t clipTop = std::max(top, -(ri + 2));
    const int64_t clipRight = std::min(left + width - 1, mapEnd);
    const int64_t clipBottom = std::min(top + height - 1, mapEnd);
    if (clipRight < clipLeft || clipBottom < clipTop)
        return 0.0f;
    DensityMapHeightWindow w(int32_t(clipLeft), int32_t(clipTop), uint32_t(clipRight - clipLeft + 1),
                             uint32_t(clipBottom - clipTop + 1));
    fillWindow(f, w, heightType, areas);
    if (capToLine) {
        const float h1 = terrainUpHeight(f, x1, y1, z1);
        const float h2 = terrainUpHeight(f, x2, y2, z2);
        std::vector<uint16_t> cap(size_t(w.getWidth()) * w.getHeight());
        for (uint32_t j = 0; j < w.getHeight(); ++j) {
            for (uint32_t i = 0; i < w.getWidth(); ++i) {
                const int64_t mx = int64_t(w.getLeft()) + i;
                const int64_t my = int64_t(w.getTop()) + j;
                // q is how far along the line the pixel projects. On a line from (0, 0) to (10,
                // 0), pixel (4, 3) has q = 0.4, so end heights of 2 and 3 give it 2.4; beyond the
                // ends the nearer end's height holds.
                const float q = ((float(mx) - ax) * dx + (float(my) - ay) * dy) / lengthSquared;
                const float h = q <= 0.0f ? h1 : q >= 1.0f ? h2 : h1 + q * (h2 - h1);
                cap[j * w.getWidth() + i] = capAt(f, mx, my, h);
            }
        }
        w.setCap(std::move(cap));
    }
    const float maxSlope = m_types.getHeightType(heightType).maxSlope;
    const DensityMapHeightGrid::SlopeParams slopes =
        DensityMapHeightGrid::slopeParams(maxSlope, n > 0 ? Grid::Add : Grid::Remove);
    const uint32_t rings = ringCount(f, r, dropRadius);

    // The start: startIndex cells along the line, or its first cell when the line is shorter.
    uint32_t cells = 0;
    // Counts only as far as needed. With startIndex 3, a line of five cells stops at a count of 4
    // and starts at 3; a line of three cells counts 3 and starts over at 0.
    DensityMapHeightGrid::walk(ax, ay, bx, by, [&](int32_t, int32_t) { return cells++ < startIndex; });
    uint32_t begin = cells > startIndex ? startIndex : 0;
    startIndex = begin;

    int32_t remaining = n;
    // Each round walks the line and moves at most one level per cell, which spreads the amount
    // along it. A round that started partway and moved nothing is followed by one full round; only
    // a full round without movement ends the loop early.
    while (remaining != 0) {
        bool movedInWalk = false;
        uint32_t lastIndex = 0;
        uint32_t index = 0;
        DensityMapHeightGrid::walk(ax, ay, bx, by, [&](int32_t cx, int32_t cy) {
            // Counted before any cell is skipped, so indices refer to the whole line, including
            // its cells off the map.
            const uint32_t at = index++;
            if (at < begin)
                return true;
            const int64_t column = cx - left;
            const int64_t row = cy - top;
            // left, top, width and height are those of the unclipped window, so this ends the walk
            // at the line's own bounds and not at the map's edge.
            if (column < 0 || row < 0 || column >= width - ri || row >= height - ri)
                return false;
            const int64_t i = cx - clipLeft;
            const int64_t j = cy - clipTop;
            // Outside the clipped window no ring reaches the map: nothing lands there.
            if (i < 0 || j < 0 || i >= int64_t(w.getWidth()) || j >= int64_t(w.getHeight()))
                return true;
            bool placed;
            if (remaining > 0) {
                placed = w.addLevel(uint32_t(i), uint32_t(j), rings, m_maxLevel, slopes, false);
                remaining -= placed ? 1 : 0;
            } else {
                uint32_t fromX, fromY;
                placed = w.removeLevel(uint32_t(i), uint32_t(j), rings, slopes, fromX, fromY);
                remaining += placed ? 1 : 0;
            }
            if (placed) {
                lastIndex = at;
                movedInWalk = true;
            }
            return remaining != 0;
        });
        // The next call resumes after the last cell that moved. If every cell accepts, 13 levels
        // on ten cells fill 0 to 9 and then 0 to 2, giving 3; exactly ten levels give 10, which
        // the next call's count turns back into 0.
        if (movedInWalk)
            startIndex = lastIndex + 1;
        else if (begin == 0)
            break;
        begin = 0;
    }
    const int32_t moved = n - remaining;
    if (moved != 0 && commit)
        w.writeBack(*m_map, m_channels, heightType);
    return amountOf(moved);
}

float DensityMapHeightUpdater::smoothHeightAtWorldPos(uint32_t heightType,
                                                      const std::vector<DensityMapHeightOcclusionArea>& areas, float x,
                                                      float y, float z, float amount, float pickRadius, float radius,
                                                      float spreadRadius)
{
    const Frame f = frame();
    if (!canEdit(f, 0))
        return 0.0f;
    // Smoothing only moves material that is there.
    const int32_t n = levelsOf(amount);
    if (n <= 0)
        return 0.0f;
    int32_t cx, cy;
    if (!pixelAt(f, x, y, z, cx, cy))
        return 0.0f;
    // 0 asks for the material at the centre pixel; if that is bare, there is nothing to smooth.
    if (heightType == 0)
        heightType = typeAt(cx, cy, f.width);
    if (heightType == 0 || heightType >= DensityMapHeightTypes::NumHeightTypes)
        return 0.0f;
    const uint32_t pickPixels = f.pixelRadius(radius);
    const uint32_t spreadPixels = f.pixelRadius(spreadRadius);
    // The window must hold both the cells levels are taken from and those they spread to, so the
    // larger radius sets its size and its centre.
    const uint32_t a = std::max(pickPixels, spreadPixels);
    const int32_t ai = int32_t(a);
    DensityMapHeightWindow w(cx - (ai + 1), cy - (ai + 1), 2 * a + 3, 2 * a + 3);
    fillWindow(f, w, heightType, areas);
    const float height = terrainUpHeight(f, x, y, z);
    std::vector<uint16_t> cap(size_t(w.getWidth()) * w.getHeight());
    for (uint32_t j = 0; j < w.getHeight(); ++j)
        for (uint32_t i = 0; i < w.getWidth(); ++i)
            cap[j * w.getWidth() + i] = capAt(f, int64_t(w.getLeft()) + i, int64_t(w.getTop()) + j, height);
    w.setCap(std::move(cap));
    const DensityMapHeightGrid::SlopeParams slopes =
        DensityMapHeightGrid::slopeParams(m_types.getHeightType(heightType).maxSlope, Grid::Smooth);
    const uint32_t rings = ringCount(f, pickPixels, pickRadius);
    const uint32_t centre = a + 1;
    int32_t moved = 0;
    for (int32_t k = 0; k < n; ++k) {
        uint32_t fromX, fromY;
        // Takes one level near the centre and lets it spread again from the cell it left, with no
        // drop rings, so the total amount of material stays the same.
        if (!w.removeLevel(centre, centre, rings, slopes, fromX, fromY))
            break;
        if (!w.addLevel(fromX, fromY, 0, m_maxLevel, slopes, true)) {
            // Nowhere to go: the level goes back where it came from.
            uint16_t& c = w.cell(fromX, fromY);
            // Adds the level back in the low ten bits and keeps the upper six. It can't spill
            // over, because removeLevel has just taken one from this cell.
            c = uint16_t(((c & DensityMapHeightWindow::LevelMask) + 1) | (c & 0xFC00));
            break;
        }
        // A level that was put back is not counted, so the result covers completed moves only.
        ++moved;
    }
    if (moved != 0)
        w.writeBack(*m_map, m_channels, heightType);
    return amountOf(moved);
}
