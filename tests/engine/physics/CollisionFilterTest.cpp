/*
 * Builds small Bullet worlds on the engine's configuration, pair cache, dispatcher and broadphase,
 * and checks which pairs pass the filters, which algorithm they get and what contacts result. Many
 * tests fill a FilterWorld through add, run performDiscreteCollisionDetection and then count pairs
 * or contacts; others call the hook functions directly with hand-made wrappers. The test algorithm
 * reports through the global g_record, which has to be reset before a run that reads it. Timing
 * goes through the Manager singleton, so its switch outlives a test. The last two tests step full
 * dynamics worlds, one of them while another thread queries the broadphase.
 */
#include "base/os/TimeUtil.h"
#include "base/thread/Thread.h"
#include "engine/physics/Bt2CompoundCollisionAlgorithm.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <LinearMath/btPoolAllocator.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
using Manager = Bt2PhysicsContextManager;
using Hooks = Bt2ScenegraphPhysicsContext::CollisionHooks;
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;

// A collision world over the engine's four classes, optionally with stand-in algorithm rows.
struct FilterWorld
{
    // With the default null arguments the wheel and heightfield rows keep the library's
    // algorithms. Create functions passed in stay owned by the caller and have to outlive this
    // world, so tests declare them first.
    explicit FilterWorld(btCollisionAlgorithmCreateFunc* wheel = nullptr, btCollisionAlgorithmCreateFunc* wheelSwapped = nullptr,
                         btCollisionAlgorithmCreateFunc* heightfield = nullptr,
                         btCollisionAlgorithmCreateFunc* heightfieldSwapped = nullptr)
        : configuration(Manager::CollisionConfiguration::makeConstructionInfo())
    {
        // The rows go in before the dispatcher is built: Bullet's dispatcher asks the
        // configuration for the create function of each shape type pair in its constructor and
        // keeps the answers in its own table. Rows set later would not reach pairs that are
        // dispatched.
        configuration.setWheelConvexCreateFuncs(wheel, wheelSwapped);
        configuration.setConvexHeightfieldCreateFuncs(heightfield, heightfieldSwapped);
        dispatcher = std::make_unique<Manager::Bt2CollisionDispatcher>(&configuration);
        broadphase = std::make_unique<Manager::Bt2Broadphase>(&pairCache);
        world = std::make_unique<btCollisionWorld>(dispatcher.get(), broadphase.get(), &configuration);
        Hooks::install();
    }
    // Objects leave the world while its dispatcher and broadphase still exist, because removal
    // destroys the broadphase proxy and the pairs that hang on it. An object a test adds directly
    // to the world is not in this list and must be removed by that test.
    ~FilterWorld()
    {
        for (btCollisionObject* object : objects)
            world->removeCollisionObject(object);
    }
    // Creates an object, puts it in the world and returns a reference that stays valid as long as
    // this FilterWorld, since the object is held by pointer and does not move when the vectors
    // grow. The shape is borrowed. The object has no user pointer, so a test that needs per-child
    // data sets one before it runs detection.
    btCollisionObject& add(btCollisionShape* shape, const btVector3& position, uint32_t mask, int flags = 0,
                           int state = ACTIVE_TAG)
    {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape);
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        // A new btCollisionObject starts out as static, so even a value of 0 must be written to
        // get a dynamic one.
        object->setCollisionFlags(flags);
        // The forced setter is used because setActivationState ignores the request once an object
        // is in DISABLE_DEACTIVATION or DISABLE_SIMULATION.
        object->forceActivationState(state);
        // One 32-bit mask travels in Bullet's two filter fields: the low 16 bits as the group, the
        // high 16 as the mask. For example, 0x18000 becomes group 0x8000 and mask 0x1. Shape and
        // transform must be set by now, since the proxy's bounds are computed from them here.
        world->addCollisionObject(object.get(), static_cast<int>(mask & 0xFFFFu), static_cast<int>(mask >> 16));
        objects.push_back(object.get());
        owned.push_back(std::move(object));
        return *objects.back();
    }
    int pairs() { return pairCache.getNumOverlappingPairs(); }
    // Sums the points over the manifolds of the dispatcher. A pair can exist with no contacts at
    // all, which is how tests tell a refusal in the near phase from one in the broad phase.
    int contacts()
    {
        int count = 0;
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
            count += dispatcher->getManifoldByIndexInternal(i)->getNumContacts();
        return count;
    }

    // The declaration order matters: members are destroyed from the bottom up, so the world goes
    // before the broadphase and dispatcher it points to, and those go before the pair cache and
    // the configuration, whose pools hold the manifolds and algorithms.
    Manager::CollisionConfiguration configuration;
    Manager::Bt2PairCache pairCache;
    std::unique_ptr<Manager::Bt2CollisionDispatcher> dispatcher;
    std::unique_ptr<Manager::Bt2Broadphase> broadphase;
    std::unique_ptr<btCollisionWorld> world;
    std::vector<btCollisionObject*> objects;
    std::vector<std::unique_ptr<btCollisionObject>> owned;
};

constexpr int Static = btCollisionObject::CF_STATIC_OBJECT;
constexpr int Kinematic = btCollisionObject::CF_KINEMATIC_OBJECT;
constexpr int Trigger = btCollisionObject::CF_NO_CONTACT_RESPONSE;
constexpr int Character = btCollisionObject::CF_CHARACTER_OBJECT;

// A convex shape of the wheel's type and a concave one of the heightfield's.
struct WheelStandIn : btBoxShape
{
    // Only the type number changes, so the algorithm table treats the shape as a wheel while
    // bounds and geometry remain those of a unit box.
    WheelStandIn() : btBoxShape(btVector3(0.5f, 0.5f, 0.5f)) { m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE; }
};
struct HeightfieldStandIn : btEmptyShape
{
    HeightfieldStandIn() { m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE; }
    void getAabb(const btTransform&, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        aabbMin.setValue(-10, -1, -10);
        aabbMax.setValue(10, 0, 10);
    }
};

// Records what the near phase hands it; optionally spends a fixed time per call.
struct Record
{
    bool useEpa = false;
    bool swapped = false;
    int calls = 0;
};
Record g_record;
// Read by StandInAlgorithm on every call. A test that raises it must set it back to 0, or later
// tests that use the algorithm slow down too.
uint64_t g_spendMicroseconds = 0;

// Near-phase algorithm that makes no contacts and just writes down how it was called. It owns no
// manifold, which is why getAllContactManifolds adds nothing, and its time of impact of 1 means no
// hit within the motion.
struct StandInAlgorithm : btCollisionAlgorithm
{
    StandInAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, bool swapped) : btCollisionAlgorithm(ci), swapped(swapped) {}
    void processCollision(const btCollisionObjectWrapper*, const btCollisionObjectWrapper*, const btDispatcherInfo& info,
                          btManifoldResult*) override
    {
        g_record.useEpa = info.m_useEpa;
        g_record.swapped = swapped;
        ++g_record.calls;
        const uint64_t start = TimeUtil::getMicroseconds();
        // Spins on the clock so that the call lasts at least the requested time. With 0 the
        // unsigned comparison is false at once and the loop body does not run.
        while (TimeUtil::getMicroseconds() - start < g_spendMicroseconds) {
        }
    }
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override
    {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray&) override {}
    bool swapped;
};
struct StandInCreateFunc : btCollisionAlgorithmCreateFunc
{
    // The flag sits in the base class and is handed to each algorithm created here, so a test can
    // see from g_record which of the two table rows was picked.
    explicit StandInCreateFunc(bool swappedFunc) { m_swapped = swappedFunc; }
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper*,
                                                   const btCollisionObjectWrapper*) override
    {
        // The memory comes from the dispatcher, which also takes it back, so the object is built
        // with placement new and must not be deleted. Its size has to fit the pool element, which
        // the algorithm row test checks.
        return new (ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(StandInAlgorithm))) StandInAlgorithm(ci, m_swapped);
    }
};
} // namespace

// Runs each row in a fresh world with two boxes of half size 1 placed 0.5 apart, so the bounds
// overlap and a missing pair can only come from the filter.
TEST(CollisionFilter, ThePairTestFollowsMasksTriggersSleepAndKinematics)
{
    btBoxShape box(btVector3(1, 1, 1));
    constexpr uint32_t All = 0xFFFFFFFFu;
    const struct
    {
        const char* name;
        // Full 32-bit masks, split by add. Two objects match when the masks share a bit: 0x10000
        // and 0x30000 share 0x10000, while 1 and 2 share nothing.
        uint32_t maskA, maskB;
        int flagsA, flagsB;
        // The rows with two inactive objects differ by flag: a trigger keeps its pair although
        // ISLAND_SLEEPING and DISABLE_SIMULATION both count as inactive, whereas two sleeping
        // dynamic bodies get none.
        int stateA, stateB;
        bool pair;
        // After a pair walk with both objects as they are.
        bool pairAfterWalk;
    } cases[] = {
        {"masks 1 and 2", 1, 2, 0, 0, ACTIVE_TAG, ACTIVE_TAG, false, false},
        {"high words share a bit", 0x10000, 0x30000, 0, 0, ACTIVE_TAG, ACTIVE_TAG, true, true},
        {"collision off", 0, All, 0, 0, ACTIVE_TAG, ACTIVE_TAG, false, false},
        {"trigger and static", All, All, Trigger, Static, ACTIVE_TAG, ACTIVE_TAG, false, false},
        {"static and trigger", All, All, Static, Trigger, ACTIVE_TAG, ACTIVE_TAG, false, false},
        {"trigger and kinematic", All, All, Trigger, Kinematic, ACTIVE_TAG, ACTIVE_TAG, true, true},
        {"sleeping trigger and dynamic", All, All, Trigger, 0, ISLAND_SLEEPING, DISABLE_SIMULATION, true, true},
        {"two sleeping dynamics", All, All, 0, 0, ISLAND_SLEEPING, ISLAND_SLEEPING, false, false},
        {"kinematic and static", All, All, Kinematic, Static, ACTIVE_TAG, ISLAND_SLEEPING, false, false},
        {"static and kinematic", All, All, Static, Kinematic, ISLAND_SLEEPING, ACTIVE_TAG, false, false},
        {"character and static", All, All, Character, Static, ACTIVE_TAG, ISLAND_SLEEPING, true, true},
        {"kinematic and dynamic", All, All, Kinematic, 0, ACTIVE_TAG, ACTIVE_TAG, true, true},
        {"two awake dynamics", 0xFF, 0x80, 0, 0, ACTIVE_TAG, ACTIVE_TAG, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterWorld w;
        w.add(&box, btVector3(0, 0, 0), c.maskA, c.flagsA, c.stateA);
        w.add(&box, btVector3(0.5f, 0, 0), c.maskB, c.flagsB, c.stateB);
        w.world->performDiscreteCollisionDetection();
        EXPECT_EQ(w.pairs(), c.pair ? 1 : 0);
        // Detection has already walked the pairs once. The second walk shows that the dispatcher
        // agrees with the first result: each row expects the same count as before, so an accepted
        // pair has to survive it.
        w.dispatcher->dispatchAllCollisionPairs(&w.pairCache, w.world->getDispatchInfo(), w.dispatcher.get());
        EXPECT_EQ(w.pairs(), c.pairAfterWalk ? 1 : 0);
    }
}

// Covers the change of state over time, where the table above starts each pair in its final state.
// The pair must first exist, then go away when both bodies sleep, then come back although only one
// of them was woken.
TEST(CollisionFilter, APairOfTwoSleepersIsDroppedAndReturnsWhenOneWakes)
{
    btBoxShape box(btVector3(1, 1, 1));
    FilterWorld w;
    btCollisionObject& a = w.add(&box, btVector3(0, 0, 0), 0xFF);
    btCollisionObject& b = w.add(&box, btVector3(0.5f, 0, 0), 0xFF);
    w.world->performDiscreteCollisionDetection();
    ASSERT_EQ(w.pairs(), 1);
    // Both bodies have to sleep for the drop; with one still awake the pair would stay. The masks
    // share 0xFF throughout, so the activation state is the only thing that changes here.
    a.forceActivationState(ISLAND_SLEEPING);
    b.forceActivationState(ISLAND_SLEEPING);
    w.world->performDiscreteCollisionDetection();
    EXPECT_EQ(w.pairs(), 0);
    a.forceActivationState(ACTIVE_TAG);
    // The broadphase reports the overlap again once the woken box moves.
    a.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.2f, 0, 0)));
    w.world->performDiscreteCollisionDetection();
    w.world->performDiscreteCollisionDetection();
    EXPECT_EQ(w.pairs(), 1);
}

// A btPairCachingGhostObject carries a pair cache of its own, apart from the world's, with its own
// filter. The test runs it with the library's filter and with the engine's and expects opposite
// answers for the same two masks.
TEST(CollisionFilter, GhostObjectsGetTheEngineMaskTest)
{
    btBoxShape box(btVector3(1, 1, 1));
    for (bool engineFilter : {false, true}) {
        SCOPED_TRACE(engineFilter);
        FilterWorld w;
        btPairCachingGhostObject ghost;
        ghost.setCollisionShape(&box);
        ghost.setCollisionFlags(Character);
        // The filter is consulted when a pair is added, so it has to be installed before the first
        // overlap is reported to the ghost.
        if (engineFilter)
            Manager::Bt2PairCache::useEngineFilter(ghost.getOverlappingPairCache());
        // Group 0 and mask 1 together form 0x10000. The other object's 0x30000 also has group 0,
        // so the library's test of group against mask gives 0 & 3 = 0, while the engine's combined
        // test finds the shared bit 0x10000.
        w.world->addCollisionObject(&ghost, 0, 1);
        btCollisionObject& other = w.add(&box, btVector3(0.5f, 0, 0), 0x30000);
        // The overlap is reported by hand, since FilterWorld installs no ghost pair callback that
        // would do it.
        ghost.addOverlappingObjectInternal(other.getBroadphaseHandle(), ghost.getBroadphaseHandle());
        // The library's group/mask test refuses the 16/16 split.
        EXPECT_EQ(ghost.getOverlappingPairCache()->getNumOverlappingPairs(), engineFilter ? 1 : 0);
        // The pair is taken out while both proxies are still valid. The ghost is not in the
        // FilterWorld's list and is destroyed before it, so the test also removes it from the
        // world itself.
        ghost.removeOverlappingObjectInternal(other.getBroadphaseHandle(), w.dispatcher.get(), ghost.getBroadphaseHandle());
        w.world->removeCollisionObject(&ghost);
    }
}

// Checks that the near phase applies each child's own mask after the pair as a whole was accepted,
// for a compound against a plain box in both orders and for two compounds.
TEST(CollisionFilter, CompoundChildrenCollideOnlyWithTheirOwnMasks)
{
    btBoxShape childShape(btVector3(1, 1, 1));
    // The plate spans x from -4 to 4 and so lies over both children. At y = 1.4 its underside is
    // at 0.9, 0.1 below the children's top at 1, so without the child masks both would touch it.
    btBoxShape plate(btVector3(4, 0.5f, 1));
    btCompoundShape compound;
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(-2, 0, 0)), &childShape);
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(2, 0, 0)), &childShape);
    UserData data;
    // This flag makes the entries count, one per child in the order of addChildShape. The object's
    // own mask 0x18000 is the union of both, because a bit missing there would stop the pair
    // before any child is looked at.
    data.flags = UserData::EntryPerChild;
    data.entries.resize(2);
    data.entries[0].collisionMask = 0x10000;
    data.entries[1].collisionMask = 0x8000;

    // Adding the objects in both orders lets the compound come up as either body of the pair, so
    // the direct and the swapped algorithm can both be reached. The checks below ask the manifold
    // which side the compound is on.
    for (bool compoundFirst : {false, true}) {
        SCOPED_TRACE(compoundFirst);
        FilterWorld w;
        btCollisionObject* object = nullptr;
        if (compoundFirst) {
            object = &w.add(&compound, btVector3(0, 0, 0), 0x18000);
            w.add(&plate, btVector3(0, 1.4f, 0), 0x8000);
        } else {
            w.add(&plate, btVector3(0, 1.4f, 0), 0x8000);
            object = &w.add(&compound, btVector3(0, 0, 0), 0x18000);
        }
        // The child masks are looked up through this pointer during detection, so it must be set
        // before the run, and data has to stay alive as long as the object may be tested.
        object->setUserPointer(&data);
        w.world->performDiscreteCollisionDetection();
        ASSERT_EQ(w.pairs(), 1);
        ASSERT_GT(w.contacts(), 0);
        for (int m = 0; m < w.dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = w.dispatcher->getManifoldByIndexInternal(m);
            const bool compoundIs0 = manifold->getBody0() == object;
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                // The contact index is the child's index on the compound's side. Child 1 covers x
                // from 1 to 3, so a point from child 0, between -3 and -1, would also fail the
                // position check.
                EXPECT_EQ(compoundIs0 ? point.m_index0 : point.m_index1, 1);
                // Only the child at x = +2 touches.
                EXPECT_GT(point.getPositionWorldOnA().x(), 0.9f);
            }
        }
    }

    // Two compounds: only child pairs whose masks share a bit.
    FilterWorld w;
    // Against the masks of data, 0x10000 and 0x8000, only child pair (0, 0) shares a bit. Pair (1,
    // 1) compares 0x8000 with 0x1 and must be dropped although these two boxes overlap by 0.1 as
    // well.
    UserData other;
    other.flags = UserData::EntryPerChild;
    other.entries.resize(2);
    other.entries[0].collisionMask = 0x10000;
    other.entries[1].collisionMask = 0x1;
    btCollisionObject& c0 = w.add(&compound, btVector3(0, 0, 0), 0x18000);
    btCollisionObject& c1 = w.add(&compound, btVector3(0, 1.9f, 0), 0x10001);
    // Both objects use the same compound shape but different entries, so the masks belong to the
    // object and not to the shape.
    c0.setUserPointer(&data);
    c1.setUserPointer(&other);
    w.world->performDiscreteCollisionDetection();
    ASSERT_GT(w.contacts(), 0);
    for (int m = 0; m < w.dispatcher->getNumManifolds(); ++m) {
        const btPersistentManifold* manifold = w.dispatcher->getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            EXPECT_EQ(manifold->getContactPoint(p).m_index0, 0);
            EXPECT_EQ(manifold->getContactPoint(p).m_index1, 0);
        }
    }
}

// Gives the dynamic type behind the pointer, so functions from two separate configurations can be
// compared although their addresses differ. A null pointer makes typeid throw std::bad_typeid.
static const std::type_info& kind(const btCollisionAlgorithmCreateFunc* func) { return typeid(*func); }

// Looks up create functions by type pair without running a collision. Rows that were passed in are
// compared by address, library and compound rows by type.
TEST(CollisionFilter, TheAlgorithmRowsPickTheEngineAlgorithms)
{
    StandInCreateFunc wheel(false), wheelSwapped(true), heightfield(false), heightfieldSwapped(true);
    FilterWorld w(&wheel, &wheelSwapped, &heightfield, &heightfieldSwapped);
    Manager::CollisionConfiguration& config = w.configuration;
    constexpr int Wheel = CUSTOM_CONVEX_SHAPE_TYPE;
    constexpr int Field = CUSTOM_CONCAVE_SHAPE_TYPE;
    // The order of the two types decides between the direct and the swapped function. The
    // heightfield row wins over the wheel row when both types meet: (Wheel, Field) gives
    // heightfield, (Field, Wheel) its swapped form.
    const struct
    {
        int type0, type1;
        btCollisionAlgorithmCreateFunc* expected;
    } rows[] = {
        {Wheel, BOX_SHAPE_PROXYTYPE, &wheel},          {Wheel, CYLINDER_SHAPE_PROXYTYPE, &wheel},
        {CONVEX_HULL_SHAPE_PROXYTYPE, Wheel, &wheelSwapped}, {BOX_SHAPE_PROXYTYPE, Field, &heightfield},
        {Wheel, Field, &heightfield},                 {Field, Wheel, &heightfieldSwapped},
        {Field, SPHERE_SHAPE_PROXYTYPE, &heightfieldSwapped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type0 << " " << row.type1);
        EXPECT_EQ(config.getCollisionAlgorithmCreateFunc(row.type0, row.type1), row.expected);
    }
    // Wheel against wheel, a triangle mesh or a compound: the library's and the compound's.
    btDefaultCollisionConfiguration stock;
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(Wheel, Wheel)),
              kind(stock.getCollisionAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE)));
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(Wheel, TRIANGLE_MESH_SHAPE_PROXYTYPE)),
              kind(stock.getCollisionAlgorithmCreateFunc(Wheel, TRIANGLE_MESH_SHAPE_PROXYTYPE)));
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, Wheel)),
              typeid(Bt2CompoundCollisionAlgorithm::CreateFunc));
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(Wheel, COMPOUND_SHAPE_PROXYTYPE)),
              typeid(Bt2CompoundCollisionAlgorithm::SwappedCreateFunc));
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, COMPOUND_SHAPE_PROXYTYPE)),
              typeid(Bt2CompoundCompoundCollisionAlgorithm::CreateFunc));
    EXPECT_EQ(kind(config.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE)),
              kind(stock.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE)));
    // Without the engine algorithms the rows fall back to the library.
    FilterWorld plain;
    EXPECT_EQ(kind(plain.configuration.getCollisionAlgorithmCreateFunc(Wheel, BOX_SHAPE_PROXYTYPE)),
              kind(stock.getCollisionAlgorithmCreateFunc(Wheel, BOX_SHAPE_PROXYTYPE)));

    // Every engine algorithm fits the pool's element.
    const int element = config.getCollisionAlgorithmPool()->getElementSize();
    EXPECT_LE(static_cast<int>(sizeof(Bt2CompoundCollisionAlgorithm)), element);
    EXPECT_LE(static_cast<int>(sizeof(Bt2CompoundCompoundCollisionAlgorithm)), element);
    EXPECT_LE(static_cast<int>(sizeof(StandInAlgorithm)), element);
}

// Reads the EPA switch as it arrives in the algorithm. The world's setting is true in both rounds,
// so a false value can only come from the handling of the trigger pair.
TEST(CollisionFilter, TriggerPairsRunWithoutEpaAndOthersWithTheWorldsSetting)
{
    StandInCreateFunc wheel(false), wheelSwapped(true);
    WheelStandIn wheelShape;
    btBoxShape box(btVector3(1, 1, 1));
    for (int flags : {0, Trigger}) {
        SCOPED_TRACE(flags);
        FilterWorld w(&wheel, &wheelSwapped);
        w.add(&wheelShape, btVector3(0, 0, 0), 0xFF, flags);
        // The trigger meets a kinematic body and the plain wheel a dynamic one. Both combinations
        // pass the pair test, so the algorithm runs in each round.
        w.add(&box, btVector3(0.5f, 0, 0), 0xFF, flags == Trigger ? Kinematic : 0);
        // The record is global and would otherwise still hold the call count of the previous
        // round, which would break the check for exactly one call.
        g_record = Record();
        w.world->getDispatchInfo().m_useEpa = true;
        w.world->performDiscreteCollisionDetection();
        ASSERT_EQ(g_record.calls, 1);
        EXPECT_FALSE(g_record.swapped);
        EXPECT_EQ(g_record.useEpa, flags == 0);
    }
}

// Timing is set for whole steps: beginStepTiming takes over the current request, the pair calls in
// between are measured, endStepTiming closes the step and publishTimings makes the result
// readable. The test follows this order twice, first with a request that comes too late.
TEST(CollisionFilter, PairTimesAddUpOverTheSubStepsOfAStep)
{
    Manager& manager = Manager::getInstance();
    StandInCreateFunc wheel(false), wheelSwapped(true);
    WheelStandIn wheelShape;
    btBoxShape box(btVector3(1, 1, 1));
    FilterWorld w(&wheel, &wheelSwapped);
    w.add(&wheelShape, btVector3(0, 0, 0), 0xFF);
    w.add(&box, btVector3(0.5f, 0, 0), 0xFF);

    // A request during a step waits for the next one.
    manager.setPairTimingEnabled(false);
    manager.beginStepTiming();
    manager.setPairTimingEnabled(true);
    EXPECT_FALSE(manager.isStepTimingEnabled());
    w.world->performDiscreteCollisionDetection();
    manager.endStepTiming();
    manager.publishTimings();
    EXPECT_EQ(manager.getPairTimingCount(), 0u);

    g_spendMicroseconds = 2000;
    manager.beginStepTiming();
    EXPECT_TRUE(manager.isStepTimingEnabled());
    // Three detections between one begin and one end stand for three sub-steps. They must give one
    // entry for the pair with the summed time, not three entries.
    for (int subStep = 0; subStep < 3; ++subStep)
        w.world->performDiscreteCollisionDetection();
    manager.endStepTiming();
    g_spendMicroseconds = 0;
    manager.publishTimings();
    ASSERT_EQ(manager.getPairTimingCount(), 1u);
    const void* a = nullptr;
    const void* b = nullptr;
    // Fills a and b with the identities of the pair, smaller address first, so the same two
    // objects give the same key whichever way round they collided.
    const float time = manager.getPairTiming(0, a, b);
    // Microseconds: three calls of at least 2 ms each.
    EXPECT_GE(time, 6000.0f);
    // A wide upper limit that still catches a wrong unit: 6 ms counted in nanoseconds would be
    // 6,000,000 and fail, and counted in milliseconds it would be 6 and fail the lower limit.
    EXPECT_LT(time, 2.0e6f);
    EXPECT_LT(a, b);
    // Switching off takes effect at the next beginStepTiming, so an empty step follows to leave
    // the shared manager with timing really off for later tests.
    manager.setPairTimingEnabled(false);
    manager.beginStepTiming();
    manager.endStepTiming();
}

// An ignore list works in one direction in the data, as setIgnoreCollisionCheck changes just the
// object it is called on, yet it has to stop the contact whichever of the two holds it. The round
// with -1 sets no list and proves that the boxes do touch.
TEST(CollisionFilter, IgnoreListsOfEitherBodyStopThePair)
{
    btBoxShape box(btVector3(1, 1, 1));
    for (int ignoring : {-1, 0, 1}) {
        SCOPED_TRACE(ignoring);
        FilterWorld w;
        btCollisionObject& a = w.add(&box, btVector3(0, 0, 0), 0xFF);
        btCollisionObject& b = w.add(&box, btVector3(0, 1.9f, 0), 0xFF);
        if (ignoring == 0)
            a.setIgnoreCollisionCheck(&b, true);
        if (ignoring == 1)
            b.setIgnoreCollisionCheck(&a, true);
        w.world->performDiscreteCollisionDetection();
        // The pair stays in the cache in all three rounds; the list takes effect later, where
        // contacts would be made.
        EXPECT_EQ(w.pairs(), 1);
        EXPECT_EQ(w.contacts() > 0, ignoring == -1);
    }
}

// Calls the contact hook directly, without a world or solver, and reads what it wrote into the
// manifold point. The wrappers use part and index -1, meaning the whole object and no child.
TEST(CollisionFilter, TheConveyorSetsTheFrictionDirectionAndMotion)
{
    btBoxShape box(btVector3(1, 1, 1));
    // The conveyor's X axis points along world -Z.
    const btTransform turned(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0, 0, 0));
    btCollisionObject conveyor;
    conveyor.setCollisionShape(&box);
    conveyor.setWorldTransform(turned);
    // In this mode the first component is the belt speed along the body's local X axis and not a
    // friction scale. Bullet keeps the mode only for a vector other than (1, 1, 1), so test speeds
    // should differ from 1.
    conveyor.setAnisotropicFriction(btVector3(2, 1, 1), Bt2FrictionVelocityMode);
    btCollisionObject other;
    other.setCollisionShape(&box);
    const btCollisionObjectWrapper conveyorWrap(nullptr, &box, &conveyor, turned, -1, -1);
    const btCollisionObjectWrapper otherWrap(nullptr, &box, &other, other.getWorldTransform(), -1, -1);

    for (bool conveyorFirst : {true, false}) {
        SCOPED_TRACE(conveyorFirst);
        btManifoldPoint point;
        point.m_normalWorldOnB.setValue(0, 1, 0);
        EXPECT_TRUE(conveyorFirst ? Hooks::onContactAdded(point, &conveyorWrap, -1, -1, &otherWrap, -1, -1)
                                  : Hooks::onContactAdded(point, &otherWrap, -1, -1, &conveyorWrap, -1, -1));
        // This flag tells the solver to take the friction directions stored in the point instead
        // of working out its own, so it has to be set along with them.
        EXPECT_NE(point.m_contactPointFlags & BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED, 0);
        EXPECT_NEAR(point.m_lateralFrictionDir1.z(), -1.0f, 1e-5f);
        EXPECT_NEAR(point.m_lateralFrictionDir2.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(point.m_lateralFrictionDir2.dot(point.m_lateralFrictionDir1), 0.0f, 1e-5f);
        // The direction is the same for both orders, but the motion changes sign with the side the
        // conveyor is on: -2 as object 0, +2 as object 1.
        EXPECT_FLOAT_EQ(point.m_contactMotion1, conveyorFirst ? -2.0f : 2.0f);
    }

    // A compound child whose speed is 0: the contact stays as it was, object 1 unread.
    UserData data;
    data.flags = UserData::EntryPerChild;
    data.entries.resize(2);
    // Entry 0 keeps its speed of 0. The body's own vector says 3, so a result of 0 for child 0
    // shows that the child's entry takes precedence over the body.
    data.entries[1].frictionVelocity = 3.0f;
    btCollisionObject compound;
    compound.setCollisionShape(&box);
    compound.setUserPointer(&data);
    compound.setAnisotropicFriction(btVector3(3, 1, 1), Bt2FrictionVelocityMode);
    const btCollisionObjectWrapper compoundWrap(nullptr, &box, &compound, compound.getWorldTransform(), -1, 0);
    btManifoldPoint point;
    point.m_normalWorldOnB.setValue(0, 1, 0);
    Hooks::onContactAdded(point, &compoundWrap, -1, 0, &conveyorWrap, -1, -1);
    EXPECT_EQ(point.m_contactPointFlags, 0);
    EXPECT_EQ(point.m_contactMotion1, 0.0f);
    // The same compound's other child runs at its own speed.
    Hooks::onContactAdded(point, &compoundWrap, -1, 1, &conveyorWrap, -1, -1);
    EXPECT_FLOAT_EQ(point.m_contactMotion1, -3.0f);
}

// Checks the three filter functions one by one, without a collision between the objects, which
// stand 10 apart. They still have to be in a world, because their masks are stored in the
// broadphase proxies.
TEST(CollisionFilter, FiltersReadChildMasksAndTheHeightLayer)
{
    btBoxShape box(btVector3(1, 1, 1));
    FilterWorld w;
    btCollisionObject& plain = w.add(&box, btVector3(0, 0, 0), 0x8000);
    btCollisionObject& compound = w.add(&box, btVector3(10, 0, 0), 0x18000);
    UserData data;
    data.flags = UserData::EntryPerChild;
    data.entries.resize(2);
    data.entries[0].collisionMask = 0x10000;
    data.entries[1].collisionMask = 0x8000;
    compound.setUserPointer(&data);
    const btCollisionObjectWrapper plainWrap(nullptr, &box, &plain, plain.getWorldTransform(), -1, -1);
    const btCollisionObjectWrapper compoundWrap(nullptr, &box, &compound, compound.getWorldTransform(), -1, 1);
    // Child 0 has 0x10000 and shares nothing with the plain object's 0x8000, although the
    // compound's proxy mask 0x18000 does. Child 1 has 0x8000 and passes.
    EXPECT_FALSE(Hooks::filterCompoundChild(&plainWrap, &compoundWrap, 0));
    EXPECT_TRUE(Hooks::filterCompoundChild(&plainWrap, &compoundWrap, 1));
    EXPECT_TRUE(Hooks::filterCompoundChildPair(&compoundWrap, 0, &compoundWrap, 0));
    EXPECT_FALSE(Hooks::filterCompoundChildPair(&compoundWrap, 0, &compoundWrap, 1));
    // The child comes from the wrapper's index here, which is 1. That is why layer 0x10000 is
    // refused below even though the proxy mask contains this bit.
    EXPECT_TRUE(Hooks::filterHeightLayer(&compoundWrap, 0x8000));
    EXPECT_FALSE(Hooks::filterHeightLayer(&compoundWrap, 0x10000));
    EXPECT_TRUE(Hooks::filterHeightLayer(&plainWrap, 0x8000));
    EXPECT_FALSE(Hooks::filterHeightLayer(&plainWrap, 0x7FFF));
    // Without per-child entries the proxy mask holds for every child.
    data.flags = 0;
    EXPECT_TRUE(Hooks::filterCompoundChild(&plainWrap, &compoundWrap, 0));
}

// Compares the engine's broad phase with the library's on the same scene. With all mask bits set,
// and no triggers or sleepers, the engine's filter has nothing to refuse, so the two sets of pairs
// must be equal.
TEST(CollisionFilter, AllMasksGiveTheSamePairsAsAStockWorld)
{
    btBoxShape box(btVector3(0.6f, 0.6f, 0.6f));
    // The fixed seed repeats the same scene on each run. The positions are stored first and then
    // used for both worlds, and the squeezed height of ±2.4 brings the boxes close enough for
    // overlaps.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-8.0f, 8.0f);
    std::vector<btVector3> positions;
    for (int i = 0; i < 200; ++i)
        positions.emplace_back(position(random), position(random) * 0.3f, position(random));

    btDefaultCollisionConfiguration stockConfiguration;
    btCollisionDispatcher stockDispatcher(&stockConfiguration);
    btHashedOverlappingPairCache stockCache;
    btDbvtBroadphase stockBroadphase(&stockCache);
    btCollisionWorld stock(&stockDispatcher, &stockBroadphase, &stockConfiguration);
    std::vector<std::unique_ptr<btCollisionObject>> stockObjects;
    FilterWorld w;
    for (int i = 0; i < 200; ++i) {
        w.add(&box, positions[static_cast<size_t>(i)], 0xFFFFFFFFu).setUserIndex(i);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(&box);
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), positions[static_cast<size_t>(i)]));
        object->setUserIndex(i);
        stock.addCollisionObject(object.get());
        stockObjects.push_back(std::move(object));
    }
    w.world->performDiscreteCollisionDetection();
    stock.performDiscreteCollisionDetection();
    // Turns a cache into a set of user indices with the smaller first, since the two worlds may
    // store a pair in a different order and their object addresses cannot be compared.
    const auto pairsOf = [](btOverlappingPairCache* cache) {
        std::set<std::pair<int, int>> pairs;
        for (int i = 0; i < cache->getNumOverlappingPairs(); ++i) {
            const btBroadphasePair& pair = cache->getOverlappingPairArray()[i];
            int a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject)->getUserIndex();
            int b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject)->getUserIndex();
            pairs.insert({std::min(a, b), std::max(a, b)});
        }
        return pairs;
    };
    const auto engine = pairsOf(&w.pairCache);
    // Guards against two empty or nearly empty sets that would be equal without proving anything.
    EXPECT_GT(engine.size(), 20u);
    EXPECT_EQ(engine, pairsOf(&stockCache));
    EXPECT_EQ(w.contacts() > 0, stockDispatcher.getNumManifolds() > 0);
    // The stock objects are destroyed before the stock world, whose destructor still visits the
    // objects left in it, so they have to be taken out first.
    for (auto& object : stockObjects)
        stock.removeCollisionObject(object.get());
}

// Runs the conveyor through the whole chain of contact hook, solver and integration, where the
// earlier test checked only the values in the contact point. The plate stays in place; friction
// alone has to bring the box up to the belt's speed.
TEST(CollisionFilter, ABoxOnAConveyorPlateReachesThePlatesSpeed)
{
    Bt2ScenegraphPhysicsContext context;
    Bt2World* world = context.getWorld();
    btBoxShape plateShape(btVector3(20, 0.5f, 20));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    // The plate's X axis is turned 30 degrees about Y.
    const btQuaternion turn(btVector3(0, 1, 0), SIMD_PI / 6.0f);
    btDefaultMotionState plateState(btTransform(turn, btVector3(0, -0.5f, 0)));
    btRigidBody plate(0, &plateState, &plateShape);
    plate.setFriction(1.0f);
    // Bullet calls the contact hook just for pairs in which at least one body has this flag.
    // Without it the friction directions would not be set and the box would stay at rest.
    plate.setCollisionFlags(plate.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    plate.setAnisotropicFriction(btVector3(2, 1, 1), Bt2FrictionVelocityMode);
    btDefaultMotionState boxState(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    btRigidBody box(1, &boxState, &boxShape, inertia);
    box.setFriction(1.0f);
    // The box starts at rest and must not fall asleep before the belt has moved it.
    box.setActivationState(DISABLE_DEACTIVATION);
    // Group 0xFF with mask 0 makes the combined mask 0xFF on both bodies. The library's own group
    // and mask test would refuse this pair.
    world->addRigidBody(&plate, 0xFF, 0);
    world->addRigidBody(&box, 0xFF, 0);
    for (int frame = 0; frame < 60; ++frame)
        world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    const btVector3 axis = quatRotate(turn, btVector3(1, 0, 0));
    const float along = box.getLinearVelocity().dot(axis);
    // The first check accepts either direction along the belt axis, within 2 percent. The second
    // compares the total speed, so a drift sideways or a bounce would show up there.
    EXPECT_NEAR(std::abs(along), 2.0f, 0.04f);
    EXPECT_NEAR(box.getLinearVelocity().length(), 2.0f, 0.04f);
    world->removeRigidBody(&box);
    world->removeRigidBody(&plate);
}

// Steps a world on one thread and queries its broadphase from this one at the same time. Bodies
// are added before the stepper starts and removed after it has ended, so during the overlap the
// set of proxies stays the same and just their bounds move.
TEST(CollisionFilterThreads, QueriesReadTheBroadphaseWhileAStepRuns)
{
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    Bt2World* world = nullptr;
    Manager::CollisionConfiguration* configuration = nullptr;
    Manager::getInstance().createWorld(world, configuration);
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btVector3 inertia;
    box.calculateLocalInertia(1, inertia);
    // Eight columns 1.1 apart and eight rows from y = 2 to 9. The 40 steps last two thirds of a
    // second, a fall of a little over 2 units at a gravity near 10, so the boxes remain inside the
    // query box that reaches to -20.
    for (int i = 0; i < 64; ++i) {
        states.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(static_cast<float>(i % 8) * 1.1f, 2.0f + static_cast<float>(i / 8), 0))));
        bodies.push_back(std::make_unique<btRigidBody>(1, states.back().get(), &box, inertia));
        world->addRigidBody(bodies.back().get());
    }
    struct Counter : btBroadphaseAabbCallback
    {
        bool process(const btBroadphaseProxy*) override { return ++count > 0; }
        int count = 0;
    };
    struct RayCounter : btBroadphaseRayCallback
    {
        bool process(const btBroadphaseProxy*) override { return ++count > 0; }
        int count = 0;
    };
    struct Stepping
    {
        Bt2World* world;
        std::atomic<bool> done{false};
    } stepping{world};
    // The physics thread's stack size: a later thread may get this one's stack back.
    Thread stepper;
    ASSERT_TRUE(stepper.start(
        [](void* data, const std::atomic<bool>&) {
            auto* s = static_cast<Stepping*>(data);
            for (int step = 0; step < 40; ++step)
                s->world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
            s->done = true;
        },
        &stepping, 0, "BroadphaseTest", 0, 0x80000));
    int queries = 0;
    // The second condition forces at least one query even if the stepper finishes before this loop
    // is reached.
    while (!stepping.done || queries == 0) {
        Counter counter;
        world->getBroadphase()->aabbTest(btVector3(-20, -20, -20), btVector3(20, 20, 20), counter);
        RayCounter ray;
        // The caller has to fill in these fields for a broadphase ray. The direction is (0, -1,
        // 0): its zero components get a very large inverse in place of a division by zero, and a
        // sign entry is 1 where the inverse is negative.
        ray.m_rayDirectionInverse.setValue(1e30f, -1.0f, 1e30f);
        ray.m_signs[0] = 0;
        ray.m_signs[1] = 1;
        ray.m_signs[2] = 0;
        ray.m_lambda_max = 1.0f;
        world->getBroadphase()->rayTest(btVector3(0, 20, 0), btVector3(0, -20, 0), ray);
        // Each body must be reported exactly once. A query that saw the tree in the middle of an
        // update could miss one or count it twice.
        EXPECT_EQ(counter.count, 64);
        ++queries;
    }
    // The stepper uses the world and the local stepping struct by pointer, so it has to end before
    // bodies are removed and this function returns.
    stepper.join();
    for (auto& body : bodies)
        world->removeRigidBody(body.get());
    Manager::getInstance().destroyWorld(world, configuration);
}
