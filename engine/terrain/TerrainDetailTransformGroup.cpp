/*
 * Ties a grid of terrain detail cells to the density map that says what grows where. The
 * constructor derives the cell size and the density pixels per cell, and that one scale serves the
 * later conversions between world, pixel and cell coordinates. Changes to the map arrive through a
 * dirty listener and become invalidated cell rectangles, while the density queries read through
 * the shared modifier handle. The group also registers itself with the terrain and the handle with
 * the terrain's LOD texture, so the destructor has to undo these links before it frees the handle
 * and releases the map.
 */
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/BxShape.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Truncated toward zero into the integers; NaN gives 0.
int32_t toInt(float v)
{
    // Clamping passes NaN through, and converting NaN to an integer is undefined, so it is caught
    // first.
    if (std::isnan(v))
        return 0;
    // The bound is the largest float below 2^31; 2147483647 itself would round up to 2^31 as a
    // float and overflow the conversion.
    return int32_t(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

int32_t floorToInt(float v) { return toInt(std::floor(v)); }
int32_t ceilToInt(float v) { return toInt(std::ceil(v)); }
} // namespace

// The terrain and the density map may each be null, and every step that needs one tests for it. A
// type index of 0xFFFFFFFF becomes -1, which selects compare mode 2 and lets every map change
// through in onDensityMapChanged.
TerrainDetailTransformGroup::TerrainDetailTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                         TerrainTransformGroup* terrain, uint32_t, StreamQueue* queue)
    : LocalGeometryTransformGroup(name, desc), Streamable(queue), m_terrain(terrain),
      m_numChannels(desc.numDensityMapChannels), m_firstChannel(desc.densityMapChannelOffset),
      m_typeIndex(int32_t(desc.densityMapTypeIndex)), m_typeCompareMode(m_typeIndex == -1 ? 2 : 0),
      m_densityMap(desc.densityMap)
{
    addClassId(EntityClassId::TerrainDetailTransform);
    if (m_densityMap != nullptr) {
        m_densityMap->addReference();
        m_densityMap->setPolygonRoundingMode(DensityMap::RoundingInclusive);
        m_modifier = std::make_unique<DensityMapModifier>(m_densityMap);
    }
    // Every cell covers the same whole number of height-map samples and density pixels.
    const BaseTerrain* field = m_terrain != nullptr ? &m_terrain->getTerrain() : nullptr;
    const float unitsPerSample = field != nullptr ? field->getUnitsPerPixel() : 1.0f;
    const uint32_t heightMapSize = field != nullptr ? field->getHeightMapSize() : 0;
    const float samples = desc.cellSize / unitsPerSample;
    // Truncated; NaN, negative and huge quotients stay inside the integers.
    const uint32_t n = samples >= 1.0f ? uint32_t(std::min(samples, 2147483648.0f)) : 0;
    // Rounded up to a power of two, at least 1. With a cell size of 50 and 2 units per sample, 25
    // samples become 32 and the cell grows to 64 units.
    m_cellSamples = n == 0 ? 1 : std::bit_ceil(n);
    setCellSize(unitsPerSample * float(m_cellSamples));
    // A map of n samples has n - 1 intervals: 1025 samples at 32 per cell give 32 cells per side.
    m_cellsPerSide = heightMapSize > 0 ? (heightMapSize - 1) / m_cellSamples : 0;
    m_cellResolution = m_cellSamples;
    m_halfExtent = field != nullptr ? field->getHalfHeightMapSize() * unitsPerSample : 0.0f;

    if (m_densityMap != nullptr)
        m_densityMap->addDirtyListener(this, 1, m_firstChannel, m_numChannels);
    const uint32_t mapWidth = m_densityMap != nullptr ? m_densityMap->getWidth() : 0;
    // A terrain smaller than one cell: the quotients are 0 and the pixels per cell infinite.
    m_cellTextureSize = (m_cellsPerSide > 0 ? mapWidth / m_cellsPerSide : 0) + 2;
    // Taken from the map's width but used for both axes. A 1024 pixel map over 32 cells gives 32
    // pixels per cell, and the texture size above is then 34.
    m_densityPixelsPerCell = float(mapWidth) / float(m_cellsPerSide);

    m_numDistanceMaps = desc.numDistanceMaps;
    // The offset is clamped before the count, so the subtraction on the next line cannot wrap
    // below zero. With 4 channels, an offset of 5 becomes 4 and leaves 0 channels.
    m_lodFirstChannelOffset = std::min(desc.distanceMapFirstChannel, m_numChannels);
    m_lodNumChannels = std::min(desc.distanceMapNumChannels, m_numChannels - m_lodFirstChannelOffset);
    // The description holds at most 32 of each.
    const uint32_t paths = std::min(m_numDistanceMaps, TerrainDetailLayerDesc::MaxDistanceMaps);
    m_distanceMapPaths.assign(desc.distanceMapPaths, desc.distanceMapPaths + paths);
    m_repeatLastDistanceMap = desc.repeatLastDistanceMap;
    const uint32_t layers = std::min(desc.numDistanceMapLayers, TerrainDetailLayerDesc::MaxDistanceMaps);
    m_distanceMapLayers.assign(desc.distanceMapLayers, desc.distanceMapLayers + layers);
    if (m_terrain != nullptr)
        m_terrain->addDetailGroup(this);
    // The LOD texture gets the raw modifier pointer, which is why the destructor must call
    // removeReader before the modifier goes.
    if (m_terrain != nullptr && m_densityMap != nullptr)
        m_terrain->getTerrain().getLodTexture().addDynamicLayers(
            m_densityMap, m_modifier.get(), m_typeIndex, m_firstChannel + m_lodFirstChannelOffset, m_lodNumChannels,
            paths, paths > 0 ? m_distanceMapPaths.data() : nullptr, m_repeatLastDistanceMap, layers,
            layers > 0 ? m_distanceMapLayers.data() : nullptr);
}

TerrainDetailTransformGroup::~TerrainDetailTransformGroup()
{
    if (m_terrain != nullptr)
        m_terrain->removeDetailGroup(this);
    // Without a map the constructor made no modifier, listener or LOD entry, so nothing is left to
    // undo.
    if (m_densityMap == nullptr)
        return;
    m_densityMap->removeDirtyListener(this);
    // The LOD texture would read through the handle after it is gone.
    if (m_terrain != nullptr)
        m_terrain->getTerrain().getLodTexture().removeReader(m_modifier.get());
    // The handle was built on the map, so it goes while this group's reference still holds the
    // map.
    m_modifier.reset();
    ResourceManager::getInstance().releaseResource(m_densityMap);
}

BxShape* TerrainDetailTransformGroup::makeCellShape(const char* name) const
{
    auto* shape = new BxShape(name, nullptr);
    // Only the low two bits of the decal layer reach the flags, so layer 5 is stored as 1.
    shape->addShapeFlags((getDecalLayer() & 3u) << DecalLayerShift);
    return shape;
}

bool TerrainDetailTransformGroup::streamEmptyCells(IRenderDevice* device)
{
    // The grid is created only on the first call; later calls just report the finished state
    // again.
    if (getStreamingState() == StateNotStarted)
        createCellGrid(device);
    setStreamingState(StateFinished);
    return true;
}

bool TerrainDetailTransformGroup::isReadyToBuild() { return m_densityMap != nullptr && m_densityMap->hasData(); }

void TerrainDetailTransformGroup::onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                                      uint32_t changedTypesMask, uint8_t immediate)
{
    // Type t owns bit t - 1 of the mask: type 3 tests bit 2, so a mask of 4 concerns this layer
    // and a mask of 3 does not.
    if (m_typeIndex != -1 && (changedTypesMask & (1u << (uint32_t(m_typeIndex - 1) & 31))) == 0)
        return;
    const float m = float(m_invalidationMargin);
    const float p = m_densityPixelsPerCell;
    const int32_t h = int32_t(m_cellsPerSide / 2);
    const int32_t cx0 = toInt((float(x0) - m) / p);
    const int32_t cz0 = toInt((float(y0) - m) / p);
    // The end is rounded up so that a partly touched cell is included. With 8 pixels per cell and
    // a margin of 1, pixels 16 to 20 give 15 / 8 and 21 / 8, hence start 1, end 3 and a width of 2
    // cells.
    const int32_t cx1 = ceilToInt((float(x1) + m) / p);
    const int32_t cz1 = ceilToInt((float(y1) + m) / p);
    // The pixel rectangle counts cells from the map's corner, while the grid counts them from its
    // middle, so h is subtracted from the start only.
    invalidateCells(cx0 - h, cz0 - h, cx1 - cx0, cz1 - cz0, immediate != 0);
}

void TerrainDetailTransformGroup::invalidateCells(int32_t cellX, int32_t cellZ, int32_t width, int32_t depth,
                                                  bool immediate)
{
    invalidateRegion(cellX, cellZ, width, depth, immediate);
}

void TerrainDetailTransformGroup::worldToDensityMapCoords(float x, float z, float& px, float& pz) const
{
    // The half extent moves the origin from the terrain's centre to its corner. With a half extent
    // of 1024, cells of 64 units and 32 pixels per cell, x = -1024 gives pixel 0 and x = 0 gives
    // pixel 512. The result is not clamped to the map.
    px = (m_halfExtent + x) / getCellSize() * m_densityPixelsPerCell;
    pz = (m_halfExtent + z) / getCellSize() * m_densityPixelsPerCell;
}

void TerrainDetailTransformGroup::worldVectorToDensityMap(float x, float z, float& px, float& pz) const
{
    // A direction or size has no position, so the half extent is left out.
    px = x / getCellSize() * m_densityPixelsPerCell;
    pz = z / getCellSize() * m_densityPixelsPerCell;
}

void TerrainDetailTransformGroup::worldRectToDensityMapRect(float x, float z, float width, float depth, int32_t& x0,
                                                            int32_t& z0, int32_t& x1, int32_t& z1) const
{
    float px0, pz0, px1, pz1;
    worldToDensityMapCoords(x, z, px0, pz0);
    worldToDensityMapCoords(x + width, z + depth, px1, pz1);
    // The start is rounded down and the end up, so the rectangle covers each pixel it touches: 2.3
    // to 4.1 becomes 2 to 5.
    x0 = floorToInt(px0);
    z0 = floorToInt(pz0);
    x1 = ceilToInt(px1);
    z1 = ceilToInt(pz1);
}

uint32_t TerrainDetailTransformGroup::getDensityAtWorldPos(float x, float z) const
{
    if (m_modifier == nullptr)
        return 0;
    const float p = m_densityPixelsPerCell;
    const float fx = p * (m_halfExtent + x) / getCellSize();
    const float fz = p * (m_halfExtent + z) / getCellSize();
    // Truncated toward zero: just left of the edge reads pixel 0.
    if (!(fx > -1.0f && fz > -1.0f && fx < float(m_modifier->width) && fz < float(m_modifier->height)))
        return 0;
    const uint32_t px = uint32_t(fx), pz = uint32_t(fz);
    // A very large width may round up when converted to float, so the bound is tested again in
    // integers.
    if (px >= m_modifier->width || pz >= m_modifier->height)
        return 0;
    return ChunkedBitSquare::readValue(*m_modifier, px, pz);
}

uint32_t TerrainDetailTransformGroup::getDensityRegion(uint32_t firstChannel, uint32_t numChannels, float x, float z,
                                                       float width, float depth) const
{
    if (m_modifier == nullptr)
        return 0;
    // Takes density pixels, not world units, and firstChannel counts from this layer's own first
    // channel. Start and size are rounded separately: a start of 2.4 and a width of 2.2 become 2
    // and 2.
    return DensityMapModifier::sumChannelValuesInRect(*m_modifier, toInt(x + 0.5f), toInt(z + 0.5f),
                                                      toInt(width + 0.5f), toInt(depth + 0.5f),
                                                      m_firstChannel + firstChannel, numChannels, m_typeCompareMode,
                                                      uint32_t(m_typeIndex));
}

uint32_t TerrainDetailTransformGroup::getDensityRegionWorld(uint32_t firstChannel, uint32_t numChannels, float x,
                                                            float z, float width, float depth) const
{
    if (m_modifier == nullptr)
        return 0;
    const float p = m_densityPixelsPerCell;
    const float c = getCellSize();
    // Here both edges are rounded and the size is their difference, so rectangles that share a
    // world edge also share a pixel edge. Edges at pixels 2.4 and 4.6 become 2 and 5, a width of
    // 3.
    const int32_t px0 = toInt(p * (m_halfExtent + x) / c + 0.5f);
    const int32_t pz0 = toInt(p * (m_halfExtent + z) / c + 0.5f);
    const int32_t px1 = toInt(p * (m_halfExtent + x + width) / c + 0.5f);
    const int32_t pz1 = toInt(p * (m_halfExtent + z + depth) / c + 0.5f);
    // The edges can lie near opposite ends of the integer range, so they are subtracted in 64
    // bits, where the difference cannot overflow.
    return DensityMapModifier::sumChannelValuesInRect(*m_modifier, px0, pz0, int32_t(int64_t(px1) - px0),
                                                      int32_t(int64_t(pz1) - pz0), m_firstChannel + firstChannel,
                                                      numChannels, m_typeCompareMode, uint32_t(m_typeIndex));
}
