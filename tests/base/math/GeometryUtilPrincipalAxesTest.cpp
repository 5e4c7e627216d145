/*
 * Finds the main axes of small point sets and random clouds and compares them with hand-worked
 * values and with Eigen's double-precision solver. The tests work in rounds on one point array:
 * computePrincipalAxes reports the direction of the largest second moment about the origin, then
 * flattenAlong takes that direction out of the points in place and reports their extent along it.
 * The next call sees the flattened points and yields the next axis, so the order of the calls
 * matters. Empty, all-zero and null input are expected to give a zero vector.
 */
#include "base/math/GeometryUtilPrincipalAxes.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace mathtest;

namespace
{
constexpr float FloatMax = std::numeric_limits<float>::max();

// Copies the points as x, y, z triples from the start of the array. The array is not resized, so
// it must have been built for at least points.size() points; refilling it with the same number
// replaces all earlier contents.
void fill(GeometryUtil::PointArray& array, const std::vector<Vector3>& points)
{
    for (size_t i = 0; i < points.size(); ++i) {
        array.getPoints()[3 * i] = points[i].x;
        array.getPoints()[3 * i + 1] = points[i].y;
        array.getPoints()[3 * i + 2] = points[i].z;
    }
}

// The same axis up to its sign.
::testing::AssertionResult sameLine(const Vector3& a, const Vector3& b, float tolerance)
{
    // The cosine of the angle without its sign, so neither vector needs unit length. A tolerance
    // of 1e-4 lets the lines differ by about 0.014 radians, since 1 - cos is near half the squared
    // angle. A zero vector gives NaN, which fails the comparison below.
    const float d = std::fabs(a.dot(b)) / (a.length() * b.length());
    if (d >= 1.0f - tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << "): |cos| " << d;
}

TEST(GeometryUtilPrincipalAxes, SixPointStarGivesItsAxesInTurn)
{
    GeometryUtil::PointArray points(6);
    fill(points, {{3, 0, 0}, {-3, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 1}, {0, 0, -1}});
    Vector3 axis(9, 9, 9);
    // Second moments 18, 8, 2 scaled by 18.
    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 1.0f, 1e-5f);
    EXPECT_TRUE(vectorsNear(axis, Vector3(1, 0, 0), 1e-6f));
    float low = 0, high = 0;
    // Projects the points onto x, giving -3 to 3, and takes that part out of them. The moments
    // left are 0, 8 and 2, which is why the next call is scaled by 8.
    points.flattenAlong(axis, low, high);
    EXPECT_FLOAT_EQ(low, -3.0f);
    EXPECT_FLOAT_EQ(high, 3.0f);

    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 1.0f, 1e-5f); // 8 scaled by 8
    EXPECT_TRUE(vectorsNear(axis, Vector3(0, 1, 0), 1e-6f));
    points.flattenAlong(axis, low, high);
    EXPECT_FLOAT_EQ(low, -2.0f);
    EXPECT_FLOAT_EQ(high, 2.0f);

    GeometryUtil::computePrincipalAxes(points, axis);
    EXPECT_TRUE(sameLine(axis, Vector3(0, 0, 1), 1e-6f));
    points.flattenAlong(axis, low, high);
    // The sign of the last axis is left open, so the width 1 - (-1) = 2 is compared instead of the
    // two ends.
    EXPECT_NEAR(high - low, 2.0f, 1e-6f);
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_NEAR(points.getPoints()[i], 0.0f, 1e-6f);
}

TEST(GeometryUtilPrincipalAxes, EmptyAndZeroInputGiveNoDirection)
{
    GeometryUtil::PointArray none(0);
    Vector3 axis(5, 5, 5);
    EXPECT_EQ(GeometryUtil::computePrincipalAxes(none, axis), 0.0f);
    EXPECT_EQ(axis, Vector3(0, 0, 0));
    float low = 0, high = 0;
    none.flattenAlong(Vector3(1, 0, 0), low, high);
    // With no point to narrow it, the range stays inverted: low above high.
    EXPECT_EQ(low, FloatMax);
    EXPECT_EQ(high, -FloatMax);

    const float zero[6] = {0, 0, 0, 0, 0, 0};
    Vector3 vector(5, 5, 5);
    GeometryUtil::getSymmetricEigenvector(zero, vector, 0.0f);
    EXPECT_EQ(vector, Vector3(0, 0, 0));

    // Points at the origin: all sums 0.
    GeometryUtil::PointArray origin(3);
    fill(origin, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(GeometryUtil::computePrincipalAxes(origin, axis), 0.0f);
    EXPECT_EQ(axis, Vector3(0, 0, 0));
}

TEST(GeometryUtilPrincipalAxes, SmallSumsAreNotScaled)
{
    // Sxx = 0.5, Syy = 0.18: the largest entry is below 1, so the result is the raw 0.5.
    GeometryUtil::PointArray points(4);
    fill(points, {{0.5f, 0, 0}, {-0.5f, 0, 0}, {0, 0.3f, 0}, {0, -0.3f, 0}});
    Vector3 axis;
    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 0.5f, 1e-6f);
    EXPECT_TRUE(sameLine(axis, Vector3(1, 0, 0), 1e-6f));
    // Ten times larger: scaled by Sxx = 50.
    fill(points, {{5, 0, 0}, {-5, 0, 0}, {0, 3, 0}, {0, -3, 0}});
    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 1.0f, 1e-6f);
}

TEST(GeometryUtilPrincipalAxes, EigenvectorOfAKnownMatrix)
{
    // diag(4, 1, 1) rotated 45 degrees about z: eigenvalue 4 along (1, 1, 0) / sqrt 2.
    const float m[6] = {2.5f, 1.5f, 0.0f, 2.5f, 0.0f, 1.0f};
    Vector3 v;
    GeometryUtil::getSymmetricEigenvector(m, v, 4.0f);
    EXPECT_TRUE(sameLine(v, Vector3(1, 1, 0), 1e-6f));
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
    // Subtracting 1 from the diagonal leaves rows that are all multiples of (1, 1, 0), so a whole
    // plane of vectors fits.
    GeometryUtil::getSymmetricEigenvector(m, v, 1.0f); // a double eigenvalue: no single direction
    EXPECT_EQ(v, Vector3(0, 0, 0));
}

TEST(GeometryUtilPrincipalAxes, DoubleRootGivesAnAxisInItsPlane)
{
    // Equal moments along x and y (8 each), less along z: every direction in the x-y
    // plane belongs to the largest eigenvalue.
    GeometryUtil::PointArray points(6);
    fill(points, {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 1}, {0, 0, -1}});
    Vector3 axis;
    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 1.0f, 1e-5f);
    EXPECT_NEAR(axis.length(), 1.0f, 1e-5f);
    // Unit length and no z part are all that can be asked: unlike getSymmetricEigenvector, which
    // gives zero for a double eigenvalue, this call has to settle on one direction of the plane.
    EXPECT_NEAR(axis.z, 0.0f, 1e-5f);

    // A rod: one large moment beside a double small one; the simple root wins.
    fill(points, {{4, 0, 0}, {-4, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
    EXPECT_NEAR(GeometryUtil::computePrincipalAxes(points, axis), 1.0f, 1e-5f);
    EXPECT_TRUE(sameLine(axis, Vector3(1, 0, 0), 1e-6f));
}

// Second-moment matrix about the origin, in double precision.
Eigen::Matrix3d secondMoments(const std::vector<Vector3>& points)
{
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const Vector3& p : points) {
        const Eigen::Vector3d v(p.x, p.y, p.z);
        // Plain sums, neither centred on the mean nor divided by the count, as in the hand-worked
        // moments above.
        m += v * v.transpose();
    }
    return m;
}

TEST(GeometryUtilPrincipalAxes, AnisotropicCloudsFollowTheirTrueAxes)
{
    Random random(99);
    std::mt19937 rng(17);
    for (int round = 0; round < 10; ++round) {
        // Standard deviations 5, 2 and 0.5 along the rows of a random rotation.
        const Mat3 rotation = random.rotation().toRotationMatrix().transpose();
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<Vector3> cloud;
        for (int i = 0; i < 2000; ++i) {
            const Row3 local(5.0f * normal(rng), 2.0f * normal(rng), 0.5f * normal(rng));
            // A row vector times the matrix sends local x along row 0, y along row 1 and z along
            // row 2, so row k is the k-th generating axis compared below.
            cloud.push_back(toVector(local * rotation));
        }
        GeometryUtil::PointArray points(static_cast<uint32_t>(cloud.size()));
        fill(points, cloud);

        Eigen::Matrix3d moments = secondMoments(cloud);
        const double scale = moments.cwiseAbs().maxCoeff();
        for (int k = 0; k < 3; ++k) {
            // Eigen's solver on what is left of the cloud, largest eigenvalue last.
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(moments);
            const Eigen::Vector3d expected = solver.eigenvectors().col(2);
            Vector3 axis;
            const float result = GeometryUtil::computePrincipalAxes(points, axis);
            EXPECT_NEAR(axis.length(), 1.0f, 1e-5f);
            EXPECT_TRUE(sameLine(axis, Vector3(float(expected(0)), float(expected(1)), float(expected(2))), 1e-4f))
                << "round " << round << " axis " << k;
            // Near the generating axis as well (sampling noise aside).
            EXPECT_TRUE(sameLine(axis, toVector(rotation.row(k)), 1e-2f)) << "round " << round << " axis " << k;
            const double thisScale = k == 0 ? scale : moments.cwiseAbs().maxCoeff();
            // The divisor is the largest matrix entry, not the largest eigenvalue, so for a tilted
            // cloud the result can exceed 1. The smallest moment is near 2000 * 0.25 = 500, so the
            // scaling applies in the last round too.
            EXPECT_NEAR(result, solver.eigenvalues()(2) / thisScale, 1e-3) << "round " << round;

            float low = 0, high = 0;
            points.flattenAlong(axis, low, high);
            EXPECT_LT(low, 0.0f);
            EXPECT_GT(high, 0.0f);
            // Reads the flattened points back, so that Eigen's next matrix comes from the same
            // data as the next computePrincipalAxes call.
            cloud.clear();
            for (uint32_t i = 0; i < points.getCount(); ++i)
                cloud.emplace_back(points.getPoints()[3 * i], points.getPoints()[3 * i + 1],
                                   points.getPoints()[3 * i + 2]);
            moments = secondMoments(cloud);
        }
    }
}

TEST(GeometryUtilPrincipalAxes, NullMatrixIsReported)
{
    ErrorCapture log;
    Vector3 v(1, 1, 1);
    GeometryUtil::getSymmetricEigenvector(nullptr, v, 1.0f);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    EXPECT_EQ(log.errors.size(), 1u);
}
} // namespace
