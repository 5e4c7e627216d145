#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "engine/render/AudioSourceUpdater.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/PhysicsDebugRendererAdapter.h"
#include "engine/render/EnvMapBlender.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderStats.h"
#include "engine/render/RenderView.h"
#include "engine/render/ViewMatrices.h"

#include <cstdint>
#include <memory>
#include <vector>

class BxShape;
class Camera;
class Entity;
class IBlendState;
class IDepthStencilState;
class IDisplay;
class IIndexBuffer;
class IProgramObject;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class IVertexDeclaration;
class PostFxRenderer;
class RawTransformGroup;
class ReflectionMapSet;
class Texture;
class TextureFont;

// One display plane's render targets: its size, the post-processing renderer that owns the
// scene targets and the plane's reflection maps.
struct DisplayPlaneTargets
{
    DisplayPlaneTargets();
    ~DisplayPlaneTargets();
    DisplayPlaneTargets(DisplayPlaneTargets&&) noexcept;
    DisplayPlaneTargets& operator=(DisplayPlaneTargets&&) noexcept;

    uint8_t enabled = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderTargetDesc targets;
    const IDisplay* display = nullptr;
    std::unique_ptr<PostFxRenderer> postFx;
    std::unique_ptr<ReflectionMapSet> reflectionMaps;
    float aspectRatio = 1.0f;
    // The last size refused as past the device's limit, reported once.
    uint32_t refusedWidth = 0;
    uint32_t refusedHeight = 0;
};

// The scene renderer: the scene root, the default and the current camera, the render
// context, the debug renderer and the default environment map. Each frame it keeps the
// display planes' targets, copies the quality profile into the context, and renders every
// plane through the render controller: shadow maps, the scene's passes, post-processing,
// then the composite of the overlay layer.
class SceneRenderer
{
public:
    static constexpr uint32_t ViewFlagsMain = 0x37;
    static constexpr uint32_t PassFlagsMain = RenderPass::FlagLit | RenderPass::FlagPostProcessing;
    static constexpr uint32_t NumZStencilIndices = 18;
    // The debug camera's planes: near at most 0.1, far at most 150.
    static constexpr float DebugCameraNear = 0.1f;
    static constexpr float DebugCameraFar = 150.0f;

    // Runs each frame right after the per-frame updates, before the instanced geometry is
    // prepared: the terrain folder, above this one, builds its queued cells there.
    using FrameHook = void (*)(RenderContext* view);
    static void setAfterUpdatesHook(FrameHook hook);
    static FrameHook getAfterUpdatesHook();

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
    // The clear colour of every display plane, RGBA.
    void setClearColor(const float color[4]);
    const float* getClearColor() const { return m_clearColor; }
    // The script's environment pair and the weight of the second map.
    void setEnvMap(const char* firstName, const char* secondName, bool immediate, float weight)
    {
        m_envMapBlender.setEnvMap(firstName, secondName, immediate, weight);
    }
    EnvMapBlender& getEnvMapBlender() { return m_envMapBlender; }

    RenderContext& getRenderContext() { return m_renderContext; }
    PostFxSettings& getPostFxSettings() { return m_renderController.getPostFxSettings(); }
    RenderController& getRenderController() { return m_renderController; }
    AudioSourceUpdater& getAudioSourceUpdater() { return m_audioSourceUpdater; }
    DebugRenderer& getDebugRenderer() { return m_debugRenderer; }
    // The physics debug view draws into the debug renderer through this.
    PhysicsDebugRendererAdapter& getPhysicsDebugRenderer() { return m_physicsDebugRenderer; }
    IRenderDevice* getDevice() const { return m_device; }
    // The main camera's view of the last frame.
    ViewMatrices& getMainView() { return m_mainView; }
    // A world point through the main view into the viewport (0, 0, 1, 1): x and y in [0, 1]
    // inside it, then the depth.
    void projectThroughMainView(const float worldPoint[3], float out[3]) const;

    // Per-frame bookkeeping before any rendering: the context from the quality profile, the
    // planes' targets (rebuilt only when something they depend on changed), the updaters and
    // the culling world. A null display has no planes.
    void prepareFrame(IDisplay* display, bool updateAudio);
    // Records and submits the scene of every rendered plane; without a camera, a root or when
    // not enabled the display is told there is no scene.
    void renderDisplay(IDisplay* display, bool enabled);
    void compositeDisplays(IDisplay* display);
    // Renders one camera into the caller's plane targets (all of them without a display).
    // The viewport is x, y, width, height or null for each plane's whole colour texture; the
    // low byte of the switches turns post-processing on, the high byte marks the settings
    // changed.
    void renderToTargets(Camera* camera, IDisplay* display, DisplayPlaneTargets* planeTargets,
                         const uint32_t* viewport, uint32_t viewFlags, uint32_t passFlags, uint32_t shapeMask,
                         uint32_t lightMask, const float clearColor[4], uint16_t switches);
    // Renders the camera into caller-owned colour and depth targets (render overlays) with
    // the view's flags and object masks, over the clear colour and depth 1. Nothing without a
    // root node.
    void renderToTargets(Camera* camera, ITextureObject* colorTarget, ITextureObject* depthTarget, float aspectRatio,
                         uint32_t viewFlags, uint32_t passFlags, uint32_t shapeMask, uint32_t lightMask,
                         const float clearColor[4]);
    void accumulateStats();
    // Drops the planes' targets, the shadow targets and the overlay target: all are made again
    // at the new sizes in the next frame.
    void resize(float uiResolutionFactor, float resolutionFactor3D);
    void addRenderOverlay() { ++m_renderOverlayCount; }
    void removeRenderOverlay() { --m_renderOverlayCount; }
    int32_t getRenderOverlayCount() const { return m_renderOverlayCount; }

    const RenderStats& getFrameStats() const { return m_frameStats; }
    const RenderStats& getTotalStats() const { return m_totalStats; }
    RenderStats& getFrameStats() { return m_frameStats; }
    const std::vector<DisplayPlaneTargets>& getDisplayPlanes() const { return m_displayPlanes; }
    const uint32_t* getMainViewport() const { return m_mainViewport; }
    ITextureObject* getSceneDepthTexture() const { return m_sceneDepthTexture; }
    const RenderView& getCullingView() const { return m_cullingView; }
    const RenderPass& getWireframesPass() const { return m_wireframesPass; }
    uint32_t getShapeMask() const { return m_shapeMask; }
    uint32_t getLightMask() const { return m_lightMask; }
    float getDebugCameraNear() const { return m_debugCameraNear; }
    float getDebugCameraFar() const { return m_debugCameraFar; }
    IRasterizerState* getWireframeRasterizerState() const { return m_wireframeRasterizerState.get(); }
    IDepthStencilState* getNoDepthTestState() const { return m_noDepthTestState.get(); }
    IBlendState* getOpaqueBlendState() const { return m_opaqueBlendState.get(); }

    // The eye's world matrix and the projection of one plane of the display (the camera's own
    // without a display).
    static void computePlaneCamera(Camera& camera, const IDisplay* display, uint32_t plane, float nearClip,
                                   float farClip, float aspect, Matrix44& eyeWorld, Matrix44& projection);
    // One frustum that holds the frusta of every rendered plane.
    static void computeCullingCamera(ViewMatrices& view, Camera& camera, const IDisplay* display, float aspect);
    // The shadow map's side for a quality and base size: the power of two at or above their
    // product, at least 16 and at most the device's limit; 0 for no shadows.
    static uint32_t computeShadowMapSize(float quality, uint32_t baseSize, uint32_t maxTextureSize);
    // A plane's side for the 3D scale, rounded up to a multiple of 8.
    static uint32_t computePlaneSide(float scale, uint32_t side);
    // The pass viewport of the fractions on a plane of the size: x, y, width, height.
    static void computeViewport(const float rect[4], uint32_t width, uint32_t height, uint32_t out[4]);
    // A float to an unsigned value: negative and NaN give 0, values past the type its maximum.
    static uint32_t saturateToUnsigned(float value);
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
    void createDeviceObjects();
    void updateRenderContext(Camera* camera);
    void updateDebugCamera(Camera& camera, const IDisplay* display, float aspect);
    void updatePlaneTargets(DisplayPlaneTargets& plane, uint32_t width, uint32_t height, const IDisplay* display,
                            uint32_t index, float aspect, bool rendered, uint32_t msaa, bool msaaChanged);
    void releasePlanes();
    // Adds the plane's target set and pass, their viewport and the plane's matrices.
    RenderPass* addPlanePass(Camera& camera, IDisplay* display, uint32_t index, DisplayPlaneTargets& plane,
                             const float clearColor[4], uint32_t passFlags, RenderView* cameraView,
                             const uint32_t* viewport);
    void setPlaneZeroViews(const RenderPass& pass, DisplayPlaneTargets& plane, uint32_t shapeMask,
                           uint32_t lightMask, uint32_t width, uint32_t height);

    IRenderDevice* m_device;
    DebugRenderer m_debugRenderer;
    PhysicsDebugRendererAdapter m_physicsDebugRenderer{m_debugRenderer};
    RenderContext m_renderContext;
    ViewMatrices m_mainView;
    RenderView m_cullingView;
    RenderPass m_wireframesPass;
    RenderController m_renderController;
    AudioSourceUpdater m_audioSourceUpdater;
    EnvMapBlender m_envMapBlender;
    std::unique_ptr<IRasterizerState> m_wireframeRasterizerState;
    std::unique_ptr<IDepthStencilState> m_noDepthTestState;
    std::unique_ptr<IDepthStencilState> m_depthWriteAlwaysState;
    std::unique_ptr<IBlendState> m_noColorBlendState;
    std::unique_ptr<IRasterizerState> m_noCullRasterizerState;
    std::unique_ptr<IVertexDeclaration> m_positionDeclaration;
    std::unique_ptr<IIndexBuffer> m_zStencilIndexBuffer;
    std::unique_ptr<IBlendState> m_opaqueBlendState;
    // The shadow resolve target as the context's texture (not owning it).
    std::unique_ptr<Texture> m_shadowResolveTexture;
    RenderStats m_frameStats;
    RenderStats m_totalStats;
    std::vector<DisplayPlaneTargets> m_displayPlanes;
    int32_t m_renderOverlayCount = 0;
    uint32_t m_planeTargetsMsaa = 0;
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t m_mainViewport[4] = {0, 0, 1, 1};
    uint32_t m_shapeMask = 0xFF;
    uint32_t m_lightMask = 0xFF0000;
    ITextureObject* m_sceneDepthTexture = nullptr;
    float m_debugCameraNear = DebugCameraNear;
    float m_debugCameraFar = DebugCameraFar;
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
