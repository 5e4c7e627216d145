#pragma once

#include "base/math/Vector3.h"
#include "base/thread/Mutex.h"

#include <atomic>
#include <memory>

class Bt2PhysicsStats;
class Bt2ScenegraphPhysicsContext;
class LowResCollisionHandler;

// What the rest of the engine talks to: the owner of the one physics context.
class PhysicsManager
{
public:
    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still take their physics out of the context. Inline: every script call into the
    // physics asks for it.
    static PhysicsManager& getInstance()
    {
        static PhysicsManager* const instance = createInstance();
        return *instance;
    }

    // What shows the statistics page: the application registers its pages through it.
    using StatsPageHook = void (*)(Bt2PhysicsStats& stats);

    // Created on first use, also again after destroyContext, always with the one statistics
    // page. The first context made after a hook was installed registers the page through it.
    // Script functions ask for it on every call: the made one is read without the lock, and
    // without the instance or its guard (static).
    static Bt2ScenegraphPhysicsContext* getContext()
    {
        if (Bt2ScenegraphPhysicsContext* context = s_published.load(std::memory_order_acquire))
            return context;
        return getInstance().makeContext();
    }
    void setStatsPageHook(StatsPageHook hook);
    // Null until the first context.
    Bt2PhysicsStats* getStatsPage() const { return m_statsPage.get(); }
    // The frame's physics cycle, first in the application's update; nothing without a context.
    void update(float frameTimeMs);
    // Fetches the running step, when a context exists.
    void waitForSimulation();
    // Deletes the context and the low-resolution collision handler; a node removed later
    // finds a new, empty context. Call waitForSimulation first.
    void destroyContext();

    // Replaces the handler. The values come from scripts unchecked: a side outside 1 to
    // 1024 cells or a cell size that is not finite and positive leaves no handler (and an
    // error in the log). True when one was made.
    bool createLowResCollisionHandler(int32_t cellsX, int32_t cellsZ, int32_t probeMask, int32_t refreshesPerUpdate,
                                      int32_t sphereProbeMask, int32_t sphereCount, float cellSize);
    void destroyLowResCollisionHandler();
    // Once per drawn frame with the camera; nothing without a handler.
    void updateLowResCollisionHandler(const Vector3& position, const Vector3& direction, float cosThreshold);
    // Null unless created.
    LowResCollisionHandler* getLowResCollisionHandler() const { return m_lowResHandler.get(); }

private:
    static PhysicsManager* createInstance();
    PhysicsManager() = default;
    ~PhysicsManager() = delete;
    Bt2ScenegraphPhysicsContext* makeContext();
    Bt2ScenegraphPhysicsContext* findContext();

    // Kept for the life of the process, shared by every context.
    std::unique_ptr<Bt2PhysicsStats> m_statsPage;
    std::unique_ptr<Bt2ScenegraphPhysicsContext> m_context;
    // m_context once made, published for the lock-free reads of every script call; only
    // destroyContext on the main thread clears it. Of the one manager, so static.
    static constinit std::atomic<Bt2ScenegraphPhysicsContext*> s_published;
    StatsPageHook m_statsPageHook = nullptr;
    bool m_statsPageRegistered = false;
    // Main thread only.
    std::unique_ptr<LowResCollisionHandler> m_lowResHandler;
    // Nodes of an abandoned streamed load reach the context from the streaming thread.
    Mutex m_mutex;
};
