/*
 * Runs a frame's rendering from registration to submission. Between beginFrame and execute,
 * callers register target sets, views and passes, which come from pools that are reused each
 * frame. execute culls the views, begins the sets, prepares the visible shapes, orders the sets by
 * their dependencies, builds the submit records and submits the queues. Each view is pooled with
 * its visibility lists and each pass with its render queue, and the stages find these partners by
 * pointer. The execution order stays in place after execute so that finishPostProcessing can walk
 * it, until the next beginFrame clears it.
 */
#include "engine/render/RenderController.h"
#include "engine/render/PostFxRenderer.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "base/thread/ThreadPool.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/RenderStats.h"
#include "engine/render/RenderView.h"
#include "engine/render/VisibilityLists.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr uint32_t MaxSampleLevel = 5;
constexpr uint32_t MaxSubdivision = 2;
constexpr uint32_t PixelFormatIntR32 = 30; // PF_INT_R32_SINT
constexpr uint32_t ShadowTargetUsage = 0x100;
// How many listed shapes ahead frame preparation fetches a shape's own line.
constexpr size_t PrepareAhead = 16;

// Which rows' next mask each of the 2^s pixels of an entry takes.
constexpr uint32_t SubMaskPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}};

// The base-2 logarithm of the sample count, rounded down and capped at 5: 1 gives 0, 4 gives 2, 6
// also gives 2, and 64 gives 5.
uint32_t sampleLevel(uint32_t sampleCount)
{
    if (sampleCount < 2)
        return 0;
    uint32_t level = 0;
    for (uint32_t n = sampleCount;; n >>= 1) {
        ++level;
        if (n <= 3)
            break;
    }
    return std::min(level, MaxSampleLevel);
}

uint32_t subdivisionFor(uint32_t level, uint32_t requested)
{
    requested = std::min(requested, MaxSubdivision);
    // Level and subdivision together never exceed 5, because the 2^s pixels of an entry, with
    // 2^level samples each, must fit into one 32-bit word. At level 4 a request for 2 becomes 1,
    // and at level 5 it becomes 0.
    return level + requested < 6 ? requested : 5 - level;
}

// Four rows per level: masks of 0, 1, ..., a bits, each adding one random bit to the last.
void buildMaskRows(uint32_t level, uint32_t rows[RenderController::AlphaMaskRows][RenderController::AlphaMaskRowWords])
{
    const uint32_t samples = 1u << level;
    // Shifting a 32-bit value by 32 is undefined, so the 32-sample mask is written out instead of
    // computed.
    const uint32_t full = samples >= 32 ? 0xffffffffu : (1u << samples) - 1;
    for (uint32_t r = 0; r < RenderController::AlphaMaskRows; ++r) {
        uint32_t mask = 0;
        rows[r][0] = 0;
        // The loop stops one bit short of full, and the full mask is stored after it. Drawing
        // positions until a free one turns up therefore ends quickly enough: even for the last bit
        // two positions are still free. With one sample the loop does not run at all.
        for (uint32_t bit = 1; bit < samples; ++bit) {
            uint32_t position;
            do
                position = (static_cast<uint32_t>(std::rand()) >> 8) & (samples - 1);
            while ((mask & (1u << position)) != 0);
            mask |= 1u << position;
            rows[r][bit] = mask;
        }
        rows[r][samples] = full;
    }
}
} // namespace

void RenderTargetSet::addDependency(RenderTargetSet* set)
{
    // Null and repeated sets are dropped here, so callers can pass on whole dependency lists
    // without checking them.
    if (set != nullptr && std::find(dependencies.begin(), dependencies.end(), set) == dependencies.end())
        dependencies.push_back(set);
}

RenderController::RenderController(IRenderDevice* device, RenderContext* renderContext)
    : m_device(device), m_renderContext(renderContext),
      m_threadPool(std::make_unique<ThreadPool>(RenderThreads, "Render threadpool", RenderThreadPriority,
                                                RenderThreadStackSize))
{
    // Without a worker the waits run the fills themselves.
    m_poolAvailable = true;
}

RenderController::~RenderController() { releaseShadowTargets(); }

void RenderController::beginFrame()
{
    // Only the use counts go back to zero; the pooled objects stay allocated and are handed out
    // again in the same order. A view, pass or set pointer kept from an earlier frame therefore
    // soon names something else.
    m_viewsUsed[0] = m_viewsUsed[1] = 0;
    m_passesUsed[0] = m_passesUsed[1] = 0;
    m_targetSetCount = 0;
    m_frameViews.clear();
    // The last frame's passes may name renderers that are gone by now.
    m_executionOrder.clear();
}

RenderTargetSet* RenderController::addTargetSet(const RenderTargetDesc& targets, const float clearColor[4],
                                                float clearDepth)
{
    if (m_targetSetCount == m_targetSets.size())
        m_targetSets.push_back(std::make_unique<RenderTargetSet>());
    // The sets are held by unique_ptr, so pointers given out earlier stay valid when the vector
    // grows. A reused set still has its last frame's contents, which is why every list and flag is
    // reset below.
    RenderTargetSet* set = m_targetSets[m_targetSetCount++].get();
    set->passes.clear();
    set->dependencies.clear();
    set->scheduled = 0;
    set->lit = 0;
    set->targets = targets;
    for (uint32_t i = 0; i < 4; ++i)
        set->clearColor[i] = clearColor != nullptr ? clearColor[i] : 0.0f;
    set->clearDepth = clearDepth;
    return set;
}

RenderView* RenderController::addView(const RenderView* parent, uint32_t flags, uint32_t shapeMask,
                                      uint32_t lightMask, uint32_t width, uint32_t height)
{
    // The lowest flag bit picks the pool. The lists made with a view, and the queue made with a
    // pass, are constructed for that pool, so the bit must not change once the view is registered.
    const uint32_t pool = flags & 1;
    std::vector<PooledView>& views = m_views[pool];
    if (m_viewsUsed[pool] == views.size())
        views.push_back({std::make_unique<RenderView>(m_renderContext),
                         std::make_unique<VisibilityLists>(m_renderContext, pool != 0, this)});
    RenderView* view = views[m_viewsUsed[pool]++].view.get();
    view->reset(parent, flags, shapeMask, lightMask, width, height);
    m_frameViews.push_back(view);
    return view;
}

// Searches the whole pools, including entries not used this frame, and returns null for a view
// that this controller did not make.
VisibilityLists* RenderController::getVisibilityLists(const RenderView* view) const
{
    for (const auto& pool : m_views)
        for (const PooledView& entry : pool)
            if (entry.view.get() == view)
                return entry.lists.get();
    return nullptr;
}

RenderPass* RenderController::addPass(RenderTargetSet* targetSet, uint32_t flags, uint32_t debugRenderingMode,
                                      const char* name, RenderView* view)
{
    if (targetSet == nullptr)
        return nullptr;
    const uint32_t pool = view != nullptr ? (view->flags & 1) : 0;
    RenderView* attached = nullptr;
    // Only a view registered in the current frame is attached. For a null or outdated one
    // pass->view stays null, and the later stages treat the pass as having nothing to draw.
    for (uint32_t i = 0; i < m_viewsUsed[pool]; ++i)
        if (m_views[pool][i].view.get() == view)
            attached = view;
    std::vector<PooledPass>& passes = m_passes[pool];
    if (m_passesUsed[pool] == passes.size())
        passes.push_back({std::make_unique<RenderPass>(m_renderContext), std::make_unique<RenderQueue>(this, pool != 0)});
    RenderPass* pass = passes[m_passesUsed[pool]++].pass.get();
    pass->reset(flags, debugRenderingMode, name != nullptr ? name : "");
    const RenderTargetDesc& targets = targetSet->targets;
    // The colour target decides the sample count, then the depth target; a set with neither counts
    // as single-sampled.
    pass->sampleCount = targets.colorTexture != nullptr   ? targets.colorTexture->getSampleCount()
                        : targets.depthTexture != nullptr ? targets.depthTexture->getSampleCount()
                                                          : 1;
    pass->view = attached;
    targetSet->passes.push_back(pass);
    // One pass from pool 1 marks the whole set as lit, and schedule holds lit sets back behind the
    // unlit ones that are ready.
    targetSet->lit |= static_cast<uint8_t>(pool);
    (void)getAlphaMaskBuffer(pass->sampleCount, 2);
    return pass;
}

MaterialShader* RenderController::findMaterialShader(const MaterialShaderKey& key,
                                                     uint32_t availableVertexAttributes) const
{
    // An installed lookup function replaces the shader manager entirely; its result is returned
    // even when it is null.
    if (m_shaderLookup)
        return m_shaderLookup(key, availableVertexAttributes);
    return m_shaderManager != nullptr ? m_shaderManager->findMaterialShader(key, availableVertexAttributes) : nullptr;
}

RenderQueue* RenderController::getRenderQueue(const RenderPass* pass) const
{
    for (const auto& pool : m_passes)
        for (const PooledPass& entry : pool)
            if (entry.pass.get() == pass)
                return entry.queue.get();
    return nullptr;
}

bool RenderController::ensureShadowTargets(uint32_t width, uint32_t height, uint32_t format)
{
    if (m_shadowRenderTarget != nullptr && m_shadowRenderTarget->getWidth() == width &&
        m_shadowRenderTarget->getHeight() == height)
        return true;
    // The old textures go before the new ones are made, so after a failure both pointers are null
    // and the next call starts afresh.
    releaseShadowTargets();
    if (m_device == nullptr)
        return false;
    TextureObjectDesc desc;
    RenderUtil::initTextureObjectDesc(width, height, 1, format, false, 0, 1, false, false, ShadowTargetUsage,
                                      "Shadow RenderTarget", desc);
    TextureObjectDesc resolveDesc;
    bool separate = false;
    RenderUtil::getResolveTargetDesc(ShadowTargetUsage, false, "Shadow ResolveTarget", m_device, desc, resolveDesc,
                                     separate);
    std::unique_ptr<ITextureObject> target = m_device->createTexture(desc);
    if (target == nullptr)
        return false;
    m_shadowRenderTarget = target.release();
    m_shadowResolveTarget = m_shadowRenderTarget;
    if (separate) {
        std::unique_ptr<ITextureObject> resolve = m_device->createTexture(resolveDesc);
        // Without its own resolve texture the target resolves into itself.
        if (resolve != nullptr)
            m_shadowResolveTarget = resolve.release();
    }
    return true;
}

void RenderController::releaseShadowTargets()
{
    // Both pointers name the same texture when there is no separate resolve target, and it must be
    // deleted only once.
    if (m_shadowResolveTarget != m_shadowRenderTarget)
        delete m_shadowResolveTarget;
    delete m_shadowRenderTarget;
    m_shadowRenderTarget = nullptr;
    m_shadowResolveTarget = nullptr;
}

uint32_t RenderController::getAlphaMaskSlot(uint32_t sampleCount, uint32_t subdivision)
{
    const uint32_t level = sampleLevel(sampleCount);
    // Three slots per level, one for each subdivision. Four samples with subdivision 2 give level
    // 2 and slot 3 * 2 + 2 = 8; the highest slot is 15, for level 5, where the subdivision is
    // forced to 0.
    return 3 * level + subdivisionFor(level, subdivision);
}

std::vector<int32_t> RenderController::buildAlphaMaskWords(uint32_t sampleCount, uint32_t subdivision)
{
    const uint32_t level = sampleLevel(sampleCount);
    const uint32_t s = subdivisionFor(level, subdivision);
    uint32_t rows[AlphaMaskRows][AlphaMaskRowWords] = {};
    buildMaskRows(level, rows);
    // The number of sample bits in one entry. Four samples with subdivision 2 give level 2, s = 2
    // and c = 16, with 8 bits per pixel. The table then has 19 words: two header words and 17
    // entries, for 0 to 16 covered bits.
    const uint32_t c = 1u << (level + s);
    const uint32_t samples = 1u << level;
    const uint32_t bitsPerPixel = 32u >> s;
    std::vector<int32_t> words(c + 3);
    words[0] = static_cast<int32_t>(rows[0][samples]);
    // With the numbers above this packs to 0x00100408: 16 steps, 4 samples, 8 bits per pixel.
    words[1] = static_cast<int32_t>((c << 16) | (samples << 8) | bitsPerPixel);
    const uint32_t pixels = 1u << s;
    for (uint32_t j = 0; j <= c; ++j) {
        uint32_t word = 0;
        // Entry j has exactly j bits set, spread over its pixels. Each pixel takes the mask of j
        // >> s bits from its own row, and the pattern gives one more bit to as many pixels as the
        // remainder. For j = 5 and s = 2 every pixel gets 1 bit and pixel 0 gets a second. At j =
        // c the remainder is 0, so the index stops at the full mask and never runs past it.
        for (uint32_t k = 0; k < pixels; ++k)
            word |= rows[k][(j >> s) + SubMaskPattern[j & (pixels - 1)][k]] << (k * bitsPerPixel);
        words[2 + j] = static_cast<int32_t>(word);
    }
    return words;
}

ITextureObject* RenderController::getAlphaMaskBuffer(uint32_t sampleCount, uint32_t subdivision)
{
    const uint32_t slot = getAlphaMaskSlot(sampleCount, subdivision);
    // Each slot is built on first use and then kept, so the random masks do not change from frame
    // to frame. Without a device the slot stays empty and null is returned.
    if (m_alphaMaskBuffers[slot] != nullptr || m_device == nullptr)
        return m_alphaMaskBuffers[slot].get();
    const std::vector<int32_t> words = buildAlphaMaskWords(sampleCount, subdivision);
    TextureObjectDesc desc;
    desc.textureType = TextureObjectDesc::TypeWide;
    desc.width = static_cast<uint32_t>(words.size());
    desc.height = 1;
    desc.pixelFormat = PixelFormatIntR32;
    desc.initialData = words.data();
    desc.debugName = "RenderController alpha mask buffer";
    m_alphaMaskBuffers[slot] = m_device->createTexture(desc);
    return m_alphaMaskBuffers[slot].get();
}

// Orders the sets so that each follows its dependencies, preferring unlit sets and, among equals,
// registration order. Take a lit A, an unlit B that depends on A, and an unlit C: C goes first,
// then A because nothing unlit is ready, then B.
void RenderController::schedule(const std::vector<RenderTargetSet*>& sets, std::vector<RenderTargetSet*>& order)
{
    order.clear();
    for (RenderTargetSet* set : sets)
        set->scheduled = 0;
    const auto ready = [](const RenderTargetSet* set) {
        return std::all_of(set->dependencies.begin(), set->dependencies.end(),
                           [](const RenderTargetSet* dependency) { return dependency->scheduled != 0; });
    };
    const auto take = [&order](RenderTargetSet* set) {
        set->scheduled = 1;
        order.push_back(set);
    };
    while (order.size() < sets.size()) {
        RenderTargetSet* next = nullptr;
        for (RenderTargetSet* set : sets)
            if (set->scheduled == 0 && set->lit == 0 && ready(set)) {
                next = set;
                break;
            }
        if (next == nullptr)
            for (RenderTargetSet* set : sets)
                if (set->scheduled == 0 && ready(set)) {
                    next = set;
                    break;
                }
        if (next != nullptr) {
            take(next);
            continue;
        }
        // Reached when sets remain but none is ready, which a set depending on itself also causes.
        // Taking all the rest at once guarantees that the loop ends and that no set is lost.
        LogManager::getInstance().printWarning(
            "Warning: render target sets depend on each other in a cycle; the rest run in registration order.\n");
        for (RenderTargetSet* set : sets)
            if (set->scheduled == 0)
                take(set);
    }
}

void RenderController::queryShapesTogether(size_t first, size_t end)
{
    // A single view gains nothing from a shared walk and is left to its own collect call.
    if (end - first < 2)
        return;
    const CullingGrid2D& shapes = m_shapeGrid != nullptr ? *m_shapeGrid : CullingWorld::getInstance().getShapeGrid();
    m_batchLists.clear();
    // The lists are gathered in the order of the views, so that entry i of one array belongs to
    // entry i of the other.
    for (size_t i = first; i < end; ++i)
        m_batchLists.push_back(getVisibilityLists(m_frameViews[i]));
    VisibilityLists::queryShapesTogether(shapes, m_batchLists.data(), m_frameViews.data() + first,
                                         static_cast<uint32_t>(end - first));
}

void RenderController::cullView(RenderView* view, RenderStats* stats)
{
    const CullingGrid2D& shapes = m_shapeGrid != nullptr ? *m_shapeGrid : CullingWorld::getInstance().getShapeGrid();
    const CullingGrid2D& lights = m_lightGrid != nullptr ? *m_lightGrid : CullingWorld::getInstance().getLightGrid();
    VisibilityLists* lists = getVisibilityLists(view);
    // These steps build on each other: collect fills the lists, finishLights completes the lights
    // found, and renderShadowMaps comes last because it may register further views and sets for
    // execute to pick up.
    lists->begin(view);
    lists->collect(shapes, lights, stats);
    lists->finishLights(m_device);
    lists->renderShadowMaps();
}

void RenderController::beginTargetSet(RenderTargetSet* set, RenderStats* stats)
{
    for (RenderPass* pass : set->passes) {
        RenderQueue* queue = getRenderQueue(pass);
        // A pass without a view of this frame has nothing to draw, and no records of an
        // earlier frame either.
        if (pass->view == nullptr) {
            queue->begin(nullptr, nullptr, nullptr);
            continue;
        }
        VisibilityLists* lists = getVisibilityLists(pass->view);
        queue->begin(pass, pass->view, lists);
        queue->prepareReflections();
        // The view's dependencies become those of the set, which is how schedule learns what must
        // be drawn first. They are read after prepareReflections, so that any sets it adds to the
        // lists are included.
        for (RenderTargetSet* dependency : lists->dependencies)
            set->addDependency(dependency);
        // The light grid is only started here, with the thread pool at hand; finishLightGrid in
        // prepareTargetSet completes it, leaving the time between the two for the work.
        queue->startLightGrid(stats, getThreadPool());
    }
}

void RenderController::prepareFrameShapes()
{
    // Each shape once, however many views see it, in the order the views list them. A mark
    // per shape finds the repeats (sorting tens of thousands of pointers cost more than the
    // preparation itself); a shape is prepared when first marked, so the listed pointers are
    // not all copied out to be filtered and walked again.
    m_frameShapes.clear();
    m_frameLights.clear();
    // A fresh mark for each call makes the marks of earlier frames count as unset, so no pass over
    // the shapes is needed to clear them.
    const uint32_t mark = BxShape::takeFrameMark();
    RenderContext* const context = m_renderContext;
    for (RenderView* view : m_frameViews) {
        const VisibilityLists* lists = getVisibilityLists(view);
        for (const std::vector<VisibleShape>* list : {&lists->shapes, &lists->refractionShapes, &lists->lateShapes}) {
            const VisibleShape* entries = list->data();
            const size_t count = list->size();
            for (size_t i = 0; i < count; ++i) {
                // The shapes lie anywhere in memory: their own lines are fetched some places
                // ahead, and what preparation reads through them half as far, unless an
                // earlier list had the shape prepared (its lines were fetched then).
                if (i + PrepareAhead < count)
                    entries[i + PrepareAhead].shape->prefetchOwnLine();
                if (i + PrepareAhead / 2 < count) {
                    const BxShape* ahead = entries[i + PrepareAhead / 2].shape;
                    if (!ahead->hasFrameMark(mark))
                        ahead->prefetchForPrepare();
                }
                BxShape* shape = entries[i].shape;
                if (!shape->setFrameMark(mark))
                    continue;
                m_frameShapes.push_back(shape);
                shape->prepareRender(context);
            }
        }
        lists->appendLights(m_frameLights);
    }
    // Several views can list the same light. Sorting by pointer brings the repeats together, which
    // std::unique needs because it removes only neighbouring duplicates.
    std::sort(m_frameLights.begin(), m_frameLights.end());
    m_frameLights.erase(std::unique(m_frameLights.begin(), m_frameLights.end()), m_frameLights.end());
    DebugRenderer* debug = m_renderContext != nullptr ? m_renderContext->debugRenderer : nullptr;
    if (debug != nullptr && m_renderContext->debugDraw != 0)
        for (const BxShape* shape : m_frameShapes)
            debug->addBoundingVolume(shape->getWorldBoundingSphere(), DebugCategoryShapeBounds);
    if (debug != nullptr && debug->isCategoryEnabled(DebugCategoryLights))
        for (const LightSource* light : m_frameLights)
            debug->addLightSource(light->getWorldMatrix(), light->getType(), light->getRange(),
                                  light->getConeAngle() * MathUtil::Pi / 180.0f, light->getInnerConeAngle());
}

void RenderController::prepareTargetSet(RenderTargetSet* set, RenderStats* stats)
{
    const uint32_t count = static_cast<uint32_t>(set->passes.size());
    // The index and count cover all passes of the set, so a pass skipped for lack of a view still
    // takes up its number.
    for (uint32_t i = 0; i < count; ++i) {
        RenderPass* pass = set->passes[i];
        if (pass->view == nullptr)
            continue;
        RenderQueue* queue = getRenderQueue(pass);
        if (m_device != nullptr) {
            ITextureObject* targets[2] = {set->targets.colorTexture, set->targets.depthTexture};
            m_device->prepareRenderTargets(2, targets, i, pass->x, pass->y, pass->width, pass->height);
        }
        // The grid has to be finished before the submit records are built from the queue.
        queue->finishLightGrid(m_device, m_postFxSettings);
        if (stats != nullptr)
            ++stats->renderQueues;
        queue->buildSubmitRecords(set, set->clearColor, i, count, set->clearDepth);
    }
}

void RenderController::execute(RenderStats* stats)
{
    // Culling and graph building. Culling a view may add the views and sets of its shadow
    // passes, which are culled and begun in turn.
    std::vector<RenderTargetSet*> sets;
    size_t viewsCulled = 0;
    // Both counts are read again on every round, because culling and beginning can each add views
    // and sets. The loop ends only when neither has anything left.
    while (viewsCulled < m_frameViews.size() || sets.size() < m_targetSetCount) {
        while (viewsCulled < m_frameViews.size()) {
            // The views waiting now share one walk over the shape grid; those their culling
            // adds make the next batch.
            const size_t batchEnd = m_frameViews.size();
            queryShapesTogether(viewsCulled, batchEnd);
            while (viewsCulled < batchEnd)
                cullView(m_frameViews[viewsCulled++], stats);
        }
        // Only one set is begun before the loop returns to the views. By then every view
        // registered so far has been culled, so the set's passes find their lists filled.
        if (sets.size() < m_targetSetCount) {
            RenderTargetSet* set = m_targetSets[sets.size()].get();
            sets.push_back(set);
            beginTargetSet(set, stats);
        }
    }

    // Constants are updated once the loop above has settled, when no more views, sets or passes
    // are being added by it.
    for (RenderTargetSet* set : sets)
        for (RenderPass* pass : set->passes)
            if (pass->view != nullptr)
                getRenderQueue(pass)->updateConstants(m_device, m_postFxSettings);

    prepareFrameShapes();

    // Scheduling has to wait until every set has been begun, because beginTargetSet is still
    // adding dependencies up to then.
    schedule(sets, m_executionOrder);
    // All sets are prepared, in execution order, before the first one is submitted.
    for (RenderTargetSet* set : m_executionOrder)
        prepareTargetSet(set, stats);
    ICommandBuffer* commandBuffer = m_device != nullptr ? m_device->getMainCommandBuffer() : nullptr;
    // Passes without a view are submitted too; beginTargetSet has already cleared their queues, so
    // they carry nothing over from an earlier frame. The command buffer is null when there is no
    // device.
    for (RenderTargetSet* set : m_executionOrder)
        for (RenderPass* pass : set->passes)
            getRenderQueue(pass)->submit(commandBuffer, stats);

    // Pending shaders are committed only after every queue has been submitted, so the set of
    // shaders does not change in the middle of the frame's draws.
    if (m_shaderManager != nullptr)
        m_shaderManager->commitPendingShaders();
}

// Call this after execute and before the next beginFrame, which empties the execution order and
// would leave the deferred work of the post effects undone.
void RenderController::finishPostProcessing()
{
    for (RenderTargetSet* set : m_executionOrder)
        for (RenderPass* pass : set->passes)
            if (pass->postFx != nullptr)
                pass->postFx->finishDeferred();
}
