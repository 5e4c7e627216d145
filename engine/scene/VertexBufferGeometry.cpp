/*
 * Draws vertex buffers without indices. addSubset appends to four parallel vectors, so one subset
 * index picks the buffer, declaration, vertex count and primitive type that draw binds, submits
 * and then adds to the statistics.
 */
#include "engine/scene/VertexBufferGeometry.h"

#include "base/render/ICommandBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"

VertexBufferGeometry::VertexBufferGeometry(const char* name) : Geometry(name, true) {}

VertexBufferGeometry::~VertexBufferGeometry() = default;

void VertexBufferGeometry::addSubset(PrimitiveType type, std::unique_ptr<IVertexBuffer> buffer,
                                     std::unique_ptr<IVertexDeclaration> declaration)
{
    // Size and stride are read before the moves below, which leave both parameters null.
    const uint32_t stride = declaration != nullptr ? declaration->getStride(0) : 0;
    const uint32_t size = buffer != nullptr ? buffer->getSize() : 0;
    m_primitiveTypes.push_back(type);
    // The division rounds down: 100 bytes at a stride of 24 give 4 vertices, and the last 4 bytes
    // are not drawn.
    m_vertexCounts.push_back(stride != 0 ? size / stride : 0);
    m_vertexBuffers.push_back(std::move(buffer));
    m_vertexDeclarations.push_back(std::move(declaration));
}

void VertexBufferGeometry::draw(const GeometryDrawArgs& args)
{
    if (args.subsetIndex >= m_vertexBuffers.size() || args.commandBuffer == nullptr)
        return;
    const uint32_t i = args.subsetIndex;
    IVertexBuffer* buffers[1] = {m_vertexBuffers[i].get()};
    args.commandBuffer->setVertexBuffers(buffers, 1, m_vertexDeclarations[i].get());
    args.commandBuffer->setIndexBuffer(nullptr);
    args.commandBuffer->draw(m_vertexCounts[i], 0, m_primitiveTypes[i]);
    if (RenderStatistics* stats = args.statistics) {
        // 36 vertices add 12 primitives as a triangle list and 18 as a line list; other types add
        // one per vertex.
        uint32_t perPrimitive = 1;
        if (m_primitiveTypes[i] == PRIMITIVE_TRIANGLE_LIST)
            perPrimitive = 3;
        else if (m_primitiveTypes[i] == PRIMITIVE_LINE_LIST)
            perPrimitive = 2;
        stats->drawCalls += 1;
        stats->primitives += m_vertexCounts[i] / perPrimitive;
        stats->vertices += m_vertexCounts[i];
    }
}

uint32_t VertexBufferGeometry::getNumSubsets(uint32_t limit) const
{
    const auto count = static_cast<uint32_t>(m_vertexBuffers.size());
    return count < limit ? count : limit;
}
