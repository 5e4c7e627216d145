/*
 * Runs Lua snippets that change render state shared by the whole scene, then reads the result from
 * the C++ side: the renderer's shader parameters, the culling grids, the instanced mesh manager
 * and the environment map blender. The culling world and the mesh manager are reached as
 * singletons, the rest through the fixture's renderer. Log captures check which calls warn, fail
 * or stay silent.
 */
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
    // Reads the render context's own array, so a test sees what the script wrote without going
    // through another script call.
    const float* shared() { return renderer->getRenderContext().sharedShaderParameters; }
};
} // namespace

TEST_F(SharedRenderStateScriptTest, SharedShaderParametersTakeIndicesZeroToThree)
{
    // Only 0 and 3 are in range. The 9s sent to 4, -1 and 2^31 must not land in any of the four
    // values, so an index too big for a signed 32-bit integer must not wrap onto a valid one.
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
        // The last script argument is the wanted size, rounded up to a power of two and held at
        // 128: 5 gives 8, 100 gives 128, and 200 would give 256, so it warns and stays at 128.
        // Zero gives 1. Levels count the halvings down to one cell, plus one: 128 has 8, 8 has 4,
        // 1 has 1.
        const char* call;
        CullingGrid2D* grid;
        uint32_t size;
        uint32_t levels;
        // Null means the call must log no warning at all.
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
        // A fresh capture per row keeps the warning of the 200 row from counting against the rows
        // after it.
        test::LogCapture log;
        ASSERT_TRUE(run(c.call));
        EXPECT_EQ(c.grid->getSize(), c.size) << c.call;
        EXPECT_EQ(c.grid->getLevels(), c.levels) << c.call;
        if (c.warning != nullptr)
            EXPECT_EQ(log.warnings, (std::vector<std::string>{c.warning})) << c.call;
        else
            EXPECT_TRUE(log.warnings.empty()) << c.call;
    }
    // The bounds come as the three minimums, then the three maximums: -500 is the first argument
    // and 10 the fifth.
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

TEST_F(SharedRenderStateScriptTest, EnvironmentMapsGoToTheBlenderWithTheirWeight)
{
    // A small valid cube map, one of the environment-map fuzz seeds.
    const std::string cube = test::readFile(std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/envmap_file_fuzz/rgba_cube8.dds");
    ASSERT_FALSE(cube.empty());
    ASSERT_TRUE(test::writeFile(dir.file("day.dds"), cube));
    ASSERT_TRUE(test::writeFile(dir.file("night.dds"), cube));
    const EnvMapBlender& blender = renderer->getEnvMapBlender();

    // Loaded now: a weight below 0.001 counts as 0 and needs only the first map.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.dds', DIR .. '/night.dds', 0.0005, true)"));
    // Stops here if nothing was loaded, since the checks below describe the maps in use.
    ASSERT_NE(blender.getFirstMap(), nullptr);
    EXPECT_EQ(blender.getFirstName(), dir.file("day.dds"));
    EXPECT_EQ(blender.getSecondName(), dir.file("day.dds"));
    EXPECT_EQ(blender.getCurrentWeight(), 0.0f);
    // The pair with its weight, then above 0.999 only the second map.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.dds', DIR .. '/night.dds', 0.25, true)"));
    EXPECT_EQ(blender.getSecondName(), dir.file("night.dds"));
    EXPECT_EQ(blender.getCurrentWeight(), 0.25f);
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.dds', DIR .. '/night.dds', 0.9995, true)"));
    EXPECT_EQ(blender.getFirstName(), dir.file("night.dds"));
    EXPECT_EQ(blender.getCurrentWeight(), 1.0f);
    // A weight that is no number counts as 0.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/day.dds', DIR .. '/night.dds', 0/0, true)"));
    EXPECT_EQ(blender.getCurrentWeight(), 0.0f);

    // A missing file keeps the pair in use and names itself.
    test::LogCapture log;
    // The 0/0 call above left day.dds as the first map, so finding it here shows that the failed
    // load replaced nothing.
    ASSERT_TRUE(run("setEnvMap(DIR .. '/gone.dds', DIR .. '/night.dds', 0.5, true)"));
    EXPECT_EQ(blender.getFirstName(), dir.file("day.dds"));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors[0].find("gone.dds"), std::string::npos) << log.errors[0];
}

TEST_F(SharedRenderStateScriptTest, WithoutARendererNothingChanges)
{
    // Takes the renderer away from the script functions only. The fixture still holds it, so its
    // state can be read below, and the silent log shows that no load of the two png names was
    // reported as failed.
    WorldScriptContext::clear();
    test::LogCapture log;
    EXPECT_TRUE(run("setSharedShaderParameter(0, 1) setEnvMap('a.png', 'b.png', 0.5, true)"));
    EXPECT_EQ(shared()[0], 0.0f);
    EXPECT_EQ(renderer->getEnvMapBlender().getFirstMap(), nullptr);
    EXPECT_TRUE(log.errors.empty());
}
