#pragma once

#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "base/misc/BitVector.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureEntity.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/TerrainScriptFunctions.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/terrain/TerrainDeformation.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainDetailUpdater.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/engine/terrain/FoliageTypeFixtures.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace terrainscripttest
{
constexpr uint32_t Side = 33;
constexpr uint32_t GameDefaultFlags = 511;

// The bodies over "field" (its surface is at 32.77 + 1.024 z): a static "wall" (a closed box
// mesh, x -11.4 .. -8.4, y 42 .. 46, z -2.1 .. 2.3) and a static "post" (x and z 19.8 .. 20.4,
// y 59 .. 61), both above the surface and below the turned copy's, and a dynamic "cart" box
// (2 x 1 x 3) at (20, 14, -20), partly sunk into the slope.
inline std::string physicsFile()
{
    return "<u3M version=\"1.6\"><Materials><Material materialId=\"1\" name=\"plain\"/></Materials><Shapes>" +
           worldfixture::boxShape("wall", 20, 1.5f, 2.0f, 2.2f) + worldfixture::boxShape("post", 21, 0.3f, 1.0f, 0.3f) +
           worldfixture::boxShape("cart", 22, 1.0f, 0.5f, 1.5f) +
           "</Shapes><Scene>"
           "<Shape name=\"wall\" shapeId=\"20\" materialIds=\"1\" translation=\"-9.9 44 0.1\" static=\"true\"/>"
           "<Shape name=\"post\" shapeId=\"21\" materialIds=\"1\" translation=\"20.1 60 20.1\" static=\"true\"/>"
           "<Shape name=\"cart\" shapeId=\"22\" materialIds=\"1\" translation=\"20 14 -20\" static=\"false\""
           " dynamic=\"true\"/>"
           "</Scene></u3M>\n";
}

// What a game's scene loads need for terrains: the scene elements, the density-map loader
// and the game's default load settings.
inline void installTerrainLoading()
{
    TerrainSceneElements::install();
    ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<DensityMap, DensityMapDesc>>(
        ResourceTypeDensityMap, &DensityMap::resolveFilename));
    TerrainLoadSettings::set(nullptr, GameDefaultFlags);
}

// A fresh physics world, as the physics suites have.
inline void freshPhysicsWorld()
{
    PhysicsManager::getInstance().waitForSimulation();
    PhysicsManager::getInstance().destroyContext();
}

// Two terrains over one ImageMagick-made height field rising along z (2 units a sample, 64
// wide): "field" as loaded, "turned" scaled 2 and turned 90 degrees about y by the script.
// Base layers grass (x < 0), dirt (x >= 0) and gravel (nowhere) on 64-texel weight maps,
// combined layers "mix" (grass, dirt) and "single" (gravel), an info layer, a detail layer
// "ground", the foliage "wheat" and "heaps", a detail layer of 64 x 64 pixels with 3 type
// channels and 5 height channels up to 4 units (7.75 height units a unit).
class TerrainScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        installTerrainLoading();
        ASSERT_TRUE(test::haveTool("convert"));
        const std::string d = "'" + dir.path() + "/";
        int code = 0;
        test::runCommand("convert -size 33x33 -depth 16 gradient:black-white -colorspace Gray " + d + "height.png' && "
                         "convert -size 64x64 xc:black -fill white -draw 'rectangle 0,0 31,63' " + d + "grass.png' && "
                         "convert -size 64x64 xc:black -fill white -draw 'rectangle 32,0 63,63' " + d + "dirt.png' && "
                         "convert -size 64x64 xc:black " + d + "gravel.png' && "
                         "convert -size 64x64 xc:gray50 " + d + "detail.png' && "
                         "convert -size 64x64 xc:black -depth 8 " + d + "fields.png' && "
                         "convert -size 64x64 xc:black -depth 8 " + d + "heaps.png'",
                         &code);
        ASSERT_EQ(code, 0);
        samples = terraintest::magickSamples16(dir.file("height.png"));
        ASSERT_EQ(samples.size(), size_t(Side) * Side);
        ASSERT_TRUE(test::writeFile(dir.file("wheat.xml"), foliagetest::ScriptWheatXml));
        ASSERT_TRUE(test::writeFile(dir.file("blade.u3m"), scenetest::u3m("<Scene><TransformGroup name=\"b\"/></Scene>")));
        const std::string layers =
            "<Layer name=\"grass\" detailMapId=\"2\" weightMapId=\"3\" distanceMapId=\"2\" unitSize=\"4\" "
            "attributes=\"1 2 3\"/>"
            "<Layer name=\"dirt\" detailMapId=\"2\" weightMapId=\"4\" unitSize=\"4\" attributes=\"4 5 6 7 8 9\"/>"
            "<Layer name=\"gravel\" detailMapId=\"2\" weightMapId=\"5\" unitSize=\"4\" attributes=\"10\"/>"
            "<CombinedLayer name=\"mix\" layers=\"grass;dirt\" noiseFrequency=\"0.37\"/>"
            "<CombinedLayer name=\"single\" layers=\"gravel\"/>"
            "<InfoLayer name=\"info\" fileId=\"6\" numChannels=\"2\" runtime=\"true\"/>"
            "<DetailLayer name=\"ground\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"6\"/>"
            "<DetailLayer name=\"heaps\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"8\" cellSize=\"8\" "
            "numDensityMapChannels=\"8\" heightFirstChannel=\"3\" heightNumChannels=\"5\" maxHeight=\"4\"/>"
            "<FoliageMultiLayer densityMapId=\"6\" numChannels=\"4\" numTypeIndexChannels=\"2\">"
            "<FoliageType name=\"wheat\" foliageXmlId=\"7\"/></FoliageMultiLayer>";
        const std::string terrain = "unitsPerPixel=\"2\" heightScale=\"65.535\" materialId=\"1\"><Layers>" + layers +
                                    "</Layers></TerrainTransformGroup>";
        ASSERT_TRUE(test::writeFile(
            dir.file("terrain.u3m"),
            scenetest::u3m("<Files><File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"detail.png\"/>"
                           "<File fileId=\"3\" filename=\"grass.png\"/><File fileId=\"4\" filename=\"dirt.png\"/>"
                           "<File fileId=\"5\" filename=\"gravel.png\"/><File fileId=\"6\" filename=\"fields.png\"/>"
                           "<File fileId=\"7\" filename=\"wheat.xml\"/><File fileId=\"8\" filename=\"heaps.png\"/></Files>"
                           "<Materials><Material materialId=\"1\" name=\"groundMaterial\"/></Materials><Scene>"
                           "<TerrainTransformGroup name=\"field\" heightMapId=\"1\" " + terrain +
                           "<TerrainTransformGroup name=\"turned\" heightMapId=\"1\" " + terrain + "</Scene>")));
        ASSERT_TRUE(scenetest::xmllintAccepts(dir.file("terrain.u3m")));
        freshPhysicsWorld();
        ASSERT_TRUE(run("terrains = loadU3MFile(DIR .. '/terrain.u3m') field = getChild(terrains, 'field')"
                        " turned = getChild(terrains, 'turned') setScale(turned, 2, 2, 2)"
                        " setRotation(turned, 0, math.pi / 2, 0)"));
        ASSERT_NE(id("field"), 0u);
        ASSERT_NE(id("turned"), 0u);
        field = static_cast<TerrainTransformGroup*>(EntityManager::getInstance().findEntity(id("field")));
        ASSERT_EQ(field->getTerrain().getHeightMapSize(), Side);
        ASSERT_EQ(field->getTerrain().getWeightMapSize(), 64u);
    }

    void TearDown() override
    {
        PhysicsManager::getInstance().waitForSimulation();
        run("if terrains ~= nil and terrains ~= 0 and entityExists(terrains) then delete(terrains) end");
        PhysicsManager::getInstance().destroyContext();
        TerrainLoadSettings::set(nullptr, GameDefaultFlags);
        worldtest::WorldSceneTest::TearDown();
    }

    float sample(uint32_t col, uint32_t row) const { return float(samples[row * Side + col]) * (65.535f / 65535.0f); }

    // The base layer (0 grass, 1 dirt, 2 gravel) the weight-map texel holds.
    uint32_t texelLayer(uint32_t x, uint32_t z) const { return field->getTerrain().getLodTexture().getLayerIndex(x, z); }

    std::vector<uint16_t> samples;
    TerrainTransformGroup* field = nullptr;
};
} // namespace terrainscripttest
