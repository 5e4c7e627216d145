/*
 * Converts between Euler angles, quaternions and row-vector matrices, and blends rotations and
 * directions. The matrix is the hub: Euler to quaternion and back both build a temporary Matrix44
 * and read the other form out of it, so the element signs in the two builders and the three
 * extractors have to agree. The quaternion blends work on the four components directly and treat q
 * and -q as one rotation. No state is kept between calls.
 */
#include "base/math/MathUtilRotation.h"

#include "base/math/MathUtil.h"

#include <algorithm>
#include <cmath>

namespace
{
// Unit length unless the quaternion is all zeros (then left as it is).
// The sine and cosine of an angle; a zero angle (either sign), the most common one in scene
// files, skips the library call: its sine is the angle itself and its cosine exactly 1.
inline void sineCosine(float angle, float& sine, float& cosine)
{
    if (angle == 0.0f) {
        sine = angle;
        cosine = 1.0f;
        return;
    }
    sine = std::sin(angle);
    cosine = std::cos(angle);
}

Quaternion& normalizeInPlace(Quaternion& q)
{
    const float length = q.length();
    // A zero length would make k infinite and the components NaN.
    if (length > 0.0f) {
        const float k = 1.0f / length;
        q.set(q.w * k, q.x * k, q.y * k, q.z * k);
    }
    return q;
}
} // namespace

namespace MathUtil
{
Matrix44& buildRotationMatrix(Matrix44& result, const Vector3& euler)
{
    float sx, cx, sy, cy, sz, cz;
    sineCosine(euler.x, sx, cx);
    sineCosine(euler.y, sy, cy);
    sineCosine(euler.z, sz, cz);
    result = Matrix44(cy * cz, cy * sz, -sy, 0.0f,                                    //
                      sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f, //
                      cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f, //
                      0.0f, 0.0f, 0.0f, 1.0f);
    return result;
}

Matrix44& buildRotationMatrix(Matrix44& result, const Quaternion& q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    // With w = z = 0.7071, a quarter turn about z, row 0 becomes (0, 1, 0): the x axis lands on y.
    result = Matrix44(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f, //
                      2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f, //
                      2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, //
                      0.0f, 0.0f, 0.0f, 1.0f);
    return result;
}

Quaternion& getQuaternionFromMatrix(Quaternion& result, const Matrix44& matrix)
{
    const float* m = matrix.m;
    const float trace = m[0] + m[5] + m[10];
    // For a unit quaternion the trace is 4w^2 - 1, so this branch means |w| >= 0.5. There s = 2|w|
    // is at least 1, and dividing by it loses little precision.
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        result.set(s * 0.5f, k * (m[6] - m[9]), k * (m[8] - m[2]), k * (m[1] - m[4]));
        return result;
    }

    // Largest diagonal element; ties keep the earlier axis.
    int axis = m[5] > m[0] ? 1 : 0;
    // The diagonal sits at m[0], m[5] and m[10], hence axis * 5. Starting from the largest element
    // keeps s above 1 for a rotation: a half turn about x has the diagonal (1, -1, -1), so s = 2
    // and the result is (0, 1, 0, 0).
    if (m[10] > m[axis * 5])
        axis = 2;
    if (axis == 0) {
        const float s = std::sqrt(m[0] - (m[5] + m[10]) + 1.0f);
        const float k = 0.5f / s;
        result.set(k * (m[6] - m[9]), s * 0.5f, k * (m[4] + m[1]), k * (m[2] + m[8]));
    } else if (axis == 1) {
        const float s = std::sqrt(m[5] - (m[0] + m[10]) + 1.0f);
        const float k = 0.5f / s;
        result.set(k * (m[8] - m[2]), k * (m[4] + m[1]), s * 0.5f, k * (m[9] + m[6]));
    } else {
        const float s = std::sqrt(m[10] - (m[0] + m[5]) + 1.0f);
        const float k = 0.5f / s;
        result.set(k * (m[1] - m[4]), k * (m[2] + m[8]), k * (m[9] + m[6]), s * 0.5f);
    }
    return result;
}

Quaternion& eulerToQuaternion(Quaternion& result, const Vector3& euler)
{
    Matrix44 r;
    return getQuaternionFromMatrix(result, buildRotationMatrix(r, euler));
}

Vector3& quaternionToEuler(const Quaternion& q, Vector3& result)
{
    Matrix44 r;
    return getEulerFromMatrix(buildRotationMatrix(r, q), result);
}

Vector3& getEulerFromMatrix(const Matrix44& matrix, Vector3& result, const Vector3* scale)
{
    const float* m = matrix.m;
    float kx = 1.0f, ky = 1.0f, kz = 1.0f;
    if (scale != nullptr) {
        if (scale->x != 0.0f)
            kx = 1.0f / scale->x;
        if (scale->y != 0.0f)
            ky = 1.0f / scale->y;
        if (scale->z != 0.0f)
            kz = 1.0f / scale->z;
    }
    // The builder stores -sin(y) in m[2], so with the row scale undone s is sin(y).
    const float s = -m[2] * kx;
    float c, x, z;
    // Passes while cos(y) is above about 0.001. Rounding can push s slightly past 1; the test then
    // fails before the square root meets a negative number. Taking the positive root confines y to
    // -90..90 degrees.
    if (1.0f - s * s > 1e-6f) {
        c = std::sqrt(1.0f - s * s);
        x = std::atan2(ky * m[6] / c, kz * m[10] / c);
        z = std::atan2(kx * m[1] / c, kx * m[0] / c);
    } else {
        c = 0.0f;
        // At the pole x and z turn about the same axis and only their combination survives: (50,
        // 90, 20) degrees comes back as (30, 90, 0).
        x = std::atan2(-kz * m[9], ky * m[5]);
        z = 0.0f;
    }
    result.set(x, std::atan2(s, c), z);
    return result;
}

bool getEulerFromRotationMatrix(const Matrix44& matrix, Vector3& result)
{
    const float* m = matrix.m;
    // The pole band begins about 0.8 degrees from vertical, wider than in getEulerFromMatrix. It
    // also keeps the argument of asin inside its domain.
    if (m[2] > -0.9999f && m[2] < 0.9999f) {
        result.set(std::atan2(m[6], m[10]), -std::asin(m[2]), std::atan2(m[1], m[0]));
        return true;
    }
    // A NaN m[2] lands here as well and reports the failure.
    result.set(std::atan2(-m[9], m[5]), m[2] >= 0.9999f ? -HalfPi : HalfPi, 0.0f);
    return false;
}

Quaternion& nlerpQuaternion(Quaternion& result, const Quaternion& q0, const Quaternion& q1, float t)
{
    Quaternion b = q1;
    // Without the flip, blending (1, 0, 0, 0) with (-1, 0, 0, 0), the same rotation, would give
    // all zeros at t = 0.5.
    if (q0.dot(q1) < 0.0f)
        b.set(-b.w, -b.x, -b.y, -b.z);
    Quaternion r(q0.w + (b.w - q0.w) * t, q0.x + (b.x - q0.x) * t, q0.y + (b.y - q0.y) * t,
                 q0.z + (b.z - q0.z) * t);
    result = normalizeInPlace(r);
    return result;
}

Quaternion& slerpQuaternion(Quaternion& result, const Quaternion& q0, const Quaternion& q1, float t)
{
    const float d = std::clamp(q0.dot(q1), -1.0f, 1.0f);
    const float theta = std::acos(d);
    // Near zero the sine that k divides by vanishes too, so q0 stands in for the whole arc,
    // whatever t is.
    if (theta < 0.001f) {
        result = q0;
        return result;
    }
    const float k = 1.0f / std::sin(theta);
    const float w0 = std::sin((1.0f - t) * theta) * k;
    const float w1 = std::sin(t * theta) * k;
    // These weights keep unit inputs at unit length, so this branch needs no normalising.
    if (d >= 0.0f) {
        result.set(w0 * q0.w + w1 * q1.w, w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z);
        return result;
    }
    // Weights of the long angle: the same rotations at t = 0 and 1, brought to unit length.
    Quaternion r(w1 * q1.w - w0 * q0.w, w1 * q1.x - w0 * q0.x, w1 * q1.y - w0 * q0.y, w1 * q1.z - w0 * q0.z);
    // At t = 0.5 both weights are equal and r points along q1 - q0, the middle of the shorter arc.
    result = normalizeInPlace(r);
    return result;
}

Quaternion& accumulateQuaternion(Quaternion& accumulator, const Quaternion& q, float weight)
{
    // The sign is chosen against the sum so far, so the order of calls can matter. A sum should
    // start from all zeros: a default Quaternion is the identity and would count as a contribution
    // of weight 1.
    const float w = accumulator.dot(q) < 0.0f ? -weight : weight;
    accumulator.set(accumulator.w + q.w * w, accumulator.x + q.x * w, accumulator.y + q.y * w,
                    accumulator.z + q.z * w);
    return accumulator;
}

DualQuaternion& toDualQuaternion(const Quaternion& q, const Vector3& t, DualQuaternion& result)
{
    // Computed before result.real is written, because q may be result.real itself. The identity
    // with translation (2, 0, 0) gives the dual part (0, 1, 0, 0).
    const Quaternion dual(-0.5f * (t.x * q.x + t.y * q.y + t.z * q.z), 0.5f * (t.x * q.w + t.y * q.z - t.z * q.y),
                          0.5f * (t.y * q.w - t.x * q.z + t.z * q.x), 0.5f * (t.x * q.y - t.y * q.x + t.z * q.w));
    result.real = q;
    result.dual = dual;
    return result;
}

Vector3& directionToEuler(const Vector3& up, const Vector3& direction, Vector3& result)
{
    // direction must have unit length, since it enters row 2 as it is and no scale is passed on;
    // up need not. Up (0, 1, 0) with direction (0, 0, -1) gives the rows (-1, 0, 0), (0, -1, 0),
    // (0, 0, 1), a half turn about z.
    Vector3 xAxis = up.cross(direction);
    xAxis.normalizeIfNotTiny();
    Vector3 yAxis = xAxis.cross(direction);
    yAxis.normalizeIfNotTiny();
    Matrix44 frame;
    frame.setRow(0, xAxis);
    frame.setRow(1, yAxis);
    frame.setRow(2, -direction);
    return getEulerFromMatrix(frame, result);
}

Vector3& slerpVector(Vector3& result, const Vector3& a, const Vector3& b, float t)
{
    if (t <= 0.0f) {
        result = a;
        return result;
    }
    if (t >= 1.0f) {
        result = b;
        return result;
    }
    // Clamped so that a dot product rounding past -1 cannot turn into NaN.
    const float d = std::clamp(a.dot(b), -1.0f, 1.0f);
    float w0 = 1.0f - t;
    float w1 = t;
    // Nearly equal vectors keep the linear weights, as the sine would be close to 0. Perpendicular
    // ones at t = 0.5 get 0.7071 each. Unlike the quaternion blends there is no sign flip: -b is a
    // different direction.
    if (1.0f - d > 1e-6f) {
        const float theta = std::acos(d);
        const float k = 1.0f / std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) * k;
        w1 = std::sin(t * theta) * k;
    }
    result = a * w0 + b * w1;
    return result;
}
} // namespace MathUtil
