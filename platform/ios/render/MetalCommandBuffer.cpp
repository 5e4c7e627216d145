#include "platform/ios/render/MetalCommandBuffer.h"

#include "platform/ios/render/MetalRenderDevice.h"

MetalCommandBuffer::MetalCommandBuffer(MetalRenderDevice& device, int32_t type, IBlendState* defaultBlendState)
    : m_device(device), m_type(type), m_defaultBlendState(defaultBlendState), m_fence(device.getFence())
{
}

MetalCommandBuffer::~MetalCommandBuffer()
{
    endEncoding();
    m_commandBuffer.reset();
}

mtl::CommandBuffer* MetalCommandBuffer::getCurrentCommandBuffer()
{
    if (m_commandBuffer == nullptr)
        m_commandBuffer = m_device.newCommandBuffer();
    return m_commandBuffer.get();
}

mtl::BlitCommandEncoder* MetalCommandBuffer::getBlitEncoder()
{
    if (m_blitEncoder != nullptr)
        return m_blitEncoder.get();
    endEncoding();
    mtl::CommandBuffer* commandBuffer = getCurrentCommandBuffer();
    if (commandBuffer == nullptr)
        return nullptr;
    m_blitEncoder = commandBuffer->blitCommandEncoder();
    if (m_blitEncoder != nullptr && m_fence != nullptr)
        m_blitEncoder->waitForFence(m_fence);
    return m_blitEncoder.get();
}

void MetalCommandBuffer::endEncoding()
{
    if (m_blitEncoder == nullptr)
        return;
    if (m_fence != nullptr)
        m_blitEncoder->updateFence(m_fence);
    m_blitEncoder->endEncoding();
    m_blitEncoder.reset();
}

void MetalCommandBuffer::countBlit()
{
    if (++m_blitCount >= BlitsPerCommit && m_commandBuffer != nullptr)
        commit();
}

void MetalCommandBuffer::commit()
{
    if (m_commandBuffer == nullptr)
        return;
    endEncoding();
    m_commandBuffer->commit();
    m_device.checkCommandBufferStatus(std::move(m_commandBuffer));
    m_commandBuffer.reset();
    m_blitCount = 0;
}
