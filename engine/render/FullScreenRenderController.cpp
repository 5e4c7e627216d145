/*
 * Fills render targets with full-screen triangles, wrapped rectangles and tile copies, sharing one
 * set of buffers and states. createResources has to succeed in making the buffers, declaration and
 * states first, since the draws do nothing without them. drawFullScreen and drawWrappedRect bind
 * only states and vertices, so the caller sets its program, textures and render target beforehand.
 * copyTile binds its own target, program and source, and leaves that target, program and states
 * set on the command buffer when it returns.
 */
#include "engine/render/FullScreenRenderController.h"

#include "base/log/LogManager.h"
#include "base/render/IProgramObject.h"
#include "base/render/IRenderDevice.h"
#include "base/shader/AdhocShaderManager.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const BindingTextureNames[] = {"stagingTexture"};
constexpr uint32_t StagingTextureBinding = 0;
constexpr uint32_t DynamicVertexCount = 6;
// Vertex buffers: the old contents are dropped by the lock.
constexpr uint32_t MapWriteDiscard = 1;

// x, y, u, v of the three vertices that cover clip space. Texture row 0 is the top one, at
// clip y = +1, so v runs down the target: a pass reading a texture of the same size sees
// each texel at its own place.
constexpr float FullScreenTriangle[12] = {-1.0f, 3.0f, 0.0f, -1.0f, -1.0f, -1.0f, 0.0f, 1.0f,
                                          3.0f,  -1.0f, 2.0f, 1.0f};

struct Range
{
    float start;
    float end;
};

// The axis range in the unit square, split at 1: one or two parts.
uint32_t splitRange(float low, float high, Range parts[2])
{
    // Shifts the range by whole units so that it starts in the unit interval. From -0.25 to 0.25
    // the base is -1, which gives 0.75 to 1.25 and so the parts 0.75 to 1 and 0 to 0.25. The
    // caller passes low below high.
    const float base = std::floor(low);
    float start = low - base;
    float end = high - base;
    // A range one unit long or longer touches every coordinate, so it becomes the single part 0 to
    // 1 instead of drawing some texels twice.
    if (end >= start + 1.0f) {
        start = 0.0f;
        end = 1.0f;
    }
    parts[0] = Range{start, std::min(end, 1.0f)};
    if (end > 1.0f) {
        parts[1] = Range{0.0f, end - 1.0f};
        return 2;
    }
    return 1;
}
} // namespace

FullScreenRenderController::FullScreenRenderController()
{
    m_bindingLayout.textureNames = BindingTextureNames;
    m_bindingLayout.textureCount = 1;
}

FullScreenRenderController::~FullScreenRenderController() = default;

bool FullScreenRenderController::createResources(IRenderDevice* device)
{
    if (device == nullptr)
        return false;
    // Each object is made only while its pointer is null, so a repeated call retries what failed
    // before and keeps the rest.
    if (m_staticVertexBuffer == nullptr) {
        BufferDesc desc;
        desc.initialData = FullScreenTriangle;
        desc.size = sizeof(FullScreenTriangle);
        desc.usage = BufferDesc::UsageStatic;
        desc.debugName = "FullScreenRenderController static vertex buffer";
        m_staticVertexBuffer = device->createVertexBuffer(desc);
    }
    if (m_dynamicVertexBuffer == nullptr) {
        BufferDesc desc;
        desc.size = DynamicVertexCount * VertexStride;
        desc.usage = BufferDesc::UsageDynamic;
        desc.debugName = "FullScreenRenderController dynamic vertex buffer";
        m_dynamicVertexBuffer = device->createVertexBuffer(desc);
    }
    if (m_vertexDeclaration == nullptr) {
        VertexDeclarationDesc desc;
        desc.numStreams = 1;
        desc.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT2, 0};
        desc.attributes[BX_ATTR_TEXCOORD0] = {VERTEX_FORMAT_FLOAT2, 0};
        m_vertexDeclaration = device->createVertexDeclaration(desc);
    }
    // The two rasterizer states differ in depthClip1 alone. The draws here bind the first; the
    // flagged one is handed out through its getter.
    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 1;
    rasterizer.depthBias = 0.0;
    rasterizer.slopeScaledDepthBias = 0.0f;
    rasterizer.depthClip1 = 0;
    if (m_rasterizerState == nullptr)
        m_rasterizerState = device->createRasterizerState(rasterizer);
    rasterizer.depthClip1 = 1;
    if (m_rasterizerStateFlagged == nullptr)
        m_rasterizerStateFlagged = device->createRasterizerState(rasterizer);
    if (m_depthState == nullptr) {
        DepthStencilStateDesc depth;
        depth.depthWrite = 0;
        depth.depthCompare = 1; // always
        m_depthState = device->createDepthStencilState(depth);
    }
    if (m_opaqueBlendState == nullptr)
        m_opaqueBlendState = device->createBlendState(BlendStateDesc{});
    if (m_alphaBlendState == nullptr) {
        BlendStateDesc blend;
        blend.srcColor = 7; // source alpha
        blend.dstColor = 9; // one minus source alpha
        blend.srcAlpha = 7;
        blend.dstAlpha = 9;
        m_alphaBlendState = device->createBlendState(blend);
    }

    // A failed load returns false but keeps the buffers and states, so drawFullScreen and
    // drawWrappedRect can still run; copyTile tests for the program itself.
    if (m_copyTileProgram.program == nullptr &&
        !AdhocShaderManager::getInstance().loadShader(device, "copyTile.cg", nullptr, nullptr, 0, m_bindingLayout,
                                                      m_copyTileProgram)) {
        LogManager::getInstance().printError("Error: Cannot load copyTile.cg\n");
        return false;
    }
    return hasResources();
}

bool FullScreenRenderController::hasResources() const
{
    // Covers what the draws bind. The flagged rasterizer state and the tile copy program are left
    // out because setStates uses neither.
    return m_staticVertexBuffer != nullptr && m_dynamicVertexBuffer != nullptr && m_vertexDeclaration != nullptr &&
           m_rasterizerState != nullptr && m_depthState != nullptr && m_opaqueBlendState != nullptr &&
           m_alphaBlendState != nullptr;
}

void FullScreenRenderController::setStates(ICommandBuffer* commands, uint32_t flags)
{
    // With KeepDepthState the depth state bound by the caller stays in force; the rasterizer and
    // blend states are replaced either way.
    commands->setRasterizerState(m_rasterizerState.get());
    if ((flags & KeepDepthState) == 0)
        commands->setDepthStencilState(m_depthState.get());
    commands->setBlendState((flags & AlphaBlend) != 0 ? m_alphaBlendState.get() : m_opaqueBlendState.get());
}

void FullScreenRenderController::drawFullScreen(ICommandBuffer* commands, uint32_t flags)
{
    if (commands == nullptr || !hasResources())
        return;
    setStates(commands, flags);
    IVertexBuffer* buffer = m_staticVertexBuffer.get();
    commands->setVertexBuffers(&buffer, 1, m_vertexDeclaration.get());
    commands->setIndexBuffer(nullptr);
    // The triangle reaches clip coordinate 3 on two sides, so the target's edges cut it: at x = 1
    // u is 1, and at y = 1 v is 0. One triangle avoids the diagonal seam two would have.
    commands->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
}

void FullScreenRenderController::drawWrappedRect(ICommandBuffer* commands, uint32_t flags, float x0, float y0,
                                                 float x1, float y1)
{
    if (commands == nullptr || !hasResources() || x0 == x1 || y0 == y1)
        return;
    // NaN or infinite corners name no rectangle.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    setStates(commands, flags);
    Range uParts[2];
    Range vParts[2];
    // Ordering each pair first lets the caller name the corners in either order. The two axes are
    // split apart from each other, so a rectangle across one edge gives two quads and one across a
    // corner gives four.
    const uint32_t uCount = splitRange(std::min(x0, x1), std::max(x0, x1), uParts);
    const uint32_t vCount = splitRange(std::min(y0, y1), std::max(y0, y1), vParts);
    IVertexBuffer* buffer = m_dynamicVertexBuffer.get();
    for (uint32_t i = 0; i < vCount; ++i) {
        for (uint32_t k = 0; k < uCount; ++k) {
            const float ua = uParts[k].start;
            const float ub = uParts[k].end;
            const float va = vParts[i].start;
            const float vb = vParts[i].end;
            // The buffer holds one quad, so it is mapped anew for each. Discarding gives fresh
            // storage while draws already recorded keep their vertices; writing over the old
            // storage could change quads the GPU has not read yet. A failed map ends the call,
            // with the earlier quads already recorded.
            auto* out = static_cast<float*>(buffer->map(0, DynamicVertexCount * VertexStride, MapWriteDiscard));
            if (out == nullptr)
                return;
            // v runs down from clip y = +1; this order keeps the triangles counter-clockwise
            // on screen, the winding the culling state keeps.
            const float corners[DynamicVertexCount][2] = {{ua, va}, {ua, vb}, {ub, va}, {ub, va}, {ua, vb}, {ub, vb}};
            // Maps unit coordinates to clip space with y flipped: corner (0.75, 0.25) lands at
            // clip (0.5, 0.5) and keeps 0.75, 0.25 as its texture coordinate.
            for (const auto& corner : corners) {
                *out++ = 2.0f * corner[0] - 1.0f;
                *out++ = 1.0f - 2.0f * corner[1];
                *out++ = corner[0];
                *out++ = corner[1];
            }
            buffer->unmap();
            commands->setVertexBuffers(&buffer, 1, m_vertexDeclaration.get());
            commands->setIndexBuffer(nullptr);
            commands->draw(DynamicVertexCount, 0, PRIMITIVE_TRIANGLE_LIST);
        }
    }
}

void FullScreenRenderController::copyTile(IRenderDevice* device, ITextureObject* target, uint32_t tileX,
                                          uint32_t tileY, uint32_t tileSize, ITextureObject* source)
{
    if (device == nullptr || target == nullptr || source == nullptr || tileSize == 0 || !hasResources() ||
        m_copyTileProgram.program == nullptr)
        return;
    // Tile rows count from the top, as texture rows and v do: tile (x, y) holds the texels a
    // CPU write of the same rectangle fills.
    const uint64_t x = uint64_t(tileX) * tileSize;
    // The products are 64 bits wide so that a large tile index cannot wrap around and pass the
    // bounds test. With a 1024 texel target and tiles of 256, tile 3 ends at 768 + 256 = 1024 and
    // is accepted, while tile 4 is refused.
    const uint64_t y = uint64_t(tileY) * tileSize;
    if (x + tileSize > target->getWidth() || y + tileSize > target->getHeight())
        return;
    const auto left = static_cast<uint32_t>(x);
    const auto top = static_cast<uint32_t>(y);
    // Finding the texture unit takes two steps, from the layout's binding to the program's slot
    // index and from that to the unit. A negative result at either step ends the call before any
    // command is recorded.
    const int32_t index = m_copyTileProgram.textureSlots[StagingTextureBinding];
    const int32_t unit = index >= 0 ? m_copyTileProgram.program->getTextureBinding(static_cast<uint32_t>(index), 1)
                                    : -1;
    if (unit < 0)
        return;
    ICommandBuffer* commands = device->getMainCommandBuffer();
    if (commands == nullptr)
        return;

    device->prepareRenderTargets(1, &target, 0, left, top, tileSize, tileSize);
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target;
    // Loading keeps the target's present contents, so the other tiles survive a copy into this
    // one.
    targets.colorTargets[0].loadAction = LOAD_ACTION_LOAD;
    // The tile is given as the drawing rectangle, so the full-screen triangle's 0 to 1 texture
    // range spans just this tile.
    commands->setRenderTargets(targets, 0, 0, left, top, tileSize, tileSize);
    commands->setProgram(m_copyTileProgram.program);
    commands->setFragmentTexture(static_cast<uint32_t>(unit), source);
    commands->setRasterizerState(m_rasterizerState.get());
    commands->setDepthStencilState(m_depthState.get());
    commands->setBlendState(m_opaqueBlendState.get());
    IVertexBuffer* buffer = m_staticVertexBuffer.get();
    commands->setVertexBuffers(&buffer, 1, m_vertexDeclaration.get());
    commands->setIndexBuffer(nullptr);
    commands->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    // Unbinds the source so that it is not still a shader input when later commands render into
    // it.
    commands->setFragmentTexture(static_cast<uint32_t>(unit), nullptr);
}
