#include "engine/render/SceneRenderer.h"

#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/scene/CullingWorld.h"

SceneRenderer::SceneRenderer(IRenderDevice* device, TextureFont* font, uint32_t depthFormat,
                             float uiResolutionFactor, float resolutionFactor3D)
    : m_device(device), m_debugRenderer(device), m_renderContext(device, font, &m_debugRenderer),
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

void SceneRenderer::setRootNode(RawTransformGroup* root)
{
    m_rootNode = root;
    CullingWorld::getInstance().setSceneRoot(root);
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

void SceneRenderer::accumulateStats() {}

void SceneRenderer::resize(float uiResolutionFactor, float resolutionFactor3D)
{
    m_uiResolutionFactor = uiResolutionFactor;
    m_resolutionFactor3D = resolutionFactor3D;
}
