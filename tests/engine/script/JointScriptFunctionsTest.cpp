/*
 * Builds physics joints through the Lua JointConstructor and inspects the constraints that result.
 * A script creates a constructor, gives it actors and settings and calls finalize, which returns a
 * joint id or 0; joint() turns the global holding that id into the C++ constraint. Some tests
 * compare the constraint's fields with those of a plain joint or with matrices computed by GLM.
 * Others step the scene with frame() and measure how far the anchors drift. One constructor can be
 * finalized repeatedly, and its settings carry over from one joint to the next.
 */
#include "engine/physics/Bt2D6Joint.h"
#include "engine/script/JointScriptFunctions.h"
#include "tests/engine/script/VehicleSceneSupport.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
using vehicletest::context;

// Reaches C++ objects by the name of a Lua global, so a script must have assigned that global
// before a helper is called.
class JointScriptTest : public vehicletest::VehicleSceneTest
{
public:
    // The six-axis joint the context built for the id the global holds, or null.
    Bt2D6Joint* joint(const std::string& global)
    {
        auto& joints = context().getSimulation().jointsById;
        const auto found = joints.find(static_cast<uint32_t>(number(global)));
        // The map stores general constraint pointers, so the type is compared before the downcast.
        // An unknown id, an entry without a constraint and another constraint type all give null.
        if (found == joints.end() || found->second.constraint == nullptr ||
            found->second.constraint->getConstraintType() != Bt2D6Joint::ConstraintType)
            return nullptr;
        return static_cast<Bt2D6Joint*>(found->second.constraint);
    }

    // The cast is unchecked: the global must hold the id of a living transform group.
    RawTransformGroup* node(const std::string& global)
    {
        return static_cast<RawTransformGroup*>(
            EntityManager::getInstance().findEntity(static_cast<uint32_t>(number(global))));
    }

    // The world point of a node-local point.
    btVector3 worldOf(const std::string& global, float x, float y, float z)
    {
        // Goes through the script function and leaves the result in the globals __x, __y and __z,
        // which the next call overwrites. std::to_string writes six decimals, enough for offsets
        // such as 0.25.
        run("__x, __y, __z = localToWorld(" + global + ", " + std::to_string(x) + ", " + std::to_string(y) + ", " +
            std::to_string(z) + ")");
        return btVector3(float(number("__x")), float(number("__y")), float(number("__z")));
    }
};

TEST(JointRotationAnglesTest, AxisAndNormalAreTheFirstColumnsOfGlmsZyxEulerMatrix)
{
    // The fixed seed repeats the same angles on each run, and the range of 3.2 reaches slightly
    // past pi on both sides.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
    for (int i = 0; i < 200; ++i) {
        const Vector3 angles(angle(random), angle(random), angle(random));
        Vector3 axis, normal;
        JointScriptFunctions::axisAndNormalFromAngles(angles, axis, normal);
        // eulerAngleZYX builds Rz * Ry * Rx. GLM indexes columns first, so m[0] is the rotated x
        // axis, compared with `axis`, and m[1] the rotated y axis, compared with `normal`.
        const glm::mat4 m = glm::eulerAngleZYX(angles.z, angles.y, angles.x);
        EXPECT_NEAR(axis.x, m[0][0], 1e-6f);
        EXPECT_NEAR(axis.y, m[0][1], 1e-6f);
        EXPECT_NEAR(axis.z, m[0][2], 1e-6f);
        EXPECT_NEAR(normal.x, m[1][0], 1e-6f);
        EXPECT_NEAR(normal.y, m[1][1], 1e-6f);
        EXPECT_NEAR(normal.z, m[1][2], 1e-6f);
    }
}

TEST_F(JointScriptTest, WithoutActorsNothingIsMadeAndRefusedActorsAreNone)
{
    test::LogCapture log;
    ASSERT_TRUE(run("j0 = JointConstructor.new():finalize()"));
    EXPECT_TRUE(isTrue("j0 == 0"));
    // The second setActors replaces both actors. 99999 and 0 leave the joint without a body, so j2
    // is 0. Just the sun, an entity that exists but has no rigid body, logs an error.
    ASSERT_TRUE(run("c = JointConstructor.new() c:setActors(box1, sun) j1 = c:finalize()"
                    " c:setActors(99999, 0) j2 = c:finalize()"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Joint actor 'sun' is not a rigid body.\n");
    EXPECT_TRUE(isTrue("j1 ~= 0 and j2 == 0"));
    // The sun counted as none: box1 is joined to the world.
    ASSERT_NE(joint("j1"), nullptr);
    EXPECT_EQ(&joint("j1")->getRigidBodyA(), body("box1"));
    // A Bullet constraint refers to two bodies even when one side is the world, which then appears
    // as a static body.
    EXPECT_TRUE(joint("j1")->getRigidBodyB().isStaticObject());
}

TEST_F(JointScriptTest, AFreshDescriptionIsABallJointWhoseBodiesPassThroughEachOther)
{
    // The starting spin about x and drift along y force the pair to move; at rest the anchor check
    // would pass without proving anything about the joint.
    ASSERT_TRUE(run("c = JointConstructor.new() c:setActors(box1, box2) j = c:finalize()"
                    " setAngularVelocity(box1, 1, 0, 0) setLinearVelocity(box2, 0, 0.5, 0)"));
    ASSERT_NE(joint("j"), nullptr);
    EXPECT_FALSE(body("box1")->checkCollideWith(body("box2")));
    for (int step = 0; step < 120; ++step) {
        frame();
        // The anchors sit at the world origin, half way between the two centres.
        const btVector3 a = worldOf("box1", 0.25f, 0.0f, 0.0f);
        const btVector3 b = worldOf("box2", -0.25f, 0.0f, 0.0f);
        // The solver corrects anchor drift step by step, so a gap of up to 0.01 is tolerated.
        ASSERT_LT((a - b).length(), 0.01f) << step;
    }
    // Rotation stays free and the overlapping boxes were never pushed apart.
    EXPECT_TRUE(isTrue("(function() local x = getAngularVelocity(box1) return x > 0.5 end)()"));
    const btVector3 c1 = body("box1")->getCenterOfMassPosition();
    const btVector3 c2 = body("box2")->getCenterOfMassPosition();
    // Each anchor lies 0.25 from its box's centre and the anchors stay within 0.01 of each other,
    // so the centres can be at most 0.25 + 0.25 + 0.01 = 0.51 apart.
    EXPECT_LT((c1 - c2).length(), 0.51f);
    EXPECT_GT(body("box1")->getOrientation().getAngle(), 0.5f);
}

TEST_F(JointScriptTest, AJointToTheWorldHoldsTheWorldAnchor)
{
    // Without box2, which overlaps box1 and would push it off.
    ASSERT_TRUE(run("delete(box2) c = JointConstructor.new() c:setActors(box1, 0) j = c:finalize()"
                    " setLinearVelocity(box1, 0, 0, 0.5)"));
    ASSERT_NE(joint("j"), nullptr);
    for (int step = 0; step < 120; ++step) {
        frame();
        // The world side does not move, so the anchor's distance from the origin is itself the
        // error.
        ASSERT_LT(worldOf("box1", 0.25f, 0.0f, 0.0f).length(), 0.01f) << step;
    }
    // The anchor is held 0.25 away from the centre that was given the velocity, so the motion has
    // to turn into rotation. The angle is in radians.
    EXPECT_GT(body("box1")->getOrientation().getAngle(), 0.5f);
}

TEST_F(JointScriptTest, WorldValuesComeBackInEachActorsFrameAtFinalize)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int round = 0; round < 5; ++round) {
        // Three values per actor: indices 0 to 2 belong to box1 and 3 to 5 to box2, both here and
        // in p.
        const float r[6] = {value(random), value(random), value(random), value(random), value(random), value(random)};
        const float p[6] = {value(random), value(random), value(random), value(random), value(random), value(random)};
        // The format %.9g keeps enough digits to restore a float exactly, so the script and the
        // GLM calculation start from the same numbers.
        char chunk[512];
        // The actors move after the world values are given: finalize uses where they are then.
        std::snprintf(chunk, sizeof(chunk),
                      "c = JointConstructor.new() c:setActors(box1, box2)"
                      " c:setJointWorldRotations(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g)"
                      " c:setJointWorldPositions(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g)"
                      " setTranslation(box1, %d, 1, 2) setRotation(box1, 0.3, %d * 0.2, 0.1)"
                      " setRotation(box2, -0.4, 0.7, %d * 0.1) j = c:finalize()",
                      r[0], r[1], r[2], r[3], r[4], r[5], p[0], p[1], p[2], p[3], p[4], p[5], round, round, round);
        ASSERT_TRUE(run(chunk));
        Bt2D6Joint* built = joint("j");
        ASSERT_NE(built, nullptr) << round;
        const btTransform* frames[2] = {&built->frameInA, &built->frameInB};
        RawTransformGroup* nodes[2] = {node("box1"), node("box2")};
        for (int side = 0; side < 2; ++side) {
            // The script has just moved the node, so its world matrix is refreshed before being
            // read.
            nodes[side]->updateWorldTransformation();
            const glm::mat4 inverse = glm::inverse(glm::make_mat4(nodes[side]->getWorldMatrix().m));
            // The angles are stored as x, y, z but passed as z, y, x; for box2 that is r[5], r[4],
            // r[3].
            const glm::mat4 rotation = glm::eulerAngleZYX(r[3 * side + 2], r[3 * side + 1], r[3 * side]);
            // Columns 0 and 1 of a rotation have w = 0, so the inverse only turns them. The
            // position below has w = 1 and is translated as well.
            const glm::vec4 axis = inverse * rotation[0];
            const glm::vec4 normal = inverse * rotation[1];
            const glm::vec4 position = inverse * glm::vec4(p[3 * side], p[3 * side + 1], p[3 * side + 2], 1.0f);
            const btMatrix3x3& basis = frames[side]->getBasis();
            for (int k = 0; k < 3; ++k) {
                // Bullet's basis is indexed by row first, so basis[k][0] walks down column 0,
                // which holds the axis, and basis[k][1] the normal.
                EXPECT_NEAR(basis[k][0], axis[k], 1e-4f) << round << side << k;
                EXPECT_NEAR(basis[k][1], normal[k], 1e-4f) << round << side << k;
                EXPECT_NEAR(frames[side]->getOrigin()[k], position[k], 1e-4f) << round << side << k;
            }
        }
    }
}

TEST_F(JointScriptTest, SettersKeepTheirFlagsAndRefuseWhatCannotBeUsed)
{
    test::LogCapture log;
    // Axes 3, -1 and 5 fall outside 0 to 2 and are ignored without an error or info line. `ref`
    // and `kept` come from one constructor and differ only in the first drive switch.
    ASSERT_TRUE(run("plain = JointConstructor.new() plain:setActors(box1, box2) j0 = plain:finalize()"
                    " c = JointConstructor.new() c:setActors(box1, box2) c:setRotationLimit(3, -1, 1)"
                    " c:setTranslationLimit(-1, false, 0, 0) c:setLinearDrive(5, true, true, 1, 1, 1, 1, 1)"
                    " j1 = c:finalize() j2 = c:finalize()"
                    " c:setJointWorldAxes(0, 0, 0, 0, 0, 0) j3 = c:finalize()"
                    " d = JointConstructor.new() d:setActors(box1, box2)"
                    " d:setLinearDrive(0, true, false, 50, 5, 100, 0.2, 0) ref = d:finalize()"
                    " d:setLinearDrive(0, false, false, 50, 5, 100, 0.2, 0) kept = d:finalize()"));
    EXPECT_TRUE(log.errors.empty() && log.infos.empty());
    EXPECT_TRUE(isTrue("j1 ~= 0 and j2 ~= 0 and j1 ~= j2 and j2 ~= j0 and j3 ~= j2"));
    // Out-of-range axes changed nothing: the joint is the plain one.
    Bt2D6Joint* plain = joint("j0");
    Bt2D6Joint* other = joint("j1");
    ASSERT_TRUE(plain != nullptr && other != nullptr);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(other->angular[axis].loLimit, plain->angular[axis].loLimit);
        EXPECT_EQ(other->angular[axis].hiLimit, plain->angular[axis].hiLimit);
        EXPECT_EQ(other->linear.lowerLimit[axis], plain->linear.lowerLimit[axis]);
        EXPECT_EQ(other->linear.upperLimit[axis], plain->linear.upperLimit[axis]);
        EXPECT_EQ(other->linear.enableMotor[axis], plain->linear.enableMotor[axis]);
    }
    // setTranslationLimit(0, false, ...) frees x alone.
    ASSERT_TRUE(run("f = JointConstructor.new() f:setActors(box1, box2) f:setTranslationLimit(0, false, 0, 0)"
                    " jf = f:finalize()"));
    ASSERT_NE(joint("jf"), nullptr);
    // In Bullet a lower limit above the upper one marks the axis as free.
    EXPECT_GT(joint("jf")->linear.lowerLimit[0], joint("jf")->linear.upperLimit[0]);
    for (int axis = 1; axis < 3; ++axis) {
        EXPECT_EQ(joint("jf")->linear.lowerLimit[axis], plain->linear.lowerLimit[axis]);
        EXPECT_EQ(joint("jf")->linear.upperLimit[axis], plain->linear.upperLimit[axis]);
    }
    // A zero axis is handed on as it is.
    ASSERT_NE(joint("j3"), nullptr);
    EXPECT_EQ(joint("j3")->frameInA.getBasis().getColumn(0), btVector3(0, 0, 0));
    // A false drive switch leaves the position drive on.
    Bt2D6Joint* ref = joint("ref");
    Bt2D6Joint* kept = joint("kept");
    ASSERT_TRUE(ref != nullptr && kept != nullptr);
    EXPECT_EQ(kept->linear.servoMotor[0], ref->linear.servoMotor[0]);
    EXPECT_EQ(kept->linear.enableMotor[0], ref->linear.enableMotor[0]);
    EXPECT_EQ(kept->linear.servoTarget[0], ref->linear.servoTarget[0]);
    // Rules out the case where neither joint has a drive, in which the comparisons above would
    // hold trivially.
    EXPECT_TRUE(ref->linear.enableMotor[0] || ref->linear.servoMotor[0]);

    // Values that are not finite are reported and the old ones kept.
    log.clear();
    // In Lua 0/0 gives NaN and 1/0 infinity, so each of the six setter calls carries one unusable
    // value.
    ASSERT_TRUE(run("e = JointConstructor.new() e:setActors(box1, box2) e:setJointWorldPositions(0/0, 0, 0, 0, 0, 0)"
                    " e:setJointWorldRotations(0, 1/0, 0, 0, 0, 0) e:setBreakable(0/0, 0)"
                    " e:setRotationLimit(0, 0/0, 1) e:setTranslationLimitSpring(1, 1, 1, 1, 1, 0/0)"
                    " e:setLinearDrive(0, true, true, 0/0, 1, 1, 1, 1) je = e:finalize()"));
    // The lines are the total for the six calls, so the count changes with how much a refusal
    // prints.
    EXPECT_EQ(log.infos.size(), 33u);
    EXPECT_EQ(log.infos[0], "Validity check failed in JointConstructor_setJointWorldPositions:  \n");
    ASSERT_NE(joint("je"), nullptr);
    // No frame runs in this test, so the boxes still stand where they were when `plain` was
    // finalized and exact equality holds.
    EXPECT_EQ(joint("je")->frameInA.getOrigin(), plain->frameInA.getOrigin());
    EXPECT_EQ(joint("je")->frameInA.getBasis(), plain->frameInA.getBasis());
    EXPECT_EQ(joint("je")->angular[0].loLimit, plain->angular[0].loLimit);
    EXPECT_EQ(joint("je")->linear.enableMotor[0], plain->linear.enableMotor[0]);
}

TEST_F(JointScriptTest, AnActorDeletedBeforeFinalizeCountsAsNone)
{
    // The deletions come between setActors and finalize, so finalize must cope with ids that have
    // gone stale. With box1 left the joint is tied to the world; with both actors gone the result
    // is 0.
    ASSERT_TRUE(run("c = JointConstructor.new() c:setActors(box1, box2) delete(box2) j = c:finalize()"
                    " c2 = JointConstructor.new() c2:setActors(box1, box3) delete(box1) delete(box3)"
                    " none = c2:finalize()"));
    EXPECT_TRUE(isTrue("j ~= 0 and none == 0"));
    // box1 was deleted while `j` was attached to it, so this step would run into a constraint that
    // still used the removed body.
    frame();
}
} // namespace
