/*
 * Measures, selects and draws one patch of the terrain grid. Samples, buffers and LOD settings are
 * read from the terrain through a plain pointer, so the patch depends on it throughout.
 * updateBounds turns the samples into a sphere, the LOD functions use that sphere and those of the
 * neighbours to choose a level, and bind picks the strip of the level for both draw calls.
 * buildStripIndices makes those strips when the terrain creates its device objects.
 */
#include "engine/terrain/GeoMipMappingTerrainPatch.h"

#include "base/math/BoundingSphere.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/GeoMipMappingTerrain.h"

#include <algorithm>
#include <cmath>

GeoMipMappingTerrainPatch::GeoMipMappingTerrainPatch(const char* name, GeoMipMappingTerrain* terrain, uint32_t x,
                                                     uint32_t z, StreamQueue* queue)
    : DynamicGeometry(name, true), Streamable(queue), m_terrain(terrain), m_x(x), m_z(z)
{
    addKindFlags(KindTerrainPatch);
    setVertexAttributeMask(AttributeMask);
    setTriangleSet(std::make_unique<IndexedTriangleSet>());
    // The patch stands for itself until the terrain calls setSharedPatch, which has to wait until
    // patch (0, 0) exists.
    setPatchPlace(this, x, z, terrain != nullptr ? terrain->getPatchSize() : 0);
}

GeoMipMappingTerrainPatch::~GeoMipMappingTerrainPatch() = default;

bool GeoMipMappingTerrainPatch::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // There is nothing to load here, as the buffers belong to the terrain; the step only marks
    // itself finished.
    setStreamingState(StateFinished);
    return true;
}

void GeoMipMappingTerrainPatch::updateBounds()
{
    const uint32_t p = m_terrain->getPatchSize();
    // Patches overlap by one sample: with P = 33, patch 2 covers samples 64 to 96 and patch 3
    // starts at 96.
    const uint32_t c0 = (p - 1) * m_x;
    const uint32_t r0 = (p - 1) * m_z;
    float maxH = m_terrain->getHeightAtSample(c0, r0);
    float minH = maxH;
    for (uint32_t row = r0; row < r0 + p; ++row)
        for (uint32_t col = c0; col < c0 + p; ++col) {
            const float h = m_terrain->getHeightAtSample(col, row);
            maxH = std::max(maxH, h);
            minH = std::min(minH, h);
        }
    // The sphere is centred on the middle sample and half way between the lowest and highest
    // height. Its radius is half the diagonal of the box: with P = 33, one unit per sample and
    // heights from 0 to 10, across is 16 and up is 5, so the radius is sqrt(512 + 25), about 23.2.
    const uint32_t h = (p - 1) / 2;
    const float upp = m_terrain->getUnitsPerPixel();
    const float half = m_terrain->getHalfHeightMapSize();
    m_center = Vector3(upp * (float(c0 + h) - half), (maxH + minH) * 0.5f, upp * (float(r0 + h) - half));
    const float across = upp * float(h);
    const float up = (maxH - minH) * 0.5f;
    m_radius = std::sqrt(2.0f * across * across + up * up);
    setBoundingVolume(std::make_unique<BoundingSphere>(m_center, m_radius));
}

void GeoMipMappingTerrainPatch::refresh()
{
    updateBounds();
    notifyBoundingVolumeDirty();
}

namespace
{
// The LOD of a sphere at a viewer, given the terrain's range (max LOD distance x scale) and LOD count.
[[gnu::always_inline]] inline uint32_t lodOfSphere(const Vector3& center, float radius, float viewerX, float viewerY,
                                                   float viewerZ, float range, uint32_t numLods)
{
    const float dx = center.x - viewerX;
    const float dy = center.y - viewerY;
    const float dz = center.z - viewerZ;
    // Distance counts from a little inside the sphere and is 0 for a viewer within that. With
    // radius 20, range 1000 and 4 LODs, a viewer 518 from the centre gives d = 500, t = 0.5 and
    // LOD 2.
    const float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - 0.9f * radius, 0.0f);
    // No range (or a broken one) is the coarsest level as soon as the viewer is outside.
    const float t = range > 0.0f ? std::min(d / range, 1.0f) : (d > 0.0f ? 1.0f : 0.0f);
    const uint32_t lod = uint32_t(t * float(numLods));
    // LOD 7 has no strip.
    return std::min(lod, GeoMipMappingTerrain::MaxLod);
}
} // namespace

uint32_t GeoMipMappingTerrainPatch::computeLodLevel(float viewerX, float viewerY, float viewerZ, float scale) const
{
    return lodOfSphere(m_center, m_radius, viewerX, viewerY, viewerZ, m_terrain->getMaxLodDistance() * scale,
                       m_terrain->getNumLods());
}

uint32_t GeoMipMappingTerrainPatch::computeNeighbourLods(uint32_t ownLod, bool forceFinest, float viewerX,
                                                         float viewerY, float viewerZ, float scale) const
{
    // With the finest level forced everywhere, no neighbour can be coarser.
    if (forceFinest)
        return 0;
    // Neighbours belong to the same terrain: its range and LOD count are read once.
    const float range = m_terrain->getMaxLodDistance() * scale;
    // The slots are numbered in another order than the bytes of the result, so this table
    // translates.
    const uint32_t numLods = m_terrain->getNumLods();
    // Byte order: x - 1, x + 1, z - 1, z + 1.
    static constexpr uint32_t ByteSlots[4] = {NeighbourMinusX, NeighbourPlusX, NeighbourMinusZ, NeighbourPlusZ};
    uint32_t packed = 0;
    for (uint32_t byte = 0; byte < 4; ++byte) {
        const GeoMipMappingTerrainPatch* neighbour = m_neighbours[ByteSlots[byte]];
        if (neighbour == nullptr)
            continue;
        // Same formula and inputs as the neighbour's own computeLodLevel, so both sides of a
        // border agree as long as viewer and scale are the same.
        const uint32_t lod =
            lodOfSphere(neighbour->m_center, neighbour->m_radius, viewerX, viewerY, viewerZ, range, numLods);
        // Zero can mean "not coarser" because a coarser level is at least 1. With ownLod 1, LOD 2
        // at x + 1 and LOD 3 at z + 1, the result is 0x03000200.
        if (lod > ownLod)
            packed |= lod << (8 * byte);
    }
    return packed;
}

uint32_t GeoMipMappingTerrainPatch::buildStripIndices(uint32_t lod, uint32_t patchSize, std::unique_ptr<uint16_t[]>& out)
{
    const uint32_t p = patchSize;
    if (p < 2 || p > GeoMipMappingTerrain::MaxPatchSize) {
        out.reset();
        return 0;
    }
    // At most one cell per side: a step of P itself would leave no whole cell (P = 2, 4, 16).
    uint32_t s = 1u << std::min(lod, 31u);
    while (s > p - 1)
        s /= 2;
    // The strip takes 2n + 2 indices per row and 2 more per join, in all 2n * n + 4n - 2, which
    // the allocation exceeds. P = 33 at LOD 3 has s = 8, n = 4 and 46 indices.
    const uint32_t n = (p - 1) / s;
    out = std::make_unique<uint16_t[]>(size_t(3) * n * (2 * n + 3) + 6);
    uint16_t* w = out.get();
    auto vertex = [p](uint32_t x, uint32_t z) { return uint16_t(z * p + x); };
    // Whole cells only: where P - 1 is no multiple of s the rows stop inside the grid.
    for (uint32_t row = 0; row < n; ++row) {
        const uint32_t z = row * s;
        *w++ = vertex(0, z);
        // The end of one row and the start of the next are both repeated. The triangles between
        // them have no area, and two extra indices rather than one keep the winding the same in
        // every row. P = 3 at LOD 0 gives 0 3 1 4 2 5 5, then 3 3 6 4 7 5 8.
        if (row > 0)
            *w++ = vertex(0, z);
        for (uint32_t cell = 0; cell < n; ++cell) {
            const uint32_t x = cell * s;
            *w++ = vertex(x, z + s);
            *w++ = vertex(x + s, z);
        }
        *w++ = vertex(p - 1, z + s);
        if (row + 1 < n)
            *w++ = vertex(p - 1, z + s);
    }
    return uint32_t(w - out.get());
}

bool GeoMipMappingTerrainPatch::bind(const GeometryDrawArgs& args, uint32_t& indexCount) const
{
    // A terrain whose device objects failed (stream state 4) has nothing to draw with.
    if (args.commandBuffer == nullptr || !m_terrain->hasDeviceObjects())
        return false;
    // The LOD arrives as the subset index; a set terrainFlag overrides it with the finest strip.
    const uint32_t lod = args.terrainFlag != 0 ? 0 : std::min(args.subsetIndex, GeoMipMappingTerrain::MaxLod);
    const GeoMipMappingTerrain::LodIndexBuffer& strip = m_terrain->getLodIndexBuffer(lod);
    // Besides having no triangle to draw, fewer than 3 indices could make the unsigned count - 2
    // in the statistics wrap around.
    if (strip.buffer == nullptr || strip.indexCount < 3)
        return false;
    IVertexBuffer* buffers[1] = {m_terrain->getPatchVertexBuffer()};
    args.commandBuffer->setVertexBuffers(buffers, 1, m_terrain->getVertexDeclaration());
    args.commandBuffer->setIndexBuffer(strip.buffer.get());
    indexCount = strip.indexCount;
    return true;
}

void GeoMipMappingTerrainPatch::draw(const GeometryDrawArgs& args)
{
    uint32_t count = 0;
    if (!bind(args, count))
        return;
    args.commandBuffer->draw(count, 0, PRIMITIVE_TRIANGLE_STRIP);
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        // A strip of count indices holds count - 2 triangles, the degenerate ones at the row joins
        // included.
        stats->primitives += count - 2;
        stats->vertices += count;
    }
}

void GeoMipMappingTerrainPatch::drawInstanced(const GeometryDrawArgs& args, uint32_t instanceCount)
{
    uint32_t count = 0;
    if (!bind(args, count))
        return;
    args.commandBuffer->drawInstanced(count, 0, instanceCount, 0, PRIMITIVE_TRIANGLE_STRIP);
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        // One draw call however many patches it covers; triangles and indices count once per
        // instance.
        stats->primitives += (count - 2) * instanceCount;
        stats->vertices += count * instanceCount;
    }
}
