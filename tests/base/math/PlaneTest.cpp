/*
 * Checks a plane stored as a normal and an offset d, whose signed distance to a point is
 * normal·point + d. The default plane comes first, then the setters and normalize, then line
 * queries and heights. Most expected values are worked by hand. A loop with a fixed random seed
 * also compares the two intersection methods with each other and with getDistance.
 */
#include "base/math/Plane.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace mathtest;

namespace
{
::testing::AssertionResult planeIs(const Plane& p, float nx, float ny, float nz, float d)
{
    // Compares raw components, so the scale counts: (0, 2, 0, -4) and (0, 1, 0, -2) are the same
    // surface but do not match. A NaN component fails as well, because its comparison is false.
    if (std::fabs(p.nx - nx) < 1e-6f && std::fabs(p.ny - ny) < 1e-6f && std::fabs(p.nz - nz) < 1e-6f &&
        std::fabs(p.d - d) < 1e-6f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.nx << ", " << p.ny << ", " << p.nz << ", " << p.d << ")";
}
} // namespace

TEST(Plane, DefaultPlaneIsTheGroundThroughTheOrigin)
{
    const Plane p;
    EXPECT_TRUE(planeIs(p, 0, 1, 0, 0));
    EXPECT_EQ(p.getDistance(Vector3(3, 5, 7)), 5.0f);
    EXPECT_EQ(p.getHeightAt(4, 9), 0.0f);
}

TEST(Plane, Construction)
{
    Plane p;
    // The edges from the first point are (0, 0, 1) and (1, 0, 0), and their cross product is (0,
    // 1, 0). Swapping the last two points below flips the normal.
    p.setFromPoints(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    EXPECT_TRUE(planeIs(p, 0, 1, 0, 0));
    p.setFromPoints(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1));
    EXPECT_TRUE(planeIs(p, 0, -1, 0, 0));

    // Counter-clockwise seen from above, lifted to y = 3 and tilted: the normal faces the viewer.
    p.setFromPoints(Vector3(0, 3, 0), Vector3(0, 3, 2), Vector3(2, 5, 0));
    EXPECT_NEAR(p.getNormal().length(), 1.0f, 1e-6f);
    for (const Vector3& q : {Vector3(0, 3, 0), Vector3(0, 3, 2), Vector3(2, 5, 0)})
        EXPECT_NEAR(p.getDistance(q), 0.0f, 1e-6f);
    EXPECT_GT(p.getDistance(Vector3(0, 10, 0)), 0.0f);

    // Collinear points: zero normal, d = 0, and normalize keeps it so.
    p.setFromPoints(Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(4, 4, 4));
    EXPECT_TRUE(planeIs(p, 0, 0, 0, 0));
    p.normalize();
    EXPECT_TRUE(planeIs(p, 0, 0, 0, 0));

    // The normal is stored unscaled, so d = -(2 * 2) = -4. normalize must then divide d along with
    // the normal, giving -2, or the plane would move.
    p.setFromPointAndNormal(Vector3(0, 2, 0), Vector3(0, 2, 0));
    EXPECT_TRUE(planeIs(p, 0, 2, 0, -4));
    p.normalize();
    EXPECT_TRUE(planeIs(p, 0, 1, 0, -2));

    Plane parallel;
    // Takes just the normal from p, which the step above has made unit length; d = -7 comes from
    // the point's y.
    parallel.setFromPointAndPlaneNormal(Vector3(5, 7, 1), p);
    EXPECT_TRUE(planeIs(parallel, 0, 1, 0, -7));

    p.set(Vector3(1, 2, 3), 4);
    EXPECT_TRUE(planeIs(p, 1, 2, 3, 4));
    // A normal of length 1e-3 or less is left as it is.
    p.set(0.9e-3f, 0, 0, 5);
    p.normalize();
    EXPECT_TRUE(planeIs(p, 0.9e-3f, 0, 0, 5));
}

TEST(Plane, LineAndRayIntersections)
{
    const Plane ground;
    // Marker values: a query that finds no intersection must leave its output as it was.
    Vector3 hit(9, 9, 9);
    float t = 42.0f;
    EXPECT_FALSE(ground.intersectLine(Vector3(0, 5, 0), Vector3(1, 0, 0), hit));
    EXPECT_FALSE(ground.intersectRayDistance(Vector3(0, 5, 0), Vector3(1, 0, 0), t));
    // The direction rises slightly, yet a dot product of 0.9e-4 with the normal still counts as
    // parallel.
    EXPECT_FALSE(ground.intersectRayDistance(Vector3(0, 5, 0), Vector3(1, 0.9e-4f, 0), t));
    EXPECT_EQ(hit, Vector3(9, 9, 9));
    EXPECT_EQ(t, 42.0f);

    EXPECT_TRUE(ground.intersectLine(Vector3(0, 5, 0), Vector3(0, -2, 0), hit));
    EXPECT_EQ(hit, Vector3(0, 0, 0));
    // t counts in multiples of the direction vector, not in units of length: a drop of 5 at 2 per
    // step gives 2.5.
    EXPECT_TRUE(ground.intersectRayDistance(Vector3(0, 5, 0), Vector3(0, -2, 0), t));
    EXPECT_EQ(t, 2.5f);

    // A line, not a ray: the plane may lie behind the origin.
    EXPECT_TRUE(ground.intersectRayDistance(Vector3(0, -5, 0), Vector3(0, -1, 0), t));
    EXPECT_EQ(t, -5.0f);

    // A NaN direction counts as parallel.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t = 42.0f;
    EXPECT_FALSE(ground.intersectRayDistance(Vector3(0, 5, 0), Vector3(0, nan, 0), t));
    EXPECT_EQ(t, 42.0f);

    Random random(31);
    for (int i = 0; i < 200; ++i) {
        Plane p(random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-5, 5));
        p.normalize();
        const Vector3 origin = toVector(random.vector(-10, 10));
        const Vector3 direction = toVector(random.vector(-1, 1));
        // Nearly parallel lines would be refused or would magnify rounding errors in the division.
        // This also skips planes whose normal was too short for normalize to scale.
        if (std::fabs(p.getNormal().dot(direction)) < 0.05f)
            continue;
        ASSERT_TRUE(p.intersectLine(origin, direction, hit));
        ASSERT_NEAR(p.getDistance(hit), 0.0f, 1e-3f);
        ASSERT_TRUE(p.intersectRayDistance(origin, direction, t));
        ASSERT_TRUE(vectorsNear(origin + direction * t, hit, 1e-5f));
    }
}

TEST(Plane, HeightAt)
{
    Plane p;
    p.setFromPoints(Vector3(0, 1, 0), Vector3(0, 1, 1), Vector3(1, 3, 0)); // y = 1 + 2x
    EXPECT_NEAR(p.getHeightAt(2, 7), 5.0f, 1e-5f);
    EXPECT_NEAR(p.getHeightAt(-1, 0), -1.0f, 1e-5f);
    // This is the plane x = 2. Its normal has no y part, so solving for the height at x = 0
    // divides by zero.
    const Plane vertical(1, 0, 0, -2);
    EXPECT_FALSE(std::isfinite(vertical.getHeightAt(0, 0)));
}
