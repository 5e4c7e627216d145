#include "engine/physics/PhysicsManager.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <new>

PhysicsManager& PhysicsManager::getInstance()
{
    alignas(PhysicsManager) static unsigned char storage[sizeof(PhysicsManager)];
    static PhysicsManager* instance = new (storage) PhysicsManager();
    return *instance;
}

Bt2ScenegraphPhysicsContext* PhysicsManager::getContext()
{
    alignas(Bt2ScenegraphPhysicsContext) static unsigned char storage[sizeof(Bt2ScenegraphPhysicsContext)];
    static Bt2ScenegraphPhysicsContext* context = new (storage) Bt2ScenegraphPhysicsContext();
    return context;
}
