#pragma once

#include "engine/render/PostFxSettings.h"
#include "engine/render/VisibilityLists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BxShape;
class CullingGrid2D;
class IRenderDevice;
class ITextureObject;
class LightSource;
class MaterialShader;
class MaterialShaderManager;
struct MaterialShaderKey;
class RenderPass;
class RenderQueue;
class RenderView;
class ThreadPool;
struct RenderContext;
struct RenderStats;

// Where a target set renders; the last word is carried through for its producer.
struct RenderTargetDesc
{
    ITextureObject* colorTexture = nullptr;
    ITextureObject* colorResolveTexture = nullptr;
    ITextureObject* depthTexture = nullptr;
    ITextureObject* depthResolveTexture = nullptr;
    uint32_t extra = 0;
};

class RenderTargetSet
{
public:
    // Each set once.
    void addDependency(RenderTargetSet* set);

    RenderTargetDesc targets;
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 0.0f;
    std::vector<RenderPass*> passes;
    std::vector<RenderTargetSet*> dependencies;
    uint8_t scheduled = 0;
    // Some pass of the set renders a lit view.
    uint8_t lit = 0;
};

// The frame graph: target sets, the views culled for them and the passes that render the
// views into them. Views, passes and sets are pooled and reused every frame.
class RenderController
{
public:
    static constexpr uint32_t NumAlphaMaskBuffers = 18;
    static constexpr uint32_t AlphaMaskRows = 4;
    static constexpr uint32_t AlphaMaskRowWords = 33;
    // The pool the light grids fill on: one worker.
    static constexpr uint32_t RenderThreads = 1;
    static constexpr int32_t RenderThreadPriority = 1;
    static constexpr uint32_t RenderThreadStackSize = 512 * 1024;
    // The debug renderer's categories of shape bounds and of lights.
    static constexpr uint32_t DebugCategoryShapeBounds = 8;
    static constexpr uint32_t DebugCategoryLights = 2;

    RenderController(IRenderDevice* device, RenderContext* renderContext);
    ~RenderController();
    RenderController(const RenderController&) = delete;
    RenderController& operator=(const RenderController&) = delete;

    // The grid the views cull (the culling world's shape grid unless set) and the manager
    // whose new programs are committed at the end of execute (none unless set).
    void setShapeGrid(const CullingGrid2D* grid) { m_shapeGrid = grid; }
    // Likewise the grid the lit views gather lights from.
    void setLightGrid(const CullingGrid2D* grid) { m_lightGrid = grid; }
    RenderContext* getRenderContext() const { return m_renderContext; }
    void setShaderManager(MaterialShaderManager* manager) { m_shaderManager = manager; }
    MaterialShaderManager* getShaderManager() const { return m_shaderManager; }
    // Where the queues find programs: the lookup when set, else the manager; null without either.
    using ShaderLookup = std::function<MaterialShader*(const MaterialShaderKey&, uint32_t)>;
    void setShaderLookup(ShaderLookup lookup) { m_shaderLookup = std::move(lookup); }
    MaterialShader* findMaterialShader(const MaterialShaderKey& key, uint32_t availableVertexAttributes) const;

    void beginFrame();
    RenderTargetSet* addTargetSet(const RenderTargetDesc& targets, const float clearColor[4], float clearDepth);
    RenderView* addView(const RenderView* parent, uint32_t flags, uint32_t shapeMask, uint32_t lightMask,
                        uint32_t width, uint32_t height);
    // A view not added this frame is not attached: the pass then renders nothing.
    RenderPass* addPass(RenderTargetSet* targetSet, uint32_t flags, uint32_t debugRenderingMode, const char* name,
                        RenderView* view);
    // The lists of a view made by this controller; null for any other view.
    VisibilityLists* getVisibilityLists(const RenderView* view) const;
    // The queue of a pass made by this controller; null for any other pass.
    RenderQueue* getRenderQueue(const RenderPass* pass) const;

    bool ensureShadowTargets(uint32_t width, uint32_t height, uint32_t format);
    void releaseShadowTargets();
    ITextureObject* getShadowRenderTarget() const { return m_shadowRenderTarget; }
    ITextureObject* getShadowResolveTarget() const { return m_shadowResolveTarget; }

    // The alpha-to-coverage dither masks for a sample count, made on first request; null
    // when the device makes none.
    ITextureObject* getAlphaMaskBuffer(uint32_t sampleCount, uint32_t subdivision);
    // The words of such a buffer, from mask rows drawn with rand().
    static std::vector<int32_t> buildAlphaMaskWords(uint32_t sampleCount, uint32_t subdivision);
    static uint32_t getAlphaMaskSlot(uint32_t sampleCount, uint32_t subdivision);

    // Culls the views and builds the graph (views and sets added meanwhile too), writes the
    // constants, prepares each visible shape once, schedules the sets, records and submits,
    // and commits the programs made during the frame.
    void execute(RenderStats* stats);
    // The deferred post-processing finish of every pass executed this frame.
    void finishPostProcessing();
    // The pool the light grids fill on; without workers its waits run the fills.
    ThreadPool* getThreadPool() const { return m_poolAvailable ? m_threadPool.get() : nullptr; }

    // Every set after the sets it depends on, unlit ones first where they may go; the sets
    // of a dependency cycle follow in registration order.
    static void schedule(const std::vector<RenderTargetSet*>& sets, std::vector<RenderTargetSet*>& order);

    PostFxSettings& getPostFxSettings() { return m_postFxSettings; }
    uint32_t getTargetSetCount() const { return m_targetSetCount; }
    const std::vector<RenderTargetSet*>& getExecutionOrder() const { return m_executionOrder; }
    const std::vector<BxShape*>& getFrameShapes() const { return m_frameShapes; }
    const std::vector<const LightSource*>& getFrameLights() const { return m_frameLights; }
    const std::vector<RenderView*>& getFrameViews() const { return m_frameViews; }

private:
    struct PooledView
    {
        std::unique_ptr<RenderView> view;
        std::unique_ptr<VisibilityLists> lists;
    };

    struct PooledPass
    {
        std::unique_ptr<RenderPass> pass;
        std::unique_ptr<RenderQueue> queue;
    };

    // The shape queries of frame views [first, end) in one walk, for their culling next.
    void queryShapesTogether(size_t first, size_t end);
    void cullView(RenderView* view, RenderStats* stats);
    void beginTargetSet(RenderTargetSet* set, RenderStats* stats);
    void prepareFrameShapes();
    void prepareTargetSet(RenderTargetSet* set, RenderStats* stats);

    IRenderDevice* m_device;
    RenderContext* m_renderContext;
    // Before the pools: the queues' light grids wait on it when they go.
    std::unique_ptr<ThreadPool> m_threadPool;
    bool m_poolAvailable = false;
    const CullingGrid2D* m_shapeGrid = nullptr;
    const CullingGrid2D* m_lightGrid = nullptr;
    MaterialShaderManager* m_shaderManager = nullptr;
    ShaderLookup m_shaderLookup;
    ITextureObject* m_shadowRenderTarget = nullptr;
    ITextureObject* m_shadowResolveTarget = nullptr;
    std::unique_ptr<ITextureObject> m_alphaMaskBuffers[NumAlphaMaskBuffers];
    std::vector<PooledView> m_views[2];
    uint32_t m_viewsUsed[2] = {0, 0};
    std::vector<RenderView*> m_frameViews;
    std::vector<VisibilityLists*> m_batchLists;
    std::vector<PooledPass> m_passes[2];
    uint32_t m_passesUsed[2] = {0, 0};
    std::vector<std::unique_ptr<RenderTargetSet>> m_targetSets;
    uint32_t m_targetSetCount = 0;
    std::vector<RenderTargetSet*> m_executionOrder;
    std::vector<BxShape*> m_frameShapes;
    std::vector<const LightSource*> m_frameLights;
    PostFxSettings m_postFxSettings;
};
