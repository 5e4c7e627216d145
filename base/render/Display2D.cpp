/*
 * Supplies the zero pose of flat displays and binds the window's back buffer for the display that
 * mirrors it.
 */
#include "base/render/Display2D.h"

#include "base/render/ICommandBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"

void Display2D::getViewPosition(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0.0f;
}

void Display2D::getEyeOffset(float, float out[4]) const
{
    getViewPosition(out);
}

// Keeps a reference, so the window must outlive this display.
DisplayMonitor::DisplayMonitor(IRenderWindow& window, float aspectRatio)
    : Display2D(window.getWidth(), window.getHeight(), aspectRatio, window.getOutputMode(), false), m_window(window)
{
}

uint32_t DisplayMonitor::getOutputMode(uint32_t) const
{
    return m_window.getOutputMode();
}

void DisplayMonitor::bindView(IRenderDevice& device, uint32_t, int32_t loadAction)
{
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Without a main command buffer nothing is bound; the clear colour counts only if loadAction
    // asks for a clear.
    if (ICommandBuffer* commandBuffer = device.getMainCommandBuffer())
        commandBuffer->setBackBufferTarget(loadAction, black, 0, 0, 0, 0, m_width, m_height);
}
