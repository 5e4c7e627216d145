#pragma once

#include <cstdint>

class IRenderDevice;
class SceneRenderer;
struct RenderContext;

// Draws the 2D overlays in batches of one texture. The overlay programs and the overlay
// objects come with the scene passes; until then no quad is ever batched, so every flush
// finds an empty batch and the render list stays empty.
class TextureOverlayRenderer
{
public:
    static constexpr uint32_t MaxQuadsPerBatch = 128;

    explicit TextureOverlayRenderer(IRenderDevice* device) : m_device(device) {}
    TextureOverlayRenderer(const TextureOverlayRenderer&) = delete;
    TextureOverlayRenderer& operator=(const TextureOverlayRenderer&) = delete;

    // Draws and empties the batch.
    void flush(RenderContext& context);
    void renderLayer(RenderContext& context) { flush(context); }
    void render(RenderContext& context) { flush(context); }

    void createRenderOverlayTargets(IRenderDevice* device);
    void renderOverlayScenes(IRenderDevice* device, SceneRenderer* sceneRenderer);

    uint32_t getNumPendingQuads() const { return m_numPendingQuads; }
    IRenderDevice* getDevice() const { return m_device; }

private:
    IRenderDevice* m_device;
    uint32_t m_numPendingQuads = 0;
};
