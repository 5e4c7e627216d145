#pragma once

#include "base/render/RenderTargetSetDesc.h"

#include <cstdint>
#include <memory>

class IBlendState;
class ICommandList;
class IConstantBuffer;
class IDepthStencilState;
class IIndexBuffer;
class IProgramObject;
class IRasterizerState;
class IRenderQuery;
class ITextureObject;
class IVertexBuffer;
class IVertexDeclaration;

// The recording interface through which all drawing reaches the device. One thread at a
// time per command buffer.
class ICommandBuffer
{
public:
    static constexpr int32_t TypeMain = 0;
    static constexpr int32_t TypeSecondary = 1;

    virtual ~ICommandBuffer() = default;

    virtual int32_t getType() const = 0;
    // Ends recording of a secondary buffer; the caller submits the list and deletes it.
    virtual std::unique_ptr<ICommandList> finishCommandList() = 0;
    virtual void setBackBufferTarget(int32_t loadAction, const float* clearColor, uint32_t unused0,
                                     uint32_t unused1, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height) = 0;
    virtual void setRenderTargets(const RenderTargetSetDesc& desc, int32_t resume, uint32_t unused, uint32_t x,
                                  uint32_t y, uint32_t width, uint32_t height) = 0;
    virtual void setProgram(IProgramObject* program) = 0;
    virtual void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count,
                                  IVertexDeclaration* declaration) = 0;
    virtual void setIndexBuffer(IIndexBuffer* buffer) = 0;
    virtual void setVertexTexture(uint32_t index, ITextureObject* texture) = 0;
    virtual void setFragmentTexture(uint32_t index, ITextureObject* texture) = 0;
    virtual void setConstantBuffer(uint32_t index, IConstantBuffer* buffer) = 0;
    // Where the caller writes this draw's constants; setInlineConstants follows the writes.
    virtual void* setDynamicConstants(uint32_t index, IConstantBuffer* buffer) = 0;
    virtual void setInlineConstants(uint32_t index, IConstantBuffer* buffer) = 0;
    virtual void setDepthStencilState(IDepthStencilState* state) = 0;
    virtual void setRasterizerState(IRasterizerState* state) = 0;
    virtual void setBlendState(IBlendState* state) = 0;
    virtual void beginDebugGroup(const char* label) = 0;
    virtual void endDebugGroup() = 0;
    virtual void draw(uint32_t count, uint32_t start, PrimitiveType type) = 0;
    // start is the first index (or vertex without an index buffer) of every instance;
    // baseInstance offsets the per-instance streams.
    virtual void drawInstanced(uint32_t count, uint32_t start, uint32_t instanceCount, uint32_t baseInstance,
                               PrimitiveType type) = 0;
    // Lines of lineWidth pixels and points of pointSize pixels from user memory.
    virtual void drawUserLines(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1,
                               uint32_t lineCount, float lineWidth) = 0;
    virtual void drawUserPoints(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1,
                                uint32_t pointCount, float pointSize) = 0;
    virtual void drawUserPrimitives(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1,
                                    PrimitiveType type, uint32_t vertexCount) = 0;
    virtual void beginQuery(IRenderQuery* query) = 0;
    virtual void endQuery(IRenderQuery* query) = 0;
};
