/*
 * Checks a 2D segment intersection, a sphere against a box, a rotated box against an axis-aligned
 * one, and the squared distance from a point to a triangle. Tables with hand-worked answers pin
 * the edge cases, and random inputs are then compared with a second calculation done by another
 * method, mostly in double precision. The yes/no comparisons skip inputs close to the deciding
 * boundary, where rounding alone could flip the answer. Where skipping or one-sided results could
 * leave a random test with little to prove, hit counters at its end demand a minimum number of
 * useful cases.
 */
#include "base/math/GeometryUtilOverlap.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace mathtest;

namespace
{
using Vec3d = Eigen::Vector3d;

// Widens the same coordinates the tested function receives, so a difference in results comes from
// the calculation and not from the input.
Vec3d toDouble(const Vector3& v) { return Vec3d(v.x, v.y, v.z); }

// Closest point on a triangle by its Voronoi regions, in double precision.
Vec3d closestOnTriangle(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    // The d values are dot products with ab and ac, not divided by edge length, so their signs
    // place p relative to the corners. Corners are tested before edges, and the interior is what
    // remains when all of them are ruled out.
    const Vec3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vec3d bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is the unscaled barycentric weight of c, and zero or less puts p on the outer side of ab.
    // For a (0,0,0), b (1,0,0), c (0,1,0) and p (0.5,-2,0): d1 = 0.5, d2 = -2, d3 = -0.5, d4 = -2,
    // so vc = -1 - 1 = -2. The fraction along ab is 0.5 / (0.5 + 0.5) = 0.5, giving (0.5,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const Vec3d cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    // The two differences are the projections of p on bc measured from b and from c. Their sum is
    // the squared length of bc, so the quotient runs from 0 at b to 1 at c.
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // The three weights add up to the squared length of ab x ac, so reaching this line needs a
    // triangle with area; collinear corners would make the sum zero.
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Smallest gap over the 15 separating axes, from the corners of both boxes: positive
// when separated, negative when overlapping.
double separation(const Eigen::Matrix3d& r, const Vec3d& rotatedCenter, const Vec3d& b, const Vec3d& alignedCenter,
                  const Vec3d& a)
{
    // Three face normals of the aligned box, three of the rotated box, and up to nine cross
    // products of their edges.
    Vec3d axes[15];
    int numAxes = 0;
    for (int i = 0; i < 3; ++i) {
        axes[numAxes++] = Vec3d::Unit(i);
        axes[numAxes++] = r.col(i);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vec3d axis = Vec3d::Unit(i).cross(r.col(j));
            // Parallel edges give a cross product near zero, whose direction would be mostly
            // rounding noise. The others are normalized so that gaps on different axes are all
            // lengths and can be compared with each other and with the caller's margin.
            if (axis.norm() > 1e-9)
                axes[numAxes++] = axis.normalized();
        }
    Vec3d cornersA[8], cornersB[8];
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the index pick the signs: corner 5 is binary 101 and gives (1, -1,
        // 1).
        const Vec3d sign((corner & 1) ? 1 : -1, (corner & 2) ? 1 : -1, (corner & 4) ? 1 : -1);
        cornersA[corner] = alignedCenter + a.cwiseProduct(sign);
        cornersB[corner] = rotatedCenter + r * b.cwiseProduct(sign);
    }
    // The largest gap is kept, because a single axis with a positive gap is enough to separate two
    // convex boxes. Overlap needs the gap to be negative on every axis.
    double best = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < numAxes; ++k) {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (int corner = 0; corner < 8; ++corner) {
            const double pa = cornersA[corner].dot(axes[k]);
            const double pb = cornersB[corner].dot(axes[k]);
            lo[0] = std::min(lo[0], pa), hi[0] = std::max(hi[0], pa);
            lo[1] = std::min(lo[1], pb), hi[1] = std::max(hi[1], pb);
        }
        // At most one of the two differences can be positive, depending on which box lies first on
        // the axis. Intervals [-1, 1] and [1.01, 3.01] give 0.01 and -4.01, so the gap is 0.01.
        best = std::max(best, std::max(lo[1] - hi[0], lo[0] - hi[1]));
    }
    return best;
}
} // namespace

TEST(GeometryUtilSegments, TableOfCases)
{
    // The two touching rows fix a one-sided rule: with P running along +x, a Q that starts on P
    // and goes up is a miss, while one that goes down is a hit. Shared endpoints, collinear
    // overlap and zero-length segments count as misses.
    const struct
    {
        const char* name;
        // Each segment is start x, start y, end x, end y.
        float p[4], q[4];
        bool hit;
        // Compared only when a hit is expected.
        float x, y;
    } cases[] = {
        {"crossing", {0, 0, 2, 0}, {1, -1, 1, 1}, true, 1, 0},
        {"crossing diagonals", {0, 0, 4, 4}, {0, 4, 4, 0}, true, 2, 2},
        {"shared endpoint", {0, 0, 2, 0}, {2, 0, 3, 5}, false, 0, 0},
        {"shared start", {0, 0, 2, 0}, {0, 0, -1, 5}, false, 0, 0},
        {"collinear overlapping", {0, 0, 4, 0}, {1, 0, 3, 0}, false, 0, 0},
        {"parallel", {0, 0, 4, 0}, {0, 1, 4, 1}, false, 0, 0},
        {"touching from above", {0, 0, 2, 0}, {1, 0, 1, 1}, false, 0, 0},
        {"touching from below", {0, 0, 2, 0}, {1, 0, 1, -1}, true, 1, 0},
        {"beyond the end of P", {0, 0, 2, 0}, {3, -1, 3, 1}, false, 0, 0},
        {"before the start of P", {0, 0, 2, 0}, {-1, -1, -1, 1}, false, 0, 0},
        {"both ends of Q on one side", {0, 0, 2, 0}, {1, 1, 1.5f, 3}, false, 0, 0},
        {"degenerate P", {1, 1, 1, 1}, {0, 0, 2, 2}, false, 0, 0},
        {"degenerate Q", {0, 0, 2, 2}, {1, 1, 1, 1}, false, 0, 0},
        {"P too short for a direction", {0, 0, 1e-45f, 0}, {0, -1, 0, 1}, false, 0, 0},
        {"NaN in Q", {0, 0, 2, 0}, {1, -1, std::numeric_limits<float>::quiet_NaN(), 1}, false, 0, 0},
    };
    for (const auto& c : cases) {
        // 77 is not a coordinate in the table, so finding it unchanged after a miss proves the
        // outputs were left alone.
        float x = 77, y = 77;
        const bool hit = GeometryUtil::intersectSegments2D(x, y, c.p[0], c.p[1], c.p[2], c.p[3], c.q[0], c.q[1],
                                                           c.q[2], c.q[3]);
        EXPECT_EQ(hit, c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(x, c.x, 1e-5f) << c.name;
            EXPECT_NEAR(y, c.y, 1e-5f) << c.name;
        } else {
            EXPECT_EQ(x, 77.0f) << c.name;
            EXPECT_EQ(y, 77.0f) << c.name;
        }
    }
}

TEST(GeometryUtilSegments, AgreesWithAnIndependentSolve)
{
    Random random(51);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        const Eigen::Vector2d p1(random.uniform(-10, 10), random.uniform(-10, 10));
        const Eigen::Vector2d p2(random.uniform(-10, 10), random.uniform(-10, 10));
        const Eigen::Vector2d q1(random.uniform(-10, 10), random.uniform(-10, 10));
        const Eigen::Vector2d q2(random.uniform(-10, 10), random.uniform(-10, 10));
        // p1 + s (p2 - p1) = q1 + u (q2 - q1)
        Eigen::Matrix2d m;
        m.col(0) = p2 - p1;
        // The unknown u moves to the left side of the equation, which turns its direction round to
        // q1 - q2.
        m.col(1) = q1 - q2;
        // Nearly parallel segments make the solve ill-conditioned, so the reference itself would
        // be unreliable.
        if (std::fabs(m.determinant()) < 1e-2)
            continue;
        const Eigen::Vector2d su = m.inverse() * (q1 - p1);
        // A crossing this close to an end of either segment could fall on the other side of it in
        // float.
        if (std::fabs(su(0)) < 1e-3 || std::fabs(su(0) - 1) < 1e-3 || std::fabs(su(1)) < 1e-3 ||
            std::fabs(su(1) - 1) < 1e-3)
            continue;
        const bool expected = su(0) > 0 && su(0) < 1 && su(1) > 0 && su(1) < 1;
        float x, y;
        const bool hit = GeometryUtil::intersectSegments2D(x, y, p1(0), p1(1), p2(0), p2(1), q1(0), q1(1), q2(0),
                                                           q2(1));
        ASSERT_EQ(hit, expected) << i;
        if (hit) {
            ++hits;
            const Eigen::Vector2d at = p1 + su(0) * (p2 - p1);
            ASSERT_NEAR(x, at(0), 1e-3);
            ASSERT_NEAR(y, at(1), 1e-3);
        }
    }
    // Without this, a function that never reports a hit could pass if the sampling produced no
    // crossings.
    EXPECT_GT(hits, 100);
}

TEST(GeometryUtilSphereBox, TableOfCases)
{
    const Vector3 lo(-1, -1, -1), hi(1, 1, 1);
    // The expected answers follow from summing the squared distance outside the box on each axis
    // and comparing it with the squared radius, equality included. At (1.8, 1.8, 0) the excess is
    // 0.8 on two axes, so 0.64 + 0.64 = 1.28 is more than 1.
    const struct
    {
        Vector3 center;
        float radius;
        bool hit;
    } cases[] = {
        {Vector3(2, 0, 0), 1.0f, true},          // touching a face: sum 1 <= 1
        {Vector3(2.001f, 0, 0), 1.0f, false},    // just off the face
        {Vector3(-2, 0, 0), 1.0f, true},         // the min side
        {Vector3(1.8f, 1.8f, 0), 1.0f, false},   // near an edge: sum 1.28
        {Vector3(1.7f, 1.7f, 0), 1.0f, true},    // sum 0.98
        {Vector3(0, 0, 0), 0.0f, true},          // center inside, zero radius
        {Vector3(1, 1, 1), 0.0f, true},          // on the corner
        {Vector3(0.2f, 0.3f, 0.4f), 50.0f, true} // box inside the sphere
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeometryUtil::sphereIntersectsBox(c.center, lo, hi, c.radius), c.hit)
            << c.center.x << " " << c.center.y << " " << c.center.z << " r " << c.radius;

    // A zero-size box is a point.
    EXPECT_TRUE(GeometryUtil::sphereIntersectsBox(Vector3(3, 4, 0), Vector3(0, 0, 0), Vector3(0, 0, 0), 5.0f));
    // The squared distance is 9 + 16 = 25, while 4.99 squared is about 24.9.
    EXPECT_FALSE(GeometryUtil::sphereIntersectsBox(Vector3(3, 4, 0), Vector3(0, 0, 0), Vector3(0, 0, 0), 4.99f));

    Random random(52);
    for (int i = 0; i < 2000; ++i) {
        const Row3 a = random.vector(-5, 5), b = random.vector(-5, 5);
        // Sorting two random points per coordinate gives a box whose min never exceeds its max.
        const Row3 boxMin = a.cwiseMin(b), boxMax = a.cwiseMax(b);
        const Row3 center = random.vector(-9, 9);
        const float radius = random.uniform(0, 4);
        // Clamping the center to the box gives the closest point. A center inside stays where it
        // is, so its distance is zero and it counts as a hit for any radius above the skipped
        // margin.
        const Row3 closest = center.cwiseMax(boxMin).cwiseMin(boxMax);
        const double d2 = (center - closest).cast<double>().squaredNorm();
        if (std::fabs(d2 - double(radius) * radius) < 1e-3)
            continue;
        ASSERT_EQ(GeometryUtil::sphereIntersectsBox(toVector(center), toVector(boxMin), toVector(boxMax), radius),
                  d2 < double(radius) * radius);
    }
}

TEST(GeometryUtilOrientedBoxes, TableOfCases)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float c = 0.70710677f;
    // Rotations are passed row by row. Turned by 45 degrees, a box of half size 1 reaches 1.414
    // along x: from 2.3 it extends down to 0.886, inside the fixed box that ends at 1, but from
    // 2.5 only to 1.086.
    const float turn45[9] = {c, -c, 0, c, c, 0, 0, 0, 1}; // 45 degrees about z
    const Vector3 one(1, 1, 1), origin(0, 0, 0);
    const struct
    {
        const char* name;
        // Points at one of the local arrays above, which outlive the table.
        const float* r;
        Vector3 rotatedCenter, rotatedHalf;
        bool hit;
    } cases[] = {
        {"identical boxes", identity, origin, one, true},
        {"touching faces", identity, Vector3(2, 0, 0), one, true},
        {"just apart", identity, Vector3(2.01f, 0, 0), one, false},
        {"inside", identity, Vector3(0.1f, 0.2f, 0.3f), Vector3(0.1f, 0.1f, 0.1f), true},
        {"zero-size box inside", identity, Vector3(0.5f, 0, 0), origin, true},
        {"zero-size box outside", identity, Vector3(1.5f, 0, 0), origin, false},
        {"45 degrees, corner reaches in", turn45, Vector3(2.3f, 0, 0), one, true},
        {"45 degrees, separated by a face axis", turn45, Vector3(2.5f, 0, 0), one, false},
    };
    for (const auto& t : cases)
        EXPECT_EQ(GeometryUtil::orientedBoxesIntersect(t.r, t.rotatedCenter, t.rotatedHalf, origin, one), t.hit)
            << t.name;

    // A rod tilted by 0.4 degrees next to an edge of the box: only an edge axis separates
    // them (by about 0.0014), but its axis is nearly parallel to z, so the edge axes are
    // skipped and the test answers overlap.
    const float tilted[9] = {0.999987364f, -1.31209017e-05f, -0.00503302319f, -1.31209017e-05f, 0.99998641f,
                             -0.00521385623f, 0.00503302319f, 0.00521385623f, 0.999973714f};
    // Pins the conservative answer: a tiny gap may be reported as overlap when edges are nearly
    // parallel. A change to how edge axes are skipped would show up here.
    EXPECT_TRUE(GeometryUtil::orientedBoxesIntersect(tilted, Vector3(-1.05340919f, 1.04850944f, 0.0693211604f),
                                                     Vector3(0.05f, 0.05f, 20), origin, one));

    // Offsetting both centers by the same amount changes nothing.
    EXPECT_TRUE(GeometryUtil::orientedBoxesIntersect(turn45, Vector3(102.3f, 5, 5), one, Vector3(100, 5, 5), one));

    // Created before the call so that the error is recorded. A null rotation must give no
    // intersection and exactly one error.
    ErrorCapture capture;
    EXPECT_FALSE(GeometryUtil::orientedBoxesIntersect(nullptr, origin, one, origin, one));
    EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(GeometryUtilOrientedBoxes, AgreesWithProjectedCorners)
{
    Random random(53);
    int hits = 0, checked = 0;
    for (int i = 0; i < 1500; ++i) {
        const Eigen::Matrix3d r = random.rotation().toRotationMatrix().cast<double>();
        const Row3 b = random.vector(0.1f, 3), a = random.vector(0.1f, 3);
        const Row3 rotatedCenter = random.vector(-6, 6), alignedCenter = random.vector(-1, 1);
        // The random vectors are rows, while the reference multiplies the matrix by columns, hence
        // the transposes.
        const double gap = separation(r, rotatedCenter.transpose().cast<double>(), b.transpose().cast<double>(),
                                      alignedCenter.transpose().cast<double>(), a.transpose().cast<double>());
        if (std::fabs(gap) < 1e-3)
            continue;
        float rotation[9];
        // Flattens the matrix row by row, the layout the tested function takes; swapping the
        // indices would pass the inverse rotation.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                rotation[3 * row + col] = static_cast<float>(r(row, col));
        const bool hit = GeometryUtil::orientedBoxesIntersect(rotation, toVector(rotatedCenter), toVector(b),
                                                              toVector(alignedCenter), toVector(a));
        ASSERT_EQ(hit, gap < 0) << i << " gap " << gap;
        hits += hit;
        ++checked;
    }
    // Both outcomes must occur often enough, so a constant answer cannot pass.
    EXPECT_GT(hits, 150);
    EXPECT_GT(checked - hits, 150);
}

TEST(GeometryUtilPointTriangle, TableOfCases)
{
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // Expected values are squared distances. The point (1, 1, 0) is nearest to (0.5, 0.5, 0) on
    // edge bc, giving 0.25 + 0.25 = 0.5. In the last row the corners collapse to a segment from x
    // = 0 to 4, and (-2, 1, 0) is nearest to its start: 4 + 1 = 5.
    const struct
    {
        Vector3 point, a, b, c;
        float expected;
    } cases[] = {
        {Vector3(0.25f, 0.25f, 1), a, b, c, 1.0f},                          // above the interior
        {Vector3(-1, -1, 0), a, b, c, 2.0f},                                // corner a
        {Vector3(2, 0, 0), a, b, c, 1.0f},                                  // corner b
        {Vector3(0, 3, 0), a, b, c, 4.0f},                                  // corner c
        {Vector3(0.5f, -2, 0), a, b, c, 4.0f},                              // edge ab
        {Vector3(-3, 0.5f, 0), a, b, c, 9.0f},                              // edge ac
        {Vector3(1, 1, 0), a, b, c, 0.5f},                                  // edge bc
        {Vector3(0.2f, 0.2f, 0), a, b, c, 0.0f},                            // in the plane, inside
        {Vector3(3, 4, 12), Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), 4 + 9 + 121}, // one point
        {Vector3(2, 5, 0), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 0, 0), 25.0f},       // collinear corners
        {Vector3(-2, 1, 0), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 0, 0), 5.0f},
    };
    for (const auto& t : cases)
        EXPECT_NEAR(GeometryUtil::getSquaredDistancePointTriangle(t.point, t.a, t.b, t.c), t.expected, 1e-5f)
            << t.point.x << " " << t.point.y << " " << t.point.z;

    // A NaN coordinate has to come through in the result instead of turning into a plausible
    // distance.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(GeometryUtil::getSquaredDistancePointTriangle(Vector3(nan, 0, 0), a, b, c)));
}

TEST(GeometryUtilPointTriangle, AgreesWithVoronoiRegions)
{
    Random random(54);
    // No inputs are skipped here: the distance changes continuously from one region to the next,
    // so picking the neighbouring region near a border barely alters it.
    for (int i = 0; i < 5000; ++i) {
        const Vector3 a = toVector(random.vector(-3, 3)), b = toVector(random.vector(-3, 3)),
                      c = toVector(random.vector(-3, 3));
        const Vector3 p = toVector(random.vector(-6, 6));
        const Vec3d q = closestOnTriangle(toDouble(p), toDouble(a), toDouble(b), toDouble(c));
        const double expected = (toDouble(p) - q).squaredNorm();
        const float actual = GeometryUtil::getSquaredDistancePointTriangle(p, a, b, c);
        // The tolerance is absolute up to a squared distance of 1 and relative above it, so an
        // expected value of 40 allows an error of 0.04.
        ASSERT_NEAR(actual, expected, 1e-3 * std::max(1.0, expected)) << i;
    }
}
