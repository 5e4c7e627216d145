/*
 * Checks the 2D hull, the minimum-area rectangle and the 3D hull of GeometryUtil against
 * hand-worked cases and independent references: an integer brute force, a rotation search, a
 * pairwise merge and the qconvex tool. Small wrappers turn the out-parameter calls into plain
 * values that tests can compare, and the 3D wrapper also frees the arrays it is handed. The 2D
 * references work on integer coordinates so that comparisons are exact, while the random
 * real-valued tests use tolerances. Failure tests hold a LogCapture during the calls and count the
 * errors it collected. Random inputs come from fixed seeds, so a failing round can be repeated.
 */
#include "base/math/GeometryUtilHull.h"

#include "../../support/LogCapture.h"
#include "../../support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Point2 = std::array<float, 2>;
using Point3 = std::array<float, 3>;

// Packs the points as x, y pairs without gaps, the layout computeConvexHull2DPoints reads and
// writes.
std::vector<float> flatten(const std::vector<Point2>& points)
{
    std::vector<float> flat;
    for (const Point2& p : points)
        flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

// Same packing with three floats a point, as computeConvexHull3D expects.
std::vector<float> flatten(const std::vector<Point3>& points)
{
    std::vector<float> flat;
    for (const Point3& p : points)
        flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

// Runs the index version on tightly packed points; the stride of 8 is two 4-byte floats. An empty
// list goes in as a null pointer with count 0, which must still succeed.
std::vector<uint32_t> hull2D(const std::vector<Point2>& points)
{
    std::vector<uint32_t> indices{99, 98}; // stale contents must go
    EXPECT_TRUE(GeometryUtil::computeConvexHull2D(points.empty() ? nullptr : points[0].data(), 8,
                                                  static_cast<uint32_t>(points.size()), indices));
    return indices;
}

// Hull corners of integer points in exact arithmetic: a distinct point is a corner unless
// it lies on an open segment between two others or in a closed triangle of three others.
std::set<std::pair<int64_t, int64_t>> bruteHull(const std::vector<std::pair<int64_t, int64_t>>& points)
{
    using P = std::pair<int64_t, int64_t>;
    // Duplicates have to go first: a second copy of a corner would be a vertex of some closed
    // triangle and so mark the corner as covered.
    const std::set<P> unique(points.begin(), points.end());
    const std::vector<P> p(unique.begin(), unique.end());
    // Twice the signed area of o, a, b, positive for a left turn: (0,0), (1,0), (0,1) gives 1 * 1
    // - 0 * 0 = 1.
    const auto cross = [](const P& o, const P& a, const P& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    // The projection of x on a-b is compared with the squared length, which avoids a division. For
    // a = (0,0), b = (2,2), x = (1,1), along is 4 and length 8, so x is inside; at the ends along
    // equals 0 or 8 and the strict tests refuse it.
    const auto onOpenSegment = [&](const P& a, const P& b, const P& x) {
        const int64_t along = (x.first - a.first) * (b.first - a.first) + (x.second - a.second) * (b.second - a.second);
        const int64_t length = (b.first - a.first) * (b.first - a.first) + (b.second - a.second) * (b.second - a.second);
        return cross(a, b, x) == 0 && along > 0 && along < length;
    };
    // Collects the points nothing covers. Trying each segment and triangle is quartic in the
    // number of distinct points, which is acceptable only because the inputs are small.
    std::set<P> hull;
    for (size_t i = 0; i < p.size(); ++i) {
        bool covered = false;
        for (size_t a = 0; a < p.size() && !covered; ++a)
            for (size_t b = a + 1; b < p.size() && !covered; ++b) {
                // A segment ending at the tested point says nothing about whether other points
                // cover it.
                if (a == i || b == i)
                    continue;
                covered = onOpenSegment(p[a], p[b], p[i]);
                for (size_t c = b + 1; c < p.size() && !covered; ++c) {
                    // A flat triangle must be skipped: for collinear points the three cross
                    // products below are all zero, so even the end point of a line would count as
                    // covered.
                    if (c == i || cross(p[a], p[b], p[c]) == 0)
                        continue;
                    // The point is in the closed triangle if it is on the same side of all three
                    // edges. Both signs are accepted because a, b, c may wind either way, and zero
                    // counts as inside so that boundary points are covered.
                    const int64_t d1 = cross(p[a], p[b], p[i]), d2 = cross(p[b], p[c], p[i]),
                                  d3 = cross(p[c], p[a], p[i]);
                    covered = (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
                }
            }
        if (!covered)
            hull.insert(p[i]);
    }
    return hull;
}

// One input with the indices expected back, in output order. The name becomes the suffix of the
// test's name, so it must be unique and alphanumeric.
struct Hull2DCase
{
    const char* name;
    std::vector<Point2> points;
    std::vector<uint32_t> expected;
};

class Hull2DCases : public ::testing::TestWithParam<Hull2DCase>
{
};

// Comparing whole vectors fixes the starting corner and the direction as well as the set of
// corners.
TEST_P(Hull2DCases, GiveTheStrictCornersCounterClockwiseFromTheLowestLeftPoint)
{
    const Hull2DCase& c = GetParam();
    EXPECT_EQ(hull2D(c.points), c.expected);
}

// A single point has no hull entries, while two points or a line give the two ends, ordered by x
// and then y. In the collinear case {4, 3} stands for (-1,-1) and (3,3); in the square case {5, 7,
// 1, 3} stands for (0,0), (1,0), (1,1), (0,1), with the points on the sides left out.
INSTANTIATE_TEST_SUITE_P(
    GeometryUtilHull, Hull2DCases,
    ::testing::Values(Hull2DCase{"Empty", {}, {}}, Hull2DCase{"OnePoint", {{3, 4}}, {}},
                      Hull2DCase{"TwoPointsSmallerXFirst", {{1, 0}, {0, 5}}, {1, 0}},
                      Hull2DCase{"TwoPointsEqualXSmallerYFirst", {{2, 3}, {2, -1}}, {1, 0}},
                      Hull2DCase{"CollinearGiveTheEnds", {{0, 0}, {2, 2}, {1, 1}, {3, 3}, {-1, -1}, {0.5f, 0.5f}}, {4, 3}},
                      Hull2DCase{"SquareWithSideAndInsidePoints",
                                 {{0.5f, 0.5f}, {1, 1}, {0.5f, 0}, {0, 1}, {1, 0.25f}, {0, 0}, {0, 0.5f}, {1, 0},
                                  {0.5f, 1}, {0.2f, 0.7f}},
                                 {5, 7, 1, 3}},
                      Hull2DCase{"TriangleGivenClockwise", {{0, 0}, {0, 2}, {2, 0}}, {0, 2, 1}}),
    [](const ::testing::TestParamInfo<Hull2DCase>& info) { return std::string(info.param.name); });

// Which copies are returned is left open; the test asks only for two different indices within
// range.
TEST(GeometryUtilHull, CoincidentPointsGiveExactlyTwoEntries)
{
    for (size_t n = 2; n <= 5; ++n) {
        const std::vector<uint32_t> hull = hull2D(std::vector<Point2>(n, Point2{1.5f, -2}));
        ASSERT_EQ(hull.size(), 2u) << n;
        EXPECT_NE(hull[0], hull[1]);
        EXPECT_LT(std::max(hull[0], hull[1]), n);
    }
}

TEST(GeometryUtilHull, StridedRecordsGiveTheSameHullAsPackedPoints)
{
    // Vertex records 32 bytes apart with other data between the coordinates, and a stride
    // that leaves the floats unaligned.
    const std::vector<Point2> packed{{0, 0}, {4, 1}, {2, 2}, {3, 5}, {-1, 3}, {1, 1}};
    for (uint32_t stride : {32u, 13u}) {
        // The filler bytes make a read outside the coordinates produce other values. The 8 spare
        // bytes cover the one-byte shift: with stride 32 the last record starts at 161 and its
        // floats end at 169, within 200 bytes.
        std::vector<unsigned char> records(stride * packed.size() + 8, 0xAB);
        // Starting one byte in misaligns the coordinates for the 32-byte stride too, hence memcpy
        // instead of float assignments.
        for (size_t i = 0; i < packed.size(); ++i)
            std::memcpy(records.data() + 1 + i * stride, packed[i].data(), 8);
        std::vector<uint32_t> strided;
        ASSERT_TRUE(GeometryUtil::computeConvexHull2D(reinterpret_cast<const float*>(records.data() + 1), stride,
                                                      static_cast<uint32_t>(packed.size()), strided));
        EXPECT_EQ(strided, hull2D(packed)) << stride;
        // The corners are (-1,3), (0,0), (4,1) and (3,5); (2,2) and (1,1) are inside. Spelling
        // them out keeps the test from passing when both calls are wrong in the same way.
        EXPECT_EQ(strided, (std::vector<uint32_t>{4, 0, 1, 3})) << stride;
    }
}

TEST(GeometryUtilHull, RandomGridPointsMatchABruteForceHull)
{
    // Small integer coordinates give many duplicates and collinear points, and exact
    // float arithmetic.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + static_cast<int>(rng() % 30);
        std::vector<Point2> points;
        std::vector<std::pair<int64_t, int64_t>> exact;
        for (int i = 0; i < n; ++i) {
            // Coordinates run from -3 to 3, so up to 30 points share 49 grid positions.
            const int x = static_cast<int>(rng() % 7) - 3, y = static_cast<int>(rng() % 7) - 3;
            points.push_back({static_cast<float>(x), static_cast<float>(y)});
            exact.emplace_back(x, y);
        }
        const std::vector<uint32_t> hull = hull2D(points);
        // Hull points are compared by position, not index, because any copy of a duplicated point
        // may represent it.
        std::set<std::pair<int64_t, int64_t>> got;
        for (uint32_t index : hull) {
            ASSERT_LT(index, static_cast<uint32_t>(n));
            got.emplace(exact[index].first, exact[index].second);
        }
        EXPECT_EQ(got.size(), hull.size()) << "a hull point repeats, round " << round;
        const std::set<std::pair<int64_t, int64_t>> expected = bruteHull(exact);
        // With one distinct point the reference keeps that point, but the function gives nothing
        // for a single input and two indices for coincident ones, so the sets cannot be compared
        // and only the count is checked.
        if (expected.size() <= 1) {
            EXPECT_EQ(hull.size(), n == 1 ? 0u : 2u) << round;
            continue;
        }
        EXPECT_EQ(got, expected) << "round " << round;
        // Counter-clockwise with strict left turns, everything inside or on the boundary.
        for (size_t i = 0; hull.size() >= 3 && i < hull.size(); ++i) {
            const auto& o = exact[hull[i]];
            const auto& a = exact[hull[(i + 1) % hull.size()]];
            for (size_t k = 0; k < exact.size(); ++k) {
                // Cross product of the hull edge with an input point; zero is allowed for points
                // lying on the edge itself.
                const int64_t c = (a.first - o.first) * (exact[k].second - o.second) -
                                  (a.second - o.second) * (exact[k].first - o.first);
                EXPECT_GE(c, 0) << "round " << round;
            }
            const auto& b = exact[hull[(i + 2) % hull.size()]];
            // The next corner must be strictly to the left, which rejects a hull that lists a
            // point in the middle of a side.
            EXPECT_GT((a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first), 0);
        }
        // Starts at the smallest x, smallest y among those.
        EXPECT_EQ(exact[hull[0]], *std::min_element(exact.begin(), exact.end()));
    }
}

// NaN has no place in an ordering, so no particular hull is expected. The call must return true,
// which hull2D checks, and its indices must be usable.
TEST(GeometryUtilHull, NonFiniteCoordinatesGiveSomeIndicesWithoutFaulting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<Point2> points{{0, 0}, {nan, 1}, {1, nan}, {inf, 0}, {1, 1}, {-inf, nan}, {0, 1}, {nan, nan}};
    const std::vector<uint32_t> hull = hull2D(points);
    for (uint32_t index : hull)
        EXPECT_LT(index, points.size());
}

TEST(GeometryUtilHull, PointsHullMayOverwriteItsInput)
{
    std::vector<float> points = flatten(std::vector<Point2>{{1, 1}, {0.5f, 0.5f}, {0, 1}, {1, 0}, {0, 0}, {0.5f, 0}});
    // Input and output are the same array. Four corners come back, so only the first 8 floats are
    // compared; what follows them is unspecified here.
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(points.data(), 6, points.data()), 4);
    EXPECT_EQ(std::vector<float>(points.begin(), points.begin() + 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));

    // A single point returns 0 and leaves the output untouched, which the 7s reveal. Counts of
    // zero or less return -1, so callers can tell "no hull" from "bad input".
    float one[2] = {3, 4};
    float out[2] = {7, 7};
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(one, 1, out), 0);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(one, 0, out), -1);
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(one, -3, out), -1);
    // Coincident points still count as two, in line with the index version.
    float two[4] = {2, 2, 2, 2};
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(two, 2, two), 2);
}

TEST(GeometryUtilHull, NullArraysAreReported)
{
    test::LogCapture log;
    std::vector<uint32_t> indices{1, 2};
    // A failed call must also clear the list, or a caller ignoring the result would go on using
    // the old indices 1 and 2.
    EXPECT_FALSE(GeometryUtil::computeConvexHull2D(nullptr, 8, 3, indices));
    EXPECT_TRUE(indices.empty());
    float out[6];
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(nullptr, 3, out), -1);
    EXPECT_EQ(GeometryUtil::computeConvexHull2DPoints(out, 3, nullptr), -1);
    EXPECT_EQ(log.errors.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (const std::string& line : log.errors)
        EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
}

// --- minimum-area rectangle --------------------------------------------------------------

struct Rectangle
{
    // The vertex from which both edge vectors start.
    float corner[2];
    // Two vectors as x, y pairs: elements 0 and 1 are the first edge, 2 and 3 the second. With
    // corner (0,1) and edges (1,0), (0,-1) the other vertices are (1,1), (0,0) and (1,0).
    float edges[4];
    bool ok;
};

// Takes packed x, y pairs, hence half the float count. The result starts zeroed, so no test reads
// uninitialised floats if the call writes nothing.
Rectangle minRectangle(const std::vector<float>& points)
{
    Rectangle r{};
    r.ok = GeometryUtil::computeMinAreaRectangle(points.data(), static_cast<uint32_t>(points.size() / 2), r.corner,
                                                 r.edges);
    return r;
}

// All four sides of the square give area 1, so the tie has to go to the first edge, whose
// direction is (1,0).
TEST(GeometryUtilHull, UnitSquareRectangleTakesTheFirstEdge)
{
    const std::vector<float> square{0, 0, 1, 0, 1, 1, 0, 1};
    const Rectangle r = minRectangle(square);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::vector<float>(r.corner, r.corner + 2), (std::vector<float>{0, 1}));
    EXPECT_EQ(std::vector<float>(r.edges, r.edges + 4), (std::vector<float>{1, 0, 0, -1}));

    // A zero-length edge (a repeated vertex) changes nothing.
    for (const std::vector<float>& repeated : {std::vector<float>{0, 0, 0, 0, 1, 0, 1, 1, 0, 1},
                                               std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1, 0, 1},
                                               std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1, 0, 1}}) {
        const Rectangle again = minRectangle(repeated);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(std::vector<float>(again.corner, again.corner + 2), (std::vector<float>{0, 1}));
        EXPECT_EQ(std::vector<float>(again.edges, again.edges + 4), (std::vector<float>{1, 0, 0, -1}));
    }
}

// Area of the points' bounding box in axes turned by the angle: each point is projected on (cos,
// sin) and on its perpendicular (-sin, cos). The unit square gives 1 at angle 0 and 2 at 45
// degrees, where both extents are the square root of 2.
double areaAlong(const std::vector<float>& points, double angle)
{
    const double ux = std::cos(angle), uy = std::sin(angle);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t i = 0; i < points.size(); i += 2) {
        const double a = ux * points[i] + uy * points[i + 1], b = -uy * points[i] + ux * points[i + 1];
        lo[0] = std::min(lo[0], a), hi[0] = std::max(hi[0], a);
        lo[1] = std::min(lo[1], b), hi[1] = std::max(hi[1], b);
    }
    return (hi[0] - lo[0]) * (hi[1] - lo[1]);
}

TEST(GeometryUtilHull, RectangleOfRandomHullsEqualsARotationSearch)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (int round = 0; round < 60; ++round) {
        const int n = 3 + static_cast<int>(rng() % 10);
        std::vector<float> points;
        for (int i = 0; i < 2 * n; ++i)
            points.push_back(coordinate(rng));
        // A hull cannot have more corners than there are points, so the input's size is enough
        // room; the array is cut to the real count afterwards.
        std::vector<float> hull(points.size());
        const int32_t hullCount = GeometryUtil::computeConvexHull2DPoints(points.data(), n, hull.data());
        ASSERT_GE(hullCount, 3);
        hull.resize(2 * static_cast<size_t>(hullCount));
        const Rectangle r = minRectangle(hull);
        ASSERT_TRUE(r.ok);

        // The cross product of the two edges is the rectangle's area; its sign depends only on the
        // winding.
        const double area = std::fabs(double(r.edges[0]) * r.edges[3] - double(r.edges[1]) * r.edges[2]);
        double best = 1e300;
        // A quarter turn is enough, since turning the box by 90 degrees only swaps its sides. The
        // step is about 0.00008 radians.
        const int steps = 20000;
        for (int s = 0; s < steps; ++s)
            best = std::min(best, areaAlong(points, s * (M_PI / 2) / steps));
        // The two bounds differ on purpose. The rectangle may exceed the sampled best only by
        // rounding, but the search can step over the true minimum, so its best may be somewhat too
        // large and the lower bound is looser.
        EXPECT_LE(area, best * (1 + 1e-5) + 1e-4) << "round " << round;
        EXPECT_GE(area, best * (1 - 2e-3)) << "round " << round;

        // Perpendicular edges, the first along a hull edge, every input point inside.
        const double e1 = std::hypot(r.edges[0], r.edges[1]), e2 = std::hypot(r.edges[2], r.edges[3]);
        // Dividing by both lengths gives the cosine of the angle, so the tolerance does not depend
        // on the rectangle's size.
        EXPECT_NEAR((r.edges[0] * r.edges[2] + r.edges[1] * r.edges[3]) / (e1 * e2), 0.0, 1e-5);
        bool alongEdge = false;
        for (int i = 0; i < hullCount; ++i) {
            const int j = (i + 1) % hullCount;
            const double dx = hull[2 * j] - hull[2 * i], dy = hull[2 * j + 1] - hull[2 * i + 1];
            // The first term is the sine of the angle between the hull edge and the rectangle's
            // first edge, which must vanish; the positive dot product also requires the same
            // direction, not the opposite one.
            alongEdge |= std::fabs(dx * r.edges[1] - dy * r.edges[0]) / (std::hypot(dx, dy) * e1) < 1e-5 &&
                         dx * r.edges[0] + dy * r.edges[1] > 0;
        }
        EXPECT_TRUE(alongEdge) << "round " << round;
        for (int i = 0; i < n; ++i) {
            const double px = points[2 * i] - r.corner[0], py = points[2 * i + 1] - r.corner[1];
            // Position along each edge as a fraction of its length: 0 at the corner, 1 at the far
            // side. A point is inside when both s and t are between 0 and 1.
            const double s = (px * r.edges[0] + py * r.edges[1]) / (e1 * e1);
            const double t = (px * r.edges[2] + py * r.edges[3]) / (e2 * e2);
            EXPECT_TRUE(s > -1e-5 && s < 1 + 1e-5 && t > -1e-5 && t < 1 + 1e-5) << round << ": " << s << ", " << t;
        }
    }
}

// A single point, coincident points and points with NaN have no usable edge direction. The call
// returns false but still writes the first point as corner and zero edges.
TEST(GeometryUtilHull, DegenerateRectanglesAreZeroSizedAtTheFirstPoint)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>& points :
         {std::vector<float>{2, 3}, std::vector<float>{2, 3, 2, 3, 2, 3}, std::vector<float>{2, 3, nan, 1, 4, nan}}) {
        const Rectangle r = minRectangle(points);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.corner[0], 2.0f);
        EXPECT_EQ(r.corner[1], 3.0f);
        EXPECT_EQ(std::vector<float>(r.edges, r.edges + 4), (std::vector<float>{0, 0, 0, 0}));
    }
    // Two points: a zero-width rectangle along the segment.
    const Rectangle segment = minRectangle({0, 0, 3, 4});
    EXPECT_TRUE(segment.ok);
    EXPECT_FLOAT_EQ(segment.edges[0], 3.0f);
    EXPECT_FLOAT_EQ(segment.edges[1], 4.0f);
    EXPECT_EQ(segment.edges[2], 0.0f);

    test::LogCapture log;
    Rectangle r{};
    // A null array and a count of zero are each refused with one error, and the corner keeps its
    // zeros.
    EXPECT_FALSE(GeometryUtil::computeMinAreaRectangle(nullptr, 4, r.corner, r.edges));
    EXPECT_FALSE(GeometryUtil::computeMinAreaRectangle(r.corner, 0, r.corner, r.edges));
    EXPECT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(r.corner[0], 0.0f);
}

// --- 3D hull -------------------------------------------------------------------------------

struct Hull3D
{
    // Copies of the returned arrays, so that a test can keep the result after the originals are
    // freed.
    std::vector<Point3> vertices;
    // Indices into vertices, wound so that normals point outwards.
    std::vector<std::array<int32_t, 3>> triangles;
    bool ok = false;
};

// Takes the points by non-const reference because the call merges near points inside the caller's
// array. Tests that need the original coordinates must copy them first.
Hull3D hull3D(std::vector<float>& points)
{
    // The outputs start with a bogus address and a count of 77 so that one the call forgets to set
    // is noticed. Even a failing call must set them: the counts drive the copy loops below, and
    // the pointers go to delete[].
    float* vertices = reinterpret_cast<float*>(1);
    int32_t* triangles = reinterpret_cast<int32_t*>(1);
    uint32_t vertexCount = 77, triangleCount = 77;
    Hull3D h;
    h.ok = GeometryUtil::computeConvexHull3D(points.empty() ? nullptr : points.data(),
                                             static_cast<int32_t>(points.size() / 3), vertices, vertexCount,
                                             triangles, triangleCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        h.vertices.push_back({vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]});
    for (uint32_t i = 0; i < triangleCount; ++i)
        h.triangles.push_back({triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]});
    if (!h.ok) {
        EXPECT_EQ(vertices, nullptr);
        EXPECT_EQ(triangles, nullptr);
    }
    // The caller owns both arrays. After a failure they are null, for which delete[] does nothing.
    delete[] vertices;
    delete[] triangles;
    return h;
}

using Vec = std::array<double, 3>;
// Widening to double before subtracting avoids float rounding in the differences.
Vec sub(const Point3& a, const Point3& b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }
Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Sums the signed tetrahedra between the origin and each triangle. On a closed mesh the parts
// outside the solid cancel, so the origin may be anywhere; the result is positive only if the
// triangles wind outwards.
double volume(const Hull3D& h)
{
    double v = 0;
    for (const auto& t : h.triangles) {
        const Point3 &a = h.vertices[t[0]], &b = h.vertices[t[1]], &c = h.vertices[t[2]];
        v += dot(Vec{a[0], a[1], a[2]}, cross(Vec{b[0], b[1], b[2]}, Vec{c[0], c[1], c[2]})) / 6.0;
    }
    return v;
}

// Largest distance of a point outside any triangle's plane (normals outwards).
double worstOutside(const Hull3D& h, const std::vector<Point3>& points)
{
    // Stays at -1e300 if there is no usable triangle, so an upper bound on the result also passes
    // for an empty hull; tests must check the counts separately.
    double worst = -1e300;
    for (const Point3& p : points)
        for (const auto& t : h.triangles) {
            Vec n = cross(sub(h.vertices[t[1]], h.vertices[t[0]]), sub(h.vertices[t[2]], h.vertices[t[0]]));
            const double len = std::sqrt(dot(n, n));
            // A sliver has no reliable normal, and dividing by its length would blow up the
            // distance.
            if (len < 1e-12)
                continue;
            worst = std::max(worst, dot(sub(p, h.vertices[t[0]]), n) / len);
        }
    return worst;
}

// Reads only the first count points, which lets a caller leave out the stale tail that merging
// leaves behind.
std::vector<Point3> toPoints(const std::vector<float>& flat, size_t count)
{
    std::vector<Point3> points;
    for (size_t i = 0; i < count; ++i)
        points.push_back({flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]});
    return points;
}

// Makes comparisons independent of vertex order; coordinates must match exactly.
std::set<Point3> asSet(const std::vector<Point3>& points) { return std::set<Point3>(points.begin(), points.end()); }

TEST(GeometryUtilHull, NearPointsMergeBelowTheSquaredThreshold)
{
    // A point 0.03 from the corner at the origin (squared 0.0009) merges into it; at 0.04
    // (0.0016) it stays and replaces the origin as a hull vertex.
    for (float offset : {0.03f, 0.04f}) {
        std::vector<float> points{0, 0, 0, -offset, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        const Hull3D h = hull3D(points);
        ASSERT_TRUE(h.ok);
        ASSERT_EQ(h.vertices.size(), 4u) << offset;
        EXPECT_EQ(h.triangles.size(), 4u);
        if (offset < 0.035f) {
            EXPECT_EQ(asSet(h.vertices), (std::set<Point3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
            // Kept points compacted in input order; the tail keeps its old value.
            EXPECT_EQ(points, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}));
        } else {
            // The origin is now on the edge from (-0.04,0,0) to (1,0,0), so it is kept in the
            // array but is no corner.
            EXPECT_EQ(asSet(h.vertices), (std::set<Point3>{{-offset, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
            EXPECT_EQ(points, (std::vector<float>{0, 0, 0, -offset, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
        }
    }
}

// The merge rule by its plain definition: compare with every kept point.
size_t referenceMerge(std::vector<float>& points)
{
    // Both the number of kept points and the next write position. It never passes i, so compacting
    // in place cannot overwrite a point not yet read.
    size_t kept = 0;
    for (size_t i = 0; i < points.size() / 3; ++i) {
        const float x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        bool near = false;
        // Only kept points count, so the result depends on input order. With points at 0, 0.03 and
        // 0.06 on a line, the second merges into the first, but the third is 0.06 from it and
        // stays, although it is close to the second.
        for (size_t k = 0; k < kept && !near; ++k) {
            const float dx = x - points[3 * k], dy = y - points[3 * k + 1], dz = z - points[3 * k + 2];
            near = dx * dx + dy * dy + dz * dz < 0.001f;
        }
        if (!near) {
            points[3 * kept] = x, points[3 * kept + 1] = y, points[3 * kept + 2] = z;
            ++kept;
        }
    }
    return kept;
}

TEST(GeometryUtilHull, MergingMatchesComparingWithEveryKeptPoint)
{
    // Overlapping clusters of points, near the origin and far from it, so that many points
    // merge and chains of near points form.
    std::mt19937 rng(5);
    // The bases cover positive and negative coordinates, a range across zero and coarse floats:
    // near 250000 neighbouring floats are 1/64 apart, a good part of the merge distance.
    for (float base : {0.0f, -0.05f, 1000.0f, -250000.0f}) {
        std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
        std::vector<float> points;
        for (int i = 0; i < 2000; ++i) {
            const float cx = base + static_cast<float>(rng() % 8) * 0.04f;
            const float cy = static_cast<float>(rng() % 8) * 0.04f;
            const float cz = -static_cast<float>(rng() % 8) * 0.04f;
            // A braced list is evaluated left to right, so the three random draws have a fixed
            // order; function arguments would not guarantee that.
            points.insert(points.end(), {cx + jitter(rng), cy + jitter(rng), cz + jitter(rng)});
        }
        std::vector<float> expected = points;
        const size_t kept = referenceMerge(expected);
        // Guards the test data: of 2000 points many must merge and many must stay, or the
        // comparison would prove little.
        ASSERT_GT(kept, 20u);
        ASSERT_LT(kept, 1500u);

        std::vector<float> original = points;
        const Hull3D h = hull3D(points);
        ASSERT_TRUE(h.ok);
        // Compares the whole array, including the floats after the kept points, which must keep
        // their old values.
        EXPECT_EQ(points, expected) << base;

        // Every hull vertex is a kept point; the kept points lie inside, the merged ones
        // no further out than the merge distance.
        const std::set<Point3> keptSet = asSet(toPoints(points, kept));
        for (const Point3& v : h.vertices)
            EXPECT_TRUE(keptSet.count(v)) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_LT(worstOutside(h, toPoints(points, kept)), 1e-3);
        // A merged point is less than sqrt(0.001), about 0.0316, from a kept one, so it cannot
        // stick out further than that.
        EXPECT_LT(worstOutside(h, toPoints(original, original.size() / 3)), 0.0317);
    }
}

TEST(GeometryUtilHull, CubeFacesFanAroundTheirFirstCorner)
{
    std::vector<float> points;
    // The three low bits of i are the x, y and z of a unit cube corner.
    for (int i = 0; i < 8; ++i)
        points.insert(points.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    points.insert(points.end(), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f}); // inside and mid-face
    const Hull3D h = hull3D(points);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.vertices.size(), 8u);
    ASSERT_EQ(h.triangles.size(), 12u);
    EXPECT_NEAR(volume(h), 1.0, 1e-6);
    // Each quadrilateral face (c0, c1, c2, c3) gives (c0, c1, c2), (c0, c2, c3): consecutive
    // triangle pairs share the first corner and the edge c0-c2, and lie in one plane.
    for (size_t f = 0; f < 12; f += 2) {
        const auto& a = h.triangles[f];
        const auto& b = h.triangles[f + 1];
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[2], b[1]);
        const Vec na = cross(sub(h.vertices[a[1]], h.vertices[a[0]]), sub(h.vertices[a[2]], h.vertices[a[0]]));
        const Vec nb = cross(sub(h.vertices[b[1]], h.vertices[b[0]]), sub(h.vertices[b[2]], h.vertices[b[0]]));
        // Each triangle is half a unit square, so its cross product has length 1, and a dot
        // product of 1 means both normals are the same.
        EXPECT_NEAR(dot(na, nb), 1.0, 1e-9);
        // Outward: the centre lies behind the face.
        EXPECT_LT(dot(sub(Point3{0.5f, 0.5f, 0.5f}, h.vertices[a[0]]), na), 0.0);
    }
}

// Points as flat x, y, z triples, with the number of vertices and triangles expected from them.
struct DegenerateCase
{
    const char* name;
    std::vector<float> points;
    size_t vertices;
    size_t triangles;
};

class Hull3DDegenerate : public ::testing::TestWithParam<DegenerateCase>
{
};

TEST_P(Hull3DDegenerate, PassOnWhatTheHullComputerMakes)
{
    std::vector<float> points = GetParam().points;
    const Hull3D h = hull3D(points);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.vertices.size(), GetParam().vertices);
    ASSERT_EQ(h.triangles.size(), GetParam().triangles);
    // A flat set comes out with both sides: its triangles' normals cancel.
    Vec sum{0, 0, 0};
    for (const auto& t : h.triangles) {
        // The cast turns a negative index into a huge one, so this catches both ends of the range.
        for (int32_t index : t)
            ASSERT_LT(static_cast<size_t>(index), h.vertices.size());
        const Vec n = cross(sub(h.vertices[t[1]], h.vertices[t[0]]), sub(h.vertices[t[2]], h.vertices[t[0]]));
        for (int k = 0; k < 3; ++k)
            sum[k] += n[k];
    }
    EXPECT_NEAR(dot(sum, sum), 0.0, 1e-12);
}

// In DuplicatesOnly the third point is 0.01 away, squared 0.0001, and merges too, leaving one
// vertex. A flat shape is covered on both sides: 2 triangles for the triangle, and 2 a side for
// the square, whose centre is dropped.
INSTANTIATE_TEST_SUITE_P(
    GeometryUtilHull, Hull3DDegenerate,
    ::testing::Values(DegenerateCase{"NoPoints", {}, 0, 0}, DegenerateCase{"OnePoint", {1, 2, 3}, 1, 0},
                      DegenerateCase{"DuplicatesOnly", {1, 2, 3, 1, 2, 3, 1.01f, 2, 3}, 1, 0},
                      DegenerateCase{"TwoPoints", {0, 0, 0, 1, 0, 0}, 2, 0},
                      DegenerateCase{"Collinear", {0, 0, 0, 2, 0, 0, 1, 0, 0, 0.5f, 0, 0}, 2, 0},
                      DegenerateCase{"Triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, 2},
                      DegenerateCase{"CoplanarSquareWithCentre", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 0},
                                     4, 4}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.name); });

// Bullet's hull computer decides on coordinates snapped to about 1/10000 of the extent, so
// nearly flat corners may go either way; everything else must agree with qhull.
TEST(GeometryUtilHull, RandomHullsAgreeWithQhull)
{
    if (!test::haveTool("qconvex"))
        GTEST_SKIP() << "qconvex (qhull-bin) is not installed";
    test::TempDir dir;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    size_t differing = 0, total = 0;
    for (int round = 0; round < 10; ++round) {
        // Points at least 0.05 apart, so that none merge; every other round on a sphere,
        // where most points are corners.
        const double radius = round % 2 ? 3.0 : 1.0;
        std::vector<Point3> points;
        while (points.size() < 60) {
            Point3 p{coordinate(rng), coordinate(rng), coordinate(rng)};
            if (round % 2) {
                const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                // Points near the centre are drawn again, since their direction would be imprecise
                // after scaling.
                if (len < 0.1f)
                    continue;
                p = {p[0] / len * 3, p[1] / len * 3, p[2] / len * 3};
            }
            bool far = true;
            // 0.0025 is 0.05 squared, well above the merge threshold of 0.001. Without this gap
            // the 3D hull would drop points that qhull still sees.
            for (const Point3& q : points)
                far &= dot(sub(p, q), sub(p, q)) > 0.0025;
            if (far)
                points.push_back(p);
        }
        // The extent, 2 * radius, times 5e-4: 0.001 for the cube rounds and 0.003 for the sphere
        // rounds.
        const double tolerance = 2 * radius * 5e-4;
        std::ostringstream input;
        // Nine significant digits bring a float back exactly, so qhull works on the same points.
        input.precision(9);
        input << "3\n" << points.size() << "\n";
        for (const Point3& p : points)
            input << p[0] << " " << p[1] << " " << p[2] << "\n";
        ASSERT_TRUE(test::writeFile(dir.file("points.txt"), input.str()));
        int code = -1;
        // Fx prints the number of extreme points and their indices, FS the total area and volume,
        // in the order of the options; TI names the input file.
        std::istringstream summary(test::runCommand("qconvex Fx FS TI " + dir.file("points.txt"), &code));
        ASSERT_EQ(code, 0);
        size_t extremeCount = 0;
        summary >> extremeCount;
        std::set<Point3> extreme;
        for (size_t i = 0; i < extremeCount; ++i) {
            size_t index = 0;
            summary >> index;
            ASSERT_LT(index, points.size());
            extreme.insert(points[index]);
        }
        int zero = -1, two = -1;
        double area = 0, qhullVolume = 0;
        // The FS part starts with the number of integers and of reals. Checking for 2 reals shows
        // that the parsing is still in step with the output.
        summary >> zero >> two >> area >> qhullVolume;
        ASSERT_EQ(two, 2);
        std::istringstream planes(test::runCommand("qconvex n TI " + dir.file("points.txt"), &code));
        ASSERT_EQ(code, 0);
        size_t dimension = 0, facetCount = 0;
        // The header of the normals is the dimension plus one, then the facet count. Each facet
        // follows as a unit normal and an offset, giving a signed distance that is negative
        // inside.
        planes >> dimension >> facetCount;
        ASSERT_EQ(dimension, 4u);
        std::vector<std::array<double, 4>> facets(facetCount);
        for (auto& f : facets)
            planes >> f[0] >> f[1] >> f[2] >> f[3];

        // A separate copy, because hull3D may rewrite its input while points is still needed for
        // the comparisons below.
        std::vector<float> flat = flatten(points);
        const Hull3D h = hull3D(flat);
        ASSERT_TRUE(h.ok);
        const std::set<Point3> ours = asSet(h.vertices);
        EXPECT_EQ(ours.size(), h.vertices.size());
        for (const Point3& v : ours) {
            EXPECT_TRUE(std::find(points.begin(), points.end(), v) != points.end());
            if (extreme.count(v))
                continue;
            // A corner qhull does not have lies on qhull's boundary.
            double outside = -1e300;
            // The largest signed distance over the facets is how far the point is from the
            // boundary: close to 0 on it, clearly negative deep inside.
            for (const auto& f : facets)
                outside = std::max(outside, f[0] * v[0] + f[1] * v[1] + f[2] * v[2] + f[3]);
            EXPECT_GT(outside, -tolerance) << "round " << round;
            ++differing;
        }
        for (const Point3& v : extreme)
            if (!ours.count(v)) {
                // A corner of qhull's that is absent here is acceptable only if leaving it out
                // cuts off no more than the tolerance.
                EXPECT_LT(worstOutside(h, {v}), tolerance) << "round " << round;
                ++differing;
            }
        total += extreme.size();
        EXPECT_NEAR(volume(h), qhullVolume, 1e-3 * qhullVolume) << "round " << round;
        EXPECT_LT(worstOutside(h, points), tolerance) << "round " << round;
        // Closed and consistently oriented: every directed edge has its reverse.
        std::multiset<std::pair<int32_t, int32_t>> edges;
        for (const auto& t : h.triangles)
            for (int k = 0; k < 3; ++k)
                edges.emplace(t[k], t[(k + 1) % 3]);
        // The count must be exactly 1, so this finds holes, triangles wound the wrong way and
        // edges used twice.
        for (const auto& e : edges)
            EXPECT_EQ(edges.count({e.second, e.first}), 1u);
    }
    // Fewer than 2 percent of the corners may differ over all rounds, so the tolerance cannot hide
    // a hull that is wrong throughout.
    EXPECT_LT(differing * 50, total) << differing << " of " << total << " corners differ";
}

TEST(GeometryUtilHull, BadHullInputIsReportedAndLeavesThePointsAlone)
{
    test::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first two points coincide and would merge, and the NaN is the very last value. The array
    // stays unchanged only if all coordinates are checked before merging starts.
    std::vector<float> points{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, nan};
    const std::vector<float> before = points;
    EXPECT_FALSE(hull3D(points).ok);
    // Compared as bytes because NaN is not equal to itself, so comparing the vectors would always
    // fail.
    EXPECT_EQ(std::memcmp(points.data(), before.data(), points.size() * sizeof(float)), 0);
    points[14] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(hull3D(points).ok);

    float* vertices = nullptr;
    int32_t* triangles = nullptr;
    uint32_t vertexCount = 0, triangleCount = 0;
    // A negative count and a null array with a positive count are refused as well; with the NaN
    // and infinity calls that makes four errors, one for each.
    EXPECT_FALSE(GeometryUtil::computeConvexHull3D(points.data(), -1, vertices, vertexCount, triangles, triangleCount));
    EXPECT_FALSE(GeometryUtil::computeConvexHull3D(nullptr, 4, vertices, vertexCount, triangles, triangleCount));
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(vertexCount, 0u);
    EXPECT_EQ(log.errors.size(), 4u);
}
} // namespace
