#pragma once

#include "base/math/DualQuaternion.h"
#include "base/math/Matrix44.h"
#include "base/math/Quaternion.h"
#include "base/math/Vector3.h"

// Quaternions and Euler angles. Euler angles (x, y, z) in radians mean
// R = Rx(x) x Ry(y) x Rz(z) in row-vector form: a point is rotated about x first, then
// about the fixed y axis, then about the fixed z axis. Results may alias inputs.
namespace MathUtil
{
// The 3x3 part of R(euler); the rest is the identity.
Matrix44& buildRotationMatrix(Matrix44& result, const Vector3& euler);
// The rotation matrix of a unit quaternion; the rest is the identity.
Matrix44& buildRotationMatrix(Matrix44& result, const Quaternion& q);

// Trace method on the 3x3 part; the sign of the result is not normalised.
Quaternion& getQuaternionFromMatrix(Quaternion& result, const Matrix44& m);
Quaternion& eulerToQuaternion(Quaternion& result, const Vector3& euler);
Vector3& quaternionToEuler(const Quaternion& q, Vector3& result);
// Divides row i of m by scale component i first (a missing scale or a zero component
// counts as 1). Within 1e-6 of y = +-90 degrees z is 0 and x carries the whole turn.
Vector3& getEulerFromMatrix(const Matrix44& m, Vector3& result, const Vector3* scale = nullptr);
// For unscaled rotations; false at the poles (|m[2]| >= 0.9999), where the angles are
// still filled in with z = 0.
bool getEulerFromRotationMatrix(const Matrix44& m, Vector3& result);

// Normalised linear blend along the shorter arc.
Quaternion& nlerpQuaternion(Quaternion& result, const Quaternion& q0, const Quaternion& q1, float t);
Quaternion& slerpQuaternion(Quaternion& result, const Quaternion& q0, const Quaternion& q1, float t);
// accumulator += (q or -q, whichever is nearer) x weight; not normalised.
Quaternion& accumulateQuaternion(Quaternion& accumulator, const Quaternion& q, float weight);
// Real part = rotation, dual part = 0.5 (0, translation) x rotation.
DualQuaternion& toDualQuaternion(const Quaternion& rotation, const Vector3& translation, DualQuaternion& result);

// Euler angles of the frame whose -z axis points along the direction and whose y axis
// is the part of -up perpendicular to it.
Vector3& directionToEuler(const Vector3& up, const Vector3& direction, Vector3& result);
// Spherical blend of two unit vectors; t <= 0 gives a, t >= 1 gives b; not renormalised.
Vector3& slerpVector(Vector3& result, const Vector3& a, const Vector3& b, float t);
} // namespace MathUtil
