/*
 * Checks the script functions for wheels, differentials and motors, mostly on the tractor, by
 * comparing Lua results, log entries and the state of the engine's vehicle object. Lua creates the
 * wheels; the C++ side then finds the vehicle through its body and reads counts and steering from
 * it. Gravity is off until a test switches it on, and the contact test steps physics frames before
 * it queries. Non-finite arguments must leave the vehicle as it was, while a wheel mass of zero is
 * reported and accepted. The last test issues commands while a physics step may still be running.
 */
#include "engine/physics/Bt2RaycastVehicle.h"
#include "tests/engine/script/VehicleSceneSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using vehicletest::context;

// The tractor's wheels (the tractor weighs 8): at the chassis's mid height, on its corners, radius 0.5 and 0.5 of
// suspension, so that each ray reaches the ground whether the springs hold the body or not.
const char* const Wheels =
    "function wheel(node, x, z, index, mass) return createWheelShape(node, x, 0, z, 0.5, 0.5, 400, 40, 40, 0.1,"
    " 40, 40, 0.1, mass or 0.5, 4294967295, index or 0) end";

class VehicleScriptTest : public vehicletest::VehicleSceneTest
{
public:
    void SetUp() override
    {
        VehicleSceneTest::SetUp();
        ASSERT_TRUE(run(Wheels));
    }

    Bt2RaycastVehicle* vehicle(const std::string& global) { return context().getVehicle(body(global)); }
};

TEST_F(VehicleScriptTest, WheelsAreCreatedNumberedAndReconfigured)
{
    test::LogCapture log;
    // Index 0 asks for a number to be chosen, which gives 1 and 2; 7 is taken as given. The second
    // call with 7 reconfigures that wheel, so four successful calls leave three wheels. The shed
    // is not dynamic and gets 0, which here means no wheel.
    ASSERT_TRUE(run("w1 = wheel(tractor, -1, 1.5) w2 = wheel(tractor, 1, 1.5)"
                    " w7 = wheel(tractor, -1, -1.5, 7) w7b = wheel(tractor, -1, -1.5, 7)"
                    " onShed = wheel(shed, 0, 0)"));
    EXPECT_TRUE(isTrue("w1 == 1 and w2 == 2 and w7 == 7 and w7b == 7 and onShed == 0"));
    ASSERT_NE(vehicle("tractor"), nullptr);
    EXPECT_EQ(vehicle("tractor")->getNumWheels(), 3);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error (physics): enqueueCreateWheelShape failed, object shed is not dynamic\n");
    EXPECT_TRUE(log.infos.empty());

    // Mass 0: the validity report, names this body's source and line, then the call stack;
    // the wheel is made all the same.
    log.clear();
    // In Lua 0 counts as true, so "mass or 0.5" passes the zero on instead of the default. With 1,
    // 2 and 7 taken the chosen number is 3, the smallest free one, and not 8.
    ASSERT_TRUE(run("w0 = wheel(tractor, 1, -1.5, 0, 0)"));
    EXPECT_TRUE(isTrue("w0 == 3"));
    ASSERT_EQ(log.infos.size(), 3u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_createWheelShape: Wheel shape mass is zero \n");
    EXPECT_TRUE(log.infos[1].starts_with("  ")) << log.infos[1];
    EXPECT_NE(log.infos[1].find("engine/script/VehicleScriptFunctions.cpp ("), std::string::npos) << log.infos[1];
    // The indices count from after the node: x is arg[0], and the mass, the thirteenth value, is
    // arg[12].
    EXPECT_TRUE(log.infos[1].ends_with("): pArgs->arg[12].f != 0.0f\n")) << log.infos[1];
    EXPECT_EQ(log.infos[2].rfind("LUA call stack:\n", 0), 0u) << log.infos[2];
    EXPECT_EQ(vehicle("tractor")->getNumWheels(), 4);
}

TEST_F(VehicleScriptTest, UnknownWheelsAnswerNeutralValuesAndNameTheOperation)
{
    ASSERT_TRUE(run("wheel(tractor, -1, 1.5)"));
    test::LogCapture log;
    // count keeps four nils apart from no result at all, which allNil alone would accept. The rows
    // for contact point, normal and force call their function twice, once on either side of the
    // "and".
    const test::LuaCase cases[] = {
        {"axle speed", "getWheelShapeAxleSpeed(tractor, 99) == 0"},
        {"contact object", "(function() local o, s = getWheelShapeContactObject(tractor, 99) return o == 0 and s == -1 end)()"},
        {"contact point", "count(getWheelShapeContactPoint(tractor, 99)) == 4 and allNil(getWheelShapeContactPoint(tractor, 99))"},
        {"contact normal", "count(getWheelShapeContactNormal(tractor, 99)) == 3 and allNil(getWheelShapeContactNormal(tractor, 99))"},
        {"contact force", "count(getWheelShapeContactForce(tractor, 99)) == 1 and getWheelShapeContactForce(tractor, 99) == nil"},
        {"position", "(function() local a, b, c, d, e = getWheelShapePosition(tractor, 99)"
                     " return a == 0 and b == 0 and c == 0 and d == 0 and e == 0 end)()"},
        {"slip", "(function() local a, b = getWheelShapeSlip(tractor, 99) return a == 0 and b == 0 end)()"},
        {"tyre forces", "(function() local a, b = computeWheelShapeTireForces(tractor, 99, 0.1, 0.1, 1000)"
                        " return a == 0 and b == 0 end)()"},
    };
    expectCases(cases, std::size(cases));
    // One entry per call, in table order; the three double calls turn 8 rows into 11 entries. The
    // size is asserted first because the loop indexes log.errors by the same i.
    const std::vector<std::string> operations = {"getAxleSpeed", "getContactObject", "getContactPoint",
                                                 "getContactPoint", "getContactNormal", "getContactNormal",
                                                 "getContactForce", "getContactForce", "getPosition", "getSlip",
                                                 "computeTireForces"};
    ASSERT_EQ(log.errors.size(), operations.size());
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(log.errors[i], "Error (physics): Wheel shape not found for '" + operations[i] +
                                     "', object tractor wheelShapeIndex 99\n");

    log.clear();
    // One call leaves two entries: the wheel lookup reports first, then the command that needed
    // the wheel.
    ASSERT_TRUE(run("setWheelShapeProps(tractor, 99, 1, 0, 0, 0)"));
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "Error (physics): Wheel shape not found for 'control', object tractor wheelShapeIndex 99\n");
    EXPECT_EQ(log.errors[1],
              "Error (physics): enqueueControlWheelShape failed, wheel shape with index 99 does not exist.\n");

    // No vehicle at all: zeros and silence.
    log.clear();
    ASSERT_TRUE(run("t1, t2, t3 = getMotorTorque(shed) s1, s2, s3 = getMotorRotationSpeed(sun)"
                    " controlVehicle(shed, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"));
    EXPECT_TRUE(isTrue("t1 == 0 and t2 == 0 and t3 == 0 and s1 == 0 and s2 == 0 and s3 == 0"));
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    EXPECT_TRUE(log.warnings.empty()) << log.warnings[0];
}

TEST_F(VehicleScriptTest, DifferentialsAndMotorCurves)
{
    ASSERT_TRUE(run("wheel(tractor, -1, 1.5) wheel(tractor, 1, 1.5) wheel(tractor, -1, -1.5) wheel(tractor, 1, -1.5)"));
    test::LogCapture log;
    // A flag says whether the number before it is a wheel (true) or a differential (false). Wheel
    // 1 on both sides is refused as a pair, and wheel 9 does not exist, so neither call adds
    // anything.
    ASSERT_TRUE(run("addDifferential(tractor, 1, true, 1, true, 0.5, 0)"));
    ASSERT_TRUE(run("addDifferential(tractor, 1, true, 9, true, 0.5, 0)"));
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "Error (physics): Adding differential with invalid child indices.\n");
    EXPECT_EQ(log.errors[1], "Error (physics): Adding differential with invalid wheel indices (wheel 1, wheel 9).\n");
    EXPECT_EQ(vehicle("tractor")->getNumDifferentials(), 0);
    log.clear();
    // Differentials count from 0, wheels from 1. The third call joins differentials 0 and 1, so
    // those are added first, and it becomes number 2, the one updated.
    ASSERT_TRUE(run("addDifferential(tractor, 1, true, 2, true, 0.5, 0) addDifferential(tractor, 3, true, 4, true, 0.5, 0)"
                    " addDifferential(tractor, 0, false, 1, false, 0.3, 0) updateDifferential(tractor, 2, 0.6, 0)"));
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    EXPECT_EQ(vehicle("tractor")->getNumDifferentials(), 3);
    ASSERT_TRUE(run("removeAllDifferentials(tractor)"));
    EXPECT_EQ(vehicle("tractor")->getNumDifferentials(), 0);
    EXPECT_EQ(vehicle("tractor")->getNumWheels(), 4);

    // The arrays have 5 and 3 entries, and the curve gets 3 points. The refused call below brings
    // two torques, so a count that stays at 3 shows that the old curve was kept.
    ASSERT_TRUE(run("setMotorProperties(tractor, 80, 300, 2, 1, 1, 1, {50, 100, 150, 200, 250}, {400, 500, 450})"));
    EXPECT_EQ(vehicle("tractor")->getNumTorqueCurvePoints(), 3);
    // A NaN torque is refused, with the entry named; the curve stays.
    ASSERT_TRUE(run("setMotorProperties(tractor, 80, 300, 2, 1, 1, 1, {50, 100}, {400, 0/0})"));
    EXPECT_EQ(vehicle("tractor")->getNumTorqueCurvePoints(), 3);
    ASSERT_EQ(log.infos.size(), 3u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_setMotorProperties:  \n");
    // arg[7] is the second array and floatArray[1] its second entry, counted from 0, which is
    // where the NaN stands.
    EXPECT_TRUE(log.infos[1].ends_with("): MathUtil::isFinite(pArgs->arg[7].floatArray[1])\n")) << log.infos[1];
    // On a body that has no vehicle the arrays are freed all the same (ASan watches).
    ASSERT_TRUE(run("setMotorProperties(shed, 80, 300, 2, 1, 1, 1, {1, 2}, {3, 4})"
                    " setMotorProperties(99999, 80, 300, 2, 1, 1, 1, {1, 2}, {3, 4})"));
}

TEST_F(VehicleScriptTest, WheelsRestOnTheGroundWhereABulletRayMeetsIt)
{
    setGravity(-9.81f);
    ASSERT_TRUE(run("ws = {wheel(tractor, -1, 1.5), wheel(tractor, 1, 1.5), wheel(tractor, -1, -1.5),"
                    " wheel(tractor, 1, -1.5)} air = wheel(box2, 0, 0)"));
    // 60 frames of about 16.7 ms make one second, in which the tractor can settle on its springs.
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_TRUE(isTrue("count(getWheelShapeContactPoint(box2, air)) == 4 and allNil(getWheelShapeContactPoint(box2, air))"
                       " and allNil(getWheelShapeContactNormal(box2, air)) and getWheelShapeContactForce(box2, air) == nil"));
    // A stock Bullet world holding the same ground box.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape groundShape(btVector3(40.0f, 0.5f, 40.0f));
    btCollisionObject groundObject;
    groundObject.setCollisionShape(&groundShape);
    // The half height is 0.5 and the centre lies at -0.5, so the top face is at y = 0. The
    // transform is set before addCollisionObject because Bullet computes the broadphase box from
    // it there; set later, the ray could miss the ground.
    groundObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 100.0f)));
    world.addCollisionObject(&groundObject);
    const double corners[4][2] = {{-1, 1.5}, {1, 1.5}, {-1, -1.5}, {1, -1.5}};
    for (int w = 0; w < 4; ++w) {
        const std::string index = "ws[" + std::to_string(w + 1) + "]";
        // The ray starts where the wheel is mounted and follows the tractor's own downward axis,
        // both taken from its present pose, so the comparison still holds if the body has sunk or
        // tilted. Lua tables count from 1, hence w + 1.
        ASSERT_TRUE(run("px, py, pz, pw = getWheelShapeContactPoint(tractor, " + index + ")"
                        " nx, ny, nz = getWheelShapeContactNormal(tractor, " + index + ")"
                        " o, sub = getWheelShapeContactObject(tractor, " + index + ")"
                        " cx, cy, cz = localToWorld(tractor, " + std::to_string(corners[w][0]) + ", 0, " +
                        std::to_string(corners[w][1]) + ") dx, dy, dz = localDirectionToWorld(tractor, 0, -1, 0)"));
        ASSERT_TRUE(isTrue("px ~= nil and pw == 0 and near3(0, 1, 0, nx, ny, nz, 1e-3) and o == ground")) << w;
        const btVector3 from(float(number("cx")), float(number("cy")), float(number("cz")));
        const btVector3 to = from + btVector3(float(number("dx")), float(number("dy")), float(number("dz"))) * 5.0f;
        // The callback interpolates the hit point between its own two ends, so they have to be the
        // ones passed to rayTest.
        btCollisionWorld::ClosestRayResultCallback ray(from, to);
        world.rayTest(from, to, ray);
        ASSERT_TRUE(ray.hasHit()) << w;
        EXPECT_NEAR(ray.m_hitPointWorld.x(), number("px"), 1e-3) << w;
        EXPECT_NEAR(ray.m_hitPointWorld.y(), number("py"), 1e-3) << w;
        EXPECT_NEAR(ray.m_hitPointWorld.z(), number("pz"), 1e-3) << w;
        EXPECT_NEAR(ray.m_hitNormalWorld.y(), 1.0, 1e-3) << w;
    }
    // The angle stays within one turn, and the suspension value may exceed 0.5 by 5 percent, at
    // most 0.5251 with the tolerance.
    EXPECT_TRUE(isTrue("(function() local x, y, z, r, s = getWheelShapePosition(tractor, ws[1])"
                       " return r >= 0 and r <= 2 * math.pi and s >= 0 and s <= 0.5 * 1.05 + 1e-4 end)()"));
}

TEST_F(VehicleScriptTest, NonFiniteValuesNeverReachTheSolver)
{
    setGravity(-9.81f);
    // The steering of 0.2 is a marker: the first refused call carries a steering of 0, so the
    // angle would change if that call got through.
    ASSERT_TRUE(run("w = wheel(tractor, -1, 1.5) wheel(tractor, 1, 1.5) wheel(tractor, -1, -1.5) wheel(tractor, 1, -1.5)"
                    " setWheelShapeProps(tractor, w, 0, 0, 0.2, 0)"));
    frame();
    test::LogCapture log;
    // Each refused call reports its failing arguments with the call stack and changes nothing.
    const char* const calls[] = {
        "setWheelShapeProps(tractor, 1, 0/0, 0, 0, 0)",
        "setWheelShapeTireFriction(tractor, 1, 1/0, 1, 1, 1)",
        "setWheelShapeForcePoint(tractor, 1, 0, 0/0, 0)",
        "setWheelShapeDirection(tractor, 1, 0, -1, 0, 1/0, 0, 0)",
        "setWheelShapeWidth(tractor, 1, 0/0, 0)",
        "setWheelShapeAutoHoldBrakeForce(tractor, 1, -1/0)",
        "setWheelShapeSteeringCenter(tractor, 1, 0, 0, 0/0)",
        "addDifferential(tractor, 1, true, 2, true, 0/0, 0)",
        "updateDifferential(tractor, 0, 0.5, 1/0)",
        "controlVehicle(tractor, 0/0, 1, 1, 1, 1, 1, 1, 1, 1, 1)",
        "setMotorProperties(tractor, 0/0, 1, 1, 1, 1, 1, {1}, {1})",
        "createWheelShape(tractor, 0/0, 0, 0, 0.5, 0.5, 1, 1, 1, 1, 1, 1, 1, 20, 1, 0)",
    };
    // A NaN can fail two checks and so log more than three entries, hence the lower bound; the
    // call stack comes last either way. The empty error list shows that updateDifferential is
    // refused before it complains about differential 0, which does not exist.
    for (const char* call : calls) {
        log.clear();
        ASSERT_TRUE(run(call)) << call;
        ASSERT_GE(log.infos.size(), 3u) << call;
        EXPECT_TRUE(log.infos[0].starts_with("Validity check failed in TransformGroup_")) << call;
        EXPECT_EQ(log.infos.back().rfind("LUA call stack:\n", 0), 0u) << call;
        EXPECT_TRUE(log.errors.empty()) << call;
    }
    // A non-finite position stops createWheelShape, unlike a mass of 0. getWheel counts from 0, so
    // getWheel(0) is the script's wheel 1.
    EXPECT_EQ(vehicle("tractor")->getNumWheels(), 4);
    EXPECT_EQ(vehicle("tractor")->getNumDifferentials(), 0);
    EXPECT_NEAR(vehicle("tractor")->getWheel(0).steeringAngle, 0.2f, 1e-6f);
    // Queries take any number.
    log.clear();
    ASSERT_TRUE(run("fx, fy = computeWheelShapeTireForces(tractor, 1, 0/0, 0, 1000)"));
    EXPECT_TRUE(log.infos.empty());
    // Half a second of simulation lets a bad value that got through spread into pose and velocity.
    // x == x is false for NaN alone, and the bound on y catches a body that was thrown off or
    // fell.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_TRUE(isTrue("(function() local x, y, z = getWorldTranslation(tractor) local vx, vy, vz ="
                       " getLinearVelocity(tractor) return x == x and y == y and z == z and vx == vx"
                       " and math.abs(y) < 5 end)()"));
}

using VehicleScriptThreadTest = VehicleScriptTest;

// Under ThreadSanitizer: wheel, vehicle and joint commands are queued while the physics
// thread steps.
TEST_F(VehicleScriptThreadTest, WheelCommandsWaitWhileAStepRuns)
{
    setGravity(-9.81f);
    ASSERT_TRUE(run("ws = {wheel(tractor, -1, 1.5), wheel(tractor, 1, 1.5), wheel(tractor, -1, -1.5),"
                    " wheel(tractor, 1, -1.5)}"));
    for (int i = 0; i < 20; ++i) {
        // update starts the step without waiting for it, unlike frame, so the script may overlap
        // the step. waitForSimulation closes the round before the next update.
        PhysicsManager::getInstance().update(16.666666f);
        // Wheel 11 is created in the first round and reconfigured in the later ones, so the count
        // ends at 4 + 1 = 5.
        ASSERT_TRUE(run("for _, w in ipairs(ws) do setWheelShapeProps(tractor, w, 10, 0, 0.1, 0)"
                        " local x = getWheelShapePosition(tractor, w) local p = getWheelShapeContactPoint(tractor, w) end"
                        " controlVehicle(tractor, 0.5, 10, 1, 0, 300, 10, 1, 10, 0, 0)"
                        " setMotorProperties(tractor, 80, 300, 2, 1, 1, 1, {50, 100}, {400, 500})"
                        " extra = wheel(tractor, 0, 0, 11) addDifferential(tractor, 1, true, 2, true, 0.5, 0)"
                        " removeAllDifferentials(tractor)"
                        " local c = JointConstructor.new() c:setActors(box1, box2) c:setBreakable(1e9, 0)"
                        " local j = c:finalize() setJointRotationLimit(j, 0, true, -0.1, 0.1)"
                        " setJointPosition(j, 0, 0, 0, 0) setJointDrive(j, false, false, 0, 0.1, 0, 0)"
                        " if j % 2 == 0 then removeJoint(j) end"));
        PhysicsManager::getInstance().waitForSimulation();
    }
    // One more complete frame lets commands queued during the last step take effect before the
    // vehicle is read.
    frame();
    EXPECT_EQ(vehicle("tractor")->getNumWheels(), 5);
    EXPECT_NEAR(vehicle("tractor")->getWheel(0).steeringAngle, 0.1f, 1e-6f);
    EXPECT_TRUE(isTrue("extra == 11"));
    // Twenty rounds make twenty joints; with consecutive ids ten are even and removed again, and
    // ten stay.
    EXPECT_EQ(context().getSimulation().jointsById.size(), 10u);
}
} // namespace
