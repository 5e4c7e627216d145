/*
 * Exercises wheeled vehicles built on Bullet through the physics context that owns them, mostly by
 * building small scenes from fake nodes and comparing wheel and vehicle state with worked values.
 * While no step is running a command acts at once; once update() has started a step, commands wait
 * in a queue until fetchResults() and processCommands() have run. Many tests skip stepping and
 * call the wheel sweep directly, so that one result can be checked without a solver moving the
 * bodies. The fixture owns the nodes and the context that all its helpers share, and after each of
 * its tests it checks that the world has been emptied again.
 */
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Vehicle = Bt2RaycastVehicle;
using UserData = Context::TransformUserData;
using physicstest::FakeNode;
using RB = Bt2PhysicsRBObject;

// The fixture's node() puts these bits into classMask: the transform bit goes on every node it
// makes, the shape bit just on nodes that carry a geometry.
constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
constexpr float FrameMs = 16.67f;
constexpr float WheelRadius = 0.4f;
// These lengths fix the heights used below. The wheel hangs from 0.5 under the box centre, then
// 0.3 of suspension, then 0.4 of radius, so the tyre's bottom is 1.2 below the box centre at rest
// length. Over ground whose top is at 0.5, a car at height 1.7 just touches, a lower one
// compresses the suspension and a much higher one hangs free.
constexpr float SuspensionLength = 0.3f;

// The twelve triangles of a box of half size h about the origin.
std::vector<btVector3> boxTriangles(float hx, float hy, float hz)
{
    const float h[3] = {hx, hy, hz};
    std::vector<btVector3> out;
    // Six faces, one per axis and side, with two triangles each, give 36 points. Corners are
    // repeated rather than shared, so three consecutive points always form one triangle, which the
    // callers rely on.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            btVector3 corner[4];
            for (int k = 0; k < 4; ++k) {
                // Left uninitialised because the three writes below cover it for each axis: with
                // axis 2 they fill elements 2, 0 and 1.
                float p[3];
                p[axis] = static_cast<float>(side) * h[axis];
                // Bit 0 of k picks the sign along the next axis and bit 1 the sign along the one
                // after. Corner 1 is therefore (+, -), corner 2 is (-, +) and corner 3 is (+, +).
                p[(axis + 1) % 3] = (k & 1) != 0 ? h[(axis + 1) % 3] : -h[(axis + 1) % 3];
                p[(axis + 2) % 3] = (k & 2) != 0 ? h[(axis + 2) % 3] : -h[(axis + 2) % 3];
                corner[k] = btVector3(p[0], p[1], p[2]);
            }
            // Corners 0 and 3 lie diagonally opposite, so splitting the face along them gives the
            // triangles 0-1-3 and 0-3-2.
            for (int k : {0, 1, 3, 0, 3, 2})
                out.push_back(corner[k]);
        }
    return out;
}

// A box that exists purely as triangles in memory and offers no cooked collision data. The
// geometry owns the triangle set, so it has to outlive whatever still reads the pointer it hands
// out.
class BoxGeometry : public IPhysicsGeometry
{
public:
    BoxGeometry(uint32_t geometryId, float hx, float hy, float hz) : id(geometryId)
    {
        const std::vector<btVector3> triangles = boxTriangles(hx, hy, hz);
        set.allocateVertices(static_cast<uint32_t>(triangles.size()), 0);
        set.allocateIndices(static_cast<uint32_t>(triangles.size()));
        // The index list is the identity, since the points arrive already expanded to three per
        // triangle.
        for (uint32_t i = 0; i < triangles.size(); ++i) {
            set.setPosition(Vector3(triangles[i].x(), triangles[i].y(), triangles[i].z()), i);
            set.setIndex(i, i);
        }
    }
    uint32_t getCollisionId() const override { return id; }
    const char* getCollisionName() const override { return "box"; }
    // The interface asks for a mutable pointer from a const method, hence the cast. The set itself
    // is a non-const member, and the pointer stays owned by this object.
    TriangleSet* getTriangleSet() const override { return const_cast<IndexedTriangleSet*>(&set); }
    bool hasCookedAttachments() const override { return false; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
    {
        // The size is cleared along with the null result, so that a caller reading the size alone
        // also sees an empty attachment.
        size = 0;
        return nullptr;
    }
    uint32_t id;
    IndexedTriangleSet set;
};

// Adds a settable entity id, which is the value the contact queries report for the object a wheel
// stands on.
class EntityNode : public FakeNode
{
public:
    using FakeNode::FakeNode;
    uint32_t getNodeEntityId() const override { return entityId; }
    uint32_t entityId = 0;
};

Matrix44 translation(float x, float y = 0.0f, float z = 0.0f)
{
    // Elements 12 to 14 hold the translation, and the other elements stay as the default
    // constructor leaves them.
    Matrix44 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

Context::WheelShapeSettings wheelSettings(float radius = WheelRadius, float mass = 20.0f)
{
    Context::WheelShapeSettings settings;
    settings.radius = radius;
    settings.suspensionLength = SuspensionLength;
    settings.springStiffness = 40000.0f;
    // Given as a positive speed here, while the wheel stores it with the opposite sign: 0.5
    // becomes -0.5, as the test of the defaults checks.
    settings.reboundKneeVelocity = 0.5f;
    settings.mass = mass;
    return settings;
}

// Tests reach a vehicle through the body of one of its nodes, since the context creates and
// destroys vehicles itself. No vehicle exists for a body until a wheel or a link has been added to
// it.
class RaycastVehicleTest : public testing::Test
{
protected:
    EntityNode* node(FakeNode* parent, uint32_t flags, IPhysicsGeometry* geometry, float x, float y, const char* name,
                     uint32_t entityId = 0)
    {
        // The vector owns the nodes through unique_ptr, so the raw pointers handed to the tests
        // stay valid when it grows. Children are created after their parent and so stand later in
        // the vector, which the teardown order depends on.
        nodes.push_back(std::make_unique<EntityNode>(parent));
        EntityNode* n = nodes.back().get();
        n->classMask = TransformClass | (geometry != nullptr ? ShapeClass : 0);
        n->name = name;
        n->entityId = entityId;
        n->local = translation(x, y);
        n->geometry = geometry;
        // With flags of 0 the node gets no physics object at all. In either case the node is not
        // in the world yet: the caller still has to pass it to addToPhysics(), and for a compound
        // does so once, with the root, after the children exist.
        if (flags != 0) {
            auto object = std::make_unique<RB>(n);
            // The new flags are added to those the object was constructed with, instead of
            // replacing them.
            object->setFlags(object->getFlags() | flags);
            n->object = std::move(object);
        }
        return n;
    }
    // A unit box that moves, with its centre at height y.
    EntityNode* chassis(float x, float y, const char* name = "chassis")
    {
        EntityNode* n = node(nullptr, RB::DYNAMIC, &unitBox, x, y, name, 10);
        context.addToPhysics(n);
        return n;
    }
    // A static slab whose top is at height 0.5.
    EntityNode* ground(float x = 0.0f, uint32_t entityId = 77)
    {
        // The slab is 10 by 10 across, so a car between x = -5 and 5 stands over it. Its entity id
        // of 77 differs from the 10 given to the chassis boxes, which lets a contact query show
        // which object the wheel found.
        EntityNode* n = node(nullptr, RB::STATIC, &slab, x, 0.0f, "ground", entityId);
        context.addToPhysics(n);
        return n;
    }
    // Gives null when the node has no physics object or one of another type, and body() passes
    // that null on.
    static RB* rb(FakeNode* n) { return dynamic_cast<RB*>(n->object.get()); }
    static btRigidBody* body(FakeNode* n) { return rb(n) != nullptr ? rb(n)->getBody() : nullptr; }
    // Looked up afresh on each call, because the vehicle is destroyed when one of its bodies
    // leaves the world and a pointer kept across that would dangle.
    Vehicle* vehicleOf(FakeNode* n) const { return context.getVehicle(body(n)); }
    // One wheel below the box's bottom face, hanging down along the node's -Y.
    uint32_t addWheel(FakeNode* n, uint32_t id = 0, float radius = WheelRadius, float mass = 20.0f)
    {
        // An id of 0 asks the context to hand one out, while another value is used as it is. The
        // 255 is the wheel's collision mask. The returned id is 0 when the wheel is refused.
        return context.enqueueCreateWheelShape(n, Vector3(0.0f, -0.5f, 0.0f), 255, id, wheelSettings(radius, mass));
    }
    // Needs an existing vehicle, since the lookup is not checked for null here. The argument is an
    // index within the vehicle, not the wheel id that the context's methods take.
    Vehicle::WheelInfo& wheel(FakeNode* n, int index = 0) { return vehicleOf(n)->getWheel(index); }
    // Runs one wheel's sweep directly on the world without a step, so the body stays exactly where
    // the test put it.
    void sweep(FakeNode* n, int index = 0) { vehicleOf(n)->sweepWheel(context.getWorld(), index); }

    void TearDown() override
    {
        // A step may still be running, and removals made during one are postponed. Ending it first
        // lets the removals below take effect before the counts are read.
        context.fetchResults();
        // Backwards, so that children leave before the parent they were created under.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
        context.processCommands();
        // These three counts make each test of the fixture a check for leftovers as well: a body,
        // vehicle or solver entry that survives the removal of all nodes fails the test that
        // produced it.
        EXPECT_EQ(context.getWorld()->getNumCollisionObjects(), 0);
        EXPECT_EQ(context.getNumVehicles(), 0u);
        EXPECT_EQ(context.getWorld()->getVehicleSolvers().size(), 0);
    }

    // Declared first and therefore destroyed last: the nodes go before the geometries, and both go
    // before the context.
    Context context;
    BoxGeometry unitBox{1, 0.5f, 0.5f, 0.5f};
    BoxGeometry slab{2, 5.0f, 0.5f, 5.0f};
    std::vector<std::unique_ptr<EntityNode>> nodes;
};

// A command made without payload carries zeros throughout: the motor command's array
// pointers lie beyond the first payload member.
TEST(RaycastVehicleCommands, ADefaultCommandsPayloadIsZeroThroughout)
{
    alignas(Context::PhysicsCommand) unsigned char storage[sizeof(Context::PhysicsCommand)];
    // Filling the storage with a non-zero pattern first means that zeros found later were written
    // by the construction and were not there by luck.
    std::memset(storage, 0xa5, sizeof(storage));
    // There are no parentheses after the type, so this is default initialisation. Unlike value
    // initialisation it would leave members without initialisers untouched, so the zeros must come
    // from the command type itself.
    auto* command = new (storage) Context::PhysicsCommand;
    EXPECT_EQ(command->payload.setMotorProperties.speeds, nullptr);
    EXPECT_EQ(command->payload.setMotorProperties.torques, nullptr);
    for (uint8_t byte : command->payload.raw)
        ASSERT_EQ(byte, 0);
    // Placement new owns no memory, so the object is destroyed by hand before its storage is used
    // again.
    command->~PhysicsCommand();
    // Without a second fill, the zeros left by the first command could satisfy the check of the
    // second.
    std::memset(storage, 0xa5, sizeof(storage));
    auto* joint = new (storage) Context::JointCommand;
    for (uint8_t byte : joint->payload.raw)
        ASSERT_EQ(byte, 0);
    joint->~JointCommand();
}

TEST_F(RaycastVehicleTest, WheelIdsAreHandedOutOrKeptAndAFixedIdReconfigures)
{
    FakeNode* car = chassis(0.0f, 3.0f);
    EXPECT_EQ(addWheel(car), 1u);
    EXPECT_EQ(addWheel(car), 2u);
    // A chosen id does not move the counter for handed-out ids: after 1, 2 and the chosen 9, the
    // next wheel created with id 0 still gets 3.
    EXPECT_EQ(addWheel(car, 9, 0.3f), 9u);
    EXPECT_EQ(addWheel(car, 9, 0.6f), 9u);
    Vehicle* vehicle = vehicleOf(car);
    ASSERT_NE(vehicle, nullptr);
    // Four calls made three wheels, because the second call with id 9 found that wheel and changed
    // its radius from 0.3 to 0.6.
    ASSERT_EQ(vehicle->getNumWheels(), 3);
    EXPECT_EQ(vehicle->getNumWheelSolverData(), 3);
    EXPECT_EQ(vehicle->getWheel(2).id, 9u);
    EXPECT_FLOAT_EQ(vehicle->getWheel(2).radius, 0.6f);
    // The vehicle entered the world with its first wheel.
    EXPECT_EQ(context.getWorld()->getVehicleSolvers().size(), 1);
    // A radius of 0 or below becomes 1.
    EXPECT_EQ(addWheel(car, 0, -2.0f), 3u);
    EXPECT_FLOAT_EQ(vehicle->getWheel(3).radius, 1.0f);
}

TEST_F(RaycastVehicleTest, WheelsAreFoundByIdWhereverTheirIdsStand)
{
    // Ids out of order: an id is not its index plus one.
    FakeNode* car = chassis(0.0f, 3.0f);
    // The wheels take the indices 0 to 3 in order of creation, whatever their ids.
    for (uint32_t id : {3u, 1u, 2u, 7u})
        ASSERT_EQ(addWheel(car, id, 0.5f), id);
    const Vehicle* vehicle = vehicleOf(car);
    ASSERT_NE(vehicle, nullptr);
    // Besides the four hits, the misses cover an id that would fit the number of wheels (4), the
    // value that asks for a new id (0) and the largest id. Treating an id as index plus one would
    // return index 3 for id 4, and index 0 for id 1 where 1 is right.
    const struct
    {
        uint32_t id;
        int index;
    } cases[] = {{3, 0}, {1, 1}, {2, 2}, {7, 3}, {4, -1}, {0, -1}, {0xFFFFFFFFu, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(vehicle->findWheel(c.id), c.index) << "id " << c.id;
}

TEST_F(RaycastVehicleTest, NewWheelsStartWithTheirDefaults)
{
    FakeNode* car = chassis(0.0f, 3.0f);
    addWheel(car);
    const Vehicle::WheelInfo& w = wheel(car);
    EXPECT_FLOAT_EQ(w.tireLateralStiffness, 353160.0f);
    EXPECT_FLOAT_EQ(w.tireReferenceLoad, 39240.0f);
    EXPECT_FLOAT_EQ(w.tireLongitudinalStiffness, 9810.0f);
    EXPECT_FLOAT_EQ(w.brakeTorque, 10.0f);
    EXPECT_FLOAT_EQ(w.autoHoldBrakeForce, 6.0f);
    EXPECT_FLOAT_EQ(w.driveTorque, 0.0f);
    EXPECT_FLOAT_EQ(w.driveWeight, -1.0f);
    // With a length of 0.3 the wheel can be pushed in by the full 0.3 and drop by a further 5
    // percent, 0.015. Its suspension length therefore runs from 0 to 0.315.
    EXPECT_FLOAT_EQ(w.restLength, SuspensionLength);
    EXPECT_FLOAT_EQ(w.suspensionLength, SuspensionLength);
    EXPECT_FLOAT_EQ(w.compressionTravel, SuspensionLength);
    EXPECT_FLOAT_EQ(w.extensionTravel, 0.05f * SuspensionLength);
    EXPECT_FLOAT_EQ(w.reboundKneeVelocity, -0.5f);
    // The inverse of a solid cylinder's inertia about its axle, m r² / 2. For mass 20 and radius
    // 0.4 that is 2 / 3.2 = 0.625.
    EXPECT_FLOAT_EQ(w.invInertia, 2.0f / (20.0f * WheelRadius * WheelRadius));
    // An object id of 0 together with layer -1 is the report for no contact.
    EXPECT_EQ(w.reportContactObjectId, 0u);
    EXPECT_EQ(w.reportContactLayer, -1);
    ASSERT_NE(w.shape, nullptr);
    EXPECT_EQ(w.shape->getShapeType(), 19);
    // The shape carries the lower end of the suspension range, rest length minus compression
    // travel, here 0.3 - 0.3.
    EXPECT_FLOAT_EQ(w.shape->minSuspensionLength, 0.0f);

    // The shape as added, and resized by the radius.
    Vehicle* vehicle = vehicleOf(car);
    // Goes past the context and its settings, so the shape still has the values it was created
    // with. The result is the new wheel's index, and a negative one would mean that no wheel was
    // added.
    const int added = vehicle->addWheel(body(car));
    ASSERT_GE(added, 0);
    const Bt2WheelShape* shape = vehicle->getWheel(added).shape;
    ASSERT_NE(shape, nullptr);
    EXPECT_FLOAT_EQ(shape->getMargin(), 0.06f);
    EXPECT_FLOAT_EQ(shape->contactThreshold, 0.04f);
    EXPECT_FLOAT_EQ(shape->contactFriction, 1.0f);
    // The rows fit a threshold of 0.4 times the radius, at most 0.1, and a margin of radius minus
    // threshold, at most 0.1. Radius 0.2 gives 0.08, and its remaining 0.12 is cut to 0.1. Radius
    // 0.1 gives 0.04 and 0.06, both uncut.
    const struct {
        float radius, threshold, margin;
    } sizes[] = {{0.5f, 0.1f, 0.1f}, {0.2f, 0.08f, 0.1f}, {0.1f, 0.04f, 0.06f}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.radius);
        // The radius changes the existing shape in place, which is why the pointer taken before
        // the loop shows the new sizes.
        vehicle->setWheelRadius(added, s.radius);
        EXPECT_FLOAT_EQ(shape->contactThreshold, s.threshold);
        EXPECT_NEAR(shape->getMargin(), s.margin, 1e-6f);
        // Outer half extents: (radius - threshold, half width, radius - threshold).
        EXPECT_NEAR(shape->getHalfExtentsWithMargin().x(), s.radius - s.threshold, 1e-6f);
        EXPECT_NEAR(shape->getHalfExtentsWithMargin().y(), 0.1f, 1e-6f);
    }
}

TEST_F(RaycastVehicleTest, AWheelMassOfZeroNegativeOrNaNIsRaisedToTheBodyMassFloor)
{
    FakeNode* car = chassis(0.0f, 3.0f);
    // NaN has its own row because comparisons with it are false, so a plain "below the floor" test
    // would let it through. The last row is positive but still under the floor of 0.00001.
    const float masses[] = {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e-7f};
    for (size_t i = 0; i < std::size(masses); ++i) {
        SCOPED_TRACE(masses[i]);
        const uint32_t id = addWheel(car, 0, 0.5f, masses[i]);
        // Looks the index up from the returned id instead of assuming that both advance together.
        const Vehicle::WheelInfo& w = wheel(car, vehicleOf(car)->findWheel(id));
        EXPECT_FLOAT_EQ(w.mass, 0.00001f);
        EXPECT_TRUE(std::isfinite(w.invInertia));
        // Even at the floor the value stays finite: 2 / (0.00001 * 0.25) = 800000.
        EXPECT_FLOAT_EQ(w.invInertia, 2.0f / (0.00001f * 0.25f));
    }
}

TEST_F(RaycastVehicleTest, TheSweepCompressesStartsInsideTheGroundAndExtendsInTheAir)
{
    // Created first, because nodes[0] is read below as the ground.
    ground();
    // The wheel's centre starts 0.5 below the box centre and its bottom 0.4 below that.
    FakeNode* sunk = chassis(0.0f, 1.2f, "sunk");
    // Its tyre ends at 4 - 0.5 - 0.315 - 0.4 = 2.785 when fully extended, well above the slab, so
    // the sweep runs its whole length without a hit.
    FakeNode* flying = chassis(2.0f, 4.0f, "flying");
    addWheel(sunk);
    addWheel(flying);
    sweep(sunk);
    sweep(flying);

    const Vehicle::WheelInfo& in = wheel(sunk);
    // Fully compressed, the sunk wheel's bottom is at 0.3 and the slab's top at 0.5, so the sweep
    // starts in overlap. That counts as a hit at the very start and gives the shortest suspension,
    // 0, instead of being missed.
    EXPECT_FLOAT_EQ(in.suspensionLength, in.restLength - in.compressionTravel);
    EXPECT_EQ(in.contactObject, body(nodes[0].get()));
    EXPECT_GT(in.contactNormal.y(), 0.99f);

    const Vehicle::WheelInfo& air = wheel(flying);
    // 0.3 + 0.015 = 0.315. Without a hit the wheel hangs at its lower limit, not at its rest
    // length.
    const float extended = air.restLength + air.extensionTravel;
    EXPECT_FLOAT_EQ(air.suspensionLength, extended);
    EXPECT_EQ(air.contactObject, nullptr);
    EXPECT_NEAR(air.contactNormal.y(), 1.0f, 1e-6f); // -d
    // One radius below the extended centre, which hangs from (2, 3.5, 0).
    EXPECT_NEAR(air.contactPoint.y(), 3.5f - extended - WheelRadius, 1e-5f);
    EXPECT_NEAR(air.contactPoint.x(), 2.0f, 1e-5f);

    // After a step the queries see both.
    context.update(FrameMs);
    context.fetchResults();
    // Filled with values that match no expected answer, so the query has to write the "no contact"
    // result itself. The flags and forces below start out wrong for the same reason.
    uint32_t objectId = 99;
    int32_t layer = 5;
    // The wheel id is 2 because the context hands out ids across all vehicles: the sunk car's
    // wheel took 1. Within its own vehicle this wheel is still index 0.
    context.getContactObject(flying, 2, objectId, layer);
    EXPECT_EQ(objectId, 0u);
    EXPECT_EQ(layer, -1);
    Vector3 point;
    float unused = 1.0f;
    bool hasContact = true;
    context.getContactPoint(flying, 2, point, unused, hasContact);
    EXPECT_FALSE(hasContact);
    context.getContactNormal(flying, 2, point, hasContact);
    EXPECT_FALSE(hasContact);
    float force = 0.0f;
    context.getContactForce(flying, 2, force, hasContact);
    EXPECT_FALSE(hasContact);
    context.getContactObject(sunk, 1, objectId, layer);
    EXPECT_EQ(objectId, 77u);
    // The slab is not marked as terrain, so the layer stays -1 although there is a contact.
    EXPECT_EQ(layer, -1);
}

// Checks the vehicle's own sweep against Bullet's convexSweepTest() on the same triangles, so the
// expected fractions come from the library and not from a formula repeated in the test.
TEST_F(RaycastVehicleTest, TheSweepFractionEqualsAStockSweepOfTheSameCylinder)
{
    ground();
    // A stock world with the same ground triangles.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld stock(&dispatcher, &broadphase, &solver, &configuration);
    btTriangleMesh mesh;
    const std::vector<btVector3> triangles = boxTriangles(5.0f, 0.5f, 5.0f);
    for (size_t i = 0; i < triangles.size(); i += 3)
        mesh.addTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
    // The shape refers to the triangle mesh without copying it, so the mesh is declared earlier
    // and outlives it.
    btBvhTriangleMeshShape groundShape(&mesh, true);
    btCollisionObject groundObject;
    groundObject.setCollisionShape(&groundShape);
    stock.addCollisionObject(&groundObject);

    // The tyre starts h - 1.4 above the slab, that is from 0.05 to 0.3, and the sweep is 0.315
    // long. All five heights therefore hit somewhere along the sweep, at fractions from about 0.16
    // to 0.95.
    const float heights[] = {1.45f, 1.5f, 1.55f, 1.62f, 1.7f};
    for (size_t i = 0; i < std::size(heights); ++i) {
        SCOPED_TRACE(heights[i]);
        // The cars stand one unit apart in x, so each wheel sweeps down over its own strip of the
        // slab.
        FakeNode* car = chassis(static_cast<float>(i) - 2.0f, heights[i]);
        addWheel(car);
        sweep(car);
        const Vehicle::WheelInfo& w = wheel(car);
        ASSERT_NE(w.contactObject, nullptr);
        const float sweepLength = w.compressionTravel + w.extensionTravel;
        // Turns the suspension length back into the fraction of the sweep. At height 1.5 the tyre
        // drops about 0.1, which gives a length near 0.1 and a fraction near 0.1 / 0.315 = 0.32.
        const float fraction = (w.suspensionLength - (w.restLength - w.compressionTravel)) / sweepLength;

        // A btCylinderShape has its axis along Y, so its half extents read radius, half width,
        // radius. The basis below then turns that Y onto the axle.
        btCylinderShape cast(btVector3(WheelRadius, 0.1f, WheelRadius));
        // The same margin the wheel shape has at radius 0.4. A cylinder keeps its outer size when
        // the margin changes, but its rounding differs, and with that the hit could differ too.
        cast.setMargin(0.1f);
        const btVector3 start(static_cast<float>(i) - 2.0f, heights[i] - 0.5f, 0.0f);
        // Basis columns (d, a, d x a) with d = -Y and a = +X.
        const btMatrix3x3 basis(0, 1, 0, -1, 0, 0, 0, 0, 1);
        btCollisionWorld::ClosestConvexResultCallback result(start, start - btVector3(0, sweepLength, 0));
        stock.convexSweepTest(&cast, btTransform(basis, start),
                              btTransform(basis, start - btVector3(0, sweepLength, 0)), result, 0.0f);
        ASSERT_TRUE(result.hasHit());
        EXPECT_NEAR(fraction, result.m_closestHitFraction, 1e-5f);
        // Shows that no case started in overlap, where both sweeps could agree on 0 without the
        // distance being tested.
        EXPECT_GT(fraction, 0.0f);
    }
    // The object is declared after the world and so would be destroyed before it. It has to leave
    // the world first, or the world would hold a dead pointer while it is torn down.
    stock.removeCollisionObject(&groundObject);
}

TEST_F(RaycastVehicleTest, AWallBesideTheWheelIsNoContact)
{
    // A wall standing along the axle, against the tyre's flat side, and no ground.
    BoxGeometry wall{3, 0.5f, 3.0f, 3.0f};
    // The wheel overlaps this wall from the start of its sweep. The surface normal lies along the
    // axle, though, at right angles to the suspension, so the hit must not count as ground;
    // otherwise the wheel would be pushed up by something beside it.
    EntityNode* side = node(nullptr, RB::STATIC, &wall, 0.55f, 3.0f, "wall");
    context.addToPhysics(side);
    FakeNode* car = chassis(0.0f, 4.0f);
    addWheel(car);
    // The tyre reaches from x = -0.1 to 0.1; the wall starts at 0.05.
    sweep(car);
    EXPECT_EQ(wheel(car).contactObject, nullptr);
    EXPECT_FLOAT_EQ(wheel(car).suspensionLength, wheel(car).restLength + wheel(car).extensionTravel);
}

TEST_F(RaycastVehicleTest, TheResultHandlerKeepsOnlySurfacesFacingTheWheelBelowItsCentre)
{
    btCollisionObject object;
    btBoxShape box(btVector3(1, 1, 1));
    object.setCollisionShape(&box);
    // The three vectors are the suspension direction, the axle and the wheel's centre at the start
    // of the sweep.
    const btVector3 d(0, -1, 0);
    const btVector3 a(1, 0, 0);
    const btVector3 p0(0, 1, 0);
    const float degrees = SIMD_PI / 180.0f;
    // Two independent conditions, each with a limit of 60 degrees. The normal may tilt that far
    // from straight against the suspension, and the contact point may lie that far from straight
    // below the centre, measured after removing its part along the axle. The last row tilts both,
    // and passes since 20 and 40 are each within the limit.
    const struct {
        float normalTilt;  // degrees away from straight up, towards +Z
        float pointAngle;  // degrees from straight down at the centre, towards +Z
        float axialOffset; // along the axle: the projection ignores it
        bool accepted;
    } cases[] = {
        {0, 0, 0, true},     {50, 0, 0, true},      {61, 0, 0, false},    {90, 0, 0, false}, // the normal test
        {0, 55, 0, true},    {0, 65, 0, false},     {0, 90, 0.1f, false},                    // the 60-degree test
        {0, 0, 0.09f, true}, {20, 40, 0.05f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normalTilt << " " << c.pointAngle);
        // A new callback for each row, because an accepted hit stays stored in it and would hide a
        // refusal in the next row.
        Vehicle::VehicleConvexResultCallback callback(255, nullptr, d, a, p0, 1.0f);
        const btVector3 normal(0, std::cos(c.normalTilt * degrees), std::sin(c.normalTilt * degrees));
        // The point lies about 0.4 from the centre. The offset along the axle is scaled as well,
        // so 0.1 in the table is 0.04 here.
        const btVector3 point =
            p0 + btVector3(c.axialOffset, -std::cos(c.pointAngle * degrees), std::sin(c.pointAngle * degrees)) * 0.4f;
        const float result = callback.acceptHit(&object, 3, -1, normal, point, 0.0f);
        // An accepted hit returns its own fraction, which is 0 here. A refused one returns some
        // other value and leaves hitObject unset, so the sweep can go on past that surface.
        EXPECT_EQ(result == 0.0f, c.accepted);
        EXPECT_EQ(callback.hitObject == &object, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(callback.hitShapePart, 3);
        }
    }
}

TEST_F(RaycastVehicleTest, WheelValuesBelowTheirThresholdsCountAsZero)
{
    FakeNode* car = chassis(0.0f, 3.0f);
    const uint32_t id = addWheel(car);
    Vehicle::WheelInfo& w = wheel(car);
    // The limits are 0.001 for the drive torque and 0.0001 for the brake, applied to the
    // magnitude, so small negative values are dropped as well. The last row sits exactly on both
    // limits and is kept.
    const struct {
        float drive, brake, storedDrive, storedBrake;
    } torques[] = {
        {0.0009f, 0.00009f, 0.0f, 0.0f}, {-0.0009f, -0.00009f, 0.0f, 0.0f}, {0.001f, 0.0001f, 0.001f, 0.0001f}};
    for (const auto& t : torques) {
        SCOPED_TRACE(t.drive);
        context.enqueueSetWheelShapeProps(car, id, t.drive, t.brake, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(w.driveTorque, t.storedDrive);
        EXPECT_FLOAT_EQ(w.brakeTorque, t.storedBrake);
    }
    // A drive torque wakes the vehicle; a zero one leaves it asleep.
    body(car)->setActivationState(ISLAND_SLEEPING);
    context.enqueueSetWheelShapeProps(car, id, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(body(car)->getActivationState(), ISLAND_SLEEPING);
    context.enqueueSetWheelShapeProps(car, id, 5.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(body(car)->getActivationState(), ACTIVE_TAG);
    // Awake but with its sleep timer running, or about to sleep: woken as activate() wakes it.
    for (const int state : {ACTIVE_TAG, WANTS_DEACTIVATION}) {
        SCOPED_TRACE(state);
        body(car)->setActivationState(state);
        // A running timer would soon put the body back to sleep if waking changed the state alone,
        // so the timer has to return to 0 as well.
        body(car)->setDeactivationTime(1.5f);
        context.enqueueSetWheelShapeProps(car, id, 5.0f, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ(body(car)->getActivationState(), ACTIVE_TAG);
        EXPECT_EQ(body(car)->getDeactivationTime(), 0.0f);
    }
    // A throttle outside a step wakes it at once and sets every control value; no throttle leaves it asleep.
    Context::VehicleControl drive;
    drive.throttle = 0.5f;
    drive.maxGroundSpeed = 7.0f;
    drive.loadTorque = 2.0f;
    // The other control values are stored with a throttle of 0 too, while the body goes on
    // sleeping.
    for (const float throttle : {0.0f, 0.5f}) {
        SCOPED_TRACE(throttle);
        drive.throttle = throttle;
        body(car)->setActivationState(ISLAND_SLEEPING);
        context.enqueueControlVehicle(car, drive);
        EXPECT_EQ(body(car)->getActivationState(), throttle != 0.0f ? ACTIVE_TAG : ISLAND_SLEEPING);
        EXPECT_FLOAT_EQ(vehicleOf(car)->throttle, throttle);
        EXPECT_FLOAT_EQ(vehicleOf(car)->maxGroundSpeed, 7.0f);
        EXPECT_FLOAT_EQ(vehicleOf(car)->loadTorque, 2.0f);
    }

    // Steering: changes below 5e-4 are ignored, angles below it count as straight.
    const struct {
        float angle, stored;
    } steering[] = {{0.1f, 0.1f}, {0.1004f, 0.1f}, {0.1006f, 0.1006f}, {0.0004f, 0.0f}, {0.0003f, 0.0f}};
    for (const auto& s : steering) {
        SCOPED_TRACE(s.angle);
        context.enqueueSetWheelShapeProps(car, id, 0.0f, 0.0f, s.angle, 0.0f);
        EXPECT_FLOAT_EQ(w.steeringAngle, s.stored);
        // The axle turns about the suspension (-Y): +X goes towards -Z for a positive angle.
        EXPECT_NEAR(w.steeredAxle.z(), -std::sin(s.stored), 1e-5f);
    }

    // The radius it already has changes nothing, not even the drive weights.
    Vehicle* vehicle = vehicleOf(car);
    // The 5 is a marker that no code would compute. It survives setting an equal radius, while a
    // real change resets it to -1, the value a new wheel starts with.
    w.driveWeight = 5.0f;
    vehicle->setWheelRadius(0, w.radius);
    EXPECT_FLOAT_EQ(w.driveWeight, 5.0f);
    vehicle->setWheelRadius(0, w.radius + 0.1f);
    EXPECT_FLOAT_EQ(w.driveWeight, -1.0f);

    // No tyre force without load.
    float longitudinal = 1.0f;
    float lateral = 1.0f;
    // Both outputs come in as 1, so the zeros must be written by the call and not left over.
    context.computeTireForces(car, id, longitudinal, lateral, 0.1f, 0.1f, 1e-5f);
    EXPECT_EQ(longitudinal, 0.0f);
    EXPECT_EQ(lateral, 0.0f);
}

TEST_F(RaycastVehicleTest, ContactsFollowRemovalsSleepAndTerrainLayers)
{
    EntityNode* floor = ground();
    FakeNode* car = chassis(0.0f, 1.6f);
    addWheel(car);
    sweep(car);
    ASSERT_EQ(wheel(car).contactObject, body(floor));

    // A sleeping vehicle keeps its contact even where the ground went; awake it sweeps again.
    btTransform lifted = body(car)->getWorldTransform();
    lifted.getOrigin() += btVector3(0, 10, 0);
    body(car)->setWorldTransform(lifted);
    body(car)->setActivationState(ISLAND_SLEEPING);
    vehicleOf(car)->updateWheelContacts(context.getWorld());
    EXPECT_EQ(wheel(car).contactObject, body(floor));
    body(car)->setActivationState(ACTIVE_TAG);
    vehicleOf(car)->updateWheelContacts(context.getWorld());
    EXPECT_EQ(wheel(car).contactObject, nullptr);
    // Puts the car back over the slab, because the removal check below needs a contact to clear.
    lifted.getOrigin() -= btVector3(0, 10, 0);
    body(car)->setWorldTransform(lifted);
    sweep(car);
    ASSERT_EQ(wheel(car).contactObject, body(floor));

    // The ground leaving the world clears the contact before it goes.
    context.removeFromPhysics(floor, false);
    EXPECT_EQ(wheel(car).contactObject, nullptr);

    // The layer of a terrain contact.
    EntityNode terrainNode;
    terrainNode.entityId = 31;
    UserData terrainData;
    terrainData.flags = UserData::HasNode | UserData::Terrain;
    terrainData.node = &terrainNode;
    // This object never enters the world. It is placed in the wheel by hand, so
    // updateWheelResult() can be tested without building real terrain.
    btCollisionObject terrain;
    terrain.setUserPointer(&terrainData);
    // For terrain the layer is worked out from the shape part of the contact: -5 gives layer 1,
    // while 0 and 12 both give 0.
    const struct {
        int shapePart, layer;
    } layers[] = {{-5, 1}, {0, 0}, {12, 0}};
    for (const auto& l : layers) {
        SCOPED_TRACE(l.shapePart);
        wheel(car).contactObject = &terrain;
        wheel(car).contactShapePart = l.shapePart;
        vehicleOf(car)->updateWheelResult(0);
        EXPECT_EQ(wheel(car).reportContactObjectId, 31u);
        EXPECT_EQ(wheel(car).reportContactLayer, l.layer);
    }
    // A removed body reports no object.
    terrainData.flags |= UserData::Removed;
    // The contact pointer is still set here. The flag on the user data alone makes the wheel
    // report nothing.
    vehicleOf(car)->updateWheelResult(0);
    EXPECT_EQ(wheel(car).reportContactObjectId, 0u);
    EXPECT_EQ(wheel(car).reportContactLayer, -1);
    // The terrain object is a local that ends with this test, so the wheel must let go of it
    // before the teardown uses the vehicle.
    wheel(car).contactObject = nullptr;
}

TEST_F(RaycastVehicleTest, VehicleLimitsAndRefusalsPrintTheirMessages)
{
    test::LogCapture log;
    FakeNode* car = chassis(0.0f, 3.0f, "car");
    // Twenty wheels are accepted silently, and the next one prints the message and leaves the
    // count at 20.
    for (int i = 0; i < 20; ++i)
        addWheel(car);
    EXPECT_TRUE(log.errors.empty());
    addWheel(car);
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error (physics): Adding too many wheels. Maximum is 20.\n"});
    EXPECT_EQ(vehicleOf(car)->getNumWheels(), 20);
    log.clear();

    // Links: six bodies, a duplicate, and links after wheels.
    FakeNode* truck = chassis(10.0f, 3.0f, "truck");
    std::vector<FakeNode*> trailers;
    for (int i = 0; i < 6; ++i) {
        trailers.push_back(chassis(20.0f + 2.0f * static_cast<float>(i), 3.0f, "trailer"));
        // The truck counts as the first of the six bodies, so five trailers fit. The sixth is
        // refused and stays without a vehicle.
        context.addVehicleLink(truck, trailers.back());
    }
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"Error (physics): Adding too many rigid bodies to a vehicle. Maximum is 6.\n"});
    EXPECT_EQ(vehicleOf(trailers[4]), vehicleOf(truck));
    EXPECT_EQ(vehicleOf(trailers[5]), nullptr);
    context.addVehicleLink(trailers[0], truck);
    EXPECT_TRUE(log.warnings.empty()) << "the same vehicle: nothing";
    // A link between two bodies of one vehicle is dropped silently, so the duplicate warning can
    // be reached just by adding the body directly.
    vehicleOf(truck)->addBody(body(trailers[0]));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning (physics): Adding duplicate rigid body to a vehicle.\n"});
    log.clear();
    context.addVehicleLink(car, truck);
    EXPECT_EQ(log.errors,
              std::vector<std::string>{"Error (physics): Vehicle links must be added before the wheels are created\n"});
    log.clear();
    // A vehicle made by a link waits outside the world until its first wheel.
    EXPECT_EQ(context.getWorld()->getVehicleSolvers().size(), 1);
    addWheel(trailers[2]);
    EXPECT_EQ(context.getWorld()->getVehicleSolvers().size(), 2);
    // Bodies are numbered in the order they joined: the truck is 0 and trailers[2] is 3. A wheel
    // belongs to the body it was created on, even inside a larger vehicle.
    EXPECT_EQ(vehicleOf(truck)->getWheel(0).bodyIndex, 3);

    // Not dynamic.
    EntityNode* fixed = node(nullptr, RB::STATIC, &unitBox, 0.0f, -20.0f, "rock");
    context.addToPhysics(fixed);
    // A refused wheel returns the id 0, which a created wheel does not get.
    EXPECT_EQ(addWheel(fixed), 0u);
    context.enqueueAddDifferential(fixed, 1, true, 2, true, 0.5f, 1.0f);
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error (physics): enqueueCreateWheelShape failed, object rock is not dynamic\n",
                              "Error (physics): enqueueAddDifferential failed, object rock is not dynamic\n"}));
    log.clear();

    // A missing wheel: the lookup's message, and for some operations their own.
    const uint32_t missing = 555;
    const std::string notFound = "Error (physics): Wheel shape not found for '%s', object car wheelShapeIndex 555\n";
    // Builds the lookup's message for one operation by replacing the placeholder with that
    // operation's name.
    auto lookup = [&](const char* name) {
        std::string text = notFound;
        text.replace(text.find("%s"), 2, name);
        return text;
    };
    auto extra = [](const char* text) { return std::string(text); };
    float f0 = 0.0f;
    float f1 = 0.0f;
    bool flag = false;
    uint32_t objectId = 0;
    int32_t layer = 0;
    Vector3 v;
    // The name is the one the lookup prints, which can differ from the method called:
    // enqueueSetWheelShapeProps() looks up as "control". The last field holds a second message,
    // and is empty where the lookup's message is the only one expected.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string also;
    } operations[] = {
        {"control", [&] { context.enqueueSetWheelShapeProps(car, missing, 1, 1, 0, 0); },
         extra("Error (physics): enqueueControlWheelShape failed, wheel shape with index 555 does not exist.\n")},
        {"setTireFriction", [&] { context.enqueueSetWheelShapeTireFunction(car, missing, 1, 1, 1, 1); },
         extra(
             "Error (physics): enqueueSetWheelShapeTireFunction failed, wheel shape with index 555 does not exist.\n")},
        {"setForcePoint", [&] { context.setWheelShapeForcePoint(car, missing, v); },
         extra("Error (physics): setWheelShapeForcePoint failed, wheel shape with index 555 does not exist.\n")},
        {"setDirection", [&] { context.setWheelShapeDirection(car, missing, v, v); },
         extra("Error (physics): setWheelShapeDirection failed, wheel shape with index 555 does not exist.\n")},
        {"setSteeringCenter", [&] { context.setWheelShapeSteeringCenter(car, missing, v); }, ""},
        {"setWidth", [&] { context.enqueueSetWheelShapeWidth(car, missing, 1, 0); },
         extra("Error (physics): enqueueSetWheelShapeWidth failed, wheel shape with index 555 does not exist.\n")},
        {"setAutoHoldBrakeForce", [&] { context.enqueueSetWheelShapeAutoHoldBrakeForce(car, missing, 1); },
         extra("Error (physics): enqueueSetWheelShapeAutoHoldBrakeForce failed, wheel shape with index 555 does not "
               "exist.\n")},
        {"computeTireForces", [&] { context.computeTireForces(car, missing, f0, f1, 0, 0, 100); }, ""},
        {"getAxleSpeed", [&] { context.getAxleSpeed(car, missing); }, ""},
        {"getContactObject", [&] { context.getContactObject(car, missing, objectId, layer); }, ""},
        {"getContactPoint", [&] { context.getContactPoint(car, missing, v, f0, flag); }, ""},
        {"getContactNormal", [&] { context.getContactNormal(car, missing, v, flag); }, ""},
        {"getContactForce", [&] { context.getContactForce(car, missing, f0, flag); }, ""},
        {"getPosition", [&] { context.getPosition(car, missing, v, f0, f1); }, ""},
        {"getSlip", [&] { context.getSlip(car, missing, f0, f1); }, ""},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        // The log gathers messages, so it is emptied before each call; the comparison then also
        // catches an unexpected extra message.
        log.clear();
        op.call();
        std::vector<std::string> expected{lookup(op.name)};
        if (!op.also.empty())
            expected.push_back(op.also);
        EXPECT_EQ(log.errors, expected);
    }
    log.clear();
    // Wheel 1 exists and wheel 600 does not, so one bad id is enough for the whole differential to
    // be refused.
    context.enqueueAddDifferential(car, 1, true, 600, true, 0.5f, 1.0f);
    EXPECT_EQ(log.errors,
              std::vector<std::string>{
                  "Error (physics): Adding differential with invalid wheel indices (wheel 1, wheel 600).\n"});
}

TEST_F(RaycastVehicleTest, AWheelOnAFullCompoundStillDrivesWithoutAShape)
{
    test::LogCapture log;
    EntityNode* root = node(nullptr, RB::COMPOUND | RB::DYNAMIC, nullptr, 0.0f, 3.0f, "many");
    // Forty children fill the compound to its limit, so a wheel shape would be the 41st. They
    // stand 2 apart, which keeps the unit boxes from touching.
    for (int i = 0; i < 40; ++i)
        node(root, RB::COMPOUND_CHILD | RB::DYNAMIC, &unitBox, 2.0f * static_cast<float>(i), 0.0f, "part");
    context.addToPhysics(root);
    ASSERT_NE(body(root), nullptr);
    const uint32_t id = addWheel(root);
    EXPECT_EQ(log.errors, std::vector<std::string>{"Warning: Failed to add wheel collision shape - would create "
                                                   "compound with 41 children. Maximum is 40.\n"});
    ASSERT_EQ(vehicleOf(root)->getNumWheels(), 1);
    // The wheel exists without a collision shape, and a child index of -1 marks that it owns no
    // child of the compound. Code that uses the shape of a wheel has to allow for null.
    EXPECT_EQ(wheel(root).shape, nullptr);
    EXPECT_EQ(wheel(root).childIndex, -1);
    context.enqueueSetWheelShapeProps(root, id, 50.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wheel(root).driveTorque, 50.0f);
    // The sweep works without that shape too: it finds no ground and extends the suspension fully.
    sweep(root);
    EXPECT_FLOAT_EQ(wheel(root).suspensionLength, wheel(root).restLength + wheel(root).extensionTravel);

    // A plain body gets one entry per child, the wheel's with the wheel's mask.
    FakeNode* car = chassis(0.0f, 10.0f);
    // The mask differs from the 255 used elsewhere, so the two entries below can be told apart.
    context.enqueueCreateWheelShape(car, Vector3(0, -0.5f, 0), 0x30005, 0, wheelSettings());
    const auto& userData = *static_cast<const UserData*>(body(car)->getUserPointer());
    EXPECT_NE(userData.flags & UserData::EntryPerChild, 0u);
    // The entries run parallel to the compound's children: 0 is the chassis box with its own node
    // and mask, and 1 is the wheel, which has no node.
    ASSERT_EQ(userData.entries.size(), 2u);
    EXPECT_EQ(userData.entries[0].node, car);
    EXPECT_EQ(userData.entries[0].collisionMask, 255u);
    EXPECT_EQ(userData.entries[1].node, nullptr);
    EXPECT_EQ(userData.entries[1].collisionMask, 0x30005u);
    auto* compound = static_cast<btCompoundShape*>(body(car)->getCollisionShape());
    EXPECT_EQ(compound->getNumChildShapes(), 2);
    // The compound has no AABB tree, so Bullet goes through its children one by one and no tree
    // needs updating when a wheel child moves.
    EXPECT_EQ(compound->getDynamicAabbTree(), nullptr);
    // The child hangs at the suspension's end: connection point + d x length.
    EXPECT_NEAR(compound->getChildTransform(1).getOrigin().y(), -0.5f - SuspensionLength, 1e-5f);
}

// Runs the same configuration once with no step running and once during a step. The two cars must
// end up alike, so a queued command that lost or reordered an argument would show as a difference.
TEST_F(RaycastVehicleTest, QueuedCommandsGiveTheStateOfImmediateOnesAndLentArraysAreCopied)
{
    FakeNode* now = chassis(0.0f, 3.0f, "now");
    FakeNode* later = chassis(5.0f, 3.0f, "later");
    Context::VehicleControl control;
    control.throttle = 0.5f;
    control.maxGroundSpeed = 12.0f;
    control.maxRatio = -100.0f;
    control.loadTorque = 3.0f;
    auto configure = [&](FakeNode* n) {
        // A fixed id of 4 on both cars. Wheels are looked up by node and id together, so the two
        // do not collide.
        const uint32_t id = addWheel(n, 4);
        context.enqueueSetWheelShapeProps(n, id, 2.0f, 3.0f, 0.2f, 0.1f);
        context.enqueueSetWheelShapeTireFunction(n, id, 1.0f, 2.0f, 3.0f, 0.8f);
        context.setWheelShapeForcePoint(n, id, Vector3(0.1f, -0.4f, 0.2f));
        context.setWheelShapeSteeringCenter(n, id, Vector3(0.0f, -0.5f, 0.3f));
        // Neither vector has unit length, and the axle is not at right angles to the suspension.
        // Its part along -Y is removed, so (1, 1, 0) ends as (1, 0, 0).
        context.setWheelShapeDirection(n, id, Vector3(0.0f, -2.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f));
        context.enqueueSetWheelShapeWidth(n, id, 0.5f, 0.05f);
        context.enqueueSetWheelShapeAutoHoldBrakeForce(n, id, 8.0f);
        context.enqueueControlVehicle(n, control);
    };
    configure(now);
    context.update(FrameMs);
    ASSERT_TRUE(context.isSimulating());
    configure(later);
    EXPECT_EQ(vehicleOf(later), nullptr) << "nothing changes while the step runs";

    // Lent arrays: the command keeps copies.
    float speeds[2] = {100.0f, 200.0f};
    float torques[2] = {1.0f, 2.0f};
    context.enqueueSetMotorProperties(later, 2, speeds, torques, false, Context::MotorProperties());
    const auto& queue = context.getSimulation().commandQueue;
    // The newest record is the motor command just added. The reference points into the queue
    // itself, so it is read before anything else is queued.
    const auto& motor = queue.records[queue.count - 1].payload.setMotorProperties;
    EXPECT_NE(motor.speeds, speeds);
    EXPECT_NE(motor.torques, torques);
    EXPECT_FLOAT_EQ(motor.speeds[1], 200.0f);
    EXPECT_FLOAT_EQ(motor.torques[0], 1.0f);
    // Changes the caller's array after queueing, which must not reach the command.
    speeds[1] = -1.0f;
    EXPECT_FLOAT_EQ(motor.speeds[1], 200.0f);
    // Handed-over arrays travel as they are and are freed after use.
    context.enqueueSetMotorProperties(later, 1, new float[1]{5.0f}, new float[1]{6.0f}, true,
                                      Context::MotorProperties());

    // In this order, because waiting commands are applied once the step has ended.
    context.fetchResults();
    context.processCommands();
    const Vehicle::WheelInfo& a = wheel(now);
    const Vehicle::WheelInfo& b = wheel(later);
    // One car has been through a step and the other has not, so the comparison covers values that
    // come from the configuration and leaves out contacts and suspension length.
    for (const auto& pair :
         {std::pair(a.steeredAxle, b.steeredAxle), std::pair(a.axle, b.axle),
          std::pair(a.steeredConnectionPoint, b.steeredConnectionPoint),
          std::pair(a.steeredForcePoint, b.steeredForcePoint), std::pair(a.suspensionDirection, b.suspensionDirection)})
        EXPECT_LT((pair.first - pair.second).length(), 1e-6f);
    EXPECT_FLOAT_EQ(a.driveTorque, b.driveTorque);
    EXPECT_FLOAT_EQ(a.steeringAngle, b.steeringAngle);
    // The width was given as 0.5 and is stored halved.
    EXPECT_FLOAT_EQ(a.halfWidth, 0.25f);
    EXPECT_FLOAT_EQ(b.halfWidth, 0.25f);
    EXPECT_FLOAT_EQ(a.autoHoldBrakeForce, b.autoHoldBrakeForce);
    const float g = context.getWorld()->getGravity().length();
    // The two stiffnesses and the reference load are stored multiplied by the length of gravity,
    // so the 1, 2 and 3 passed in come out as 1g, 2g and 3g.
    EXPECT_FLOAT_EQ(b.tireLongitudinalStiffness, 1.0f * g);
    EXPECT_FLOAT_EQ(b.tireLateralStiffness, 2.0f * g);
    EXPECT_FLOAT_EQ(b.tireReferenceLoad, 3.0f * g);
    // The contact friction of the shape is a quarter of the tyre friction: 0.25 * 0.8 = 0.2.
    EXPECT_FLOAT_EQ(b.shape->contactFriction, 0.2f);
    // The axle keeps only its part across the suspension.
    EXPECT_NEAR(b.axle.x(), 1.0f, 1e-6f);
    EXPECT_NEAR(b.axle.y(), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(vehicleOf(later)->throttle, 0.5f);
    EXPECT_FLOAT_EQ(vehicleOf(later)->maxRatio, -100.0f);
    EXPECT_FLOAT_EQ(vehicleOf(later)->loadTorque, 3.0f);
}

TEST_F(RaycastVehicleTest, RemovingOneBodyDestroysTheVehicleWithAllItsEntries)
{
    FakeNode* front = chassis(0.0f, 3.0f, "front");
    FakeNode* middle = chassis(2.0f, 3.0f, "middle");
    FakeNode* back = chassis(4.0f, 3.0f, "back");
    // The second link is made from the middle body, so the vehicle grows to three bodies instead
    // of a second one being created.
    context.addVehicleLink(front, middle);
    context.addVehicleLink(middle, back);
    // Until it has a wheel a linked vehicle is not among the world's solvers, so this makes the
    // solver count at the end meaningful.
    addWheel(back);
    ASSERT_EQ(context.getNumVehicles(), 1u);
    EXPECT_EQ(vehicleOf(front), vehicleOf(back));
    context.update(FrameMs);
    // During a step the body waits for its destruction; the vehicle goes with it after the step.
    context.removeFromPhysics(middle, false);
    // This call also finishes the step that was running, which lets the waiting removal go
    // through. The front and back bodies stay in the world but no longer have a vehicle.
    context.update(FrameMs);
    EXPECT_EQ(context.getNumVehicles(), 0u);
    EXPECT_EQ(vehicleOf(front), nullptr);
    EXPECT_EQ(vehicleOf(back), nullptr);
    EXPECT_EQ(context.getWorld()->getVehicleSolvers().size(), 0);
}

TEST_F(RaycastVehicleTest, IslandsJoinLinkedBodiesAndDynamicGroundOnly)
{
    ground();
    // The car's wheel reaches down to 3.6 - 1.2 = 2.4 at rest length and the crate's top is at
    // 2.5, so the wheel stands on the crate and not on the slab.
    FakeNode* car = chassis(0.0f, 3.6f, "car");
    FakeNode* trailer = chassis(3.0f, 3.0f, "trailer");
    context.addVehicleLink(car, trailer);
    addWheel(car);
    // A loose box under the car's wheel, and a second car on the static ground.
    EntityNode* crate = node(nullptr, RB::DYNAMIC, &unitBox, 0.0f, 2.0f, "crate");
    context.addToPhysics(crate);
    FakeNode* other = chassis(-3.0f, 1.6f, "other");
    addWheel(other);
    sweep(car);
    sweep(other);
    ASSERT_EQ(wheel(car).contactObject, body(crate));
    ASSERT_NE(wheel(other).contactObject, nullptr);

    Bt2World* world = context.getWorld();
    btSimulationIslandManager* islands = world->getSimulationIslandManager();
    // Resets the union-find and gives the movable bodies their island tags. The tags have to exist
    // before the vehicles can merge anything.
    islands->updateActivationState(world, world->getDispatcher());
    btUnionFind& unionFind = islands->getUnionFind();
    // Compares set representatives instead of tags, because merging joins the sets while the
    // bodies keep their tags. It suits movable bodies alone, since static ones have no element in
    // the union-find.
    auto root = [&](FakeNode* n) { return unionFind.find(body(n)->getIslandTag()); };
    ASSERT_NE(root(car), root(crate)) << "apart before the vehicles merge";
    ASSERT_NE(root(car), root(trailer));
    vehicleOf(car)->mergeIslands(unionFind);
    vehicleOf(other)->mergeIslands(unionFind);
    EXPECT_EQ(root(car), root(trailer));
    EXPECT_EQ(root(car), root(crate));
    // The static slab must not join an island. If it did, all cars standing on it would be solved,
    // and would sleep and wake, as one.
    EXPECT_NE(root(other), root(car));
    EXPECT_EQ(vehicleOf(car)->getIslandTag(), body(car)->getIslandTag());
}

TEST_F(RaycastVehicleTest, WheelPointsFollowACentreOfMassShift)
{
    FakeNode* car = chassis(0.0f, 3.0f);
    addWheel(car);
    const btVector3 before = body(car)->getWorldTransform() * wheel(car).connectionPoint;
    // Set by hand so that the clearing shows: after the shift, contact data in the old body frame
    // no longer fits.
    wheel(car).contactObject = body(car);
    rb(car)->setCenterOfMass(Vector3(0.3f, 0.1f, 0.0f));
    EXPECT_EQ(wheel(car).contactObject, nullptr);
    // The connection point is stored in the body's frame, whose origin is the centre of mass. It
    // has to move against the shift for its place in the world to stay the same.
    const btVector3 after = body(car)->getWorldTransform() * wheel(car).connectionPoint;
    EXPECT_LT((after - before).length(), 1e-5f);
    Vector3 position;
    float angle = 0.0f;
    float length = 0.0f;
    vehicleOf(car)->updateWheelResult(0);
    context.getPosition(car, 1, position, angle, length);
    // The query answers in the node's frame, so the shift of (0.3, 0.1, 0) does not appear: y is
    // -0.5 - 0.3 = -0.8 and x is 0.
    EXPECT_NEAR(position.y, -0.5f - SuspensionLength, 1e-5f);
    EXPECT_NEAR(position.x, 0.0f, 1e-5f);
}

TEST_F(RaycastVehicleTest, RaycastVehicleThreadsCommandsAndQueriesBesideSteps)
{
    ground();
    FakeNode* car = chassis(0.0f, 1.7f);
    const uint32_t id = addWheel(car);
    float speeds[1] = {100.0f};
    float torques[1] = {1.0f};
    for (int frame = 0; frame < 30; ++frame) {
        context.update(FrameMs);
        // The steering grows by 0.01 per frame, above the 0.0005 below which a change is ignored,
        // so after the first frame the angle really changes.
        context.enqueueSetWheelShapeProps(car, id, static_cast<float>(frame % 3), 1.0f,
                                          0.01f * static_cast<float>(frame), 0.0f);
        context.enqueueSetMotorProperties(car, 1, speeds, torques, false, Context::MotorProperties());
        Vector3 point;
        float unused = 0.0f;
        bool hasContact = false;
        context.getContactPoint(car, id, point, unused, hasContact);
        uint32_t objectId = 0;
        int32_t layer = 0;
        context.getContactObject(car, id, objectId, layer);
        // Whether the wheel touches the ground at that moment depends on the step, so both answers
        // are allowed, but an id from neither case is not.
        EXPECT_TRUE(objectId == 0u || objectId == 77u);
        // Adding a wheel during a step makes the vehicle's wheel list grow between two steps,
        // while the queries go on.
        if (frame == 10)
            addWheel(car);
    }
    // The commands of the last frame are still waiting, so the queue is emptied before the wheels
    // are counted.
    context.fetchResults();
    context.processCommands();
    EXPECT_EQ(vehicleOf(car)->getNumWheels(), 2);
}

// Throttle, steering, differential and motor commands queued while steps run on the physics
// thread; a motor inertia of 0 among them is raised to the floor instead of making the
// coupling infinite.
TEST_F(RaycastVehicleTest, DriveCommandsQueuedBesideStepsKeepTheCarFinite)
{
    ground();
    FakeNode* car = chassis(0.0f, 1.7f);
    uint32_t ids[4] = {};
    // Bit 0 of i picks the side in x and bit 1 the end in z, which puts one wheel under each
    // corner. Wheels 0 and 1 therefore face each other across the car, and the differential below
    // joins them.
    for (int i = 0; i < 4; ++i)
        ids[i] = context.enqueueCreateWheelShape(
            car, Vector3((i & 1) != 0 ? 0.4f : -0.4f, -0.5f, (i & 2) != 0 ? 0.4f : -0.4f), 255, 0, wheelSettings());
    context.enqueueAddDifferential(car, ids[0], true, ids[1], true, 0.5f, 1.2f);
    Context::VehicleControl control;
    control.throttle = 1.0f;
    control.maxGroundSpeed = 2.0f;
    control.maxGroundAcceleration = 2.0f;
    control.minMotorSpeed = 89.0f;
    control.maxMotorSpeed = 300.0f;
    control.maxMotorAcceleration = 200.0f;
    control.minRatio = 12.3f;
    control.maxRatio = 300.0f;
    float speeds[2] = {50.0f, 300.0f};
    float torques[2] = {1.0f, 0.5f};
    for (int frame = 0; frame < 40; ++frame) {
        context.update(FrameMs);
        context.enqueueControlVehicle(car, control);
        for (uint32_t id : ids)
            context.enqueueSetWheelShapeProps(car, id, 0.0f, 0.0f, 0.05f * static_cast<float>(frame % 3), 0.0f);
        Context::MotorProperties motor;
        motor.idleSpeed = 89.0f;
        motor.maxSpeed = 300.0f;
        // Zero in frames 0, 4, 8 and so on, so both the floor and the normal value are met many
        // times during one run.
        motor.inertia = frame % 4 == 0 ? 0.0f : 0.001f;
        context.enqueueSetMotorProperties(car, 2, speeds, torques, false, motor);
        float motorSpeed = 0.0f;
        float shaftSpeed = 0.0f;
        float ratio = 0.0f;
        // Asked while a step may be running, so a value that was infinite or NaN for a moment is
        // caught in its frame and not just at the end.
        context.getMotorRotationSpeed(car, motorSpeed, shaftSpeed, ratio);
        EXPECT_TRUE(std::isfinite(motorSpeed) && std::isfinite(shaftSpeed) && std::isfinite(ratio)) << frame;
    }
    context.fetchResults();
    context.processCommands();
    const Vehicle* vehicle = vehicleOf(car);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->getNumDifferentials(), 1);
    EXPECT_FLOAT_EQ(vehicle->throttle, 1.0f);
    EXPECT_TRUE(std::isfinite(vehicle->motorInvInertia));
    const btTransform& pose = body(car)->getWorldTransform();
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(pose.getOrigin()[k])) << k;
    for (int i = 0; i < vehicle->getNumWheels(); ++i)
        EXPECT_TRUE(std::isfinite(vehicle->getWheel(i).angularVelocity)) << i;
}

// The wheel children touch the ground below them at their contact threshold each step: the
// suspension carries the car and those contacts are removed, until a spring too soft for the
// load leaves the suspension at its minimum length and they are kept with the tyre's friction.
TEST_F(RaycastVehicleTest, WheelChildrenLeaveTheGroundToTheSuspensionUntilItBottomsOut)
{
    // Each pass builds and removes its own scene, so the stiff and the soft spring start from the
    // same state.
    for (float spring : {40000.0f, 1.0f}) {
        SCOPED_TRACE(spring);
        ground();
        FakeNode* car = chassis(0.0f, 1.7f);
        Context::WheelShapeSettings settings = wheelSettings();
        settings.springStiffness = spring;
        settings.compressionDampingLow = settings.reboundDampingLow = 200.0f;
        uint32_t ids[4] = {};
        for (int i = 0; i < 4; ++i)
            ids[i] = context.enqueueCreateWheelShape(
                car, Vector3((i & 1) != 0 ? 0.4f : -0.4f, -0.5f, (i & 2) != 0 ? 0.4f : -0.4f), 255, 0, settings);
        for (uint32_t id : ids)
            context.enqueueSetWheelShapeTireFunction(car, id, 9810.0f, 353160.0f, 39240.0f, 0.8f);
        // Ninety frames of 16.67 ms are about 1.5 seconds, time for the car to settle on its
        // springs or sink to their limit.
        for (int frame = 0; frame < 90; ++frame)
            context.update(FrameMs);
        context.fetchResults();
        Vehicle* vehicle = vehicleOf(car);
        ASSERT_NE(vehicle, nullptr);
        int wheelContacts = 0;
        btDispatcher* dispatcher = context.getWorld()->getDispatcher();
        const btRigidBody* chassisBody = body(car);
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            // Bullet may list the chassis as either body of a manifold. The child index must come
            // from the same side, or the ground's index would be taken for a wheel.
            const bool first = manifold->getBody0() == chassisBody;
            if (!first && manifold->getBody1() != chassisBody)
                continue;
            for (int k = 0; k < manifold->getNumContacts(); ++k) {
                const btManifoldPoint& point = manifold->getContactPoint(k);
                const int child = first ? point.m_index0 : point.m_index1;
                // The chassis box is a child of the same compound, so its own contacts are passed
                // over by comparing with the wheels' child indices.
                for (int w = 0; w < vehicle->getNumWheels(); ++w)
                    if (child == vehicle->getWheel(w).childIndex) {
                        ++wheelContacts;
                        // 0.25 * 0.8 = 0.2, the friction that the tyre function gave the wheel's
                        // shape.
                        EXPECT_FLOAT_EQ(point.m_combinedFriction, 0.25f * 0.8f);
                    }
            }
        }
        const Vehicle::WheelInfo& wheel = vehicle->getWheel(0);
        // The lower end of the range is 0.3 - 0.3 = 0, and the small tolerance allows for
        // rounding.
        const bool bottomed = wheel.suspensionLength <= wheel.restLength - wheel.compressionTravel + 1e-4f;
        EXPECT_EQ(bottomed, spring < 10.0f);
        if (bottomed)
            EXPECT_GT(wheelContacts, 0);
        else
            EXPECT_EQ(wheelContacts, 0);
        // Repeats the fixture's teardown inside the loop, after fetchResults() has ended the last
        // step. The nodes are freed once the queue is empty, so no waiting command can still refer
        // to one.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            context.removeFromPhysics(it->get(), false);
        context.processCommands();
        nodes.clear();
    }
}
} // namespace
