/*
 * Tests the render queue at two levels: its helpers for keys, sorting, instance runs and instance
 * data on plain values, and whole frames driven through a controller onto a recording device. In
 * the frame tests, shapes entered in a culling grid pass through a target set, a view and a pass,
 * and come out as submit records, command buffer calls and draws counted by fake geometries. The
 * order matters: pass states are created first, then the grid is set, then beginFrame, the set,
 * view and pass, and last execute. The pass table, the once-only messages and the plain-run switch
 * outlive a test, so the code here releases, resets or restores them.
 */
#include "engine/render/RenderQueue.h"

#include "base/render/ConstantBufferLayout.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderPassTable.h"
#include "engine/render/RenderView.h"
#include "engine/render/Texture.h"
#include "engine/render/VisibilityLists.h"
#include "engine/material/MaterialManager.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "engine/entity/EntityClassId.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/terrain/TerrainMaterial.h"
#include "engine/terrain/TerrainPatchShape.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace
{
// The word fills the first half of the key and the second stays 0. Queue items refer to a shader
// by address, so the result must stay where it is stored while items point at it.
MaterialShader makeShader(uint64_t word) { return MaterialShader(nullptr, MaterialShaderKey(word, 0), nullptr, nullptr, 0, nullptr); }

// Fields not set here keep their defaults, so two items made with the same shader differ in
// distance alone and can share an instanced run.
RenderQueueItem instancable(MaterialShader* shader, float distance)
{
    RenderQueueItem item;
    item.shader = shader;
    item.distance = distance;
    item.itemFlags = RenderQueueItem::FlagInstancable;
    return item;
}
} // namespace

TEST(RenderQueueKeys, RendererBitsShiftInSixtyFourBits)
{
    RendererBitInputs inputs;
    inputs.passIndex = 2;
    inputs.debugRenderingMode = 3;
    inputs.shaderQuality = 9;
    inputs.shadowFilterSize = 16;
    inputs.ssao = true;
    inputs.sampleCount = 1;
    inputs.cloudsOff = true;
    // Quality 9 comes out as 3, the largest value its two bits at 26 can hold; masking would have
    // given 1. Debug mode 3 sits unchanged at bit 21.
    const uint32_t bits = RenderQueue::computeRendererBits(inputs);
    EXPECT_EQ(bits, (1u << 20) | (3u << 21) | (3u << 26) | (1u << 28) | (1u << 29) | (1u << 30) | (1u << 31));
    // Three inputs change at once and three bits must fall: pass 5 is the alpha stage, 15 is one
    // short of the filter size used above, and 4 samples are more than one.
    inputs.passIndex = 5;
    inputs.sampleCount = 4;
    inputs.shadowFilterSize = 15;
    EXPECT_EQ(RenderQueue::computeRendererBits(inputs) & ((1u << 20) | (1u << 28) | (1u << 30)), 0u);

    // Bits 28-31 reach key bits 32-35; quality lands in key bits 30-31.
    const uint64_t word = RenderQueue::makeShapeWord(bits, 0x5, BxShape::FlagSkinning | BxShape::FlagCastsShadows, true);
    // The renderer bits move up by four, so the top four need a 64-bit shift; in 32 bits they
    // would be lost.
    EXPECT_EQ(word >> 32, 0xFu);
    EXPECT_EQ((word >> 30) & 3, 3u);
    EXPECT_EQ(word & 0xF, 0x9u);
    // The second argument takes 19 bits from bit 4 to bit 22, which keeps it clear of key bit 24,
    // where renderer bit 20 lands.
    EXPECT_EQ((word >> 4) & 0x7FFFF, 0x5u);
}

TEST(RenderQueueItems, StateOrderAndFarToNear)
{
    MaterialShader a = makeShader(1);
    MaterialShader b = makeShader(2);
    // State order goes by shader address, and which of the two locals lies lower is up to the
    // compiler, so the roles are assigned at run time.
    MaterialShader* low = &a < &b ? &a : &b;
    MaterialShader* high = &a < &b ? &b : &a;
    std::vector<RenderQueueItem> items;
    RenderQueueItem late = instancable(low, 1.0f);
    late.itemFlags |= RenderQueueItem::FlagLate;
    items.push_back(late);
    items.push_back(instancable(high, 2.0f));
    RenderQueueItem big = instancable(low, 9.0f);
    // 256 has an empty low byte, so a subset cut down to eight bits would pass for 0.
    big.subset = 256;
    items.push_back(big);
    items.push_back(instancable(low, 5.0f));
    RenderQueueItem single = instancable(low, 3.0f);
    single.itemFlags = 0;
    items.push_back(single);

    std::vector<RenderQueueItem> sorted = items;
    RenderQueue::sortItems(sorted, false);
    // Non-late first; the shader, then the whole subset, then instancable after single, then distance.
    ASSERT_EQ(sorted.size(), 5u);
    // Distance 3 leads as the single item of the lower shader, 5 is its instancable one, and 9
    // follows with subset 256. Distance 2 has the higher shader, and 1 comes last for being late,
    // although it is nearest.
    EXPECT_EQ(sorted[0].distance, 3.0f);
    EXPECT_EQ(sorted[1].distance, 5.0f);
    EXPECT_EQ(sorted[2].distance, 9.0f);
    EXPECT_EQ(sorted[2].subset, 256u);
    EXPECT_EQ(sorted[3].distance, 2.0f);
    EXPECT_EQ(sorted[4].distance, 1.0f);

    sorted = items;
    RenderQueue::sortItems(sorted, true);
    // The five distances all differ, so state never decides here; the late item is last merely
    // because it is nearest.
    const float farToNear[] = {9.0f, 5.0f, 3.0f, 2.0f, 1.0f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(sorted[i].distance, farToNear[i]);

    // Subset 256 is not subset 0: the two never share an instanced run.
    std::vector<RenderQueueItem> pair = {instancable(low, 1.0f), big};
    // The two items agree in all but subset and distance, and the lookup does offer a shader, so a
    // run that failed to form is due to the subset.
    RenderQueue::buildInstanceRuns(pair, [high](const RenderQueueItem&) { return high; });
    EXPECT_EQ(pair[0].instanceCount, 0u);
}

TEST(RenderQueueItems, RunsOfEqualItemsInstanceInFifties)
{
    MaterialShader plain = makeShader(1);
    // The lookup below returns this one for a run; the queue must take it from there and not work
    // it out from the key.
    MaterialShader instanced = makeShader(1 | 8);
    std::vector<RenderQueueItem> items;
    for (int i = 0; i < 120; ++i)
        items.push_back(instancable(&plain, float(i)));
    std::vector<RenderQueueItem> runs = items;
    int lookups = 0;
    RenderQueue::buildInstanceRuns(runs, [&](const RenderQueueItem& first) {
        ++lookups;
        // At the time of the lookup the head of the run still has its own shader; the returned one
        // replaces it afterwards.
        EXPECT_EQ(first.shader, &plain);
        return &instanced;
    });
    std::vector<uint32_t> draws;
    // Steps as a drawing loop would: the head of a run holds the count and the items it covers are
    // skipped. A count of 0 means a single draw, hence the step of at least 1.
    for (size_t i = 0; i < runs.size(); i += std::max<uint32_t>(runs[i].instanceCount, 1)) {
        draws.push_back(runs[i].instanceCount);
        EXPECT_EQ(runs[i].shader, &instanced);
    }
    EXPECT_EQ(draws, (std::vector<uint32_t>{50, 50, 20}));
    // One lookup for each run, not for each item: 120 items split as 50, 50 and 20.
    EXPECT_EQ(lookups, 3);

    // Without an instanced variant every item stays a single draw.
    runs = items;
    RenderQueue::buildInstanceRuns(runs, [](const RenderQueueItem&) -> MaterialShader* { return nullptr; });
    for (const RenderQueueItem& item : runs) {
        EXPECT_EQ(item.instanceCount, 0u);
        EXPECT_EQ(item.shader, &plain);
    }
}

TEST(RenderQueueZStencil, ARegionBelowATriangleDrawsNothing)
{
    // From three positions on there are n - 2 triangles, so 6 positions give 3 * 4 = 12 indices.
    // Below that the answer is a plain 0, since n - 2 in unsigned arithmetic would wrap for 0 and
    // 1.
    const uint32_t expected[] = {0, 0, 0, 3, 6, 9, 12, 15, 18};
    for (uint32_t n = 0; n <= 8; ++n)
        EXPECT_EQ(RenderQueue::getZStencilIndexCount(n), expected[n]) << n;
}

namespace
{
// Runs frames over an empty grid, so what the records and the command buffer show comes from
// clears, resolves, constants and the Z stencil region, never from shapes.
class RenderQueueRecordsTest : public ::testing::Test
{
protected:
    RenderQueueRecordsTest() : context(&device), controller(&device, &context)
    {
        RenderPassTable::getInstance().createStates(&device, &context);
        TextureObjectDesc desc;
        desc.width = desc.height = 4;
        desc.pixelFormat = 25;
        colour = device.createTexture(desc);
        depth = device.createTexture(desc);
        resolve = device.createTexture(desc);
        controller.setShapeGrid(&grid);
        // Opens the first frame, so a test can add its set and passes at once; a further frame
        // needs its own call.
        controller.beginFrame();
    }
    // The body of the destructor runs before the members go, so the states are released while the
    // device is still there.
    ~RenderQueueRecordsTest() override { RenderPassTable::getInstance().releaseStates(); }

    // The context and the controller are built on the device's address and the textures come from
    // it, so it is declared first and destroyed last.
    test::RecordingRenderDevice device;
    RenderContext context;
    CullingGrid2D grid;
    RenderController controller;
    std::unique_ptr<ITextureObject> colour;
    std::unique_ptr<ITextureObject> depth;
    std::unique_ptr<ITextureObject> resolve;
};
} // namespace

TEST_F(RenderQueueRecordsTest, EmptyListsStillClearAndResolveInOneEncoder)
{
    RenderTargetDesc targets;
    targets.colorTexture = colour.get();
    targets.depthTexture = depth.get();
    targets.colorResolveTexture = resolve.get();
    const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    RenderTargetSet* set = controller.addTargetSet(targets, clear, 1.0f);
    RenderView* view = controller.addView(nullptr, 1, ~0u, ~0u, 64, 32);
    RenderPass* pass = controller.addPass(set, 1, 0, "Main", view);
    pass->setViewport(0, 0, 64, 32);
    controller.execute(nullptr);

    const RenderQueue* queue = controller.getRenderQueue(pass);
    ASSERT_NE(queue, nullptr);
    const std::vector<RenderQueueSubmitRecord>& records = queue->getSubmitRecords();
    // Both stages leave a record although neither has an item: skipping them would lose the clear
    // and the resolve.
    ASSERT_EQ(records.size(), 2u);
    // A record is named after its pass, with the stage's name from the pass table in brackets.
    EXPECT_EQ(records[0].name, "Main (Opaque lighting, use Z prefill and write depth)");
    EXPECT_EQ(records[1].name, "Main (Alpha blending)");
    EXPECT_EQ(records[0].newEncoder, 1);
    EXPECT_EQ(records[1].newEncoder, 0);
    const RenderTargetSetDesc& bound = records[0].targets;
    EXPECT_EQ(bound.colorTargets[0].texture, colour.get());
    EXPECT_EQ(bound.colorTargets[0].loadAction, LOAD_ACTION_CLEAR);
    EXPECT_EQ(bound.colorTargets[0].clearColor, set->clearColor);
    EXPECT_EQ(bound.colorTargets[0].resolveTexture, resolve.get());
    EXPECT_EQ(bound.colorTargets[0].storeMode, STORE_MODE_RESOLVE);
    EXPECT_EQ(bound.depthLoadAction, LOAD_ACTION_CLEAR);
    // No depth resolve texture was given, so depth is dropped at the end of the encoder, while
    // colour, which has one, is resolved.
    EXPECT_EQ(bound.depthStoreMode, STORE_MODE_DONT_CARE);

    // The one encoder sets its targets once, with the pass's viewport.
    const auto calls = device.commandBuffer.callsOf(test::RecordedCall::RenderTargets);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->targets.colorTargets[0].texture, colour.get());

    // A second pass into the same set loads what the first left, and with nothing to draw
    // still binds for its alpha stage so the set is resolved.
    controller.beginFrame();
    // The set and view of the last frame are not used again; each frame adds its own after
    // beginFrame.
    set = controller.addTargetSet(targets, clear, 1.0f);
    view = controller.addView(nullptr, 1, ~0u, ~0u, 64, 32);
    controller.addPass(set, 1, 0, "Main", view);
    RenderPass* overlay = controller.addPass(set, 1, 0, "Overlay", view);
    device.commandBuffer.calls.clear();
    controller.execute(nullptr);
    const std::vector<RenderQueueSubmitRecord>& later = controller.getRenderQueue(overlay)->getSubmitRecords();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].targets.colorTargets[0].loadAction, LOAD_ACTION_LOAD);
    EXPECT_EQ(later[0].targets.depthLoadAction, LOAD_ACTION_LOAD);
    // One binding for each of the two passes. The log was emptied before execute, so the first
    // frame's binding is not counted.
    EXPECT_EQ(device.commandBuffer.callsOf(test::RecordedCall::RenderTargets).size(), 2u);
}

TEST_F(RenderQueueRecordsTest, EachPassWritesItsViewConstantsInDynamicBuffers)
{
    // The set has no texture at all: the view constants must be written even when there is nothing
    // to render into.
    RenderTargetSet* set = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
    RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 16, 16);
    RenderPass* pass = controller.addPass(set, 0, 0, "Main", view);
    // The planes are set after addPass, so the expected bytes match only if the queue fills its
    // buffer during execute.
    pass->nearPlane = 0.5f;
    pass->farPlane = 900.0f;
    controller.execute(nullptr);
    const RenderQueue* queue = controller.getRenderQueue(pass);
    const auto* buffer = dynamic_cast<const test::RecordedConstantBuffer*>(queue->getViewConstants());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->usage, RenderQueue::DynamicUsage);
    // The pass itself produces the expected bytes, so this checks that they reach the buffer, with
    // its size and usage, and not their layout. Bytes the fill leaves alone are compared as zeros.
    std::vector<uint8_t> expected(RenderPass::ViewConstantsSize);
    pass->fillViewConstants(expected.data(), controller.getPostFxSettings());
    EXPECT_EQ(buffer->bytes, expected);
    // A pass that never began has nothing to write.
    RenderQueue idle;
    EXPECT_FALSE(idle.updateConstants(&device, controller.getPostFxSettings()));
}

TEST_F(RenderQueueRecordsTest, ShadowPassesDrawOneDepthRecordAndLaterPassesLoad)
{
    RenderTargetDesc targets;
    targets.depthTexture = depth.get();
    targets.depthResolveTexture = resolve.get();
    RenderTargetSet* set = controller.addTargetSet(targets, nullptr, 1.0f);
    RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 16, 16);
    // Both passes share one set and one view, so the order in which they are added decides which
    // of them clears.
    RenderPass* first = controller.addPass(set, RenderPass::FlagShadowMap, 0, "Cascade 0", view);
    RenderPass* second = controller.addPass(set, RenderPass::FlagShadowMap, 0, "Cascade 1", view);
    controller.execute(nullptr);

    for (RenderPass* pass : {first, second}) {
        const std::vector<RenderQueueSubmitRecord>& records = controller.getRenderQueue(pass)->getSubmitRecords();
        ASSERT_EQ(records.size(), 1u);
        // Index 0 is the shadow map stage; a shadow pass leaves no opaque or alpha record.
        EXPECT_EQ(records[0].passIndex, 0u);
        EXPECT_EQ(records[0].targets.depthTexture, depth.get());
        // The first pass resolves as well, without waiting for the last one into the set.
        EXPECT_EQ(records[0].targets.depthStoreMode, STORE_MODE_RESOLVE);
        EXPECT_EQ(records[0].targets.depthLoadAction, pass == first ? LOAD_ACTION_CLEAR : LOAD_ACTION_LOAD);
    }
    EXPECT_EQ(controller.getRenderQueue(first)->getSubmitRecords()[0].name, "Cascade 0 (Shadow map generation)");
}

TEST(RenderQueueWriter, ShapesMapTheirBlocksThroughTheCommandBuffer)
{
    test::RecordingRenderDevice device;
    RenderQueue queue(nullptr, false);
    ConstantBufferDesc desc;
    desc.size = 64;
    std::unique_ptr<IConstantBuffer> buffer = device.createConstantBuffer(desc);
    // Without a command buffer there is nothing to map through, and the answer is null.
    EXPECT_EQ(queue.map(3, buffer.get()), nullptr);
    queue.setCommandBuffer(&device.commandBuffer);
    EXPECT_NE(queue.map(3, buffer.get()), nullptr);
    // A missing block index or buffer gives null too, so whoever maps must test the pointer before
    // writing through it.
    EXPECT_EQ(queue.map(PerDrawConstantLayout::NoBlock, buffer.get()), nullptr);
    EXPECT_EQ(queue.map(3, nullptr), nullptr);
    queue.unmap(3, buffer.get());
}

namespace
{
// A geometry that counts its draws, with the vertex attributes it is given.
class CountingGeometry : public Geometry
{
public:
    // A mask of -1 has every bit set, so no material finds an attribute missing; a test passes a
    // smaller mask to provoke that.
    CountingGeometry(int32_t attributes, bool instancing) : Geometry("counted geometry", true), m_instancing(instancing)
    {
        setVertexAttributeMask(attributes);
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.0f));
    }
    void draw(const GeometryDrawArgs& args) override { singles.push_back(args.subsetIndex); }
    void drawInstanced(const GeometryDrawArgs&, uint32_t count) override { instanced.push_back(count); }
    bool supportsInstancing() const override { return m_instancing; }

    // The subset of each single draw in draw order, so the size is the number of such draws.
    std::vector<uint32_t> singles;
    // The instance count of each instanced draw: one entry for a whole run.
    std::vector<uint32_t> instanced;

private:
    bool m_instancing;
};

// Draws real shapes through one lit pass. The shader lookup stands in for the shader manager: it
// makes a shader the first time a key is asked for and notes each key it serves.
class RenderQueueDrawTest : public ::testing::Test
{
protected:
    RenderQueueDrawTest() : context(&device), controller(&device, &context)
    {
        RenderPassTable::getInstance().createStates(&device, &context);
        // Messages reported once are remembered beyond a test, so one provoked by an earlier test
        // would otherwise be missing here.
        RenderQueue::resetOnceMessages();
        grid.setWorldProperties(8, -1000, -100, -1000, 1000, 100, 1000);
        controller.setShapeGrid(&grid);
        controller.setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            // With the variants switched off, a key that asks for instancing gets null, which
            // sends the queue back to single draws. Such a request is not noted in keys.
            if (!instancedVariants && (key.lightEnvShapeAttributes & RenderQueue::ShapeInstancingFlag) != 0)
                return static_cast<MaterialShader*>(nullptr);
            keys.push_back(key);
            // The map goes by the two attribute words and not by the program. A test that changes
            // the program after a frame must clear the map, or it gets shaders made with the
            // former one.
            auto& shader = shaders[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(program, key, nullptr, nullptr, 0, nullptr);
            return shader.get();
        });
    }
    ~RenderQueueDrawTest() override { RenderPassTable::getInstance().releaseStates(); }

    // The fixture owns the shape and the shape holds its geometry, so tests hand over a freshly
    // allocated geometry and do not delete it.
    BxShape* addShape(Geometry* geometry, BxMaterial* material, const Vector3& at)
    {
        shapes.push_back(std::make_unique<BxShape>("shape", geometry));
        BxShape* shape = shapes.back().get();
        // All bits are set so that no object mask keeps the shape out of the view.
        shape->setObjectMask(~0u);
        shape->addMaterial(material);
        const BoundingSphere sphere(at, 1.0f);
        grid.addEntity(shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f);
        return shape;
    }

    // Runs one complete frame over what the grid holds now. The set, view and pass are made anew
    // each time, so a test can change shapes or settings between calls.
    void frame()
    {
        controller.beginFrame();
        RenderTargetSet* set = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
        RenderView* view = controller.addView(nullptr, 1, ~0u, ~0u, 64, 64);
        controller.addPass(set, RenderPass::FlagLit, 0, "Main", view);
        controller.execute(nullptr);
    }

    test::RecordingRenderDevice device;
    RenderContext context;
    CullingGrid2D grid;
    RenderController controller;
    bool instancedVariants = true;
    // The program the shaders are made with; null samples nothing.
    IProgramObject* program = nullptr;
    // Keys in the order served, repeats included, so its size is the number of successful lookups.
    std::vector<MaterialShaderKey> keys;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> shaders;
    std::vector<std::unique_ptr<BxShape>> shapes;
};

// Sets the flag alone; the first test below adds the albedo map that blending also needs.
MaterialDesc blendedDesc()
{
    MaterialDesc desc;
    desc.alphaBlending = true;
    return desc;
}
} // namespace

TEST_F(RenderQueueDrawTest, AnAlphaOnlyMaterialDrawsOnceInTheBlendingStage)
{
    // Blending needs an albedo map with alpha.
    scenetest::RecordingTextureSource source;
    auto* albedo = new scenetest::FakeTexture("albedo");
    albedo->alpha = true;
    albedo->pixelFormat = PF_BYTE_RGBA32;
    // The test's own reference, given back through the manager once the material has been built
    // with the texture.
    albedo->addReference();
    MaterialDesc desc = blendedDesc();
    desc.albedoMap = albedo;
    auto* built = new BxMaterial(desc);
    built->updateMaterialAttributes();
    built->addReference();
    MaterialManager::releaseTexture(albedo);
    // Gives the material back on each way out of the test, also when an ASSERT below returns
    // early.
    struct Held
    {
        BxMaterial* m;
        BxMaterial* get() const { return m; }
        ~Held() { MaterialManager::getInstance().releaseMaterial(m); }
    } material{built};
    // Zero attributes keep the material out of the opaque stage and nonzero ones put it in the
    // blending stage. The single draw and the single key expected below depend on both.
    ASSERT_EQ(material.get()->getAttributes(BxMaterial::PassOpaque, 0), 0u);
    ASSERT_NE(material.get()->getAttributes(BxMaterial::PassAlphaBlend, 0), 0u);
    auto* geometry = new CountingGeometry(-1, false);
    addShape(geometry, material.get(), Vector3(3, 0, 3));
    frame();
    EXPECT_EQ(geometry->singles, (std::vector<uint32_t>{0}));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].materialAttributes, material.get()->getAttributes(BxMaterial::PassAlphaBlend, 0));
    // The blending stage carries no opaque-stage bit (renderer bit 20, key bit 24).
    EXPECT_EQ(keys[0].lightEnvShapeAttributes & (1ull << 24), 0u);
}

TEST_F(RenderQueueDrawTest, MissingVertexAttributesAreReportedOnceAtWarningLevel)
{
    scenetest::HeldMaterial material(blendedDesc());
    // Mask 0x1 offers one attribute bit, fewer than the material requires.
    auto* geometry = new CountingGeometry(0x1, false);
    addShape(geometry, material.get(), Vector3(3, 0, 3));
    test::LogCapture log;
    // The shape is skipped in both frames, but the second must not repeat the message.
    frame();
    frame();
    EXPECT_TRUE(geometry->singles.empty());
    ASSERT_EQ(log.warnings.size(), 1u);
    // The text begins with "Error" although it is logged as a warning; both the wording and the
    // level are fixed here.
    EXPECT_EQ(log.warnings[0],
              "Error: 'shape' (counted geometry) doesn't have all required vertex attributes for material '" +
                  std::string(material.get()->getName()) + "'.\n");
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(RenderQueueDrawTest, EqualInstancableItemsDrawInRunsOfFiftyOrOneByOne)
{
    scenetest::HeldMaterial material(blendedDesc());
    auto* geometry = new CountingGeometry(-1, true);
    // All 120 shapes share geometry and material, so after sorting they lie side by side and are
    // cut at 50.
    for (int i = 0; i < 120; ++i)
        addShape(geometry, material.get(), Vector3(float(i), 0, 5));
    frame();
    EXPECT_EQ(geometry->instanced, (std::vector<uint32_t>{50, 50, 20}));
    EXPECT_TRUE(geometry->singles.empty());

    geometry->instanced.clear();
    // The scene stays as it is; the lookup now refuses instancing keys, so the same items must
    // come out as 120 single draws.
    instancedVariants = false;
    frame();
    EXPECT_TRUE(geometry->instanced.empty());
    EXPECT_EQ(geometry->singles.size(), 120u);
}

// Neighbours that share a material but not all of what picks a program each get their own:
// the queue may not hand the second the first one's.
TEST_F(RenderQueueDrawTest, NeighboursDifferingInAProgramInputAskForTheirOwnProgram)
{
    // The first neighbour stays the same in each case; these fields describe how the second one
    // differs from it.
    struct Case
    {
        const char* name;
        uint32_t secondFlags;
        int32_t secondAttributes;
    };
    // A shape keeps the instancing flag only over a geometry that instances.
    const Case cases[] = {
        {"same inputs", 0, -1},
        {"instancing shape flag", BxShape::FlagInstancing, -1},
        {"vertex attributes", 0, 0x7FFFFFFF},
    };
    scenetest::HeldMaterial material(blendedDesc());
    for (const Case& c : cases) {
        // The grid keeps plain pointers to the shapes, so they are taken out before they are
        // destroyed.
        for (const std::unique_ptr<BxShape>& shape : shapes)
            grid.removeEntity(shape.get());
        shapes.clear();
        // Holds distinct requests. Its third part is the mask of available attributes, which the
        // fixture's own lookup ignores, so this test installs one that notes it.
        std::set<std::tuple<uint64_t, uint64_t, uint32_t>> asked;
        controller.setShaderLookup([this, &asked](const MaterialShaderKey& key, uint32_t available) {
            asked.insert({key.materialAttributes, key.lightEnvShapeAttributes, available});
            auto& shader = shaders[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(program, key, nullptr, nullptr, 0, nullptr);
            return shader.get();
        });
        auto* first = new CountingGeometry(-1, false);
        auto* second = new CountingGeometry(c.secondAttributes, c.secondFlags == BxShape::FlagInstancing);
        addShape(first, material.get(), Vector3(3, 0, 3));
        addShape(second, material.get(), Vector3(4, 0, 3))->addShapeFlags(c.secondFlags);
        frame();
        // Equal inputs collapse to one request. 0x7FFFFFFF differs from -1 in the top bit alone,
        // and that already has to lead to a lookup of its own.
        EXPECT_EQ(asked.size(), c.secondFlags == 0 && c.secondAttributes == -1 ? 1u : 2u) << c.name;
        // The two shapes have separate geometries, so they draw one by one even when they share a
        // program.
        EXPECT_EQ(first->singles.size(), 1u) << c.name;
        EXPECT_EQ(second->singles.size(), 1u) << c.name;
    }
}

TEST_F(RenderQueueDrawTest, AProgramReadingDepthWithoutADepthMapIsSkippedAndReportedOnce)
{
    // A slot gives the name, the vertex slot and the fragment slot, with -1 for a stage that does
    // not sample it: here fragment slot 3.
    test::FakeProgramObject depthReader({{"sceneDepthMap", -1, 3}});
    program = &depthReader;
    scenetest::HeldMaterial material(blendedDesc());
    auto* geometry = new CountingGeometry(-1, false);
    addShape(geometry, material.get(), Vector3(3, 0, 3));
    addShape(geometry, material.get(), Vector3(4, 0, 3));
    test::LogCapture log;
    // Two shapes over two frames make four skipped draws and still a single message.
    frame();
    frame();
    EXPECT_TRUE(geometry->singles.empty());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: No depth map available, but shape 'shape' (counted geometry) with material '" +
                                 std::string(material.get()->getName()) +
                                 "' uses a custom shader which requires reading depth data.\n");
}

namespace
{
// Compares two logs call by call. Objects are compared by address, so the two frames must bind the
// same shaders, states and buffers, not merely equal ones.
bool sameCalls(const std::vector<test::RecordedCall>& a, const std::vector<test::RecordedCall>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const test::RecordedCall& x = a[i];
        const test::RecordedCall& y = b[i];
        if (x.kind != y.kind || x.slot != y.slot || x.count != y.count || x.start != y.start ||
            x.instances != y.instances || x.baseInstance != y.baseInstance || x.primitive != y.primitive ||
            x.object != y.object || x.text != y.text || x.bytes != y.bytes ||
            !std::equal(std::begin(x.viewport), std::end(x.viewport), std::begin(y.viewport)))
            return false;
    }
    return true;
}

// Two subsets, each with its own material.
class TwoSubsetGeometry : public CountingGeometry
{
public:
    TwoSubsetGeometry() : CountingGeometry(-1, false) {}
    uint32_t getNumSubsets(uint32_t) const override { return 2; }
    // The subset doubles as the material slot, so a shape with this geometry needs a second
    // material.
    uint32_t getSubsetMaterialIndex(uint32_t subset) const override { return subset; }
};
} // namespace

// Runs of entries and draws that the last item answers whole go through loops of their own:
// they must give the general loops' calls, whatever breaks a run (another material, level
// or rasterizer, a fade, an alpha-tested material, two subsets, an instanced run, a
// program that samples a reflection or reads depth).
TEST_F(RenderQueueDrawTest, RunsOfPlainEntriesGiveTheGeneralLoopsCalls)
{
    // The three programs differ in what they sample: a reflection needs a texture bound at its
    // slot, a depth map is not available in these frames, and the plain one samples nothing.
    test::FakeProgramObject reflecting({{"reflectionMap", -1, 6}});
    test::FakeProgramObject depthReader({{"sceneDepthMap", -1, 3}});
    test::FakeProgramObject plain(std::vector<test::FakeProgramObject::Slot>{});
    struct Case
    {
        const char* name;
        IProgramObject* program;
    };
    const Case cases[] = {
        {"no program", nullptr}, {"plain program", &plain}, {"reflection", &reflecting}, {"depth", &depthReader}};
    scenetest::HeldMaterial blended(blendedDesc());
    scenetest::HeldMaterial opaque{MaterialDesc()};
    scenetest::HeldMaterial alphaTested(MaterialDesc(), true);
    BxMaterial* const materials[3] = {opaque.get(), blended.get(), alphaTested.get()};
    std::vector<CountingGeometry*> geometries;
    // Shared by the shapes of kind 8, so that several of them can merge into an instanced run.
    auto* instancing = new CountingGeometry(-1, true);
    geometries.push_back(instancing);
    // The fixed seed gives the same scene in each run, so a mismatch can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 96; ++i) {
        // Mostly plain neighbours, as a cascade lists them, between the ones that break a run.
        const uint32_t kind = rng() % 18;
        // Kinds 0 to 7 are plain opaque shapes. 8 instances, 9 has two subsets, 10 blends, 11 is
        // alpha-tested, 12 and 13 set a depth-bias level, and 14 to 17 may fade.
        Geometry* geometry = instancing;
        if (kind == 9) {
            geometries.push_back(new TwoSubsetGeometry());
            geometry = geometries.back();
        } else if (kind != 8) {
            geometries.push_back(new CountingGeometry(-1, false));
            geometry = geometries.back();
        }
        // A field of 12 columns and 8 rows, 3 units apart: shape 95 stands at (35, 0, 23).
        const Vector3 at(float(i % 12) * 3.0f + 2.0f, 0, float(i / 12) * 3.0f + 2.0f);
        BxShape* shape = addShape(geometry, materials[kind == 10 ? 1 : kind == 11 ? 2 : 0], at);
        if (kind == 9)
            shape->addMaterial(materials[rng() % 3]);
        // Depth-bias levels pick other rasterizer states.
        if (kind == 12 || kind == 13)
            shape->addShapeFlags((kind == 12 ? 1u : 2u) << 18);
        // Fading out past the far limit, in below the near one, or not at all between them.
        if (kind >= 14) {
            // The limits are set 1.5 units short of or beyond at.length(), the shape's distance
            // from the origin, so band 0 puts the shape past its far limit and band 1 below its
            // near one.
            shape->addShapeFlags(BxShape::FlagDistanceBlending);
            const uint32_t band = rng() % 3;
            if (band == 0)
                shape->setClipDistance(at.length() - 1.5f);
            else if (band == 1)
                shape->setMinClipDistance(at.length() + 1.5f);
        }
    }
    for (const Case& c : cases) {
        program = c.program;
        // Drops the shaders made with the previous case's program, so that the lookup builds them
        // with this one.
        shaders.clear();
        // Index 0 holds the results of the general loops and index 1 those of the loops for plain
        // runs.
        std::vector<test::RecordedCall> calls[2];
        std::vector<std::vector<uint32_t>> singles[2];
        std::vector<std::vector<uint32_t>> instanced[2];
        for (int plainRuns = 0; plainRuns < 2; ++plainRuns) {
            // The switch is the one thing that differs between the two frames; scene, program and
            // shaders stay the same.
            RenderQueue::usePlainRuns(plainRuns != 0);
            for (CountingGeometry* geometry : geometries) {
                geometry->singles.clear();
                geometry->instanced.clear();
            }
            device.commandBuffer.clear();
            frame();
            calls[plainRuns] = device.commandBuffer.calls;
            for (CountingGeometry* geometry : geometries) {
                singles[plainRuns].push_back(geometry->singles);
                instanced[plainRuns].push_back(geometry->instanced);
            }
        }
        // The switch belongs to the class and not to a queue, so its setting would carry over to
        // later tests.
        RenderQueue::usePlainRuns(true);
        size_t draws = 0;
        for (const std::vector<uint32_t>& drawn : singles[1])
            draws += drawn.size();
        // Without a depth map the depth reader draws nothing. For the others, more than 60 draws
        // from 96 shapes show that the comparison below is not between two empty frames.
        if (c.program == &depthReader)
            EXPECT_EQ(draws, 0u) << c.name;
        else
            EXPECT_GT(draws, 60u) << c.name;
        EXPECT_TRUE(sameCalls(calls[0], calls[1])) << c.name;
        EXPECT_EQ(singles[0], singles[1]) << c.name;
        EXPECT_EQ(instanced[0], instanced[1]) << c.name;
    }
}

TEST(RenderQueueTransforms, InstanceTransformsAreCameraRelativeColumns)
{
    Matrix44 world;
    world.at(0, 1) = 2.0f;  // x feeds y
    world.at(3, 0) = 105.0f;
    world.at(3, 1) = -7.0f;
    world.at(3, 2) = 40.0f;
    // Three groups of four, one for each output axis: a column of the matrix, then the translation
    // minus the camera. The y group is 2, 1, 0 and -7 - 3 = -10.
    float out[12];
    RenderQueue::writeInstanceTransform(world, Vector3(100.0f, 3.0f, 40.0f), out);
    const float expected[12] = {1, 0, 0, 5, 2, 1, 0, -10, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

// The keyed sort must give the order of a plain comparison of the items: state (late flag,
// rasterizer, shader, geometry, subset, material, instancable flag) then distance, or
// distance first from far to near.
TEST(RenderQueueItems, TheKeyedSortMatchesAPlainComparison)
{
    // A fixed seed keeps the lists the same from run to run, so a failing case can be repeated.
    std::mt19937 rng(99);
    std::vector<std::unique_ptr<MaterialShader>> shaderPool;
    for (int i = 0; i < 7; ++i)
        shaderPool.push_back(
            std::make_unique<MaterialShader>(nullptr, MaterialShaderKey(uint64_t(i), 0), nullptr, nullptr, 0, nullptr));
    // Stand-ins for the other objects: only their addresses are compared.
    char others[64] = {};
    // Picks a random address from a small range. Materials use offsets 0 to 4, geometries 16 to 18
    // and rasterizers 32 and 33, so few distinct states arise and many items tie.
    const auto pick = [&rng](auto* base, int count) { return base + rng() % count; };
    const auto plainLess = [](const RenderQueueItem& a, const RenderQueueItem& b) {
        // The tuple compares from left to right, so its order is the priority of the fields.
        // Pointers are taken as integers, which gives addresses of unrelated objects a definite
        // order.
        const auto tie = [](const RenderQueueItem& i) {
            return std::make_tuple(i.itemFlags & RenderQueueItem::FlagLate, std::bit_cast<uintptr_t>(i.rasterizerState),
                                   std::bit_cast<uintptr_t>(i.shader), std::bit_cast<uintptr_t>(i.geometry), i.subset,
                                   std::bit_cast<uintptr_t>(i.material), i.itemFlags & RenderQueueItem::FlagInstancable);
        };
        if (tie(a) != tie(b))
            return tie(a) < tie(b);
        return a.distance < b.distance;
    };
    // 0.0 and -0.0 are equal as numbers but not as bits, and -3.0 must come before both; a key
    // made from the raw float bits would get these wrong.
    const float distances[] = {0.0f, -0.0f, 1.0f, 2.5f, -3.0f, 1e30f, 7.0f};
    // Subsets: 0 for a few shared states, Unique for every item its own state, else drawn
    // from that many. Past 65536 items of about as many states, key and index no longer
    // share one word. Geometries far apart in memory (spread) leave no room for the
    // fields' differing bits in one key either. A stride leaves the geometry the one field
    // that differs, drawn from as many addresses that far apart as there are items (a
    // shadow cascade of separate meshes): one, two or three digits of the wide key.
    constexpr uint32_t Unique = 0xffffffffu;
    // Random addresses with the low four bits cleared, as for aligned objects. They serve as sort
    // keys and are never dereferenced.
    std::vector<Geometry*> farApart;
    for (int i = 0; i < 40; ++i)
        farApart.push_back(reinterpret_cast<Geometry*>((uint64_t(rng()) << 32 | rng()) & ~uint64_t(15)));
    // For the strides, 1500 items at 16 bytes span offsets up to 23984, so at most 11 address bits
    // differ. 3000 items at 16 reach 47984 and 12 bits; at 16 * 4099 they reach 196686416 and 24
    // bits.
    const struct
    {
        size_t count;
        uint32_t subsets;
        bool spread;
        uint64_t stride = 0;
    } cases[] = {{2, 0, false},          {37, 0, false},    {1000, 0, false},    {5000, 0, false},
                 {70000, 40000, false},  {70000, Unique, false}, {3000, Unique, false}, {2, Unique, false},
                 {3000, 0, true},        {3000, Unique, true},   {40, 0, true},          {1500, 0, false, 16},
                 {3000, 0, false, 16},   {3000, 0, false, 16 * 4099}};
    // One memory through every case: each list's first sort must not take the order kept
    // for the list before, of the same length or not, and its second takes its own.
    RenderQueue::SortMemory memory;
    for (const auto& c : cases) {
        const size_t count = c.count;
        for (const bool farToNear : {false, true}) {
            SCOPED_TRACE(::testing::Message() << count << " items, subsets " << c.subsets
                                              << (c.spread ? ", spread" : "") << ", stride " << c.stride
                                              << (farToNear ? " far to near" : " state order"));
            std::vector<RenderQueueItem> items(count);
            uint32_t index = 0;
            for (RenderQueueItem& item : items) {
                item.shader = pick(shaderPool.data(), 7)->get();
                item.material = reinterpret_cast<BxMaterial*>(pick(others, 5));
                item.geometry = c.spread ? farApart[rng() % farApart.size()]
                                         : reinterpret_cast<Geometry*>(pick(others + 16, 3));
                item.rasterizerState = reinterpret_cast<IRasterizerState*>(pick(others + 32, 2));
                // Unique numbers the items in turn and any other nonzero value draws at random
                // below it. With 0, about a third get subset 256 and the rest 0 or 1.
                item.subset = c.subsets == Unique ? index++
                              : c.subsets != 0    ? static_cast<uint32_t>(rng() % c.subsets)
                              : rng() % 3 == 0    ? 256u
                                                  : rng() % 2;
                item.itemFlags = static_cast<uint16_t>((rng() % 2 ? RenderQueueItem::FlagLate : 0) |
                                                       (rng() % 2 ? RenderQueueItem::FlagInstancable : 0));
                item.distance = rng() % 2 ? distances[rng() % 7] : float(rng() % 100000) * 0.01f;
                // Overrides the random state drawn above, so that items differ in geometry and
                // distance alone.
                if (c.stride != 0) {
                    item.shader = shaderPool[0].get();
                    item.material = reinterpret_cast<BxMaterial*>(others);
                    item.rasterizerState = reinterpret_cast<IRasterizerState*>(others + 32);
                    item.subset = 0;
                    item.itemFlags = RenderQueueItem::FlagInstancable;
                    item.geometry = reinterpret_cast<Geometry*>(uint64_t(0x10000000) + (rng() % count) * c.stride);
                }
            }
            std::vector<RenderQueueItem> expected = items;
            if (farToNear)
                std::stable_sort(expected.begin(), expected.end(), [&](const RenderQueueItem& a, const RenderQueueItem& b) {
                    // Far to near puts distance before state; the state, late flag included,
                    // decides between equal distances.
                    if (a.distance != b.distance)
                        return a.distance > b.distance;
                    return plainLess(a, b);
                });
            else
                std::stable_sort(expected.begin(), expected.end(), plainLess);
            const std::vector<RenderQueueItem> unsorted = items;
            // Sorted without a memory, as the reference for the two sorts that use one.
            RenderQueue::sortItems(items, farToNear);
            std::vector<RenderQueueItem> first = unsorted;
            RenderQueue::sortItems(first, farToNear, &memory);
            std::vector<RenderQueueItem> again = unsorted;
            RenderQueue::sortItems(again, farToNear, &memory);
            for (const std::vector<RenderQueueItem>* sorted : {&items, &first, &again}) {
                ASSERT_EQ(sorted->size(), expected.size());
                for (size_t i = 0; i < sorted->size(); ++i) {
                    // Equal items may trade places; what is compared may not.
                    ASSERT_FALSE(plainLess((*sorted)[i], expected[i]) || plainLess(expected[i], (*sorted)[i])) << i;
                    ASSERT_EQ((*sorted)[i].distance, expected[i].distance) << i;
                }
            }
            // Remembered or not, the same list gives the very same order.
            const auto same = [](const RenderQueueItem& a, const RenderQueueItem& b) {
                return a.shape == b.shape && a.material == b.material && a.shader == b.shader &&
                       a.geometry == b.geometry && a.rasterizerState == b.rasterizerState && a.subset == b.subset &&
                       a.itemFlags == b.itemFlags && std::bit_cast<uint32_t>(a.distance) == std::bit_cast<uint32_t>(b.distance);
            };
            for (size_t i = 0; i < items.size(); ++i)
                ASSERT_TRUE(same(items[i], first[i]) && same(items[i], again[i])) << i;
            // The next frame: the same states at new distances take the kept order, and the
            // items of one state still go by this frame's distances.
            std::vector<RenderQueueItem> moved = unsorted;
            // Steps of one half from 0 to 499.5 give long lists many equal distances, while the
            // states stay those the memory has just seen.
            for (RenderQueueItem& item : moved)
                item.distance = float(rng() % 1000) * 0.5f;
            std::vector<RenderQueueItem> movedExpected = moved;
            std::stable_sort(movedExpected.begin(), movedExpected.end(), [&](const RenderQueueItem& a, const RenderQueueItem& b) {
                if (farToNear && a.distance != b.distance)
                    return a.distance > b.distance;
                return plainLess(a, b);
            });
            RenderQueue::sortItems(moved, farToNear, &memory);
            for (size_t i = 0; i < moved.size(); ++i) {
                ASSERT_FALSE(plainLess(moved[i], movedExpected[i]) || plainLess(movedExpected[i], moved[i])) << i;
                ASSERT_EQ(moved[i].distance, movedExpected[i].distance) << i;
            }
        }
    }

    // A NaN distance neither breaks the sort nor moves the others out of order.
    std::vector<RenderQueueItem> withNan;
    // The four items share one state, so distance alone places them, and the NaN must end up
    // behind the largest number.
    for (float d : {3.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f})
        withNan.push_back(instancable(shaderPool[0].get(), d));
    RenderQueue::sortItems(withNan, false);
    EXPECT_EQ(withNan[0].distance, 1.0f);
    EXPECT_EQ(withNan[1].distance, 2.0f);
    EXPECT_EQ(withNan[2].distance, 3.0f);
    EXPECT_TRUE(std::isnan(withNan[3].distance));
}

TEST_F(RenderQueueRecordsTest, AShadowPassDrawsItsZStencilRegionAsOneIndexedDraw)
{
    test::FakeProgramObject zStencil;
    BufferDesc indexDesc;
    // 36 bytes come to two for each of the 18 indices that the largest region, of eight positions,
    // draws.
    indexDesc.size = 36;
    std::unique_ptr<IIndexBuffer> indices = device.createIndexBuffer(indexDesc);
    struct Case
    {
        const char* name;
        uint32_t passFlags;
        uint32_t positions;
        bool program;
        uint32_t drawn; // indices, 0 for no draw
    };
    const Case cases[] = {
        {"six positions", RenderPass::FlagShadowMap, 6, true, 12},
        {"eight positions", RenderPass::FlagShadowMap, 8, true, 18},
        {"two positions", RenderPass::FlagShadowMap, 2, true, 0},
        {"no program", RenderPass::FlagShadowMap, 6, false, 0},
        {"not a shadow pass", 0, 6, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each case, since the context lives on through the loop and would otherwise
        // keep the program of the case before.
        context.zStencilProgram = c.program ? &zStencil : nullptr;
        context.zStencilIndexBuffer = indices.get();
        controller.beginFrame();
        RenderTargetDesc targets;
        targets.depthTexture = depth.get();
        RenderTargetSet* set = controller.addTargetSet(targets, nullptr, 1.0f);
        RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 16, 16);
        RenderPass* pass = controller.addPass(set, c.passFlags, 0, "Cascade", view);
        // The positions are written straight into the pass's own array, and the end pointer tells
        // how many count: region + 6 makes six positions and 12 indices.
        Vector3* region = pass->getZStencilRegion();
        for (uint32_t i = 0; i < c.positions; ++i)
            region[i] = Vector3(float(i), float(2 * i), -1.0f);
        pass->setZStencilRegionEnd(region + c.positions);
        device.commandBuffer.calls.clear();
        controller.execute(nullptr);

        const auto draws = device.commandBuffer.callsOf(test::RecordedCall::Draw);
        const auto groups = device.commandBuffer.callsOf(test::RecordedCall::BeginDebugGroup);
        const bool grouped = std::any_of(groups.begin(), groups.end(), [](const test::RecordedCall* g) {
            return g->text == "renderZStencilRegion";
        });
        // With no draw there must be no debug group either, so the conditions are settled before
        // the group is opened.
        if (c.drawn == 0) {
            EXPECT_TRUE(draws.empty());
            EXPECT_FALSE(grouped);
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->count, c.drawn);
        EXPECT_EQ(draws[0]->primitive, PRIMITIVE_TRIANGLE_LIST);
        EXPECT_TRUE(grouped);
        ASSERT_EQ(device.commandBuffer.callsOf(test::RecordedCall::Program).size(), 1u);
        EXPECT_EQ(device.commandBuffer.callsOf(test::RecordedCall::Program)[0]->object, &zStencil);
        EXPECT_EQ(device.commandBuffer.callsOf(test::RecordedCall::IndexBuffer)[0]->object, indices.get());
        // The positions went into the queue's vertex buffer.
        const auto* vertices =
            dynamic_cast<const test::RecordedVertexBuffer*>(controller.getRenderQueue(pass)->getZStencilVertices());
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->bytes.size(), RenderQueue::ZStencilVerticesSize);
        EXPECT_EQ(vertices->usage, RenderQueue::DynamicUsage);
        // The buffer has a fixed size whatever the region holds, so just the first positions are
        // compared; the bytes behind them are left open.
        EXPECT_EQ(std::memcmp(vertices->bytes.data(), region, c.positions * sizeof(Vector3)), 0);
    }
}

// Without a reflection plane of the frame, every draw of a program with a reflection slot
// samples the black texture there, single draws and instanced runs alike.
TEST_F(RenderQueueDrawTest, ShapesWithoutAReflectionPlaneSampleBlackAtTheReflectionSlot)
{
    test::FakeProgramObject reflecting({{"reflectionMap", -1, 6}});
    program = &reflecting;
    ASSERT_NE(context.blackTexture, nullptr);
    // The recorder notes bound objects as plain addresses, so the texture's device object is what
    // has to be compared.
    const void* black = context.blackTexture->getTextureObject();
    scenetest::HeldMaterial material(blendedDesc());
    auto* geometry = new CountingGeometry(-1, true);
    for (int i = 0; i < 3; ++i)
        addShape(geometry, material.get(), Vector3(float(i), 0, 5));
    for (const bool instanced : {true, false}) {
        SCOPED_TRACE(instanced ? "instanced" : "one by one");
        instancedVariants = instanced;
        geometry->instanced.clear();
        geometry->singles.clear();
        device.commandBuffer.clear();
        frame();
        // Three equal shapes make one instanced run, or three single draws when the variants are
        // refused. The number of black bindings must follow the number of draws.
        EXPECT_EQ(geometry->instanced.size() + geometry->singles.size(), instanced ? 1u : 3u);
        size_t blackBinds = 0;
        for (const test::RecordedCall* call : device.commandBuffer.callsOf(test::RecordedCall::FragmentTexture)) {
            // Null objects are unbindings and do not count as samples.
            if (call->slot != 6 || call->object == nullptr)
                continue;
            EXPECT_EQ(call->object, black);
            ++blackBinds;
        }
        EXPECT_EQ(blackBinds, instanced ? 1u : 3u);
    }
}

// The foliage vertex texture is the bending state of this frame when a bending system drew
// one, and the unbent grey texture otherwise.
TEST_F(RenderQueueDrawTest, FoliageShadersSampleTheFramesBendingStateOrGrey)
{
    // Vertex slot 4 and no fragment slot, so the binding is looked for among the vertex textures.
    test::FakeProgramObject bending({{"foliageAnimationMap", 4, -1}});
    program = &bending;
    ASSERT_NE(context.greyTexture, nullptr);
    const void* grey = context.greyTexture->getTextureObject();
    TextureObjectDesc desc;
    desc.width = desc.height = 8;
    std::unique_ptr<ITextureObject> state = device.createTexture(desc);
    scenetest::HeldMaterial material(blendedDesc());
    auto* geometry = new CountingGeometry(-1, true);
    addShape(geometry, material.get(), Vector3(0, 0, 5));
    // The frame with a bending state comes first, so the second also shows that the texture of an
    // earlier frame is not kept.
    for (ITextureObject* texture : {state.get(), static_cast<ITextureObject*>(nullptr)}) {
        SCOPED_TRACE(texture != nullptr ? "with a bending state" : "without");
        context.foliageAnimationTexture = texture;
        device.commandBuffer.clear();
        frame();
        // Collects each binding at slot 4, unbindings included; the first entry is the one the
        // draw sees.
        std::vector<const void*> bound;
        for (const test::RecordedCall* call : device.commandBuffer.callsOf(test::RecordedCall::VertexTexture))
            if (call->slot == 4)
                bound.push_back(call->object);
        // Bound with the shader; the pass unbinds its textures at its end.
        ASSERT_FALSE(bound.empty());
        EXPECT_EQ(bound.front(), texture != nullptr ? static_cast<const void*>(texture) : grey);
    }
}

namespace
{
// A terrain patch as the renderer sees it: kind 0x8, drawn through the grid's first patch,
// with a LOD fixed by the test and neighbour LODs that say whether the finest was forced.
class FakePatch : public CountingGeometry
{
public:
    // Given null, the patch is its own shared patch, as the first one of a grid is. The 17 is its
    // number of samples along a side.
    FakePatch(FakePatch* shared, uint32_t x, uint32_t z, uint32_t lod) : CountingGeometry(-1, true), m_lod(lod)
    {
        addKindFlags(KindTerrainPatch);
        setPatchPlace(shared != nullptr ? shared : this, x, z, 17);
    }
    void drawInstanced(const GeometryDrawArgs& args, uint32_t count) override
    {
        // The three vectors grow together, so entry k of each describes the same run; the subset
        // index carries the LOD.
        instanced.push_back(count);
        lods.push_back(args.subsetIndex);
        flags.push_back(args.terrainFlag);
    }
    uint32_t computeLodLevel(float, float, float, float) const override { return m_lod; }
    uint32_t computeNeighbourLods(uint32_t own, bool forceFinest, float, float, float, float) const override
    {
        // The own LOD goes into the low byte beneath fixed neighbour values: LOD 1 gives
        // 0x01020301. Forcing the finest level leaves 0.
        return forceFinest ? 0u : 0x01020300u | own;
    }

    std::vector<uint32_t> lods;
    std::vector<uint8_t> flags;

private:
    uint32_t m_lod;
};

// The class id alone marks the shape as a terrain patch; it does not derive from the real patch
// shape.
class FakePatchShape : public BxShape
{
public:
    explicit FakePatchShape(Geometry* patch) : BxShape("patch", patch) { addClassId(EntityClassId::TerrainPatchShape); }
};
} // namespace

// Patches of equal LOD draw as one instanced run of the shared geometry, whatever their count.
TEST_F(RenderQueueDrawTest, TerrainPatchesOfEqualLodDrawInstancedThroughTheSharedPatch)
{
    scenetest::HeldMaterial material(blendedDesc());
    // The others are built with this one as their shared patch, so the draws of all of them are
    // counted here.
    auto* first = new FakePatch(nullptr, 0, 0, 2);
    std::vector<FakePatch*> patches = {first};
    // 1 more at LOD 2, 3 at LOD 0 and a lone one at LOD 5.
    const uint32_t lods[] = {2, 0, 0, 0, 5};
    for (uint32_t i = 0; i < 5; ++i)
        patches.push_back(new FakePatch(first, i + 1, 0, lods[i]));
    for (uint32_t i = 0; i < patches.size(); ++i) {
        shapes.push_back(std::make_unique<FakePatchShape>(patches[i]));
        BxShape* shape = shapes.back().get();
        shape->setObjectMask(~0u);
        shape->addMaterial(material.get());
        const Vector3 at(float(i), 0, 5);
        const BoundingSphere sphere(at, 1.0f);
        grid.addEntity(shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f);
    }
    // The flag must reach the geometry with each run. The runs themselves stay the same, because
    // these patches report a fixed LOD whatever the flag says.
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        context.terrainFlag = flag;
        first->instanced.clear();
        first->lods.clear();
        first->flags.clear();
        frame();
        // Nothing draws through the other patches, nor one by one.
        for (FakePatch* patch : patches) {
            EXPECT_TRUE(patch->singles.empty());
            if (patch != first) {
                EXPECT_TRUE(patch->instanced.empty());
            }
        }
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (size_t k = 0; k < first->instanced.size(); ++k)
            runs.emplace_back(first->lods[k], first->instanced[k]);
        // Sorted by LOD, so the order in which the queue draws its runs is left open.
        std::sort(runs.begin(), runs.end());
        // Pairs of LOD and count: three patches at LOD 0, two at LOD 2 counting the first, and the
        // lone one at LOD 5 as a run of one.
        EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {2, 2}, {5, 1}}));
        EXPECT_EQ(first->flags, std::vector<uint8_t>(runs.size(), flag));
    }
}

TEST(RenderQueueTerrain, APatchInstanceIsItsSampleOffsetAndItsPackedNeighbourLods)
{
    FakePatch first(nullptr, 0, 0, 0);
    FakePatch patch(&first, 3, 5, 1);
    for (bool forceFinest : {false, true}) {
        uint8_t bytes[16];
        // Filled with a pattern so that bytes left unwritten show; the last word must really be
        // set to 0.
        std::memset(bytes, 0xAB, sizeof(bytes));
        RenderQueue::writeTerrainInstance(patch, 1, forceFinest, Vector3(), 1.0f, bytes);
        float offset[2];
        uint32_t words[2];
        std::memcpy(offset, bytes, 8);
        std::memcpy(words, bytes + 8, 8);
        // (P - 1) x column and row, P = 17.
        EXPECT_FLOAT_EQ(offset[0], 48.0f);
        EXPECT_FLOAT_EQ(offset[1], 80.0f);
        EXPECT_EQ(words[0], forceFinest ? 0u : 0x01020301u);
        EXPECT_EQ(words[1], 0u);
    }
}

// A real terrain of 8 x 8 patches of 17 samples on the sample's terrain shader, drawn
// through the queue: each run is one instanced strip of patch (0, 0) with its LOD's index
// count and 16 bytes per patch of instance data; with the terrain flag every patch draws the
// finest strip and packs no neighbour LOD.
TEST_F(RenderQueueDrawTest, ATerrainDrawsItsPatchesAsInstancedStripsWithTheirInstanceData)
{
    test::ServedFolder folder;
    // Neighbouring patches share their edge samples, so 8 patches of 16 steps need 8 * 16 + 1 =
    // 129 samples a side. All heights are 0, a flat field.
    ASSERT_TRUE(terraintest::writeSamples(folder.file("field.png"), std::vector<uint16_t>(129 * 129, 0), 129));
    const std::string distance = folder.file("distance.png");
    ASSERT_TRUE(terraintest::writeSamples(distance, std::vector<uint16_t>(16, 0), 4));
    auto* shader = new CustomShader("shared/shader/terrainShader.xml");
    const std::string text = test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/terrainShader.xml");
    ASSERT_TRUE(shader->loadFromMemory(text.data(), text.size()));
    // Held while the material is made from the description, then given back through the manager
    // below.
    shader->addReference();
    MaterialDesc sceneDesc;
    sceneDesc.customShader = shader;
    scenetest::HeldMaterial scene(sceneDesc);
    MaterialManager::getInstance().releaseCustomShader(shader);

    TerrainDesc desc;
    desc.heightMapPath = folder.file("field.png");
    desc.patchSize = 17;
    // LODs 0 to 3 over the 205 units of the terrain, seen from its centre.
    desc.maxLODDistance = 60.0f;
    desc.material = scene.get();
    TerrainLayerDesc layer;
    layer.name = "grass";
    layer.detailMapPath = "d.png";
    layer.normalMapPath = "n.png";
    layer.distanceMapPath = distance;
    layer.unitSize = 8.0f;
    desc.layers.push_back(layer);
    test::LogCapture log;
    TerrainTransformGroup node("Terrain", desc, nullptr);
    ASSERT_TRUE(node.getTerrain().stream(&device, nullptr, nullptr));
    ASSERT_TRUE(node.stream(&device, nullptr, nullptr));
    ASSERT_NE(node.getTerrainMaterial(), nullptr);
    ASSERT_EQ(node.getNumChildren(), 64u);
    for (uint32_t i = 0; i < node.getNumChildren(); ++i) {
        // Entered where the fixture's view sees every shape; the LODs come from the patches'
        // own bounds, seen from the terrain's centre.
        auto* shape = static_cast<TerrainPatchShape*>(node.getChild(i));
        const Vector3 at(0.0f, 0.0f, 5.0f);
        const BoundingSphere sphere(at, 1.0f);
        grid.addEntity(shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f);
    }
    // Programs with the instance-data block at slot 0, as the terrain shader declares it.
    ConstantBufferLayout instanceData("InstanceData");
    // Fifty entries of four floats make 800 bytes, room for the 16 bytes of each of the 50
    // instances a run may have.
    instanceData.addEntry("terrainInstanceData", 1, 4, 50);
    instanceData.finalize();
    // Replaces the fixture's lookup, whose shaders have no constant buffer layout; without the
    // block there would be no instance data to inspect.
    controller.setShaderLookup([&](const MaterialShaderKey& key, uint32_t) {
        auto& made = shaders[{key.materialAttributes, key.lightEnvShapeAttributes}];
        if (made == nullptr)
            made = std::make_unique<MaterialShader>(program, key, nullptr, nullptr, 1, &instanceData);
        return made.get();
    });

    // Strip lengths for LODs 0 to 3, which have n = 16, 8, 4 and 2 steps a side. Each of the n
    // rows takes 2 * (n + 1) indices, and 2 more join neighbouring rows: 16 * 34 + 15 * 2 = 574,
    // and 2 * 6 + 2 = 14.
    const uint32_t counts[] = {574, 158, 46, 14};
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(flag != 0 ? "finest forced" : "by distance");
        context.terrainFlag = flag;
        device.commandBuffer.clear();
        frame();
        std::set<uint32_t> stripLengths;
        std::set<std::pair<float, float>> offsets;
        uint32_t instances = 0;
        bool packedSome = false;
        const std::vector<test::RecordedCall>& calls = device.commandBuffer.calls;
        const test::RecordedCall* constants = nullptr;
        for (const test::RecordedCall& call : calls) {
            // Keeps the latest upload to slot 0, which is what the next draw reads.
            if (call.kind == test::RecordedCall::Constants && call.slot == 0)
                constants = &call;
            if (call.kind != test::RecordedCall::DrawInstanced)
                continue;
            EXPECT_EQ(call.primitive, PRIMITIVE_TRIANGLE_STRIP);
            EXPECT_LE(call.instances, 50u);
            stripLengths.insert(call.count);
            instances += call.instances;
            ASSERT_NE(constants, nullptr);
            ASSERT_EQ(constants->bytes.size(), 800u);
            for (uint32_t k = 0; k < call.instances; ++k) {
                float offset[2];
                uint32_t words[2];
                std::memcpy(offset, constants->bytes.data() + 16 * k, 8);
                std::memcpy(words, constants->bytes.data() + 16 * k + 8, 8);
                offsets.emplace(offset[0], offset[1]);
                packedSome = packedSome || words[0] != 0;
                EXPECT_EQ(words[1], 0u);
                if (flag != 0) {
                    EXPECT_EQ(words[0], 0u);
                }
            }
            // Forgotten after the draw, so a further run without an upload of its own fails the
            // assertion above.
            constants = nullptr;
        }
        EXPECT_EQ(instances, 64u);
        // Every patch once, at (P - 1) times its column and row.
        ASSERT_EQ(offsets.size(), 64u);
        EXPECT_EQ(*offsets.begin(), std::make_pair(0.0f, 0.0f));
        // The pairs order by column and then row, so the last is patch (7, 7) at 7 * 16 = 112.
        EXPECT_EQ(*offsets.rbegin(), std::make_pair(112.0f, 112.0f));
        if (flag != 0) {
            EXPECT_EQ(stripLengths, std::set<uint32_t>{574});
            EXPECT_FALSE(packedSome);
        } else {
            // Each of the four LODs has to occur, so the field and its LOD distance must span the
            // whole range.
            EXPECT_EQ(stripLengths, std::set<uint32_t>(std::begin(counts), std::end(counts)));
            EXPECT_TRUE(packedSome);
        }
    }
}

namespace
{
// A geometry whose subsets, attributes and instancing change between frames, as a mesh's do
// when its data arrives.
class ChangingGeometry : public CountingGeometry
{
public:
    // What the queue reads from a geometry, gathered so that a test can swap all of it in one step
    // between frames.
    struct Look
    {
        uint32_t subsets;
        // Subset 1's material slot: past the shape's materials draws nothing.
        uint32_t secondMaterial;
        int32_t attributes;
        bool instancing;
    };
    // The base receives the same attributes and instancing, but later answers come from m_look,
    // which become replaces.
    explicit ChangingGeometry(const Look& look) : CountingGeometry(look.attributes, look.instancing) { become(look); }
    void become(const Look& look)
    {
        m_look = look;
        setVertexAttributeMask(look.attributes);
    }
    uint32_t getNumSubsets(uint32_t) const override { return m_look.subsets; }
    uint32_t getSubsetMaterialIndex(uint32_t subset) const override { return subset == 0 ? 0 : m_look.secondMaterial; }
    // Answers from the current look; the base's own flag still holds the value given at
    // construction.
    bool supportsInstancing() const override { return m_look.instancing; }

private:
    Look m_look{};
};

// A shape whose own preparation leaves out the base's once told to.
class SelfPreparingShape : public BxShape
{
public:
    explicit SelfPreparingShape(Geometry* geometry) : BxShape("shape", geometry) {}
    void prepareRender(RenderContext* context) override
    {
        if (basePreparation)
            BxShape::prepareRender(context);
    }

    // While false, the override does nothing at all, so the queue has to notice a changed geometry
    // without help from the shape.
    bool basePreparation = true;
};
} // namespace

// What a shape draws follows its geometry as it is in the frame drawn, not as an earlier
// frame found it, also for a shape that stops calling the base's preparation.
TEST_F(RenderQueueDrawTest, DrawsFollowAGeometryThatChangesBetweenFrames)
{
    using Look = ChangingGeometry::Look;
    // The fields are subsets, the material slot of subset 1, attributes and instancing: one
    // subset, all attributes, single draws.
    const Look plain{1, 0, -1, false};
    struct Case
    {
        const char* name;
        Look before;
        Look after;
        std::vector<uint32_t> singles;
        std::vector<uint32_t> instanced;
    };
    // Two shapes share the geometry, so each drawn subset appears twice: two subsets give 0, 0, 1,
    // 1. Slot 7 lies past the one material and leaves 0, 0; once instancing starts, both shapes
    // merge into one run of 2.
    const Case cases[] = {
        {"gains a subset", plain, {2, 0, -1, false}, {0, 0, 1, 1}, {}},
        {"loses a subset", {2, 0, -1, false}, plain, {0, 0}, {}},
        {"second subset without a material", plain, {2, 7, -1, false}, {0, 0}, {}},
        {"gains its attributes", {1, 0, 0x1, false}, plain, {0, 0}, {}},
        {"loses its attributes", plain, {1, 0, 0x1, false}, {}, {}},
        {"starts instancing", plain, {1, 0, -1, true}, {}, {2}},
        {"stops instancing", {1, 0, -1, true}, plain, {0, 0}, {}},
    };
    scenetest::HeldMaterial material(blendedDesc());
    for (const bool ownPreparation : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ownPreparation ? ", own preparation" : ""));
            test::LogCapture log;
            // Shapes leave the grid before they are destroyed, and the fixture's list starts empty
            // for the next case.
            for (const auto& shape : shapes)
                grid.removeEntity(shape.get());
            shapes.clear();
            auto* geometry = new ChangingGeometry(c.before);
            for (const float x : {3.0f, 6.0f}) {
                if (ownPreparation) {
                    shapes.push_back(std::make_unique<SelfPreparingShape>(geometry));
                    BxShape* shape = shapes.back().get();
                    shape->setObjectMask(~0u);
                    shape->addMaterial(material.get());
                    const BoundingSphere sphere(Vector3(x, 0, 3), 1.0f);
                    grid.addEntity(shape, &sphere, Vector3(x, 0, 3), false, 0.0f, 10000.0f, 0.0f);
                } else {
                    addShape(geometry, material.get(), Vector3(x, 0, 3));
                }
            }
            frame();
            // Switched off after the first frame, so that frame is prepared normally and the
            // change falls in one that is not.
            for (const auto& shape : shapes)
                if (auto* own = dynamic_cast<SelfPreparingShape*>(shape.get()))
                    own->basePreparation = false;
            geometry->become(c.after);
            geometry->singles.clear();
            geometry->instanced.clear();
            frame();
            std::vector<uint32_t> singles = geometry->singles;
            // The order of draws between the two shapes is left open; which subsets are drawn, and
            // how often, is not.
            std::sort(singles.begin(), singles.end());
            EXPECT_EQ(singles, c.singles);
            EXPECT_EQ(geometry->instanced, c.instanced);
        }
    }
}

// A shape given another geometry draws that one from the next frame on.
TEST_F(RenderQueueDrawTest, AShapeGivenAnotherGeometryDrawsIt)
{
    scenetest::HeldMaterial material(blendedDesc());
    // Held here as well, so that its draws can be read once the shape has let it go.
    auto* first = new CountingGeometry(-1, false);
    first->addReference();
    BxShape* shape = addShape(first, material.get(), Vector3(3, 0, 3));
    frame();
    ASSERT_EQ(first->singles.size(), 1u);
    // Two subsets, both on the shape's single material, tell its draws apart from those of the
    // first geometry.
    auto* second = new ChangingGeometry({2, 0, -1, false});
    shape->setGeometry(second);
    frame();
    // The count still stands at the first frame's draw, so the old geometry was not drawn again.
    EXPECT_EQ(first->singles.size(), 1u);
    std::vector<uint32_t> singles = second->singles;
    std::sort(singles.begin(), singles.end());
    EXPECT_EQ(singles, (std::vector<uint32_t>{0, 1}));
    // Gives up the test's own reference and deletes the geometry if that was the last one;
    // otherwise whoever still holds it will.
    if (first->removeReference() == 0)
        delete first;
}
