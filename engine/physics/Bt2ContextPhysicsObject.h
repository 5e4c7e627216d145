#pragma once

#include "engine/physics/PhysicsObject.h"

// A physics object that belongs to a scene-graph physics context once it was queued in
// or added to one.
class Bt2ContextPhysicsObject : public PhysicsObject
{
public:
    explicit Bt2ContextPhysicsObject(uint32_t flags = CONTEXT_OBJECT) : PhysicsObject(flags) {}
    // A queued object takes its node off the context's waiting list.
    ~Bt2ContextPhysicsObject() override;

    // A plain object with this object's flags, its state and context bits cleared.
    std::unique_ptr<PhysicsObject> clone(IPhysicsNode* node) const override;
    void setContext(Bt2ScenegraphPhysicsContext* context) override;
    // Takes a queued node off the waiting list, then forgets the context and the state.
    void removeFromContext() override;

    Bt2ScenegraphPhysicsContext* getContext() const { return m_context; }

protected:
    Bt2ScenegraphPhysicsContext* m_context = nullptr;
};
