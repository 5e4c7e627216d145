#pragma once

#include "engine/scene/TransformGroup.h"

// A camera node: looks down its negative z axis with a perspective (field of view in
// radians) or orthographic projection between its clip planes. For now it holds the
// projection parameters only.
class Camera : public TransformGroup
{
public:
    explicit Camera(const char* name);

    void setPerspective(bool perspective) { m_perspective = perspective; }
    bool isPerspective() const { return m_perspective; }
    void setFov(float fovRadians) { m_fov = fovRadians; }
    float getFov() const { return m_fov; }
    void setNearClip(float nearClip) { m_nearClip = nearClip; }
    float getNearClip() const { return m_nearClip; }
    void setFarClip(float farClip) { m_farClip = farClip; }
    float getFarClip() const { return m_farClip; }
    void setOrthographicHeight(float height) { m_orthographicHeight = height; }
    float getOrthographicHeight() const { return m_orthographicHeight; }

private:
    bool m_perspective = true;
    float m_fov = 1.0f;
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    float m_orthographicHeight = 1.0f;
};
