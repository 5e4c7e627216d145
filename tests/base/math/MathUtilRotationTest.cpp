/*
 * Checks the conversions between Euler angles, matrices and quaternions, and the blending
 * functions, mostly against Eigen. Eigen works with column vectors and the engine with row
 * vectors, so eigenRotation transposes at that border. Quaternions are often compared up to sign
 * through sameRotation, but component by component where the sign itself is part of the result, as
 * in the tie cases and the nlerp test. rotationOf serves as the forward path for the inverse
 * functions: a test builds a matrix from known angles and asks for them back, or rebuilds it from
 * the angles returned.
 */
#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mathtest;

namespace
{
constexpr int RandomCases = 500;

// Rx(x) x Ry(y) x Rz(z) for row vectors is the transpose of the column-vector product
// Rz Ry Rx.
Eigen::Quaternionf eigenEuler(float x, float y, float z)
{
    return Eigen::AngleAxisf(z, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(y, Eigen::Vector3f::UnitY()) *
           Eigen::AngleAxisf(x, Eigen::Vector3f::UnitX());
}

// The transpose gives row-vector form, so row i is the image of axis i. The fourth row and column
// stay those of the identity.
Mat4 eigenRotation(const Eigen::Quaternionf& q)
{
    Mat4 m = Mat4::Identity();
    m.topLeftCorner<3, 3>() = q.toRotationMatrix().transpose();
    return m;
}

Matrix44 rotationOf(const Vector3& euler)
{
    Matrix44 m;
    return MathUtil::buildRotationMatrix(m, euler);
}
} // namespace

TEST(MathUtilRotation, EulerMatrixAndQuaternionMatchEigen)
{
    Random random(21);
    for (int i = 0; i < RandomCases; ++i) {
        // y may pass a quarter turn here, because only the forward direction is checked and no
        // angles have to be recovered.
        const Vector3 euler(random.uniform(-MathUtil::Pi, MathUtil::Pi), random.uniform(-3, 3),
                            random.uniform(-MathUtil::Pi, MathUtil::Pi));
        const Eigen::Quaternionf expected = eigenEuler(euler.x, euler.y, euler.z);
        ASSERT_TRUE(matricesNear(toEigen(rotationOf(euler)), eigenRotation(expected), 1e-5f));

        Quaternion q;
        Quaternion& returned = MathUtil::eulerToQuaternion(q, euler);
        ASSERT_EQ(&returned, &q);
        ASSERT_TRUE(sameRotation(q, expected, 1e-5f));

        // Applying the matrix to a row vector rotates about x first.
        const Vector3 p(random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1));
        const Eigen::Vector3f rotated = expected * Eigen::Vector3f(p.x, p.y, p.z);
        ASSERT_TRUE(vectorsNear(rotationOf(euler).transformDirection(p), Vector3(rotated(0), rotated(1), rotated(2)),
                                1e-5f));
    }
}

// Zero angles of either sign skip the sine and cosine calls: the matrix is the one the
// library's values give, bit for bit, whichever axes are zero.
TEST(MathUtilRotation, ZeroAnglesGiveTheLibrarysMatrixBitForBit)
{
    // 1e-30 and -1e-38 are tiny but not zero, so they must not be treated as zero angles; the
    // triple loop covers 343 combinations.
    const float angles[] = {0.0f, -0.0f, 1.5707964f, -0.3f, 2.0f, 1e-30f, -1e-38f};
    for (float x : angles) {
        for (float y : angles) {
            for (float z : angles) {
                const float sx = std::sin(x), cx = std::cos(x);
                const float sy = std::sin(y), cy = std::cos(y);
                const float sz = std::sin(z), cz = std::cos(z);
                const float expected[16] = {cy * cz, cy * sz, -sy, 0.0f,
                                            sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f,
                                            cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f,
                                            0.0f, 0.0f, 0.0f, 1.0f};
                const Matrix44 m = rotationOf(Vector3(x, y, z));
                // memcmp tells -0 from 0, which float equality does not: y = 0 makes the third
                // element -sin(0) = -0.
                EXPECT_EQ(std::memcmp(m.m, expected, sizeof(expected)), 0) << x << " " << y << " " << z;
            }
        }
    }
}

TEST(MathUtilRotation, EulerToQuaternionQuarterTurnAboutX)
{
    Quaternion q;
    MathUtil::eulerToQuaternion(q, Vector3(MathUtil::HalfPi, 0, 0));
    EXPECT_FLOAT_EQ(q.w, 0.70710677f);
    EXPECT_FLOAT_EQ(q.x, 0.70710677f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 0.0f);

    Vector3 euler(9, 9, 9);
    MathUtil::quaternionToEuler(q, euler);
    EXPECT_TRUE(vectorsNear(euler, Vector3(MathUtil::HalfPi, 0, 0), 1e-6f));
}

TEST(MathUtilRotation, QuaternionFromMatrixCoversEveryBranch)
{
    Random random(22);
    int branches[4] = {};
    for (int i = 0; i < 4 * RandomCases; ++i) {
        const Eigen::Quaternionf expected = random.rotation();
        const Matrix44 m = fromEigen(eigenRotation(expected));
        const float trace = m.m[0] + m.m[5] + m.m[10];
        // Branch 0 stands for a trace of at least 0, 1 to 3 for the largest diagonal element x, y
        // or z. The strict comparisons leave ties to the earlier axis: a diagonal of -1, 1, -1 has
        // trace -1 and gives 2. The value is used only for the coverage count and the messages.
        const int branch = trace >= 0 ? 0 : (m.m[5] > m.m[0] ? (m.m[10] > m.m[5] ? 3 : 2) : (m.m[10] > m.m[0] ? 3 : 1));
        ++branches[branch];
        Quaternion q;
        MathUtil::getQuaternionFromMatrix(q, m);
        ASSERT_TRUE(sameRotation(q, expected, 1e-5f)) << "branch " << branch;
        ASSERT_NEAR(q.length(), 1.0f, 1e-5f);

        Matrix44 back;
        MathUtil::buildRotationMatrix(back, q);
        ASSERT_TRUE(matricesNear(toEigen(back), toEigen(m), 1e-5f));
    }
    for (int b = 0; b < 4; ++b)
        EXPECT_GT(branches[b], 20) << "branch " << b << " barely exercised";

    // Half turn about y: trace -1, y branch.
    const Matrix44 halfTurn(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    Quaternion q;
    MathUtil::getQuaternionFromMatrix(q, halfTurn);
    EXPECT_NEAR(q.w, 0.0f, 1e-7f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 1.0f);
    EXPECT_EQ(q.z, 0.0f);

    // Half turns whose largest diagonal elements tie: the earlier axis wins, which fixes the sign.
    const struct
    {
        Matrix44 m;
        Quaternion expected;
    } ties[] = {
        {Matrix44(0, -1, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(0, 0.70710677f, -0.70710677f, 0)},
        {Matrix44(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1), Quaternion(0, 0.70710677f, 0, -0.70710677f)},
        {Matrix44(-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1), Quaternion(0, 0, 0.70710677f, -0.70710677f)},
    };
    // The first case has the diagonal 0, 0, -1: neither strict test passes, so x is the positive
    // component and y comes out as -0.7071. sameRotation would accept both signs, therefore the
    // components are compared one by one.
    for (const auto& c : ties) {
        MathUtil::getQuaternionFromMatrix(q, c.m);
        EXPECT_FLOAT_EQ(q.w, c.expected.w);
        EXPECT_FLOAT_EQ(q.x, c.expected.x);
        EXPECT_FLOAT_EQ(q.y, c.expected.y);
        EXPECT_FLOAT_EQ(q.z, c.expected.z);
    }

    // Translation and a garbage fourth column do not matter.
    Matrix44 shifted = rotationOf(Vector3(0.3f, -0.2f, 1.1f));
    Quaternion plain;
    MathUtil::getQuaternionFromMatrix(plain, shifted);
    shifted.setTranslation(Vector3(4, 5, 6));
    shifted.m[3] = 7.0f;
    MathUtil::getQuaternionFromMatrix(q, shifted);
    // Exact equality: elements outside the 3x3 part must not enter the calculation at all.
    EXPECT_EQ(q, plain);
}

TEST(MathUtilRotation, EulerFromMatrixRoundTrips)
{
    Random random(23);
    for (int i = 0; i < RandomCases; ++i) {
        // y stays inside a quarter turn (1.55 < 1.5708), where a rotation has one set of angles;
        // beyond it the same matrix would come back as another triple.
        const Vector3 euler(random.uniform(-3.14159f, MathUtil::Pi), random.uniform(-1.55f, 1.55f),
                            random.uniform(-3.14159f, MathUtil::Pi));
        const Matrix44 r = rotationOf(euler);
        Vector3 out;
        Vector3& returned = MathUtil::getEulerFromMatrix(r, out);
        ASSERT_EQ(&returned, &out);
        ASSERT_TRUE(vectorsNear(out, euler, 2e-4f));
        ASSERT_TRUE(MathUtil::getEulerFromRotationMatrix(r, out));
        ASSERT_TRUE(vectorsNear(out, euler, 2e-4f));

        Quaternion q;
        MathUtil::eulerToQuaternion(q, euler);
        MathUtil::quaternionToEuler(q, out);
        ASSERT_TRUE(vectorsNear(out, euler, 2e-4f));

        // Scale applied before the rotation: diag(2, 3, 4) x R.
        Matrix44 scaled = r;
        const float s[3] = {2, 3, 4};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                scaled.m[4 * row + c] *= s[row];
        const Vector3 scale(2, 3, 4);
        MathUtil::getEulerFromMatrix(scaled, out, &scale);
        ASSERT_TRUE(vectorsNear(out, euler, 2e-4f));
    }

    // A zero scale component leaves its row undivided.
    const Vector3 euler(0.4f, 0.3f, -0.2f);
    Matrix44 r = rotationOf(euler);
    for (int c = 0; c < 3; ++c)
        r.m[4 + c] *= 5.0f;
    // Row 1 was stretched by 5 and is divided back. Row 2 was never stretched, so leaving it alone
    // for the 0 gives the right angles, whereas dividing would give infinities or NaN.
    const Vector3 scale(1, 5, 0);
    Vector3 out;
    MathUtil::getEulerFromMatrix(r, out, &scale);
    EXPECT_TRUE(vectorsNear(out, euler, 1e-5f));
}

TEST(MathUtilRotation, PolesPutTheWholeTurnIntoX)
{
    const float poles[] = {MathUtil::HalfPi, -MathUtil::HalfPi};
    for (float y : poles) {
        for (float x = -3.0f; x <= 3.0f; x += 0.75f) {
            // At y = +90 degrees the matrix depends only on x - z, at -90 degrees only on x + z.
            // With z reported as 0, x = 1.5 and z = 0.6 come back as about 0.9 or 2.1.
            const Matrix44 r = rotationOf(Vector3(x, y, 0.6f));
            Vector3 a, b;
            MathUtil::getEulerFromMatrix(r, a);
            EXPECT_FALSE(MathUtil::getEulerFromRotationMatrix(r, b));
            EXPECT_EQ(a.z, 0.0f);
            EXPECT_EQ(b.z, 0.0f);
            // The sine is flat near a quarter turn: a rounding error of 6e-8 there equals about
            // 3.5e-4 in the angle, so a is given a wide tolerance.
            EXPECT_NEAR(a.y, y, 1e-3f);
            EXPECT_EQ(b.y, y);
            EXPECT_NEAR(a.x, b.x, 1e-5f);
            // The angles still describe the same rotation.
            EXPECT_TRUE(matricesNear(toEigen(rotationOf(a)), toEigen(r), 2e-3f)) << "x " << x << " y " << y;
            EXPECT_TRUE(matricesNear(toEigen(rotationOf(b)), toEigen(r), 2e-3f)) << "x " << x << " y " << y;
        }
    }
}

TEST(MathUtilRotation, NlerpTakesTheShorterArc)
{
    Random random(24);
    for (int i = 0; i < 100; ++i) {
        const Eigen::Quaternionf e = random.rotation();
        const Quaternion q(e.w(), e.x(), e.y(), e.z());
        const Quaternion minus(-q.w, -q.x, -q.y, -q.z);
        for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
            Quaternion r;
            // The dot product of q and its negative is -1, so the second input is flipped and each
            // t gives q. Without the flip t = 0.5 would sum to zero, which cannot be normalised.
            MathUtil::nlerpQuaternion(r, q, minus, t);
            ASSERT_NEAR(r.w, q.w, 1e-6f);
            ASSERT_NEAR(r.x, q.x, 1e-6f);
            ASSERT_NEAR(r.y, q.y, 1e-6f);
            ASSERT_NEAR(r.z, q.z, 1e-6f);
        }

        const Eigen::Quaternionf e1 = random.rotation();
        const Quaternion q1(e1.w(), e1.x(), e1.y(), e1.z());
        Quaternion r;
        MathUtil::nlerpQuaternion(r, q, q1, 0.25f);
        ASSERT_NEAR(r.length(), 1.0f, 1e-5f);
        Eigen::Quaternionf near1 = e1;
        if (e.dot(e1) < 0)
            near1.coeffs() = -near1.coeffs();
        // The Vector4f constructor reads x, y, z, w, the order of coeffs(), unlike the four-float
        // one.
        const Eigen::Quaternionf expected(Eigen::Vector4f(e.coeffs() + (near1.coeffs() - e.coeffs()) * 0.25f).normalized());
        ASSERT_TRUE(sameRotation(r, expected, 1e-5f));
        // The result may be q1 itself.
        Quaternion aliased = q1;
        MathUtil::nlerpQuaternion(aliased, q, aliased, 0.25f);
        ASSERT_EQ(aliased, r);
    }
}

TEST(MathUtilRotation, SlerpMatchesEigenOnTheShortArcAndHitsTheEnds)
{
    Random random(25);
    for (int i = 0; i < RandomCases; ++i) {
        const Eigen::Quaternionf e0 = random.rotation(), e1 = random.rotation();
        const Quaternion q0(e0.w(), e0.x(), e0.y(), e0.z()), q1(e1.w(), e1.x(), e1.y(), e1.z());
        const float t = random.uniform(0, 1);
        Quaternion r;
        MathUtil::slerpQuaternion(r, q0, q1, t);
        ASSERT_NEAR(r.length(), 1.0f, 1e-4f);
        // Eigen's slerp goes the short way round, so it is used as the reference only when the dot
        // product is not negative; for the other pairs the length and the two ends are checked.
        if (q0.dot(q1) >= 0.0f) {
            ASSERT_TRUE(sameRotation(r, e0.slerp(t, e1), 1e-4f));
        }

        MathUtil::slerpQuaternion(r, q0, q1, 0.0f);
        ASSERT_TRUE(sameRotation(r, e0, 1e-5f));
        MathUtil::slerpQuaternion(r, q0, q1, 1.0f);
        ASSERT_TRUE(sameRotation(r, e1, 1e-5f));
        // Equal inputs have an angle of 0, where the usual formula divides by sin 0; the result
        // must be q0 exactly.
        MathUtil::slerpQuaternion(r, q0, q0, t);
        ASSERT_EQ(r, q0);
    }

    // Opposite quaternions: no NaN, still a unit result.
    const Quaternion q(0.5f, 0.5f, 0.5f, 0.5f), minus(-0.5f, -0.5f, -0.5f, -0.5f);
    Quaternion r;
    MathUtil::slerpQuaternion(r, q, minus, 0.5f);
    EXPECT_NEAR(r.length(), 1.0f, 1e-4f);
}

TEST(MathUtilRotation, AccumulateFlipsOpposingContributions)
{
    Quaternion acc(0.8f, 0.6f, 0.0f, 0.0f);
    // The dot product is -0.8, so the contribution is negated first: 0.8 + 0.5 x 1 = 1.3. The sum
    // is not normalised.
    MathUtil::accumulateQuaternion(acc, Quaternion(-1.0f, 0.0f, 0.0f, 0.0f), 0.5f);
    EXPECT_EQ(acc, Quaternion(1.3f, 0.6f, 0.0f, 0.0f));
    MathUtil::accumulateQuaternion(acc, Quaternion(0.0f, 0.0f, 1.0f, 0.0f), 2.0f); // dot 0: no flip
    EXPECT_EQ(acc, Quaternion(1.3f, 0.6f, 2.0f, 0.0f));
}

TEST(MathUtilRotation, DualQuaternionMatchesEigenProduct)
{
    Random random(26);
    for (int i = 0; i < 100; ++i) {
        const Eigen::Quaternionf e = random.rotation();
        const Row3 t = random.vector(-10, 10);
        DualQuaternion dq;
        MathUtil::toDualQuaternion(Quaternion(e.w(), e.x(), e.y(), e.z()), toVector(t), dq);
        const Eigen::Quaternionf pure(0.0f, t(0), t(1), t(2));
        // The dual part is half of translation times rotation, in that order; swapping the factors
        // would rotate the translation. With no rotation, t = (2, 4, 6) gives (0, 1, 2, 3), w
        // first.
        Eigen::Quaternionf expected = pure * e;
        expected.coeffs() *= 0.5f;
        ASSERT_EQ(dq.real, Quaternion(e.w(), e.x(), e.y(), e.z()));
        ASSERT_NEAR(dq.dual.w, expected.w(), 1e-4f);
        ASSERT_NEAR(dq.dual.x, expected.x(), 1e-4f);
        ASSERT_NEAR(dq.dual.y, expected.y(), 1e-4f);
        ASSERT_NEAR(dq.dual.z, expected.z(), 1e-4f);
    }
}

TEST(MathUtilRotation, DirectionToEulerPointsMinusZAlongTheDirection)
{
    Vector3 euler;
    // Facing +z with up +y: row 2 is -direction = (0, 0, -1) and row 1 is -up = (0, -1, 0).
    MathUtil::directionToEuler(Vector3(0, 1, 0), Vector3(0, 0, 1), euler);
    EXPECT_TRUE(matricesNear(toEigen(rotationOf(euler)),
                             toEigen(Matrix44(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)), 1e-6f));

    Random random(27);
    for (int i = 0; i < RandomCases; ++i) {
        const Row3 direction = random.vector(-1, 1).normalized();
        const Row3 up = random.vector(-1, 1);
        // Directions within about 6 degrees of up, or of its opposite, are skipped, because the
        // cross product of the two fades there and no longer fixes the side axis.
        if (up.normalized().cross(direction).norm() < 0.1f)
            continue;
        MathUtil::directionToEuler(toVector(up), toVector(direction), euler);
        const Matrix44 r = rotationOf(euler);
        ASSERT_TRUE(vectorsNear(r.getRow(2), toVector(-direction), 1e-4f));
        ASSERT_NEAR(r.getRow(1).dot(toVector(direction)), 0.0f, 1e-4f);
        ASSERT_LT(r.getRow(1).dot(toVector(up)), 0.0f); // y follows -up
    }
}

TEST(MathUtilRotation, SlerpVector)
{
    const Vector3 a(1, 0, 0), b(0, 1, 0);
    Vector3 r;
    // t is clamped to 0..1, so -1 gives a and 2 gives b.
    EXPECT_EQ(MathUtil::slerpVector(r, a, b, -1.0f), a);
    EXPECT_EQ(MathUtil::slerpVector(r, a, b, 2.0f), b);
    EXPECT_EQ(MathUtil::slerpVector(r, a, a, 0.3f), a * 0.7f + a * 0.3f);

    Random random(28);
    for (int i = 0; i < RandomCases; ++i) {
        const Row3 ea = random.vector(-1, 1).normalized(), eb = random.vector(-1, 1).normalized();
        // Nearly opposite vectors do not settle a plane to turn in, so the path between them is
        // not well defined.
        if (ea.dot(eb) < -0.99f)
            continue;
        const float t = random.uniform(0.01f, 0.99f);
        MathUtil::slerpVector(r, toVector(ea), toVector(eb), t);
        const Eigen::Quaternionf full = Eigen::Quaternionf::FromTwoVectors(ea.transpose(), eb.transpose());
        // The reference turns a by the fraction t of the rotation that carries a to b.
        const Eigen::Vector3f expected = Eigen::Quaternionf::Identity().slerp(t, full) * ea.transpose();
        ASSERT_TRUE(vectorsNear(r, Vector3(expected(0), expected(1), expected(2)), 1e-4f));
    }

    // Aliasing the result with an input is fine.
    Vector3 alias = a;
    MathUtil::slerpVector(alias, alias, b, 0.5f);
    EXPECT_TRUE(vectorsNear(alias, Vector3(0.70710677f, 0.70710677f, 0), 1e-6f));
}
