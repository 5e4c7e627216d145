#pragma once

// Bullet is included here: the physics folder's own sources (and tests) only.
#include <btBulletDynamicsCommon.h>

#include <cstdint>

// The six-axis constraint behind every joint: three translation and three rotation axes of
// frame B relative to frame A, each free, limited or locked, with an impulse bound on its
// limit rows and a velocity or position drive. Solved by Bullet's sequential-impulse solver
// through getInfo1 and getInfo2; the joint code writes the fields directly.
class Bt2D6Joint : public btTypedConstraint
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr int ConstraintType = 13;
    static constexpr float Unbounded = 3.4028235e38f;
    // Limit errors within this count as no violation when the linear rows decide whether
    // the body may turn.
    static constexpr float RotationViolationThreshold = 0.001f;
    // Near r20 = +-1 the XYZ angles degenerate; the XZY order takes over.
    static constexpr float SingularityBound = 0.995f;

    struct AngularLimit
    {
        float loLimit = 1.0f;
        float hiLimit = -1.0f;
        float bounce = 0.0f;
        float maxLimitImpulse = Unbounded;
        float stopERP = 0.2f;
        float stopCFM = 0.0f;
        float motorERP = 0.9f;
        float motorCFM = 0.0f;
        bool enableMotor = false;
        float targetVelocity = 0.0f;
        float maxMotorForce = 0.1f;
        bool servoMotor = false;
        float servoTarget = 0.0f;
        float currentLimitError = 0.0f;
        float currentLimitErrorHi = 0.0f;
        float currentPosition = 0.0f;
        uint32_t currentLimit = 0;
    };

    // One value per translation axis x, y, z.
    struct LinearLimits
    {
        float lowerLimit[3] = {0.0f, 0.0f, 0.0f};
        float upperLimit[3] = {0.0f, 0.0f, 0.0f};
        float bounce[3] = {0.0f, 0.0f, 0.0f};
        float maxLimitImpulse[3] = {Unbounded, Unbounded, Unbounded};
        float stopERP[3] = {0.2f, 0.2f, 0.2f};
        float stopCFM[3] = {0.0f, 0.0f, 0.0f};
        float motorERP[3] = {0.9f, 0.9f, 0.9f};
        float motorCFM[3] = {0.0f, 0.0f, 0.0f};
        bool enableMotor[3] = {false, false, false};
        bool servoMotor[3] = {false, false, false};
        float servoTarget[3] = {0.0f, 0.0f, 0.0f};
        float targetVelocity[3] = {0.0f, 0.0f, 0.0f};
        float maxMotorForce[3] = {0.0f, 0.0f, 0.0f};
        float currentLimitError[3] = {0.0f, 0.0f, 0.0f};
        float currentLimitErrorHi[3] = {0.0f, 0.0f, 0.0f};
        float currentLinearDiff[3] = {0.0f, 0.0f, 0.0f};
        uint32_t currentLimit[3] = {0, 0, 0};
    };

    // The two flag bits of axis j (0 to 2 translation, 3 to 5 rotation).
    static constexpr uint32_t stopCfmBit(uint32_t axis) { return 1u << (2 * axis); }
    static constexpr uint32_t stopErpBit(uint32_t axis) { return 1u << (2 * axis + 1); }

    // Frames in the bodies' centre-of-mass spaces.
    Bt2D6Joint(btRigidBody& bodyA, btRigidBody& bodyB, const btTransform& frameA, const btTransform& frameB);

    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    // Only BT_CONSTRAINT_STOP_ERP and BT_CONSTRAINT_STOP_CFM on axes 0 to 5.
    void setParam(int num, btScalar value, int axis = -1) override;
    btScalar getParam(int num, int axis = -1) const override;
    // Never serialised.
    int calculateSerializeBufferSize() const override { return 0; }
    const char* serialize(void*, btSerializer*) const override { return nullptr; }

    // The world frames, the linear offsets and the angles of the two bodies' transforms.
    void calculateTransforms(const btTransform& transformA, const btTransform& transformB);

    btTransform frameInA;
    btTransform frameInB;
    float zRotationXOffset = 0.0f;
    LinearLimits linear;
    AngularLimit angular[3];
    btTransform calculatedTransformA;
    btTransform calculatedTransformB;
    btVector3 anchorA{0.0f, 0.0f, 0.0f};
    btVector3 anchorB{0.0f, 0.0f, 0.0f};
    btVector3 calculatedAxis[3];
    float factA = 0.5f;
    float factB = 0.5f;
    bool hasStaticBody = false;
    uint32_t flags = 0;

private:
    // The rows a limit-and-drive record needs, in getInfo1's count.
    static int rowsOf(uint32_t currentLimit, bool motor);
    void calculateAngles();
    // One axis's rows from row on; returns how many it wrote.
    int limitMotorRows(const AngularLimit& limit, btConstraintInfo2* info, int row, const btVector3& axis,
                       bool rotational, bool rotationAllowed, int linearAxis);
    void jacobian(btConstraintInfo2* info, int srow, const btVector3& axis, bool rotational, bool rotationAllowed,
                  int linearAxis, float limitError);
};
