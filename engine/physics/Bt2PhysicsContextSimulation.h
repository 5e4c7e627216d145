#pragma once

// The Bullet side of the scene-graph physics context; Bullet is included here, so only the
// physics folder's own sources (and tests) include this.
#include "base/math/Matrix44.h"
#include "base/thread/Event.h"
#include "base/thread/Thread.h"
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsCharacterController.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsJoints.h"
#include "engine/physics/Bt2PhysicsTriggers.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/HeightmapDataOwner.h"

#include <atomic>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

class IJointBreakReport;
class IPhysicsNode;
class IPhysicsTerrain;

// The user data of a Bullet body: the node it moves and, with EntryPerChild, one entry per
// compound child in child order.
struct Bt2ScenegraphPhysicsContext::TransformUserData
{
    static constexpr uint32_t HasNode = 0x1;
    static constexpr uint32_t HasEntries = 0x2;
    // Queries and triggers report subIndex as the sub-shape index.
    static constexpr uint32_t HasSubIndex = 0x8;
    // The record is the TransformUserData part of a TerrainUserData.
    static constexpr uint32_t Terrain = 0x10;
    static constexpr uint32_t Trigger = 0x20;
    static constexpr uint32_t TriggerOption = 0x40;
    static constexpr uint32_t EntryPerChild = 0x80;
    // The body was taken out of the simulation; its poses are no longer written back.
    static constexpr uint32_t Removed = 0x100;

    struct ChildEntry
    {
        IPhysicsNode* node = nullptr;
        uint32_t collisionMask = 0;
        float frictionVelocity = 0.0f;
    };

    // Atomic: a removal during a step marks the body while the step's callbacks read it.
    std::atomic<uint32_t> flags{0};
    IPhysicsNode* node = nullptr;
    std::vector<ChildEntry> entries;
    uint32_t subIndex = 0;
    // The vehicle of the body, as vehicleByBody holds it: the per-call wheel functions read it
    // here instead of walking the map. Main thread only, as the map.
    Bt2RaycastVehicle* vehicle = nullptr;
};

// The user data of a terrain body. When the terrain lets go of its samples it hands them
// over here, and destroying the body frees them.
struct Bt2ScenegraphPhysicsContext::TerrainUserData : HeightmapDataOwner, Bt2ScenegraphPhysicsContext::TransformUserData
{
    void releaseData() override { released = true; }

    bool released = false;
    uint16_t* heights = nullptr;
    // Told to forget this record when the body goes first.
    IPhysicsTerrain* terrain = nullptr;
};

// The anisotropic friction mode that marks a body's friction velocity (its speed in the
// anisotropic friction's x); the library does not read it as a friction mode.
constexpr int Bt2FrictionVelocityMode = 4;

struct Bt2ScenegraphPhysicsContext::CollisionHooks
{
    // The three process-wide hooks, set by every context's constructor.
    static void install();

    // The mask of a child of the wrapped object: its entry's with per-child entries, else
    // the proxy mask.
    static uint32_t getChildMask(const btCollisionObject* object, int childIndex);
    static bool filterCompoundChild(const btCollisionObjectWrapper* other, const btCollisionObjectWrapper* compound,
                                    int childIndex);
    static bool filterCompoundChildPair(const btCollisionObjectWrapper* compound0, int childIndex0,
                                        const btCollisionObjectWrapper* compound1, int childIndex1);
    static bool filterHeightLayer(const btCollisionObjectWrapper* convex, uint32_t layerMask);
    // Always true.
    static bool onContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                               const btCollisionObjectWrapper* wrap1, int partId1, int index1);
};

// The motion state of a moving body. Bullet calls setWorldTransform on the stepping thread
// after the sub-steps; the body is recorded for the write-back once per step. What the
// write-back needs of the body is copied there too, next to the pose on the same two cache
// lines, so that the main thread reads nothing of Bullet's after the step.
class alignas(64) Bt2ScenegraphPhysicsContext::DynamicMotionState : public btMotionState
{
public:
    // The stored hand-over count starts one below the context's, so that the first
    // write-back of a new body never counts as a consecutive move.
    DynamicMotionState(Bt2ScenegraphPhysicsContext* context, const btTransform& graphicsTransform,
                       const btTransform& centerOfMassOffset);

    void getWorldTransform(btTransform& transform) const override;
    void setWorldTransform(const btTransform& transform) override;
    // Copies the body's velocities again, after a change between the step and the write-back.
    void copyStepVelocities();

    btRigidBody* body = nullptr;
    Bt2ScenegraphPhysicsContext* context;
    // Bit 0: recorded in this step; bits 1 to 31: the hand-over that last wrote it back.
    uint32_t reportWord;
    btTransform graphicsTransform;
    // Written on the stepping thread with the pose: the body's velocities and user pointer.
    float stepLinearVelocity[3] = {0.0f, 0.0f, 0.0f};
    float stepAngularVelocity[3] = {0.0f, 0.0f, 0.0f};
    void* stepUserPointer = nullptr;
    // The body frame in the node's frame.
    btTransform centerOfMassOffset;
    // The velocities of the last write-back.
    float linearVelocity[3] = {0.0f, 0.0f, 0.0f};
    float angularVelocity[3] = {0.0f, 0.0f, 0.0f};
};

struct Bt2ScenegraphPhysicsContext::PhysicsCommand
{
    IPhysicsNode* node = nullptr;
    uint32_t type = 0;
    union Payload
    {
        // First, so that a default record's payload is zero throughout.
        uint8_t raw[64];
        struct
        {
            float force[3];
            float position[3];
            bool localPosition;
            bool impulse;
        } addForce;
        struct
        {
            float torque[3];
            bool impulse;
        } addTorque;
        struct
        {
            float velocity[3];
            bool linear;
        } setVelocity;
        struct
        {
            // Freed by a remove command once the shape dropped the layer; not owned otherwise.
            uint8_t* data;
            uint32_t width;
            uint32_t height;
            float maxHeight;
            uint32_t mask;
            bool remove;
        } setHeightfieldLayer;
        struct
        {
            IPhysicsNode* other;
            bool collide;
        } setPairCollision;
        struct
        {
            float position[3];
            float radius;
            float suspensionLength;
            float springStiffness;
            float compressionDampingLow;
            float compressionDampingHigh;
            float compressionKneeVelocity;
            float reboundDampingLow;
            float reboundDampingHigh;
            float reboundKneeVelocity;
            float mass;
            uint32_t collisionMask;
            uint32_t wheelId;
        } createWheelShape;
        struct
        {
            uint32_t wheelId;
            float driveTorque;
            float brakeTorque;
            float steeringAngle;
            float axleFriction;
        } setWheelShapeProps;
        struct
        {
            uint32_t wheelId;
            float longitudinalStiffness;
            float lateralStiffness;
            float referenceLoad;
            float frictionCoefficient;
        } setWheelShapeTireFunction;
        // Force point and steering centre.
        struct
        {
            uint32_t wheelId;
            float point[3];
        } setWheelShapePoint;
        struct
        {
            uint32_t wheelId;
            float direction[3];
            float axle[3];
        } setWheelShapeDirection;
        struct
        {
            uint32_t wheelId;
            float halfWidth;
            float axleOffset;
        } setWheelShapeWidth;
        struct
        {
            uint32_t wheelId;
            float force;
        } setWheelShapeAutoHoldBrakeForce;
        struct
        {
            uint32_t firstIndex;
            uint32_t firstIsWheel;
            uint32_t secondIndex;
            uint32_t secondIsWheel;
            float splitRatio;
            float lockTolerance;
        } addDifferential;
        struct
        {
            uint32_t index;
            float splitRatio;
            float lockTolerance;
        } updateDifferential;
        struct
        {
            float values[10];
        } controlVehicle;
        struct
        {
            float idleSpeed;
            float maxSpeed;
            float inertia;
            float frictionFullThrottle;
            float frictionInGear;
            float frictionNeutral;
            uint32_t pointCount;
            // Owned by the command.
            float* speeds;
            float* torques;
        } setMotorProperties;
        struct
        {
            IPhysicsNode* other;
        } addVehicleLink;
    } payload = {};
};

struct Bt2ScenegraphPhysicsContext::JointCommand
{
    uint32_t jointId = 0;
    uint32_t type = 0;
    union Payload
    {
        // First, so that a default record's payload is zero throughout.
        uint8_t raw[64];
        struct
        {
            bool translation;
            uint32_t axis;
            float min;
            float max;
            bool enable;
        } setLimit;
        struct
        {
            bool translation;
            uint32_t axis;
            float spring;
            float damping;
        } setLimitSpring;
        struct
        {
            bool translation;
            uint32_t axis;
            float limit;
        } setLimitForceLimit;
        // In the actor's node space.
        struct
        {
            uint32_t actor;
            float position[3];
            float normal[3];
            float axis[3];
        } setFrame;
        struct
        {
            uint32_t actor;
            float position[3];
        } setPosition;
        struct
        {
            bool translation;
            bool position;
            float value[3];
            float extra;
        } setDrive;
        struct
        {
            float force;
        } setBreakForce;
    } payload = {};
};

struct Bt2ScenegraphPhysicsContext::JointRecord
{
    uint32_t kind = 0;
    uint32_t id = 0;
    btTypedConstraint* constraint = nullptr;
    IJointBreakReport* listener = nullptr;
};

// A command array that grows by CommandGrowth records and is freed after a frame that
// applied more than KeptCommandCapacity of them.
template <typename Record> struct Bt2CommandArray
{
    std::unique_ptr<Record[]> records;
    uint32_t count = 0;
    uint32_t capacity = 0;

    void push(const Record& record)
    {
        if (count == capacity) {
            const uint32_t grown = count + Bt2ScenegraphPhysicsContext::CommandGrowth;
            std::unique_ptr<Record[]> larger(new Record[grown]);
            for (uint32_t i = 0; i < count; ++i)
                larger[i] = records[i];
            records = std::move(larger);
            capacity = grown;
        }
        records[count++] = record;
    }
    // After the records were applied.
    void reset(uint32_t applied)
    {
        count = 0;
        if (applied > Bt2ScenegraphPhysicsContext::KeptCommandCapacity) {
            records.reset();
            capacity = 0;
        }
    }
};

struct Bt2ScenegraphPhysicsContext::Simulation
{
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    // The exact overlap queries' own dispatcher, not attached to the world.
    std::unique_ptr<Bt2PhysicsContextManager::CollisionConfiguration> queryConfiguration;
    std::unique_ptr<Bt2PhysicsContextManager::Bt2CollisionDispatcher> queryDispatcher;
    Bt2PhysicsOverlapCallback overlapCallback;

    // Written by the stepping thread, read after the done event.
    std::vector<DynamicMotionState*> movedMotionStates;
    float simulatedTime = 16.666666f;
    float requestedTime = 16.666666f;
    uint32_t subSteps = 0;

    Bt2CommandArray<PhysicsCommand> commandQueue;
    Bt2CommandArray<JointCommand> jointCommandQueue;
    std::map<uint32_t, JointRecord> jointsById;
    std::vector<btTypedConstraint*> breakableJoints;
    std::vector<uint32_t> pendingJointRemovals;
    // Joints: the id counter (the first id is 1), the script joints of each body, the scene
    // joints of each body (neither for the fixed body), creations, frame updates and scene
    // constraints waiting for the end of a step, and the bodies that joints may name by id.
    uint32_t jointIds = 0;
    std::map<const btRigidBody*, std::vector<uint32_t>> bodyJointIds;
    std::map<const btRigidBody*, std::vector<Bt2PhysicsJointObject*>> bodyJoints;
    std::vector<JointDescription> pendingJointCreations;
    std::vector<Bt2PhysicsJointObject*> pendingJointUpdates;
    std::vector<btTypedConstraint*> pendingConstraintDeletions;
    std::map<int32_t, btRigidBody*> idBodies;
    // Bodies removed while a step ran, destroyed after it; the flag releases the shape.
    struct DeferredBodyRemoval
    {
        btRigidBody* body;
        bool releaseShape;
    };
    std::vector<DeferredBodyRemoval> deferredBodyRemovals;

    // Every vehicle the context made, and the vehicle of each of their bodies.
    std::vector<Bt2RaycastVehicle*> vehicles;
    std::map<const btRigidBody*, Bt2RaycastVehicle*> vehicleByBody;

    // The Bullet body of each node that has one.
    std::unordered_map<const IPhysicsNode*, btRigidBody*> bodies;
    // Terrain bodies, owned with their shapes and user data.
    struct TerrainBody
    {
        std::unique_ptr<btRigidBody> body;
        std::unique_ptr<Bt2HeightfieldTerrainShape> shape;
        std::unique_ptr<TerrainUserData> userData;
    };
    std::vector<TerrainBody> terrainBodies;
    // Removed while a step ran: marked removed, destroyed at the next hand-over.
    std::vector<IPhysicsNode*> pendingTerrainRemovals;

    // Character controllers: created and deleted at the hand-over, ids from 0.
    struct PendingCharacterController
    {
        uint32_t id;
        IPhysicsNode* node;
        float radius;
        float height;
        float stepHeight;
        float slopeDegrees;
        float unused;
        uint32_t collisionMask;
        float pushFactor;
    };
    uint32_t nextCharacterControllerId = 0;
    std::map<uint32_t, std::unique_ptr<Bt2PhysicsCharacterController>> characterControllers;
    std::vector<PendingCharacterController> pendingCharacterControllers;
    std::vector<uint32_t> pendingCharacterControllerRemovals;

    // Handed to the thread with the start event.
    float threadStepTime = 0.0f;
    uint32_t threadSubStepLimit = 0;
    // A started step nobody has begun: the thread or a fetch that comes first takes it.
    std::atomic<bool> stepPending{false};
    // Set once the thread waits for its steps (it has named itself and set its priority).
    std::atomic<bool> threadLooping{false};
    Event startEvent{false, false};
    Event doneEvent{false, false};
    Thread thread;

    // One step of t seconds and at most maxSubSteps fixed sub-steps, on the stepping thread.
    void step(float t, uint32_t maxSubSteps, float fixedTimeStep);
    // Takes the constraint off breakableJoints, the last one moved into its place.
    void removeBreakable(btTypedConstraint* constraint);
};

// A node matrix (row vectors) as a Bullet transform: basis columns are the matrix rows.
inline btTransform bt2ToTransform(const Matrix44& m)
{
    const btMatrix3x3 basis(m.m[0], m.m[4], m.m[8], m.m[1], m.m[5], m.m[9], m.m[2], m.m[6], m.m[10]);
    return btTransform(basis, btVector3(m.m[12], m.m[13], m.m[14]));
}

// What activate() does, skipped for a body it would leave as it is: awake, its sleep timer at
// zero. Scripts push and drive bodies many times a frame; only the first call changes them.
inline void bt2Wake(btRigidBody& body)
{
    if (body.getActivationState() != ACTIVE_TAG || body.getDeactivationTime() != btScalar(0))
        body.activate();
}

// What the compound mass computation hands back.
struct Bt2PhysicsRBObject::MassProperties
{
    // The inverse of the principal frame, in the node's frame.
    btTransform offset = btTransform::getIdentity();
    float mass = 0.0f;
    btVector3 inertia{0.0f, 0.0f, 0.0f};
};
