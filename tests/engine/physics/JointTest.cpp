/*
 * Checks how joints become Bullet constraints, from the bare limit and spring rules up to joints
 * made, changed and broken beside a running step. The fixture's tests build small trees of fake
 * nodes, hand them to the context, and then read the constraints, the bodies' joint lists and the
 * context's queues directly. Joints come in two kinds: script joints, made by id through
 * ScriptJoint::create, and scene joints, which are physics objects on a node standing between two
 * bodies. The order of calls matters: update starts a step, and fetchResults followed by
 * processCommands ends it and carries out what was queued meanwhile, so several tests look both
 * before and after that hand-over.
 */
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/Bt2PhysicsJoints.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Description = Context::JointDescription;
using physicstest::FakeNode;
using RB = Bt2PhysicsRBObject;
using Joint = Bt2PhysicsJointObject;

// Bits for FakeNode::classMask. The fixture gives the first to every node it makes and adds the
// second for nodes that carry a geometry.
constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
// Slightly longer than the fixed step of 0.016666 s that the tests expect, so one update of this
// length covers a whole step.
constexpr float FrameMs = 16.67f;
// The largest finite float, which the rules store as the impulse limit when a force limit is
// negative, meaning unlimited.
constexpr float Big = 3.4028235e38f;

// Builds a cube of edge 1 around the origin. The three low bits of a corner's index pick the signs
// of x, y and z, so corner 5 (binary 101) is (0.5, -0.5, 0.5).
std::unique_ptr<IndexedTriangleSet> unitBox()
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(8, 0);
    set->allocateIndices(36);
    for (uint32_t v = 0; v < 8; ++v)
        set->setPosition(Vector3((v & 1) ? 0.5f : -0.5f, (v & 2) ? 0.5f : -0.5f, (v & 4) ? 0.5f : -0.5f), v);
    // Two triangles for each side, in the order -z, +z, -y, +y, -x, +x, wound counter-clockwise
    // seen from outside. For example 0, 2, 1 has its normal along -z. Changing the corner
    // numbering above would break this winding.
    const uint32_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (uint32_t i = 0; i < 36; ++i)
        set->setIndex(faces[i], i);
    return set;
}

// One instance serves every shape node of a fixture. It offers no cooked data, which leaves the
// triangle set as the source of the shape.
class BoxGeometry : public IPhysicsGeometry
{
public:
    uint32_t getCollisionId() const override { return 31; }
    const char* getCollisionName() const override { return "box"; }
    TriangleSet* getTriangleSet() const override { return set.get(); }
    bool hasCookedAttachments() const override { return false; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
    {
        // The size goes to zero together with the null result, in line with hasCookedAttachments
        // answering false.
        size = 0;
        return nullptr;
    }
    // Owned here while getTriangleSet hands out a bare pointer, so the geometry has to outlive
    // whoever holds that pointer.
    std::unique_ptr<IndexedTriangleSet> set = unitBox();
};

// The offset sits in elements 12 to 14; the remaining elements stay as the default constructor
// leaves them.
Matrix44 translation(float x, float y = 0.0f, float z = 0.0f)
{
    Matrix44 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Answers as told and records what it was told, and on which thread.
struct BreakListener : IJointBreakReport
{
    bool onJointBreak(uint32_t jointId, float impulse) override
    {
        ids.push_back(jointId);
        impulses.push_back(impulse);
        threads.push_back(std::this_thread::get_id());
        return answer;
    }
    // True asks for the broken joint to be removed; false leaves it in the world, disabled.
    bool answer = false;
    std::vector<uint32_t> ids;
    std::vector<float> impulses;
    std::vector<std::thread::id> threads;
};

// The groups of createJoint, with JointConstructor's starting values.
struct ScriptJoint
{
    // The tests keep these three low bits and add option bits such as JOINT_BREAKABLE on top.
    uint32_t flags = 7;
    IPhysicsNode* nodeA = nullptr;
    IPhysicsNode* nodeB = nullptr;
    int32_t idA = 0;
    int32_t idB = 0;
    IJointBreakReport* report = nullptr;
    Vector3 positionA, positionB;
    Vector3 normal{0.0f, 1.0f, 0.0f};
    Vector3 axis{1.0f, 0.0f, 0.0f};
    float breakForce = 0.0f;
    // A force of -1 means no limit here. Zero would be a real limit, which is why these two
    // vectors do not start at zero like the others.
    Vector3 rotationMin, rotationMax, rotationSpring, rotationDamping, rotationForce{-1.0f, -1.0f, -1.0f};
    Vector3 translationMin, translationMax, translationSpring, translationDamping,
        translationForce{-1.0f, -1.0f, -1.0f};
    Vector3 linearSpring, linearDamping, linearForce, linearTarget, linearVelocity;
    Vector3 angularSpring, angularDamping, angularForce, angularTarget, angularVelocity;

    // Passes the same normal and axis for both sides. The returned id is valid as a number even
    // when no constraint was built, so a test has to look the joint up with scriptJoint to learn
    // whether it exists.
    uint32_t create(Context& context) const
    {
        return context.createJoint(flags, nodeA, nodeB, idA, idB, report, positionA, positionB, normal, normal, axis, axis,
                                   0.0f, breakForce, rotationMin, rotationMax, rotationSpring, rotationDamping,
                                   rotationForce, translationMin, translationMax, translationSpring,
                                   translationDamping, translationForce, linearSpring, linearDamping, linearForce,
                                   linearTarget, linearVelocity, angularSpring, angularDamping, angularForce,
                                   angularTarget, angularVelocity);
    }
};

class JointTest : public testing::Test
{
protected:
    // Makes a node that the fixture keeps alive and, if flags are given, puts a rigid body object
    // on it. Nothing enters the world yet; the test does that with addToPhysics on the node or on
    // one above it. Parents have to be made before their children, an order TearDown relies on.
    FakeNode* node(FakeNode* parent, uint32_t flags, bool shape, const Matrix44& local, const char* name = "fake")
    {
        nodes.push_back(std::make_unique<FakeNode>(parent));
        FakeNode* n = nodes.back().get();
        n->classMask = TransformClass | (shape ? ShapeClass : 0);
        n->name = name;
        n->local = local;
        if (shape)
            n->geometry = &box;
        if (flags != 0) {
            auto object = std::make_unique<RB>(n);
            // The new flags are added to the ones the constructor sets, so those defaults stay in
            // force.
            object->setFlags(object->getFlags() | flags);
            n->object = std::move(object);
        }
        return n;
    }
    // Like node, but with a joint object and no shape. The bodies it joins are found from its
    // place in the tree, so the parent passed here and the children added later decide the two
    // ends.
    FakeNode* jointNode(FakeNode* parent, const Matrix44& local = Matrix44())
    {
        nodes.push_back(std::make_unique<FakeNode>(parent));
        FakeNode* n = nodes.back().get();
        n->classMask = TransformClass;
        n->name = "joint";
        n->local = local;
        n->object = std::make_unique<Joint>(n);
        return n;
    }
    static RB* rb(FakeNode* n) { return dynamic_cast<RB*>(n->object.get()); }
    static Joint* joint(FakeNode* n) { return dynamic_cast<Joint*>(n->object.get()); }
    // Null both for a node without a rigid body object and for one whose object has built no body,
    // such as a child at zero scale.
    static btRigidBody* body(FakeNode* n) { return rb(n) != nullptr ? rb(n)->getBody() : nullptr; }
    // Finds the built constraint of a script joint. Null means that none was built, that it is
    // still waiting for a running step to end, or that it has been removed.
    Bt2D6Joint* scriptJoint(uint32_t id)
    {
        const auto& joints = context.getSimulation().jointsById;
        const auto it = joints.find(id);
        return it != joints.end() ? static_cast<Bt2D6Joint*>(it->second.constraint) : nullptr;
    }
    int numConstraints() const { return context.getWorld()->getNumConstraints(); }
    // One whole step: started, run on the thread and fetched.
    void step()
    {
        context.update(FrameMs);
        context.fetchResults();
    }
    void TearDown() override
    {
        // The running step has to be fetched before removal, otherwise the removals would only be
        // queued behind it.
        context.fetchResults();
        // Walks backwards so that children leave before their parents. Nodes a test has already
        // removed are passed again here, so removing a node twice has to be harmless.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
        context.processCommands();
        EXPECT_EQ(context.getWorld()->getNumCollisionObjects(), 0);
    }

    // The order of these members matters: they are destroyed from last to first, so the nodes with
    // their physics objects go before the geometry and the context they were used with.
    Context context;
    BoxGeometry box;
    std::vector<std::unique_ptr<FakeNode>> nodes;
};

// Applies the rules to a bare constraint between the fixed body and itself, so the numbers can be
// checked without a world or a step.
TEST(JointRulesTest, LimitsSpringsAndForceLimitsBecomeConstraintFields)
{
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    struct Case
    {
        const char* what;
        bool translation;
        float min, max;
        float lower, upper;
    };
    // Rotation bounds are negated and swapped: 0.1 to 0.5 becomes -0.5 to -0.1. For -1 to 7, the
    // bound 7 becomes -7 and then -7 + 2 pi = -0.7168, while -1 becomes 1. A range that is too
    // narrow collapses to its middle, as 0.5 to 0.50005 does to 0.500025. With max below min the
    // result has its lower bound above its upper one.
    const Case cases[] = {
        {"translation just wider than nothing is locked at its middle", true, 0.5f, 0.50005f, 0.500025f, 0.500025f},
        {"translation max below min is free", true, 0.5f, 0.4f, 0.5f, 0.4f},
        {"rotation measures the other way round", false, 0.1f, 0.5f, -0.5f, -0.1f},
        {"rotation beyond a turn is taken modulo a turn", false, -1.0f, 7.0f, -0.7168145f, 1.0f},
        {"rotation narrower than 0.001 once normalised locks at its middle", false, 0.2f, 0.2005f, -0.20025f,
         -0.20025f},
        {"rotation max below min stays free and unnormalised", false, 8.0f, 7.0f, -7.0f, -8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bt2D6Joint joint(fixed, fixed, btTransform::getIdentity(), btTransform::getIdentity());
        if (c.translation) {
            Bt2JointRules::setTranslationLimit(joint, 1, true, c.min, c.max);
            EXPECT_FLOAT_EQ(joint.linear.lowerLimit[1], c.lower);
            EXPECT_FLOAT_EQ(joint.linear.upperLimit[1], c.upper);
        } else {
            Bt2JointRules::setRotationLimit(joint, 1, true, c.min, c.max);
            EXPECT_FLOAT_EQ(joint.angular[1].loLimit, c.lower);
            EXPECT_FLOAT_EQ(joint.angular[1].hiLimit, c.upper);
        }
        // Switched off, either kind is free again.
        Bt2JointRules::setTranslationLimit(joint, 1, false, c.min, c.max);
        Bt2JointRules::setRotationLimit(joint, 1, false, c.min, c.max);
        // A lower limit above the upper one is how the constraint marks a free axis, so the order
        // of the two is what counts here and not their values.
        EXPECT_GT(joint.linear.lowerLimit[1], joint.linear.upperLimit[1]);
        EXPECT_GT(joint.angular[1].loLimit, joint.angular[1].hiLimit);
    }

    Bt2D6Joint joint(fixed, fixed, btTransform::getIdentity(), btTransform::getIdentity());
    // Negative means unlimited and is stored as the largest float instead of being multiplied by
    // the step time.
    Bt2JointRules::setLimitForceLimit(joint, false, 0, -1.0f, 1.0f / 60.0f);
    EXPECT_EQ(joint.angular[0].maxLimitImpulse, Big);
    // The solver works with impulses, so a force is multiplied by the step time: 10 * 1/60 = 1/6.
    Bt2JointRules::setLimitForceLimit(joint, true, 2, 10.0f, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(joint.linear.maxLimitImpulse[2], 1.0f / 6.0f);
    // A spring gives the limit its own softness; a spring of 0 keeps the solver's, or gives
    // it back when it comes by command.
    const float h = 0.016666f;
    // The last argument tells a command from a description. With false, a spring of 0 leaves the
    // flags untouched.
    Bt2JointRules::setLimitSpring(joint, false, 1, 0.0f, 5.0f, h, false);
    EXPECT_EQ(joint.flags, 0u);
    Bt2JointRules::setLimitSpring(joint, false, 1, 100.0f, 5.0f, h, false);
    // Each axis owns two bits, the linear axes first: linear axis i starts at bit 2i and angular
    // axis i at bit 6 + 2i. Angular axis 1 therefore uses bits 8 and 9.
    EXPECT_EQ(joint.flags, (1u << 8) | (1u << 9));
    // With h = 0.016666, h * 100 is 1.6666, so stopERP comes to 1.6666 / 6.6666, about 0.25, and
    // stopCFM to 1 / (0.016666 * 6.6666), about 9.
    EXPECT_FLOAT_EQ(joint.angular[1].stopERP, h * 100.0f / (h * 100.0f + 5.0f));
    EXPECT_FLOAT_EQ(joint.angular[1].stopCFM, 1.0f / (h * (h * 100.0f + 5.0f)));
    Bt2JointRules::setLimitSpring(joint, true, 0, 100.0f, 5.0f, h, false);
    EXPECT_EQ(joint.flags, (1u << 8) | (1u << 9) | 3u);
    // The same zero spring, now sent as a command, clears the two bits of angular axis 1 and must
    // leave those of linear axis 0 alone.
    Bt2JointRules::setLimitSpring(joint, false, 1, 0.0f, 5.0f, h, true);
    EXPECT_EQ(joint.flags, 3u);
    // A position drive without spring or damping keeps its factors finite.
    Bt2JointRules::setPositionDrive(joint, true, 0, 1.0f, 0.0f, 0.0f, 5.0f, h);
    // Zero spring and zero damping would make the divisor h * spring + damping zero, and the
    // resulting NaN or infinity would spread into the bodies.
    EXPECT_TRUE(std::isfinite(joint.linear.motorERP[0]));
    EXPECT_TRUE(std::isfinite(joint.linear.motorCFM[0]));
    Bt2JointRules::setPositionDrive(joint, false, 2, 1.0f, 10.0f, 2.0f, 5.0f, h);
    EXPECT_TRUE(joint.angular[2].servoMotor);
    // Unlike stopERP, the numerator has no factor h: 10 / (0.16666 + 2) is about 4.615.
    EXPECT_FLOAT_EQ(joint.angular[2].motorERP, 10.0f / (h * 10.0f + 2.0f));
}

// Ids are used up even when nothing is built, so a caller cannot take a nonzero id as proof of a
// constraint.
TEST_F(JointTest, IdsCountFromOneAndJointsWithoutBodiesBuildNothing)
{
    ScriptJoint none;
    // These ids come without nodes, so neither side yields a body.
    none.idA = 5;
    none.idB = 6;
    EXPECT_EQ(none.create(context), 1u);
    EXPECT_EQ(none.create(context), 2u);
    EXPECT_EQ(numConstraints(), 0);
    EXPECT_TRUE(context.getSimulation().jointsById.empty());
    // Commands and removals of such an id are ignored.
    context.setJointRotationLimit(1, 0, true, 0.0f, 1.0f);
    // There is no joint object behind id 1, so the removal has to cope with a failed lookup.
    context.removeJoint(1);

    FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0), "a");
    FakeNode* b = node(nullptr, RB::DYNAMIC, true, translation(2, 0, 0), "b");
    context.addToPhysics(a);
    context.addToPhysics(b);
    ScriptJoint pair;
    pair.nodeA = a;
    pair.nodeB = b;
    const uint32_t id = pair.create(context);
    EXPECT_EQ(id, 3u);
    ASSERT_NE(scriptJoint(id), nullptr);
    EXPECT_EQ(scriptJoint(id)->getConstraintType(), 13);
    // Both bodies list the joint, which is how removing either one can find it later.
    EXPECT_EQ(context.getBodyJointIds(body(a)), std::vector<uint32_t>{id});
    EXPECT_EQ(context.getBodyJointIds(body(b)), std::vector<uint32_t>{id});
    // No step is running, so the constraint is gone at once, without processCommands.
    context.removeJoint(id);
    EXPECT_EQ(numConstraints(), 0);
    EXPECT_TRUE(context.getBodyJointIds(body(a)).empty());
    // Never reused.
    EXPECT_EQ(pair.create(context), 4u);
    // A joint to the world alone: the missing side is the fixed body, which keeps no list.
    ScriptJoint toWorld;
    toWorld.nodeA = a;
    const uint32_t world = toWorld.create(context);
    ASSERT_NE(scriptJoint(world), nullptr);
    EXPECT_EQ(&scriptJoint(world)->getRigidBodyB(), &btTypedConstraint::getFixedBody());
    // The second joint between a and b and the one to the world; the first pair joint was taken
    // off the list on removal.
    EXPECT_EQ(context.getBodyJointIds(body(a)).size(), 2u);
}

// Forces become impulses through the world's current step time. That changes with the first step
// from 1/60 to 0.016666, and the difference is large enough for the float comparisons to tell the
// two apart.
TEST_F(JointTest, TheStepTimeOfTheWorldScalesForceLimitsAndBreakForces)
{
    FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0));
    FakeNode* b = node(nullptr, RB::DYNAMIC, true, translation(2, 0, 0));
    context.addToPhysics(a);
    context.addToPhysics(b);
    ScriptJoint spec;
    spec.nodeA = a;
    spec.nodeB = b;
    spec.flags = 7 | Description::JOINT_ROTATION_LIMIT | Description::JOINT_BREAKABLE;
    spec.breakForce = 1000.0f;
    // Before the first step Bullet's own 1/60.
    const uint32_t first = spec.create(context);
    context.setJointRotationLimitForceLimit(first, 0, 10.0f);
    EXPECT_FLOAT_EQ(scriptJoint(first)->angular[0].maxLimitImpulse, 10.0f / 60.0f);
    EXPECT_FLOAT_EQ(scriptJoint(first)->getBreakingImpulseThreshold(), 1000.0f / 60.0f);
    // Then the fixed step 0.016666.
    step();
    context.setJointRotationLimitForceLimit(first, 0, 10.0f);
    EXPECT_FLOAT_EQ(scriptJoint(first)->angular[0].maxLimitImpulse, 0.16666f);
    // The break threshold is worked out at creation, so a joint made after the step shows the new
    // time: 1000 * 0.016666 = 16.666.
    const uint32_t second = spec.create(context);
    EXPECT_FLOAT_EQ(scriptJoint(second)->getBreakingImpulseThreshold(), 16.666f);
    context.setJointTranslationLimitForceLimit(second, 2, -1.0f);
    EXPECT_EQ(scriptJoint(second)->linear.maxLimitImpulse[2], Big);

    // A spring of 0 in the description keeps the solver's softness; by command it clears one.
    spec.rotationSpring = Vector3(0.0f, 50.0f, 0.0f);
    spec.rotationDamping = Vector3(1.0f, 1.0f, 1.0f);
    // The flag times 3 is its own bit plus the next one up. Axis 1 alone has a nonzero spring, so
    // its two softness bits are the ones expected, even though damping is given for every axis.
    spec.flags = 7 | (Description::JOINT_ROTATION_LIMIT * 3);
    const uint32_t sprung = spec.create(context);
    const uint32_t yBits = (1u << 8) | (1u << 9);
    EXPECT_EQ(scriptJoint(sprung)->flags, yBits);
    // Angular axis 0 starts at bit 6, so its bits join those of axis 1; the next command then
    // clears axis 1 and leaves these.
    context.setJointRotationLimitSpring(sprung, 0, 20.0f, 1.0f);
    EXPECT_EQ(scriptJoint(sprung)->flags, yBits | (1u << 6) | (1u << 7));
    context.setJointRotationLimitSpring(sprung, 1, 0.0f, 1.0f);
    EXPECT_EQ(scriptJoint(sprung)->flags, (1u << 6) | (1u << 7));

    // Limits and drives by command.
    context.setJointTranslationLimit(sprung, 1, true, 0.5f, 0.50005f);
    EXPECT_FLOAT_EQ(scriptJoint(sprung)->linear.lowerLimit[1], 0.500025f);
    context.setJointRotationLimit(sprung, 2, true, -1.0f, 7.0f);
    EXPECT_FLOAT_EQ(scriptJoint(sprung)->angular[2].loLimit, -0.7168145f);
    // The first flag picks linear over angular, the second a position target over a velocity. The
    // velocity keeps its sign, unlike the rotation limits, and a position target leaves the linear
    // velocity at 0.
    context.setJointDrive(sprung, false, false, Vector3(1, 2, 3), 9.0f);
    EXPECT_EQ(scriptJoint(sprung)->angular[2].targetVelocity, 3.0f);
    context.setJointDrive(sprung, true, true, Vector3(4, 5, 6), 9.0f);
    EXPECT_EQ(scriptJoint(sprung)->linear.targetVelocity[0], 0.0f);
    context.setJointDrive(sprung, true, false, Vector3(4, 5, 6), 9.0f);
    EXPECT_EQ(scriptJoint(sprung)->linear.targetVelocity[0], 4.0f);
    // The odd starting value shows that a false answer leaves the output argument as it was.
    Vector3 untouched(7, 7, 7);
    EXPECT_FALSE(context.getJointPosition(sprung, untouched));
    EXPECT_EQ(untouched.x, 7.0f);
}

// The context may not touch the world while a step runs, so creations, frame changes and removals
// are queued. Each part below issues calls during a step and then checks the state before and
// after the hand-over.
TEST_F(JointTest, WhileAStepRunsJointsWaitAndFramesEditTheWaitingDescription)
{
    FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0));
    FakeNode* b = node(nullptr, RB::DYNAMIC, true, translation(2, 0, 0));
    context.addToPhysics(a);
    context.addToPhysics(b);
    context.update(FrameMs);
    ASSERT_TRUE(context.isSimulating());
    ScriptJoint spec;
    spec.nodeA = a;
    spec.nodeB = b;
    const uint32_t id = spec.create(context);
    // The id is handed out at once although the constraint does not exist yet, so later calls can
    // already name the joint.
    EXPECT_EQ(scriptJoint(id), nullptr);
    // World (3, 1, 0) is (1, 1, 0) in b's space.
    context.setJointFrame(id, 1, Vector3(3, 1, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0));
    // Body a stands at the origin without rotation, so the world position and the one in its own
    // space are the same.
    context.setJointPosition(id, 0, Vector3(0, 0, 2));
    context.setJointRotationLimit(id, 0, true, 0.1f, 0.5f);
    context.fetchResults();
    context.processCommands();
    Bt2D6Joint* built = scriptJoint(id);
    ASSERT_NE(built, nullptr);
    EXPECT_NEAR((built->frameInB.getOrigin() - btVector3(1, 1, 0)).length(), 0.0f, 1e-5f);
    // The first direction passed to setJointFrame becomes the x axis of the frame.
    EXPECT_NEAR((built->frameInB.getBasis().getColumn(0) - btVector3(0, 1, 0)).length(), 0.0f, 1e-5f);
    EXPECT_NEAR((built->frameInA.getOrigin() - btVector3(0, 0, 2)).length(), 0.0f, 1e-5f);
    // The command queued for it came after the build.
    EXPECT_FLOAT_EQ(built->angular[0].loLimit, -0.5f);

    // On a built joint frames are converted and applied at the hand-over.
    context.update(FrameMs);
    // World (2, 0, 3) less b's position (2, 0, 0) gives (0, 0, 3). Until the hand-over the
    // constraint must keep its old frame, because the running step may be reading it.
    context.setJointPosition(id, 1, Vector3(2, 0, 3));
    EXPECT_NEAR(built->frameInB.getOrigin().x(), 1.0f, 1e-5f);
    context.fetchResults();
    context.processCommands();
    EXPECT_NEAR((built->frameInB.getOrigin() - btVector3(0, 0, 3)).length(), 0.0f, 1e-4f);

    // Removed twice during a step: destroyed once, after it.
    context.update(FrameMs);
    context.removeJoint(id);
    context.removeJoint(id);
    // The bodies drop the joint from their lists at once, while the constraint stays in the world
    // until the step is over. A second queue entry would destroy the same constraint twice.
    EXPECT_EQ(context.getSimulation().pendingJointRemovals.size(), 1u);
    EXPECT_EQ(numConstraints(), 1);
    EXPECT_TRUE(context.getBodyJointIds(body(a)).empty());
    context.fetchResults();
    context.processCommands();
    EXPECT_EQ(numConstraints(), 0);

    // A waiting joint goes with its body.
    context.update(FrameMs);
    spec.create(context);
    // The queued creation refers to b, so it has to leave the queue with b; otherwise the
    // hand-over would build a joint on a body that is gone.
    context.removeFromPhysics(b, false);
    EXPECT_TRUE(context.getSimulation().pendingJointCreations.empty());
    context.fetchResults();
    context.processCommands();
    EXPECT_EQ(numConstraints(), 0);
}

TEST_F(JointTest, BrokenJointsAreReportedOnceAndAnsweringTrueRemovesThemFromTheBodies)
{
    BreakListener keep;
    BreakListener drop;
    drop.answer = true;
    // This listener hears about joints that bring no report of their own; a joint with its own
    // report goes there instead.
    context.setJointBreakReport(&keep);
    // A kinematic anchor, a box hanging off it that gravity pulls loose at once, and a
    // second unbreakable box beside it.
    FakeNode* anchor = node(nullptr, RB::KINEMATIC, true, translation(0, 5, 0), "anchor");
    FakeNode* hanging = node(nullptr, RB::DYNAMIC, true, translation(0, 3, 0), "hanging");
    FakeNode* other = node(nullptr, RB::DYNAMIC, true, translation(3, 3, 0), "other");
    FakeNode* third = node(nullptr, RB::DYNAMIC, true, translation(-3, 3, 0), "third");
    for (FakeNode* n : {anchor, hanging, other, third})
        context.addToPhysics(n);
    ScriptJoint spec;
    spec.nodeA = anchor;
    spec.nodeB = hanging;
    spec.flags = 7 | Description::JOINT_BREAKABLE;
    // At creation this becomes a threshold of 1/60, since no step has run yet.
    spec.breakForce = 1.0f;
    const uint32_t kept = spec.create(context);
    spec.nodeB = other;
    spec.report = &drop;
    const uint32_t dropped = spec.create(context);
    spec.nodeB = third;
    // Without JOINT_BREAKABLE the joint holds. It still carries the drop listener, so the check of
    // drop.ids also shows that it reports nothing.
    spec.flags = 7;
    const uint32_t holding = spec.create(context);
    // Several frames, so that a broken joint reported again in a later frame would show up as a
    // second entry.
    for (int frame = 0; frame < 4; ++frame)
        step();
    ASSERT_EQ(keep.ids, std::vector<uint32_t>{kept});
    // The reported impulse is the joint's threshold, 1 * 1/60, and not the larger load that broke
    // it.
    EXPECT_FLOAT_EQ(keep.impulses[0], 1.0f / 60.0f);
    EXPECT_EQ(keep.threads[0], std::this_thread::get_id());
    ASSERT_EQ(drop.ids, std::vector<uint32_t>{dropped});
    // The kept one stays disabled in the world; the dropped one is gone from both bodies.
    ASSERT_NE(scriptJoint(kept), nullptr);
    EXPECT_FALSE(scriptJoint(kept)->isEnabled());
    EXPECT_EQ(scriptJoint(dropped), nullptr);
    EXPECT_TRUE(context.getBodyJointIds(body(other)).empty());
    // The list keeps the order of creation, and the broken but kept joint remains on it.
    EXPECT_EQ(context.getBodyJointIds(body(anchor)), (std::vector<uint32_t>{kept, holding}));
    // Broken joints leave the watch list whatever the answer was, and the unbreakable one was
    // never on it.
    EXPECT_TRUE(context.getSimulation().breakableJoints.empty());

    // Moving the anchor wakes what still hangs on it.
    body(third)->setActivationState(ISLAND_SLEEPING);
    anchor->moveTo(translation(0, 6, 0));
    EXPECT_TRUE(body(third)->isActive());
    EXPECT_EQ(keep.ids.size(), 1u);
    // The listeners are locals of this test and die before TearDown uses the context again, so the
    // pointer has to be cleared first.
    context.setJointBreakReport(nullptr);
}

TEST_F(JointTest, SceneJointsJoinTheBodiesAroundTheirNode)
{
    // Parent as body A, first qualifying child as body B; scene breaking never reports.
    FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0), "a");
    FakeNode* j = jointNode(a, translation(0.5f, 0, 0));
    FakeNode* b = node(j, RB::DYNAMIC, true, translation(0.25f, 0, 0), "b");
    joint(j)->setFlags(joint(j)->getFlags() | PhysicsObject::BREAKABLE);
    joint(j)->setBreakForce(600.0f);
    joint(j)->setRotationLimitEnabled(0, true);
    joint(j)->setRotationLimitMin(0, 0.1f);
    joint(j)->setRotationLimitMax(0, 0.5f);
    // Adding the top node is enough: the joint and b below it are picked up from the tree.
    context.addToPhysics(a);
    Bt2D6Joint* constraint = joint(j)->getConstraint();
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(&constraint->getRigidBodyA(), body(a));
    EXPECT_EQ(&constraint->getRigidBodyB(), body(b));
    // Scene joints use their own step time of 0.01666: 600 * 0.01666 = 9.996, where 1/60 would
    // give 10 and the fixed step 9.9996.
    EXPECT_FLOAT_EQ(constraint->getBreakingImpulseThreshold(), 9.996f);
    EXPECT_TRUE(context.getSimulation().breakableJoints.empty());
    EXPECT_FLOAT_EQ(constraint->angular[0].loLimit, -0.5f);
    // Frame A is the joint's local matrix, frame B the inverse of b's.
    EXPECT_NEAR(constraint->frameInA.getOrigin().x(), 0.5f, 1e-5f);
    EXPECT_NEAR(constraint->frameInB.getOrigin().x(), -0.25f, 1e-5f);
    EXPECT_EQ(context.getBodyJoints(body(a)), std::vector<Joint*>{joint(j)});
    EXPECT_EQ(context.getBodyJoints(body(b)), std::vector<Joint*>{joint(j)});
    EXPECT_TRUE(joint(j)->hasFlags(PhysicsObject::ADDED | PhysicsObject::JOINT | PhysicsObject::CONTEXT_OBJECT));
    // Two dynamic ends: the joint does not follow its node.
    EXPECT_TRUE(j->listeners.empty());

    // A bare compound child as parent: the first qualifying sibling is body A.
    FakeNode* root = node(nullptr, RB::COMPOUND | RB::DYNAMIC, false, translation(10, 0, 0), "root");
    FakeNode* bare = node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, Matrix44(), "bare");
    FakeNode* sibling = node(bare, RB::DYNAMIC, true, translation(0, 3, 0), "sibling");
    // The joint has no child, so its other end is the fixed body. The sibling lies next to it
    // under the same parent.
    FakeNode* j2 = jointNode(bare, translation(0, 1, 0));
    context.addToPhysics(root);
    ASSERT_NE(joint(j2)->getConstraint(), nullptr);
    EXPECT_EQ(&joint(j2)->getConstraint()->getRigidBodyA(), body(sibling));
    EXPECT_EQ(&joint(j2)->getConstraint()->getRigidBodyB(), &btTypedConstraint::getFixedBody());
    // The fixed side follows the node.
    EXPECT_EQ(j2->listeners.size(), 1u);

    // Removing a body takes its joints along.
    context.removeFromPhysics(b, false);
    EXPECT_EQ(joint(j)->getConstraint(), nullptr);
    EXPECT_TRUE(context.getBodyJoints(body(a)).empty());
    // What remains is the constraint of the second joint, whose bodies were not touched.
    EXPECT_EQ(numConstraints(), 1);
}

TEST_F(JointTest, JoinedBodiesStopColliding)
{
    // Places two unit boxes 0.5 apart, so they overlap by half, and counts the manifolds between
    // them that hold contact points. When joined, the joint node stands between the two in the
    // tree.
    const auto contacts = [this](bool joined) {
        FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0));
        FakeNode* j = joined ? jointNode(a) : nullptr;
        FakeNode* b = node(joined ? j : a, RB::DYNAMIC, true, translation(0.5f, 0, 0));
        if (!joined) {
            context.addToPhysics(a);
            context.addToPhysics(b);
        } else {
            context.addToPhysics(a);
        }
        for (int frame = 0; frame < 3; ++frame)
            step();
        int touching = 0;
        btDispatcher* dispatcher = context.getWorld()->getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
            // Bullet does not promise which body of a pair comes first, so both orders are
            // compared.
            if (((m->getBody0() == body(a) && m->getBody1() == body(b)) ||
                 (m->getBody0() == body(b) && m->getBody1() == body(a))) &&
                m->getNumContacts() > 0)
                ++touching;
        }
        // The lambda runs twice in one context, so the boxes of the first run have to leave the
        // world before their nodes are destroyed.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
        nodes.clear();
        return touching;
    };
    // The unjoined run is the control: it shows that these boxes do touch, without which the zero
    // below would prove nothing.
    EXPECT_GT(contacts(false), 0);
    EXPECT_EQ(contacts(true), 0);
}

TEST_F(JointTest, AStaticSideFollowsItsNodeButNotThePhysicsOwnWrites)
{
    FakeNode* wall = node(nullptr, RB::STATIC, true, translation(0, 0, 0), "wall");
    FakeNode* j = jointNode(wall, translation(0, 1, 0));
    node(j, RB::DYNAMIC, true, translation(0, 1, 0), "door");
    context.addToPhysics(wall);
    Bt2D6Joint* constraint = joint(j)->getConstraint();
    ASSERT_NE(constraint, nullptr);
    ASSERT_EQ(j->listeners.size(), 1u);
    EXPECT_NEAR(constraint->frameInA.getOrigin().y(), 1.0f, 1e-5f);
    // The extra argument marks the move as written by the physics itself. Following such a move
    // would feed the simulation's result back into the joint frame.
    j->moveTo(translation(0, 2, 0), 1);
    EXPECT_NEAR(constraint->frameInA.getOrigin().y(), 1.0f, 1e-5f);
    EXPECT_FALSE(joint(j)->isFramePending());
    j->moveTo(translation(0, 2, 0));
    EXPECT_NEAR(constraint->frameInA.getOrigin().y(), 2.0f, 1e-5f);
    // While a step runs the update waits for the hand-over.
    context.update(FrameMs);
    j->moveTo(translation(0, 3, 0));
    EXPECT_TRUE(joint(j)->isFramePending());
    // A second move during the same step must not queue the joint again; there is one entry, and
    // the latest position, 4, wins.
    j->moveTo(translation(0, 4, 0));
    EXPECT_EQ(context.getSimulation().pendingJointUpdates.size(), 1u);
    context.fetchResults();
    context.processCommands();
    EXPECT_NEAR(constraint->frameInA.getOrigin().y(), 4.0f, 1e-5f);
    EXPECT_FALSE(joint(j)->isFramePending());
    // A joint removed with its update waiting leaves nothing behind.
    context.update(FrameMs);
    j->moveTo(translation(0, 5, 0));
    // The queue refers to the joint object, so an entry left behind would outlive the joint's
    // membership in the context.
    context.removeFromPhysics(j, false);
    EXPECT_TRUE(context.getSimulation().pendingJointUpdates.empty());
    context.fetchResults();
    context.processCommands();
}

// Bullet measures joint frames from the centre of mass. When that point moves within a body, the
// local frames have to be shifted the opposite way, or the joints would pull the bodies to new
// places. One scene joint and one script joint are checked, as both kinds hang on the same
// compound.
TEST_F(JointTest, ACentreOfMassShiftMovesNoJointFrameInTheWorld)
{
    FakeNode* root = node(nullptr, RB::COMPOUND | RB::DYNAMIC, false, translation(0, 0, 0), "root");
    node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, translation(-1, 0, 0), "left");
    FakeNode* right = node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, true, translation(1, 0, 0), "right");
    FakeNode* j = jointNode(root, translation(0, 2, 0));
    node(j, RB::DYNAMIC, true, translation(0, 1, 0), "b");
    FakeNode* c = node(nullptr, RB::DYNAMIC, true, translation(0, -3, 0), "c");
    context.addToPhysics(root);
    context.addToPhysics(c);
    ScriptJoint spec;
    spec.nodeA = root;
    spec.nodeB = c;
    spec.positionA = Vector3(0, -2, 0);
    const uint32_t id = spec.create(context);
    Bt2D6Joint* scene = joint(j)->getConstraint();
    Bt2D6Joint* script = scriptJoint(id);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(script, nullptr);
    // Has Bullet work out the world frames from the bodies' current transforms. The result holds
    // frames A and B of the scene joint, then those of the script joint, so entries 0 and 2 are
    // the two on the compound.
    const auto worldFrames = [&] {
        std::vector<btVector3> origins;
        for (Bt2D6Joint* d6 : {scene, script}) {
            d6->calculateTransforms(d6->getRigidBodyA().getCenterOfMassTransform(),
                                    d6->getRigidBodyB().getCenterOfMassTransform());
            origins.push_back(d6->calculatedTransformA.getOrigin());
            origins.push_back(d6->calculatedTransformB.getOrigin());
        }
        return origins;
    };
    const std::vector<btVector3> before = worldFrames();
    EXPECT_NEAR((before[0] - btVector3(0, 2, 0)).length(), 0.0f, 1e-4f);
    EXPECT_NEAR((before[2] - btVector3(0, -2, 0)).length(), 0.0f, 1e-4f);
    const btTransform oldFrame = scene->frameInA;
    // One child becomes heavier than its twin, which draws the centre of mass towards it.
    rb(right)->setDensity(3.0f);
    // The local frame has to change noticeably; otherwise the unchanged world frames below could
    // simply mean that no shift took place.
    EXPECT_GT((scene->frameInA.getOrigin() - oldFrame.getOrigin()).length(), 0.1f);
    const std::vector<btVector3> after = worldFrames();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR((after[i] - before[i]).length(), 0.0f, 1e-4f) << i;
}

TEST_F(JointTest, NodesThatCannotBeInvertedBuildNoJoint)
{
    Matrix44 flat;
    flat.m[0] = flat.m[5] = flat.m[10] = 0.0f;
    struct Case
    {
        const char* what;
        bool flatJoint;
        bool flatChild;
    };
    // Zeroing the diagonal gives a matrix without an inverse while the translation stays. The two
    // cases place it on the joint and on the child, with different outcomes.
    for (const Case c : {Case{"joint node at zero scale", true, false}, Case{"child at zero scale", false, true}}) {
        SCOPED_TRACE(c.what);
        FakeNode* a = node(nullptr, RB::DYNAMIC, true, translation(0, 0, 0));
        Matrix44 jointLocal = translation(0, 1, 0);
        if (c.flatJoint)
            jointLocal.m[0] = jointLocal.m[5] = jointLocal.m[10] = 0.0f;
        FakeNode* j = jointNode(a, jointLocal);
        Matrix44 childLocal = translation(0, 1, 0);
        if (c.flatChild)
            childLocal.m[0] = childLocal.m[5] = childLocal.m[10] = 0.0f;
        FakeNode* b = node(j, RB::DYNAMIC, true, childLocal);
        context.addToPhysics(a);
        if (c.flatJoint) {
            EXPECT_EQ(joint(j)->getConstraint(), nullptr);
            EXPECT_EQ(numConstraints(), 0);
        } else {
            // A flat child builds no body, so the joint holds its parent to the world.
            EXPECT_EQ(body(b), nullptr);
            ASSERT_NE(joint(j)->getConstraint(), nullptr);
            EXPECT_EQ(&joint(j)->getConstraint()->getRigidBodyB(), &btTypedConstraint::getFixedBody());
        }
        // The object counts as added even if it built no constraint, so later removal treats it
        // like the others.
        EXPECT_TRUE(joint(j)->hasFlags(PhysicsObject::ADDED));
        // A NaN from a failed inversion would reach the body's position within a few steps.
        for (int frame = 0; frame < 3; ++frame)
            step();
        EXPECT_TRUE(std::isfinite(body(a)->getCenterOfMassPosition().y()));
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
        nodes.clear();
    }
}

// A clone takes over settings such as limits, drive and the breakable flag, but not what ties the
// original to a context: its constraint, its context and the flags ADDED, QUEUED and JOINT.
TEST(JointObjectTest, DefaultsAndClonesKeepTheSettingsButNotTheState)
{
    FakeNode n;
    Joint original(&n);
    EXPECT_EQ(original.getFlags(), 0x14u);
    const float defaults[] = {original.getProjectionDistance(), original.getProjectionAngle(),
                              original.getDriveForceLimit(),    original.getDriveSpring(),
                              original.getDriveDamping(),       original.getBreakForce(),
                              original.getBreakTorque()};
    const float expected[] = {0.01f, 0.01f, 100000.0f, 1.0f, 0.01f, 100000.0f, 100000.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(defaults[i], expected[i]) << i;
    original.setFlags(PhysicsObject::ADDED | PhysicsObject::QUEUED | PhysicsObject::JOINT | PhysicsObject::BREAKABLE |
                      PhysicsObject::PROJECTION);
    original.setDriveSpring(4.0f);
    original.setRotationLimitEnabled(2, true);
    original.setRotationLimitMax(2, 0.7f);
    FakeNode other;
    const std::unique_ptr<PhysicsObject> copy = original.clone(&other);
    auto* cloned = dynamic_cast<Joint*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getFlags(), 0x14u | PhysicsObject::BREAKABLE | PhysicsObject::PROJECTION);
    // The clone belongs to the node it was made for, not to the original's node.
    EXPECT_EQ(cloned->getNode(), &other);
    EXPECT_EQ(cloned->getDriveSpring(), 4.0f);
    EXPECT_TRUE(cloned->getRotationLimit(2).enabled);
    EXPECT_EQ(cloned->getRotationLimit(2).max, 0.7f);
    EXPECT_EQ(cloned->getConstraint(), nullptr);
    EXPECT_EQ(cloned->getContext(), nullptr);
    // The object was never really added or queued, so the pretended state is taken back before its
    // destructor runs.
    original.setFlags(0x14u);
}

// Joints made, changed and removed beside running steps; breaks reach the main thread.
TEST_F(JointTest, JointsChangeWhileStepsRunAndBreaksAreReportedOnTheMainThread)
{
    BreakListener listener;
    listener.answer = true;
    context.setJointBreakReport(&listener);
    FakeNode* anchor = node(nullptr, RB::KINEMATIC, true, translation(0, 10, 0));
    std::vector<FakeNode*> boxes;
    // Six boxes in a row at x = 0, 2, up to 10, two units below the anchor.
    for (int i = 0; i < 6; ++i)
        boxes.push_back(node(nullptr, RB::DYNAMIC, true, translation(static_cast<float>(2 * i), 8, 0)));
    context.addToPhysics(anchor);
    for (FakeNode* b : boxes)
        context.addToPhysics(b);
    std::vector<uint32_t> ids;
    for (int frame = 0; frame < 40; ++frame) {
        context.update(FrameMs);
        // Boxes take turns, so each gets a new joint every sixth frame. Since six is even, boxes
        // with an even index get the joints that break easily and the others those that hold.
        FakeNode* b = boxes[static_cast<size_t>(frame) % boxes.size()];
        ScriptJoint spec;
        spec.nodeA = anchor;
        spec.nodeB = b;
        spec.flags = 7 | Description::JOINT_BREAKABLE | Description::JOINT_ROTATION_LIMIT;
        spec.breakForce = frame % 2 == 0 ? 1.0f : 1.0e6f;
        ids.push_back(spec.create(context));
        context.setJointRotationLimit(ids.back(), 0, true, -0.2f, 0.2f);
        context.setJointFrame(ids.back(), 1, Vector3(0, 9, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
        // Keeps the three newest joints. In frame 3 there are four ids and ids[0] goes; from then
        // on one is removed in each frame. The joint may already have broken and been dropped by
        // the listener, so removing an id that is gone has to be harmless.
        if (ids.size() > 3)
            context.removeJoint(ids[ids.size() - 4]);
        anchor->moveTo(translation(0.01f * static_cast<float>(frame), 10, 0));
    }
    // The loop ends with a step still running, and its results have to be taken over before the
    // bodies are read.
    context.fetchResults();
    // Without at least one break the loop over the threads would pass without checking anything.
    ASSERT_FALSE(listener.ids.empty());
    for (const std::thread::id& thread : listener.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    for (FakeNode* b : boxes)
        EXPECT_TRUE(std::isfinite(body(b)->getCenterOfMassPosition().y()));
    // As the listener dies before TearDown fetches and removes, the context must stop pointing to
    // it.
    context.setJointBreakReport(nullptr);
}
} // namespace
