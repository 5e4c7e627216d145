#pragma once

#include "base/math/Vector3.h"

// Stateless overlap and distance tests in 32-bit floats; safe on any thread.
namespace GeometryUtil
{
// Crossing point of the 2D segments P1-P2 and Q1-Q2, written to (x, y) only when true.
// Degenerate segments, segments sharing an endpoint, parallel and collinear segments
// give false. An endpoint of Q exactly on P's line counts as lying on its left side.
bool intersectSegments2D(float& x, float& y, float p1x, float p1y, float p2x, float p2y, float q1x, float q1y,
                         float q2x, float q2y);

// Sphere against the axis-aligned box [boxMin, boxMax]; touching counts as overlapping.
bool sphereIntersectsBox(const Vector3& center, const Vector3& boxMin, const Vector3& boxMax, float radius);

// Separating-axis test of a rotated box against an axis-aligned one. rotation holds nine
// floats row by row; element (i, j) is component i of the rotated box's axis j. Both
// centers are in the frame of the axis-aligned box's axes. Touching boxes overlap.
// False, with a log line, for a null rotation.
bool orientedBoxesIntersect(const float* rotation, const Vector3& rotatedCenter, const Vector3& rotatedHalfExtents,
                            const Vector3& alignedCenter, const Vector3& alignedHalfExtents);

// Squared distance from point to the triangle (a, b, c); degenerate triangles need no
// special case.
float getSquaredDistancePointTriangle(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c);
} // namespace GeometryUtil
