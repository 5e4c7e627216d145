/*
 * Tests culling against plane sets: a frustum derived from a matrix, its batched sphere tests, and
 * a body that takes its planes directly. Planes face inwards, and a shape is rejected when it lies
 * wholly on the outer side of a single plane, with mere touching counted as outside. Known answers
 * for the identity matrix come first, then random view projections are compared with clip space,
 * with corner checks and with the single-sphere test. The random sources have fixed seeds, so a
 * failing trial number can be reproduced.
 */
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"
#include "base/math/PlaneSetCullingBody.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace mathtest;

namespace
{
// Perspective projection for row vectors into the clip volume -w <= x, y, z <= w.
Matrix44 perspective(float fovY, float aspect, float n, float f)
{
    // The third row ends in -1, so w = -z and the view looks down the negative z axis. At z = -n
    // the clip z is n(f + n) / (f - n) - 2fn / (f - n) = -n, which is -w, the near side of the
    // volume; z = -f gives +w in the same way.
    const float y = 1.0f / std::tan(fovY * 0.5f);
    return Matrix44(y / aspect, 0, 0, 0, 0, y, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0);
}

Matrix44 randomViewProjection(Random& random)
{
    Matrix44 view, vp;
    MathUtil::buildViewMatrix(view, toVector(random.vector(-20, 20)), toVector(random.vector(-1, 1)),
                              Vector3(0, 1, 0));
    // Near and far stay at 0.25 and 100 while the angle and aspect vary, so the depth range is the
    // same in each trial.
    MathUtil::multiplyMatrix(vp, perspective(random.uniform(0.5f, 1.5f), random.uniform(0.5f, 2.0f), 0.25f, 100.0f),
                             view);
    return vp;
}

// A box is outside a plane when all its corners are.
bool boxOutsideByCorners(const Plane* planes, int count, const Vector3& c, const Vector3& e)
{
    // The bits of corner choose the signs: 5 means +x, -y, +z. Rejection needs a single plane with
    // all eight corners behind it or on it. A box near a frustum edge can miss the volume without
    // having such a plane, and it then counts as intersecting here, just as intersectsBox has to
    // report it.
    for (int i = 0; i < count; ++i) {
        bool allOut = true;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p(c.x + ((corner & 1) ? e.x : -e.x), c.y + ((corner & 2) ? e.y : -e.y),
                            c.z + ((corner & 4) ? e.z : -e.z));
            allOut = allOut && planes[i].getDistance(p) <= 0.0f;
        }
        if (allOut)
            return true;
    }
    return false;
}
} // namespace

TEST(Frustum, IdentityGivesTheUnitCube)
{
    // The order of the planes is part of what is checked. Plane 0, (-1, 0, 0, 1), has distance 1 -
    // x, which is positive for x < 1; plane 1 keeps x > -1.
    const std::array<Plane, 6> expected = {Plane(-1, 0, 0, 1), Plane(1, 0, 0, 1), Plane(0, 1, 0, 1),
                                           Plane(0, -1, 0, 1), Plane(0, 0, -1, 1), Plane(0, 0, 1, 1)};
    // Doubling a matrix scales both sides of every clip inequality, so after normalisation the
    // planes must come out unchanged.
    Matrix44 twice;
    for (float& e : twice.m)
        e *= 2.0f;
    for (const Matrix44& m : {Matrix44(), twice}) {
        const Frustum f(m);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(f.getPlane(i).nx, expected[i].nx, 1e-7f) << i;
            EXPECT_NEAR(f.getPlane(i).ny, expected[i].ny, 1e-7f) << i;
            EXPECT_NEAR(f.getPlane(i).nz, expected[i].nz, 1e-7f) << i;
            EXPECT_NEAR(f.getPlane(i).d, expected[i].d, 1e-7f) << i;
        }
    }

    const Frustum f{Matrix44()};
    // A sphere passes a plane when distance + radius > 0. At x = 2 the distance to plane 0 is -1,
    // so radius 1 gives exactly 0 and fails, while 1.01 passes. With radius 0 the test amounts to
    // a point test, and a point on a plane is out.
    const struct
    {
        Vector3 center;
        float radius;
        bool intersects;
    } spheres[] = {{Vector3(2, 0, 0), 1.0f, false},    {Vector3(2, 0, 0), 1.01f, true},
                   {Vector3(0, -2, 0), 1.0f, false},   {Vector3(0, 0, 2.5f), 1.6f, true},
                   {Vector3(0, 0, 0), 0.0f, true},     {Vector3(1, 0, 0), 0.0f, false},
                   {Vector3(-5, 5, 5), 100.0f, true},  {Vector3(0, 0, -3), 1.99f, false}};
    for (const auto& s : spheres)
        EXPECT_EQ(f.intersectsSphere(s.center, s.radius), s.intersects)
            << s.center.x << " " << s.center.y << " " << s.center.z << " r " << s.radius;

    EXPECT_TRUE(f.containsPoint(Vector3(0, 0, 0)));
    EXPECT_FALSE(f.containsPoint(Vector3(1, 0, 0)));   // on the plane
    EXPECT_FALSE(f.containsPoint(Vector3(0, 0, -1)));  // on the near or far plane
    EXPECT_TRUE(f.containsPoint(Vector3(0.99f, -0.99f, 0.99f)));

    // The same strict rule applies to boxes: centered at x = 2 with half extent 1 a box just
    // touches x = 1 and is out, while at 1.9 it reaches 0.9 and is in. Zero extents make a box
    // behave like a point.
    const struct
    {
        Vector3 center, halfExtents;
        bool intersects;
    } boxes[] = {{Vector3(2, 0, 0), Vector3(1, 1, 1), false},     {Vector3(1.9f, 0, 0), Vector3(1, 1, 1), true},
                 {Vector3(-2, 0, 0), Vector3(1, 1, 1), false},    {Vector3(0, 2, 0), Vector3(1, 1, 1), false},
                 {Vector3(0, -2, 0), Vector3(1, 1, 1), false},    {Vector3(0, 0, 2), Vector3(1, 1, 1), false},
                 {Vector3(0, 0, -2), Vector3(1, 1, 1), false},    {Vector3(0, 0, -1.9f), Vector3(1, 1, 1), true},
                 {Vector3(0, 0, 0), Vector3(0, 0, 0), true},      {Vector3(1, 0, 0), Vector3(0, 0, 0), false},
                 {Vector3(0, 0, 0), Vector3(50, 50, 50), true},   {Vector3(3, 3, 0), Vector3(1.5f, 1.5f, 9), false}};
    for (const auto& b : boxes) {
        EXPECT_EQ(f.intersectsBox(b.center, b.halfExtents), b.intersects)
            << b.center.x << " " << b.center.y << " " << b.center.z;
        // The corner form must agree with the form that takes center and half extents.
        EXPECT_EQ(f.intersectsBoxMinMax(b.center - b.halfExtents, b.center + b.halfExtents), b.intersects);
    }

    // Calls through the base class, as culling code that knows just a CullingBody would.
    const CullingBody& body = f;
    EXPECT_EQ(body.getType(), CullingBody::FrustumType);
    EXPECT_FALSE(body.intersectsBox(Vector3(2, 0, 0), Vector3(1, 1, 1)));
}

TEST(Frustum, ShortNormalsStayUnnormalised)
{
    // Column 3 equals column 0 up to 1e-4 in x: plane 0 has a normal of length ~1e-4.
    Matrix44 m;
    // Plane 0 is column 3 minus column 0, so nx = 1.0001 - 1 = 0.0001 and d stays 1. Normalising
    // would blow d up to about 10000. Plane 1 is the sum of the columns, has a normal of length
    // about 2 and is still normalised.
    m.m[3] = 1.0001f;
    const Frustum f(m);
    EXPECT_NEAR(f.getPlane(0).nx, 1e-4f, 2e-6f);
    EXPECT_EQ(f.getPlane(0).d, 1.0f);
    EXPECT_NEAR(f.getPlane(1).getNormal().length(), 1.0f, 1e-6f);
}

TEST(Frustum, DefaultConstructedBodyIsTheUpperHalfSpace)
{
    const Frustum f;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.getPlane(i), Plane());
    // With six equal planes the body amounts to the half space y > 0. This box reaches up to 1.5;
    // the next one ends at exactly y = 0, so it touches and is out.
    EXPECT_TRUE(f.intersectsBox(Vector3(0, 0.5f, 0), Vector3(1, 1, 1)));
    EXPECT_FALSE(f.intersectsBox(Vector3(0, -1, 0), Vector3(1, 1, 1)));
    EXPECT_TRUE(f.containsPoint(Vector3(5, 1, 5)));
}

TEST(Frustum, PerspectiveTestsAgreeWithClipSpaceAndCorners)
{
    Random random(41);
    for (int trial = 0; trial < 50; ++trial) {
        const Matrix44 vp = randomViewProjection(random);
        Frustum f;
        f.setFromMatrix(vp);
        // Eigen carries out the transformation, so the expected answer doesn't pass through the
        // plane extraction under test.
        const Mat4 e = toEigen(vp);
        for (int i = 0; i < 200; ++i) {
            const Vector3 p = toVector(random.vector(-120, 120));
            const Eigen::RowVector4f clip = Eigen::RowVector4f(p.x, p.y, p.z, 1.0f) * e;
            const float w = clip(3);
            // The least slack of |x|, |y| and |z| against w. It is positive exactly when the point
            // is strictly inside the clip volume.
            const float margin = std::min({w - std::fabs(clip(0)), w - std::fabs(clip(1)), w - std::fabs(clip(2))});
            // The threshold grows with w because rounding errors in clip space do too. Nearer than
            // that, the two ways of computing may fairly disagree.
            if (std::fabs(margin) < 1e-3f * std::max(1.0f, std::fabs(w)))
                continue; // too close to a plane to call
            ASSERT_EQ(f.containsPoint(p), margin > 0.0f) << "trial " << trial << " point " << i;
            // A sphere of radius 0 has to agree with the point test.
            ASSERT_EQ(f.intersectsSphere(p, 0.0f), f.containsPoint(p));

            const Vector3 halfExtents = toVector(random.vector(0, 15));
            ASSERT_EQ(f.intersectsBox(p, halfExtents), !boxOutsideByCorners(f.getPlanes(), 6, p, halfExtents));
        }
    }
}

// A box lies inside when every corner lies strictly inside every plane; random boxes of
// random perspective frusta, those with a corner too near a plane to call left out.
TEST(Frustum, ContainedBoxesHaveEveryCornerInside)
{
    Random random(43);
    // Counts the contained boxes. Without the final check the test could pass on a run in which
    // each box was outside and containsBox had just answered false.
    int inside = 0;
    for (int trial = 0; trial < 50; ++trial) {
        Frustum f;
        f.setFromMatrix(randomViewProjection(random));
        for (int i = 0; i < 200; ++i) {
            const Vector3 c = toVector(random.vector(-60, 60));
            const Vector3 e = toVector(random.vector(0, 10));
            // The least of 6 * 8 = 48 corner distances; above 0 it means that every corner is
            // inside every plane.
            float nearest = std::numeric_limits<float>::max();
            for (int plane = 0; plane < 6; ++plane)
                for (int corner = 0; corner < 8; ++corner) {
                    const Vector3 p(c.x + ((corner & 1) ? e.x : -e.x), c.y + ((corner & 2) ? e.y : -e.y),
                                    c.z + ((corner & 4) ? e.z : -e.z));
                    nearest = std::min(nearest, f.getPlane(plane).getDistance(p));
                }
            if (std::fabs(nearest) < 1e-3f)
                continue;
            ASSERT_EQ(f.containsBox(c, e), nearest > 0.0f) << "trial " << trial << " box " << i;
            inside += nearest > 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 0);
}

// The batch test gives intersectsSphere's answer for every sphere: spheres touching a plane
// from either side, zero, negative and NaN radii, NaN centres, in strides and counts that
// leave a tail past the groups of four.
TEST(Frustum, BatchSphereTestsGiveTheSingleTestsAnswers)
{
    // The radius must directly follow the centre, because the batch call gets just a pointer to
    // the first centre and a stride. The padding on both sides puts the centre 4 bytes into a
    // record of 32.
    struct Sphere
    {
        float pad0;
        Vector3 centre;
        float radius;
        float pad1[3];
    };
    static_assert(sizeof(Sphere) == 32, "a stride of 32 bytes");
    Random random(7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int trial = 0; trial < 20; ++trial) {
        const Matrix44 vp = randomViewProjection(random);
        Frustum f;
        f.setFromMatrix(vp);
        std::array<Sphere, 64> spheres{};
        for (uint32_t i = 0; i < spheres.size(); ++i) {
            Sphere& s = spheres[i];
            s.centre = toVector(random.vector(-60, 60));
            s.radius = random.uniform(0.0f, 8.0f);
            // Cycling planes by 6 and special cases by 8 brings the touching case to different
            // planes. Its radius is the negated distance, so it comes out negative when the centre
            // is on the inner side.
            const Plane& plane = f.getPlane(i % 6);
            switch (i % 8) {
            case 0:
                // Touching the plane from outside: outside.
                s.radius = -plane.getDistance(s.centre);
                break;
            case 1:
                s.radius = 0.0f;
                break;
            case 2:
                s.radius = -1.0f;
                break;
            case 3:
                s.radius = nan;
                break;
            case 4:
                s.centre.y = nan;
                break;
            default:
                break;
            }
        }
        // 1 and 3 are nothing but tail, 4 and 64 fill whole groups, and 5 and 31 leave a tail of
        // one and three.
        for (const uint32_t count : {0u, 1u, 3u, 4u, 5u, 31u, 64u}) {
            const uint64_t passed = f.intersectsSpheres(&spheres[0].centre, sizeof(Sphere), count);
            for (uint32_t i = 0; i < 64; ++i) {
                // Bit i of the mask answers for sphere i, which limits a call to 64 spheres. Bits
                // from count upwards must be zero even though the array holds spheres there.
                const bool expected = i < count && f.intersectsSphere(spheres[i].centre, spheres[i].radius);
                ASSERT_EQ(((passed >> i) & 1) != 0, expected) << "trial " << trial << " count " << count << " sphere " << i;
            }
        }
    }
}

// The eight-wide road gives the four-wide road's and the single test's answers bit for bit,
// in strides that pack spheres tightly, misalign them or spread them over lines, and counts
// that leave a four or a tail past the groups of eight.
TEST(Frustum, WideBatchSphereTestsMatchTheNarrowRoad)
{
    // The eight-wide test needs AVX2, so the comparison is skipped where the processor lacks it.
    if (!Frustum::hasWideSphereTests())
        GTEST_SKIP() << "no AVX2 on this CPU";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Random random(11);
    for (int trial = 0; trial < 12; ++trial) {
        const Frustum f(randomViewProjection(random));
        for (const size_t stride : {16u, 20u, 48u}) {
            // Room for 64 spheres of the widest stride; a sphere's floats start at stride * i.
            std::array<float, 64 * 12 + 4> floats{};
            // The stride is in bytes and the array in floats: stride 20 is 5 floats, so sphere 3
            // starts at index 15.
            const auto sphereAt = [&](uint32_t i) { return floats.data() + stride / sizeof(float) * i; };
            for (uint32_t i = 0; i < 64; ++i) {
                float* s = sphereAt(i);
                Vector3 c = toVector(random.vector(-60, 60));
                float r = random.uniform(0.0f, 8.0f);
                // Taken before the switch alters the centre, so the touching radii below belong to
                // the centre that is stored.
                const float d = f.getPlane(i % 6).getDistance(c);
                switch (i % 11) {
                case 0:
                    // Touching from outside, then a step further in.
                    r = -d;
                    break;
                case 1:
                    // The next float above the touching radius, the smallest step that should get
                    // past this plane. It shows whether both widths round in the same way.
                    r = std::nextafter(-d, inf);
                    break;
                case 2:
                    r = nan;
                    break;
                case 3:
                    // A comparison with NaN is false, so how the test is phrased decides the
                    // answer. Each width and the single test have to phrase it alike.
                    c.x = nan;
                    break;
                case 4:
                    r = 1e30f;
                    break;
                case 5:
                    r = inf;
                    break;
                case 6:
                    r = -inf;
                    break;
                case 7:
                    // Products past the float range.
                    c = Vector3(1e38f, -1e38f, 1e38f);
                    break;
                default:
                    break;
                }
                s[0] = c.x;
                s[1] = c.y;
                s[2] = c.z;
                s[3] = r;
            }
            // 8, 16, 40 and 64 are whole groups of eight, 12 leaves a four, 9 and 17 a single
            // sphere, and 15 = 8 + 4 + 3 takes each path once.
            for (const uint32_t count : {8u, 9u, 12u, 15u, 16u, 17u, 40u, 63u, 64u}) {
                const uint64_t wide = f.intersectsSpheresByEights(floats.data(), stride, count);
                const uint64_t narrow = f.intersectsSpheresByFours(floats.data(), stride, count);
                ASSERT_EQ(wide, narrow) << "trial " << trial << " stride " << stride << " count " << count;
                // The general entry point must return the same mask, whichever width it picks.
                ASSERT_EQ(f.intersectsSpheres(floats.data(), stride, count), narrow);
                for (uint32_t i = 0; i < count; ++i) {
                    const float* s = sphereAt(i);
                    ASSERT_EQ(((wide >> i) & 1) != 0, f.intersectsSphere(Vector3(s[0], s[1], s[2]), s[3]))
                        << "trial " << trial << " stride " << stride << " sphere " << i;
                }
            }
        }
    }
}

TEST(PlaneSetCullingBody, TestsPlanesDirectly)
{
    PlaneSetCullingBody body;
    EXPECT_EQ(body.getType(), CullingBody::PlaneSetType);
    // No planes: everything passes.
    EXPECT_TRUE(body.containsPoint(Vector3(1e6f, 0, 0)));
    // With no plane to reject it, a shape passes, so an empty set culls nothing.
    EXPECT_TRUE(body.intersectsSphere(Vector3(1e6f, 0, 0), 0));
    EXPECT_TRUE(body.intersectsBox(Vector3(1e6f, 0, 0), Vector3(0, 0, 0)));

    // The same answers as a frustum built from the same planes.
    Random random(42);
    for (int trial = 0; trial < 20; ++trial) {
        const Frustum f(randomViewProjection(random));
        // setPlanes replaces the planes of the previous trial, so the count stays at 6 instead of
        // growing.
        ASSERT_TRUE(body.setPlanes(f.getPlanes(), 6));
        ASSERT_EQ(body.getNumPlanes(), 6u);
        for (int i = 0; i < 200; ++i) {
            const Vector3 p = toVector(random.vector(-120, 120));
            const Vector3 e = toVector(random.vector(0, 15));
            const float r = random.uniform(0, 20);
            ASSERT_EQ(body.containsPoint(p), f.containsPoint(p));
            ASSERT_EQ(body.intersectsSphere(p, r), f.intersectsSphere(p, r));
            ASSERT_EQ(body.intersectsBox(p, e), f.intersectsBox(p, e));
        }
    }

    // Touching from outside is outside.
    body.clear();
    ASSERT_TRUE(body.addPlane(Plane(1, 0, 0, 0)));
    // Against x > 0 this box reaches exactly x = 0 and is out; from -0.9 it reaches 0.1 and is in.
    EXPECT_FALSE(body.intersectsBox(Vector3(-1, 0, 0), Vector3(1, 1, 1)));
    EXPECT_TRUE(body.intersectsBox(Vector3(-0.9f, 0, 0), Vector3(1, 1, 1)));
    EXPECT_FALSE(body.intersectsSphere(Vector3(-1, 0, 0), 1));
    EXPECT_FALSE(body.containsPoint(Vector3(0, 0, 0)));
}

TEST(PlaneSetCullingBody, RejectsTooManyPlanes)
{
    ErrorCapture capture;
    PlaneSetCullingBody body;
    // One plane more than the limit, so the oversized request below still describes real storage
    // and is refused for its count alone.
    Plane planes[PlaneSetCullingBody::MaxPlanes + 1];
    ASSERT_TRUE(body.setPlanes(planes, 3));
    EXPECT_FALSE(body.setPlanes(planes, PlaneSetCullingBody::MaxPlanes + 1));
    // A null array with a count above 0 is refused as well, and like the oversized request it
    // leaves the three planes in place.
    EXPECT_FALSE(body.setPlanes(nullptr, 2));
    EXPECT_EQ(body.getNumPlanes(), 3u); // unchanged
    ASSERT_TRUE(body.setPlanes(planes, PlaneSetCullingBody::MaxPlanes));
    EXPECT_FALSE(body.addPlane(Plane()));
    EXPECT_EQ(body.getNumPlanes(), PlaneSetCullingBody::MaxPlanes);
    // One error for each refused call: too many planes, the null array, and adding to a full set.
    EXPECT_EQ(capture.errors.size(), 3u);
}
