/*
 * Gives fixed answers for a window that never appears: one sample, position 0, 0, and empty bodies
 * for presenting, events and focus. The client size and the back-buffer size are both taken from
 * getWidth and getHeight, so a derived class that overrides those two changes all of them
 * together.
 */
#pragma once

#include "base/render/IRenderWindow.h"

// A window that shows nothing; its back buffer reads back as zeros. 1 x 1 unless given a size.
class NullRenderWindow : public IRenderWindow
{
public:
    NullRenderWindow() = default;
    // A zero side is stored as given; 1 x 1 comes only from the default constructor.
    NullRenderWindow(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    uint32_t getOutputMode() const override { return 1; }
    uint32_t getSampleCount() const override { return 1; }
    // Zeros, getBackBufferSize(pixelFormat) of them; false for a null destination.
    bool readBackBuffer(void* destination, uint32_t unused, uint32_t pixelFormat) override;
    // In PF_BYTE_RGBA32 when the format is 0.
    uint32_t getBackBufferSize(uint32_t pixelFormat) const override;
    uint32_t windowQueryA() const override { return 0; }
    uint32_t getBackBufferFormat() const override;
    int32_t getClientX() const override { return 0; }
    int32_t getClientY() const override { return 0; }
    uint32_t getClientWidth() const override { return getWidth(); }
    uint32_t getClientHeight() const override { return getHeight(); }
    void setCaption(const char*) override {}
    bool isFullscreen() const override { return false; }
    void setMode(uint32_t, uint32_t) override {}
    void windowHookA() override {}
    void present() override {}
    void getRefreshRate(uint32_t& numerator, uint32_t& denominator) const override;
    void addEventListener(IRenderWindowEventListener*) override {}
    void processEvents() override {}
    void setFocus() override {}
    bool windowQueryB() const override { return true; }
    void prepareExternalOpen() override {}
    uint32_t windowQueryC() const override { return 0; }

private:
    // Sides of 1 and not 0, so a ratio of width to height can be computed for a default window.
    uint32_t m_width = 1;
    uint32_t m_height = 1;
};
