// The scene renderer's frame on the recording device: the values it derives from the profile,
// the window and the display, the display planes' targets, the passes it adds, and the
// matrices it gives them, checked against glm.

#include "engine/render/SceneRenderer.h"

#include "base/math/MathUtil.h"
#include "base/render/Display2D.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/RenderUtil.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureFont.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/LightSource.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/RenderQueue.h"
#include "base/math/BoundingSphere.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A display of any number of planes, each with its own offset; the hook that stands for
// "no scene" is counted.
class PlanesDisplay : public Display2D
{
public:
    // Every plane starts rendered and with a zero offset, and the plane count is just the length
    // of offsets, so both vectors must keep the same length. The aspect ratio is worked out once,
    // here: setSize changes the two sizes only.
    PlanesDisplay(uint32_t planes, uint32_t width, uint32_t height)
        : Display2D(width, height, float(width) / float(height), 0, false), offsets(planes, Vector3(0, 0, 0)),
          rendered(planes, true)
    {
    }
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
    uint32_t getViewCount() const override { return static_cast<uint32_t>(offsets.size()); }
    // An index past the vector counts as a plane that is not rendered, so asking about one plane
    // too many reads nothing out of range.
    bool isViewActive(uint32_t plane) const override { return plane < rendered.size() && rendered[plane]; }
    // The plane arrives as a float and is truncated to an index with no range check, so callers
    // must stay below getViewCount. The fourth component is written as 0 so that the caller gets
    // no uninitialised value.
    void getEyeOffset(float plane, float out[4]) const override
    {
        const Vector3& o = offsets[static_cast<size_t>(plane)];
        out[0] = o.x;
        out[1] = o.y;
        out[2] = o.z;
        out[3] = 0.0f;
    }
    void displayHookD() override { ++noScene; }
    void setSize(uint32_t width, uint32_t height)
    {
        m_width = width;
        m_height = height;
    }

    std::vector<Vector3> offsets;
    std::vector<bool> rendered;
    uint32_t noScene = 0;
};

// A device that cannot make the shadow target.
class NoShadowDevice : public test::RecordingRenderDevice
{
public:
    // Only the texture with this exact debug name fails; all others are recorded as usual, so a
    // test sees the shadow failure alone. The null check comes first because building a
    // std::string from a null pointer is undefined. If the renderer's name for the target changes,
    // this string must change with it, or nothing fails any more.
    std::unique_ptr<ITextureObject> createTexture(const TextureObjectDesc& desc) override
    {
        if (desc.debugName != nullptr && std::string(desc.debugName) == "Shadow RenderTarget")
            return nullptr;
        return RecordingRenderDevice::createTexture(desc);
    }
};

class SceneRendererFrameTest : public ::testing::Test
{
protected:
    // Sets up the state that a renderer reads through globals, so it has to be in place before a
    // test body builds one. The file names come from the sample shader folder itself, which means
    // a new program there is served without a change here; the iterator does not descend into
    // subfolders.
    SceneRendererFrameTest()
    {
        // Every program the frame loads is served as a stand-in that the fake compiler takes.
        std::filesystem::create_directories(folder.file("shared/shader"));
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader"))
            folder.write("shared/shader/" + entry.path().filename().string(), "// stand-in\n");
        // With these two values the shadow side is 0.75 * 1000 = 750, which computeShadowMapSize
        // rounds up to 1024. The tests below rely on that number.
        profile.settings.shadowQuality = 0.75f;
        profile.settings.shadowMapSize = 1000;
        // The address is registered, not a copy of the values: tests change profile.settings
        // afterwards and expect the next prepareFrame to see it.
        HardwareScalability::setCurrent(&profile);
    }
    // The three singletons outlive the fixture, so they must let go of its objects here, while
    // root, device and profile still exist: members are destroyed only after this body. Doing it
    // in the destructor also covers a test that a failed ASSERT left early.
    ~SceneRendererFrameTest() override
    {
        CullingWorld::getInstance().setSceneRoot(nullptr);
        OverlayRenderManager::getInstance().releaseResources();
        HardwareScalability::setCurrent(nullptr);
    }

    // Collects the plane passes in execution order. rfind with position 0 can match only at the
    // start of the name, so it is a prefix test that does not scan the rest. The pointers belong
    // to the controller's sets; the tests collect them again after each new render instead of
    // keeping old ones.
    std::vector<const RenderPass*> planePasses(SceneRenderer& renderer) const
    {
        std::vector<const RenderPass*> passes;
        for (const RenderTargetSet* set : renderer.getRenderController().getExecutionOrder())
            for (const RenderPass* pass : set->passes)
                if (pass->name.rfind("Render display plane", 0) == 0)
                    passes.push_back(pass);
        return passes;
    }

    test::ServedFolder folder;
    test::FakeShaderManager shaders;
    HardwareScalability profile;
    // Renderers are locals of the test bodies, so they are destroyed before this device, which
    // they hold by pointer.
    test::RecordingRenderDevice device;
    TransformGroup root{"RootNode"};
    // A perspective camera with the near plane at 0.5 and the far plane at 800. It is never moved,
    // and the scenes below put their shapes at negative z, which is in front of it.
    Camera camera{"camera", false, 1.0f, 0.5f, 800.0f, 1.0f};
};

// Vectors are rows here, so a translation lives in the last row, elements 12 to 14. Only those are
// written: the rest of the matrix is whatever a default Matrix44 holds.
Matrix44 translation(float x, float y, float z)
{
    Matrix44 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Reads back what was uploaded as 16-bit indices. A null buffer or one of another type makes the
// dynamic_cast yield null and gives an empty list, so the caller's comparison fails with a
// readable message instead of a crash. The bytes are copied with memcpy because reading them
// through a uint16_t pointer could break alignment and aliasing rules.
std::vector<uint16_t> indicesOf(IIndexBuffer* buffer)
{
    auto* recorded = dynamic_cast<test::RecordedIndexBuffer*>(buffer);
    std::vector<uint16_t> out;
    if (recorded != nullptr) {
        out.resize(recorded->bytes.size() / 2);
        std::memcpy(out.data(), recorded->bytes.data(), out.size() * 2);
    }
    return out;
}
} // namespace

TEST(SceneRendererValuesTest, ConversionsSaturateAndRoundAsTheFrameNeeds)
{
    // Fractions are cut off, not rounded (3.99 gives 3); negative values and NaN give 0, and
    // values too large give UINT32_MAX. The clamp matters because converting an out-of-range float
    // straight to an unsigned integer is undefined in C++.
    const struct
    {
        float value;
        uint32_t expected;
    } saturated[] = {{-1.0f, 0}, {NaN, 0}, {-Inf, 0}, {0.5f, 0}, {3.99f, 3}, {1e30f, UINT32_MAX}, {Inf, UINT32_MAX}};
    for (const auto& c : saturated)
        EXPECT_EQ(SceneRenderer::saturateToUnsigned(c.value), c.expected) << c.value;

    // The rectangle holds fractions of the target: x and width scale with 1024, y and height with
    // 768. So 0.25 gives 256 across and 192 down, and 0.5 gives 512 and 384.
    const float rect[4] = {0.25f, 0.25f, 0.5f, 0.5f};
    uint32_t viewport[4];
    SceneRenderer::computeViewport(rect, 1024, 768, viewport);
    EXPECT_EQ(std::vector<uint32_t>(viewport, viewport + 4), (std::vector<uint32_t>{256, 192, 512, 384}));
    // Each component saturates on its own: -0.5 * 1024 = -512 becomes 0, NaN and -Inf become 0,
    // and 1e30 * 1024 becomes UINT32_MAX. One bad component does not spoil the others.
    const float bad[4] = {-0.5f, NaN, 1e30f, -Inf};
    SceneRenderer::computeViewport(bad, 1024, 768, viewport);
    EXPECT_EQ(std::vector<uint32_t>(viewport, viewport + 4), (std::vector<uint32_t>{0, 0, UINT32_MAX, 0}));

    // A plane's side is scaled and then rounded up to a multiple of 8: 0.7 * 1000 = 700 gives 704
    // and 0.7 * 500 = 350 gives 352, while 1024 already fits. For a huge scale the result is
    // 0xFFFFFFF8, the largest multiple of 8 in 32 bits, since rounding UINT32_MAX up would wrap to
    // 0.
    const struct
    {
        float scale;
        uint32_t side;
        uint32_t expected;
    } sides[] = {{0.7f, 1000, 704}, {0.7f, 500, 352}, {1.0f, 1024, 1024}, {NaN, 1000, 0},
                 {-2.0f, 1000, 0},  {1e30f, 1000, 0xFFFFFFF8u}};
    for (const auto& c : sides)
        EXPECT_EQ(SceneRenderer::computePlaneSide(c.scale, c.side), c.expected) << c.scale << " x " << c.side;

    // The scaled side goes up to a power of two, at least 16 and at most max: 750 gives 1024 and
    // 10 gives 16. The limit is applied last, so 5000, which would become 8192, ends at a limit of
    // 6000 even though that is no power of two. A quality of zero, below zero or NaN gives 0,
    // meaning no shadow map, but a positive quality with a base of 0 still gives 16.
    const struct
    {
        float quality;
        uint32_t base;
        uint32_t max;
        uint32_t expected;
    } shadows[] = {{0.75f, 1000, 8192, 1024}, {0.01f, 1000, 8192, 16},  {0.0f, 1000, 8192, 0},
                   {NaN, 1000, 8192, 0},      {-1.0f, 1000, 8192, 0},   {1e30f, 1000, 8192, 8192},
                   {1.0f, 0xFFFFFFFFu, 16384, 16384}, {1.0f, 5000, 6000, 6000}, {0.001f, 0, 8192, 16}};
    for (const auto& c : shadows)
        EXPECT_EQ(SceneRenderer::computeShadowMapSize(c.quality, c.base, c.max), c.expected)
            << c.quality << " x " << c.base << " up to " << c.max;
}

// All of this has to exist straight after the constructor, before any prepareFrame. A null display
// font is accepted here.
TEST_F(SceneRendererFrameTest, ConstructionMakesTheSharedObjects)
{
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    const RenderContext& context = renderer.getRenderContext();
    // Both textures carry the debug name "BlackTexture", the grey one too, so they can be told
    // apart only by their contents. Each is 4 x 4 texels of 4 bytes, hence the 64 equal bytes.
    for (const auto& [texture, value] : {std::pair{context.blackTexture, 0x00}, std::pair{context.greyTexture, 0x80}}) {
        ASSERT_NE(texture, nullptr);
        test::RecordedTexture* object = test::recorded(texture->getTextureObject());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->debugName, "BlackTexture");
        EXPECT_EQ(object->getWidth(), 4u);
        EXPECT_EQ(object->getHeight(), 4u);
        EXPECT_EQ(object->storage[0], std::vector<uint8_t>(64, static_cast<uint8_t>(value)));
    }
    // Six triangles that all start at vertex 0, each sharing an edge with the one before: a fan
    // over an eight-cornered convex outline, written as a plain triangle list of 6 * 3 = 18
    // indices.
    EXPECT_EQ(indicesOf(context.zStencilIndexBuffer),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7}));
    EXPECT_NE(context.zStencilProgram, nullptr);
    // The list is searched instead of compared as a whole, so other programs may be looked up as
    // well, in any order.
    EXPECT_NE(std::find(shaders.lookedUp.begin(), shaders.lookedUp.end(), "zstencil.cg:0"), shaders.lookedUp.end());
    ASSERT_NE(context.depthWriteAlwaysState, nullptr);
    ASSERT_NE(renderer.getNoDepthTestState(), nullptr);
    EXPECT_EQ(dynamic_cast<test::RecordedDepthStencilState*>(renderer.getNoDepthTestState())->desc.depthWrite, 0);
    EXPECT_EQ(test::recorded(renderer.getWireframeRasterizerState())->desc.fill, 0u);
    EXPECT_EQ(test::recorded(context.noCullRasterizerState)->desc.cullMode, 0u);
    EXPECT_EQ(renderer.getWireframesPass().name, "Wireframes");
    EXPECT_EQ(renderer.getShapeMask(), 0xFFu);
    EXPECT_EQ(renderer.getLightMask(), 0xFF0000u);
    // Until a display has been prepared and rendered the main viewport is 1 x 1, not empty. A
    // later test sees it take the display's size.
    EXPECT_EQ(std::vector<uint32_t>(renderer.getMainViewport(), renderer.getMainViewport() + 4),
              (std::vector<uint32_t>{0, 0, 1, 1}));
}

TEST_F(SceneRendererFrameTest, AMissingRegionProgramIsLogged)
{
    std::filesystem::remove(folder.file("shared/shader/zstencil.cg"));
    shaders.compiler = false;
    // The message is logged by the constructor, so the capture has to be opened before the
    // renderer is built. The text is compared whole, prefix and newline included, but other errors
    // beside it are allowed. The constructor still completes and leaves the program null, which
    // users of the context have to expect.
    test::LogCapture log;
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    EXPECT_EQ(renderer.getRenderContext().zStencilProgram, nullptr);
    EXPECT_NE(std::find(log.errors.begin(), log.errors.end(), "Error: Cannot load zstencil.cg\n"), log.errors.end());
}

TEST_F(SceneRendererFrameTest, ShadowTargetsFollowTheProfileAndAFailureSwitchesShadowsOff)
{
    {
        // The inner scope destroys this renderer before one is built on the failing device, so the
        // two never share the profile at the same time.
        SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
        renderer.prepareFrame(nullptr, false);
        // A reference into the renderer, not a copy: the checks after the second prepareFrame
        // below read the new atlas through it.
        const RenderContext& context = renderer.getRenderContext();
        ASSERT_NE(context.shadowAtlas, nullptr);
        EXPECT_EQ(context.shadowAtlas->getWidth(), 1024u);
        EXPECT_EQ(context.shadowAtlas->getHeight(), 1024u);
        ASSERT_NE(context.shadowResolveTexture, nullptr);
        EXPECT_EQ(context.shadowResolveTexture->getTextureObject(),
                  renderer.getRenderController().getShadowResolveTarget());
        // 0.01 * 1000 = 10, raised to 16. The new size takes effect at the next prepareFrame, with
        // no resize or new renderer needed.
        profile.settings.shadowQuality = 0.01f;
        renderer.prepareFrame(nullptr, false);
        EXPECT_EQ(context.shadowAtlas->getWidth(), 16u);
    }
    NoShadowDevice failing;
    SceneRenderer renderer(&failing, nullptr, 25, 1.0f, 1.0f);
    // The block above left the quality at 0.01. It is set back after the constructor has run,
    // which works because the shadow target is made in prepareFrame.
    profile.settings.shadowQuality = 0.75f;
    renderer.prepareFrame(nullptr, false);
    // The failure is written back into the shared profile and not only into the render context, so
    // everything that reads the profile sees shadows off. A later frame will not try again until
    // somebody raises the quality.
    EXPECT_EQ(profile.settings.shadowQuality, 0.0f);
    EXPECT_EQ(renderer.getRenderContext().shadowQuality, 0.0f);
    EXPECT_EQ(renderer.getRenderContext().shadowAtlas, nullptr);
}

TEST_F(SceneRendererFrameTest, TheDebugCameraSpansAtMostPointOneTo150)
{
    // The far plane is the camera's own, limited to 150. The near plane is 0.1 unless that would
    // not lie in front of the far plane: with a far plane of 0.05 it becomes 0.05 * 0.999 =
    // 0.04995, which keeps the range from being empty or reversed. The camera's own near plane,
    // 0.01 in all three cases, plays no part.
    const struct
    {
        float farClip;
        float nearExpected;
        float farExpected;
    } cases[] = {{1000.0f, 0.1f, 150.0f}, {0.05f, 0.04995f, 0.05f}, {100.0f, 0.1f, 100.0f}};
    for (const auto& c : cases) {
        Camera eye("eye", false, 1.0f, 0.01f, c.farClip, 1.0f);
        SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
        renderer.setCamera(&eye);
        renderer.prepareFrame(nullptr, false);
        EXPECT_FLOAT_EQ(renderer.getDebugCameraNear(), c.nearExpected) << c.farClip;
        EXPECT_FLOAT_EQ(renderer.getDebugCameraFar(), c.farExpected) << c.farClip;
        // The debug renderer's matrix is that camera's view-projection.
        Matrix44 world, projection;
        SceneRenderer::computePlaneCamera(eye, nullptr, 0, c.nearExpected, c.farExpected, 1.0f, world, projection);
        // The world matrix is compared bit for bit, so the renderer must reach it by the same
        // arithmetic as computePlaneCamera; an equivalent formula with other rounding would fail
        // here.
        EXPECT_EQ(std::memcmp(renderer.getDebugRenderer().getCameraWorld().m, world.m, sizeof(world.m)), 0);
    }
}

TEST_F(SceneRendererFrameTest, EachRenderedPlaneGetsOnePassAndNoSceneTellsTheDisplay)
{
    PlanesDisplay display(2, 1024, 768);
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    renderer.setRootNode(&root);

    // No camera: the display hears of it and nothing is recorded.
    renderer.prepareFrame(&display, false);
    // The second argument is true, so it is the missing camera alone that leads to the display's
    // hook. The next call turns this round, with a camera but a false argument, and must end in
    // the same hook.
    renderer.renderDisplay(&display, true);
    EXPECT_EQ(display.noScene, 1u);
    EXPECT_TRUE(planePasses(renderer).empty());

    renderer.setCamera(&camera);
    renderer.renderDisplay(&display, false); // not enabled
    EXPECT_EQ(display.noScene, 2u);

    // The rectangle is in fractions. On planes of 1024 x 768 it comes out as the 256, 192, 512 and
    // 384 pixels that both passes are checked for below.
    renderer.setViewport(0.25f, 0.25f, 0.5f, 0.5f);
    renderer.prepareFrame(&display, false);
    renderer.renderDisplay(&display, true);
    EXPECT_EQ(display.noScene, 2u);
    std::vector<const RenderPass*> passes = planePasses(renderer);
    ASSERT_EQ(passes.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passes[i]->name, "Render display plane " + std::to_string(i));
        EXPECT_EQ(passes[i]->flags, 5u);
        ASSERT_NE(passes[i]->view, nullptr);
        // The view flags and the pass flags are two separate sets. The test of renderToTargets
        // passes the same pair, 0x37 and 5, by hand and in that order.
        EXPECT_EQ(passes[i]->view->flags, 0x37u);
        EXPECT_EQ(passes[i]->x, 256u);
        EXPECT_EQ(passes[i]->y, 192u);
        EXPECT_EQ(passes[i]->width, 512u);
        EXPECT_EQ(passes[i]->height, 384u);
        // Each pass must point at the objects of its own plane. If both took those of plane 0, the
        // second view would be processed into the first one's targets.
        EXPECT_EQ(passes[i]->postFx, renderer.getDisplayPlanes()[i].postFx.get());
        EXPECT_EQ(passes[i]->reflectionMaps, renderer.getDisplayPlanes()[i].reflectionMaps.get());
    }
    // The main viewport covers the whole display even though the passes cover only the rectangle
    // set above.
    EXPECT_EQ(std::vector<uint32_t>(renderer.getMainViewport(), renderer.getMainViewport() + 4),
              (std::vector<uint32_t>{0, 0, 1024, 768}));
    // There is one scene depth texture for the renderer though each plane has its own; plane 0
    // supplies it.
    EXPECT_EQ(renderer.getSceneDepthTexture(), renderer.getDisplayPlanes()[0].postFx->getDepthTexture());
    EXPECT_EQ(renderer.getCullingView().width, 1024u);

    // A plane the display does not render gets neither targets nor a pass.
    display.rendered[1] = false;
    renderer.prepareFrame(&display, false);
    renderer.renderDisplay(&display, true);
    passes = planePasses(renderer);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->name, "Render display plane 0");
    EXPECT_EQ(renderer.getDisplayPlanes()[1].postFx, nullptr);
    EXPECT_EQ(renderer.getDisplayPlanes()[1].width, 0u);

    // A resize between the frame and its composite deletes the planes' renderers: the
    // composite must not finish into them (ASan would see it).
    renderer.resize(1.0f, 0.5f);
    // With its planes gone, the composite also has to drop the recorded sets: they hold passes
    // that refer to the deleted renderers.
    renderer.compositeDisplays(&display);
    EXPECT_TRUE(renderer.getRenderController().getExecutionOrder().empty());
    renderer.setRootNode(nullptr);
}

TEST_F(SceneRendererFrameTest, PlaneTargetsAreRebuiltOnlyOnAChangeAndResizeDropsEverything)
{
    PlanesDisplay display(2, 1000, 500);
    // The last argument is the scale of the plane targets. 1000 x 500 becomes 700 x 350 and is
    // then rounded up to 704 x 352.
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 0.7f);
    renderer.prepareFrame(&display, false);
    ASSERT_EQ(renderer.getDisplayPlanes().size(), 2u);
    // This reference is used only up to the next prepareFrame. After that the test asks
    // getDisplayPlanes again each time, since the entries may have been replaced.
    const DisplayPlaneTargets& plane = renderer.getDisplayPlanes()[0];
    EXPECT_EQ(plane.width, 704u);
    EXPECT_EQ(plane.height, 352u);
    ASSERT_NE(plane.postFx, nullptr);
    ASSERT_NE(plane.targets.colorTexture, nullptr);
    EXPECT_EQ(plane.targets.colorTexture, plane.postFx->getColorTarget());
    EXPECT_EQ(plane.targets.colorTexture->getWidth(), 704u);
    ASSERT_NE(plane.reflectionMaps, nullptr);
    EXPECT_EQ(plane.reflectionMaps->getWidth(), 704u);
    const PostFxRenderer* first = plane.postFx.get();
    // An unchanged address does not prove that nothing was rebuilt, because an allocator may hand
    // the same block out again. The number of textures the device was asked for does.
    const size_t texturesMade = device.textureDescs.size();

    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].postFx.get(), first);
    EXPECT_EQ(device.textureDescs.size(), texturesMade);

    // 800 * 0.7 = 560 is already a multiple of 8, while 600 * 0.7 = 420 goes up to 424.
    display.setSize(800, 600);
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].width, 560u);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].height, 424u);

    // Each post-processing renderer makes its one black texture when it is built: their count
    // tells rebuilds apart, where a new renderer may well take the old one's address.
    const auto renderersBuilt = [this] {
        return std::count(device.textureNames.begin(), device.textureNames.end(),
                          "ScreenSpaceProcessor 1x1 black texture");
    };
    const auto built = renderersBuilt();
    // The size stays the same here, so the sample count by itself must cause the rebuild. The
    // second prepareFrame then shows that the new count was remembered: without that, the targets
    // would be remade every frame.
    profile.settings.msaa = 4;
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderersBuilt(), built + 2); // both planes
    ASSERT_NE(renderer.getDisplayPlanes()[0].postFx, nullptr);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].postFx->getColorTarget()->getSampleCount(), 4u);
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderersBuilt(), built + 2);
    profile.settings.msaa = 1;

    // A plane of no size has no targets.
    display.setSize(0, 600);
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].postFx, nullptr);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].targets.colorTexture, nullptr);
    // Nor does one past the device's limit (2000 x 600 at the scale 0.7), whose reflection
    // maps would be made that large.
    device.maxTextureDimension = 1024;
    display.setSize(2000, 600);
    {
        // Two planes over two frames would give four messages if each frame reported; two show
        // that a failed plane is remembered with the size it failed at.
        test::LogCapture log;
        renderer.prepareFrame(&display, false);
        renderer.prepareFrame(&display, false); // once per plane, not every frame
        EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Cannot create display plane targets of 1400 x 424\n",
                                                         "Error: Cannot create display plane targets of 1400 x 424\n"}));
    }
    EXPECT_EQ(renderer.getDisplayPlanes()[0].reflectionMaps, nullptr);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].postFx, nullptr);
    // A failure is not final: once the plane has another size that the device can make, the
    // targets are built again.
    device.maxTextureDimension = 65536;
    display.setSize(800, 600);
    renderer.prepareFrame(&display, false);
    ASSERT_NE(renderer.getDisplayPlanes()[0].postFx, nullptr);

    // Overlay targets are made here, and the next three checks confirm that they and the shadow
    // target exist. Otherwise the checks after resize would pass with nothing to drop.
    ASSERT_TRUE(OverlayRenderManager::getInstance().beginOverlays(64, 64, device, &display));
    OverlayRenderManager::getInstance().endOverlays(device);
    ASSERT_EQ(OverlayRenderManager::getInstance().getOverlayWidth(), 64u);
    ASSERT_NE(renderer.getRenderController().getShadowRenderTarget(), nullptr);
    // The second argument is the new scale. resize only drops things; the next prepareFrame builds
    // them again, now with planes of 800 * 0.5 = 400. Between the two calls there are no plane
    // entries at all, so indexing getDisplayPlanes in that gap is out of range.
    renderer.resize(1.0f, 0.5f);
    EXPECT_TRUE(renderer.getDisplayPlanes().empty());
    EXPECT_EQ(renderer.getRenderController().getShadowRenderTarget(), nullptr);
    EXPECT_EQ(renderer.getRenderContext().shadowResolveTexture, nullptr);
    EXPECT_EQ(OverlayRenderManager::getInstance().getOverlayTexture(&display, 0), nullptr);
    EXPECT_EQ(OverlayRenderManager::getInstance().getOverlayWidth(), 1u); // none: the unit size
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(renderer.getDisplayPlanes()[0].width, 400u);
    EXPECT_NE(renderer.getRenderController().getShadowRenderTarget(), nullptr);
}

TEST_F(SceneRendererFrameTest, ReflectionMapsAreReleasedWhileARenderOverlayLives)
{
    PlanesDisplay display(1, 1920, 1080);
    // Half of 1920 is 960, which is kept, but half of 1080 is 540 and the maps are 512 high: a
    // side may end up smaller than the plain ratio gives, so sizes should be read from the map
    // itself.
    profile.settings.reflectionMapRatio = 0.5f;
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    renderer.prepareFrame(&display, false);
    ReflectionMapSet* maps = renderer.getDisplayPlanes()[0].reflectionMaps.get();
    ASSERT_NE(maps, nullptr);
    EXPECT_NE(maps->getRefractionMap(), nullptr);
    for (int i = 0; i < 8; ++i) {
        ITextureObject* map = nullptr;
        ITextureObject* depth = nullptr;
        maps->acquireReflectionMap(map, depth);
        ASSERT_NE(map, nullptr) << i;
        EXPECT_EQ(map->getWidth(), 960u);
        EXPECT_EQ(map->getHeight(), 512u);
    }
    // Both outputs start out non-null on purpose. The set has eight reflection maps, and only with
    // this start can the test see that a ninth request writes null to both instead of leaving them
    // untouched. A caller has to be ready for that null.
    ITextureObject* ninth = maps->getRefractionMap();
    ITextureObject* depth = ninth;
    maps->acquireReflectionMap(ninth, depth);
    EXPECT_EQ(ninth, nullptr);
    EXPECT_EQ(depth, nullptr);

    // The ReflectionMapSet object itself stays while its textures go, which is why the maps
    // pointer taken earlier can still be used. Neither adding nor removing an overlay is checked
    // by itself: the change is expected at the next prepareFrame.
    renderer.addRenderOverlay();
    renderer.prepareFrame(&display, false);
    EXPECT_EQ(maps->getRefractionMap(), nullptr);
    EXPECT_EQ(maps->getReflectionMap(0), nullptr);
    renderer.removeRenderOverlay();
    renderer.prepareFrame(&display, false);
    EXPECT_NE(maps->getRefractionMap(), nullptr);
    // Eight maps were acquired above and never handed back one by one; after a new frame is
    // prepared the count is at zero again.
    EXPECT_EQ(maps->getUsedCount(), 0u);
}

TEST_F(SceneRendererFrameTest, RenderToTargetsTakesBothSwitchBytes)
{
    PlanesDisplay display(1, 256, 128);
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    renderer.setRootNode(&root);
    renderer.setCamera(&camera);
    renderer.prepareFrame(&display, false);
    // A target set made by hand: it borrows plane 0's colour texture and gives the aspect ratio
    // 256 / 128 = 2, with no post-processing renderer or reflection maps. The texture still
    // belongs to the plane, so it must not outlast it.
    DisplayPlaneTargets targets;
    targets.targets.colorTexture = renderer.getDisplayPlanes()[0].targets.colorTexture;
    targets.aspectRatio = 2.0f;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    renderer.postFxSettingsChanged = 1;
    // 257 is 0x0101, a one in each byte; the value 1 sets only the low byte, which turns
    // post-processing on without marking the settings as changed. The renderer's own flag is
    // raised once before the loop and must read 0 after each call, so a change is announced only
    // once.
    for (const auto& [switches, postFx, changed] :
         {std::tuple{uint16_t(257), 1, 1}, std::tuple{uint16_t(0), 0, 0}, std::tuple{uint16_t(1), 1, 0}}) {
        renderer.renderToTargets(&camera, nullptr, &targets, nullptr, 0x37, 5, 0xFF, 0xFF0000, clear, switches);
        EXPECT_EQ(renderer.getRenderContext().postProcessingEnabled, postFx) << switches;
        EXPECT_EQ(renderer.getRenderContext().postFxSettingsChanged, changed) << switches;
        EXPECT_EQ(renderer.postFxSettingsChanged, 0);
    }
    // Three calls leave a single pass: each renderToTargets starts the recorded work afresh
    // instead of adding to it.
    const std::vector<const RenderPass*> passes = planePasses(renderer);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->width, 256u); // the colour texture's size without a viewport
    EXPECT_EQ(passes[0]->height, 128u);
    const uint32_t viewport[4] = {8, 4, 32, 16};
    renderer.renderToTargets(&camera, nullptr, &targets, viewport, 1, 1, 0xFF, 0xFF0000, clear, 0);
    ASSERT_EQ(planePasses(renderer).size(), 1u);
    EXPECT_EQ(planePasses(renderer)[0]->x, 8u);
    EXPECT_EQ(planePasses(renderer)[0]->width, 32u);
    EXPECT_EQ(planePasses(renderer)[0]->flags, 1u);
    renderer.setRootNode(nullptr);
}

TEST_F(SceneRendererFrameTest, TheCullingFrustumOfOffsetPlanesHoldsBothPlaneFrusta)
{
    for (const bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        Camera eye("eye", orthographic, 1.2f, 0.5f, 60.0f, 10.0f);
        eye.setLocalMatrix(translation(3.0f, 2.0f, -7.0f));
        eye.updateWorldTransformation();
        // The offsets differ along all three axes, depth included, so the two frusta have
        // different apexes and neither holds the other. A culling camera placed at the eye or at
        // one plane alone would cut off corners of the other.
        PlanesDisplay display(2, 800, 600);
        display.offsets[0] = Vector3(-0.8f, 0.1f, 0.0f);
        display.offsets[1] = Vector3(0.9f, -0.3f, 0.4f);
        ViewMatrices culling;
        SceneRenderer::computeCullingCamera(culling, eye, &display, 4.0f / 3.0f);
        for (uint32_t i = 0; i < 2; ++i) {
            Matrix44 world, projection, view, viewProjection, inverse;
            SceneRenderer::computePlaneCamera(eye, &display, i, eye.getNearClip(), eye.getFarClip(), 4.0f / 3.0f,
                                              world, projection);
            ASSERT_TRUE(MathUtil::invertMatrix(view, world));
            MathUtil::multiplyMatrix(viewProjection, projection, view);
            // The inverse takes points from clip space, where the frustum is a cube from -1 to 1
            // on each axis, back to world space. That gives its eight corners without using the
            // culling code being tested.
            ASSERT_TRUE(MathUtil::invertMatrix(inverse, viewProjection));
            // Every corner of the plane's frustum, pulled in by a hair against rounding.
            for (float x : {-0.999f, 0.999f})
                for (float y : {-0.999f, 0.999f})
                    for (float z : {-0.999f, 0.999f}) {
                        const float p[4] = {x, y, z, 1.0f};
                        float q[4] = {0, 0, 0, 0};
                        // A row vector times the matrix: component c is the sum over r of p[r]
                        // times element r * 4 + c. The division by q[3] below undoes the
                        // perspective; for the orthographic camera that value is 1 up to rounding.
                        for (int c = 0; c < 4; ++c)
                            for (int r = 0; r < 4; ++r)
                                q[c] += p[r] * inverse.m[r * 4 + c];
                        const Vector3 corner(q[0] / q[3], q[1] / q[3], q[2] / q[3]);
                        ViewMatrices own;
                        // Tests the test first: if the plane's own frustum does not hold the
                        // corner, the corner is wrong and the check against the culling frustum
                        // would say nothing. That is why this one is an ASSERT.
                        own.setFromWorld(world, projection, nullptr, 0.5f, 60.0f);
                        ASSERT_TRUE(own.frustum.containsPoint(corner));
                        EXPECT_TRUE(culling.frustum.containsPoint(corner))
                            << "plane " << i << " corner " << x << " " << y << " " << z;
                    }
        }
    }
    // One plane without offsets is the camera itself.
    Camera eye("eye", false, 1.0f, 0.5f, 60.0f, 1.0f);
    eye.updateWorldTransformation();
    // With one plane at a zero offset there is nothing to enclose, so the culling camera must
    // match the plane camera. A tolerance is allowed because it may be reached by different
    // arithmetic.
    PlanesDisplay single(1, 800, 600);
    ViewMatrices culling;
    SceneRenderer::computeCullingCamera(culling, eye, &single, 4.0f / 3.0f);
    Matrix44 world, projection;
    SceneRenderer::computePlaneCamera(eye, &single, 0, 0.5f, 60.0f, 4.0f / 3.0f, world, projection);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(culling.projection.m[k], projection.m[k], 1e-4f) << k;
        EXPECT_NEAR(culling.world.m[k], world.m[k], 1e-4f) << k;
    }
}

TEST_F(SceneRendererFrameTest, PlaneProjectionsEqualGlm)
{
    for (const bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "ortho" : "frustum");
        Camera eye("eye", orthographic, 0.9f, 0.25f, 300.0f, 6.0f);
        eye.updateWorldTransformation();
        Matrix44 world, projection;
        const float aspect = 1.6f;
        SceneRenderer::computePlaneCamera(eye, nullptr, 0, 0.25f, 300.0f, aspect, world, projection);
        float l, r, b, t;
        eye.getFrustumExtents(l, r, b, t, aspect);
        // Row vectors here are glm's column vectors: the same floats in memory.
        const glm::mat4 expected = orthographic ? glm::ortho(l, r, b, t, 0.25f, 300.0f)
                                                : glm::frustum(l * 0.25f, r * 0.25f, b * 0.25f, t * 0.25f, 0.25f,
                                                               300.0f);
        const float* e = glm::value_ptr(expected);
        // The tolerance is absolute for small elements and relative for those above 1: an element
        // of 4 may differ by 4e-5, one of 0 by 1e-5.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(projection.m[k], e[k], 1e-5f * std::max(1.0f, std::fabs(e[k]))) << k;
    }
}

TEST_F(SceneRendererFrameTest, ProjectAndUnprojectEqualGlm)
{
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    Camera eye("eye", false, 1.1f, 0.5f, 200.0f, 1.0f);
    eye.setLocalMatrix(translation(1.0f, 2.0f, 30.0f));
    renderer.setCamera(&eye);
    renderer.setAspectRatio(1.5f);
    Matrix44 view, projection;
    // The same camera and aspect ratio that the renderer was given, so any difference below comes
    // from the projection and not from its inputs.
    SceneRenderer::computeCameraMatrices(eye, 1.5f, view, projection);
    const glm::mat4 v = glm::make_mat4(view.m), p = glm::make_mat4(projection.m);
    // A viewport of one by one at the origin makes glm return x, y and depth from 0 to 1 instead
    // of pixels, which is the range that the renderer's project uses.
    const glm::vec4 unit(0.0f, 0.0f, 1.0f, 1.0f);
    // The camera stands at z = 30 and looks down the negative z axis, so these points lie 30, 20
    // and 90 units in front of it, all between the near plane at 0.5 and the far plane at 200.
    for (const Vector3& point : {Vector3(0, 0, 0), Vector3(4, -3, 10), Vector3(-2, 5, -60)}) {
        const glm::vec3 expected = glm::project(glm::vec3(point.x, point.y, point.z), v, p, unit);
        const Vector3 projected = renderer.project(point);
        EXPECT_NEAR(projected.x, expected.x, 1e-4f);
        EXPECT_NEAR(projected.y, expected.y, 1e-4f);
        EXPECT_NEAR(projected.z, expected.z, 1e-4f);
        const glm::vec3 back = glm::unProject(expected, v, p, unit);
        // The renderer unprojects its own result, so this is also a round trip. The tolerance is
        // wider because depth loses precision with distance: 90 units away, one float step of
        // about 6e-8 in depth moves the point by roughly 90 * 90 / 0.5 * 6e-8 = 0.001.
        const Vector3 unprojected = renderer.unproject(projected);
        EXPECT_NEAR(unprojected.x, back.x, 2e-3f);
        EXPECT_NEAR(unprojected.y, back.y, 2e-3f);
        EXPECT_NEAR(unprojected.z, back.z, 2e-3f);
    }
}

TEST_F(SceneRendererFrameTest, StatsAreZeroedEachFrameAndAddedIntoTotals)
{
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    renderer.getFrameStats().objects = 12;
    // The reserved slots are summed like the named counters, so a value placed in one of them is
    // not lost from the totals.
    renderer.getFrameStats().reserved[2] = 3;
    renderer.accumulateStats();
    renderer.accumulateStats();
    EXPECT_EQ(renderer.getTotalStats().objects, 24u);
    EXPECT_EQ(renderer.getTotalStats().reserved[2], 6u);
    // prepareFrame clears the frame's counters without adding them first: the total stays at 12 +
    // 12 = 24. Whoever wants a frame counted has to call accumulateStats before the next frame is
    // prepared.
    renderer.prepareFrame(nullptr, false);
    EXPECT_EQ(renderer.getFrameStats().objects, 0u);
    EXPECT_EQ(renderer.getTotalStats().objects, 24u);
}

TEST_F(SceneRendererFrameTest, AFocusBoxWithoutCpuPositionsIsReportedOnceAndKept)
{
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    profile.settings.hasShadowFocusBox = true;
    // The two shapes differ only in the extra argument of the stub geometry, which decides whether
    // the warning appears.
    BxShape gpuOnly("gpu", new scenetest::StubGeometry(1.0f));
    BxShape cpu("cpu", new scenetest::StubGeometry(1.0f, scenetest::FourWeights));
    const std::string warning = "WARNING: shadow focus box for current vehicle is not marked as a CPU mesh\n";
    test::LogCapture log;
    renderer.setShadowFocusBox(&gpuOnly);
    renderer.setShadowFocusBox(&gpuOnly); // the same shape: nothing new
    renderer.prepareFrame(nullptr, false);
    // One message after two calls with the same shape and a whole frame: the check is made when
    // the shape changes, not on each use. The shape is kept as the focus in spite of the warning.
    EXPECT_EQ(log.errors, (std::vector<std::string>{warning}));
    EXPECT_EQ(renderer.getRenderContext().shadowFocusShape, &gpuOnly);
    renderer.setShadowFocusBox(&cpu);
    EXPECT_EQ(log.errors.size(), 1u);
    // The shapes are declared after the renderer and so are destroyed before it. Clearing the box
    // keeps the renderer from holding a pointer to a dead shape in the meantime.
    renderer.setShadowFocusBox(nullptr);
}

namespace
{
class CountedGeometry : public Geometry
{
public:
    // All attribute bits are set, so the geometry does not lack any vertex attribute a program may
    // ask for. The unit sphere matches the radius of 1 with which the tests enter the shapes into
    // the grid.
    CountedGeometry() : Geometry("counted geometry", true)
    {
        setVertexAttributeMask(-1);
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.0f));
    }
    // Counts as a 12-triangle box of 24 vertices does.
    void draw(const GeometryDrawArgs& args) override
    {
        ++draws;
        // The statistics pointer may be null, yet draws is counted regardless. A draw that was
        // given no statistics would therefore show up as a difference between the two counts in
        // the frame test.
        if (args.statistics != nullptr) {
            ++args.statistics->drawCalls;
            args.statistics->primitives += 12;
            args.statistics->vertices += 24;
        }
    }
    int draws = 0;
};
} // namespace

// The whole frame: the sun's shadow map goes into the atlas before the plane that samples
// it, each visible shape is drawn, and the plane's post-processing chain runs.
TEST_F(SceneRendererFrameTest, AFrameRendersTheShadowMapFirstAndDrawsEveryVisibleShape)
{
    profile.settings.maxNumLights = 4;
    profile.settings.maxNumShadowLights = 4;
    profile.settings.ssaoQuality = 1; // the depth step then runs before the colour passes
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    // The controller gets the addresses of these grids, so they have to stay alive for as long as
    // frames are rendered.
    CullingGrid2D shapeGrid, lightGrid;
    shapeGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
    lightGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
    RenderController& controller = renderer.getRenderController();
    controller.setShapeGrid(&shapeGrid);
    controller.setLightGrid(&lightGrid);
    test::FakeProgramObject program;
    std::vector<std::unique_ptr<MaterialShader>> programs;
    // The lookup returns a raw pointer while the vector keeps ownership. Each program sits in its
    // own unique_ptr, so pointers handed out earlier stay valid when the vector grows.
    controller.setShaderLookup([&](const MaterialShaderKey& key, uint32_t) {
        programs.push_back(std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr));
        return programs.back().get();
    });
    scenetest::HeldMaterial material{MaterialDesc()};
    std::vector<std::unique_ptr<BxShape>> shapes;
    // Plain observers for reading the draw counts; the geometry is handed over to the shape, and
    // the test never deletes it.
    std::vector<CountedGeometry*> geometries;
    for (const Vector3& at : {Vector3(0, 0, -10), Vector3(2, 0, -12), Vector3(-2, 0, -14)}) {
        geometries.push_back(new CountedGeometry());
        shapes.push_back(std::make_unique<BxShape>("shape", geometries.back()));
        // All mask bits are set, so neither the shape mask 0xFF nor the light mask 0xFF0000 can
        // filter the object out, and visibility depends on culling alone.
        shapes.back()->setObjectMask(~0u);
        shapes.back()->addMaterial(material.get());
        const BoundingSphere sphere(at, 1.0f);
        ASSERT_TRUE(shapeGrid.addEntity(shapes.back().get(), &sphere, at, false, 0.0f, 10000.0f, 0.0f));
    }
    const float splits[4] = {10, 20, 30, 40};
    LightSource sun("sun", LightSource::Directional, Vector3(1, 1, 1), true, true, true, 512, 0.001f, 1.5f, 0.01f,
                    10.0f, 60.0f, 1.0f, 120.0f, 200.0f, false, 1, 1, splits, false);
    // The order matters: the world sphere read below has to reflect the move to z = -15, or the
    // light would be entered into the grid at its old place, away from the shapes.
    sun.setLocalMatrix(translation(0, 0, -15));
    sun.updateWorldTransformation();
    sun.updateWorldBoundingVolume();
    sun.setObjectMask(~0u);
    const BoundingSphere& sunSphere = sun.getWorldBoundingSphere();
    ASSERT_TRUE(lightGrid.addEntity(&sun, &sunSphere, sunSphere.getCenter(), false, 0.0f, 10000.0f,
                                    sunSphere.getRadius()));

    PlanesDisplay display(1, 256, 128);
    renderer.setRootNode(&root);
    renderer.setCamera(&camera);
    renderer.prepareFrame(&display, false);
    renderer.renderDisplay(&display, true);
    renderer.compositeDisplays(&display);

    // Finds the position of the sets, not of the passes. The first set with a directional shadow
    // is kept; -1 means not found, and the ASSERTs below stop the test before that could be used
    // as an index.
    int shadowSet = -1, planeSet = -1, index = 0;
    for (const RenderTargetSet* set : controller.getExecutionOrder()) {
        for (const RenderPass* pass : set->passes) {
            if (pass->name.rfind("Directional shadow", 0) == 0 && shadowSet < 0)
                shadowSet = index;
            if (pass->name == "Render display plane 0")
                planeSet = index;
        }
        ++index;
    }
    ASSERT_GE(shadowSet, 0);
    ASSERT_GE(planeSet, 0);
    EXPECT_LT(shadowSet, planeSet);
    EXPECT_EQ(controller.getExecutionOrder()[shadowSet]->targets.depthTexture,
              renderer.getRenderContext().shadowAtlas);
    // A shape counts once as an object even though several passes may draw it.
    EXPECT_EQ(renderer.getFrameStats().objects, 3u);
    EXPECT_EQ(renderer.getFrameStats().shadowedDirectionalLights, 1u);
    uint32_t draws = 0;
    for (const CountedGeometry* geometry : geometries) {
        // The exact number is left open, since a shape may be drawn for depth, colour and shadow.
        // The totals are then derived from the real draws: with 12 triangles and 24 vertices per
        // draw, nine draws would have to give 108 and 216.
        EXPECT_GE(geometry->draws, 1);
        draws += static_cast<uint32_t>(geometry->draws);
    }
    // The frame's counters hold every geometry draw, shadow pass included.
    EXPECT_EQ(renderer.getFrameStats().vertexBuffers, draws);
    EXPECT_EQ(renderer.getFrameStats().triangles, 12 * draws);
    EXPECT_EQ(renderer.getFrameStats().vertices, 24 * draws);
    // The plane's post-processing renderer was given the frame and its depth step ran first.
    const RenderPass* plane = planePasses(renderer)[0];
    const RenderQueue* queue = controller.getRenderQueue(plane);
    ASSERT_NE(queue, nullptr);
    ASSERT_FALSE(queue->getSubmitRecords().empty());
    EXPECT_EQ(queue->getSubmitRecords()[0].mode, RenderQueueSubmitRecord::ModePostProcessing);
    EXPECT_EQ(queue->getSubmitRecords()[0].passIndex, RenderQueue::PostProcessingPassIndex);
    renderer.setRootNode(nullptr);
}

namespace
{
// The frame's texture bindings per draw: for each draw, the fragment textures bound at each
// unit since the last program change, and the key of the program drawn.
struct BoundDraw
{
    std::map<uint32_t, const void*> fragment;
    const void* program = nullptr;
};

// Replays the call log and notes the state at each draw. A program change starts an empty set, so
// a texture bound before it is not reported, even if it would still be bound on a real device.
// Draws that follow each other without a program change share their bindings. Binding null is
// ignored and leaves the earlier entry for that unit in place.
std::vector<BoundDraw> boundDraws(const test::RecordingCommandBuffer& commands)
{
    std::vector<BoundDraw> draws;
    BoundDraw current;
    for (const test::RecordedCall& call : commands.calls) {
        if (call.kind == test::RecordedCall::Program) {
            current = BoundDraw();
            current.program = call.object;
        } else if (call.kind == test::RecordedCall::FragmentTexture && call.object != nullptr) {
            current.fragment[call.slot] = call.object;
        } else if (call.kind == test::RecordedCall::Draw || call.kind == test::RecordedCall::DrawInstanced) {
            draws.push_back(current);
        }
    }
    return draws;
}

// A geometry whose draws show in the command log.
class LoggedGeometry : public CountedGeometry
{
public:
    void draw(const GeometryDrawArgs& args) override
    {
        CountedGeometry::draw(args);
        // 36 indices are the 12 triangles that the base class counts.
        if (args.commandBuffer != nullptr)
            args.commandBuffer->draw(36, 0, PRIMITIVE_TRIANGLE_LIST);
    }
};

// A scene of shapes in front of the camera with the programs they draw with.
struct ShapeScene
{
    explicit ShapeScene(SceneRenderer& renderer)
    {
        shapeGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
        lightGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
        RenderController& controller = renderer.getRenderController();
        controller.setShapeGrid(&shapeGrid);
        controller.setLightGrid(&lightGrid);
        controller.setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            keys.push_back(key);
            programs.push_back(std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr));
            return programs.back().get();
        });
    }
    // The returned pointer is borrowed; the scene owns the shape. The grid check is an EXPECT
    // because a gtest ASSERT returns without a value and does not compile in a function that
    // returns one.
    BxShape* add(BxMaterial* material, const Vector3& at)
    {
        shapes.push_back(std::make_unique<BxShape>("shape", new LoggedGeometry()));
        BxShape* shape = shapes.back().get();
        shape->setObjectMask(~0u);
        shape->addMaterial(material);
        const BoundingSphere sphere(at, 1.0f);
        EXPECT_TRUE(shapeGrid.addEntity(shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f));
        return shape;
    }

    CullingGrid2D shapeGrid, lightGrid;
    // Every texture a lighting pass shares, at units of its own.
    test::FakeProgramObject program{{{"ssaoMap", -1, 5}, {"sceneDepthMap", -1, 6}, {"refractionMap", -1, 7}}};
    std::vector<std::unique_ptr<MaterialShader>> programs;
    std::vector<MaterialShaderKey> keys;
    std::vector<std::unique_ptr<BxShape>> shapes;
};
} // namespace

// With SSAO on, the plane's lighting passes take the post-processing renderer's obscurance
// (program bit and binding), every program that reads depth gets the scene depth, and the
// refracting shapes sample the opaque scene that the refraction copy stored.
TEST_F(SceneRendererFrameTest, LightingPassesSampleTheObscuranceTheSceneDepthAndTheRefractionMap)
{
    for (const uint32_t ssao : {1u, 0u}) {
        SCOPED_TRACE(ssao);
        profile.settings.ssaoQuality = ssao;
        // Without SSAO the profile asks for the depth texture itself.
        profile.settings.postFxSwitchB = ssao == 0;
        SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
        ShapeScene scene(renderer);
        scenetest::HeldMaterial opaque{MaterialDesc()};
        MaterialDesc refractingDesc;
        refractingDesc.hasRefractionMap = true;
        scenetest::HeldMaterial refracting{refractingDesc};
        scene.add(opaque.get(), Vector3(0, 0, -10));
        BxShape* glass = scene.add(refracting.get(), Vector3(1, 0, -8));
        // If the material did not mark its shape as refracting, the shape would be drawn in the
        // opaque stage and the checks on the refraction map would fail for a misleading reason.
        ASSERT_NE(glass->getState() & BxShape::HasRefractionMap, 0u);

        PlanesDisplay display(1, 256, 128);
        renderer.setRootNode(&root);
        renderer.setCamera(&camera);
        renderer.prepareFrame(&display, false);
        // Cleared after prepareFrame, so the logs hold only what renderDisplay itself records.
        device.commandBuffer.clear();
        device.preparedForSampling.clear();
        test::LogCapture log;
        // Some messages are printed only once per process. Without the reset an earlier test could
        // have used one up, and the empty log below would prove nothing.
        RenderQueue::resetOnceMessages();
        renderer.renderDisplay(&display, true);
        // The streamed text is evaluated only when the check fails, so front is not called on an
        // empty vector.
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();

        const DisplayPlaneTargets& plane = renderer.getDisplayPlanes()[0];
        ITextureObject* depth = plane.postFx->getDepthTexture();
        ITextureObject* occlusion = plane.postFx->getSsaoResult();
        ITextureObject* refraction = plane.reflectionMaps->getRefractionMap();
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(refraction, nullptr);
        EXPECT_EQ(occlusion != nullptr, ssao != 0);

        // The opaque shape, then the refracting one after the copy.
        const std::vector<BoundDraw> draws = boundDraws(device.commandBuffer);
        std::vector<const BoundDraw*> scenes;
        for (const BoundDraw& draw : draws)
            if (draw.program == &scene.program)
                scenes.push_back(&draw);
        ASSERT_EQ(scenes.size(), 2u) << draws.size() << " draws, " << scene.keys.size() << " programs";
        for (const BoundDraw* draw : scenes) {
            // The count is asked first because at throws for a unit with no binding; a missing
            // texture then compares as null. With SSAO off, unit 5 must have no texture at all,
            // not a leftover or a substitute.
            EXPECT_EQ(draw->fragment.count(6) != 0 ? draw->fragment.at(6) : nullptr, depth);
            EXPECT_EQ(draw->fragment.count(5) != 0 ? draw->fragment.at(5) : nullptr, ssao != 0 ? occlusion : nullptr);
        }
        ASSERT_EQ(scenes[1]->fragment.count(7), 1u);
        EXPECT_EQ(scenes[1]->fragment.at(7), refraction);

        // The SSAO bit (renderer bit 29, key bit 33) in both lighting stages' keys only.
        size_t withSsao = 0;
        for (const MaterialShaderKey& key : scene.keys)
            withSsao += (key.lightEnvShapeAttributes >> 33) & 1;
        EXPECT_EQ(withSsao, ssao != 0 ? 2u : 0u);

        // The opaque stage stores its colour and copies it into the refraction map; the
        // first lighting stage prepares the obscurance for sampling.
        const RenderQueue* queue = renderer.getRenderController().getRenderQueue(planePasses(renderer)[0]);
        const RenderQueueSubmitRecord* copied = nullptr;
        // The pass is split into several submits, and the copy is recognised by its resolve
        // target. If it were only resolved and not stored as well, the later stages that draw on
        // the same colour target would lose the opaque scene.
        for (const RenderQueueSubmitRecord& record : queue->getSubmitRecords())
            if (record.targets.colorTargets[0].resolveTexture == refraction)
                copied = &record;
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->targets.colorTargets[0].storeMode, STORE_MODE_STORE_AND_RESOLVE);
        // With SSAO off, occlusion is null, so this also demands that no list of prepared textures
        // holds a null entry.
        const bool prepared =
            std::any_of(device.preparedForSampling.begin(), device.preparedForSampling.end(), [&](const auto& list) {
                return std::find(list.begin(), list.end(), occlusion) != list.end();
            });
        EXPECT_EQ(prepared, ssao != 0);
        renderer.setRootNode(nullptr);
    }
}

// A script's 3D text for the main view is drawn in the frame's alpha stage of plane 0, one
// quad per glyph, after the sun's shadow map (a set without a colour target, which must not
// end the main view's text); the frame then empties it.
TEST_F(SceneRendererFrameTest, ThreeDimensionalTextIsDrawnInTheFrameItWasAskedFor)
{
    std::filesystem::create_directories(folder.file("shared/font"));
    for (const char* file : {"shared/font/defaultFont.font", "shared/font/defaultFont.png"})
        folder.write(file, test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/" + file));
    // Declared before the renderer, which is given its address, and so destroyed after it.
    TextureFont font("shared/font/defaultFont.png", "shared/font/defaultFont.font", &device);
    ASSERT_NE(font.getProgram3D(), nullptr);
    ASSERT_NE(font.getTexture(), nullptr);
    profile.settings.maxNumLights = 4;
    profile.settings.maxNumShadowLights = 4;
    SceneRenderer renderer(&device, &font, 25, 1.0f, 1.0f);
    ShapeScene scene(renderer);
    scenetest::HeldMaterial material{MaterialDesc()};
    scene.add(material.get(), Vector3(0, 0, -10));
    const float splits[4] = {10, 20, 30, 40};
    LightSource sun("sun", LightSource::Directional, Vector3(1, 1, 1), true, true, true, 512, 0.001f, 1.5f, 0.01f,
                    10.0f, 60.0f, 1.0f, 120.0f, 200.0f, false, 1, 1, splits, false);
    sun.setLocalMatrix(translation(0, 0, -15));
    sun.updateWorldTransformation();
    sun.updateWorldBoundingVolume();
    sun.setObjectMask(~0u);
    const BoundingSphere& sunSphere = sun.getWorldBoundingSphere();
    ASSERT_TRUE(scene.lightGrid.addEntity(&sun, &sunSphere, sunSphere.getCenter(), false, 0.0f, 10000.0f,
                                          sunSphere.getRadius()));
    PlanesDisplay display(1, 256, 128);
    renderer.setRootNode(&root);
    renderer.setCamera(&camera);

    // The flag follows the last program set, so only draws made with the font's 3D program are
    // counted. Instanced draws are not looked at. The log is read when the lambda is called, so it
    // has to be cleared beforehand for each frame.
    const auto textDraws = [&] {
        std::vector<uint32_t> counts;
        bool text = false;
        for (const test::RecordedCall& call : device.commandBuffer.calls) {
            if (call.kind == test::RecordedCall::Program)
                text = call.object == font.getProgram3D();
            else if (call.kind == test::RecordedCall::Draw && text)
                counts.push_back(call.count);
        }
        return counts;
    };
    // The second round shows that the first frame's text is gone: if it had been kept, the counts
    // would double to 36 and 24.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // The switch applies to the text added after it: "abc" goes into the depth-tested list and
        // "de" into the always-visible one. Both are added before the frame is rendered.
        font.setTextDepthTestEnabled(true);
        font.renderText3D(false, "abc", 0.0f, 0.0f, -10.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        font.setTextDepthTestEnabled(false);
        font.renderText3D(false, "de", 0.0f, 1.0f, -10.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        renderer.prepareFrame(&display, false);
        device.commandBuffer.clear();
        renderer.renderDisplay(&display, true);
        const auto& order = renderer.getRenderController().getExecutionOrder();
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order.front()->targets.colorTexture, nullptr); // the shadow map first
        // The depth-tested list, then the always-visible one: six indices per glyph quad.
        EXPECT_EQ(textDraws(), (std::vector<uint32_t>{3 * 6, 2 * 6}));
        // A null key stands for the main view. The batch itself remains after the frame; only its
        // vertices and its ready mark are reset, so the same batch can take the next frame's text.
        const TextureFont::Text3DBatch* batch = font.getText3DBatch(nullptr);
        ASSERT_NE(batch, nullptr);
        EXPECT_TRUE(batch->depthTested.vertices.empty());
        EXPECT_TRUE(batch->alwaysVisible.vertices.empty());
        EXPECT_FALSE(batch->ready);
    }
    // A frame without text draws none.
    renderer.prepareFrame(&display, false);
    device.commandBuffer.clear();
    renderer.renderDisplay(&display, true);
    EXPECT_TRUE(textDraws().empty());
    renderer.setRootNode(nullptr);
}
