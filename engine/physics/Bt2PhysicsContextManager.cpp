#include "engine/physics/Bt2PhysicsContextManager.h"

#include <atomic>

namespace
{
std::atomic<bool> g_initialized{false};
}

bool Bt2PhysicsContextManager::init()
{
    g_initialized.store(true, std::memory_order_release);
    return true;
}

void Bt2PhysicsContextManager::shutdown()
{
    g_initialized.store(false, std::memory_order_release);
}

bool Bt2PhysicsContextManager::isInitialized()
{
    return g_initialized.load(std::memory_order_acquire);
}
