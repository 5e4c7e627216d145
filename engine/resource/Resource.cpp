#include "engine/resource/Resource.h"

#include "engine/resource/ResourceManager.h"

Resource::Resource(const char* name, int32_t typeId, StreamQueue* queue)
    : Streamable(queue), m_name(name != nullptr ? name : ""), m_typeId(typeId)
{
}

Resource::~Resource()
{
    m_reloader.reset();
    if (m_manager != nullptr)
        m_manager->unregisterResource(this);
}

bool Resource::reload()
{
    if (m_reloader)
        return m_reloader->reload(this);
    resetStreaming();
    unload();
    if (!load())
        return false;
    const ResourceManager::StreamDevices devices = ResourceManager::getStreamDevices();
    return stream(devices.renderDevice, devices.audioDevice, devices.scriptSystem);
}
