/*
 * Tests a raycast vehicle's wheel solver, tyre function, differentials and motor, first by hand
 * and then in a running world. SolverRig stands in for Bullet's solver: convert fills the pool of
 * solver bodies, prepareSolve builds the wheel data from it, solveWheelForces iterates and
 * finishSolve writes the results to the wheels. The order matters, since each stage reads what the
 * one before left. Car puts a four-wheeled box into the engine's world, where the same stages run
 * inside stepSimulation. Expected values come mostly from closed formulas, and for the tyre also
 * from a separate script.
 */
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <BulletDynamics/ConstraintSolver/btSolverBody.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Vehicle = Bt2RaycastVehicle;
constexpr float Dt = 1.0f / 60.0f;
constexpr float Radius = 0.5f;
constexpr float RestLength = 0.5f;
constexpr float CompressionTravel = 0.2f;

// Bullet's own solver-body setup for a rigid body.
btSolverBody solverBodyFor(btRigidBody* body)
{
    // The velocities are copied, so the body's own velocity has to be set before. The deltas start
    // at zero because the solver adds its impulses up there; the tests read them to see whether
    // any reached the body.
    btSolverBody s;
    s.m_worldTransform = body->getWorldTransform();
    s.internalSetInvMass(btVector3(body->getInvMass(), body->getInvMass(), body->getInvMass()) *
                         body->getLinearFactor());
    s.m_originalBody = body;
    s.m_angularFactor = body->getAngularFactor();
    s.m_linearFactor = body->getLinearFactor();
    s.m_linearVelocity = body->getLinearVelocity();
    s.m_angularVelocity = body->getAngularVelocity();
    s.m_externalForceImpulse.setZero();
    s.m_externalTorqueImpulse.setZero();
    s.internalGetDeltaLinearVelocity().setZero();
    s.internalGetDeltaAngularVelocity().setZero();
    s.internalGetPushVelocity().setZero();
    s.internalGetTurnVelocity().setZero();
    return s;
}

// A vehicle over one free body with one wheel below it, and the solver pool of one group
// solve, driven by hand: the rows are seen without a world around them.
struct SolverRig
{
    SolverRig()
    {
        // Mass 100 for the body, and 0 for the ground, which makes it static. No world holds
        // either of them, so nothing but the calls of a test changes their state.
        btVector3 inertia;
        shape.calculateLocalInertia(100.0f, inertia);
        body = std::make_unique<btRigidBody>(100.0f, nullptr, &shape, inertia);
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, &groundShape, btVector3(0, 0, 0));
        vehicle.reset(new Vehicle(body.get()));
        info.m_timeStep = Dt;
        info.m_erp2 = 0.8f;
    }
    // A wheel at (x, -0.5, 0) hanging along -Y with its axle along +X; with ground, it stands
    // on it with the suspension at the given length.
    int addWheel(float x = 0.0f)
    {
        // The new wheel is in the air until stand gives it a contact object. An inverse inertia of
        // 1 keeps the sums simple: a torque T changes the spin by T / 60 in one solve.
        const int index = vehicle->addWheel(body.get());
        Vehicle::WheelInfo& w = vehicle->getWheel(index);
        w.connectionPoint = btVector3(x, -0.5f, 0);
        w.forcePoint = w.connectionPoint;
        w.radius = Radius;
        w.restLength = RestLength;
        w.compressionTravel = CompressionTravel;
        w.extensionTravel = 0.1f;
        w.springStiffness = 1000.0f;
        w.mass = 10.0f;
        w.invInertia = 1.0f;
        w.brakeTorque = 0.0f;
        w.tireLateralStiffness = 10000.0f;
        w.tireLongitudinalStiffness = 5000.0f;
        w.tireReferenceLoad = 4000.0f;
        w.tireFrictionCoefficient = 1.0f;
        // Comes after the connection point and the other settings, so that the pose is worked out
        // with them in place.
        vehicle->updateSteeredPose(index);
        return index;
    }
    // Sets the contact that a ray would otherwise find; the ground body's own position plays no
    // part in it. The point lies below the connection by suspension length plus radius: at the
    // rest length, -0.5 - (0.5 + 0.5) = -1.5.
    void stand(int index, float suspensionLength)
    {
        Vehicle::WheelInfo& w = vehicle->getWheel(index);
        w.contactObject = ground.get();
        w.contactNormal = btVector3(0, 1, 0);
        w.contactPoint = w.connectionPoint + btVector3(0, -(suspensionLength + w.radius), 0);
    }
    // The pool as Bullet's setup leaves it: the body converted, the static ground not.
    void convert(const btVector3& velocity = btVector3(0, 0, 0))
    {
        // The velocity goes in first because solverBodyFor copies it. The companion id is the
        // body's index in the pool; the ground keeps Bullet's default of -1, which says it has no
        // entry.
        body->setLinearVelocity(velocity);
        pool.resize(0);
        pool.push_back(solverBodyFor(body.get()));
        body->setCompanionId(0);
    }
    // One full solve for the current pool. The body's velocity is not updated from the deltas, so
    // a test that repeats this sees changes of the wheel and not of a moving vehicle.
    void solve(int iterations = 20)
    {
        vehicle->prepareSolve(nullptr, pool, info);
        for (int i = 0; i < iterations; ++i)
            vehicle->solveWheelForces(nullptr, pool, Dt);
        vehicle->finishSolve(nullptr, pool, Dt);
    }

    // The shapes are declared before the bodies that point to them, and the bodies before the
    // vehicle, so they are destroyed in the reverse order of their use.
    btBoxShape shape{btVector3(1, 0.5f, 2)};
    btBoxShape groundShape{btVector3(10, 1, 10)};
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btRigidBody> ground;
    std::unique_ptr<Vehicle> vehicle;
    btAlignedObjectArray<btSolverBody> pool;
    btContactSolverInfo info;
};

// Sets the four values the tyre tests vary; the argument order is longitudinal stiffness, lateral
// stiffness, reference load, friction.
Vehicle::WheelInfo tyre(float cx = 5000.0f, float cy = 10000.0f, float f0 = 4000.0f, float mu = 1.0f)
{
    Vehicle::WheelInfo w;
    w.tireLongitudinalStiffness = cx;
    w.tireLateralStiffness = cy;
    w.tireReferenceLoad = f0;
    w.tireFrictionCoefficient = mu;
    return w;
}

// The lateral stiffness behind a pure lateral force below the cap: Fy = -Fmax g(sigma),
// g(sigma) = 1 + (sigma - 3)^3 / 27, sigma = Cy tau / Fmax.
float lateralStiffness(const Vehicle& vehicle, const Vehicle::WheelInfo& w, float tau, float load)
{
    // Solves the formula above for the stiffness: sigma = 3 + cbrt(27 (g - 1)). With load 4000,
    // friction 1, tau 0.02 and a stiffness of 10000, sigma is 0.05 and g about 0.0492; going back
    // gives 0.05 x 4000 / 0.02 = 10000. It holds for sigma below 3 and for forces above the floor
    // of 0.03 Fmax, and load must already be the shaped one.
    float fx = 0.0f;
    float fy = 0.0f;
    vehicle.evaluateTireFunction(w, 0.0f, tau, load, fx, fy);
    const float fmax = w.tireFrictionCoefficient * load;
    // Double precision, because for small slips g - 1 is close to -1 and the cube root's result
    // nearly cancels the 3.
    const double g = -static_cast<double>(fy) / fmax;
    const double sigma = 3.0 + std::cbrt(27.0 * (g - 1.0));
    return static_cast<float>(sigma * fmax / tau);
}
} // namespace

TEST(VehicleSolver, SlipsFollowTheContactSpeedsWithTheirLowSpeedBlends)
{
    const struct
    {
        // Forward speed, sideways speed and spin, then the three expected results. The slow rows
        // mix the standing values 0.2 and 0.36 with the plain slips: at 0.1 forward, half and half
        // gives 0.5 x 0.2 + 0.5 x 1 = 0.6 and 0.5 x 0.36 + 0.5 x 1 = 0.68; at 0.02, nine parts to
        // one give 0.28 and 0.374. In the row with -0.025 sideways, the mean of -0.36 and -0.0833
        // gives -0.2217, so the standing value takes the sign of the sideways speed.
        float vf, vt, omega, ratio, tangent, staticFactor;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.2f, 0.36f, 0.9f},        // standing on the ground
        {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.25f},        // locked wheel
        {1.0f, 0.5f, 4.0f, 0.5f, 0.5f, 0.25f},        // spinning at twice the ground speed
        {0.1f, 0.1f, 0.0f, 0.6f, 0.68f, 0.25f},       // half way into the low-speed blend
        {0.3f, 1000.0f, 0.0f, 1.0f, 570.0f, 0.25f},   // the tangent's bound
        {0.3f, -0.025f, 0.6f, 0.0f, -0.2216667f, 0.25f},
        {-2.0f, 0.0f, -4.0f, 0.0f, 0.36f, 0.25f},     // rolling backwards
        {0.02f, 0.01f, 0.0f, 0.28f, 0.374f, 0.64f},   // near standstill
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vf << " " << c.vt << " " << c.omega);
        // A new rig for each row, so no slip or spin carries over from the row before.
        SolverRig rig;
        const int w = rig.addWheel();
        rig.stand(w, RestLength);
        // The rim speed is spin times the radius of 0.5: a spin of 4 gives 2, twice the forward
        // speed of 1, and a ratio of (2 - 1) / 2 = 0.5.
        rig.vehicle->getWheel(w).angularVelocity = c.omega;
        // Forward is axle x normal = +Z, sideways normal x forward = +X.
        rig.convert(btVector3(c.vt, 0, c.vf));
        rig.vehicle->prepareSolve(nullptr, rig.pool, rig.info);
        const Vehicle::WheelSolverData& data = rig.vehicle->getWheelSolverData(w);
        EXPECT_NEAR(data.slipRatio, c.ratio, 1e-5f);
        EXPECT_NEAR(data.slipAngleTangent, c.tangent, 1e-4f);
        EXPECT_NEAR(data.staticFrictionFactor, c.staticFactor, 1e-5f);
        // The sideways speed of 1000 over 0.3 would give 3333 without this bound.
        EXPECT_LE(std::fabs(data.slipAngleTangent), 570.0f);
    }
}

TEST(VehicleSolver, TheTyreFunctionShapesTheLoadAndTheLateralStiffness)
{
    SolverRig rig;
    const Vehicle& vehicle = *rig.vehicle;
    const Vehicle::WheelInfo w = tyre();
    // Starting at 1 shows that the function writes its zeros and does not just return early. Slips
    // up to 1e-5 in size on both axes count as no slip.
    float fx = 1.0f;
    float fy = 1.0f;
    vehicle.evaluateTireFunction(w, 1e-5f, -1e-5f, 1000.0f, fx, fy);
    EXPECT_EQ(fx, 0.0f);
    EXPECT_EQ(fy, 0.0f);

    // A large pure longitudinal slip gives mu times the shaped load; the lateral force of 0
    // is raised to +0.03 of it.
    const struct
    {
        // Loads up to 0.02, negative ones included, become 0.02. Between that and 1 the load is
        // 0.02 + (load - 0.02) / 0.98, so 0.51 gives 0.02 + 0.5 = 0.52; from 1 on it is unchanged.
        // Friction is 1 here, so the force equals the shaped load.
        float load, shaped;
    } loads[] = {{-5.0f, 0.02f}, {0.01f, 0.02f}, {0.02f, 0.02f}, {0.51f, 0.52f}, {1.0f, 1.0f}, {2500.0f, 2500.0f}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.load);
        vehicle.evaluateTireFunction(w, 1e4f, 0.0f, l.load, fx, fy);
        EXPECT_NEAR(fx, l.shaped, l.shaped * 1e-5f);
        EXPECT_NEAR(fy, 0.03f * l.shaped, l.shaped * 1e-6f);
    }
    // Each force component is at least 3 percent of friction times load, here 30. A slip of 0.001
    // times the stiffness of 5000 would give only about 5. The factor just below 1 allows for
    // float rounding.
    for (float slip : {1e-3f, -2e-3f, 0.5f}) {
        vehicle.evaluateTireFunction(w, slip, slip * 0.5f, 1000.0f, fx, fy);
        EXPECT_GE(std::fabs(fx), 0.03f * 1000.0f * (1.0f - 1e-6f)) << slip;
        EXPECT_GE(std::fabs(fy), 0.03f * 1000.0f * (1.0f - 1e-6f)) << slip;
    }

    const struct
    {
        // The share of the lateral stiffness is h³ - 3h² + 3h with h = load / 4000, held between
        // 0.2 and 1. Load 1000 gives h = 0.25 and 0.015625 - 0.1875 + 0.75 = 0.578125. Load 10000
        // would give 4.375 and is cut to 1; load 3 falls to the floor of 0.2.
        float load, tau, share;
    } stiffness[] = {
        {4000.0f, 0.02f, 1.0f}, {10000.0f, 0.05f, 1.0f}, {1000.0f, 0.05f, 0.578125f},
        {500.0f, 0.05f, 0.330078125f}, {1e-6f, 2e-5f, 0.2f}, {3.0f, 1e-4f, 0.2f},
    };
    for (const auto& s : stiffness) {
        SCOPED_TRACE(s.load);
        // The helper works out Fmax from the load it is given, so it needs the shaped one. None of
        // the rows lies between 0.02 and 1, where shaping would also stretch the load.
        const float shaped = s.load <= 0.02f ? 0.02f : s.load;
        EXPECT_NEAR(lateralStiffness(vehicle, w, s.tau, shaped), s.share * 10000.0f, s.share * 10000.0f * 2e-3f);
    }
}

TEST(VehicleSolver, ATyreWithoutStiffnessReferenceLoadOrFrictionHasNoForces)
{
    SolverRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative and NaN longitudinal stiffness, then a reference load and a friction of zero
    // and below. Each would put a zero, a wrong sign or a NaN into the tyre's divisions. The
    // forces start at 1, so the checks show that zeros were written.
    const Vehicle::WheelInfo tyres[] = {tyre(0.0f), tyre(-1.0f), tyre(nan), tyre(5000.0f, 10000.0f, 0.0f),
                                        tyre(5000.0f, 10000.0f, -4000.0f), tyre(5000.0f, 10000.0f, 4000.0f, 0.0f),
                                        tyre(5000.0f, 10000.0f, 4000.0f, -1.0f)};
    for (const Vehicle::WheelInfo& w : tyres) {
        float fx = 1.0f;
        float fy = 1.0f;
        rig.vehicle->evaluateTireFunction(w, 0.3f, 0.2f, 1000.0f, fx, fy);
        EXPECT_EQ(fx, 0.0f);
        EXPECT_EQ(fy, 0.0f);
    }
}

TEST(VehicleSolver, TheTyreFunctionAgreesWithAnIndependentEvaluation)
{
    if (!test::haveTool("python3"))
        GTEST_SKIP() << "python3 is not available";
    SolverRig rig;
    const Vehicle::WheelInfo w = tyre(4800.0f, 9500.0f, 3900.0f, 0.9f);
    std::vector<float> table;
    // 7 x 7 x 6 = 294 rows. They reach each branch: both slips zero, the tangent's bound of 570,
    // loads below 0.02, below 1, around the reference load and well above it.
    for (float kappa : {-0.8f, -0.05f, 0.0f, 0.003f, 0.04f, 0.2f, 1.0f})
        for (float tau : {-3.0f, -0.1f, 0.0f, 0.002f, 0.06f, 0.36f, 570.0f})
            for (float load : {0.01f, 0.4f, 700.0f, 2000.0f, 3900.0f, 9000.0f})
                table.insert(table.end(), {kappa, tau, load});
    std::ostringstream args;
    // Nine significant digits are enough to give a float back exactly, so both sides work on the
    // same input.
    args.precision(9);
    for (float v : table)
        args << ' ' << v;
    // The same tyre function in double precision. The constants in its second line repeat those of
    // the tyre above and must change with them. s is the combined slip relative to the friction
    // limit, o weighs the lateral slip by the ratio of the stiffnesses, and m turns the slips into
    // forces; the last loop applies the 3 percent floor and keeps the sign. It prints one line per
    // input row, in order.
    const std::string script = R"PY(
import math, sys
cx, cy0, f0, mu = 4800.0, 9500.0, 3900.0, 0.9
v = [float(a) for a in sys.argv[1:]]
for i in range(0, len(v), 3):
    k, t, f = v[i], v[i + 1], v[i + 2]
    if abs(t) <= 1e-5 and abs(k) <= 1e-5:
        print(0.0, 0.0); continue
    if f <= 0.02: f = 0.02
    elif f < 1: f = 0.02 + (f - 0.02) / 0.98
    h = f / f0
    cy = cy0 * max(min(h ** 3 - 3 * h * h + 3 * h, 1.0), 0.2)
    fm = mu * f
    s = math.hypot(cx * k, cy * t) / fm
    o = 1.0 if s > 2 * math.pi else ((cy / cx + 1) - (1 - cy / cx) * math.cos(s / 2)) / 2
    m = min(s - s * s / 3 + s ** 3 / 27, 1.0) * fm / math.sqrt(k * k + o * o * t * t)
    out = []
    for x in (m * k, -o * t * m):
        if abs(x) < 0.03 * fm: x = -0.03 * fm if x < 0 else 0.03 * fm
        out.append(x)
    print(repr(out[0]), repr(out[1]))
)PY";
    test::TempDir dir;
    const std::string path = dir.path() + "/tyre.py";
    ASSERT_TRUE(test::writeFile(path, script));
    int code = 0;
    std::istringstream out(test::runCommand(test::python() + " " + path + args.str(), &code));
    ASSERT_EQ(code, 0);
    for (size_t i = 0; i < table.size(); i += 3) {
        double ex = 0.0;
        double ey = 0.0;
        ASSERT_TRUE(out >> ex >> ey);
        float fx = 0.0f;
        float fy = 0.0f;
        rig.vehicle->evaluateTireFunction(w, table[i], table[i + 1], table[i + 2], fx, fy);
        SCOPED_TRACE(testing::Message() << table[i] << " " << table[i + 1] << " " << table[i + 2]);
        // A relative bound, since the forces range from fractions to thousands. The tiny constant
        // leaves a bound above zero where the expected force is exactly 0.
        EXPECT_NEAR(fx, ex, std::fabs(ex) * 1e-5 + 1e-30);
        EXPECT_NEAR(fy, ey, std::fabs(ey) * 1e-5 + 1e-30);
    }
}

TEST(VehicleSolver, TheBumpStopZoneDoublesTheSpringAndRaisesTheDamperByRootTwo)
{
    const struct
    {
        // At the stop the spring counts double, and the extra falls evenly to nothing over 0.014
        // of travel: 0.007 above the stop it is half, 1.5. A travel of 0.001 leaves no room for
        // the zone, so the share stays 1 even at the stop.
        float compressionTravel, length, stiffnessShare;
    } cases[] = {
        {CompressionTravel, RestLength - CompressionTravel, 2.0f},                   // at the bump stop
        {CompressionTravel, RestLength - CompressionTravel + 0.007f, 1.5f},          // half through its zone
        {CompressionTravel, RestLength - CompressionTravel + 0.014f, 1.0f},          // at its edge
        {CompressionTravel, RestLength - 0.1f, 1.0f},
        {0.001f, RestLength - 0.001f, 1.0f},                                         // no zone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compressionTravel << " " << c.length);
        SolverRig rig;
        const int w = rig.addWheel();
        rig.vehicle->getWheel(w).compressionTravel = c.compressionTravel;
        // The suspension is at rest, so this one damping value is what the row uses; the other
        // damping fields are left alone.
        rig.vehicle->getWheel(w).reboundDampingLow = 50.0f;
        rig.stand(w, c.length);
        rig.convert();
        rig.vehicle->prepareSolve(nullptr, rig.pool, rig.info);
        const Vehicle::WheelSolverData& data = rig.vehicle->getWheelSolverData(w);
        // rhs / mixing = (x - rest) dt k and mixing / mass = 1 / (dt (dt k + eta)) at rest.
        const float k = data.suspensionRhs / (data.suspensionMixing * (c.length - RestLength) * Dt);
        const float eta = 1.0f / (Dt * data.suspensionMixing / data.suspensionMass) - Dt * k;
        EXPECT_NEAR(k, 1000.0f * c.stiffnessShare, 1000.0f * 1e-3f);
        // The damper grows with the root of the spring's share: 50 x 1.414 = 70.7 at the stop and
        // 50 x 1.225 = 61.2 half way.
        EXPECT_NEAR(eta, 50.0f * std::sqrt(c.stiffnessShare), 50.0f * 1e-2f);
        // The wheel was given a contact point and not a length, so this shows that prepareSolve
        // measures the length from the contact.
        EXPECT_FLOAT_EQ(rig.vehicle->getWheel(w).suspensionLength, c.length);
    }
}

TEST(VehicleSolver, AWheelInTheAirSpinsOnlyByDriveAxleFrictionAndBrake)
{
    const struct
    {
        // With time step times inverse inertia at 1/60, a drive of 60 adds 1. Axle friction of 60
        // divides the spin by 1 + 60/60 = 2, and it acts after the drive: (10 + 1) / 2 = 5.5. The
        // brake can stop a wheel but not turn it the other way, so 0.5 ends at 0.
        float omega, drive, axleFriction, brakeTorque, expected;
    } cases[] = {
        {10.0f, 0.0f, 0.0f, 0.0f, 10.0f},
        {10.0f, 60.0f, 0.0f, 0.0f, 11.0f},
        {10.0f, 0.0f, 60.0f, 0.0f, 5.0f},
        {10.0f, 60.0f, 60.0f, 0.0f, 5.5f},
        // The brake takes at most its limit of dt x brake torque x inverse inertia = 1.
        {10.0f, 0.0f, 0.0f, 60.0f, 9.0f},
        {-10.0f, 0.0f, 0.0f, 60.0f, -9.0f},
        {0.5f, 0.0f, 0.0f, 60.0f, 0.0f},
        {-0.99f, 0.0f, 0.0f, 60.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.omega << " " << c.drive << " " << c.axleFriction << " " << c.brakeTorque);
        SolverRig rig;
        const int w = rig.addWheel();
        Vehicle::WheelInfo& wheel = rig.vehicle->getWheel(w);
        wheel.angularVelocity = c.omega;
        wheel.driveTorque = c.drive;
        wheel.axleFriction = c.axleFriction;
        wheel.brakeTorque = c.brakeTorque;
        // The body falls and moves forward, so that any coupling between it and the wheel would
        // show in the results.
        rig.convert(btVector3(0, -3, 1));
        // All 20 iterations share one brake limit: the spin drops by 1 in total and not by 1 in
        // each of them.
        rig.solve();
        EXPECT_NEAR(wheel.angularVelocity, c.expected, 1e-4f);
        EXPECT_EQ(wheel.suspensionForce, 0.0f);
        // With nothing below it, the wheel hangs at the rest length plus the extension travel of
        // 0.1.
        EXPECT_FLOAT_EQ(wheel.suspensionLength, RestLength + 0.1f);
        // No impulse reached the body.
        EXPECT_EQ(rig.pool[0].internalGetDeltaLinearVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(rig.pool[0].internalGetDeltaAngularVelocity(), btVector3(0, 0, 0));
    }
}

TEST(VehicleSolver, TheRotationAngleStaysWithinAFullTurn)
{
    // 300 gives 5 radians a step, some 80 turns over the loop, and the negative spins have to wrap
    // upwards from below zero. The upper end is allowed, as a tiny negative angle plus a full turn
    // can round to the full turn.
    for (float omega : {300.0f, -300.0f, 7.0f, -0.01f}) {
        SolverRig rig;
        const int w = rig.addWheel();
        rig.vehicle->getWheel(w).angularVelocity = omega;
        rig.convert();
        for (int i = 0; i < 100; ++i) {
            rig.solve(1);
            const float angle = rig.vehicle->getWheel(w).rotationAngle;
            ASSERT_GE(angle, 0.0f) << omega;
            ASSERT_LE(angle, 6.2831853f) << omega;
        }
    }
}

TEST(VehicleDrivetrain, DifferentialsCheckTheirInputsAndSplitTheDriveWeights)
{
    SolverRig rig;
    Vehicle& v = *rig.vehicle;
    for (int i = 0; i < Vehicle::MaxWheels; ++i)
        rig.addWheel(static_cast<float>(i));
    test::LogCapture log;
    const struct
    {
        // An index past the last wheel, the same wheel twice, a differential that does not exist
        // yet, and a bad first index.
        uint32_t a;
        bool aWheel;
        uint32_t b;
        bool bWheel;
    } invalid[] = {{0, true, 20, true}, {3, true, 3, true}, {0, true, 0, false}, {20, true, 1, true}};
    for (const auto& c : invalid)
        EXPECT_EQ(v.addDifferential(c.a, c.aWheel, c.b, c.bWheel, 0.5f, 1.0f), -1);
    EXPECT_EQ(log.errors.size(), 4u);
    for (const std::string& e : log.errors)
        EXPECT_EQ(e, "Error (physics): Adding differential with invalid child indices.\n");

    // Given in descending order, the split stays with the smaller node number.
    ASSERT_EQ(v.addDifferential(1, true, 0, true, 0.3f, 1.5f), 0);
    EXPECT_EQ(v.getDifferential(0).firstInput, 0);
    EXPECT_EQ(v.getDifferential(0).secondInput, 1);
    EXPECT_FLOAT_EQ(v.getDifferential(0).splitRatio, 0.3f);
    EXPECT_FLOAT_EQ(v.getWheel(0).driveWeight, 0.3f * Radius);
    EXPECT_FLOAT_EQ(v.getWheel(1).driveWeight, 0.7f * Radius);
    // A weight of -1 marks a wheel that no differential drives.
    EXPECT_EQ(v.getWheel(2).driveWeight, -1.0f);
    log.errors.clear();
    // The same pair in the other order still counts as a duplicate.
    EXPECT_EQ(v.addDifferential(0, true, 1, true, 0.5f, 1.0f), -1);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error (physics): Adding duplicate differential.\n");

    // A root over two axles; the first differential's wheels get the root's share of it.
    ASSERT_EQ(v.addDifferential(2, true, 3, true, 0.5f, 1.0f), 1);
    // Inputs flagged false are differentials, so this one drives numbers 0 and 1. Shares multiply
    // along the way down: wheel 0 gets 0.25 x 0.3 of the torque, wheel 2 gets 0.75 x 0.5.
    ASSERT_EQ(v.addDifferential(0, false, 1, false, 0.25f, 1.0f), 2);
    const float weights[] = {0.25f * 0.3f, 0.25f * 0.7f, 0.75f * 0.5f, 0.75f * 0.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(v.getWheel(i).driveWeight, weights[i] * Radius) << i;
    // A split of 1 sends everything to the first input, and the weights further down are worked
    // out again. The next call names an index that does not exist and must change nothing.
    v.updateDifferential(2, 1.0f, 1.0f);
    v.updateDifferential(99, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(v.getWheel(0).driveWeight, 0.3f * Radius);
    EXPECT_FLOAT_EQ(v.getWheel(2).driveWeight, 0.0f);

    // Three differentials exist and this loop adds sixteen more; the one after it is the twentieth
    // and gets the last index. The next is refused, although its pair is new.
    for (uint32_t i = 4; i < 20; ++i)
        ASSERT_GE(v.addDifferential(0, true, i, true, 0.5f, 1.0f), 0);
    ASSERT_EQ(v.addDifferential(1, true, 4, true, 0.5f, 1.0f), Vehicle::MaxDifferentials - 1);
    log.errors.clear();
    EXPECT_EQ(v.addDifferential(1, true, 5, true, 0.5f, 1.0f), -1);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error (physics): Adding too many differentials. Maximum is 20.\n");

    v.removeAllDifferentials();
    EXPECT_EQ(v.getNumDifferentials(), 0);
    for (int i = 0; i < v.getNumWheels(); ++i)
        EXPECT_EQ(v.getWheel(i).driveWeight, -1.0f) << i;
}

TEST(VehicleDrivetrain, DifferentialSharesMoveTorqueTowardsTheSlowerInput)
{
    const struct
    {
        // In the row with spins 2 and 2.6 the ratio is 1.3. The lock starts at the tolerance 1.2
        // and is complete at 1.3 x 1.2 = 1.56, so (1.3 - 1.2) / 0.36 = 0.2778 of the way is done.
        // The slower input goes from 0.5 to 0.5 + 0.2778 x 0.5 = 0.6389, and the opposite share
        // falls to 0.3611. Swapping the spins mirrors both values.
        float splitRatio, lockTolerance, spinA, spinB, drive, opposite;
    } cases[] = {
        {0.5f, 1.5f, 2.0f, -2.0f, 0.001f, 0.999f},     // opposite spins: the slower gets 0.999
        {0.5f, 1.5f, -2.0f, 2.0f, 0.999f, 0.001f},
        {0.3f, 100.0f, 0.01f, -0.015f, 0.3f, 0.3f},    // below 0.01 both ways: open
        {0.3f, 1.2f, 2.0f, 2.2f, 0.3f, 0.3f},          // within the tolerance: open
        {0.5f, 1.2f, 2.0f, 4.0f, 1.0f, 0.0f},          // beyond 1.3 x tolerance: locked
        {0.5f, 1.2f, 2.0f, 2.6f, 0.638888f, 0.361111f},
        {0.5f, 1.2f, 2.6f, 2.0f, 0.361111f, 0.638888f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spinA << " " << c.spinB);
        SolverRig rig;
        rig.addWheel(-1.0f);
        rig.addWheel(1.0f);
        ASSERT_EQ(rig.vehicle->addDifferential(0, true, 1, true, c.splitRatio, c.lockTolerance), 0);
        rig.vehicle->getWheel(0).angularVelocity = c.spinA;
        rig.vehicle->getWheel(1).angularVelocity = c.spinB;
        Vehicle::DifferentialShares shares;
        rig.vehicle->computeDifferentialShares(shares);
        EXPECT_NEAR(shares.driveShare[0], c.drive * Radius, 1e-5f);
        // The two drive shares add up to the whole, each times the wheel radius.
        EXPECT_NEAR(shares.driveShare[1], (1.0f - c.drive) * Radius, 1e-5f);
        EXPECT_NEAR(shares.oppositeShare[0], c.opposite * Radius, 1e-5f);
        const float inv = Radius * Radius * 1.0f;
        // The same for every row, open or locked: 0.5² x 1 x 0.5 = 0.125.
        EXPECT_NEAR(shares.driveInvInertia, inv * 0.5f, 1e-6f);
    }
}

TEST(VehicleDrivetrain, TorqueCurvesGiveTheirTorqueAndPowerSpeedAndBadOnesAreRefused)
{
    SolverRig rig;
    Vehicle& v = *rig.vehicle;
    // The torque of a vehicle that has not been given a curve.
    EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(0.0f), 0.699f);
    const float one[] = {100.0f};
    const float oneTorque[] = {2.0f};
    // A single point gives its torque at any speed, below and above it alike.
    ASSERT_TRUE(v.setTorqueCurve(1, one, oneTorque));
    for (float speed : {-10.0f, 0.0f, 100.0f, 1000.0f})
        EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(speed), 2.0f) << speed;
    EXPECT_EQ(v.maxPowerSpeed, 0.0f);

    const float speeds[] = {0.0f, 100.0f, 300.0f};
    const float torques[] = {2.0f, 0.0f, 0.0f};
    ASSERT_TRUE(v.setTorqueCurve(3, speeds, torques));
    // Speeds outside the curve take the torque of the nearest end. Between points it is linear: at
    // 25, a quarter of the way from 2 to 0, it is 1.5.
    EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(-5.0f), 2.0f);
    EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(25.0f), 1.5f);
    EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(500.0f), 0.0f);
    // Power x (2 - x / 50) peaks at 50.
    EXPECT_FLOAT_EQ(v.maxPowerSpeed, 50.0f);

    const float flat[] = {1.0f, 1.0f};
    // Uses the speeds 100 and 300. With constant torque the power grows with the speed, so its
    // peak is at the last point.
    ASSERT_TRUE(v.setTorqueCurve(2, speeds + 1, flat));
    EXPECT_FLOAT_EQ(v.maxPowerSpeed, 300.0f);

    // No points, equal, falling or NaN speeds would read nothing or divide by zero.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float equal[] = {100.0f, 100.0f};
    const float falling[] = {200.0f, 100.0f};
    const float withNan[] = {100.0f, nan};
    const struct
    {
        uint32_t count;
        const float* speeds;
    } refused[] = {{0, speeds}, {2, equal}, {2, falling}, {2, withNan}};
    test::LogCapture log;
    for (const auto& r : refused) {
        // A refused curve must leave the one before in place: the flat one still gives 1 at a
        // speed of 200 and its power peak at 300.
        EXPECT_FALSE(v.setTorqueCurve(r.count, r.speeds, torques));
        EXPECT_FLOAT_EQ(v.getTorqueAtSpeed(200.0f), 1.0f);
        EXPECT_FLOAT_EQ(v.maxPowerSpeed, 300.0f);
    }
    EXPECT_EQ(log.warnings.size(), 4u);
}

TEST(VehicleDrivetrain, ANullSpeedLimitLeavesTheThrottleWithoutEffectOnTheMotor)
{
    float speeds[2] = {};
    // Two equal rigs that differ in the throttle alone. Their motor speeds are compared for exact
    // equality, because with a limit of 0 the throttle must not enter the calculation at all.
    for (float throttle : {0.0f, 1.0f}) {
        SolverRig rig;
        rig.addWheel(-1.0f);
        rig.addWheel(1.0f);
        rig.vehicle->addDifferential(0, true, 1, true, 0.5f, 1.0f);
        rig.vehicle->throttle = throttle;
        rig.vehicle->maxGroundSpeed = 0.0f;
        rig.vehicle->motorSpeed = 150.0f;
        rig.convert();
        // The motor speed is updated in this stage already, so no iterations are needed.
        rig.vehicle->prepareSolve(nullptr, rig.pool, rig.info);
        EXPECT_EQ(rig.vehicle->targetGroundSpeed, 0.0f);
        speeds[throttle == 0.0f ? 0 : 1] = rig.vehicle->motorSpeed;
    }
    EXPECT_EQ(speeds[0], speeds[1]);
}

TEST(VehicleDrivetrain, TheHoldBrakeStopsDrivenWheelsTurningAgainstTheDirection)
{
    // Hold limit: dt x inverse inertia x 6 = 0.1 over a solve.
    const struct
    {
        // The sign of maxRatio gives the direction of travel, and the hold acts on a spin against
        // it: -5 becomes -4.9, and -0.05 stops at 0. The wheel's own brake takes the place of the
        // hold and does not add to it: 120 / 60 = 2 turns -5 into -3 and not -2.9.
        float maxRatio, spin, brakeTorque;
        bool driven;
        float expected;
    } cases[] = {
        {300.0f, -5.0f, 0.0f, true, -4.9f},  {300.0f, -0.05f, 0.0f, true, 0.0f}, {300.0f, 5.0f, 0.0f, true, 5.0f},
        {-300.0f, 5.0f, 0.0f, true, 4.9f},   {-300.0f, -5.0f, 0.0f, true, -5.0f},
        {300.0f, -5.0f, 0.0f, false, -5.0f}, // no differential reaches it
        {300.0f, -5.0f, 120.0f, true, -3.0f}, // its own brake instead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxRatio << " " << c.spin << " " << c.brakeTorque << " " << c.driven);
        SolverRig rig;
        for (int i = 0; i < 3; ++i)
            rig.addWheel(static_cast<float>(i));
        // Wheel 0 is the one under test; when it is not to be driven, the differential joins
        // wheels 1 and 2 instead.
        rig.vehicle->addDifferential(c.driven ? 0 : 1, true, 2, true, 0.5f, 1.0f);
        rig.vehicle->maxRatio = c.maxRatio;
        Vehicle::WheelInfo& wheel = rig.vehicle->getWheel(0);
        wheel.angularVelocity = c.spin;
        wheel.brakeTorque = c.brakeTorque;
        rig.convert();
        rig.solve(3);
        // A wheel turning the right way may be coupled to the idling motor a little.
        EXPECT_NEAR(wheel.angularVelocity, c.expected, 0.02f);
    }
}

namespace
{
constexpr float CarMass = 1000.0f;
constexpr float CarSpring = 20000.0f;
constexpr float CarRest = 0.3f;
constexpr float CarRadius = 0.4f;

// Counts the solver iterations it is given.
struct CountingVehicle : Bt2RaycastVehicle
{
    using Bt2RaycastVehicle::Bt2RaycastVehicle;
    // Called once per solver iteration by the world. The work is passed on to the base class, so
    // the car behaves as it would without the counting.
    void solveWheelForces(Bt2World* world, btAlignedObjectArray<btSolverBody>& bodies, btScalar timeStep) override
    {
        ++iterations;
        Bt2RaycastVehicle::solveWheelForces(world, bodies, timeStep);
    }
    int iterations = 0;
};

// A 1,000 kg box on four wheels over a static floor, in the engine's world.
struct Car
{
    Car()
    {
        // Sets both pointers; the destructor hands the same two back to the manager.
        Bt2PhysicsContextManager::getInstance().createWorld(world, configuration);
        // The settling test multiplies this number by its steps to get the iterations it expects.
        world->getSolverInfo().m_numIterations = 20;
        floor = std::make_unique<btRigidBody>(0.0f, nullptr, &floorShape, btVector3(0, 0, 0));
        // The box is 1 high to each side of its centre, so the floor's top lies at y = 0.
        floor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
        world->addRigidBody(floor.get());
        btVector3 inertia;
        chassisShape.calculateLocalInertia(CarMass, inertia);
        chassis = std::make_unique<btRigidBody>(CarMass, nullptr, &chassisShape, inertia);
        // The wheels' lowest points start at 1.2 - 0.3 - 0.3 - 0.4 = 0.2 above the floor, so the
        // car first drops. The tests therefore let it run for a while before they drive it.
        chassis->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 1.2f, 0)));
        // A car at rest would otherwise fall asleep and its wheels would no longer be solved.
        chassis->setActivationState(DISABLE_DEACTIVATION);
        world->addRigidBody(chassis.get());
        vehicle.reset(new CountingVehicle(chassis.get()));
        // Gives the wheels 0 and 1 at x = -0.9 and 2 and 3 at 0.9, in each pair the one at z = 1.5
        // first. Forward is +Z, so 1 and 3 are the rear wheels, which the motor tests drive.
        for (float x : {-0.9f, 0.9f})
            for (float z : {1.5f, -1.5f}) {
                const int i = vehicle->addWheel(chassis.get());
                Vehicle::WheelInfo& w = vehicle->getWheel(i);
                w.connectionPoint = btVector3(x, -0.3f, z);
                w.forcePoint = w.connectionPoint;
                w.radius = CarRadius;
                w.halfWidth = 0.15f;
                w.restLength = CarRest;
                w.compressionTravel = 0.25f;
                w.extensionTravel = 0.1f;
                w.springStiffness = CarSpring;
                w.compressionDampingLow = 3000.0f;
                w.compressionDampingHigh = 3000.0f;
                w.compressionKneeVelocity = 1.0f;
                w.reboundDampingLow = 3000.0f;
                w.reboundDampingHigh = 3000.0f;
                w.reboundKneeVelocity = -1.0f;
                w.mass = 20.0f;
                // The inverse of a solid disc's inertia m r² / 2: 2 / (20 x 0.16) = 0.625.
                w.invInertia = 2.0f / (20.0f * CarRadius * CarRadius);
                w.brakeTorque = 0.0f;
                w.collisionMask = 0xFFFFFFFFu;
                w.tireLateralStiffness = 353160.0f;
                w.tireReferenceLoad = 39240.0f;
                w.tireLongitudinalStiffness = 9810.0f;
                w.tireFrictionCoefficient = 1.0f;
                w.suspensionLength = CarRest;
                vehicle->updateSteeredPose(i);
            }
        // The vehicle joins the world once all its wheels are set up, so the first step already
        // finds them complete.
        vehicle->addToWorld(world);
    }
    ~Car()
    {
        // Vehicle, chassis and floor leave the world before it is destroyed; the objects
        // themselves are freed afterwards with the members.
        vehicle->removeFromWorld(world);
        world->removeRigidBody(chassis.get());
        world->removeRigidBody(floor.get());
        Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
    }
    void run(float seconds)
    {
        // Half a step is added so that the cast rounds to the nearest whole number. Each call
        // passes exactly one fixed step of time, so it runs one sub-step and leaves no remainder.
        const int steps = static_cast<int>(seconds * 60.0f + 0.5f);
        for (int i = 0; i < steps; ++i)
            world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    float forwardSpeed() const { return chassis->getLinearVelocity().z(); }

    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    btBoxShape floorShape{btVector3(200, 1, 200)};
    btBoxShape chassisShape{btVector3(1, 0.3f, 2)};
    std::unique_ptr<btRigidBody> floor;
    std::unique_ptr<btRigidBody> chassis;
    std::unique_ptr<CountingVehicle> vehicle;
};
} // namespace

TEST(VehicleSolverWorld, ACarSettlesAtItsStaticDeflectionWithEveryIterationSolved)
{
    Car car;
    // Four seconds are 240 steps, and with 20 iterations each the wheels must be solved 4800
    // times.
    car.run(4.0f);
    // The chassis touches nothing: its island has the wheel rows only.
    EXPECT_EQ(car.vehicle->iterations, 20 * 240);
    // Read from the world, so the expected values follow whatever gravity it was created with.
    const float gravity = -car.world->getGravity().y();
    // At rest the four springs carry the weight in equal parts, so each is pressed in by mass x
    // gravity / (4 x 20000), which is gravity / 80.
    const float deflection = CarMass * gravity / (CarSpring * 4.0f);
    for (int i = 0; i < 4; ++i) {
        const Vehicle::WheelInfo& w = car.vehicle->getWheel(i);
        ASSERT_NE(w.contactObject, nullptr) << i;
        EXPECT_NEAR(CarRest - w.suspensionLength, deflection, deflection * 0.02f) << i;
        EXPECT_NEAR(w.suspensionForce, CarMass * gravity / 4.0f, CarMass * gravity / 4.0f * 0.02f) << i;
    }
    EXPECT_LT(car.chassis->getLinearVelocity().length(), 0.01f);
    // The car was not driven, so it must not have crept along the floor while settling.
    EXPECT_LT(std::fabs(car.chassis->getWorldTransform().getOrigin().z()), 0.01f);
}

TEST(VehicleSolverWorld, ACarDrivesOnItsWheelTorqueAndBrakesToAStop)
{
    Car car;
    car.run(1.0f);
    for (int i = 0; i < 4; ++i)
        car.vehicle->getWheel(i).driveTorque = 400.0f;
    car.run(2.0f);
    const float driven = car.forwardSpeed();
    EXPECT_GT(driven, 1.5f);
    for (int i = 0; i < 4; ++i) {
        // A wheel rolling without slip turns at speed / radius; up to a tenth less is accepted.
        EXPECT_GT(car.vehicle->getWheel(i).angularVelocity, 0.9f * driven / CarRadius) << i;
        car.vehicle->getWheel(i).driveTorque = 0.0f;
        // The drive has to go first, or it would work against the brake. The brake can take 3000 x
        // 0.625 / 60 = 31 off the spin in one step, enough to lock the wheels almost at once; the
        // tyres then stop the car.
        car.vehicle->getWheel(i).brakeTorque = 3000.0f;
    }
    car.run(2.0f);
    EXPECT_LT(std::fabs(car.forwardSpeed()), 0.02f);
    // Exactly zero, as the brake ends at standstill and does not swing around it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(car.vehicle->getWheel(i).angularVelocity, 0.0f) << i;
}

TEST(VehicleSolverWorld, TheMotorDrivesACarThroughItsDifferentialsUpToItsSpeedLimit)
{
    Car car;
    ASSERT_EQ(car.vehicle->addDifferential(1, true, 3, true, 0.5f, 1.2f), 0);
    // The car settles on its wheels with the throttle still closed.
    car.run(1.0f);
    // The same torque over the whole range, so the result does not depend on the motor speed
    // reached.
    const float speeds[] = {0.0f, 1000.0f};
    const float torques[] = {5.0f, 5.0f};
    car.vehicle->setTorqueCurve(2, speeds, torques);
    car.vehicle->throttle = 1.0f;
    car.vehicle->maxGroundSpeed = 3.0f;
    car.run(6.0f);
    EXPECT_GT(car.forwardSpeed(), 2.0f);
    // The limit is 3; a tenth above it is allowed for overshoot.
    EXPECT_LT(car.forwardSpeed(), 3.3f);
    EXPECT_GT(car.vehicle->ratio, 0.0f);
    for (int i : {1, 3})
        EXPECT_GT(car.vehicle->getWheel(i).angularVelocity, 0.0f) << i;
    // A motor speed that had run off to infinity or NaN might not show in the car's speed.
    EXPECT_TRUE(std::isfinite(car.vehicle->motorSpeed));
}

TEST(VehicleSolverWorld, WithoutASpeedLimitTheThrottleHasNoEffect)
{
    float speed[2] = {};
    float spin[2] = {};
    for (int throttle : {0, 1}) {
        // A new car and world for each throttle, so both runs start from the same state and differ
        // in nothing but the throttle.
        Car car;
        ASSERT_EQ(car.vehicle->addDifferential(1, true, 3, true, 0.5f, 1.2f), 0);
        const float speeds[] = {0.0f, 1000.0f};
        const float torques[] = {5.0f, 5.0f};
        car.vehicle->setTorqueCurve(2, speeds, torques);
        car.run(1.0f);
        // Set after the second of settling, so the comparison covers a car that already stands on
        // its wheels.
        car.vehicle->throttle = static_cast<float>(throttle);
        car.vehicle->maxGroundSpeed = 0.0f;
        car.run(3.0f);
        EXPECT_EQ(car.vehicle->targetGroundSpeed, 0.0f);
        speed[throttle] = car.forwardSpeed();
        spin[throttle] = car.vehicle->getWheel(1).angularVelocity;
    }
    // Being equal is not enough, as both cars could be rolling; the one with full throttle must
    // also stand nearly still.
    EXPECT_LT(std::fabs(speed[1]), 0.05f);
    EXPECT_NEAR(speed[1], speed[0], 1e-4f);
    EXPECT_NEAR(spin[1], spin[0], 1e-3f);
}
