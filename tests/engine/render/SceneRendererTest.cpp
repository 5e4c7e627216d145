#include "engine/render/DebugRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"

#include <gtest/gtest.h>

namespace
{
const float Origin[3] = {1.0f, 2.0f, 3.0f};
const float Tip[3] = {4.0f, 5.0f, 6.0f};
const float Third[3] = {7.0f, 8.0f, 9.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 0.5f};

void addOneOfEach(DebugRenderer& debug, uint32_t category)
{
    debug.addPoint(Origin, Red, category);
    debug.addLine(Origin, Red, Tip, Red, category);
    debug.addTriangle(Origin, Red, Tip, Red, Third, Red, category);
}
} // namespace

TEST(DebugRendererTest, CategoriesDecideWhatIsCollected)
{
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
    debug.setNoDepthTest(true);
    debug.addPoint(Tip, Red, 8);
    const std::vector<float> line = {1, 2, 3, 1, 0, 0, 0.5f, 4, 5, 6, 1, 0, 0, 0.5f};
    EXPECT_EQ(debug.getDepthTestedSet().lines, line);
    EXPECT_TRUE(debug.getDepthTestedSet().points.empty());
    EXPECT_EQ(debug.getAlwaysVisibleSet().points, (std::vector<float>{4, 5, 6, 1, 0, 0, 0.5f}));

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

        TransformGroup root("RootNode");
        renderer.setRootNode(&root);
        EXPECT_EQ(renderer.getRootNode(), &root);
        EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), &root);

        ResourceManager& resources = ResourceManager::getInstance();
        auto* texture = new Texture("env.dds", ResourceTypeTexture, nullptr, nullptr);
        texture->addReference(); // the caller's, as a load hands it out
        renderer.setDefaultEnvMap(static_cast<Texture*>(texture));
        renderer.setDefaultEnvMap(static_cast<Texture*>(texture)); // the same map: no second reference
        resources.releaseResource(texture);
        EXPECT_EQ(texture->getRefCount(), 1); // the renderer's own
        EXPECT_EQ(renderer.getDefaultEnvMap(), texture);
        renderer.setRootNode(nullptr);
    } // the renderer releases the map: nothing leaks (ASan)
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);
}

TEST(TextureOverlayRendererTest, AFlushFindsNothingBatched)
{
    TextureOverlayRenderer overlays(nullptr);
    RenderContext context;
    overlays.createRenderOverlayTargets(nullptr);
    overlays.renderOverlayScenes(nullptr, nullptr);
    overlays.renderLayer(context);
    overlays.render(context);
    EXPECT_EQ(overlays.getNumPendingQuads(), 0u);
}
