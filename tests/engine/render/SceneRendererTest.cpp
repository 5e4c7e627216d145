/*
 * Checks what the debug, scene and overlay renderers collect or hand on, without a real graphics
 * device: most renderers here get a null device, and the frame test uses a recording one. The
 * debug tests feed primitives in through a category mask and read back the raw float buffers. The
 * scene tests set a root, environment map or focus shape and then look at the render context,
 * which prepareFrame fills from the renderer's state and the current hardware profile. The scene
 * root and the current profile are process-wide, so the tests that set them put them back to null
 * for whatever runs next.
 */
#include "engine/render/DebugRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const float Origin[3] = {1.0f, 2.0f, 3.0f};
const float Tip[3] = {4.0f, 5.0f, 6.0f};
const float Third[3] = {7.0f, 8.0f, 9.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 0.5f};

// Adds one, two and three vertices in turn, so the three buffer sizes tell the caller which
// primitives passed the mask.
void addOneOfEach(DebugRenderer& debug, uint32_t category)
{
    debug.addPoint(Origin, Red, category);
    debug.addLine(Origin, Red, Tip, Red, category);
    debug.addTriangle(Origin, Red, Tip, Red, Third, Red, category);
}
} // namespace

TEST(DebugRendererTest, CategoriesDecideWhatIsCollected)
{
    // A primitive is kept when its category shares a bit with the mask: 511 & 64 is 64, so it is
    // collected, while 2 & 64 is 0, so it is dropped.
    struct Case
    {
        uint32_t mask;
        uint32_t category;
        bool collected;
    };
    const Case cases[] = {
        {0, 511, false}, // the start: nothing until a debug mode is chosen
        {64, 511, true}, // script drawing shows in every mode but 0
        {64, 2, false},
        {2, 2, true},
        {4, 64, false},
    };
    for (const Case& c : cases) {
        DebugRenderer debug(nullptr);
        debug.setCategoryMask(c.mask);
        addOneOfEach(debug, c.category);
        const DebugRenderer::DebugPrimitiveSet& set = debug.getDepthTestedSet();
        // A vertex is seven floats, three of position and four of colour, which gives 7 for the
        // point, 14 for the line and 21 for the triangle.
        EXPECT_EQ(set.points.size(), c.collected ? 7u : 0u) << c.mask << " " << c.category;
        EXPECT_EQ(set.lines.size(), c.collected ? 14u : 0u);
        EXPECT_EQ(set.triangles.size(), c.collected ? 21u : 0u);
        EXPECT_TRUE(debug.getAlwaysVisibleSet().points.empty());
    }
}

TEST(DebugRendererTest, RecordsKeepPositionThenColourAndClearKeepsCapacity)
{
    DebugRenderer debug(nullptr);
    EXPECT_FLOAT_EQ(debug.getShapeSize(), 10.0f);
    debug.setCategoryMask(511);
    debug.addLine(Origin, Red, Tip, Red, 511);
    // The switch applies to what is added afterwards: the line above stays in the depth-tested set
    // and the point below goes to the always-visible one.
    debug.setNoDepthTest(true);
    debug.addPoint(Tip, Red, 8);
    const DebugRenderer::Floats line = {1, 2, 3, 1, 0, 0, 0.5f, 4, 5, 6, 1, 0, 0, 0.5f};
    EXPECT_EQ(debug.getDepthTestedSet().lines, line);
    EXPECT_TRUE(debug.getDepthTestedSet().points.empty());
    // The extra parentheses keep the commas of the braced list from being read as macro arguments.
    EXPECT_EQ(debug.getAlwaysVisibleSet().points, (DebugRenderer::Floats{4, 5, 6, 1, 0, 0, 0.5f}));

    // Read before the clear, so that the last check shows the buffer's memory is kept for
    // refilling.
    const size_t capacity = debug.getDepthTestedSet().lines.capacity();
    debug.clear();
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty());
    EXPECT_TRUE(debug.getAlwaysVisibleSet().points.empty());
    EXPECT_EQ(debug.getDepthTestedSet().lines.capacity(), capacity);
}

TEST(SceneRendererTest, TheRootIsTheCullingWorldsAndTheEnvironmentMapIsHeld)
{
    {
        SceneRenderer renderer(nullptr, nullptr, 25, 0.5f, 0.75f);
        EXPECT_EQ(renderer.getRenderContext().debugRenderer, &renderer.getDebugRenderer());
        EXPECT_EQ(renderer.getRenderContext().depthFormat, 25u);
        EXPECT_FLOAT_EQ(renderer.getUiResolutionFactor(), 0.5f);

        // Declared after the renderer and therefore destroyed before it, which is why the root has
        // to be detached before this scope ends.
        TransformGroup root("RootNode");
        renderer.setRootNode(&root);
        EXPECT_EQ(renderer.getRootNode(), &root);
        EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), &root);

        ResourceManager& resources = ResourceManager::getInstance();
        auto* texture = new Texture("env.dds", ResourceTypeTexture, nullptr, nullptr);
        // The count goes to 1 here, to 2 with the first setDefaultEnvMap, stays at 2 with the
        // second, and falls to 1 when the caller's reference is released.
        texture->addReference(); // the caller's, as a load hands it out
        renderer.setDefaultEnvMap(static_cast<Texture*>(texture));
        renderer.setDefaultEnvMap(static_cast<Texture*>(texture)); // the same map: no second reference
        resources.releaseResource(texture);
        EXPECT_EQ(texture->getRefCount(), 1); // the renderer's own
        EXPECT_EQ(renderer.getDefaultEnvMap(), texture);
        // Detaches the root while it still exists; the culling world's root becomes null with it,
        // as the check after the scope expects.
        renderer.setRootNode(nullptr);
    } // the renderer releases the map: nothing leaks (ASan)
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);
}

TEST(TextureOverlayRendererTest, AFlushFindsNothingBatched)
{
    TextureOverlayRenderer overlays(nullptr);
    RenderContext context;
    // With no quad batched, the whole sequence has to run on null arguments and a default context.
    overlays.createRenderOverlayTargets(nullptr);
    overlays.renderOverlayScenes(nullptr, nullptr);
    overlays.renderLayer(context);
    overlays.render(context);
    EXPECT_EQ(overlays.getNumPendingQuads(), 0u);
}

TEST(DebugRendererTest, AnArrowIsItsShaftAndFourHeadLinesFromTheTip)
{
    DebugRenderer debug(nullptr);
    const float origin[3] = {1.0f, 0.0f, 0.0f};
    const float direction[3] = {0.0f, 0.0f, 2.0f}; // used as passed, not normalised
    const float up[3] = {0.0f, 1.0f, 0.0f};
    debug.addArrow(origin, direction, up, Red, 511, 1.0f);
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty()); // category off
    debug.setCategoryMask(64);
    debug.addArrow(origin, direction, up, Red, 511, 1.0f);
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    // This has to be an assertion that stops the test, since the checks below index straight into
    // the buffer.
    ASSERT_EQ(lines.size(), 5u * 14u);
    // Shaft to (1, 0, 2); every head line starts there.
    EXPECT_EQ(std::vector<float>(lines.begin() + 7, lines.begin() + 10), (std::vector<float>{1.0f, 0.0f, 2.0f}));
    // side = direction x up = (-2, 0, 0); heads towards normalise(k up - d) and normalise(k side - d), 1.25 long.
    const float h = 1.25f;
    // With k = ±0.5 the up pair has the vector (0, ±0.5, -2) and the side pair (±1, 0, -2), hence
    // the two lengths. The first head line ends at about (1, -0.303, 0.787) and the third at about
    // (1.559, 0, 0.882). Side keeps the direction's length of 2, so its pair opens wider.
    const float n1 = 1.0f / std::sqrt(0.25f + 4.0f), n2 = 1.0f / std::sqrt(1.0f + 4.0f);
    const float expectedEnds[4][3] = {{1.0f, -0.5f * n1 * h, 2.0f - 2.0f * n1 * h},
                                      {1.0f, 0.5f * n1 * h, 2.0f - 2.0f * n1 * h},
                                      {1.0f + 1.0f * n2 * h, 0.0f, 2.0f - 2.0f * n2 * h},
                                      {1.0f - 1.0f * n2 * h, 0.0f, 2.0f - 2.0f * n2 * h}};
    for (int i = 0; i < 4; ++i) {
        // Skips the shaft, which is record 0. Within a record the end position starts at float 7
        // and the end colour at float 10.
        const float* line = lines.data() + 14 * (i + 1);
        EXPECT_EQ(std::vector<float>(line, line + 3), (std::vector<float>{1.0f, 0.0f, 2.0f})) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(line[7 + k], expectedEnds[i][k], 1e-5f) << i << " " << k;
        EXPECT_EQ(line[10], Red[0]);
        EXPECT_EQ(line[13], Red[3]);
    }
    // A zero direction gives a shaft of no length and head lines of the head size.
    debug.clear();
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    debug.addArrow(origin, zero, up, Red, 511, 0.0f);
    ASSERT_EQ(debug.getDepthTestedSet().lines.size(), 5u * 14u);
    // With no direction the side vector is zero too, and dividing a zero vector by its length
    // would put NaN into the buffer.
    for (float value : debug.getDepthTestedSet().lines)
        EXPECT_FALSE(std::isnan(value));
}

#include "base/2d/ImageUtilCodecs.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/scene/BxShape.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"

#include <filesystem>

TEST(SceneRendererTest, TheFrameTakesTheBlendersEnvironmentMapAndTheFocusShape)
{
    HardwareScalability profile;
    profile.settings.envMapBlending = false;
    profile.settings.hasShadowFocusBox = true;
    // The profile is installed by address, so the settings changed further down take effect at the
    // next prepareFrame. It must outlive the renderer, which the inner scope ensures.
    HardwareScalability::setCurrent(&profile);
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("env"));
    ImageData cube;
    cube.width = cube.height = 4;
    cube.numChannels = 4;
    cube.componentType = ImageComponentType::UNSIGNED_BYTE;
    cube.imageFormat = ImageFormat::RGBA;
    cube.kind = ImageKind::Cube;
    // Six faces of 4 x 4 pixels with four one-byte channels, 384 bytes, zero-filled by the
    // allocation below.
    cube.dataSize = 6 * 4 * 4 * 4;
    cube.data = new uint8_t[cube.dataSize]();
    const bool saved = ImageUtil::saveImage(folder.file("env/sky.dds").c_str(), cube);
    // Freed before the result is asserted, so a failed save does not leak the pixels.
    delete[] cube.data;
    ASSERT_TRUE(saved);
    {
        test::RecordingRenderDevice device;
        SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
        auto* fallback = new Texture("default.dds", ResourceTypeTexture, nullptr, nullptr);
        // No reference is added for the test itself, so the renderer's is the one that keeps the
        // texture alive, and there is nothing to release here.
        renderer.setDefaultEnvMap(fallback);
        // No environment map has been requested yet, so the frame falls back to the default one.
        renderer.prepareFrame(nullptr, true);
        EXPECT_EQ(renderer.getRenderContext().envMap, fallback);
        EXPECT_EQ(renderer.getRenderContext().shadowFocusShape, nullptr);

        BxShape box("box", new scenetest::StubGeometry(1.0f));
        renderer.setShadowFocusBox(&box);
        renderer.setEnvMap("env/sky.dds", "env/sky.dds", true, 0.5f);
        renderer.prepareFrame(nullptr, true);
        Texture* frameMap = renderer.getRenderContext().envMap;
        ASSERT_NE(frameMap, nullptr);
        EXPECT_NE(frameMap, fallback);
        // The frame map is a Texture of its own, so the comparison is made on the underlying
        // texture object. With blending off in the profile, that is the blender's first map
        // itself.
        EXPECT_EQ(frameMap->getTextureObject(), renderer.getEnvMapBlender().getFirstMap());
        EXPECT_EQ(renderer.getRenderContext().shadowFocusShape, &box);
        // Without the profile's focus box the context holds none.
        profile.settings.hasShadowFocusBox = false;
        // The box is still set on the renderer; the context's shape is decided anew from the
        // profile in each prepareFrame.
        renderer.prepareFrame(nullptr, true);
        EXPECT_EQ(renderer.getRenderContext().shadowFocusShape, nullptr);
        // The box is destroyed before the renderer, so the pointer is withdrawn first.
        renderer.setShadowFocusBox(nullptr);
    }
    // The profile is a local of this test, so the global pointer must not outlast it.
    HardwareScalability::setCurrent(nullptr);
}
