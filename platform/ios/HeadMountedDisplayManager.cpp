/*
 * Keeps the registered head-mounted displays, picks one as active and hands the renderer either
 * its output or a plain monitor display for the window. Displays are registered first; update then
 * runs them and replaces an active one that fails. updatePose stores a pose that the two getters
 * copy out.
 */
#include "platform/ios/HeadMountedDisplayManager.h"

#include "base/log/LogManager.h"
#include "base/render/Display2D.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "platform/ios/IHeadMountedDisplay.h"

HeadMountedDisplayManager& HeadMountedDisplayManager::getInstance()
{
    static HeadMountedDisplayManager instance;
    return instance;
}

HeadMountedDisplayManager::HeadMountedDisplayManager() = default;
HeadMountedDisplayManager::~HeadMountedDisplayManager() = default;

void HeadMountedDisplayManager::registerDisplay(std::unique_ptr<IHeadMountedDisplay> display)
{
    if (display)
        m_displays.push_back(std::move(display));
}

void HeadMountedDisplayManager::selectActiveDevice()
{
    m_selected = true;
    selectFirstUsable();
}

// Registration order is the priority: with displays A, B, C and A in error, B is chosen. When all
// have errors, or none is registered, the active pointer stays null.
void HeadMountedDisplayManager::selectFirstUsable()
{
    m_active = nullptr;
    for (const auto& display : m_displays) {
        if (!display->hasError()) {
            m_active = display.get();
            LogManager::getInstance().printInfo("Selected active HMD: %s\n", m_active->getName());
            return;
        }
    }
}

void HeadMountedDisplayManager::update()
{
    for (const auto& display : m_displays)
        display->update();
    if (m_active != nullptr) {
        // A healthy active display is kept, even if one registered earlier has recovered
        // meanwhile.
        if (!m_active->hasError())
            return;
        LogManager::getInstance().printInfo("Deselected HMD: %s\n", m_active->getName());
        m_active->deactivate();
        m_active = nullptr;
    }
    selectFirstUsable();
}

IDisplay* HeadMountedDisplayManager::getDisplay(IRenderDevice* renderDevice, float aspectRatio)
{
    if (m_active != nullptr) {
        m_mirror.reset();
        return m_active->getOutputDisplay(renderDevice);
    }
    IRenderWindow* window = renderDevice != nullptr ? renderDevice->getRenderWindow() : nullptr;
    if (window == nullptr) {
        m_mirror.reset();
        return nullptr;
    }
    // The monitor display is reused until the window size changes, e.g. from 800x600 to 600x800.
    // The manager owns it, so a pointer from an earlier call dangles after a rebuild.
    if (m_mirror == nullptr || m_mirror->getWidth(0) != window->getWidth() ||
        m_mirror->getHeight(0) != window->getHeight())
        m_mirror = std::make_unique<DisplayMonitor>(*window, aspectRatio);
    return m_mirror.get();
}

void HeadMountedDisplayManager::recenter()
{
    if (m_active != nullptr)
        m_active->recenter();
}

bool HeadMountedDisplayManager::updatePose()
{
    m_trackingValid = m_active != nullptr && m_active->getPose(m_translation, m_rotation);
    return m_trackingValid;
}

bool HeadMountedDisplayManager::getTranslation(float out[3]) const
{
    // Without an active display, out is left untouched; with one, it is filled even when the
    // result is false.
    if (m_active == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = m_translation[i];
    return m_trackingValid;
}

bool HeadMountedDisplayManager::getRotation(float out[3]) const
{
    if (m_active == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = m_rotation[i];
    return m_trackingValid;
}

void HeadMountedDisplayManager::shutdown()
{
    m_mirror.reset();
    // m_active points into m_displays, so it is cleared before its owner goes.
    m_active = nullptr;
    m_displays.clear();
    m_trackingValid = false;
    m_selected = false;
}
