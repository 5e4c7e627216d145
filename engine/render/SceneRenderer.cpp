#include "engine/render/SceneRenderer.h"

void SceneRenderer::setDefaultCamera(Camera* camera)
{
    m_defaultCamera = camera;
}
