#pragma once

#include "base/math/Matrix44.h"
#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class IBlendState;
class IDepthStencilState;
class IIndexBuffer;
class IProgramObject;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class IVertexBuffer;
class IVertexDeclaration;
class RenderOverlay;
class SceneRenderer;
struct RenderContext;

// Draws the 2D overlays in batches of one texture, at most 128 quads a draw, and video frames
// at once through the YCbCr program. Positions are screen units, (0, 0) the lower left and
// (1, 1) the upper right. Without every device object it draws nothing.
class TextureOverlayRenderer
{
public:
    static constexpr uint32_t MaxQuadsPerBatch = 128;
    struct OverlayVertex
    {
        float x, y;
        uint32_t color;
        float u, v, layer;
    };
    struct VideoVertex
    {
        float x, y, u, v;
    };
    // The four texture-coordinate corners of a quad, in addQuad's order.
    struct QuadUVs
    {
        float u[4];
        float v[4];
    };

    explicit TextureOverlayRenderer(IRenderDevice* device);
    ~TextureOverlayRenderer();
    TextureOverlayRenderer(const TextureOverlayRenderer&) = delete;
    TextureOverlayRenderer& operator=(const TextureOverlayRenderer&) = delete;

    bool isReady() const { return m_ready; }
    // The overlay target's size gives the aspect ratio that rotations keep; 0 for none.
    void setOverlayTargetSize(uint32_t width, uint32_t height)
    {
        m_targetWidth = width;
        m_targetHeight = height;
    }

    void addQuad(ITextureObject* texture, int32_t layer, const float color[4], RenderContext& context, bool flip,
                 float x, float y, float width, float height, const QuadUVs& uvs, float rotation, float pivotX,
                 float pivotY);
    void drawVideo(ITextureObject* luma, ITextureObject* blueDifference, ITextureObject* redDifference,
                   RenderContext& context, float x, float y, float width, float height);
    // Draws and empties the batch.
    void flush(RenderContext& context);
    void flushIfTexture(const ITextureObject* texture, RenderContext& context);
    void renderLayer(RenderContext& context) { flush(context); }
    void render(RenderContext& context) { flush(context); }

    // Lists the overlay for this frame's scene rendering unless it is listed already.
    void queueRenderOverlay(RenderOverlay* overlay);
    // Takes every occurrence of the overlay out of the list.
    void removeRenderOverlay(RenderOverlay* overlay);
    const std::vector<RenderOverlay*>& getRenderList() const { return m_renderList; }
    void createRenderOverlayTargets(IRenderDevice* device);
    // Renders each listed overlay's camera into its targets, in list order, then empties the
    // list. Overlays without targets or without a camera are skipped.
    void renderOverlayScenes(IRenderDevice* device, SceneRenderer* sceneRenderer);

    uint32_t getOverlayTargetWidth() const { return m_targetWidth; }
    uint32_t getOverlayTargetHeight() const { return m_targetHeight; }
    uint32_t getNumPendingQuads() const { return m_numPendingQuads; }
    const ITextureObject* getBatchTexture() const { return m_batchTexture; }
    IRenderDevice* getDevice() const { return m_device; }
    IVertexBuffer* getVertexBuffer() const { return m_vertexBuffer.get(); }
    IProgramObject* getOverlayProgram() const { return m_overlayProgram; }
    IProgramObject* getArrayProgram() const { return m_arrayProgram; }
    IProgramObject* getVideoProgram() const { return m_videoProgram.program; }

private:
    // The quad's screen matrix: x axis, y axis and origin, rotated in the target's proportions.
    void quadAxes(float x, float y, float width, float height, float rotation, float pivotX, float pivotY,
                  float axes[6]) const;

    IRenderDevice* m_device;
    IProgramObject* m_overlayProgram = nullptr; // owned by the shader store
    IProgramObject* m_arrayProgram = nullptr;
    ShaderProgramBinding m_videoProgram;
    int32_t m_videoSlots[3] = {-1, -1, -1};
    std::unique_ptr<IDepthStencilState> m_depthState;
    std::unique_ptr<IBlendState> m_blendState;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
    std::unique_ptr<IVertexDeclaration> m_overlayDeclaration;
    std::unique_ptr<IVertexDeclaration> m_videoDeclaration;
    std::unique_ptr<IIndexBuffer> m_indexBuffer;
    std::unique_ptr<IVertexBuffer> m_vertexBuffer;
    std::unique_ptr<OverlayVertex[]> m_quads;
    uint32_t m_numPendingQuads = 0;
    ITextureObject* m_batchTexture = nullptr;
    uint32_t m_targetWidth = 0;
    uint32_t m_targetHeight = 0;
    bool m_ready = false;
    Matrix44 m_projection;
    std::vector<RenderOverlay*> m_renderList;
};
