#pragma once

#include "base/math/Frustum.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

// The camera block at the start of every view and pass: matrices (row vectors), the frustum
// and the vectors derived from them. A matrix that cannot be inverted leaves the previous
// inverse in place.
class ViewMatrices
{
public:
    ViewMatrices() { reset(); }

    // Identity matrices, near 0.1, far 1000, the reference values zero.
    void reset();
    // With no reference the distances are measured from the camera.
    void setFromView(const Matrix44& viewMatrix, const Matrix44& projectionMatrix, const Vector3* reference,
                     float nearClip, float farClip);
    void setFromWorld(const Matrix44& worldMatrix, const Matrix44& projectionMatrix, const Vector3* reference,
                      float nearClip, float farClip);
    // As setFromView, with the frustum from a separate culling matrix.
    void setFromViewWithCulling(const Matrix44& viewMatrix, const Matrix44& projectionMatrix,
                                const Matrix44& cullingMatrix, const Vector3* reference, float nearClip,
                                float farClip);
    void updateDerived(const Vector3* reference);
    void copyFrom(const ViewMatrices& other) { *this = other; }
    // Pixels covered by one unit at unit distance.
    float getProjectionScale(float width, float height) const;

    Matrix44 view;
    // The camera's world matrix, the inverse of view.
    Matrix44 world;
    Matrix44 projection;
    float nearPlane;
    float farPlane;
    Matrix44 viewProjection;
    Matrix44 inverseViewProjection;
    Frustum frustum;
    // The view without its translation, times the projection.
    Matrix44 rotationViewProjection;
    Vector3 cameraPosition;
    Vector3 right;
    Vector3 up;
    Vector3 forward;
    // Where culling and level-of-detail distances are measured from.
    Vector3 referencePosition;
    Vector3 referenceOffset;

private:
    void setMatrices(const Matrix44& projectionMatrix, float nearClip, float farClip);
};
