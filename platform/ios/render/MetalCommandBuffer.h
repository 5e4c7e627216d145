#pragma once

#include "base/render/ICommandBuffer.h"
#include "base/render/ICommandList.h"
#include "base/render/IRenderQuery.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/linux/metal/Metal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class IBlendState;
class MetalRenderDevice;
class MetalTextureObject;
class MetalVertexBuffer;
struct BufferBinding;

// Records into Metal command buffers: the main one (type 0) on the main thread, committed at
// presentation, and secondary ones (type 1) recorded on workers and handed back as lists.
// Bindings equal to what is bound are skipped; pipeline states are built lazily from a 64-bit
// key (program, vertex declaration, blend state and render-pass signature ids) and cached per
// command buffer. Per-draw data come from 2 MB buffers of the command buffer's own pool,
// reused once their frame has completed. Uploads recorded on the main buffer commit it every
// 100 copies, bounding what pending copies hold.
class MetalCommandBuffer final : public ICommandBuffer
{
public:
    static constexpr uint32_t BlitsPerCommit = 100;
    static constexpr uint32_t TransientBufferSize = 2097152;
    static constexpr uint32_t InlineConstantsSize = 4096;
    static constexpr uint32_t UserPrimitiveBytes = 131072;
    static constexpr uint32_t MaxConstantBuffers = 28;
    static constexpr uint32_t ConstantBufferBase = 4; // Metal buffer indices 0 to 3 are streams
    static constexpr uint32_t MaxVertexStreams = 4;
    // A stream index the user-memory draws leave free (their data is stream 0).
    static constexpr uint32_t UserPrimitiveSizeIndex = 1;
    static constexpr uint32_t MaxColorTargets = 4;
    static constexpr uint32_t StageBufferSlots = 32;
    static constexpr double QueryTimeoutSeconds = 0.5;

    // The key's fields, low bits first. Program and declaration fields hold id + 1, 0 for none.
    enum KeyField : uint32_t
    {
        KeyProgram = 0,
        KeyDeclaration = 1,
        KeyBlend = 2,
        KeySignature = 3,
        NumKeyFields = 4
    };
    static constexpr uint32_t KeyShift[NumKeyFields] = {0, 24, 40, 52};
    static constexpr uint32_t KeyBits[NumKeyFields] = {24, 16, 12, 12};

    class MetalCommandList : public ICommandList
    {
    public:
        explicit MetalCommandList(std::shared_ptr<mtl::CommandBuffer> commandBuffer)
            : m_commandBuffer(std::move(commandBuffer))
        {
        }
        // Null when nothing was recorded.
        std::shared_ptr<mtl::CommandBuffer> takeCommandBuffer() { return std::move(m_commandBuffer); }

    private:
        std::shared_ptr<mtl::CommandBuffer> m_commandBuffer;
    };

    // The result the GPU's completion handler writes; shared with the handler so that a query
    // deleted before the handler ran is not written after free.
    struct QueryCell
    {
        std::atomic<bool> done{false};
        std::atomic<uint64_t> result{0};
    };

    class MetalRenderQuery : public IRenderQuery
    {
    public:
        explicit MetalRenderQuery(int32_t type) : m_type(type), m_cell(std::make_shared<QueryCell>()) {}
        int32_t getType() const { return m_type; }
        bool isDone() const { return m_cell->done.load(std::memory_order_acquire); }
        // Nanoseconds of GPU time at which the query's command buffer ended.
        uint64_t getResult() const { return m_cell->result.load(std::memory_order_acquire); }
        const std::shared_ptr<QueryCell>& getCell() const { return m_cell; }

    private:
        int32_t m_type;
        std::shared_ptr<QueryCell> m_cell;
    };

    struct TransientAllocation
    {
        const std::shared_ptr<mtl::Buffer>* buffer = nullptr; // null when none could be given
        uint32_t offset = 0;
        uint8_t* cpu = nullptr; // the block's CPU address
    };

    MetalCommandBuffer(MetalRenderDevice& device, int32_t type, IBlendState* defaultBlendState);
    // Ends the open encoder and drops a pending Metal command buffer without committing it.
    ~MetalCommandBuffer() override;
    MetalCommandBuffer(const MetalCommandBuffer&) = delete;
    MetalCommandBuffer& operator=(const MetalCommandBuffer&) = delete;

    int32_t getType() const override { return m_type; }
    std::unique_ptr<ICommandList> finishCommandList() override;
    // A pass on the window's drawable of this frame; nothing opens while the device has no
    // Metal window or the layer gives no drawable.
    void setBackBufferTarget(int32_t loadAction, const float* clearColor, uint32_t, uint32_t, uint32_t x, uint32_t y,
                             uint32_t width, uint32_t height) override;
    // Box-filters the texture's levels below the base on the blit encoder.
    void generateMipmaps(MetalTextureObject* texture);
    void setRenderTargets(const RenderTargetSetDesc& desc, int32_t resume, uint32_t unused, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height) override;
    void setProgram(IProgramObject* program) override;
    void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count, IVertexDeclaration* declaration) override;
    void setIndexBuffer(IIndexBuffer* buffer) override;
    void setVertexTexture(uint32_t index, ITextureObject* texture) override;
    void setFragmentTexture(uint32_t index, ITextureObject* texture) override;
    void setConstantBuffer(uint32_t index, IConstantBuffer* buffer) override;
    void* setDynamicConstants(uint32_t index, IConstantBuffer* buffer) override;
    void setInlineConstants(uint32_t index, IConstantBuffer* buffer) override;
    void setDepthStencilState(IDepthStencilState* state) override;
    void setRasterizerState(IRasterizerState* state) override;
    void setBlendState(IBlendState* state) override;
    void beginDebugGroup(const char*) override {}
    void endDebugGroup() override {}
    void draw(uint32_t count, uint32_t start, PrimitiveType type) override;
    void drawInstanced(uint32_t count, uint32_t start, uint32_t instanceCount, uint32_t baseInstance,
                       PrimitiveType type) override;
    // Metal has no line width or point size state: the vertex stage reads the size as one
    // float at vertex buffer index UserPrimitiveSizeIndex (for its point size output); lines
    // are drawn one pixel wide whatever the width.
    void drawUserLines(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1, uint32_t lineCount,
                       float lineWidth) override;
    void drawUserPoints(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1, uint32_t pointCount,
                        float pointSize) override;
    // A strip longer than one buffer's worth goes in chunks that overlap by one primitive's
    // shared vertices, so no join is lost; strip chunks of triangles hold an even count, so
    // the winding is kept.
    void drawUserPrimitives(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1, PrimitiveType type,
                            uint32_t vertexCount) override;
    void beginQuery(IRenderQuery*) override {}
    // Timestamp queries (type 1) commit the pending work and an empty buffer whose end time
    // becomes the result.
    void endQuery(IRenderQuery* query) override;

    // The pending Metal command buffer, taken from the queue on first use; null when the
    // queue gives none.
    mtl::CommandBuffer* getCurrentCommandBuffer();
    bool hasPendingCommandBuffer() const { return m_commandBuffer != nullptr; }
    // The open blit encoder, or a new one that waits on the fence; null without a command buffer.
    mtl::BlitCommandEncoder* getBlitEncoder();
    // Updates the fence after the open encoder's work and ends it; a render pass's deferred
    // resolves follow.
    void endEncoding();
    // One more copy on the blit encoder; the 100th commits the pending command buffer.
    void countBlit();
    // Commits the pending command buffer (its status is examined by the device) and forgets it.
    void commit();
    uint32_t getBlitCount() const { return m_blitCount; }

    // Equal sample counts copy level 0; a multisampled source resolves in a pass of its own.
    void resolve(MetalTextureObject* source, MetalTextureObject* destination);
    // Per-frame memory of this command buffer's pool; none above 2 MB. Inline while the current
    // buffer has room in this frame.
    TransientAllocation allocateTransient(uint32_t size)
    {
        PoolBuffer* current = m_currentPoolBuffer;
        if (current == nullptr || size > TransientBufferSize || current->used + size > TransientBufferSize ||
            current->lastFrame < m_device.getFrameCounter())
            return allocateTransientFromPool(size);
        const uint32_t offset = current->used;
        current->used += std::min((size + 15u) & ~15u, TransientBufferSize - offset);
        return {&current->buffer, offset, current->contents + offset};
    }
    std::unique_ptr<IRenderQuery> createRenderQuery(int32_t type);
    // With wait, polls for up to half a second; a time-out is logged and answers false.
    bool getQueryResult(IRenderQuery* query, bool wait, uint64_t& result);

    // For tests and statistics.
    uint64_t getPipelineKey() const { return m_key; }
    size_t getNumPipelineLookups() const { return m_pipelineLookups; }
    size_t getNumPipelineStates() const { return m_pipelineCache.size(); }
    size_t getNumTransientBuffers() const { return m_pool.size(); }
    bool isPassOpen() const { return m_renderEncoder != nullptr; }

private:
    struct Signature
    {
        uint32_t sampleCount = 1;
        uint32_t colorCount = 0;
        mtl::PixelFormat colors[MaxColorTargets] = {};
        mtl::PixelFormat depth = mtl::PixelFormat::Invalid;
        bool operator<(const Signature& other) const;
    };
    struct PoolBuffer
    {
        std::shared_ptr<mtl::Buffer> buffer;
        uint8_t* contents = nullptr;
        uint32_t used = 0;
        uint32_t lastFrame = 0;
    };
    enum Dirty : uint32_t
    {
        DirtyRasterizer = 1,
        DirtyDepthStencil = 2,
        DirtyBlend = 4
    };

    TransientAllocation allocateTransientFromPool(uint32_t size);
    void resetPass();
    void setKeyField(KeyField field, uint32_t id);
    // False when the draw must be skipped: no pass, a key id out of its field, or no pipeline.
    bool applyState();
    std::shared_ptr<mtl::RenderPipelineState> createPipelineState();
    void bindConstantData(uint32_t index, const BufferBinding& binding);
    void bindStream(uint32_t index, const std::shared_ptr<mtl::Buffer>* buffer, uint32_t offset);
    void setUserPrimitiveSize(float size);
    void applyStoreMode(mtl::RenderPassAttachmentDescriptor& attachment, MetalTextureObject* texture,
                        MetalTextureObject* resolveTexture, int32_t storeMode);
    void openRenderEncoder(const mtl::RenderPassDescriptor& pass);
    void beginPass(const mtl::RenderPassDescriptor& pass, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    bool bindTexture(std::vector<ITextureObject*>& bound, uint32_t index, ITextureObject* texture, bool vertexStage);

    MetalRenderDevice& m_device;
    int32_t m_type;
    std::shared_ptr<mtl::CommandBuffer> m_commandBuffer;
    std::shared_ptr<mtl::RenderCommandEncoder> m_renderEncoder;
    std::shared_ptr<mtl::BlitCommandEncoder> m_blitEncoder;

    IBlendState* m_blendState = nullptr;
    IIndexBuffer* m_indexBuffer = nullptr;
    IVertexDeclaration* m_declaration = nullptr;
    IProgramObject* m_program = nullptr;
    IRasterizerState* m_rasterizerState = nullptr;
    IDepthStencilState* m_depthStencilState = nullptr;
    std::vector<ITextureObject*> m_vertexTextures;
    std::vector<ITextureObject*> m_fragmentTextures;

    std::vector<std::unique_ptr<PoolBuffer>> m_pool;
    PoolBuffer* m_currentPoolBuffer = nullptr;
    int32_t m_resume = -1;
    const mtl::Buffer* m_vertexStageBuffers[StageBufferSlots] = {};
    const mtl::Buffer* m_fragmentStageBuffers[StageBufferSlots] = {};

    std::unique_ptr<IDepthStencilState> m_defaultDepthStencilState;
    std::unique_ptr<IRasterizerState> m_defaultRasterizerState;
    IBlendState* m_defaultBlendState; // the device's
    std::unique_ptr<IVertexDeclaration> m_userPrimitiveDeclaration;
    std::unique_ptr<uint8_t[]> m_scratch;

    uint64_t m_key = 0;
    uint32_t m_badKeyFields = 0; // bit per field whose id does not fit
    uint32_t m_loggedKeyFields = 0;
    bool m_hasLastKey = false;
    uint64_t m_lastKey = 0;
    std::shared_ptr<mtl::RenderPipelineState> m_lastPipelineState;
    uint32_t m_dirty = DirtyRasterizer | DirtyDepthStencil | DirtyBlend;

    Signature m_signature;
    std::map<Signature, uint32_t> m_signatures;
    RenderTargetSetDesc m_targets;
    bool m_targetsBound = false;
    std::unordered_map<uint64_t, std::shared_ptr<mtl::RenderPipelineState>> m_pipelineCache;
    size_t m_pipelineLookups = 0;
    bool m_depthResolveSupported = false;
    std::vector<std::pair<MetalTextureObject*, MetalTextureObject*>> m_deferredResolves;
    std::shared_ptr<mtl::Fence> m_fence;
    uint32_t m_blitCount = 0;
};
