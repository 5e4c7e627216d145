/*
 * Builds the full-screen Metal view and its platform window, then works out the pixel sizes the
 * renderer reads later. Everything is computed in the constructor: the screen gives size and scale
 * in points, the layer gets its device and format, and the safe area insets become the client
 * rectangle. The view is registered with the shared keyboard for the window's lifetime.
 */
#include "platform/ios/render/IOSMetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/RenderWindowDesc.h"
#include "platform/ios/IOSKeyboard.h"
#include "platform/ios/IOSMetalView.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalLayer.h"
#include "platform/linux/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

IOSMetalRenderWindow::IOSMetalRenderWindow(IOSMetalRenderDevice& device, const RenderWindowDesc& desc)
    : m_device(device), m_backBufferFormat(PF_BYTE_BGRA32), m_metalPixelFormat(mtl::PixelFormat::BGRA8Unorm),
      m_modeWidth(desc.width), m_modeHeight(desc.height), m_fullscreen(desc.fullscreen != 0)
{
    // A landscape frame over the whole screen; the view takes the screen's scale.
    const UIScreen& screen = UIScreen::mainScreen();
    // The longer side is taken as the width whichever way the screen reports its bounds: 390 x 844
    // points becomes 844 x 390.
    const float width = std::max(screen.getBoundsWidth(), screen.getBoundsHeight());
    const float height = std::min(screen.getBoundsWidth(), screen.getBoundsHeight());
    const float scale = screen.getNativeScale();
    m_view = std::make_unique<IOSMetalView>(width, height);
    mtl::MetalLayer& layer = m_view->getLayer();
    layer.setDevice(device.getMetalDeviceShared());
    // A 16-bit request wins over sRGB. The sRGB case changes the Metal format alone;
    // m_backBufferFormat stays PF_BYTE_BGRA32.
    if (desc.colorBits == 16) {
        m_metalPixelFormat = mtl::PixelFormat::B5G6R5Unorm;
        m_backBufferFormat = PF_R5G6B5;
    } else if (desc.srgb != 0) {
        m_metalPixelFormat = mtl::PixelFormat::BGRA8Unorm_sRGB;
    }
    layer.setPixelFormat(m_metalPixelFormat);
    // Read-back blits from the presented texture, which a framebuffer-only layer refuses.
    layer.setFramebufferOnly(false);

    m_uiWindow = std::make_unique<UIWindow>(0.0f, 0.0f, width, height);
    m_uiWindow->setRootViewController(&m_controller);
    m_uiWindow->makeKeyAndVisible();
    m_view->didMoveToWindow(scale);
    IOSKeyboard::getSharedInstance().setOwningView(m_view.get());

    const UIEdgeInsets& insets = m_uiWindow->getSafeAreaInsets();
    // Converts points to the nearest whole pixel: at scale 3 an inset of 47 points is 141 pixels.
    const auto pixels = [scale](float points) { return static_cast<int32_t>(std::lround(points * scale)); };
    m_clientX = pixels(insets.left);
    m_clientY = pixels(insets.top);
    // Insets are subtracted in points, before rounding: 844 wide with 47 on both sides at scale 3
    // gives 750 * 3 = 2250 pixels. The floor of 1 keeps a negative or zero result from becoming a
    // huge or empty unsigned size.
    m_clientWidth = static_cast<uint32_t>(std::max(pixels(width - insets.left - insets.right), 1));
    m_clientHeight = static_cast<uint32_t>(std::max(pixels(height - insets.top - insets.bottom), 1));
    // The layer covers the whole screen, beyond the safe area.
    layer.setDrawableSize(static_cast<uint32_t>(std::max(pixels(width), 1)),
                          static_cast<uint32_t>(std::max(pixels(height), 1)));
    m_initialized = layer.device() != nullptr;
}

IOSMetalRenderWindow::~IOSMetalRenderWindow()
{
    IOSKeyboard& keyboard = IOSKeyboard::getSharedInstance();
    // Unregisters only its own view, so a view registered since by another window stays. Without
    // this the keyboard would keep a pointer to a destroyed view.
    if (keyboard.getOwningView() == m_view.get())
        keyboard.setOwningView(nullptr);
}

MetalRenderDevice& IOSMetalRenderWindow::getDevice() const { return m_device; }

mtl::MetalLayer* IOSMetalRenderWindow::getMetalLayer() const { return &m_view->getLayer(); }

void IOSMetalRenderWindow::setMode(uint32_t width, uint32_t height)
{
    m_modeWidth = width;
    m_modeHeight = height;
}

void IOSMetalRenderWindow::getRefreshRate(uint32_t& numerator, uint32_t& denominator) const
{
    numerator = m_refreshNumerator;
    denominator = m_refreshDenominator;
}

void IOSMetalRenderWindow::notifyFocusChanged(bool focused)
{
    for (IRenderWindowEventListener* listener : getListeners())
        listener->onFocusChanged(focused ? IRenderWindowEventListener::FocusGained : IRenderWindowEventListener::FocusLost);
}
