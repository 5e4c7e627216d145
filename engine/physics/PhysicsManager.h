#pragma once

#include "base/thread/Mutex.h"

#include <memory>

class Bt2ScenegraphPhysicsContext;

// What the rest of the engine talks to: the owner of the one physics context.
class PhysicsManager
{
public:
    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still take their physics out of the context.
    static PhysicsManager& getInstance();

    // Created on first use, also again after destroyContext.
    Bt2ScenegraphPhysicsContext* getContext();
    // The frame's physics cycle, first in the application's update; nothing without a context.
    void update(float frameTimeMs);
    // Fetches the running step, when a context exists.
    void waitForSimulation();
    // Deletes the context; a node removed later finds a new, empty one. Call
    // waitForSimulation first.
    void destroyContext();

private:
    PhysicsManager() = default;
    ~PhysicsManager() = delete;
    Bt2ScenegraphPhysicsContext* findContext();

    std::unique_ptr<Bt2ScenegraphPhysicsContext> m_context;
    // Nodes of an abandoned streamed load reach the context from the streaming thread.
    Mutex m_mutex;
};
