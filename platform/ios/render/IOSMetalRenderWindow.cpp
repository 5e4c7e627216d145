#include "platform/ios/render/IOSMetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/RenderWindowDesc.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"

IOSMetalRenderWindow::IOSMetalRenderWindow(MetalRenderDevice& device, const RenderWindowDesc& desc)
    : m_device(device), m_width(desc.width), m_height(desc.height), m_backBufferFormat(PF_BYTE_BGRA32)
{
    uint32_t width = 0;
    uint32_t height = 0;
    device.getDesktopMode(width, height);
    // The window covers the screen whatever was asked.
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
    }
}

uint32_t IOSMetalRenderWindow::getBackBufferSize(uint32_t pixelFormat) const
{
    const auto format = static_cast<PixelFormat>(pixelFormat != 0 ? pixelFormat : PF_BYTE_RGBA32);
    return PixelFormatUtil::getMemorySize(m_width, m_height, 1, format);
}

void IOSMetalRenderWindow::present()
{
    // The frame's recorded work goes first; the presentation's completion frees the next frame.
    m_device.flush();
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = m_device.newCommandBuffer();
    if (commandBuffer == nullptr)
        return;
    const uint32_t frame = m_device.getFrameCounter();
    MetalRenderDevice* device = &m_device;
    commandBuffer->addCompletedHandler([device, frame](mtl::CommandBuffer&) { device->onFrameCompleted(frame); });
    commandBuffer->commit();
    m_device.checkCommandBufferStatus(std::move(commandBuffer));
    ++m_presentedFrames;
    m_device.beginFrame();
}

void IOSMetalRenderWindow::getRefreshRate(uint32_t& numerator, uint32_t& denominator) const
{
    numerator = 60;
    denominator = 1;
}

void IOSMetalRenderWindow::addEventListener(IRenderWindowEventListener* listener)
{
    if (listener != nullptr)
        m_listeners.push_back(listener);
}

void IOSMetalRenderWindow::notifyFocusChanged(bool focused)
{
    for (IRenderWindowEventListener* listener : m_listeners)
        listener->onFocusChanged(focused ? IRenderWindowEventListener::FocusGained : IRenderWindowEventListener::FocusLost);
}
