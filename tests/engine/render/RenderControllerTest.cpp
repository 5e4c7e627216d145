#include "engine/render/RenderController.h"

#include "base/math/BoundingSphere.h"
#include "base/math/Frustum.h"
#include "base/math/PlaneSetCullingBody.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderStats.h"
#include "engine/render/RenderView.h"
#include "engine/render/VisibilityLists.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <numeric>
#include <random>
#include <tuple>

namespace
{
// Counts how often the renderer prepares it.
class CountingShape : public BxShape
{
public:
    CountingShape() : BxShape("counted", new scenetest::StubGeometry(1.0f)) { setObjectMask(0xffffffffu); }
    void prepareRender(RenderContext* context) override
    {
        ++prepared;
        BxShape::prepareRender(context);
    }
    int prepared = 0;
};

class RenderControllerTest : public ::testing::Test
{
protected:
    RenderControllerTest() : context(&device), controller(&device, &context)
    {
        grid.setWorldProperties(8, -1000, -100, -1000, 1000, 100, 1000);
        controller.setShapeGrid(&grid);
        controller.beginFrame();
        // The context's own two textures.
        baseTextures = device.textureNames.size();
        baseLive = *device.liveTextures;
    }

    void enter(BxShape& shape, const Vector3& at, float radius = 1.0f)
    {
        const BoundingSphere sphere(at, radius);
        ASSERT_TRUE(grid.addEntity(&shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f));
    }

    RenderTargetSet* addSet() { return controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f); }
    // A shape that views of mask 0x1 list and one whose mask leaves it out.
    void enterListedAndMasked(CountingShape& listed, CountingShape& masked)
    {
        masked.setObjectMask(0x2);
        enter(listed, Vector3(10, 0, 10));
        enter(masked, Vector3(20, 0, 20));
    }

    test::RecordingRenderDevice device;
    RenderContext context;
    CullingGrid2D grid;
    RenderController controller;
    size_t baseTextures = 0;
    int32_t baseLive = 0;
};

// The handles a grid query finds, in its order, with room for every entity.
std::vector<const void*> queriedHandles(const CullingGrid2D& grid, const CullingBody* body, const Vector3& eye,
                                        size_t entities, float viewScale, float lodScale)
{
    std::vector<CullingGrid2D::QueryResult> hits(entities);
    const uint32_t count = VisibilityLists::queryGrid(grid, body, eye, hits.data(), static_cast<uint32_t>(hits.size()),
                                                      viewScale, lodScale);
    std::vector<const void*> found;
    for (uint32_t i = 0; i < count; ++i)
        found.push_back(hits[i].handle);
    return found;
}
} // namespace

TEST_F(RenderControllerTest, AlphaMaskWordsSpreadCoverageOverThePixels)
{
    std::srand(7);
    const std::vector<int32_t> words = RenderController::buildAlphaMaskWords(8, 2);
    ASSERT_EQ(words.size(), 35u);
    EXPECT_EQ(words[0], 0xFF);
    EXPECT_EQ(static_cast<uint32_t>(words[1]), 0x00200808u);
    for (uint32_t j = 0; j <= 32; ++j) {
        const uint32_t word = static_cast<uint32_t>(words[2 + j]);
        EXPECT_EQ(std::popcount(word), static_cast<int>(j)) << "entry " << j;
        // Each pixel keeps to its own eight bits and never more than the eight samples.
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_LE(std::popcount((word >> (8 * k)) & 0xFFu), 8);
    }
    // 32 samples leave no room to subdivide; absurd requests stay inside the cache.
    EXPECT_EQ(RenderController::getAlphaMaskSlot(32, 2), 15u);
    EXPECT_EQ(RenderController::buildAlphaMaskWords(32, 2).size(), 35u);
    EXPECT_EQ(RenderController::getAlphaMaskSlot(1, 2), 2u);
    EXPECT_LT(RenderController::getAlphaMaskSlot(1, 9), RenderController::NumAlphaMaskBuffers);
    EXPECT_LT(RenderController::getAlphaMaskSlot(1u << 20, 2), RenderController::NumAlphaMaskBuffers);
    EXPECT_EQ(RenderController::buildAlphaMaskWords(1, 0), (std::vector<int32_t>{1, 0x00010120, 0, 1}));
}

TEST_F(RenderControllerTest, AlphaMaskBuffersAreMadeOnceAsNamedBufferTextures)
{
    ITextureObject* first = controller.getAlphaMaskBuffer(8, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller.getAlphaMaskBuffer(8, 2), first);
    ASSERT_EQ(device.textureNames.size(), baseTextures + 1);
    EXPECT_EQ(device.textureNames.back(), "RenderController alpha mask buffer");
    EXPECT_EQ(device.textureDescs.back().textureType, 4u);
    EXPECT_EQ(device.textureDescs.back().width, 35u);
    EXPECT_EQ(device.textureDescs.back().pixelFormat, 30u);
    const std::vector<uint8_t>* bytes = test::recorded(first)->getLevel(0, 0);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ((*bytes)[0], 0xFF);
}

TEST_F(RenderControllerTest, ShadowTargetsShareOneTextureUnlessTheDeviceResolvesSeparately)
{
    ASSERT_TRUE(controller.ensureShadowTargets(512, 512, 25));
    EXPECT_EQ(controller.getShadowRenderTarget(), controller.getShadowResolveTarget());
    EXPECT_EQ(device.textureNames.back(), "Shadow RenderTarget");
    EXPECT_EQ(device.textureDescs.back().usage & 0x100u, 0x100u);
    // The same size again keeps them.
    const size_t made = device.textureNames.size();
    ASSERT_TRUE(controller.ensureShadowTargets(512, 512, 25));
    EXPECT_EQ(device.textureNames.size(), made);

    device.separateResolve = true;
    ASSERT_TRUE(controller.ensureShadowTargets(1024, 1024, 25));
    EXPECT_NE(controller.getShadowRenderTarget(), controller.getShadowResolveTarget());
    EXPECT_EQ(device.textureNames.back(), "Shadow ResolveTarget");
    EXPECT_EQ(*device.liveTextures, baseLive + 2);

    device.failCreation = true;
    EXPECT_FALSE(controller.ensureShadowTargets(256, 256, 25));
    EXPECT_EQ(controller.getShadowRenderTarget(), nullptr);
    EXPECT_EQ(controller.getShadowResolveTarget(), nullptr);
    EXPECT_EQ(*device.liveTextures, baseLive);
}

TEST_F(RenderControllerTest, SchedulingPutsDependenciesFirstAndSurvivesCycles)
{
    RenderView* lit = controller.addView(nullptr, 1, ~0u, ~0u, 64, 64);
    RenderView* unlit = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);

    // A shadow set registered after the display still runs first.
    RenderTargetSet* display = addSet();
    controller.addPass(display, 1, 0, "display", lit);
    RenderTargetSet* shadow = addSet();
    controller.addPass(shadow, 2, 0, "shadow", unlit);
    display->addDependency(shadow);
    // Two lit sets, the first registered depending on the second.
    RenderTargetSet* litA = addSet();
    controller.addPass(litA, 1, 0, "a", lit);
    RenderTargetSet* litB = addSet();
    controller.addPass(litB, 1, 0, "b", lit);
    litA->addDependency(litB);
    EXPECT_EQ(display->lit, 1);
    EXPECT_EQ(shadow->lit, 0);

    controller.execute(nullptr);
    const std::vector<RenderTargetSet*>& order = controller.getExecutionOrder();
    ASSERT_EQ(order.size(), 4u);
    const auto at = [&order](const RenderTargetSet* s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_LT(at(shadow), at(display));
    EXPECT_LT(at(litB), at(litA));

    // A cycle would never free either set: the rest follow in registration order.
    std::vector<RenderTargetSet*> cyclic = {litA, litB, shadow};
    litB->addDependency(litA);
    std::vector<RenderTargetSet*> cycleOrder;
    test::LogCapture log;
    RenderController::schedule(cyclic, cycleOrder);
    EXPECT_EQ(cycleOrder, (std::vector<RenderTargetSet*>{shadow, litA, litB}));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("cycle"), std::string::npos);
    // A set that depends on itself is a cycle too.
    std::vector<RenderTargetSet*> alone = {shadow};
    shadow->addDependency(shadow);
    RenderController::schedule(alone, cycleOrder);
    EXPECT_EQ(cycleOrder, alone);
}

TEST_F(RenderControllerTest, APassWhoseViewWasNotAddedThisFrameRendersNoView)
{
    RenderView* stale = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
    controller.beginFrame();
    RenderTargetSet* set = addSet();
    RenderPass* pass = controller.addPass(set, 0, 0, "stale", stale);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->view, nullptr);
    controller.execute(nullptr);
    EXPECT_EQ(controller.getExecutionOrder().size(), 1u);
    EXPECT_EQ(controller.addPass(nullptr, 0, 0, "none", nullptr), nullptr);
}

TEST_F(RenderControllerTest, FiveThousandShapesGrowTheCapacityAndAreAllListed)
{
    std::vector<std::unique_ptr<CountingShape>> shapes;
    for (int i = 0; i < 5000; ++i) {
        shapes.push_back(std::make_unique<CountingShape>());
        enter(*shapes.back(), Vector3(float(i % 100) * 5.0f - 250.0f, 0.0f, float(i / 100) * 5.0f - 125.0f));
    }
    RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
    controller.addPass(addSet(), 0, 0, "all", view);
    RenderStats stats;
    controller.execute(&stats);
    const VisibilityLists* lists = controller.getVisibilityLists(view);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->getShapeCapacity(), 5120u);
    EXPECT_EQ(lists->shapes.size(), 5000u);
    EXPECT_EQ(stats.objects, 5000u);
}

TEST_F(RenderControllerTest, AShapeSeenByTwoViewsIsPreparedOnce)
{
    CountingShape seen;
    CountingShape masked;
    enterListedAndMasked(seen, masked);
    RenderView* first = controller.addView(nullptr, 0, 0x1, ~0u, 64, 64);
    RenderView* second = controller.addView(nullptr, 1, 0x1, ~0u, 64, 64);
    RenderTargetSet* set = addSet();
    controller.addPass(set, 0, 0, "first", first);
    controller.addPass(set, 1, 0, "second", second);
    controller.execute(nullptr);
    EXPECT_EQ(seen.prepared, 1);
    EXPECT_EQ(masked.prepared, 0);
    EXPECT_EQ(controller.getFrameShapes().size(), 1u);

    // Once per frame: the next frame prepares it again, and so does another controller's
    // frame over the same grid, whichever comes first.
    RenderContext otherContext(&device);
    RenderController other(&device, &otherContext);
    other.setShapeGrid(&grid);
    for (int frame = 0; frame < 2; ++frame)
        for (RenderController* c : {&controller, &other}) {
            c->beginFrame();
            RenderView* a = c->addView(nullptr, 0, 0x1, ~0u, 64, 64);
            RenderView* b = c->addView(nullptr, 1, 0x1, ~0u, 64, 64);
            RenderTargetSet* both = c->addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
            c->addPass(both, 0, 0, "a", a);
            c->addPass(both, 1, 0, "b", b);
            c->execute(nullptr);
            EXPECT_EQ(c->getFrameShapes().size(), 1u);
        }
    EXPECT_EQ(seen.prepared, 5);
    EXPECT_EQ(masked.prepared, 0);
}

// The frame's preparation is what brings a listed shape's world matrix up to date before its
// draws read it; a shape no view lists keeps its stale one.
TEST_F(RenderControllerTest, TheFrameRefreshesTheWorldMatricesOfListedShapesOnly)
{
    CountingShape listed;
    CountingShape masked;
    enterListedAndMasked(listed, masked);
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        const Vector3 to(float(frame), 2.0f, 3.0f);
        listed.setTranslation(to);
        masked.setTranslation(to);
        controller.beginFrame();
        RenderView* view = controller.addView(nullptr, 0, 0x1, ~0u, 64, 64);
        controller.addPass(addSet(), 0, 0, "view", view);
        controller.execute(nullptr);
        EXPECT_EQ(listed.prepared, frame);
        EXPECT_FALSE(listed.isWorldMatrixDirty());
        EXPECT_EQ(listed.getWorldMatrix().getTranslation(), to);
        EXPECT_EQ(masked.prepared, 0);
        EXPECT_TRUE(masked.isWorldMatrixDirty());
    }
}

// A geometry that prepares itself each frame (particles, say) is handed the shape's world
// matrix of that frame, once a frame, and only while a view lists its shape.
TEST_F(RenderControllerTest, GeometriesPrepareWithTheWorldMatrixOfTheirShapeOncePerFrame)
{
    struct PreparingGeometry : scenetest::StubGeometry
    {
        PreparingGeometry() : StubGeometry(1.0f) {}
        void prepareRender(RenderContext*, const Matrix44& worldMatrix) override
        {
            ++calls;
            last = worldMatrix.getTranslation();
        }
        int calls = 0;
        Vector3 last;
    };
    auto* geometry = new PreparingGeometry;
    BxShape shape("preparing", geometry);
    shape.setObjectMask(0x1);
    enter(shape, Vector3(10, 0, 10));
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const Vector3 to(float(frame), 2.0f, 3.0f);
        shape.setTranslation(to);
        controller.beginFrame();
        // Two views list the shape; the third, of another mask, does not.
        for (uint32_t mask : {0x1u, 0x1u, 0x2u}) {
            RenderView* view = controller.addView(nullptr, 0, mask, ~0u, 64, 64);
            controller.addPass(addSet(), 0, 0, "view", view);
        }
        controller.execute(nullptr);
        EXPECT_EQ(geometry->calls, frame);
        EXPECT_EQ(geometry->last, to);
    }
}

TEST_F(RenderControllerTest, DistanceFadeBandsOfPlainShapes)
{
    CountingShape shape;
    shape.setClipDistance(100.0f);
    shape.addShapeFlags(BxShape::FlagDistanceBlending);
    RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
    VisibilityLists* lists = controller.getVisibilityLists(view);
    lists->begin(view);
    EXPECT_FLOAT_EQ(lists->computeFade(shape, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ(lists->computeFade(shape, 101.5f), 0.5f);
    lists->addShape(&shape, 99.0f, 99.0f);
    lists->addShape(&shape, 103.5f, 103.5f);
    ASSERT_EQ(lists->shapes.size(), 1u);
    EXPECT_FLOAT_EQ(lists->shapes[0].distance, 99.0f);
}

// The cell walk must find exactly what a test of every entry finds.
TEST(VisibilityListsQuery, HitsEqualALinearScanForRandomViewsAndBodies)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coordinate(-900.0f, 900.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    CullingGrid2D grid;
    grid.setWorldProperties(16, -1000, -50, -1000, 1000, 50, 1000);
    std::vector<CullingGrid2D::CullingEntity> entities(600);
    for (size_t i = 0; i < entities.size(); ++i) {
        const Vector3 at(coordinate(rng), unit(rng) * 40.0f, coordinate(rng));
        const BoundingSphere sphere(at, 1.0f + 30.0f * (unit(rng) + 1.0f));
        const bool lod = i % 3 == 0;
        ASSERT_TRUE(grid.addEntity(&entities[i], i % 50 == 0 ? nullptr : &sphere, at, lod, 5.0f + float(i % 7),
                                   200.0f + 600.0f * (unit(rng) + 1.0f), i % 4 == 0 ? 50.0f : 0.0f));
    }
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const Vector3 eye(coordinate(rng), 0.0f, coordinate(rng));
        const float viewScale = 0.5f + (unit(rng) + 1.0f);
        const float lodScale = 0.5f + (unit(rng) + 1.0f);
        Frustum frustum;
        PlaneSetCullingBody planes;
        const CullingBody* body = nullptr;
        if (round % 3 == 0) {
            // A skewed box around the eye: clip = p x m with row vectors.
            Matrix44 m;
            m.m[0] = 1.0f / 400.0f;
            m.m[5] = 1.0f / 60.0f;
            m.m[10] = 1.0f / 300.0f;
            m.m[2] = unit(rng) / 1000.0f;
            m.m[8] = unit(rng) / 1000.0f;
            m.m[12] = -eye.x * m.m[0] - eye.z * m.m[8];
            m.m[14] = -eye.z * m.m[10] - eye.x * m.m[2];
            frustum.setFromMatrix(m);
            body = &frustum;
        } else if (round % 3 == 1) {
            for (int p = 0; p < 4; ++p) {
                Vector3 normal(unit(rng), unit(rng) * 0.2f, unit(rng));
                normal.normalizeIfNotTiny();
                planes.addPlane(Plane(normal.x, normal.y, normal.z, 300.0f - normal.dot(eye)));
            }
            body = &planes;
        }
        std::vector<const void*> found = queriedHandles(grid, body, eye, entities.size(), viewScale, lodScale);
        std::vector<const void*> expected;
        for (uint32_t c = 0; c < grid.getCellCount(); ++c) {
            const CullingGrid2D::Cell& cell = grid.getCell(c);
            for (uint32_t e = 0; e < cell.count; ++e) {
                const CullingGrid2D::Entry& entry = cell.entries[e];
                const float d2 = (entry.refPoint - eye).lengthSquared();
                if (VisibilityLists::entryInRange(entry, d2, viewScale, lodScale) &&
                    (body == nullptr || body->intersectsSphere(entry.centre, entry.radius)))
                    expected.push_back(entry.handle);
            }
        }
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        // A short array still counts every hit.
        CullingGrid2D::QueryResult shortHits[3];
        EXPECT_EQ(VisibilityLists::queryGrid(grid, body, eye, shortHits, 3, viewScale, lodScale), found.size());
    }
}

// Entries at many heights, raised, lowered and moved within and between cells, and views
// that see only a band of heights, upright or slanted: the walk, which passes over cells
// whose entries lie above or below a view, finds what a test of every entry finds, in order;
// so does the walk of a grid that keeps no height ranges, by the cells' whole height.
TEST(VisibilityListsQuery, HeightBandViewsFindEveryEntryThatMovedUpOrDown)
{
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps);
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        CullingGrid2D grid;
        // Some entries lie past the rectangle, in its border cells.
        grid.setWorldProperties(32, -250, -50, -250, 250, 50, 250);
        grid.keepHeightRanges(keeps);
        std::vector<CullingGrid2D::CullingEntity> entities(400);
        std::vector<Vector3> at(entities.size());
        for (size_t i = 0; i < entities.size(); ++i) {
            at[i] = Vector3(coordinate(rng), i % 2 == 0 ? 30.0f : -30.0f, coordinate(rng));
            const BoundingSphere sphere(at[i], 2.0f);
            ASSERT_TRUE(grid.addEntity(&entities[i], &sphere, at[i], false, 0.0f, 5000.0f, 0.0f));
        }
        size_t seen = 0;
        for (int round = 0; round < 30; ++round) {
            SCOPED_TRACE(round);
            // A third of the entries change height, some of them cells too; a few leave the world's heights.
            for (size_t i = static_cast<size_t>(round % 3); i < entities.size(); i += 3) {
                if (i % 2 == 0)
                    at[i].y = -at[i].y;
                else
                    at[i].y = unit(rng) * 60.0f;
                if (i % 5 == 0)
                    at[i] += Vector3(unit(rng) * 40.0f, 0.0f, unit(rng) * 40.0f);
                const float radius = i % 7 == 0 ? 30.0f : 2.0f;
                const BoundingSphere sphere(at[i], radius);
                ASSERT_TRUE(grid.updateEntity(&entities[i], &sphere, at[i], false, 0.0f, 5000.0f, 0.0f));
            }
            // A box of 120 x 16 x 120 around a band's height, its columns leaning by up to one in one.
            const float band = round % 2 == 0 ? 30.0f : -30.0f;
            const Vector3& near = at[static_cast<size_t>(round) * 13 % at.size()];
            const Vector3 centre(near.x, band + unit(rng) * 10.0f, near.z);
            Matrix44 m;
            m.m[0] = 1.0f / 60.0f;
            m.m[5] = 1.0f / 8.0f;
            m.m[10] = 1.0f / 60.0f;
            const float leanX = round % 3 == 0 ? 0.0f : unit(rng);
            const float leanZ = round % 3 == 0 ? 0.0f : unit(rng);
            // x' = x - leanX * y: the columns lean with the height.
            m.m[4] = -leanX / 60.0f;
            m.m[6] = -leanZ / 60.0f;
            m.m[12] = -(centre.x - leanX * centre.y) / 60.0f;
            m.m[13] = -centre.y / 8.0f;
            m.m[14] = -(centre.z - leanZ * centre.y) / 60.0f;
            Frustum frustum(m);
            const Vector3 eye = centre;
            const std::vector<const void*> found = queriedHandles(grid, &frustum, eye, entities.size(), 1.0f, 1.0f);
            // Every entry the sphere test finds in a cell whose box of the world's full height it sees.
            std::vector<const void*> expected;
            for (uint32_t c = 0; c < grid.getCellCount(); ++c) {
                const CullingGrid2D::Cell& cell = grid.getCell(c);
                const Vector3 half(cell.halfSizeX, 50.0f, cell.halfSizeZ);
                const Vector3 middle(cell.centreX, 0.0f, cell.centreZ);
                if (!frustum.intersectsBoxMinMax(middle - half, middle + half))
                    continue;
                for (uint32_t e = 0; e < cell.count; ++e)
                    if (frustum.intersectsSphere(cell.entries[e].centre, cell.entries[e].radius))
                        expected.push_back(cell.entries[e].handle);
            }
            EXPECT_EQ(found, expected);
            seen += expected.size();
        }
        // The views see something: the walk had entries to find.
        EXPECT_GT(seen, 60u);
    }
}

TEST(VisibilityListsFade, ALevelOneShapeFadesOutBeforeTheNextLimit)
{
    scenetest::sizeCullingWorld();
    TransformGroup root("root");
    scenetest::ScopedSceneRoot scene(&root);
    const float distances[] = {0.0f, 100.0f, 200.0f};
    auto* lod = new LODTransformGroup("lod", distances, 3, true);
    root.insertChild(lod, Node::InvalidIndex);
    lod->insertChild(new TransformGroup("near"), Node::InvalidIndex);
    auto* shape = new BxShape("far", new scenetest::StubGeometry(1.0f));
    shape->setObjectMask(~0u);
    lod->insertChild(shape, Node::InvalidIndex);
    CullingWorld::getInstance().processQueuedUpdates();
    ASSERT_EQ(shape->getLodGroup(), lod);
    ASSERT_EQ(shape->getLodIndex(), 1u);

    test::RecordingRenderDevice device;
    RenderContext context(&device);
    RenderController controller(&device, &context);
    controller.beginFrame();
    RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
    view->lodDistanceFactor = 1.0f;
    VisibilityLists* lists = controller.getVisibilityLists(view);
    lists->begin(view);
    EXPECT_FLOAT_EQ(lists->computeFade(*shape, 150.0f), 0.0f);
    EXPECT_NEAR(lists->computeFade(*shape, 199.5f), 1.0f / 3.0f, 1e-5f);
    EXPECT_LT(lists->computeFade(*shape, 100.5f), 0.0f);
    lists->addShape(shape, 199.5f, 199.5f);
    lists->addShape(shape, 202.0f, 202.0f);
    ASSERT_EQ(lists->shapes.size(), 1u);
    EXPECT_NEAR(lists->shapes[0].fade, 1.0f / 3.0f, 1e-5f);
    CullingWorld::getInstance().processQueuedUpdates();
}

TEST_F(RenderControllerTest, ViewsSkipShapesByMaskCasterFlagAndExclusionAndAddTheForcedOne)
{
    CountingShape caster;
    caster.addShapeFlags(BxShape::FlagCastsShadows);
    CountingShape plain;
    CountingShape hidden;
    hidden.addShapeFlags(BxShape::FlagNonRenderable);
    CountingShape forced;
    enter(caster, Vector3(5, 0, 5));
    enter(plain, Vector3(6, 0, 6));
    enter(hidden, Vector3(7, 0, 7));

    struct Case
    {
        const char* name;
        uint32_t flags;
        uint32_t mask;
        bool excludePlain;
        bool force;
        std::vector<const BxShape*> expected;
        uint32_t objects;
    };
    const Case cases[] = {
        {"all renderable", 0, ~0u, false, false, {&caster, &plain}, 3},
        {"casters only", 8, ~0u, false, false, {&caster}, 1},
        {"no mask bit shared", 0, 0, false, false, {}, 0},
        {"excluded", 0, ~0u, true, false, {&caster}, 2},
        {"forced", 0, ~0u, false, true, {&caster, &plain, &forced}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.beginFrame();
        RenderView* view = controller.addView(nullptr, c.flags, c.mask, ~0u, 64, 64);
        if (c.excludePlain)
            view->excludedShapes.insert(&plain);
        if (c.force)
            view->forcedShape = &forced;
        controller.addPass(addSet(), 0, 0, "view", view);
        RenderStats stats;
        controller.execute(&stats);
        std::vector<const BxShape*> listed;
        for (const VisibleShape& entry : controller.getVisibilityLists(view)->shapes)
            listed.push_back(entry.shape);
        std::sort(listed.begin(), listed.end());
        std::vector<const BxShape*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        // Counted are the hits that pass the view's tests, the unrenderable one too.
        EXPECT_EQ(stats.objects, c.objects);
    }
}

// A shape whose culling record can be dropped: its entry then sends the views to the shape.
class RecordedShape : public CountingShape
{
public:
    void dropRecord() { setCullingRecord({}); }
};

// What the shape's record must say, from the shape itself.
CullingGrid2D::CullingRecord expectedRecord(const BxShape& shape)
{
    const uint32_t state = shape.getState();
    const bool readShape = (state & (ScenegraphNode::HasVisibilityCondition | ScenegraphNode::InLodGroup)) != 0 ||
                           shape.getLodGroup() != nullptr ||
                           (shape.getShapeFlags() & (BxShape::FlagDistanceBlending | BxShape::FlagNonRenderable)) != 0;
    uint32_t bits = BxShape::RecordValid | (state & BxShape::MaterialStateBits);
    if (readShape)
        bits |= BxShape::RecordReadShape;
    if ((shape.getShapeFlags() & BxShape::FlagCastsShadows) != 0)
        bits |= BxShape::RecordCastsShadows;
    return {shape.getEffectiveObjectMask(), bits};
}

// The views decide about most shapes from the records in the grid's entries: they must list
// exactly what they list from the shapes themselves, for every mix of mask, caster flag,
// material kind, fade, condition and view flags, also after the shapes changed in the grid.
TEST_F(RenderControllerTest, ViewsListFromTheRecordsWhatTheShapesGive)
{
    scenetest::HeldMaterial plainMaterial{MaterialDesc()};
    MaterialDesc refractingDesc;
    refractingDesc.hasRefractionMap = true;
    scenetest::HeldMaterial refracting{refractingDesc};
    MaterialDesc reflectingDesc;
    reflectingDesc.hasReflectionMap = true;
    scenetest::HeldMaterial reflecting{reflectingDesc};
    scenetest::HeldMaterial alphaTested{MaterialDesc(), true};
    BxMaterial* materials[] = {plainMaterial.get(), refracting.get(), reflecting.get(), alphaTested.get()};
    const uint32_t masks[] = {0x1, 0x2, 0x3, ~0u};
    std::vector<std::unique_ptr<RecordedShape>> shapes;
    for (uint32_t i = 0; i < 96; ++i) {
        shapes.push_back(std::make_unique<RecordedShape>());
        RecordedShape& shape = *shapes.back();
        shape.setObjectMask(masks[i % 4]);
        shape.addMaterial(materials[(i / 4) % 4]);
        if (i % 3 == 0)
            shape.addShapeFlags(BxShape::FlagCastsShadows);
        if (i % 11 == 0)
            shape.setClipDistance(40.0f + float(i % 7));
        if (i % 11 == 0)
            shape.addShapeFlags(BxShape::FlagDistanceBlending);
        if (i % 13 == 5)
            shape.addShapeFlags(BxShape::FlagNonRenderable);
        enter(shape, Vector3(float(i % 10) * 5.0f, 0.0f, float(i / 10) * 5.0f));
    }
    // Changes after entering: each must reach the entry.
    shapes[1]->setObjectMask(0x1);
    shapes[2]->removeShapeFlags(BxShape::FlagCastsShadows);
    shapes[4]->addShapeFlags(BxShape::FlagCastsShadows);
    shapes[6]->setMaterial(refracting.get(), 0);
    shapes[7]->setMaterial(plainMaterial.get(), 0);
    shapes[8]->addMaterial(alphaTested.get());
    shapes[9]->removeMaterial(0);
    VisibilityCondition condition;
    shapes[10]->setVisibilityCondition(&condition);
    shapes[12]->setVisibilityCondition(&condition);
    shapes[12]->setVisibilityCondition(nullptr);
    shapes[14]->addShapeFlags(BxShape::FlagNonRenderable);
    shapes[14]->removeShapeFlags(BxShape::FlagNonRenderable);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const CullingGrid2D::Entry* entry = grid.findEntry(shapes[i].get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->record, expectedRecord(*shapes[i])) << i;
    }

    struct Listed
    {
        std::vector<std::tuple<const BxShape*, float, float>> shapes, refraction, late;
        std::vector<const BxShape*> planes;
        uint8_t refractionNeeded = 0;
        uint32_t objects = 0;
        bool operator==(const Listed&) const = default;
    };
    const auto tuples = [](const std::vector<VisibleShape>& list) {
        std::vector<std::tuple<const BxShape*, float, float>> out;
        for (const VisibleShape& entry : list)
            out.emplace_back(entry.shape, entry.distance, entry.fade);
        return out;
    };
    const uint32_t viewFlags[] = {0, VisibilityLists::ViewShadowCastersOnly, VisibilityLists::ViewRefraction,
                                  VisibilityLists::ViewRefraction | VisibilityLists::ViewRefractionHandling,
                                  VisibilityLists::ViewLateShapes | VisibilityLists::ViewReflections};
    // With an excluded shape and without: a view that excludes none lists from the records
    // alone while every hit's record answers.
    const auto listAll = [&]() {
        std::vector<Listed> all;
        for (const bool excluding : {true, false}) {
            for (const uint32_t flags : viewFlags)
                for (const uint32_t mask : {0x1u, 0x2u, ~0u}) {
                    controller.beginFrame();
                    RenderView* view = controller.addView(nullptr, flags, mask, ~0u, 64, 64);
                    if (excluding)
                        view->excludedShapes.insert(shapes[3].get());
                    controller.addPass(addSet(), 0, 0, "view", view);
                    RenderStats stats;
                    controller.execute(&stats);
                    const VisibilityLists& lists = *controller.getVisibilityLists(view);
                    Listed listed;
                    listed.shapes = tuples(lists.shapes);
                    listed.refraction = tuples(lists.refractionShapes);
                    listed.late = tuples(lists.lateShapes);
                    listed.planes.assign(lists.reflectionPlanes.begin(), lists.reflectionPlanes.end());
                    listed.refractionNeeded = lists.refractionNeeded;
                    listed.objects = stats.objects;
                    all.push_back(std::move(listed));
                }
        }
        return all;
    };
    const std::vector<Listed> fromRecords = listAll();
    for (const auto& shape : shapes)
        shape->dropRecord();
    ASSERT_EQ(grid.findEntry(shapes[0].get())->record, CullingGrid2D::CullingRecord{});
    const std::vector<Listed> fromShapes = listAll();
    ASSERT_EQ(fromRecords.size(), fromShapes.size());
    for (size_t v = 0; v < fromShapes.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(fromShapes[v].shapes.empty() && fromShapes[v].late.empty());
        EXPECT_TRUE(fromRecords[v] == fromShapes[v]);
    }
}

// A view's leading hits that go straight to the plain list are appended in a loop of their
// own, four roots at a time: wherever the first hit that loop leaves (a masked shape, one
// that casts no shadow, one the late list takes, one with a refraction map) stands in a
// row of hits, both roads give the same lists, distances bit for bit.
TEST_F(RenderControllerTest, LeadingPlainHitsListAsTheGeneralLoopOfRecordedHits)
{
    scenetest::HeldMaterial plain{MaterialDesc()};
    MaterialDesc refractingDesc;
    refractingDesc.hasRefractionMap = true;
    scenetest::HeldMaterial refracting{refractingDesc};
    scenetest::HeldMaterial alphaTested{MaterialDesc(), true};
    // Thirteen shapes in one leaf cell, so the walk finds them in the order they entered,
    // each at its own distance.
    constexpr size_t Count = 13;
    std::vector<std::unique_ptr<CountingShape>> shapes;
    for (size_t i = 0; i < Count; ++i) {
        shapes.push_back(std::make_unique<CountingShape>());
        shapes.back()->addMaterial(plain.get());
        enter(*shapes.back(), Vector3(100.0f + 0.037f * float(i), 0.0f, 100.0f + 0.011f * float(i * i)), 0.05f);
    }
    enum Breaker
    {
        Masked,
        NoShadow,
        Late,
        Refracting,
    };
    const Breaker breakers[] = {Masked, NoShadow, Late, Refracting};
    // Where the first such hit stands; Count for none.
    const size_t places[] = {0, 1, 3, 4, 5, 8, 11, 12, Count};
    const auto makeAll = [&](size_t count, size_t place, Breaker breaker) {
        for (size_t i = 0; i < Count; ++i) {
            CountingShape& shape = *shapes[i];
            const bool breaks = i == place || (i > place && i % 5 == 0);
            shape.setObjectMask(breaks && breaker == Masked ? 0x2u : ~0u);
            if (breaks && breaker == NoShadow)
                shape.removeShapeFlags(BxShape::FlagCastsShadows);
            else
                shape.addShapeFlags(BxShape::FlagCastsShadows);
            shape.setMaterial(breaks && breaker == Late         ? alphaTested.get()
                              : breaks && breaker == Refracting ? refracting.get()
                                                                : plain.get(),
                              0);
            // The shapes past count lie out of sight.
            if (i >= count)
                shape.setObjectMask(0x4);
        }
    };
    using Listed = std::vector<std::tuple<const BxShape*, uint32_t, uint32_t>>;
    const auto bits = [](const std::vector<VisibleShape>& list) {
        Listed out;
        for (const VisibleShape& entry : list)
            out.emplace_back(entry.shape, std::bit_cast<uint32_t>(entry.distance), std::bit_cast<uint32_t>(entry.fade));
        return out;
    };
    // Lists take their hits from the records alone only after a joint walk: two views whose
    // frusta hold the whole world.
    Matrix44 whole;
    whole.m[0] = whole.m[10] = 1.0f / 2000.0f;
    whole.m[5] = 1.0f / 200.0f;
    const Frustum everything(whole);
    const auto list = [&](bool plainHits, const Vector3& eye) {
        VisibilityLists::usePlainHits(plainHits);
        controller.beginFrame();
        std::vector<RenderView*> views;
        for (int v = 0; v < 2; ++v) {
            RenderView* view = controller.addView(
                nullptr, VisibilityLists::ViewShadowCastersOnly | VisibilityLists::ViewLateShapes, 0x1, ~0u, 64, 64);
            view->referencePosition = eye;
            view->cullingBody = &everything;
            controller.addPass(addSet(), 0, 0, "casters", view);
            views.push_back(view);
        }
        RenderStats stats;
        controller.execute(&stats);
        VisibilityLists::usePlainHits(true);
        const VisibilityLists& lists = *controller.getVisibilityLists(views[0]);
        const VisibilityLists& second = *controller.getVisibilityLists(views[1]);
        return std::make_tuple(bits(lists.shapes), bits(lists.lateShapes), bits(second.shapes),
                               bits(second.lateShapes), stats.objects);
    };
    // With no hit at all too: a view whose eye stands past every shape's distance.
    for (const Vector3& eye : {Vector3(3.0f, 1.0f, -7.0f), Vector3(0.0f, 30000.0f, 0.0f)})
        for (const size_t count : {size_t(1), size_t(3), size_t(4), size_t(6), Count})
            for (const size_t place : places)
                for (const Breaker breaker : breakers) {
                    SCOPED_TRACE(::testing::Message() << "eye " << eye.y << ", " << count << " shapes, first left "
                                                      << place << " by " << int(breaker));
                    makeAll(count, place, breaker);
                    const auto general = list(false, eye);
                    const auto taken = list(true, eye);
                    EXPECT_EQ(taken, general);
                    // The leading plain hits are listed first, in the walk's order.
                    const Listed& front = std::get<0>(general);
                    const size_t lead = eye.y < 100.0f ? std::min(count, place) : 0;
                    ASSERT_GE(front.size(), lead);
                    for (size_t k = 0; k < lead; ++k)
                        EXPECT_EQ(std::get<0>(front[k]), shapes[k].get()) << k;
                    if (eye.y >= 100.0f) {
                        EXPECT_TRUE(front.empty() && std::get<1>(general).empty());
                    }
                }
}

// The record follows the tree as the effective mask does: a parent's new mask, a move under
// another parent and the LOD membership reach the shape's entry.
TEST_F(RenderControllerTest, TheCullingRecordFollowsTheTree)
{
    scenetest::sizeCullingWorld();
    TransformGroup root("root");
    scenetest::ScopedSceneRoot scene(&root);
    auto* parent = new TransformGroup("parent");
    root.insertChild(parent, Node::InvalidIndex);
    auto* shape = new BxShape("child", new scenetest::StubGeometry(1.0f));
    parent->insertChild(shape, Node::InvalidIndex);
    enter(*shape, Vector3(5, 0, 5));
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const CullingGrid2D::Entry* entry = grid.findEntry(shape);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->record, expectedRecord(*shape));
    };
    check("entered");
    parent->setObjectMask(0x40);
    EXPECT_EQ(shape->getEffectiveObjectMask(), 0x40u);
    check("parent mask");
    const float distances[] = {0.0f, 100.0f};
    auto* lod = new LODTransformGroup("lod", distances, 2, true);
    root.insertChild(lod, Node::InvalidIndex);
    lod->setObjectMask(0x80);
    lod->insertChild(shape, Node::InvalidIndex);
    EXPECT_NE(grid.findEntry(shape)->record.bits & BxShape::RecordReadShape, 0u);
    check("into an LOD group");
    // Out of the grid the entry is gone; a later change writes nothing there.
    ASSERT_TRUE(grid.removeEntity(shape));
    shape->setObjectMask(0x4);
    EXPECT_EQ(grid.findEntry(shape), nullptr);
    CullingWorld::getInstance().processQueuedUpdates();
}

// Views test the mask a shape has in its tree: one without a mask of its own takes its
// parent's, or 0xff00ff at the top.
TEST_F(RenderControllerTest, ViewsTestTheEffectiveObjectMask)
{
    CountingShape inherits;
    inherits.setObjectMask(0);
    ASSERT_EQ(inherits.getEffectiveObjectMask(), 0xff00ffu);
    CountingShape own;
    own.setObjectMask(0x100);
    enter(inherits, Vector3(5, 0, 5));
    enter(own, Vector3(6, 0, 6));
    const struct
    {
        uint32_t mask;
        std::vector<const BxShape*> expected;
    } cases[] = {{0xff, {&inherits}}, {0x100, {&own}}, {0xff00, {&own}}, {0x1000000, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        controller.beginFrame();
        RenderView* view = controller.addView(nullptr, 0, c.mask, ~0u, 64, 64);
        controller.addPass(addSet(), 0, 0, "view", view);
        RenderStats stats;
        controller.execute(&stats);
        std::vector<const BxShape*> listed;
        for (const VisibleShape& entry : controller.getVisibilityLists(view)->shapes)
            listed.push_back(entry.shape);
        EXPECT_EQ(listed, c.expected);
    }
}

// A joint walk writes a chunk's hits with a test of the room when the whole chunk might not
// fit in a view's list: those hits count too when the list decides whether any shape must be
// read, here the one that draws nothing, six hits short of the list's capacity.
TEST_F(RenderControllerTest, JointListsReadTheShapesOfHitsNearTheirCapacity)
{
    constexpr uint32_t Capacity = VisibilityLists::InitialShapeCapacity;
    static_assert(Capacity % 64 == 0);
    // One cell: the first six entries out of range, then a last chunk of 64 entries of which
    // the first six are in range.
    const Vector3 at(300.0f, 0.0f, 300.0f);
    std::vector<std::unique_ptr<CountingShape>> shapes;
    for (uint32_t i = 0; i < Capacity + 64; ++i) {
        shapes.push_back(std::make_unique<CountingShape>());
        const bool inRange = i < Capacity ? i >= 6 : i < Capacity + 6;
        const BoundingSphere sphere(at, 0.1f);
        ASSERT_TRUE(grid.addEntity(shapes.back().get(), &sphere, at, false, 0.0f, inRange ? 10000.0f : 1.0f, 0.0f));
    }
    BxShape* const unread = shapes[Capacity + 5].get();
    unread->addShapeFlags(BxShape::FlagNonRenderable);
    // A box about the origin holding the whole world.
    Matrix44 m;
    m.m[0] = 1.0f / 5000.0f;
    m.m[5] = 1.0f / 150.0f;
    m.m[10] = 1.0f / 5000.0f;
    const Frustum everything(m);
    const auto add = [&]() {
        RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
        view->cullingBody = &everything;
        view->referencePosition = Vector3(0.0f, 0.0f, 0.0f);
        return view;
    };
    const auto listed = [&](const RenderView* view) {
        std::vector<const BxShape*> out;
        for (const VisibleShape& entry : controller.getVisibilityLists(view)->shapes)
            out.push_back(entry.shape);
        return out;
    };
    controller.beginFrame();
    const RenderView* first = add();
    const RenderView* second = add();
    controller.execute(nullptr);
    const std::vector<const BxShape*> together = listed(first);
    EXPECT_EQ(listed(second), together);
    controller.beginFrame();
    const RenderView* alone = add();
    controller.execute(nullptr);
    const std::vector<const BxShape*> own = listed(alone);
    EXPECT_EQ(own.size(), size_t(Capacity - 1));
    EXPECT_EQ(std::count(own.begin(), own.end(), unread), 0);
    EXPECT_EQ(together, own);
}

// The views waiting together share one walk over the shape grid: each must still list what
// it lists when culled alone, in the same order, whatever its body, position and scales,
// and also when its hits outgrow the lists' capacity.
TEST_F(RenderControllerTest, ViewsCulledInOneWalkListWhatEachListsAlone)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coordinate(-900.0f, 900.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::unique_ptr<CountingShape>> shapes;
    for (int i = 0; i < 6000; ++i) {
        shapes.push_back(std::make_unique<CountingShape>());
        const Vector3 at(coordinate(rng), 0.0f, coordinate(rng));
        const BoundingSphere sphere(at, 0.5f + 20.0f * unit(rng));
        ASSERT_TRUE(grid.addEntity(shapes.back().get(), &sphere, at, i % 3 == 0, i % 5 == 0 ? 30.0f : 0.0f,
                                   300.0f + 2000.0f * unit(rng), i % 4 == 0 ? 10.0f : 0.0f));
    }
    // Skewed boxes about an eye (clip = p x m with row vectors), one holding every shape.
    const auto box = [&](const Vector3& eye, float halfX, float halfZ) {
        Matrix44 m;
        m.m[0] = 1.0f / halfX;
        m.m[5] = 1.0f / 150.0f;
        m.m[10] = 1.0f / halfZ;
        m.m[2] = (unit(rng) - 0.5f) / 2000.0f;
        m.m[8] = (unit(rng) - 0.5f) / 2000.0f;
        m.m[12] = -eye.x * m.m[0] - eye.z * m.m[8];
        m.m[14] = -eye.z * m.m[10] - eye.x * m.m[2];
        return Frustum(m);
    };
    const Vector3 eye(10.0f, 2.0f, -30.0f);
    const Vector3 elsewhere(-400.0f, 0.0f, 250.0f);
    const Frustum frusta[] = {box(eye, 300.0f, 200.0f), box(eye, 60.0f, 500.0f), box(eye + Vector3(200, 0, 0), 120.0f, 80.0f),
                              box(elsewhere, 250.0f, 250.0f), box(eye, 5000.0f, 5000.0f)};
    PlaneSetCullingBody half;
    half.addPlane(Plane(1.0f, 0.0f, 0.0f, 100.0f));
    struct
    {
        const CullingBody* body;
        Vector3 position;
        float viewScale;
        float lodScale;
    } const views[] = {{&frusta[0], eye, 1.0f, 1.0f},       {&frusta[1], eye, 1.0f, 1.0f},
                       {&half, eye, 1.0f, 1.0f},            {&frusta[2], eye, 1.0f, 1.0f},
                       {&frusta[0], eye, 0.3f, 2.0f},       {&frusta[3], elsewhere, 1.0f, 1.0f},
                       {&frusta[4], eye, 1.0f, 1.0f},       {&frusta[1], eye, 1.0f, 1.0f},
                       {&frusta[4], eye, 0.3f, 2.0f}};
    constexpr size_t ViewCount = sizeof(views) / sizeof(views[0]);
    const auto add = [&](size_t i) {
        RenderView* view = controller.addView(nullptr, 0, ~0u, ~0u, 64, 64);
        view->cullingBody = views[i].body;
        view->referencePosition = views[i].position;
        view->viewDistanceFactor = views[i].viewScale;
        view->lodDistanceFactor = views[i].lodScale;
        return view;
    };
    const auto listed = [&](const RenderView* view) {
        std::vector<std::tuple<const BxShape*, float, float>> out;
        for (const VisibleShape& entry : controller.getVisibilityLists(view)->shapes)
            out.emplace_back(entry.shape, entry.distance, entry.fade);
        return out;
    };

    // Every view together, and the frusta that share the eye and the scales alone together,
    // whose walk tests each entry's distance once for all of them: with one scale for both
    // kinds of entry, and with a view scale apart from the LOD scale.
    // First every record answers for its shape; then some shapes must be read (unrenderable
    // ones are dropped from the shape), which the lists of a joint walk may not skip.
    std::vector<size_t> every(ViewCount);
    std::iota(every.begin(), every.end(), size_t(0));
    const std::vector<size_t> batches[] = {every, {0, 1, 3, 6, 7}, {4, 8}};
    for (const bool someRead : {false, true}) {
        SCOPED_TRACE(someRead);
        if (someRead) {
            for (size_t i = 0; i < shapes.size(); i += 7)
                shapes[i]->addShapeFlags(BxShape::FlagNonRenderable);
        }
        for (const std::vector<size_t>& batch : batches) {
            SCOPED_TRACE(batch.size());
            controller.beginFrame();
            std::vector<RenderView*> together;
            for (const size_t i : batch)
                together.push_back(add(i));
            controller.execute(nullptr);
            std::vector<std::vector<std::tuple<const BxShape*, float, float>>> seen;
            for (const RenderView* view : together)
                seen.push_back(listed(view));
            for (size_t k = 0; k < batch.size(); ++k) {
                SCOPED_TRACE(batch[k]);
                controller.beginFrame();
                const RenderView* alone = add(batch[k]);
                controller.execute(nullptr);
                EXPECT_EQ(listed(alone), seen[k]);
                EXPECT_FALSE(seen[k].empty());
                // The all-holding box outgrew the first capacity.
                if (batch[k] == 6 && !someRead) {
                    EXPECT_GT(seen[k].size(), size_t(VisibilityLists::InitialShapeCapacity));
                }
            }
        }
    }
}
