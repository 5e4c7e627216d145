/*
 * Builds the matrices for drawing a scene mirrored in a plane, and forwards the box test to the
 * plane set. Both matrix functions take the plane as a normal and any point on it.
 */
#include "engine/render/RenderViewUtil.h"

#include "base/math/MathUtil.h"
#include "base/math/PlaneSetCullingBody.h"
#include "base/math/Vector4.h"
#include "base/render/RenderUtil.h"

void RenderViewUtil::computeMirrorMatrix(const Matrix44& matrix, const Vector3& normal, const Vector3& point,
                                         Matrix44& out)
{
    // The linear part is I - 2nn^T and the translation 2(n.p)n. With normal (0, 1, 0) through y =
    // 3, a point at y = 5 goes to -5 + 6 = 1.
    const float n[3] = {normal.x, normal.y, normal.z};
    Matrix44 reflection;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            reflection.at(row, column) = (row == column ? 1.0f : 0.0f) - 2.0f * n[row] * n[column];
    const float distance = 2.0f * normal.dot(point);
    reflection.setTranslation(normal * distance);
    // The matrix applies first, then the reflection.
    MathUtil::multiplyAffineMatrix(out, reflection, matrix);
}

void RenderViewUtil::computeObliqueProjection(const Matrix44& view, const Matrix44& projection, const Vector3& normal,
                                              const Vector3& point, Matrix44& out)
{
    Vector3 viewNormal(normal.x * view.m[0] + normal.y * view.m[4] + normal.z * view.m[8],
                       normal.x * view.m[1] + normal.y * view.m[5] + normal.z * view.m[9],
                       normal.x * view.m[2] + normal.y * view.m[6] + normal.z * view.m[10]);
    viewNormal.normalizeIfNotTiny();
    const Vector3 viewPoint = view.transformPoint(point);
    float side = viewNormal.dot(viewPoint);
    // Either way w ends as -|side|, so the camera at the origin never lies on the positive side. A
    // side of -4 flips the normal and gives w = -4.
    float w = -side;
    if (side < 0.0f) {
        viewNormal = -viewNormal;
        w = side;
    }
    out = projection;
    RenderUtil::setObliqueNearPlane(out, Vector4(viewNormal, w));
}

bool RenderViewUtil::intersectsPlaneSetBox(const PlaneSetCullingBody& body, const Vector3& centre,
                                           const Vector3& halfExtents)
{
    return body.intersectsBox(centre, halfExtents);
}
