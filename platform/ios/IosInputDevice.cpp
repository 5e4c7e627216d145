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
