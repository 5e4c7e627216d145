/*
 * Draws one cell of terrain detail as a single triangle strip. The constructor stores the buffers
 * and takes texture references, draw only binds and issues the call, and the destructor gives back
 * what was owned or referenced. The index buffer and vertex layout are borrowed, so they must
 * outlive each draw.
 */
#include "engine/terrain/TerrainDetailGeometry.h"

#include "base/render/ICommandBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/scene/GeometryDrawArgs.h"

TerrainDetailGeometry::TerrainDetailGeometry(const char* name, std::unique_ptr<IVertexBuffer> vertexBuffer,
                                             IIndexBuffer* indexBuffer, IVertexDeclaration* vertexDeclaration,
                                             int32_t attributeMask, uint32_t indexCount, uint32_t vertexCount,
                                             Texture* const textures[2])
    : Geometry(name, true), m_vertexBuffer(std::move(vertexBuffer)), m_indexBuffer(indexBuffer),
      m_vertexDeclaration(vertexDeclaration), m_indexCount(indexCount), m_vertexCount(vertexCount)
{
    addKindFlags(KindTerrainDetail);
    setVertexAttributeMask(attributeMask);
    for (uint32_t i = 0; i < 2; ++i) {
        // A null array counts as two null entries, so a cell without density textures can pass
        // nullptr.
        m_densityTextures[i] = textures != nullptr ? textures[i] : nullptr;
        if (m_densityTextures[i] != nullptr)
            m_densityTextures[i]->addReference();
    }
}

TerrainDetailGeometry::~TerrainDetailGeometry()
{
    m_vertexBuffer.reset();
    for (Texture*& texture : m_densityTextures) {
        // Balances the reference taken in the constructor; the index buffer and vertex declaration
        // are left alone because other cells use them.
        if (texture != nullptr)
            ResourceManager::getInstance().releaseResource(texture);
        texture = nullptr;
    }
}

void TerrainDetailGeometry::draw(const GeometryDrawArgs& args)
{
    if (args.commandBuffer == nullptr)
        return;
    IVertexBuffer* buffers[1] = {m_vertexBuffer.get()};
    args.commandBuffer->setVertexBuffers(buffers, 1, m_vertexDeclaration);
    args.commandBuffer->setIndexBuffer(m_indexBuffer);
    args.commandBuffer->draw(m_indexCount, 0, PRIMITIVE_TRIANGLE_STRIP);
    // Statistics are optional, and the counts come from the current draw range, so setDrawRange
    // changes them too.
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        stats->primitives += m_indexCount / 3;
        stats->vertices += m_vertexCount;
    }
}
