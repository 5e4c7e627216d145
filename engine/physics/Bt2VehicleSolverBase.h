#pragma once

// Bullet is included here: the physics folder's own sources only.
#include <btBulletDynamicsCommon.h>

class Bt2World;
class btUnionFind;
struct btSolverBody;

// What a raycast vehicle does in the world's collision detection, island building and
// constraint solving. Vehicles add themselves to their world's list and take themselves
// off again; the world does not own them.
class Bt2VehicleSolverBase
{
public:
    virtual ~Bt2VehicleSolverBase() = default;

    // Forgets wheel contacts that point at the object.
    virtual void removeCollisionObject(btCollisionObject* object) = 0;
    virtual void updateWheelContacts(Bt2World* world) = 0;
    virtual void mergeIslands(btUnionFind& unionFind) = 0;
    virtual int getIslandTag() const = 0;
    // The phases of the island solve that holds the vehicle's bodies.
    virtual void prepareSolve(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies,
                              const btContactSolverInfo& info) = 0;
    virtual void solveWheelForces(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies, btScalar timeStep) = 0;
    virtual void solvePositionIteration(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies,
                                        btScalar timeStep) = 0;
    virtual void finishSolve(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies, btScalar timeStep) = 0;
};
