#pragma once

class Bt2ScenegraphPhysicsContext;

// Holder of the scene graph's physics context.
class PhysicsManager
{
public:
    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still take their physics out of the context.
    static PhysicsManager& getInstance();

    // Created on first use.
    Bt2ScenegraphPhysicsContext* getContext();

private:
    PhysicsManager() = default;
    ~PhysicsManager() = delete;
};
