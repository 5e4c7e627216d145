#include "base/math/GeometryUtilConvexDistance.h"

#include "base/math/GeometryUtilOverlap.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mathtest;

namespace
{
constexpr float FloatMax = std::numeric_limits<float>::max();

std::vector<float> unitCube()
{
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
        corners.insert(corners.end(), {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    return corners;
}

Matrix44 translation(const Vector3& t)
{
    Matrix44 m;
    m.setTranslation(t);
    return m;
}

struct Query
{
    float distance = 0.0f;
    Vector3 normal{9, 9, 9};
    Vector3 pointOnB{9, 9, 9};
};

Query query(const ConvexDistanceInput& input)
{
    GeometryUtil::SimplexSolver solver;
    Query q;
    GeometryUtil::computeConvexDistance(solver, input, q.distance, q.normal, q.pointOnB);
    return q;
}

ConvexDistanceInput cubes(const std::vector<float>& a, const Vector3& centreA, const std::vector<float>& b,
                          const Vector3& centreB, float marginA = 0.0f, float marginB = 0.0f)
{
    ConvexDistanceInput input;
    input.transformA = translation(centreA);
    input.transformB = translation(centreB);
    input.pointCountA = static_cast<uint32_t>(a.size() / 3);
    input.pointsA = a.data();
    input.pointCountB = static_cast<uint32_t>(b.size() / 3);
    input.pointsB = b.data();
    input.marginA = marginA;
    input.marginB = marginB;
    return input;
}

struct CubeCase
{
    const char* name;
    Vector3 centreA, centreB;
    float marginA, marginB;
    float distance;
    Vector3 normal;
    float pointOnBX; // along the line of centres
};

class CubePairs : public ::testing::TestWithParam<CubeCase>
{
};

TEST_P(CubePairs, GiveTheGapTheNormalAndThePointOnB)
{
    const CubeCase& c = GetParam();
    const std::vector<float> cube = unitCube();
    const Query q = query(cubes(cube, c.centreA, cube, c.centreB, c.marginA, c.marginB));
    EXPECT_NEAR(q.distance, c.distance, 1e-5f);
    EXPECT_TRUE(vectorsNear(q.normal, c.normal, 1e-5f));
    // The point on B lies on B's face towards A (pushed out by B's margin), within the
    // cross-section the two faces share.
    const Vector3 along = c.centreB - c.centreA;
    const Vector3 axis = along / along.length();
    EXPECT_NEAR(q.pointOnB.dot(axis), c.pointOnBX, 1e-5f + 1.2e-7f * std::fabs(c.pointOnBX));
    const Vector3 acrossB = (q.pointOnB - c.centreB) - axis * (q.pointOnB - c.centreB).dot(axis);
    EXPECT_LE(std::max({std::fabs(acrossB.x), std::fabs(acrossB.y), std::fabs(acrossB.z)}), 0.5f + 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    GeometryUtilConvexDistance, CubePairs,
    ::testing::Values(CubeCase{"Apart", {0, 0, 0}, {2, 0, 0}, 0, 0, 1, {-1, 0, 0}, 1.5f},
                      CubeCase{"WithMargins", {0, 0, 0}, {2, 0, 0}, 0.1f, 0.2f, 0.7f, {-1, 0, 0}, 1.3f},
                      CubeCase{"FarFromTheOrigin", {1e6f, 0, 0}, {1e6f + 2, 0, 0}, 0, 0, 1, {-1, 0, 0}, 1e6f + 1.5f},
                      CubeCase{"FarWithMargins", {1e6f, 0, 0}, {1e6f + 2, 0, 0}, 0.1f, 0.2f, 0.7f, {-1, 0, 0},
                               1e6f + 1.3f},
                      CubeCase{"AlongY", {0, 0, 0}, {0, -3, 0}, 0, 0, 2, {0, 1, 0}, 2.5f},
                      CubeCase{"AlongZOffsetSideways", {0, 0.3f, 0}, {0, 0.3f, 4}, 0.5f, 0, 2.5f, {0, 0, -1}, 3.5f}),
    [](const ::testing::TestParamInfo<CubeCase>& info) { return std::string(info.param.name); });

TEST(GeometryUtilConvexDistance, TouchingAndOverlappingSetsGiveZero)
{
    const std::vector<float> cube = unitCube();
    for (const Vector3& b : {Vector3(0.5f, 0.3f, 0), Vector3(0, 0, 0), Vector3(0.99f, 0.99f, 0.99f),
                             Vector3(1e6f + 0.2f, 1e6f, 0)}) {
        const Vector3 a = b.x > 1e5f ? Vector3(1e6f, 1e6f, 0) : Vector3(0, 0, 0);
        const Query q = query(cubes(cube, a, cube, b, 0.05f, 0.05f));
        EXPECT_EQ(q.distance, 0.0f) << b.x << " " << b.y << " " << b.z;
    }
    // Identical single points: distance 0 and a zero normal.
    const std::vector<float> point{0.25f, -1, 3};
    const Query q = query(cubes(point, Vector3(0, 0, 0), point, Vector3(0, 0, 0)));
    EXPECT_EQ(q.distance, 0.0f);
    EXPECT_EQ(q.normal, Vector3(0, 0, 0));
    EXPECT_TRUE(vectorsNear(q.pointOnB, Vector3(0.25f, -1, 3), 1e-6f));
}

// Distance from the origin to the hull of points that do not surround it: the hull's
// nearest point lies in a triangle of three of the points (or on a segment or a point,
// which the degenerate triangles cover).
double bruteDistanceToOrigin(const std::vector<Vector3>& points)
{
    float best = FloatMax;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i; j < points.size(); ++j)
            for (size_t k = j; k < points.size(); ++k)
                best = std::min(best, GeometryUtil::getSquaredDistancePointTriangle(Vector3(0, 0, 0), points[i],
                                                                                    points[j], points[k]));
    return std::sqrt(static_cast<double>(best));
}

// World positions in double precision, so that the reference keeps its digits far from the
// origin.
std::vector<Eigen::Vector3d> worldPoints(const std::vector<float>& local, const Matrix44& m)
{
    std::vector<Eigen::Vector3d> points;
    for (size_t i = 0; i < local.size(); i += 3) {
        Eigen::Vector3d p(m.m[12], m.m[13], m.m[14]);
        for (int k = 0; k < 3; ++k)
            p += double(local[i + k]) * Eigen::Vector3d(m.m[4 * k], m.m[4 * k + 1], m.m[4 * k + 2]);
        points.push_back(p);
    }
    return points;
}

// The points relative to an origin, small enough for floats again.
std::vector<Vector3> relativeTo(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& origin)
{
    std::vector<Vector3> relative;
    for (const Eigen::Vector3d& p : points) {
        const Eigen::Vector3d d = p - origin;
        relative.emplace_back(float(d(0)), float(d(1)), float(d(2)));
    }
    return relative;
}

TEST(GeometryUtilConvexDistance, AgreesWithBruteForceOnRandomSets)
{
    Random random(2024);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<float> a, b;
        for (int i = 0; i < 7; ++i) {
            const Row3 pa = random.vector(-1, 1), pb = random.vector(-1, 1);
            a.insert(a.end(), {pa(0), pa(1), pa(2)});
            b.insert(b.end(), {pb(0), pb(1), pb(2)});
        }
        // Rotated and unevenly scaled frames, B a few units away in a random direction,
        // half the rounds far from the origin.
        Mat4 ma = random.affine(), mb = random.affine();
        const Row3 direction = random.vector(-1, 1).normalized();
        mb.block<1, 3>(3, 0) = ma.block<1, 3>(3, 0) + direction * random.uniform(3.0f, 7.0f);
        if (round % 2) {
            ma.block<1, 3>(3, 0) += Row3(5000, -3000, 1000);
            mb.block<1, 3>(3, 0) += Row3(5000, -3000, 1000);
        }
        const Matrix44 transformA = fromEigen(ma), transformB = fromEigen(mb);
        const std::vector<Eigen::Vector3d> worldA = worldPoints(a, transformA), worldB = worldPoints(b, transformB);
        std::vector<Eigen::Vector3d> difference;
        for (const Eigen::Vector3d& p : worldA)
            for (const Eigen::Vector3d& q : worldB)
                difference.push_back(p - q);
        const double expected = bruteDistanceToOrigin(relativeTo(difference, Eigen::Vector3d::Zero()));
        if (expected < 0.05)
            continue; // may overlap: the brute force above assumes they do not
        ++compared;

        ConvexDistanceInput input;
        input.transformA = transformA;
        input.transformB = transformB;
        input.pointCountA = 7;
        input.pointsA = a.data();
        input.pointCountB = 7;
        input.pointsB = b.data();
        const Query q = query(input);
        EXPECT_NEAR(q.distance, expected, 2e-4 * std::max(1.0, expected)) << "round " << round;
        EXPECT_NEAR(q.normal.length(), 1.0f, 1e-5f);
        // The point on B lies on B's hull, and the point it faces on A on A's.
        const Eigen::Vector3d pointOnB(q.pointOnB.x, q.pointOnB.y, q.pointOnB.z);
        const Eigen::Vector3d pointOnA = pointOnB + Eigen::Vector3d(q.normal.x, q.normal.y, q.normal.z) * q.distance;
        const double slack = round % 2 ? 1e-3 : 2e-4; // float spacing at 5000 is 5e-4
        EXPECT_LT(bruteDistanceToOrigin(relativeTo(worldB, pointOnB)), slack) << "round " << round;
        EXPECT_LT(bruteDistanceToOrigin(relativeTo(worldA, pointOnA)), slack) << "round " << round;

        // Margins come off the distance and move the point on B towards A.
        input.marginA = 0.02f;
        input.marginB = 0.03f;
        const Query m = query(input);
        EXPECT_NEAR(m.distance, q.distance - 0.05f, 1e-4f * std::max(1.0f, q.distance));
        EXPECT_TRUE(vectorsNear(m.pointOnB, q.pointOnB + q.normal * 0.03f, float(slack)));
    }
    EXPECT_GT(compared, 25);
}

TEST(GeometryUtilConvexDistance, EmptySetIsItsOrigin)
{
    const std::vector<float> cube = unitCube();
    const std::vector<float> none;
    const Query q = query(cubes(none, Vector3(0, 0, 0), cube, Vector3(3, 0, 0)));
    EXPECT_NEAR(q.distance, 2.5f, 1e-5f);
    EXPECT_TRUE(vectorsNear(q.normal, Vector3(-1, 0, 0), 1e-5f));
}

TEST(GeometryUtilConvexDistance, SetsBeyondTheBoundAtTheFirstLookGiveNoAnswer)
{
    const std::vector<float> cube = unitCube();
    ConvexDistanceInput input = cubes(cube, Vector3(0, 100, 0), cube, Vector3(0, 0, 0));
    input.maxDistanceSquared = 0.0f;
    Query q = query(input);
    EXPECT_EQ(q.distance, FloatMax);
    EXPECT_EQ(q.normal, Vector3(9, 9, 9));
    // With room in the bound the same pair is measured.
    input.maxDistanceSquared = 1e18f;
    q = query(input);
    EXPECT_NEAR(q.distance, 99.0f, 1e-4f);
}

TEST(GeometryUtilConvexDistance, BadInputIsReported)
{
    ErrorCapture log;
    const std::vector<float> cube = unitCube();
    ConvexDistanceInput input = cubes(cube, Vector3(0, 0, 0), cube, Vector3(2, 0, 0));
    input.pointsB = nullptr;
    EXPECT_EQ(query(input).distance, FloatMax);
    input = cubes(cube, Vector3(0, 0, 0), cube, Vector3(2, 0, 0));
    input.transformA.m[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(query(input).distance, FloatMax);
    std::vector<float> bad = cube;
    bad[7] = std::numeric_limits<float>::infinity();
    input = cubes(bad, Vector3(0, 0, 0), cube, Vector3(2, 0, 0));
    EXPECT_EQ(query(input).distance, FloatMax);
    EXPECT_EQ(log.errors.size(), 3u);
}

// The solver on its own: closest points of small simplices to the origin.
TEST(GeometryUtilConvexDistance, SolverFindsTheClosestPointOfEachSimplex)
{
    GeometryUtil::SimplexSolver solver;
    Vector3 v;
    // A segment passing beside the origin.
    solver.addVertex(Vector3(-1, 1, 0), Vector3(-1, 1, 0), Vector3(0, 0, 0));
    EXPECT_TRUE(solver.inSimplex(Vector3(-1, 1, 0)));
    solver.addVertex(Vector3(3, 1, 0), Vector3(3, 1, 0), Vector3(0, 0, 0));
    ASSERT_TRUE(solver.closest(v));
    EXPECT_TRUE(vectorsNear(v, Vector3(0, 1, 0), 1e-6f));
    EXPECT_EQ(solver.getVertexCount(), 2u);
    // A triangle whose nearest feature is its corner (2, 2, 1): the others drop out.
    solver.reset();
    EXPECT_FALSE(solver.inSimplex(Vector3(-1, 1, 0)));
    solver.addVertex(Vector3(2, 2, 1), Vector3(2, 2, 1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(5, 2, 1), Vector3(5, 2, 1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(2, 6, 1), Vector3(2, 6, 1), Vector3(0, 0, 0));
    ASSERT_TRUE(solver.closest(v));
    EXPECT_TRUE(vectorsNear(v, Vector3(2, 2, 1), 1e-6f));
    EXPECT_EQ(solver.getVertexCount(), 1u);
    // A tetrahedron around the origin: it is inside.
    solver.reset();
    solver.addVertex(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(-1, -1, 1), Vector3(-1, -1, 1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(-1, 1, -1), Vector3(-1, 1, -1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(1, -1, -1), Vector3(1, -1, -1), Vector3(0, 0, 0));
    ASSERT_TRUE(solver.closest(v));
    EXPECT_EQ(v, Vector3(0, 0, 0));
    // A tetrahedron beside the origin: the point on its face x = 1.
    solver.reset();
    solver.addVertex(Vector3(1, -1, -1), Vector3(1, -1, -1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(1, 2, -1), Vector3(1, 2, -1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(1, -1, 2), Vector3(1, -1, 2), Vector3(0, 0, 0));
    solver.addVertex(Vector3(3, 0, 0), Vector3(3, 0, 0), Vector3(0, 0, 0));
    ASSERT_TRUE(solver.closest(v));
    EXPECT_TRUE(vectorsNear(v, Vector3(1, 0, 0), 1e-6f));
    EXPECT_EQ(solver.getVertexCount(), 3u);
    Vector3 p1, p2;
    EXPECT_TRUE(solver.computePoints(p1, p2));
    EXPECT_TRUE(vectorsNear(p1, Vector3(1, 0, 0), 1e-6f));
    // A flat tetrahedron is degenerate.
    solver.reset();
    solver.addVertex(Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 0));
    solver.addVertex(Vector3(2, 1, 0), Vector3(2, 1, 0), Vector3(0, 0, 0));
    solver.addVertex(Vector3(2, 0, 1), Vector3(2, 0, 1), Vector3(0, 0, 0));
    solver.addVertex(Vector3(3, 1, 1), Vector3(3, 1, 1), Vector3(0, 0, 0));
    EXPECT_FALSE(solver.closest(v));
}
} // namespace
