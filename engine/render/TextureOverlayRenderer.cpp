/*
 * Collects textured quads in a CPU array and draws them in batches that share one texture, and
 * draws a video frame as a single quad from three planes. addQuad computes clip-space corners and
 * flushes first when the texture changes or the batch is full. drawVideo flushes before drawing
 * because it reuses the batch's vertex and index buffers. Separately, queueRenderOverlay fills a
 * list of borrowed overlay pointers, which renderOverlayScenes later renders and empties.
 */
#include "engine/render/TextureOverlayRenderer.h"

#include "base/math/Matrix44.h"
#include "base/render/BufferDesc.h"
#include "base/render/IBlendState.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/RenderStateDesc.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/RenderUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "base/render/VertexDeclarationDesc.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/RenderOverlay.h"
#include "engine/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t VerticesPerQuad = 4;
constexpr uint32_t IndicesPerQuad = 6;
constexpr uint32_t MapWriteDiscard = 1;
constexpr uint32_t VideoVertexBytes = 4 * sizeof(TextureOverlayRenderer::VideoVertex);
// 128 quads of 4 vertices at 24 bytes each make 12288 bytes. This sizes both the device buffer and
// the copy in flush, so m_quads must hold the same number of vertices.
constexpr uint32_t BatchBytes =
    TextureOverlayRenderer::MaxQuadsPerBatch * VerticesPerQuad * sizeof(TextureOverlayRenderer::OverlayVertex);
// The order matters: index k here is the same k that drawVideo uses for its planes, luma first.
const char* const VideoTextureNames[3] = {"Y_Tex", "Cb_Tex", "Cr_Tex"};

// Rounds a 0 to 1 channel to a byte: 0.5 gives 128 and 1.0 gives 255.5, cut to 255. The mask keeps
// the low byte and does not clamp, so channels have to arrive within 0 to 1.
uint32_t packChannel(float c)
{
    const float scaled = c * 255.0f + 0.5f;
    // The negated test also catches NaN, which fails both comparisons, and the bounds keep the
    // integer cast below defined.
    if (!(scaled > -2.0e9f && scaled < 2.0e9f))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFFu;
}

// Screen units to clip space.
void toClip(const Matrix44& projection, float x, float y, float& outX, float& outY)
{
    outX = x * projection.m[0] + y * projection.m[4] + projection.m[12];
    outY = x * projection.m[1] + y * projection.m[5] + projection.m[13];
}

Matrix44 overlayProjection()
{
    Matrix44 projection;
    RenderUtil::createOrthographicMatrix(projection, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    return projection;
}
} // namespace

TextureOverlayRenderer::TextureOverlayRenderer(IRenderDevice* device) : m_device(device)
{
    m_projection = overlayProjection();
    for (int32_t& slot : m_videoProgram.textureSlots)
        slot = -1;
    if (m_device == nullptr)
        return;
    // One binding serves both overlay loads. Its program is copied out only after a successful
    // load, so a failed second load leaves m_arrayProgram null.
    ShaderProgramBinding binding;
    const ShaderBindingLayout plain;
    if (AdhocShaderManager::getInstance().loadShader(m_device, "overlay.cg", nullptr, nullptr, 0, plain, binding))
        m_overlayProgram = binding.program;
    if (AdhocShaderManager::getInstance().loadShader(m_device, "overlayArrayTexture.cg", nullptr, nullptr, 0, plain,
                                                     binding))
        m_arrayProgram = binding.program;
    ShaderBindingLayout video;
    video.textureNames = VideoTextureNames;
    video.textureCount = 3;
    // Finds the unit that drawVideo binds each plane to. A name without a slot keeps -1 in
    // m_videoSlots and is skipped there.
    if (AdhocShaderManager::getInstance().loadShader(m_device, "videoOverlay.cg", nullptr, nullptr, 0, video,
                                                     m_videoProgram))
        for (uint32_t k = 0; k < 3; ++k)
            if (m_videoProgram.textureSlots[k] >= 0)
                m_videoSlots[k] = m_videoProgram.program->getTextureBinding(
                    static_cast<uint32_t>(m_videoProgram.textureSlots[k]), 1);

    // With depth writes off and the test always passing, overlays cover one another purely in the
    // order they are drawn.
    DepthStencilStateDesc depth;
    depth.depthWrite = 0;
    depth.depthCompare = 1; // always
    m_depthState = m_device->createDepthStencilState(depth);
    BlendStateDesc blend;
    blend.srcColor = 7; // source alpha
    blend.dstColor = 9; // one minus source alpha
    // The quad's own alpha adds nothing here. With an additive blend, a target alpha of 1 under a
    // quad alpha of 0.25 becomes 0.75.
    blend.srcAlpha = 1; // zero
    blend.dstAlpha = 9;
    m_blendState = m_device->createBlendState(blend);
    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 1;
    m_rasterizerState = m_device->createRasterizerState(rasterizer);

    // The formats follow OverlayVertex field by field, with u, v and layer as one three-float
    // coordinate. The struct and this declaration must change together.
    VertexDeclarationDesc overlay;
    overlay.numStreams = 1;
    overlay.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT2;
    overlay.attributes[BX_ATTR_COLOR0].format = VERTEX_FORMAT_UBYTE4_NORM;
    overlay.attributes[BX_ATTR_TEXCOORD0].format = VERTEX_FORMAT_FLOAT3;
    m_overlayDeclaration = m_device->createVertexDeclaration(overlay);
    VertexDeclarationDesc videoDesc;
    videoDesc.numStreams = 1;
    videoDesc.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT2;
    videoDesc.attributes[BX_ATTR_TEXCOORD0].format = VERTEX_FORMAT_FLOAT2;
    m_videoDeclaration = m_device->createVertexDeclaration(videoDesc);

    // A full batch has 512 vertices, so its highest index, 511, fits 16 bits. The pattern does not
    // depend on the quads, so one static buffer serves both batches and video.
    uint16_t indices[MaxQuadsPerBatch * IndicesPerQuad];
    RenderUtil::writeQuadIndices(indices, MaxQuadsPerBatch);
    BufferDesc indexDesc;
    indexDesc.initialData = indices;
    indexDesc.size = sizeof(indices);
    indexDesc.usage = BufferDesc::UsageStatic;
    indexDesc.debugName = "TextureOverlayRenderer index buffer";
    m_indexBuffer = m_device->createIndexBuffer(indexDesc);
    BufferDesc vertexDesc;
    vertexDesc.size = BatchBytes;
    vertexDesc.usage = BufferDesc::UsageDynamic;
    vertexDesc.debugName = "TextureOverlayRenderer vertex buffer";
    m_vertexBuffer = m_device->createVertexBuffer(vertexDesc);
    m_quads = std::make_unique<OverlayVertex[]>(size_t(MaxQuadsPerBatch) * VerticesPerQuad);
    // All or nothing: one failed program, state or buffer turns off both overlay and video
    // drawing.
    m_ready = m_overlayProgram != nullptr && m_arrayProgram != nullptr && m_videoProgram.program != nullptr &&
              m_depthState && m_blendState && m_rasterizerState && m_overlayDeclaration && m_videoDeclaration &&
              m_indexBuffer && m_vertexBuffer && m_quads;
}

TextureOverlayRenderer::~TextureOverlayRenderer()
{
    // Overlays that outlive the renderer must not reach back into it.
    for (RenderOverlay* overlay : m_renderList)
        overlay->setQueued(false);
}

// Fills axes with the x axis, the y axis and the origin, two values each. The pivot is an offset
// from (x, y) in screen units, not a fraction of the quad, and the rotation is in radians.
void TextureOverlayRenderer::quadAxes(float x, float y, float width, float height, float rotation, float pivotX,
                                      float pivotY, float axes[6]) const
{
    // Written one by one: a copy through a stack array stalls on store forwarding.
    if (rotation == 0.0f) {
        axes[0] = width;
        axes[1] = 0.0f;
        axes[2] = 0.0f;
        axes[3] = height;
        axes[4] = x;
        axes[5] = y;
        return;
    }
    // Screen units are not square, so the turn is corrected by the aspect ratio. On a 200 by 100
    // target a is 2: a width of 0.1 is 20 pixels, and turned by 90 degrees it becomes a vertical
    // 0.2, again 20 pixels.
    const float a = m_targetWidth > 0 && m_targetHeight > 0
                        ? static_cast<float>(m_targetWidth) / static_cast<float>(m_targetHeight)
                        : 1.0f;
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    axes[0] = c * width;
    axes[1] = a * s * width;
    axes[2] = -s * height / a;
    axes[3] = c * height;
    // Moves the origin so that the pivot point, (x + pivotX, y + pivotY), stays in place under the
    // rotation.
    axes[4] = x + pivotX - c * pivotX + s * pivotY / a;
    axes[5] = y + pivotY - c * pivotY - a * s * pivotX;
}

// A null texture or an unready renderer drops the quad silently. The texture is held as a plain
// pointer until the batch is flushed, so it must live that long; flushIfTexture draws the quads
// that still use it.
void TextureOverlayRenderer::addQuad(ITextureObject* texture, int32_t layer, const float color[4],
                                     RenderContext& context, bool flip, float x, float y, float width, float height,
                                     const QuadUVs& uvs, float rotation, float pivotX, float pivotY)
{
    if (texture == nullptr || !isReady())
        return;
    // Pending quads must go out under the old texture before m_batchTexture is replaced below.
    // With 128 quads pending, the next one triggers a flush and lands in slot 0.
    if ((m_numPendingQuads > 0 && m_batchTexture != texture) || m_numPendingQuads >= MaxQuadsPerBatch)
        flush(context);
    m_batchTexture = texture;
    float axes[6];
    quadAxes(x, y, width, height, rotation, pivotX, pivotY, axes);
    const uint32_t packed = packChannel(color[0]) | packChannel(color[1]) << 8 | packChannel(color[2]) << 16 |
                            packChannel(color[3]) << 24;
    // The quad's origin and axes in clip space once; the corners are sums of them.
    const Matrix44& projection = m_projection;
    float originX, originY;
    toClip(projection, axes[4], axes[5], originX, originY);
    // Axes are directions, so the translation elements 12 and 13 are left out; originX and originY
    // already include them.
    const float xAxisX = axes[0] * projection.m[0] + axes[1] * projection.m[4];
    const float xAxisY = axes[0] * projection.m[1] + axes[1] * projection.m[5];
    const float yAxisX = axes[2] * projection.m[0] + axes[3] * projection.m[4];
    const float yAxisY = axes[2] * projection.m[1] + axes[3] * projection.m[5];
    // Corners: origin, + x axis, + both, + y axis; their texture corners 0, 2, 3, 1.
    const float cornerPositions[4][2] = {{originX, originY},
                                         {originX + xAxisX, originY + xAxisY},
                                         {originX + xAxisX + yAxisX, originY + xAxisY + yAxisY},
                                         {originX + yAxisX, originY + yAxisY}};
    // uvs lists its corners as origin, + y, + x, both, whereas the vertices run around the quad;
    // this table maps one order to the other.
    const int uvCorner[4] = {0, 2, 3, 1};
    OverlayVertex* out = m_quads.get() + size_t(m_numPendingQuads) * VerticesPerQuad;
    for (int i = 0; i < 4; ++i) {
        OverlayVertex& vertex = out[i];
        vertex.x = cornerPositions[i][0];
        vertex.y = cornerPositions[i][1];
        vertex.color = packed;
        vertex.u = uvs.u[uvCorner[i]];
        vertex.v = flip ? 1.0f - uvs.v[uvCorner[i]] : uvs.v[uvCorner[i]];
        vertex.layer = static_cast<float>(layer);
    }
    ++m_numPendingQuads;
}

// The pending count ends at zero on every path, so quads that cannot be drawn are dropped and not
// retried in a later flush.
void TextureOverlayRenderer::flush(RenderContext&)
{
    ICommandBuffer* commandBuffer = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (!isReady() || m_numPendingQuads == 0 || commandBuffer == nullptr) {
        m_numPendingQuads = 0;
        return;
    }
    // Discarding the old contents lets several flushes share this buffer in one frame without
    // overwriting vertices that earlier draws may still read.
    void* memory = m_vertexBuffer->map(0, BatchBytes, MapWriteDiscard);
    if (memory == nullptr) {
        m_numPendingQuads = 0;
        m_batchTexture = nullptr;
        return;
    }
    std::memcpy(memory, m_quads.get(), BatchBytes);
    m_vertexBuffer->unmap();
    IVertexBuffer* buffer = m_vertexBuffer.get();
    commandBuffer->setVertexBuffers(&buffer, 1, m_overlayDeclaration.get());
    commandBuffer->setIndexBuffer(m_indexBuffer.get());
    const bool array = m_batchTexture->getTextureType() == TextureObjectDesc::Type2DArray;
    commandBuffer->setProgram(array ? m_arrayProgram : m_overlayProgram);
    commandBuffer->setFragmentTexture(0, m_batchTexture);
    commandBuffer->setDepthStencilState(m_depthState.get());
    commandBuffer->setBlendState(m_blendState.get());
    commandBuffer->setRasterizerState(m_rasterizerState.get());
    commandBuffer->draw(m_numPendingQuads * IndicesPerQuad, 0, PRIMITIVE_TRIANGLE_LIST);
    commandBuffer->setFragmentTexture(0, nullptr);
    m_numPendingQuads = 0;
    m_batchTexture = nullptr;
}

void TextureOverlayRenderer::flushIfTexture(const ITextureObject* texture, RenderContext& context)
{
    if (m_numPendingQuads > 0 && m_batchTexture == texture)
        flush(context);
}

void TextureOverlayRenderer::drawVideo(ITextureObject* luma, ITextureObject* blueDifference,
                                       ITextureObject* redDifference, RenderContext& context, float x, float y,
                                       float width, float height)
{
    // Pending quads were submitted earlier, so they have to be drawn before the video to stay
    // beneath it.
    flush(context);
    ICommandBuffer* commandBuffer = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    if (!isReady() || commandBuffer == nullptr)
        return;
    float axes[6];
    quadAxes(x, y, width, height, 0.0f, 0.0f, 0.0f, axes);
    // The buffer may be the one a flush drew from this frame: discard, never overwrite it.
    auto* vertices = static_cast<VideoVertex*>(m_vertexBuffer->map(0, VideoVertexBytes, MapWriteDiscard));
    if (vertices == nullptr)
        return;
    const Matrix44& projection = m_projection;
    const float cornerX[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float cornerY[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        const float sx = axes[4] + cornerX[i] * axes[0] + cornerY[i] * axes[2];
        const float sy = axes[5] + cornerX[i] * axes[1] + cornerY[i] * axes[3];
        VideoVertex vertex{};
        toClip(projection, sx, sy, vertex.x, vertex.y);
        // The frame's first row is its top: v = 1 at the origin corner.
        vertex.u = cornerX[i];
        vertex.v = 1.0f - cornerY[i];
        std::memcpy(vertices + i, &vertex, sizeof(vertex));
    }
    m_vertexBuffer->unmap();
    commandBuffer->setDepthStencilState(m_depthState.get());
    commandBuffer->setBlendState(m_blendState.get());
    commandBuffer->setRasterizerState(m_rasterizerState.get());
    IVertexBuffer* buffer = m_vertexBuffer.get();
    commandBuffer->setVertexBuffers(&buffer, 1, m_videoDeclaration.get());
    commandBuffer->setIndexBuffer(m_indexBuffer.get());
    commandBuffer->setProgram(m_videoProgram.program);
    ITextureObject* const planes[3] = {luma, blueDifference, redDifference};
    for (int k = 0; k < 3; ++k)
        if (m_videoSlots[k] >= 0)
            commandBuffer->setFragmentTexture(static_cast<uint32_t>(m_videoSlots[k]), planes[k]);
    commandBuffer->draw(IndicesPerQuad, 0, PRIMITIVE_TRIANGLE_LIST);
    for (int k = 0; k < 3; ++k)
        if (m_videoSlots[k] >= 0)
            commandBuffer->setFragmentTexture(static_cast<uint32_t>(m_videoSlots[k]), nullptr);
}

// The flag on the overlay replaces a search of the list. The pointer is not owned, so an overlay
// must be removed before it is destroyed.
void TextureOverlayRenderer::queueRenderOverlay(RenderOverlay* overlay)
{
    if (overlay == nullptr || overlay->isQueued())
        return;
    m_renderList.push_back(overlay);
    overlay->setQueued(true);
}

// Clears the flag even if the overlay was not listed. Erasing invalidates iterators, so this must
// not run while the list is being walked.
void TextureOverlayRenderer::removeRenderOverlay(RenderOverlay* overlay)
{
    std::erase(m_renderList, overlay);
    if (overlay != nullptr)
        overlay->setQueued(false);
}

// Leaves the overlays queued, so it belongs between queueing and renderOverlayScenes, which passes
// over overlays that have no targets.
void TextureOverlayRenderer::createRenderOverlayTargets(IRenderDevice* device)
{
    for (RenderOverlay* overlay : m_renderList)
        overlay->createTargets(device);
}

void TextureOverlayRenderer::renderOverlayScenes(IRenderDevice* device, SceneRenderer* sceneRenderer)
{
    for (RenderOverlay* overlay : m_renderList) {
        // Cleared before the skip below, so an overlay that is not rendered this time can still be
        // queued again.
        overlay->setQueued(false);
        ITextureObject* color = overlay->getTexture();
        ITextureObject* depth = overlay->getDepthTarget();
        // Targets the device could not make are never rendered into.
        if (color == nullptr || depth == nullptr || sceneRenderer == nullptr)
            continue;
        if (Camera* camera = overlay->getCamera())
            sceneRenderer->renderToTargets(camera, color, depth, overlay->getAspectRatio(), 1, 1,
                                           overlay->getShapeMask(), overlay->getLightMask(), overlay->getClearColor());
        // Only the colour target is prepared, after any rendering into it. An overlay with targets
        // but no camera gets here too.
        if (device != nullptr)
            device->prepareTextureForSampling(color, false);
    }
    m_renderList.clear();
}
