/*
 * Checks the parts beneath the stepping: the manager's start-up banner and log levels, the
 * settings of the world it builds, and how that world forms islands, drops pairs and calls vehicle
 * solvers. The later tests go without a context and its thread: World gets a bare world from the
 * manager, RawBody supplies bodies, and the tests call single Bullet phases or whole steps on
 * their own thread. The manager is shared by the whole process, so tests that change its state put
 * it back. Bodies are declared before the World that holds them, because its destructor still
 * takes them out.
 */
#include "base/os/SystemUtil.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsLog.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "tests/support/LogCapture.h"

#include <LinearMath/btPoolAllocator.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A box body of the given mass (0: static) at a position, owned by the test.
struct RawBody
{
    RawBody(btCollisionShape* shape, btScalar mass, const btVector3& position)
        : motionState(btTransform(btQuaternion::getIdentity(), position))
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, &motionState, shape, inertia);
    }
    // Declared before the body, which is built from its address and is destroyed first.
    btDefaultMotionState motionState;
    std::unique_ptr<btRigidBody> body;
};

// Borrows the bodies given to add() and owns the world and its configuration, which are created
// and destroyed as a pair.
struct World
{
    World() { Bt2PhysicsContextManager::getInstance().createWorld(world, configuration); }
    ~World()
    {
        // destroyWorld must find the world empty of these bodies, since they belong to the tests
        // and live on.
        for (RawBody* body : bodies)
            world->removeRigidBody(body->body.get());
        Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
    }
    void add(RawBody& body)
    {
        world->addRigidBody(body.body.get());
        bodies.push_back(&body);
    }
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    std::vector<RawBody*> bodies;
};

// Counts the solver phases it is given; its island is the one of a body, or a fixed tag.
struct CountingVehicle : Bt2VehicleSolverBase
{
    void removeCollisionObject(btCollisionObject*) override {}
    void updateWheelContacts(Bt2World*) override { ++contactUpdates; }
    void mergeIslands(btUnionFind&) override { ++merges; }
    // Read from the body at the time of the call, because the tags are given out anew when islands
    // are calculated.
    int getIslandTag() const override { return body != nullptr ? body->getIslandTag() : tag; }
    void prepareSolve(Bt2World*, btAlignedObjectArray<btSolverBody>&, const btContactSolverInfo&) override
    {
        ++prepares;
    }
    void solveWheelForces(Bt2World*, btAlignedObjectArray<btSolverBody>&, btScalar) override { ++wheelForces; }
    void solvePositionIteration(Bt2World*, btAlignedObjectArray<btSolverBody>&, btScalar) override
    {
        ++positionIterations;
    }
    void finishSolve(Bt2World*, btAlignedObjectArray<btSolverBody>&, btScalar) override { ++finishes; }

    const btRigidBody* body = nullptr;
    int tag = 0;
    int contactUpdates = 0, merges = 0, prepares = 0, wheelForces = 0, positionIterations = 0, finishes = 0;
};
} // namespace

TEST(PhysicsWorld, InitCountsThreadsAndPrintsTheBanner)
{
    // One thread for one or two processors and two from three upwards; 16 shows that the count
    // does not grow further.
    EXPECT_EQ(Bt2PhysicsContextManager::threadCountFor(1), 1u);
    EXPECT_EQ(Bt2PhysicsContextManager::threadCountFor(2), 1u);
    EXPECT_EQ(Bt2PhysicsContextManager::threadCountFor(3), 2u);
    EXPECT_EQ(Bt2PhysicsContextManager::threadCountFor(16), 2u);

    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    // Has to exist before init(), which prints the banner.
    test::LogCapture log;
    EXPECT_TRUE(manager.init());
    const uint32_t threads = Bt2PhysicsContextManager::threadCountFor(SystemUtil::getNumProcessors());
    EXPECT_EQ(log.infos, (std::vector<std::string>{"Physics System\n", "  Version: 5.9.5\n",
                                                   "  Thread(s): " + std::to_string(threads) + "\n"}));
    EXPECT_EQ(manager.getLogMask(), ~0u);
    manager.shutdown();
}

TEST(PhysicsWorld, LogLevelsPrintWithTheirPrefixesAsTwoMessages)
{
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    // A null prefix means that nothing may arrive on that channel. Level 3 prints as a warning
    // like level 1 but is not affected by the warnings switch, and level 4 stays silent even with
    // warnings on.
    const struct
    {
        bool warnings;
        uint32_t level;
        const char* error;
        const char* warning;
        const char* info;
    } cases[] = {
        {true, 0, "Error (physics): ", nullptr, nullptr},
        {true, 1, nullptr, "Warning (physics): ", nullptr},
        {true, 2, nullptr, nullptr, "Info (physics): "},
        {true, 3, nullptr, "Warning (physics): ", nullptr},
        {true, 4, nullptr, nullptr, nullptr},
        {false, 1, nullptr, nullptr, nullptr}, // warnings off silence level 1 only
        {false, 3, nullptr, "Warning (physics): ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.warnings << " " << c.level);
        manager.setWarningsEnabled(c.warnings);
        manager.init();
        // Created after init(), so the banner does not count among the info lines.
        test::LogCapture log;
        Bt2PhysicsLog::print(manager.getLogMask(), c.level, "Static actor moved (%s)\n", "crate");
        // One print arrives as two entries, first the bare prefix and then the formatted text, so
        // a listener that expects one line per message would get it wrong.
        const auto expect = [](const std::vector<std::string>& lines, const char* prefix) {
            if (prefix == nullptr)
                EXPECT_TRUE(lines.empty());
            else
                EXPECT_EQ(lines, (std::vector<std::string>{prefix, "Static actor moved (crate)\n"}));
        };
        expect(log.errors, c.error);
        expect(log.warnings, c.warning);
        expect(log.infos, c.info);
        manager.shutdown();
    }
    // The last cases left warnings off in the shared manager, and later tests count on having
    // them.
    manager.setWarningsEnabled(true);
    test::LogCapture log;
    // The mask has every bit set here, so it is the level that keeps the message back.
    Bt2PhysicsLog::print(0xffffffffu, 5, "never\n");
    EXPECT_TRUE(log.errors.empty() && log.warnings.empty() && log.infos.empty());
}

TEST(PhysicsWorld, TheContextsWorldHasTheEngineSettings)
{
    Bt2ScenegraphPhysicsContext context;
    Bt2World* world = context.getWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->getGravity(), btVector3(0.0f, -9.81f, 0.0f));
    EXPECT_FALSE(world->getForceUpdateAllAabbs());
    EXPECT_NE(dynamic_cast<Bt2Solver*>(world->getConstraintSolver()), nullptr);
    EXPECT_NE(dynamic_cast<Bt2PhysicsContextManager::Bt2CollisionDispatcher*>(world->getDispatcher()), nullptr);
    auto* broadphase = dynamic_cast<Bt2PhysicsContextManager::Bt2Broadphase*>(world->getBroadphase());
    ASSERT_NE(broadphase, nullptr);
    EXPECT_NE(dynamic_cast<Bt2PhysicsContextManager::Bt2PairCache*>(broadphase->getOverlappingPairCache()), nullptr);
    // The cast to Bullet's own dispatcher type is needed because the general dispatcher interface
    // has no access to the configuration and its pools.
    auto* dispatcher = static_cast<btCollisionDispatcher*>(world->getDispatcher());
    btCollisionConfiguration* configuration = dispatcher->getCollisionConfiguration();
    EXPECT_EQ(configuration->getPersistentManifoldPool()->getMaxCount(), 4096);
    EXPECT_EQ(configuration->getCollisionAlgorithmPool()->getMaxCount(), 4096);
    const btDefaultCollisionConstructionInfo info =
        Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo();
    EXPECT_EQ(info.m_useEpaPenetrationAlgorithm, 1);
    EXPECT_EQ(info.m_customCollisionAlgorithmMaxElementSize, 64);

    const btContactSolverInfo& solver = world->getSolverInfo();
    EXPECT_EQ(solver.m_splitImpulsePenetrationThreshold, -0.04f);
    EXPECT_EQ(solver.m_numIterations, 20);
    // Compared with Bullet's default mode plus the extra bits, so the engine has to add to the
    // default and not replace it.
    EXPECT_EQ(solver.m_solverMode, btContactSolverInfo().m_solverMode | 0x70);
    // A global of Bullet's, not a setting of one world: it holds for other worlds in the process
    // as well.
    EXPECT_EQ(gContactBreakingThreshold, 0.04f);
    EXPECT_EQ(context.getFixedTimeStep(), 0.016666f);
    EXPECT_EQ(context.getMaxSubSteps(), 3u);

    // A null world deletes nothing: the configuration is still the caller's to delete.
    auto* spare = new Bt2PhysicsContextManager::CollisionConfiguration(info);
    Bt2PhysicsContextManager::getInstance().destroyWorld(nullptr, spare);
    EXPECT_EQ(spare->getPersistentManifoldPool()->getMaxCount(), 4096);
    delete spare;
}

TEST(PhysicsWorld, TwoRestingBodiesJoinedByAConstraintStayInTheirOwnIslands)
{
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    // Two bodies are united if at least one of them is active. DISABLE_SIMULATION counts as
    // resting here just as ISLAND_SLEEPING does.
    const struct
    {
        int stateA, stateB;
        bool united;
    } cases[] = {
        {ISLAND_SLEEPING, ISLAND_SLEEPING, false},
        {ISLAND_SLEEPING, DISABLE_SIMULATION, false},
        {ISLAND_SLEEPING, ACTIVE_TAG, true},
        {ACTIVE_TAG, ACTIVE_TAG, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stateA << " " << c.stateB);
        // The bodies outlive the world that they are taken out of.
        RawBody a(&box, 1, btVector3(0, 10, 0)), b(&box, 1, btVector3(10, 10, 0));
        World w;
        w.add(a);
        w.add(b);
        // The pivots meet at x 5, halfway between bodies 10 apart. The boxes are 1 wide and do not
        // touch, so the joint is the one thing that can unite them.
        btPoint2PointConstraint joint(*a.body, *b.body, btVector3(5, 0, 0), btVector3(-5, 0, 0));
        w.world->addConstraint(&joint);
        a.body->forceActivationState(c.stateA);
        b.body->forceActivationState(c.stateB);
        // Called directly instead of through a step, which could change the activation states set
        // above.
        w.world->calculateSimulationIslands();
        EXPECT_EQ(a.body->getIslandTag() == b.body->getIslandTag(), c.united);
        // The joint is a local declared after the world, so it is destroyed first and has to be
        // out of the world by then.
        w.world->removeConstraint(&joint);
    }
}

TEST(PhysicsWorld, ThePairWalkDropsPairsOfRestingBodiesButKeepsRestingTriggers)
{
    btBoxShape box(btVector3(1, 1, 1));
    for (bool trigger : {false, true}) {
        SCOPED_TRACE(trigger);
        // The boxes are 2 wide and their centres 0.5 apart, so they overlap and make a pair.
        RawBody a(&box, 1, btVector3(0, 0, 0)), b(&box, 1, btVector3(0.5f, 0, 0));
        World w;
        w.add(a);
        w.add(b);
        // The flag is added to those the body already has; it marks a trigger, which must keep its
        // pair at rest so that the overlap is not lost.
        if (trigger)
            b.body->setCollisionFlags(b.body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Runs while both bodies are active, so the pair exists before they are put to rest; the
        // dispatch below then walks the same pair list again.
        w.world->performDiscreteCollisionDetection();
        btOverlappingPairCache* pairs = w.world->getBroadphase()->getOverlappingPairCache();
        ASSERT_EQ(pairs->getNumOverlappingPairs(), 1);
        a.body->forceActivationState(ISLAND_SLEEPING);
        b.body->forceActivationState(ISLAND_SLEEPING);
        w.world->getDispatcher()->dispatchAllCollisionPairs(pairs, w.world->getDispatchInfo(), w.world->getDispatcher());
        EXPECT_EQ(pairs->getNumOverlappingPairs(), trigger ? 1 : 0);
    }
}

TEST(PhysicsWorld, VehicleSolversGetTheSolvePhasesOfTheirIslandOnly)
{
    btBoxShape floorShape(btVector3(50, 1, 50));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        // The box starts 0.01 deep in the floor, so there is contact to solve from the first step.
        RawBody floor(&floorShape, 0, btVector3(0, -1, 0)), box(&boxShape, 1, btVector3(0, 0.49f, 0));
        World w;
        // Set here so that the counts below rest on a number this test states itself.
        w.world->getSolverInfo().m_numIterations = 20;
        w.add(floor);
        w.add(box);
        CountingVehicle vehicle;
        // The vehicle shares the island of the box in one round; in the other its tag of 100000
        // matches no island of a world with two bodies.
        if (inside)
            vehicle.body = box.body.get();
        else
            vehicle.tag = 100000;
        w.world->addVehicleSolver(&vehicle);
        const int steps = 5;
        // The time passed equals the fixed step, so each call makes exactly one sub-step.
        for (int i = 0; i < steps; ++i)
            w.world->stepSimulation(0.016666f, 1, 0.016666f);
        // Contact updates and merging come before the islands are solved, so they happen once per
        // step whichever island the vehicle belongs to.
        EXPECT_EQ(vehicle.contactUpdates, steps);
        EXPECT_EQ(vehicle.merges, steps);
        if (inside) {
            EXPECT_EQ(vehicle.prepares, steps);
            EXPECT_EQ(vehicle.finishes, steps);
            // Every iteration, though Bullet's own rows converge sooner.
            EXPECT_EQ(vehicle.wheelForces, 20 * steps);
            // 20 iterations in each of 5 steps make 100 calls, the same as for the wheel forces.
            EXPECT_EQ(vehicle.positionIterations, 20 * steps);
        } else {
            // The counters can only grow, so a sum of 0 means that each of them is 0.
            EXPECT_EQ(vehicle.prepares + vehicle.wheelForces + vehicle.positionIterations + vehicle.finishes, 0);
        }
        // The vehicle is destroyed before the world, which must not keep its address.
        w.world->removeVehicleSolver(&vehicle);
    }
}
