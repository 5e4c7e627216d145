#include "engine/physics/Bt2PhysicsRBObject.h"

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <algorithm>

Bt2PhysicsRBObject::Bt2PhysicsRBObject(RawTransformGroup* node)
    : Bt2ContextPhysicsObject(CONTEXT_OBJECT | RIGID_BODY | COLLISION), m_node(node)
{
}

Bt2PhysicsRBObject::~Bt2PhysicsRBObject()
{
    // The context must not hand a deleted body its changes.
    if (m_context != nullptr && m_pendingChanges != 0)
        m_context->unqueueBodyUpdate(this);
    if (m_collisionDataProvider != nullptr)
        m_collisionDataProvider->release();
}

void Bt2PhysicsRBObject::setCollisionDataProvider(CollisionDataProvider* provider)
{
    if (provider != nullptr)
        provider->addRef();
    if (m_collisionDataProvider != nullptr)
        m_collisionDataProvider->release();
    m_collisionDataProvider = provider;
}

std::unique_ptr<PhysicsObject> Bt2PhysicsRBObject::clone(RawTransformGroup* node) const
{
    auto copy = std::make_unique<Bt2PhysicsRBObject>(node);
    copy->m_flags = (m_flags | CONTEXT_OBJECT | RIGID_BODY | COLLISION) & ~(StateMask | MASS);
    copy->m_flags = (copy->m_flags & ~COLLISION) | (m_flags & COLLISION);
    copy->m_collisionMask = m_collisionMask;
    copy->m_restitution = m_restitution;
    copy->m_staticFriction = m_staticFriction;
    copy->m_dynamicFriction = m_dynamicFriction;
    copy->m_rollingFriction = m_rollingFriction;
    copy->m_linearDamping = m_linearDamping;
    copy->m_angularDamping = m_angularDamping;
    copy->m_density = std::max(m_density, 0.0001f);
    if ((m_flags & CENTER_OF_MASS) != 0)
        copy->m_centerOfMass = m_centerOfMass;
    copy->m_solverIterationCount = m_solverIterationCount;
    return copy;
}

void Bt2PhysicsRBObject::markChanged(uint32_t bits)
{
    const bool wasEmpty = m_pendingChanges == 0;
    m_pendingChanges |= bits;
    if (wasEmpty && m_pendingChanges != 0 && m_context != nullptr)
        m_context->queueBodyUpdate(this);
}

void Bt2PhysicsRBObject::setIfChanged(float& field, float value, uint32_t bit)
{
    if (field == value)
        return;
    field = value;
    markChanged(bit);
}

void Bt2PhysicsRBObject::setCollisionMask(uint32_t mask)
{
    if (m_collisionMask == mask)
        return;
    m_collisionMask = mask;
    markChanged(CHANGED_COLLISION_MASK);
}

void Bt2PhysicsRBObject::setMass(float mass)
{
    m_mass = std::max(mass, 0.00001f);
    m_flags |= MASS;
    markChanged(CHANGED_MASS);
}

void Bt2PhysicsRBObject::setRestitution(float value) { setIfChanged(m_restitution, value, CHANGED_RESTITUTION); }

void Bt2PhysicsRBObject::setStaticFriction(float value) { setIfChanged(m_staticFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setDynamicFriction(float value) { setIfChanged(m_dynamicFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setRollingFriction(float value) { setIfChanged(m_rollingFriction, value, CHANGED_FRICTION); }

void Bt2PhysicsRBObject::setLinearDamping(float value) { setIfChanged(m_linearDamping, value, CHANGED_DAMPING); }

void Bt2PhysicsRBObject::setAngularDamping(float value) { setIfChanged(m_angularDamping, value, CHANGED_DAMPING); }

void Bt2PhysicsRBObject::setDensity(float value)
{
    // No body is built yet, so the new density raises no bit: the body reads it when made.
    m_density = std::max(value, 0.0001f);
    m_flags &= ~MASS;
}

void Bt2PhysicsRBObject::setSolverIterationCount(uint32_t count)
{
    m_solverIterationCount = count;
    markChanged(CHANGED_SOLVER_ITERATIONS);
}
