#include "platform/ios/HeadMountedDisplayManager.h"

#include "base/log/LogManager.h"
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
        if (!m_active->hasError())
            return;
        LogManager::getInstance().printInfo("Deselected HMD: %s\n", m_active->getName());
        m_active->deactivate();
        m_active = nullptr;
    }
    selectFirstUsable();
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
    m_active = nullptr;
    m_displays.clear();
    m_trackingValid = false;
    m_selected = false;
}
