/*
 * Drives the frames of the 3D scene. prepareFrame refreshes the shared render context, the targets
 * of each display plane and the scene's updates; renderDisplay then adds a pass per active plane
 * and executes them, and compositeDisplays finishes the post-processing. renderToTargets runs a
 * similar sequence on targets given by the caller. The planes of a frame share one culling view,
 * wide enough for all of them. Root node, chosen camera and shadow focus box are kept with their
 * entity ids and looked up again on each read, so a deleted one is not used.
 */
#include "engine/render/SceneRenderer.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/os/FrameTimer.h"
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IDisplay.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderUtil.h"
#include "base/render/VertexDeclarationDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderBindingLayout.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/RenderPassTable.h"
#include "engine/render/TextureFont.h"
#include "engine/scene/InstancedGeometryManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/geometry/TriangleSet.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/Geometry.h"
#include "engine/entity/EntityManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// The fan over at most eight positions of a Z-stencil region.
constexpr uint16_t ZStencilIndices[SceneRenderer::NumZStencilIndices] = {0, 1, 2, 0, 2, 3, 0, 3, 4,
                                                                          0, 4, 5, 0, 5, 6, 0, 6, 7};
constexpr uint32_t CompareAlways = 1;
constexpr uint32_t FillWireframe = 0;
constexpr uint32_t FillSolid = 1;
constexpr uint32_t CullNone = 0;
constexpr uint32_t CullFront = 1;
constexpr uint32_t BlendOne = 0;
constexpr uint32_t BlendZero = 1;
// Points project to and from [0, 1] in x and y.
constexpr float UnitViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Installed at start-up, before any frame.
SceneRenderer::FrameHook s_afterUpdatesHook = nullptr;
} // namespace

// Null switches the hook off. prepareFrame calls it after the updateables and before the culling
// world works through its queue, so changes the hook queues there still count for the same frame.
void SceneRenderer::setAfterUpdatesHook(FrameHook hook) { s_afterUpdatesHook = hook; }

SceneRenderer::FrameHook SceneRenderer::getAfterUpdatesHook() { return s_afterUpdatesHook; }

// Defaulted here because the owned post-processing renderer and reflection maps can only be
// destroyed where their types are complete.
DisplayPlaneTargets::DisplayPlaneTargets() = default;
DisplayPlaneTargets::~DisplayPlaneTargets() = default;
DisplayPlaneTargets::DisplayPlaneTargets(DisplayPlaneTargets&&) noexcept = default;
DisplayPlaneTargets& DisplayPlaneTargets::operator=(DisplayPlaneTargets&&) noexcept = default;

// The culling view stores the address of m_renderContext, so a renderer must stay where it was
// constructed. A null device is accepted: the device objects and pass states are then not created.
SceneRenderer::SceneRenderer(IRenderDevice* device, TextureFont* font, uint32_t depthFormat,
                             float uiResolutionFactor, float resolutionFactor3D)
    : m_device(device), m_debugRenderer(device), m_renderContext(device, font, &m_debugRenderer),
      m_cullingView(&m_renderContext), m_wireframesPass(&m_renderContext), m_renderController(device, &m_renderContext),
      m_audioSourceUpdater(&m_renderContext),
      m_envMapBlender(device, HardwareScalability::getCurrent().settings.envMapBlending),
      m_uiResolutionFactor(uiResolutionFactor), m_resolutionFactor3D(resolutionFactor3D)
{
    m_mainView.reset();
    // Reads the device and the distance factors through the context, which therefore has to be
    // constructed by now.
    m_cullingView.reset(nullptr, 0, m_shapeMask, m_lightMask, 0, 0);
    m_wireframesPass.reset(0, 0, "Wireframes");
    createDeviceObjects();
    m_renderContext.depthFormat = depthFormat;
    if (device != nullptr)
        RenderPassTable::getInstance().createStates(device, &m_renderContext);
}

// Creates the fixed pipeline states and the Z-stencil geometry. The members own them and the
// context only borrows raw pointers, which the destructor clears again.
void SceneRenderer::createDeviceObjects()
{
    if (m_device == nullptr)
        return;
    RasterizerStateDesc wireframe;
    wireframe.fill = FillWireframe;
    wireframe.cullMode = CullFront;
    m_wireframeRasterizerState = m_device->createRasterizerState(wireframe);
    DepthStencilStateDesc noDepthTest;
    noDepthTest.depthWrite = 0;
    noDepthTest.depthCompare = CompareAlways;
    m_noDepthTestState = m_device->createDepthStencilState(noDepthTest);
    // An always-passing test with writes on replaces whatever depth is stored.
    DepthStencilStateDesc depthWrite;
    depthWrite.depthWrite = 1;
    depthWrite.depthCompare = CompareAlways;
    m_depthWriteAlwaysState = m_device->createDepthStencilState(depthWrite);
    // With the four channel writes off the blend factors have no effect on the target; such a draw
    // can change depth and stencil but not colour.
    BlendStateDesc noColor;
    noColor.srcColor = noColor.srcAlpha = BlendOne;
    noColor.dstColor = noColor.dstAlpha = BlendZero;
    noColor.writeRed = noColor.writeGreen = noColor.writeBlue = noColor.writeAlpha = 0;
    m_noColorBlendState = m_device->createBlendState(noColor);
    RasterizerStateDesc noCull;
    noCull.fill = FillSolid;
    noCull.cullMode = CullNone;
    m_noCullRasterizerState = m_device->createRasterizerState(noCull);
    VertexDeclarationDesc positions;
    positions.numStreams = 1;
    positions.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT3;
    m_positionDeclaration = m_device->createVertexDeclaration(positions);
    BufferDesc indices;
    indices.initialData = ZStencilIndices;
    indices.size = sizeof(ZStencilIndices);
    indices.usage = BufferDesc::UsageStatic;
    indices.debugName = "Z Stencil Region index buffer";
    m_zStencilIndexBuffer = m_device->createIndexBuffer(indices);
    ShaderProgramBinding region;
    // A failed load is logged and construction carries on, so the context receives region.program
    // as the failed call left it.
    if (!AdhocShaderManager::getInstance().loadShader(m_device, "zstencil.cg", nullptr, nullptr, 0,
                                                      ShaderBindingLayout(), region))
        LogManager::getInstance().printError("Error: Cannot load zstencil.cg\n");
    BlendStateDesc opaque;
    opaque.srcColor = opaque.srcAlpha = BlendOne;
    opaque.dstColor = opaque.dstAlpha = BlendZero;
    m_opaqueBlendState = m_device->createBlendState(opaque);

    m_renderContext.depthWriteAlwaysState = m_depthWriteAlwaysState.get();
    m_renderContext.noColorBlendState = m_noColorBlendState.get();
    m_renderContext.noCullRasterizerState = m_noCullRasterizerState.get();
    m_renderContext.positionDeclaration = m_positionDeclaration.get();
    m_renderContext.zStencilIndexBuffer = m_zStencilIndexBuffer.get();
    m_renderContext.zStencilProgram = region.program;
}

// Takes the borrowed pointers out of the context before the members that own the objects are
// destroyed.
SceneRenderer::~SceneRenderer()
{
    // Gives back the reference that setDefaultEnvMap took.
    setDefaultEnvMap(nullptr);
    m_renderContext.depthWriteAlwaysState = nullptr;
    m_renderContext.noColorBlendState = nullptr;
    m_renderContext.noCullRasterizerState = nullptr;
    m_renderContext.positionDeclaration = nullptr;
    m_renderContext.zStencilIndexBuffer = nullptr;
    m_renderContext.zStencilProgram = nullptr;
    m_renderContext.shadowResolveTexture = nullptr;
    m_renderContext.shadowAtlas = nullptr;
    // Needs a live render controller, so it runs in the body and not during member destruction.
    releasePlanes();
    // Matches createStates in the constructor, under the same condition.
    if (m_device != nullptr)
        RenderPassTable::getInstance().releaseStates();
}

// Kept as a bare pointer without an id, unlike the camera of setCamera, so its owner must replace
// it here before deleting it.
void SceneRenderer::setDefaultCamera(Camera* camera)
{
    m_defaultCamera = camera;
}

// Compares addresses without dereferencing node, so a dangling pointer can be tested. A new entity
// that reuses the address fails as well, since the old id does not lead to it.
bool SceneRenderer::stillAlive(const Entity* node, uint32_t id)
{
    return node != nullptr && EntityManager::getInstance().findEntity(id) == node;
}

void SceneRenderer::setRootNode(RawTransformGroup* root)
{
    m_rootNode = root;
    // Converted to an Entity pointer while the object is alive, so that stillAlive need not
    // convert one that may be gone.
    m_rootNodeEntity = root;
    m_rootNodeId = root != nullptr ? root->getId() : 0;
    // The focus box belongs to the scene being left, so a new root starts without one.
    setShadowFocusBox(nullptr);
    CullingWorld::getInstance().setSceneRoot(root);
}

RawTransformGroup* SceneRenderer::getRootNode() const
{
    return stillAlive(m_rootNodeEntity, m_rootNodeId) ? m_rootNode : nullptr;
}

// Null, or a camera deleted later, makes getCamera fall back to the default camera.
void SceneRenderer::setCamera(Camera* camera)
{
    m_camera = camera;
    m_cameraEntity = camera;
    m_cameraId = camera != nullptr ? camera->getId() : 0;
}

// Returns null only when the chosen camera is gone and no default is set; callers have to test for
// that.
Camera* SceneRenderer::getCamera() const
{
    return stillAlive(m_cameraEntity, m_cameraId) ? m_camera : m_defaultCamera;
}

void SceneRenderer::setShadowFocusBox(BxShape* shape)
{
    // Compares with the live box. If the old box was deleted and null is set, both sides are null
    // and the stale fields stay, which does no harm because readers go through the getter.
    if (shape == getShadowFocusBox())
        return;
    // The box is taken from the mesh's positions on the CPU; one without them is kept all the same.
    const Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
    const TriangleSet* triangles = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    if (shape != nullptr && (triangles == nullptr || triangles->getPositions() == nullptr))
        LogManager::getInstance().printError("WARNING: shadow focus box for current vehicle is not marked as a CPU mesh\n");
    m_shadowFocusBox = shape;
    m_shadowFocusBoxEntity = shape;
    m_shadowFocusBoxId = shape != nullptr ? shape->getId() : 0;
}

BxShape* SceneRenderer::getShadowFocusBox() const
{
    return stillAlive(m_shadowFocusBoxEntity, m_shadowFocusBoxId) ? m_shadowFocusBox : nullptr;
}

// Fractions of a plane, not pixels: computeViewport scales them when renderDisplay adds a pass.
// renderToTargets uses pixel rectangles instead.
void SceneRenderer::setViewport(float x, float y, float width, float height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

// Refreshes the camera's world matrix first, so a camera moved since the last frame gives current
// results. A world matrix that cannot be inverted yields an identity view.
void SceneRenderer::computeCameraMatrices(Camera& camera, float aspect, Matrix44& view, Matrix44& projection)
{
    camera.updateWorldTransformation();
    if (!MathUtil::invertMatrix(view, camera.getWorldMatrix()))
        view = Matrix44();
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    camera.getFrustumExtents(left, right, bottom, top, aspect);
    if (camera.orthographic)
        RenderUtil::createOrthographicMatrix(projection, left, right, bottom, top, camera.getNearClip(),
                                             camera.getFarClip());
    else
        RenderUtil::createOffCenterPerspectiveMatrix(false, projection, left, right, bottom, top,
                                                     camera.getNearClip(), camera.getFarClip());
}

// Works from the bare camera and m_aspectRatio, without the eye offsets of a display. With no
// camera the point comes back unchanged.
Vector3 SceneRenderer::project(const Vector3& world)
{
    Camera* camera = getCamera();
    if (camera == nullptr)
        return world;
    Matrix44 view, projection;
    computeCameraMatrices(*camera, m_aspectRatio, view, projection);
    Vector3 out;
    RenderUtil::projectPoint(projection, view, UnitViewport, out.x, out.y, out.z, world.x, world.y, world.z);
    return out;
}

// Inverse of project, with the same matrices and the same pass-through without a camera. The
// origin is returned when the point cannot be unprojected.
Vector3 SceneRenderer::unproject(const Vector3& screen)
{
    Camera* camera = getCamera();
    if (camera == nullptr)
        return screen;
    Matrix44 view, projection;
    computeCameraMatrices(*camera, m_aspectRatio, view, projection);
    Vector3 out;
    if (!RenderUtil::unprojectPoint(projection, view, UnitViewport, out.x, out.y, out.z, screen.x, screen.y,
                                    screen.z))
        return Vector3(0.0f, 0.0f, 0.0f);
    return out;
}

void SceneRenderer::setSharedShaderParameter(uint32_t index, float value)
{
    // An index past the end is ignored without a message.
    if (index < RenderContext::NumSharedShaderParameters)
        m_renderContext.sharedShaderParameters[index] = value;
}

// The renderer holds one reference to its map. The early return keeps that count balanced when the
// same texture is set twice, and null just drops the old map.
void SceneRenderer::setDefaultEnvMap(Texture* texture)
{
    if (texture == m_defaultEnvMap)
        return;
    if (texture != nullptr)
        texture->addReference();
    if (m_defaultEnvMap != nullptr)
        ResourceManager::getInstance().releaseResource(m_defaultEnvMap);
    m_defaultEnvMap = texture;
}

// Truncates within the range and clamps outside it: -3.5 gives 0, 7.9 gives 7 and 1e10 gives
// UINT32_MAX.
uint32_t SceneRenderer::saturateToUnsigned(float value)
{
    // The conversion is undefined outside the type's range; NaN fails the first test.
    if (!(value > 0.0f))
        return 0;
    // The bound is 2^32 because UINT32_MAX has no exact float; the largest float below it,
    // 4294967040, still converts.
    if (value >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// Scales a side and rounds it up to a multiple of 8: 0.75 of 1080 is 810, and 817 / 8 * 8 gives
// 816. Zero stays zero, which updatePlaneTargets treats as nothing to draw.
uint32_t SceneRenderer::computePlaneSide(float scale, uint32_t side)
{
    // Capped so that adding 7 cannot wrap; the largest result is 4294967288.
    const uint32_t scaled = std::min(saturateToUnsigned(scale * static_cast<float>(side)), UINT32_MAX - 7);
    return (scaled + 7) / 8 * 8;
}

// The origin rounds down and the size up, so no partly covered pixel is lost. The right half of a
// 1281 wide plane starts at 640 and is 641 wide, which ends exactly at 1281.
void SceneRenderer::computeViewport(const float rect[4], uint32_t width, uint32_t height, uint32_t out[4])
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    out[0] = saturateToUnsigned(std::floor(rect[0] * w));
    out[1] = saturateToUnsigned(std::floor(rect[1] * h));
    out[2] = saturateToUnsigned(std::ceil(rect[2] * w));
    out[3] = saturateToUnsigned(std::ceil(rect[3] * h));
}

// Rounds the scaled size up to a power of two of at least 16. Quality 1.5 on a base of 1024 wants
// 1536 and gets 2048. Zero, negative or NaN quality gives 0, and so does a maximum of 0, which is
// what a missing device reports.
uint32_t SceneRenderer::computeShadowMapSize(float quality, uint32_t baseSize, uint32_t maxTextureSize)
{
    if (!(quality > 0.0f))
        return 0;
    // Clamped first, so that the search for the power of two never overflows.
    const uint32_t wanted = std::min(saturateToUnsigned(quality * static_cast<float>(baseSize)), maxTextureSize);
    uint32_t size = 1;
    // The second test stops at the top bit; one more shift would make size 0 and the loop endless.
    while (size < wanted && size < 0x80000000u)
        size <<= 1;
    size = std::max(size, 16u);
    // Applied again because rounding up can pass the limit: with a maximum of 3000 the search
    // reaches 4096 and the result is 3000, not a power of two.
    return std::min(size, maxTextureSize);
}

void SceneRenderer::setClearColor(const float color[4])
{
    for (int i = 0; i < 4; ++i)
        m_clearColor[i] = color[i];
}

// Passes hold raw pointers to the post-processing renderer and reflection maps of their plane, so
// the controller is told to begin a new frame before those are deleted.
void SceneRenderer::releasePlanes()
{
    // No pass of the last frame may finish into a renderer deleted here.
    m_renderController.beginFrame();
    for (DisplayPlaneTargets& plane : m_displayPlanes) {
        plane.postFx.reset();
        plane.reflectionMaps.reset();
    }
    m_displayPlanes.clear();
}

// Copies the settings, textures and camera that passes read into the shared context. prepareFrame
// and renderToTargets both call it, so the camera of the latest call is the one in the context.
void SceneRenderer::updateRenderContext(Camera* camera)
{
    HardwareScalability& profile = HardwareScalability::getCurrent();
    const HardwareScalability::Settings& settings = profile.settings;
    RenderContext& context = m_renderContext;
    ITextureObject* blended = m_envMapBlender.update();
    if (blended != nullptr) {
        // The wrapper is kept while the blender returns the same texture object, and rebuilt only
        // when that object changes.
        if (m_blendedEnvMap == nullptr || m_blendedEnvMap->getTextureObject() != blended)
            m_blendedEnvMap = std::make_unique<Texture>("EnvMap", ResourceTypeTexture, blended, false);
        context.envMap = m_blendedEnvMap.get();
    } else {
        // Without a blended map the default one is used, which may be null.
        context.envMap = m_defaultEnvMap;
    }
    context.viewDistanceFactor = settings.viewDistanceCoeff;
    context.lodDistanceFactor = settings.lodDistanceCoeff;
    context.terrainLodDistanceFactor = settings.terrainLODDistanceCoeff;
    context.profileWord = profile.rendererOption;
    context.maxReflectionPlanes = settings.maxNumOfReflectionPlanes;
    context.reflectionMapRatio = settings.reflectionMapRatio;
    context.shadowsConfigured = 1;
    context.shadowBaseSize = settings.shadowMapSize;
    context.shadowQuality = settings.shadowQuality;
    // Read through the getter, so a deleted box becomes null here.
    context.shadowFocusShape = settings.hasShadowFocusBox ? getShadowFocusBox() : nullptr;
    context.neutralTexture = context.greyTexture;
    context.emptyTexture = context.blackTexture;
    context.profileFlag = profile.rendererSwitch ? 1 : 0;

    // Without a device the limit is 0, the computed size is 0 and the shadows are turned off
    // below.
    const uint32_t maxSize = m_device != nullptr ? m_device->getMaxTextureSize() : 0;
    const uint32_t size = computeShadowMapSize(context.shadowQuality, context.shadowBaseSize, maxSize);
    if (context.shadowQuality > 0.0f) {
        if (size != 0 && m_renderController.ensureShadowTargets(size, size,
                                                                RenderPassTable::getInstance().getShadowMapFormat())) {
            ITextureObject* resolve = m_renderController.getShadowResolveTarget();
            // Wrapped again when the controller has replaced its resolve target, since the old
            // wrapper would refer to the previous texture.
            if (m_shadowResolveTexture == nullptr || m_shadowResolveTexture->getTextureObject() != resolve)
                m_shadowResolveTexture = std::make_unique<Texture>("Shadow ResolveTarget", ResourceTypeTexture,
                                                                   resolve, false);
            context.shadowResolveTexture = m_shadowResolveTexture.get();
            context.shadowAtlas = m_renderController.getShadowRenderTarget();
        } else {
            // No size or no targets: the zero goes into the hardware profile as well as the
            // context, and both shadow pointers are cleared so that no pass picks up an earlier
            // target.
            profile.setShadowQuality(0.0f);
            context.shadowQuality = 0.0f;
            context.shadowAtlas = nullptr;
            context.shadowResolveTexture = nullptr;
        }
    } else {
        context.shadowAtlas = nullptr;
    }
    context.camera = camera;
    if (camera != nullptr) {
        // The translation sits in elements 12 to 14. Without a camera the last position is kept.
        const Matrix44& world = camera->getWorldMatrix();
        context.cameraPosition = Vector3(world.m[12], world.m[13], world.m[14]);
    }
}

// Gives the debug renderer the view of plane 0 with a depth range of its own.
void SceneRenderer::updateDebugCamera(Camera& camera, const IDisplay* display, float aspect)
{
    const float farClip = camera.getFarClip();
    // Keeps the near plane below the camera's far one: a far clip of 100 allows at most 99.9.
    m_debugCameraNear = std::min(0.999f * farClip, DebugCameraNear);
    m_debugCameraFar = std::min(farClip, DebugCameraFar);
    Matrix44 eyeWorld, projection, view, viewProjection;
    computePlaneCamera(camera, display, 0, m_debugCameraNear, m_debugCameraFar, aspect, eyeWorld, projection);
    if (!MathUtil::invertMatrix(view, eyeWorld))
        view = Matrix44();
    MathUtil::multiplyMatrix(viewProjection, projection, view);
    m_debugRenderer.setCamera(eyeWorld, viewProjection);
}

// Computes the eye transform and projection of one plane. The clip distances are parameters, so
// the debug camera can use others than the scene; without a display the eye is the camera itself.
void SceneRenderer::computePlaneCamera(Camera& camera, const IDisplay* display, uint32_t plane, float nearClip,
                                       float farClip, float aspect, Matrix44& eyeWorld, Matrix44& projection)
{
    Matrix44 world = camera.getWorldMatrix();
    // Removes scale and skew inherited by the camera, which would otherwise stretch the eye
    // offsets. Only the local copy changes.
    MathUtil::orthonormalize(world);
    if (display != nullptr) {
        float eyeOffset[4], planeOffset[4];
        Matrix44 rotation, eye;
        display->getViewPosition(eyeOffset);
        display->getViewOrientation(rotation);
        display->getEyeOffset(static_cast<float>(plane), planeOffset);
        MathUtil::buildTransformMatrix(Vector3(planeOffset[0], planeOffset[1], planeOffset[2]), rotation,
                                       Vector3(eyeOffset[0], eyeOffset[1], eyeOffset[2]), eye);
        MathUtil::multiplyMatrix(eyeWorld, world, eye);
        // Elements 3, 7, 11 and 15 are the bottom row; setting them exactly keeps the matrix
        // affine whatever rounding the product left.
        eyeWorld.m[3] = eyeWorld.m[7] = eyeWorld.m[11] = 0.0f;
        eyeWorld.m[15] = 1.0f;
    } else {
        eyeWorld = world;
    }
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    camera.getFrustumExtents(left, right, bottom, top, aspect);
    if (camera.orthographic)
        RenderUtil::createOrthographicMatrix(projection, left, right, bottom, top, nearClip, farClip);
    else
        RenderUtil::createOffCenterPerspectiveMatrix(false, projection, left, right, bottom, top, nearClip, farClip);
}

// Encloses the frustums of the active planes in a single one, so the scene is culled once for all
// eyes. Orthographic planes are joined as boxes; for perspective ones an apex is found behind the
// eyes from which the outermost sides are seen. Whenever no usable frustum results, the plain
// camera is used.
void SceneRenderer::computeCullingCamera(ViewMatrices& view, Camera& camera, const IDisplay* display, float aspect)
{
    const float cameraNear = camera.getNearClip(), cameraFar = camera.getFarClip();
    Matrix44 world = camera.getWorldMatrix();
    MathUtil::orthonormalize(world);
    if (display == nullptr) {
        Matrix44 eyeWorld, projection;
        computePlaneCamera(camera, nullptr, 0, cameraNear, cameraFar, aspect, eyeWorld, projection);
        view.setFromWorld(eyeWorld, projection, nullptr, cameraNear, cameraFar);
        return;
    }
    // In perspective the extents are slopes, multiplied by a depth to get a position; in
    // orthographic projection they are distances.
    struct Plane
    {
        float offset[4];
        float extents[4]; // left, right, bottom, top
    };
    std::vector<Plane> planes;
    // Start values that the first active plane replaces. Without one they stay infinite, and the
    // empty list then leads to the fallback.
    float farMax = -INFINITY, nearMin = INFINITY;
    const uint32_t count = display->getViewCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!display->isViewActive(i))
            continue;
        Plane plane;
        display->getEyeOffset(static_cast<float>(i), plane.offset);
        camera.getFrustumExtents(plane.extents[0], plane.extents[1], plane.extents[2], plane.extents[3],
                                 display->getAspectRatio(i, camera.orthographic));
        // The offset is in view space, which looks along -z: a plane at z sits -z deep.
        plane.offset[2] = -plane.offset[2];
        // Depths count from the display's view position, so each plane's own offset is added to
        // its clip distances.
        farMax = std::max(farMax, cameraFar + plane.offset[2]);
        nearMin = std::min(nearMin, cameraNear + plane.offset[2]);
        planes.push_back(plane);
    }
    Matrix44 rotation;
    display->getViewOrientation(rotation);
    float eyeOffset[4];
    display->getViewPosition(eyeOffset);
    Vector3 apex(eyeOffset[0], eyeOffset[1], eyeOffset[2]);
    float extents[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float nearClip = nearMin, farClip = farMax;
    bool valid = !planes.empty();
    // Parallel sides need no common apex: the smallest low and largest high edges enclose the
    // planes, and the clip range stays nearMin to farMax.
    if (valid && camera.orthographic) {
        extents[0] = extents[2] = INFINITY;
        extents[1] = extents[3] = -INFINITY;
        for (const Plane& plane : planes) {
            extents[0] = std::min(extents[0], plane.offset[0] + plane.extents[0]);
            extents[1] = std::max(extents[1], plane.offset[0] + plane.extents[1]);
            extents[2] = std::min(extents[2], plane.offset[1] + plane.extents[2]);
            extents[3] = std::max(extents[3], plane.offset[1] + plane.extents[3]);
        }
    } else if (valid) {
        // The outermost side points at the two depths, per axis (x: 0, y: 1) and side.
        float nearLow[2] = {INFINITY, INFINITY}, nearHigh[2] = {-INFINITY, -INFINITY};
        float farLow[2] = {INFINITY, INFINITY}, farHigh[2] = {-INFINITY, -INFINITY};
        for (const Plane& plane : planes) {
            for (int axis = 0; axis < 2; ++axis) {
                const float low = plane.extents[2 * axis], high = plane.extents[2 * axis + 1];
                // Depths as that plane's own eye sees them, since its slopes start at that eye and
                // not at the common origin.
                const float nearDepth = nearMin - plane.offset[2], farDepth = farMax - plane.offset[2];
                nearLow[axis] = std::min(nearLow[axis], plane.offset[axis] + nearDepth * low);
                nearHigh[axis] = std::max(nearHigh[axis], plane.offset[axis] + nearDepth * high);
                farLow[axis] = std::min(farLow[axis], plane.offset[axis] + farDepth * low);
                farHigh[axis] = std::max(farHigh[axis], plane.offset[axis] + farDepth * high);
            }
        }
        // Where the two side lines of each axis meet; the apex further back sees both.
        const float range = farMax - nearMin;
        float apexDepth = nearMin, apexPosition[2] = {0.0f, 0.0f};
        float axisApex[2];
        for (int axis = 0; axis < 2; ++axis) {
            // Example for x: eyes at -0.03 and 0.03, slopes of -1 and 1, near 0.1 and far 100. The
            // near edges are at -0.13 and 0.13, the far ones at -100.03 and 100.03, so over a
            // range of 99.9 the slopes are again -1 and 1 and spread is 2.
            const float lowSlope = (farLow[axis] - nearLow[axis]) / range;
            const float highSlope = (farHigh[axis] - nearHigh[axis]) / range;
            const float spread = highSlope - lowSlope;
            // Sides that run parallel or close in never meet behind the near plane. The negated
            // comparisons also catch NaN and an empty range.
            if (!(spread > 1e-12f) || !(range > 0.0f)) {
                valid = false;
                break;
            }
            // In the example 0.26 / 2 = 0.13 back from the near depth 0.1, which puts the x apex
            // at depth -0.03 and, by symmetry, at x = 0.
            const float back = (nearHigh[axis] - nearLow[axis]) / spread;
            axisApex[axis] = nearMin - back;
            apexPosition[axis] = nearLow[axis] - back * lowSlope;
        }
        if (valid) {
            // The smaller depth lies further back. In y the example eyes coincide and meet at 0,
            // so x decides with -0.03.
            apexDepth = std::min(axisApex[0], axisApex[1]);
            const float depth = farMax - apexDepth;
            // Slopes towards the far edges as seen from the new apex: 100.03 / 100.03 = 1 in x,
            // and 100 / 100.03 or about 0.9997 in y.
            extents[0] = (farLow[0] - apexPosition[0]) / depth;
            extents[1] = (farHigh[0] - apexPosition[0]) / depth;
            extents[2] = (farLow[1] - apexPosition[1]) / depth;
            extents[3] = (farHigh[1] - apexPosition[1]) / depth;
            // The clip distances now count from the apex: 0.1 + 0.03 = 0.13 and 100 + 0.03 =
            // 100.03 in the example.
            nearClip = nearMin - apexDepth;
            farClip = farMax - apexDepth;
            // View space looks along -z: depth d lies at z = -d.
            apex = Vector3(apex.x + apexPosition[0], apex.y + apexPosition[1], apex.z - apexDepth);
            // Overflow or NaN in the extents, or an apex that is not behind the near plane,
            // rejects the frustum.
            valid = std::isfinite(extents[0]) && std::isfinite(extents[1]) && std::isfinite(extents[2]) &&
                    std::isfinite(extents[3]) && nearClip > 0.0f;
        }
    }
    // The display's offsets are ignored here, which gives the same frustum as having no display.
    if (!valid) {
        Matrix44 eyeWorld, projection;
        computePlaneCamera(camera, nullptr, 0, cameraNear, cameraFar, aspect, eyeWorld, projection);
        view.setFromWorld(eyeWorld, projection, nullptr, cameraNear, cameraFar);
        return;
    }
    Matrix44 eye, eyeWorld, projection;
    // The apex already includes the view position, so the first vector stays zero.
    MathUtil::buildTransformMatrix(Vector3(0.0f, 0.0f, 0.0f), rotation, apex, eye);
    MathUtil::multiplyMatrix(eyeWorld, world, eye);
    eyeWorld.m[3] = eyeWorld.m[7] = eyeWorld.m[11] = 0.0f;
    eyeWorld.m[15] = 1.0f;
    if (camera.orthographic)
        RenderUtil::createOrthographicMatrix(projection, extents[0], extents[1], extents[2], extents[3], nearClip,
                                             farClip);
    else
        RenderUtil::createOffCenterPerspectiveMatrix(false, projection, extents[0], extents[1], extents[2],
                                                     extents[3], nearClip, farClip);
    view.setFromWorld(eyeWorld, projection, nullptr, nearClip, farClip);
}

// Brings one plane's targets in line with its size, state and sample count. A plane that cannot be
// drawn ends with empty targets and no post-processing or reflection maps, and because its colour
// texture is null it comes through the rebuild branch again next frame.
void SceneRenderer::updatePlaneTargets(DisplayPlaneTargets& plane, uint32_t width, uint32_t height,
                                       const IDisplay* display, uint32_t index, float aspect, bool rendered,
                                       uint32_t msaa, bool msaaChanged)
{
    const RenderContext& context = m_renderContext;
    // A plane of no size gets no targets, as one that is not rendered; nor does one the
    // device cannot hold (its reflection maps would be made at that size).
    const uint32_t limit = m_device != nullptr ? m_device->getMaxTextureDimension() : 0;
    const bool drawn = rendered && width != 0 && height != 0 && width <= limit && height <= limit;
    const bool rebuild = plane.targets.colorTexture == nullptr || plane.width != width || plane.height != height ||
                         (plane.enabled != 0) != rendered || plane.display != display || msaaChanged;
    if (rebuild) {
        // The old targets go before new ones are made, so both sets do not occupy memory together.
        plane.postFx.reset();
        plane.reflectionMaps.reset();
        m_planeTargetsMsaa = msaa;
        plane.enabled = rendered ? 1 : 0;
        plane.display = display;
        const bool tooLarge = rendered && (width > limit || height > limit) && m_device != nullptr;
        // Once per size: a refused plane is tried again every frame.
        if (tooLarge && (plane.refusedWidth != width || plane.refusedHeight != height))
            LogManager::getInstance().printError("Error: Cannot create display plane targets of %u x %u\n", width,
                                                 height);
        // Remembers the refused size so that the message is not repeated. At a limit of 16384 a
        // width of 20000 is reported once; after a size that fits, the zeros stored here let it be
        // reported again.
        plane.refusedWidth = tooLarge ? width : 0;
        plane.refusedHeight = tooLarge ? height : 0;
        if (!drawn || m_device == nullptr) {
            plane.width = plane.height = 0;
            plane.targets = RenderTargetDesc();
        } else {
            plane.width = width;
            plane.height = height;
            plane.postFx = std::make_unique<PostFxRenderer>(*m_device, const_cast<IDisplay*>(display), index);
            plane.reflectionMaps =
                std::make_unique<ReflectionMapSet>(m_device, width, height, 0, context.colorFormat,
                                                   context.colorFlag != 0, context.depthFormat,
                                                   context.reflectionMapRatio);
        }
        plane.aspectRatio = aspect;
    }
    if (plane.postFx != nullptr) {
        // Runs every frame, not only after a rebuild, and the target pointers are read again
        // afterwards because the update may have replaced the textures.
        plane.postFx->update(width, height, context.colorFormat, context.colorFlag != 0, context.depthFormat, msaa,
                             "Primary", cloudRenderingEnabled != 0);
        plane.targets.colorTexture = plane.postFx->getColorTarget();
        plane.targets.colorResolveTexture = plane.postFx->getColorResolveTarget();
        plane.targets.depthTexture = plane.postFx->getDepthTarget();
        plane.targets.depthResolveTexture = plane.postFx->getDepthTexture();
    }
}

// Has to run before renderDisplay, which draws only into the planes sized here. The order matters:
// the camera moves first, then the context is filled, then the targets are matched, and only then
// do the updates run that receive the context.
void SceneRenderer::prepareFrame(IDisplay* display, bool updateAudio)
{
    m_renderContext.beginFrame();
    Camera* camera = getCamera();
    // Plane 0 sets the aspect of the debug camera; without a plane the renderer's own ratio is
    // used.
    const float planeAspect = display != nullptr && display->getViewCount() > 0
                                  ? display->getAspectRatio(0, camera != nullptr && camera->orthographic)
                                  : m_aspectRatio;
    if (camera != nullptr) {
        // Comes before updateRenderContext, which reads the camera position out of the world
        // matrix.
        camera->updateWorldTransformation();
        updateDebugCamera(*camera, display, planeAspect);
    }
    updateRenderContext(camera);
    // Clears the last frame's counters, so accumulateStats has to be called before the next
    // prepareFrame.
    m_frameStats = RenderStats();
    const uint32_t planeCount = display != nullptr ? display->getViewCount() : 0;
    // A changed plane count discards all planes, even those whose size stayed the same, and starts
    // from empty ones.
    if (planeCount != m_displayPlanes.size()) {
        releasePlanes();
        m_displayPlanes.resize(planeCount);
    }
    const uint32_t msaa = HardwareScalability::getCurrent().settings.msaa;
    // Every plane is rebuilt for a new sample count, not only the first.
    const bool msaaChanged = msaa != m_planeTargetsMsaa;
    for (uint32_t i = 0; i < planeCount; ++i) {
        DisplayPlaneTargets& plane = m_displayPlanes[i];
        const uint32_t width = computePlaneSide(m_resolutionFactor3D, display->getWidth(i));
        const uint32_t height = computePlaneSide(m_resolutionFactor3D, display->getHeight(i));
        updatePlaneTargets(plane, width, height, display, i,
                           display->getAspectRatio(i, camera != nullptr && camera->orthographic),
                           display->isViewActive(i), msaa, msaaChanged);
        if (plane.reflectionMaps == nullptr)
            continue;
        // A render overlay's scene would draw into maps of another size: none while one lives.
        if (m_renderOverlayCount != 0)
            plane.reflectionMaps->releaseAll();
        else
            plane.reflectionMaps->prepare();
    }
    // Follows the loop because the colour target of plane 0 may have just been replaced.
    if (m_renderContext.font != nullptr)
        m_renderContext.font->setMainTarget(m_displayPlanes.empty() ? nullptr
                                                                    : m_displayPlanes[0].targets.colorTexture);
    // Only a live bending system sets them again: a deleted one's textures are never bound.
    m_renderContext.resetFoliageOutputs();
    UpdateableRenderedManager::getInstance().updateAll(&m_renderContext, &m_frameStats,
                                                       FrameTimer::getInstance().getFrameTime());
    if (s_afterUpdatesHook != nullptr)
        s_afterUpdatesHook(&m_renderContext);
    InstancedGeometryManager::getInstance().createRenderResources(m_device);
    // Comes after the updateables and the hook, so the changes they queue reach the culling before
    // the frame is drawn.
    CullingWorld::getInstance().processQueuedUpdates();
    if (updateAudio)
        m_audioSourceUpdater.update(FrameTimer::getInstance().getFrameTime());
}

// Adds the pass for one plane and gives it its viewport, eye and projection. The pass borrows the
// plane's post-processing renderer and reflection maps, so the plane has to live until the
// controller has finished with the pass.
RenderPass* SceneRenderer::addPlanePass(Camera& camera, IDisplay* display, uint32_t index, DisplayPlaneTargets& plane,
                                        const float clearColor[4], uint32_t passFlags, RenderView* cameraView,
                                        const uint32_t* viewport)
{
    char name[64];
    std::snprintf(name, sizeof(name), "Render display plane %u", index);
    RenderTargetSet* set = m_renderController.addTargetSet(plane.targets, clearColor, 1.0f);
    // Negative debug modes count as 0.
    const uint32_t mode = m_debugViewMode > 0 ? static_cast<uint32_t>(m_debugViewMode) : 0u;
    RenderPass* pass = m_renderController.addPass(set, passFlags, mode, name, cameraView);
    pass->postFx = plane.postFx.get();
    pass->reflectionMaps = plane.reflectionMaps.get();
    // The count starts again for each pass added, before the scene asks for reflections.
    if (plane.reflectionMaps != nullptr)
        plane.reflectionMaps->resetCount();
    uint32_t rect[4];
    // A given viewport is already in pixels; otherwise the renderer's fractions are applied to the
    // plane's size.
    if (viewport != nullptr) {
        for (int k = 0; k < 4; ++k)
            rect[k] = viewport[k];
    } else {
        computeViewport(m_viewport, plane.width, plane.height, rect);
    }
    if (display != nullptr)
        display->displayHookB();
    pass->setViewport(rect[0], rect[1], rect[2], rect[3]);
    // The planes share this view, so after the loop it has the size of the last one added.
    cameraView->setSize(rect[2], rect[3]);
    Matrix44 eyeWorld, projection;
    if (display != nullptr)
        display->displayHookA();
    computePlaneCamera(camera, display, index, camera.getNearClip(), camera.getFarClip(), plane.aspectRatio, eyeWorld,
                       projection);
    pass->setFromWorld(eyeWorld, projection, nullptr, camera.getNearClip(), camera.getFarClip());
    return pass;
}

// Makes plane 0 the reference for the wireframes pass, the persistent culling view and the scene
// depth texture.
void SceneRenderer::setPlaneZeroViews(const RenderPass& pass, DisplayPlaneTargets& plane, uint32_t shapeMask,
                                      uint32_t lightMask, uint32_t width, uint32_t height)
{
    m_wireframesPass.reset(0, 0, "Wireframes");
    // The reset comes first because it clears the matrices and the culling body that setMatrices
    // then fills in.
    m_cullingView.reset(nullptr, 0, shapeMask, lightMask, width, height);
    // Assigns only the camera block; the rest of the wireframes pass keeps its reset state.
    static_cast<ViewMatrices&>(m_wireframesPass) = static_cast<const ViewMatrices&>(pass);
    m_cullingView.setMatrices(m_wireframesPass);
    // Borrowed from the plane and null when it has no post-processing.
    m_sceneDepthTexture = plane.postFx != nullptr ? plane.postFx->getDepthTexture() : nullptr;
}

// Adds a pass for each active plane with one common culling view, then executes them. The
// post-processing is left open until compositeDisplays or the next release of the planes.
void SceneRenderer::renderDisplay(IDisplay* display, bool enabled)
{
    Camera* camera = getCamera();
    if (camera == nullptr || getRootNode() == nullptr || !enabled) {
        if (display != nullptr)
            display->displayHookD();
        // Nothing is drawn, so the collected debug shapes are dropped instead of piling up for a
        // later frame.
        m_debugRenderer.clear();
        return;
    }
    m_renderContext.postProcessingEnabled = postProcessingEnabled;
    m_renderContext.cloudRenderingEnabled = cloudRenderingEnabled;
    m_renderContext.postFxSettingsChanged = postFxSettingsChanged;
    m_renderController.beginFrame();
    RenderView* cameraView = m_renderController.addView(nullptr, ViewFlagsMain, m_shapeMask, m_lightMask, 0, 0);
    const float aspect = m_displayPlanes.empty() ? m_aspectRatio : m_displayPlanes[0].aspectRatio;
    computeCullingCamera(*cameraView, *camera, display, aspect);
    // addView leaves no culling body that fits the matrices just computed, so the view is pointed
    // at its own frustum.
    cameraView->cullingBody = &cameraView->frustum;
    // The display may report another number of views than prepareFrame saw; the smaller count
    // keeps the index inside m_displayPlanes.
    const uint32_t count = display != nullptr ? std::min<uint32_t>(display->getViewCount(),
                                                                   static_cast<uint32_t>(m_displayPlanes.size()))
                                              : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!display->isViewActive(i))
            continue;
        DisplayPlaneTargets& plane = m_displayPlanes[i];
        RenderPass* pass =
            addPlanePass(*camera, display, i, plane, m_clearColor, PassFlagsMain, cameraView, nullptr);
        // While plane 0 is inactive the main view and viewport keep the values of its last frame.
        if (i == 0) {
            m_mainView.copyFrom(*pass);
            m_mainViewport[0] = 0;
            m_mainViewport[1] = 0;
            m_mainViewport[2] = plane.width;
            m_mainViewport[3] = plane.height;
            setPlaneZeroViews(*pass, plane, m_shapeMask, m_lightMask, plane.width, plane.height);
        }
    }
    // The context took its copy above, so a change is announced to one frame only.
    postFxSettingsChanged = 0;
    m_renderController.execute(&m_frameStats);
}

// Draws the scene into targets owned by the caller, without needing prepareFrame for them. With a
// display, planeTargets must have an entry for each of its views, inactive ones included; without
// one, a single entry is used.
void SceneRenderer::renderToTargets(Camera* camera, IDisplay* display, DisplayPlaneTargets* planeTargets,
                                    const uint32_t* viewport, uint32_t viewFlags, uint32_t passFlags,
                                    uint32_t shapeMask, uint32_t lightMask, const float clearColor[4],
                                    uint16_t switches)
{
    if (getRootNode() == nullptr || camera == nullptr || planeTargets == nullptr)
        return;
    updateRenderContext(camera);
    camera->updateWorldTransformation();
    CullingWorld::getInstance().processQueuedUpdates();
    // The low byte switches post-processing and the high byte reports changed settings: 0x0101
    // sets both, 0x0001 only the first.
    m_renderContext.postProcessingEnabled = static_cast<uint8_t>(switches & 0xFF);
    m_renderContext.postFxSettingsChanged = static_cast<uint8_t>(switches >> 8);
    m_renderController.beginFrame();
    RenderView* cameraView = m_renderController.addView(nullptr, viewFlags, shapeMask, lightMask, 0, 0);
    computeCullingCamera(*cameraView, *camera, display, planeTargets[0].aspectRatio);
    cameraView->cullingBody = &cameraView->frustum;
    const uint32_t count = display != nullptr ? display->getViewCount() : 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (display != nullptr && !display->isViewActive(i))
            continue;
        DisplayPlaneTargets& plane = planeTargets[i];
        uint32_t whole[4] = {0, 0, 0, 0};
        // Without a viewport the whole colour target is covered.
        if (viewport == nullptr && plane.targets.colorTexture != nullptr) {
            whole[2] = plane.targets.colorTexture->getWidth();
            whole[3] = plane.targets.colorTexture->getHeight();
        }
        RenderPass* pass = addPlanePass(*camera, display, i, plane, clearColor, passFlags, cameraView,
                                        viewport != nullptr ? viewport : whole);
        // Targets without post-processing, such as those of an overlay, leave the main scene's
        // culling view and depth texture as they were.
        if (i == 0 && plane.postFx != nullptr)
            setPlaneZeroViews(*pass, plane, shapeMask, lightMask, pass->width, pass->height);
    }
    postFxSettingsChanged = 0;
    m_renderController.execute(&m_frameStats);
    // Finished before returning, so the caller's targets are complete and may then be released.
    m_renderController.finishPostProcessing();
}

// Render overlays: one plane over the overlay's own colour and depth targets, without
// post-processing.
void SceneRenderer::renderToTargets(Camera* camera, ITextureObject* colorTarget, ITextureObject* depthTarget,
                                    float aspectRatio, uint32_t viewFlags, uint32_t passFlags, uint32_t shapeMask,
                                    uint32_t lightMask, const float clearColor[4])
{
    // The size is read from the colour target, so there is nothing to draw without one; the depth
    // target is not tested.
    if (colorTarget == nullptr)
        return;
    // A local is enough because the call below finishes its passes before returning. Its
    // post-processing renderer and reflection maps stay null.
    DisplayPlaneTargets plane;
    plane.enabled = 1;
    plane.width = colorTarget->getWidth();
    plane.height = colorTarget->getHeight();
    plane.targets.colorTexture = colorTarget;
    plane.targets.depthTexture = depthTarget;
    plane.aspectRatio = aspectRatio;
    renderToTargets(camera, nullptr, &plane, nullptr, viewFlags, passFlags, shapeMask, lightMask, clearColor, 0);
}

// Ends the frame that renderDisplay started. The post-processing is finished even when there is no
// display to composite.
void SceneRenderer::compositeDisplays(IDisplay* display)
{
    m_renderController.finishPostProcessing();
    if (display == nullptr || m_device == nullptr)
        return;
    const uint32_t count = display->getViewCount();
    // Views that are enabled but not active received no scene pass, so the overlay is composited
    // onto them here.
    for (uint32_t i = 0; i < count; ++i)
        if (!display->isViewActive(i) && display->isViewEnabled(i))
            OverlayRenderManager::getInstance().composite(*m_device, *display, i, nullptr);
}

// Adds the frame's counters to the totals, so it belongs after the frame has been executed and
// must run once per frame. Totals wrap at 2^32.
void SceneRenderer::accumulateStats()
{
    constexpr size_t Count = 18;
    // A new counter has to take a reserved word or raise Count; otherwise the build stops here.
    static_assert(sizeof(RenderStats) == Count * sizeof(uint32_t), "eighteen counters");
    uint32_t total[Count], frame[Count];
    std::memcpy(total, &m_totalStats, sizeof(total));
    std::memcpy(frame, &m_frameStats, sizeof(frame));
    for (size_t i = 0; i < Count; ++i)
        total[i] += frame[i];
    std::memcpy(&m_totalStats, total, sizeof(total));
}

// Drops whatever depends on the resolution. The planes are rebuilt with the new factors by the
// next prepareFrame, and until then renderDisplay has none to draw.
void SceneRenderer::resize(float uiResolutionFactor, float resolutionFactor3D)
{
    m_uiResolutionFactor = uiResolutionFactor;
    m_resolutionFactor3D = resolutionFactor3D;
    // The context lets go first, then the wrapper and then the targets themselves, so nothing
    // points at a released texture.
    m_renderContext.shadowResolveTexture = nullptr;
    m_renderContext.shadowAtlas = nullptr;
    m_shadowResolveTexture.reset();
    m_renderController.releaseShadowTargets();
    releasePlanes();
    OverlayRenderManager::getInstance().releaseOverlayTarget();
}

// Uses the matrices of plane 0 as last drawn by renderDisplay, eye offset included, where project
// recomputes them from the camera. Results therefore match the picture on screen even if the
// camera has moved since.
void SceneRenderer::projectThroughMainView(const float worldPoint[3], float out[3]) const
{
    RenderUtil::projectPoint(m_mainView.projection, m_mainView.view, UnitViewport, out[0], out[1], out[2],
                             worldPoint[0], worldPoint[1], worldPoint[2]);
}
