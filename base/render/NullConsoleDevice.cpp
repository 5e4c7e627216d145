/*
 * Gives the null device a log sink, a fixed display size and a remembered window. The log manager
 * is given the sink's address, so registration and removal must stay paired.
 */
#include "base/render/NullConsoleDevice.h"

#include "base/log/LogManager.h"
#include "base/render/NullConsoleWindow.h"

NullConsoleDevice::NullConsoleDevice(uint32_t displayWidth, uint32_t displayHeight)
    : m_displayWidth(displayWidth), m_displayHeight(displayHeight)
{
    LogManager::getInstance().addLogSink(&m_logSink);
}

NullConsoleDevice::~NullConsoleDevice()
{
    // Has to happen before the m_logSink member is destroyed, or the log manager could write
    // through a dangling pointer.
    LogManager::getInstance().removeLogSink(&m_logSink);
    setRenderWindow(nullptr);
}

bool NullConsoleDevice::init(bool verbose)
{
    NullRenderDevice::init(verbose);
    LogManager::getInstance().printInfo("  NullConsoleDevice initialized\n");
    return true;
}

void NullConsoleDevice::getDisplayMode(uint32_t, uint32_t& width, uint32_t& height) const
{
    width = m_displayWidth;
    height = m_displayHeight;
}

IRenderWindow* NullConsoleDevice::createRenderWindow(RenderWindowDesc&)
{
    IRenderWindow* window = new NullConsoleWindow(m_displayWidth, m_displayHeight);
    setRenderWindow(window);
    return window;
}
