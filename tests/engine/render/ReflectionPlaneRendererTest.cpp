// Planar reflections on the recording device: shapes merged into planes, planes packed into
// reflection maps by their screen rectangles, the map sizes, the passes with their names,
// viewports and cull flags, excluded shapes and the black texture for unreflected shapes.
#include "base/math/MathUtil.h"
#include "base/render/RenderUtil.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/ReflectionPlaneRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/RenderView.h"
#include "engine/render/Texture.h"
#include "engine/render/VisibilityLists.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace
{
// At the scale of 0.5 this size tests both roundings: 960 is already a multiple of 32, while 540
// is cut to 512.
constexpr uint32_t DisplayWidth = 1920;
constexpr uint32_t DisplayHeight = 1080;

// The material that makes a shape ask for a reflection; the plain MaterialDesc used for the stone
// further down does not.
MaterialDesc reflective()
{
    MaterialDesc desc;
    desc.hasReflectionMap = true;
    desc.reflectionMapScaling = 1.0f;
    return desc;
}

// Drives the plane renderer by hand on a recording device. A test calls begin(), adds shapes with
// renderer.addShape(), then calls render() and reads the passes from the visibility lists. Later
// tests skip begin() and let the controller run the same steps in execute().
class ReflectionPlaneRendererTest : public ::testing::Test
{
protected:
    ReflectionPlaneRendererTest()
        : context(&device), controller(&device, &context),
          maps(&device, DisplayWidth, DisplayHeight, 0, 18, false, 25, 0.5f)
    {
        context.reflectionMapRatio = 0.5f;
        // Above the three planes that the largest test adds, so there it is the number of free
        // maps, not this limit, that leaves a plane out.
        context.maxReflectionPlanes = 4;
        // The near and far distances are repeated in begin(), and the reflection passes are
        // expected to carry the same two values.
        RenderUtil::createPerspectiveMatrix(false, projection, 1.0f, 16.0f / 9.0f, 0.5f, 1000.0f);
    }

    // The camera at (0, 20, 0) looking along -z, tilted down by the angle.
    void begin(float pitchDegrees = 20.0f)
    {
        // The order matters: the pass needs its matrices before the view copies them, and the
        // renderer is handed both last, since the screen rectangles of added shapes depend on the
        // camera. Calling begin() again starts a new frame without the planes of the last one.
        controller.beginFrame();
        RenderTargetDesc targets;
        RenderTargetSet* set = controller.addTargetSet(targets, nullptr, 1.0f);
        cameraView = controller.addView(nullptr, 0x5, ~0u, ~0u, DisplayWidth, DisplayHeight);
        cameraPass = controller.addPass(set, RenderPass::FlagLit, 3, "Main", cameraView);
        // Negated so that a positive argument looks down. Vectors are rows here, and the camera
        // looks along the negative third row, (0, sin, -cos): for 20 degrees that is (0, -0.34,
        // -0.94).
        const float pitch = -pitchDegrees * MathUtil::Pi / 180.0f;
        Matrix44 world(1, 0, 0, 0, 0, std::cos(pitch), std::sin(pitch), 0, 0, -std::sin(pitch), std::cos(pitch), 0,
                       0, 20, 0, 1);
        cameraPass->setFromWorld(world, projection, nullptr, 0.5f, 1000.0f);
        cameraView->setMatrices(*cameraPass);
        lists = controller.getVisibilityLists(cameraView);
        lists->begin(cameraView);
        renderer.beginFrame(cameraPass, cameraView);
    }

    // A reflective shape at the place, its y axis tilted about x by the angle.
    BxShape* shape(const Vector3& at, float radius, float tiltDegrees = 0.0f)
    {
        // The deque owns the shape until the test ends, so the returned pointer stays valid even
        // across several begin() calls.
        shapes.push_back(std::make_unique<BxShape>("water", new scenetest::StubGeometry(radius)));
        BxShape* made = shapes.back().get();
        made->addMaterial(material.get());
        const float tilt = tiltDegrees * MathUtil::Pi / 180.0f;
        // The second row is the shape's y axis, which becomes the normal of its reflection plane.
        // A tilt of 10 degrees turns it from (0, 1, 0) to about (0, 0.98, 0.17).
        Matrix44 local(1, 0, 0, 0, 0, std::cos(tilt), std::sin(tilt), 0, 0, -std::sin(tilt), std::cos(tilt), 0, at.x,
                       at.y, at.z, 1);
        made->setLocalMatrix(local);
        // No scene graph updates these shapes, so it is done by hand, and in this order: the world
        // bounding volume is derived from the world matrix.
        made->updateWorldTransformation();
        made->updateWorldBoundingVolume();
        return made;
    }

    // Flattens the target sets that the camera's lists depend on, set by set, so the index of a
    // pass follows the order in which the sets and their passes were added.
    std::vector<RenderPass*> reflectionPasses() const
    {
        std::vector<RenderPass*> passes;
        for (RenderTargetSet* set : lists->dependencies)
            for (RenderPass* pass : set->passes)
                passes.push_back(pass);
        return passes;
    }

    // Members are built in this order and destroyed in reverse: context needs the device,
    // controller needs both, renderer needs the controller. The shapes come last so that they go
    // before the material they use.
    test::RecordingRenderDevice device;
    RenderContext context;
    RenderController controller;
    ReflectionMapSet maps;
    ReflectionPlaneRenderer renderer{&controller};
    scenetest::HeldMaterial material{reflective()};
    Matrix44 projection;
    RenderView* cameraView = nullptr;
    RenderPass* cameraPass = nullptr;
    VisibilityLists* lists = nullptr;
    std::deque<std::unique_ptr<BxShape>> shapes;
};

TEST_F(ReflectionPlaneRendererTest, ShapesInOnePlaneMergeAndOthersStartTheirOwn)
{
    // The cases bracket the merge tolerance: 5 mm either way still joins, 2 cm does not, and
    // neither does a tilt of 10 degrees at the same height.
    const struct
    {
        const char* name;
        float height;
        float tilt;
        size_t planes;
    } cases[] = {
        {"5 mm higher", 10.005f, 0.0f, 1},
        {"2 cm higher", 10.02f, 0.0f, 2},
        {"tilted by 10 degrees", 10.0f, 10.0f, 2},
        {"5 mm lower", 9.995f, 0.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        BxShape* first = shape(Vector3(-4, 10.0f, -30), 3.0f);
        BxShape* second = shape(Vector3(4, c.height, -30), 3.0f, c.tilt);
        renderer.addShape(first);
        renderer.addShape(second);
        ASSERT_EQ(renderer.getPlanes().size(), c.planes);
        const ReflectionPlane& plane = renderer.getPlanes()[0];
        EXPECT_NEAR(plane.normal.y, 1.0f, 1e-6f);
        // The first shape defines the plane and a merged one does not move it: with heights 10 and
        // 10.005 the distance stays 10, not the mean of 10.0025.
        EXPECT_NEAR(plane.distance, 10.0f, 1e-5f);
        EXPECT_EQ(plane.shapes.front(), first);
        if (c.planes == 1) {
            EXPECT_EQ(plane.shapes.size(), 2u);
            // The union of both rectangles, the sum of both areas.
            EXPECT_LT(plane.screenRect[0], 0.5f);
            EXPECT_GT(plane.screenRect[1], 0.5f);
            EXPECT_GT(plane.screenArea, 0.0f);
        }
        EXPECT_EQ(plane.objectMasks, ~uint64_t(0));
        EXPECT_FLOAT_EQ(plane.resolutionScale, 0.5f);
        EXPECT_FLOAT_EQ(plane.lodDistanceScaling, 0.5f);
    }
}

TEST_F(ReflectionPlaneRendererTest, PlanesSideBySideShareOneMap)
{
    begin();
    // The heights differ by 2 so that the shapes cannot merge, and the x positions keep their
    // rectangles apart, which is what lets two planes use one map.
    BxShape* left = shape(Vector3(-12, 10.0f, -40), 4.0f);
    BxShape* right = shape(Vector3(12, 12.0f, -40), 4.0f);
    renderer.addShape(left);
    renderer.addShape(right);
    ASSERT_EQ(renderer.getPlanes().size(), 2u);
    // A precondition for the rest of the test: rectangles that overlapped would need a map each.
    EXPECT_LT(renderer.getPlanes()[0].screenRect[1], renderer.getPlanes()[1].screenRect[0]);
    renderer.render(*lists, maps);
    EXPECT_EQ(maps.getUsedCount(), 1u);
    ASSERT_EQ(lists->dependencies.size(), 1u);
    const std::vector<RenderPass*> passes = reflectionPasses();
    ASSERT_EQ(passes.size(), 2u);
    // In these names the first number counts the planes and the second the maps, so two planes in
    // one map differ only in the first.
    EXPECT_EQ(passes[0]->name, "Reflection render #0 Target #0");
    EXPECT_EQ(passes[1]->name, "Reflection render #1 Target #0");
    EXPECT_EQ(renderer.getShapeReflectionMap(left), renderer.getShapeReflectionMap(right));
    EXPECT_EQ(renderer.getShapeReflectionMap(left), maps.getReflectionMap(0));
}

TEST_F(ReflectionPlaneRendererTest, AFullScreenPlaneGetsAMapOfTheScaledDisplayInMultiplesOf32)
{
    begin();
    // Seen from inside its bounding sphere.
    BxShape* lake = shape(Vector3(0, 10, -5), 40.0f);
    renderer.addShape(lake);
    const ReflectionPlane& plane = renderer.getPlanes()[0];
    // The rectangle is stored as left, right, upper y, lower y, so a full screen reads 0, 1, 1, 0
    // and not 0, 1, 0, 1.
    EXPECT_EQ(plane.screenRect[0], 0.0f);
    EXPECT_EQ(plane.screenRect[1], 1.0f);
    EXPECT_EQ(plane.screenRect[2], 1.0f);
    EXPECT_EQ(plane.screenRect[3], 0.0f);
    EXPECT_EQ(plane.screenArea, 1.0f);
    renderer.render(*lists, maps);
    const std::vector<RenderPass*> passes = reflectionPasses();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->name, "Reflection render #0 Target #0");
    EXPECT_EQ(passes[0]->flags, 1u);
    // Taken over from the camera pass, which begin() creates with mode 3.
    EXPECT_EQ(passes[0]->debugRenderingMode, 3u);
    // 1920 * 0.5 = 960 is 30 * 32 and stays; 1080 * 0.5 = 540 drops to 16 * 32 = 512.
    EXPECT_EQ(passes[0]->view->width, 960u);
    EXPECT_EQ(passes[0]->view->height, 512u);
    EXPECT_EQ(passes[0]->view->flags & 1u, 1u);
    EXPECT_FLOAT_EQ(passes[0]->view->lodDistanceFactor, cameraView->lodDistanceFactor * 0.5f);
    ITextureObject* map = maps.getReflectionMap(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), 960u);
    EXPECT_EQ(map->getHeight(), 512u);
    EXPECT_EQ(test::recorded(map)->debugName, "ReflectionMap");
    const RenderTargetSet* set = lists->dependencies[0];
    EXPECT_EQ(set->targets.colorTexture, map);
    EXPECT_EQ(set->clearColor[3], 1.0f);
    EXPECT_EQ(set->clearDepth, 1.0f);
    // The shape is not drawn into its own reflection.
    EXPECT_EQ(passes[0]->view->excludedShapes.count(lake), 1u);

    const struct
    {
        uint32_t size;
        float scale;
        // Sizes round down to a multiple of 32 but never below 32: 100 gives 96, while 40 * 0.5 =
        // 20 and a size of 0 both end at 32.
        uint32_t expected;
    } sizes[] = {{1080, 0.5f, 512}, {1920, 0.5f, 960}, {40, 0.5f, 32}, {100, 1.0f, 96}, {0, 1.0f, 32}};
    for (const auto& s : sizes)
        EXPECT_EQ(ReflectionMapSet::scaledSize(s.size, s.scale), s.expected) << s.size << " x " << s.scale;
}

TEST_F(ReflectionPlaneRendererTest, AnOverlappingPlanePastTheTargetLimitIsSkipped)
{
    // Six maps out already: two remain.
    for (int i = 0; i < 6; ++i) {
        ITextureObject* map = nullptr;
        ITextureObject* depth = nullptr;
        maps.acquireReflectionMap(map, depth);
    }
    ASSERT_EQ(maps.getRemainingCount(), 2u);
    begin();
    // Each sphere encloses the camera and so covers the whole screen; no two can share a map, and
    // three planes compete for the two that are left.
    BxShape* planes[3] = {shape(Vector3(0, 10, -5), 40.0f), shape(Vector3(0, 12, -5), 40.0f),
                          shape(Vector3(0, 14, -5), 40.0f)};
    for (BxShape* s : planes)
        renderer.addShape(s);
    ASSERT_EQ(renderer.getPlanes().size(), 3u);
    renderer.render(*lists, maps);
    const std::vector<RenderPass*> passes = reflectionPasses();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->name, "Reflection render #0 Target #0");
    // Maps are numbered from 0 within the frame's reflections, although six others were handed out
    // before.
    EXPECT_EQ(passes[1]->name, "Reflection render #1 Target #1");
    EXPECT_EQ(maps.getRemainingCount(), 0u);
    // The skipped plane's shape samples the black texture.
    EXPECT_EQ(renderer.getShapeReflectionMap(planes[2]), context.blackTexture->getTextureObject());
    EXPECT_NE(renderer.getShapeReflectionMap(planes[0]), context.blackTexture->getTextureObject());
    // Never added to the renderer, so this covers a shape without a plane, as opposed to one whose
    // plane was skipped.
    BxShape* unrelated = shape(Vector3(0, 0, -5), 1.0f);
    EXPECT_EQ(renderer.getShapeReflectionMap(unrelated), context.blackTexture->getTextureObject());
}

TEST_F(ReflectionPlaneRendererTest, ViewportAndCullFlagFollowTheViewportOrigin)
{
    Matrix44 projections[2];
    for (const bool topLeft : {false, true}) {
        SCOPED_TRACE(topLeft ? "top-left origin" : "bottom-left origin");
        // Set before begin() and render(), because the passes are laid out for the origin that the
        // device reports at that time.
        device.viewportOriginTopLeft = topLeft;
        begin();
        renderer.addShape(shape(Vector3(10, 10, -40), 4.0f));
        renderer.render(*lists, maps);
        const std::vector<RenderPass*> passes = reflectionPasses();
        ASSERT_EQ(passes.size(), 1u);
        const RenderPass& pass = *passes[0];
        const ReflectionPlane& plane = renderer.getPlanes()[0];
        const uint32_t lw = 960, lh = 512;
        // The lower edge is rounded down and the upper edge up, so the viewport covers whole
        // pixels and does not cut the rectangle.
        const uint32_t x0 = uint32_t(std::floor(plane.screenRect[0] * lw));
        const uint32_t x1 = uint32_t(std::ceil(plane.screenRect[1] * lw));
        const uint32_t y0 = uint32_t(std::floor(plane.screenRect[3] * lh));
        const uint32_t y1 = uint32_t(std::ceil(plane.screenRect[2] * lh));
        ASSERT_LT(x0, x1);
        ASSERT_LT(y0, y1);
        EXPECT_EQ(pass.x, x0);
        EXPECT_EQ(pass.width, x1 - x0);
        EXPECT_EQ(pass.height, y1 - y0);
        // With the map as high as lh, the top-left case is simply y0, and the other measures from
        // the opposite edge. For y0 = 100 and y1 = 200 that gives 100 and 512 - 200 = 312. Adding
        // before subtracting keeps the unsigned value from wrapping.
        EXPECT_EQ(pass.y, topLeft ? 512 + y0 - lh : lh - y1);
        // Mirroring reverses the winding of triangles, and negating the projection's y reverses it
        // once more, so the two origins need opposite cull modes.
        EXPECT_EQ(pass.cullMode, topLeft ? 0 : 1);
        projections[topLeft ? 1 : 0] = pass.projection;
        // The rectangle's centre on the plane projects to the viewport's centre.
        const Vector3 centre = plane.shapes[0]->getWorldBoundingSphere().getCenter();
        // Reflection in the plane y = 10 maps y to 20 - y. The centre lies on the plane, so it is
        // its own mirror image.
        const Vector3 mirrored = Vector3(centre.x, 2 * 10.0f - centre.y, centre.z);
        const Matrix44& vp = pass.viewProjection;
        // The point is a row vector, so w comes from the fourth column of the matrix, at indices
        // 3, 7, 11 and 15.
        const float w = mirrored.x * vp[3] + mirrored.y * vp[7] + mirrored.z * vp[11] + vp[15];
        const float x = (mirrored.x * vp[0] + mirrored.y * vp[4] + mirrored.z * vp[8] + vp[12]) / w;
        EXPECT_LT(std::fabs(x), 0.5f) << "the crop centres the plane's rectangle";
        EXPECT_EQ(pass.nearPlane, cameraPass->nearPlane);
        EXPECT_EQ(pass.farPlane, cameraPass->farPlane);
        // The mirrored camera sits below the water at the same distance.
        EXPECT_NEAR(pass.world.getTranslation().y, 0.0f, 1e-3f);
        EXPECT_NEAR(pass.world.getTranslation().x, 0.0f, 1e-3f);
    }
    // With a top-left origin the projection's y column is negated, the rest is the same.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(projections[1].at(row, column),
                            column == 1 ? -projections[0].at(row, column) : projections[0].at(row, column))
                << row << " " << column;
}
} // namespace

#include "engine/scene/CullingGrid2D.h"

namespace
{
// Goes through controller.execute() instead of calling the plane renderer directly, so culling,
// the added target set and its place in the order are all covered.
TEST_F(ReflectionPlaneRendererTest, ADisplayPassWithMapsRendersItsReflectionsFirst)
{
    CullingGrid2D grid;
    grid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
    controller.setShapeGrid(&grid);
    BxShape* water = shape(Vector3(0, 10, -30), 4.0f);
    BxShape* rock = shape(Vector3(3, 12, -30), 1.0f);
    water->setObjectMask(~0u);
    rock->setObjectMask(~0u);
    // shape() gives each shape the reflective material. Without removing it here, the rock at
    // height 12 would start a second plane and the single reflection pass expected below would not
    // hold.
    rock->removeMaterial(0);
    for (BxShape* s : {water, rock}) {
        const BoundingSphere& sphere = s->getWorldBoundingSphere();
        ASSERT_TRUE(grid.addEntity(s, &sphere, sphere.getCenter(), false, 0.0f, 10000.0f, 0.0f));
    }
    for (const bool withMaps : {true, false}) {
        SCOPED_TRACE(withMaps ? "with reflection maps" : "without");
        // Returns the maps to the pool, so that index 0 below means the map of this frame.
        maps.resetCount();
        controller.beginFrame();
        RenderTargetSet* main = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
        RenderView* view = controller.addView(nullptr, 0x5, ~0u, ~0u, DisplayWidth, DisplayHeight);
        RenderPass* pass = controller.addPass(main, RenderPass::FlagLit, 0, "Main", view);
        pass->setFromWorld(Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 20, 0, 1), projection, nullptr, 0.5f,
                           1000.0f);
        view->setMatrices(*pass);
        // This pointer is what switches reflections on for a pass: with null the same scene yields
        // the main target set alone.
        pass->reflectionMaps = withMaps ? &maps : nullptr;
        // Cleared just before execute(), so a map found in it later was prepared by this frame.
        device.preparedForSampling.clear();
        controller.execute(nullptr);
        const std::vector<RenderTargetSet*>& order = controller.getExecutionOrder();
        if (!withMaps) {
            EXPECT_EQ(order.size(), 1u);
            continue;
        }
        // The reflection set has to come before the main one, as the main pass samples what it
        // drew.
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[1], main);
        ASSERT_EQ(order[0]->passes.size(), 1u);
        RenderView* mirrored = order[0]->passes[0]->view;
        EXPECT_EQ(order[0]->passes[0]->name, "Reflection render #0 Target #0");
        // The mirrored view draws the rock but not the water itself.
        const VisibilityLists* reflected = controller.getVisibilityLists(mirrored);
        ASSERT_NE(reflected, nullptr);
        ASSERT_EQ(reflected->shapes.size(), 1u);
        EXPECT_EQ(reflected->shapes[0].shape, rock);
        RenderQueue* queue = controller.getRenderQueue(pass);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->getReflectionPlaneRenderer()->getShapeReflectionMap(water), maps.getReflectionMap(0));
        // The opaque stage hands the map to the device before it samples it.
        bool prepared = false;
        for (const std::vector<ITextureObject*>& textures : device.preparedForSampling)
            prepared = prepared || std::count(textures.begin(), textures.end(), maps.getReflectionMap(0)) == 1;
        EXPECT_TRUE(prepared);
    }
    // The grid is local to the test while the controller belongs to the fixture and outlives it,
    // so the pointer is taken back first.
    controller.setShapeGrid(nullptr);
}
} // namespace

#include "engine/material/MaterialShader.h"

#include <map>

namespace
{
// A geometry that notes, at each draw, what the command buffer last bound at one fragment slot.
class SlotWatchingGeometry : public Geometry
{
public:
    // Keeps a reference to the live recording and not a copy, since the binds of interest are
    // recorded long after construction. The command buffer must outlive the geometry.
    SlotWatchingGeometry(const test::RecordingCommandBuffer& commands, uint32_t slot)
        : Geometry("watching geometry", true), m_commands(commands), m_slot(slot)
    {
        setVertexAttributeMask(-1);
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 4.0f));
    }
    // Searches the calls from the newest backwards, because the last bind at a slot is the one in
    // effect at the draw. If nothing was bound there, null is noted, which differs from the black
    // texture.
    void draw(const GeometryDrawArgs&) override
    {
        const ITextureObject* bound = nullptr;
        for (auto it = m_commands.calls.rbegin(); it != m_commands.calls.rend(); ++it)
            if (it->kind == test::RecordedCall::FragmentTexture && it->slot == m_slot) {
                bound = static_cast<const ITextureObject*>(it->object);
                break;
            }
        drawn.push_back(bound);
    }
    // Rules out instancing, so that shapes are drawn one by one and the length of the list is the
    // number of draws.
    bool supportsInstancing() const override { return false; }

    std::vector<const ITextureObject*> drawn;

private:
    const test::RecordingCommandBuffer& m_commands;
    uint32_t m_slot;
};

// The display pass's material draw samples each reflective shape's own map at the material's
// reflection slot, and the black texture for a shape that no plane of the frame reflects.
TEST_F(ReflectionPlaneRendererTest, EachDrawnShapeSamplesItsOwnMapOrBlackAtTheReflectionSlot)
{
    constexpr uint32_t ReflectionUnit = 5;
    // The last number is the fragment unit, the same one that both geometries watch.
    test::FakeProgramObject program({{"reflectionMap", -1, int32_t(ReflectionUnit)}});
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> shaders;
    controller.setShaderLookup([&](const MaterialShaderKey& key, uint32_t) {
        // The first lookup of a key inserts a null entry, which is then filled. The map owns the
        // shaders and hands out plain pointers, so it must live as long as the controller draws
        // with them.
        auto& shader = shaders[{key.materialAttributes, key.lightEnvShapeAttributes}];
        if (shader == nullptr)
            shader = std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr);
        return shader.get();
    });
    // Checks the route from material texture to unit first; if it led elsewhere, the geometries
    // would watch the wrong slot and their lists would mean nothing.
    ASSERT_EQ(MaterialShader(&program, MaterialShaderKey(), nullptr, nullptr, 0, nullptr)
                  .getTextureSlot(1 + MaterialShader::ReflectionMap),
              ReflectionUnit);

    CullingGrid2D grid;
    grid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
    controller.setShapeGrid(&grid);
    scenetest::HeldMaterial plain{MaterialDesc()};
    // Plain pointers are kept beside the shapes so that the drawn lists can be read after the
    // frame.
    auto* waterGeometry = new SlotWatchingGeometry(device.commandBuffer, ReflectionUnit);
    auto* stoneGeometry = new SlotWatchingGeometry(device.commandBuffer, ReflectionUnit);
    BxShape water("water", waterGeometry);
    BxShape stone("stone", stoneGeometry);
    water.addMaterial(material.get());
    stone.addMaterial(plain.get());
    const Vector3 places[2] = {Vector3(0, 10, -30), Vector3(8, 12, -30)};
    BxShape* both[2] = {&water, &stone};
    for (int i = 0; i < 2; ++i) {
        BxShape* s = both[i];
        s->setObjectMask(~0u);
        s->setLocalMatrix(Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, places[i].x, places[i].y, places[i].z, 1));
        s->updateWorldTransformation();
        s->updateWorldBoundingVolume();
        const BoundingSphere& sphere = s->getWorldBoundingSphere();
        ASSERT_TRUE(grid.addEntity(s, &sphere, sphere.getCenter(), false, 0.0f, 10000.0f, 0.0f));
    }
    ASSERT_NE(context.blackTexture, nullptr);
    const ITextureObject* black = context.blackTexture->getTextureObject();

    maps.resetCount();
    controller.beginFrame();
    RenderTargetSet* main = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
    RenderView* view = controller.addView(nullptr, 0x5, ~0u, ~0u, DisplayWidth, DisplayHeight);
    RenderPass* pass = controller.addPass(main, RenderPass::FlagLit, 0, "Main", view);
    pass->setFromWorld(Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 20, 0, 1), projection, nullptr, 0.5f, 1000.0f);
    view->setMatrices(*pass);
    pass->reflectionMaps = &maps;
    controller.execute(nullptr);
    // Needed for the comparison below: an unbound slot is noted as null, so a missing map could
    // otherwise match a missing bind.
    ASSERT_NE(maps.getReflectionMap(0), nullptr);

    // The water is drawn once, in the display pass, with its map; the stone in both the
    // display pass and the mirrored view, black each time.
    EXPECT_EQ(waterGeometry->drawn, (std::vector<const ITextureObject*>{maps.getReflectionMap(0)}));
    // Parentheses make this two copies of black, one per draw. Black has to be bound explicitly,
    // because the stone uses the same program as the water, and an untouched slot would still hold
    // the map bound for the water.
    EXPECT_EQ(stoneGeometry->drawn, (std::vector<const ITextureObject*>(2, black)));
    // As in the test above, the local grid is detached before it goes out of scope.
    controller.setShapeGrid(nullptr);
}
} // namespace
