/*
 * Lets rendering code run with no graphics work done: state, draw and query calls have empty
 * bodies and ignore their arguments. Only the pair for dynamic constants acts, mapping the given
 * buffer and later unmapping it.
 */
#pragma once

#include "base/render/ICommandBuffer.h"
#include "base/render/ICommandList.h"

// Accepts every call and records nothing. Dynamic constants are written into the constant
// buffer's own mapping.
class NullCommandBuffer : public ICommandBuffer
{
public:
    int32_t getType() const override { return TypeMain; }
    // Nothing was recorded, so there is no list to hand over and callers must accept null.
    std::unique_ptr<ICommandList> finishCommandList() override { return nullptr; }
    void setBackBufferTarget(int32_t, const float*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t) override
    {
    }
    void setRenderTargets(const RenderTargetSetDesc&, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t) override
    {
    }
    void setProgram(IProgramObject*) override {}
    void setVertexBuffers(IVertexBuffer* const*, uint32_t, IVertexDeclaration*) override {}
    void setIndexBuffer(IIndexBuffer*) override {}
    void setVertexTexture(uint32_t, ITextureObject*) override {}
    void setFragmentTexture(uint32_t, ITextureObject*) override {}
    void setConstantBuffer(uint32_t, IConstantBuffer*) override {}
    // Returns the memory to fill, or null for a null buffer. The mapping stays open until the
    // buffer is unmapped, which setInlineConstants does.
    void* setDynamicConstants(uint32_t index, IConstantBuffer* buffer) override;
    // Call it with the buffer that was mapped, after the constants are written; the index plays no
    // part.
    void setInlineConstants(uint32_t index, IConstantBuffer* buffer) override;
    void setDepthStencilState(IDepthStencilState*) override {}
    void setRasterizerState(IRasterizerState*) override {}
    void setBlendState(IBlendState*) override {}
    void beginDebugGroup(const char*) override {}
    void endDebugGroup() override {}
    void draw(uint32_t, uint32_t, PrimitiveType) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t, PrimitiveType) override {}
    void drawUserLines(const void*, uint32_t, uint32_t, uint32_t, uint32_t, float) override {}
    void drawUserPoints(const void*, uint32_t, uint32_t, uint32_t, uint32_t, float) override {}
    void drawUserPrimitives(const void*, uint32_t, uint32_t, uint32_t, PrimitiveType, uint32_t) override {}
    // The query object is not touched, so it learns nothing from this pair.
    void beginQuery(IRenderQuery*) override {}
    void endQuery(IRenderQuery*) override {}
};
