#pragma once

#include "base/render/ICommandBuffer.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

class IBlendState;
class MetalRenderDevice;

// Records into Metal command buffers: the main one (type 0) on the main thread, committed at
// presentation, and secondary ones (type 1) recorded on workers. Holds the pending Metal
// command buffer and its open encoder; blit and render work are ordered by the device's fence.
// Uploads recorded on the main buffer commit it every 100 copies, bounding what pending copies
// hold. Drawing is not recorded yet: the drawing calls accept and drop their work.
class MetalCommandBuffer : public ICommandBuffer
{
public:
    static constexpr uint32_t BlitsPerCommit = 100;

    MetalCommandBuffer(MetalRenderDevice& device, int32_t type, IBlendState* defaultBlendState);
    // Ends the open encoder and drops a pending Metal command buffer without committing it.
    ~MetalCommandBuffer() override;
    MetalCommandBuffer(const MetalCommandBuffer&) = delete;
    MetalCommandBuffer& operator=(const MetalCommandBuffer&) = delete;

    int32_t getType() const override { return m_type; }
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
    void* setDynamicConstants(uint32_t, IConstantBuffer*) override { return nullptr; }
    void setInlineConstants(uint32_t, IConstantBuffer*) override {}
    void setDepthStencilState(IDepthStencilState*) override {}
    void setRasterizerState(IRasterizerState*) override {}
    void setBlendState(IBlendState*) override {}
    void beginDebugGroup(const char*) override {}
    void endDebugGroup() override {}
    void draw(uint32_t, uint32_t, PrimitiveType) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t, PrimitiveType) override {}
    void drawUserLines(const void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawUserPoints(const void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawUserPrimitives(const void*, uint32_t, uint32_t, uint32_t, PrimitiveType, uint32_t) override {}
    void beginQuery(IRenderQuery*) override {}
    void endQuery(IRenderQuery*) override {}

    // The pending Metal command buffer, taken from the queue on first use; null when the
    // queue gives none.
    mtl::CommandBuffer* getCurrentCommandBuffer();
    bool hasPendingCommandBuffer() const { return m_commandBuffer != nullptr; }
    // The open blit encoder, or a new one that waits on the fence; null without a command buffer.
    mtl::BlitCommandEncoder* getBlitEncoder();
    // Updates the fence after the open encoder's work and ends it.
    void endEncoding();
    // One more copy on the blit encoder; the 100th commits the pending command buffer.
    void countBlit();
    // Commits the pending command buffer (its status is examined by the device) and forgets it.
    void commit();
    uint32_t getBlitCount() const { return m_blitCount; }

private:
    MetalRenderDevice& m_device;
    int32_t m_type;
    [[maybe_unused]] IBlendState* m_defaultBlendState; // the device's; the passes start from it
    std::shared_ptr<mtl::CommandBuffer> m_commandBuffer;
    std::shared_ptr<mtl::BlitCommandEncoder> m_blitEncoder;
    std::shared_ptr<mtl::Fence> m_fence;
    uint32_t m_blitCount = 0;
};
