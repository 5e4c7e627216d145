#include "engine/physics/PhysicsManager.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <mutex>
#include <new>

PhysicsManager& PhysicsManager::getInstance()
{
    alignas(PhysicsManager) static unsigned char storage[sizeof(PhysicsManager)];
    static PhysicsManager* instance = new (storage) PhysicsManager();
    return *instance;
}

Bt2ScenegraphPhysicsContext* PhysicsManager::getContext()
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (!m_context)
        m_context = std::make_unique<Bt2ScenegraphPhysicsContext>();
    return m_context.get();
}

void PhysicsManager::destroyContext()
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_context.reset();
}

void PhysicsManager::waitForSimulation()
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_context && m_context->isDeferring())
        m_context->setDeferring(false);
}
