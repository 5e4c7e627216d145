#pragma once

#include "base/render/IDisplay.h"

class IRenderWindow;

// A flat display of one view: its size, aspect ratio and output mode as given; no pose. How a
// frame begins and a view binds is the kind's own.
class Display2D : public IDisplay
{
public:
    Display2D(uint32_t width, uint32_t height, float aspectRatio, uint32_t outputMode, bool disabled)
        : m_width(width), m_height(height), m_aspectRatio(aspectRatio), m_outputMode(outputMode),
          m_disabled(disabled ? 1 : 0)
    {
    }

    uint32_t displayQueryA() const override { return 0; }
    uint32_t displayQueryB() const override { return 0; }
    bool displayQueryC() const override { return true; }
    uint32_t getViewCount() const override { return 1; }
    bool isViewActive(uint32_t) const override { return true; }
    bool isViewEnabled(uint32_t) const override { return m_disabled == 0; }
    uint32_t getOutputMode(uint32_t) const override { return m_outputMode; }
    void displayHookA() override {}
    void displayHookB() override {}
    float getAspectRatio(uint32_t, bool) const override { return m_aspectRatio; }
    void getViewPosition(float out[4]) const override;
    void getViewOrientation(Matrix44& out) const override { out = Matrix44(); }
    void getEyeOffset(float, float out[4]) const override;
    void displayHookC() override {}
    uint32_t getWidth(uint32_t) const override { return m_width; }
    uint32_t getHeight(uint32_t) const override { return m_height; }
    void displayHookD() override {}

protected:
    uint32_t m_width;
    uint32_t m_height;
    float m_aspectRatio;
    uint32_t m_outputMode;
    uint8_t m_disabled;
};

// The display that mirrors the render window: its size when made, its output mode asked each
// time; each view binds the window's back buffer, cleared to opaque black when asked.
class DisplayMonitor : public Display2D
{
public:
    DisplayMonitor(IRenderWindow& window, float aspectRatio);

    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    uint32_t getOutputMode(uint32_t) const override;
    void bindView(IRenderDevice& device, uint32_t view, int32_t loadAction) override;
    void endView(IRenderDevice&, uint32_t) override {}

private:
    IRenderWindow& m_window;
};
