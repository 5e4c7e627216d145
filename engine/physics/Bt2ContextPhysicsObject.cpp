#include "engine/physics/Bt2ContextPhysicsObject.h"

std::unique_ptr<PhysicsObject> Bt2ContextPhysicsObject::clone(RawTransformGroup*) const
{
    return std::make_unique<PhysicsObject>(m_flags & ~(StateMask | CONTEXT_OBJECT));
}

void Bt2ContextPhysicsObject::setContext(Bt2ScenegraphPhysicsContext* context)
{
    m_context = context;
    m_flags |= QUEUED;
}

void Bt2ContextPhysicsObject::removeFromContext()
{
    m_context = nullptr;
    m_flags &= ~StateMask;
}
