#pragma once

// Bullet is included here: the physics folder's own sources only.
#include "base/math/Vector3.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IWorldTransformListener.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <cstdint>
#include <memory>
#include <vector>

class IPhysicsNode;
class btPersistentManifold;

// Moves a capsule through the world by sweeping it, as a walking figure moves: up by the
// step height, sideways sliding along what it meets (and shoving dynamic bodies), then down
// again; penetrations are resolved first. The slope limit is kept but not applied.
class KinematicCharacterMover
{
public:
    KinematicCharacterMover(btPairCachingGhostObject* ghost, btConvexShape* shape, float stepHeight);

    void move(btCollisionWorld* world, const btVector3& displacement, uint32_t mask);

    float maxSlopeRadians;
    float maxSlopeCosine;
    float stepHeight;
    float addedMargin = 0.02f;
    float verticalOffset = 0.0f;
    btVector3 walkDirection{0, 0, 0};
    btVector3 normalizedDirection{0, 0, 0};
    float walkLength = 0.0f;
    uint32_t collisionMask = 0;
    btVector3 currentPosition{0, 0, 0};
    btVector3 targetPosition{0, 0, 0};
    float currentStepOffset = 0.0f;
    bool touchingContact = false;
    btVector3 touchingNormal{0, 0, 0};
    bool onGround = false;
    bool wasOnGround = false;
    btVector3 up{0, 1, 0};
    float pushFactor = 0.001f;

private:
    struct SweepResult;

    bool recoverFromPenetration(btCollisionWorld* world);
    void stepUp(btCollisionWorld* world);
    void stepSideways(btCollisionWorld* world, const btVector3& walk);
    void stepDown(btCollisionWorld* world);
    void sweep(btCollisionWorld* world, const btVector3& from, const btVector3& to, SweepResult& result) const;
    void redirectAlong(const btVector3& normal);
    void push(const SweepResult& hit) const;
    void placeGhost(const btVector3& position);

    btPairCachingGhostObject* m_ghost;
    btConvexShape* m_shape;
    btAlignedObjectArray<btPersistentManifold*> m_manifolds;
};

// A character controller of the scene-graph context: a ghost capsule in the world that
// follows its node, and the moves queued for it. Moves run after each step on the main
// thread; the node gets the result at the next hand-over.
class Bt2PhysicsCharacterController : public WorldTransformationDirtyListener
{
public:
    static constexpr uint32_t OnGround = 4;

    struct Move
    {
        Vector3 displacement;
        uint32_t collisionMask;
    };

    Bt2PhysicsCharacterController(Bt2ScenegraphPhysicsContext* context, IPhysicsNode* node, uint32_t collisionMask,
                                  float radius, float height, float stepHeight, float slopeDegrees, float unused,
                                  float pushFactor);
    ~Bt2PhysicsCharacterController() override;
    Bt2PhysicsCharacterController(const Bt2PhysicsCharacterController&) = delete;
    Bt2PhysicsCharacterController& operator=(const Bt2PhysicsCharacterController&) = delete;

    // Stops following the node; the controller goes at the next hand-over.
    void detach();
    // The hand-over: the node follows the ghost (or the ghost a node moved by hand), and the
    // queued moves become the active ones.
    void synchronize();
    // After a step.
    void executeMoves();
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

    void queueMove(const Vector3& displacement, uint32_t mask) { m_queuedMoves.push_back({displacement, mask}); }
    void setPosition(const Vector3& position);
    uint32_t getCollisionFlags() const { return m_collisionFlags; }
    IPhysicsNode* getNode() const { return m_node; }
    btPairCachingGhostObject* getGhost() const { return m_ghost.get(); }
    KinematicCharacterMover& getMover() { return *m_mover; }

private:
    void warp(const btVector3& position);

    Bt2ScenegraphPhysicsContext* m_context;
    IPhysicsNode* m_node;
    std::unique_ptr<btCapsuleShape> m_shape;
    std::unique_ptr<btPairCachingGhostObject> m_ghost;
    std::unique_ptr<Bt2ScenegraphPhysicsContext::TransformUserData> m_userData;
    std::unique_ptr<KinematicCharacterMover> m_mover;
    std::vector<Move> m_queuedMoves;
    std::vector<Move> m_activeMoves;
    uint32_t m_collisionFlags = 0;
    bool m_teleportPending = false;
    bool m_syncing = false;
    bool m_positionPending = false;
    Vector3 m_pendingPosition;
};
