#pragma once

#include "engine/physics/PhysicsObject.h"

#include <cstdint>
#include <memory>

// The joint settings of a node: the flag word (projection, drives, breakable) and the
// values the setters record. The simulation takes them over when the joint is built.
class Bt2PhysicsJointObject : public PhysicsObject
{
public:
    static constexpr uint32_t NumAxes = 3;

    struct Limit
    {
        float min = 0.0f;
        float max = 0.0f;
        bool enabled = false;
    };

    explicit Bt2PhysicsJointObject(IPhysicsNode* node);

    // A new joint for the node with the source's settings and option bits, state cleared.
    std::unique_ptr<PhysicsObject> clone(IPhysicsNode* node) const override;

    void setProjectionDistance(float value) { m_projectionDistance = value; }
    void setProjectionAngle(float value) { m_projectionAngle = value; }
    void setDriveForceLimit(float value) { m_driveForceLimit = value; }
    void setDriveSpring(float value) { m_driveSpring = value; }
    void setDriveDamping(float value) { m_driveDamping = value; }
    void setBreakForce(float value) { m_breakForce = value; }
    void setBreakTorque(float value) { m_breakTorque = value; }
    // An axis of 3 or more is ignored.
    void setRotationLimitMin(uint32_t axis, float value);
    void setRotationLimitMax(uint32_t axis, float value);
    void setRotationLimitEnabled(uint32_t axis, bool on);
    void setTranslationLimitMin(uint32_t axis, float value);
    void setTranslationLimitMax(uint32_t axis, float value);
    void setTranslationLimitEnabled(uint32_t axis, bool on);

    IPhysicsNode* getNode() const { return m_node; }
    float getProjectionDistance() const { return m_projectionDistance; }
    float getProjectionAngle() const { return m_projectionAngle; }
    float getDriveForceLimit() const { return m_driveForceLimit; }
    float getDriveSpring() const { return m_driveSpring; }
    float getDriveDamping() const { return m_driveDamping; }
    float getBreakForce() const { return m_breakForce; }
    float getBreakTorque() const { return m_breakTorque; }
    // Axis 0 to 2.
    const Limit& getRotationLimit(uint32_t axis) const { return m_rotationLimits[axis]; }
    const Limit& getTranslationLimit(uint32_t axis) const { return m_translationLimits[axis]; }

private:
    IPhysicsNode* m_node;
    float m_projectionDistance = 0.0f;
    float m_projectionAngle = 0.0f;
    float m_driveForceLimit = 0.0f;
    float m_driveSpring = 0.0f;
    float m_driveDamping = 0.0f;
    float m_breakForce = 0.0f;
    float m_breakTorque = 0.0f;
    Limit m_rotationLimits[NumAxes];
    Limit m_translationLimits[NumAxes];
};
