#pragma once

#include "platform/ios/render/MetalRenderDevice.h"

// The Metal device of the phone: one display mode, the main screen's native size in pixels
// (landscape), fixed when the device is made. Its window covers the screen; the application
// that asked for it owns it.
class IOSMetalRenderDevice : public MetalRenderDevice
{
public:
    IOSMetalRenderDevice();

    uint32_t getNumDisplayModes() const override { return 1; }
    void getDisplayMode(uint32_t index, uint32_t& width, uint32_t& height) const override;
    void getDesktopMode(uint32_t& width, uint32_t& height) const override;

    uint32_t getNativeWidth() const { return m_nativeWidth; }
    uint32_t getNativeHeight() const { return m_nativeHeight; }

protected:
    bool initPlatform() override { return true; }
    IRenderWindow* createPlatformRenderWindow(RenderWindowDesc& desc) override;

private:
    uint32_t m_nativeWidth;
    uint32_t m_nativeHeight;
};
