/*
 * Turns a triangle list into the vertex and index arrays that Bullet reads for a mesh shape. The
 * building constructor sorts the vertices, merges close neighbours, then rewrites the triangles
 * through the resulting remap table; the other constructor takes finished arrays over. The lock
 * functions hand out raw pointers into these arrays, so the object has to stay alive as long as a
 * shape reads from it.
 */
#include "engine/physics/Bt2PhysicsMeshInterface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <tuple>
#include <utility>

namespace
{
constexpr float WeldTolerance = 0.0001f;

// A total order of floats (NaNs included), so that the sort below is a strict weak ordering.
uint32_t orderKey(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // Inverting a negative value's bits makes larger magnitudes sort lower, and setting the top
    // bit puts positives above all negatives. -1.0f (0xBF800000) becomes 0x407FFFFF and 1.0f
    // (0x3F800000) becomes 0xBF800000; -0 and +0 become the neighbours 0x7FFFFFFF and 0x80000000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

bool differs(const float* a, const float* b)
{
    return std::fabs(a[0] - b[0]) > WeldTolerance || std::fabs(a[1] - b[1]) > WeldTolerance ||
           std::fabs(a[2] - b[2]) > WeldTolerance;
}
} // namespace

Bt2PhysicsMeshInterface::Bt2PhysicsMeshInterface(uint32_t vertexCount, const float* positions, uint32_t indexCount,
                                                 const uint16_t* indices)
{
    // Sorted by exact position, then neighbours within the tolerance are welded: a sort
    // that compared with the tolerance would not be an ordering.
    std::vector<uint32_t> order(vertexCount);
    std::iota(order.begin(), order.end(), 0u);
    const auto key = [positions](uint32_t v) {
        const float* p = positions + 3 * static_cast<size_t>(v);
        return std::make_tuple(orderKey(p[0]), orderKey(p[1]), orderKey(p[2]));
    };
    std::sort(order.begin(), order.end(), [&key](uint32_t a, uint32_t b) { return key(a) < key(b); });

    std::vector<uint32_t> remap(vertexCount, 0);
    uint32_t unique = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The comparison is with the previous vertex in sort order, not with the first of the
        // group, so x values 0, 0.00008 and 0.00016 form one group.
        if (i > 0 && differs(positions + 3 * static_cast<size_t>(order[i]), positions + 3 * static_cast<size_t>(order[i - 1])))
            ++unique;
        remap[order[i]] = unique;
    }
    // unique is the last group's index, hence the plus one; empty input has no group at all.
    m_vertexCount = vertexCount == 0 ? 0 : unique + 1;
    m_vertices.resize(3 * static_cast<size_t>(m_vertexCount));
    // Later copies overwrite earlier ones, so a group takes the position of its last vertex in
    // input order.
    for (uint32_t v = 0; v < vertexCount; ++v)
        std::copy_n(positions + 3 * static_cast<size_t>(v), 3, m_vertices.begin() + 3 * static_cast<std::ptrdiff_t>(remap[v]));

    // Left-over indices are dropped: 8 indices give 2 triangles.
    const uint32_t triangles = indexCount / 3;
    m_indices.reserve(3 * static_cast<size_t>(triangles));
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t r[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            const uint16_t index = indices[3 * static_cast<size_t>(t) + static_cast<size_t>(k)];
            // An index past the vertices makes no triangle.
            valid = valid && index < vertexCount;
            // Once valid is false it stays false for this triangle, so remap is not read with a
            // bad index and the 0 is never stored.
            r[k] = valid ? remap[index] : 0;
        }
        if (!valid || r[0] == r[1] || r[1] == r[2] || r[0] == r[2])
            continue;
        for (uint32_t value : r)
            m_indices.push_back(static_cast<uint16_t>(value));
    }
    m_triangleCount = static_cast<uint32_t>(m_indices.size() / 3);
}

// The counts are declared before the arrays and so are initialised first, while the parameters
// still hold their data. Reordering the members would make them read moved-from vectors.
Bt2PhysicsMeshInterface::Bt2PhysicsMeshInterface(std::vector<float> vertices, std::vector<uint16_t> indices)
    : m_vertexCount(static_cast<uint32_t>(vertices.size() / 3)),
      m_triangleCount(static_cast<uint32_t>(indices.size() / 3)),
      m_indices(std::move(indices)),
      m_vertices(std::move(vertices))
{
}

void Bt2PhysicsMeshInterface::getLockedVertexIndexBase(unsigned char** vertexBase, int& numVertices,
                                                       PHY_ScalarType& type, int& stride, unsigned char** indexBase,
                                                       int& indexStride, int& numFaces, PHY_ScalarType& indicesType,
                                                       int)
{
    *vertexBase = reinterpret_cast<unsigned char*>(m_vertices.data());
    numVertices = static_cast<int>(m_vertexCount);
    type = PHY_FLOAT;
    // Three 4-byte floats per vertex; indexStride below is three 2-byte indices per triangle.
    stride = 12;
    *indexBase = reinterpret_cast<unsigned char*>(m_indices.data());
    indexStride = 6;
    numFaces = static_cast<int>(m_triangleCount);
    // Bullet reads PHY_SHORT indices as unsigned, so values above 32767 work.
    indicesType = PHY_SHORT;
}

void Bt2PhysicsMeshInterface::getLockedReadOnlyVertexIndexBase(const unsigned char** vertexBase, int& numVertices,
                                                               PHY_ScalarType& type, int& stride,
                                                               const unsigned char** indexBase, int& indexStride,
                                                               int& numFaces, PHY_ScalarType& indicesType, int) const
{
    *vertexBase = reinterpret_cast<const unsigned char*>(m_vertices.data());
    numVertices = static_cast<int>(m_vertexCount);
    type = PHY_FLOAT;
    stride = 12;
    *indexBase = reinterpret_cast<const unsigned char*>(m_indices.data());
    indexStride = 6;
    numFaces = static_cast<int>(m_triangleCount);
    indicesType = PHY_SHORT;
}
