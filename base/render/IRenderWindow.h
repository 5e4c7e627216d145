#pragma once

#include <cstdint>

class IRenderWindowEventListener;

// The presentation surface: drawable size, presentation (which paces frames), read-back of
// the last presented image, focus notifications.
class IRenderWindow
{
public:
    virtual ~IRenderWindow() = default;

    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual uint32_t getOutputMode() const = 0;
    virtual uint32_t getSampleCount() const = 0;
    // Copies the back buffer into destination in the pixel format (0: the back buffer's own).
    virtual bool readBackBuffer(void* destination, uint32_t unused, uint32_t pixelFormat) = 0;
    // Bytes readBackBuffer writes in the pixel format (0: the back buffer's own).
    virtual uint32_t getBackBufferSize(uint32_t pixelFormat) const = 0;
    virtual uint32_t windowQueryA() const = 0;
    virtual uint32_t getBackBufferFormat() const = 0;
    virtual int32_t getClientX() const = 0;
    virtual int32_t getClientY() const = 0;
    virtual uint32_t getClientWidth() const = 0;
    virtual uint32_t getClientHeight() const = 0;
    virtual void setCaption(const char* caption) = 0;
    virtual bool isFullscreen() const = 0;
    virtual void setMode(uint32_t width, uint32_t height) = 0;
    virtual void windowHookA() = 0;
    virtual void present() = 0;
    virtual void getRefreshRate(uint32_t& numerator, uint32_t& denominator) const = 0;
    // Not owned; a listener added twice is told twice.
    virtual void addEventListener(IRenderWindowEventListener* listener) = 0;
    virtual void processEvents() = 0;
    virtual void setFocus() = 0;
    virtual bool windowQueryB() const = 0;
    // Called before a web page is opened.
    virtual void prepareExternalOpen() = 0;
    virtual uint32_t windowQueryC() const = 0;
};
