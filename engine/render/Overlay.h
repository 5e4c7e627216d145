#pragma once

#include "engine/entity/Entity.h"
#include "engine/render/TextureOverlayRenderer.h"

#include <cstdint>

class ITextureObject;
class SceneRenderer;
struct RenderContext;

// A textured 2D quad on the screen, in screen units ((0, 0) lower left, (1, 1) upper right).
// It draws nothing until render is called, which hands one quad to the engine's overlay
// renderer for the frame's batch. The kinds of overlay differ in the texture they show.
class Overlay : public Entity
{
public:
    // The corners of the UV pairs: (ua, va), (ua, vb), (ub, va), (ub, vb).
    Overlay(const char* name, float x, float y, float width, float height, float ua, float va, float ub, float vb);
    ~Overlay() override;

    void setRect(float x, float y, float width, float height);
    void setColor(float r, float g, float b, float a);
    // u and v of the four corners in corner order; changed only when a value differs.
    void setUVs(const float uvs[8]);
    void setLayer(int32_t layer) { m_layer = layer; }
    void setRotation(float rotation, float pivotX, float pivotY);

    // Queues the quad with the engine's overlay renderer.
    virtual void render(RenderContext& context);
    // The device texture shown, or null (which draws nothing).
    virtual ITextureObject* getTexture() = 0;
    // Draws the overlay renderer's pending batch now when it uses the texture: every
    // overlay calls it before a texture it shows goes away.
    static void flushBatchUsing(const ITextureObject* texture);

    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getWidth() const { return m_width; }
    float getHeight() const { return m_height; }
    const TextureOverlayRenderer::QuadUVs& getUVs() const { return m_uvs; }
    const float* getColor() const { return m_color; }
    int32_t getLayer() const { return m_layer; }
    float getRotation() const { return m_rotation; }
    bool getUVsChanged() const { return m_uvsChanged; }
    void clearUVsChanged() { m_uvsChanged = false; }

    // The engine's overlay renderer and scene renderer, which overlays draw through, flush
    // and make their device objects with: set by the engine after it made both, cleared
    // before either goes. Without them overlays draw and flush nothing.
    static void setRenderers(TextureOverlayRenderer* overlayRenderer, SceneRenderer* sceneRenderer);
    static TextureOverlayRenderer* getOverlayRenderer();
    static SceneRenderer* getSceneRenderer();
    // The overlay renderer's device, else null.
    static IRenderDevice* getDevice();

protected:
    // Hands the quad to the renderer with this texture, layer and flip.
    void addQuad(ITextureObject* texture, int32_t layer, bool flip, RenderContext& context);

    float m_width;
    float m_height;
    float m_x;
    float m_y;
    TextureOverlayRenderer::QuadUVs m_uvs;
    int32_t m_layer = 0;
    float m_rotation = 0.0f;
    float m_pivotX = 0.0f;
    float m_pivotY = 0.0f;
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_uvsChanged = true;
};
