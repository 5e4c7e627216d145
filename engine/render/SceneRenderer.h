#pragma once

#include "engine/render/DebugRenderer.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderContext.h"

#include <cstdint>

class Camera;
class IRenderDevice;
class RawTransformGroup;
class Texture;
class TextureFont;

// The scene renderer: the scene root, the default and the current camera, the render
// context, the debug renderer and the default environment map. The passes that draw the
// scene are still to come, so a frame renders nothing but what the overlays and the
// script draw.
class SceneRenderer
{
public:
    SceneRenderer(IRenderDevice* device, TextureFont* font, uint32_t depthFormat, float uiResolutionFactor,
                  float resolutionFactor3D);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    void setDefaultCamera(Camera* camera);
    Camera* getDefaultCamera() const { return m_defaultCamera; }
    // Null goes back to the default camera.
    void setCamera(Camera* camera) { m_camera = camera; }
    Camera* getCamera() const { return m_camera != nullptr ? m_camera : m_defaultCamera; }

    // Also makes it the culling world's scene root.
    void setRootNode(RawTransformGroup* root);
    RawTransformGroup* getRootNode() const { return m_rootNode; }

    // Keeps a reference of its own; the previous map's is released.
    void setDefaultEnvMap(Texture* texture);
    Texture* getDefaultEnvMap() const { return m_defaultEnvMap; }

    RenderContext& getRenderContext() { return m_renderContext; }
    PostFxSettings& getPostFxSettings() { return m_postFxSettings; }
    DebugRenderer& getDebugRenderer() { return m_debugRenderer; }
    IRenderDevice* getDevice() const { return m_device; }

    void prepareFrame(void* display, bool enabled);
    void renderDisplay(void* display, bool enabled);
    void compositeDisplays(void* display);
    void accumulateStats();
    void resize(float uiResolutionFactor, float resolutionFactor3D);
    float getUiResolutionFactor() const { return m_uiResolutionFactor; }
    float getResolutionFactor3D() const { return m_resolutionFactor3D; }
    // 0 renders normally, 1 to 17 pick a debug view.
    int32_t getDebugViewMode() const { return m_debugViewMode; }
    void setDebugViewMode(int32_t mode) { m_debugViewMode = mode; }

    // The console's switches; the settings-changed flag asks the renderer to rebuild what
    // depends on the post-effect settings and is cleared once a display has used it.
    uint8_t postProcessingEnabled = 1;
    uint8_t cloudRenderingEnabled = 1;
    uint8_t postFxSettingsChanged = 0;

private:
    IRenderDevice* m_device;
    DebugRenderer m_debugRenderer;
    RenderContext m_renderContext;
    PostFxSettings m_postFxSettings;
    RawTransformGroup* m_rootNode = nullptr;
    Texture* m_defaultEnvMap = nullptr;
    Camera* m_defaultCamera = nullptr;
    Camera* m_camera = nullptr;
    float m_uiResolutionFactor;
    float m_resolutionFactor3D;
    int32_t m_debugViewMode = 0;
};
