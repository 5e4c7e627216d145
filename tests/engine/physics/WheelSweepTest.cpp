// The wheel sweep against the terrain casts only the triangles that can still decide the hit;
// its result must be exactly that of Bullet's cast over every triangle under the wheel, on flat
// ground (where neighbouring triangles tie) as on rough ground.
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2RaycastVehicle.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Samples per side, one more than the cells: 32 cells of 0.5 make a field 16 wide, with sample 16
// in the middle.
constexpr int Side = 33;
constexpr float Cell = 0.5f;
// Height of one stored step, so 1.0 is stored as 1000. The highest point of the ramp, 1.8, becomes
// 1800, far below the 16-bit limit.
constexpr float Unit = 0.001f;

// A generator with a fixed seed, so every run sees the same terrain and the same poses.
struct Random {
    uint32_t state = 12345u;
    float next(float low, float high)
    {
        // Unsigned overflow wraps, which the sequence relies on. The upper 24 bits are used
        // because a float holds them exactly, giving a fraction from 0 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

class WheelSweepTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Random random;
        heights.resize(static_cast<size_t>(Side) * Side);
        for (int z = 0; z < Side; ++z)
            for (int x = 0; x < Side; ++x) {
                // Flat on the left, a ramp in the middle, rough on the right.
                float h = 1.0f;
                if (x >= 11 && x < 22)
                    h += 0.08f * static_cast<float>(x - 11);
                else if (x >= 22)
                    h += random.next(0.0f, 0.3f);
                // Samples are stored row by row with x running fastest; the test below looks
                // heights up with the same formula.
                heights[static_cast<size_t>(x + z * Side)] = static_cast<uint16_t>(std::lround(h / Unit));
            }
        Bt2PhysicsContextManager::getInstance().createWorld(world, configuration);
        field = std::make_unique<Bt2HeightfieldTerrainShape>(Side, Side, heights.data(), Unit, 0.0f, 10.0f);
        field->setLocalScaling(btVector3(Cell, 1.0f, Cell));
        // Zero mass makes the body static. Only the ground is added to the world; the chassis
        // merely carries the pose.
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, field.get(), btVector3(0, 0, 0));
        world->addRigidBody(ground.get(), 0xff, 0xff);
        chassis = std::make_unique<btRigidBody>(100.0f, nullptr, &chassisShape, btVector3(1, 1, 1));
        vehicle = std::make_unique<Bt2RaycastVehicle>(chassis.get());
        Bt2RaycastVehicle::WheelInfo& w = vehicle->getWheel(vehicle->addWheel(chassis.get()));
        w.connectionPoint = btVector3(0.9f, -0.25f, 1.5f);
        w.forcePoint = w.connectionPoint;
        w.radius = 0.45f;
        w.halfWidth = 0.15f;
        // The suspension length runs from 0.35 - 0.25 = 0.1 to 0.35 + 0.1 = 0.45, so the sweep
        // covers 0.35.
        w.restLength = 0.35f;
        w.compressionTravel = 0.25f;
        w.extensionTravel = 0.1f;
        w.collisionMask = 0xff;
    }

    void TearDown() override
    {
        // The body is owned by the fixture, not by the world, so it is taken out before the world
        // goes.
        world->removeRigidBody(ground.get());
        Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
    }

    // Bullet's cast of the wheel's cylinder over the whole terrain, as the sweep sets it up.
    Bt2RaycastVehicle::VehicleConvexResultCallback stockCast(const Bt2RaycastVehicle::WheelInfo& w) const
    {
        const btTransform& transform = chassis->getWorldTransform();
        const btVector3 d = transform.getBasis() * w.suspensionDirection;
        const btVector3 a = transform.getBasis() * w.steeredAxle;
        const btVector3 c = transform * w.steeredConnectionPoint;
        const float sweepLength = w.compressionTravel + w.extensionTravel;
        // The sweep starts with the suspension fully compressed and ends with it fully extended.
        const btVector3 p0 = c + d * (w.restLength - w.compressionTravel) + a * w.axleOffset;
        const btVector3 p1 = p0 + d * sweepLength;
        const btVector3 side = d.cross(a);
        // The columns are the suspension direction, the axle and their cross product. The
        // cylinder's own axis is Y, so the axle has to be the second column.
        const btMatrix3x3 basis(d.x(), a.x(), side.x(), d.y(), a.y(), side.y(), d.z(), a.z(), side.z());
        btCylinderShape cast(btVector3(w.radius, w.halfWidth, w.radius));
        // The result is compared for exact equality, so the margin and the order of the arithmetic
        // here matter: a change that only affects rounding can fail the test.
        cast.setMargin(std::min(std::min(w.radius, w.halfWidth), 0.15f));
        Bt2RaycastVehicle::VehicleConvexResultCallback result(w.collisionMask, chassis.get(), d, a, p0, sweepLength);
        btCollisionWorld::objectQuerySingle(&cast, btTransform(basis, p0), btTransform(basis, p1), ground.get(),
                                            field.get(), ground->getWorldTransform(), result, 0.0f);
        return result;
    }

    // Members are destroyed in reverse order, so the vehicle goes before the chassis, each body
    // before its shape, and the field before the heights it was built from.
    std::vector<uint16_t> heights;
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    std::unique_ptr<Bt2HeightfieldTerrainShape> field;
    std::unique_ptr<btRigidBody> ground;
    btBoxShape chassisShape{btVector3(1.0f, 0.25f, 2.0f)};
    std::unique_ptr<btRigidBody> chassis;
    std::unique_ptr<Bt2RaycastVehicle> vehicle;
};

TEST_F(WheelSweepTest, TheTerrainSweepGivesBulletsHitOverEveryTriangleUnderTheWheel)
{
    // Separate from the generator in SetUp(), so changing the terrain does not shift the sequence
    // of poses.
    Random random;
    int hits = 0;
    int misses = 0;
    for (int i = 0; i < 1500; ++i) {
        // Grid-aligned poses put the wheel on shared edges, where triangles tie.
        const bool aligned = i % 3 == 0;
        const float x = aligned ? std::round(random.next(-7.0f, 7.0f)) * Cell : random.next(-7.0f, 7.0f);
        // The wheel is mounted 1.5 ahead of the chassis, so subtracting that puts its connection
        // point on a grid line in z.
        const float z = aligned ? std::round(random.next(-7.0f, 7.0f)) * Cell - 1.5f : random.next(-7.0f, 7.0f);
        const float tilt = aligned ? 0.0f : random.next(-0.3f, 0.3f);
        btQuaternion turn(btVector3(0, 1, 0), aligned ? 0.0f : random.next(-3.2f, 3.2f));
        turn *= btQuaternion(btVector3(1, 0, 1).normalized(), tilt);
        // Mostly within reach of the sweep: the wheel's start lies 0.8 above the ground at most.
        const int column = std::clamp(static_cast<int>(std::lround((x + 0.9f) / Cell)) + Side / 2, 0, Side - 1);
        // The clamp is needed at the far edge: z = 7 gives 17 + 16 = 33, one past the last row.
        // The turn is ignored, so the height found is only an estimate for turned poses.
        const int row = std::clamp(static_cast<int>(std::lround((z + 1.5f) / Cell)) + Side / 2, 0, Side - 1);
        const float below = static_cast<float>(heights[static_cast<size_t>(column + row * Side)]) * Unit;
        // On flat ground, with a level chassis and the suspension straight down, the wheel's
        // lowest point starts at the drawn value - 0.25 - 0.1 - 0.45 above the ground. A draw of
        // 0.75 starts in the ground, 1.0 hits after 0.2, and 1.25 misses because 0.45 exceeds the
        // sweep.
        chassis->setWorldTransform(btTransform(turn, btVector3(x, below + random.next(0.7f, 1.3f), z)));
        Bt2RaycastVehicle::WheelInfo& w = vehicle->getWheel(0);
        w.steeringAngle = aligned ? 0.0f : random.next(-0.6f, 0.6f);
        // Must follow the new angle and precede both casts, since stockCast() reads the steered
        // axle and connection point.
        vehicle->updateSteeredPose(0);

        // The same wheel serves all poses, so a miss after a hit also shows that the old contact
        // is cleared.
        vehicle->sweepWheel(world, 0);
        const Bt2RaycastVehicle::VehicleConvexResultCallback stock = stockCast(w);
        const float minLength = w.restLength - w.compressionTravel;
        // A start already touching the ground is the start test's, ahead of the cast.
        if (w.contactObject != nullptr && w.suspensionLength == minLength)
            continue;
        SCOPED_TRACE(i);
        if (stock.m_closestHitFraction < 1.0f) {
            ++hits;
            ASSERT_EQ(w.contactObject, ground.get());
            const float length = minLength + (w.compressionTravel + w.extensionTravel) * stock.m_closestHitFraction;
            // The length is linear in the hit fraction: 0.5 gives 0.1 + 0.35 * 0.5 = 0.275.
            EXPECT_EQ(w.suspensionLength, std::min(std::max(length, minLength), w.restLength + w.extensionTravel));
            EXPECT_EQ(w.contactNormal, stock.hitNormal);
            // Tied triangles can give the same length and normal, so the shape part is compared as
            // well.
            EXPECT_EQ(w.contactShapePart, stock.hitShapePart);
        } else {
            ++misses;
            EXPECT_EQ(w.contactObject, nullptr);
        }
    }
    // Poses that start in contact are skipped, so these lower bounds make sure that both branches
    // were really exercised.
    EXPECT_GT(hits, 600);
    EXPECT_GT(misses, 200);
}
} // namespace
