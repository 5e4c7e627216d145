/*
 * Hands out the textures a view draws into and takes them back once the GPU has run the command
 * buffer that presents them. Changing the device, format, usage or size swaps in an empty pool,
 * whose slots nextDrawable fills on demand from the settings then in force. nextDrawable marks a
 * slot as out under the pool's mutex, and the completion handler added by presentDrawable clears
 * it, so a drawable that is never presented occupies its slot until the pool is replaced.
 */
#include "platform/linux/metal/MetalLayer.h"
#include "platform/linux/metal/SoftwareMetal.h"

#include <atomic>

namespace mtl
{
namespace
{
std::atomic<bool> refuseDrawables{false};
} // namespace

MetalLayer::MetalLayer(std::shared_ptr<Device> device) : m_device(std::move(device)), m_pool(std::make_shared<Pool>()) {}

void MetalLayer::setDevice(std::shared_ptr<Device> device)
{
    if (device != m_device) {
        m_device = std::move(device);
        dropDrawables();
    }
}

const std::shared_ptr<Device>& MetalLayer::device() const { return m_device; }

void MetalLayer::setPixelFormat(PixelFormat format)
{
    if (format != m_pixelFormat) {
        m_pixelFormat = format;
        dropDrawables();
    }
}

PixelFormat MetalLayer::pixelFormat() const { return m_pixelFormat; }

void MetalLayer::setFramebufferOnly(bool framebufferOnly)
{
    if (framebufferOnly != m_framebufferOnly) {
        m_framebufferOnly = framebufferOnly;
        dropDrawables();
    }
}

bool MetalLayer::framebufferOnly() const { return m_framebufferOnly; }

void MetalLayer::setDrawableSize(uint32_t width, uint32_t height)
{
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        dropDrawables();
    }
}

uint32_t MetalLayer::drawableWidth() const { return m_width; }
uint32_t MetalLayer::drawableHeight() const { return m_height; }

// A fresh pool: presentations still under way return their drawables to the old one.
void MetalLayer::dropDrawables() { m_pool = std::make_shared<Pool>(); }

std::shared_ptr<Drawable> MetalLayer::nextDrawable()
{
    if (refuseDrawables.load() || m_device == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_pool->mutex);
    for (Slot& slot : m_pool->slots) {
        if (slot.out)
            continue;
        // A slot keeps its drawable when it comes back, so one pool makes at most three textures
        // however many frames run.
        if (slot.drawable == nullptr) {
            TextureDescriptor d;
            d.pixelFormat = m_pixelFormat;
            d.width = m_width;
            d.height = m_height;
            d.resourceOptions = ResourceStorageModePrivate;
            d.usage = m_framebufferOnly ? TextureUsageRenderTarget : TextureUsageRenderTarget | TextureUsageShaderRead;
            std::shared_ptr<Texture> texture = m_device->newTexture(d);
            if (texture == nullptr)
                return nullptr;
            std::static_pointer_cast<software::SoftwareTexture>(texture)->setFramebufferOnly(m_framebufferOnly);
            slot.drawable = std::make_shared<Drawable>(std::move(texture));
        }
        slot.out = true;
        return slot.drawable;
    }
    return nullptr;
}

// Must come before the commit: SoftwareCommandBuffer drops handlers added later, and the slot
// would then stay out.
void MetalLayer::presentDrawable(CommandBuffer& commandBuffer, const std::shared_ptr<Drawable>& drawable)
{
    // The handler holds the pool and not the layer, so it works even after the layer is gone or
    // has changed pools.
    std::shared_ptr<Pool> pool = m_pool;
    // Only compared, never dereferenced; a null drawable matches just the empty slots, which are
    // not out anyway.
    Drawable* presented = drawable.get();
    commandBuffer.addCompletedHandler([pool, presented](CommandBuffer&) {
        std::lock_guard<std::mutex> lock(pool->mutex);
        for (Slot& slot : pool->slots) {
            if (slot.drawable.get() == presented)
                slot.out = false;
        }
    });
}

// Counts the current pool only: with two drawables out, a resize brings the count to 0.
size_t MetalLayer::drawablesOut() const
{
    std::lock_guard<std::mutex> lock(m_pool->mutex);
    size_t out = 0;
    for (const Slot& slot : m_pool->slots)
        out += slot.out ? 1 : 0;
    return out;
}

namespace standin
{
void setRefuseDrawables(bool refuse) { refuseDrawables.store(refuse); }
} // namespace standin
} // namespace mtl
