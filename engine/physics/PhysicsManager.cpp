/*
 * Controls when the physics context, its statistics page and the low-resolution collision handler
 * are made and dropped. The context is built on demand under m_mutex and then published through an
 * atomic pointer, which getContext and findContext read without the lock. findContext never builds
 * one, so stepping and waiting do nothing until something has asked for the context through
 * getContext.
 */
#include "engine/physics/PhysicsManager.h"

#include "base/log/LogManager.h"
#include "engine/physics/Bt2PhysicsStats.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/LowResCollisionHandler.h"

#include <mutex>
#include <new>

// Initialised at compile time, so getContext may already be called from the constructors of other
// static objects.
constinit std::atomic<Bt2ScenegraphPhysicsContext*> PhysicsManager::s_published{nullptr};

PhysicsManager* PhysicsManager::createInstance()
{
    alignas(PhysicsManager) static unsigned char storage[sizeof(PhysicsManager)];
    // Built in static storage by placement new, so no destructor is registered for exit. A second
    // call would construct over the living manager; the static pointer in getInstance keeps it to
    // one.
    return new (storage) PhysicsManager();
}

Bt2ScenegraphPhysicsContext* PhysicsManager::makeContext()
{
    std::lock_guard<Mutex> lock(m_mutex);
    // Checked again under the lock, because two threads may both have read null in getContext; the
    // later one finds the context made.
    if (!m_context) {
        if (!m_statsPage)
            m_statsPage = std::make_unique<Bt2PhysicsStats>();
        if (m_statsPageHook != nullptr && !m_statsPageRegistered) {
            // The hook runs with m_mutex held and before the context is published, so a getContext
            // call from inside it would enter makeContext again.
            m_statsPageRegistered = true;
            m_statsPageHook(*m_statsPage);
        }
        m_context = std::make_unique<Bt2ScenegraphPhysicsContext>(m_statsPage.get());
        // Published last: the release store pairs with the acquire loads, so a thread that sees
        // the pointer also sees the finished context.
        s_published.store(m_context.get(), std::memory_order_release);
    }
    return m_context.get();
}

void PhysicsManager::setStatsPageHook(StatsPageHook hook)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_statsPageHook = hook;
    // The new hook gets the page when the next context is made; one that already exists does not
    // trigger it.
    m_statsPageRegistered = false;
}

// Only the main thread destroys the context, so the main thread may use it unlocked: a
// streaming thread that removes a node is not held up by a whole step.
Bt2ScenegraphPhysicsContext* PhysicsManager::findContext()
{
    return s_published.load(std::memory_order_acquire);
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
    m_lowResHandler.reset();
    std::lock_guard<Mutex> lock(m_mutex);
    // Unpublished before the deletion, so a getContext call arriving meanwhile reads null and
    // waits at the lock in makeContext.
    s_published.store(nullptr, std::memory_order_release);
    m_context.reset();
}

bool PhysicsManager::createLowResCollisionHandler(int32_t cellsX, int32_t cellsZ, int32_t probeMask,
                                                  int32_t refreshesPerUpdate, int32_t sphereProbeMask,
                                                  int32_t sphereCount, float cellSize)
{
    // Dropped before the check, so refused values leave no handler rather than the old one.
    m_lowResHandler.reset();
    if (!LowResHeightWindow::isValidWindow(cellsX, cellsZ, cellSize)) {
        LogManager::getInstance().printError(
            "Error (physics): Invalid low resolution collision window of %d x %d cells of size %g.\n", cellsX, cellsZ,
            double(cellSize));
        return false;
    }
    // Negative values wrap to huge unsigned ones: a sphereCount of -1 ends up as 5 in the handler,
    // and a refreshesPerUpdate of -1 lets each update probe every candidate vertex.
    m_lowResHandler = std::make_unique<LowResCollisionHandler>(
        uint32_t(cellsX), uint32_t(cellsZ), probeMask, uint32_t(refreshesPerUpdate), uint32_t(sphereProbeMask),
        uint32_t(sphereCount), cellSize);
    return true;
}

void PhysicsManager::destroyLowResCollisionHandler() { m_lowResHandler.reset(); }

void PhysicsManager::updateLowResCollisionHandler(const Vector3& position, const Vector3& direction,
                                                  float cosThreshold)
{
    // Unlike update, this makes a context if none exists.
    if (m_lowResHandler)
        m_lowResHandler->update(*getContext(), position, direction, cosThreshold);
}
