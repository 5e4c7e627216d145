#pragma once

#include "base/render/RenderTargetSetDesc.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/PerDrawConstantWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BxMaterial;
class BxShape;
class Geometry;
class ICommandBuffer;
class IConstantBuffer;
class ITextureObject;
class IVertexBuffer;
class IRenderDevice;
class IRasterizerState;
class LightList;
class LightListRasterizer;
class LightSource;
class MaterialShader;
class RenderController;
class ReflectionPlaneRenderer;
class RenderPass;
class RenderTargetSet;
class RenderView;
class ThreadPool;
class VisibilityLists;
class Matrix44;
class Vector3;
struct PostFxSettings;
struct RenderStats;
struct VisibleShape;

// One draw: a subset of a shape's geometry with its program and states.
struct RenderQueueItem
{
    // Drawn after the items that do not fade.
    static constexpr uint16_t FlagLate = 0x100;
    static constexpr uint16_t FlagInstancable = 0x200;
    static constexpr uint16_t FlagTerrainRun = 0x400;
    // The shape writes per-draw blocks (skinned, or a particle system): only such a draw
    // reads its shape.
    static constexpr uint16_t FlagPerDrawBlocks = 0x800;
    // The draw reads its shape's lines (per-draw blocks, user constants, terrain patches);
    // an instanced run reads those of all its shapes.
    static constexpr uint16_t FlagReadsShape = 0x1000;

    BxShape* shape = nullptr;
    BxMaterial* material = nullptr;
    MaterialShader* shader = nullptr;
    Geometry* geometry = nullptr;
    IRasterizerState* rasterizerState = nullptr;
    // The two short fields side by side: 56 bytes an item, which collection, the sort's
    // gather and the draws all stream through.
    uint16_t itemFlags = 0;
    // 0 a single draw; a run is at most MaxInstances long.
    uint16_t instanceCount = 0;
    float distance = 0.0f;
    float fade = 0.0f;
    // The subset (or terrain level) whole: a byte would make subset 256 draw subset 0.
    uint32_t subset = 0;
};

// One stage of a pass: which list it draws with which table entry, and its targets.
struct RenderQueueSubmitRecord
{
    enum Mode : uint32_t
    {
        ModeDrawList = 0,
        ModeAfterRefractionCopy = 1,
        ModePostProcessing = 2,
    };

    uint32_t mode = ModeDrawList;
    const std::vector<VisibleShape>* items = nullptr;
    uint32_t passIndex = 0;
    uint8_t newEncoder = 0;
    RenderTargetSetDesc targets;
    // The colour target keeps its clear while merged records load.
    uint8_t clearColorFlag = 0;
    uint8_t depthFlag = 0;
    uint32_t indexInSet = 0;
    std::string name;
};

// What the renderer bits of a shader key are made of.
struct RendererBitInputs
{
    uint32_t passIndex = 0;
    uint32_t debugRenderingMode = 0;
    uint32_t shaderQuality = 0;
    uint32_t shadowFilterSize = 0;
    bool ssao = false;
    uint32_t sampleCount = 1;
    bool cloudsOff = false;
};

// The draws of one pass: its submit records, their items, sorting and instancing. The queue
// is also where a shape writes its per-draw blocks: the argument is the constant buffer.
class RenderQueue : public IPerDrawConstantWriter
{
public:
    static constexpr uint32_t MaxInstances = 50;
    static_assert(MaxInstances <= UINT16_MAX, "an item's instance count is 16 bits");
    static constexpr uint32_t InstanceTransformBytes = 48;
    static constexpr uint64_t ShapeInstancingFlag = 8;
    static constexpr uint32_t FadeBit = 1u << 19;

    // Bytes of the per-pass buffers, all rewritten every frame.
    static constexpr uint32_t SkinningConstantsSize = 1920;
    static constexpr uint32_t ParticleConstantsSize = 48;
    static constexpr uint32_t ObjectConstantsSize = 64;
    static constexpr uint32_t InstanceTransformsSize = MaxInstances * InstanceTransformBytes;
    static constexpr uint32_t TerrainInstancesSize = MaxInstances * 16;
    static constexpr uint32_t DynamicUsage = 8;
    // Eight positions of three floats.
    static constexpr uint32_t ZStencilVerticesSize = 96;

    // The light grid of a lit pass: tiles, slices, its far end and first slice depth.
    static constexpr uint32_t LightGridX = 32;
    static constexpr uint32_t LightGridY = 32;
    static constexpr uint32_t LightGridZ = 16;
    static constexpr float LightGridFarDepth = 250.0f;
    static constexpr float LightGridFirstSliceDepth = 5.0f;
    // The sky model's phase functions are taken at this angle's cosine for the sun terms.
    static constexpr float SunTermCosTheta = 0.75f;

    explicit RenderQueue(RenderController* controller = nullptr, bool lit = false);
    ~RenderQueue() override;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // A lit pass of a lit queue also sets up its light grid for the lists' lights.
    void begin(RenderPass* pass, RenderView* view, VisibilityLists* lists);
    // With the pass's reflection maps: the lists' reflective shapes get their planes' passes,
    // whose target sets join the lists' dependencies, and refraction gets its map.
    void prepareReflections();
    // Null for queues without a controller.
    ReflectionPlaneRenderer* getReflectionPlaneRenderer() const { return m_reflections.get(); }
    // Lit passes: counts a fill and fills the grid with the pass's matrices on the pool, or
    // at once without one.
    void startLightGrid(RenderStats* stats, ThreadPool* pool);
    // Lit passes: waits for the fill and uploads the grid and the lights texture.
    void finishLightGrid(IRenderDevice* device, const PostFxSettings& settings);
    // Writes the pass's view constants, making the queue's buffers on first use; false when
    // the device makes none. Lit passes add their light-grid values, and without clouds the
    // sun's sky terms.
    bool updateConstants(IRenderDevice* device, const PostFxSettings& settings);
    // The sun and sky terms of the view constants (floats 56-59): the sun's colour at the
    // camera height times the Rayleigh phase (xyz), and the Mie phase over the Rayleigh phase
    // (w), so that the Mie in-scattered colour is xyz times w.
    static void computeSunTerms(const LightSource& sun, float cameraHeight, const PostFxSettings& settings,
                                float out[4]);
    // Materials write their user constants into the smallest of these that holds them:
    // 64 x 2^i bytes, i = 0 to 7, each exactly that large so that no size class can overrun
    // its buffer. Made on the device once; false, with none kept, when one cannot be made.
    bool createUserConstantBuffers(IRenderDevice& device);
    // BxMaterial::NumUserConstantSizeClasses entries, null before creation.
    IConstantBuffer* const* getUserConstantBuffers() const { return m_userConstantBufferPointers; }
    IConstantBuffer* getViewConstants() const { return m_viewConstants.get(); }
    // The stages of the pass: one record per stage, merged where one encoder can go on.
    void buildSubmitRecords(RenderTargetSet* targetSet, const float* clearColor, uint32_t indexInSet,
                            uint32_t passCount, float clearDepth);
    const std::vector<RenderQueueSubmitRecord>& getSubmitRecords() const { return m_records; }
    // Runs the records in order on the command buffer: a record that starts an encoder and
    // has anything to do (draws, a clear, a resolve, or the alpha stage) sets its targets.
    // The textures a record samples are first handed to the device, and the record then
    // sets its targets whether or not it starts an encoder.
    // Ends with the pass's post-processing chain and the debug drawing over its scene.
    void submit(ICommandBuffer* commandBuffer, RenderStats* stats = nullptr);
    // The pass index of the post-processing depth step's record.
    static constexpr uint32_t PostProcessingPassIndex = 26;
    // What a record of this pass samples that was rendered this frame.
    void collectSampledTextures(const RenderQueueSubmitRecord& record, std::vector<ITextureObject*>& out) const;

    static uint32_t computeRendererBits(const RendererBitInputs& inputs);
    // The second key word; the bits are widened before the shift so the top ones stay.
    static uint64_t makeShapeWord(uint32_t rendererBits, uint32_t lightEnvironment, uint32_t shapeFlags,
                                  bool geometryInstancing);
    // What one sort leaves for the next of the same list: its keys as the items gave them,
    // and in sorted order. A queue draws mostly the same items frame after frame, and keys
    // alike sort alike, so the sort itself is spared.
    struct SortMemory
    {
        std::vector<uint64_t> keys;
        std::vector<uint64_t> sorted;
        // Whether the sorted keys had neighbours of one state, whose order the distances
        // decide afresh: without, the same keys need no look for them.
        bool equalNeighbours = true;
    };
    // State order, or far to near first; in state order with a memory, keys equal to its
    // last ones take their order from it.
    static void sortItems(std::vector<RenderQueueItem>& items, bool farToNear, SortMemory* memory = nullptr);
    // Runs of equal instancable items, at most MaxInstances long, take the instanced
    // variant of their first item's shader; without one they stay single draws.
    static void buildInstanceRuns(std::vector<RenderQueueItem>& items,
                                  const std::function<MaterialShader*(const RenderQueueItem&)>& findInstanced);
    // Indices of a convex region of n positions: none below a triangle.
    static uint32_t getZStencilIndexCount(uint32_t positions) { return positions < 3 ? 0 : 3 * positions - 6; }
    // The pass's Z-stencil region as one indexed draw with the render context's states and
    // program; nothing without them or below a triangle.
    void drawZStencilRegion(ICommandBuffer& commands);
    IVertexBuffer* getZStencilVertices() const { return m_zStencilVertices.get(); }

    // The draw items of one stage, sorted and with their instanced runs; none for the two
    // stages no queue draws, or without a program lookup.
    void collectItems(uint32_t passIndex, std::vector<RenderQueueItem>& out, const std::vector<VisibleShape>& list);
    // 16 bytes of a terrain patch's instance: its sample offset as two floats, the packed
    // neighbour LODs and a zero word.
    static void writeTerrainInstance(const Geometry& patch, uint32_t lod, bool forceFinest,
                                     const Vector3& viewer, float scale, void* out);
    void drawItems(std::vector<RenderQueueItem>& items, uint32_t passIndex, const char* name, RenderStats* stats,
                   ICommandBuffer& commands);
    // A camera-relative 3 x 4 transform: three columns of the world matrix, each followed by
    // its translation minus the camera position.
    static void writeInstanceTransform(const Matrix44& world, const Vector3& camera, float out[12]);
    // For tests: the two once-per-process messages may show again.
    static void resetOnceMessages();
    // For tests: off, every entry is collected and every item drawn through the general
    // loops, without the loops that take runs of those the last item answers whole.
    static void usePlainRuns(bool on);

    void* map(uint32_t blockSlot, void* argument) override;
    void unmap(uint32_t blockSlot, void* argument) override;
    void setCommandBuffer(ICommandBuffer* commandBuffer) { m_commandBuffer = commandBuffer; }

    RenderPass* getPass() const { return m_pass; }
    RenderView* getView() const { return m_view; }
    // The camera in the shape's own coordinates, where terrain patches keep their bounds. A
    // terrain's patches share its world matrix: the cache keeps the last matrix and its answer.
    struct TerrainViewerCache;
    Vector3 terrainViewer(const BxShape& shape, TerrainViewerCache& cache) const;
    Vector3 newTerrainViewer(const Matrix44& world, TerrainViewerCache& cache) const;
    VisibilityLists* getLists() const { return m_lists; }
    LightList* getLightList() const { return m_lightList; }
    // Null for unlit queues.
    LightListRasterizer* getLightGrid() const { return m_lightGrid.get(); }
    // The pass is lit and the queue has a light grid for it.
    bool hasActiveLightGrid() const { return m_lightGridActive; }

private:
    // The obscurance a post-processing pass's lighting samples this frame; null otherwise.
    ITextureObject* getPassSsaoMap() const;
    void finishPostProcessing(const PostFxSettings* settings);
    void resetRecording(const float* clearColor, uint32_t indexInSet, uint32_t passCount, float clearDepth);
    void addSubmitRecord(const std::vector<VisibleShape>* list, uint32_t passIndex, uint32_t mode);

    RenderController* m_controller;
    bool m_lit;
    RenderPass* m_pass = nullptr;
    RenderView* m_view = nullptr;
    VisibilityLists* m_lists = nullptr;
    LightList* m_lightList = nullptr;
    std::unique_ptr<LightListRasterizer> m_lightGrid;
    std::unique_ptr<ReflectionPlaneRenderer> m_reflections;
    bool m_lightGridActive = false;
    ICommandBuffer* m_commandBuffer = nullptr;
    std::vector<RenderQueueSubmitRecord> m_records;
    std::vector<RenderQueueItem> m_items;
    // One per pass index the records draw.
    std::vector<SortMemory> m_sortMemories;
    std::unique_ptr<IConstantBuffer> m_skinningConstants;
    std::unique_ptr<IConstantBuffer> m_particleConstants;
    std::unique_ptr<IConstantBuffer> m_viewConstants;
    std::unique_ptr<IConstantBuffer> m_objectConstants;
    std::unique_ptr<IConstantBuffer> m_instanceTransforms;
    std::unique_ptr<IConstantBuffer> m_terrainInstances;
    std::unique_ptr<IVertexBuffer> m_zStencilVertices;
    std::unique_ptr<IConstantBuffer> m_userConstantBuffers[BxMaterial::NumUserConstantSizeClasses];
    IConstantBuffer* m_userConstantBufferPointers[BxMaterial::NumUserConstantSizeClasses] = {};
    // The recording state each record copies.
    RenderTargetSetDesc m_targets;
    uint8_t m_clearColorFlag = 0;
    uint8_t m_depthFlag = 0;
    uint32_t m_indexInSet = 0;
    uint32_t m_passCount = 0;
    uint8_t m_newEncoder = 1;
    int32_t m_lastRecord = -1;
    RenderTargetSet* m_targetSet = nullptr;
};
