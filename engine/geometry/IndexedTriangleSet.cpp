/*
 * Keeps the indices and subsets of a triangle mesh, reorders them for the vertex cache and frees
 * the CPU copies. Indices live in one of two vectors, and has32BitIndices picks which one at each
 * access. Vertices, indices and subsets are filled first; optimize then renumbers vertices and
 * indices together, and releaseCpuData comes last because it may empty both index vectors.
 */
#include "engine/geometry/IndexedTriangleSet.h"

#include "base/math/GeometryUtilTangents.h"
#include "base/math/GeometryUtilVertexCache.h"

#include <algorithm>
#include <cstring>

// Written out because an atomic such as m_gpuOnly cannot be copied by a default copy constructor.
IndexedTriangleSet::IndexedTriangleSet(const IndexedTriangleSet& other)
    : TriangleSet(other), m_numIndices(other.m_numIndices), m_indices16(other.m_indices16),
      m_indices32(other.m_indices32), m_subsets(other.m_subsets), m_optimized(other.m_optimized),
      m_gpuOnly(other.m_gpuOnly.load(std::memory_order_relaxed))
{
}

std::unique_ptr<IndexedTriangleSet> IndexedTriangleSet::createBox(const Vector3& centre)
{
    static constexpr uint16_t Indices[36] = {1, 0, 2, 1, 2, 3, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5,
                                             3, 2, 6, 3, 6, 7, 2, 0, 4, 2, 4, 6, 1, 3, 5, 5, 3, 7};
    auto box = std::make_unique<IndexedTriangleSet>();
    box->allocateVertices(8, FormatTexCoords0);
    for (uint32_t i = 0; i < 8; ++i) {
        // The bits of i pick the side on x, y and z: corner 5 (binary 101) is at +0.5, -0.5, +0.5
        // from the centre and has texture coordinates (1, 0).
        const auto half = [i](uint32_t bit) { return (i & bit) != 0 ? 0.5f : -0.5f; };
        box->setPosition(Vector3(centre.x + half(1), centre.y + half(2), centre.z + half(4)), i);
        const float uv[2] = {static_cast<float>(i & 1u), static_cast<float>((i >> 1) & 1u)};
        box->setTexCoord(0, uv, i);
    }
    box->allocateIndices(36);
    for (uint32_t i = 0; i < 36; ++i)
        box->setIndex(Indices[i], i);
    box->allocateSubsets(1);
    Subset subset;
    subset.numVertices = 8;
    subset.numIndices = 36;
    subset.uvDensities[0] = 1.0f;
    box->setSubset(subset, 0);
    return box;
}

std::unique_ptr<TriangleSet> IndexedTriangleSet::clone() const
{
    return std::unique_ptr<TriangleSet>(new IndexedTriangleSet(*this));
}

void IndexedTriangleSet::allocateIndices(uint32_t count)
{
    // Only the first non-zero count takes effect: 36 followed by 60 stays 36. The answer of
    // has32BitIndices must not change afterwards, or accesses would go to the empty vector.
    if (m_numIndices != 0)
        return;
    m_numIndices = count;
    if (has32BitIndices())
        m_indices32.assign(count, 0);
    else
        m_indices16.assign(count, 0);
}

void IndexedTriangleSet::setIndex(uint32_t value, uint32_t position)
{
    if (has32BitIndices())
        m_indices32[position] = value;
    else
        m_indices16[position] = static_cast<uint16_t>(value);
}

uint32_t IndexedTriangleSet::getIndex(uint32_t position) const
{
    return has32BitIndices() ? m_indices32[position] : m_indices16[position];
}

void IndexedTriangleSet::allocateSubsets(uint32_t count)
{
    if (m_subsets.empty())
        m_subsets.resize(count);
}

// True when each recorded subset stays within the vertices and indices, uses only its own vertex
// range and shares none of it. optimize has a single new number per vertex, so a vertex in two
// subsets would be numbered twice.
bool IndexedTriangleSet::subsetsCanBeRenumbered() const
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const Subset& s : m_subsets) {
        const uint64_t end = static_cast<uint64_t>(s.firstVertex) + s.numVertices;
        if (end > getNumVertices() || static_cast<uint64_t>(s.firstIndex) + s.numIndices > m_numIndices)
            return false;
        for (uint32_t i = s.firstIndex; i < s.firstIndex + s.numIndices; ++i) {
            const uint32_t v = getIndex(i);
            if (v < s.firstVertex || v >= end)
                return false;
        }
        ranges.emplace_back(s.firstVertex, end);
    }
    std::sort(ranges.begin(), ranges.end());
    // After sorting, comparing neighbours is enough. Ranges [0, 8) and [8, 12) pass, [0, 8) and
    // [7, 12) do not.
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            return false;
    return true;
}

// Reorders into a separate buffer and copies back only on success, so a failed call leaves the
// indices as they were. Indices beyond the last whole triangle keep their place: of 10, the tenth
// is not touched.
void IndexedTriangleSet::optimizeSubset(const Subset& subset)
{
    const uint32_t triangles = subset.numIndices / 3;
    if (triangles == 0)
        return;
    if (has32BitIndices()) {
        uint32_t* indices = m_indices32.data() + subset.firstIndex;
        std::vector<uint32_t> out(static_cast<size_t>(triangles) * 3);
        if (GeometryUtil::optimizeVertexCache32(triangles, subset.firstVertex, subset.numVertices, indices, out.data()))
            std::copy(out.begin(), out.end(), indices);
    } else {
        uint16_t* indices = m_indices16.data() + subset.firstIndex;
        std::vector<uint16_t> out(static_cast<size_t>(triangles) * 3);
        if (GeometryUtil::optimizeVertexCache16(triangles, subset.firstVertex, subset.numVertices, indices, out.data()))
            std::copy(out.begin(), out.end(), indices);
    }
}

void IndexedTriangleSet::optimize()
{
    if (m_optimized)
        return;
    // Set before the checks below, so a mesh that cannot be optimized is not tried again.
    m_optimized = true;
    if (m_numIndices < 3 || getNumVertices() == 0)
        return;

    std::vector<Subset> subsets = m_subsets;
    if (subsets.empty()) {
        Subset whole;
        whole.numVertices = getNumVertices();
        whole.numIndices = m_numIndices;
        subsets.push_back(whole);
    }
    // Checked first: the cache order below would log every out-of-range index.
    if (!subsetsCanBeRenumbered())
        return;

    // order maps new to old numbers, newNumber old to new. Both start as the identity, so vertices
    // outside all subsets keep their number.
    std::vector<uint32_t> order(getNumVertices());
    for (uint32_t v = 0; v < getNumVertices(); ++v)
        order[v] = v;
    std::vector<uint32_t> newNumber(getNumVertices());
    for (uint32_t v = 0; v < getNumVertices(); ++v)
        newNumber[v] = v;

    for (const Subset& s : subsets) {
        optimizeSubset(s);
        const uint32_t triangles = s.numIndices / 3;
        std::vector<uint32_t> rank(s.numVertices, 0xFFFFFFFFu);
        if (has32BitIndices())
            GeometryUtil::buildVertexRemap32(triangles, s.firstVertex, s.numVertices, m_indices32.data() + s.firstIndex,
                                             rank.data());
        else
            GeometryUtil::buildVertexRemap16(triangles, s.firstVertex, s.numVertices, m_indices16.data() + s.firstIndex,
                                             rank.data());
        // Unused vertices keep their relative order behind the used ones.
        uint32_t next = 0;
        for (uint32_t r : rank)
            if (r != 0xFFFFFFFFu)
                next = std::max(next, r + 1);
        // With firstVertex 10 and ranks 2, none, 0, 1, next starts at 3. Vertices 10 to 13 become
        // 12, 13, 10 and 11, and order[10] to order[13] hold 12, 13, 10 and 11.
        for (uint32_t k = 0; k < s.numVertices; ++k) {
            const uint32_t local = rank[k] != 0xFFFFFFFFu ? rank[k] : next++;
            newNumber[s.firstVertex + k] = s.firstVertex + local;
            order[s.firstVertex + local] = s.firstVertex + k;
        }
    }
    // Runs once over all indices after the last subset, so each is translated exactly once,
    // including those outside any subset. The vertex data must be reordered to match, or the
    // indices would name the wrong vertices.
    for (uint32_t i = 0; i < m_numIndices; ++i)
        setIndex(newNumber[getIndex(i)], i);
    reorderVertices(order);
}

bool IndexedTriangleSet::generateTangents(uint32_t texCoordSet)
{
    // Checked before allocateTangents, so missing input returns false without asking for a tangent
    // stream.
    if (getPositions() == nullptr || getNormals() == nullptr || getTexCoords(texCoordSet) == nullptr)
        return false;
    float* output = allocateTangents();
    const uint32_t triangles = m_numIndices / 3;
    if (has32BitIndices())
        return GeometryUtil::computeTangents32(getNumVertices(), getPositions(), getNormals(), getTexCoords(texCoordSet),
                                               triangles, getIndices32(), output);
    return GeometryUtil::computeTangents16(getNumVertices(), getPositions(), getNormals(), getTexCoords(texCoordSet),
                                           triangles, getIndices16(), output);
}

float IndexedTriangleSet::computeUvDensity(uint32_t, uint32_t, uint32_t) const
{
    return 0.0f;
}

// Mesh usage or the flag decides first, then the name. The match is case-sensitive and finds
// substrings: "rainEmitter" stays, "EMITTER" does not. A null name must return before strstr,
// which needs a valid string.
bool IndexedTriangleSet::mustStayCpuMesh(const char* name) const
{
    if (getMeshUsage() != 0 || (getFlags() & FlagCpuMesh) != 0)
        return true;
    if (name == nullptr)
        return false;
    return std::strstr(name, "emit") != nullptr || std::strstr(name, "Emit") != nullptr ||
           std::strstr(name, "fillVolumeShape") != nullptr;
}

// With keepData nothing is freed, and a mesh that need not stay is only marked GPU-only. Without
// it the secondary streams go in any case, while positions and indices survive only for a mesh
// that must stay. m_numIndices keeps its value after the indices are gone, so it does not tell
// whether getIndex may still be called.
void IndexedTriangleSet::releaseCpuData(const char* name, bool keepData)
{
    const bool stay = mustStayCpuMesh(name);
    if (keepData) {
        if (!stay)
            m_gpuOnly.store(true, std::memory_order_relaxed);
        return;
    }
    freeSecondaryStreams();
    if (!stay) {
        freePositions();
        // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
        std::vector<uint16_t>().swap(m_indices16);
        std::vector<uint32_t>().swap(m_indices32);
    }
}
