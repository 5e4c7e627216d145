/*
 * Checks how contacts between a wheel and a convex body are filtered, added and dispatched, with
 * the wheel as either body of the pair. The filtering tests skip collision detection: hand-made
 * points go into a manifold, the wheel's result class runs over it, and the surviving points are
 * compared with expected friction, motion and directions. The later tests go through a real world,
 * first asking its configuration which algorithm a pair of shapes gets, then running that
 * algorithm against a wall and comparing it with Bullet's own contact query. Whatever is taken
 * from the dispatcher is given back before the world is destroyed.
 */
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2WheelConvexCollisionAlgorithm.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Result = Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult;
constexpr float Threshold = 0.1f;

// The wheel's basis: X the suspension direction (down), Y the axle (+X of the world).
btTransform wheelPose(const btVector3& origin = btVector3(0, 0, 0))
{
    // The arguments are rows, so the axes are read down the columns: local X is (0, -1, 0), local
    // Y is (1, 0, 0) and local Z stays (0, 0, 1).
    return btTransform(btMatrix3x3(0, 1, 0, -1, 0, 0, 0, 0, 1), origin);
}

// A wheel and a box with their collision objects, set so that the suspension is 0.1 short of full
// compression (0.3 against a minimum of 0.2). The objects keep plain pointers to the shapes beside
// them, so a pair must stay in place and outlive every wrapper and manifold built on it.
struct WheelPair
{
    WheelPair()
    {
        wheel.contactThreshold = Threshold;
        wheel.contactFriction = 0.25f;
        wheel.minSuspensionLength = 0.2f;
        wheel.currentSuspensionLength = 0.3f;
        wheel.setMargin(0.1f);
        // These are the half extents without the margin. With the 0.1 margin the wheel has radius
        // 0.3 and half width 0.15, the size of the stock cylinder in the side wall test.
        wheel.setImplicitShapeDimensions(btVector3(0.2f, 0.05f, 0.2f));
        wheelObject.setCollisionShape(&wheel);
        wheelObject.setWorldTransform(wheelPose());
        otherObject.setCollisionShape(&box);
    }
    Bt2WheelShape wheel;
    btBoxShape box{btVector3(0.5f, 1, 1)};
    btCollisionObject wheelObject;
    btCollisionObject otherObject;
};

// A contact described independently of body order; filter() turns it into the A and B form that
// Bullet stores.
struct Point
{
    btVector3 onOther;
    btVector3 normalTowardsWheel;
};

// One filter run over points put into a manifold of the given body order.
std::vector<btManifoldPoint> filter(WheelPair& pair, const std::vector<Point>& points, bool wheelFirst,
                                    float initialMotion = 0.0f)
{
    // The wrappers and both results are built in wheel, other order on every run. Only the
    // manifold and its points change with wheelFirst, so the filter can learn the order from
    // nowhere else.
    btCollisionObjectWrapper wheelWrap(nullptr, &pair.wheel, &pair.wheelObject, pair.wheelObject.getWorldTransform(),
                                       -1, -1);
    btCollisionObjectWrapper otherWrap(nullptr, &pair.box, &pair.otherObject, pair.otherObject.getWorldTransform(),
                                       -1, -1);
    btPersistentManifold manifold(wheelFirst ? &pair.wheelObject : &pair.otherObject,
                                  wheelFirst ? &pair.otherObject : &pair.wheelObject, 0, 2 * Threshold, Threshold);
    for (const Point& p : points) {
        // Bullet's normal points from body B towards body A, so it has to be flipped when the
        // wheel is B.
        const btVector3 normalOnB = wheelFirst ? p.normalTowardsWheel : -p.normalTowardsWheel;
        btManifoldPoint point(btVector3(0, 0, 0), btVector3(0, 0, 0), normalOnB, -0.01f);
        // Bullet expects A = B + normal * distance. At distance -0.01 the wheel's point lies 0.01
        // behind the other surface, against the normal, in both orders; only the slot it is stored
        // in changes.
        point.m_positionWorldOnA = wheelFirst ? p.onOther - p.normalTowardsWheel * 0.01f : p.onOther;
        point.m_positionWorldOnB = wheelFirst ? p.onOther : p.onOther - p.normalTowardsWheel * 0.01f;
        // A nonzero motion, with its flag, imitates a point left over from an earlier step, giving
        // the filter something to clear.
        point.m_contactMotion1 = initialMotion;
        if (initialMotion != 0.0f)
            point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        manifold.addManifoldPoint(point);
    }
    btManifoldResult outer(&wheelWrap, &otherWrap);
    Result result(&wheelWrap, &otherWrap, &outer);
    result.setPersistentManifold(&manifold);
    result.filterContacts();
    std::vector<btManifoldPoint> kept;
    for (int i = 0; i < manifold.getNumContacts(); ++i)
        kept.push_back(manifold.getContactPoint(i));
    // Points are returned by value because the manifold they came from ends with this call.
    return kept;
}

const btVector3 Up(0, 1, 0);
// Straight below the wheel's centre, which wheelPose() leaves at the origin, so its direction from
// there is exactly the suspension's.
const btVector3 Bottom(0, -0.4f, 0);
} // namespace

TEST(WheelConvexCollision, BottomContactsAreLeftToTheSuspensionUntilItIsFullyCompressed)
{
    const float c70 = std::cos(70.0f * SIMD_RADS_PER_DEG);
    const float s70 = std::sin(70.0f * SIMD_RADS_PER_DEG);
    // A contact is dropped only when it lies near the bottom, its normal does not run along the
    // axle and the suspension still has travel left. The 70 degree point is at about (0, -0.137,
    // 0.376). The last case is about 14 degrees off the bottom with a normal leaning about 27
    // degrees, and is still dropped.
    const struct
    {
        Point point;
        float suspensionLength;
        bool kept;
    } cases[] = {
        {{Bottom, Up}, 0.3f, false},
        {{Bottom, Up}, 0.2f, true},                                            // at the compression limit
        {{btVector3(0.1f, -0.39f, 0), btVector3(-1, 0, 0)}, 0.3f, true},       // a side face
        {{btVector3(0, -0.4f * c70, 0.4f * s70), Up}, 0.3f, true},             // beyond 60 degrees off the bottom
        {{btVector3(0, -0.4f, 0.1f), btVector3(0, 1, 0.5f).normalized()}, 0.3f, false},
    };
    for (bool wheelFirst : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << wheelFirst << " " << c.point.onOther.y() << " " << c.suspensionLength);
            WheelPair pair;
            pair.wheel.currentSuspensionLength = c.suspensionLength;
            const std::vector<btManifoldPoint> kept = filter(pair, {c.point}, wheelFirst);
            ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
            if (c.kept) {
                // Points made by filter() carry no friction of their own, so 0.25 can only come
                // from the wheel's contactFriction.
                EXPECT_FLOAT_EQ(kept[0].m_combinedFriction, 0.25f);
            }
        }
    // A removed point's place goes to the last one, which is looked at too.
    WheelPair pair;
    const std::vector<btManifoldPoint> kept =
        filter(pair, {{Bottom, Up}, {btVector3(0.1f, 0, 0), btVector3(-1, 0, 0)}, {Bottom + btVector3(0, 0, 0.05f), Up}},
               true);
    // Removing the first point moves the third into its slot. A loop that stepped on after the
    // removal would skip it and leave two points; here only the side contact at x = 0.1 remains.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FLOAT_EQ(kept[0].m_positionWorldOnB.x(), 0.1f);
}

TEST(WheelConvexCollision, KeptContactsMoveWithTheTreadAndLoseTheMotionAtRest)
{
    // The normal runs along the axle, so this is a side contact and is kept although the
    // suspension is not fully compressed.
    const Point side{btVector3(0.15f, -0.2f, 0.1f), btVector3(-1, 0, 0)};
    for (bool wheelFirst : {true, false}) {
        WheelPair pair;
        pair.wheel.axleSpeed = 5.0f;
        std::vector<btManifoldPoint> kept = filter(pair, {side}, wheelFirst);
        ASSERT_EQ(kept.size(), 1u);
        // Tread speed 5 x (d x axle) with d = (0, -0.2, 0.1): (0, 0.5, 1), already along the wall.
        const btVector3 motion(0, 0.5f, 1.0f);
        EXPECT_NEAR(kept[0].m_contactMotion1, motion.length(), 1e-5f);
        EXPECT_NE(kept[0].m_contactPointFlags & BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED, 0);
        EXPECT_NEAR((kept[0].m_lateralFrictionDir1 - motion.normalized()).length(), 0.0f, 1e-5f);
        // The second direction is perpendicular to the first and also lies in the wall: about (0,
        // -0.894, 0.447). It is built from the normal towards the wheel, so the same sign is
        // expected in both body orders.
        const btVector3 dir2 = motion.normalized().cross(side.normalTowardsWheel);
        EXPECT_NEAR((kept[0].m_lateralFrictionDir2 - dir2).length(), 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(kept[0].m_combinedFriction, 0.25f);

        pair.wheel.axleSpeed = 0.0f;
        // The point starts with motion 3 and the flag set. A fresh point would have neither, and
        // the two checks below would pass even if the filter cleared nothing.
        kept = filter(pair, {side}, wheelFirst, 3.0f);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].m_contactMotion1, 0.0f);
        EXPECT_EQ(kept[0].m_contactPointFlags & BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED, 0);
    }
}

TEST(WheelConvexCollision, PointsBeyondTheThresholdAreDroppedAndOnesAtItAdded)
{
    for (const auto& [depth, added] : {std::pair{Threshold, true}, std::pair{Threshold + 1e-4f, false},
                                       std::pair{-0.05f, true}}) {
        WheelPair pair;
        btCollisionObjectWrapper wheelWrap(nullptr, &pair.wheel, &pair.wheelObject,
                                           pair.wheelObject.getWorldTransform(), -1, -1);
        btCollisionObjectWrapper otherWrap(nullptr, &pair.box, &pair.otherObject,
                                           pair.otherObject.getWorldTransform(), -1, -1);
        // The manifold starts with a breaking threshold of 0.02, and Bullet discards points
        // farther away than that. The point at 0.1 can be added only if the threshold has first
        // been raised to the wheel's 0.1, which the last check confirms.
        btPersistentManifold manifold(&pair.wheelObject, &pair.otherObject, 0, 0.02f, 0.02f);
        btManifoldResult outer(&wheelWrap, &otherWrap);
        Result result(&wheelWrap, &otherWrap, &outer);
        result.setPersistentManifold(&manifold);
        // The normal points from the box, body B, to the wheel. A positive depth is a gap and a
        // negative one an overlap, so -0.05 must be added as well.
        result.addContactPoint(btVector3(-1, 0, 0), btVector3(0.15f, 0, 0), depth);
        EXPECT_EQ(manifold.getNumContacts(), added ? 1 : 0) << depth;
        EXPECT_FLOAT_EQ(manifold.getContactBreakingThreshold(), Threshold);
    }
}

TEST(WheelConvexCollision, TheConfigurationPicksTheWheelAlgorithmAndTheLibrarysForTwoWheels)
{
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    Bt2PhysicsContextManager::getInstance().createWorld(world, configuration);
    constexpr int Wheel = Bt2WheelShape::ShapeType;
    EXPECT_NE(dynamic_cast<Bt2WheelConvexCollisionAlgorithm::SwappedCreateFunc*>(
                  configuration->getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, Wheel)),
              nullptr);
    auto* direct = configuration->getCollisionAlgorithmCreateFunc(Wheel, BOX_SHAPE_PROXYTYPE);
    EXPECT_NE(dynamic_cast<Bt2WheelConvexCollisionAlgorithm::CreateFunc*>(direct), nullptr);
    // A dynamic_cast also succeeds for derived types, so the check above alone would not rule out
    // the swapped function.
    EXPECT_EQ(dynamic_cast<Bt2WheelConvexCollisionAlgorithm::SwappedCreateFunc*>(direct), nullptr);
    EXPECT_EQ(dynamic_cast<Bt2WheelConvexCollisionAlgorithm::CreateFunc*>(
                  configuration->getCollisionAlgorithmCreateFunc(Wheel, Wheel)),
              nullptr);
    Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
}

// The wheel's contact against a wall beside it, against the library's own contact test of
// the same cylinder.
TEST(WheelConvexCollision, ASideWallContactMatchesAStockContactTest)
{
    Bt2World* world = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* configuration = nullptr;
    Bt2PhysicsContextManager::getInstance().createWorld(world, configuration);
    for (bool wheelFirst : {true, false}) {
        SCOPED_TRACE(wheelFirst);
        WheelPair pair;
        // The box reaches 0.5 to each side of x = 0.63, so its near face is at 0.13. The wheel's
        // side is at 0.15, which makes an overlap of 0.02.
        pair.otherObject.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0.15f + 0.5f - 0.02f, 0.1f, 0)));
        btCollisionObjectWrapper wheelWrap(nullptr, &pair.wheel, &pair.wheelObject,
                                           pair.wheelObject.getWorldTransform(), -1, -1);
        btCollisionObjectWrapper otherWrap(nullptr, &pair.box, &pair.otherObject,
                                           pair.otherObject.getWorldTransform(), -1, -1);
        const btCollisionObjectWrapper* a = wheelFirst ? &wheelWrap : &otherWrap;
        const btCollisionObjectWrapper* b = wheelFirst ? &otherWrap : &wheelWrap;
        btDispatcher* dispatcher = world->getDispatcher();
        // The dispatcher chooses by the shape types in the order given, so swapping a and b
        // exercises both create functions.
        btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(a, b, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        ASSERT_NE(dynamic_cast<Bt2WheelConvexCollisionAlgorithm*>(algorithm), nullptr);
        btManifoldResult result(a, b);
        algorithm->processCollision(a, b, world->getDispatchInfo(), &result);
        btManifoldArray manifolds;
        algorithm->getAllContactManifolds(manifolds);
        ASSERT_EQ(manifolds.size(), 1);
        const btPersistentManifold* manifold = manifolds[0];
        ASSERT_GT(manifold->getNumContacts(), 0);
        // Starts above any distance the 0.1 threshold lets through, so the first contact replaces
        // it.
        float deepest = 1.0f;
        btVector3 normal(0, 0, 0);
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& p = manifold->getContactPoint(i);
            EXPECT_FLOAT_EQ(p.m_combinedFriction, 0.25f);
            if (p.getDistance() < deepest) {
                deepest = p.getDistance();
                // The manifold is asked for its own body order instead of relying on wheelFirst,
                // and the normal is turned to point towards the wheel.
                normal = manifold->getBody0() == &pair.wheelObject ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
            }
        }

        btCylinderShape stock(btVector3(0.3f, 0.15f, 0.3f));
        // btCylinderShape keeps its outer size when the margin changes, so the cylinder still
        // measures 0.3 by 0.15.
        stock.setMargin(0.1f);
        btCollisionObject stockObject;
        stockObject.setCollisionShape(&stock);
        stockObject.setWorldTransform(pair.wheelObject.getWorldTransform());
        struct Deepest : btCollisionWorld::ContactResultCallback {
            btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* w0, int, int,
                                     const btCollisionObjectWrapper*, int, int) override
            {
                if (p.getDistance() < distance) {
                    distance = p.getDistance();
                    // The callback may receive the two objects in either order, so the normal is
                    // turned towards the cylinder here too, or the comparison below could fail on
                    // sign alone.
                    normal = w0->getCollisionObject() == wheel ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
                }
                return 0;
            }
            const btCollisionObject* wheel = nullptr;
            float distance = 1.0f;
            btVector3 normal{0, 0, 0};
        } judge;
        judge.wheel = &stockObject;
        // Neither object was added to the world; contactPairTest takes the two directly.
        world->contactPairTest(&stockObject, &pair.otherObject, judge);
        EXPECT_NEAR(deepest, judge.distance, 1e-3f);
        EXPECT_NEAR(deepest, -0.02f, 1e-3f);
        EXPECT_NEAR((normal - judge.normal).length(), 0.0f, 1e-3f);
        // freeCollisionAlgorithm only returns the memory, so the destructor has to be called
        // first. Both come before the pair goes out of scope and before the world is destroyed.
        algorithm->~btCollisionAlgorithm();
        dispatcher->freeCollisionAlgorithm(algorithm);
    }
    Bt2PhysicsContextManager::getInstance().destroyWorld(world, configuration);
}
