#include "engine/ai/NavigationMesh.h"

#include "base/log/LogManager.h"

#include <algorithm>

NavigationMesh::NavigationMesh(const Vector3& gridMinBound, const Vector3& gridMaxBound, uint32_t vertexCapacity,
                               uint32_t nodeCapacity, uint32_t entryCapacity, float cellSize, float cellHeight)
    : m_vertexCapacity(vertexCapacity), m_nodeCapacity(nodeCapacity), m_entryCapacity(entryCapacity),
      m_vertices(std::make_unique<float[]>(size_t(vertexCapacity) * 3)),
      m_nodes(std::make_unique<NavigationMeshNode[]>(nodeCapacity)),
      m_vertexIndexEntries(std::make_unique<int16_t[]>(entryCapacity)),
      m_connectionEntries(std::make_unique<int16_t[]>(entryCapacity)), m_cellSize(cellSize), m_cellHeight(cellHeight),
      m_gridMinBound(gridMinBound), m_gridMaxBound(gridMaxBound)
{
}

void NavigationMesh::release(NavigationMesh* mesh)
{
    if (mesh == nullptr)
        return;
    if (mesh->m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete mesh;
}

void NavigationMesh::addVertex(float x, float y, float z)
{
    if (m_numVertices >= m_vertexCapacity)
        return;
    float* v = &m_vertices[size_t(m_numVertices) * 3];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    ++m_numVertices;
}

void NavigationMesh::addNode(uint32_t count, const int16_t* vertexIndices, const int16_t* connections, float value)
{
    if (m_numNodes >= m_nodeCapacity || count > m_entryCapacity - m_numEntries)
        return;
    // The query data holds six corners per polygon; more would not fit.
    if (count == 0 || count > MaxNodeCorners || vertexIndices == nullptr || connections == nullptr) {
        LogManager::getInstance().printWarning("Warning: Navigation mesh node with %u corners ignored.\n", count);
        return;
    }
    int16_t* indices = &m_vertexIndexEntries[m_numEntries];
    int16_t* links = &m_connectionEntries[m_numEntries];
    std::copy(vertexIndices, vertexIndices + count, indices);
    std::copy(connections, connections + count, links);
    NavigationMeshNode& node = m_nodes[m_numNodes];
    node.m_vertexIndices = indices;
    node.m_connections = links;
    node.m_count = count;
    node.m_value = value;
    m_numEntries += count;
    ++m_numNodes;
}
