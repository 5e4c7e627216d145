#include "platform/ios/IosInputDevice.h"

#include "platform/ios/IInputEventListener.h"

namespace
{
IosInputDevice* g_instance = nullptr;

// The default tables; the DUALSHOCK tables replace them while such a controller is the
// current one. Null is no label at all, unlike "".
const char* const DefaultAxisLabels[IosInputDevice::NumAxes] = {"LS-X", "LS-Y", "RS-X", "RS-Y", "", "", "",
                                                                "",     "",     "",     "RT",   "LT"};
const char* const DefaultButtonLabels[IosInputDevice::NumButtons] = {
    "X",  "A",  "B",  "Y", "LB", "RB", "LT",    "RT",       "Back",    "Start",   "LS", "RS", "PS", "", "", "", "DP-Up",
    "DP-Right", "DP-Down", "DP-Left", "", "", "", "", "", "", "", "", "", "", "", nullptr};
} // namespace

IosInputDevice::IosInputDevice(uint32_t flags, float deadZone)
    : m_flags(flags), m_deadZone(deadZone), m_axisLabels(DefaultAxisLabels), m_buttonLabels(DefaultButtonLabels)
{
    g_instance = this;
}

IosInputDevice::~IosInputDevice()
{
    if (g_instance == this)
        g_instance = nullptr;
}

IosInputDevice* IosInputDevice::getInstance()
{
    return g_instance;
}

// Without a controller every value is 0 each frame.
void IosInputDevice::update(float)
{
    for (float& axis : m_axes)
        axis = 0.0f;
    for (float& button : m_buttons)
        button = 0.0f;
}

void IosInputDevice::sendKeyPressed(uint32_t key)
{
    for (IInputEventListener* listener : m_listeners)
        listener->keyEvent(0, key, 0, true, false);
}

void IosInputDevice::sendKeyEvent(uint16_t character, uint32_t key)
{
    for (IInputEventListener* listener : m_listeners)
        listener->keyEvent(character, key, 0, true, false);
}

void IosInputDevice::touchBegan(int32_t id, float x, float y, double)
{
    for (IInputEventListener* listener : m_listeners)
        listener->touchEvent(true, false, id, x, y);
}

void IosInputDevice::touchMoved(int32_t id, float x, float y, double)
{
    for (IInputEventListener* listener : m_listeners)
        listener->touchEvent(false, false, id, x, y);
}

void IosInputDevice::touchEnded(int32_t id, bool, float x, float y, double)
{
    for (IInputEventListener* listener : m_listeners)
        listener->touchEvent(false, true, id, x, y);
}

void IosInputDevice::touchCancelled(int32_t id)
{
    for (IInputEventListener* listener : m_listeners)
        listener->touchEvent(false, true, id, -1.0f, -1.0f);
}

const char* IosInputDevice::getGamepadName(int32_t) const
{
    return "iOS internal sensors";
}

const char* IosInputDevice::getGamepadAxisLabel(uint32_t axis) const
{
    return axis < NumAxes ? m_axisLabels[axis] : "";
}

const char* IosInputDevice::getGamepadButtonLabel(uint32_t button) const
{
    return button < NumButtons ? m_buttonLabels[button] : "";
}

void IosInputDevice::getGravityDirection(float& x, float& y, float& z) const
{
    x = m_gravity[0];
    y = m_gravity[1];
    z = m_gravity[2];
}

void IosInputDevice::setGravityDirection(float x, float y, float z)
{
    m_gravity[0] = x;
    m_gravity[1] = y;
    m_gravity[2] = z;
}
