#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mtl
{
class MetalLayer;
} // namespace mtl

// The full-screen view the render window draws into, backed by a Metal layer of its own (no
// device until the window gives it one), fed by whatever window system there is: it numbers
// touches and normalises their positions to the view, and turns device motion into the input
// device's gravity. Main thread only.
class IOSMetalView
{
public:
    // One touch as the window system reports it. The handle identifies the touch from its
    // start to its end; the location is in view points, origin top-left.
    struct Touch
    {
        const void* handle = nullptr;
        float x = 0.0f;
        float y = 0.0f;
        uint32_t tapCount = 1;
        double timestamp = 0.0;
    };

    static constexpr float MotionUpdateInterval = 0.033333335f;
    // Status-bar orientations.
    static constexpr int32_t LandscapeRight = 3;
    static constexpr int32_t LandscapeLeft = 4;

    IOSMetalView(float width, float height);
    ~IOSMetalView();
    IOSMetalView(const IOSMetalView&) = delete;
    IOSMetalView& operator=(const IOSMetalView&) = delete;

    mtl::MetalLayer& getLayer() { return *m_layer; }
    const mtl::MetalLayer& getLayer() const { return *m_layer; }

    void setFrameSize(float width, float height);
    float getWidth() const { return m_width; }
    float getHeight() const { return m_height; }
    // Once in a window: the content scale follows the screen's native scale.
    void didMoveToWindow(float screenNativeScale) { m_contentScale = screenNativeScale; }
    float getContentScale() const { return m_contentScale; }

    // Each touch of the set, in order, to the input device.
    void touchesBegan(const std::vector<Touch>& touches);
    void touchesMoved(const std::vector<Touch>& touches);
    void touchesEnded(const std::vector<Touch>& touches);
    void touchesCancelled(const std::vector<Touch>& touches);

    // The touch's id; an unknown touch gets the next one (ids are never reused) and is kept
    // unless remove is set; remove forgets a known one.
    int32_t getNewTouchId(const void* touch, bool remove);
    size_t getNumTrackedTouches() const { return m_touchIds.size(); }
    // (0, 0) bottom-left, (1, 1) top-right; outside the view beyond 0..1.
    void normalise(const Touch& touch, float& x, float& y) const;

    // One device-motion update: the gravity goes to the input device, x and y negated while
    // the status bar is landscape left.
    static void onDeviceMotion(double x, double y, double z, int32_t statusBarOrientation);

private:
    float m_width;
    float m_height;
    float m_contentScale = 1.0f;
    int32_t m_nextTouchId = 1;
    std::map<const void*, int32_t> m_touchIds;
    std::unique_ptr<mtl::MetalLayer> m_layer;
};
