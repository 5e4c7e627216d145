#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/EnvMapBlender.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ViewMatrices.h"

#include <cstdint>
#include <memory>

class BxShape;
class Camera;
class Entity;
class IRenderDevice;
class ITextureObject;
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
    // Null goes back to the default camera, and so does a camera that was deleted since: the
    // renderer holds the node by its id as well and never reads a freed one.
    void setCamera(Camera* camera);
    Camera* getCamera() const;

    // Also makes it the culling world's scene root and clears the shadow focus box. A root
    // that was deleted since reads as none.
    void setRootNode(RawTransformGroup* root);
    RawTransformGroup* getRootNode() const;

    // The shape whose box focuses the shadow maps; none once it was deleted. A new shape whose
    // mesh keeps no positions on the CPU is kept with an error line.
    void setShadowFocusBox(BxShape* shape);
    BxShape* getShadowFocusBox() const;

    void setViewport(float x, float y, float width, float height);
    const float* getViewport() const { return m_viewport; }

    // Width over height of the 3D view, for the current camera's projection.
    void setAspectRatio(float aspect) { m_aspectRatio = aspect; }
    float getAspectRatio() const { return m_aspectRatio; }
    // The camera's view matrix (the inverse of its world matrix; identity when that cannot be
    // inverted) and its projection for the aspect, row vectors, clip depth -1 to 1.
    static void computeCameraMatrices(Camera& camera, float aspect, Matrix44& view, Matrix44& projection);
    // World position to the position in the view, x and y 0 to 1 across it, y upwards, and
    // depth 0 (near) to 1 (far), through the current camera. A point behind the camera
    // divides by a negative w as it is. Without a camera the point comes back unchanged.
    Vector3 project(const Vector3& world);
    // The inverse of project; a projection that cannot be inverted gives the origin.
    Vector3 unproject(const Vector3& screen);

    // Sets one of the four shared shader parameters; other indices change nothing.
    void setSharedShaderParameter(uint32_t index, float value);

    // Keeps a reference of its own; the previous map's is released.
    void setDefaultEnvMap(Texture* texture);
    Texture* getDefaultEnvMap() const { return m_defaultEnvMap; }
    // The script's environment pair and the weight of the second map.
    void setEnvMap(const char* firstName, const char* secondName, bool immediate, float weight)
    {
        m_envMapBlender.setEnvMap(firstName, secondName, immediate, weight);
    }
    EnvMapBlender& getEnvMapBlender() { return m_envMapBlender; }

    RenderContext& getRenderContext() { return m_renderContext; }
    PostFxSettings& getPostFxSettings() { return m_postFxSettings; }
    DebugRenderer& getDebugRenderer() { return m_debugRenderer; }
    IRenderDevice* getDevice() const { return m_device; }
    // The main camera's view of the last frame.
    ViewMatrices& getMainView() { return m_mainView; }
    // A world point through the main view into the viewport (0, 0, 1, 1): x and y in [0, 1]
    // inside it, then the depth.
    void projectThroughMainView(const float worldPoint[3], float out[3]) const;

    // Also hands the context the shadow focus shape and the frame's environment map: the
    // blender's, else the default one.
    void prepareFrame(void* display, bool enabled);
    void renderDisplay(void* display, bool enabled);
    void compositeDisplays(void* display);
    // Renders the camera into caller-owned colour and depth targets (render overlays) with
    // the view's flags and object masks, over the clear colour and depth 1. Nothing without a
    // root node. The scene's passes are still to come, so the targets only take their clears.
    void renderToTargets(Camera* camera, ITextureObject* colorTarget, ITextureObject* depthTarget, float aspectRatio,
                         uint32_t viewFlags, uint32_t passFlags, uint32_t shapeMask, uint32_t lightMask,
                         const float clearColor[4]);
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
    ViewMatrices m_mainView;
    EnvMapBlender m_envMapBlender;
    // The blender's texture of the frame as the context's environment map (not owning it).
    std::unique_ptr<Texture> m_blendedEnvMap;
    // Whether the id still names the entity it named when it was set. The entity pointers
    // are taken while the nodes live, so a deleted node is only ever compared, never read.
    static bool stillAlive(const Entity* node, uint32_t id);

    RawTransformGroup* m_rootNode = nullptr;
    const Entity* m_rootNodeEntity = nullptr;
    uint32_t m_rootNodeId = 0;
    const Entity* m_cameraEntity = nullptr;
    uint32_t m_cameraId = 0;
    BxShape* m_shadowFocusBox = nullptr;
    const Entity* m_shadowFocusBoxEntity = nullptr;
    uint32_t m_shadowFocusBoxId = 0;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_aspectRatio = 1.0f;
    Texture* m_defaultEnvMap = nullptr;
    Camera* m_defaultCamera = nullptr;
    Camera* m_camera = nullptr;
    float m_uiResolutionFactor;
    float m_resolutionFactor3D;
    int32_t m_debugViewMode = 0;
};
