/*
 * Carries a window's frame from the layer's drawable to the screen and, on request, back into
 * memory. getDrawableTexture takes a drawable when none is held, and present shows it, lets it go
 * and starts the next frame. The presented texture and its command buffer outlive the drawable,
 * because readBackBuffer copies from the one and first waits for the other. Waits on the layer and
 * on command buffers here are polls with a deadline, so they end even when the GPU makes no
 * progress.
 */
#include "platform/ios/render/MetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/linux/metal/MetalLayer.h"

#include <thread>

namespace
{
// How long read-back waits for the GPU's copy once the presented frame has been drawn.
constexpr auto ReadBackTimeout = std::chrono::seconds(1);
// The step of every wait on the GPU here.
constexpr auto PollInterval = std::chrono::milliseconds(1);

// A failed command buffer has ended too; without the Error case a poll on it would run to its full
// limit.
bool isDone(mtl::CommandBufferStatus status)
{
    return status == mtl::CommandBufferStatus::Completed || status == mtl::CommandBufferStatus::Error;
}

// Polled rather than waited for: a stalled GPU must not hang the caller. True when it ended.
bool pollUntilDone(const mtl::CommandBuffer& commandBuffer, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!isDone(commandBuffer.status())) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}
} // namespace

MetalRenderWindow::MetalRenderWindow() = default;

MetalRenderWindow::~MetalRenderWindow() = default;

bool MetalRenderWindow::waitForDrawable()
{
    mtl::MetalLayer* layer = getMetalLayer();
    if (layer == nullptr)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + DrawableTimeout;
    for (;;) {
        // The layer is asked before the deadline is looked at, so there is at least one try. A
        // failed wait leaves m_drawable null and m_presented as it was, so a later call can try
        // again.
        m_drawable = layer->nextDrawable();
        if (m_drawable != nullptr) {
            m_presented = false;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(PollInterval);
    }
    LogManager::getInstance().printError("Error: The Metal layer gave no drawable within %lld ms.\n",
                                         static_cast<long long>(DrawableTimeout.count()));
    return false;
}

bool MetalRenderWindow::acquireDrawable()
{
    // While nothing has been presented since the last drawable came, this only reports whether one
    // is held and does not ask the layer.
    if (!m_presented)
        return m_drawable != nullptr;
    m_drawable.reset();
    return waitForDrawable();
}

// Repeated calls within a frame give the same drawable's texture, since the drawable is held until
// present.
std::shared_ptr<mtl::Texture> MetalRenderWindow::getDrawableTexture()
{
    // A presented drawable is released by present, so this also covers acquireDrawable's case.
    if (m_drawable == nullptr && !waitForDrawable())
        return nullptr;
    return m_drawable->texture();
}

bool MetalRenderWindow::readBackBuffer(void* destination, uint32_t, uint32_t pixelFormat)
{
    MetalRenderDevice& device = getDevice();
    const std::shared_ptr<mtl::Device>& metal = device.getMetalDeviceShared();
    if (destination == nullptr || m_presentedTexture == nullptr || metal == nullptr)
        return false;
    const uint32_t width = getWidth();
    const uint32_t height = getHeight();
    const uint32_t backBufferFormat = getBackBufferFormat();
    const uint32_t pixelBytes = mtl::bytesPerPixel(m_presentedTexture->pixelFormat());
    // Rows are packed without padding: 100 pixels of 4 bytes make 400 bytes, and the staging
    // buffer holds height such rows.
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    std::shared_ptr<mtl::Buffer> staging = metal->newBuffer(rowBytes * height, 0);
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = device.newCommandBuffer();
    if (staging == nullptr || commandBuffer == nullptr)
        return false;
    std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
    if (blit == nullptr)
        return false;
    blit->copyFromTextureToBuffer(m_presentedTexture, 0, 0, mtl::Origin{}, mtl::Size{width, height, 1}, staging, 0,
                                  rowBytes, rowBytes * height);
    // Metal requires the encoder to be ended before its command buffer is committed.
    blit->endEncoding();
    commandBuffer->commit();
    // The queue runs in order: the copy waits behind the presented frame, which may still be
    // drawing (a software GPU takes seconds over a large frame). Its time is not the copy's.
    if (m_presentCommandBuffer != nullptr) {
        // The result is not needed: after a timeout the copy still gets its own second. Dropping
        // the buffer afterwards spares a later read-back of the same frame this wait.
        pollUntilDone(*m_presentCommandBuffer, FrameDrawTimeout);
        m_presentCommandBuffer.reset();
    }
    pollUntilDone(*commandBuffer, ReadBackTimeout);
    // The status decides, not the poll's result, so a copy that ended in error and one still
    // running both count as failed.
    const mtl::CommandBufferStatus status = commandBuffer->status();
    device.checkCommandBufferStatus(commandBuffer);
    if (status != mtl::CommandBufferStatus::Completed) {
        LogManager::getInstance().printError("Error: Failed to read back the back buffer.\n");
        return false;
    }
    const uint32_t format = pixelFormat != 0 ? pixelFormat : backBufferFormat;
    PixelFormatUtil::convertPixelFormat(staging->contents(), static_cast<uint32_t>(rowBytes),
                                        static_cast<PixelFormat>(backBufferFormat), destination, 0,
                                        static_cast<PixelFormat>(format), width, height, 1);
    return true;
}

uint32_t MetalRenderWindow::getBackBufferSize(uint32_t pixelFormat) const
{
    // Resolves 0 as readBackBuffer does, so the same argument to both means the same format.
    const auto format = static_cast<PixelFormat>(pixelFormat != 0 ? pixelFormat : getBackBufferFormat());
    return PixelFormatUtil::getMemorySize(getWidth(), getHeight(), 1, format);
}

void MetalRenderWindow::present()
{
    // The frame's recorded work goes first; the presentation's completion frees the next frame.
    MetalRenderDevice& device = getDevice();
    device.flush();
    std::shared_ptr<mtl::CommandBuffer> commandBuffer = device.newCommandBuffer();
    // Without a command buffer no completion would ever arrive, so the next frame is not begun
    // either.
    if (commandBuffer == nullptr)
        return;
    // Taken before beginFrame counts on, so the handler reports the frame that this presentation
    // ends.
    const uint32_t frame = device.getFrameCounter();
    MetalRenderDevice* completing = &device;
    mtl::MetalLayer* layer = getMetalLayer();
    // With no drawable to show, the command buffer is still committed below, empty, because its
    // completion is what frees the next frame.
    if (m_drawable != nullptr && !m_presented && layer != nullptr) {
        layer->presentDrawable(*commandBuffer, m_drawable);
        m_presentedTexture = m_drawable->texture();
        m_presentCommandBuffer = commandBuffer;
        m_drawable.reset();
        m_presented = true;
        ++m_presentedFrames;
    }
    // Metal takes completion handlers only before the commit. The handler captures the device and
    // the frame number but not the window, as it runs later on another thread.
    commandBuffer->addCompletedHandler(
        [completing, frame](mtl::CommandBuffer&) { completing->onFrameCompleted(frame); });
    commandBuffer->commit();
    device.checkCommandBufferStatus(std::move(commandBuffer));
    device.beginFrame();
}

void MetalRenderWindow::addEventListener(IRenderWindowEventListener* listener)
{
    // Listeners are kept as plain pointers and stay the caller's; one added twice is stored twice.
    if (listener != nullptr)
        m_listeners.push_back(listener);
}
