#pragma once

#include "base/render/RenderTargetSetDesc.h"
#include "engine/scene/Geometry.h"

#include <memory>
#include <vector>

class IVertexBuffer;
class IVertexDeclaration;

// Non-indexed subsets, each a vertex buffer with its own primitive type.
class VertexBufferGeometry : public Geometry
{
public:
    explicit VertexBufferGeometry(const char* name);
    ~VertexBufferGeometry() override;

    // The vertex count is the buffer's size over the declaration's stream-0 stride (0 when
    // either is missing).
    void addSubset(PrimitiveType type, std::unique_ptr<IVertexBuffer> buffer,
                   std::unique_ptr<IVertexDeclaration> declaration);

    void draw(const GeometryDrawArgs& args) override;
    uint32_t getNumSubsets(uint32_t limit) const override;
    uint32_t getSubsetMaterialIndex(uint32_t subset) const override { return subset; }

    uint32_t getSubsetVertexCount(uint32_t subset) const { return m_vertexCounts.at(subset); }
    PrimitiveType getSubsetPrimitiveType(uint32_t subset) const { return m_primitiveTypes.at(subset); }

private:
    std::vector<PrimitiveType> m_primitiveTypes;
    std::vector<uint32_t> m_vertexCounts;
    std::vector<std::unique_ptr<IVertexBuffer>> m_vertexBuffers;
    std::vector<std::unique_ptr<IVertexDeclaration>> m_vertexDeclarations;
};
