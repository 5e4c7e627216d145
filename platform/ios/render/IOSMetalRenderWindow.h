#pragma once

#include "platform/ios/IOSMetalViewController.h"
#include "platform/ios/render/MetalRenderWindow.h"

#include <cstdint>
#include <memory>

class IOSMetalView;
class IOSMetalRenderDevice;
class UIWindow;
struct RenderWindowDesc;

// The phone's full-screen window over the Metal device: a landscape platform window with the
// Metal view, whose layer of BGRA drawables (sRGB or 16-bit when asked for) covers the main
// screen in pixels; the client area is the screen's safe area.
class IOSMetalRenderWindow : public MetalRenderWindow
{
public:
    IOSMetalRenderWindow(IOSMetalRenderDevice& device, const RenderWindowDesc& desc);
    ~IOSMetalRenderWindow() override;

    uint32_t getWidth() const override { return m_clientWidth; }
    uint32_t getHeight() const override { return m_clientHeight; }
    uint32_t getBackBufferFormat() const override { return m_backBufferFormat; }
    // The client area is the safe area of the screen, in pixels.
    int32_t getClientX() const override { return m_clientX; }
    int32_t getClientY() const override { return m_clientY; }
    uint32_t getClientWidth() const override { return m_clientWidth; }
    uint32_t getClientHeight() const override { return m_clientHeight; }
    void setCaption(const char*) override {}
    bool isFullscreen() const override { return m_fullscreen; }
    // Kept only: the screen decides the size.
    void setMode(uint32_t width, uint32_t height) override;
    void windowHookA() override {}
    void getRefreshRate(uint32_t& numerator, uint32_t& denominator) const override;
    void processEvents() override {}
    void setFocus() override {}
    void prepareExternalOpen() override {}

    // False when there was no Metal device to give the layer; the device drops such a window.
    bool isInitialized() const override { return m_initialized; }
    MetalRenderDevice& getDevice() const override;
    mtl::MetalLayer* getMetalLayer() const override;
    mtl::PixelFormat getMetalPixelFormat() const override { return m_metalPixelFormat; }

    // Tells every listener, once per time it was added.
    void notifyFocusChanged(bool focused);
    uint32_t getModeWidth() const { return m_modeWidth; }
    uint32_t getModeHeight() const { return m_modeHeight; }
    const UIWindow& getUIWindow() const { return *m_uiWindow; }
    const IOSMetalView& getView() const { return *m_view; }

private:
    bool m_initialized = false;
    IOSMetalRenderDevice& m_device;
    std::unique_ptr<IOSMetalView> m_view;
    uint32_t m_backBufferFormat;
    mtl::PixelFormat m_metalPixelFormat;
    IOSMetalViewController m_controller;
    std::unique_ptr<UIWindow> m_uiWindow;
    int32_t m_clientX = 0;
    int32_t m_clientY = 0;
    uint32_t m_clientWidth = 1;
    uint32_t m_clientHeight = 1;
    uint32_t m_modeWidth;
    uint32_t m_modeHeight;
    uint32_t m_refreshNumerator = 60;
    uint32_t m_refreshDenominator = 1;
    bool m_fullscreen;
};
