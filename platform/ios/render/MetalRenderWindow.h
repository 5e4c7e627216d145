#pragma once

#include "base/render/IRenderWindow.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace mtl
{
class CommandBuffer;
class Drawable;
class MetalLayer;
class Texture;
enum class PixelFormat : uint32_t;
} // namespace mtl

class MetalRenderDevice;

// What every window over the Metal device shares: the frame's drawable from the layer,
// presentation that paces the frames (each present commits the frame's work and shows the
// frame's drawable, the GPU's completion of it frees the next frame), read-back of the last
// presented texture, which stays until the next one replaces it, and the focus listeners.
// The platform window supplies the device, the layer and the sizes. Main thread only.
class MetalRenderWindow : public IRenderWindow
{
public:
    // How long a drawable is waited for before the frame goes without one: a layer that never
    // gives one back (a stalled GPU, refused drawables) must not hang the main thread.
    static constexpr std::chrono::milliseconds DrawableTimeout{1000};
    // How long read-back waits for the presented frame to be drawn before its own copy's
    // second begins: a stalled GPU must not hang the caller either.
    static constexpr std::chrono::seconds FrameDrawTimeout{30};

    ~MetalRenderWindow() override;

    // 2 while the mode flag is clear, which nothing here sets.
    uint32_t getOutputMode() const override { return m_modeFlag ? 1 : 2; }
    uint32_t getSampleCount() const override { return 1; }
    // The last presented image in the pixel format (the back-buffer format when 0). False
    // before the first presentation, and when the GPU has not copied it within about a second
    // of drawing the presented frame.
    bool readBackBuffer(void* destination, uint32_t unused, uint32_t pixelFormat) override;
    // In the back-buffer format when the format is 0.
    uint32_t getBackBufferSize(uint32_t pixelFormat) const override;
    uint32_t windowQueryA() const override { return 0; }
    // Presents the frame's drawable when one was taken and not yet shown; either way the
    // frame's work is committed and the next frame begins.
    void present() override;
    void addEventListener(IRenderWindowEventListener* listener) override;
    bool windowQueryB() const override { return true; }
    uint32_t windowQueryC() const override { return 0; }

    virtual bool isInitialized() const = 0;
    virtual MetalRenderDevice& getDevice() const = 0;
    virtual mtl::MetalLayer* getMetalLayer() const = 0;
    virtual mtl::PixelFormat getMetalPixelFormat() const = 0;

    // Only after a presentation: lets the shown drawable go and waits for the layer's next one
    // in 1 ms steps, up to DrawableTimeout. False when none came (logged).
    bool acquireDrawable();
    // The current drawable's texture; without one, one is acquired first with the same wait.
    // Null when none came.
    std::shared_ptr<mtl::Texture> getDrawableTexture();
    // Frames presented with a drawable.
    uint32_t getPresentedFrames() const { return m_presentedFrames; }

protected:
    MetalRenderWindow();
    const std::vector<IRenderWindowEventListener*>& getListeners() const { return m_listeners; }

private:
    bool waitForDrawable();

    std::shared_ptr<mtl::Drawable> m_drawable;
    std::shared_ptr<mtl::Texture> m_presentedTexture;
    // The presentation of m_presentedTexture until a read-back has seen it drawn.
    std::shared_ptr<mtl::CommandBuffer> m_presentCommandBuffer;
    bool m_modeFlag = false;
    // The current drawable has been shown: a new one must be acquired.
    bool m_presented = false;
    std::vector<IRenderWindowEventListener*> m_listeners;
    uint32_t m_presentedFrames = 0;
};
