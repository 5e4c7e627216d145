/*
 * Records rendering work into a Metal command buffer that is created on demand, with one encoder
 * open at a time. A call that sets targets ends the previous encoder, forgets its bindings and
 * opens a render pass. State setters then write to that encoder or, for what a pipeline depends
 * on, put ids into m_key. A draw goes through applyState, which fills in defaults and finds or
 * builds the pipeline for that key. Starting a blit or resolve ends the render pass, so targets
 * must be set again before more drawing. commit submits the buffer; finishCommandList hands it
 * over unsubmitted.
 */
#include "platform/ios/render/MetalCommandBuffer.h"

#include "base/log/LogManager.h"
#include "platform/ios/render/MetalBlendState.h"
#include "platform/ios/render/MetalRenderWindow.h"
#include "platform/ios/render/MetalBuffers.h"
#include "platform/ios/render/MetalFeatureLimits.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/ios/render/MetalRenderStates.h"
#include "platform/ios/render/MetalTextureObject.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

namespace
{
// One row per primitive type. For strips, overlap is verticesPerPrimitive - 1, the vertices a new
// primitive shares with the ones before it; drawUserPrimitives relies on this when it splits a
// strip.
struct PrimitiveInfo
{
    mtl::PrimitiveType metal;
    uint32_t verticesPerPrimitive;
    // Vertices a strip's next chunk repeats; 0 for lists.
    uint32_t overlap;
};

// Indexed by the numeric value of PrimitiveType, so the rows must stay in the enum's order.
constexpr PrimitiveInfo Primitives[] = {
    {mtl::PrimitiveType::Triangle, 3, 0},      {mtl::PrimitiveType::TriangleStrip, 3, 2},
    {mtl::PrimitiveType::Line, 2, 0},          {mtl::PrimitiveType::LineStrip, 2, 1},
    {mtl::PrimitiveType::Point, 1, 0},
};
constexpr uint32_t NumPrimitives = sizeof(Primitives) / sizeof(Primitives[0]);

// The cast to unsigned turns a negative value into a large one, so a single comparison rejects
// both ends. The draw methods skip the draw on a null result.
const PrimitiveInfo* primitiveOf(PrimitiveType type)
{
    const auto index = static_cast<uint32_t>(type);
    return index < NumPrimitives ? &Primitives[index] : nullptr;
}

// Indexed by KeyField in setKeyField's error message; the order must match that enum.
const char* const KeyFieldNames[] = {"program", "vertex declaration", "blend state", "render-pass signature"};

// With resume set, a clear becomes a load, so that reopening an interrupted pass does not wipe
// what it had drawn. For an unknown action, known is false and callers leave the descriptor's own
// default in place; the DontCare returned with it also keeps their clear-value branches from
// running.
mtl::LoadAction loadActionOf(int32_t action, bool resume, bool& known)
{
    known = true;
    switch (action) {
    case LOAD_ACTION_DONT_CARE:
        return mtl::LoadAction::DontCare;
    case LOAD_ACTION_CLEAR:
        return resume ? mtl::LoadAction::Load : mtl::LoadAction::Clear;
    case LOAD_ACTION_LOAD:
        return mtl::LoadAction::Load;
    default:
        known = false;
        return mtl::LoadAction::DontCare;
    }
}

// A null pointer stays null through the cast, which applyStoreMode relies on for targets without a
// resolve texture.
MetalTextureObject* metalTexture(ITextureObject* texture) { return static_cast<MetalTextureObject*>(texture); }

// Lives as long as the program, so that pointers and references to "no buffer" can be kept and
// passed around like those to a real one.
const std::shared_ptr<mtl::Buffer> NoBuffer;
} // namespace

// Compares the fields in turn, so sampleCount decides before any format is looked at. Two
// signatures that tie share one id in beginPass and with it their pipelines, so a new field that
// affects pipeline creation must be added here too.
bool MetalCommandBuffer::Signature::operator<(const Signature& other) const
{
    auto tie = [](const Signature& s) {
        return std::make_tuple(s.sampleCount, s.colorCount, s.colors[0], s.colors[1], s.colors[2], s.colors[3],
                               s.depth);
    };
    return tie(*this) < tie(other);
}

MetalCommandBuffer::MetalCommandBuffer(MetalRenderDevice& device, int32_t type, IBlendState* defaultBlendState)
    : m_device(device), m_type(type), m_defaultBlendState(defaultBlendState), m_fence(device.getFence())
{
    // The texture caches get their size here, before resetPass fills them; bindTexture later uses
    // that size as its index limit.
    const uint32_t units = device.getMaxTextureUnits();
    m_vertexTextures.assign(units, nullptr);
    m_fragmentTextures.assign(units, nullptr);
    resetPass();
    DepthStencilStateDesc depth;
    depth.depthWrite = 1;
    depth.depthCompare = 3;
    m_defaultDepthStencilState = device.createDepthStencilState(depth);
    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 1;
    m_defaultRasterizerState = device.createRasterizerState(rasterizer);
    m_depthResolveSupported = MetalFeatureLimits::supportsFeature(0, device.getMetalDevice());
    // The layout of the vertices given to drawUserPrimitives: one stream with a float3 position
    // and a float4 colour.
    VertexDeclarationDesc userPrimitive;
    userPrimitive.numStreams = 1;
    userPrimitive.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 0};
    userPrimitive.attributes[BX_ATTR_COLOR0] = {VERTEX_FORMAT_FLOAT4, 0};
    m_userPrimitiveDeclaration = device.createVertexDeclaration(userPrimitive);
    // A single block shared by all small constant buffers: setDynamicConstants hands it out and
    // setInlineConstants binds its contents.
    m_scratch = std::make_unique<uint8_t[]>(InlineConstantsSize);
}

MetalCommandBuffer::~MetalCommandBuffer()
{
    // Dropped first, because endEncoding would otherwise record these copies into a command buffer
    // that is about to be released without a commit. The encoder itself still has to be ended, as
    // Metal does not allow an open one to be released.
    m_deferredResolves.clear();
    endEncoding();
    m_commandBuffer.reset();
}

// Forgets what is bound. A new Metal encoder starts without bindings, so a cache entry left from
// the last pass would make a later bind be skipped or shrink to an offset change. The pipeline
// cache and the signature ids survive, as they do not depend on an encoder.
void MetalCommandBuffer::resetPass()
{
    m_blendState = nullptr;
    m_indexBuffer = nullptr;
    m_declaration = nullptr;
    m_program = nullptr;
    m_rasterizerState = nullptr;
    m_depthStencilState = nullptr;
    m_key = 0;
    m_badKeyFields = 0;
    std::fill(std::begin(m_vertexStageBuffers), std::end(m_vertexStageBuffers), nullptr);
    std::fill(std::begin(m_fragmentStageBuffers), std::end(m_fragmentStageBuffers), nullptr);
    std::fill(m_vertexTextures.begin(), m_vertexTextures.end(), nullptr);
    std::fill(m_fragmentTextures.begin(), m_fragmentTextures.end(), nullptr);
    m_hasLastKey = false;
    m_lastPipelineState.reset();
    // State the caller does not set in the new pass gets its default at the first draw, in
    // applyState.
    m_dirty = DirtyRasterizer | DirtyDepthStencil | DirtyBlend;
    // Callers end the encoder first, which already runs the copies of a finished pass. What is
    // left here belongs to a pass whose encoder could not be opened.
    m_deferredResolves.clear();
    m_blitCount = 0;
}

// Replaces one field of the 64-bit pipeline key and leaves the others alone. While a field holds
// an id that does not fit, its bit in m_badKeyFields makes applyState refuse draws.
void MetalCommandBuffer::setKeyField(KeyField field, uint32_t id)
{
    const uint32_t bits = KeyBits[field];
    // As an example, a field of 12 bits at shift 20 gives 0xFFF << 20, bits 20 to 31. It would
    // take ids up to 4095; 4096 >> 12 is 1 and is refused below. A width must stay under 32, since
    // shifting the 32-bit id by 32 is undefined.
    const uint64_t mask = ((uint64_t{1} << bits) - 1) << KeyShift[field];
    m_key &= ~mask;
    if (id >> bits != 0) {
        // An id past its field would alias another pipeline: the draws are skipped instead.
        m_badKeyFields |= 1u << field;
        // Logged once per field for the life of this object, since resetPass leaves
        // m_loggedKeyFields alone. Otherwise a bad id could fill the log on each bind.
        if ((m_loggedKeyFields & (1u << field)) == 0) {
            m_loggedKeyFields |= 1u << field;
            LogManager::getInstance().printError("Error: The %s id %u does not fit the pipeline key; its draws are "
                                                 "skipped.\n",
                                                 KeyFieldNames[field], id);
        }
        return;
    }
    // An id that fits lifts the block an earlier one put on this field.
    m_badKeyFields &= ~(1u << field);
    m_key |= (static_cast<uint64_t>(id) << KeyShift[field]) & mask;
}

// The returned pointer is borrowed from m_commandBuffer and is dead after commit or
// finishCommandList. It is null when the device gives no buffer, so callers check it.
mtl::CommandBuffer* MetalCommandBuffer::getCurrentCommandBuffer()
{
    if (m_commandBuffer == nullptr)
        m_commandBuffer = m_device.newCommandBuffer();
    return m_commandBuffer.get();
}

// Reuses the open blit encoder, so consecutive blits share one. Otherwise it closes the render
// pass, and draws are dropped until targets are set again. The pointer holds until the next
// endEncoding.
mtl::BlitCommandEncoder* MetalCommandBuffer::getBlitEncoder()
{
    if (m_blitEncoder != nullptr)
        return m_blitEncoder.get();
    // Metal allows one open encoder per command buffer. This also runs the ended pass's deferred
    // resolves ahead of the new blit work.
    endEncoding();
    mtl::CommandBuffer* commandBuffer = getCurrentCommandBuffer();
    if (commandBuffer == nullptr)
        return nullptr;
    m_blitEncoder = commandBuffer->blitCommandEncoder();
    if (m_blitEncoder != nullptr && m_fence != nullptr)
        m_blitEncoder->waitForFence(m_fence);
    return m_blitEncoder.get();
}

// Ends whichever encoder is open and does nothing when there is none. Updating the fence here,
// with the wait at the opening of the next encoder, keeps their GPU work in order even for
// resources Metal does not track, such as the transient buffers.
void MetalCommandBuffer::endEncoding()
{
    if (m_renderEncoder != nullptr) {
        if (m_fence != nullptr)
            m_renderEncoder->updateFence(m_fence);
        m_renderEncoder->endEncoding();
        m_renderEncoder.reset();
        std::vector<std::pair<MetalTextureObject*, MetalTextureObject*>> resolves;
        // Taken out of the member before the loop: resolve comes back into endEncoding through
        // getBlitEncoder. By then m_renderEncoder is null and the list empty, so the nested call
        // neither ends the pass twice nor repeats a copy.
        resolves.swap(m_deferredResolves);
        for (const auto& [source, destination] : resolves)
            resolve(source, destination);
    }
    // Must follow the resolves, since the copies above may just have opened this encoder.
    if (m_blitEncoder != nullptr) {
        if (m_fence != nullptr)
            m_blitEncoder->updateFence(m_fence);
        m_blitEncoder->endEncoding();
        m_blitEncoder.reset();
    }
}

// Splits long runs of blits over several command buffers. The commit also ends the open encoder,
// so a pointer obtained from getBlitEncoder must not be used after this call.
void MetalCommandBuffer::countBlit()
{
    if (++m_blitCount >= BlitsPerCommit && m_commandBuffer != nullptr)
        commit();
}

// Submits what was recorded; with no command buffer it does nothing. The next recording call
// creates a new buffer.
void MetalCommandBuffer::commit()
{
    if (m_commandBuffer == nullptr)
        return;
    // Metal requires encoders to be ended before their buffer is committed. Deferred resolves
    // still land in this buffer, because it is not yet given away.
    endEncoding();
    m_commandBuffer->commit();
    // Ownership passes to the device along with the check of the buffer's status.
    m_device.checkCommandBufferStatus(std::move(m_commandBuffer));
    m_commandBuffer.reset();
    m_blitCount = 0;
}

// Ends the recording without committing it and moves the command buffer into the list. The list
// gets a null buffer when nothing was recorded since the last commit.
std::unique_ptr<ICommandList> MetalCommandBuffer::finishCommandList()
{
    endEncoding();
    auto list = std::make_unique<MetalCommandList>(std::move(m_commandBuffer));
    m_commandBuffer.reset();
    // Makes the next setRenderTargets open a fresh pass in a new command buffer, even for the same
    // targets.
    m_targetsBound = false;
    resetPass();
    return list;
}

// Uses the full depth range 0 to 1. Without an open render encoder the values are dropped, not
// kept for the next pass; beginPass therefore sets the viewport after opening.
void MetalCommandBuffer::setViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (m_renderEncoder != nullptr)
        m_renderEncoder->setViewport({static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                                      static_cast<double>(height), 0.0, 1.0});
}

// Picks how an attachment's contents leave the pass. Call it after the previous pass has ended and
// resetPass has run, since it may add to m_deferredResolves, which both of them empty. An unknown
// mode leaves the descriptor's store action as it was.
void MetalCommandBuffer::applyStoreMode(mtl::RenderPassAttachmentDescriptor& attachment, MetalTextureObject* texture,
                                        MetalTextureObject* resolveTexture, int32_t storeMode)
{
    switch (storeMode) {
    case STORE_MODE_DONT_CARE:
        attachment.storeAction = mtl::StoreAction::DontCare;
        return;
    case STORE_MODE_STORE:
        attachment.storeAction = mtl::StoreAction::Store;
        return;
    case STORE_MODE_RESOLVE:
    case STORE_MODE_STORE_AND_RESOLVE:
        // Nothing to resolve into: the target itself holds what later passes read.
        if (resolveTexture == nullptr || resolveTexture == texture) {
            attachment.storeAction = mtl::StoreAction::Store;
            return;
        }
        // With 4 samples in the target and 1 in the resolve texture, Metal resolves at the end of
        // the pass; STORE_AND_RESOLVE keeps the 4-sample contents as well.
        if (texture->getSampleCount() != resolveTexture->getSampleCount()) {
            attachment.storeAction = storeMode == STORE_MODE_RESOLVE ? mtl::StoreAction::MultisampleResolve
                                                                     : mtl::StoreAction::StoreAndMultisampleResolve;
            attachment.resolveTexture = resolveTexture->getMetalTexture();
        } else {
            // Equal sample counts cannot resolve in the pass: copied when the pass ends.
            attachment.storeAction = mtl::StoreAction::Store;
            m_deferredResolves.emplace_back(texture, resolveTexture);
        }
        return;
    default:
        return;
    }
}

// On failure m_renderEncoder stays null, which the setters and applyState test for, so the pass's
// draws are skipped.
void MetalCommandBuffer::openRenderEncoder(const mtl::RenderPassDescriptor& pass)
{
    mtl::CommandBuffer* commandBuffer = getCurrentCommandBuffer();
    if (commandBuffer == nullptr)
        return;
    m_renderEncoder = commandBuffer->renderCommandEncoder(pass);
    if (m_renderEncoder != nullptr && m_fence != nullptr)
        m_renderEncoder->waitForFence(m_fence);
}

// The pass's signature gets its id (a new one the next number) in the key; then the pass opens.
void MetalCommandBuffer::beginPass(const mtl::RenderPassDescriptor& pass, uint32_t x, uint32_t y, uint32_t width,
                                   uint32_t height)
{
    // The number is taken from the map's size before the insertion, so the first signature gets 0,
    // the second 1, and a known one keeps its id. Entries must not be erased, or a new signature
    // could get an id already in use.
    auto it = m_signatures.find(m_signature);
    if (it == m_signatures.end())
        it = m_signatures.emplace(m_signature, static_cast<uint32_t>(m_signatures.size())).first;
    // Has to come after the caller's resetPass, which zeroes the whole key.
    setKeyField(KeySignature, it->second);
    openRenderEncoder(pass);
    setViewport(x, y, width, height);
}

// Opens a pass on the window's drawable. It goes through the same steps as setRenderTargets, but
// with one colour attachment, no depth and no resuming.
void MetalCommandBuffer::setBackBufferTarget(int32_t loadAction, const float* clearColor, uint32_t, uint32_t,
                                             uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // The remembered targets are no longer the ones being drawn to. Without this, setRenderTargets
    // could match them and go on drawing into the back buffer.
    m_targetsBound = false;
    endEncoding();
    resetPass();
    // After a presentation the window waits for the layer's next drawable; without one the
    // frame's passes on the back buffer are left out.
    auto* window = dynamic_cast<MetalRenderWindow*>(m_device.getRenderWindow());
    std::shared_ptr<mtl::Texture> target = window != nullptr ? window->getDrawableTexture() : nullptr;
    if (target == nullptr)
        return;
    mtl::RenderPassDescriptor pass;
    mtl::RenderPassColorAttachmentDescriptor& a = pass.colorAttachments[0];
    a.texture = target;
    bool known = false;
    const mtl::LoadAction load = loadActionOf(loadAction, false, known);
    if (known)
        a.loadAction = load;
    // For an unknown action load is DontCare, so the clear colour is left alone too.
    if (clearColor != nullptr && load == mtl::LoadAction::Clear)
        a.clearColor = {clearColor[0], clearColor[1], clearColor[2], clearColor[3]};
    // The contents have to outlive the pass to be presented.
    a.storeAction = mtl::StoreAction::Store;
    m_signature = Signature();
    m_signature.sampleCount = window->getSampleCount();
    m_signature.colorCount = 1;
    m_signature.colors[0] = target->pixelFormat();
    beginPass(pass, x, y, width, height);
}

// Goes through the blit encoder and so ends an open render pass; call it between passes.
void MetalCommandBuffer::generateMipmaps(MetalTextureObject* texture)
{
    if (texture == nullptr || texture->getNumMipmaps() == 0 || texture->getMetalTexture() == nullptr)
        return;
    if (mtl::BlitCommandEncoder* blit = getBlitEncoder())
        blit->generateMipmaps(texture->getMetalTexture());
}

// Opens a pass on the given targets or carries on with the one already open. Apart from that case,
// bindings from before this call are gone, and program, buffers and textures must be set again.
void MetalCommandBuffer::setRenderTargets(const RenderTargetSetDesc& desc, int32_t resume, uint32_t, uint32_t x,
                                          uint32_t y, uint32_t width, uint32_t height)
{
    const uint32_t count = std::min(desc.numColorTargets, MaxColorTargets);
    // The same targets arriving with a different resume value continue the open encoder: just the
    // viewport changes, bindings stay, and the new load, clear and store settings are not applied.
    // With an equal resume value a new pass opens, so a requested clear does take place.
    if (m_renderEncoder != nullptr && m_targetsBound && count == m_targets.numColorTargets &&
        desc.depthTexture == m_targets.depthTexture && resume != m_resume) {
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i) {
            const RenderTargetBinding& a = desc.colorTargets[i];
            const RenderTargetBinding& b = m_targets.colorTargets[i];
            same = a.texture == b.texture && a.arraySlice == b.arraySlice && a.zSlice == b.zSlice &&
                   a.mipLevel == b.mipLevel;
        }
        if (same) {
            m_resume = resume;
            setViewport(x, y, width, height);
            return;
        }
    }
    m_targets = desc;
    // Kept clamped, because the next call compares it with its own clamped count.
    m_targets.numColorTargets = count;
    m_targetsBound = true;
    m_resume = resume;
    // This order matters: endEncoding runs the last pass's deferred resolves, while resetPass
    // would throw them away.
    endEncoding();
    resetPass();

    mtl::RenderPassDescriptor pass;
    m_signature = Signature();
    m_signature.colorCount = count;
    bool sampleCountSet = false;
    for (uint32_t i = 0; i < count; ++i) {
        const RenderTargetBinding& target = desc.colorTargets[i];
        // A skipped slot still counts in colorCount, so later targets keep their indices; its
        // format in the signature stays at the initial value.
        if (target.skip != 0 || target.texture == nullptr)
            continue;
        MetalTextureObject* texture = metalTexture(target.texture);
        mtl::RenderPassColorAttachmentDescriptor& a = pass.colorAttachments[i];
        a.texture = texture->getMetalTexture();
        a.level = target.mipLevel;
        a.slice = target.arraySlice;
        a.depthPlane = target.zSlice;
        m_signature.colors[i] = texture->getMetalPixelFormat();
        // The first bound colour target decides the sample count for the pipeline. The depth
        // texture is asked only when there is no such target, as in a depth-only pass.
        if (!sampleCountSet) {
            m_signature.sampleCount = texture->getSampleCount();
            sampleCountSet = true;
        }
        bool known = false;
        mtl::LoadAction load = loadActionOf(target.loadAction, resume != 0, known);
        // Resumed extra targets never clear: what they held before the break stays.
        if (resume != 0 && i > 0 && known)
            load = target.loadAction == LOAD_ACTION_DONT_CARE ? mtl::LoadAction::DontCare : mtl::LoadAction::Load;
        if (known)
            a.loadAction = load;
        if (target.clearColor != nullptr && load == mtl::LoadAction::Clear)
            a.clearColor = {target.clearColor[0], target.clearColor[1], target.clearColor[2], target.clearColor[3]};
        applyStoreMode(a, texture, metalTexture(target.resolveTexture), target.storeMode);
    }
    if (desc.depthTexture != nullptr) {
        MetalTextureObject* depth = metalTexture(desc.depthTexture);
        mtl::RenderPassDepthAttachmentDescriptor& a = pass.depthAttachment;
        a.texture = depth->getMetalTexture();
        m_signature.depth = depth->getMetalPixelFormat();
        if (!sampleCountSet)
            m_signature.sampleCount = depth->getSampleCount();
        bool known = false;
        const mtl::LoadAction load = loadActionOf(desc.depthLoadAction, resume != 0, known);
        if (known)
            a.loadAction = load;
        // The clear depth is needed only for a real clear; a resumed pass has had its clear turned
        // into a load.
        if (load == mtl::LoadAction::Clear)
            a.clearDepth = desc.clearDepth;
        applyStoreMode(a, depth, metalTexture(desc.depthResolveTexture), desc.depthStoreMode);
    }
    beginPass(pass, x, y, width, height);
}

// The program is kept as a plain pointer and must stay alive while draws use it. Set it before its
// constant buffers, since bindConstantData asks it which stages read a slot.
void MetalCommandBuffer::setProgram(IProgramObject* program)
{
    if (program == m_program)
        return;
    m_program = program;
    // 0 stands for none, so that no program does not share the key of program id 0.
    setKeyField(KeyProgram, program != nullptr ? static_cast<MetalProgramObject*>(program)->getId() + 1 : 0);
}

// Binds one vertex-stage buffer, for callers that have checked that a render encoder is open and
// that index is in range.
void MetalCommandBuffer::bindStream(uint32_t index, const std::shared_ptr<mtl::Buffer>* buffer, uint32_t offset)
{
    const mtl::Buffer* raw = buffer != nullptr ? buffer->get() : nullptr;
    // Moving the offset of a buffer already bound is cheaper than binding it again. Null is
    // excluded because a null entry means that no known buffer sits there, and Metal needs one
    // bound before its offset can change.
    if (raw == m_vertexStageBuffers[index] && raw != nullptr) {
        m_renderEncoder->setVertexBufferOffset(offset, index);
        return;
    }
    m_renderEncoder->setVertexBuffer(buffer != nullptr ? *buffer : NoBuffer, offset, index);
    m_vertexStageBuffers[index] = raw;
}

// Streams go to the encoder at once, while the declaration goes into the pipeline key. Streams
// passed without an open encoder are not remembered, though the declaration is. A null array
// leaves both unchanged; a count of 0 changes just the declaration.
void MetalCommandBuffer::setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count,
                                          IVertexDeclaration* declaration)
{
    if (buffers == nullptr)
        return;
    count = std::min(count, MaxVertexStreams);
    if (m_renderEncoder != nullptr && count > 0) {
        const std::shared_ptr<mtl::Buffer>* refs[MaxVertexStreams] = {};
        size_t offsets[MaxVertexStreams] = {};
        // Stays true only if each stream already holds the same non-null buffer, in which case
        // moving the offsets is enough. One mismatch rebinds the whole range in a single call.
        bool allCached = true;
        for (uint32_t i = 0; i < count; ++i) {
            BufferBinding binding;
            if (buffers[i] != nullptr)
                binding = static_cast<MetalVertexBuffer*>(buffers[i])->getBinding();
            // A null stream, or one without a Metal buffer, points at NoBuffer, so the code below
            // can dereference refs without a check.
            refs[i] = binding.buffer != nullptr ? binding.buffer : &NoBuffer;
            offsets[i] = binding.offsetOrLength;
            allCached = allCached && refs[i]->get() != nullptr && refs[i]->get() == m_vertexStageBuffers[i];
        }
        if (allCached) {
            for (uint32_t i = 0; i < count; ++i)
                m_renderEncoder->setVertexBufferOffset(offsets[i], i);
        } else {
            std::shared_ptr<mtl::Buffer> metal[MaxVertexStreams];
            for (uint32_t i = 0; i < count; ++i) {
                metal[i] = *refs[i];
                m_vertexStageBuffers[i] = refs[i]->get();
            }
            m_renderEncoder->setVertexBuffers(metal, offsets, 0, count);
        }
    }
    // As with programs, 0 in the key means no declaration, hence the id + 1.
    if (declaration != m_declaration) {
        m_declaration = declaration;
        setKeyField(KeyDeclaration,
                    declaration != nullptr ? static_cast<MetalVertexDeclaration*>(declaration)->getId() + 1 : 0);
    }
}

// Nothing is encoded here, since Metal takes the index buffer as an argument of the draw. Null
// switches drawInstanced to non-indexed drawing.
void MetalCommandBuffer::setIndexBuffer(IIndexBuffer* buffer) { m_indexBuffer = buffer; }

// Binds a texture with its sampler and returns whether the encoder was changed. A null texture is
// ignored, so the one bound before stays in place.
bool MetalCommandBuffer::bindTexture(std::vector<ITextureObject*>& bound, uint32_t index, ITextureObject* texture,
                                     bool vertexStage)
{
    if (texture == nullptr || index >= bound.size() || bound[index] == texture || m_renderEncoder == nullptr)
        return false;
    bound[index] = texture;
    MetalTextureObject* metal = metalTexture(texture);
    if (vertexStage) {
        m_renderEncoder->setVertexTexture(metal->getMetalTexture(), index);
        m_renderEncoder->setVertexSamplerState(metal->getSamplerState(), index);
    } else {
        m_renderEncoder->setFragmentTexture(metal->getMetalTexture(), index);
        m_renderEncoder->setFragmentSamplerState(metal->getSamplerState(), index);
    }
    return true;
}

void MetalCommandBuffer::setVertexTexture(uint32_t index, ITextureObject* texture)
{
    bindTexture(m_vertexTextures, index, texture, true);
}

void MetalCommandBuffer::setFragmentTexture(uint32_t index, ITextureObject* texture)
{
    bindTexture(m_fragmentTextures, index, texture, false);
}

// Binds constants to the stages of the current program that read the slot, so a stage that ignores
// it costs no call. Inline data is copied into the encoder; a buffer is bound by reference.
void MetalCommandBuffer::bindConstantData(uint32_t index, const BufferBinding& binding)
{
    // The index check also keeps the slot within the per-stage caches.
    if (index >= MaxConstantBuffers || m_renderEncoder == nullptr || m_program == nullptr)
        return;
    const uint32_t slot = index + ConstantBufferBase;
    const auto& program = *static_cast<MetalProgramObject*>(m_program);
    for (int stage = 0; stage < 2; ++stage) {
        const bool vertex = stage == 0;
        if (!program.usesBuffer(slot, vertex))
            continue;
        const mtl::Buffer*& cached = vertex ? m_vertexStageBuffers[slot] : m_fragmentStageBuffers[slot];
        if (binding.isInline != 0) {
            if (vertex)
                m_renderEncoder->setVertexBytes(binding.bytes, binding.offsetOrLength, slot);
            else
                m_renderEncoder->setFragmentBytes(binding.bytes, binding.offsetOrLength, slot);
            // The inline bytes have replaced the buffer in this slot. If the entry stayed, binding
            // that buffer again would just move an offset and the stage would not get it back.
            cached = nullptr;
            continue;
        }
        const mtl::Buffer* raw = binding.metalBuffer();
        // The same buffer at another offset, as when several blocks come from one transient
        // buffer, needs just the offset.
        if (raw != nullptr && raw == cached) {
            if (vertex)
                m_renderEncoder->setVertexBufferOffset(binding.offsetOrLength, slot);
            else
                m_renderEncoder->setFragmentBufferOffset(binding.offsetOrLength, slot);
            continue;
        }
        const std::shared_ptr<mtl::Buffer>& buffer = binding.buffer != nullptr ? *binding.buffer : NoBuffer;
        if (vertex)
            m_renderEncoder->setVertexBuffer(buffer, binding.offsetOrLength, slot);
        else
            m_renderEncoder->setFragmentBuffer(buffer, binding.offsetOrLength, slot);
        cached = raw;
    }
}

void MetalCommandBuffer::setConstantBuffer(uint32_t index, IConstantBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    bindConstantData(index, static_cast<MetalConstantBuffer*>(buffer)->getBinding());
}

// Returns memory for the caller to fill. Up to InlineConstantsSize this is the shared scratch
// block and nothing is bound yet: setInlineConstants must follow once the data is written, and
// before another small buffer is requested, which would get the same memory. Null means there is
// nothing to write to.
void* MetalCommandBuffer::setDynamicConstants(uint32_t index, IConstantBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    const uint32_t size = static_cast<MetalConstantBuffer*>(buffer)->getSize();
    if (size <= InlineConstantsSize)
        return m_scratch.get();
    // Bound before it is filled, which works because the encoder refers to the buffer, whereas
    // inline bytes are copied at the moment of the call. The data must be written before the
    // command buffer is committed.
    const TransientAllocation block = allocateTransient(size);
    if (block.buffer == nullptr) {
        // Unbinds the slot, so that the draw does not read the constants of an earlier one.
        bindConstantData(index, BufferBinding{});
        return nullptr;
    }
    bindConstantData(index, BufferBinding{0, block.buffer, nullptr, block.offset});
    return block.cpu;
}

// Second half of setDynamicConstants for small buffers: copies the filled scratch block into the
// encoder. Larger buffers are already bound and are ignored here, so calling this after either
// path does no harm.
void MetalCommandBuffer::setInlineConstants(uint32_t index, IConstantBuffer* buffer)
{
    const uint32_t size = buffer != nullptr ? static_cast<MetalConstantBuffer*>(buffer)->getSize() : 0;
    if (buffer == nullptr || size > InlineConstantsSize)
        return;
    bindConstantData(index, BufferBinding{1, nullptr, m_scratch.get(), size});
}

// Null selects the default. Repeating the current state encodes nothing; clearing the dirty bit
// tells applyState that the caller has chosen and the default is not wanted.
void MetalCommandBuffer::setDepthStencilState(IDepthStencilState* state)
{
    if (state == nullptr)
        state = m_defaultDepthStencilState.get();
    if (state == m_depthStencilState || state == nullptr)
        return;
    m_depthStencilState = state;
    if (m_renderEncoder != nullptr)
        m_renderEncoder->setDepthStencilState(static_cast<MetalDepthStencilState*>(state)->getState());
    m_dirty &= ~DirtyDepthStencil;
}

// Works like setDepthStencilState. These values are encoder state, not part of the pipeline, so
// they have no field in the key.
void MetalCommandBuffer::setRasterizerState(IRasterizerState* state)
{
    if (state == nullptr)
        state = m_defaultRasterizerState.get();
    if (state == m_rasterizerState || state == nullptr)
        return;
    m_rasterizerState = state;
    if (m_renderEncoder != nullptr) {
        const auto& r = *static_cast<MetalRasterizerState*>(state);
        m_renderEncoder->setTriangleFillMode(r.fillMode);
        m_renderEncoder->setCullMode(r.cullMode);
        m_renderEncoder->setDepthClipMode(r.depthClipMode);
        m_renderEncoder->setDepthBias(r.depthBias, r.slopeScale, r.biasClamp);
    }
    m_dirty &= ~DirtyRasterizer;
}

// Unlike the two states above, blending is part of the pipeline: this changes the key and encodes
// nothing, and the effect comes with the next applyState.
void MetalCommandBuffer::setBlendState(IBlendState* state)
{
    if (state == nullptr)
        state = m_defaultBlendState;
    if (state == m_blendState || state == nullptr)
        return;
    m_blendState = state;
    setKeyField(KeyBlend, static_cast<MetalBlendState*>(state)->getId());
    m_dirty &= ~DirtyBlend;
}

// Builds a pipeline from the current program, declaration, blend state and pass signature, the
// four things the key identifies. Anything else read here would need a key field too, or a cached
// pipeline would be reused for the wrong state. Returns null after logging when creation fails.
std::shared_ptr<mtl::RenderPipelineState> MetalCommandBuffer::createPipelineState()
{
    mtl::RenderPipelineDescriptor d;
    if (m_program != nullptr) {
        const auto& program = *static_cast<MetalProgramObject*>(m_program);
        d.vertexFunction = program.getVertexFunction();
        d.fragmentFunction = program.getFragmentFunction();
    }
    if (m_declaration != nullptr)
        d.vertexDescriptor = &static_cast<MetalVertexDeclaration*>(m_declaration)->getDescriptor();
    d.sampleCount = m_signature.sampleCount;
    d.alphaToCoverageEnabled = false;
    const MetalBlendDesc* blend =
        m_blendState != nullptr ? &static_cast<MetalBlendState*>(m_blendState)->getDesc() : nullptr;
    // The one blend state applies to all colour attachments. A slot without a target keeps the
    // descriptor's default format.
    for (uint32_t i = 0; i < m_signature.colorCount; ++i) {
        mtl::RenderPipelineColorAttachmentDescriptor& a = d.colorAttachments[i];
        if (m_signature.colors[i] != mtl::PixelFormat::Invalid)
            a.pixelFormat = m_signature.colors[i];
        if (blend != nullptr) {
            a.blendingEnabled = blend->blendingEnabled != 0;
            a.sourceRGBBlendFactor = blend->sourceColor;
            a.destinationRGBBlendFactor = blend->destinationColor;
            a.sourceAlphaBlendFactor = blend->sourceAlpha;
            a.destinationAlphaBlendFactor = blend->destinationAlpha;
            a.writeMask = blend->writeMask;
        }
    }
    if (m_signature.depth != mtl::PixelFormat::Invalid)
        d.depthAttachmentPixelFormat = m_signature.depth;
    std::string error;
    mtl::Device* metal = m_device.getMetalDevice();
    std::shared_ptr<mtl::RenderPipelineState> state =
        metal != nullptr ? metal->newRenderPipelineState(d, nullptr, &error) : nullptr;
    if (state == nullptr)
        LogManager::getInstance().printError("Failed to create pipeline state: %s\n", error.c_str());
    return state;
}

// Makes the encoder ready for a draw and returns false if the draw must be skipped: no open pass,
// an id that does not fit the key, or a pipeline that could not be created.
bool MetalCommandBuffer::applyState()
{
    // The common case of a draw repeating the last one's state.
    if (m_dirty == 0 && m_badKeyFields == 0 && m_hasLastKey && m_key == m_lastKey && m_lastPipelineState != nullptr &&
        m_renderEncoder != nullptr) {
        m_renderEncoder->setRenderPipelineState(m_lastPipelineState);
        return true;
    }
    if (m_renderEncoder == nullptr)
        return false;
    // The defaults come before the key is compared, because setBlendState may still change it.
    if ((m_dirty & DirtyRasterizer) != 0)
        setRasterizerState(m_defaultRasterizerState.get());
    if ((m_dirty & DirtyDepthStencil) != 0)
        setDepthStencilState(m_defaultDepthStencilState.get());
    if ((m_dirty & DirtyBlend) != 0)
        setBlendState(m_defaultBlendState);
    m_dirty = 0;
    // The key holds 0 in place of the refused id, so a lookup would find the wrong pipeline.
    if (m_badKeyFields != 0)
        return false;
    // Reached when just the defaults were pending or the last creation failed. A failed pipeline
    // is remembered as null, so its draws are refused without another lookup.
    if (m_hasLastKey && m_key == m_lastKey) {
        if (m_lastPipelineState != nullptr)
            m_renderEncoder->setRenderPipelineState(m_lastPipelineState);
        return m_lastPipelineState != nullptr;
    }
    ++m_pipelineLookups;
    auto it = m_pipelineCache.find(m_key);
    if (it == m_pipelineCache.end())
        it = m_pipelineCache.emplace(m_key, createPipelineState()).first; // a failure is kept: logged once
    m_hasLastKey = true;
    m_lastKey = m_key;
    m_lastPipelineState = it->second;
    if (m_lastPipelineState != nullptr)
        m_renderEncoder->setRenderPipelineState(m_lastPipelineState);
    return m_lastPipelineState != nullptr;
}

void MetalCommandBuffer::draw(uint32_t count, uint32_t start, PrimitiveType type)
{
    drawInstanced(count, start, 1, 0, type);
}

// Draws indexed or not, depending on whether an index buffer is set. With one, start and count are
// in indices; without one, in vertices.
void MetalCommandBuffer::drawInstanced(uint32_t count, uint32_t start, uint32_t instanceCount, uint32_t baseInstance,
                                       PrimitiveType type)
{
    const PrimitiveInfo* primitive = primitiveOf(type);
    // applyState is tested last, so an empty draw does not cause a pipeline to be built.
    if (primitive == nullptr || count == 0 || instanceCount == 0 || !applyState())
        return;
    if (m_indexBuffer == nullptr) {
        m_renderEncoder->drawPrimitives(primitive->metal, start, count, instanceCount, baseInstance);
        return;
    }
    auto* indices = static_cast<MetalIndexBuffer*>(m_indexBuffer);
    const BufferBinding binding = indices->getBinding();
    if (binding.buffer == nullptr)
        return;
    const bool wide = indices->has32BitIndices();
    // Metal wants bytes: a binding offset of 256 with start 6 and 16-bit indices gives 256 + 6 * 2
    // = 268. The cast keeps the product from wrapping at 32 bits.
    const size_t offset = binding.offsetOrLength + static_cast<size_t>(start) * (wide ? 4 : 2);
    m_renderEncoder->drawIndexedPrimitives(primitive->metal, count, wide ? mtl::IndexType::UInt32
                                                                        : mtl::IndexType::UInt16,
                                           *binding.buffer, offset, instanceCount, 0, baseInstance);
}

void MetalCommandBuffer::setUserPrimitiveSize(float size)
{
    if (m_renderEncoder == nullptr)
        return;
    // The bytes are copied during the call, so passing the address of a parameter is fine.
    m_renderEncoder->setVertexBytes(&size, sizeof(size), UserPrimitiveSizeIndex);
    // The stream cached at that index is no longer bound.
    m_vertexStageBuffers[UserPrimitiveSizeIndex] = nullptr;
}

void MetalCommandBuffer::drawUserLines(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1,
                                       uint32_t lineCount, float lineWidth)
{
    // Two vertices per line: at the limit of 2147483647 lines the product is 4294967294 and still
    // fits 32 bits.
    if (lineCount > UINT32_MAX / 2 || lineCount == 0 || data == nullptr)
        return;
    setUserPrimitiveSize(lineWidth);
    drawUserPrimitives(data, stride, unused0, unused1, PRIMITIVE_LINE_LIST, lineCount * 2);
}

void MetalCommandBuffer::drawUserPoints(const void* data, uint32_t stride, uint32_t unused0, uint32_t unused1,
                                        uint32_t pointCount, float pointSize)
{
    if (pointCount == 0 || data == nullptr)
        return;
    // Comes before the draw, since the vertex stage reads the size from its own buffer slot.
    setUserPrimitiveSize(pointSize);
    drawUserPrimitives(data, stride, unused0, unused1, PRIMITIVE_POINT_LIST, pointCount);
}

// Copies the caller's vertices into transient memory and draws them without indices, in several
// chunks if they exceed UserPrimitiveBytes. Afterwards stream 0 and the declaration still belong
// to this data, so the next ordinary draw needs its own setVertexBuffers.
void MetalCommandBuffer::drawUserPrimitives(const void* data, uint32_t stride, uint32_t, uint32_t,
                                            PrimitiveType type, uint32_t vertexCount)
{
    const PrimitiveInfo* primitive = primitiveOf(type);
    if (primitive == nullptr || data == nullptr || vertexCount == 0 || stride == 0)
        return;
    // Vertices per chunk, rounded so that no primitive is cut. If 100 fit, a triangle list uses
    // 99, a line list or either strip 100; if 101 fit, a triangle strip still uses 100. As chunk
    // is at most fit, n * stride stays within UserPrimitiveBytes.
    const uint32_t fit = UserPrimitiveBytes / stride;
    uint32_t chunk = fit / primitive->verticesPerPrimitive * primitive->verticesPerPrimitive;
    if (primitive->overlap == 2)
        chunk = fit & ~1u; // even, so that every chunk starts on the same winding
    else if (primitive->overlap == 1)
        chunk = fit;
    // The overlap test also guarantees that the loop below moves forward.
    if (chunk < primitive->verticesPerPrimitive || chunk <= primitive->overlap)
        return; // not one primitive fits
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t remaining = vertexCount;
    for (;;) {
        const uint32_t n = std::min(remaining, chunk);
        const TransientAllocation block = allocateTransient(n * stride);
        if (block.buffer == nullptr)
            return;
        std::memcpy(block.cpu, bytes, static_cast<size_t>(n) * stride);
        if (m_renderEncoder != nullptr)
            bindStream(0, block.buffer, block.offset);
        if (m_declaration != m_userPrimitiveDeclaration.get()) {
            m_declaration = m_userPrimitiveDeclaration.get();
            setKeyField(KeyDeclaration, static_cast<MetalVertexDeclaration*>(m_declaration)->getId() + 1);
        }
        if (applyState())
            m_renderEncoder->drawPrimitives(primitive->metal, 0, n, 1, 0);
        if (remaining <= chunk)
            return;
        // A strip's next chunk starts with the last vertices of this one. With 150 triangle-strip
        // vertices and a chunk of 100, the first draw advances by 98 and the second takes the
        // remaining 52: 98 + 50 triangles, the same 148 as in one draw.
        const uint32_t advance = primitive->overlap != 0 ? n - primitive->overlap : n;
        remaining -= advance;
        bytes += static_cast<size_t>(advance) * stride;
    }
}

// Hands out a piece of a shared buffer that the CPU can write and the GPU read. Pieces are not
// freed singly; a whole buffer is reused once its last frame has completed. An empty result means
// the size is too large or no buffer could be created.
MetalCommandBuffer::TransientAllocation MetalCommandBuffer::allocateTransientFromPool(uint32_t size)
{
    if (size > TransientBufferSize)
        return {};
    const uint32_t frame = m_device.getFrameCounter();
    PoolBuffer* current = m_currentPoolBuffer;
    // A new frame starts on another buffer even if this one has room. Otherwise its lastFrame
    // would keep moving forward and it might not become free for reuse.
    if (current == nullptr || current->lastFrame < frame || current->used + size > TransientBufferSize) {
        current = nullptr;
        const uint32_t completed = m_device.getCompletedFrame();
        for (const std::unique_ptr<PoolBuffer>& entry : m_pool) {
            // The GPU has finished with the last frame that used this buffer, so its contents may
            // be overwritten.
            if (entry->lastFrame <= completed) {
                current = entry.get();
                break;
            }
        }
        if (current == nullptr) {
            mtl::Device* metal = m_device.getMetalDevice();
            std::shared_ptr<mtl::Buffer> buffer =
                metal != nullptr ? metal->newBuffer(TransientBufferSize, mtl::ResourceStorageModeShared |
                                                                             mtl::ResourceHazardTrackingModeUntracked)
                                 : nullptr;
            if (buffer == nullptr)
                return {};
            // Held through a pointer, so that m_currentPoolBuffer and the buffer address in a
            // returned allocation stay valid when m_pool grows.
            m_pool.push_back(std::make_unique<PoolBuffer>());
            m_pool.back()->contents = static_cast<uint8_t*>(buffer->contents());
            m_pool.back()->buffer = std::move(buffer);
            current = m_pool.back().get();
        }
        current->used = 0;
        m_currentPoolBuffer = current;
    }
    const uint32_t offset = current->used;
    // Sizes are rounded up to 16 so that the next piece starts aligned: 20 bytes take 32. The
    // limit keeps used from passing the buffer's end when the last piece has no room for its
    // padding.
    current->used += std::min((size + 15u) & ~15u, TransientBufferSize - offset);
    current->lastFrame = frame;
    return {&current->buffer, offset, current->contents + offset};
}

// Copies or resolves the first level and slice of source into destination. Either way it needs an
// encoder of its own and ends an open render pass; the copy leaves its blit encoder open for the
// next one, to be closed by endEncoding.
void MetalCommandBuffer::resolve(MetalTextureObject* source, MetalTextureObject* destination)
{
    if (source == nullptr || destination == nullptr || source->getMetalTexture() == nullptr ||
        destination->getMetalTexture() == nullptr)
        return;
    // Equal sample counts leave nothing to average, so the texels are copied. The area is the
    // source's size, which the destination must be able to hold.
    if (source->getSampleCount() == destination->getSampleCount()) {
        mtl::BlitCommandEncoder* blit = getBlitEncoder();
        if (blit == nullptr)
            return;
        const std::shared_ptr<mtl::Texture>& from = source->getMetalTexture();
        blit->copyFromTexture(from, 0, 0, {0, 0, 0}, {from->width(), from->height(), 1},
                              destination->getMetalTexture(), 0, 0, {0, 0, 0});
        return;
    }
    const bool depth = destination->isDepth();
    // Without device support a depth resolve is left out, and the destination keeps its old
    // contents.
    if (depth && !m_depthResolveSupported)
        return;
    endEncoding();
    mtl::RenderPassDescriptor pass;
    mtl::RenderPassAttachmentDescriptor& a =
        depth ? static_cast<mtl::RenderPassAttachmentDescriptor&>(pass.depthAttachment) : pass.colorAttachments[0];
    a.texture = source->getMetalTexture();
    // The pass draws nothing: it loads the samples and lets the store action write the resolved
    // result.
    a.loadAction = mtl::LoadAction::Load;
    a.storeAction = mtl::StoreAction::MultisampleResolve;
    a.resolveTexture = destination->getMetalTexture();
    mtl::CommandBuffer* commandBuffer = getCurrentCommandBuffer();
    if (commandBuffer == nullptr)
        return;
    std::shared_ptr<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
    if (encoder == nullptr)
        return;
    // This encoder is not kept in m_renderEncoder, so endEncoding will not handle its fence; both
    // halves are done here.
    if (m_fence != nullptr) {
        encoder->waitForFence(m_fence);
        encoder->updateFence(m_fence);
    }
    encoder->endEncoding();
}

std::unique_ptr<IRenderQuery> MetalCommandBuffer::createRenderQuery(int32_t type)
{
    return std::make_unique<MetalRenderQuery>(type);
}

// Marks a point in the GPU's work. The commit sends out what was recorded so far, and an empty
// command buffer behind it reports when the GPU gets there. Queries of a type other than 1 are
// ignored.
void MetalCommandBuffer::endQuery(IRenderQuery* query)
{
    auto* q = static_cast<MetalRenderQuery*>(query);
    if (q == nullptr || q->getType() != 1)
        return;
    commit();
    std::shared_ptr<mtl::CommandBuffer> marker = m_device.newCommandBuffer();
    if (marker == nullptr)
        return;
    std::shared_ptr<QueryCell> cell = q->getCell();
    // The handler holds its own reference to the cell, so the query may be destroyed before the
    // GPU is done. It must be added before the marker is committed.
    marker->addCompletedHandler([cell](mtl::CommandBuffer& buffer) {
        const double seconds = buffer.GPUEndTime();
        // Seconds become whole nanoseconds: 1.5 gives 1500000000. The result is stored before
        // done, so that a reader who sees done with an acquire load also sees the result.
        cell->result.store(seconds > 0.0 ? static_cast<uint64_t>(seconds * 1e9) : 0, std::memory_order_release);
        cell->done.store(true, std::memory_order_release);
    });
    marker->commit();
    m_device.checkCommandBufferStatus(std::move(marker));
}

// Returns false only when a wait times out. Without wait it returns true with a result of 0 while
// the query is pending, so 0 can mean "not yet". For a null query or another type the result is
// left untouched.
bool MetalCommandBuffer::getQueryResult(IRenderQuery* query, bool wait, uint64_t& result)
{
    auto* q = static_cast<MetalRenderQuery*>(query);
    if (q == nullptr || q->getType() != 1)
        return true;
    result = 0;
    if (!wait) {
        if (q->isDone())
            result = q->getResult();
        return true;
    }
    // A steady clock keeps the limit right if the system time changes. Nothing is submitted from
    // here, so endQuery must have been called before waiting.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(QueryTimeoutSeconds);
    while (!q->isDone()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LogManager::getInstance().printError("Error: Timed out while waiting for GPU to catch up.\n");
            return false;
        }
        // Gives up the CPU between checks, at the cost of noticing the end of the query slightly
        // late.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    result = q->getResult();
    return true;
}
