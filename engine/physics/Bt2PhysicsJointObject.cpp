#include "engine/physics/Bt2PhysicsJointObject.h"

Bt2PhysicsJointObject::Bt2PhysicsJointObject(IPhysicsNode* node) : PhysicsObject(JOINT), m_node(node) {}

std::unique_ptr<PhysicsObject> Bt2PhysicsJointObject::clone(IPhysicsNode* node) const
{
    auto copy = std::make_unique<Bt2PhysicsJointObject>(node);
    copy->m_flags = m_flags & ~StateMask;
    copy->m_projectionDistance = m_projectionDistance;
    copy->m_projectionAngle = m_projectionAngle;
    copy->m_driveForceLimit = m_driveForceLimit;
    copy->m_driveSpring = m_driveSpring;
    copy->m_driveDamping = m_driveDamping;
    copy->m_breakForce = m_breakForce;
    copy->m_breakTorque = m_breakTorque;
    for (uint32_t i = 0; i < NumAxes; ++i) {
        copy->m_rotationLimits[i] = m_rotationLimits[i];
        copy->m_translationLimits[i] = m_translationLimits[i];
    }
    return copy;
}

void Bt2PhysicsJointObject::setRotationLimitMin(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].min = value;
}

void Bt2PhysicsJointObject::setRotationLimitMax(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].max = value;
}

void Bt2PhysicsJointObject::setRotationLimitEnabled(uint32_t axis, bool on)
{
    if (axis < NumAxes)
        m_rotationLimits[axis].enabled = on;
}

void Bt2PhysicsJointObject::setTranslationLimitMin(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_translationLimits[axis].min = value;
}

void Bt2PhysicsJointObject::setTranslationLimitMax(uint32_t axis, float value)
{
    if (axis < NumAxes)
        m_translationLimits[axis].max = value;
}

void Bt2PhysicsJointObject::setTranslationLimitEnabled(uint32_t axis, bool on)
{
    if (axis < NumAxes)
        m_translationLimits[axis].enabled = on;
}
