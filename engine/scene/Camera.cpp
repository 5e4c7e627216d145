/*
 * Turns camera settings into view-window extents and moves the camera relative to a target. The
 * extents are computed from the current fields on each call, while aim works in world space and
 * writes its result back as local rotation and translation.
 */
#include "engine/scene/Camera.h"

#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"

#include <cmath>

Camera::Camera(const char* name, bool orthographicView, float fovY, float nearClip, float farClip,
               float orthographicViewHeight)
    : TransformGroup(name), orthographicHeight(orthographicViewHeight), orthographic(orthographicView), m_fovY(fovY),
      m_nearClip(nearClip), m_farClip(farClip)
{
    addClassId(EntityClassId::Camera);
}

void Camera::getFrustumExtents(float& left, float& right, float& bottom, float& top, float aspect) const
{
    if (orthographic) {
        top = orthographicHeight * 0.5f;
        bottom = -top;
        right = top * aspect;
        left = -right;
        return;
    }
    // Each offset unit shifts the window by its full size: with x = 1, an offset of 0.5 gives left
    // 0 and right 2.
    const float a = std::tan(m_fovY * 0.5f);
    const float x = a * aspect;
    left = m_projectionOffset.x * 2.0f * x - x;
    right = x + 2.0f * x * m_projectionOffset.x;
    bottom = 2.0f * a * m_projectionOffset.y - a;
    top = a + 2.0f * a * m_projectionOffset.y;
}

void Camera::aim(const Vector3& target, float distance, float factor, float base)
{
    updateWorldTransformation();
    Matrix44 world = getWorldMatrix();
    Vector3 position = world.getTranslation();
    const Vector3 offset = position - target;
    const float s = offset.lengthSquared();
    if (s > 0.001f) {
        // This equals factor * (base + 0.00065 / s²), the fraction of the offset to close: factor
        // 1, base 0.1 and s = 4 close about a tenth. The guard keeps s away from zero in both
        // divisions.
        const float k = (1.0f / s) * (s * base + 0.00065f / s) * factor;
        position -= offset * k;
    }
    // Normalized so that scale in the world matrix does not stretch distance.
    Vector3 z = world.getRow(2);
    z.normalizeIfNotTiny();
    world.setTranslation(position + z * distance);

    // Without a parent, or when its matrix cannot be inverted, the world matrix serves as the
    // local one.
    Matrix44 local = world;
    if (RawTransformGroup* parent = getRawParent()) {
        parent->updateWorldTransformation();
        Matrix44 inverse;
        if (MathUtil::invertAffineMatrix(inverse, parent->getWorldMatrix()))
            MathUtil::multiplyAffineMatrix(local, inverse, world);
    }
    Vector3 rotation;
    MathUtil::getEulerFromMatrix(local, rotation);
    setRotation(rotation);
    setTranslation(local.getTranslation());
}

std::unique_ptr<Camera> Camera::clone()
{
    // copyFrom is inherited, so the camera's own settings travel through these arguments.
    auto copy = std::make_unique<Camera>(getName(), orthographic, m_fovY, m_nearClip, m_farClip, orthographicHeight);
    copy->copyFrom(*this);
    return copy;
}
