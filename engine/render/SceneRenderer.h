#pragma once

class Camera;

// The scene renderer. For now it knows the default camera and the current one (the
// default until another is set); the passes that draw the scene are still to come, so a
// frame renders nothing but what the overlays and the script draw.
class SceneRenderer
{
public:
    void setDefaultCamera(Camera* camera);
    Camera* getDefaultCamera() const { return m_defaultCamera; }
    // Null goes back to the default camera.
    void setCamera(Camera* camera) { m_camera = camera; }
    Camera* getCamera() const { return m_camera != nullptr ? m_camera : m_defaultCamera; }

private:
    Camera* m_defaultCamera = nullptr;
    Camera* m_camera = nullptr;
};
