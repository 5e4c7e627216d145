#pragma once

// Bullet is included here: the physics folder's own sources (and tests) only.
#include "engine/physics/Bt2VehicleSolverBase.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>

class Bt2World;
class IPhysicsDebugRenderer;

// A wheel's collision shape in the compound of its body: a cylinder whose Y axis is the
// axle, with the values the wheel-convex contacts read.
class Bt2WheelShape : public btCylinderShape
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr int ShapeType = CUSTOM_CONVEX_SHAPE_TYPE;
    static constexpr float DefaultContactThreshold = 0.04f;
    static constexpr float DefaultMargin = 0.06f;

    Bt2WheelShape();

    float minSuspensionLength = 0.0f;
    float contactFriction = 1.0f;
    float axleSpeed = 0.0f;
    float currentSuspensionLength = 0.0f;
    float contactThreshold = DefaultContactThreshold;
};

// The engine's wheel model beside Bullet's bodies: up to six linked bodies carry up to
// twenty wheels, each of which sweeps a cylinder along its suspension to find the ground.
class Bt2RaycastVehicle : public Bt2VehicleSolverBase
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr int MaxBodies = 6;
    static constexpr int MaxWheels = 20;
    static constexpr int MaxDifferentials = 20;
    static constexpr uint32_t MaxCompoundChildren = 40;

    struct WheelInfo {
        uint32_t id = 0;
        int bodyIndex = -1;
        // Centre-of-mass frame of the wheel's body.
        btVector3 connectionPoint{0, 0, 0};
        btVector3 forcePoint{0, 0, 0};
        btVector3 steeringCenterOffset{0, 0, 0};
        btVector3 suspensionDirection{0, -1, 0};
        btVector3 axle{1, 0, 0};
        float steeringAngle = 0.0f;
        btVector3 steeredConnectionPoint{0, 0, 0};
        btVector3 steeredAxle{1, 0, 0};
        btVector3 steeredForcePoint{0, 0, 0};
        float radius = 0.01f;
        float halfWidth = 0.1f;
        float axleOffset = 0.0f;

        float restLength = 0.0f;
        float compressionTravel = 0.0f;
        float extensionTravel = 0.0f;
        float springStiffness = 0.0f;
        float compressionDampingLow = 0.0f;
        float compressionDampingHigh = 0.0f;
        float compressionKneeVelocity = 0.0f;
        float reboundDampingLow = 0.0f;
        float reboundDampingHigh = 0.0f;
        // Negative.
        float reboundKneeVelocity = 0.0f;
        float suspensionLength = 0.0f;

        // Already multiplied by the length of the world's gravity.
        float tireLateralStiffness = 0.0f;
        float tireReferenceLoad = 0.0f;
        float tireLongitudinalStiffness = 0.0f;
        float tireFrictionCoefficient = 1.0f;

        float mass = 0.0f;
        float invInertia = 0.0f;
        float angularVelocity = 0.0f;
        float rotationAngle = 0.0f;
        float axleFriction = 0.0f;
        float driveTorque = 0.0f;
        float brakeTorque = 0.0f;
        float autoHoldBrakeForce = 6.0f;
        // The wheel's share of the motor torque times its radius; -1 when no differential
        // reaches it.
        float driveWeight = -1.0f;

        uint32_t collisionMask = 0;
        Bt2WheelShape* shape = nullptr;
        int childIndex = -1;

        // World space, from the last sweep.
        btVector3 contactNormal{0, 1, 0};
        btVector3 contactPoint{0, 0, 0};
        const btCollisionObject* contactObject = nullptr;
        int contactShapePart = 0;

        float suspensionForce = 0.0f;
        float slipAngleTangent = 0.0f;
        float slipRatio = 0.0f;

        // What the queries read, written on the main thread after each step.
        btVector3 reportContactPoint{0, 0, 0};
        btVector3 reportContactNormal{0, 0, 0};
        btVector3 reportPosition{0, 0, 0};
        float reportRotationAngle = 0.0f;
        float reportAxleSpeed = 0.0f;
        bool reportHasContact = false;
        float reportSuspensionLength = 0.0f;
        uint32_t reportContactObjectId = 0;
        int reportContactLayer = -1;
        float reportContactForce = 0.0f;
        float reportSlipRatio = 0.0f;
        float reportSlipAngle = 0.0f;
    };

    // The rows of one wheel, rebuilt by prepareSolve at every group solve. The solver bodies
    // point into the solver's pool and are valid until finishSolve.
    struct WheelSolverData {
        btSolverBody* wheelBody = nullptr;
        btSolverBody* contactBody = nullptr;
        bool hasContact = false;
        float slipRatio = 0.0f;
        float slipAngleTangent = 0.0f;
        float staticFrictionFactor = 0.25f;
        float brakeLimit = 0.0f;
        float brakeChange = 0.0f;

        // Levers of the contact point from both centres of mass.
        btVector3 relPos1{0, 0, 0};
        btVector3 relPos2{0, 0, 0};
        float invMass1 = 0.0f;
        float invMass2 = 0.0f;

        btVector3 normal{0, 0, 0};
        btVector3 normalAngular1{0, 0, 0};
        btVector3 normalAngular2{0, 0, 0};
        btVector3 normalImpulse1{0, 0, 0};
        btVector3 normalImpulse2{0, 0, 0};
        float suspensionMass = 0.0f;
        float suspensionRhs = 0.0f;
        float suspensionMixing = 0.0f;
        float suspensionImpulse = 0.0f;

        float bumpStopMass = 0.0f;
        float bumpStopRhs = 0.0f;
        float bumpStopImpulse = 0.0f;

        float normalCosine = 0.0f;
        float normalToSuspension = 0.0f;

        btVector3 lateralDir{0, 0, 0};
        btVector3 lateralAngular1{0, 0, 0};
        btVector3 lateralAngular2{0, 0, 0};
        btVector3 lateralImpulse1{0, 0, 0};
        btVector3 lateralImpulse2{0, 0, 0};
        float lateralMass = 0.0f;
        float lateralRhs = 0.0f;
        float lateralImpulse = 0.0f;

        btVector3 forwardDir{0, 0, 0};
        btVector3 forwardAngular1{0, 0, 0};
        btVector3 forwardAngular2{0, 0, 0};
        btVector3 forwardImpulse1{0, 0, 0};
        btVector3 forwardImpulse2{0, 0, 0};
        float forwardMass = 0.0f;
        float forwardRhs = 0.0f;
        float forwardImpulse = 0.0f;
    };

    struct Differential {
        float splitRatio = 0.5f;
        float lockTolerance = 0.0f;
        uint16_t firstInput = 0;
        uint16_t secondInput = 0;
    };

    // The sweep's callback: the wheel's mask against the proxies' words, and the tests that
    // keep walls and tyre-side touches out of the contacts.
    struct VehicleConvexResultCallback : btCollisionWorld::ConvexResultCallback {
        VehicleConvexResultCallback(uint32_t mask, const btRigidBody* skip, const btVector3& direction,
                                    const btVector3& axleDirection, const btVector3& start, float length);

        bool needsCollision(btBroadphaseProxy* proxy) const override;
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override;
        // One hit in world space; the result handler of both the start test and the cast.
        btScalar acceptHit(const btCollisionObject* object, int shapePart, int triangleIndex, btVector3 normal,
                           const btVector3& point, float fraction);

        const btRigidBody* skipBody;
        btVector3 suspensionDirection;
        btVector3 axle;
        btVector3 startPoint;
        float centerDiscOffset;
        float sweepLength;
        btVector3 hitNormal{0, 0, 0};
        int hitShapePart = 0;
        const btCollisionObject* hitObject = nullptr;
    };

    explicit Bt2RaycastVehicle(btRigidBody* chassis);
    ~Bt2RaycastVehicle() override = default;
    Bt2RaycastVehicle(const Bt2RaycastVehicle&) = delete;
    Bt2RaycastVehicle& operator=(const Bt2RaycastVehicle&) = delete;

    void addBody(btRigidBody* body);
    // The new wheel's index, or -1.
    int addWheel(btRigidBody* body);
    void setWheelSuspensionTravel(int wheel, float restLength, float compressionTravel, float extensionTravel);
    void setWheelRadius(int wheel, float radius);
    void setWheelWidth(int wheel, float halfWidth, float axleOffset);
    void setWheelCollisionMask(int wheel, uint32_t mask);
    void setWheelTireFunction(int wheel, float lateralStiffness, float longitudinalStiffness, float referenceLoad,
                              float frictionCoefficient);
    // The steered axle, connection point and force point from the steering angle.
    void updateSteeredPose(int wheel);
    void updateWheelChildTransform(int wheel, bool recomputeBounds);

    // Node numbers: 0 to 19 a wheel index, 20 to 39 a differential index + 20.
    static constexpr uint16_t DifferentialNodeBase = 20;

    // The new differential's index, or -1.
    int addDifferential(uint32_t firstIndex, bool firstIsWheel, uint32_t secondIndex, bool secondIsWheel,
                        float splitRatio, float lockTolerance);
    int addDifferentialNodes(uint32_t firstNode, uint32_t secondNode, float splitRatio, float lockTolerance);
    void updateDifferential(uint32_t index, float splitRatio, float lockTolerance);
    void removeAllDifferentials();
    const Differential& getDifferential(int index) const { return m_differentials[index]; }
    // A curve without points or whose speeds do not ascend is refused; the old one stays.
    bool setTorqueCurve(uint32_t count, const float* speeds, const float* torques);
    int getNumTorqueCurvePoints() const { return m_torqueCurveSpeeds.size(); }
    float getTorqueAtSpeed(float speed) const;
    void computeDriveWeights();
    // The tyre's longitudinal and lateral force at the slips and load.
    void evaluateTireFunction(const WheelInfo& wheel, float slipRatio, float slipAngleTangent, float load,
                              float& longitudinalForce, float& lateralForce) const;
    const WheelSolverData& getWheelSolverData(int index) const { return m_wheelSolverData[index]; }

    // The shares of each wheel under the drive split and the opposite split (times its
    // radius), and the root's two inverse inertias.
    struct DifferentialShares {
        float driveShare[MaxWheels];
        float oppositeShare[MaxWheels];
        float driveInvInertia;
        float oppositeInvInertia;
    };
    void computeDifferentialShares(DifferentialShares& shares) const;
    // The motor, the differentials and the brakes, one solver iteration; the limits are the
    // wheels' longitudinal impulse limits.
    void solveDrivetrain(const float* longitudinalLimits, float timeStep);
    // The wheel's brake step with the given limit of a whole solve.
    void applyBrake(int wheel, float limit);

    void addToWorld(Bt2World* world);
    void removeFromWorld(Bt2World* world);
    void clearWheelContacts();
    // On the main thread after a step; also for a wheel just created (its index).
    void updateResults(float simulatedTime);
    void updateWheelResult(int wheel);
    void wake();
    void debugDraw(IPhysicsDebugRenderer* renderer) const;

    // One wheel's sweep against the world, on the physics thread within a step.
    void sweepWheel(btCollisionWorld* world, int wheel);

    // Bt2VehicleSolverBase.
    void removeCollisionObject(btCollisionObject* object) override;
    void updateWheelContacts(Bt2World* world) override;
    void mergeIslands(btUnionFind& unionFind) override;
    int getIslandTag() const override;
    void prepareSolve(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies,
                      const btContactSolverInfo& info) override;
    void solveWheelForces(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies, btScalar timeStep) override;
    void solvePositionIteration(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies,
                                btScalar timeStep) override;
    void finishSolve(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies, btScalar timeStep) override;

    int getNumWheels() const { return m_wheels.size(); }
    WheelInfo& getWheel(int index) { return m_wheels[index]; }
    const WheelInfo& getWheel(int index) const { return m_wheels[index]; }
    // -1 when no wheel has the id. Ids are unique per vehicle and mostly given in order from 1
    // (createWheelShape's own), so the slot id - 1 is tried first. Inline: every wheel call asks.
    int findWheel(uint32_t id) const
    {
        const int count = m_wheels.size();
        if (id - 1u < static_cast<uint32_t>(count) && m_wheels[static_cast<int>(id - 1u)].id == id)
            return static_cast<int>(id - 1u);
        for (int i = 0; i < count; ++i)
            if (m_wheels[i].id == id)
                return i;
        return -1;
    }
    btRigidBody* getBody(int slot) const { return m_bodies[slot]; }
    int findBodySlot(const btRigidBody* body) const;
    int getNumWheelSolverData() const { return m_wheelSolverData.size(); }
    int getNumDifferentials() const { return m_differentials.size(); }

    // Motor and transmission.
    float motorInvInertia = 1000.0f;
    float idleSpeed = 89.0f;
    float motorMaxSpeed = 300.0f;
    float frictionFullThrottle = 0.00015f;
    float frictionInGear = 0.002f;
    float frictionNeutral = 0.00035f;
    float maxPowerSpeed = 200.0f;
    float throttle = 0.0f;
    float maxGroundSpeed = 0.0f;
    float maxGroundAcceleration = 2.0f;
    float controlMinMotorSpeed = 89.0f;
    float controlMaxMotorSpeed = 300.0f;
    float maxMotorAcceleration = 200.0f;
    float minRatio = 12.3f;
    float maxRatio = 300.0f;
    float loadTorque = 0.0f;
    // Stored for the controller, read by nothing.
    float unusedControlValue = 10.0f;
    float motorSpeed = 89.0f;
    float ratio = 0.0f;
    float availableSpeedGain = 0.0f;
    float appliedSpeedGain = 0.0f;
    float availableSpeedGainSum = 0.0f;
    float appliedSpeedGainSum = 0.0f;
    float targetGroundSpeed = 0.0f;
    float targetMotorSpeed = 0.0f;
    float halfThrottleMotorSpeed = 0.0f;
    float lowThrottleMotorSpeed = 0.0f;
    float resultMotorSpeed = 0.0f;
    float resultShaftSpeed = 0.0f;
    float resultRatio = 0.0f;
    float resultAvailableTorque = 0.0f;
    float resultUsedTorque = 0.0f;
    float resultLoadTorque = 0.0f;

private:
    void resizeWheelShape(WheelInfo& wheel);
    // The rows of a wheel that stands on something, from its solver bodies.
    void prepareWheelRows(int wheel, float timeStep, float erp2);
    void solveLongitudinalRow(int wheel, float limit);
    // The motor's speed targets and free torque of this solve.
    void prepareMotor(float timeStep);
    float shaftSpeed() const;
    // The body's compound: the wheel's child and the user data entry that carries its mask.
    void addWheelShape(WheelInfo& wheel, btRigidBody& body);

    btRigidBody* m_bodies[MaxBodies] = {};
    btAlignedObjectArray<WheelInfo> m_wheels;
    btAlignedObjectArray<Differential> m_differentials;
    btAlignedObjectArray<WheelSolverData> m_wheelSolverData;
    btAlignedObjectArray<float> m_torqueCurveSpeeds;
    btAlignedObjectArray<float> m_torqueCurveTorques;
};
