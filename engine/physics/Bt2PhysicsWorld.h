#pragma once

// Bullet is included here: the physics folder's own sources only.
#include "base/thread/Mutex.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2VehicleSolverBase.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <btBulletDynamicsCommon.h>

#include <memory>

// Bullet's configuration with the engine's algorithm rows: wheels (19) against convex shapes,
// convex shapes against the terrain heightfield (29), and the compound (31) algorithms that
// filter each child by its own mask.
class Bt2PhysicsContextManager::CollisionConfiguration : public btDefaultCollisionConfiguration
{
public:
    static constexpr int WheelShapeType = CUSTOM_CONVEX_SHAPE_TYPE;
    static constexpr int HeightfieldShapeType = CUSTOM_CONCAVE_SHAPE_TYPE;

    explicit CollisionConfiguration(const btDefaultCollisionConstructionInfo& info);
    ~CollisionConfiguration() override;
    // The construction info of every world and query dispatcher.
    static btDefaultCollisionConstructionInfo makeConstructionInfo();

    btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1) override;

    // The wheel-convex and convex-heightfield algorithms; until one is set its rows fall back
    // to the library's choice. Not owned.
    void setWheelConvexCreateFuncs(btCollisionAlgorithmCreateFunc* createFunc,
                                   btCollisionAlgorithmCreateFunc* swappedCreateFunc);
    void setConvexHeightfieldCreateFuncs(btCollisionAlgorithmCreateFunc* createFunc,
                                         btCollisionAlgorithmCreateFunc* swappedCreateFunc);
    btConvexPenetrationDepthSolver* getPenetrationDepthSolver() const { return m_pdSolver; }

private:
    // The wheel-convex pair, made with this configuration's penetration solver.
    std::unique_ptr<btCollisionAlgorithmCreateFunc> m_ownWheelConvexCreateFuncs[2];
    btCollisionAlgorithmCreateFunc* m_wheelConvexCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* m_wheelConvexSwappedCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* m_convexHeightfieldCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* m_convexHeightfieldSwappedCreateFunc = nullptr;
    btCollisionAlgorithmCreateFunc* m_compoundCreateFunc;
    btCollisionAlgorithmCreateFunc* m_compoundSwappedCreateFunc;
    btCollisionAlgorithmCreateFunc* m_compoundCompoundCreateFunc;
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

// Decides whether an overlap of two bounding boxes becomes a pair: the masks must share a
// bit, triggers never pair with static bodies, resting bodies and static-kinematic couples
// do not pair. The library adds the pairs this test lets through.
class Bt2PhysicsContextManager::Bt2PairCache : public btHashedOverlappingPairCache
{
public:
    Bt2PairCache() { setOverlapFilterCallback(&s_filter); }

    // The broadphase reports every overlap of a moved box, old pairs included; an old pair is
    // returned as the library would, without testing it again.
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override
    {
        if (btBroadphasePair* existing = findPair(proxy0, proxy1))
            return existing;
        return btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    }

    static bool needsPair(const btBroadphaseProxy* proxy0, const btBroadphaseProxy* proxy1);
    // The 32-bit mask stored in the proxy's two filter words.
    static uint32_t getProxyMask(const btBroadphaseProxy* proxy)
    {
        return static_cast<uint32_t>(static_cast<uint16_t>(proxy->m_collisionFilterGroup)) |
               static_cast<uint32_t>(static_cast<uint16_t>(proxy->m_collisionFilterMask)) << 16;
    }
    static void setProxyMask(btBroadphaseProxy* proxy, uint32_t mask)
    {
        proxy->m_collisionFilterGroup = static_cast<int>(mask & 0xFFFFu);
        proxy->m_collisionFilterMask = static_cast<int>(mask >> 16);
    }
    // Ghost objects keep pair caches of their own; they get the same test.
    static void useEngineFilter(btOverlappingPairCache* pairCache) { pairCache->setOverlapFilterCallback(&s_filter); }

private:
    struct Filter : btOverlapFilterCallback
    {
        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
        {
            return needsPair(proxy0, proxy1);
        }
    };
    static Filter s_filter;
};

// The broadphase with the recursive lock that queries share with the stepping thread: every
// public operation runs under it, and an operation may call another.
class Bt2PhysicsContextManager::Bt2Broadphase : public btDbvtBroadphase
{
public:
    explicit Bt2Broadphase(btOverlappingPairCache* pairCache) : btDbvtBroadphase(pairCache) {}
    Mutex& getMutex() { return m_mutex; }

    virtual void lock() { m_mutex.lock(); }
    virtual void unlock() { m_mutex.unlock(); }

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void resetPool(btDispatcher* dispatcher) override;

private:
    // Locked from const operations too.
    mutable Mutex m_mutex;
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
    // Dynamic and kinematic bodies, as Bullet listed them when they were added.
    const btAlignedObjectArray<btRigidBody*>& getNonStaticRigidBodies() const { return m_nonStaticRigidBodies; }

    // Unites islands as Bullet does, except that two resting bodies stay apart.
    void calculateSimulationIslands() override;

protected:
    // The pose writers run under the broadphase's lock, which every query holds for its
    // whole run: a query during a step never sees a pose half written.
    void integrateTransforms(btScalar timeStep) override;
    void saveKinematicState(btScalar timeStep) override;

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
// The near callback of both dispatchers: two resting objects are skipped, the rest goes
// through processNearPair.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
// The narrow phase of one pair: ignore lists, the pair's algorithm, EPA off for triggers,
// and the pair's time while pair timing is on for this step.
void processNearPair(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
}

// The compound-child filters the engine's compound algorithms ask before each child (or
// child pair); set by the scene-graph context, null lets every child collide.
using Bt2CompoundChildFilter = bool (*)(const btCollisionObjectWrapper* other, const btCollisionObjectWrapper* compound,
                                        int childIndex);
using Bt2CompoundChildPairFilter = bool (*)(const btCollisionObjectWrapper* compound0, int childIndex0,
                                            const btCollisionObjectWrapper* compound1, int childIndex1);
extern Bt2CompoundChildFilter gBt2CompoundChildFilter;
extern Bt2CompoundChildPairFilter gBt2CompoundChildPairFilter;
