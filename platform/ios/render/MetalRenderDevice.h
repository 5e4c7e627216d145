#pragma once

#include "base/render/IRenderDevice.h"
#include "base/thread/Semaphore.h"
#include "platform/ios/render/MetalBlendState.h"
#include "platform/linux/metal/Metal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class MetalCommandBuffer;
class MetalHeapManager;
class MetalProgramObject;
class MetalShaderCompiler;
class MetalShaderCreator;

// The render device over Metal: owns the Metal device and its queue, the heap manager, the
// fence that orders blit work before render work, the default blend state and the main command
// buffer. Paces frames with a semaphore so that the GPU works on at most one presented frame
// while the next is recorded. Main thread only, but for onFrameCompleted (the GPU's thread) and
// the frame numbers, which any thread reads.
class MetalRenderDevice : public IRenderDevice
{
public:
    MetalRenderDevice();
    // Waits until the GPU has run everything committed, so no completion handler reaches a
    // deleted device. The render window is the application's to delete.
    ~MetalRenderDevice() override;
    MetalRenderDevice(const MetalRenderDevice&) = delete;
    MetalRenderDevice& operator=(const MetalRenderDevice&) = delete;

    bool init(bool verbose) override;
    void onShadersLoaded(uint32_t) override {}
    RenderErrorCode getLastError() const override { return m_lastError; }
    const char* getExtraDeviceInfo() const override { return nullptr; }
    const char* getDriverVersion() const override { return nullptr; }
    const char* getVendorName() const override { return nullptr; }
    GpuVendor getVendorId() const override;
    const char* getDeviceName() const override { return m_deviceName.c_str(); }
    bool hasCapabilityA() const override { return true; }
    bool hasCapabilityB() const override { return true; }
    bool hasCapabilityC() const override { return true; }
    bool hasCapabilityD() const override { return true; }
    bool hasCapabilityE() const override { return true; }
    bool hasCapabilityF() const override { return false; }
    uint32_t getMaxTextureUnits() const override;
    uint32_t getMaxTextureDimension() const override;
    uint32_t getDeviceLimitB() const override { return 16; }
    uint32_t getMaxTextureSize() const override;
    uint32_t getDeviceLimitC() const override { return 4; }
    uint32_t getMaxRenderTargets() const override;
    bool hasCapabilityG() const override { return true; }
    bool supportsLateDrawPass() const override { return false; }
    bool isViewportOriginTopLeft() const override { return true; }
    bool canSampleRenderTargetFormat(uint32_t) const override { return true; }
    void prepareTextureForSampling(ITextureObject*, bool) override {}
    void prepareTexturesForSampling(uint32_t, ITextureObject* const*, bool) override {}
    // Comes with the texture uploads.
    void generateMipmaps(ITextureObject* texture) override;
    bool hasCapabilityI() const override { return true; }
    uint32_t getRenderTargetMemory() const override;
    uint32_t getTextureMemory() const override;
    uint32_t getVertexBufferMemory() const override;
    uint32_t getIndexBufferMemory() const override;
    void getMemoryCounters(uint32_t& counter0, uint32_t& counter1, uint32_t& counter2,
                           uint32_t& counter3) const override;
    void prepareRenderTargets(uint32_t, ITextureObject* const*, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t) override
    {
    }
    bool needsSeparateResolveTarget(bool, const char*, IRenderDevice*, const TextureObjectDesc&, TextureObjectDesc&,
                                    bool&) override
    {
        return false;
    }
    IRenderWindow* getRenderWindow() const override { return m_window; }
    void resolveTexture(ITextureObject* source, ITextureObject* destination) override;
    void deviceHookA() override {}
    IShaderCompiler* getShaderCompiler() override;
    IShaderCreator* getShaderCreator() override;
    void deviceHookB() override {}
    // Commits what the main command buffer has pending, then the list's own work.
    void submitCommandBuffer(ICommandList* list) override;
    bool startFrameRepeatMode() override { return false; }
    bool endFrameRepeatMode() override { return true; }
    bool isFrameRepeatModeActive() const override { return true; }
    bool getQueryResult(IRenderQuery* query, bool wait, uint64_t& result) override;
    // The first window made stays the device's answer; a fullscreen description takes the
    // display mode nearest its size and aspect.
    IRenderWindow* createRenderWindow(RenderWindowDesc& desc) override;
    std::unique_ptr<IDepthStencilState> createDepthStencilState(const DepthStencilStateDesc& desc) override;
    std::unique_ptr<IRasterizerState> createRasterizerState(const RasterizerStateDesc& desc) override;
    // Equal descriptions share one Metal description and id.
    std::unique_ptr<IBlendState> createBlendState(const BlendStateDesc& desc) override;
    std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) override;
    std::unique_ptr<IVertexBuffer> createVertexBuffer(const BufferDesc& desc) override;
    std::unique_ptr<IIndexBuffer> createIndexBuffer(const BufferDesc& desc) override;
    std::unique_ptr<IConstantBuffer> createConstantBuffer(const ConstantBufferDesc& desc) override;
    // Equal descriptions (all 25 words) share one Metal descriptor and id.
    std::unique_ptr<IVertexDeclaration> createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    // A secondary command buffer, recorded on a worker and submitted as a list.
    std::unique_ptr<ICommandBuffer> createCommandBuffer() override;
    ICommandBuffer* getMainCommandBuffer() override;
    std::unique_ptr<IRenderQuery> createRenderQuery(int32_t type) override;
    // Programs of the same two functions share one id, and so their pipeline states.
    std::unique_ptr<MetalProgramObject> createProgramObject(std::shared_ptr<mtl::Function> vertexFunction,
                                                            std::shared_ptr<mtl::Function> fragmentFunction);
    void* deviceQueryA() override { return nullptr; }
    void deviceHookC() override {}
    int32_t deviceQueryB() const override { return 0; }

    // For the device objects and the window.
    mtl::Device* getMetalDevice() const { return m_metalDevice.get(); }
    const std::shared_ptr<mtl::Device>& getMetalDeviceShared() const { return m_metalDevice; }
    const std::shared_ptr<mtl::Fence>& getFence() const { return m_fence; }
    MetalHeapManager* getHeapManager() const { return m_heapManager.get(); }
    MetalCommandBuffer* getMainMetalCommandBuffer() const { return m_mainCommandBuffer.get(); }
    uint32_t getFrameCounter() const { return m_frameCounter.load(std::memory_order_acquire); }
    uint32_t getCompletedFrame() const { return m_completedFrame.load(std::memory_order_acquire); }

    // A new Metal command buffer from the queue; null before init.
    std::shared_ptr<mtl::CommandBuffer> newCommandBuffer();
    // Copies on a command buffer of its own, committed at once and waited for when asked.
    // False when the copy could not be made or (waited for) failed.
    bool copyBuffer(const std::shared_ptr<mtl::Buffer>& destination, uint32_t destinationOffset,
                    const std::shared_ptr<mtl::Buffer>& source, uint32_t sourceOffset, uint32_t size, bool wait);
    // Records the copy on the main command buffer's blit work.
    void copyBufferDeferred(const std::shared_ptr<mtl::Buffer>& destination, uint32_t destinationOffset,
                            const std::shared_ptr<mtl::Buffer>& source, uint32_t sourceOffset, uint32_t size);
    // Commits the main command buffer's pending work.
    void flush();
    // Releases what completed frames no longer use, waits until the GPU has finished the
    // previous presentation, then counts the new frame.
    void beginFrame();
    // The completion handler of a presentation, on the GPU's thread.
    void onFrameCompleted(uint32_t frame);
    // Logs a command buffer that ended in the error status; one still running is looked at
    // again by the next beginFrame.
    void checkCommandBufferStatus(std::shared_ptr<mtl::CommandBuffer> commandBuffer);

    // Byte counters the texture and buffer objects keep, over all Metal devices.
    static std::atomic<uint32_t> s_renderTargetMemory;
    static std::atomic<uint32_t> s_textureMemory;
    static std::atomic<uint32_t> s_vertexBufferMemory;
    static std::atomic<uint32_t> s_indexBufferMemory;

protected:
    virtual bool initPlatform() = 0;
    // Null when the platform cannot make the window.
    virtual IRenderWindow* createPlatformRenderWindow(RenderWindowDesc& desc) = 0;

private:
    using BlendKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t>;
    struct BlendEntry
    {
        std::unique_ptr<MetalBlendDesc> desc;
        uint32_t id;
    };

    // Logs the finished command buffers among those not yet looked at.
    void checkPendingStatuses();
    static bool logIfFailed(const mtl::CommandBuffer& commandBuffer);

    std::shared_ptr<mtl::Device> m_metalDevice;
    std::shared_ptr<mtl::CommandQueue> m_queue;
    IRenderWindow* m_window = nullptr; // not owned
    std::unique_ptr<MetalShaderCompiler> m_shaderCompiler;
    std::unique_ptr<MetalShaderCreator> m_shaderCreator;
    std::unique_ptr<MetalHeapManager> m_heapManager;
    std::unique_ptr<MetalCommandBuffer> m_mainCommandBuffer;
    Semaphore m_frameSemaphore{1};
    std::string m_deviceName;
    std::map<BlendKey, BlendEntry> m_blendCache;
    struct DeclarationEntry
    {
        std::unique_ptr<mtl::VertexDescriptor> descriptor;
        uint32_t id;
    };
    std::map<std::vector<uint32_t>, DeclarationEntry> m_declarationCache;
    // The entries hold their functions, so that a freed function's address never comes back
    // under a new function and takes the old pair's id (and pipeline states).
    struct ProgramEntry
    {
        std::shared_ptr<mtl::Function> vertex;
        std::shared_ptr<mtl::Function> fragment;
        uint32_t id;
    };
    std::map<std::pair<const mtl::Function*, const mtl::Function*>, ProgramEntry> m_programIds;
    std::unique_ptr<IBlendState> m_defaultBlendState;
    RenderErrorCode m_lastError = RENDER_ERROR_NONE;
    std::atomic<uint32_t> m_frameCounter{1};
    std::atomic<uint32_t> m_completedFrame{0};
    std::shared_ptr<mtl::Fence> m_fence;
    std::vector<std::shared_ptr<mtl::CommandBuffer>> m_uncheckedCommandBuffers;
};
