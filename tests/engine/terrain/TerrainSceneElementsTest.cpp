#include "base/math/MathUtil.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/material/BxMaterial.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using scenetest::u3m;

namespace
{
constexpr uint32_t GameDefaultFlags = 511;

// The density maps the resource cache holds.
std::vector<DensityMap*> cachedDensityMaps()
{
    std::vector<Resource*> resources;
    ResourceManager::getInstance().getResources(resources);
    std::vector<DensityMap*> maps;
    for (Resource* resource : resources)
        if (auto* map = dynamic_cast<DensityMap*>(resource))
            maps.push_back(map);
    return maps;
}

uint32_t countEntitiesNamed(const char* name)
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    uint32_t count = 0;
    for (Entity* entity : entities)
        if (std::strcmp(entity->getName(), name) == 0)
            ++count;
    return count;
}

template <typename Kind> Kind* childOfClass(Node* parent, uint32_t classId, uint32_t nth = 0)
{
    for (uint32_t i = 0; parent != nullptr && i < parent->getNumChildren(); ++i)
        if (parent->getChild(i)->isOfClass(classId) && nth-- == 0)
            return static_cast<Kind*>(parent->getChild(i));
    return nullptr;
}

class TerrainSceneElementsTest : public scenetest::SceneFileTest
{
protected:
    void SetUp() override
    {
        TerrainSceneElements::install();
        // The engine registers the same loader at start-up; the first of a type stays.
        ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<DensityMap, DensityMapDesc>>(
            ResourceTypeDensityMap, &DensityMap::resolveFilename));
        TerrainLoadSettings::set(nullptr, GameDefaultFlags);
        mapsBefore = cachedDensityMaps().size();
        ASSERT_TRUE(test::writeGreyPng(dir.file("fields.png"), 64, 64, 1));
        // A terrain sets itself up only over a height field.
        ASSERT_TRUE(terraintest::writeSamples(dir.file("height.png"), std::vector<uint16_t>(17 * 17, 0), 17));
        ASSERT_TRUE(test::writeGreyPng(dir.file("weight.png"), 16, 16, 255));
        write("foliage.xml", "<foliageType name=\"meadow\">"
                             "<foliageLayer name=\"short\" shapes=\"grass.u3m\" viewDistance=\"40\"/>"
                             "<foliageLayer name=\"lost\" shapes=\"missing.u3m\"/></foliageType>");
        write("grass.u3m", u3m("<Scene><TransformGroup name=\"blade\"/></Scene>"));
        write("broken.xml", "<foliageType name=\"x\"><foliageLayer name=\"nameless shapes\"/></foliageType>");
    }
    void TearDown() override
    {
        TerrainLoadSettings::set(nullptr, GameDefaultFlags);
        // Every map a load took is released with its nodes.
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore);
    }

    // Files 1 to 6 and material 1 come first.
    std::string header() const
    {
        return "<Files><File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"detail.png\"/>"
               "<File fileId=\"3\" filename=\"weight.png\"/><File fileId=\"4\" filename=\"fields.png\"/>"
               "<File fileId=\"5\" filename=\"foliage.xml\"/><File fileId=\"6\" filename=\"broken.xml\"/></Files>"
               "<Materials><Material materialId=\"1\" name=\"ground\"/></Materials>";
    }

    std::unique_ptr<TransformGroup> load(const std::string& scene)
    {
        const std::string path = write("terrain.u3m", u3m(header() + scene));
        EXPECT_TRUE(scenetest::xmllintAccepts(path)) << scene;
        bool external = false;
        return std::unique_ptr<TransformGroup>(
            U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
    }

    std::unique_ptr<TransformGroup> loadTerrain(const std::string& attributes, const std::string& layers)
    {
        return load("<Scene><TerrainTransformGroup name=\"T\" " + attributes + "><Layers>" + layers +
                    "</Layers></TerrainTransformGroup></Scene>");
    }

    scenetest::RecordingTextureSource textures;
    size_t mapsBefore = 0;
};

const std::string LayerA = "<Layer name=\"a\" detailMapId=\"2\" weightMapId=\"3\" distanceMapId=\"4\" unitSize=\"4\"/>";
const std::string LayerB = "<Layer name=\"b\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"4\" priority=\"1\"/>";
const std::string DetailLayer =
    "<DetailLayer name=\"grass\" materialId=\"1\" densityMapShaderNames=\"grassShader\" densityMapId=\"4\"/>";

struct TerrainCase
{
    const char* label;
    std::string attributes;
    std::string layers;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::function<void(TransformGroup* root, TerrainTransformGroup* terrain)> check;
};
} // namespace

TEST_F(TerrainSceneElementsTest, TerrainElementsFillTheDescription)
{
    const std::string material = "materialId=\"1\" ";
    const TerrainCase cases[] = {
        {"a terrain without a Layer builds no node, not even with detail layers and foliage",
         material, DetailLayer + "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"4\" numTypeIndexChannels=\"2\">"
                   "<FoliageType name=\"meadow\" foliageXmlId=\"5\"/></FoliageMultiLayer>",
         {}, {},
         [](TransformGroup* root, TerrainTransformGroup* terrain) {
             EXPECT_EQ(terrain, nullptr);
             EXPECT_EQ(root->getNumChildren(), 0u);
         }},
        {"lodBlendStart alone sets the dynamic start too",
         material + "lodBlendStart=\"50\" lodBlendEndDynamic=\"7\"", LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_FLOAT_EQ(terrain->getDesc().lodBlendStart, 50.0f);
             EXPECT_FLOAT_EQ(terrain->getDesc().lodBlendStartDynamic, 50.0f);
             EXPECT_FLOAT_EQ(terrain->getDesc().lodBlendEnd, 220.0f);
             EXPECT_FLOAT_EQ(terrain->getDesc().lodBlendEndDynamic, 7.0f);
         }},
        {"a default depth scale of 1 becomes 0.999, a pair's depth scale of 1 stays",
         material, LayerA + LayerB + "<LayerCombiner defaultDepthScale=\"1\" defaultSharpness=\"3\">"
                   "<LayerPair base=\"b\" top=\"a\"/><LayerPair base=\"b\" top=\"a\" depthScale=\"1\"/>"
                   "<LayerPair base=\"b\" top=\"a\" depthScale=\"1.5\" sharpness=\"2\"/></LayerCombiner>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             const TerrainDesc& desc = terrain->getDesc();
             EXPECT_FLOAT_EQ(desc.defaultDepthScale, 0.999f);
             ASSERT_EQ(desc.layerPairs.size(), 3u);
             EXPECT_EQ(desc.layerPairs[0].baseLayerIndex, 1u);
             EXPECT_EQ(desc.layerPairs[0].topLayerIndex, 0u);
             EXPECT_FLOAT_EQ(desc.layerPairs[0].depthScale, 0.999f);
             EXPECT_FLOAT_EQ(desc.layerPairs[0].sharpness, 3.0f);
             EXPECT_EQ(desc.layerPairs[1].depthScale, 1.0f);
             EXPECT_FLOAT_EQ(desc.layerPairs[2].depthScale, 0.999f);
             EXPECT_FLOAT_EQ(desc.layerPairs[2].sharpness, 2.0f);
         }},
        {"a combined layer does not find a layer defined after it",
         material, LayerA + "<CombinedLayer name=\"mix\" layers=\"a;b\" noiseFrequency=\"2\"/>" + LayerB,
         {"Warning: Layer b for combined layer mix was not found.\n"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             ASSERT_EQ(terrain->getDesc().combinedLayers.size(), 1u);
             const TerrainCombinedLayerDesc& mix = terrain->getDesc().combinedLayers[0];
             EXPECT_EQ(mix.count, 1u);
             EXPECT_EQ(mix.layerIndices[0], 0u);
             EXPECT_FLOAT_EQ(mix.noiseFrequency, 2.0f);
         }},
        {"five combined names keep the first four",
         material, LayerA + "<CombinedLayer layers=\"a;a;a;a;a\"/><CombinedLayer name=\"none\"/>",
         {"Warning: Too many layers for combined layer UnnamedLayer. Maximum is 4.\n"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             ASSERT_EQ(terrain->getDesc().combinedLayers.size(), 1u);
             EXPECT_EQ(terrain->getDesc().combinedLayers[0].count, 4u);
         }},
        {"star with star pairs by priority without warnings",
         material, LayerB + LayerA + "<Layer name=\"c\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\" "
                   "priority=\"2\"/><LayerCombiner><LayerPair base=\"*\" top=\"*\"/></LayerCombiner>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             // Priorities b 1, a 0, c 2: (b, a), (c, b), (c, a).
             std::vector<std::pair<uint32_t, uint32_t>> pairs;
             for (const TerrainLayerPairDesc& p : terrain->getDesc().layerPairs)
                 pairs.emplace_back(p.baseLayerIndex, p.topLayerIndex);
             EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 0}, {2, 1}}));
         }},
        {"named pairs warn about what they cannot pair",
         material, LayerA + LayerB + "<LayerCombiner><LayerPair top=\"a\"/><LayerPair base=\"b\"/>"
                   "<LayerPair base=\"x;a\" top=\"b;y\"/></LayerCombiner>",
         {"Warning: no base layer(s) specified - ignoring LayerPair.\n",
          "Warning: no top layer(s) specified - ignoring LayerPair.\n", "Warning: base layer 'x' not found.\n",
          "Warning: top layer 'b' is not above base layer 'a' -ignoring setting.\n",
          "Warning: top layer 'y' not found.\n"},
         {},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_TRUE(terrain->getDesc().layerPairs.empty()); }},
        {"a detail layer's cell size is scaled by the units per pixel",
         material + "unitsPerPixel=\"2\"",
         LayerA + "<DetailLayer name=\"grass\" materialId=\"1\" densityMapShaderNames=\"first;second;third\" "
                  "densityMapId=\"4\" numDensityMapChannels=\"3\" compressionChannels=\"1;2\" cellSize=\"4\" "
                  "distanceMapIds=\"2;99\" distanceMapLayers=\"1;300\" useInterpolatedDensityMap=\"FALSE\" "
                  "combinedValuesChannels=\"1 2;3 4 1;5 6 7;9\" remappings=\"1\" maxHeight=\"2.5\"/>",
         {"Warning: Unsupported U3M terrain detail feature 'remappings'\n"},
         // The layer's distance maps go to the LOD texture, which cannot decode the file.
         {"Error: Failed to load distance texture '" + dir.file("detail.png") + "'.\n"},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             auto* layer = childOfClass<TerrainLayerTransformGroup>(terrain, EntityClassId::TerrainLayerTransform);
             ASSERT_NE(layer, nullptr);
             EXPECT_STREQ(layer->getName(), "grass");
             EXPECT_EQ(layer->getTerrain(), terrain);
             const TerrainDetailLayerDesc& desc = layer->getDesc();
             EXPECT_FLOAT_EQ(desc.cellSize, 8.0f);
             EXPECT_EQ(desc.densityMapShaderNames[0], "first");
             EXPECT_EQ(desc.densityMapShaderNames[1], "second");
             ASSERT_NE(desc.densityMap, nullptr);
             EXPECT_FALSE(desc.densityMap->hasTypeIndexChannels());
             EXPECT_EQ(desc.densityMap->getNumChannels(), 3u);
             EXPECT_EQ(desc.densityMap->getNumCompressionRanges(), 3u);
             EXPECT_EQ(desc.densityMap->getCompressionRangeFirstChannels()[1], 2u);
             EXPECT_EQ(desc.distanceMapNumChannels, 3u);
             ASSERT_EQ(desc.numDistanceMaps, 2u);
             EXPECT_NE(desc.distanceMapPaths[0].find("detail.png"), std::string::npos);
             EXPECT_TRUE(desc.distanceMapPaths[1].empty());
             ASSERT_EQ(desc.numDistanceMapLayers, 2u);
             EXPECT_EQ(desc.distanceMapLayers[1], 300u & 0xffu);
             EXPECT_FALSE(desc.useInterpolatedDensityMap[0]);
             EXPECT_TRUE(desc.useInterpolatedDensityMap[1]);
             EXPECT_TRUE(desc.hasCombinedValues);
             ASSERT_EQ(desc.numCombinedValuePairs[0], 1u);
             ASSERT_EQ(desc.numCombinedValuePairs[1], 1u);
             EXPECT_EQ(desc.combinedValuePairs[0][0][1], 2u);
             EXPECT_EQ(desc.combinedValuePairs[1][0][0], 3u);
             EXPECT_FLOAT_EQ(desc.maxHeight, 2.5f);
             // The layer holds the map with the cache and the material with the table gone.
             EXPECT_EQ(desc.densityMap->getRefCount(), 1);
             ASSERT_NE(desc.material, nullptr);
             EXPECT_EQ(desc.material->getRefCount(), 2);
         }},
        {"detail layers without material, name, shader or map are ignored",
         material, LayerA + "<DetailLayer name=\"a\" densityMapShaderNames=\"s\" densityMapId=\"4\"/>"
                   "<DetailLayer materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"4\"/>"
                   "<DetailLayer name=\"b\" materialId=\"1\" densityMapId=\"4\"/>"
                   "<DetailLayer name=\"c\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"9\"/>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_EQ(terrain->getNumChildren(), 0u); }},
        {"patchVisibility TRUE switches patch visibility off",
         material + "patchVisibility=\"TRUE\"", LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_FALSE(terrain->getDesc().patchVisibility); }},
        {"the missing material id warning has no line end",
         "", LayerA, {"Warning: Material id not specified for terrain 'T'"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_EQ(terrain->getDesc().material, nullptr); }},
        {"an unknown material id is named",
         "materialId=\"8\"", LayerA, {"Warning: Material with id 8 not found in terrain 'T'.\n"}, {}, nullptr},
        {"the description takes the terrain's files, names and settings",
         material + "heightMapId=\"1\" patchSize=\"33\" maxLODDistance=\"5\" heightScale=\"3\" castShadowMap=\"TRUE\"",
         "<Layer detailMap=\"rock\" detailMapId=\"2\" weightMapId=\"3\" normalMapId=\"1\" unitSize=\"2\" "
         "plane=\"zy\" attributes=\"1 2 3\" priority=\"7\" distanceMapId=\"4\"/><Layer detailMapId=\"2\" weightMapId=\"3\" "
         "distanceMapId=\"4\" unitSize=\"1\" "
         "plane=\"XY\"/><Layer detailMapId=\"2\" weightMapId=\"9\" unitSize=\"1\"/>"
         "<InfoLayer name=\"soil\" fileId=\"1\" numChannels=\"3\" runtime=\"true\"/><InfoLayer name=\"none\"/>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             const TerrainDesc& desc = terrain->getDesc();
             EXPECT_NE(desc.heightMapPath.find("height.png"), std::string::npos);
             EXPECT_EQ(desc.patchSize, 33u);
             EXPECT_FLOAT_EQ(desc.maxLODDistance, 5.0f);
             EXPECT_FLOAT_EQ(terrain->getTerrain().getHeightScale(), 3.0f);
             EXPECT_FLOAT_EQ(terrain->getTerrain().getUnitsPerPixel(), 1.6f);
             EXPECT_TRUE(desc.castShadowMap);
             EXPECT_EQ(desc.sceneFileStem, "terrain.");
             EXPECT_EQ(desc.cacheFilenamesPrefix, "T");
             EXPECT_FALSE(desc.sceneDirectory.empty());
             ASSERT_EQ(desc.layers.size(), 2u);
             EXPECT_EQ(desc.layers[0].name, "rock");
             EXPECT_FLOAT_EQ(desc.layers[0].plane, 1.0f);
             EXPECT_EQ(desc.layers[0].attributes, (std::vector<float>{1.0f, 2.0f, 3.0f}));
             EXPECT_EQ(desc.layers[0].priority, 7);
             EXPECT_FALSE(desc.layers[0].normalMapPath.empty());
             EXPECT_EQ(desc.layers[1].name, "UnnamedLayer");
             EXPECT_FLOAT_EQ(desc.layers[1].plane, 0.0f);
             EXPECT_FLOAT_EQ(desc.layers[1].blendContrast, 0.5f);
             ASSERT_EQ(desc.infoLayers.size(), 1u);
             EXPECT_EQ(desc.infoLayers[0].numChannels, 3u);
             EXPECT_TRUE(desc.infoLayers[0].runtime);
         }},
        {"the node takes translation, rotation, visibility, mask and only a static body",
         material + "nodeId=\"9\" translation=\"1 2 3\" rotation=\"0 90 0\" scale=\"2 2 2\" visibility=\"false\" "
                    "objectMask=\"7\" static=\"true\" restitution=\"0.5\" staticFriction=\"0.25\" "
                    "dynamicFriction=\"0.75\" collisionMask=\"6\"",
         LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_EQ(terrain->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
             EXPECT_FLOAT_EQ(terrain->getRotation().y, MathUtil::degToRad(90.0f));
             EXPECT_EQ(terrain->getScale(), Vector3(1.0f, 1.0f, 1.0f));
             EXPECT_EQ(terrain->getState() & ScenegraphNode::Visible, 0u);
             EXPECT_EQ(terrain->getObjectMask(), 7u);
             const auto* body = dynamic_cast<const Bt2PhysicsRBObject*>(terrain->getPhysicsObject());
             ASSERT_NE(body, nullptr);
             EXPECT_EQ(body->getNode(), terrain);
             EXPECT_EQ(body->getFlags() & 0x1c8u, 0x48u);
             EXPECT_EQ(body->getCollisionMask(), 6u);
             EXPECT_FLOAT_EQ(body->getRestitution(), 0.5f);
             EXPECT_FLOAT_EQ(body->getStaticFriction(), 0.25f);
             EXPECT_FLOAT_EQ(body->getDynamicFriction(), 0.75f);
             // Registered under its node id: user attributes find it.
             const UserAttribute* attribute = terrain->getUserAttributes().find("tag");
             ASSERT_NE(attribute, nullptr);
             EXPECT_STREQ(attribute->getString(), "ground");
         }},
        {"a dynamic body is not carried over",
         material + "dynamic=\"true\"", LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_FALSE(terrain->getPhysicsObject()->isRigidBody());
         }},
        {"foliage types without a name, a file or a map, or with a bad file, are reported",
         material, LayerA + "<FoliageType name=\"outside\" foliageXmlId=\"5\"/>"
                   "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"4\" numTypeIndexChannels=\"2\">"
                   "<FoliageType foliageXmlId=\"5\"/><FoliageType name=\"nofile\" foliageXmlId=\"9\"/>"
                   "<FoliageType name=\"bad\" foliageXmlId=\"6\"/></FoliageMultiLayer>"
                   "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"4\">"
                   "<FoliageType name=\"nomap\" foliageXmlId=\"5\"/></FoliageMultiLayer>",
         {},
         {"Error: Failed to load terrain foliage layer 'Unknown'.\n",
          "Error: Failed to load terrain foliage layer 'nofile'.\n", "Error: Failed to load foliage type 'bad'.\n",
          "Error: Failed to load terrain foliage layer 'nomap'.\n"},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_EQ(terrain->getNumChildren(), 0u); }},
    };
    const std::string userAttributes = "<UserAttributes><UserAttribute nodeId=\"9\">"
                                       "<Attribute name=\"tag\" type=\"string\" value=\"ground\"/>"
                                       "</UserAttribute></UserAttributes>";
    for (const TerrainCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<TransformGroup> root;
        {
            test::LogCapture log;
            root = load("<Scene><TerrainTransformGroup name=\"T\" " + c.attributes + "><Layers>" + c.layers +
                        "</Layers></TerrainTransformGroup></Scene>" + userAttributes);
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(log.warnings, c.warnings);
            EXPECT_EQ(log.errors, c.errors);
        }
        auto* terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
        if (c.check)
            c.check(root.get(), terrain);
        else
            EXPECT_NE(terrain, nullptr);
        root.reset();
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore);
    }
}

// A terrain that builds no node still lets go of its temporary group with its body and of its
// detail layers' density maps, and so does a loader dropped with a terrain still open.
TEST_F(TerrainSceneElementsTest, ATerrainThatBuildsNothingLetsGoOfWhatItHeld)
{
    const std::string terrain = "<TerrainTransformGroup name=\"Held\" materialId=\"1\" static=\"true\"><Layers>" +
                                DetailLayer + DetailLayer;
    const uint32_t before = countEntitiesNamed("Held");
    {
        std::unique_ptr<TransformGroup> root = load("<Scene>" + terrain + "</Layers></TerrainTransformGroup></Scene>");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getNumChildren(), 0u);
        EXPECT_EQ(countEntitiesNamed("Held"), before);
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore);
    }

    // The file ends inside the terrain: an XML error, and the loader goes unfinished.
    const std::string path = write("cut.u3m", "<u3M version=\"1.6\">" + header() + "<Scene>" + terrain);
    {
        test::LogCapture log;
        StreamQueue queue;
        U3MLoad loader;
        EXPECT_FALSE(loader.load(path.c_str(), &queue, false, false, false));
        EXPECT_EQ(countEntitiesNamed("Held"), before + 1);
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore + 1);
    }
    EXPECT_EQ(countEntitiesNamed("Held"), before);
    EXPECT_EQ(cachedDensityMaps().size(), mapsBefore);
}

// Foliage types wait for their terrain; the loader's finishing step loads each layer's shapes
// and hangs one foliage group per layer under the terrain.
TEST_F(TerrainSceneElementsTest, FoliageLayersAreBuiltWhenTheLoadFinishes)
{
    test::LogCapture log;
    std::unique_ptr<TransformGroup> root =
        loadTerrain("materialId=\"1\" heightMapId=\"1\" unitsPerPixel=\"2\"",
                    LayerA + "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"6\" numTypeIndexChannels=\"2\" "
                             "compressionChannels=\"3\"><FoliageType name=\"meadow\" foliageXmlId=\"5\"/>"
                             "<FoliageType name=\"second\" foliageXmlId=\"5\"/></FoliageMultiLayer>");
    ASSERT_NE(root, nullptr);
    auto* terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
    ASSERT_NE(terrain, nullptr);
    const std::string missing = dir.file("missing.u3m");
    const std::vector<std::string> lost = {
        "Error: u3m  '" + missing + "' could not be found.\n",
        "Error: FoliageTransformGroup: cannot load '" + missing + "' - ignoring layer 'lost'\n"};
    std::vector<std::string> expected = lost;
    expected.insert(expected.end(), lost.begin(), lost.end());
    EXPECT_EQ(log.errors, expected);

    // One group per type for its loadable layer, with the type index counting up from 1, after the one patch.
    ASSERT_EQ(terrain->getNumChildren(), 3u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* foliage = childOfClass<FoliageTransformGroup>(terrain, EntityClassId::FoliageTransform, i);
        ASSERT_NE(foliage, nullptr);
        EXPECT_STREQ(foliage->getName(), "short");
        EXPECT_EQ(foliage->getTerrain(), terrain);
        EXPECT_FLOAT_EQ(foliage->getDesc().viewDistance, 80.0f);
        EXPECT_EQ(foliage->getDesc().densityMapTypeIndex, i + 1);
        EXPECT_EQ(foliage->getLayer().shapesPath, dir.file("grass.u3m"));
        ASSERT_NE(foliage->getDesc().densityMap, nullptr);
        EXPECT_TRUE(foliage->getDesc().densityMap->hasTypeIndexChannels());
    }
    // Both groups hold the one map; the constructors and the load let go of theirs.
    EXPECT_EQ(childOfClass<FoliageTransformGroup>(terrain, EntityClassId::FoliageTransform)
                  ->getDesc()
                  .densityMap->getRefCount(),
              2);
    EXPECT_EQ(countEntitiesNamed("blade"), 0u);

    // Without type-index channels every layer keeps the index unset.
    root = loadTerrain("materialId=\"1\"", LayerA + "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"6\" "
                                                    "numTypeIndexChannels=\"0\"><FoliageType name=\"m\" "
                                                    "foliageXmlId=\"5\"/></FoliageMultiLayer>");
    ASSERT_NE(root, nullptr);
    terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
    ASSERT_NE(terrain, nullptr);
    auto* foliage = childOfClass<FoliageTransformGroup>(terrain, EntityClassId::FoliageTransform);
    ASSERT_NE(foliage, nullptr);
    EXPECT_EQ(foliage->getDesc().densityMapTypeIndex, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(foliage->getDesc().viewDistance, 40.0f * 1.6f);
}

// A clone of a terrain is a plain transform group: the terrain's data is not shared.
TEST_F(TerrainSceneElementsTest, TerrainNodesCloneAsPlainTransformGroups)
{
    std::unique_ptr<TransformGroup> root = loadTerrain("materialId=\"1\"", LayerA + DetailLayer);
    ASSERT_NE(root, nullptr);
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(root.get(), false, 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getNumChildren(), 1u);
    Node* copy = clone->getChild(0);
    EXPECT_TRUE(copy->isOfClass(EntityClassId::Transform));
    EXPECT_FALSE(copy->isOfClass(EntityClassId::TerrainTransform));
    ASSERT_EQ(copy->getNumChildren(), 1u);
    EXPECT_FALSE(copy->getChild(0)->isOfClass(EntityClassId::TerrainLayerTransform));
    EXPECT_STREQ(EntityClassId::getMaskName(root->getChild(0)->getClassMask()), "TerrainTransform");
}

// Where a density map is read from: with the flag and a load directory, the map's twin there.
TEST_F(TerrainSceneElementsTest, DensityMapNamesPreferTheLoadDirectory)
{
    const std::string table = dir.file("fields.png");
    const struct
    {
        const char* label;
        std::vector<std::string> files;
        uint32_t flags;
        bool withDirectory;
        // Found in the load directory, or empty.
        const char* primary;
    } cases[] = {
        {"the BDM form wins over brle", {"fields.bdm", "fields.brle", "fields.png"}, 0x10, true, "fields.bdm"},
        {"then brle", {"fields.brle", "fields.png"}, 0x10, true, "fields.brle"},
        {"then the file itself", {"fields.png"}, GameDefaultFlags, true, "fields.png"},
        {"with none of them only the file table's path", {"other.bdm", "fields"}, 0x10, true, ""},
        {"without the flag only the file table's path", {"fields.bdm"}, 0x0f, true, ""},
        {"without a directory only the file table's path", {"fields.bdm"}, 0x10, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir loadDir;
        for (const std::string& name : c.files)
            test::writeFile(loadDir.file(name), "x");
        TerrainLoadSettings::set(c.withDirectory ? loadDir.file("").c_str() : nullptr, c.flags);
        std::vector<std::string> expected;
        if (*c.primary != '\0')
            expected.push_back(loadDir.file(c.primary));
        expected.push_back(table);
        EXPECT_EQ(TerrainSceneElements::getDensityMapNames(table), expected);
    }
    // A table path without a directory or extension is looked for by its name alone.
    test::TempDir loadDir;
    test::writeFile(loadDir.file("plain"), "x");
    TerrainLoadSettings::set(loadDir.file("").c_str(), 0x10);
    EXPECT_EQ(TerrainSceneElements::getDensityMapNames("plain"),
              (std::vector<std::string>{loadDir.file("plain"), "plain"}));
}

TEST_F(TerrainSceneElementsTest, ADetailLayerReadsItsMapFromTheLoadDirectoryOrOnlyTheFileTable)
{
    test::TempDir loadDir;
    test::writeFile(loadDir.file("fields.bdm"), test::uniformBdm(64, 1, {}, 1));
    TerrainLoadSettings::set(loadDir.file("").c_str(), GameDefaultFlags);
    {
        std::unique_ptr<TransformGroup> root = loadTerrain("materialId=\"1\"", LayerA + DetailLayer);
        ASSERT_NE(root, nullptr);
        auto* terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
        auto* layer = childOfClass<TerrainLayerTransformGroup>(terrain, EntityClassId::TerrainLayerTransform);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->getDesc().densityMap, nullptr);
        EXPECT_EQ(layer->getDesc().densityMap->getName(), loadDir.file("fields.bdm"));
        EXPECT_EQ(layer->getDesc().densityMap->getWidth(), 64u);
    }

    // Neither form there and no file in the table's place: one failed load, of the table's path.
    TerrainLoadSettings::set(dir.file("empty/").c_str(), GameDefaultFlags);
    const std::string absent = dir.file("absent.png");
    test::LogCapture log;
    std::unique_ptr<TransformGroup> root =
        load("<Files><File fileId=\"7\" filename=\"absent.png\"/></Files><Scene><TerrainTransformGroup "
             "materialId=\"1\"><Layers>" + LayerA +
             "<DetailLayer name=\"g\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"7\"/>"
             "</Layers></TerrainTransformGroup></Scene>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Failed to load DensityMap image '" + absent + "'.\n",
                                                    "Error: Can't load resource '" + absent + "'.\n"}));
    EXPECT_EQ(root->getChild(0)->getNumChildren(), 0u);
}

// Different layouts of one file are different maps; equal ones share one.
TEST_F(TerrainSceneElementsTest, DensityMapLayoutsKeyTheCache)
{
    ResourceManager& resources = ResourceManager::getInstance();
    const std::string path = dir.file("fields.png");
    DensityMapDesc a;
    a.numChannels = 4;
    a.numCompressionRanges = 2;
    a.compressionRangeFirstChannel[0] = 3;
    DensityMapDesc b = a;
    b.compressionRangeFirstChannel[0] = 1;
    DensityMapDesc c = a;
    c.numTypeIndexChannels = 1;
    const DensityMapDesc* descs[] = {&a, &b, &c, &a};
    std::vector<Resource*> loaded;
    for (const DensityMapDesc* desc : descs)
        loaded.push_back(resources.loadResource(path.c_str(), ResourceTypeDensityMap, desc, nullptr, true, true));
    for (Resource* r : loaded)
        ASSERT_NE(r, nullptr);
    EXPECT_NE(loaded[0], loaded[1]);
    EXPECT_NE(loaded[0], loaded[2]);
    EXPECT_NE(loaded[1], loaded[2]);
    EXPECT_EQ(loaded[0], loaded[3]);
    EXPECT_TRUE(static_cast<DensityMap*>(loaded[2])->hasTypeIndexChannels());
    EXPECT_FALSE(static_cast<DensityMap*>(loaded[0])->hasTypeIndexChannels());
    EXPECT_TRUE(resources.isKeyOrderStrict());
    for (Resource* r : loaded)
        resources.releaseResource(r);
}

// The foliage waits for the finishing step; a terrain deleted before it gets none, and the
// foliage types go without building anything.
TEST_F(TerrainSceneElementsTest, FoliageOfATerrainGoneBeforeTheLoadFinishesIsDropped)
{
    const std::string path = write(
        "gone.u3m", u3m(header() + "<Scene><TerrainTransformGroup name=\"Gone\" materialId=\"1\"><Layers>" + LayerA +
                        "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"4\" numTypeIndexChannels=\"1\">"
                        "<FoliageType name=\"meadow\" foliageXmlId=\"5\"/></FoliageMultiLayer></Layers>"
                        "</TerrainTransformGroup><TransformGroup name=\"kept\"/></Scene>"));
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    TransformGroup* root = loader.getRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);
    ASSERT_TRUE(root->getChild(0)->isOfClass(EntityClassId::TerrainTransform));
    delete root->getChild(0);
    scenetest::finish(queue);
    EXPECT_EQ(loader.getStreamingState(), Streamable::StateFinished);
    std::unique_ptr<TransformGroup> kept(loader.takeRoot());
    ASSERT_EQ(kept->getNumChildren(), 1u);
    EXPECT_STREQ(kept->getChild(0)->getName(), "kept");
    // No layer file was even tried.
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(countEntitiesNamed("blade"), 0u);
}
