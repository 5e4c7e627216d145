#include "platform/ios/render/IOSMetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/RenderWindowDesc.h"
#include "base/log/LogManager.h"
#include "platform/ios/IOSMetalView.h"
#include "platform/linux/uikit/UIWindow.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalLayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// How long read-back waits for the GPU's copy.
constexpr auto ReadBackTimeout = std::chrono::seconds(1);
} // namespace

IOSMetalRenderWindow::IOSMetalRenderWindow(MetalRenderDevice& device, const RenderWindowDesc& desc)
    : m_device(device), m_width(desc.width), m_height(desc.height), m_backBufferFormat(PF_BYTE_BGRA32)
{
    // A landscape frame over the whole screen; the view takes the screen's scale.
    const UIScreen& screen = UIScreen::mainScreen();
    const float width = std::max(screen.getBoundsWidth(), screen.getBoundsHeight());
    const float height = std::min(screen.getBoundsWidth(), screen.getBoundsHeight());
    const float scale = screen.getNativeScale();
    m_uiWindow = std::make_unique<UIWindow>(0.0f, 0.0f, width, height);
    m_view = std::make_unique<IOSMetalView>(width, height);
    m_view->didMoveToWindow(scale);
    m_uiWindow->setRootViewController(&m_controller);
    m_uiWindow->makeKeyAndVisible();
    const UIEdgeInsets& insets = m_uiWindow->getSafeAreaInsets();
    const auto pixels = [scale](float points) { return static_cast<int32_t>(std::lround(points * scale)); };
    m_clientX = pixels(insets.left);
    m_clientY = pixels(insets.top);
    m_width = static_cast<uint32_t>(std::max(pixels(width - insets.left - insets.right), 1));
    m_height = static_cast<uint32_t>(std::max(pixels(height - insets.top - insets.bottom), 1));
    const auto drawableWidth = static_cast<uint32_t>(std::max(pixels(width), 1));
    const auto drawableHeight = static_cast<uint32_t>(std::max(pixels(height), 1));
    m_layer = std::make_unique<mtl::MetalLayer>(device.getMetalDeviceShared());
    mtl::PixelFormat format = desc.srgb != 0 ? mtl::PixelFormat::BGRA8Unorm_sRGB : mtl::PixelFormat::BGRA8Unorm;
    if (desc.colorBits == 16) {
        format = mtl::PixelFormat::B5G6R5Unorm;
        m_backBufferFormat = PF_R5G6B5;
    }
    m_layer->setPixelFormat(format);
    // Read-back blits from the presented texture, which a framebuffer-only layer refuses.
    m_layer->setFramebufferOnly(false);
    m_layer->setDrawableSize(drawableWidth, drawableHeight);
}

IOSMetalRenderWindow::~IOSMetalRenderWindow() = default;

std::shared_ptr<mtl::Texture> IOSMetalRenderWindow::getBackBufferTexture()
{
    if (m_drawable == nullptr)
        m_drawable = m_layer->nextDrawable();
    return m_drawable != nullptr ? m_drawable->texture() : nullptr;
}

bool IOSMetalRenderWindow::readBackBuffer(void* destination, uint32_t, uint32_t pixelFormat)
{
    const std::shared_ptr<mtl::Device>& metal = m_device.getMetalDeviceShared();
    if (destination == nullptr || m_presentedTexture == nullptr || metal == nullptr)
        return false;
    const uint32_t pixelBytes = mtl::bytesPerPixel(m_presentedTexture->pixelFormat());
    const size_t rowBytes = static_cast<size_t>(m_width) * pixelBytes;
    std::shared_ptr<mtl::Buffer> staging = metal->newBuffer(rowBytes * m_height, 0);
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = m_device.newCommandBuffer();
    if (staging == nullptr || commandBuffer == nullptr)
        return false;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    if (blit == nullptr)
        return false;
    blit->copyFromTextureToBuffer(m_presentedTexture, 0, 0, mtl::Origin{}, mtl::Size{m_width, m_height, 1}, staging, 0,
                                  rowBytes, rowBytes * m_height);
    blit->endEncoding();
    commandBuffer->commit();
    // Polled rather than waited for: a stalled GPU must not hang the caller.
    const auto deadline = std::chrono::steady_clock::now() + ReadBackTimeout;
    mtl::CommandBufferStatus status = commandBuffer->status();
    while (status != mtl::CommandBufferStatus::Completed && status != mtl::CommandBufferStatus::Error &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = commandBuffer->status();
    }
    m_device.checkCommandBufferStatus(commandBuffer);
    if (status != mtl::CommandBufferStatus::Completed) {
        LogManager::getInstance().printError("Error: Failed to read back the back buffer.\n");
        return false;
    }
    const uint32_t format = pixelFormat != 0 ? pixelFormat : m_backBufferFormat;
    PixelFormatUtil::convertPixelFormat(staging->contents(), static_cast<uint32_t>(rowBytes),
                                        static_cast<PixelFormat>(m_backBufferFormat), destination, 0,
                                        static_cast<PixelFormat>(format), m_width, m_height, 1);
    return true;
}

uint32_t IOSMetalRenderWindow::getBackBufferSize(uint32_t pixelFormat) const
{
    const auto format = static_cast<PixelFormat>(pixelFormat != 0 ? pixelFormat : m_backBufferFormat);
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
    if (m_drawable != nullptr) {
        m_layer->presentDrawable(*commandBuffer, m_drawable);
        m_presentedTexture = m_drawable->texture();
        m_drawable.reset();
        ++m_presentedFrames;
    }
    commandBuffer->addCompletedHandler([device, frame](mtl::CommandBuffer&) { device->onFrameCompleted(frame); });
    commandBuffer->commit();
    m_device.checkCommandBufferStatus(std::move(commandBuffer));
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
