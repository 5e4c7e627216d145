#pragma once

#include "base/math/Vector2.h"
#include "engine/scene/TransformGroup.h"

#include <memory>

// The node the renderer draws from. Its settings take effect when the renderer next
// reads them: no setter notifies anything.
class Camera : public TransformGroup
{
public:
    Camera(const char* name, bool orthographic, float fovY, float nearClip, float farClip, float orthographicHeight);

    float getFovY() const { return m_fovY; }
    void setFovY(float fovY) { m_fovY = fovY; }
    float getNearClip() const { return m_nearClip; }
    void setNearClip(float nearClip) { m_nearClip = nearClip; }
    float getFarClip() const { return m_farClip; }
    void setFarClip(float farClip) { m_farClip = farClip; }
    // In units of the view window's width and height.
    const Vector2& getProjectionOffset() const { return m_projectionOffset; }
    void setProjectionOffset(float x, float y) { m_projectionOffset = Vector2(x, y); }

    // The view window at distance 1; an orthographic view ignores the projection offset.
    void getFrustumExtents(float& left, float& right, float& bottom, float& top, float aspect) const;
    // Moves the camera towards target, keeping its orientation, and pushes it back by
    // distance along its z axis.
    void aim(const Vector3& target, float distance, float factor, float base);

    // Projection offset 0, 0 like a new camera.
    std::unique_ptr<Camera> clone();

    // Read and written directly by their users.
    float orthographicHeight;
    bool orthographic;

private:
    float m_fovY;
    float m_nearClip;
    float m_farClip;
    Vector2 m_projectionOffset;
};
