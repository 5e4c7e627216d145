#include "platform/ios/IosInputDevice.h"

#include "platform/ios/IInputEventListener.h"

namespace
{
IosInputDevice* g_instance = nullptr;
}

IosInputDevice::IosInputDevice(uint32_t flags, float deadZone) : m_flags(flags), m_deadZone(deadZone)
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

void IosInputDevice::update(float) {}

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

void IosInputDevice::setGravity(float x, float y, float z)
{
    m_gravity[0] = x;
    m_gravity[1] = y;
    m_gravity[2] = z;
}

void IosInputDevice::getGravity(float& x, float& y, float& z) const
{
    x = m_gravity[0];
    y = m_gravity[1];
    z = m_gravity[2];
}
