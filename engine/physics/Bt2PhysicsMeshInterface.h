#pragma once

// The vertex and 16-bit index arrays of a triangle-mesh shape, owned here. Bullet is
// included here, so only the physics folder's sources (and tests) include this.
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>

#include <cstdint>
#include <vector>

class Bt2PhysicsMeshInterface : public btStridingMeshInterface
{
public:
    // Welds vertices closer than 0.0001 on every axis and drops the triangles that fold
    // onto an edge or a point; the kept triangles stay in input order.
    Bt2PhysicsMeshInterface(uint32_t vertexCount, const float* positions, uint32_t indexCount, const uint16_t* indices);
    // Takes cooked arrays as they are: three floats per vertex, three indices per triangle.
    Bt2PhysicsMeshInterface(std::vector<float> vertices, std::vector<uint16_t> indices);
    ~Bt2PhysicsMeshInterface() override = default;

    void getLockedVertexIndexBase(unsigned char** vertexBase, int& numVertices, PHY_ScalarType& type, int& stride,
                                  unsigned char** indexBase, int& indexStride, int& numFaces,
                                  PHY_ScalarType& indicesType, int subpart = 0) override;
    void getLockedReadOnlyVertexIndexBase(const unsigned char** vertexBase, int& numVertices, PHY_ScalarType& type,
                                          int& stride, const unsigned char** indexBase, int& indexStride,
                                          int& numFaces, PHY_ScalarType& indicesType, int subpart = 0) const override;
    void unLockVertexBase(int) override {}
    void unLockReadOnlyVertexBase(int) const override {}
    int getNumSubParts() const override { return 1; }
    void preallocateVertices(int) override {}
    void preallocateIndices(int) override {}
    bool hasPremadeAabb() const override { return false; }
    void setPremadeAabb(const btVector3&, const btVector3&) const override {}
    void getPremadeAabb(btVector3*, btVector3*) const override {}

    uint32_t getVertexCount() const { return m_vertexCount; }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    const std::vector<float>& getVertices() const { return m_vertices; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }

private:
    uint32_t m_vertexCount = 0;
    uint32_t m_triangleCount = 0;
    std::vector<uint16_t> m_indices;
    std::vector<float> m_vertices;
};
