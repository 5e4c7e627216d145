/*
 * Adapts Bullet's world to the engine: it chooses collision algorithms by shape type, filters and
 * processes pairs, and runs the vehicle solvers inside Bullet's constraint solver. In a step,
 * Bt2World updates the wheel contacts, lets Bullet find and process the pairs, builds the islands
 * and sorts the vehicle solvers by island tag. Bt2Solver then picks the vehicles of each solver
 * group by that tag order, so the sort has to come first. The broadphase's mutex guards its trees
 * and is also held while body poses are written.
 */
#include "engine/physics/Bt2PhysicsWorld.h"

#include "base/os/TimeUtil.h"
#include "engine/physics/Bt2CompoundCollisionAlgorithm.h"
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2WheelConvexCollisionAlgorithm.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <LinearMath/btQuickprof.h>

#include <mutex>

namespace
{
// Sleeping or with simulation disabled. A body that merely wants to sleep, or that may never
// sleep, counts as awake.
bool isResting(const btCollisionObject* object)
{
    const int state = object->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

// Bullet's rule for uniting two islands, and the engine's: two resting bodies stay apart.
void uniteUnlessResting(btUnionFind& unionFind, const btCollisionObject* a, const btCollisionObject* b)
{
    // Static and kinematic bodies are left out because Bullet gives them the island tag -1, which
    // is no index into the union-find. Uniting through them would also join everything that stands
    // on the same ground.
    if (a == nullptr || b == nullptr || a->isStaticOrKinematicObject() || b->isStaticOrKinematicObject())
        return;
    if (isResting(a) && isResting(b))
        return;
    // The tags are still the element numbers handed out by updateActivationState here, not the
    // final islands.
    unionFind.unite(a->getIslandTag(), b->getIslandTag());
}

// Quicksort by island tag with the middle element as pivot.
void sortByIslandTag(Bt2VehicleSolverList& list, int low, int high)
{
    while (low < high) {
        // The pivot's tag is copied, as the swaps may move its element. Tags 7, 3, 5, 1 give the
        // pivot 3: 7 and 1 change places, i ends at 2 and j at 0, so 3 is in place and only 5, 7
        // remain to be sorted.
        const int pivot = list[low + (high - low) / 2]->getIslandTag();
        int i = low;
        int j = high;
        while (i <= j) {
            while (list[i]->getIslandTag() < pivot)
                ++i;
            while (list[j]->getIslandTag() > pivot)
                --j;
            // Elements equal to the pivot are swapped too. This moves both indices on, so the loop
            // also ends when many vehicles share one island.
            if (i <= j) {
                list.swap(i, j);
                ++i;
                --j;
            }
        }
        // The smaller side recursively, the larger one in the loop: the depth stays logarithmic.
        if (j - low < high - i) {
            sortByIslandTag(list, low, j);
            low = i;
        } else {
            sortByIslandTag(list, i, high);
            high = j;
        }
    }
}
} // namespace

Bt2CompoundChildFilter gBt2CompoundChildFilter = nullptr;
Bt2CompoundChildPairFilter gBt2CompoundChildPairFilter = nullptr;

Bt2PhysicsContextManager::Bt2PairCache::Filter Bt2PhysicsContextManager::Bt2PairCache::s_filter;

namespace
{
// Shared by all configurations, which hold plain pointers to them; static storage keeps them alive
// for as long as any configuration needs them.
Bt2CompoundCollisionAlgorithm::CreateFunc s_compoundCreateFunc;
Bt2CompoundCollisionAlgorithm::SwappedCreateFunc s_compoundSwappedCreateFunc;
Bt2CompoundCompoundCollisionAlgorithm::CreateFunc s_compoundCompoundCreateFunc;
Bt2ConvexHeightfieldCollisionAlgorithm::CreateFunc s_convexHeightfieldCreateFunc;
Bt2ConvexHeightfieldCollisionAlgorithm::SwappedCreateFunc s_convexHeightfieldSwappedCreateFunc;
} // namespace

Bt2PhysicsContextManager::CollisionConfiguration::CollisionConfiguration(const btDefaultCollisionConstructionInfo& info)
    : btDefaultCollisionConfiguration(info), m_convexHeightfieldCreateFunc(&s_convexHeightfieldCreateFunc),
      m_convexHeightfieldSwappedCreateFunc(&s_convexHeightfieldSwappedCreateFunc),
      m_compoundCreateFunc(&s_compoundCreateFunc),
      m_compoundSwappedCreateFunc(&s_compoundSwappedCreateFunc),
      m_compoundCompoundCreateFunc(&s_compoundCompoundCreateFunc)
{
    // The wheel functions take m_pdSolver, which the base constructor has created by now, so each
    // configuration owns a pair of its own.
    m_ownWheelConvexCreateFuncs[0] = std::make_unique<Bt2WheelConvexCollisionAlgorithm::CreateFunc>(m_pdSolver);
    m_ownWheelConvexCreateFuncs[1] = std::make_unique<Bt2WheelConvexCollisionAlgorithm::SwappedCreateFunc>(m_pdSolver);
    setWheelConvexCreateFuncs(m_ownWheelConvexCreateFuncs[0].get(), m_ownWheelConvexCreateFuncs[1].get());
}

Bt2PhysicsContextManager::CollisionConfiguration::~CollisionConfiguration() = default;

// The pointers are borrowed: the functions must live as long as they are set here. A null pointer
// makes getCollisionAlgorithmCreateFunc fall back to Bullet's choice for that order of shapes.
void Bt2PhysicsContextManager::CollisionConfiguration::setWheelConvexCreateFuncs(
    btCollisionAlgorithmCreateFunc* createFunc, btCollisionAlgorithmCreateFunc* swappedCreateFunc)
{
    m_wheelConvexCreateFunc = createFunc;
    m_wheelConvexSwappedCreateFunc = swappedCreateFunc;
}

void Bt2PhysicsContextManager::CollisionConfiguration::setConvexHeightfieldCreateFuncs(
    btCollisionAlgorithmCreateFunc* createFunc, btCollisionAlgorithmCreateFunc* swappedCreateFunc)
{
    m_convexHeightfieldCreateFunc = createFunc;
    m_convexHeightfieldSwappedCreateFunc = swappedCreateFunc;
}

// The tests go from special to general. Two wheels use Bullet's convex function, a wheel against
// another convex shape the wheel function. A compound does not count as convex by its type number,
// so a compound against a wheel or a height field passes the upper tests and reaches the compound
// functions. A swapped function serves the same two kinds of shape in the other order.
btCollisionAlgorithmCreateFunc*
Bt2PhysicsContextManager::CollisionConfiguration::getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1)
{
    const bool convex0 = proxyType0 < CONCAVE_SHAPES_START_HERE;
    const bool convex1 = proxyType1 < CONCAVE_SHAPES_START_HERE;
    btCollisionAlgorithmCreateFunc* func = nullptr;
    if (proxyType0 == WheelShapeType && proxyType1 == WheelShapeType)
        func = m_convexConvexCreateFunc;
    else if (proxyType0 == WheelShapeType && convex1)
        func = m_wheelConvexCreateFunc;
    else if (convex0 && proxyType1 == WheelShapeType)
        func = m_wheelConvexSwappedCreateFunc;
    else if (convex0 && proxyType1 == HeightfieldShapeType)
        func = m_convexHeightfieldCreateFunc;
    else if (proxyType0 == HeightfieldShapeType && convex1)
        func = m_convexHeightfieldSwappedCreateFunc;
    else if (proxyType0 == COMPOUND_SHAPE_PROXYTYPE && proxyType1 == COMPOUND_SHAPE_PROXYTYPE)
        func = m_compoundCompoundCreateFunc;
    else if (proxyType0 == COMPOUND_SHAPE_PROXYTYPE)
        func = m_compoundCreateFunc;
    else if (proxyType1 == COMPOUND_SHAPE_PROXYTYPE)
        func = m_compoundSwappedCreateFunc;
    // The function is null for type pairs not named above, such as box against box, and for those
    // whose function was set to null.
    return func != nullptr ? func : btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(proxyType0, proxyType1);
}

// Decides whether two proxies may form a pair at all. The order of the tests matters: pairs with a
// trigger return before the resting test, so a trigger also gets its pair with a sleeping body.
bool Bt2PhysicsContextManager::Bt2PairCache::needsPair(const btBroadphaseProxy* proxy0, const btBroadphaseProxy* proxy1)
{
    if ((getProxyMask(proxy0) & getProxyMask(proxy1)) == 0)
        return false;
    const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
    const int flagsA = a->getCollisionFlags();
    const int flagsB = b->getCollisionFlags();
    if (((flagsA | flagsB) & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0) {
        const bool triggerA = (flagsA & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
        const bool triggerB = (flagsB & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
        // A trigger pairs with anything but a static body. If both are triggers, each is tested
        // against the other, so one static trigger is enough to refuse the pair.
        return !((triggerA && (flagsB & btCollisionObject::CF_STATIC_OBJECT) != 0) ||
                 (triggerB && (flagsA & btCollisionObject::CF_STATIC_OBJECT) != 0));
    }
    if (isResting(a) && isResting(b))
        return false;
    constexpr int tested = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                           btCollisionObject::CF_CHARACTER_OBJECT;
    constexpr int staticKinematic = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    // Bullet's flags are 1 for static, 2 for kinematic and 16 for character. Static with kinematic
    // gives 3 and is refused, static with dynamic gives 1 and is kept, and a kinematic character
    // against a static body gives 19 and is kept.
    return ((flagsA | flagsB) & tested) != staticKinematic;
}

btBroadphaseProxy* Bt2PhysicsContextManager::Bt2Broadphase::createProxy(const btVector3& aabbMin,
                                                                        const btVector3& aabbMax, int shapeType,
                                                                        void* userPtr, int collisionFilterGroup,
                                                                        int collisionFilterMask,
                                                                        btDispatcher* dispatcher)
{
    // Inserting a proxy changes the trees, so it must not run while another thread walks them in a
    // query or moves a box with setAabb.
    lock();
    btBroadphaseProxy* proxy = btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr,
                                                             collisionFilterGroup, collisionFilterMask, dispatcher);
    unlock();
    return proxy;
}

void Bt2PhysicsContextManager::Bt2Broadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    lock();
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
    unlock();
}

void Bt2PhysicsContextManager::Bt2Broadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin,
                                                      const btVector3& aabbMax, btDispatcher* dispatcher)
{
    lock();
    btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
    unlock();
}

void Bt2PhysicsContextManager::Bt2Broadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin,
                                                      btVector3& aabbMax) const
{
    std::lock_guard<Mutex> guard(m_mutex);
    btDbvtBroadphase::getAabb(proxy, aabbMin, aabbMax);
}

void Bt2PhysicsContextManager::Bt2Broadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                                      btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                                      const btVector3& aabbMax)
{
    // The ray callback runs with the mutex held, so long work in it holds up every other user of
    // the broadphase.
    lock();
    btDbvtBroadphase::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    unlock();
}

void Bt2PhysicsContextManager::Bt2Broadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                                       btBroadphaseAabbCallback& callback)
{
    // As in rayTest, the callback runs under the mutex.
    lock();
    btDbvtBroadphase::aabbTest(aabbMin, aabbMax, callback);
    unlock();
}

void Bt2PhysicsContextManager::Bt2Broadphase::calculateOverlappingPairs(btDispatcher* dispatcher)
{
    // The tree collision and the deferred removal run inside.
    lock();
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
    unlock();
}

void Bt2PhysicsContextManager::Bt2Broadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const
{
    std::lock_guard<Mutex> guard(m_mutex);
    btDbvtBroadphase::getBroadphaseAabb(aabbMin, aabbMax);
}

void Bt2PhysicsContextManager::Bt2Broadphase::resetPool(btDispatcher* dispatcher)
{
    lock();
    btDbvtBroadphase::resetPool(dispatcher);
    unlock();
}

Bt2PhysicsContextManager::Bt2CollisionDispatcher::Bt2CollisionDispatcher(btCollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration)
{
    setNearCallback(Bt2PhysicsNearCallback::nearCallback);
}

void Bt2PhysicsContextManager::Bt2CollisionDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairCache,
                                                                                 const btDispatcherInfo& info,
                                                                                 btDispatcher* dispatcher)
{
    // This callback takes the place of Bullet's own, which calls the near callback and never asks
    // for a pair to be dropped.
    Bt2CollisionPairCallback callback(info, this);
    pairCache->processAllOverlappingPairs(&callback, dispatcher, info);
}

// Returning true makes the pair cache remove the pair together with its algorithm and contacts;
// false keeps it for the next step.
bool Bt2PhysicsContextManager::Bt2CollisionPairCallback::processOverlap(btBroadphasePair& pair)
{
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (isResting(a) && isResting(b)) {
        // Two resting bodies drop their pair; a resting trigger keeps it, unprocessed.
        return a->hasContactResponse() && b->hasContactResponse();
    }
    Bt2PhysicsNearCallback::processNearPair(pair, *m_dispatcher, m_info);
    return false;
}

// Serves callers that go through the dispatcher's near callback instead of
// dispatchAllCollisionPairs. It cannot drop a pair, so two resting bodies are just passed over.
void Bt2PhysicsNearCallback::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                          const btDispatcherInfo& info)
{
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (isResting(a) && isResting(b))
        return;
    processNearPair(pair, dispatcher, info);
}

void Bt2PhysicsNearCallback::processNearPair(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                             const btDispatcherInfo& info)
{
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // Each body answers from its own ignore settings alone, so both have to be asked.
    if (!a->checkCollideWith(b) || !b->checkCollideWith(a))
        return;
    const btCollisionObjectWrapper wrap0(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
    const btCollisionObjectWrapper wrap1(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
    // The algorithm is found once and stays with the pair, so that its contacts persist from step
    // to step. The search uses the shape types and thus ends in the configuration's choice of
    // create function.
    if (pair.m_algorithm == nullptr)
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (pair.m_algorithm == nullptr)
        return;
    btManifoldResult result(&wrap0, &wrap1);
    // Works on a copy, since info is shared by all pairs of the step. A body without contact
    // response is not pushed apart from the other, so its pairs do without EPA, Bullet's costlier
    // way to find the penetration depth.
    btDispatcherInfo pairInfo = info;
    if (!a->hasContactResponse() || !b->hasContactResponse())
        pairInfo.m_useEpa = false;
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    if (!manager.isStepTimingEnabled()) {
        pair.m_algorithm->processCollision(&wrap0, &wrap1, pairInfo, &result);
        return;
    }
    // Only processCollision lies between the two readings, so a first-time findAlgorithm is not
    // part of the pair's time, which is in microseconds.
    const uint64_t start = TimeUtil::getMicroseconds();
    pair.m_algorithm->processCollision(&wrap0, &wrap1, pairInfo, &result);
    const uint64_t end = TimeUtil::getMicroseconds();
    manager.addPairTime(a, b, static_cast<float>(end - start));
}

// The vehicle solvers hear of the object before Bullet lets go of it. For a rigid body, Bullet's
// function calls the virtual removeRigidBody, so the solvers are told twice and have to accept an
// object they no longer know.
void Bt2World::removeCollisionObject(btCollisionObject* object)
{
    for (int i = 0; i < m_vehicleSolvers.size(); ++i)
        m_vehicleSolvers[i]->removeCollisionObject(object);
    btDiscreteDynamicsWorld::removeCollisionObject(object);
}

void Bt2World::removeRigidBody(btRigidBody* body)
{
    for (int i = 0; i < m_vehicleSolvers.size(); ++i)
        m_vehicleSolvers[i]->removeCollisionObject(body);
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

void Bt2World::performDiscreteCollisionDetection()
{
    {
        // The inner block ends this profile sample before Bullet's detection starts. The wheels
        // are updated first, so they meet the broadphase as it was before this detection refreshes
        // boxes and pairs.
        BT_PROFILE("vehicleCollisionDetection");
        for (int i = 0; i < m_vehicleSolvers.size(); ++i)
            m_vehicleSolvers[i]->updateWheelContacts(this);
    }
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
}

// The order is fixed. updateActivationState numbers the bodies, resets the union-find and unites
// the overlapping pairs; the loops add further links; storeIslandActivationState turns the result
// into the final island tags. A link added after that would not reach the tags.
void Bt2World::calculateSimulationIslands()
{
    BT_PROFILE("calculateSimulationIslands");
    btSimulationIslandManager* islands = getSimulationIslandManager();
    islands->updateActivationState(getCollisionWorld(), getCollisionWorld()->getDispatcher());
    btUnionFind& unionFind = islands->getUnionFind();
    // A predicted contact is solved like a real one, so its two bodies need to be in the same
    // island.
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
        uniteUnlessResting(unionFind, m_predictiveManifolds[i]->getBody0(), m_predictiveManifolds[i]->getBody1());
    for (int i = 0; i < m_constraints.size(); ++i) {
        const btTypedConstraint* constraint = m_constraints[i];
        // A disabled constraint ties nothing together, so it must not keep its two bodies in one
        // island.
        if (constraint->isEnabled())
            uniteUnlessResting(unionFind, &constraint->getRigidBodyA(), &constraint->getRigidBodyB());
    }
    // Bullet's island code does not know the vehicle solvers, so each one adds its own links.
    for (int i = 0; i < m_vehicleSolvers.size(); ++i)
        m_vehicleSolvers[i]->mergeIslands(unionFind);
    islands->storeIslandActivationState(getCollisionWorld());
}

// The island tags are final by now. Sorting puts the vehicles of one island next to each other,
// which the window search in Bt2Solver's setup relies on.
void Bt2World::solveConstraints(btContactSolverInfo& solverInfo)
{
    if (m_vehicleSolvers.size() > 1)
        sortByIslandTag(m_vehicleSolvers, 0, m_vehicleSolvers.size() - 1);
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
}

btScalar Bt2Solver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                 btPersistentManifold** manifolds, int numManifolds,
                                                 btTypedConstraint** constraints, int numConstraints,
                                                 const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    // Bullet's setup runs first because it fills m_tmpSolverBodyPool, on which prepareSolve works.
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    // Reset before the early return, or a group without vehicles would go on with the window of
    // the group before it.
    m_windowFirst = 0;
    m_windowCount = 0;
    if (numBodies <= 0 || m_vehicles == nullptr || m_vehicles->size() == 0)
        return result;
    // Bullet hands over the bodies island by island with rising tags and may batch several small
    // islands into one group. The first and the last body therefore give the group's range of
    // tags.
    const int low = bodies[0]->getIslandTag();
    const int high = bodies[numBodies - 1]->getIslandTag();
    const Bt2VehicleSolverList& list = *m_vehicles;
    // Vehicle tags 0, 3, 3, 7 and a group with the tags 3 to 5 give first = 1 and end = 3, a
    // window of two solvers. If no vehicle falls into the range, first reaches the list's size and
    // the window is empty.
    int first = 0;
    while (first < list.size() && (list[first]->getIslandTag() < low || list[first]->getIslandTag() > high))
        ++first;
    int end = first;
    while (end < list.size() && list[end]->getIslandTag() >= low && list[end]->getIslandTag() <= high)
        ++end;
    m_windowFirst = first;
    m_windowCount = end - first;
    for (int i = 0; i < m_windowCount; ++i)
        windowSolver(i)->prepareSolve(m_world, m_tmpSolverBodyPool, info);
    return result;
}

btScalar Bt2Solver::solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                                      btPersistentManifold** manifolds, int numManifolds,
                                                      btTypedConstraint** constraints, int numConstraints,
                                                      const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    if (m_windowCount == 0)
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    // Bullet stops once its own rows have converged, which for a vehicle alone in its island
    // is after one pass: the wheels get every iteration.
    BT_PROFILE("solveGroupCacheFriendlyIterations");
    // Bullet's version of this function begins with the same call; without it, groups with
    // vehicles would get no split impulse pass.
    solveGroupCacheFriendlySplitImpulseIterations(bodies, numBodies, manifolds, numManifolds, constraints,
                                                  numConstraints, info, debugDrawer);
    // A constraint may ask for more iterations than the world does: 10 in info and an override of
    // 25 give 25, while an override of 4 leaves 10.
    const int iterations = m_maxOverrideNumSolverIterations > info.m_numIterations ? m_maxOverrideNumSolverIterations
                                                                                    : info.m_numIterations;
    for (int iteration = 0; iteration < iterations; ++iteration)
        m_leastSquaresResidual = solveSingleIteration(iteration, bodies, numBodies, manifolds, numManifolds,
                                                      constraints, numConstraints, info, debugDrawer);
    return 0.0f;
}

btScalar Bt2Solver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                         btPersistentManifold** manifolds, int numManifolds,
                                         btTypedConstraint** constraints, int numConstraints,
                                         const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    // The wheels go first in each iteration, so Bullet's joint and contact rows work on the body
    // pool as the wheels left it, and the next iteration lets the wheels answer to the rows.
    for (int i = 0; i < m_windowCount; ++i)
        windowSolver(i)->solveWheelForces(m_world, m_tmpSolverBodyPool, info.m_timeStep);
    return btSequentialImpulseConstraintSolver::solveSingleIteration(iteration, bodies, numBodies, manifolds,
                                                                     numManifolds, constraints, numConstraints, info,
                                                                     debugDrawer);
}

void Bt2Solver::solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject** bodies, int numBodies,
                                                              btPersistentManifold** manifolds, int numManifolds,
                                                              btTypedConstraint** constraints, int numConstraints,
                                                              const btContactSolverInfo& info,
                                                              btIDebugDraw* debugDrawer)
{
    // Bullet's iteration function calls this one virtually, so groups without vehicles come
    // through here as well and are passed on unchanged.
    if (m_windowCount == 0) {
        btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySplitImpulseIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
        return;
    }
    if (!info.m_splitImpulse || info.m_numIterations < 1)
        return;
    const bool simd = (info.m_solverMode & SOLVER_SIMD) != 0;
    // Counts by info alone, without the override used for the velocity iterations. Wheels and
    // contacts alternate within each pass, so each side can react to the other's position
    // correction in the next one.
    for (int iteration = 0; iteration < info.m_numIterations; ++iteration) {
        for (int i = 0; i < m_windowCount; ++i)
            windowSolver(i)->solvePositionIteration(m_world, m_tmpSolverBodyPool, info.m_timeStep);
        const int count = m_tmpSolverContactConstraintPool.size();
        for (int j = 0; j < count; ++j) {
            // The contacts are taken through the solver's order table, which Bullet may shuffle,
            // and not by their place in the pool.
            const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[m_orderTmpConstraintPool[j]];
            btSolverBody& a = m_tmpSolverBodyPool[contact.m_solverBodyIdA];
            btSolverBody& b = m_tmpSolverBodyPool[contact.m_solverBodyIdB];
            if (simd)
                resolveSplitPenetrationSIMD(a, b, contact);
            else
                resolveSplitPenetrationImpulseCacheFriendly(a, b, contact);
        }
    }
}

btScalar Bt2Solver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                                  const btContactSolverInfo& info)
{
    // Has to come before Bullet's finish, which writes the solver bodies back to the rigid bodies
    // and then empties the pool that finishSolve is given.
    for (int i = 0; i < m_windowCount; ++i)
        windowSolver(i)->finishSolve(m_world, m_tmpSolverBodyPool, info.m_timeStep);
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, numBodies, info);
}

namespace
{
// Takes the mutex from the broadphase, so that pose writes and broadphase queries share one lock.
// For any other kind of broadphase the cast gives null, and the callers then run without locking.
Mutex* poseMutex(btBroadphaseInterface* broadphase)
{
    auto* locked = dynamic_cast<Bt2PhysicsContextManager::Bt2Broadphase*>(broadphase);
    return locked != nullptr ? &locked->getMutex() : nullptr;
}
} // namespace

// Holds the mutex over the whole pass, so code that takes it sees the poses either all before or
// all after the move. Bullet's sweep for fast bodies queries the broadphase from in here, which
// takes the same mutex again on this thread.
void Bt2World::integrateTransforms(btScalar timeStep)
{
    Mutex* mutex = poseMutex(getBroadphase());
    if (mutex != nullptr)
        mutex->lock();
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    if (mutex != nullptr)
        mutex->unlock();
}

// Runs under the mutex as well, because Bullet fetches the poses of kinematic bodies from their
// motion states here and writes them into the bodies.
void Bt2World::saveKinematicState(btScalar timeStep)
{
    Mutex* mutex = poseMutex(getBroadphase());
    if (mutex != nullptr)
        mutex->lock();
    btDiscreteDynamicsWorld::saveKinematicState(timeStep);
    if (mutex != nullptr)
        mutex->unlock();
}
