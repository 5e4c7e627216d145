#pragma once

#include "engine/render/Overlay.h"

#include <cstdint>
#include <memory>

class Camera;
class IRenderDevice;
class ITextureObject;
class TextureOverlayRenderer;

// An overlay showing two offscreen targets ("RenderOverlay" colour, "RenderOverlayDepthBuffer"
// depth) into which the scene renderer draws a camera's view in the frames the overlay is
// queued for. The camera is held by its entity id and looked up at each render, so a camera
// that a script deleted renders nothing. Targets that cannot be made leave the overlay
// without targets: it then neither renders its camera nor draws.
class RenderOverlay : public Overlay
{
public:
    static constexpr const char* Name = "RenderOverlay";

    // The camera id counts only while it names a camera. Creates no targets yet.
    RenderOverlay(uint32_t cameraId, TextureOverlayRenderer* renderer, int32_t targetWidth, int32_t targetHeight,
                  bool transparentBackground, uint32_t shapeMask, uint32_t lightMask, float aspectRatio, float x,
                  float y, float width, float height, float ua, float va, float ub, float vb);
    // Leaves the renderer's list when queued, then deletes both targets.
    ~RenderOverlay() override;

    // Makes both targets if the colour target is missing; false without them. A size below
    // 1 or beyond the device's limit is logged once and never asked of the device.
    bool createTargets(IRenderDevice* device);
    // The colour target, mirrored in v on devices whose viewport origin is the top left.
    void render(RenderContext& context) override;
    ITextureObject* getTexture() override { return m_colorTarget.get(); }
    ITextureObject* getDepthTarget() const { return m_depthTarget.get(); }

    // Keeps the id when it names a camera, else none.
    void setCamera(uint32_t cameraId);
    // The camera of the kept id while it is still a camera entity, else null.
    Camera* getCamera() const;
    void setAspectRatio(float aspectRatio) { m_aspectRatio = aspectRatio; }
    float getAspectRatio() const { return m_aspectRatio; }
    uint32_t getShapeMask() const { return m_shapeMask; }
    uint32_t getLightMask() const { return m_lightMask; }
    const float* getClearColor() const { return m_clearColor; }
    int32_t getTargetWidth() const { return m_targetWidth; }
    int32_t getTargetHeight() const { return m_targetHeight; }

    // Into the renderer's list for this frame's scene rendering, once however often it is asked.
    void queue();
    // In the renderer's list for this frame; the renderer sets and clears it.
    bool isQueued() const { return m_queued; }
    void setQueued(bool queued) { m_queued = queued; }

private:
    int32_t m_targetWidth;
    int32_t m_targetHeight;
    std::unique_ptr<ITextureObject> m_colorTarget;
    std::unique_ptr<ITextureObject> m_depthTarget;
    uint32_t m_cameraId = 0;
    TextureOverlayRenderer* m_renderer;
    bool m_queued = false;
    // The scene renderer counting this overlay (its reflection maps stay released meanwhile).
    SceneRenderer* m_countedBy = nullptr;
    bool m_sizeReported = false;
    float m_aspectRatio;
    uint32_t m_shapeMask;
    uint32_t m_lightMask;
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
