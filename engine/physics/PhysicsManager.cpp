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

// Only the main thread destroys the context, so the main thread may use it unlocked: a
// streaming thread that removes a node is not held up by a whole step.
Bt2ScenegraphPhysicsContext* PhysicsManager::findContext()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_context.get();
}

void PhysicsManager::update(float frameTimeMs)
{
    if (Bt2ScenegraphPhysicsContext* context = findContext())
        context->update(frameTimeMs);
}

void PhysicsManager::waitForSimulation()
{
    if (Bt2ScenegraphPhysicsContext* context = findContext())
        context->fetchResults();
}

void PhysicsManager::destroyContext()
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_context.reset();
}
