#pragma once

#include "engine/scene/BxShape.h"

#include <memory>

// The shape of a breakable, prefractured mesh. For now it keeps the break settings that the
// scene file gives it; turning the chunks into bodies and joints comes with destruction.
class DestructionShape : public BxShape
{
public:
    DestructionShape(const char* name, Geometry* geometry);

    void setInnerJointsBreakForce(float force) { m_innerJointsBreakForce = force; }
    void setInnerJointsBreakTorque(float torque) { m_innerJointsBreakTorque = torque; }
    void setWorldJointsBreakForce(float force) { m_worldJointsBreakForce = force; }
    void setWorldJointsBreakTorque(float torque) { m_worldJointsBreakTorque = torque; }
    // Chunks whose hull bottom lies below this height are held to the world.
    void setWorldJointsYOffset(float offset) { m_worldJointsYOffset = offset; }
    // Squared displacement from the rest pose at which a chunk leaves the merged mesh.
    void setBreakThreshold(float threshold) { m_breakThreshold = threshold; }
    // Radians; kept as the cosine, which is what a rotation's diagonal is compared with.
    void setAngularBreakThreshold(float radians);
    void setRenderUpdateThreshold(float threshold) { m_renderUpdateThreshold = threshold; }
    void setMaxDamage(float damage) { m_maxDamage = damage; }
    void setDensity(float density) { m_density = density; }

    float getInnerJointsBreakForce() const { return m_innerJointsBreakForce; }
    float getInnerJointsBreakTorque() const { return m_innerJointsBreakTorque; }
    float getWorldJointsBreakForce() const { return m_worldJointsBreakForce; }
    float getWorldJointsBreakTorque() const { return m_worldJointsBreakTorque; }
    float getWorldJointsYOffset() const { return m_worldJointsYOffset; }
    float getBreakThreshold() const { return m_breakThreshold; }
    // The cosine of the angle.
    float getAngularBreakThreshold() const { return m_angularBreakThreshold; }
    float getRenderUpdateThreshold() const { return m_renderUpdateThreshold; }
    float getMaxDamage() const { return m_maxDamage; }
    float getDensity() const { return m_density; }

    // Every clone breaks on its own, so a destruction geometry is not shared: the clone gets
    // a new one over the same chunk data. The settings are copied, all but the damage.
    std::unique_ptr<BxShape> clone(const char* name, TransformGroup* const* bones, uint32_t boneCount,
                                   StreamQueue* loadContext) override;

private:
    float m_innerJointsBreakForce = 50.0f;
    float m_innerJointsBreakTorque = 50.0f;
    float m_worldJointsBreakForce = 500.0f;
    float m_worldJointsBreakTorque = 500.0f;
    float m_worldJointsYOffset = 0.0f;
    float m_breakThreshold = 0.05f;
    float m_angularBreakThreshold = 0.70710677f; // 45 degrees
    float m_renderUpdateThreshold = 0.001f;
    float m_density = 1.0f;
    float m_maxDamage = 1.0f;
};
