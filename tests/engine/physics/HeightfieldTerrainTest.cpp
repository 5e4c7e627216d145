/*
 * Checks the engine's heightfield shape and the terrain body that a physics context builds around
 * it. The shape tests feed it a small Grid of samples, sometimes with a finer byte layer on top,
 * and record the triangles, ray cells or contacts it reports; one test compares rays and box
 * contacts with Bullet's own heightfield. The body tests add a FakeTerrain through a node and
 * follow its scale, its layer commands, its removal and above all who frees the samples. Grids are
 * centred on the origin, so in a grid of 5 samples and unit scale, sample 2 lies at 0. In every
 * report the part id belongs to the cell's x and the index to its z, and a negative part id marks
 * a triangle of the fine layer.
 */
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/IPhysicsTerrain.h"

#include "PhysicsTestSupport.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using Context = Bt2ScenegraphPhysicsContext;
using physicstest::FakeNode;

namespace
{
struct ReportedTriangle
{
    btVector3 v[3];
    int partId;
    int index;
};

struct TriangleCollector : btTriangleCallback
{
    // The three vertices are copied, because the pointer refers to the caller's array, which may
    // be reused for the next triangle.
    void processTriangle(btVector3* t, int partId, int index) override { triangles.push_back({{t[0], t[1], t[2]}, partId, index}); }
    std::vector<ReportedTriangle> triangles;
};

// A ray callback that records the cells the walk reports.
struct RayCells : btTriangleRaycastCallback
{
    RayCells(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    void processTriangle(btVector3* t, int partId, int index) override
    {
        // Recorded before the base class tests the triangle, so cells the ray merely passes over
        // count as well. The set folds the two triangles of a cell into one entry.
        cells.insert({partId, index});
        btTriangleRaycastCallback::processTriangle(t, partId, index);
    }
    btScalar reportHit(const btVector3&, btScalar fraction, int partId, int) override
    {
        // The base class calls this only for a hit nearer than the last one and takes the returned
        // fraction as its new limit, so hitPart ends up with the nearest hit.
        hitPart = partId;
        return fraction;
    }
    std::set<std::pair<int, int>> cells;
    int hitPart = 0;
};

// A grid of samples over which the shape is built; one sample unit is 0.01 high.
struct Grid
{
    Grid(int w, int l, uint16_t fill = 0) : width(w), length(l), samples(static_cast<size_t>(w * l), fill) {}
    // Samples are stored row by row with x running fastest, so (x, z) is at x + z * width.
    uint16_t& at(int x, int z) { return samples[static_cast<size_t>(x + z * width)]; }
    std::unique_ptr<Bt2HeightfieldTerrainShape> shape(float maxHeight = 100.0f)
    {
        // With this unit and a base of 0, a sample of 100 stands 1.0 high.
        return std::make_unique<Bt2HeightfieldTerrainShape>(width, length, samples.data(), 0.01f, 0.0f, maxHeight);
    }
    int width;
    int length;
    std::vector<uint16_t> samples;
};

bool layerAlways(const btCollisionObjectWrapper*, uint32_t) { return true; }
bool layerNever(const btCollisionObjectWrapper*, uint32_t) { return false; }

void expectNear(const btVector3& a, const btVector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
    EXPECT_NEAR(a.z(), b.z(), tolerance);
}
} // namespace

TEST(HeightfieldShapeTest, CoarseTrianglesAreReportedInOrderWithUpwardWinding)
{
    Grid grid(3, 3);
    // The raised sample is the middle one of three by three, so it stands at the origin with
    // height 100 x 0.01 = 1 and is shared by both triangles of cell (0, 1).
    grid.at(1, 1) = 100;
    auto shape = grid.shape();
    TriangleCollector collector;
    shape->processCell(&collector, 0, 1);
    ASSERT_EQ(collector.triangles.size(), 2u);
    const ReportedTriangle& a = collector.triangles[0];
    const ReportedTriangle& b = collector.triangles[1];
    // A: (x, z), (x, z + 1), (x + 1, z); B: (x + 1, z), (x, z + 1), (x + 1, z + 1); centred grid.
    expectNear(a.v[0], btVector3(-1, 0, 0));
    expectNear(a.v[1], btVector3(-1, 0, 1));
    expectNear(a.v[2], btVector3(0, 1, 0));
    expectNear(b.v[0], btVector3(0, 1, 0));
    expectNear(b.v[1], btVector3(-1, 0, 1));
    expectNear(b.v[2], btVector3(0, 0, 1));
    for (const ReportedTriangle& t : collector.triangles) {
        EXPECT_EQ(t.partId, 0);
        EXPECT_EQ(t.index, 1);
        // The cross product has to point up, because the surface is one-sided and its front is the
        // upper side.
        EXPECT_GT((t.v[1] - t.v[0]).cross(t.v[2] - t.v[0]).y(), 0.0f);
    }
    EXPECT_STREQ(shape->getName(), "HEIGHTFIELD");
    // Bullet's own heightfield reports a different type, so the two can be told apart by type
    // alone.
    EXPECT_EQ(shape->getShapeType(), CUSTOM_CONCAVE_SHAPE_TYPE);
}

TEST(HeightfieldShapeTest, CellRangesAreClampedToTheGridForAnyBounds)
{
    Grid grid(5, 5);
    auto shape = grid.shape();
    // Neither a value this large nor a NaN can be converted to int with a defined result, so the
    // bounds have to be clamped while they are still floats.
    const float huge = 1e30f;
    const float nan = std::nanf("");
    struct Case
    {
        btVector3 min, max;
        int x0, z0, x1, z1;
    } cases[] = {
        // In range: the cells under the box and one more on the far side.
        {{-0.5f, 0, -1.5f}, {0.5f, 1, -0.5f}, 1, 0, 3, 2},
        {{-huge, -huge, -huge}, {huge, huge, huge}, 0, 0, 4, 4},
        {{huge, 0, huge}, {huge, 1, huge}, 4, 4, 4, 4},
        {{-huge, 0, -huge}, {-huge, 1, -huge}, 0, 0, 0, 0},
        {{nan, nan, nan}, {nan, nan, nan}, 0, 0, 0, 0},
    };
    // A grid of 5 samples has 4 cells a side. In the first case x runs from -0.5 + 2 = 1.5 to 2.5,
    // so cells 1 and 2 and an end of 3; z runs from 0.5 to 1.5, so cells 0 and 1 and an end of 2.
    for (const Case& c : cases) {
        int x0, z0, x1, z1;
        shape->getCellRange(c.min, c.max, x0, z0, x1, z1);
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(z0, c.z0);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(z1, c.z1);
    }
}

TEST(HeightfieldShapeTest, RaysWalkTheCellsAlongTheirPath)
{
    // Nine samples put the centre at 4, so the first ray, at z = 1.5, runs through row 5 (5.5)
    // from x = 0.5 to 6.5, which is cells 0 to 6.
    Grid grid(9, 9, 100);
    auto shape = grid.shape();
    struct Case
    {
        btVector3 from, to;
        std::set<std::pair<int, int>> cells;
    } cases[] = {
        // Along x above row 5 (z = 1.5 centred): the cells of row 5 only.
        {{-3.5f, 2, 1.5f}, {2.5f, 0, 1.5f}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        // Inside one cell: that cell.
        {{0.2f, 2, 0.2f}, {0.7f, 0, 0.6f}, {{4, 4}}},
        // Beside the grid: nothing.
        {{10, 2, 0}, {12, 0, 0}, {}},
        {{-3, 2, -10}, {3, 0, -6}, {}},
    };
    for (const Case& c : cases) {
        RayCells ray(c.from, c.to);
        // The box covers the whole grid, yet only the cells along the ray may come back: for a ray
        // callback the walk follows the ray's own ends and not this box.
        shape->processAllTriangles(&ray, btVector3(-1e30f, -1e30f, -1e30f), btVector3(1e30f, 1e30f, 1e30f));
        EXPECT_EQ(ray.cells, c.cells) << c.from.x() << " " << c.to.x();
    }
    // Rays of any floats end, and report nothing without finite ends.
    RayCells nanRay(btVector3(std::nanf(""), 0, 0), btVector3(1, 0, 0));
    shape->processAllTriangles(&nanRay, btVector3(0, 0, 0), btVector3(0, 0, 0));
    EXPECT_TRUE(nanRay.cells.empty());
}

TEST(HeightfieldShapeTest, LayerRaisesFineVerticesAndRefinesOnlySetCells)
{
    // stepX 4, stepZ 2: a layer 4 x (width - 1) + 1 wide and 2 x (length - 1) + 1 high.
    Grid grid(3, 3);
    // The corners of cell (0, 0) stand at 1, 3, 5 and 7, all different, so a mix-up of x and z
    // would show in the heights.
    grid.at(0, 0) = 100;
    grid.at(1, 0) = 300;
    grid.at(0, 1) = 500;
    grid.at(1, 1) = 700;
    auto shape = grid.shape();
    std::vector<uint8_t> layer(9 * 5, 0);
    // The steps are the layer's intervals over the coarse ones: (9 - 1) / (3 - 1) = 4 along x and
    // (5 - 1) / (3 - 1) = 2 along z.
    ASSERT_TRUE(shape->setHeightLayer(layer.data(), 9, 5, 0xF, &layerAlways, 2.0f));
    EXPECT_EQ(shape->getStepX(), 4);
    EXPECT_EQ(shape->getStepZ(), 2);

    // All bytes zero: coarse triangles everywhere.
    TriangleCollector coarse;
    shape->processCell(&coarse, 1, 1);
    ASSERT_EQ(coarse.triangles.size(), 2u);
    EXPECT_EQ(coarse.triangles[0].partId, 1);

    // Fine vertex 4x is coarse vertex x plus its byte; byte 255 adds exactly the maximum.
    layer[4 + 2 * 9] = 255;
    // The byte was changed after setHeightLayer and still shows up here, as the shape reads the
    // layer in place. The array must therefore outlive its use by the shape.
    for (int x = 0; x < 3; ++x) {
        const btVector3 fine = shape->getFineVertex(4 * x, 2);
        const btVector3 expected = shape->getCoarseVertex(x, 1) + btVector3(0, x == 1 ? 2.0f : 0.0f, 0);
        expectNear(fine, expected);
    }
    // Compared without a tolerance: a full byte has to give the maximum itself and not a value
    // rounded close to it.
    EXPECT_EQ(shape->getFineVertex(4, 2).y(), shape->getCoarseVertex(1, 1).y() + 2.0f);
    // Between coarse vertices the fine vertex lies on the coarse triangle.
    expectNear(shape->getFineVertex(2, 0), (shape->getCoarseVertex(0, 0) + shape->getCoarseVertex(1, 0)) * 0.5f);

    // The four coarse cells around the set byte are refined, with negative part ids.
    TriangleCollector fine;
    // Cell (0, 0) spans fine vertices 0 to 4 by 0 to 2, so the set vertex (4, 2) is its far
    // corner. That is enough to refine all 4 x 2 fine cells, two triangles each. Its part id is
    // -1, since a negated 0 would look like the coarse cell.
    shape->processCell(&fine, 0, 0);
    ASSERT_EQ(fine.triangles.size(), 2u * 4u * 2u);
    for (const ReportedTriangle& t : fine.triangles) {
        EXPECT_EQ(t.partId, -1);
        EXPECT_EQ(t.index, 0);
    }
}

TEST(HeightfieldShapeTest, LayerSmallerThanTheCoarseGridIsRefused)
{
    Grid grid(5, 5);
    auto shape = grid.shape();
    std::vector<uint8_t> layer(4 * 9, 1);
    // 4 columns for 5 coarse ones: step 0, which would divide by zero.
    EXPECT_FALSE(shape->setHeightLayer(layer.data(), 4, 9, 1, &layerAlways, 1.0f));
    EXPECT_FALSE(shape->setHeightLayer(layer.data(), 9, 4, 1, &layerAlways, 1.0f));
    // A refused layer leaves the shape as it was without one: no data, a step of 1 and the coarse
    // width, so it still reports coarse triangles.
    EXPECT_EQ(shape->getLayerData(), nullptr);
    EXPECT_EQ(shape->getStepX(), 1);
    EXPECT_EQ(shape->getLayerWidth(), 5u);
    TriangleCollector collector;
    shape->processCell(&collector, 0, 0);
    EXPECT_EQ(collector.triangles.size(), 2u);
}

namespace
{
struct RecordedContact
{
    btVector3 normal;
    btVector3 point;
    float depth;
    int partId;
};

// Records what reaches the result, with the heightfield side's part id.
class RecordingResult : public btManifoldResult
{
public:
    // In collide the terrain is the second object, so its ids arrive through the B side.
    RecordingResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    void setShapeIdentifiersB(int partId, int index) override
    {
        // Bullet passes the ids in a call of their own ahead of the contact, so the part is kept
        // here until addContactPoint picks it up.
        m_part = partId;
        btManifoldResult::setShapeIdentifiersB(partId, index);
    }
    void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
    {
        // The base class is not called on purpose: the manifold would merge or drop points, while
        // the tests want each contact as it was reported.
        contacts.push_back({normal, point, depth, m_part});
    }
    std::vector<RecordedContact> contacts;

private:
    int m_part = 0;
};

// A convex body over a heightfield object, run through the shape's collideConvex.
std::vector<RecordedContact> collide(const btCollisionShape* heightfield, const btTransform& heightfieldPose,
                                     btConvexShape* convex, const btTransform& convexPose)
{
    btCollisionObject terrainObject;
    // Bullet's setter takes a non-const pointer; the cast only satisfies its signature.
    terrainObject.setCollisionShape(const_cast<btCollisionShape*>(heightfield));
    terrainObject.setWorldTransform(heightfieldPose);
    btCollisionObject convexObject;
    convexObject.setCollisionShape(convex);
    convexObject.setWorldTransform(convexPose);
    btCollisionObjectWrapper convexWrap(nullptr, convex, &convexObject, convexPose, -1, -1);
    btCollisionObjectWrapper terrainWrap(nullptr, heightfield, &terrainObject, heightfieldPose, -1, -1);
    btPersistentManifold manifold(&convexObject, &terrainObject, 0, 0.04f, 0.04f);
    // The convex body is A and the terrain B. Bullet's contact normals point from B towards A,
    // which is why the tests expect them to point up, out of the terrain. The call below takes the
    // terrain first.
    RecordingResult result(&convexWrap, &terrainWrap);
    result.setPersistentManifold(&manifold);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    static_cast<const Bt2HeightfieldTerrainShape*>(heightfield)
        ->collideConvex(&terrainWrap, &convexWrap, &simplex, &epa, &result, true);
    return result.contacts;
}
} // namespace

TEST(HeightfieldShapeTest, ContactsNearFlatEdgesAndTheBorderGetTheFaceNormal)
{
    Grid grid(5, 5, 100);
    auto shape = grid.shape();
    const btTransform identity = btTransform::getIdentity();
    btBoxShape box(btVector3(0.3f, 0.3f, 0.3f));
    // Without a margin the box's core is the whole box, so a sunk box truly overlaps the triangles
    // and the penetration solver has to find the way out.
    box.setMargin(0.0f);
    // Boxes sunk 0.02 into the surface at height 1, barely across an edge: the penetration
    // solver pushes them out sideways over the edge, the correction straightens the normal.
    const btVector3 positions[] = {
        // Across the diagonal of cell (2, 2), turned along it.
        btVector3(0.5f + 0.27f, 1.28f, 0.5f + 0.27f),
        // Across the grid's outer border: no neighbour there.
        btVector3(-2.0f - 0.28f, 1.28f, 0.0f),
        // Across an inner straight edge.
        btVector3(0.28f, 1.28f, 0.5f),
    };
    const btQuaternion turned(btVector3(0, 1, 0), SIMD_PI / 4);
    for (int i = 0; i < 3; ++i) {
        // The box at the border spans x from -2.58 to -1.98 and so covers only 0.02 of the grid,
        // which ends at -2; the last one reaches 0.02 past the edge at x = 0. That is as little as
        // they are sunk, so leaving sideways costs no more than leaving upwards.
        const btTransform pose(i == 0 ? turned : btQuaternion::getIdentity(), positions[i]);
        const std::vector<RecordedContact> contacts = collide(shape.get(), identity, &box, pose);
        ASSERT_FALSE(contacts.empty()) << i;
        for (const RecordedContact& c : contacts) {
            expectNear(c.normal, btVector3(0, 1, 0), 1e-4f);
            EXPECT_LE(c.depth, 0.0f) << i;
        }
    }
}

TEST(HeightfieldShapeTest, RidgeNormalsStayInTheWedgeAndValleyNormalsTakeTheFace)
{
    // A ridge along z at x = 0 (sample column 2 raised), and a valley (column 2 sunk).
    for (const bool ridge : {true, false}) {
        // One sample column up or down changes the height by 1 over a distance of 1, so the faces
        // next to the crease slope at 45 degrees.
        Grid grid(5, 5, 200);
        for (int z = 0; z < 5; ++z)
            grid.at(2, z) = ridge ? 300 : 100;
        auto shape = grid.shape();
        btSphereShape sphere(0.5f);
        // Slightly off the crease, sunk a little.
        const float height = ridge ? 3.0f : 1.0f;
        // Over the ridge the nearest point is the crest itself, 0.453 from the centre, and the
        // normal there is about (0.11, 0.99), between the two faces. In the valley the sphere cuts
        // into both sides, 0.28 and 0.35 from its centre, and each contact has to take a face
        // normal.
        const btTransform pose(btQuaternion::getIdentity(), btVector3(0.05f, height + 0.45f, 0.5f));
        const std::vector<RecordedContact> contacts = collide(shape.get(), btTransform::getIdentity(), &sphere, pose);
        ASSERT_FALSE(contacts.empty());
        const btVector3 left = btVector3(1, 1, 0).normalized();
        const btVector3 right = btVector3(-1, 1, 0).normalized();
        for (const RecordedContact& c : contacts) {
            if (ridge) {
                // Between the two face normals (x from -1/sqrt2 to 1/sqrt2 over the crease).
                EXPECT_GE(c.normal.y(), left.y() - 1e-4f);
                EXPECT_LE(std::fabs(c.normal.x()), right.x() * -1.0f + 1e-4f);
            } else {
                // A face normal of one of the valley's sides.
                const bool face = (c.normal - btVector3(-1, 1, 0).normalized()).length() < 1e-4f ||
                                  (c.normal - btVector3(1, 1, 0).normalized()).length() < 1e-4f;
                EXPECT_TRUE(face) << c.normal.x() << " " << c.normal.y() << " " << c.normal.z();
            }
        }
    }
}

TEST(HeightfieldShapeTest, ObjectsOutsideTheLayerMaskStandOnTheCoarseSurfaceWhileRaysHitTheLayer)
{
    Grid grid(5, 5, 100);
    auto shape = grid.shape();
    // Nine fine vertices over five coarse ones make a step of 2, so fine vertices lie 0.5 apart
    // and 3 to 5 run from -0.5 to 0.5 around the centre.
    std::vector<uint8_t> layer(9 * 9, 0);
    // A pile 0.5 high around the centre.
    for (int w = 3; w <= 5; ++w)
        for (int u = 3; u <= 5; ++u)
            layer[static_cast<size_t>(u + w * 9)] = 255;
    btSphereShape sphere(0.2f);
    // Sunk 0.05 into the pile's top at 1.5, and 0.05 into the coarse surface at 1.
    const btTransform onPile(btQuaternion::getIdentity(), btVector3(0, 1.65f, 0));
    const btTransform onGround(btQuaternion::getIdentity(), btVector3(0, 1.15f, 0));
    for (const bool applies : {true, false}) {
        // The same layer is installed twice and only the answer of the callback differs, so any
        // change in the contacts comes from that answer.
        ASSERT_TRUE(shape->setHeightLayer(layer.data(), 9, 9, 2, applies ? &layerAlways : &layerNever, 0.5f));
        const std::vector<RecordedContact> pile = collide(shape.get(), btTransform::getIdentity(), &sphere, onPile);
        const std::vector<RecordedContact> ground =
            collide(shape.get(), btTransform::getIdentity(), &sphere, onGround);
        if (applies) {
            ASSERT_FALSE(pile.empty());
            for (const RecordedContact& c : pile)
                EXPECT_LT(c.partId, 0);
            // Under the pile's surface, which is one-sided: nothing.
            EXPECT_TRUE(ground.empty());
        } else {
            // The sphere's lowest point is at 1.45, well above the coarse surface at 1, so without
            // the layer there is nothing to touch.
            EXPECT_TRUE(pile.empty());
            ASSERT_FALSE(ground.empty());
            for (const RecordedContact& c : ground) {
                EXPECT_GE(c.partId, 0);
                EXPECT_NEAR(c.depth, -0.05f, 1e-3f);
            }
        }
        // A ray has no object to ask the callback about, so it must hit the fine surface in both
        // rounds, even when the callback always says no. The empty box passed below plays no part
        // in the walk.
        RayCells ray(btVector3(0.1f, 3, 0.1f), btVector3(0.1f, 0, 0.1f));
        shape->processAllTriangles(&ray, btVector3(0, 0, 0), btVector3(0, 0, 0));
        EXPECT_LT(ray.hitPart, 0);
    }
}

namespace
{
// The terrain as the body sees it, over samples it owns until it hands them over.
struct FakeTerrain : IPhysicsTerrain
{
    explicit FakeTerrain(uint32_t n) : size(n), samples(new uint16_t[n * n]()) {}
    // The samples are freed here only while no owner is registered. The tests declare the terrain
    // before the context, so the context goes first and clears the owner with its body. After
    // dropSamples the pointer is null and the delete does nothing.
    ~FakeTerrain()
    {
        if (owner == nullptr)
            delete[] samples;
    }
    uint16_t* getTerrainSamples() override { return samples; }
    uint32_t getTerrainSize() const override { return size; }
    float getTerrainHeightUnit() const override { return 100.0f / 65535.0f; }
    float getTerrainMaxHeight() const override { return 100.0f; }
    float getTerrainUnitsPerPixel() const override { return 2.0f; }
    float getInterpolatedHeight(float, float) const override { return 0.0f; }
    float getHalfHeightMapSize() const override { return float(size - 1) / 2.0f; }
    void setTerrainDataOwner(HeightmapDataOwner* dataOwner) override { owner = dataOwner; }
    // The terrain's own drop of its samples.
    void dropSamples()
    {
        // With an owner registered, the duty to free the samples passes to it, because its body
        // may still be reading them. Without one, the terrain frees them itself.
        if (owner != nullptr)
            owner->releaseData();
        else
            delete[] samples;
        // Cleared so that the destructor does not free the same block a second time.
        samples = nullptr;
        owner = nullptr;
    }
    uint32_t size;
    uint16_t* samples;
    HeightmapDataOwner* owner = nullptr;
};

struct TerrainNode : FakeNode
{
    explicit TerrainNode(FakeTerrain* t) : terrain(t)
    {
        auto body = std::make_unique<Bt2PhysicsRBObject>(nullptr);
        // Terrain has to be flagged static before the node is added, since the context builds its
        // body from this object.
        body->setFlags(body->getFlags() | PhysicsObject::STATIC);
        object = std::move(body);
    }
    uint64_t getNodeClassMask() const override { return uint64_t(0xBC); }
    IPhysicsTerrain* getNodeTerrain() override { return terrain; }
    FakeTerrain* terrain;
};

Matrix44 scaled(float sx, float sy, float sz)
{
    Matrix44 m;
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    // Element 13 is the translation along y, which the body's origin is checked against.
    m.m[13] = 3.0f;
    return m;
}

btRigidBody* terrainBody(Context& context, const IPhysicsNode* node)
{
    const auto it = context.getSimulation().bodies.find(node);
    // Gives null for a node without a body, so a test can use it to check for absence as well.
    return it != context.getSimulation().bodies.end() ? it->second : nullptr;
}
} // namespace

// The scale is the node's scale times the terrain's 2 units per sample. Factors within 0.0005 of 1
// are taken as 1 and give exactly 2, while 1.002 is kept and gives 2.004.
TEST(TerrainBodyTest, AddingATerrainNodeBuildsAHeightfieldBodyWithItsScale)
{
    struct Case
    {
        Matrix44 world;
        btVector3 scaling;
    } cases[] = {
        {scaled(1.0005f, 1.0f, 0.9995f), btVector3(2.0f, 1.0f, 2.0f)},
        {scaled(1.002f, 1.0f, 1.0f), btVector3(2.004f, 1.0f, 2.0f)},
    };
    for (const Case& c : cases) {
        FakeTerrain terrain(17);
        TerrainNode node(&terrain);
        node.local = c.world;
        {
            // The inner scope destroys the context, and the body with it, before the terrain's
            // owner is looked at below.
            Context context;
            context.addNode(&node);
            btRigidBody* body = terrainBody(context, &node);
            ASSERT_NE(body, nullptr);
            const auto* shape = static_cast<const Bt2HeightfieldTerrainShape*>(body->getCollisionShape());
            ASSERT_EQ(shape->getShapeType(), CUSTOM_CONCAVE_SHAPE_TYPE);
            expectNear(shape->getLocalScaling(), c.scaling, 1e-5f);
            EXPECT_EQ(shape->getWidth(), 17);
            const auto* userData = static_cast<const Context::TransformUserData*>(body->getUserPointer());
            EXPECT_EQ(userData->flags, 0x11u);
            EXPECT_EQ(userData->node, &node);
            // The owner is a second base of the user data and may lie at another address than the
            // first, so the pointer has to go through the full type before the two are compared.
            EXPECT_EQ(terrain.owner, static_cast<const HeightmapDataOwner*>(
                                         static_cast<const Context::TerrainUserData*>(userData)));
            EXPECT_TRUE(body->isStaticObject());
            // The rotation is orthonormalised: the scale lives in the shape.
            EXPECT_NEAR(body->getWorldTransform().getBasis()[0][0], 1.0f, 1e-6f);
            EXPECT_NEAR(body->getWorldTransform().getOrigin().y(), 3.0f, 1e-6f);
            // A second add builds nothing more.
            context.addTerrainBody(&node);
            EXPECT_EQ(context.getSimulation().terrainBodies.size(), 1u);
        }
        // The body went first: the terrain frees its samples itself.
        EXPECT_EQ(terrain.owner, nullptr);
    }
}

TEST(TerrainBodyTest, SamplesHandedOverByTheTerrainAreFreedWithTheBody)
{
    FakeTerrain terrain(9);
    TerrainNode node(&terrain);
    Context context;
    context.addNode(&node);
    ASSERT_NE(terrainBody(context, &node), nullptr);
    // Remembered now, as dropSamples clears the terrain's own pointer.
    const uint16_t* samples = terrain.samples;
    terrain.dropSamples();
    // The user pointer is a void pointer to the TransformUserData base, so it is cast back to that
    // type first and only then down to the derived one.
    auto* userData = static_cast<Context::TerrainUserData*>(
        static_cast<Context::TransformUserData*>(terrainBody(context, &node)->getUserPointer()));
    // The body keeps the samples it was reading and merely notes that freeing them is now its own
    // task.
    EXPECT_TRUE(userData->released);
    EXPECT_EQ(userData->heights, samples);
    // The leak check sees the samples freed when the context destroys the body.
}

TEST(TerrainBodyTest, TheLayerCommandInstallsRefusesAndRemovesTheLayer)
{
    FakeTerrain terrain(5);
    TerrainNode node(&terrain);
    Context context;
    context.addNode(&node);
    const auto* shape =
        static_cast<const Bt2HeightfieldTerrainShape*>(terrainBody(context, &node)->getCollisionShape());
    // Queues one command and processes it at once. No step is running, so its effect can be
    // checked right after the call.
    auto layerCommand = [&](uint8_t* data, uint32_t w, uint32_t h, bool remove) {
        Context::PhysicsCommand command;
        command.node = &node;
        command.type = Context::SetHeightfieldLayer;
        command.payload.setHeightfieldLayer = {data, w, h, 1.0f, 4u, remove};
        context.queueCommand(command);
        context.processCommands();
    };
    // Allocated without a matching delete in this test: the block is freed when the removing
    // command at the end is processed.
    auto* layer = new uint8_t[9 * 9]();
    layerCommand(layer, 9, 9, false);
    EXPECT_EQ(shape->getLayerData(), layer);
    EXPECT_EQ(shape->getStepX(), 2);
    EXPECT_EQ(shape->getLayerMask(), 4u);
    // Too small a layer leaves the installed one.
    uint8_t small[3 * 3] = {};
    // Three columns over five coarse ones give a step of (3 - 1) / (5 - 1) = 0 in whole numbers,
    // so it is refused. The refused block stays the caller's; this one lives on the stack and must
    // not be freed.
    layerCommand(small, 3, 3, false);
    EXPECT_EQ(shape->getLayerData(), layer);
    // Removed: the shape drops it before the block is freed.
    layerCommand(layer, 0, 0, true);
    EXPECT_EQ(shape->getLayerData(), nullptr);
    EXPECT_EQ(shape->getStepX(), 1);
}

namespace
{
struct ContactCollector : btManifoldResult
{
    ContactCollector(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
    {
        // The part id is left at 0, since the comparison with Bullet looks only at normal, point
        // and depth.
        contacts.push_back({normal, point, depth, 0});
    }
    std::vector<RecordedContact> contacts;
};

// The deepest contact of a box with a terrain object through the dispatcher's algorithm.
RecordedContact deepestContact(btCollisionDispatcher& dispatcher, btCollisionObject& box, btCollisionObject& terrain)
{
    btCollisionObjectWrapper boxWrap(nullptr, box.getCollisionShape(), &box, box.getWorldTransform(), -1, -1);
    btCollisionObjectWrapper terrainWrap(nullptr, terrain.getCollisionShape(), &terrain, terrain.getWorldTransform(),
                                         -1, -1);
    // The dispatcher picks the algorithm by the two shape types, so the same function exercises
    // the engine's path or Bullet's, depending on the dispatcher passed in.
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&boxWrap, &terrainWrap, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    ContactCollector result(&boxWrap, &terrainWrap);
    btDispatcherInfo info;
    algorithm->processCollision(&boxWrap, &terrainWrap, info, &result);
    // The algorithm was built in memory that belongs to the dispatcher, so it is destroyed by hand
    // and its memory handed back; a plain delete would be wrong.
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    // Without any contact the depth stays at 1e30, which the caller's check for a negative depth
    // then catches.
    RecordedContact deepest{btVector3(0, 0, 0), btVector3(0, 0, 0), 1e30f, 0};
    for (const RecordedContact& c : result.contacts)
        if (c.depth < deepest.depth)
            deepest = c;
    return deepest;
}
} // namespace

// Bullet's own heightfield over the same samples judges rays and box contacts.
TEST(HeightfieldShapeTest, RaysAndBoxContactsAgreeWithBulletsHeightfield)
{
    const int size = 17;
    Grid grid(size, size);
    // The samples stay between 300 and 1848, so heights run from 3 to about 18.5, below the
    // maximum of 20. They also fit a signed short, which is how Bullet's shape reads them.
    for (int z = 0; z < size; ++z)
        for (int x = 0; x < size; ++x)
            grid.at(x, z) = static_cast<uint16_t>(1000 + 700 * std::sin(0.7f * x) * std::cos(0.45f * z) + 37 * ((x * 7 + z * 3) % 5));
    const float unit = 0.01f;
    const float maxHeight = 20.0f;
    const btVector3 scaling(4.0f, 1.0f, 4.0f);
    auto ours = grid.shape(maxHeight);
    ours->setLocalScaling(scaling);
    // The last argument leaves the cell diagonals unflipped, so Bullet splits each cell along the
    // same diagonal as our shape. With the other one the surfaces would differ inside the cells.
    btHeightfieldTerrainShape bullets(size, size, grid.samples.data(), unit, 0.0f, maxHeight, 1, PHY_SHORT, false);
    bullets.setLocalScaling(scaling);

    btDefaultCollisionConfiguration stockConfiguration;
    btCollisionDispatcher stockDispatcher(&stockConfiguration);
    btDbvtBroadphase stockBroadphase;
    btCollisionWorld stockWorld(&stockDispatcher, &stockBroadphase, &stockConfiguration);
    btCollisionObject stockTerrain;
    stockTerrain.setCollisionShape(&bullets);
    // Bullet centres its field vertically.
    stockTerrain.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, maxHeight * 0.5f, 0)));
    stockWorld.addCollisionObject(&stockTerrain);

    // The dispatcher takes its algorithms from this configuration, so the contacts below go the
    // way the engine's world would send them, unlike the direct collideConvex calls further up.
    Bt2PhysicsContextManager::CollisionConfiguration configuration(
        Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo());
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject terrain;
    terrain.setCollisionShape(ours.get());
    world.addCollisionObject(&terrain);

    int hits = 0;
    for (int i = 0; i < 40; ++i) {
        // Each ray starts above the highest possible surface and ends below the lowest, slanting
        // across many cells in changing directions.
        const btVector3 from(-30.0f + 1.37f * i, 25.0f, -28.0f + 1.1f * i);
        const btVector3 to(25.0f - 1.2f * i, -2.0f, 27.0f - 0.9f * (i % 13));
        btCollisionWorld::ClosestRayResultCallback a(from, to);
        btCollisionWorld::ClosestRayResultCallback b(from, to);
        world.rayTest(from, to, a);
        stockWorld.rayTest(from, to, b);
        ASSERT_EQ(a.hasHit(), b.hasHit()) << i;
        if (!a.hasHit())
            continue;
        ++hits;
        EXPECT_NEAR(a.m_closestHitFraction, b.m_closestHitFraction, 1e-4f) << i;
        expectNear(a.m_hitNormalWorld, b.m_hitNormalWorld, 1e-4f);
    }
    // Guards against a test that passes because nearly all rays miss in both worlds.
    EXPECT_GT(hits, 30);

    // Boxes well inside a cell, away from its edges, sunk a little into the surface.
    btBoxShape box(btVector3(0.3f, 0.3f, 0.3f));
    btCollisionObject boxObject;
    boxObject.setCollisionShape(&box);
    int compared = 0;
    for (int cell = 0; cell < 12; ++cell) {
        // Six columns in two rows: cell 7, for example, gives cx = 1 + 1 x 2 = 3 and cz = 2 + 1 x
        // 5 = 7.
        const int cx = 1 + cell % 6 * 2;
        const int cz = 2 + cell / 6 * 5;
        // The centre of triangle A of the cell, in local units.
        const float lx = (static_cast<float>(cx) - 8.0f + 0.3f) * scaling.x();
        const float lz = (static_cast<float>(cz) - 8.0f + 0.3f) * scaling.z();
        btCollisionWorld::ClosestRayResultCallback down(btVector3(lx, 50, lz), btVector3(lx, -50, lz));
        world.rayTest(down.m_rayFromWorld, down.m_rayToWorld, down);
        ASSERT_TRUE(down.hasHit());
        // The centre is put 0.25 above the surface with a half height of 0.3, so on level ground
        // the box would sink 0.05. The turn differs from cell to cell.
        boxObject.setWorldTransform(btTransform(btQuaternion(btVector3(0, 1, 0), 0.3f * cell),
                                                down.m_hitPointWorld + btVector3(0, 0.25f, 0)));
        const RecordedContact a = deepestContact(dispatcher, boxObject, terrain);
        const RecordedContact b = deepestContact(stockDispatcher, boxObject, stockTerrain);
        ASSERT_LT(a.depth, 0.0f) << cell;
        EXPECT_NEAR(a.depth, b.depth, 1e-4f) << cell;
        expectNear(a.normal, b.normal, 1e-4f);
        // The penetration solver's witness points wander more than its depth and normal.
        expectNear(a.point, b.point, 1e-3f);
        ++compared;
    }
    EXPECT_EQ(compared, 12);
    // Both objects are destroyed before the worlds that point to them, so they are taken out
    // first.
    world.removeCollisionObject(&terrain);
    stockWorld.removeCollisionObject(&stockTerrain);
}

TEST(HeightfieldShapeTest, FineVerticesBeyondTheLastCellTakeItsNearestHeight)
{
    // Step 5 over 2 coarse cells leaves fine column 11 beyond the last coarse column (10).
    Grid grid(3, 3);
    grid.at(2, 0) = 400;
    grid.at(2, 1) = 800;
    auto shape = grid.shape();
    // Twelve columns over two coarse cells give (12 - 1) / 2 = 5 in whole numbers, with one column
    // left over; eleven rows divide evenly.
    std::vector<uint8_t> layer(12 * 11, 0);
    layer[11] = 51;
    ASSERT_TRUE(shape->setHeightLayer(layer.data(), 12, 11, 1, &layerAlways, 5.1f));
    EXPECT_EQ(shape->getStepX(), 5);
    // The byte 51 of 255 adds a fifth of 5.1, which is 1.02, to the last coarse vertex at 4. The
    // next check has a byte of 0 and so gets the plain 8 of the row below.
    EXPECT_FLOAT_EQ(shape->getFineVertex(11, 0).y(), shape->getCoarseVertex(2, 0).y() + 1.02f);
    EXPECT_FLOAT_EQ(shape->getFineVertex(11, 5).y(), shape->getCoarseVertex(2, 1).y());
}

TEST(HeightfieldShapeTest, AVerticalScaleKeepsContactsOnTheScaledSurface)
{
    Grid grid(5, 5, 100);
    auto shape = grid.shape();
    shape->setLocalScaling(btVector3(1, 2, 1));
    btSphereShape sphere(0.2f);
    // The surface lies at 2 once scaled; the sphere sinks 0.05 into it.
    const std::vector<RecordedContact> contacts = collide(
        shape.get(), btTransform::getIdentity(), &sphere, btTransform(btQuaternion::getIdentity(), btVector3(0.3f, 2.15f, 0.3f)));
    ASSERT_FALSE(contacts.empty());
    // Neighbouring triangles may add shallower contacts, so only the deepest one is held to the
    // expected depth.
    float deepest = 1.0f;
    for (const RecordedContact& c : contacts)
        deepest = std::min(deepest, c.depth);
    EXPECT_NEAR(deepest, -0.05f, 1e-3f);
}

TEST(TerrainBodyTest, RemovingTheTerrainNodeDestroysItsBodyAtOnceOrAfterTheStep)
{
    for (const bool stepping : {false, true}) {
        FakeTerrain terrain(9);
        TerrainNode node(&terrain);
        Context context;
        context.addNode(&node);
        const btRigidBody* body = terrainBody(context, &node);
        ASSERT_NE(body, nullptr);
        // Starts a step and leaves it open, so forgetNode finds the world in use.
        if (stepping)
            context.update(16.67f);
        context.forgetNode(&node);
        if (stepping) {
            // Still in the world while the step reads it, but no longer reported.
            EXPECT_EQ(terrainBody(context, &node), body);
            EXPECT_NE(static_cast<const Context::TransformUserData*>(body->getUserPointer())->flags &
                          Context::TransformUserData::Removed,
                      0u);
            // The order counts: the step has to be finished before the queued removal may destroy
            // the body.
            context.fetchResults();
            context.processCommands();
        }
        EXPECT_EQ(terrainBody(context, &node), nullptr);
        EXPECT_EQ(context.getWorld()->getNumCollisionObjects(), 0);
        // The body has let go of the terrain, so the samples are the terrain's to free again.
        EXPECT_EQ(terrain.owner, nullptr);
    }
}
