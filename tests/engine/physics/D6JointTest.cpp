/*
 * Checks Bt2D6Joint from the outside: the rows it hands to Bullet's solver, the angles it
 * measures, and how it moves a body in a running world. Most tests place two boxes, set limits or
 * drives on the joint, and let Rows play the part of the solver by asking for the row count and
 * then for the rows. The last two tests step a StockWorld instead, one to follow Bullet's own
 * six-axis constraint along a pendulum swing and one to watch the impulse a limit applies. Boxes,
 * joints and worlds live on the test's stack and refer to each other by raw pointer, so whatever
 * was added to a world is removed again before it goes out of scope.
 */
#include "engine/physics/Bt2D6Joint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The largest finite float, which a row carries as its bound when its impulse is unlimited. The
// tests compare against it exactly, so the joint must write this very value.
constexpr float Big = 3.4028235e38f;
constexpr float Pi = 3.14159265358979f;

// A dynamic unit box at a position, owned by the test.
struct Box
{
    explicit Box(const btVector3& position, float mass = 1.0f)
        : shape(btVector3(0.5f, 0.5f, 0.5f)), motionState(btTransform(btQuaternion::getIdentity(), position))
    {
        btVector3 inertia(0, 0, 0);
        // With a mass of 0 the inertia stays zero, and Bullet then treats the body as static.
        if (mass > 0.0f)
            shape.calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, &motionState, &shape, inertia);
        // A sleeping body would stop moving partway through a simulated run, so sleeping is
        // switched off.
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    btBoxShape shape;
    btDefaultMotionState motionState;
    // Declared last so that it is destroyed first: the body holds raw pointers to the shape and
    // the motion state above.
    std::unique_ptr<btRigidBody> body;
};

// Stock Bullet, nothing of the engine's own world.
struct StockWorld
{
    // Each member receives the addresses of earlier ones, so the declaration order below matters:
    // the world is built last and torn down first.
    StockWorld() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0, -10, 0));
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
};

// The rows a constraint writes, read back as the solver would get them.
struct Rows
{
    static constexpr int Max = 18;
    // Floats from one row to the next in every array. A Jacobian vector fills all three, while
    // error, cfm and the bounds use only the first, so row 1 has its lower bound at lower[3].
    static constexpr int Skip = 3;
    float j1Linear[Max * Skip] = {};
    float j1Angular[Max * Skip] = {};
    float j2Linear[Max * Skip] = {};
    float j2Angular[Max * Skip] = {};
    float error[Max * Skip] = {};
    float cfm[Max * Skip] = {};
    float lower[Max * Skip] = {};
    float upper[Max * Skip] = {};
    int count = 0;

    explicit Rows(btTypedConstraint& joint, float fps = 60.0f)
    {
        btTypedConstraint::btConstraintInfo1 info1;
        // getInfo1 comes before getInfo2, as in Bullet's solver, because it settles how many rows
        // the joint is going to write.
        joint.getInfo1(&info1);
        count = info1.m_numConstraintRows;
        btTypedConstraint::btConstraintInfo2 info;
        // The inverse of the time step. It turns a position error into a velocity and a force into
        // an impulse per step.
        info.fps = fps;
        info.erp = 0.2f;
        info.m_J1linearAxis = j1Linear;
        info.m_J1angularAxis = j1Angular;
        info.m_J2linearAxis = j2Linear;
        info.m_J2angularAxis = j2Angular;
        info.rowskip = Skip;
        info.m_constraintError = error;
        info.cfm = cfm;
        // cfm is an input too: Bullet's solver presets it with its global value before it asks for
        // the rows, and that value is taken as zero here.
        for (int i = 0; i < Max * Skip; ++i)
            cfm[i] = 0.0f;
        info.m_lowerLimit = lower;
        info.m_upperLimit = upper;
        info.m_numIterations = 10;
        info.m_damping = 1.0f;
        joint.getInfo2(&info);
    }
    btVector3 angularA(int row) const { return {j1Angular[row * Skip], j1Angular[row * Skip + 1], j1Angular[row * Skip + 2]}; }
};

btTransform frameAt(const btVector3& origin, const btQuaternion& rotation = btQuaternion::getIdentity())
{
    return btTransform(rotation, origin);
}

// A lower limit above the upper one is how an axis is marked as free, here 1 over -1.
void freeTranslation(Bt2D6Joint& joint)
{
    for (int i = 0; i < 3; ++i) {
        joint.linear.lowerLimit[i] = 1.0f;
        joint.linear.upperLimit[i] = -1.0f;
    }
}

TEST(D6JointTest, RowCountsFollowTheAxisStates)
{
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(0, 0, 0));
    // Coinciding frames, every axis free: nothing to solve.
    Bt2D6Joint joint(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    EXPECT_EQ(joint.getConstraintType(), 13);
    // Only the translation is freed, so a count of 0 also shows that the angular axes start out
    // free.
    freeTranslation(joint);
    EXPECT_EQ(Rows(joint).count, 0);

    // The default translation axes are locked at 0: one unbounded row each.
    Bt2D6Joint locked(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    locked.linear.lowerLimit[1] = 1.0f;
    locked.linear.upperLimit[1] = -1.0f;
    locked.linear.lowerLimit[2] = 1.0f;
    locked.linear.upperLimit[2] = -1.0f;
    const Rows rows(locked);
    ASSERT_EQ(rows.count, 1);
    EXPECT_EQ(rows.lower[0], -Big);
    EXPECT_EQ(rows.upper[0], Big);
    EXPECT_EQ(rows.j1Linear[0], 1.0f);
    EXPECT_EQ(rows.j2Linear[0], -1.0f);

    // A limited axis has two rows and a drive adds one.
    Bt2D6Joint limited(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    freeTranslation(limited);
    // The angle is 0 and well inside these limits, yet both limit rows are written. With the drive
    // on the third axis that makes 2 + 1 = 3.
    limited.angular[0].loLimit = -0.5f;
    limited.angular[0].hiLimit = 0.5f;
    limited.angular[2].enableMotor = true;
    EXPECT_EQ(Rows(limited).count, 3);
}

TEST(D6JointTest, NearTheXyzSingularityTheAnglesAreReadInXzyOrder)
{
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(0, 0, 0));
    // r20 = -sin(angle) of a turn about y; XZY's first axis leans toward z, XYZ's stays on x.
    struct Case
    {
        float r20;
        bool xzy;
    };
    for (const Case c : {Case{0.996f, true}, Case{0.994f, false}, Case{-0.996f, true}, Case{-0.994f, false}}) {
        // A turn by t about y has r20 = -sin(t), so t = -asin(r20) puts the wanted value into the
        // matrix. The switch of order must lie between 0.994 and 0.996, for either sign.
        const btQuaternion turn(btVector3(0, 1, 0), -std::asin(c.r20));
        Bt2D6Joint joint(*a.body, *b.body, btTransform::getIdentity(), frameAt(btVector3(0, 0, 0), turn));
        const btMatrix3x3 r = joint.calculatedTransformA.getBasis().transpose() * joint.calculatedTransformB.getBasis();
        ASSERT_NEAR(r[2][0], c.r20, 1e-5f);
        EXPECT_EQ(std::fabs(joint.calculatedAxis[0].z()) > 0.5f, c.xzy) << c.r20;
        // The y angle reads the same in both orders, so it does not jump when the order switches.
        EXPECT_NEAR(joint.angular[1].currentPosition, std::asin(c.r20), 1e-4f) << c.r20;
    }
}

TEST(D6JointTest, TheSecondXyzSolutionWinsWhenItSitsInsideTheLimits)
{
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(0, 0, 0));
    // A turn of -3 about x measures x = 3.0; the other reading is x = 3.0 + pi - 2 pi.
    const btTransform frameB = frameAt(btVector3(0, 0, 0), btQuaternion(btVector3(1, 0, 0), -3.0f));
    Bt2D6Joint free(*a.body, *b.body, btTransform::getIdentity(), frameB);
    EXPECT_NEAR(free.angular[0].currentPosition, 3.0f, 1e-5f);
    // The constructor already measures the angles, so this joint starts from identity frames. The
    // limits have to be in place before calculateTransforms, as they decide between the two
    // readings: 3.0 lies outside them, 3.0 - pi = -0.1416 inside.
    Bt2D6Joint limited(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    limited.angular[0].loLimit = -0.5f;
    limited.angular[0].hiLimit = 0.5f;
    limited.frameInB = frameB;
    limited.calculateTransforms(a.body->getCenterOfMassTransform(), b.body->getCenterOfMassTransform());
    EXPECT_NEAR(limited.angular[0].currentPosition, 3.0f + Pi - 2.0f * Pi, 1e-5f);
    EXPECT_EQ(limited.angular[0].currentLimit, 4u);
    // The second reading turns the y axis round and leaves the x axis alone, so the two y axes
    // cancel out and the two x axes are equal.
    EXPECT_NEAR((limited.calculatedAxis[1] + free.calculatedAxis[1]).length(), 0.0f, 1e-6f);
    EXPECT_NEAR((limited.calculatedAxis[0] - free.calculatedAxis[0]).length(), 0.0f, 1e-6f);
}

TEST(D6JointTest, APositionDriveAtItsTargetHasNoErrorButKeepsItsBounds)
{
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(0.25f, 0, 0));
    Bt2D6Joint joint(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    freeTranslation(joint);
    joint.linear.enableMotor[0] = true;
    joint.linear.servoMotor[0] = true;
    joint.linear.servoTarget[0] = 0.25f;
    joint.linear.maxMotorForce[0] = 30.0f;
    // The bounds are the force over one step, 30 / 60 = 0.5 each way. They must stay open at zero
    // error, or the drive could not hold its target against a load.
    Rows rows(joint);
    ASSERT_EQ(rows.count, 1);
    EXPECT_EQ(rows.error[0], 0.0f);
    EXPECT_FLOAT_EQ(rows.lower[0], -0.5f);
    EXPECT_FLOAT_EQ(rows.upper[0], 0.5f);
    // Off target the drive pulls back toward it.
    joint.linear.servoTarget[0] = 0.0f;
    // The box now stands 0.25 past the target. Only the sign of the error is checked, not how fast
    // the drive pulls.
    Rows away(joint);
    EXPECT_GT(away.error[0], 0.0f);
}

TEST(D6JointTest, OnlyStopErpAndStopCfmOfTheSixAxesCanBeSet)
{
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(0, 0, 0));
    Bt2D6Joint joint(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    // None of these three calls may change anything: the plain ERP and CFM are not taken, and axis
    // 6 is one past the last.
    joint.setParam(BT_CONSTRAINT_ERP, 0.7f, 0);
    joint.setParam(BT_CONSTRAINT_CFM, 0.7f, 0);
    joint.setParam(BT_CONSTRAINT_STOP_ERP, 0.7f, 6);
    EXPECT_EQ(joint.flags, 0u);
    EXPECT_EQ(joint.linear.stopERP[0], 0.2f);
    EXPECT_EQ(joint.linear.stopCFM[0], 0.0f);
    EXPECT_EQ(joint.getParam(BT_CONSTRAINT_ERP, 0), 0.0f);
    EXPECT_EQ(joint.getParam(BT_CONSTRAINT_STOP_ERP, 6), 0.0f);
    // Axes 0 to 2 are the linear ones and 3 to 5 the angular ones, so axis 4 is angular[1]. The
    // flags mark bit 2 x 1 + 1 = 3 for the ERP of axis 1 and bit 2 x 4 = 8 for the CFM of axis 4.
    joint.setParam(BT_CONSTRAINT_STOP_ERP, 0.7f, 1);
    joint.setParam(BT_CONSTRAINT_STOP_CFM, 0.3f, 4);
    EXPECT_EQ(joint.flags, (1u << 3) | (1u << 8));
    EXPECT_EQ(joint.getParam(BT_CONSTRAINT_STOP_ERP, 1), 0.7f);
    EXPECT_EQ(joint.getParam(BT_CONSTRAINT_STOP_CFM, 4), 0.3f);
    EXPECT_EQ(joint.angular[1].stopCFM, 0.3f);
    // A given value is what the rows use; the others take the solver's.
    joint.linear.lowerLimit[0] = 1.0f;
    joint.linear.upperLimit[0] = -1.0f;
    joint.linear.lowerLimit[2] = 1.0f;
    joint.linear.upperLimit[2] = -1.0f;
    // Only y is still locked, and its anchor is moved 0.1 off. There is no calculateTransforms
    // call, because asking for the rows measures the joint afresh.
    joint.frameInB.setOrigin(btVector3(0, 0.1f, 0));
    const Rows rows(joint);
    ASSERT_EQ(rows.count, 1);
    // That is 4.2; with the solver's own ERP of 0.2 it would be 1.2.
    EXPECT_FLOAT_EQ(rows.error[0], 60.0f * 0.7f * 0.1f);
}

TEST(D6JointTest, AStaticBodyWithRotationHeldTakesTheLeverArmsByMassShare)
{
    Box a(btVector3(0, 0, 0));
    btRigidBody& fixed = btTypedConstraint::getFixedBody();
    // The anchor one above A's centre, so x rows have a lever arm; y and z turns are held off
    // their locks, which leaves A no turn of its own.
    const btTransform frameA = frameAt(btVector3(0, 1, 0));
    const btTransform frameB = frameAt(btVector3(0, 1, 0), btQuaternion(btVector3(0, 1, 0), 0.2f) *
                                                           btQuaternion(btVector3(0, 0, 1), 0.2f));
    Bt2D6Joint joint(*a.body, fixed, frameA, frameB);
    EXPECT_TRUE(joint.hasStaticBody);
    // Box A has an inverse mass of 1 and the fixed body one of 0, so the two shares come out as
    // exactly 0 and 1.
    EXPECT_EQ(joint.factA, 0.0f);
    EXPECT_EQ(joint.factB, 1.0f);
    joint.linear.lowerLimit[1] = 1.0f;
    joint.linear.upperLimit[1] = -1.0f;
    joint.linear.lowerLimit[2] = 1.0f;
    joint.linear.upperLimit[2] = -1.0f;
    for (int i = 1; i < 3; ++i)
        joint.angular[i].loLimit = joint.angular[i].hiLimit = 0.0f;
    // The angular rows come first here and the linear x row last: index 2 of 3 now, and index 4 of
    // 5 once y and z have two limit rows each.
    Rows held(joint);
    ASSERT_EQ(held.count, 3);
    EXPECT_EQ(held.angularA(2).length(), 0.0f);
    // With the turns inside their limits the same row turns A.
    for (int i = 1; i < 3; ++i) {
        joint.angular[i].loLimit = -1.0f;
        joint.angular[i].hiLimit = 1.0f;
    }
    Rows allowed(joint);
    ASSERT_EQ(allowed.count, 5);
    EXPECT_GT(allowed.angularA(4).length(), 0.5f);
}

// Bullet's own six-axis constraint is the judge: same frames, rotate order XYZ.
TEST(D6JointTest, AnglesAndAPendulumAgreeWithBulletsSixAxisConstraint)
{
    // The three-number quaternion constructor takes yaw, pitch and roll in radians, so both
    // rotations are of unit length.
    const btTransform frameA = frameAt(btVector3(0.1f, 0.2f, 0.3f), btQuaternion(0.3f, 0.2f, 0.1f));
    const btTransform frameB = frameAt(btVector3(-0.2f, 0.1f, 0.0f), btQuaternion(-0.4f, 0.5f, 0.6f));
    Box a(btVector3(0, 0, 0));
    Box b(btVector3(1, 0.5f, 0));
    Bt2D6Joint ours(*a.body, *b.body, frameA, frameB);
    btGeneric6DofSpring2Constraint stock(*a.body, *b.body, frameA, frameB, RO_XYZ);
    stock.calculateTransforms();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ours.angular[i].currentPosition, stock.getAngle(i), 1e-5f) << i;

    // A hinge about z through the world origin, the box hanging out at x = 1.
    const auto run = [](bool useOurs) {
        // Each run builds its own world and box, so both joints start from the same state.
        StockWorld world;
        Box box(btVector3(1, 0, 0));
        world.world.addRigidBody(box.body.get());
        const btTransform inWorld = btTransform::getIdentity();
        const btTransform inBox = frameAt(btVector3(-1, 0, 0));
        std::unique_ptr<btTypedConstraint> joint;
        if (useOurs) {
            auto d6 = std::make_unique<Bt2D6Joint>(btTypedConstraint::getFixedBody(), *box.body, inWorld, inBox);
            d6->angular[0].loLimit = d6->angular[0].hiLimit = 0.0f;
            d6->angular[1].loLimit = d6->angular[1].hiLimit = 0.0f;
            joint = std::move(d6);
        } else {
            // Bullet's joint gets the same hinge spelled out in full: translation locked at 0, x
            // and y turns locked at 0, and z freed by a lower limit above the upper.
            auto d6 = std::make_unique<btGeneric6DofSpring2Constraint>(btTypedConstraint::getFixedBody(), *box.body,
                                                                        inWorld, inBox, RO_XYZ);
            d6->setLinearLowerLimit(btVector3(0, 0, 0));
            d6->setLinearUpperLimit(btVector3(0, 0, 0));
            d6->setAngularLowerLimit(btVector3(0, 0, 1));
            d6->setAngularUpperLimit(btVector3(0, 0, -1));
            joint = std::move(d6);
        }
        world.world.addConstraint(joint.get(), true);
        std::vector<btVector3> path;
        for (int step = 0; step < 120; ++step) {
            // The step equals the fixed step, so each call advances exactly one step and the
            // recorded path has one position per solve.
            world.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
            path.push_back(box.body->getCenterOfMassPosition());
        }
        // The joint and the box are destroyed before the world, which holds raw pointers to both,
        // so they are taken out first.
        world.world.removeConstraint(joint.get());
        world.world.removeRigidBody(box.body.get());
        return path;
    };
    const std::vector<btVector3> mine = run(true);
    const std::vector<btVector3> theirs = run(false);
    // It swings: the box passes below the hinge.
    EXPECT_LT(mine[30].y(), -0.5f);
    for (size_t i = 0; i < mine.size(); ++i)
        ASSERT_NEAR((mine[i] - theirs[i]).length(), 0.0f, 1e-3f) << "step " << i;
}

TEST(D6JointTest, ALimitRowNeverPassesItsImpulseBound)
{
    StockWorld world;
    world.world.setGravity(btVector3(0, 0, 0));
    Box box(btVector3(0, 0, 0));
    world.world.addRigidBody(box.body.get());
    Bt2D6Joint joint(btTypedConstraint::getFixedBody(), *box.body, btTransform::getIdentity(), btTransform::getIdentity());
    freeTranslation(joint);
    // x turn held at 0, its one row bounded by h x F.
    const float bound = 10.0f / 60.0f;
    // Equal limits give a single row. That matters because getAppliedImpulse returns one number
    // for the whole joint.
    joint.angular[0].loLimit = joint.angular[0].hiLimit = 0.0f;
    joint.angular[0].maxLimitImpulse = bound;
    world.world.addConstraint(&joint, true);
    // The unit box has an inertia of 1/6 about x, so stopping this spin takes 20 / 6 = 3.33, about
    // twenty times the bound. The row is therefore pressed against its bound.
    box.body->setAngularVelocity(btVector3(20, 0, 0));
    float largest = 0.0f;
    for (int step = 0; step < 30; ++step) {
        world.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        EXPECT_LE(std::fabs(joint.getAppliedImpulse()), bound * 1.0001f) << step;
        largest = std::max(largest, std::fabs(joint.getAppliedImpulse()));
    }
    // The bound was what held it.
    EXPECT_NEAR(largest, bound, bound * 1e-3f);
    world.world.removeConstraint(&joint);
    world.world.removeRigidBody(box.body.get());
}
} // namespace
