/*
 * Checks ray casts, sphere and box overlaps, forces, velocities and pair collision switches of a
 * physics context against a real Bullet world. QueryBody places a rigid body in that world and
 * registers it under a fake node, the queries answer through small report structs that store the
 * callbacks, and the assertions compare these with distances worked out by hand or with Bullet's
 * own results. Calls made outside a step take effect at once. After update() has started a step,
 * changes are queued, and fetchResults() followed by processCommands() applies them. The two
 * thread tests run queries while steps are in progress.
 */
#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "engine/entity/Entity.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsEntityReport.h"
#include "engine/physics/IRaycastReport.h"

#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Context = Bt2ScenegraphPhysicsContext;
using physicstest::FakeNode;

namespace
{
// A body of the context's world with its user data, known to the context by its node.
struct QueryBody
{
    // The low 16 bits of mask become the Bullet filter group and the high 16 bits the filter mask,
    // so the default 0xFF gives group 0xFF and mask 0. A mass of 0 makes a static body. The shape
    // is not owned and has to outlive this object.
    QueryBody(Context& owner, btCollisionShape* shape, btScalar mass, const btVector3& position, uint32_t mask = 0xFF,
              int flags = 0)
        : context(owner)
    {
        btVector3 inertia(0, 0, 0);
        // A static body keeps zero inertia, so the shape is asked for it only when there is a mass
        // to move.
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, nullptr, shape, inertia);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        // Added to the flags already there, because Bullet's constructor has marked a body of zero
        // mass as static and that mark must stay.
        body->setCollisionFlags(body->getCollisionFlags() | flags);
        userData.flags = Context::TransformUserData::HasNode;
        userData.node = &node;
        // Bullet keeps the bare address of this member, and the body map below keeps the address
        // of node. A QueryBody must therefore stay at one place in memory for its whole life.
        body->setUserPointer(&userData);
        node.object = std::make_unique<PhysicsObject>(PhysicsObject::RIGID_BODY |
                                                      (mass > 0 ? PhysicsObject::DYNAMIC : PhysicsObject::STATIC));
        context.getWorld()->addRigidBody(body.get(), static_cast<int16_t>(mask & 0xFFFF),
                                         static_cast<int16_t>(mask >> 16));
        context.getSimulation().bodies[&node] = body.get();
    }
    // Undoes the constructor. The step is brought to its end first, so that the stepping thread is
    // not working on the body while it is taken out of the map and the world. The body itself is
    // freed afterwards, with the members.
    ~QueryBody()
    {
        context.fetchResults();
        context.getSimulation().bodies.erase(&node);
        context.getWorld()->removeRigidBody(body.get());
    }
    // Must outlive the QueryBody, since the destructor still calls into it. The tests get this by
    // declaring the context first or by taking it from the fixture.
    Context& context;
    FakeNode node;
    Context::TransformUserData userData;
    std::unique_ptr<btRigidBody> body;
};

// Holds the arguments of one ray callback, so that they can be compared after the query has
// returned.
struct RayHit
{
    IPhysicsNode* node;
    Vector3 point;
    Vector3 normal;
    uint32_t index;
    IPhysicsNode* shapeNode;
    float distance;
};

// Collects hits over all queries it is passed to, without clearing between them. The callback
// returns false, which ends the query, when the number of stored hits reaches stopAfter.
struct RayReport : IRaycastReport
{
    bool onRaycastHit(IPhysicsNode* node, const Vector3& point, const Vector3& normal, uint32_t index,
                      IPhysicsNode* shapeNode, float distance) override
    {
        hits.push_back({node, point, normal, index, shapeNode, distance});
        return hits.size() != stopAfter;
    }
    std::vector<RayHit> hits;
    // Zero means no limit: the size is compared after the push, so it is at least 1 and does not
    // match 0.
    size_t stopAfter = 0;
};

// Collects the overlapped nodes with their indices and always asks for more. As with RayReport,
// results of successive queries pile up in the same lists.
struct EntityReport : IPhysicsEntityReport
{
    bool onPhysicsEntity(IPhysicsNode* node, uint32_t index) override
    {
        nodes.push_back(node);
        indices.push_back(index);
        return true;
    }
    std::vector<IPhysicsNode*> nodes;
    std::vector<uint32_t> indices;
};

// Gives each test a fresh context and two shapes that several bodies may share. Being members,
// they outlive the bodies, which are locals of the test functions.
class PhysicsQueryTest : public ::testing::Test
{
protected:
    Context context;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btSphereShape sphere{1.0f};
};
} // namespace

TEST_F(PhysicsQueryTest, ClosestRaySkipsRemovedBodiesButTheClosestDistanceDoesNot)
{
    QueryBody body(context, &box, 0, btVector3(5, 0, 0));
    // The mark lives in the user data alone and the body stays in the Bullet world. That is why
    // the closest distance still finds its front face at 5 - 0.5 = 4.5, while the reporting ray
    // cast returns nothing.
    body.userData.flags |= Context::TransformUserData::Removed;
    RayReport report;
    EXPECT_EQ(context.raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), &report, true, 0xFF, false, 10.0f), 0u);
    EXPECT_TRUE(report.hits.empty());
    EXPECT_NEAR(context.raycastClosestDistance(Vector3(0, 0, 0), Vector3(1, 0, 0), 0xFF, 10.0f), 4.5f, 1e-4f);
    // A ray that meets nothing returns its full length, here 10, and not a special value.
    EXPECT_EQ(context.raycastClosestDistance(Vector3(0, 0, 0), Vector3(0, 1, 0), 0xFF, 10.0f), 10.0f);

    body.userData.flags &= ~Context::TransformUserData::Removed;
    // Direction 2 times length 5 makes the ray end at x = 10. The face at 4.5 is met at fraction
    // 0.45, so the reported distance is 0.45 x 5 = 2.25, although the hit point itself is at x =
    // 4.5.
    EXPECT_EQ(context.raycast(Vector3(0, 0, 0), Vector3(2, 0, 0), &report, true, 0xFF, false, 5.0f), 1u);
    ASSERT_EQ(report.hits.size(), 1u);
    EXPECT_EQ(report.hits[0].node, &body.node);
    EXPECT_EQ(report.hits[0].shapeNode, &body.node);
    // A plain body has no terrain layer to name, so the index is all ones and the shape node is
    // the body's own node.
    EXPECT_EQ(report.hits[0].index, ~0u);
    // The direction is not normalised: the distance is fraction x length.
    EXPECT_NEAR(report.hits[0].distance, 4.5f / 10.0f * 5.0f, 1e-4f);
    EXPECT_NEAR(report.hits[0].point.x, 4.5f, 1e-4f);
    EXPECT_NEAR(report.hits[0].normal.x, -1.0f, 1e-4f);
    // A mask sharing no bit with the body's sees nothing.
    EXPECT_EQ(context.raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), &report, true, 0xFF00, false, 10.0f), 0u);
}

TEST_F(PhysicsQueryTest, AllHitsAreReportedNearestFirstUntilAReportSaysStop)
{
    // Added in the order far, near, middle, so that a sorted result cannot come from the order of
    // insertion.
    QueryBody far(context, &box, 0, btVector3(9, 0, 0));
    QueryBody near(context, &box, 0, btVector3(3, 0, 0));
    QueryBody middle(context, &box, 0, btVector3(6, 0, 0));
    RayReport all;
    EXPECT_EQ(context.raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), &all, false, 0xFF, false, 20.0f), 3u);
    ASSERT_EQ(all.hits.size(), 3u);
    EXPECT_EQ(all.hits[0].node, &near.node);
    EXPECT_EQ(all.hits[1].node, &middle.node);
    EXPECT_EQ(all.hits[2].node, &far.node);
    // The middle box is centred at 6 and its near face lies at 6 - 0.5.
    EXPECT_NEAR(all.hits[1].distance, 5.5f, 1e-4f);

    RayReport stopping;
    // The report refuses more at its second hit. That hit still counts in the return value, so the
    // query gives 2 and the farthest box is not reported.
    stopping.stopAfter = 2;
    EXPECT_EQ(context.raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), &stopping, false, 0xFF, false, 20.0f), 2u);
    EXPECT_EQ(stopping.hits.size(), 2u);

    // Rays of any floats hit nothing and change nothing.
    for (const float bad : {NAN, INFINITY, -INFINITY, 1e30f})
        EXPECT_EQ(context.raycast(Vector3(bad, 0, 0), Vector3(1, bad, 0), &all, false, ~0u, false, bad), 0u);
}

TEST_F(PhysicsQueryTest, CompoundChildrenAreReportedAsTheShapeNode)
{
    btCompoundShape compound;
    // The children sit at z = -2 and z = 2, and the ray below runs along z = 2, so it can meet the
    // second one only.
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -2)), &box);
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 2)), &box);
    QueryBody body(context, &compound, 1.0f, btVector3(5, 0, 0));
    FakeNode child0, child1;
    // With these flags the entries are matched to the compound's children by position: entry 1
    // names the node of the second child.
    body.userData.flags |= Context::TransformUserData::HasEntries | Context::TransformUserData::EntryPerChild;
    body.userData.entries = {{&child0, 0xFF, 0.0f}, {&child1, 0xFF, 0.0f}};
    RayReport report;
    ASSERT_EQ(context.raycast(Vector3(0, 0, 2), Vector3(1, 0, 0), &report, true, 0xFF, false, 10.0f), 1u);
    EXPECT_EQ(report.hits[0].node, &body.node);
    EXPECT_EQ(report.hits[0].shapeNode, &child1);
    // The child is told by shapeNode alone; the index stays all ones for a compound.
    EXPECT_EQ(report.hits[0].index, ~0u);
}

TEST_F(PhysicsQueryTest, OverlapIncludeSwitchesSelectStaticAndDynamicBodies)
{
    // The boxes reach from 0.5 to 1.5 on either side of the origin. The query sphere of radius 0.8
    // and the query box of half width 0.7 both cut into them, so bounds and exact mode must find
    // the same bodies and the switches alone decide.
    QueryBody fixed(context, &box, 0, btVector3(1, 0, 0));
    QueryBody moving(context, &box, 1.0f, btVector3(-1, 0, 0));
    moving.body->setGravity(btVector3(0, 0, 0));
    struct Case
    {
        // Both switches off selects the same bodies as both on: they narrow the result when
        // exactly one is set.
        bool dynamic, statics;
        std::set<IPhysicsNode*> expected;
    } cases[] = {
        {false, false, {&fixed.node, &moving.node}},
        {true, true, {&fixed.node, &moving.node}},
        {true, false, {&moving.node}},
        {false, true, {&fixed.node}},
    };
    for (const bool exact : {false, true})
        for (const Case& c : cases) {
            EntityReport sphereReport;
            // The count is checked besides the set, since a set would hide a body reported twice.
            EXPECT_EQ(context.overlapSphere(Vector3(0, 0, 0), &sphereReport, 0xFF, c.dynamic, c.statics, exact, 0.8f),
                      c.expected.size());
            EXPECT_EQ(std::set<IPhysicsNode*>(sphereReport.nodes.begin(), sphereReport.nodes.end()), c.expected);
            EntityReport boxReport;
            Matrix44 placement;
            EXPECT_EQ(context.overlapBox(placement, Vector3(0.7f, 0.2f, 0.2f), &boxReport, 0xFF, c.dynamic, c.statics,
                                         exact),
                      c.expected.size());
            EXPECT_EQ(std::set<IPhysicsNode*>(boxReport.nodes.begin(), boxReport.nodes.end()), c.expected);
            for (uint32_t index : boxReport.indices)
                EXPECT_EQ(index, ~0u);
        }
}

TEST_F(PhysicsQueryTest, ExactOverlapsSkipBoundsOnlyTouches)
{
    QueryBody ball(context, &sphere, 0, btVector3(0, 0, 0));
    EntityReport bounds, exact;
    // Inside the ball's bounding box corner, outside the ball.
    EXPECT_EQ(context.overlapSphere(Vector3(1.2f, 1.2f, 0), &bounds, 0xFF, false, false, false, 0.4f), 1u);
    // The query centre is 1.2 x sqrt(2) = 1.70 from the ball's centre, more than the radii 1 +
    // 0.4, so the exact mode drops it. The bounds overlap, as 1.2 - 0.4 = 0.8 is less than 1.
    EXPECT_EQ(context.overlapSphere(Vector3(1.2f, 1.2f, 0), &exact, 0xFF, false, false, true, 0.4f), 0u);
    Matrix44 corner;
    // Elements 12 and 13 are the x and y of the box's centre. Its nearest corner is then at (1,
    // 1), 1.41 from the centre of a ball of radius 1.
    corner.m[12] = 1.2f;
    corner.m[13] = 1.2f;
    EXPECT_EQ(context.overlapBox(corner, Vector3(0.2f, 0.2f, 0.2f), &bounds, 0xFF, false, false, false), 1u);
    EXPECT_EQ(context.overlapBox(corner, Vector3(0.2f, 0.2f, 0.2f), &exact, 0xFF, false, false, true), 0u);
    // A penetrating query is reported once in both modes.
    EXPECT_EQ(context.overlapSphere(Vector3(0.5f, 0, 0), &exact, 0xFF, false, false, true, 0.4f), 1u);
    // One report now holds the results of all exact queries so far, so a size of 1 also shows that
    // the two misses above added nothing.
    EXPECT_EQ(exact.nodes.size(), 1u);
    // Queries of any floats report nothing.
    for (const float bad : {NAN, INFINITY, -1.0f})
        EXPECT_EQ(context.overlapSphere(Vector3(0, 0, 0), &exact, 0xFF, false, false, true, bad), 0u);
}

TEST_F(PhysicsQueryTest, ExactBoxQueriesAgreeWithStockContactTestsAtAnEdge)
{
    // A thin tall query box beside a turned box, as a tip collision map met it: Bullet's
    // contact algorithms add points of perturbed poses and find a penetration there, its
    // pair test does not.
    btBoxShape turned(btVector3(0.952842951f, 0.583508074f, 0.776049018f));
    const btTransform pose(btQuaternion(0, 0.989981711f, 0, 0.141195819f),
                           btVector3(-0.424949646f, 0.272054672f, 0.748291016f));
    QueryBody body(context, &turned, 0, pose.getOrigin());
    // QueryBody places bodies unrotated. The turned pose is set here, and the world bounds are
    // refreshed by hand because no step runs that could do it; with the old bounds the broadphase
    // might not offer the body to the query.
    body.body->setWorldTransform(pose);
    context.getWorld()->updateSingleAabb(body.body.get());

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    // A separate plain Bullet world holding the same shape in the same pose serves as the
    // reference, untouched by the context's own query code.
    btCollisionWorld stock(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&turned);
    object.setWorldTransform(pose);
    stock.addCollisionObject(&object);
    struct Penetration : btCollisionWorld::ContactResultCallback
    {
        // Contact points can also be touching or slightly apart, so only a negative distance
        // counts as penetration. Once found, the result stays true whatever points follow.
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            found = found || point.getDistance() < 0;
            return 0;
        }
        bool found = false;
    };
    const btVector3 halfExtents(0.05f, 40, 0.05f);
    btBoxShape queryShape(halfExtents);
    btCollisionObject query;
    query.setCollisionShape(&queryShape);
    // The grazing place, and one further in.
    for (const float x : {0.0f, -0.3f}) {
        Matrix44 at;
        at.m[12] = x;
        query.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(x, 0, 0)));
        Penetration judge;
        stock.contactTest(&query, judge);
        EntityReport report;
        EXPECT_EQ(context.overlapBox(at, Vector3(0.05f, 40, 0.05f), &report, 0xFF, false, false, true) != 0,
                  judge.found)
            << x;
        // Pins the reference itself: no penetration at x = 0 and one at x = -0.3. Without this the
        // comparison above could pass with the same answer at both places.
        EXPECT_EQ(judge.found, x != 0.0f);
    }
    // The object is declared after the world and so destroyed before it. It has to leave first, or
    // the world's destructor would reach a dead object.
    stock.removeCollisionObject(&object);
}

TEST_F(PhysicsQueryTest, PushesMoveOnlyDynamicBodies)
{
    QueryBody moving(context, &box, 2.0f, btVector3(0, 0, 0));
    QueryBody fixed(context, &box, 0, btVector3(5, 0, 0));
    QueryBody kinematic(context, &box, 0, btVector3(-5, 0, 0), 0xFF, btCollisionObject::CF_KINEMATIC_OBJECT);
    // Built with mass 0, the node's object was marked static. Its flags are replaced to agree with
    // the kinematic flag on the Bullet body.
    kinematic.node.object->setFlags(PhysicsObject::RIGID_BODY | PhysicsObject::KINEMATIC);

    context.addForce(&moving.node, Vector3(0, 0, 4), Vector3(0, 0, 0), false, true);
    // An impulse of 4 on a mass of 2 changes the speed by 4 / 2 = 2 at once, without a step.
    EXPECT_NEAR(moving.body->getLinearVelocity().z(), 2.0f, 1e-5f);
    context.setVelocity(&moving.node, Vector3(0, 0, 0), false);
    context.addTorque(&moving.node, Vector3(0, 1, 0), true);
    EXPECT_GT(moving.body->getAngularVelocity().y(), 0.0f);
    // An impulse at a lever arm turns the body too.
    context.setVelocity(&moving.node, Vector3(0, 0, 0), true);
    // Takes away the spin left by the torque, so that the sign checked below comes from the lever
    // arm alone.
    context.setVelocity(&moving.node, Vector3(0, 0, 0), false);
    context.addForce(&moving.node, Vector3(0, 0, 1), Vector3(1, 0, 0), true, true);
    // The arm (1, 0, 0) crossed with the impulse (0, 0, 1) gives (0, -1, 0), hence a negative turn
    // about y.
    EXPECT_LT(moving.body->getAngularVelocity().y(), 0.0f);

    for (QueryBody* still : {&fixed, &kinematic}) {
        context.addForce(&still->node, Vector3(0, 0, 4), Vector3(0, 0, 0), false, true);
        EXPECT_EQ(still->body->getLinearVelocity().length(), 0.0f);
    }
    // While a step runs nothing is queued for them; the dynamic body's push waits.
    context.update(16.67f);
    context.addForce(&fixed.node, Vector3(0, 0, 4), Vector3(0, 0, 0), false, true);
    context.addForce(&kinematic.node, Vector3(0, 0, 4), Vector3(0, 0, 0), false, false);
    context.addTorque(&kinematic.node, Vector3(0, 0, 4), false);
    // Calls for static and kinematic bodies are dropped when made, not when the queue is worked
    // off, so the count stays at 0.
    EXPECT_EQ(context.getSimulation().commandQueue.count, 0u);
    context.setVelocity(&moving.node, Vector3(7, 0, 0), true);
    EXPECT_EQ(context.getSimulation().commandQueue.count, 1u);
    // The order matters: the step has to end before the queued velocity is written to the body. As
    // no step follows, the full 7 can be read back.
    context.fetchResults();
    context.processCommands();
    EXPECT_NEAR(moving.body->getLinearVelocity().x(), 7.0f, 1e-5f);
}

// A force at a world point adds Bullet's force and torque about the centre of mass, and wakes
// the body as activate() does, from any state (a disabled deactivation stays) and any timer.
TEST_F(PhysicsQueryTest, AForceAtAWorldPointAddsBulletsTorqueAndWakesTheBody)
{
    // The centre of mass is at (1, 2, 3) and the force acts at (2, 2, 3), which leaves a lever arm
    // of (1, 0, 0).
    QueryBody body(context, &box, 2.0f, btVector3(1, 2, 3));
    const struct
    {
        int state;
        float timer;
        int expected;
    } cases[] = {
        {ACTIVE_TAG, 0.0f, ACTIVE_TAG},
        {ACTIVE_TAG, 0.5f, ACTIVE_TAG},
        {0, 0.0f, ACTIVE_TAG}, // what a moving body's step leaves
        {ISLAND_SLEEPING, 1.0f, ACTIVE_TAG},
        {WANTS_DEACTIVATION, 0.0f, ACTIVE_TAG},
        {DISABLE_DEACTIVATION, 0.25f, DISABLE_DEACTIVATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Forces add up on the body until cleared, so without this each case would see the sum of
        // those before it.
        body.body->clearForces();
        // Forced, because Bullet's setActivationState() refuses to leave some states, and each
        // case must start in exactly the state it names.
        body.body->forceActivationState(c.state);
        body.body->setDeactivationTime(c.timer);
        context.addForce(&body.node, Vector3(0, 0, 4), Vector3(2, 2, 3), false, false);
        const btVector3 force = body.body->getTotalForce();
        const btVector3 torque = body.body->getTotalTorque();
        // Works out to (0, -4, 0).
        const btVector3 expected = btVector3(1, 0, 0).cross(btVector3(0, 0, 4));
        EXPECT_NEAR(force.z(), 4.0f, 1e-6f);
        EXPECT_NEAR((torque - expected).length(), 0.0f, 1e-6f);
        EXPECT_EQ(body.body->getActivationState(), c.expected);
        // The timer is back at zero for the body with disabled deactivation too, although its
        // state does not change.
        EXPECT_EQ(body.body->getDeactivationTime(), 0.0f);
    }
}

TEST_F(PhysicsQueryTest, AnImpulseOnABodyWithoutInverseMassOnlyWakesIt)
{
    QueryBody body(context, &box, 1.0f, btVector3(0, 0, 0));
    // Sets the inverse mass to zero and marks the body static as a side effect. The mark is
    // therefore cleared after this call, not before.
    body.body->setMassProps(0.0f, btVector3(0, 0, 0));
    // Still a dynamic body to the flags, but nothing moves it.
    body.body->setCollisionFlags(body.body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
    body.body->setActivationState(ISLAND_SLEEPING);
    context.addForce(&body.node, Vector3(0, 10, 0), Vector3(0, 0, 0), false, true);
    EXPECT_EQ(body.body->getActivationState(), ACTIVE_TAG);
    EXPECT_EQ(body.body->getLinearVelocity().length(), 0.0f);
    EXPECT_EQ(body.body->getAngularVelocity().length(), 0.0f);
}

namespace
{
// An entity that is a physics node as well. setPairCollision() takes entity ids, not nodes, so the
// plain FakeNode of a QueryBody would not do.
struct EntityNode : Entity, FakeNode
{
    EntityNode() : Entity("pair", true) {}
};

// Receives log output for as long as it lives, with all three levels joined into one text. Its
// scope bounds which messages are compared.
struct CapturedLog : ILogSink
{
    CapturedLog() { LogManager::getInstance().addLogSink(this); }
    ~CapturedLog() override { LogManager::getInstance().removeLogSink(this); }
    void logInfo(const char* t, uint32_t n) override { text.append(t, n); }
    void logWarning(const char* t, uint32_t n) override { text.append(t, n); }
    void logError(const char* t, uint32_t n) override { text.append(t, n); }
    std::string text;
};
} // namespace

TEST_F(PhysicsQueryTest, PairCollisionSwitchesTheIgnoreListUnlessAConstraintJoinsThePair)
{
    QueryBody a(context, &box, 1.0f, btVector3(0, 0, 0));
    QueryBody b(context, &box, 1.0f, btVector3(0, 2, 0));
    EntityNode entityA, entityB;
    // The bodies become reachable through the entities as well as through their own nodes. These
    // extra entries are not known to QueryBody's destructor and are erased at the end of the test,
    // before the entities die.
    context.getSimulation().bodies[&entityA] = a.body.get();
    context.getSimulation().bodies[&entityB] = b.body.get();
    entityA.object = std::make_unique<PhysicsObject>(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC);
    entityB.object = std::make_unique<PhysicsObject>(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC);

    // The near callback asks both bodies' ignore lists.
    const auto collide = [&]() {
        return a.body->checkCollideWith(b.body.get()) && b.body->checkCollideWith(a.body.get());
    };
    context.setPairCollision(entityA.getId(), entityB.getId(), false);
    EXPECT_FALSE(collide());
    // Applied at the hand-over while a step runs, in either order of the ids.
    context.update(16.67f);
    // A step is running, so the pair stays ignored until fetchResults() and processCommands() have
    // run. The swapped ids show that the pair has no direction.
    context.setPairCollision(entityB.getId(), entityA.getId(), true);
    EXPECT_FALSE(collide());
    context.fetchResults();
    context.processCommands();
    EXPECT_TRUE(collide());
    // Unknown ids change nothing.
    context.setPairCollision(entityA.getId(), 0xFFFFFFF0u, false);
    EXPECT_TRUE(collide());

    btPoint2PointConstraint joint(*a.body, *b.body, btVector3(0, 1, 0), btVector3(0, -1, 0));
    // The second argument tells Bullet to switch off collisions between the linked bodies, which
    // enters them in each other's ignore lists. From here on collide() is false because of the
    // joint.
    context.getWorld()->addConstraint(&joint, true);
    {
        CapturedLog log;
        // Both directions are tried while the joint exists. Each is refused with a warning and
        // leaves the ignore lists alone.
        context.setPairCollision(entityA.getId(), entityB.getId(), true);
        context.setPairCollision(entityA.getId(), entityB.getId(), false);
        EXPECT_EQ(log.text, "Warning (physics): Setting pair collision on actors which already have a constraint\n"
                            "Warning (physics): Setting pair collision on actors which already have a constraint\n");
    }
    // The constraint's own switch stays as it was.
    EXPECT_FALSE(collide());
    context.getWorld()->removeConstraint(&joint);
    // Removing the joint takes back its own ignore entries. Had the refused call with false still
    // added one, the pair would stay ignored here.
    EXPECT_TRUE(collide());
    context.getSimulation().bodies.erase(&entityA);
    context.getSimulation().bodies.erase(&entityB);
}

TEST(PhysicsCollisionDataIdTest, IdsStartAtOneAndCountUp)
{
    // In a process of its own, where nothing asked for an id before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary anew for the child, so ids handed out by earlier
    // tests do not shift the count. The child tells its result through the exit code, as a failed
    // expectation inside it would not reach the parent.
    EXPECT_EXIT(
        {
            Context context;
            const uint32_t first = context.newCollisionDataId();
            const uint32_t second = context.newCollisionDataId();
            std::exit(first == 1 && second == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace
{
// Keeps only the distances, since the thread test judges nothing else about a hit.
struct RecordedDistances : IRaycastReport
{
    bool onRaycastHit(IPhysicsNode*, const Vector3&, const Vector3&, uint32_t, IPhysicsNode*, float distance) override
    {
        distances.push_back(distance);
        return true;
    }
    std::vector<float> distances;
};
} // namespace

// Rays cast while steps run see poses that some sub-step wrote, never one half written.
TEST(PhysicsQueryThreads, RaysDuringStepsHitOnlyPosesOfSubSteps)
{
    Context context;
    context.getWorld()->setGravity(btVector3(0, 0, 0));
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    QueryBody body(context, &box, 1.0f, btVector3(10, 0, 0));
    // Damping, gravity and falling asleep would all change the speed. With them off, the body
    // covers the same distance in each sub-step and its possible positions form an even grid.
    body.body->setDamping(0, 0);
    body.body->setActivationState(DISABLE_DEACTIVATION);
    const float speed = 3.0f;
    body.body->setLinearVelocity(btVector3(speed, 0, 0));
    const float dt = context.getFixedTimeStep();
    RecordedDistances report;
    for (int frame = 0; frame < 40; ++frame) {
        // Nothing waits for the step before the rays are cast, so they can fall before, between or
        // after its sub-steps.
        context.update(16.67f);
        for (int i = 0; i < 50; ++i)
            context.raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), &report, true, 0xFF, false, 100.0f);
    }
    context.fetchResults();
    // Without a hit the loop below would check nothing and pass.
    ASSERT_FALSE(report.distances.empty());
    for (const float distance : report.distances) {
        // x = 10 + speed x dt x k for a whole number k of sub-steps.
        const float steps = (distance + 0.5f - 10.0f) / (speed * dt);
        EXPECT_NEAR(steps, std::round(steps), 2e-2f) << distance;
    }
}

// Queries on the main thread while bodies fall onto a terrain on the stepping thread.
TEST(PhysicsQueryThreads, QueriesRunBesideAStepOfFallingBodies)
{
    Context context;
    const int size = 257;
    std::vector<uint16_t> samples(static_cast<size_t>(size * size));
    // Samples lie between 1000 and 3000. At a scale of 0.01 the hills are 10 to 30 high, below the
    // lowest row of bodies at 40.
    for (int z = 0; z < size; ++z)
        for (int x = 0; x < size; ++x)
            samples[static_cast<size_t>(x + z * size)] = static_cast<uint16_t>(2000 + 1000 * std::sin(0.1f * x) * std::cos(0.07f * z));
    Bt2HeightfieldTerrainShape terrainShape(size, size, samples.data(), 0.01f, 0.0f, 60.0f);
    QueryBody terrain(context, &terrainShape, 0, btVector3(0, 0, 0));
    terrain.userData.flags |= Context::TransformUserData::Terrain;
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    // Held by pointer, because Bullet and the body map keep addresses inside each QueryBody and a
    // growing vector would move its elements.
    std::vector<std::unique_ptr<QueryBody>> bodies;
    // Ten rows of twenty bodies, 10 apart; each row starts 2 higher than the one before, from 40
    // up to 58.
    for (int i = 0; i < 200; ++i)
        bodies.push_back(std::make_unique<QueryBody>(context, &box, 1.0f,
                                                     btVector3(-100.0f + 10.0f * (i % 20), 40.0f + 2.0f * (i / 20),
                                                               -100.0f + 10.0f * (i / 20))));
    for (auto& b : bodies)
        b->body->setWorldTransform(b->body->getWorldTransform());
    RayReport rays;
    EntityReport overlaps;
    uint32_t found = 0;
    for (int frame = 0; frame < 30; ++frame) {
        context.update(16.67f);
        for (int i = 0; i < 20; ++i) {
            const float x = -100.0f + 10.0f * static_cast<float>(i);
            found += context.raycast(Vector3(x, 80, x), Vector3(0, -1, 0), &rays, false, 0xFF, false, 100.0f);
            found += context.overlapSphere(Vector3(x, 30, -x), &overlaps, 0xFF, true, false, true, 3.0f);
            Matrix44 placement;
            placement.m[12] = x;
            placement.m[13] = 20.0f;
            found += context.overlapBox(placement, Vector3(4, 30, 4), &overlaps, 0xFF, false, false, false);
        }
    }
    context.fetchResults();
    // What the queries find depends on how far the step has come, so no exact number can be
    // expected. The point is that they run beside it and do see the scene.
    EXPECT_GT(found, 0u);
    bodies.clear();
}

TEST_F(PhysicsQueryTest, TerrainHitsTellTheHeightLayerFromTheCoarseField)
{
    // A flat coarse field: 100 x 0.01 puts the ground at y = 1.
    std::vector<uint16_t> samples(9 * 9, 100);
    Bt2HeightfieldTerrainShape shape(9, 9, samples.data(), 0.01f, 0.0f, 10.0f);
    std::vector<uint8_t> layer(17 * 17, 0);
    // A pile around the centre; the rest of the layer is empty.
    for (int w = 6; w <= 10; ++w)
        for (int u = 6; u <= 10; ++u)
            layer[static_cast<size_t>(u + w * 17)] = 255;
    ASSERT_TRUE(shape.setHeightLayer(layer.data(), 17, 17, 0x1, &Context::CollisionHooks::filterHeightLayer, 1.0f));
    QueryBody terrain(context, &shape, 0, btVector3(0, 0, 0));
    // For a body with this flag the reported index names the surface that was hit: 1 for the
    // height layer, 0 for the coarse field.
    terrain.userData.flags |= Context::TransformUserData::Terrain;
    struct Case
    {
        float x, z;
        uint32_t index;
        // Rays start at y = 5. Over the pile the full layer value adds 1 to the ground, so the
        // surface is at 2 and the distance 3; beside it the ground at 1 gives 4.
        float distance;
    } cases[] = {{0.1f, 0.1f, 1u, 3.0f}, {-3.5f, 3.5f, 0u, 4.0f}};
    for (const Case& c : cases) {
        RayReport report;
        ASSERT_EQ(context.raycast(Vector3(c.x, 5, c.z), Vector3(0, -1, 0), &report, true, 0xFF, false, 10.0f), 1u);
        EXPECT_EQ(report.hits[0].index, c.index);
        EXPECT_EQ(report.hits[0].shapeNode, &terrain.node);
        EXPECT_NEAR(report.hits[0].distance, c.distance, 1e-4f);
        EXPECT_NEAR(report.hits[0].normal.y, 1.0f, 1e-4f);
    }
}
