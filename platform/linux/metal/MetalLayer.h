#pragma once

// The layer a Metal view draws into: its pixel format, whether its textures serve only as
// render targets, the drawable size, and a pool of three drawables. A drawable handed out
// comes back to the pool once its presentation has completed on the GPU.

#include "platform/linux/metal/Metal.h"

#include <array>
#include <memory>
#include <mutex>

namespace mtl
{
class Drawable
{
public:
    explicit Drawable(std::shared_ptr<Texture> texture) : m_texture(std::move(texture)) {}
    const std::shared_ptr<Texture>& texture() const { return m_texture; }

private:
    std::shared_ptr<Texture> m_texture;
};

class MetalLayer
{
public:
    static constexpr size_t PoolSize = 3;

    // A layer without a device hands out no drawables until it is given one.
    explicit MetalLayer(std::shared_ptr<Device> device = nullptr);

    // Another device makes new drawables; those still out finish their presentation.
    void setDevice(std::shared_ptr<Device> device);
    const std::shared_ptr<Device>& device() const;
    void setPixelFormat(PixelFormat format);
    PixelFormat pixelFormat() const;
    void setFramebufferOnly(bool framebufferOnly);
    bool framebufferOnly() const;
    // A new size or format makes new drawables; those still out finish their presentation.
    void setDrawableSize(uint32_t width, uint32_t height);
    uint32_t drawableWidth() const;
    uint32_t drawableHeight() const;

    // A free drawable of the pool; null while all three are out, while drawables are refused
    // (standin::setRefuseDrawables) or when the texture cannot be made.
    std::shared_ptr<Drawable> nextDrawable();
    // Shows the drawable once the command buffer has run; it is free again then. A drawable
    // of no pool of this layer is ignored.
    void presentDrawable(CommandBuffer& commandBuffer, const std::shared_ptr<Drawable>& drawable);
    // Drawables handed out and not yet back.
    size_t drawablesOut() const;

private:
    struct Slot
    {
        std::shared_ptr<Drawable> drawable;
        bool out = false;
    };
    struct Pool
    {
        std::mutex mutex;
        std::array<Slot, PoolSize> slots;
    };
    void dropDrawables();

    std::shared_ptr<Device> m_device;
    std::shared_ptr<Pool> m_pool;
    PixelFormat m_pixelFormat = PixelFormat::BGRA8Unorm;
    bool m_framebufferOnly = true;
    uint32_t m_width = 1;
    uint32_t m_height = 1;
};

namespace standin
{
// While set, layers hand out no drawables.
void setRefuseDrawables(bool refuse);
} // namespace standin
} // namespace mtl
