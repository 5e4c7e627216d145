#include "engine/render/EnvMapBlender.h"
#include "engine/render/Texture.h"
#include "engine/scene/InstancedGeometryManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class SharedRenderStateScriptTest : public worldtest::WorldSceneTest
{
public:
    const float* shared() { return renderer->getRenderContext().sharedShaderParameters; }
};
} // namespace

TEST_F(SharedRenderStateScriptTest, SharedShaderParametersTakeIndicesZeroToThree)
{
    ASSERT_TRUE(run("setSharedShaderParameter(0, 1.5) setSharedShaderParameter(3, -2)"
                    " setSharedShaderParameter(4, 9) setSharedShaderParameter(-1, 9) setSharedShaderParameter(2^31, 9)"));
    EXPECT_EQ(shared()[0], 1.5f);
    EXPECT_EQ(shared()[1], 0.0f);
    EXPECT_EQ(shared()[2], 0.0f);
    EXPECT_EQ(shared()[3], -2.0f);
}

TEST_F(SharedRenderStateScriptTest, CullingGridsRoundTheirSizeAndHoldAt128)
{
    CullingWorld& world = CullingWorld::getInstance();
    struct Case
    {
        const char* call;
        CullingGrid2D* grid;
        uint32_t size;
        uint32_t levels;
        const char* warning;
    } cases[] = {
        {"setShapeCullingWorldProperties(-1000, -50, -1000, 1000, 50, 1000, 100)", &world.getShapeGrid(), 128, 8,
         nullptr},
        {"setShapeCullingWorldProperties(-1000, -50, -1000, 1000, 50, 1000, 200)", &world.getShapeGrid(), 128, 8,
         "Warning: Invalid culling grid size 256. Maximum allowed size is 128.\n "},
        {"setLightCullingWorldProperties(-500, 0, -500, 500, 10, 500, 5)", &world.getLightGrid(), 8, 4, nullptr},
        {"setAudioCullingWorldProperties(0, 0, 0, 64, 1, 64, 0)", &world.getAudioSourceGrid(), 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        ASSERT_TRUE(run(c.call));
        EXPECT_EQ(c.grid->getSize(), c.size) << c.call;
        EXPECT_EQ(c.grid->getLevels(), c.levels) << c.call;
        if (c.warning != nullptr)
            EXPECT_EQ(log.warnings, (std::vector<std::string>{c.warning})) << c.call;
        else
            EXPECT_TRUE(log.warnings.empty()) << c.call;
    }
    EXPECT_EQ(world.getLightGrid().getMinX(), -500.0f);
    EXPECT_EQ(world.getLightGrid().getMaxY(), 10.0f);
    // The same values again leave the grid as it is.
    test::LogCapture log;
    ASSERT_TRUE(run("setShapeCullingWorldProperties(-1000, -50, -1000, 1000, 50, 1000, 100)"));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_EQ(world.getShapeGrid().getSize(), 128u);
}

TEST_F(SharedRenderStateScriptTest, CleanUpBeforeAnyInstancedMeshDoesNothing)
{
    EXPECT_EQ(InstancedGeometryManager::getInstance().getNumMeshes(), 0u);
    test::LogCapture log;
    ASSERT_TRUE(run("cleanUpRenderingResources() cleanUpRenderingResources()"));
    EXPECT_EQ(InstancedGeometryManager::getInstance().getNumMeshes(), 0u);
    EXPECT_TRUE(log.warnings.empty() && log.errors.empty());
}

TEST_F(SharedRenderStateScriptTest, EnvironmentMapsLoadNowOrAtTheNextFrame)
{
    ASSERT_TRUE(test::haveTool("convert"));
    int status = 0;
    test::runCommand("convert -size 4x4 xc:white '" + dir.file("day.png") + "' && convert -size 4x4 xc:black '" +
                         dir.file("night.png") + "'",
                     &status);
    ASSERT_EQ(status, 0);
    const EnvMapBlender& blender = renderer->getEnvMapBlender();

    // A weight below 0.001 counts as 0: only the first map, and only from the next frame.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.png', DIR .. '/night.png', 0.0005, false)"));
    EXPECT_TRUE(blender.hasPendingRequest());
    EXPECT_EQ(blender.getEnvMap(0), nullptr);
    renderer->prepareFrame(nullptr, true);
    EXPECT_FALSE(blender.hasPendingRequest());
    ASSERT_NE(blender.getEnvMap(0), nullptr);
    EXPECT_EQ(blender.getEnvMap(1), nullptr);
    EXPECT_EQ(blender.getBlend(), 0.0f);
    EXPECT_EQ(blender.getEnvMapName(0), dir.file("day.png"));

    // Loading now keeps a map already loaded under the same name and adds the second.
    const Texture* day = blender.getEnvMap(0);
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.png', DIR .. '/night.png', 0.25, true)"));
    EXPECT_EQ(blender.getEnvMap(0), day);
    ASSERT_NE(blender.getEnvMap(1), nullptr);
    EXPECT_EQ(blender.getBlend(), 0.25f);
    // Above 0.999 only the second is needed.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.png', DIR .. '/night.png', 0.9995, true)"));
    EXPECT_EQ(blender.getEnvMap(0), nullptr);
    EXPECT_NE(blender.getEnvMap(1), nullptr);
    EXPECT_EQ(blender.getBlend(), 1.0f);
    EXPECT_EQ(EnvMapBlender::clampWeight(std::nanf("")), 0.0f);
}

TEST_F(SharedRenderStateScriptTest, WithoutARendererNothingChanges)
{
    WorldScriptContext::clear();
    test::LogCapture log;
    EXPECT_TRUE(run("setSharedShaderParameter(0, 1) setEnvMap('a.png', 'b.png', 0.5, true)"));
    EXPECT_EQ(shared()[0], 0.0f);
    EXPECT_EQ(renderer->getEnvMapBlender().getEnvMap(0), nullptr);
    EXPECT_TRUE(log.errors.empty());
}
