/*
 * Tests bounding spheres and axis-aligned boxes as they grow, move and meet points, rays, each
 * other and culling bodies, and then the smallest sphere around a point set. Most checks use small
 * tables whose results can be worked out by hand. They also fix the edge rules: touching volumes
 * overlap, surface points are contained, and an empty box stays empty when transformed and is hit
 * by nothing. The minimal sphere is also compared with an exhaustive search in double precision,
 * which serves as an independent reference.
 */
#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "base/math/Frustum.h"
#include "base/math/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <array>
#include <random>

namespace
{
void expectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Takes the base type, so a clone held through a BoundingVolume pointer can be checked in the same
// way.
void expectSphere(const BoundingVolume& v, const Vector3& center, float radius)
{
    expectNear(v.getCenter(), center);
    EXPECT_NEAR(v.getRadius(), radius, 1e-5f);
}

Matrix44 translation(const Vector3& t)
{
    Matrix44 m;
    m.setTranslation(t);
    return m;
}

Matrix44 rotationY90()
{
    // Row vectors: x goes to -z, z goes to x.
    return Matrix44(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
}
} // namespace

TEST(BoundingSphereTest, GrowthCases)
{
    // In the second row the spheres span x from -1 to 5, so the merged center is 2 and the radius
    // 3. Zero radius isn't symmetric: a sphere of radius 0 is replaced by what it merges, while
    // one passed in still counts as a point. That is why a point at x = 5 gives the same span of
    // -1 to 5.
    const struct
    {
        Vector3 center;
        float radius;
        Vector3 addCenter;
        float addRadius;
        Vector3 resultCenter;
        float resultRadius;
    } cases[] = {
        {{1, 2, 3}, 0, {5, 0, 0}, 2, {5, 0, 0}, 2},       // a zero radius is empty
        {{0, 0, 0}, 1, {4, 0, 0}, 1, {2, 0, 0}, 3},
        {{0, 0, 0}, 1, {0.5f, 0, 0}, 0.25f, {0, 0, 0}, 1}, // contained
        {{0, 0, 0}, 1, {0, 0, 0}, 5, {0, 0, 0}, 5},        // contains this one
        {{0, 0, 0}, 1, {5, 0, 0}, 0, {2, 0, 0}, 3},        // a zero-radius sphere adds its center
        {{0, 0, 0}, 1, {0, 0, 0}, 0, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        BoundingSphere sphere(c.center, c.radius);
        sphere.merge(BoundingSphere(c.addCenter, c.addRadius));
        expectSphere(sphere, c.resultCenter, c.resultRadius);
    }

    BoundingSphere sphere({0, 0, 0}, 1);
    const Matrix44 move = translation({10, 0, 0});
    // The matrix moves just the sphere being added, here to x = 10. The span is then -1 to 11,
    // which gives center 5 and radius 6.
    sphere.merge(BoundingSphere({0, 0, 0}, 1), &move);
    expectSphere(sphere, {5, 0, 0}, 6);

    // A sphere takes nothing from a box: both merge and set leave it as it was.
    BoundingSphere untouched({1, 1, 1}, 1);
    untouched.merge(BoundingAxisAlignedBox({0, 0, 0}, {9, 9, 9}));
    untouched.set(BoundingAxisAlignedBox({0, 0, 0}, {9, 9, 9}));
    expectSphere(untouched, {1, 1, 1}, 1);
}

TEST(BoundingSphereTest, RaysPointsAndFootprint)
{
    const BoundingSphere unit({0, 0, 0}, 1);
    float t = 0;
    EXPECT_TRUE(unit.intersectsRay({0, 0, -5}, {0, 0, 1}, t));
    EXPECT_FLOAT_EQ(t, 4.0f);
    // The sphere lies behind this ray, yet it counts as a hit. The whole line is tested and the
    // smaller solution returned: z = -1 is met at t = -4 and z = 1 at t = -6. The box test further
    // down rejects what lies behind.
    EXPECT_TRUE(unit.intersectsRay({0, 0, -5}, {0, 0, -1}, t));
    EXPECT_FLOAT_EQ(t, -6.0f);
    EXPECT_FALSE(unit.intersectsRay({0, 2, -5}, {0, 0, 1}, t));
    // A miss still writes t, as infinity, so the value of an earlier hit doesn't linger.
    EXPECT_TRUE(std::isinf(t));
    EXPECT_TRUE(unit.containsPoint({0, 1, 0}));
    EXPECT_FALSE(unit.containsPoint({0, 1.001f, 0}));

    // Height plays no part in the footprint test: at y = 100 the sphere still reaches an edge at x
    // = 1, touching included, but not one at 1.01.
    const BoundingSphere high({0, 100, 0}, 1);
    EXPECT_TRUE(high.intersectsRectXZ(1, -5, 2, 10));
    EXPECT_FALSE(high.intersectsRectXZ(1.01f, -5, 2, 10));

    BoundingSphere scaled({1, 0, 0}, 1);
    Matrix44 m = translation({0, 3, 0});
    m[0] = 2.0f; // stretch x by 2: the radius takes the longest row
    scaled.transform(m);
    // The center goes through the whole matrix, x to 1 * 2 = 2 and y to 0 + 3 = 3. The other two
    // rows still have length 1, so the radius becomes 1 * 2.
    expectSphere(scaled, {2, 3, 0}, 2);

    EXPECT_TRUE(unit.intersects(BoundingSphere({2, 0, 0}, 1)));   // touching
    EXPECT_FALSE(unit.intersects(BoundingSphere({2.01f, 0, 0}, 1)));
    EXPECT_TRUE(unit.intersects(BoundingAxisAlignedBox({1, -1, -1}, {2, 1, 1})));
    // The clone belongs to the caller, and the unique_ptr deletes it through the base class.
    std::unique_ptr<BoundingVolume> copy(unit.clone());
    EXPECT_EQ(copy->getType(), BoundingVolume::SphereType);
    expectSphere(*copy, {0, 0, 0}, 1);
}

TEST(BoundingBoxTest, MergeSetAndTransform)
{
    BoundingAxisAlignedBox box;
    EXPECT_TRUE(box.isEmpty());
    box.merge(BoundingSphere());
    expectNear(box.getMin(), {0, 0, 0});
    expectNear(box.getMax(), {0, 0, 0});

    BoundingAxisAlignedBox a({0, 0, 0}, {1, 1, 1});
    const Matrix44 move = translation({1, 0, 0});
    // The matrix applies to the added box alone: its x range 2 to 3 becomes 3 to 4 before the
    // union, hence a maximum of (4, 3, 3).
    a.merge(BoundingAxisAlignedBox({2, 2, 2}, {3, 3, 3}), &move);
    expectNear(a.getMin(), {0, 0, 0});
    expectNear(a.getMax(), {4, 3, 3});
    expectNear(a.getCenter(), {2, 1.5f, 1.5f});
    // A box reports radius 0 even when it has an extent, so getRadius can't serve as the size of a
    // volume of unknown type.
    EXPECT_EQ(a.getRadius(), 0.0f);

    BoundingAxisAlignedBox b({0, 0, 0}, {1, 1, 1});
    b.merge(BoundingAxisAlignedBox()); // the empty box changes nothing, with a matrix too
    b.merge(BoundingAxisAlignedBox(), &move);
    expectNear(b.getMin(), {0, 0, 0});
    expectNear(b.getMax(), {1, 1, 1});
    BoundingAxisAlignedBox empty;
    empty.merge(b);
    expectNear(empty.getMin(), {0, 0, 0});

    BoundingAxisAlignedBox fromSphere;
    fromSphere.set(BoundingSphere({1, 2, 3}, 2));
    expectNear(fromSphere.getMin(), {-1, 0, 1});
    expectNear(fromSphere.getMax(), {3, 4, 5});

    // A centered cube looks the same after a quarter turn, so it shows just that the corners stay
    // ordered. The slab below shows where each axis goes.
    BoundingAxisAlignedBox cube({-1, -1, -1}, {1, 1, 1});
    cube.transform(rotationY90());
    expectNear(cube.getMin(), {-1, -1, -1});
    expectNear(cube.getMax(), {1, 1, 1});
    BoundingAxisAlignedBox slab({0, 0, 0}, {2, 1, 1});
    // The x range 0 to 2 turns into z from -2 to 0, and z from 0 to 1 turns into x. The old
    // minimum corner now has the larger z, so the bounds must be rebuilt rather than taken from
    // two transformed corners.
    slab.transform(rotationY90());
    expectNear(slab.getMin(), {0, 0, -2});
    expectNear(slab.getMax(), {1, 1, 0});

    BoundingAxisAlignedBox stillEmpty;
    // Moving an empty box must not turn it into a point or a box at (5, 5, 5).
    stillEmpty.transform(translation({5, 5, 5}));
    EXPECT_TRUE(stillEmpty.isEmpty());
}

TEST(BoundingBoxTest, OverlapsAndPoints)
{
    const BoundingAxisAlignedBox unit({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(unit.containsPoint({1, 0.5f, 0}));
    EXPECT_FALSE(unit.containsPoint({1.001f, 0.5f, 0}));
    EXPECT_TRUE(unit.intersects(BoundingAxisAlignedBox({1, 1, 1}, {2, 2, 2}))); // touching
    EXPECT_FALSE(unit.intersects(BoundingAxisAlignedBox({1, 1, 1.01f}, {2, 2, 2})));
    // The nearest box point is (1, 0.5, 0.5), at distance 1, which equals the radius and counts as
    // touching. From x = 2.1 the distance is 1.1.
    EXPECT_TRUE(unit.intersects(BoundingSphere({2, 0.5f, 0.5f}, 1)));
    EXPECT_FALSE(unit.intersects(BoundingSphere({2.1f, 0.5f, 0.5f}, 1)));
}

// The standard slab test: the nearest hit at t >= 0, 0 from inside, no hit from far away.
TEST(BoundingBoxTest, RayHitsTheNearestFace)
{
    const BoundingAxisAlignedBox unit({0, 0, 0}, {1, 1, 1});
    // The diagonal case enters at the edge x = 0, y = 0 after 1 / 0.70710677, about 1.4142. Rays
    // with a zero direction component are there because a slab test has to treat an axis the ray
    // never crosses as a plain range check. The t of a miss is a filler and isn't compared.
    const struct
    {
        Vector3 origin;
        Vector3 direction;
        bool hit;
        float t;
    } cases[] = {
        {{0.5f, 0.5f, -2}, {0, 0, 1}, true, 2.0f},
        {{5, 0.5f, 0.5f}, {-1, 0, 0}, true, 4.0f},      // the max.x face is nearer
        {{0, 50, 50}, {0, 0, 1}, false, 0.0f},           // on the plane x = min.x but far away
        {{0, 50, 50}, {0, -1, 0}, false, 0.0f},
        {{0.5f, 0.5f, 0.5f}, {0, 1, 0}, true, 0.0f},     // inside
        {{0.5f, 0.5f, 2}, {0, 0, 1}, false, 0.0f},       // box behind the ray
        {{-1, -1, 0.5f}, {0.70710677f, 0.70710677f, 0}, true, 1.4142135f},
        {{0, 2, 0.5f}, {0, -1, 0}, true, 1.0f},          // along a face
        {{1, 0.5f, 0.5f}, {1, 0, 0}, true, 0.0f},        // on the surface, leaving
    };
    for (const auto& c : cases) {
        float t = -1;
        EXPECT_EQ(unit.intersectsRay(c.origin, c.direction, t), c.hit)
            << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        // The overload without a distance must give the same verdict.
        EXPECT_EQ(unit.intersectsRay(c.origin, c.direction), c.hit);
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
    }
    float t;
    EXPECT_FALSE(BoundingAxisAlignedBox().intersectsRay({0, 0, 0}, {1, 0, 0}, t));
}

TEST(BoundingBoxTest, CullingBodyForwardsToTheBoxTest)
{
    const Frustum frustum{Matrix44()}; // the identity: the clip volume itself, x in [-1, 1]
    EXPECT_TRUE(BoundingAxisAlignedBox({0.5f, 0.5f, 0.5f}, {3, 3, 3}).intersectsCullingBody(frustum));
    EXPECT_FALSE(BoundingAxisAlignedBox({2, 2, 2}, {3, 3, 3}).intersectsCullingBody(frustum));
    EXPECT_FALSE(BoundingAxisAlignedBox().intersectsCullingBody(frustum));
    // The face x = 1 is 0.5 away from the center, so a radius of 0.6 reaches into the volume and
    // 0.4 doesn't.
    EXPECT_TRUE(BoundingSphere({1.5f, 0, 0}, 0.6f).intersectsCullingBody(frustum));
    EXPECT_FALSE(BoundingSphere({1.5f, 0, 0}, 0.4f).intersectsCullingBody(frustum));
}

TEST(MinimalSphereTest, KnownSets)
{
    // The last argument is the distance between points in bytes, and 0 means tightly packed, the
    // same as the 12 used for the cube. The returned sphere belongs to the caller.
    const float pair[] = {-1, 0, 0, 1, 0, 0};
    std::unique_ptr<BoundingSphere> s(BoundingVolume::createMinimalSphere(pair, 2, 0));
    expectSphere(*s, {0, 0, 0}, 1);

    float cube[24];
    // The bits of i choose the corner: i = 5, binary 101, gives (1, 0, 1). The sphere around the
    // unit cube has half its diagonal as radius, sqrt(3) / 2 = sqrt(0.75).
    for (int i = 0; i < 8; ++i) {
        cube[3 * i] = static_cast<float>(i & 1);
        cube[3 * i + 1] = static_cast<float>((i >> 1) & 1);
        cube[3 * i + 2] = static_cast<float>((i >> 2) & 1);
    }
    s.reset(BoundingVolume::createMinimalSphere(cube, 8, 12));
    expectNear(s->getCenter(), {0.5f, 0.5f, 0.5f});
    EXPECT_NEAR(s->getRadius(), std::sqrt(0.75f), 1e-5f);

    const float one[] = {3, 4, 5};
    s.reset(BoundingVolume::createMinimalSphere(one, 1, 0));
    expectSphere(*s, {3, 4, 5}, 0);
    // No points still gives a sphere object, with radius 0 at the origin, not a null pointer.
    s.reset(BoundingVolume::createMinimalSphere(nullptr, 0, 0));
    expectSphere(*s, {0, 0, 0}, 0);

    // Stride 16 skips a fourth float; duplicates change nothing.
    const float padded[] = {-1, 0, 0, 99, 1, 0, 0, -99, 1, 0, 0, 42, -1, 0, 0, 7};
    s.reset(BoundingVolume::createMinimalSphere(padded, 4, 16));
    expectSphere(*s, {0, 0, 0}, 1);
}

// On random small sets the sphere holds every point and is no larger than the true minimum,
// found in double precision by trying every sphere through 2, 3 or 4 of the points.
TEST(MinimalSphereTest, MatchesBruteForceOnRandomSets)
{
    // Keeps the radius squared, so candidates can be compared without square roots.
    struct Ball
    {
        double c[3];
        double r2;
    };
    // Equal distance to p0 and p_i means 2 v_i . (c - p0) = |v_i|^2, where v_i = p_i - p0. Writing
    // c - p0 as a sum of l_j v_j gives a k by k system for the weights. With two points it is
    // 2|v|^2 l = |v|^2, so l = 1/2 and the center is the midpoint.
    const auto circumsphere = [](const std::vector<const double*>& p, Ball& ball) {
        // Solve for the center in the affine hull of the points: c = p0 + sum l_i (p_i - p0).
        const size_t k = p.size() - 1;
        double a[3][3] = {}, b[3] = {}, v[3][3];
        for (size_t i = 0; i < k; ++i)
            for (int d = 0; d < 3; ++d)
                v[i][d] = p[i + 1][d] - p[0][d];
        for (size_t i = 0; i < k; ++i) {
            for (size_t j = 0; j < k; ++j)
                a[i][j] = 2 * (v[i][0] * v[j][0] + v[i][1] * v[j][1] + v[i][2] * v[j][2]);
            b[i] = v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2];
        }
        for (size_t col = 0; col < k; ++col) { // Gaussian elimination with partial pivoting
            size_t best = col;
            for (size_t row = col + 1; row < k; ++row)
                if (std::fabs(a[row][col]) > std::fabs(a[best][col]))
                    best = row;
            // A vanishing pivot means the points are dependent: coincident, on one line or, for
            // four, in one plane. Skipping them loses nothing, because a smaller subset then
            // determines the minimal sphere.
            if (std::fabs(a[best][col]) < 1e-12)
                return false;
            std::swap(a[col], a[best]);
            std::swap(b[col], b[best]);
            // Clears the column above the pivot as well as below it, so the matrix ends up
            // diagonal and each weight is simply b[i] / a[i][i], with no back substitution.
            for (size_t row = 0; row < k; ++row) {
                if (row == col)
                    continue;
                const double f = a[row][col] / a[col][col];
                for (size_t j = 0; j < k; ++j)
                    a[row][j] -= f * a[col][j];
                b[row] -= f * b[col];
            }
        }
        for (int d = 0; d < 3; ++d) {
            ball.c[d] = p[0][d];
            for (size_t i = 0; i < k; ++i)
                ball.c[d] += b[i] / a[i][i] * v[i][d];
        }
        ball.r2 = 0;
        for (int d = 0; d < 3; ++d)
            ball.r2 += (ball.c[d] - p[0][d]) * (ball.c[d] - p[0][d]);
        return true;
    };

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (int trial = 0; trial < 40; ++trial) {
        // Runs through set sizes 2 to 10. The search starts from pairs, so a single point would
        // leave it without a candidate.
        const int n = 2 + trial % 9;
        std::vector<float> points(static_cast<size_t>(n) * 3);
        for (float& f : points)
            f = coordinate(rng);
        std::vector<std::array<double, 3>> pts(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            for (int d = 0; d < 3; ++d)
                pts[static_cast<size_t>(i)][static_cast<size_t>(d)] = points[static_cast<size_t>(3 * i + d)];

        double bestR2 = 1e300;
        // Accepts a candidate when it is smaller than the best so far and holds every point. The
        // slack in the distance test lets the support points themselves, which lie on the surface,
        // pass despite rounding.
        const auto tryBall = [&](const std::vector<const double*>& support) {
            Ball ball;
            if (!circumsphere(support, ball) || ball.r2 >= bestR2)
                return;
            for (const auto& p : pts) {
                double d2 = 0;
                for (int d = 0; d < 3; ++d)
                    d2 += (p[static_cast<size_t>(d)] - ball.c[d]) * (p[static_cast<size_t>(d)] - ball.c[d]);
                if (d2 > ball.r2 * (1 + 1e-9) + 1e-12)
                    return;
            }
            bestR2 = ball.r2;
        };
        // The smallest enclosing sphere is determined by at most four of its points, so trying
        // pairs, triples and quadruples finds it. For 10 points that is 45 + 120 + 210 = 375
        // candidates.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                tryBall({pts[i].data(), pts[j].data()});
                for (int k = j + 1; k < n; ++k) {
                    tryBall({pts[i].data(), pts[j].data(), pts[k].data()});
                    for (int l = k + 1; l < n; ++l)
                        tryBall({pts[i].data(), pts[j].data(), pts[k].data(), pts[l].data()});
                }
            }

        std::unique_ptr<BoundingSphere> s(BoundingVolume::createMinimalSphere(points.data(), static_cast<uint32_t>(n), 0));
        const float r = s->getRadius();
        // This bounds the radius from above, and the loop below checks that no point sticks out.
        // Neither is enough alone: a huge sphere passes the second, a tiny one the first. The
        // slack covers float results measured against a double reference.
        EXPECT_LE(r, std::sqrt(bestR2) * (1 + 1e-4) + 1e-4) << "trial " << trial;
        for (int i = 0; i < n; ++i) {
            const Vector3 p(points[static_cast<size_t>(3 * i)], points[static_cast<size_t>(3 * i + 1)],
                            points[static_cast<size_t>(3 * i + 2)]);
            EXPECT_LE((p - s->getCenter()).length(), r * (1 + 1e-4f) + 1e-4f) << "trial " << trial << " point " << i;
        }
    }
}
