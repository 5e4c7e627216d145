/*
 * Checks the text that a physics statistics page builds from a Bullet world: body and pair counts,
 * named and timed pairs, the awake list and the profile table. The fixture puts nodes with bodies
 * into its own context, and rebuild() marks the page drawn before updating it, since an update
 * without a draw changes nothing. Pair timings and profile zones reach the page through
 * process-wide objects, filled between the begin and end of a step. They outlive a test, so the
 * teardown stops the pair timing. Hand-made profile trees check the share and time columns with
 * fixed numbers.
 */
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2PhysicsStats.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2ProfileRecorder.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;
using physicstest::FakeNode;
using RB = Bt2PhysicsRBObject;
using Node = Bt2ProfileRecorder::Node;

constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
constexpr float FrameMs = 16.67f;

// The newline at the end of a text starts no further entry, so three closed lines give three
// entries and an empty text gives none.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string address(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

// A closed box of 24 vertices (four per face), or a geometry without a CPU mesh.
class BoxGeometry : public IPhysicsGeometry
{
public:
    // Each of the six faces holds one axis at plus or minus 0.5 and lets the two bits of corner
    // pick the signs on the other two, which makes 6 * 4 = 24 vertices and 6 * 6 = 36 indices.
    // With axis 0, side 1 and corner 2 the vertex is (0.5, -0.5, 0.5). The set already exists
    // here, because its member initialiser runs before the constructor body.
    explicit BoxGeometry(uint32_t geometryId) : id(geometryId)
    {
        set->allocateVertices(24, 0);
        set->allocateIndices(36);
        uint32_t v = 0;
        uint32_t i = 0;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = -1; side <= 1; side += 2) {
                const uint32_t first = v;
                for (int corner = 0; corner < 4; ++corner) {
                    float p[3];
                    p[axis] = 0.5f * static_cast<float>(side);
                    p[(axis + 1) % 3] = (corner & 1) != 0 ? 0.5f : -0.5f;
                    p[(axis + 2) % 3] = (corner & 2) != 0 ? 0.5f : -0.5f;
                    set->setPosition(Vector3(p[0], p[1], p[2]), v++);
                }
                for (uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u})
                    set->setIndex(first + k, i++);
            }
    }
    uint32_t getCollisionId() const override { return id; }
    const char* getCollisionName() const override { return "box"; }
    // Null once a test has reset the set; the page then writes a question mark in place of the
    // vertex count.
    TriangleSet* getTriangleSet() const override { return set.get(); }
    bool hasCookedAttachments() const override { return false; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    uint32_t id;
    std::unique_ptr<IndexedTriangleSet> set = std::make_unique<IndexedTriangleSet>();
};

// A bare body of the context's world, without a rigid-body object of its own.
struct BareBody
{
    // Adds the body to the owner's world, which holds a raw pointer to it, as the body holds one
    // to userData. The struct must therefore stay at one address and be destroyed before the
    // context.
    BareBody(Context& owner, btScalar mass, const btVector3& position, int collisionFlags, int state)
        : context(owner), shape(btVector3(0.5f, 0.5f, 0.5f))
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape.calculateLocalInertia(mass, inertia);
        // Without a motion state the body takes its pose from the start transform. Mass 0 keeps
        // the inertia at zero and makes the body static in Bullet.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
        info.m_startWorldTransform.setOrigin(position);
        body = std::make_unique<btRigidBody>(info);
        // Bullet marks a body of mass 0 as static; a kinematic one has to lose that mark, or it
        // would be both at once.
        if ((collisionFlags & btCollisionObject::CF_KINEMATIC_OBJECT) != 0)
            body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
        body->setCollisionFlags(body->getCollisionFlags() | collisionFlags);
        userData.node = &node;
        userData.flags = UserData::HasNode;
        body->setUserPointer(&userData);
        context.getWorld()->addRigidBody(body.get());
        // Gravity and activation state are set after adding, because addRigidBody() gives a
        // dynamic body the world's gravity and puts a static one to sleep. forceActivationState()
        // also overrides states such as DISABLE_DEACTIVATION, which setActivationState() leaves in
        // place.
        body->setGravity(btVector3(0, 0, 0));
        body->forceActivationState(state);
    }
    ~BareBody() { context.getWorld()->removeRigidBody(body.get()); }
    Context& context;
    btBoxShape shape;
    FakeNode node;
    UserData userData;
    std::unique_ptr<btRigidBody> body;
};

struct PhysicsStatsFixture : ::testing::Test
{
    // An open step is fetched first, so no body is removed while it runs. Pair timing is a switch
    // on a process-wide manager and would otherwise stay on for the next test.
    void TearDown() override
    {
        context.fetchResults();
        for (auto& n : nodes)
            if (n->object != nullptr && dynamic_cast<RB*>(n->object.get()) != nullptr)
                context.removeFromPhysics(n.get(), false);
        context.processCommands();
        Bt2PhysicsContextManager::getInstance().setPairTimingEnabled(false);
    }
    // A node with a rigid-body object of these flags and the box geometry.
    FakeNode* node(uint32_t flags, const char* name, float x, float y = 0.0f, IPhysicsGeometry* geometry = nullptr)
    {
        nodes.push_back(std::make_unique<FakeNode>());
        FakeNode* n = nodes.back().get();
        n->classMask = TransformClass | ShapeClass;
        n->name = name;
        n->local.m[12] = x;
        n->local.m[13] = y;
        n->geometry = geometry != nullptr ? geometry : &box;
        // The object goes into the node before addToPhysics(), which has to find the rigid body
        // with its flags set. With no step running the node is added at once, so callers can use
        // body(n) right away.
        auto object = std::make_unique<RB>(n);
        object->setFlags(object->getFlags() | flags);
        n->object = std::move(object);
        context.addToPhysics(n);
        return n;
    }
    static btRigidBody* body(FakeNode* n) { return static_cast<RB*>(n->object.get())->getBody(); }
    void rebuild()
    {
        stats.setDrawn();
        stats.update(*context.getWorld());
    }

    // Members are destroyed in reverse order: the nodes with their objects go first, then the box
    // they use, and the context last.
    Context context;
    Bt2PhysicsStats stats;
    BoxGeometry box{31};
    std::vector<std::unique_ptr<FakeNode>> nodes;
};

// The profile lines of one hand-made tree, walked from its node below the root.
struct ProfileTree
{
    // top spends 10 ms, of which physics takes 4 and idle none, so its own part is 10 - 4 = 6 ms.
    ProfileTree()
    {
        top = add(root, "top", 3, 10.0);
        add(*top, "physics", 2, 4.0);
        add(*top, "idle", 0, 0.0);
    }
    static Node* add(Node& parent, const char* name, uint32_t calls, double ms)
    {
        parent.children.push_back(std::make_unique<Node>());
        Node* node = parent.children.back().get();
        node->name = name;
        node->parent = &parent;
        node->calls = calls;
        node->totalMs = ms;
        return node;
    }
    Node root;
    Node* top;
};
} // namespace

TEST_F(PhysicsStatsFixture, TheCountsMatchTheWorld)
{
    constexpr int Sleeping = ISLAND_SLEEPING;
    // Held by pointer because a BareBody must not move when the vector grows: its body points into
    // it.
    std::vector<std::unique_ptr<BareBody>> bodies;
    auto add = [&](btScalar mass, const btVector3& at, int flags, int state) {
        bodies.push_back(std::make_unique<BareBody>(context, mass, at, flags, state));
        return bodies.back()->body.get();
    };
    // Three boxes, one awake, one disabled; a kinematic lift, a floor and a trigger.
    btRigidBody* floor = add(0, btVector3(0, -1, 0), 0, ACTIVE_TAG);
    // Boxes reach 0.5 from their centre. This one spans -0.55 to 0.45 in height, so it dips 0.05
    // into the floor, whose top is at -0.5, and overlaps the trigger, which starts at 0. Floor and
    // trigger stay 0.5 apart, which leaves two pairs.
    add(1, btVector3(0, -0.05f, 0), 0, ACTIVE_TAG);
    add(1, btVector3(10, 0, 0), 0, Sleeping);
    add(1, btVector3(20, 0, 0), 0, DISABLE_SIMULATION);
    add(0, btVector3(30, 0, 0), btCollisionObject::CF_KINEMATIC_OBJECT, DISABLE_DEACTIVATION);
    add(0, btVector3(0, 0.5f, 0), btCollisionObject::CF_NO_CONTACT_RESPONSE, ACTIVE_TAG);
    // Anchored on the static floor, the joint links no two boxes, so the island count stays 3.
    btPoint2PointConstraint joint(*floor, btVector3(0, 1, 0));
    Bt2World& world = *context.getWorld();
    world.addConstraint(&joint);
    btPairCachingGhostObject ghost;
    btBoxShape ghostShape(btVector3(1, 1, 1));
    ghost.setCollisionShape(&ghostShape);

    for (bool withGhost : {false, true}) {
        SCOPED_TRACE(withGhost);
        if (withGhost)
            world.addCollisionObject(&ghost, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        // One fixed step of 1/60 s brings the pairs and islands up to date; the second pass adds
        // the ghost to the same bodies.
        world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        rebuild();
        const Bt2PhysicsStats::BodyCounts counts = Bt2PhysicsStats::countBodies(world);
        EXPECT_EQ(counts.dynamic, 3u);
        EXPECT_EQ(counts.awake, 1u);
        EXPECT_EQ(counts.kinematic, 1u);
        EXPECT_EQ(counts.statics, withGhost ? 3u : 2u);
        // A collision object falls into exactly one group: 3 + 1 + 2 = 6 without the ghost. The
        // ghost raises the statics to 3, since Bullet creates a collision object as static.
        EXPECT_EQ(counts.dynamic + counts.kinematic + counts.statics,
                  static_cast<uint32_t>(world.getNumCollisionObjects()));
        // The three boxes lie apart: three islands, one of them awake.
        EXPECT_EQ(counts.islands, 3u);
        EXPECT_EQ(counts.awakeIslands, 1u);

        const std::vector<std::string> lines = linesOf(stats.getCounts());
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Dynamic 3 Active 1");
        EXPECT_EQ(lines[1], "Kinematic 1");
        EXPECT_EQ(lines[2], withGhost ? "Static 3" : "Static 2");
        EXPECT_EQ(lines[3], "Joints " + std::to_string(world.getNumConstraints()));
        EXPECT_EQ(world.getNumConstraints(), 1);
        const int pairs = world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
        // The awake box touches the floor and the trigger; the ghost adds pairs of its own.
        if (!withGhost) {
            EXPECT_EQ(pairs, 2);
        }
        EXPECT_EQ(lines[4], "Pairs " + std::to_string(pairs) + " Near " + (withGhost ? "4" : "2") + " Islands 3 Active 1");
        EXPECT_EQ(stats.getCounts().back(), '\n');
    }
    // The ghost and the joint are locals that go before the world does, so it has to let go of
    // them first.
    world.removeCollisionObject(&ghost);
    world.removeConstraint(&joint);
}

TEST_F(PhysicsStatsFixture, BodiesAndPairsAreNamedAndTimed)
{
    FakeNode* crate = node(RB::DYNAMIC, "crate", 0.0f);
    FakeNode* resting = node(RB::DYNAMIC, "resting", 5.0f);
    FakeNode* floor = node(RB::STATIC, "floor", 0.0f, -1.0f);
    // A shape node whose geometry keeps no CPU mesh once the body is cooked.
    BoxGeometry meshless(32);
    FakeNode* lift = node(RB::KINEMATIC, "lift", 10.0f, 0.0f, &meshless);
    ASSERT_NE(body(lift), nullptr);
    meshless.set.reset();
    body(resting)->forceActivationState(ISLAND_SLEEPING);
    BareBody bare(context, 1, btVector3(20, 0, 0), 0, ACTIVE_TAG);
    btPairCachingGhostObject ghost;
    btBoxShape ghostShape(btVector3(1, 1, 1));
    ghost.setCollisionShape(&ghostShape);
    context.getWorld()->addCollisionObject(&ghost, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
    btCollisionObject plain;
    plain.setCollisionShape(&ghostShape);
    plain.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(40, 0, 0)));
    context.getWorld()->addCollisionObject(&plain);
    // Finds the overlaps without stepping, so positions and activation states stay as set up. The
    // ghost reaches 1 from the origin and meets at least the crate and the floor.
    context.getWorld()->performDiscreteCollisionDetection();
    const uint32_t overlaps = static_cast<uint32_t>(ghost.getNumOverlappingObjects());
    EXPECT_GE(overlaps, 2u);

    // One step's timings as the near callback leaves them; an object gone from the world
    // and a bare body have no name.
    const int gone = 0;
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    // Timings are recorded between begin and end, and published before they are read. The page
    // shows whole microseconds rounded up, so 2.25 appears as 3; a negative time gives a blank
    // line.
    manager.beginStepTiming();
    manager.addPairTime(body(crate), body(floor), 2.25f);
    manager.addPairTime(&ghost, body(crate), 0.0f);
    // The address of an int plays the object that has left the world. The page gets bare
    // addresses, so it must look them up and not follow one that the world doesn't hold.
    manager.addPairTime(bare.body.get(), &gone, -1.0f);
    manager.addPairTime(&plain, body(lift), 7.0f);
    manager.endStepTiming();
    manager.publishTimings();
    ASSERT_EQ(manager.getPairTimingCount(), 4u);

    const std::string ghostName = "GHOST(" + std::to_string(overlaps) + ") " + address(&ghost);
    const std::string plainName = "CO[1] " + address(&plain);
    struct Pair
    {
        const void* a;
        const void* b;
        std::string nameA;
        std::string nameB;
        std::string time;
    };
    std::vector<Pair> pairs = {
        {body(crate), body(floor), "+crate (24)", "-floor (24)", " 3.000000 us"},
        {&ghost, body(crate), ghostName, "+crate (24)", " 0.000000 us"},
        {bare.body.get(), &gone, "???", "???", ""},
        {&plain, body(lift), plainName, "-lift (?)", " 7.000000 us"},
    };
    // Listed by address, the lower first.
    for (Pair& p : pairs)
        if (p.b < p.a) {
            std::swap(p.a, p.b);
            std::swap(p.nameA, p.nameB);
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& l, const Pair& r) {
        // The second address settles ties, which happen when the crate comes first in its pairs
        // with both the floor and the ghost.
        return std::less<const void*>()(l.a, r.a) ||
               (l.a == r.a && std::less<const void*>()(l.b, r.b));
    });
    // Names and times are two columns side by side, so a pair without a time still gets its empty
    // line. A log entry joins both for one pair.
    std::string names;
    std::string times;
    std::vector<std::string> logged;
    for (const Pair& p : pairs) {
        names += p.nameA + " vs " + p.nameB + "\n";
        times += p.time + "\n";
        logged.push_back(p.time + " " + p.nameA + " vs " + p.nameB + "\n");
    }

    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        test::LogCapture log;
        if (print)
            stats.requestPrint();
        rebuild();
        EXPECT_EQ(stats.getPairNames(), names);
        EXPECT_EQ(stats.getPairTimes(), times);
        EXPECT_EQ(stats.getAwakeList(), "+crate (24)\n");
        EXPECT_EQ(log.infos, print ? logged : std::vector<std::string>{});
    }
    // The request is taken by the update that printed.
    test::LogCapture log;
    rebuild();
    EXPECT_TRUE(log.infos.empty());
    context.getWorld()->removeCollisionObject(&plain);
    context.getWorld()->removeCollisionObject(&ghost);
}

TEST_F(PhysicsStatsFixture, UpdatesWaitForADrawAndTheActivePage)
{
    FakeNode* crate = node(RB::DYNAMIC, "crate", 0.0f, 0.2f);
    node(RB::STATIC, "floor", 0.0f, -0.5f);
    // Nothing without a draw.
    stats.update(*context.getWorld());
    EXPECT_FALSE(stats.isDataReady());
    EXPECT_TRUE(stats.getCounts().empty());
    rebuild();
    EXPECT_TRUE(stats.isDataReady());
    const std::string counts = stats.getCounts();
    // The update cleared the drawn flag: the next one keeps the texts.
    body(crate)->forceActivationState(ISLAND_SLEEPING);
    // The crate now sleeps, which would lower the active count; an unchanged text proves that
    // nothing was rebuilt.
    stats.update(*context.getWorld());
    EXPECT_EQ(stats.getCounts(), counts);

    // Shown, the page times every pair of each step; hidden, the list is empty.
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    // The page belongs to this context, but setActive() switches timing on in the shared manager,
    // so the steps of the fixture's context are timed too. The crate has to be awake for that, as
    // Bullet skips a pair whose two bodies both rest.
    Context owner(&stats);
    EXPECT_EQ(owner.getStatsPage(), &stats);
    stats.setActive(true);
    body(crate)->activate(true);
    // The results of a step come in at the next update() or fetch. The crate starts 0.3 deep in
    // the floor, from -0.3 up against a top at 0, so this one pair is timed and published.
    for (int frame = 0; frame < 3; ++frame)
        context.update(FrameMs);
    context.fetchResults();
    EXPECT_EQ(manager.getPairTimingCount(), 1u);
    const void* a = nullptr;
    const void* b = nullptr;
    EXPECT_GE(manager.getPairTiming(0, a, b), 0.0f);
    EXPECT_TRUE((a == body(crate) || b == body(crate)));
    stats.setActive(false);
    EXPECT_EQ(manager.getPairTimingCount(), 0u);
}

TEST_F(PhysicsStatsFixture, TheContextRefreshesItsActivePageAfterTheHandOver)
{
    Context paged(&stats);
    // The inactive pass comes first, while the page has never been filled. Being drawn isn't
    // enough: the context refreshes the page just when it is active.
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        stats.setActive(active);
        stats.setDrawn();
        paged.update(FrameMs);
        EXPECT_EQ(stats.isDataReady(), active);
    }
    paged.fetchResults();
    stats.setActive(false);
}

// Worked shares: top takes 10 of 20 ms, 50 %, and physics 4 of top's 10, 40 %. Own shares are 6 of
// 10 for top, 60 %, and 100 % for physics, which has no children. The parent time passed in
// affects top alone, so with 0 just the first entry of that column changes.
TEST(PhysicsStatsTest, ProfileSharesAndMicrosecondsPerNode)
{
    ProfileTree tree;
    struct Case
    {
        double parentTime;
        const char* parentShares;
    };
    // A zero parent time and a zero node time show 0 %.
    for (const Case& c : {Case{20.0, "50\n0\n40\n"}, Case{0.0, "0\n0\n40\n"}}) {
        SCOPED_TRACE(c.parentTime);
        Bt2PhysicsStats stats;
        Bt2ProfileRecorder::Iterator it(tree.root);
        it.enterChild(0);
        ASSERT_FALSE(it.isRoot());
        stats.appendProfileNode(it, 0, c.parentTime);
        // Children last first, one blank deeper.
        EXPECT_EQ(stats.getProfileNames(), "top\n idle\n physics\n");
        EXPECT_EQ(stats.getProfileCounts(), "3\n0\n2\n");
        EXPECT_EQ(stats.getProfileParentShares(), c.parentShares);
        EXPECT_EQ(stats.getProfileSelfShares(), "60\n0\n100\n");
        EXPECT_EQ(stats.getProfileHierTimes(), "10000\n0\n4000\n");
        EXPECT_EQ(stats.getProfileSelfTimes(), "6000\n0\n4000\n");
        EXPECT_EQ(linesOf(stats.getProfileTotalShares()).size(), 3u);
        // The walk ends where it began.
        EXPECT_EQ(&it.getCurrentParent(), tree.top);
    }
}

TEST(PhysicsStatsTest, MicrosecondsPastTheIntegerRangeStayAtItsEnd)
{
    // Fifty minutes in one zone: more microseconds than a 32-bit count holds.
    Node root;
    ProfileTree::add(root, "long", 1, 3.0e6);
    Bt2PhysicsStats stats;
    Bt2ProfileRecorder::Iterator it(root);
    it.enterChild(0);
    stats.appendProfileNode(it, 0, 3.0e6);
    // 3.0e6 ms are 3,000,000,000 us, above 2,147,483,647, so both time columns stop there, while
    // the shares still come out at 100.
    EXPECT_EQ(stats.getProfileHierTimes(), "2147483647\n");
    EXPECT_EQ(stats.getProfileSelfTimes(), "2147483647\n");
    EXPECT_EQ(stats.getProfileParentShares(), "100\n");
    EXPECT_EQ(stats.getProfileSelfShares(), "100\n");
}

TEST(PhysicsStatsTest, TheRecorderKeepsTheSteppingThreadsZones)
{
    // Installed before the first zone opens, since BT_PROFILE reports to the hooks that are set at
    // that moment.
    Bt2ProfileRecorder::install();
    Bt2ProfileRecorder& recorder = Bt2ProfileRecorder::getInstance();
    auto child = [](const Node& node, const char* name) -> const Node* {
        for (const auto& c : node.children)
            if (std::string(c->name) == name)
                return c.get();
        return nullptr;
    };
    // The second pass shows the reset: without it statsInner would stand at 4 calls instead of 2.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        recorder.beginStep();
        {
            // A zone lasts to the end of its block, so the extra braces close statsOuter before
            // endStep().
            BT_PROFILE("statsOuter");
            for (int i = 0; i < 2; ++i) {
                BT_PROFILE("statsInner");
            }
            // A ray test on another thread, and a second stepping thread, record nothing.
            std::thread other([&] {
                BT_PROFILE("statsOther");
                // The open step belongs to the main thread: this beginStep() must not reset the
                // tree, and the endStep() below must not end that step.
                recorder.beginStep();
                { BT_PROFILE("statsOtherStep"); }
                recorder.endStep();
            });
            other.join();
        }
        recorder.endStep();
        { BT_PROFILE("statsAfter"); }

        // Held for the rest of the pass, because root, outer and their children point into the
        // recorder's tree.
        std::lock_guard<Mutex> lock(recorder.getMutex());
        const Node& root = recorder.getRoot();
        EXPECT_EQ(root.calls, 1u);
        const Node* outer = child(root, "statsOuter");
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->calls, 1u);
        ASSERT_EQ(outer->children.size(), 1u);
        EXPECT_STREQ(outer->children[0]->name, "statsInner");
        // Reset at each step: the counts are the last step's.
        EXPECT_EQ(outer->children[0]->calls, 2u);
        EXPECT_GE(outer->totalMs, outer->children[0]->totalMs);
        for (const char* name : {"statsOther", "statsOtherStep", "statsAfter"})
            EXPECT_EQ(child(root, name), nullptr) << name;
        EXPECT_EQ(child(*outer, "statsOther"), nullptr);
    }
}

TEST_F(PhysicsStatsFixture, TheProfilePageShowsTheLastStep)
{
    node(RB::DYNAMIC, "crate", 0.0f);
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    // Steps are recorded only while the page is on: with it off they leave the tree's counts at
    // the zeros of the last reset.
    stats.setActive(true);
    context.update(FrameMs);
    context.update(FrameMs);
    context.fetchResults();
    // An empty step recorded while the page is on sets the counts to zero but keeps the nodes. The
    // two updates after switching off must leave those zeros alone.
    manager.beginStepTiming();
    manager.endStepTiming();
    stats.setActive(false);
    context.update(FrameMs);
    context.update(FrameMs);
    context.fetchResults();
    rebuild();
    const std::vector<std::string> unrecorded = linesOf(stats.getProfileCounts());
    // Rows 0 and 1 are the heading and the root, so at least one zone must follow for the loop to
    // check something.
    ASSERT_GE(unrecorded.size(), 3u);
    for (size_t i = 2; i < unrecorded.size(); ++i)
        EXPECT_EQ(unrecorded[i], "0") << i;

    stats.setActive(true);
    context.update(FrameMs);
    context.update(FrameMs);
    context.fetchResults();
    rebuild();
    const std::vector<std::string> names = linesOf(stats.getProfileNames());
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Profiler");
    EXPECT_EQ(names[1], "Root");
    EXPECT_NE(std::find(names.begin(), names.end(), " internalSingleStepSimulation"), names.end()) << stats.getProfileNames();
    const std::vector<std::string> counts = linesOf(stats.getProfileCounts());
    const std::vector<std::string> totals = linesOf(stats.getProfileTotalShares());
    EXPECT_EQ(counts[0], "count");
    EXPECT_EQ(counts[1], "1");
    EXPECT_EQ(totals[1], "100");
    // The columns are read side by side, so a missing row in one would shift its values against
    // the names.
    for (const std::string* column : {&stats.getProfileCounts(), &stats.getProfileParentShares(),
                                      &stats.getProfileTotalShares(), &stats.getProfileSelfShares(),
                                      &stats.getProfileHierTimes(), &stats.getProfileSelfTimes()})
        EXPECT_EQ(linesOf(*column).size(), names.size());
    EXPECT_EQ(linesOf(stats.getProfileParentShares())[0], "%parent");
    EXPECT_EQ(linesOf(stats.getProfileSelfShares())[0], "%self");
    EXPECT_EQ(linesOf(stats.getProfileHierTimes())[0], "hier");
    EXPECT_EQ(linesOf(stats.getProfileSelfTimes())[0], "self");

    // A reset with no zones since: the root alone holds all its time.
    manager.beginStepTiming();
    manager.endStepTiming();
    rebuild();
    // The zones kept from earlier steps now have zero time, so nothing is taken off the root's own
    // share.
    EXPECT_EQ(linesOf(stats.getProfileSelfShares())[1], "100");
    EXPECT_EQ(linesOf(stats.getProfileCounts())[1], "1");
    for (size_t i = 2; i < linesOf(stats.getProfileCounts()).size(); ++i)
        EXPECT_EQ(linesOf(stats.getProfileCounts())[i], "0") << names[i];
}
