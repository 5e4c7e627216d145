/*
 * Checks that starting the engine registers start and end handlers for the terrain elements, and
 * that the load directory and flags given to the engine arrive in TerrainLoadSettings.
 */
#include "engine/app/EngineInitParams.h"
#include "engine/app/EngineManager.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/terrain/TerrainLoadSettings.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t TerrainElement = 49;
constexpr uint32_t FoliageMultiLayerElement = 55;
} // namespace

// The engine installs the terrain elements before any load and hands its terrain load
// directory down to the loader.
TEST(TerrainEngineSetupTest, TheEngineInstallsTheElementsAndHandsDownItsLoadDirectory)
{
    // With both entries cleared first, the handlers found after init() must have been put there by
    // it.
    U3MElementHooks::install(TerrainElement, nullptr, nullptr);
    U3MElementHooks::install(FoliageMultiLayerElement, nullptr, nullptr);
    EngineManager engine;
    EngineInitParams params;
    params.restart = true;
    ASSERT_TRUE(engine.init(params));
    EXPECT_NE(U3MElementHooks::getStart(TerrainElement), nullptr);
    EXPECT_NE(U3MElementHooks::getEnd(TerrainElement), nullptr);
    EXPECT_NE(U3MElementHooks::getEnd(FoliageMultiLayerElement), nullptr);

    // Backslashes become slashes and a closing slash is added. A null directory later resets it to
    // empty, while the flags are still taken over.
    engine.setTerrainLoadDirectory("maps\\map01", TerrainLoadSettings::DensityMapsUseLoadDir);
    EXPECT_EQ(TerrainLoadSettings::getDirectory(), "maps/map01/");
    EXPECT_EQ(TerrainLoadSettings::getFlags(), TerrainLoadSettings::DensityMapsUseLoadDir);
    engine.setTerrainLoadDirectory(nullptr, 511);
    EXPECT_EQ(TerrainLoadSettings::getDirectory(), "");
    EXPECT_EQ(TerrainLoadSettings::getFlags(), 511u);
    engine.shutdown();
}
