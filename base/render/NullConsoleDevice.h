#pragma once

#include "base/log/StdOutLogSink.h"
#include "base/render/NullRenderDevice.h"

// The null device that is actually made: while it exists every log message also goes to the
// process's standard streams (errors to standard error), and it keeps the last console window
// it made as its render window. Its one display mode, desktop mode and windows have the size
// it was made with.
class NullConsoleDevice : public NullRenderDevice
{
public:
    explicit NullConsoleDevice(uint32_t displayWidth = 1, uint32_t displayHeight = 1);
    ~NullConsoleDevice() override;

    bool init(bool verbose) override;
    void getDisplayMode(uint32_t index, uint32_t& width, uint32_t& height) const override;
    // A new NullConsoleWindow, kept as the device's window (an earlier one is forgotten, not
    // deleted: the caller owns every window it was given).
    IRenderWindow* createRenderWindow(RenderWindowDesc& desc) override;

private:
    uint32_t m_displayWidth;
    uint32_t m_displayHeight;
    StdOutLogSink m_logSink;
};
