#pragma once

#include "base/thread/Mutex.h"

#include <memory>

class Bt2ScenegraphPhysicsContext;

// Holder of the scene graph's physics context.
class PhysicsManager
{
public:
    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still take their physics out of the context.
    static PhysicsManager& getInstance();

    // Created on first use, also again after destroyContext.
    Bt2ScenegraphPhysicsContext* getContext();
    // Deletes the context; a node removed later finds a new, empty one.
    void destroyContext();
    // No step runs on another thread yet: this does the post-step work of adding the nodes
    // queued while a step deferred them.
    void waitForSimulation();

private:
    PhysicsManager() = default;
    ~PhysicsManager() = delete;

    std::unique_ptr<Bt2ScenegraphPhysicsContext> m_context;
    // Nodes of an abandoned streamed load reach the context from the streaming thread.
    Mutex m_mutex;
};
