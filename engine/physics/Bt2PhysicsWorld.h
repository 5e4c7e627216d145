#pragma once

// Bullet is included here: the physics folder's own sources only.
#include "base/thread/Mutex.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2VehicleSolverBase.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <btBulletDynamicsCommon.h>

class Bt2PhysicsContextManager::CollisionConfiguration : public btDefaultCollisionConfiguration
{
public:
    explicit CollisionConfiguration(const btDefaultCollisionConstructionInfo& info)
        : btDefaultCollisionConfiguration(info)
    {
    }
    // The construction info of every world and query dispatcher.
    static btDefaultCollisionConstructionInfo makeConstructionInfo();
};

// Runs the engine's pair walk over the pair cache.
class Bt2PhysicsContextManager::Bt2CollisionDispatcher : public btCollisionDispatcher
{
public:
    explicit Bt2CollisionDispatcher(btCollisionConfiguration* configuration);
    void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;
};

// One overlapping pair of the walk: pairs of two resting objects leave the cache, unless
// one of them has no contact response (a trigger), which keeps the pair unprocessed.
class Bt2PhysicsContextManager::Bt2CollisionPairCallback : public btOverlapCallback
{
public:
    Bt2CollisionPairCallback(const btDispatcherInfo& info, Bt2CollisionDispatcher* dispatcher)
        : m_info(info), m_dispatcher(dispatcher)
    {
    }
    bool processOverlap(btBroadphasePair& pair) override;

private:
    const btDispatcherInfo& m_info;
    Bt2CollisionDispatcher* m_dispatcher;
};

class Bt2PhysicsContextManager::Bt2PairCache : public btHashedOverlappingPairCache
{
};

// The broadphase with the recursive lock that queries share with the stepping thread.
class Bt2PhysicsContextManager::Bt2Broadphase : public btDbvtBroadphase
{
public:
    explicit Bt2Broadphase(btOverlappingPairCache* pairCache) : btDbvtBroadphase(pairCache) {}
    Mutex& getMutex() { return m_mutex; }

private:
    Mutex m_mutex;
};

using Bt2VehicleSolverList = btAlignedObjectArray<Bt2VehicleSolverBase*>;

// The dynamics world with the vehicles' hooks into collision detection, islands and solving.
class Bt2World : public btDiscreteDynamicsWorld
{
public:
    Bt2World(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
             btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
    {
    }

    void removeCollisionObject(btCollisionObject* object) override;
    void removeRigidBody(btRigidBody* body) override;
    void performDiscreteCollisionDetection() override;
    void solveConstraints(btContactSolverInfo& solverInfo) override;
    void updateVehicles(btScalar timeStep) override { updateActions(timeStep); }

    Bt2VehicleSolverList& getVehicleSolvers() { return m_vehicleSolvers; }
    void addVehicleSolver(Bt2VehicleSolverBase* solver) { m_vehicleSolvers.push_back(solver); }
    void removeVehicleSolver(Bt2VehicleSolverBase* solver) { m_vehicleSolvers.remove(solver); }
    // The remainder the fixed steps left over, carried to the next call.
    btScalar getLocalTime() const { return m_localTime; }

    // Unites islands as Bullet does, except that two resting bodies stay apart.
    void calculateSimulationIslands() override;

private:
    Bt2VehicleSolverList m_vehicleSolvers;
};

// Hands each vehicle the phases of the island solve that contains its bodies.
class Bt2Solver : public btSequentialImpulseConstraintSolver
{
public:
    void setWorld(Bt2World* world, Bt2VehicleSolverList* vehicles)
    {
        m_world = world;
        m_vehicles = vehicles;
    }
    // The window into the sorted vehicle list of the current island solve.
    int getWindowFirst() const { return m_windowFirst; }
    int getWindowCount() const { return m_windowCount; }

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                               btPersistentManifold** manifolds, int numManifolds,
                                               btTypedConstraint** constraints, int numConstraints,
                                               const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;
    void solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject** bodies, int numBodies,
                                                       btPersistentManifold** manifolds, int numManifolds,
                                                       btTypedConstraint** constraints, int numConstraints,
                                                       const btContactSolverInfo& info,
                                                       btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                           const btContactSolverInfo& info) override;

private:
    Bt2VehicleSolverBase* windowSolver(int i) const { return (*m_vehicles)[m_windowFirst + i]; }

    Bt2World* m_world = nullptr;
    Bt2VehicleSolverList* m_vehicles = nullptr;
    int m_windowFirst = 0;
    int m_windowCount = 0;
};

namespace Bt2PhysicsNearCallback
{
// The near phase of one pair, timed while pair timing is on.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
}
