// One world step of a four-wheel car with one differential standing on a heightfield: the
// engine's vehicle (wheel sweeps, suspension, tyre and drivetrain rows in the island solve)
// against Bullet's own btRaycastVehicle with the same four wheels on Bullet's heightfield of
// the same samples in a stock world. Both cars must settle at the same height, which is
// checked.
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2RaycastVehicle.h"

#include "BenchCheck.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds the same four-wheel car twice, once in the engine's world and once in a stock Bullet
// world, and times one step of each. The constants and the helpers for ground, wheel positions and
// chassis feed both cars, so changing one of them changes both sides. A static pair is built on
// first use, steps until it settles and records whether the two chassis agree; the engine's
// benchmark looks at that record before its timed loop. Both benchmarks go on stepping the same
// settled cars.
constexpr int GridSide = 65;
constexpr float CellSize = 0.5f;
constexpr float HeightUnit = 0.001f;
constexpr float FieldMaxHeight = 10.0f;
constexpr float Mass = 1200.0f;
constexpr float Spring = 30000.0f;
constexpr float Damping = 4000.0f;
constexpr float Radius = 0.45f;
constexpr float RestLength = 0.35f;
constexpr float Travel = 0.25f;
constexpr float ChassisHeight = 2.0f;
constexpr float Step = 1.0f / 60.0f;
constexpr int SettleSteps = 240;

// Stays between 0.99 and 1.01, so the ground is nearly flat. In units of HeightUnit that is 990 to
// 1010, which reads the same as a signed or an unsigned 16-bit value.
float groundHeight(int x, int z)
{
    return 1.0f + 0.01f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(z));
}

std::vector<uint16_t> samples()
{
    // Rows run along x: the sample at x = 3, z = 2 sits at 3 + 2 * 65 = 133.
    std::vector<uint16_t> out(static_cast<size_t>(GridSide) * GridSide);
    for (int z = 0; z < GridSide; ++z)
        for (int x = 0; x < GridSide; ++x)
            out[static_cast<size_t>(x + z * GridSide)] = static_cast<uint16_t>(std::lround(groundHeight(x, z) / HeightUnit));
    return out;
}

// Bit 0 of i picks the side in x and bit 1 the end in z, so 0 gives (-0.9, -0.25, -1.5) and 3
// gives (0.9, -0.25, 1.5).
btVector3 wheelPoint(int i)
{
    return btVector3((i & 1) != 0 ? 0.9f : -0.9f, -0.25f, (i & 2) != 0 ? 1.5f : -1.5f);
}

// The caller takes ownership of the body. The shape is kept by pointer and must outlive it.
btRigidBody* makeChassis(btCollisionShape& shape)
{
    btVector3 inertia;
    shape.calculateLocalInertia(Mass, inertia);
    auto* body = new btRigidBody(Mass, nullptr, &shape, inertia);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, ChassisHeight, 0)));
    // A car at rest would otherwise fall asleep, and the timed steps would skip its work.
    body->setActivationState(DISABLE_DEACTIVATION);
    return body;
}

struct EngineCar {
    EngineCar() : heights(samples())
    {
        Bt2PhysicsContextManager::getInstance().createWorld(world, configuration);
        world->getSolverInfo().m_numIterations = 20;
        field = std::make_unique<Bt2HeightfieldTerrainShape>(GridSide, GridSide, heights.data(), HeightUnit, 0.0f,
                                                             FieldMaxHeight);
        field->setLocalScaling(btVector3(CellSize, 1.0f, CellSize));
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, field.get(), btVector3(0, 0, 0));
        world->addRigidBody(ground.get(), 0xff, 0xff);
        chassis.reset(makeChassis(chassisShape));
        world->addRigidBody(chassis.get(), 0xff, 0xff);
        vehicle = std::make_unique<Bt2RaycastVehicle>(chassis.get());
        for (int i = 0; i < 4; ++i) {
            const int index = vehicle->addWheel(chassis.get());
            Bt2RaycastVehicle::WheelInfo& w = vehicle->getWheel(index);
            w.connectionPoint = wheelPoint(i);
            w.forcePoint = w.connectionPoint;
            w.radius = Radius;
            w.halfWidth = 0.15f;
            w.restLength = RestLength;
            w.compressionTravel = Travel;
            w.extensionTravel = 0.1f;
            w.springStiffness = Spring;
            w.compressionDampingLow = w.compressionDampingHigh = Damping;
            w.reboundDampingLow = w.reboundDampingHigh = Damping;
            w.compressionKneeVelocity = 1.0f;
            w.reboundKneeVelocity = -1.0f;
            w.mass = 20.0f;
            // Inverse inertia of a solid cylinder about its axle, 2 / (m * r * r): mass 20 and
            // radius 0.45 give an inertia of 2.025, so about 0.494 here.
            w.invInertia = 2.0f / (20.0f * Radius * Radius);
            w.brakeTorque = 10.0f;
            w.collisionMask = 0xff;
            w.tireLateralStiffness = 353160.0f;
            w.tireReferenceLoad = 39240.0f;
            w.tireLongitudinalStiffness = 9810.0f;
            w.suspensionLength = RestLength;
            vehicle->updateSteeredPose(index);
        }
        // Wheels 0 and 1 share z = -1.5 and sit on opposite sides in x, so the differential joins
        // the two ends of one axle.
        vehicle->addDifferential(0, true, 1, true, 0.5f, 1.2f);
        vehicle->addToWorld(world);
    }
    ~EngineCar()
    {
        // The vehicle and the bodies leave the world while it still exists; the members are freed
        // only after this destructor's body has run.
        vehicle->removeFromWorld(world);
        world->removeRigidBody(chassis.get());
        world->removeRigidBody(ground.get());
        Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
    }
    void step() { world->stepSimulation(Step, 1, Step); }

    // Members are destroyed in reverse order, so the order here matters: the vehicle goes before
    // the chassis, each body before its shape, and the field before these samples.
    std::vector<uint16_t> heights;
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    std::unique_ptr<Bt2HeightfieldTerrainShape> field;
    std::unique_ptr<btRigidBody> ground;
    btBoxShape chassisShape{btVector3(1.0f, 0.25f, 2.0f)};
    std::unique_ptr<btRigidBody> chassis;
    std::unique_ptr<Bt2RaycastVehicle> vehicle;
};

struct StockCar {
    StockCar()
        : heights(samples()), dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = 20;
        // Bullet reads the samples through this pointer without copying them, as signed shorts, so
        // heights has to live as long as the shape.
        field = std::make_unique<btHeightfieldTerrainShape>(GridSide, GridSide, heights.data(), HeightUnit, 0.0f,
                                                            FieldMaxHeight, 1, PHY_SHORT, false);
        field->setLocalScaling(btVector3(CellSize, 1.0f, CellSize));
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, field.get(), btVector3(0, 0, 0));
        // Bullet centres its field vertically.
        ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, FieldMaxHeight * 0.5f, 0)));
        world.addRigidBody(ground.get());
        chassis.reset(makeChassis(chassisShape));
        world.addRigidBody(chassis.get());
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
        // 30000 / 1200 gives a stiffness of 25, which Bullet multiplies by the chassis mass again.
        // The weight of 1200 * 9.81 = 11772 on four springs of 30000 then compresses each by about
        // 0.098, well within Travel.
        btRaycastVehicle::btVehicleTuning tuning;
        // Bullet's suspension values are per unit of chassis mass.
        tuning.m_suspensionStiffness = Spring / Mass;
        tuning.m_suspensionCompression = Damping / Mass;
        tuning.m_suspensionDamping = Damping / Mass;
        tuning.m_maxSuspensionTravelCm = Travel * 100.0f;
        // Far above the resting load of about 2943 per wheel, so the cap plays no part in the
        // settled height.
        tuning.m_maxSuspensionForce = 1e6f;
        vehicle = std::make_unique<btRaycastVehicle>(tuning, chassis.get(), raycaster.get());
        vehicle->setCoordinateSystem(0, 1, 2);
        for (int i = 0; i < 4; ++i)
            vehicle->addWheel(wheelPoint(i), btVector3(0, -1, 0), btVector3(-1, 0, 0), RestLength, Radius, tuning,
                              (i & 2) != 0);
        // From here on the world updates the vehicle within its own step, so step() needs no
        // separate call for it.
        world.addVehicle(vehicle.get());
    }
    ~StockCar()
    {
        world.removeVehicle(vehicle.get());
        world.removeRigidBody(chassis.get());
        world.removeRigidBody(ground.get());
    }
    // The time passed in equals the fixed step, so each call runs one substep and leaves no
    // remainder.
    void step() { world.stepSimulation(Step, 1, Step); }

    std::vector<uint16_t> heights;
    // The world keeps pointers to the configuration, dispatcher, broadphase and solver, so they
    // are declared before it and destroyed after it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::unique_ptr<btHeightfieldTerrainShape> field;
    std::unique_ptr<btRigidBody> ground;
    btBoxShape chassisShape{btVector3(1.0f, 0.25f, 2.0f)};
    std::unique_ptr<btRigidBody> chassis;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
};

// Both cars settled once; the heights of their chassis must agree.
struct Cars {
    Cars()
    {
        // 240 steps of 1/60 make 4 simulated seconds.
        for (int i = 0; i < SettleSteps; ++i) {
            engine.step();
            stock.step();
        }
        const float ours = engine.chassis->getWorldTransform().getOrigin().y();
        const float theirs = stock.chassis->getWorldTransform().getOrigin().y();
        // The heights may differ by less than 0.01, and the engine's chassis must also have nearly
        // stopped. A NaN fails these comparisons and leaves the result false.
        same = std::fabs(ours - theirs) < 0.01f && engine.chassis->getLinearVelocity().length() < 0.01f;
        what = "chassis at " + std::to_string(ours) + " against " + std::to_string(theirs);
    }
    EngineCar engine;
    StockCar stock;
    bool same = false;
    std::string what;
};

// The library may call a benchmark function several times to find its iteration count; the static
// instance means that settling is paid for once, outside the timed loops.
Cars& cars()
{
    static Cars instance;
    return instance;
}

void BM_VehicleStepHeightfield(benchmark::State& state)
{
    Cars& c = cars();
    if (!benchCheck(state, c.same, c.what))
        return;
    for (auto _ : state) {
        c.engine.step();
        benchmark::DoNotOptimize(c.engine.vehicle->getWheel(0).suspensionLength);
    }
}
BENCHMARK(BM_VehicleStepHeightfield);

void BM_StockRaycastVehicleStepHeightfield(benchmark::State& state)
{
    // Even when this benchmark runs alone, the call builds and settles both cars.
    Cars& c = cars();
    for (auto _ : state) {
        c.stock.step();
        benchmark::DoNotOptimize(c.stock.vehicle->getWheelInfo(0).m_raycastInfo.m_suspensionLength);
    }
}
BENCHMARK(BM_StockRaycastVehicleStepHeightfield);
} // namespace
