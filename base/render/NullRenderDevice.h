/*
 * Answers IRenderDevice calls from constants, members and empty bodies, so rendering code can run
 * with no graphics API behind it. A texture made for this device adds its bytes to one of the
 * counters and enters the live set when it is built, and undoes both when it is destroyed, so the
 * device must outlive its textures. The compiler, the creator and the main command buffer are
 * members handed out by address and are valid only as long as the device. Several factories return
 * null in place of an object, so code that uses their results has to accept null.
 */
#pragma once

#include "base/render/IRenderDevice.h"
#include "base/render/NullCommandBuffer.h"
#include "base/render/NullMemoryCounter.h"
#include "base/render/NullShaderCompiler.h"
#include "base/render/NullShaderCreator.h"

#include <set>

// A declaration is enough here because the live set stores pointers and never looks inside a
// texture.
class NullTexture;

// A device without a GPU: every operation succeeds cheaply, factories make objects that hold
// no GPU data, nothing is drawn. Counts the memory its textures and buffers would take.
class NullRenderDevice : public IRenderDevice
{
public:
    NullRenderDevice() = default;
    ~NullRenderDevice() override;
    // Textures refer to the one device they were made for. A copy would start with live textures
    // and memory counts that no texture would ever take out again.
    NullRenderDevice(const NullRenderDevice&) = delete;
    NullRenderDevice& operator=(const NullRenderDevice&) = delete;

    bool init(bool verbose) override;
    void onShadersLoaded(uint32_t) override {}
    RenderErrorCode getLastError() const override { return RENDER_ERROR_NONE; }
    const char* getExtraDeviceInfo() const override { return ""; }
    const char* getDriverVersion() const override { return ""; }
    const char* getVendorName() const override { return ""; }
    GpuVendor getVendorId() const override { return GPU_VENDOR_NONE; }
    const char* getDeviceName() const override { return "Null Render Device"; }
    bool hasCapabilityA() const override { return true; }
    bool hasCapabilityB() const override { return true; }
    bool hasCapabilityC() const override { return true; }
    bool hasCapabilityD() const override { return true; }
    bool hasCapabilityE() const override { return true; }
    bool hasCapabilityF() const override { return false; }
    uint32_t getMaxTextureUnits() const override { return 256; }
    uint32_t getMaxTextureDimension() const override { return 65536; }
    uint32_t getDeviceLimitB() const override { return 256; }
    uint32_t getMaxTextureSize() const override { return 8192; }
    uint32_t getDeviceLimitC() const override { return 32; }
    uint32_t getMaxRenderTargets() const override { return 32; }
    bool hasCapabilityG() const override { return true; }
    bool supportsLateDrawPass() const override { return false; }
    bool isViewportOriginTopLeft() const override { return false; }
    bool canSampleRenderTargetFormat(uint32_t) const override { return true; }
    void prepareTextureForSampling(ITextureObject*, bool) override {}
    void prepareTexturesForSampling(uint32_t, ITextureObject* const*, bool) override {}
    void generateMipmaps(ITextureObject*) override {}
    bool hasCapabilityI() const override { return false; }
    // A texture with the render-target usage counts here and not under Textures, so the two values
    // can be added without counting it twice.
    uint32_t getRenderTargetMemory() const override { return counter(NullMemoryCounter::RenderTargets); }
    uint32_t getTextureMemory() const override { return counter(NullMemoryCounter::Textures); }
    uint32_t getVertexBufferMemory() const override { return counter(NullMemoryCounter::VertexBuffers); }
    uint32_t getIndexBufferMemory() const override { return counter(NullMemoryCounter::IndexBuffers); }
    // Writes nothing: the four references keep what the caller put in them.
    void getMemoryCounters(uint32_t&, uint32_t&, uint32_t&, uint32_t&) const override {}
    uint32_t getNumDisplayModes() const override { return 1; }
    void getDisplayMode(uint32_t index, uint32_t& width, uint32_t& height) const override;
    void getDesktopMode(uint32_t& width, uint32_t& height) const override;
    void prepareRenderTargets(uint32_t, ITextureObject* const*, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t) override
    {
    }
    bool needsSeparateResolveTarget(bool, const char*, IRenderDevice*, const TextureObjectDesc&, TextureObjectDesc&,
                                    bool&) override
    {
        // False leaves the choice to RenderUtil::getResolveTargetDesc, which then separates only
        // for two or more samples or when forced. The output description and the flag stay
        // unwritten here; that function fills them in afterwards.
        return false;
    }
    // Null until a derived class calls setRenderWindow.
    IRenderWindow* getRenderWindow() const override { return m_window; }
    void resolveTexture(ITextureObject*, ITextureObject*) override {}
    void deviceHookA() override {}
    IShaderCompiler* getShaderCompiler() override { return &m_shaderCompiler; }
    IShaderCreator* getShaderCreator() override { return &m_shaderCreator; }
    void deviceHookB() override {}
    void submitCommandBuffer(ICommandList*) override {}
    bool startFrameRepeatMode() override { return false; }
    bool endFrameRepeatMode() override { return true; }
    bool isFrameRepeatModeActive() const override { return true; }
    // The output value is left as it was. Code that polls until this returns true would never
    // leave its loop.
    bool getQueryResult(IRenderQuery*, bool, uint64_t&) override { return false; }
    // A new NullRenderWindow on every call, kept by no one but the caller.
    IRenderWindow* createRenderWindow(RenderWindowDesc& desc) override;
    std::unique_ptr<IDepthStencilState> createDepthStencilState(const DepthStencilStateDesc&) override
    {
        // Null stands for the state object here and in the two factories below. It is no sign of
        // failure, since getLastError still answers RENDER_ERROR_NONE.
        return nullptr;
    }
    std::unique_ptr<IRasterizerState> createRasterizerState(const RasterizerStateDesc&) override { return nullptr; }
    std::unique_ptr<IBlendState> createBlendState(const BlendStateDesc&) override { return nullptr; }
    std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) override;
    std::unique_ptr<IVertexBuffer> createVertexBuffer(const BufferDesc& desc) override;
    std::unique_ptr<IIndexBuffer> createIndexBuffer(const BufferDesc& desc) override;
    std::unique_ptr<IConstantBuffer> createConstantBuffer(const ConstantBufferDesc& desc) override;
    std::unique_ptr<IVertexDeclaration> createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    std::unique_ptr<ICommandBuffer> createCommandBuffer() override { return nullptr; }
    ICommandBuffer* getMainCommandBuffer() override { return &m_commandBuffer; }
    std::unique_ptr<IRenderQuery> createRenderQuery(int32_t) override { return nullptr; }
    void* deviceQueryA() override { return nullptr; }
    void deviceHookC() override {}
    int32_t deviceQueryB() const override { return 0; }

    // Used by the null textures and buffers.
    void registerTexture(NullTexture* texture) { m_liveTextures.insert(texture); }
    // Called from the texture's destructor. Erasing a pointer that is not in the set does nothing.
    void unregisterTexture(NullTexture* texture) { m_liveTextures.erase(texture); }
    uint32_t getNumLiveTextures() const { return static_cast<uint32_t>(m_liveTextures.size()); }
    // Give the same amount back through removeMemory. NullTexture stores its size for this and
    // does not compute it a second time.
    void addMemory(NullMemoryCounter which, uint32_t bytes);
    void removeMemory(NullMemoryCounter which, uint32_t bytes);

    bool isVerbose() const { return m_verbose != 0; }

protected:
    // Takes no ownership: the window must stay alive while getRenderWindow can still hand it out.
    void setRenderWindow(IRenderWindow* window) { m_window = window; }

private:
    // One slot for each counter read above: render targets, textures, vertex buffers and index
    // buffers.
    static constexpr int NumCounters = 4;

    // The enumerator is itself the array index, so its value must lie from 0 to 3.
    uint32_t counter(NullMemoryCounter which) const { return m_counters[static_cast<int>(which)]; }

    int m_verbose = 0;
    IRenderWindow* m_window = nullptr; // not owned
    NullShaderCompiler m_shaderCompiler;
    NullShaderCreator m_shaderCreator;
    NullCommandBuffer m_commandBuffer;
    // Not owned. Textures may leave in any order, and inserting the same one twice keeps a single
    // entry.
    std::set<NullTexture*> m_liveTextures;
    uint32_t m_counters[NumCounters] = {};
};
