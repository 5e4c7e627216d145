#include "engine/render/TextureOverlayRenderer.h"

void TextureOverlayRenderer::flush(RenderContext&)
{
    m_numPendingQuads = 0;
}

void TextureOverlayRenderer::createRenderOverlayTargets(IRenderDevice*) {}

void TextureOverlayRenderer::renderOverlayScenes(IRenderDevice*, SceneRenderer*) {}
