#pragma once

#include "engine/geometry/TriangleSet.h"

#include <atomic>
#include <string>

// A triangle list over a TriangleSet's vertices, in subsets that each draw with one
// material. Indices are 16-bit while the vertex count is at most 65536, else 32-bit.
class IndexedTriangleSet : public TriangleSet
{
public:
    static constexpr uint32_t MaxVerticesFor16BitIndices = 65536;

    struct Subset
    {
        uint32_t firstVertex = 0;
        uint32_t numVertices = 0;
        uint32_t firstIndex = 0;
        uint32_t numIndices = 0;
        float uvDensities[NumTexCoordSets] = {};
    };

    IndexedTriangleSet() = default;

    std::unique_ptr<TriangleSet> clone() const override;

    // A unit cube around the centre: 8 vertices with positions and texture set 0, 12
    // outward-wound triangles in one subset.
    static std::unique_ptr<IndexedTriangleSet> createBox(const Vector3& centre);

    // Once; the width follows the vertex count, so vertices come first.
    void allocateIndices(uint32_t count);
    // Unchecked, like the vertex setters.
    void setIndex(uint32_t value, uint32_t position);
    uint32_t getIndex(uint32_t position) const;
    uint32_t getNumIndices() const { return m_numIndices; }
    bool has32BitIndices() const { return getNumVertices() > MaxVerticesFor16BitIndices; }
    bool hasShortIndices() const { return !has32BitIndices(); }
    // Null for the other width.
    const uint16_t* getIndices16() const { return m_indices16.empty() ? nullptr : m_indices16.data(); }
    const uint32_t* getIndices32() const { return m_indices32.empty() ? nullptr : m_indices32.data(); }

    void allocateSubsets(uint32_t count);
    void setSubset(const Subset& subset, uint32_t index) { m_subsets[index] = subset; }
    const Subset& getSubset(uint32_t index) const { return m_subsets[index]; }
    uint32_t getNumSubsets() const { return static_cast<uint32_t>(m_subsets.size()); }

    // Once per set: orders each subset's triangles for the vertex cache, then numbers each
    // subset's vertices by first use within its range, moving every stream along. A set
    // whose subsets use indices outside their vertex ranges, or share vertices, stays as it is.
    void optimize();
    bool isOptimized() const { return m_optimized; }
    // For a set read already optimized: optimize then leaves it as it is.
    void setOptimized(bool optimized) { m_optimized = optimized; }

    // Fills the tangent stream from positions, normals and the texture-coordinate set.
    // False (nothing changed) when one of them is missing.
    bool generateTangents(uint32_t texCoordSet);
    float computeUvDensity(uint32_t texCoordSet, uint32_t firstIndex, uint32_t numIndices) const;

    // Without keepData frees the streams the device copy makes unnecessary (all of them
    // unless the set must stay a CPU mesh); with keepData frees nothing and only marks a set
    // that need not stay a CPU mesh.
    void releaseCpuData(const char* name, bool keepData);
    bool mustStayCpuMesh(const char* name) const;
    bool isMarkedGpuOnly() const { return m_gpuOnly.load(std::memory_order_relaxed); }

private:
    IndexedTriangleSet(const IndexedTriangleSet& other);

    bool subsetsCanBeRenumbered() const;
    void optimizeSubset(const Subset& subset);

    uint32_t m_numIndices = 0;
    std::vector<uint16_t> m_indices16;
    std::vector<uint32_t> m_indices32;
    std::vector<Subset> m_subsets;
    bool m_optimized = false;
    // Marked by the main thread's stream step while a streaming load may still copy the set
    // (a split shape's mesh), so the mark is atomic.
    std::atomic<bool> m_gpuOnly{false};
};
