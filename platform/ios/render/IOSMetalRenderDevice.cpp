/*
 * Takes the main screen's size once, in the constructor, and answers the display and desktop mode
 * queries from those stored numbers whatever the mode index. Window creation passes this device to
 * the new window.
 */
#include "platform/ios/render/IOSMetalRenderDevice.h"

#include "base/render/NativeScreenSize.h"
#include "platform/ios/render/IOSMetalRenderWindow.h"
#include "platform/linux/uikit/UIScreen.h"

#include <memory>

IOSMetalRenderDevice::IOSMetalRenderDevice()
{
    const UIScreen& screen = UIScreen::mainScreen();
    const NativeScreenSize size =
        NativeScreenSize::fromBounds(screen.getBoundsWidth(), screen.getBoundsHeight(), screen.getNativeScale());
    m_nativeWidth = size.width;
    m_nativeHeight = size.height;
}

void IOSMetalRenderDevice::getDisplayMode(uint32_t, uint32_t& width, uint32_t& height) const
{
    width = m_nativeWidth;
    height = m_nativeHeight;
}

void IOSMetalRenderDevice::getDesktopMode(uint32_t& width, uint32_t& height) const
{
    getDisplayMode(0, width, height);
}

IRenderWindow* IOSMetalRenderDevice::createPlatformRenderWindow(RenderWindowDesc& desc)
{
    auto window = std::make_unique<IOSMetalRenderWindow>(*this, desc);
    // A window that failed to initialize is destroyed here by its unique_ptr; release() hands a
    // good one to the caller.
    return window->isInitialized() ? window.release() : nullptr;
}
