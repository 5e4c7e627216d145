#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/thread/Mutex.h"
#include "engine/physics/Bt2PhysicsRBObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class Bt2PhysicsJointObject;
class Bt2PhysicsStats;
class Bt2RaycastVehicle;
class btCollisionShape;
class btRigidBody;
class btTransform;
class btTypedConstraint;
class btVector3;
class IPhysicsGeometry;
class Bt2World;
class Bt2DebugDraw;
class IPhysicsDebugRenderer;
class IContactReport;
class IJointBreakReport;
class IPhysicsEntityReport;
class IPhysicsNode;
class IRaycastReport;
class ITriggerReport;
class IWakeUpReport;
class PhysicsObject;
class Thread;

// The one physics world of the running game, seen from the scene graph. A thread named
// "PhysicsThread" steps it once per frame beside the rest of the frame; while a step runs
// (simulating) the main thread changes nothing in the world, and what it asks for is
// recorded and applied at the next hand-over. The node records are locked because nodes
// of an abandoned streamed load die on the streaming thread.
class Bt2ScenegraphPhysicsContext
{
public:
    // The Bullet side: the world, the thread and the records of the hand-over, defined
    // where Bullet is included.
    struct Simulation;
    struct TransformUserData;
    struct TerrainUserData;
    // The query callbacks, defined with the queries.
    struct ClosestRayResultCallback;
    struct AllHitsRayResultCallback;
    struct ContactResultCallback;
    struct SphereContactResultCallback;
    struct SphereContactArrayResultCallback;
    struct OBBContactResultCallback;
    struct OBBContactArrayResultCallback;
    struct PhysicsCommand;
    struct JointCommand;
    struct JointRecord;
    struct JointDescription;
    class DynamicMotionState;
    // The compound-child filters, the height-layer filter and the contact-added callback.
    struct CollisionHooks;
    // The four shared shape caches, defined with the shape records.
    struct ShapeCaches;
    // The debug view's hull edges and its concave-shape triangle callback.
    struct DebugHullCache;
    struct DebugDrawCallback;

    enum CommandType : uint32_t
    {
        AddForce = 0,
        AddTorque = 1,
        SetVelocity = 2,
        CreateWheelShape = 3,
        SetWheelShapeProps = 4,
        SetWheelShapeTireFunction = 5,
        SetWheelShapeForcePoint = 6,
        SetWheelShapeDirection = 7,
        SetWheelShapeSteeringCenter = 8,
        SetWheelShapeWidth = 9,
        SetWheelShapeAutoHoldBrakeForce = 10,
        AddDifferential = 11,
        UpdateDifferential = 12,
        RemoveAllDifferentials = 13,
        ControlVehicle = 14,
        SetMotorProperties = 15,
        SetHeightfieldLayer = 16,
        SetPairCollision = 17,
        AddVehicleLink = 18,
        NumCommandTypes = 19,
    };
    enum JointCommandType : uint32_t
    {
        SetLimit = 0,
        SetLimitSpring = 1,
        SetLimitForceLimit = 2,
        SetFrame = 3,
        SetPosition = 4,
        SetDrive = 5,
        SetBreakForce = 6,
        NumJointCommandTypes = 7,
    };
    // Command arrays grow by this many records; a frame that applied more than
    // KeptCommandCapacity of them frees its array.
    static constexpr uint32_t CommandGrowth = 32;
    static constexpr uint32_t KeptCommandCapacity = 128;

    // Builds the world and starts the thread. The statistics page is not owned.
    explicit Bt2ScenegraphPhysicsContext(Bt2PhysicsStats* statsPage = nullptr);
    // Stops the thread and destroys the world; call fetchResults first.
    ~Bt2ScenegraphPhysicsContext();
    Bt2ScenegraphPhysicsContext(const Bt2ScenegraphPhysicsContext&) = delete;
    Bt2ScenegraphPhysicsContext& operator=(const Bt2ScenegraphPhysicsContext&) = delete;

    // The frame's cycle: fetch the running step, hand over, start the next one.
    void update(float frameTimeMs);
    void startSimulation(uint32_t maxSubSteps, float timeMs);
    // Waits for the running step and takes its results; at once when none runs.
    void fetchResults();
    void processCommands();

    void setSimulationEnabled(bool enabled) { m_simulationEnabled = enabled; }
    bool isSimulationEnabled() const { return m_simulationEnabled; }
    void setTimeScale(float scale) { m_timeScale = scale; }
    float getTimeScale() const { return m_timeScale; }
    // The sum stays within one update's longest step, so script values cannot pile up into an
    // infinity (or a debt no later request pays off).
    void addExtraUpdateTime(float timeMs);
    // One update runs at most this many sub-steps and hands Bullet at most this many fixed
    // steps of time, however much extra time or time scale asks for.
    static constexpr uint32_t MaxSubStepsPerUpdate = 1000;
    // A step was started and not yet fetched.
    bool isSimulating() const { return m_simulating.load(std::memory_order_acquire); }

    uint16_t getUpdateIndex() const { return m_updateIndex; }
    // Once updateIndex has moved two past the index (the next step may still run).
    bool isUpdateIndexSimulated(uint16_t index) const
    {
        return ((static_cast<uint32_t>(index) + 1u - m_updateIndex) & 0x8000u) != 0;
    }
    // Of the last fetched step, in ms.
    float getLastSimulatedTime() const { return m_lastSimulatedTime; }
    float getLastRequestedTime() const { return m_lastRequestedTime; }
    uint32_t getLastSubSteps() const { return m_lastSubSteps; }
    float getLastNonInterpolatedTime() const
    {
        return m_fixedTimeStep * static_cast<float>(m_lastSubSteps) * 1000.0f;
    }
    float getFixedTimeStep() const { return m_fixedTimeStep; }
    uint32_t getMaxSubSteps() const { return m_maxSubSteps; }
    uint32_t getHandOverCount() const { return m_handOverCount; }

    // The records of the two command queues are applied at the next hand-over.
    void queueCommand(const PhysicsCommand& command);
    void queueJointCommand(const JointCommand& command);
    uint32_t getCommandCapacity() const;
    uint32_t getJointCommandCapacity() const;
    // An id that names no joint is ignored.
    void removeJointNow(uint32_t jointId);
    // Nothing to flush or toggle on this platform.
    void flushCaches() {}
    void debugKeyHook() {}

    // The subtree: queued while a step runs, else added at once; nodes already added or
    // queued are skipped with their subtrees.
    void addToPhysics(IPhysicsNode* node);
    void addToPhysicsNow(IPhysicsNode* node);
    // One node's bodies; only while no step runs.
    void addNode(IPhysicsNode* node);
    // The subtree, children first. Without keepObject each object is replaced by a plain one.
    void removeFromPhysics(IPhysicsNode* node, bool keepObject);
    // Forgets the node wherever it is recorded (its object is going).
    void forgetNode(IPhysicsNode* node);
    // A moving body of the parts (the node alone when empty), or one static body.
    void addDynamicBody(IPhysicsNode* node, const std::vector<IPhysicsNode*>& parts);
    void addStaticBody(IPhysicsNode* node);
    // Takes the body out of the context's records; destroyed now, or after the running step.
    void removeRigidBody(Bt2PhysicsRBObject* object, bool releaseBodyShape);
    void destroyRigidBody(btRigidBody* body, bool releaseBodyShape);
    // With defer, the release waits for a deferred destruction of a body that uses the shape.
    void releaseShapeDeferred(btCollisionShape* shape, bool defer);
    // Ids for the destruction shapes' chunks; no body is built for them.
    uint32_t createChunkBody() { return m_chunkBodyIds++; }
    void removeChunkBody(uint32_t /*id*/) {}
    // Takes the node queued with this object off the waiting list.
    void unqueueObject(const PhysicsObject* object);

    // A static heightfield body over the terrain node's samples; nothing when the node has
    // no terrain or already has a body.
    void addTerrainBody(IPhysicsNode* node);

    // Queries; they may run while a step runs and never change the world. A body takes part
    // when its mask shares a bit with the query's. The ray ends at origin + direction x
    // length. Each returns the number of reports made.
    uint32_t raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report, bool closestOnly,
                     uint32_t collisionMask, bool unused, float length);
    // The distance to whatever the ray hits first, or maxDistance.
    float raycastClosestDistance(const Vector3& origin, const Vector3& direction, uint32_t collisionMask,
                                 float maxDistance);
    // Without exact, bodies whose bounds touch the volume; with it, bodies that penetrate it.
    // Neither include switch, or both, takes every body.
    uint32_t overlapSphere(const Vector3& center, IPhysicsEntityReport* report, uint32_t collisionMask,
                           bool includeDynamic, bool includeStatic, bool exact, float radius);
    uint32_t overlapBox(const Matrix44& transform, const Vector3& halfExtents, IPhysicsEntityReport* report,
                        uint32_t collisionMask, bool includeDynamic, bool includeStatic, bool exact);

    // Only dynamic rigid bodies move; while a step runs the push is queued.
    void addForce(IPhysicsNode* node, const Vector3& force, const Vector3& position, bool localPosition, bool impulse);
    // The same with the node's physics object at hand (the per-call script road has it).
    void addForce(IPhysicsNode* node, PhysicsObject* object, const Vector3& force, const Vector3& position,
                  bool localPosition, bool impulse);
    // A force at a world point, the scripts' common push: force x, y, z, then the point's.
    // The node and its object are at hand, never null.
    void addForceAtWorldPoint(IPhysicsNode& node, PhysicsObject& object, const float values[6]);
    void addTorque(IPhysicsNode* node, const Vector3& torque, bool impulse);
    void setVelocity(IPhysicsNode* node, const Vector3& velocity, bool linear);
    // Between two rigid-body entities of the registry; bodies joined by a constraint keep theirs.
    void setPairCollision(uint32_t entityIdA, uint32_t entityIdB, bool collide);

    // Vehicles. The changing operations run at once, or as a command after the running step.
    // A node qualifies when its object is a dynamic rigid body.
    struct WheelShapeSettings
    {
        float radius = 1.0f;
        float suspensionLength = 0.0f;
        float springStiffness = 0.0f;
        float compressionDampingLow = 0.0f;
        float compressionDampingHigh = 0.0f;
        float compressionKneeVelocity = 0.0f;
        float reboundDampingLow = 0.0f;
        float reboundDampingHigh = 0.0f;
        float reboundKneeVelocity = 0.0f;
        float mass = 0.0f;
    };
    struct VehicleControl
    {
        float throttle = 0.0f;
        float maxGroundSpeed = 0.0f;
        float maxGroundAcceleration = 0.0f;
        float minMotorSpeed = 0.0f;
        float maxMotorSpeed = 0.0f;
        float maxMotorAcceleration = 0.0f;
        float minRatio = 0.0f;
        float maxRatio = 0.0f;
        float unused = 0.0f;
        float loadTorque = 0.0f;
    };
    struct MotorProperties
    {
        float idleSpeed = 0.0f;
        float maxSpeed = 0.0f;
        float inertia = 1.0f;
        float frictionFullThrottle = 0.0f;
        float frictionInGear = 0.0f;
        float frictionNeutral = 0.0f;
    };
    void addVehicleLink(IPhysicsNode* node, IPhysicsNode* other);
    // The wheel id (a new one for id 0), or 0 when the node does not qualify.
    uint32_t enqueueCreateWheelShape(IPhysicsNode* node, const Vector3& position, uint32_t collisionMask,
                                     uint32_t wheelId, const WheelShapeSettings& settings);
    void enqueueSetWheelShapeProps(IPhysicsNode* node, uint32_t wheelId, float driveTorque, float brakeTorque,
                                   float steeringAngle, float axleFriction);
    void enqueueSetWheelShapeTireFunction(IPhysicsNode* node, uint32_t wheelId, float longitudinalStiffness,
                                          float lateralStiffness, float referenceLoad, float frictionCoefficient);
    void setWheelShapeForcePoint(IPhysicsNode* node, uint32_t wheelId, const Vector3& point);
    void setWheelShapeDirection(IPhysicsNode* node, uint32_t wheelId, const Vector3& direction, const Vector3& axle);
    void setWheelShapeSteeringCenter(IPhysicsNode* node, uint32_t wheelId, const Vector3& point);
    // The full width; the wheel keeps half of it.
    void enqueueSetWheelShapeWidth(IPhysicsNode* node, uint32_t wheelId, float width, float axleOffset);
    void enqueueSetWheelShapeAutoHoldBrakeForce(IPhysicsNode* node, uint32_t wheelId, float force);
    void enqueueAddDifferential(IPhysicsNode* node, uint32_t firstIndex, bool firstIsWheel, uint32_t secondIndex,
                                bool secondIsWheel, float splitRatio, float lockTolerance);
    void enqueueUpdateDifferential(IPhysicsNode* node, uint32_t index, float splitRatio, float lockTolerance);
    void enqueueRemoveAllDifferentials(IPhysicsNode* node);
    void enqueueControlVehicle(IPhysicsNode* node, const VehicleControl& control);
    // With ownArrays the context frees the two new[] arrays; otherwise it copies or only reads them.
    void enqueueSetMotorProperties(IPhysicsNode* node, uint32_t pointCount, float* speeds, float* torques,
                                   bool ownArrays, const MotorProperties& properties);
    void getMotorRotationSpeed(IPhysicsNode* node, float& motorSpeed, float& shaftSpeed, float& ratio) const;
    void getMotorTorque(IPhysicsNode* node, float& availableTorque, float& usedTorque, float& loadTorque) const;
    // Logs the miss with the operation's name.
    bool findWheelShape(IPhysicsNode* node, uint32_t wheelId, const char* operation, Bt2RaycastVehicle*& vehicle,
                        int& wheelIndex) const;
    void computeTireForces(IPhysicsNode* node, uint32_t wheelId, float& longitudinalForce, float& lateralForce,
                           float slipRatio, float slipAngle, float load) const;
    // The wheel queries read what the last step left.
    float getAxleSpeed(IPhysicsNode* node, uint32_t wheelId) const;
    void getContactObject(IPhysicsNode* node, uint32_t wheelId, uint32_t& objectId, int32_t& layer) const;
    void getContactPoint(IPhysicsNode* node, uint32_t wheelId, Vector3& point, float& unused, bool& hasContact) const;
    void getContactNormal(IPhysicsNode* node, uint32_t wheelId, Vector3& normal, bool& hasContact) const;
    void getContactForce(IPhysicsNode* node, uint32_t wheelId, float& force, bool& hasContact) const;
    void getPosition(IPhysicsNode* node, uint32_t wheelId, Vector3& position, float& rotationAngle,
                     float& suspensionLength) const;
    void getSlip(IPhysicsNode* node, uint32_t wheelId, float& slipRatio, float& slipAngle) const;
    // The vehicle of a body (chassis or linked), or null.
    Bt2RaycastVehicle* getVehicle(const btRigidBody* body) const;
    size_t getNumVehicles() const;
    // A body's wheels and joints follow a move of its centre of mass; the contacts start over.
    void shiftAttachmentsToCenterOfMass(btRigidBody* body, const btTransform& oldOffset);
    void resetVehicleContacts(btRigidBody* body);

    // Joints. Script joints are addressed by the id createJoint returns (1, 2, ...; never
    // reused), also while nothing could be built for it. Changes apply at once, or at the
    // next hand-over while a step runs. Axis 0 to 2 is x, y, z; actor 0 is body A, 1 body B.
    // A null node takes its body from the id; the per-axis groups hold x, y, z.
    uint32_t createJoint(uint32_t flags, IPhysicsNode* nodeA, IPhysicsNode* nodeB, int32_t bodyIdA, int32_t bodyIdB,
                         IJointBreakReport* breakReport, const Vector3& positionA, const Vector3& positionB,
                         const Vector3& normalA, const Vector3& normalB, const Vector3& axisA, const Vector3& axisB,
                         float zRotationXOffset, float breakForce, const Vector3& rotationLimitMin,
                         const Vector3& rotationLimitMax, const Vector3& rotationLimitSpring,
                         const Vector3& rotationLimitDamping, const Vector3& rotationLimitForceLimit,
                         const Vector3& translationLimitMin, const Vector3& translationLimitMax,
                         const Vector3& translationLimitSpring, const Vector3& translationLimitDamping,
                         const Vector3& translationLimitForceLimit, const Vector3& linearDriveSpring,
                         const Vector3& linearDriveDamping, const Vector3& linearDriveForceLimit,
                         const Vector3& linearDriveTargetPosition, const Vector3& linearDriveTargetVelocity,
                         const Vector3& angularDriveSpring, const Vector3& angularDriveDamping,
                         const Vector3& angularDriveForceLimit, const Vector3& angularDriveTargetPosition,
                         const Vector3& angularDriveTargetVelocity);
    // Builds the joint now; nothing without either body. Only while no step runs.
    void createJointFromDescription(const JointDescription& description);
    void removeJoint(uint32_t jointId);
    // The id leaves the joint lists of its bodies but the skipped one; the joint is destroyed
    // now or after the running step. A joint still waiting to be built is dropped.
    void detachJoint(uint32_t jointId, const btRigidBody* skip);
    void setJointRotationLimit(uint32_t jointId, uint32_t axis, bool enable, float min, float max);
    void setJointTranslationLimit(uint32_t jointId, uint32_t axis, bool enable, float min, float max);
    void setJointRotationLimitSpring(uint32_t jointId, uint32_t axis, float spring, float damping);
    void setJointTranslationLimitSpring(uint32_t jointId, uint32_t axis, float spring, float damping);
    void setJointRotationLimitForceLimit(uint32_t jointId, uint32_t axis, float force);
    void setJointTranslationLimitForceLimit(uint32_t jointId, uint32_t axis, float force);
    // World position and directions, taken into the actor's node space.
    void setJointFrame(uint32_t jointId, uint32_t actor, const Vector3& position, const Vector3& axis,
                       const Vector3& normal);
    void setJointPosition(uint32_t jointId, uint32_t actor, const Vector3& position);
    // Velocity targets of the three linear or angular axes; a position drive changes nothing.
    void setJointDrive(uint32_t jointId, bool translation, bool position, const Vector3& value, float extra);
    // There is no reading of a joint's position: false, the output untouched.
    bool getJointPosition(uint32_t /*jointId*/, Vector3& /*position*/) const { return false; }
    // The constraint of a scene joint leaves its bodies' lists and the world (after the
    // running step).
    void destroyJointObjectConstraint(Bt2PhysicsJointObject* joint);
    // The joint's frame follows its node now, or at the next hand-over.
    void queueJointUpdate(Bt2PhysicsJointObject* joint);
    void unqueueJointUpdate(const Bt2PhysicsJointObject* joint);
    // Scene joints whose constraint joins the body, in the order they were built.
    std::vector<Bt2PhysicsJointObject*> getBodyJoints(const btRigidBody* body) const;
    std::vector<uint32_t> getBodyJointIds(const btRigidBody* body) const;
    // A kinematic body moved: its joint partners wake softly.
    void wakeJointPartners(const btRigidBody* body);
    // The joint frames on the body's side follow a move of its centre of mass.
    void shiftJointFrames(const btRigidBody* body, const btTransform& oldOffset);
    // A removed body's pending joints, ids and joint objects.
    void dropPendingJointsOf(const IPhysicsNode* node);
    void detachBodyJoints(btRigidBody* body);
    // A joint's id off the lists of both bodies but the skipped one.
    void unlistJoint(uint32_t jointId, const btTypedConstraint& constraint, const btRigidBody* skip);
    // Character controllers. A creation is built at the next hand-over; moves reach built
    // controllers only and run after the next step. Unknown ids are ignored (flags 0).
    uint32_t createCharacterController(IPhysicsNode* node, uint32_t collisionMask, float radius, float height,
                                       float stepHeight, float slopeDegrees, float unused, float pushFactor);
    void moveCharacterController(uint32_t id, const Vector3& displacement, uint32_t collisionMask);
    void removeCharacterController(uint32_t id);
    // 4 when the last move ended on the ground.
    uint32_t getCharacterControllerCollisionFlags(uint32_t id) const;
    // Drops the moves queued so far.
    void setCharacterControllerPosition(uint32_t id, const Vector3& position);
    size_t getNumCharacterControllers() const;

    // A body whose settings changed; recorded once until it is taken off again.
    void queueBodyUpdate(Bt2PhysicsRBObject* body);
    void unqueueBodyUpdate(Bt2PhysicsRBObject* body);

    // The report listeners, asked in the order added; not owned. The joint-break listener is
    // one, replaced by the next.
    void addTriggerReport(ITriggerReport* report);
    // Every occurrence.
    void removeTriggerReport(ITriggerReport* report);
    void addWakeUpReport(IWakeUpReport* report);
    void addContactReport(IContactReport* report);
    void setJointBreakReport(IJointBreakReport* report);
    std::vector<ITriggerReport*> getTriggerReports() const;
    std::vector<IWakeUpReport*> getWakeUpReports() const;
    std::vector<IContactReport*> getContactReports() const;
    IJointBreakReport* getJointBreakReport() const;

    // Wake-up reports of a node's rigid body: its WAKE_UP_REPORTS bit; nothing for a body
    // that is no rigid body.
    void setWakeUpReportEnabled(PhysicsObject* body, bool enabled);
    // No step reports contacts yet, so there is nothing to switch.
    void setContactReportEnabled(PhysicsObject* /*body*/, bool /*enabled*/, float /*forceThreshold*/) {}
    // Not owned; stored here and in the world's debug drawer.
    void setDebugRenderer(IPhysicsDebugRenderer* renderer);
    IPhysicsDebugRenderer* getDebugRenderer() const { return m_debugRenderer; }
    Bt2DebugDraw& getDebugDraw() { return *m_debugDraw; }
    // The per-frame debug pass: Bullet's contacts and constraints, the shapes of the rigid
    // bodies, the vehicles' wheels and the six-axis joints, culled against the renderer's
    // frustum. Runs only while the renderer has the physics category on.
    void drawDebugView();
    void debugDrawRigidBody(IPhysicsNode* node, btRigidBody* body);
    // A convex point cloud at worldTransform, drawn with the hull edges cached by its key.
    void debugDrawConvexShape(const btTransform& worldTransform, const btRigidBody* body,
                              const btCollisionShape* shape);
    const DebugHullCache& getDebugHullCache() const { return *m_debugHullCache; }
    // The debug-drawing key: there is no physics debug drawing on this platform.
    void toggleDebugRendering() {}

    // Whether a physics step may run beside the frame's rendering; the console command of the
    // same name binds the flag itself.
    bool isParallelRenderingAndPhysics() const { return m_parallelRenderingAndPhysics; }
    void setParallelRenderingAndPhysics(bool parallel) { m_parallelRenderingAndPhysics = parallel; }
    bool* getParallelRenderingAndPhysicsFlag() { return &m_parallelRenderingAndPhysics; }

    // Shape cooking. Shapes are shared through the caches: every shape handed out carries one
    // reference that its holder gives back with releaseShape. Convex keys are kind x 2^32 + id.
    static constexpr uint64_t ConvexKindGeometry = 1;
    static constexpr uint64_t ConvexKindHull = 2;
    static constexpr uint32_t MaxCompoundChildren = 40;
    // A static body's mesh; null when the geometry has no usable mesh.
    btCollisionShape* cookTriangleMesh(IPhysicsNode* node, IPhysicsGeometry* geometry);
    // One part of a moving body, or a static trigger.
    btCollisionShape* cookConvexMesh(IPhysicsNode* node, IPhysicsGeometry* geometry);
    // One convex shape, or a compound of one per hull of the provider.
    btCollisionShape* createCustomCompound(IPhysicsNode* node, const Bt2PhysicsRBObject::CollisionDataProvider& provider);
    // The length of each axis of the node's world matrix; true when the node counts as scaled.
    static bool getWorldScale(IPhysicsNode* node, float scale[3]);
    btCollisionShape* findConvexShape(uint64_t key, bool scaled, const float scale[3]);
    // Takes the points over.
    btCollisionShape* createConvexShape(uint64_t key, uint32_t count, btVector3* points, const float centerOfMass[3],
                                        const float inertia[9], float margin, float volume);
    btCollisionShape* createScaledConvexShape(uint64_t key, btCollisionShape* source, const float scale[3]);
    btCollisionShape* createScaledTriangleMesh(IPhysicsGeometry* geometry, btCollisionShape* mesh, const float scale[3]);
    // The unit-scale block of that kind, taken out of the geometry's table; null when absent.
    static std::unique_ptr<uint8_t[]> takeCookedAttachment(IPhysicsGeometry* geometry, uint8_t kind, uint32_t& size);
    btCollisionShape* cookHull(IPhysicsNode* node, uint64_t key, uint32_t count, const float* points);
    void acquireShape(btCollisionShape* shape);
    void releaseShape(btCollisionShape* shape);
    // Shapes in the four caches, for the statistics and the tests.
    size_t getNumCachedShapes() const;

    // 1, 2, 3, ...; safe from any thread.
    uint32_t newCollisionDataId() { return m_collisionDataIds.fetch_add(1, std::memory_order_relaxed); }

    bool isAdded(const IPhysicsNode* node) const;
    bool isQueued(const IPhysicsNode* node) const;
    size_t getNumAddedNodes() const;
    std::vector<Bt2PhysicsRBObject*> getPendingBodyUpdates() const;

    Bt2World* getWorld() const;
    const Thread& getThread() const;
    Simulation& getSimulation() { return *m_simulation; }
    Bt2PhysicsStats* getStatsPage() const { return m_statsPage; }

private:
    struct PendingAdd
    {
        IPhysicsNode* node;
        // The node's object when it was queued, which takes the node off when it goes.
        const PhysicsObject* object;
    };

    // The physics thread: one step per start event.
    static void threadLoop(void* context, const std::atomic<bool>& stopFlag);
    // The started step, on the calling thread: the stepping thread's or a fetch's.
    void runPendingStep();
    void queueSubtree(IPhysicsNode* node);
    void destroyDeferredBodies();
    void writeBackPoses();
    void executeCommand(const PhysicsCommand& command);
    void executeJointCommand(const JointCommand& command);
    void applyForce(const PhysicsCommand& command);
    void applyPairCollision(IPhysicsNode* nodeA, IPhysicsNode* nodeB, bool collide);
    void destroyTerrainBodies();
    // At once while no step runs, else at the next hand-over; nothing for other nodes.
    void removeTerrainBody(IPhysicsNode* node);
    void setHeightfieldLayer(const PhysicsCommand& command);
    void collectBrokenJoints();
    void runOrQueueJointCommand(const JointCommand& command);
    // Types 0 to 5 on a built joint.
    void applyJointCommand(JointRecord& record, const JointCommand& command);
    void buildPendingJoints();
    void applyJointUpdates();
    void destroyPendingConstraints();
    void destroyConstraintNow(btTypedConstraint* constraint);
    void executeVehicleCommand(const PhysicsCommand& command);
    void executeCreateWheelShape(const PhysicsCommand& command);
    void executeSetWheelShapeProps(const PhysicsCommand& command);
    void executeSetWheelShapeForcePoint(const PhysicsCommand& command);
    void executeSetWheelShapeDirection(const PhysicsCommand& command);
    void executeSetWheelShapeSteeringCenter(const PhysicsCommand& command);
    void executeAddDifferential(const PhysicsCommand& command);
    void executeControlVehicle(const PhysicsCommand& command);
    void executeSetMotorProperties(const PhysicsCommand& command);
    void executeAddVehicleLink(const PhysicsCommand& command);
    // Runs the command now, or queues it while a step runs.
    void runOrQueue(const PhysicsCommand& command);
    // The vehicle of the node's body when that body is dynamic, else null.
    Bt2RaycastVehicle* findVehicle(const IPhysicsNode* node) const;
    void destroyVehicles();
    // A vehicle goes with any one of its bodies.
    void destroyVehicleOf(btRigidBody* body);
    // The map entry and the body's own record of its vehicle, together; null takes both away.
    void setVehicleOf(btRigidBody* body, Bt2RaycastVehicle* vehicle);
    void applyMotorProperties(IPhysicsNode* node, const MotorProperties& properties, uint32_t pointCount,
                              const float* speeds, const float* torques);

    void buildPendingCharacterControllers();
    void synchronizeCharacterControllers();
    void deleteRemovedCharacterControllers();
    void executeCharacterControllerMoves();

    void releaseConvexShape(btCollisionShape* shape);
    void releaseMeshShape(btCollisionShape* shape);

    std::unique_ptr<Simulation> m_simulation;
    std::unique_ptr<ShapeCaches> m_shapeCaches;
    std::atomic<uint32_t> m_collisionDataIds{1};
    uint32_t m_chunkBodyIds = 1;
    uint32_t m_nextWheelShapeId = 0;
    Bt2PhysicsStats* m_statsPage;
    std::atomic<bool> m_simulating{false};
    bool m_simulationEnabled = true;
    float m_timeScale = 1.0f;
    float m_fixedTimeStep;
    uint32_t m_maxSubSteps;
    float m_extraUpdateTime = 0.0f;
    // Set while updates are clamped, so a lasting time scale warns once.
    bool m_stepClampWarned = false;
    float m_lastSimulatedTime = 16.666666f;
    float m_lastRequestedTime = 16.666666f;
    uint32_t m_lastSubSteps = 0;
    uint16_t m_updateIndex = 0;
    uint32_t m_handOverCount = 0;

    std::unordered_set<const IPhysicsNode*> m_addedNodes;
    std::vector<PendingAdd> m_pendingAdds;
    std::vector<Bt2PhysicsRBObject*> m_pendingBodyUpdates;
    std::vector<ITriggerReport*> m_triggerReports;
    std::vector<IWakeUpReport*> m_wakeUpReports;
    std::vector<IContactReport*> m_contactReports;
    IJointBreakReport* m_jointBreakReport = nullptr;
    IPhysicsDebugRenderer* m_debugRenderer = nullptr;
    std::unique_ptr<Bt2DebugDraw> m_debugDraw;
    std::unique_ptr<DebugHullCache> m_debugHullCache;
    bool m_parallelRenderingAndPhysics = false;
    mutable Mutex m_mutex;
};
