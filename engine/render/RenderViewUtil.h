#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

class PlaneSetCullingBody;

// The mirror matrices of planar reflections and the plane-set box test of the culling.
namespace RenderViewUtil
{
// out = matrix followed by the reflection across the plane through point with unit normal.
void computeMirrorMatrix(const Matrix44& matrix, const Vector3& normal, const Vector3& point, Matrix44& out);
// out = the projection with its near plane moved onto the plane (taken into view space),
// facing the camera.
void computeObliqueProjection(const Matrix44& view, const Matrix44& projection, const Vector3& normal,
                              const Vector3& point, Matrix44& out);
// False when the box lies outside one of the planes; true without planes.
bool intersectsPlaneSetBox(const PlaneSetCullingBody& body, const Vector3& centre, const Vector3& halfExtents);
} // namespace RenderViewUtil
