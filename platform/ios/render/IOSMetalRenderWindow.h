#pragma once

#include "base/render/IRenderWindow.h"
#include "platform/ios/IOSMetalViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mtl
{
class Drawable;
class MetalLayer;
class Texture;
} // namespace mtl

class IOSMetalView;
class MetalRenderDevice;
class UIWindow;
class IRenderWindowEventListener;
struct RenderWindowDesc;

// The phone's full-screen window over the Metal device: the main screen's size in pixels, a
// layer of BGRA drawables (sRGB or 16-bit when asked for), and presentation that paces the
// frames: each present commits the frame's work and shows the frame's drawable, the GPU's
// completion of it frees the next frame. The presented texture stays until the next one
// replaces it, so the back buffer can be read back.
class IOSMetalRenderWindow : public IRenderWindow
{
public:
    IOSMetalRenderWindow(MetalRenderDevice& device, const RenderWindowDesc& desc);
    ~IOSMetalRenderWindow() override;

    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    uint32_t getOutputMode() const override { return 1; }
    uint32_t getSampleCount() const override { return 1; }
    // The last presented image in the pixel format (the back-buffer format when 0). False
    // before the first presentation, and when the GPU has not copied it within about a second.
    bool readBackBuffer(void* destination, uint32_t unused, uint32_t pixelFormat) override;
    // In the back-buffer format when the format is 0.
    uint32_t getBackBufferSize(uint32_t pixelFormat) const override;
    uint32_t windowQueryA() const override { return 0; }
    uint32_t getBackBufferFormat() const override { return m_backBufferFormat; }
    // The client area is the safe area of the screen, in pixels.
    int32_t getClientX() const override { return m_clientX; }
    int32_t getClientY() const override { return m_clientY; }
    uint32_t getClientWidth() const override { return m_width; }
    uint32_t getClientHeight() const override { return m_height; }
    void setCaption(const char*) override {}
    bool isFullscreen() const override { return true; }
    // The screen decides the size.
    void setMode(uint32_t, uint32_t) override {}
    void windowHookA() override {}
    void present() override;
    void getRefreshRate(uint32_t& numerator, uint32_t& denominator) const override;
    void addEventListener(IRenderWindowEventListener* listener) override;
    void processEvents() override {}
    void setFocus() override {}
    bool windowQueryB() const override { return true; }
    void prepareExternalOpen() override {}
    uint32_t windowQueryC() const override { return 0; }

    // Tells every listener, once per time it was added.
    void notifyFocusChanged(bool focused);
    // Frames presented with a drawable.
    uint32_t getPresentedFrames() const { return m_presentedFrames; }
    // The frame's drawable texture, taken from the layer on first use in a frame; null when the
    // layer has none to give.
    std::shared_ptr<mtl::Texture> getBackBufferTexture();
    const mtl::MetalLayer& getLayer() const { return *m_layer; }
    const UIWindow& getUIWindow() const { return *m_uiWindow; }
    const IOSMetalView& getView() const { return *m_view; }

private:
    MetalRenderDevice& m_device;
    IOSMetalViewController m_controller;
    std::unique_ptr<UIWindow> m_uiWindow;
    std::unique_ptr<IOSMetalView> m_view;
    int32_t m_clientX = 0;
    int32_t m_clientY = 0;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_backBufferFormat;
    uint32_t m_presentedFrames = 0;
    std::unique_ptr<mtl::MetalLayer> m_layer;
    std::shared_ptr<mtl::Drawable> m_drawable;
    std::shared_ptr<mtl::Texture> m_presentedTexture;
    std::vector<IRenderWindowEventListener*> m_listeners;
};
