#pragma once

#include "base/render/IRenderWindow.h"

#include <cstdint>
#include <vector>

class MetalRenderDevice;
class IRenderWindowEventListener;
struct RenderWindowDesc;

// The phone's full-screen window over the Metal device: the main screen's size in pixels, a
// 32-bit BGRA back buffer (16-bit when asked for), and presentation that paces the frames: each
// present commits the frame's work, the GPU's completion of it frees the next frame.
class IOSMetalRenderWindow : public IRenderWindow
{
public:
    IOSMetalRenderWindow(MetalRenderDevice& device, const RenderWindowDesc& desc);

    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    uint32_t getOutputMode() const override { return 1; }
    uint32_t getSampleCount() const override { return 1; }
    // No image is kept from the presentations here: false.
    bool readBackBuffer(void*, uint32_t, uint32_t) override { return false; }
    // In PF_BYTE_RGBA32 when the format is 0.
    uint32_t getBackBufferSize(uint32_t pixelFormat) const override;
    uint32_t windowQueryA() const override { return 0; }
    uint32_t getBackBufferFormat() const override { return m_backBufferFormat; }
    int32_t getClientX() const override { return 0; }
    int32_t getClientY() const override { return 0; }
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
    uint32_t getPresentedFrames() const { return m_presentedFrames; }

private:
    MetalRenderDevice& m_device;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_backBufferFormat;
    uint32_t m_presentedFrames = 0;
    std::vector<IRenderWindowEventListener*> m_listeners;
};
