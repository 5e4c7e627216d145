/*
 * Keeps the placement, colour, UV and rotation state of a screen quad and turns it into one
 * addQuad call when render runs. The setters only store values; nothing reaches the renderer
 * before render asks the subclass for its texture. Drawing and flushing go through two pointers
 * shared by all overlays, so setRenderers has to run before the first render for anything to
 * appear.
 */
#include "engine/render/Overlay.h"

#include "engine/render/SceneRenderer.h"

namespace
{
// Borrowed pointers: nothing here deletes them, and setRenderers(nullptr, nullptr) turns addQuad
// and flushBatchUsing into no-ops.
TextureOverlayRenderer* s_overlayRenderer = nullptr;
SceneRenderer* s_sceneRenderer = nullptr;
} // namespace

// The UV arguments 0, 0, 1, 1 spread to the corners (0, 0), (0, 1), (1, 0), (1, 1).
Overlay::Overlay(const char* name, float x, float y, float width, float height, float ua, float va, float ub, float vb)
    : Entity(name, true), m_width(width), m_height(height), m_x(x), m_y(y),
      m_uvs{{ua, ua, ub, ub}, {va, vb, va, vb}}
{
    addClassId(EntityClassId::Overlay);
}

Overlay::~Overlay() = default;

void Overlay::setRect(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void Overlay::setColor(float r, float g, float b, float a)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
}

// The input is interleaved, so corner 2 reads uvs[4] and uvs[5]. The changed flag is only ever
// raised here; it stays set over later equal calls until clearUVsChanged.
void Overlay::setUVs(const float uvs[8])
{
    for (int corner = 0; corner < 4; ++corner) {
        const float u = uvs[corner * 2];
        const float v = uvs[corner * 2 + 1];
        // Compared as written, so that a NaN always counts as a change.
        if (!(u == m_uvs.u[corner]) || !(v == m_uvs.v[corner]))
            m_uvsChanged = true;
        m_uvs.u[corner] = u;
        m_uvs.v[corner] = v;
    }
}

void Overlay::setRotation(float rotation, float pivotX, float pivotY)
{
    m_rotation = rotation;
    m_pivotX = pivotX;
    m_pivotY = pivotY;
}

void Overlay::render(RenderContext& context)
{
    addQuad(getTexture(), m_layer, false, context);
}

void Overlay::addQuad(ITextureObject* texture, int32_t layer, bool flip, RenderContext& context)
{
    if (s_overlayRenderer == nullptr)
        return;
    s_overlayRenderer->addQuad(texture, layer, m_color, context, flip, m_x, m_y, m_width, m_height, m_uvs, m_rotation,
                               m_pivotX, m_pivotY);
}

void Overlay::flushBatchUsing(const ITextureObject* texture)
{
    if (texture != nullptr && s_overlayRenderer != nullptr && s_sceneRenderer != nullptr)
        s_overlayRenderer->flushIfTexture(texture, s_sceneRenderer->getRenderContext());
}

void Overlay::setRenderers(TextureOverlayRenderer* overlayRenderer, SceneRenderer* sceneRenderer)
{
    s_overlayRenderer = overlayRenderer;
    s_sceneRenderer = sceneRenderer;
}

TextureOverlayRenderer* Overlay::getOverlayRenderer()
{
    return s_overlayRenderer;
}

SceneRenderer* Overlay::getSceneRenderer()
{
    return s_sceneRenderer;
}

IRenderDevice* Overlay::getDevice()
{
    return s_overlayRenderer != nullptr ? s_overlayRenderer->getDevice() : nullptr;
}
