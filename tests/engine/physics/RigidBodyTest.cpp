/*
 * Checks how scene nodes become Bullet rigid bodies and how later changes reach those bodies. A
 * fixture builds trees of fake nodes around one physics context, adds them, and compares the
 * resulting bodies, shapes and user data with values worked out by hand or by stock Bullet. Timing
 * is part of what is checked: `update` leaves a step running, `fetchResults` ends it, and
 * `processCommands` finishes the frame, so a setter or removal acts at once between steps but is
 * deferred during one. After each test the fixture takes its nodes out of physics and expects an
 * empty world and an empty shape cache.
 */
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;
using physicstest::FakeNode;
using RB = Bt2PhysicsRBObject;

// Bits for a fake node's `classMask`. The shape bit is set only together with a geometry, so a
// node without it contributes no collision shape of its own.
constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
// One frame at about 60 Hz in milliseconds, for `context.update`. Tests that step the simulation
// directly use the context's fixed time step instead.
constexpr float FrameMs = 16.67f;

// A quad per face of a box of the given half sizes; hz 0 makes a flat square.
std::unique_ptr<IndexedTriangleSet> boxSet(float hx, float hy, float hz)
{
    const float h[3] = {hx, hy, hz};
    auto set = std::make_unique<IndexedTriangleSet>();
    // Six faces with four corners each give 24 vertices, and six faces with two triangles each
    // give 36 indices. Faces share no vertices, so each corner of the box is stored three times.
    set->allocateVertices(24, 0);
    set->allocateIndices(36);
    uint32_t v = 0;
    uint32_t i = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const uint32_t first = v;
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                // The face's own axis is fixed at plus or minus its half size; bit 0 of `corner`
                // picks the sign on the next axis and bit 1 on the one after. With axis 0, side 1
                // and corner 2 the point is (hx, -hy, hz).
                p[axis] = static_cast<float>(side) * h[axis];
                p[(axis + 1) % 3] = (corner & 1) != 0 ? h[(axis + 1) % 3] : -h[(axis + 1) % 3];
                p[(axis + 2) % 3] = (corner & 2) != 0 ? h[(axis + 2) % 3] : -h[(axis + 2) % 3];
                set->setPosition(Vector3(p[0], p[1], p[2]), v++);
            }
            // Corners 0 and 3 are opposite ends of the quad, so both triangles share that
            // diagonal. `first` shifts the pattern to the four vertices just written.
            for (uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u})
                set->setIndex(first + k, i++);
        }
    return set;
}

// Geometry that offers nothing but triangles: it reports no cooked attachments and answers a
// request for one with null and size 0. It owns its triangle set and hands out a raw pointer, so
// it has to outlive whoever still reads that pointer.
class BoxGeometry : public IPhysicsGeometry
{
public:
    // The id is the caller's choice, and geometries of different shape used in one test get
    // different ids, such as 7 for the unit box and 8 for the flat one.
    explicit BoxGeometry(uint32_t geometryId, float hz = 0.5f) : id(geometryId), set(boxSet(0.5f, 0.5f, hz)) {}
    uint32_t getCollisionId() const override { return id; }
    const char* getCollisionName() const override { return "box"; }
    TriangleSet* getTriangleSet() const override { return set.get(); }
    bool hasCookedAttachments() const override { return false; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    uint32_t id;
    std::unique_ptr<IndexedTriangleSet> set;
};

Matrix44 translation(float x, float y = 0.0f, float z = 0.0f)
{
    // Only the translation elements 12 to 14 are written; the rest keeps what a default `Matrix44`
    // holds.
    Matrix44 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Members are destroyed in reverse order, so the nodes go first, then the box geometry, then the
// context. Bodies must therefore be out of the world before destruction starts, which `TearDown`
// sees to.
class RigidBodyTest : public testing::Test
{
protected:
    // A node with a rigid-body object of these flags; shapes get the unit box.
    FakeNode* node(FakeNode* parent, uint32_t flags, bool shape, float x = 0.0f, const char* name = "fake")
    {
        // The fixture owns the nodes and callers get raw pointers that stay valid until the end of
        // the test. Since a parent has to exist before its child is made, parents come before
        // children in the vector; `tearDownTree` relies on that.
        nodes.push_back(std::make_unique<FakeNode>(parent));
        FakeNode* n = nodes.back().get();
        n->classMask = TransformClass | (shape ? ShapeClass : 0);
        n->name = name;
        n->local = translation(x);
        if (shape)
            n->geometry = &box;
        // Flags of 0 leave the node without a physics object, so `rb` and `body` give null for it.
        if (flags != 0) {
            auto object = std::make_unique<RB>(n);
            // The flags are added to those a new object starts with, so its default settings stay
            // in force.
            object->setFlags(object->getFlags() | flags);
            n->object = std::move(object);
        }
        return n;
    }
    // The cast gives null for a node without an object and also for one that holds a joint, which
    // lets `body` be asked about any node.
    static RB* rb(FakeNode* n) { return dynamic_cast<RB*>(n->object.get()); }
    static btRigidBody* body(FakeNode* n) { return rb(n) != nullptr ? rb(n)->getBody() : nullptr; }
    // Needs a node that has a body, as nothing is checked here; callers assert on `body` first.
    static const UserData& userData(FakeNode* n) { return *static_cast<const UserData*>(body(n)->getUserPointer()); }
    // An unchecked cast that fits only bodies whose shape is a compound. A dynamic body with a
    // single shape qualifies too, being a compound with one child, but the body of a static part
    // must not be passed.
    static btCompoundShape* compound(FakeNode* n) { return static_cast<btCompoundShape*>(body(n)->getCollisionShape()); }
    // A plain root with two unit boxes at x = -1 and x = +1 as its parts.
    FakeNode* pair(float left = -1.0f, float right = 1.0f)
    {
        // The root has no shape, so the parts supply the entire mass. With the default distances
        // the mass is 2 and the centre of mass lies at the root's origin.
        FakeNode* root = node(nullptr, RB::COMPOUND | RB::DYNAMIC, false, 0.0f, "root");
        node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, left, "left");
        node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, right, "right");
        return root;
    }
    // Counts every collision object in the world, including one whose removal is still waiting for
    // a step to end.
    int numBodies() const { return context.getWorld()->getNumCollisionObjects(); }
    void tearDownTree()
    {
        // Walks backwards so that children leave before their parents. Nodes that a test has
        // already removed, or never added, are passed again, so removal has to accept them.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
    }
    void TearDown() override
    {
        // The order matters: a removal during a step is only finished after it, so the step is
        // ended first, then the nodes are removed, then the queued rest is processed. Only after
        // that can the body and shape counts be expected to be zero, which turns every test into a
        // leak check as well.
        context.fetchResults();
        tearDownTree();
        context.processCommands();
        EXPECT_EQ(numBodies(), 0);
        EXPECT_EQ(context.getNumCachedShapes(), 0u);
    }

    Context context;
    BoxGeometry box{7};
    std::vector<std::unique_ptr<FakeNode>> nodes;
};

// Restitution and friction are stored on the body as square roots. Bullet by default multiplies
// the values of the two touching bodies, so a contact ends up with their geometric mean.
TEST_F(RigidBodyTest, MaterialsReachTheBodyAsSquareRoots)
{
    // The larger of static and dynamic friction counts, and negative values become 0 before the
    // root. In the second row max(0.3, 0.6) gives sqrt(0.6), and restitution -1 gives 0; in the
    // first, restitution 0.25 gives 0.5. Rolling friction is passed through untouched, even when
    // it is -1.
    const struct
    {
        float restitution, staticFriction, dynamicFriction, rollingFriction;
        float bodyRestitution, bodyFriction, bodyRolling;
    } cases[] = {
        {0.25f, 0.5f, 0.5f, -1.0f, 0.5f, std::sqrt(0.5f), -1.0f},
        {-1.0f, 0.3f, 0.6f, 0.2f, 0.0f, std::sqrt(0.6f), 0.2f},
        {1.0f, -2.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // The same values must arrive whether they were stored before the body was built or set on
        // the finished body. In both cases nothing may stay pending, as no step is running.
        for (bool beforeBody : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.restitution << " " << c.staticFriction << " " << beforeBody);
            FakeNode* n = node(nullptr, RB::DYNAMIC, true);
            auto apply = [&] {
                rb(n)->setRestitution(c.restitution);
                rb(n)->setStaticFriction(c.staticFriction);
                rb(n)->setDynamicFriction(c.dynamicFriction);
                rb(n)->setRollingFriction(c.rollingFriction);
            };
            if (beforeBody)
                apply();
            context.addToPhysics(n);
            ASSERT_NE(body(n), nullptr);
            if (!beforeBody)
                apply();
            EXPECT_FLOAT_EQ(body(n)->getRestitution(), c.bodyRestitution);
            EXPECT_FLOAT_EQ(body(n)->getFriction(), c.bodyFriction);
            EXPECT_FLOAT_EQ(body(n)->getRollingFriction(), c.bodyRolling);
            EXPECT_EQ(rb(n)->getPendingChanges(), 0u);
            context.removeFromPhysics(n, false);
        }
    }
}

TEST_F(RigidBodyTest, SettersDuringAStepQueueTheObjectOnceAndEqualValuesNothing)
{
    FakeNode* n = node(nullptr, RB::DYNAMIC, true);
    context.addToPhysics(n);
    // Starts a step and returns while it is still running; the assertion after it guards the point
    // of the test, since setters would otherwise act at once.
    context.update(FrameMs);
    ASSERT_TRUE(context.isSimulating());
    rb(n)->setRestitution(0.0f); // the stored value
    // Like the restitution above, these equal what a new object already holds, so no change bit is
    // set and the object is not queued.
    rb(n)->setStaticFriction(0.5f);
    rb(n)->setCollisionMask(255);
    EXPECT_EQ(rb(n)->getPendingChanges(), 0u);
    EXPECT_TRUE(context.getPendingBodyUpdates().empty());
    // Three different changes on one object gather in its change bits, while the list of waiting
    // objects holds it just once.
    rb(n)->setRestitution(0.25f);
    rb(n)->setLinearDamping(0.5f);
    rb(n)->setMass(3.0f);
    EXPECT_EQ(context.getPendingBodyUpdates(), std::vector<RB*>{rb(n)});
    // The body is not touched while the step runs.
    EXPECT_FLOAT_EQ(body(n)->getRestitution(), 0.0f);
    // The running step has to end before the waiting changes are applied, and by the time `update`
    // returns they are on the body. Restitution 0.25 shows up as its root 0.5, and mass 3 as an
    // inverse mass of 1/3.
    context.update(FrameMs);
    EXPECT_TRUE(context.getPendingBodyUpdates().empty());
    EXPECT_FLOAT_EQ(body(n)->getRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(body(n)->getLinearDamping(), 0.5f);
    EXPECT_NEAR(1.0f / body(n)->getInvMass(), 3.0f, 1e-5f);
}

// Switching type keeps the same `btRigidBody`, so the pointer taken at the start stays in use
// throughout.
TEST_F(RigidBodyTest, TypeChangesBetweenDynamicAndKinematic)
{
    FakeNode* n = node(nullptr, RB::DYNAMIC, true);
    context.addToPhysics(n);
    btRigidBody* b = body(n);
    EXPECT_NEAR(b->getInvMass(), 1.0f, 1e-4f);
    b->setLinearVelocity(btVector3(1, 2, 3));
    b->setAngularVelocity(btVector3(1, 0, 0));
    // The old type bits are cleared before the new one is set, so that the object does not carry
    // two types. The change then has to be announced with `markChanged`, and takes effect at once
    // because no step runs.
    rb(n)->setFlags((rb(n)->getFlags() & ~RB::RigidBodyTypeMask) | RB::KINEMATIC);
    rb(n)->markChanged(RB::CHANGED_TYPE);
    EXPECT_TRUE(b->isKinematicObject());
    // Bullet treats an inverse mass of 0 as immovable. The velocities set above must be cleared
    // too, or the body would still report motion it no longer has.
    EXPECT_EQ(b->getInvMass(), 0.0f);
    EXPECT_EQ(b->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(b->getAngularVelocity(), btVector3(0, 0, 0));
    rb(n)->setFlags((rb(n)->getFlags() & ~RB::RigidBodyTypeMask) | RB::DYNAMIC);
    rb(n)->setDensity(2.0f);
    rb(n)->markChanged(RB::CHANGED_TYPE);
    EXPECT_FALSE(b->isKinematicObject());
    // Density 2 times the unit box's volume of 1 gives mass 2, so the inverse is 0.5. The moment
    // of a unit cube is m / 6 = 1/3 about each axis, so its inverse is 3.
    EXPECT_NEAR(b->getInvMass(), 0.5f, 1e-4f);
    EXPECT_NEAR(b->getInvInertiaDiagLocal().x(), 1.0f / (2.0f / 6.0f), 1e-3f);
}

// The write-back takes a body's velocities from its motion state, copied on the stepping
// thread; a character controller pushes bodies after the step, so the pushed velocity is
// what the object reports.
TEST_F(RigidBodyTest, VelocitiesWrittenBackIncludeACharacterControllersPush)
{
    // This local hides the fixture's geometry of the same name; `node` still hands out the
    // fixture's box.
    FakeNode* box = node(nullptr, RB::DYNAMIC, true);
    box->local = translation(1.0f, 1.0f);
    context.addToPhysics(box);
    ASSERT_NE(body(box), nullptr);
    FakeNode* character = node(nullptr, 0, false);
    character->local = translation(0.0f, 1.0f);
    // The character has no physics object, so its world matrix is brought up to date by hand
    // before a controller is created from the node.
    character->updateNodeWorldMatrix();
    const uint32_t id = context.createCharacterController(character, ~0u, 0.3f, 1.0f, 0.3f, 45, 0, 500);
    context.update(FrameMs);
    context.fetchResults();
    context.moveCharacterController(id, Vector3(0.4f, 0, 0.3f), ~0u);
    context.update(FrameMs);
    context.fetchResults();
    // Copied by value between the end of the step and `processCommands`, which does the
    // write-back. The check that x is positive makes sure a push took place; with two zero
    // velocities the comparison below would prove nothing.
    const btVector3 pushed = body(box)->getLinearVelocity();
    ASSERT_GT(pushed.x(), 0.0f);
    context.processCommands();
    const Vector3 reported = rb(box)->getLinearVelocity();
    // Compared exactly, since the value is expected to be carried over and not computed again.
    EXPECT_EQ(reported.x, pushed.x());
    EXPECT_EQ(reported.y, pushed.y());
    EXPECT_EQ(reported.z, pushed.z());
    context.removeCharacterController(id);
}

// An explicit mass is marked by the `MASS` flag and wins over density until a density is set,
// which clears the flag. A clone takes over neither the mass nor the flag, so it reports 1
// although its source has 5.
TEST_F(RigidBodyTest, DensityDropsAnExplicitMassAndClonesStartWithMassOne)
{
    FakeNode* n = node(nullptr, RB::DYNAMIC, true);
    rb(n)->setMass(5.0f);
    context.addToPhysics(n);
    EXPECT_NEAR(1.0f / body(n)->getInvMass(), 5.0f, 1e-4f);
    std::unique_ptr<PhysicsObject> copy = rb(n)->clone(nullptr);
    EXPECT_EQ(static_cast<RB*>(copy.get())->getMass(), 1.0f);
    EXPECT_FALSE(copy->hasFlags(RB::MASS));
    rb(n)->setDensity(3.0f);
    EXPECT_FALSE(rb(n)->hasFlags(RB::MASS));
    // Back on density: 3 times the unit box's volume of 1.
    EXPECT_NEAR(1.0f / body(n)->getInvMass(), 3.0f, 1e-4f);
}

// Each body type reacts to a moved node in its own way: a static body jumps at once with a
// warning, a kinematic one waits for the next step unless a reset was marked, and a dynamic one
// ignores poses that came from its own write-back.
TEST_F(RigidBodyTest, MovedNodesMoveTheirBodies)
{
    test::LogCapture log;
    FakeNode* still = node(nullptr, RB::STATIC, true, 0.0f, "floor");
    FakeNode* driven = node(nullptr, RB::KINEMATIC, true, 10.0f);
    FakeNode* falling = node(nullptr, RB::DYNAMIC, true, 20.0f);
    for (FakeNode* n : {still, driven, falling})
        context.addToPhysics(n);
    ASSERT_NE(body(still), nullptr);

    for (int move = 1; move <= 2; ++move) {
        still->moveTo(translation(static_cast<float>(move)));
        EXPECT_FLOAT_EQ(body(still)->getWorldTransform().getOrigin().x(), static_cast<float>(move));
    }
    // Every move warns again, and each warning is logged as two strings, a prefix and the text.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning (physics): ", "Static actor moved (floor)\n",
                                                      "Warning (physics): ", "Static actor moved (floor)\n"}));

    // Without the reset the kinematic body follows at the next step, with a velocity.
    driven->moveTo(translation(11.0f));
    EXPECT_FLOAT_EQ(body(driven)->getWorldTransform().getOrigin().x(), 10.0f);
    context.update(FrameMs);
    context.fetchResults();
    EXPECT_NEAR(body(driven)->getWorldTransform().getOrigin().x(), 11.0f, 1e-4f);
    // One unit covered within a frame is a speed of roughly 60 units per second, so the bound of 1
    // only tells a body that was driven there from one that was placed there.
    EXPECT_GT(body(driven)->getLinearVelocity().x(), 1.0f);
    context.processCommands();
    // The mark makes the next move place the body directly instead of driving it through a step.
    // That move also uses up the mark, as the last check on this body shows.
    rb(driven)->markTransformReset();
    driven->moveTo(translation(15.0f));
    EXPECT_FLOAT_EQ(body(driven)->getWorldTransform().getOrigin().x(), 15.0f);
    EXPECT_FALSE(rb(driven)->hasFlags(RB::TRANSFORM_RESET));

    // A written-back pose is no move of a dynamic body.
    const float fallen = body(falling)->getWorldTransform().getOrigin().y();
    // The second argument marks the move as a write-back. The y of -1 differs from the body's own
    // height, so a pose that was wrongly applied would show.
    falling->moveTo(translation(20.0f, -1.0f), 1);
    EXPECT_EQ(rb(falling)->getPendingChanges(), 0u);
    EXPECT_FLOAT_EQ(body(falling)->getWorldTransform().getOrigin().y(), fallen);
}

// The user data on the body describes the tree it was built from. The entries list one item per
// part of a compound and stay empty for a body with a single shape of its own.
TEST_F(RigidBodyTest, UserDataFlagsFollowTheParts)
{
    FakeNode* single = node(nullptr, RB::DYNAMIC, true);
    FakeNode* oneChild = node(nullptr, RB::COMPOUND | RB::DYNAMIC, false);
    node(oneChild, RB::COMPOUND_CHILD | RB::DYNAMIC, true, 1.0f);
    FakeNode* two = pair();
    FakeNode* trigger = node(nullptr, RB::STATIC | RB::TRIGGER, true);
    // The expected flags add up with the setup: compound roots gain 0x2, two parts add 0x80, and
    // the trigger adds 0x20. A child count of 0 skips the shape check, because `compound` casts
    // without asking.
    const struct
    {
        FakeNode* root;
        uint32_t flags;
        size_t entries;
        int children;
    } cases[] = {{single, 0x1, 0, 1}, {oneChild, 0x3, 1, 1}, {two, 0x83, 2, 2}, {trigger, 0x21, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        context.addToPhysics(c.root);
        ASSERT_NE(body(c.root), nullptr);
        EXPECT_EQ(userData(c.root).flags, c.flags);
        EXPECT_EQ(userData(c.root).entries.size(), c.entries);
        EXPECT_EQ(userData(c.root).node, c.root);
        if (c.children > 0) {
            EXPECT_EQ(compound(c.root)->getNumChildShapes(), c.children);
        }
    }
    // Bullet still reports overlaps for such a body but lets no contact push anything.
    EXPECT_NE(body(trigger)->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
    EXPECT_EQ(RB::findByBody(body(two)), rb(two));
    // A part has no body of its own; asking it gives the body of its root.
    EXPECT_EQ(rb(two->children[0])->getBody(), body(two));
}

TEST_F(RigidBodyTest, CompoundPartsAreCollectedUpToForty)
{
    test::LogCapture log;
    // Tests both sides of the limit: 40 parts still build, while 41 give no body at all, not one
    // cut down to 40. The exact comparison of the error list also shows that the first round
    // logged nothing.
    for (uint32_t count : {40u, 41u}) {
        SCOPED_TRACE(count);
        FakeNode* root = node(nullptr, RB::COMPOUND | RB::DYNAMIC, false, 0.0f, "many");
        for (uint32_t i = 0; i < count; ++i)
            node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, 2.0f * static_cast<float>(i));
        context.addToPhysics(root);
        if (count == 40) {
            ASSERT_NE(body(root), nullptr);
            EXPECT_EQ(compound(root)->getNumChildShapes(), 40);
            EXPECT_TRUE(log.errors.empty());
        } else {
            EXPECT_EQ(body(root), nullptr);
            EXPECT_EQ(log.errors,
                      std::vector<std::string>{"Error: Failed to create compound many with 41 children. Maximum is 40\n"});
        }
    }
    // A nested compound builds its own body; the outer one takes only its own parts.
    FakeNode* outer = node(nullptr, RB::COMPOUND | RB::DYNAMIC, true, 100.0f);
    node(outer, RB::COMPOUND_CHILD | RB::DYNAMIC, true, 1.0f);
    FakeNode* inner = node(outer, RB::COMPOUND | RB::DYNAMIC, false, 5.0f);
    node(inner, RB::COMPOUND_CHILD | RB::DYNAMIC, true, 1.0f);
    node(inner, RB::COMPOUND_CHILD | RB::DYNAMIC, true, -1.0f);
    context.addToPhysics(outer);
    ASSERT_NE(body(outer), nullptr);
    ASSERT_NE(body(inner), nullptr);
    EXPECT_EQ(compound(outer)->getNumChildShapes(), 2); // the root's own shape and its child
    // The root's own shape comes before those of its children, so entry 0 belongs to the root
    // itself.
    EXPECT_EQ(userData(outer).entries[0].node, outer);
    EXPECT_EQ(compound(inner)->getNumChildShapes(), 2);
    EXPECT_NE(body(inner), body(outer));
}

TEST_F(RigidBodyTest, AJointBuildsTheBodiesAtItsEndsFirst)
{
    // A joint node's object is a joint; its ends are found around it, not below it only.
    const auto joint = [this](FakeNode* parent) {
        nodes.push_back(std::make_unique<FakeNode>(parent));
        FakeNode* n = nodes.back().get();
        n->classMask = TransformClass;
        n->name = "joint";
        n->object = std::make_unique<Bt2PhysicsJointObject>(n);
        return n;
    };
    // The parent as body A, the joint's first qualifying child as body B.
    FakeNode* a = node(nullptr, RB::DYNAMIC, true, 0.0f, "a");
    FakeNode* j = joint(a);
    node(j, 0, false, 1.0f, "plain");
    FakeNode* b = node(j, RB::DYNAMIC, true, 2.0f, "b");
    // Only the joint is added; the bodies of `a` and `b` appear because the joint needs its ends.
    // The node named plain comes first among the children but has no physics object, so it is
    // passed over.
    context.addNode(j);
    EXPECT_NE(body(a), nullptr);
    EXPECT_NE(body(b), nullptr);
    EXPECT_TRUE(j->object->hasFlags(PhysicsObject::ADDED));
    // A plain parent: body A is its first other child that is no bare compound child.
    FakeNode* group = node(nullptr, 0, false, 10.0f, "group");
    // Made before the sibling so that it is the first candidate: it has to be skipped for its
    // flags and not for its position.
    FakeNode* bare = node(group, RB::COMPOUND_CHILD | RB::DYNAMIC, true, 11.0f, "bare");
    FakeNode* j2 = joint(group);
    FakeNode* sibling = node(group, RB::DYNAMIC, true, 12.0f, "sibling");
    context.addNode(j2);
    EXPECT_NE(body(sibling), nullptr);
    EXPECT_EQ(body(bare), nullptr);
    // No end at all: nothing is built, the joint still counts as added.
    FakeNode* lone = joint(nullptr);
    const int before = numBodies();
    context.addNode(lone);
    EXPECT_EQ(numBodies(), before);
    EXPECT_TRUE(lone->object->hasFlags(PhysicsObject::ADDED));
}

// Being static wins over being a compound: every shape becomes a body of its own, and the flags on
// the objects are rewritten to match. The part is made without `STATIC` and receives it from this
// conversion.
TEST_F(RigidBodyTest, AStaticCompoundIsOneBodyPerPartWithWarnings)
{
    test::LogCapture log;
    FakeNode* root = node(nullptr, RB::COMPOUND | RB::STATIC, true, 0.0f, "wall");
    FakeNode* part = node(root, RB::COMPOUND_CHILD, true, 3.0f, "brick");
    context.addToPhysics(root);
    ASSERT_NE(body(root), nullptr);
    ASSERT_NE(body(part), nullptr);
    EXPECT_NE(body(root), body(part));
    EXPECT_EQ(numBodies(), 2);
    EXPECT_EQ(body(part)->getCollisionShape()->getShapeType(), 21);
    EXPECT_NE(body(part)->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
    // The flags are changed on the objects themselves and not just for the build, so they read
    // differently after the add.
    EXPECT_FALSE(rb(root)->hasFlags(RB::COMPOUND));
    EXPECT_TRUE(rb(part)->hasFlags(RB::STATIC));
    EXPECT_FALSE(rb(part)->hasFlags(RB::COMPOUND_CHILD));
    EXPECT_EQ(log.warnings,
              (std::vector<std::string>{
                  "WARNING: static shape 'wall' is marked COMPOUND\nThese are not compatible settings and may cause a "
                  "crash; COMPOUND flag will be removed\n",
                  "WARNING: static shape 'brick' is marked COMPOUND_CHILD\nThese are not compatible settings and may "
                  "cause a crash; COMPOUND_CHILD flag will be removed\n"}));
}

TEST_F(RigidBodyTest, CompoundMassProperties)
{
    struct Result
    {
        float mass;
        btVector3 centre;
        btVector3 moments;
    };
    // density of the right part, explicit centre, explicit mass, part distance.
    auto build = [&](float density, const Vector3* centre, float mass, float distance) {
        FakeNode* root = pair(-distance, distance);
        rb(root->children[1])->setDensity(density);
        // The left part normally keeps density 1, so that only the right one varies. For a tiny
        // density both get it, as a normal left part would hide the lower limit on the moments.
        rb(root->children[0])->setDensity(density < 0.01f ? density : 1.0f);
        if (centre != nullptr)
            rb(root)->setCenterOfMass(*centre);
        if (mass > 0.0f)
            rb(root)->setMass(mass);
        context.addToPhysics(root);
        const btRigidBody* b = body(root);
        // Bullet stores inverse moments, so they are turned back here. This needs a dynamic body,
        // whose inverses are not 0.
        const btVector3& inverse = b->getInvInertiaDiagLocal();
        const Vector3& c = rb(root)->getCenterOfMass();
        Result r{1.0f / b->getInvMass(), btVector3(c.x, c.y, c.z),
                 btVector3(1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z())};
        // Each part sits on a principal axis of the body.
        for (int i = 0; i < 2; ++i) {
            // Child positions are relative to the centre of mass and given in the body's principal
            // axes. The sum of absolute components equals the length only if at most one of them
            // is non-zero, meaning the part lies on an axis.
            const btVector3 at = compound(root)->getChildTransform(i).getOrigin();
            const float off = std::fabs(at.x()) + std::fabs(at.y()) + std::fabs(at.z());
            EXPECT_NEAR(off, at.length(), 1e-4f);
        }
        return r;
    };
    const Result plain = build(1.0f, nullptr, 0.0f, 1.0f);
    EXPECT_NEAR(plain.mass, 2.0f, 1e-4f);
    EXPECT_NEAR(plain.centre.length(), 0.0f, 1e-5f);
    // Node 0 is the root of the first pair, which holds only because `plain` was the first build
    // of this test.
    const btCompoundShape* shape = compound(nodes[0].get());
    EXPECT_NEAR(shape->getChildTransform(0).getOrigin().length(), 1.0f, 1e-4f);
    EXPECT_NEAR(shape->getChildTransform(1).getOrigin().length(), 1.0f, 1e-4f);

    // Masses 1 and 3 at x = -1 and x = 1 give (-1 + 3) / 4 = 0.5 for the centre.
    const Result dense = build(3.0f, nullptr, 0.0f, 1.0f);
    EXPECT_NEAR(dense.mass, 4.0f, 1e-4f);
    EXPECT_NEAR(dense.centre.x(), 0.5f, 1e-5f);

    const Vector3 centre(0.25f, 0.0f, 0.0f);
    const Result moved = build(1.0f, &centre, 0.0f, 1.0f);
    EXPECT_NEAR(moved.centre.x(), 0.25f, 1e-6f);
    const Result doubled = build(1.0f, nullptr, 4.0f, 1.0f);
    EXPECT_NEAR(doubled.mass, 4.0f, 1e-5f);
    // An explicit centre leaves the moments as they were: shifting a mass of 2 by 0.25 would add
    // 0.125 by the parallel-axis rule, far above the tolerance. An explicit mass of 4 in place of
    // 2 scales them by 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(moved.moments[i], plain.moments[i], 1e-4f);
        EXPECT_NEAR(doubled.moments[i], 2.0f * plain.moments[i], 1e-4f);
    }

    // Thin bodies: the smallest moment is raised to largest / 80, or 0.0005.
    const Result thin = build(1.0f, nullptr, 0.0f, 10.0f);
    const float largest = thin.moments.maxAxis() >= 0 ? thin.moments[thin.moments.maxAxis()] : 0.0f;
    EXPECT_NEAR(thin.moments[thin.moments.minAxis()], largest / 80.0f, 1e-3f);
    // At density 0.0001 the same pair has a largest moment of about 0.02. Its eightieth, 0.00025,
    // is below 0.0005, so the fixed limit decides.
    const Result light = build(0.0001f, nullptr, 0.0f, 10.0f);
    EXPECT_NEAR(light.moments[light.moments.minAxis()], 0.0005f, 1e-7f);
}

// The right part is moved off the x axis and made heavier, so the principal axes no longer match
// the node's axes and a real diagonalisation is needed.
TEST_F(RigidBodyTest, MassPropertiesAgreeWithBullet)
{
    FakeNode* root = pair(-1.0f, 1.0f);
    root->children[1]->local = translation(1.0f, 0.5f, 0.25f);
    rb(root->children[1])->setDensity(3.0f);
    context.addToPhysics(root);
    const btVector3& inverse = body(root)->getInvInertiaDiagLocal();
    std::vector<float> ours = {1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z()};

    btBoxShape unit(btVector3(0.5f, 0.5f, 0.5f));
    unit.setMargin(0.0f);
    btCompoundShape stock(false);
    stock.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(-1, 0, 0)), &unit);
    stock.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(1, 0.5f, 0.25f)), &unit);
    // Bullet reads one mass per child in the order the children were added, so 1 belongs to the
    // left box and 3 to the right.
    const btScalar masses[] = {1.0f, 3.0f};
    btTransform principal;
    btVector3 moments;
    stock.calculatePrincipalAxisTransform(masses, principal, moments);
    std::vector<float> theirs = {moments.x(), moments.y(), moments.z()};

    // The parallel-axis sum about the centre, by hand.
    const btVector3 c = (btVector3(-1, 0, 0) * 1.0f + btVector3(1, 0.5f, 0.25f) * 3.0f) / 4.0f;
    EXPECT_NEAR(rb(root)->getCenterOfMass().x, c.x(), 1e-5f);
    EXPECT_NEAR(rb(root)->getCenterOfMass().y, c.y(), 1e-5f);
    // The sum of the three moments does not depend on the choice of axes, which makes it a check
    // independent of both solvers. Each unit cube gives 3 * m / 6, and its distance d from the
    // centre adds 2 * m * d^2. Here that is 5.352 for the left and 3.117 for the right, 8.469
    // together.
    float trace = 0.0f;
    for (const auto& [m, p] : {std::pair{1.0f, btVector3(-1, 0, 0)}, std::pair{3.0f, btVector3(1, 0.5f, 0.25f)}})
        trace += 3.0f * m / 6.0f + 2.0f * m * (p - c).length2();
    // Both sides are sorted because the two calculations may name the same principal axes in a
    // different order.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ours[i], theirs[i], 1e-4f * std::max(1.0f, theirs[i]));
    EXPECT_NEAR(ours[0] + ours[1] + ours[2], trace, 1e-4f * trace);
}

TEST_F(RigidBodyTest, BrokenRootsAndFlatPartsStayFinite)
{
    FakeNode* flattened = node(nullptr, RB::DYNAMIC, true);
    Matrix44 zero;
    // All three scale factors are 0, so the box collapses to a point; the result has to be no
    // body, not one with a degenerate shape.
    zero.m[0] = zero.m[5] = zero.m[10] = 0.0f;
    flattened->local = zero;
    context.addToPhysics(flattened);
    EXPECT_EQ(body(flattened), nullptr);

    BoxGeometry flat(8, 0.0f);
    FakeNode* root = pair();
    // The geometry is swapped before the add, since the shapes are built from it at that point.
    root->children[0]->geometry = &flat;
    root->children[1]->geometry = &flat;
    context.addToPhysics(root);
    ASSERT_NE(body(root), nullptr);
    // Squares without thickness have no volume, so mass and moments fall to their lower limits,
    // 0.00001 and 0.0005. The mass may not become 0, because Bullet would then treat the body as
    // static.
    EXPECT_NEAR(1.0f / body(root)->getInvMass(), 0.00001f, 1e-9f);
    EXPECT_NEAR(body(root)->getInvInertiaDiagLocal().x(), 1.0f / 0.0005f, 1.0f);
    EXPECT_NEAR(rb(root)->getCenterOfMass().x, 0.0f, 1e-6f);
    EXPECT_FALSE(body(root)->isStaticOrKinematicObject());
    // `flat` is a local and is gone by the time `TearDown` runs, so the root leaves physics here
    // while its geometry still exists.
    context.removeFromPhysics(root, false);
}

// Masses are held between 0.00001 and 1e15, and a NaN ends at the lower limit. The test then lets
// the bodies fall, because an overflow would only show in the pose after some steps.
TEST_F(RigidBodyTest, ExtremeDensitiesAndMassesKeepFallingBodiesFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        bool pair;
        float density; // 0 leaves it
        float mass;    // 0 leaves it
        float expectedMass;
    } cases[] = {
        {false, 3e38f, 0, 1e15f}, // mass x gravity would overflow
        {true, 3e38f, 0, 1e15f},  // and so would the sum of the parts
        {false, 0, 1e30f, 1e15f},
        {false, 0, nan, 0.00001f},
        {false, nan, 0, 0.00001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pair << " " << c.density << " " << c.mass);
        FakeNode* root = c.pair ? pair() : node(nullptr, RB::DYNAMIC, true);
        // For a pair the values go to the two parts and not to the root.
        for (FakeNode* n : c.pair ? root->children : std::vector<FakeNode*>{root}) {
            // NaN differs from 0 in this comparison, so the NaN rows do reach the setter.
            if (c.density != 0)
                rb(n)->setDensity(c.density);
            if (c.mass != 0)
                rb(n)->setMass(c.mass);
        }
        context.addToPhysics(root);
        ASSERT_NE(body(root), nullptr);
        EXPECT_FLOAT_EQ(1.0f / body(root)->getInvMass(), c.expectedMass);
        const float step = context.getFixedTimeStep();
        // Steps the simulation directly, without `context.update`, so each round is one fixed step
        // and the result can be read right after the loop.
        for (int frame = 0; frame < 30; ++frame)
            context.getSimulation().step(step, 1, step);
        const btTransform& pose = body(root)->getWorldTransform();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(pose.getOrigin()[i]));
            EXPECT_TRUE(std::isfinite(pose.getBasis()[i].x()));
        }
        // Rules out a body that stayed finite only because it did not move.
        EXPECT_LT(pose.getOrigin().y(), -1.0f); // it fell
        context.removeFromPhysics(root, false);
    }
}

// A scene file once put a kinematic box at scale 1e15 around a dynamic one: the contact
// between them made the dynamic body's pose NaN within ten frames.
TEST_F(RigidBodyTest, OversizedShapesGetNoBodyAndLeaveTheBodyInsideFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The accepted limit lies between 2e7 and 3e7 and applies to each axis alone: a scale of (1,
    // 3e7, 1) is refused as well. The type of body makes no difference, and infinity or NaN in the
    // scale is refused too.
    const struct
    {
        uint32_t flags;
        float sx, sy, sz;
        bool refused;
    } cases[] = {
        {RB::KINEMATIC, 1e15f, 1e15f, 1e15f, true}, {RB::DYNAMIC, 1e15f, 1e15f, 1e15f, true},
        {RB::STATIC, 1e15f, 1e15f, 1e15f, true},    {RB::KINEMATIC, 1, 3e7f, 1, true},
        {RB::KINEMATIC, inf, inf, inf, true},       {RB::KINEMATIC, nan, 1, 1, true},
        {RB::KINEMATIC, 2e7f, 2e7f, 2e7f, false},   {RB::STATIC, 2e7f, 2e7f, 2e7f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.sx << " " << c.sy);
        // Created anew for each case, so the error count below belongs to that case alone.
        test::LogCapture log;
        FakeNode* huge = node(nullptr, c.flags, true, 0.0f, "huge");
        huge->local.m[0] = c.sx;
        huge->local.m[5] = c.sy;
        huge->local.m[10] = c.sz;
        // Sits at the origin like the huge box, so the two would be in contact from the first step
        // if both had a body.
        FakeNode* inside = node(nullptr, RB::DYNAMIC, true, 0.0f, "inside");
        context.addToPhysics(huge);
        context.addToPhysics(inside);
        EXPECT_EQ(body(huge) == nullptr, c.refused);
        EXPECT_EQ(log.errors.size(), c.refused ? 1u : 0u);
        if (c.refused && !log.errors.empty()) {
            // `rfind` with position 0 succeeds only at the start of the text, so this compares the
            // beginning and leaves the printed scale open.
            EXPECT_EQ(log.errors[0].rfind("Error: Collision shape of 'huge' has an unusable scale ", 0), 0u);
        }
        ASSERT_NE(body(inside), nullptr);
        const float step = context.getFixedTimeStep();
        for (int frame = 0; frame < 10; ++frame)
            context.getSimulation().step(step, 1, step);
        const btTransform& pose = body(inside)->getWorldTransform();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(pose.getOrigin()[i]));
            EXPECT_TRUE(std::isfinite(pose.getBasis()[i].x()));
        }
        context.removeFromPhysics(huge, false);
        context.removeFromPhysics(inside, false);
    }
}

TEST_F(RigidBodyTest, PerPartMasksAndFrictionVelocities)
{
    FakeNode* root = pair();
    FakeNode* left = root->children[0];
    FakeNode* right = root->children[1];
    // A part with `COLLISION` cleared gets mask 0 in its entry and adds nothing to the filter of
    // the whole body.
    rb(right)->setFlags(rb(right)->getFlags() & ~RB::COLLISION);
    // The low half of the mask becomes the broadphase group and the high half the mask: 0x00030005
    // gives group 5 and mask 3.
    rb(left)->setCollisionMask(0x00030005);
    context.addToPhysics(root);
    EXPECT_EQ(userData(root).entries[1].collisionMask, 0u);
    EXPECT_EQ(body(root)->getBroadphaseHandle()->m_collisionFilterGroup, 5);
    EXPECT_EQ(body(root)->getBroadphaseHandle()->m_collisionFilterMask, 3);

    // The body carries one flag for all its parts. It has to stay set while at least one part has
    // a friction velocity and go away with the last, so the steps below clear the parts one at a
    // time.
    auto marked = [&] { return (body(root)->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0; };
    rb(left)->setFrictionVelocity(2.0f);
    EXPECT_TRUE(marked());
    rb(right)->setFrictionVelocity(1.0f);
    rb(left)->setFrictionVelocity(0.0f);
    EXPECT_TRUE(marked());
    EXPECT_EQ(userData(root).entries[1].frictionVelocity, 1.0f);
    rb(right)->setFrictionVelocity(0.0f);
    EXPECT_FALSE(marked());
}

// A heavier part shifts the centre of mass, which is the origin of the Bullet body. The body has
// to move by the same amount, or the node would jump on screen.
TEST_F(RigidBodyTest, RaisingAPartsDensityKeepsTheNodeInPlace)
{
    FakeNode* root = pair();
    context.addToPhysics(root);
    // Read again after the density change, so the test also relies on the body keeping its motion
    // state.
    const auto* state = static_cast<const Context::DynamicMotionState*>(body(root)->getMotionState());
    // A copy, as the state it comes from is compared with it later.
    const btTransform node = state->graphicsTransform;
    rb(root->children[1])->setDensity(3.0f);
    EXPECT_NEAR(rb(root)->getCenterOfMass().x, 0.5f, 1e-5f);
    EXPECT_NEAR(body(root)->getWorldTransform().getOrigin().x(), 0.5f, 1e-5f);
    EXPECT_EQ(state->graphicsTransform.getOrigin(), node.getOrigin());
    // The relation that must hold between the two poses: the body's pose is the node's pose times
    // the inverse of the centre-of-mass offset. With masses 1 and 3 the offset accounts for the
    // shift of 0.5.
    const btTransform expected = state->graphicsTransform * state->centerOfMassOffset.inverse();
    EXPECT_NEAR((expected.getOrigin() - body(root)->getWorldTransform().getOrigin()).length(), 0.0f, 1e-5f);
}

TEST_F(RigidBodyTest, RemovalDuringAStepIsFinishedAfterIt)
{
    FakeNode* n = node(nullptr, RB::DYNAMIC, true);
    FakeNode* other = node(nullptr, RB::DYNAMIC, true, 5.0f);
    context.addToPhysics(n);
    context.addToPhysics(other);
    // Kept as a plain address, to tell later whether the same cached shape is used again or a new
    // one was built.
    const btCollisionShape* hull = compound(n)->getChildShape(0);
    const size_t cached = context.getNumCachedShapes();
    context.update(FrameMs);
    ASSERT_TRUE(context.isSimulating());
    Context::PhysicsCommand mine;
    mine.node = n;
    mine.type = Context::AddForce;
    Context::PhysicsCommand theirs = mine;
    theirs.node = other;
    // The command for the other node sits between two for the removed one, so dropping them has to
    // close gaps on both sides and keep the right record.
    context.queueCommand(mine);
    context.queueCommand(theirs);
    context.queueCommand(mine);
    // Taken before the removal, since the object lets go of its body at once while the body itself
    // stays in the world until the step is over.
    btRigidBody* old = body(n);
    context.removeFromPhysics(n, true);
    EXPECT_EQ(context.getSimulation().commandQueue.count, 1u);
    EXPECT_EQ(context.getSimulation().commandQueue.records[0].node, other);
    // The mark tells later code that the body is only waiting to be taken out; until then both
    // bodies still count.
    EXPECT_NE(static_cast<const UserData*>(old->getUserPointer())->flags & UserData::Removed, 0u);
    EXPECT_EQ(numBodies(), 2);
    EXPECT_EQ(rb(n)->getBody(), nullptr);
    // Ends the running step, and the removal is completed along with it.
    context.update(FrameMs);
    EXPECT_EQ(numBodies(), 1);
    // The kept object keeps its shapes cached and finds them again.
    EXPECT_EQ(context.getNumCachedShapes(), cached);
    context.fetchResults();
    context.addToPhysics(n);
    ASSERT_NE(body(n), nullptr);
    EXPECT_EQ(compound(n)->getChildShape(0), hull);
    EXPECT_EQ(context.getNumCachedShapes(), cached);

    // Without the object kept, the shape goes with the body after the step.
    context.update(FrameMs);
    // With false as second argument the object is not kept, so nothing holds on to the shapes once
    // the bodies are gone and the cache empties.
    context.removeFromPhysics(n, false);
    context.removeFromPhysics(other, false);
    EXPECT_EQ(numBodies(), 2);
    context.update(FrameMs);
    EXPECT_EQ(numBodies(), 0);
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

// Volumes add up over the parts, 1 + 1 for the pair, while a static body reports 0.
TEST_F(RigidBodyTest, VolumesRegistryAndChunkIds)
{
    FakeNode* root = pair();
    FakeNode* floor = node(nullptr, RB::STATIC, true);
    context.addToPhysics(root);
    context.addToPhysics(floor);
    EXPECT_NEAR(rb(root)->getVolume(), 2.0f, 1e-4f);
    EXPECT_EQ(rb(floor)->getVolume(), 0.0f);
    EXPECT_EQ(RB::findByBody(body(root)), rb(root));
    EXPECT_EQ(RB::findByBody(body(floor)), rb(floor));
    const int before = numBodies();
    // Ids count up from 1. Chunk bodies are not part of the world's object count, which is
    // unchanged although two of the three still exist.
    EXPECT_EQ(context.createChunkBody(), 1u);
    EXPECT_EQ(context.createChunkBody(), 2u);
    EXPECT_EQ(context.createChunkBody(), 3u);
    context.removeChunkBody(2);
    EXPECT_EQ(numBodies(), before);
    // After the removal this pointer serves only as a key for the lookup and is not dereferenced
    // here.
    btRigidBody* gone = body(root);
    context.removeFromPhysics(root, false);
    EXPECT_EQ(RB::findByBody(gone), nullptr);
}

// The same fixture under a suite name of its own, so a test filter can pick the threaded test
// separately.
class RigidBodyThreads : public RigidBodyTest
{
};

// Subtrees queued, built, moved and removed while the stepping thread runs its steps.
TEST_F(RigidBodyThreads, SubtreesComeAndGoWhileStepsRun)
{
    FakeNode* floor = node(nullptr, RB::STATIC, true, 0.0f, "floor");
    floor->local = translation(0.0f, -2.0f);
    context.addToPhysics(floor);
    std::vector<FakeNode*> live;
    for (int frame = 0; frame < 120; ++frame) {
        context.update(FrameMs);
        ASSERT_TRUE(context.isSimulating());
        FakeNode* root = pair(-1.0f, 1.0f);
        root->local = translation(static_cast<float>(frame % 7) * 4.0f, 3.0f);
        // A step is running here, so nothing is built yet; the part being queued shows that the
        // whole subtree waits and not just its root.
        context.addToPhysics(root); // queued with its parts
        EXPECT_TRUE(context.isQueued(root->children[1]));
        live.push_back(root);
        // Every third frame the oldest root goes, so 40 of the 120 are removed and 80 stay. Its
        // part gets a new density just before, which leaves a change waiting for an object that is
        // being removed.
        if (frame % 3 == 2) {
            FakeNode* gone = live.front();
            live.erase(live.begin());
            rb(gone->children[0])->setDensity(2.0f);
            // Of the removing frames 2, 5, 8 and so on, the even ones keep the object and the odd
            // ones do not, so both ways are used.
            context.removeFromPhysics(gone, frame % 2 == 0);
        }
        if (!live.empty())
            live.back()->moveTo(translation(1.0f, 5.0f));
    }
    // Ends the last step and then handles what is still queued; without this the latest pair would
    // not be counted. The total is the floor plus 80 roots.
    context.fetchResults();
    context.processCommands();
    EXPECT_EQ(numBodies(), 1 + static_cast<int>(live.size()));
    for (FakeNode* root : live) {
        ASSERT_NE(body(root), nullptr);
        const btVector3& at = body(root)->getWorldTransform().getOrigin();
        EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()));
    }
}

// A hull box dropped flat onto a two-triangle floor follows a stock Bullet body of the same
// compound, materials and solver settings.
TEST_F(RigidBodyTest, ADroppedBoxFollowsAStockBody)
{
    // Two triangles of a 20 x 20 floor, the box well away from their shared edge.
    struct FloorGeometry : IPhysicsGeometry
    {
        FloorGeometry() : set(std::make_unique<IndexedTriangleSet>())
        {
            set->allocateVertices(4, 0);
            set->allocateIndices(6);
            const float corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
            for (uint32_t i = 0; i < 4; ++i)
                set->setPosition(Vector3(corners[i][0], 0.0f, corners[i][1]), i);
            // Both triangles wind so that their normals point up, towards the box.
            const uint32_t indices[6] = {0, 2, 1, 0, 3, 2};
            for (uint32_t i = 0; i < 6; ++i)
                set->setIndex(indices[i], i);
        }
        uint32_t getCollisionId() const override { return 99; }
        const char* getCollisionName() const override { return "floor"; }
        TriangleSet* getTriangleSet() const override { return set.get(); }
        bool hasCookedAttachments() const override { return false; }
        std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
        {
            size = 0;
            return nullptr;
        }
        std::unique_ptr<IndexedTriangleSet> set;
    } floorGeometry;
    FakeNode* floor = node(nullptr, RB::STATIC, true, 0.0f, "floor");
    floor->geometry = &floorGeometry;
    FakeNode* cube = node(nullptr, RB::DYNAMIC, true);
    cube->local = translation(4.0f, 1.0f, 3.0f);
    context.addToPhysics(floor);
    context.addToPhysics(cube);
    btRigidBody* ours = body(cube);

    // The stock world: same solver settings, the same compound and floor shape, stock motion state.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    // Gravity and solver settings are copied from the context's world, so a difference in motion
    // can only come from the bodies or from how they are stepped.
    world.setGravity(context.getWorld()->getGravity());
    world.getSolverInfo() = context.getWorld()->getSolverInfo();
    // Mass 0 makes the floor static. It has no motion state, so its pose is set by hand further
    // down.
    btRigidBody::btRigidBodyConstructionInfo floorInfo(0.0f, nullptr, body(floor)->getCollisionShape());
    floorInfo.m_friction = body(floor)->getFriction();
    floorInfo.m_restitution = body(floor)->getRestitution();
    btRigidBody stockFloor(floorInfo);
    stockFloor.setWorldTransform(body(floor)->getWorldTransform());
    // The same contact hook (internal edges) runs for both floors.
    stockFloor.setCollisionFlags(body(floor)->getCollisionFlags());
    // Starts from the pose of the body and not of the node, so no centre-of-mass offset is needed.
    btDefaultMotionState motion(ours->getWorldTransform());
    const btVector3& inverse = ours->getInvInertiaDiagLocal();
    // Bullet's construction info wants mass and moments, while the body stores inverses. Friction
    // and restitution are read from the built body, so the square roots are already in them.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f / ours->getInvMass(), &motion, ours->getCollisionShape(),
                                                  btVector3(1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z()));
    info.m_friction = ours->getFriction();
    info.m_restitution = ours->getRestitution();
    info.m_linearDamping = ours->getLinearDamping();
    info.m_angularDamping = ours->getAngularDamping();
    info.m_linearSleepingThreshold = ours->getLinearSleepingThreshold();
    info.m_angularSleepingThreshold = ours->getAngularSleepingThreshold();
    btRigidBody stock(info);
    world.addRigidBody(&stockFloor);
    world.addRigidBody(&stock);

    const float step = context.getFixedTimeStep();
    for (int frame = 0; frame < 120; ++frame) {
        // Both worlds advance by one equal step per round, and the assertion stops at the first
        // frame where the positions are 0.0001 apart.
        context.getSimulation().step(step, 1, step);
        world.stepSimulation(step, 1, step);
        const btVector3 d = ours->getWorldTransform().getOrigin() - stock.getWorldTransform().getOrigin();
        ASSERT_LT(d.length(), 1e-4f) << "frame " << frame;
    }
    // It came to rest on the floor.
    EXPECT_NEAR(ours->getWorldTransform().getOrigin().y(), 0.5f, 0.05f);
    // The stock bodies are declared after the world and so are destroyed before it; they are taken
    // out here so that the world does not hold bodies that are gone.
    world.removeRigidBody(&stock);
    world.removeRigidBody(&stockFloor);
}
} // namespace
