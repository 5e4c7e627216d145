#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2ConvexHullCooking.h"
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeCaches.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/scene/Geometry.h"
#include "tests/engine/physics/CookedDataTestSupport.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <LinearMath/btConvexHullComputer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using physicstest::FakeNode;

// The corners of an axis-aligned box, once per face (24 vertices, 12 triangles).
std::unique_ptr<IndexedTriangleSet> splitBox(float cx, float cy, float cz, float half)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(24, 0);
    set->allocateIndices(36);
    uint32_t v = 0;
    uint32_t i = 0;
    // Faces come in axis order, the negative side first. No vertex is shared between faces, so
    // each corner of the box occurs three times with equal coordinates, which gives welding code
    // something to merge.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const uint32_t first = v;
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = static_cast<float>(side) * half;
                // Bit 0 of the corner picks the sign on the next axis and bit 1 on the one after,
                // wrapping past z. For axis 0, side 1 and corner 1 the point is (half, half,
                // -half) before the centre is added.
                p[(axis + 1) % 3] = (corner & 1) != 0 ? half : -half;
                p[(axis + 2) % 3] = (corner & 2) != 0 ? half : -half;
                set->setPosition(Vector3(p[0] + cx, p[1] + cy, p[2] + cz), v++);
            }
            // Two triangles share the diagonal from corner 0 to corner 3. For the second face
            // first is 4, giving 4, 5, 7 and 4, 7, 6.
            for (uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u})
                set->setIndex(first + k, i++);
        }
    return set;
}

// Geometry whose cooked blocks are plain strings that a test fills in. It keeps ownership of the
// triangle set and lends out a raw pointer, so it must outlive any cook call that reads the set.
class FakeGeometry : public IPhysicsGeometry
{
public:
    uint32_t getCollisionId() const override { return id; }
    const char* getCollisionName() const override { return "geom"; }
    TriangleSet* getTriangleSet() const override { return set.get(); }
    bool hasCookedAttachments() const override { return hasTable; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t qx, int32_t qy, int32_t qz, uint8_t kind,
                                                    uint32_t& size) override
    {
        size = 0;
        // Blocks exist at unit scale alone, which is 40 on each axis in quantised steps. Any other
        // scale gets null and size 0, as does a unit-scale request whose string is empty.
        if (qx != 40 || qy != 40 || qz != 40)
            return nullptr;
        std::string* block = kind == 0 ? &mesh : &convex;
        if (block->empty())
            return nullptr;
        size = static_cast<uint32_t>(block->size());
        // The caller receives its own copy and the string is emptied, so a block can be taken
        // once. A second request for the same kind finds nothing.
        std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
        std::memcpy(data.get(), block->data(), size);
        block->clear();
        return data;
    }

    // Tests that pass several geometries to one context give the later ones other ids, which keeps
    // their shapes apart in its caches.
    uint32_t id = 7;
    std::unique_ptr<IndexedTriangleSet> set = splitBox(0, 0, 0, 0.5f);
    bool hasTable = false;
    std::string mesh;
    std::string convex;
};

// Concrete geometry with nothing to draw and no triangle set, for tests that need the attachment
// table of the real base class.
class TestGeometry : public Geometry
{
public:
    TestGeometry() : Geometry("test", false) {}
    void draw(const GeometryDrawArgs&) override {}
};

// Gives the node a local matrix with the scales on its diagonal and marks it dirty, so that a
// world matrix computed earlier is not reused.
void scaleNode(FakeNode& node, float sx, float sy, float sz)
{
    Matrix44 m;
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    node.local = m;
    node.dirty = true;
}

// A provider of n copies of a tetrahedron-like hull with ids 100 + j.
class Provider : public Bt2PhysicsRBObject::CollisionDataProvider
{
public:
    explicit Provider(uint32_t hulls) : m_hulls(hulls) {}
    void release() override { --refs; }
    void addRef() override { ++refs; }
    uint32_t getNumHulls() const override { return m_hulls; }
    uint16_t getHullPointCount(uint32_t) const override { return 8; }
    uint32_t getHullId(uint32_t hull) const override { return 100 + hull; }
    void getHullPoints(uint32_t hull, float* points) const override
    {
        // The bits of c walk the eight corners of a unit cube, and each hull is moved 3 further
        // along x. Hull 2 spans x from 6 to 7, so neighbouring hulls leave a gap of 2.
        for (int c = 0; c < 8; ++c) {
            points[3 * c] = static_cast<float>(hull) * 3 + ((c & 1) != 0 ? 1.0f : 0.0f);
            points[3 * c + 1] = (c & 2) != 0 ? 1.0f : 0.0f;
            points[3 * c + 2] = (c & 4) != 0 ? 1.0f : 0.0f;
        }
    }
    int refs = 0;

private:
    uint32_t m_hulls;
};

// Finds the record of the unscaled hull behind a convex shape. The user pointer holds a different
// type for scaled and unscaled shapes, so the scaled case must be resolved first; the final cast
// is valid for convex hull shapes alone.
const ConvexShapeInfo* convexRecord(const btCollisionShape* shape)
{
    if (isScaledConvex(shape))
        shape = static_cast<const ScaledShapeInfo*>(shape->getUserPointer())->source;
    return static_cast<const ConvexShapeInfo*>(shape->getUserPointer());
}
} // namespace

TEST(ShapeCooking, MeshInterfaceWeldsSplitVerticesAndKeepsTriangleOrder)
{
    const auto box = splitBox(0, 0, 0, 0.5f);
    Bt2PhysicsMeshInterface mesh(box->getNumVertices(), box->getPositions(), box->getNumIndices(), box->getIndices16());
    // Each corner comes from three faces, so 24 input vertices weld to 8. No triangle loses a
    // corner by this, and all 12 stay.
    EXPECT_EQ(mesh.getVertexCount(), 8u);
    EXPECT_EQ(mesh.getTriangleCount(), 12u);

    // Within 0.0001 welds (the last input vertex of a group wins), a fold onto an edge drops,
    // and NaN positions neither crash the sort nor weld with numbers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Vertices 0 and 3 lie 0.00005 apart and weld, leaving 5 of 6. Vertex 4 has a NaN x and stays
    // on its own.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0.5f, 1, 0, 0.00005f, 0, 0, nan, 0, 0, 1, 1, 0};
    // Four whole triangles and two spare indices. The third, 0 3 1, becomes an edge once 0 and 3
    // are one vertex, so three triangles remain and the incomplete tail is ignored.
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 1, 2, 0, 3, 1, 4, 1, 5, 2, 2};
    Bt2PhysicsMeshInterface welded(6, positions.data(), static_cast<uint32_t>(indices.size()), indices.data());
    EXPECT_EQ(welded.getVertexCount(), 5u);
    ASSERT_EQ(welded.getTriangleCount(), 3u);
    const std::vector<uint16_t>& kept = welded.getIndices();
    // Slots 0 and 3 are the first corners of the first two kept triangles, input vertices 0 and 3.
    // Slot 6 starts the third kept triangle, which is the one using the NaN vertex; this holds
    // only while triangle order is preserved.
    EXPECT_EQ(kept[0], kept[3]);
    EXPECT_FLOAT_EQ(welded.getVertices()[3 * kept[0]], 0.00005f);
    EXPECT_NE(kept[6], kept[0]);

    // Many vertices all within the tolerance of their neighbours: the sort stays in range.
    std::vector<float> dense;
    std::vector<uint16_t> none;
    // The coordinates repeat over 7, 5 and 3 values, giving 105 distinct positions. Closeness is
    // not transitive here: x values 0 and 0.00003 are within the tolerance, but 0 and 0.00018 are
    // not. The number of welded vertices thus depends on the sort, and the test asks only for at
    // least one.
    for (int v = 0; v < 3000; ++v)
        for (float f : {(v % 7) * 0.00003f, (v % 5) * 0.00004f, (v % 3) * 0.00002f})
            dense.push_back(f);
    Bt2PhysicsMeshInterface clustered(3000, dense.data(), 0, none.data());
    EXPECT_GE(clustered.getVertexCount(), 1u);
}

TEST(ShapeCooking, HullOfAnOffsetCube)
{
    const auto box = splitBox(1, 0, 0, 0.5f);
    Bt2ConvexHullCooking::Hull hull;
    ASSERT_TRUE(Bt2ConvexHullCooking::buildFromTriangleSet(*box, hull));
    EXPECT_NEAR(hull.volume, 1.0f, 1e-5f);
    EXPECT_NEAR(hull.centerOfMass[0], 1.0f, 1e-5f);
    EXPECT_NEAR(hull.centerOfMass[1], 0.0f, 1e-5f);
    EXPECT_NEAR(hull.centerOfMass[2], 0.0f, 1e-5f);
    // Inertia is per unit of mass and taken about the origin, not the centre of mass. A unit cube
    // has 1/6 about its own axes; moving it by 1 along x adds 1 to the y and z terms, giving 7/6,
    // and leaves the x term alone.
    const float expected[9] = {1.0f / 6, 0, 0, 0, 7.0f / 6, 0, 0, 0, 7.0f / 6};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(hull.inertia[k], expected[k], 1e-5f) << k;
    EXPECT_NEAR(hull.margin, 0.04f, 1e-5f);
    ASSERT_EQ(hull.pointCount, 8u);
    for (uint32_t p = 0; p < hull.pointCount; ++p) {
        // The stored points are pulled in by the margin, so that points plus margin restore the
        // original faces: 0.5 - 0.04 = 0.46 from the centre on each axis.
        EXPECT_NEAR(std::fabs(hull.points[p].x() - 1.0f), 0.46f, 1e-4f);
        EXPECT_NEAR(std::fabs(hull.points[p].y()), 0.46f, 1e-4f);
        EXPECT_NEAR(std::fabs(hull.points[p].z()), 0.46f, 1e-4f);
    }
}

TEST(ShapeCooking, QuantisedScalesOfBrokenMatricesStayInRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Bt2QuantizedScale q = Bt2QuantizedScale::fromScale(std::numeric_limits<float>::quiet_NaN(), inf, -6.6e36f);
    // NaN becomes 0, while infinite and huge values are clamped to plus or minus 2^30, so the
    // float to integer conversion never sees a value outside the int32 range.
    EXPECT_EQ(q.q[0], 0);
    EXPECT_EQ(q.q[1], 1073741824);
    EXPECT_EQ(q.q[2], -1073741824);
    // A scale is multiplied by 40 and rounded to the nearest step: 1.2 gives 48, and 1.24 gives
    // 49.6, which rounds to 50.
    EXPECT_EQ(Bt2QuantizedScale::fromScale(1, 1.2f, 1.24f).q, (std::array<int32_t, 3>{40, 48, 50}));
}

TEST(ShapeCooking, FlatHullHasItsMeanAsCentreAndNoInertia)
{
    std::vector<float> points;
    // Six points at steps of a sixth of a turn, on a circle of radius 1 around (2, 3) in the plane
    // z = 1. Their mean is the circle's centre, the value expected below.
    for (int k = 0; k < 6; ++k)
        for (float f : {2.0f + std::cos(k * 1.0471976f), 3.0f + std::sin(k * 1.0471976f), 1.0f})
            points.push_back(f);
    Bt2ConvexHullCooking::Hull hull;
    ASSERT_TRUE(Bt2ConvexHullCooking::build(6, points.data(), hull));
    {
        // With no volume there is nothing to divide the volume integrals by, so the centre falls
        // back to the mean of the points and the inertia is exactly zero.
        EXPECT_EQ(hull.volume, 0.0f);
        EXPECT_GE(hull.pointCount, 4u);
        EXPECT_NEAR(hull.centerOfMass[0], 2.0f, 1e-4f);
        EXPECT_NEAR(hull.centerOfMass[1], 3.0f, 1e-4f);
        EXPECT_NEAR(hull.centerOfMass[2], 1.0f, 1e-4f);
        for (float i : hull.inertia)
            EXPECT_EQ(i, 0.0f);
    }
    // Too few distinct points make no hull.
    const float two[9] = {0, 0, 0, 0.01f, 0, 0, 5, 5, 5};
    EXPECT_FALSE(Bt2ConvexHullCooking::build(3, two, hull));
}

// The points a hull keeps are those of testing each point against every one kept before it,
// on clouds where near points sit far apart in input order, share an x, chain along a line,
// repeat exactly, or are not numbers.
TEST(ShapeCooking, HullKeepsThePointsOfTestingEveryKeptPoint)
{
    // Reference answer in quadratic time: a point is dropped if its squared distance to an already
    // kept point is below 0.001, about 0.0316 in length. Dropped points do not suppress later
    // ones, so input order matters. A comparison with NaN is false, hence a NaN point is kept and
    // never removes another.
    const auto everyKept = [](const std::vector<float>& points) {
        std::vector<uint32_t> kept;
        for (uint32_t i = 0; i < points.size() / 3; ++i) {
            bool duplicate = false;
            for (uint32_t k : kept) {
                const float dx = points[3 * i] - points[3 * k];
                const float dy = points[3 * i + 1] - points[3 * k + 1];
                const float dz = points[3 * i + 2] - points[3 * k + 2];
                duplicate = duplicate || dx * dx + dy * dy + dz * dz < 0.001f;
            }
            if (!duplicate)
                kept.push_back(i);
        }
        return kept;
    };
    uint32_t seed = 12345;
    const auto next = [&seed] {
        // The unsigned product wraps modulo 2^32, which makes the sequence the same on every run.
        // The top 24 bits fit a float exactly, and dividing by 2^24 gives values from 0 up to but
        // not including 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    struct Cloud
    {
        const char* what;
        std::vector<float> points;
    };
    std::vector<Cloud> clouds(6);
    clouds[0].what = "dense box";
    for (int i = 0; i < 3 * 800; ++i)
        clouds[0].points.push_back(0.3f * next());
    // With one x for every point, sorting or bucketing by x separates nothing, and the other two
    // axes must decide.
    clouds[1].what = "one x for all";
    for (int i = 0; i < 300; ++i)
        clouds[1].points.insert(clouds[1].points.end(), {1.5f, 0.2f * next(), 0.2f * next()});
    clouds[2].what = "a line in steps of 0.02";
    // A step of 0.02 has the square 0.0004 and is dropped, but two steps give 0.0016. Point 1
    // falls to point 0, and point 2 is kept because point 1 was not. The line is walked four
    // times, so later passes only meet points already covered.
    for (int i = 0; i < 200; ++i)
        clouds[2].points.insert(clouds[2].points.end(), {0.02f * float(i % 50), 1.0f, 2.0f});
    clouds[3].what = "exact repeats";
    // The pair of remainders repeats after 21 points, so 21 of the 100 are distinct.
    for (int i = 0; i < 100; ++i)
        clouds[3].points.insert(clouds[3].points.end(), {float(i % 7), float(i % 3), 0.0f});
    clouds[4].what = "a rock at the edge of the distance";
    for (int i = 0; i < 400; ++i) {
        // Steps along y alone give 0.0316 squared, 0.00099856, just under the limit. A step along
        // x also moves z by half as much, giving about 0.00125, just over it.
        const float step = 0.0316f * float(i % 20);
        clouds[4].points.insert(clouds[4].points.end(), {step, 0.0316f * float(i / 20), step * 0.5f});
    }
    clouds[5].what = "a point that is not a number";
    // Points 0, 2 and 3 are kept. Point 1 is too near point 0, and point 4 repeats it after the
    // NaN point has been passed.
    clouds[5].points = {0, 0, 0, 0.01f, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 1, 1, 0, 0, 0};
    for (const Cloud& cloud : clouds) {
        SCOPED_TRACE(cloud.what);
        const uint32_t count = static_cast<uint32_t>(cloud.points.size() / 3);
        const std::vector<uint32_t> expected = everyKept(cloud.points);
        // Guards the test itself: a cloud from which nothing is dropped would not exercise the
        // duplicate search.
        EXPECT_LT(expected.size(), count);
        // Compares index lists, so both the choice of points and their order must agree with the
        // reference.
        EXPECT_EQ(Bt2ConvexHullCooking::keptPoints(count, cloud.points.data()), expected);
    }
}

// The mass properties against an integration over a low-discrepancy point set.
TEST(ShapeCooking, HullMassPropertiesMatchAnIntegration)
{
    const std::vector<float> points = {0, 0, 0, 2, 0, 0, 0, 1.5f, 0, 0, 0, 1, 1.7f, 1.2f, 0.3f, 0.4f, 1.1f, 0.9f,
                                       1.5f, 0.2f, 0.8f, 0.2f, 0.6f, -0.4f};
    Bt2ConvexHullCooking::Hull hull;
    ASSERT_TRUE(Bt2ConvexHullCooking::build(8, points.data(), hull));

    btConvexHullComputer exact;
    // The stride is 12 bytes, three packed floats. Shrink and its clamp are 0, so the planes below
    // describe the hull at full size, which is also what the mass properties refer to.
    exact.compute(points.data(), 12, 8, 0, 0);
    std::vector<btVector4> planes;
    for (int f = 0; f < exact.faces.size(); ++f) {
        // A face entry is the index of one of its edges. Following that edge and the next one
        // gives three corners in winding order, enough for the plane; the normal points outwards,
        // so a point inside has a value of at most 0 for every plane.
        const btConvexHullComputer::Edge* e = &exact.edges[exact.faces[f]];
        const btVector3 a = exact.vertices[e->getSourceVertex()];
        const btVector3 b = exact.vertices[e->getTargetVertex()];
        const btVector3 c = exact.vertices[e->getNextEdgeOfFace()->getTargetVertex()];
        const btVector3 n = (b - a).cross(c - a).normalized();
        planes.emplace_back(n.x(), n.y(), n.z(), -n.dot(a));
    }
    // Mirrors the digits of i in the given base behind the point. For i = 6 in base 2, digits 110,
    // the loop adds 0, 0.25 and 0.125, giving 0.375.
    const auto halton = [](uint32_t i, uint32_t base) {
        double f = 1, r = 0;
        for (; i > 0; i /= base) {
            f /= base;
            r += f * (i % base);
        }
        return r;
    };
    // The bounds of the eight points on each axis. The sampled box must enclose the whole hull, so
    // these have to change together with the points.
    const double lo[3] = {0, 0, -0.4}, hi[3] = {2, 1.5, 1};
    const uint32_t samples = 400000;
    double inside = 0, c[3] = {}, s[6] = {};
    for (uint32_t i = 1; i <= samples; ++i) {
        // Bases 2, 3 and 5 share no factor, which keeps the three coordinates from following each
        // other and fills the box evenly.
        const double p[3] = {lo[0] + (hi[0] - lo[0]) * halton(i, 2), lo[1] + (hi[1] - lo[1]) * halton(i, 3),
                             lo[2] + (hi[2] - lo[2]) * halton(i, 5)};
        bool in = true;
        for (const btVector4& q : planes)
            in = in && q.x() * p[0] + q.y() * p[1] + q.z() * p[2] + q.w() <= 0;
        if (!in)
            continue;
        inside += 1;
        for (int k = 0; k < 3; ++k)
            c[k] += p[k];
        // Sums for the inertia tensor about the origin: first the three diagonal terms, then the
        // negated products xy, xz and yz.
        s[0] += p[1] * p[1] + p[2] * p[2];
        s[1] += p[0] * p[0] + p[2] * p[2];
        s[2] += p[0] * p[0] + p[1] * p[1];
        s[3] -= p[0] * p[1];
        s[4] -= p[0] * p[2];
        s[5] -= p[1] * p[2];
    }
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    // The share of samples that fall inside, times the box volume of 2 * 1.5 * 1.4 = 4.2,
    // estimates the hull volume.
    EXPECT_NEAR(hull.volume, inside / samples * box, 1e-3 * hull.volume + 1e-3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(hull.centerOfMass[k], c[k] / inside, 2e-3) << k;
    // Maps the six sums to their places in the row-major 3 by 3 matrix: the diagonal, then the
    // upper triangle.
    const int at[6] = {0, 4, 8, 1, 2, 5};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(hull.inertia[at[k]], s[k] / inside, 2e-3) << k;
}

TEST(ShapeCooking, WorldScalesPickTheSharedShape)
{
    Context context;
    FakeGeometry geometry;
    FakeNode unit;
    scaleNode(unit, 1, 1, 1);
    btCollisionShape* base = context.cookConvexMesh(&unit, &geometry);
    ASSERT_NE(base, nullptr);
    // A scale picks a shape by its quantised value: 1.0005 gives 40.02 and so the unscaled shape,
    // 1.21 gives 48.4 and joins 1.2 at 48, and 1.24 gets a shape of its own at 50.
    const struct
    {
        float sx, sy, sz;
        bool scaled;
        int qx;
    } cases[] = {{1.000004f, 1, 1, false, 40}, {1.0005f, 1, 1, false, 40}, {1.2f, 1, 1, true, 48},
                 {1.21f, 1, 1, true, 48},      {1.24f, 1, 1, true, 50}};
    std::vector<btCollisionShape*> shapes;
    for (const auto& c : cases) {
        FakeNode node;
        scaleNode(node, c.sx, c.sy, c.sz);
        btCollisionShape* shape = context.cookConvexMesh(&node, &geometry);
        ASSERT_NE(shape, nullptr);
        shapes.push_back(shape);
        EXPECT_EQ(shape == base, !c.scaled) << c.sx;
        if (c.scaled) {
            const auto* record = static_cast<const ScaledShapeInfo*>(shape->getUserPointer());
            EXPECT_EQ(record->source, base);
            EXPECT_EQ(record->entry.scale.q[0], c.qx);
            EXPECT_EQ(record->entry.scale.q[1], 40);
        }
    }
    EXPECT_EQ(shapes[2], shapes[3]);
    EXPECT_NE(shapes[3], shapes[4]);
    // Five holders: the first cook, the two cases that round to unit scale, and one for each of
    // the two distinct scaled shapes, which keep their source alive. The second request for step
    // 48 adds a reference to the scaled shape, not to the base.
    EXPECT_EQ(static_cast<const ConvexShapeInfo*>(base->getUserPointer())->refCount, 5);

    FakeNode doubled;
    scaleNode(doubled, 2, 2, 2);
    btCollisionShape* big = context.cookConvexMesh(&doubled, &geometry);
    // The margin grows by the length of the scale vector: (2, 2, 2) has length sqrt(12), about
    // 3.46, rather than 2.
    EXPECT_NEAR(big->getMargin(), base->getMargin() * std::sqrt(12.0f), 1e-6f);
    EXPECT_EQ(convexRecord(big), convexRecord(base));

    // The triangle mesh of the same geometry: a scaled node shares the unscaled tree.
    btCollisionShape* mesh = context.cookTriangleMesh(&unit, &geometry);
    FakeNode wide;
    scaleNode(wide, 1.2f, 1, 1);
    btCollisionShape* scaledMesh = context.cookTriangleMesh(&wide, &geometry);
    ASSERT_EQ(scaledMesh->getShapeType(), SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btScaledBvhTriangleMeshShape*>(scaledMesh)->getChildShape(), mesh);
    EXPECT_EQ(context.cookTriangleMesh(&wide, &geometry), scaledMesh);

    // Every reference given back empties the caches (ASan sees what is left).
    for (btCollisionShape* shape : shapes)
        context.releaseShape(shape);
    context.releaseShape(big);
    // Released twice because it was cooked twice; a cache hit adds a reference just as a first
    // cook does.
    context.releaseShape(scaledMesh);
    context.releaseShape(scaledMesh);
    // The unscaled mesh and hull remain, each held by the reference from its own first cook.
    EXPECT_EQ(context.getNumCachedShapes(), 2u);
    context.releaseShape(mesh);
    context.releaseShape(base);
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

TEST(ShapeCooking, CookedBlocksAreUsedOrRefusedWithTheirMessages)
{
    Context context;
    FakeNode node;
    scaleNode(node, 1, 1, 1);
    test::LogCapture log;

    // 100 points: 1264 bytes are used as they are, one byte more is cooked at run time.
    std::vector<float> points;
    for (int p = 0; p < 100; ++p)
        for (float f : {std::cos(p * 0.7f) * 2, std::sin(p * 1.3f) * 2, std::cos(p * 0.3f) * 2})
            points.push_back(f);
    const float center[3] = {0.25f, 0.5f, 0.75f};
    const float inertia[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    const std::string data = cookedtest::convexData(points, 0.03f, 5.0f, center, inertia);
    // The block is a header of 64 bytes followed by 12 bytes per point: 64 + 12 * 100 = 1264.
    ASSERT_EQ(data.size(), 1264u);
    {
        FakeGeometry geometry;
        geometry.hasTable = true;
        geometry.convex = data;
        btCollisionShape* shape = context.cookConvexMesh(&node, &geometry);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(static_cast<btConvexPointCloudShape*>(shape)->getNumPoints(), 100);
        EXPECT_EQ(convexRecord(shape)->volume, 5.0f);
        EXPECT_EQ(convexRecord(shape)->centerOfMass[2], 0.75f);
        EXPECT_FLOAT_EQ(shape->getMargin(), 0.03f);
        EXPECT_TRUE(log.warnings.empty());
        context.releaseShape(shape);
    }
    {
        FakeGeometry geometry;
        geometry.id = 8;
        geometry.hasTable = true;
        geometry.convex = data + '\0';
        btCollisionShape* shape = context.cookConvexMesh(&node, &geometry);
        ASSERT_NE(shape, nullptr);
        // Eight points show that the block was refused and the hull built from the geometry's box
        // instead; the cooked one would have had 100.
        EXPECT_EQ(static_cast<btConvexPointCloudShape*>(shape)->getNumPoints(), 8);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: Invalid convex cooking data for geom .\n");
        context.releaseShape(shape);
    }
    {
        // A count whose 12 n wraps in 32 bits onto the size.
        std::string wrapped = data.substr(0, 64);
        const uint32_t count = 0x15555556u; // 12 n = 2^32 + 8
        // The point count sits at byte 4. The eight bytes appended below make the block 72 long,
        // the size a 32-bit product would ask for, so only a wider calculation notices the
        // mismatch.
        std::memcpy(wrapped.data() + 4, &count, 4);
        wrapped += std::string(8, '\0');
        FakeGeometry geometry;
        geometry.id = 9;
        geometry.hasTable = true;
        geometry.convex = wrapped;
        btCollisionShape* shape = context.cookConvexMesh(&node, &geometry);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(static_cast<btConvexPointCloudShape*>(shape)->getNumPoints(), 8);
        context.releaseShape(shape);
    }
    log.clear();
    {
        // A table without a unit-scale triangle block.
        FakeGeometry geometry;
        geometry.hasTable = true;
        btCollisionShape* shape = context.cookTriangleMesh(&node, &geometry);
        // A missing block costs a warning, not the shape: the mesh is cooked from the triangle
        // set.
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: Invalid triangle cooking data for 'geom'.\n");
        context.releaseShape(shape);
    }
    log.clear();
    {
        // A set that the upload marked as no CPU mesh, at physics log level 3.
        FakeGeometry geometry;
        geometry.id = 10;
        geometry.set->releaseCpuData("mesh", true);
        btCollisionShape* shape = context.cookConvexMesh(&node, &geometry);
        ASSERT_NE(shape, nullptr);
        std::string all;
        // The warnings are joined before comparing, so the test does not depend on how many pieces
        // the message was logged in.
        for (const std::string& w : log.warnings)
            all += w;
        EXPECT_EQ(all, "Warning (physics): Non-cpu collision mesh for 'fake' is being cooked at runtime - this will "
                       "not work on consoles.\n");
        context.releaseShape(shape);
    }
    log.clear();
    {
        FakeGeometry geometry;
        geometry.id = 11;
        geometry.set = std::make_unique<IndexedTriangleSet>();
        // 70000 vertices are beyond what 16-bit indices can address. The three indices used, 0,
        // 30000 and 60000, would each fit, so the refusal does not hinge on their values.
        geometry.set->allocateVertices(70000, 0);
        geometry.set->allocateIndices(3);
        for (uint32_t i = 0; i < 3; ++i)
            geometry.set->setIndex(i * 30000, i);
        EXPECT_EQ(context.cookTriangleMesh(&node, &geometry), nullptr);
        EXPECT_TRUE(log.contains("Error: Unsupported 32bit index mesh cooking 'fake'.\n"));
    }
    {
        // Every triangle folds onto a point once welded: no mesh to build a tree over.
        FakeGeometry geometry;
        geometry.id = 12;
        geometry.set = std::make_unique<IndexedTriangleSet>();
        geometry.set->allocateVertices(3, 0);
        geometry.set->allocateIndices(3);
        for (uint32_t i = 0; i < 3; ++i)
            geometry.set->setIndex(i, i);
        EXPECT_EQ(context.cookTriangleMesh(&node, &geometry), nullptr);
    }
    // The two failed cooks must leave no entry behind either, and every shape made above was
    // released within its own block.
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

TEST(ShapeCooking, CookedTriangleMeshTakesTheTableEntryAndTheTableGoesWhenEmpty)
{
    Context context;
    FakeNode node;
    scaleNode(node, 1, 1, 1);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    cookedtest::gridMesh(3, vertices, indices);
    TestGeometry geometry;
    auto table = std::make_unique<Geometry::AttachmentTable>();
    // Both kinds are stored at unit scale: kind 0 is a valid triangle mesh, kind 1 is ten bytes
    // that cannot be a convex block.
    for (uint8_t kind : {0, 1}) {
        const std::string bytes = kind == 0 ? cookedtest::cookedTriangleMesh(vertices, indices) : std::string(10, 'x');
        Geometry::Attachment block;
        block.size = static_cast<uint32_t>(bytes.size());
        block.data.reset(new uint8_t[bytes.size()]);
        std::memcpy(block.data.get(), bytes.data(), bytes.size());
        table->emplace(Geometry::AttachmentKey{40, 40, 40, kind}, std::move(block));
    }
    geometry.setAttachments(std::move(table));
    test::LogCapture log;
    btCollisionShape* shape = context.cookTriangleMesh(&node, &geometry);
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(log.warnings.empty());
    auto* mesh = static_cast<btBvhTriangleMeshShape*>(shape);
    // The shape does not own its tree, so Bullet's destructor will not delete it. The 18 entries
    // match a 3 by 3 grid with two triangles per cell, one entry per triangle.
    EXPECT_FALSE(mesh->getOwnsBvh());
    EXPECT_EQ(findTriangleInfoMap(mesh)->numEntries, 18);
    // The convex entry is still in the table, so the table stays.
    ASSERT_NE(geometry.getAttachments(), nullptr);
    EXPECT_EQ(geometry.getAttachments()->size(), 1u);
    btCollisionShape* hull = context.cookConvexMesh(&node, &geometry);
    EXPECT_EQ(hull, nullptr); // no triangle set to cook at run time
    EXPECT_EQ(log.warnings.size(), 1u);
    // Even a refused block is taken out of the table. It was the last entry, so the table goes
    // too, while the mesh made from the other block is still in use.
    EXPECT_EQ(geometry.getAttachments(), nullptr);
    context.releaseShape(shape);
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

TEST(ShapeCooking, CustomCompoundsOfProviderHulls)
{
    Context context;
    FakeNode node;
    scaleNode(node, 1, 1, 1);
    test::LogCapture log;
    Provider tooMany(41);
    EXPECT_EQ(context.createCustomCompound(&node, tooMany), nullptr);
    EXPECT_TRUE(log.contains("Error: Failed to create custom compound fake with 41 children. Maximum is 40.\n"));
    Provider none(0);
    EXPECT_EQ(context.createCustomCompound(&node, none), nullptr);

    Provider one(1);
    btCollisionShape* single = context.createCustomCompound(&node, one);
    ASSERT_NE(single, nullptr);
    // One hull is returned as the bare hull shape, without a compound around it.
    EXPECT_EQ(single->getShapeType(), CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE);

    Provider three(3);
    btCollisionShape* compound = context.createCustomCompound(&node, three);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btCompoundShape*>(compound)->getNumChildShapes(), 3);
    // Hull 0 is shared with the single shape.
    EXPECT_EQ(static_cast<btCompoundShape*>(compound)->getChildShape(0), single);
    // Three hulls with ids 100 to 102 are counted; the compound itself is not. Releasing it gives
    // back one reference per child, and hull 0 then lives on until the single shape is released.
    EXPECT_EQ(context.getNumCachedShapes(), 3u);
    context.releaseShape(compound);
    context.releaseShape(single);
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

TEST(ShapeCooking, ReferencesAndTheirErrors)
{
    Context context;
    FakeNode node;
    scaleNode(node, 1, 1, 1);
    FakeGeometry geometry;
    test::LogCapture log;

    btCollisionShape* mesh = context.cookTriangleMesh(&node, &geometry);
    context.acquireShape(mesh);
    EXPECT_EQ(static_cast<MeshShapeInfo*>(mesh->getUserPointer())->refCount, 2);
    context.releaseShape(mesh);
    EXPECT_EQ(context.getNumCachedShapes(), 1u);
    context.releaseShape(mesh);
    EXPECT_EQ(context.getNumCachedShapes(), 0u);

    // Bullet's box type has the number 0, which the messages below show. The box lives on the
    // stack, so acquire and release must report it and leave it alone.
    btBoxShape box(btVector3(1, 1, 1));
    context.acquireShape(&box);
    EXPECT_TRUE(log.contains("Error (physics): Invalid collision shape type 0 to acquire.\n"));
    context.releaseShape(&box);
    EXPECT_TRUE(log.contains("Error (physics): Invalid collision shape type 0.\n"));

    // A compound with a child of an unknown type: the child is skipped, the compound deleted.
    auto* compound = new btCompoundShape(false, 2);
    btTransform identity;
    identity.setIdentity();
    btCollisionShape* hull = context.cookConvexMesh(&node, &geometry);
    // The compound takes over the reference from the cook, so the hull has no release of its own;
    // releasing the compound must empty the cache despite the unknown child.
    compound->addChildShape(identity, hull);
    compound->addChildShape(identity, &box);
    context.releaseShape(compound);
    EXPECT_TRUE(log.contains("Error (physics): Invalid compound child collision shape type 0.\n"));
    EXPECT_EQ(context.getNumCachedShapes(), 0u);
}

TEST(ShapeCooking, CollisionDataIdsCountFromOne)
{
    Context context;
    // The ids come from a counter that a new context starts afresh, so 0 is not among those handed
    // out here.
    EXPECT_EQ(context.newCollisionDataId(), 1u);
    EXPECT_EQ(context.newCollisionDataId(), 2u);
    EXPECT_EQ(context.newCollisionDataId(), 3u);
}
