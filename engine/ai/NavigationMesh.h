#pragma once

#include "base/math/Vector3.h"

#include <atomic>
#include <cstdint>
#include <memory>

// One polygon of a navigation mesh: its corners and, per edge from corner k to k + 1,
// the node across it (NoConnection for a wall).
class NavigationMeshNode
{
public:
    uint32_t getCount() const { return m_count; }
    const int16_t* getVertexIndices() const { return m_vertexIndices; }
    const int16_t* getConnections() const { return m_connections; }
    float getValue() const { return m_value; }

private:
    friend class NavigationMesh;
    const int16_t* m_vertexIndices = nullptr;
    const int16_t* m_connections = nullptr;
    uint32_t m_count = 0;
    float m_value = 0.0f;
};

// A navigation mesh: vertices in local space and convex polygons with their neighbours,
// filled once up to the capacities given at construction. Counted: shared by a load's
// tables and the nodes that place it; a mesh that nobody references any more deletes
// itself. The path queries on it are built by DetourNavigationMeshQuery.
class NavigationMesh
{
public:
    static constexpr uint32_t MaxNodeCorners = 6;
    static constexpr uint16_t NoConnection = 0xffff;

    // Starts with no reference: the first holder adds one. Capacities past what 16-bit
    // indices can address give an empty mesh and an error line.
    NavigationMesh(const Vector3& gridMinBound, const Vector3& gridMaxBound, uint32_t vertexCapacity,
                   uint32_t nodeCapacity, uint32_t entryCapacity, float cellSize, float cellHeight);
    NavigationMesh(const NavigationMesh&) = delete;
    NavigationMesh& operator=(const NavigationMesh&) = delete;

    // Ignored once the vertex capacity is used up.
    void addVertex(float x, float y, float z);
    // Ignored once the node or entry capacity is used up; a node with no corners or more
    // than six is refused with a warning.
    void addNode(uint32_t count, const int16_t* vertexIndices, const int16_t* connections, float value);

    void addReference() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the mesh when the last reference goes; null is ignored.
    static void release(NavigationMesh* mesh);
    uint32_t getReferenceCount() const { return m_referenceCount.load(std::memory_order_acquire); }

    uint32_t getNumVertices() const { return m_numVertices; }
    // x, y, z per vertex.
    const float* getVertices() const { return m_vertices.get(); }
    uint32_t getNumNodes() const { return m_numNodes; }
    // Null at or past the node count.
    const NavigationMeshNode* getNode(uint32_t index) const { return index < m_numNodes ? &m_nodes[index] : nullptr; }
    float getCellSize() const { return m_cellSize; }
    float getCellHeight() const { return m_cellHeight; }
    const Vector3& getGridMinBound() const { return m_gridMinBound; }
    const Vector3& getGridMaxBound() const { return m_gridMaxBound; }

private:
    ~NavigationMesh() = default;

    uint32_t m_vertexCapacity;
    uint32_t m_nodeCapacity;
    uint32_t m_entryCapacity;
    uint32_t m_numVertices = 0;
    uint32_t m_numNodes = 0;
    uint32_t m_numEntries = 0;
    std::unique_ptr<float[]> m_vertices;
    std::unique_ptr<NavigationMeshNode[]> m_nodes;
    std::unique_ptr<int16_t[]> m_vertexIndexEntries;
    std::unique_ptr<int16_t[]> m_connectionEntries;
    float m_cellSize;
    float m_cellHeight;
    Vector3 m_gridMinBound;
    Vector3 m_gridMaxBound;
    std::atomic<uint32_t> m_referenceCount{0};
};
