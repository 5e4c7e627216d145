/*
 * Passes calls on to the head-mounted display manager, but only when tracking and VR were both
 * asked for; the two tracker flags are ignored. A disabled device never calls the manager.
 */
#include "platform/ios/HeadTrackingDevice.h"

#include "platform/ios/HeadMountedDisplayManager.h"

// TrackIR and Tobii EyeX do not exist on this platform.
HeadTrackingDevice::HeadTrackingDevice(bool active, bool, bool, bool vr) : m_enabled(active && vr) {}

void HeadTrackingDevice::update(float)
{
    if (m_enabled)
        HeadMountedDisplayManager::getInstance().updatePose();
}

void HeadTrackingDevice::center()
{
    if (m_enabled)
        HeadMountedDisplayManager::getInstance().recenter();
}

bool HeadTrackingDevice::isAvailable() const
{
    return m_enabled && HeadMountedDisplayManager::getInstance().isTracking();
}

void HeadTrackingDevice::getTranslation(float& x, float& y, float& z) const
{
    // With no active display the manager leaves this array untouched, so these zeros become the
    // result and the outputs are written in each case.
    float out[3] = {};
    if (m_enabled)
        HeadMountedDisplayManager::getInstance().getTranslation(out);
    x = out[0];
    y = out[1];
    z = out[2];
}

void HeadTrackingDevice::getRotation(float& x, float& y, float& z) const
{
    float out[3] = {};
    if (m_enabled)
        HeadMountedDisplayManager::getInstance().getRotation(out);
    x = out[0];
    y = out[1];
    z = out[2];
}
