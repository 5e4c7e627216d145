/*
 * Declares what a graphics backend has to provide: device queries, factories for GPU objects, and
 * access to command buffers, shader tools and the window. Objects made by the factories are mostly
 * bound and drawn through ICommandBuffer, not through the device. Secondary recordings come back
 * as an ICommandList and take effect by way of submitCommandBuffer. Ownership shows in the return
 * types: a unique_ptr passes to the caller, and the window is the documented exception.
 */
#pragma once

#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/ICommandList.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderQuery.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/RenderDeviceType.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderWindowDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/render/VertexDeclarationDesc.h"

#include <cstdint>
#include <memory>

// Declaring these is enough because they appear here only as pointers. The types returned in a
// unique_ptr are included in full, since destroying one needs the complete type.
class IRenderWindow;
class IShaderCompiler;
class IShaderCreator;

// The one abstraction between the engine and the graphics API. Factories hand their objects
// over to the caller, who deletes them before the device. Operations named ...A to ...I have
// no caller; they only answer their fixed values. Main thread only.
class IRenderDevice
{
public:
    // Run this last: objects from the factories have to be gone by then.
    virtual ~IRenderDevice() = default;

    virtual bool init(bool verbose) = 0;
    virtual void onShadersLoaded(uint32_t scratchMemoryRequirement) = 0;
    virtual RenderErrorCode getLastError() const = 0;
    // The text queries may answer null.
    virtual const char* getExtraDeviceInfo() const = 0;
    virtual const char* getDriverVersion() const = 0;
    virtual const char* getVendorName() const = 0;
    virtual GpuVendor getVendorId() const = 0;
    // A null answer can still go to GpuVendorUtil::getVendorFromName, which gives
    // GPU_VENDOR_UNKNOWN for it.
    virtual const char* getDeviceName() const = 0;
    virtual bool hasCapabilityA() const = 0;
    virtual bool hasCapabilityB() const = 0;
    virtual bool hasCapabilityC() const = 0;
    virtual bool hasCapabilityD() const = 0;
    virtual bool hasCapabilityE() const = 0;
    virtual bool hasCapabilityF() const = 0;
    virtual uint32_t getMaxTextureUnits() const = 0;
    virtual uint32_t getMaxTextureDimension() const = 0;
    virtual uint32_t getDeviceLimitB() const = 0;
    virtual uint32_t getMaxTextureSize() const = 0;
    virtual uint32_t getDeviceLimitC() const = 0;
    virtual uint32_t getMaxRenderTargets() const = 0;
    virtual bool hasCapabilityG() const = 0;
    virtual bool supportsLateDrawPass() const = 0;
    virtual bool isViewportOriginTopLeft() const = 0;
    virtual bool canSampleRenderTargetFormat(uint32_t pixelFormat) const = 0;
    virtual void prepareTextureForSampling(ITextureObject* texture, bool flag) = 0;
    // The array form of the call above: textures points to count pointers, and the const keeps the
    // callee from replacing them.
    virtual void prepareTexturesForSampling(uint32_t count, ITextureObject* const* textures, bool flag) = 0;
    virtual void generateMipmaps(ITextureObject* texture) = 0;
    virtual bool hasCapabilityI() const = 0;
    virtual uint32_t getRenderTargetMemory() const = 0;
    virtual uint32_t getTextureMemory() const = 0;
    virtual uint32_t getVertexBufferMemory() const = 0;
    virtual uint32_t getIndexBufferMemory() const = 0;
    virtual void getMemoryCounters(uint32_t& counter0, uint32_t& counter1, uint32_t& counter2,
                                   uint32_t& counter3) const = 0;
    virtual uint32_t getNumDisplayModes() const = 0;
    // The index counts from 0 and stays below getNumDisplayModes; the size comes back through the
    // two references.
    virtual void getDisplayMode(uint32_t index, uint32_t& width, uint32_t& height) const = 0;
    virtual void getDesktopMode(uint32_t& width, uint32_t& height) const = 0;
    // targets points to count texture pointers, which the callee cannot replace.
    virtual void prepareRenderTargets(uint32_t count, ITextureObject* const* targets, uint32_t value0,
                                      uint32_t value1, uint32_t value2, uint32_t width, uint32_t height) = 0;
    // Asked by RenderUtil::getResolveTargetDesc for render targets.
    virtual bool needsSeparateResolveTarget(bool force, const char* name, IRenderDevice* device,
                                            const TextureObjectDesc& desc, TextureObjectDesc& outDesc,
                                            bool& outSeparate) = 0;
    // Gives access without ownership, as the application is the one that deletes the window.
    virtual IRenderWindow* getRenderWindow() const = 0;
    virtual void resolveTexture(ITextureObject* source, ITextureObject* destination) = 0;
    virtual void deviceHookA() = 0;
    // A blob filled by this compiler's compileStage is what createShader of the creator below
    // takes; createProgram then links the stages.
    virtual IShaderCompiler* getShaderCompiler() = 0;
    virtual IShaderCreator* getShaderCreator() = 0;
    virtual void deviceHookB() = 0;
    // The caller deletes the list afterwards.
    virtual void submitCommandBuffer(ICommandList* list) = 0;
    virtual bool startFrameRepeatMode() = 0;
    virtual bool endFrameRepeatMode() = 0;
    virtual bool isFrameRepeatModeActive() const = 0;
    // The query comes from createRenderQuery and is recorded with beginQuery and endQuery of a
    // command buffer before its 64-bit result is read here.
    virtual bool getQueryResult(IRenderQuery* query, bool wait, uint64_t& result) = 0;
    // The application deletes the window it was given, before the device. A device may answer
    // a window it made earlier again, so this one is not handed over as a unique_ptr.
    virtual IRenderWindow* createRenderWindow(RenderWindowDesc& desc) = 0;
    // State objects cannot be altered once made, so a different setting needs another object,
    // bound with the matching set call of ICommandBuffer.
    virtual std::unique_ptr<IDepthStencilState> createDepthStencilState(const DepthStencilStateDesc& desc) = 0;
    virtual std::unique_ptr<IRasterizerState> createRasterizerState(const RasterizerStateDesc& desc) = 0;
    virtual std::unique_ptr<IBlendState> createBlendState(const BlendStateDesc& desc) = 0;
    virtual std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) = 0;
    virtual std::unique_ptr<IVertexBuffer> createVertexBuffer(const BufferDesc& desc) = 0;
    // The indexFormat matters here: 1 means 4-byte indexes, and anything else, the default 0
    // included, 2-byte ones. A buffer of 1200 bytes therefore holds 300 or 600 indexes.
    virtual std::unique_ptr<IIndexBuffer> createIndexBuffer(const BufferDesc& desc) = 0;
    virtual std::unique_ptr<IConstantBuffer> createConstantBuffer(const ConstantBufferDesc& desc) = 0;
    // Passed to ICommandBuffer::setVertexBuffers together with the buffers it describes.
    virtual std::unique_ptr<IVertexDeclaration> createVertexDeclaration(const VertexDeclarationDesc& desc) = 0;
    // A secondary buffer ends with finishCommandList, whose list then goes to submitCommandBuffer.
    virtual std::unique_ptr<ICommandBuffer> createCommandBuffer() = 0;
    // Stays with the device, so the caller must not delete it. Check for null before use, as
    // DisplayMonitor::bindView does.
    virtual ICommandBuffer* getMainCommandBuffer() = 0;
    // Types 1 (GPU time stamp) and 2.
    virtual std::unique_ptr<IRenderQuery> createRenderQuery(int32_t type) = 0;
    // Pure virtual like the rest, so a device class has to define these last three even though
    // nothing calls them; otherwise it could not be instantiated.
    virtual void* deviceQueryA() = 0;
    virtual void deviceHookC() = 0;
    virtual int32_t deviceQueryB() const = 0;
};
