/*
 * Packs foliage vertices and instance values into small integers and draws one cell's instanced
 * meshes, with one pooled instance group per instance list. Instances are written between
 * beginInstances and endInstances; updateActiveBatches must follow, because draw finds its batch
 * through the list made there. releaseInstances gives the buffers back but keeps the groups, so
 * the geometry can be filled again.
 */
#include "engine/terrain/FoliageCellGeometry.h"

#include "engine/scene/GeometryDrawArgs.h"

#include <cmath>

namespace
{
// v + 0.5, clamped to s16, truncated; NaN packs as 0.
int16_t packRounded(float v)
{
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(v == v))
        return 0;
    const float shifted = v + 0.5f;
    // The clamp keeps the cast in range. Truncation goes toward zero, so 2.6 packs as 3 and -2.6
    // as -2.
    const float clamped = shifted < -32768.0f ? -32768.0f : (shifted > 32767.0f ? 32767.0f : shifted);
    return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

// Nearest integer, halves away from zero, kept to the low 16 bits as stored.
int16_t packTexCoord(float t)
{
    const double v = static_cast<double>(t) * 0.125 * 32767.0;
    // Also stops infinities and values too large for llround. Smaller ones wrap rather than clamp:
    // 1 packs as 4096, while 9 rounds to 36863 and is stored as -28673.
    if (!(v == v) || std::fabs(v) > 1e15)
        return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::llround(v)) & 0xffff));
}
} // namespace

FoliageBlockVertex FoliageBlockVertex::pack(const float* position, const float* uv, const float* normal,
                                            const float* tangent)
{
    static constexpr float Up[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float AlongX[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    static constexpr float NoUv[2] = {0.0f, 0.0f};
    const float* n = normal != nullptr ? normal : Up;
    const float* t = tangent != nullptr ? tangent : AlongX;
    const float* tc = uv != nullptr ? uv : NoUv;
    FoliageBlockVertex out{};
    // Positions are stored in sixteenths of the s16 range: 1 becomes 2048, and anything beyond 16
    // units is clamped.
    for (int i = 0; i < 3; ++i)
        out.values[i] = packRounded(position[i] * 32767.0f * 0.0625f);
    // The normal is split to fill groups of four: x follows the position, y and z follow the
    // texture coordinates, and the tangent takes the last four.
    out.values[3] = packRounded(n[0] * 32767.0f);
    out.values[4] = packTexCoord(tc[0]);
    out.values[5] = packTexCoord(tc[1]);
    out.values[6] = packRounded(n[1] * 32767.0f);
    out.values[7] = packRounded(n[2] * 32767.0f);
    for (int i = 0; i < 4; ++i)
        out.values[8 + i] = packRounded(t[i] * 32767.0f);
    return out;
}

int16_t FoliageInstanceData::packOffset(float offset, float cellSize)
{
    // The offset is stored as a share of the cell, which must not be 0 in size: 4 in a cell of 8
    // packs as 16384.
    return packRounded(offset * 32767.0f / cellSize);
}

int16_t FoliageInstanceData::packHeight(float height, float heightScale)
{
    // Centred on half the scale: height 0 packs as -16383, half the scale as 0 and the full scale
    // as 16384.
    return packRounded((height / heightScale - 0.5f) * 32767.0f);
}

int16_t FoliageInstanceData::packRandom(float shapeFraction, float tileRandom)
{
    // Both lie in [0, 1), so the sum minus 1 stays inside the s16 range.
    return static_cast<int16_t>(static_cast<int32_t>((shapeFraction + tileRandom - 1.0f) * 32767.0f));
}

int16_t FoliageInstanceData::packScale(float scale)
{
    // Scales up to 8 fit, larger ones are clamped; 1 packs as 4096.
    return packRounded(scale * 32767.0f * 0.125f);
}

int16_t FoliageInstanceData::packUnit(float value)
{
    return packRounded(value * 32767.0f);
}

void FoliageInstanceData::packNormal(const float* normal, uint8_t out[4])
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int i = 0; i < 3; ++i) {
        // A zero-length normal gives 0 on each axis and so the middle value 127. Straight up packs
        // as 127, 255, 127.
        const float unit = length > 0.0f ? normal[i] / length : 0.0f;
        float v = unit * 127.5f + 127.5f;
        if (!(v == v))
            v = 127.5f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        out[i] = static_cast<uint8_t>(v);
    }
    out[3] = 0;
}

FoliageCellGeometry::FoliageCellGeometry(const char* name, const FoliageInstanceList* lists, uint32_t numLists,
                                         const FoliageBatch* batches, uint32_t numBatches, uint32_t instanceStride,
                                         IVertexDeclaration* vertexDeclaration, int32_t attributeMask)
    : Geometry(name, true), m_vertexDeclaration(vertexDeclaration), m_batches(batches), m_numBatches(numBatches),
      m_activeBatches(numBatches, 0)
{
    addKindFlags(KindFoliageCell);
    setVertexAttributeMask(attributeMask);
    InstancedGeometryManager& manager = InstancedGeometryManager::getInstance();
    m_instanceGroups.reserve(numLists);
    for (uint32_t i = 0; i < numLists; ++i)
        m_instanceGroups.push_back(
            manager.addInstanceGroup(lists[i].mesh, instanceStride, 0, InstancedGeometryManager::PooledUsage));
}

FoliageCellGeometry::~FoliageCellGeometry()
{
    InstancedGeometryManager& manager = InstancedGeometryManager::getInstance();
    for (InstancedGeometryManager::InstanceGroup* group : m_instanceGroups)
        manager.removeInstanceGroup(group);
}

void FoliageCellGeometry::beginInstances(uint32_t list, uint32_t count, IRenderDevice* device,
                                         InstancedGeometryManager::InstanceWriter& writer)
{
    InstancedGeometryManager& manager = InstancedGeometryManager::getInstance();
    InstancedGeometryManager::InstanceGroup* group = m_instanceGroups[list];
    if (count > 0) {
        manager.beginInstances(group, count, device, writer, false);
    } else {
        // An empty list holds no buffer, and the cleared writer must not be filled.
        manager.releaseInstanceBuffer(group);
        writer = InstancedGeometryManager::InstanceWriter{};
    }
}

void FoliageCellGeometry::endInstances(uint32_t, uint32_t count, InstancedGeometryManager::InstanceWriter& writer)
{
    // Needs the count given to beginInstances, since with 0 no write was begun.
    if (count > 0)
        InstancedGeometryManager::getInstance().endInstances(writer);
}

void FoliageCellGeometry::updateActiveBatches()
{
    // Must run again whenever instance counts change. Counts 5, 0 and 3 leave batches 0 and 2, so
    // subset 1 draws batch 2.
    m_numActiveBatches = 0;
    for (uint32_t b = 0; b < m_numBatches; ++b)
        if (m_batches[b].instanceCount != 0)
            m_activeBatches[m_numActiveBatches++] = b;
}

void FoliageCellGeometry::releaseInstances()
{
    InstancedGeometryManager& manager = InstancedGeometryManager::getInstance();
    for (InstancedGeometryManager::InstanceGroup* group : m_instanceGroups)
        manager.releaseInstanceBuffer(group);
    // Either reset alone makes draw return early, so no released buffer is drawn.
    m_cell = nullptr;
    m_numActiveBatches = 0;
}

void FoliageCellGeometry::draw(const GeometryDrawArgs& args)
{
    if (args.subsetIndex >= m_numActiveBatches || m_cell == nullptr)
        return;
    const FoliageBatch& batch = m_batches[m_activeBatches[args.subsetIndex]];
    // Skips the batch when the whole cell is nearer than its fade-in start or farther than its
    // fade-out end. Squared distances avoid a root.
    if (m_cell->maxDistanceSq < batch.scaledFadeInStartSq || m_cell->minDistanceSq > batch.scaledFadeOutEndSq)
        return;
    InstancedGeometryManager& manager = InstancedGeometryManager::getInstance();
    // A batch's meshes use consecutive lists, mesh j the list firstList + j.
    for (uint32_t j = 0; j < batch.meshes.size(); ++j)
        manager.drawInstances(m_instanceGroups[batch.firstList + j], m_vertexDeclaration, args);
}
