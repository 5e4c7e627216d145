/*
 * Keeps the two state bits of the flag word: queueing sets one, adding swaps it for the other,
 * removal clears both.
 */
#include "engine/physics/PhysicsObject.h"

std::unique_ptr<PhysicsObject> PhysicsObject::clone(IPhysicsNode*) const
{
    return std::make_unique<PhysicsObject>(m_flags);
}

void PhysicsObject::setContext(Bt2ScenegraphPhysicsContext*) { m_flags |= QUEUED; }

void PhysicsObject::markAdded(Bt2ScenegraphPhysicsContext*) { m_flags = (m_flags & ~StateMask) | ADDED; }

void PhysicsObject::removeFromContext() { m_flags &= ~StateMask; }
