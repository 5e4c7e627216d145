#pragma once

#include "engine/physics/Bt2ContextPhysicsObject.h"
#include "engine/physics/IWorldTransformListener.h"

#include <cstdint>
#include <memory>

class Bt2D6Joint;

// The joint of a scene-file node: the flag word (projection, drives, breakable) and the
// values the loader's setters record. When the context adds the node, the constraint is
// built between the bodies around the node; while a body is static the frames follow the
// node.
class Bt2PhysicsJointObject : public Bt2ContextPhysicsObject, public WorldTransformationDirtyListener
{
public:
    static constexpr uint32_t NumAxes = 3;
    // The scene file's break force in Newtons, to the breaking impulse of one step.
    static constexpr float BreakImpulsePerForce = 0.01666f;

    struct Limit
    {
        float min = 0.0f;
        float max = 0.0f;
        bool enabled = false;
    };

    explicit Bt2PhysicsJointObject(IPhysicsNode* node);
    ~Bt2PhysicsJointObject() override;

    // A new joint for the node with the source's settings and option bits, state cleared.
    std::unique_ptr<PhysicsObject> clone(IPhysicsNode* node) const override;
    // Stops listening and destroys the constraint, then leaves the context.
    void removeFromContext() override;
    // A move by the physics itself (source 1) is ignored.
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

    // Builds the constraint between the rigid bodies of the two nodes (either may be null);
    // false when nothing was built.
    bool createConstraint(Bt2ScenegraphPhysicsContext* context, IPhysicsNode* nodeA, IPhysicsNode* nodeB);
    // The static side's frame taken again from the joint node.
    void updateFrameFromNode();
    Bt2D6Joint* getConstraint() const { return m_constraint; }
    // The context's destruction of the constraint, which it then frees or defers.
    void forgetConstraint() { m_constraint = nullptr; }
    bool isFramePending() const { return m_framePending; }
    void clearFramePending() { m_framePending = false; }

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
    void stopListening();
    // Destroys the constraint through the context when the object is in it.
    void destroyConstraint();

    IPhysicsNode* m_node;
    Bt2D6Joint* m_constraint = nullptr;
    bool m_framePending = false;
    bool m_listening = false;
    float m_projectionDistance = 0.01f;
    float m_projectionAngle = 0.01f;
    float m_driveForceLimit = 100000.0f;
    float m_driveSpring = 1.0f;
    float m_driveDamping = 0.01f;
    float m_breakForce = 100000.0f;
    float m_breakTorque = 100000.0f;
    Limit m_rotationLimits[NumAxes];
    Limit m_translationLimits[NumAxes];
};
