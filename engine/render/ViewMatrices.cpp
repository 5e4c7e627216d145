/*
 * Builds a camera's matrices, frustum and vectors from a view or world matrix and a projection.
 * Each setter stores its input, inverts it to get the other of view and world, multiplies the
 * combined matrix, sets the frustum and then calls updateDerived, which reads the four matrices
 * set before it.
 */
#include "engine/render/ViewMatrices.h"

#include "base/math/MathUtil.h"

void ViewMatrices::reset()
{
    // The inverse starts as identity too, so a failed first inversion still leaves a defined
    // matrix.
    view = world = projection = viewProjection = inverseViewProjection = rotationViewProjection = Matrix44();
    nearPlane = 0.1f;
    farPlane = 1000.0f;
    frustum.setFromMatrix(viewProjection);
    cameraPosition = referencePosition = referenceOffset = Vector3(0.0f, 0.0f, 0.0f);
    right = Vector3(1.0f, 0.0f, 0.0f);
    up = Vector3(0.0f, 1.0f, 0.0f);
    forward = Vector3(0.0f, 0.0f, 1.0f);
}

// Reads the view member, so callers must set view first. The clip distances are only stored and do
// not alter the projection.
void ViewMatrices::setMatrices(const Matrix44& projectionMatrix, float nearClip, float farClip)
{
    projection = projectionMatrix;
    nearPlane = nearClip;
    farPlane = farClip;
    // The view applies first.
    MathUtil::multiplyMatrix(viewProjection, projection, view);
}

void ViewMatrices::setFromView(const Matrix44& viewMatrix, const Matrix44& projectionMatrix, const Vector3* reference,
                               float nearClip, float farClip)
{
    view = viewMatrix;
    MathUtil::invertAffineMatrix(world, view);
    setMatrices(projectionMatrix, nearClip, farClip);
    frustum.setFromMatrix(viewProjection);
    updateDerived(reference);
}

void ViewMatrices::setFromWorld(const Matrix44& worldMatrix, const Matrix44& projectionMatrix,
                                const Vector3* reference, float nearClip, float farClip)
{
    world = worldMatrix;
    MathUtil::invertAffineMatrix(view, world);
    setMatrices(projectionMatrix, nearClip, farClip);
    frustum.setFromMatrix(viewProjection);
    updateDerived(reference);
}

void ViewMatrices::setFromViewWithCulling(const Matrix44& viewMatrix, const Matrix44& projectionMatrix,
                                          const Matrix44& cullingMatrix, const Vector3* reference, float nearClip,
                                          float farClip)
{
    view = viewMatrix;
    MathUtil::invertAffineMatrix(world, view);
    setMatrices(projectionMatrix, nearClip, farClip);
    // Only the frustum follows the culling matrix; viewProjection and its inverse still use the
    // projection.
    frustum.setFromMatrix(cullingMatrix);
    updateDerived(reference);
}

void ViewMatrices::updateDerived(const Vector3* reference)
{
    cameraPosition = world.getTranslation();
    // The first three rows are the camera's axes; normalising takes out any scale.
    right = world.getRow(0).normalizeIfNotTiny();
    up = world.getRow(1).normalizeIfNotTiny();
    forward = world.getRow(2).normalizeIfNotTiny();
    referencePosition = reference != nullptr ? *reference : cameraPosition;
    Matrix44 rotation = view;
    // With row vectors these elements hold the translation; cleared, the product no longer depends
    // on the camera's position.
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    MathUtil::multiplyMatrix(rotationViewProjection, projection, rotation);
    referenceOffset = referencePosition - cameraPosition;
    MathUtil::invertMatrix(inverseViewProjection, viewProjection);
}

float ViewMatrices::getProjectionScale(float width, float height) const
{
    // The mean of both axes: 1920 by 1080 with diagonal entries 1 and 2 gives (960 + 1080) / 2 =
    // 1020.
    return (width * projection.at(0, 0) / 2.0f + height * projection.at(1, 1) / 2.0f) / 2.0f;
}
