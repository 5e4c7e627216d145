#include "platform/ios/render/MetalRenderDevice.h"

#include "base/log/LogManager.h"
#include "base/render/GpuVendorUtil.h"
#include "platform/ios/render/MetalBuffers.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalFeatureLimits.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "platform/ios/render/MetalRenderStates.h"
#include "platform/ios/render/MetalShaderCompiler.h"
#include "platform/ios/render/MetalShaderCreator.h"
#include "platform/ios/render/MetalTextureObject.h"

#include <algorithm>
#include <cmath>

std::atomic<uint32_t> MetalRenderDevice::s_renderTargetMemory{0};
std::atomic<uint32_t> MetalRenderDevice::s_textureMemory{0};
std::atomic<uint32_t> MetalRenderDevice::s_vertexBufferMemory{0};
std::atomic<uint32_t> MetalRenderDevice::s_indexBufferMemory{0};

MetalRenderDevice::MetalRenderDevice() = default;

MetalRenderDevice::~MetalRenderDevice()
{
    // A pending command buffer goes without being committed.
    m_mainCommandBuffer.reset();
    // The queue runs in order: once an empty buffer committed last has run, every handler
    // committed before it has too.
    if (std::shared_ptr<mtl::CommandBuffer> last = newCommandBuffer()) {
        last->commit();
        last->waitUntilCompleted();
    }
    checkPendingStatuses();
    m_heapManager.reset();
    m_defaultBlendState.reset();
    m_blendCache.clear();
    m_declarationCache.clear();
    m_programIds.clear();
    m_shaderCreator.reset();
    m_shaderCompiler.reset();
    m_fence.reset();
}

bool MetalRenderDevice::init(bool verbose)
{
    if (!initPlatform())
        return false;
    m_metalDevice = mtl::createSystemDefaultDevice();
    if (m_metalDevice == nullptr) {
        LogManager::getInstance().printError("Error: Failed to create Metal device.\n");
        return false;
    }
    m_deviceName = m_metalDevice->name();
    m_queue = m_metalDevice->newCommandQueue();

    m_shaderCompiler = std::make_unique<MetalShaderCompiler>();
    if (!m_shaderCompiler->init()) {
        LogManager::getInstance().printError("Error: Failed to init shader compiler.\n");
        return false;
    }
    m_shaderCreator = std::make_unique<MetalShaderCreator>();
    if (!m_shaderCreator->init(this)) {
        LogManager::getInstance().printError("Error: Failed to init shader creator.\n");
        return false;
    }
    // Made first, so it takes blend id 0: blending off, every channel written.
    m_defaultBlendState = createBlendState(BlendStateDesc());
    m_heapManager = std::make_unique<MetalHeapManager>(*this);
    // The main command buffer reads the fence.
    m_fence = m_metalDevice->newFence();
    m_mainCommandBuffer =
        std::make_unique<MetalCommandBuffer>(*this, ICommandBuffer::TypeMain, m_defaultBlendState.get());

    if (verbose) {
        LogManager::getInstance()
            .printInfo("Render System\n")
            .printInfo("  Driver: Metal 2\n")
            .printInfo("  Device: %s\n", m_deviceName.c_str());
    }
    return true;
}

GpuVendor MetalRenderDevice::getVendorId() const { return GpuVendorUtil::getVendorFromName(m_deviceName.c_str()); }

uint32_t MetalRenderDevice::getMaxTextureUnits() const
{
    return std::min(MetalFeatureLimits::getLimit(1), MetalFeatureLimits::getLimit(2));
}

uint32_t MetalRenderDevice::getMaxTextureDimension() const { return MetalFeatureLimits::getLimit(3); }

uint32_t MetalRenderDevice::getMaxTextureSize() const { return MetalFeatureLimits::getLimit(3); }

uint32_t MetalRenderDevice::getMaxRenderTargets() const { return MetalFeatureLimits::getLimit(4); }

uint32_t MetalRenderDevice::getRenderTargetMemory() const { return s_renderTargetMemory.load(); }

uint32_t MetalRenderDevice::getTextureMemory() const { return s_textureMemory.load(); }

uint32_t MetalRenderDevice::getVertexBufferMemory() const { return s_vertexBufferMemory.load(); }

uint32_t MetalRenderDevice::getIndexBufferMemory() const { return s_indexBufferMemory.load(); }

void MetalRenderDevice::getMemoryCounters(uint32_t& counter0, uint32_t& counter1, uint32_t& counter2,
                                          uint32_t& counter3) const
{
    counter0 = 0;
    counter1 = 0;
    counter2 = 0;
    counter3 = 0;
}

IShaderCompiler* MetalRenderDevice::getShaderCompiler() { return m_shaderCompiler.get(); }

IShaderCreator* MetalRenderDevice::getShaderCreator() { return m_shaderCreator.get(); }

ICommandBuffer* MetalRenderDevice::getMainCommandBuffer() { return m_mainCommandBuffer.get(); }

void MetalRenderDevice::submitCommandBuffer(ICommandList* list)
{
    flush();
    if (list == nullptr)
        return;
    std::shared_ptr<mtl::CommandBuffer> commandBuffer =
        static_cast<MetalCommandBuffer::MetalCommandList*>(list)->takeCommandBuffer();
    if (commandBuffer == nullptr)
        return;
    commandBuffer->commit();
    checkCommandBufferStatus(std::move(commandBuffer));
}

std::unique_ptr<ICommandBuffer> MetalRenderDevice::createCommandBuffer()
{
    if (m_metalDevice == nullptr)
        return nullptr;
    return std::make_unique<MetalCommandBuffer>(*this, ICommandBuffer::TypeSecondary, m_defaultBlendState.get());
}

void MetalRenderDevice::resolveTexture(ITextureObject* source, ITextureObject* destination)
{
    if (m_mainCommandBuffer != nullptr)
        m_mainCommandBuffer->resolve(static_cast<MetalTextureObject*>(source),
                                     static_cast<MetalTextureObject*>(destination));
}

bool MetalRenderDevice::getQueryResult(IRenderQuery* query, bool wait, uint64_t& result)
{
    return m_mainCommandBuffer != nullptr && m_mainCommandBuffer->getQueryResult(query, wait, result);
}

std::unique_ptr<IRenderQuery> MetalRenderDevice::createRenderQuery(int32_t type)
{
    return m_mainCommandBuffer != nullptr ? m_mainCommandBuffer->createRenderQuery(type) : nullptr;
}

std::unique_ptr<MetalProgramObject> MetalRenderDevice::createProgramObject(std::shared_ptr<mtl::Function> vertexFunction,
                                                                           std::shared_ptr<mtl::Function> fragmentFunction)
{
    const auto key = std::make_pair<const mtl::Function*, const mtl::Function*>(vertexFunction.get(),
                                                                                fragmentFunction.get());
    auto it = m_programIds.find(key);
    if (it == m_programIds.end())
        it = m_programIds
                 .emplace(key, ProgramEntry{vertexFunction, fragmentFunction, static_cast<uint32_t>(m_programIds.size())})
                 .first;
    return std::make_unique<MetalProgramObject>(*this, std::move(vertexFunction), std::move(fragmentFunction),
                                                it->second.id);
}

std::unique_ptr<IDepthStencilState> MetalRenderDevice::createDepthStencilState(const DepthStencilStateDesc& desc)
{
    if (m_metalDevice == nullptr)
        return nullptr;
    return std::make_unique<MetalDepthStencilState>(desc, *m_metalDevice);
}

std::unique_ptr<IRasterizerState> MetalRenderDevice::createRasterizerState(const RasterizerStateDesc& desc)
{
    return std::make_unique<MetalRasterizerState>(desc);
}

IRenderWindow* MetalRenderDevice::createRenderWindow(RenderWindowDesc& desc)
{
    if (m_window != nullptr)
        return m_window;
    const uint32_t modes = getNumDisplayModes();
    if (desc.fullscreen != 0 && modes > 0) {
        const auto wantedWidth = static_cast<float>(desc.width);
        const auto wantedHeight = static_cast<float>(desc.height);
        // A zero side has no aspect to compare: only the sizes count then.
        const float wantedAspect = wantedHeight > 0.0f ? wantedWidth / wantedHeight : 0.0f;
        float bestScore = 0.0f;
        uint32_t bestWidth = desc.width;
        uint32_t bestHeight = desc.height;
        for (uint32_t i = 0; i < modes; ++i) {
            uint32_t width = 0;
            uint32_t height = 0;
            getDisplayMode(i, width, height);
            const auto w = static_cast<float>(width);
            const auto h = static_cast<float>(height);
            float score = std::fabs(w - wantedWidth) + std::fabs(h - wantedHeight);
            if (wantedAspect > 0.0f && h > 0.0f)
                score += 2000.0f * std::fabs(1.0f - (w / h) / wantedAspect);
            if (i == 0 || score < bestScore) {
                bestScore = score;
                bestWidth = width;
                bestHeight = height;
            }
        }
        desc.width = bestWidth;
        desc.height = bestHeight;
    }
    m_window = createPlatformRenderWindow(desc);
    return m_window;
}

std::unique_ptr<IBlendState> MetalRenderDevice::createBlendState(const BlendStateDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    const BlendKey key{desc.srcColor,  desc.dstColor,   desc.srcAlpha,  desc.dstAlpha,
                       desc.writeRed, desc.writeGreen, desc.writeBlue, desc.writeAlpha};
    auto it = m_blendCache.find(key);
    if (it == m_blendCache.end()) {
        const auto id = static_cast<uint32_t>(m_blendCache.size());
        it = m_blendCache.emplace(key, BlendEntry{MetalBlendState::createMetalBlendDesc(desc), id}).first;
    }
    return std::make_unique<MetalBlendState>(*it->second.desc, it->second.id);
}

std::unique_ptr<ITextureObject> MetalRenderDevice::createTexture(const TextureObjectDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    return std::make_unique<MetalTextureObject>(desc, *this);
}

std::unique_ptr<IVertexBuffer> MetalRenderDevice::createVertexBuffer(const BufferDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    return std::make_unique<MetalVertexBuffer>(desc, *this);
}

std::unique_ptr<IIndexBuffer> MetalRenderDevice::createIndexBuffer(const BufferDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    return std::make_unique<MetalIndexBuffer>(desc, *this);
}

std::unique_ptr<IConstantBuffer> MetalRenderDevice::createConstantBuffer(const ConstantBufferDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    return std::make_unique<MetalConstantBuffer>(desc, *this);
}

std::unique_ptr<IVertexDeclaration> MetalRenderDevice::createVertexDeclaration(const VertexDeclarationDesc& desc)
{
    m_lastError = RENDER_ERROR_NONE;
    std::vector<uint32_t> key{desc.numStreams};
    key.insert(key.end(), std::begin(desc.stepFunctions), std::end(desc.stepFunctions));
    for (const VertexDeclarationDesc::Attribute& a : desc.attributes) {
        key.push_back(a.format);
        key.push_back(a.stream);
    }
    auto it = m_declarationCache.find(key);
    if (it == m_declarationCache.end()) {
        const auto id = static_cast<uint32_t>(m_declarationCache.size());
        it = m_declarationCache
                 .emplace(std::move(key),
                          DeclarationEntry{MetalVertexDeclaration::createVertexDescriptor(desc), id})
                 .first;
    }
    return std::make_unique<MetalVertexDeclaration>(*it->second.descriptor, desc, it->second.id);
}

std::shared_ptr<mtl::CommandBuffer> MetalRenderDevice::newCommandBuffer()
{
    return m_queue != nullptr ? m_queue->commandBuffer() : nullptr;
}

bool MetalRenderDevice::copyBuffer(const std::shared_ptr<mtl::Buffer>& destination, uint32_t destinationOffset,
                                   const std::shared_ptr<mtl::Buffer>& source, uint32_t sourceOffset, uint32_t size,
                                   bool wait)
{
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = newCommandBuffer();
    if (commandBuffer == nullptr || destination == nullptr || source == nullptr)
        return false;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    if (blit == nullptr)
        return false;
    blit->copyFromBuffer(source, sourceOffset, destination, destinationOffset, size);
    blit->endEncoding();
    commandBuffer->commit();
    if (wait)
        commandBuffer->waitUntilCompleted();
    const bool failed = wait && commandBuffer->status() == mtl::CommandBufferStatus::Error;
    checkCommandBufferStatus(std::move(commandBuffer));
    return !failed;
}

void MetalRenderDevice::copyBufferDeferred(const std::shared_ptr<mtl::Buffer>& destination,
                                           uint32_t destinationOffset, const std::shared_ptr<mtl::Buffer>& source,
                                           uint32_t sourceOffset, uint32_t size)
{
    if (m_mainCommandBuffer == nullptr || destination == nullptr || source == nullptr)
        return;
    mtl::BlitCommandEncoder* blit = m_mainCommandBuffer->getBlitEncoder();
    if (blit == nullptr)
        return;
    blit->copyFromBuffer(source, sourceOffset, destination, destinationOffset, size);
    m_mainCommandBuffer->countBlit();
}

void MetalRenderDevice::generateMipmaps(ITextureObject* texture)
{
    if (m_mainCommandBuffer != nullptr)
        m_mainCommandBuffer->generateMipmaps(static_cast<MetalTextureObject*>(texture));
}

void MetalRenderDevice::flush()
{
    if (m_mainCommandBuffer != nullptr)
        m_mainCommandBuffer->commit();
}

void MetalRenderDevice::beginFrame()
{
    if (m_heapManager != nullptr)
        m_heapManager->update();
    checkPendingStatuses();
    m_frameSemaphore.wait();
    m_frameCounter.fetch_add(1, std::memory_order_acq_rel);
}

void MetalRenderDevice::onFrameCompleted(uint32_t frame)
{
    m_completedFrame.store(frame, std::memory_order_release);
    m_frameSemaphore.signal();
}

bool MetalRenderDevice::logIfFailed(const mtl::CommandBuffer& commandBuffer)
{
    const mtl::CommandBufferStatus status = commandBuffer.status();
    if (status == mtl::CommandBufferStatus::Error) {
        LogManager::getInstance().printError("Command buffer failed to execute: %s\n",
                                             commandBuffer.errorDescription().c_str());
    }
    return status == mtl::CommandBufferStatus::Error || status == mtl::CommandBufferStatus::Completed;
}

void MetalRenderDevice::checkCommandBufferStatus(std::shared_ptr<mtl::CommandBuffer> commandBuffer)
{
    if (commandBuffer == nullptr)
        return;
    // The log is the main thread's: a buffer still on the GPU is looked at again later
    // rather than from its completion handler.
    if (!logIfFailed(*commandBuffer))
        m_uncheckedCommandBuffers.push_back(std::move(commandBuffer));
}

void MetalRenderDevice::checkPendingStatuses()
{
    std::erase_if(m_uncheckedCommandBuffers,
                  [](const std::shared_ptr<mtl::CommandBuffer>& commandBuffer) { return logIfFailed(*commandBuffer); });
}
