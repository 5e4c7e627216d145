/*
 * Ties a physics object to its context and takes a queued one off the waiting list when it is
 * destroyed or removed.
 */
#include "engine/physics/Bt2ContextPhysicsObject.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

Bt2ContextPhysicsObject::~Bt2ContextPhysicsObject()
{
    // The next hand-over must not add a node whose object is gone.
    if (m_context != nullptr && (m_flags & QUEUED) != 0)
        m_context->unqueueObject(this);
}

std::unique_ptr<PhysicsObject> Bt2ContextPhysicsObject::clone(IPhysicsNode*) const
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
    // Must come before the two resets below, which erase the context and the QUEUED bit tested
    // here.
    if (m_context != nullptr && (m_flags & QUEUED) != 0)
        m_context->unqueueObject(this);
    m_context = nullptr;
    m_flags &= ~StateMask;
}
