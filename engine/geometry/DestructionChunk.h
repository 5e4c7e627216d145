#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One piece of a prefractured mesh: its triangles, its convex hull and its place in the
// fracture hierarchy. For now it keeps what it is given; breaking comes with destruction.
class DestructionChunk
{
public:
    DestructionChunk(const uint16_t* indices, uint32_t numIndices, const float* hullVertices, uint32_t numHullVertices,
                     const uint16_t* hullEdgeIndices, uint32_t numHullEdgeIndices, uint32_t firstChildIndex,
                     float margin, uint32_t numChildren)
        : m_indices(indices, indices + numIndices),
          m_hullVertices(hullVertices, hullVertices + static_cast<size_t>(numHullVertices) * 3),
          m_hullEdgeIndices(hullEdgeIndices, hullEdgeIndices + numHullEdgeIndices),
          m_firstChildIndex(firstChildIndex), m_margin(margin), m_numChildren(numChildren)
    {
    }

    const std::vector<uint16_t>& getIndices() const { return m_indices; }
    // x, y, z per hull vertex.
    const std::vector<float>& getHullVertices() const { return m_hullVertices; }
    const std::vector<uint16_t>& getHullEdgeIndices() const { return m_hullEdgeIndices; }
    uint32_t getFirstChildIndex() const { return m_firstChildIndex; }
    float getMargin() const { return m_margin; }
    uint32_t getNumChildren() const { return m_numChildren; }

private:
    std::vector<uint16_t> m_indices;
    std::vector<float> m_hullVertices;
    std::vector<uint16_t> m_hullEdgeIndices;
    uint32_t m_firstChildIndex;
    float m_margin;
    uint32_t m_numChildren;
};
