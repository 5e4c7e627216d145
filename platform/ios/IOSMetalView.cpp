/*
 * Turns window-system touches and device motion into calls on the shared input device. A touch
 * batch is walked in order: each handle is exchanged for a small id, its position is normalised
 * unless the touch was cancelled, and both go to the device if one exists. The handle-to-id map
 * ties the calls together: began and moved keep an entry, ended and cancelled remove it.
 */
#include "platform/ios/IOSMetalView.h"

#include "platform/ios/IosInputDevice.h"
#include "platform/linux/metal/MetalLayer.h"

IOSMetalView::IOSMetalView(float width, float height)
    : m_width(width), m_height(height), m_layer(std::make_unique<mtl::MetalLayer>())
{
}

IOSMetalView::~IOSMetalView() = default;

void IOSMetalView::setFrameSize(float width, float height)
{
    m_width = width;
    m_height = height;
}

int32_t IOSMetalView::getNewTouchId(const void* touch, bool remove)
{
    const auto it = m_touchIds.find(touch);
    if (it != m_touchIds.end()) {
        const int32_t id = it->second;
        if (remove)
            m_touchIds.erase(it);
        return id;
    }
    // The counter advances even when the touch is not stored, so an end without a known start
    // still gets an id of its own.
    const int32_t id = m_nextTouchId++;
    if (!remove)
        m_touchIds.emplace(touch, id);
    return id;
}

void IOSMetalView::normalise(const Touch& touch, float& x, float& y) const
{
    const double width = static_cast<float>(m_width);
    const double height = static_cast<float>(m_height);
    x = static_cast<float>(static_cast<double>(touch.x) / width);
    // The y axis is flipped from top-left to bottom-left origin: in an 800 by 400 view, a touch at
    // (200, 100) becomes (0.25, 0.75).
    y = static_cast<float>(1.0 - static_cast<double>(touch.y) / height);
}

void IOSMetalView::touchesBegan(const std::vector<Touch>& touches)
{
    IosInputDevice* device = IosInputDevice::getInstance();
    for (const Touch& touch : touches) {
        const int32_t id = getNewTouchId(touch.handle, false);
        float x = 0.0f, y = 0.0f;
        normalise(touch, x, y);
        if (device != nullptr)
            device->touchBegan(id, x, y, touch.timestamp);
    }
}

void IOSMetalView::touchesMoved(const std::vector<Touch>& touches)
{
    IosInputDevice* device = IosInputDevice::getInstance();
    for (const Touch& touch : touches) {
        const int32_t id = getNewTouchId(touch.handle, false);
        float x = 0.0f, y = 0.0f;
        normalise(touch, x, y);
        if (device != nullptr)
            device->touchMoved(id, x, y, touch.timestamp);
    }
}

void IOSMetalView::touchesEnded(const std::vector<Touch>& touches)
{
    IosInputDevice* device = IosInputDevice::getInstance();
    for (const Touch& touch : touches) {
        // Forgetting the handle here means a later touch reusing the same address gets a fresh id.
        const int32_t id = getNewTouchId(touch.handle, true);
        float x = 0.0f, y = 0.0f;
        normalise(touch, x, y);
        if (device != nullptr)
            device->touchEnded(id, touch.tapCount == 2, x, y, touch.timestamp);
    }
}

void IOSMetalView::touchesCancelled(const std::vector<Touch>& touches)
{
    IosInputDevice* device = IosInputDevice::getInstance();
    for (const Touch& touch : touches) {
        const int32_t id = getNewTouchId(touch.handle, true);
        if (device != nullptr)
            device->touchCancelled(id);
    }
}

void IOSMetalView::onDeviceMotion(double x, double y, double z, int32_t statusBarOrientation)
{
    // Landscape left is the other landscape turned by 180 degrees, which reverses x and y but
    // leaves z alone.
    if (statusBarOrientation == LandscapeLeft) {
        x = -x;
        y = -y;
    }
    if (IosInputDevice* device = IosInputDevice::getInstance())
        device->setGravityDirection(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
