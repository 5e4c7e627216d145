#pragma once

#include "engine/scene/Geometry.h"

#include <cstdint>
#include <memory>

class IIndexBuffer;
class IVertexBuffer;
class IVertexDeclaration;
class Texture;

// The drawable of one terrain detail cell: its own vertex grid, drawn as one strip with the
// index list and vertex layout its layer shares among all cells, and up to two density
// textures that the cell's material samples.
class TerrainDetailGeometry : public Geometry
{
public:
    // Position 1, normal 4, first texture coordinate 32.
    static constexpr int32_t AttributeMask = 37;

    // Owns the vertex buffer, shares the other two device objects and takes a reference to
    // each texture given.
    TerrainDetailGeometry(const char* name, std::unique_ptr<IVertexBuffer> vertexBuffer, IIndexBuffer* indexBuffer,
                          IVertexDeclaration* vertexDeclaration, int32_t attributeMask, uint32_t indexCount,
                          uint32_t vertexCount, Texture* const textures[2]);
    ~TerrainDetailGeometry() override;

    void draw(const GeometryDrawArgs& args) override;

    IVertexBuffer* getVertexBuffer() const { return m_vertexBuffer.get(); }
    void setDrawRange(uint32_t indexCount, uint32_t vertexCount)
    {
        m_indexCount = indexCount;
        m_vertexCount = vertexCount;
    }
    uint32_t getIndexCount() const { return m_indexCount; }
    uint32_t getVertexCount() const { return m_vertexCount; }
    // Null for a texture the layer does not use, or an index above 1.
    Texture* getDensityTexture(uint32_t i) const { return i < 2 ? m_densityTextures[i] : nullptr; }

private:
    Texture* m_densityTextures[2] = {};
    std::unique_ptr<IVertexBuffer> m_vertexBuffer;
    IIndexBuffer* m_indexBuffer;
    IVertexDeclaration* m_vertexDeclaration;
    uint32_t m_indexCount;
    uint32_t m_vertexCount;
};
