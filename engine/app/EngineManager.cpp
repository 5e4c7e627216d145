#include "engine/app/EngineManager.h"

#include "engine/scene/TransformGroup.h"

#include <mutex>

EngineManager& EngineManager::getInstance()
{
    static EngineManager instance;
    return instance;
}

EngineManager::EngineManager() { TransformGroup::setTriggerCallbackListener(this); }

EngineManager::~EngineManager() { TransformGroup::setTriggerCallbackListener(nullptr); }

void EngineManager::addTriggerCallback(RawTransformGroup* node, ScriptReference reference)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_triggerCallbacks[node] = reference;
}

bool EngineManager::removeTriggerCallback(RawTransformGroup* node)
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_triggerCallbacks.erase(node) != 0;
}

bool EngineManager::hasTriggerCallback(const RawTransformGroup* node) const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_triggerCallbacks.count(node) != 0;
}
