#include "engine/render/SceneRenderer.h"

#include "base/math/MathUtil.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderUtil.h"
#include "base/log/LogManager.h"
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

SceneRenderer::SceneRenderer(IRenderDevice* device, TextureFont* font, uint32_t depthFormat,
                             float uiResolutionFactor, float resolutionFactor3D)
    : m_device(device), m_debugRenderer(device), m_renderContext(device, font, &m_debugRenderer),
      m_envMapBlender(device, HardwareScalability::getCurrent().settings.envMapBlending),
      m_uiResolutionFactor(uiResolutionFactor), m_resolutionFactor3D(resolutionFactor3D)
{
    m_renderContext.depthFormat = depthFormat;
}

SceneRenderer::~SceneRenderer()
{
    setDefaultEnvMap(nullptr);
}

void SceneRenderer::setDefaultCamera(Camera* camera)
{
    m_defaultCamera = camera;
}

bool SceneRenderer::stillAlive(const Entity* node, uint32_t id)
{
    return node != nullptr && EntityManager::getInstance().findEntity(id) == node;
}

void SceneRenderer::setRootNode(RawTransformGroup* root)
{
    m_rootNode = root;
    m_rootNodeEntity = root;
    m_rootNodeId = root != nullptr ? root->getId() : 0;
    setShadowFocusBox(nullptr);
    CullingWorld::getInstance().setSceneRoot(root);
}

RawTransformGroup* SceneRenderer::getRootNode() const
{
    return stillAlive(m_rootNodeEntity, m_rootNodeId) ? m_rootNode : nullptr;
}

void SceneRenderer::setCamera(Camera* camera)
{
    m_camera = camera;
    m_cameraEntity = camera;
    m_cameraId = camera != nullptr ? camera->getId() : 0;
}

Camera* SceneRenderer::getCamera() const
{
    return stillAlive(m_cameraEntity, m_cameraId) ? m_camera : m_defaultCamera;
}

void SceneRenderer::setShadowFocusBox(BxShape* shape)
{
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

void SceneRenderer::setViewport(float x, float y, float width, float height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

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

Vector3 SceneRenderer::project(const Vector3& world)
{
    Camera* camera = getCamera();
    if (camera == nullptr)
        return world;
    Matrix44 view, projection;
    computeCameraMatrices(*camera, m_aspectRatio, view, projection);
    static const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector3 out;
    RenderUtil::projectPoint(projection, view, unit, out.x, out.y, out.z, world.x, world.y, world.z);
    return out;
}

Vector3 SceneRenderer::unproject(const Vector3& screen)
{
    Camera* camera = getCamera();
    if (camera == nullptr)
        return screen;
    Matrix44 view, projection;
    computeCameraMatrices(*camera, m_aspectRatio, view, projection);
    static const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Vector3 out;
    if (!RenderUtil::unprojectPoint(projection, view, unit, out.x, out.y, out.z, screen.x, screen.y, screen.z))
        return Vector3(0.0f, 0.0f, 0.0f);
    return out;
}

void SceneRenderer::setSharedShaderParameter(uint32_t index, float value)
{
    if (index < RenderContext::NumSharedShaderParameters)
        m_renderContext.sharedShaderParameters[index] = value;
}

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

void SceneRenderer::prepareFrame(void*, bool)
{
    m_renderContext.camera = getCamera();
    m_renderContext.shadowFocusShape = getShadowFocusBox();
    ITextureObject* blended = m_envMapBlender.update();
    if (blended == nullptr) {
        m_renderContext.envMap = m_defaultEnvMap;
    } else {
        if (m_blendedEnvMap == nullptr || m_blendedEnvMap->getTextureObject() != blended)
            m_blendedEnvMap = std::make_unique<Texture>("EnvMap", ResourceTypeTexture, blended, false);
        m_renderContext.envMap = m_blendedEnvMap.get();
    }
    m_renderContext.beginFrame();
}

void SceneRenderer::renderDisplay(void*, bool)
{
    m_renderContext.postProcessingEnabled = postProcessingEnabled;
    m_renderContext.cloudRenderingEnabled = cloudRenderingEnabled;
    m_renderContext.postFxSettingsChanged = postFxSettingsChanged;
    postFxSettingsChanged = 0;
}

void SceneRenderer::compositeDisplays(void*) {}

void SceneRenderer::renderToTargets(Camera* camera, ITextureObject* colorTarget, ITextureObject* depthTarget, float,
                                    uint32_t, uint32_t, uint32_t, uint32_t, const float clearColor[4])
{
    ICommandBuffer* commandBuffer = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (getRootNode() == nullptr || camera == nullptr || colorTarget == nullptr || commandBuffer == nullptr)
        return;
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = colorTarget;
    targets.colorTargets[0].loadAction = LOAD_ACTION_CLEAR;
    targets.colorTargets[0].storeMode = STORE_MODE_STORE;
    targets.colorTargets[0].clearColor = clearColor;
    targets.depthTexture = depthTarget;
    targets.depthLoadAction = LOAD_ACTION_CLEAR;
    targets.depthStoreMode = STORE_MODE_DONT_CARE;
    targets.clearDepth = 1.0f;
    commandBuffer->setRenderTargets(targets, 0, 0, 0, 0, colorTarget->getWidth(), colorTarget->getHeight());
}

void SceneRenderer::accumulateStats() {}

void SceneRenderer::resize(float uiResolutionFactor, float resolutionFactor3D)
{
    m_uiResolutionFactor = uiResolutionFactor;
    m_resolutionFactor3D = resolutionFactor3D;
}

void SceneRenderer::projectThroughMainView(const float worldPoint[3], float out[3]) const
{
    static constexpr float UnitViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    RenderUtil::projectPoint(m_mainView.projection, m_mainView.view, UnitViewport, out[0], out[1], out[2],
                             worldPoint[0], worldPoint[1], worldPoint[2]);
}
