/*
 * Hands out collision data ids from one atomic counter, starting at 1.
 */
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <atomic>

uint32_t Bt2ScenegraphPhysicsContext::newCollisionDataId()
{
    static std::atomic<uint32_t> s_next{1};
    return s_next.fetch_add(1, std::memory_order_relaxed);
}
