/*
 * Stores a navigation mesh in arrays sized once in the constructor and filled by appending. Each
 * node points at its own run of entries in two shared arrays, one of corner indices and one of
 * neighbours, and these pointers rely on the arrays staying where they were allocated. Additions
 * beyond the capacity are dropped without a message. Owners share the mesh through a reference
 * count, and release deletes it with the last one.
 */
#include "engine/ai/NavigationMesh.h"

#include "base/log/LogManager.h"

#include <algorithm>

namespace
{
// Corners and neighbours are 16-bit indices: larger capacities could never be used, and
// the counts come from scene files.
constexpr uint32_t MaxVertices = 0x10000;
// Node indices have to stay below NoConnection, which is reserved for an edge without a neighbour.
constexpr uint32_t MaxNodes = NavigationMesh::NoConnection;
constexpr uint32_t MaxEntries = MaxNodes * NavigationMesh::MaxNodeCorners;

bool withinLimits(uint32_t vertices, uint32_t nodes, uint32_t entries)
{
    if (vertices <= MaxVertices && nodes <= MaxNodes && entries <= MaxEntries)
        return true;
    LogManager::getInstance().printError(
        "Error: Navigation mesh of %u vertices, %u nodes and %u edges is too large.\n", vertices, nodes, entries);
    return false;
}
} // namespace

NavigationMesh::NavigationMesh(const Vector3& gridMinBound, const Vector3& gridMaxBound, uint32_t vertexCapacity,
                               uint32_t nodeCapacity, uint32_t entryCapacity, float cellSize, float cellHeight)
    : m_cellSize(cellSize), m_cellHeight(cellHeight), m_gridMinBound(gridMinBound), m_gridMaxBound(gridMaxBound)
{
    // A mesh too large stays empty: nothing can be added to it.
    const bool fits = withinLimits(vertexCapacity, nodeCapacity, entryCapacity);
    m_vertexCapacity = fits ? vertexCapacity : 0;
    m_nodeCapacity = fits ? nodeCapacity : 0;
    m_entryCapacity = fits ? entryCapacity : 0;
    m_vertices = std::make_unique<float[]>(size_t(m_vertexCapacity) * 3);
    m_nodes = std::make_unique<NavigationMeshNode[]>(m_nodeCapacity);
    m_vertexIndexEntries = std::make_unique<int16_t[]>(m_entryCapacity);
    m_connectionEntries = std::make_unique<int16_t[]>(m_entryCapacity);
}

void NavigationMesh::release(NavigationMesh* mesh)
{
    if (mesh == nullptr)
        return;
    // fetch_sub returns the count before the decrement: 2 leaves one owner, 1 means the caller
    // held the last reference. With acq_rel, writes made by other owners before their release are
    // visible to the delete.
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
    // Comparing with the room left avoids the wrap-around that m_numEntries + count could have for
    // a huge count. With a capacity of 10 and 8 entries used, a node of 3 corners is refused
    // because 3 > 2.
    if (m_numNodes >= m_nodeCapacity || count > m_entryCapacity - m_numEntries)
        return;
    // The query data holds six corners per polygon; more would not fit.
    if (count == 0 || count > MaxNodeCorners || vertexIndices == nullptr || connections == nullptr) {
        LogManager::getInstance().printWarning("Warning: Navigation mesh node with %u corners ignored.\n", count);
        return;
    }
    int16_t* indices = &m_vertexIndexEntries[m_numEntries];
    int16_t* links = &m_connectionEntries[m_numEntries];
    // Index values are copied as they come, so a node may be added before its vertices or
    // neighbours; buildMeshData rejects the mesh if one is still out of range.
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
