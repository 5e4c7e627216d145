/*
 * Turns the engine's matrix, vector and quaternion types into Eigen values and back, so that a
 * test can compute its expectation with Eigen and compare it with the engine's answer. A test can
 * draw its inputs from a seeded Random, convert them, and hand both results to a comparison
 * helper, whose assertion result carries the numbers into the failure message. Random keeps one
 * generator, so a draw added in the middle of a test changes the inputs that follow it.
 */
#pragma once

// Shared pieces of the math tests: Eigen views of the engine's row-major matrices,
// seeded random inputs and a sink that collects error lines.

#include "base/math/Matrix44.h"
#include "base/math/Quaternion.h"
#include "base/math/Vector3.h"
#include "tests/support/LogCapture.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mathtest
{
// Row-major storage makes m.m[4r + c] the Eigen element (r, c); a point is a row vector.
using Mat4 = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
using Mat3 = Eigen::Matrix<float, 3, 3, Eigen::RowMajor>;
using Row3 = Eigen::RowVector3f;

// The map only views m's floats; returning Mat4 copies them, so the result outlives m.
inline Mat4 toEigen(const Matrix44& m) { return Eigen::Map<const Mat4>(m.m); }
inline Matrix44 fromEigen(const Mat4& e)
{
    Matrix44 m;
    Eigen::Map<Mat4>(m.m) = e;
    return m;
}
inline Row3 toEigen(const Vector3& v) { return Row3(v.x, v.y, v.z); }
inline Vector3 toVector(const Row3& v) { return Vector3(v(0), v(1), v(2)); }
// Eigen's constructor takes w first, although coeffs() stores x, y, z, w.
inline Eigen::Quaternionf toEigen(const Quaternion& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }

// Element-wise comparison with a tolerance relative to the larger magnitude.
inline ::testing::AssertionResult matricesNear(const Mat4& actual, const Mat4& expected, float tolerance)
{
    // The floor of 1 makes the check absolute for small matrices: with a largest element of 50 a
    // tolerance of 1e-5 allows 5e-4, with 0.1 it still allows 1e-5.
    const float scale = std::max(1.0f, expected.cwiseAbs().maxCoeff());
    const float error = (actual - expected).cwiseAbs().maxCoeff();
    if (error <= tolerance * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "max error " << error << " (allowed " << tolerance * scale << ")\nactual\n"
                                         << actual << "\nexpected\n"
                                         << expected;
}

inline ::testing::AssertionResult vectorsNear(const Vector3& a, const Vector3& b, float tolerance)
{
    const float error = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    if (error <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << "), error " << error;
}

// The same rotation: q and -q are equal.
inline ::testing::AssertionResult sameRotation(const Quaternion& q, const Eigen::Quaternionf& e, float tolerance)
{
    // For unit quaternions this is the cosine of half the angle between the two rotations. Length
    // counts too: the right rotation scaled by 2 gives 2 and fails.
    const float d = std::fabs(q.w * e.w() + q.x * e.x() + q.y * e.y() + q.z * e.z());
    if (std::fabs(1.0f - d) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << q.w << ", " << q.x << ", " << q.y << ", " << q.z << ") vs ("
                                         << e.w() << ", " << e.x() << ", " << e.y() << ", " << e.z() << ")";
}

class Random
{
public:
    explicit Random(uint32_t seed) : m_engine(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
    Row3 vector(float lo, float hi) { return Row3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    Eigen::Quaternionf rotation()
    {
        Eigen::Vector4f v(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        // Vectors shorter than 0.1 are drawn again, since normalising one near zero would magnify
        // rounding or divide by zero.
        while (v.squaredNorm() < 1e-2f)
            v = Eigen::Vector4f(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        v.normalize();
        return Eigen::Quaternionf(v(0), v(1), v(2), v(3));
    }
    Mat4 general(float lo, float hi)
    {
        Mat4 m;
        for (int i = 0; i < 16; ++i)
            m.data()[i] = uniform(lo, hi);
        return m;
    }
    // Rotation x non-uniform scale with a translation, in row-vector form.
    Mat4 affine()
    {
        Mat4 m = Mat4::Identity();
        const Mat3 r = rotation().toRotationMatrix().transpose();
        const Row3 s = vector(0.3f, 3.0f);
        // Scaling the rows of r puts the scale before the rotation. Factors of at least 0.3 keep
        // the determinant near 0.027 or above, so the matrix can be inverted.
        m.topLeftCorner<3, 3>() = s.asDiagonal() * r;
        m.block<1, 3>(3, 0) = vector(-50, 50);
        return m;
    }

private:
    std::mt19937 m_engine;
};

using ErrorCapture = test::LogCapture;
} // namespace mathtest
