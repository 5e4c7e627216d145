/*
 * Writes scene files with a terrain in them, loads them through U3MLoad and checks the nodes,
 * descriptions, log lines and density map references that come out. The fixture puts the input
 * files in place, installs the terrain elements and counts the cached density maps; after each
 * test the count must be back where it was. A terrain's own node exists once the file is parsed,
 * while foliage waits for the loader's finishing step, so some tests drive loader and stream queue
 * by hand. TerrainLoadSettings is global state that SetUp and TearDown both reset.
 */
#include "base/math/MathUtil.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/material/BxMaterial.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/BxShape.h"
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

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using scenetest::u3m;

namespace
{
// Bit 0x10, which turns on the density map lookup in the load directory, is among the nine bits
// set here. Tests that need it off pass their own flags.
constexpr uint32_t GameDefaultFlags = 511;

// The density maps the resource cache holds.
std::vector<DensityMap*> cachedDensityMaps()
{
    // Filtering by dynamic_cast leaves other kinds of resource out, so a difference in the size of
    // this list before and after a load means a density map that was kept or lost.
    std::vector<Resource*> resources;
    ResourceManager::getInstance().getResources(resources);
    std::vector<DensityMap*> maps;
    for (Resource* resource : resources)
        if (auto* map = dynamic_cast<DensityMap*>(resource))
            maps.push_back(map);
    return maps;
}

// Asks the entity manager and not one scene. It can therefore find groups that hang under no root,
// such as the temporary group of an unfinished terrain; compare with a count taken earlier where
// the name may be in use already.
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

// Searches the direct children only and returns null for a null parent or when too few match. The
// class test stands before the decrement, so nth counts matching children alone: with a patch,
// then two foliage groups, nth 1 gives the second foliage group. The cast is unchecked, so Kind
// has to belong to classId. The parent keeps ownership.
template <typename Kind> Kind* childOfClass(Node* parent, uint32_t classId, uint32_t nth = 0)
{
    for (uint32_t i = 0; parent != nullptr && i < parent->getNumChildren(); ++i)
        if (parent->getChild(i)->isOfClass(classId) && nth-- == 0)
            return static_cast<Kind*>(parent->getChild(i));
    return nullptr;
}

// Each test is held to the density map count with which it began. The load helpers return a root
// that the caller owns; it has to be gone before TearDown counts the maps, which a local
// unique_ptr ensures.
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
        // Taken before any load of the test. The cache is reached through a single instance, so
        // the tests compare with this number and not with 0.
        mapsBefore = cachedDensityMaps().size();
        ASSERT_TRUE(test::writeGreyPng(dir.file("fields.png"), 64, 64, 1));
        // A terrain sets itself up only over a height field.
        ASSERT_TRUE(terraintest::writeSamples(dir.file("height.png"), std::vector<uint16_t>(17 * 17, 0), 17));
        ASSERT_TRUE(test::writeGreyPng(dir.file("weight.png"), 16, 16, 255));
        // Three layers, of which lost names a shape file that does not exist: each foliage type
        // read from here gives two groups and one set of errors. Only short has a distance map and
        // states its channels.
        write("foliage.xml", "<foliageType>"
                             "<foliageLayer name=\"short\" shapeSource=\"grass.u3m\" cellSize=\"10\" "
                             "numDensityMapChannels=\"2\"><foliageState distanceMap=\"short.png\"/></foliageLayer>"
                             "<foliageLayer name=\"lost\" shapeSource=\"missing.u3m\"/>"
                             "<foliageLayer name=\"tall\" shapeSource=\"grass.u3m\" cellSize=\"40\"/></foliageType>");
        ASSERT_TRUE(test::writeGreyPng(dir.file("short.png"), 16, 16, 128));
        write("grass.u3m", u3m("<Scene><TransformGroup name=\"blade\"/></Scene>"));
        // Not readable as XML.
        write("broken.xml", "");
    }
    void TearDown() override
    {
        // Settings outlive the test object, so a load directory or flags set by a test would reach
        // the next one.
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
        // The same file is rewritten by each call. Its name matters too: the terrain's caches are
        // looked for under terrain, the scene's name.
        const std::string path = write("terrain.u3m", u3m(header() + scene));
        EXPECT_TRUE(scenetest::xmllintAccepts(path)) << scene;
        bool external = false;
        // A null result is passed on as it is, so the tests assert on the root before using it.
        return std::unique_ptr<TransformGroup>(
            U3MLoad::loadBlocking(path.c_str(), false, false, false, external, false));
    }

    // For scenes that need no more than the terrain, under the name T that cache names and log
    // lines repeat. Both arguments are raw XML text and go in unescaped.
    std::unique_ptr<TransformGroup> loadTerrain(const std::string& attributes, const std::string& layers)
    {
        return load("<Scene><TerrainTransformGroup name=\"T\" " + attributes + "><Layers>" + layers +
                    "</Layers></TerrainTransformGroup></Scene>");
    }

    scenetest::RecordingTextureSource textures;
    size_t mapsBefore = 0;
};

// Without a priority attribute a layer has priority 0, so a, b and c stand at 0, 1 and 2 however a
// scene orders them. Layer indexes do follow the scene's order.
const std::string LayerA = "<Layer name=\"a\" detailMapId=\"2\" weightMapId=\"3\" distanceMapId=\"4\" unitSize=\"4\"/>";
const std::string LayerB = "<Layer name=\"b\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"4\" priority=\"1\"/>";
const std::string LayerC = "<Layer name=\"c\" detailMapId=\"2\" weightMapId=\"3\" unitSize=\"1\" priority=\"2\"/>";
// Carries the four things a detail layer needs to be built: a material, a name, a shader name and
// a density map. The case of ignored layers takes them away one at a time.
const std::string DetailLayer =
    "<DetailLayer name=\"grass\" materialId=\"1\" densityMapShaderNames=\"grassShader\" densityMapId=\"4\"/>";

// One terrain and what its load must say and build. Warnings and errors are compared as complete
// lists in order, so an empty list means that nothing may be logged.
struct TerrainCase
{
    const char* label;
    std::string attributes;
    std::string layers;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    // Gets a null terrain where none was built. Left null itself, the case only asks that a
    // terrain node exists.
    std::function<void(TransformGroup* root, TerrainTransformGroup* terrain)> check;
};
// The cells of the terrain's layer-pair tables (base + top x layers) whose depth scale a pair set
// to 0.25.
std::vector<uint32_t> pairedCells(const TerrainTransformGroup& node)
{
    // The table has count x count cells, with the base layer running fastest: for three layers,
    // base 2 with top 1 is cell 5. Exact comparison works because 0.25 has an exact float value.
    const BaseTerrain& terrain = node.getTerrain();
    std::vector<uint32_t> cells;
    for (uint32_t i = 0; i < terrain.getLayerPairCount() * terrain.getLayerPairCount(); ++i)
        if (terrain.getLayerPairDepthScale()[i] == 0.25f)
            cells.push_back(i);
    return cells;
}
} // namespace

// Each case loads one terrain and compares the log before it looks at the nodes. Cases that start
// from material alone and add no heightMapId have no height field and hence no patch shapes, so
// their child counts cover detail layers and foliage only.
TEST_F(TerrainSceneElementsTest, TerrainElementsFillTheDescription)
{
    // Over a height field, so that the node hands the description on to its terrain.
    const std::string material = "materialId=\"1\" ";
    const std::string built = material + "heightMapId=\"1\" ";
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
         built + "lodBlendStart=\"50\" lodBlendEndDynamic=\"7\"", LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_FLOAT_EQ(terrain->getTerrain().getLodBlendStart(), 50.0f);
             // Only lodBlendStart is in the file; the dynamic start follows it. The two ends are
             // independent of each other: 220 is the default, 7 the given value.
             EXPECT_FLOAT_EQ(terrain->getTerrain().getLodBlendStartDynamic(), 50.0f);
             EXPECT_FLOAT_EQ(terrain->getTerrain().getLodBlendEnd(), 220.0f);
             EXPECT_FLOAT_EQ(terrain->getTerrain().getLodBlendEndDynamic(), 7.0f);
         }},
        {"a default depth scale of 1 becomes 0.999, a pair's depth scale of 1 stays",
         built, LayerA + LayerB + LayerC + "<LayerCombiner defaultDepthScale=\"1\" defaultSharpness=\"3\">"
                   "<LayerPair base=\"b\" top=\"a\"/><LayerPair base=\"c\" top=\"a\" depthScale=\"1\"/>"
                   "<LayerPair base=\"c\" top=\"b\" depthScale=\"1.5\" sharpness=\"2\"/></LayerCombiner>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             // Pair (base, top) at base + top x 3 of the terrain's tables.
             const GeoMipMappingTerrain& t = terrain->getTerrain();
             EXPECT_FLOAT_EQ(t.getDefaultDepthScale(), 0.999f);
             ASSERT_EQ(t.getLayerPairCount(), 3u);
             // Layers a, b and c are 0, 1 and 2. Cell 1 is (b, a), which gives neither value and
             // takes both defaults; cell 2 is (c, a) with its own 1, which is kept; cell 5 is (c,
             // b), where 1.5 is brought down to 0.999.
             const float* depth = t.getLayerPairDepthScale();
             const float* sharpness = t.getLayerPairSharpness();
             EXPECT_FLOAT_EQ(depth[1], 0.999f);
             EXPECT_FLOAT_EQ(sharpness[1], 3.0f);
             EXPECT_EQ(depth[2], 1.0f);
             EXPECT_FLOAT_EQ(depth[5], 0.999f);
             EXPECT_FLOAT_EQ(sharpness[5], 2.0f);
             EXPECT_FLOAT_EQ(depth[3], 0.999f); // not a pair: the default
         }},
        {"a combined layer does not find a layer defined after it",
         built, LayerA + "<CombinedLayer name=\"mix\" layers=\"a;b\" noiseFrequency=\"2\"/>" + LayerB,
         {"Warning: Layer b for combined layer mix was not found.\n"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             ASSERT_EQ(terrain->getTerrain().getCombinedLayers().size(), 1u);
             const BaseTerrain::CombinedLayer& mix = terrain->getTerrain().getCombinedLayers()[0];
             EXPECT_EQ(mix.name, "mix");
             // Layer a is defined before the combined layer and b after it, so one of the two
             // names is resolved and the other only warned about.
             EXPECT_EQ(mix.count, 1u);
             EXPECT_EQ(mix.layerIndices[0], 0u);
             EXPECT_FLOAT_EQ(mix.noiseFrequency, 2.0f);
         }},
        {"five combined names keep the first four",
         built, LayerA + "<CombinedLayer layers=\"a;a;a;a;a\"/><CombinedLayer name=\"none\"/>",
         {"Warning: Too many layers for combined layer UnnamedLayer. Maximum is 4.\n"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             // The combined layer without a layers attribute is dropped, leaving one. In the other
             // the name a may repeat: the first four are kept and the fifth is reported.
             ASSERT_EQ(terrain->getTerrain().getCombinedLayers().size(), 1u);
             EXPECT_EQ(terrain->getTerrain().getCombinedLayers()[0].count, 4u);
         }},
        {"star with star pairs by priority without warnings",
         built, LayerB + LayerA + LayerC + "<LayerCombiner><LayerPair base=\"*\" top=\"*\" depthScale=\"0.25\"/>"
                   "</LayerCombiner>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             // Priorities b 1, a 0, c 2: (b, a), (c, b), (c, a), the pairs (0, 1), (2, 0), (2, 1).
             EXPECT_EQ(pairedCells(*terrain), (std::vector<uint32_t>{2, 3, 5}));
         }},
        {"named pairs warn about what they cannot pair",
         built, LayerA + LayerB + "<LayerCombiner><LayerPair top=\"a\" depthScale=\"0.25\"/>"
                   "<LayerPair base=\"b\" depthScale=\"0.25\"/>"
                   "<LayerPair base=\"x;a\" top=\"b;y\" depthScale=\"0.25\"/></LayerCombiner>",
         {"Warning: no base layer(s) specified - ignoring LayerPair.\n",
          "Warning: no top layer(s) specified - ignoring LayerPair.\n", "Warning: base layer 'x' not found.\n",
          "Warning: top layer 'b' is not above base layer 'a' -ignoring setting.\n",
          "Warning: top layer 'y' not found.\n"},
         {},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_TRUE(pairedCells(*terrain).empty()); }},
        {"a detail layer's cell size is scaled by the units per pixel",
         material + "unitsPerPixel=\"2\"",
         LayerA + "<DetailLayer name=\"grass\" materialId=\"1\" densityMapShaderNames=\"first;second;third\" "
                  "densityMapId=\"4\" numDensityMapChannels=\"3\" compressionChannels=\"1;2\" cellSize=\"4\" "
                  "distanceMapIds=\"2;99\" distanceMapLayers=\"1;300\" useInterpolatedDensityMap=\"FALSE\" "
                  "combinedValuesChannels=\"1 2;3 4 1;5 6 7;9\" remappings=\"1\" maxHeight=\"2.5\"/>",
         // Pair (3, 4) of texture 1 reaches past the layer's 3 channels.
         {"Warning: Unsupported U3M terrain detail feature 'remappings'\n",
          "Warning: Combined values channels are out of range in 'grass'.\n"},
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
             // Two split channels make three ranges. The list holds the starts of the second and
             // third range, so entry 1 is the 2 of the file; the first range needs no entry.
             EXPECT_EQ(desc.densityMap->getNumCompressionRanges(), 3u);
             EXPECT_EQ(desc.densityMap->getCompressionRangeFirstChannels()[1], 2u);
             EXPECT_EQ(desc.distanceMapNumChannels, 3u);
             ASSERT_EQ(desc.numDistanceMaps, 2u);
             // Id 2 is in the file table and 99 is not. The unknown id keeps its place with an
             // empty path, so positions in the list stay as written.
             EXPECT_NE(desc.distanceMapPaths[0].find("detail.png"), std::string::npos);
             EXPECT_TRUE(desc.distanceMapPaths[1].empty());
             ASSERT_EQ(desc.numDistanceMapLayers, 2u);
             // Layer numbers are kept in 8 bits: 300 becomes 44.
             EXPECT_EQ(desc.distanceMapLayers[1], 300u & 0xffu);
             // The file gives one value, which goes to the first texture; the second keeps its
             // default of true.
             EXPECT_FALSE(desc.useInterpolatedDensityMap[0]);
             EXPECT_TRUE(desc.useInterpolatedDensityMap[1]);
             EXPECT_TRUE(desc.hasCombinedValues);
             // Each group is two channels and a texture number that is 0 when left out: 1 2 goes
             // to texture 0, 3 4 1 to texture 1. Texture 7 and the lone 9 add no pair here. The
             // pair 3 4 is warned about and kept all the same.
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
         built + "patchVisibility=\"TRUE\"", LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_FALSE(terrain->getPatchVisibility());
             auto* patch = childOfClass<BxShape>(terrain, EntityClassId::TerrainPatchShape);
             ASSERT_NE(patch, nullptr);
             // The patch is still built; it only carries the flag that keeps it from rendering.
             EXPECT_NE(patch->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
         }},
        {"the missing material id warning has no line end",
         "heightMapId=\"1\"", LayerA, {"Warning: Material id not specified for terrain 'T'"}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             // A terrain without a material is warned about but still built, patches included.
             EXPECT_EQ(terrain->getSceneMaterial(), nullptr);
             EXPECT_NE(childOfClass<BxShape>(terrain, EntityClassId::TerrainPatchShape), nullptr);
         }},
        {"an unknown material id is named",
         "materialId=\"8\"", LayerA, {"Warning: Material with id 8 not found in terrain 'T'.\n"}, {}, nullptr},
        {"the description takes the terrain's files, names and settings",
         material + "heightMapId=\"1\" patchSize=\"9\" maxLODDistance=\"5\" heightScale=\"3\" castShadowMap=\"TRUE\"",
         "<Layer detailMap=\"rock\" detailMapId=\"2\" weightMapId=\"3\" normalMapId=\"1\" unitSize=\"2\" "
         "plane=\"zy\" attributes=\"1 2 3\" priority=\"7\" distanceMapId=\"4\"/><Layer detailMapId=\"2\" weightMapId=\"3\" "
         "distanceMapId=\"4\" unitSize=\"1\" "
         "plane=\"XY\"/><Layer detailMapId=\"2\" weightMapId=\"9\" unitSize=\"1\"/>"
         "<InfoLayer name=\"soil\" fileId=\"4\" numChannels=\"3\" runtime=\"true\"/><InfoLayer name=\"none\"/>",
         {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             const GeoMipMappingTerrain& t = terrain->getTerrain();
             // The 17-sample height map in patches of 9 samples: 2 x 2 shapes that cast shadows.
             EXPECT_EQ(t.getPatchSize(), 9u);
             // Neighbouring patches share their border samples: (17 - 1) / (9 - 1) = 2 a side.
             EXPECT_EQ(t.getPatchesPerSide(), 2u);
             ASSERT_EQ(terrain->getNumChildren(), 4u);
             auto* patch = childOfClass<BxShape>(terrain, EntityClassId::TerrainPatchShape);
             ASSERT_NE(patch, nullptr);
             EXPECT_NE(patch->getShapeFlags() & BxShape::FlagCastsShadows, 0u);
             EXPECT_FLOAT_EQ(t.getMaxLodDistance(), 5.0f);
             EXPECT_FLOAT_EQ(t.getHeightScale(), 3.0f);
             EXPECT_FLOAT_EQ(t.getUnitsPerPixel(), 1.6f);
             EXPECT_EQ(terrain->getLodTypeCacheName(), "T.lod.type.cache");
             const std::vector<BaseTerrain::Layer>& layers = t.getLayers();
             // Three layers are in the file. The third names weight map 9, which the file table
             // lacks, and is left out without a message.
             ASSERT_EQ(layers.size(), 2u);
             // With no name attribute the layer takes its name from detailMap, and UnnamedLayer
             // where that is missing too.
             EXPECT_EQ(layers[0].name, "rock");
             // The plane is stored as a number: zy gives 1 and the XY of the next layer 0.
             EXPECT_FLOAT_EQ(layers[0].plane, 1.0f);
             EXPECT_EQ(layers[0].attributes, (std::vector<float>{1.0f, 2.0f, 3.0f}));
             EXPECT_EQ(layers[0].priority, 7);
             EXPECT_FALSE(layers[0].normalMapPath.empty());
             EXPECT_EQ(layers[1].name, "UnnamedLayer");
             EXPECT_FLOAT_EQ(layers[1].plane, 0.0f);
             EXPECT_FLOAT_EQ(layers[1].blendContrast, 0.5f);
             // An info layer without a fileId is dropped, here the one named none.
             ASSERT_EQ(t.getInfoLayers().size(), 1u);
             const BaseTerrain::InfoLayer& soil = t.getInfoLayers()[0];
             EXPECT_EQ(soil.name, "soil");
             EXPECT_NE(soil.fileName.find("fields.png"), std::string::npos);
             EXPECT_NE(soil.runtime, 0u);
             ASSERT_NE(soil.entity, nullptr);
             ASSERT_NE(soil.entity->getDensityMap(), nullptr);
             EXPECT_EQ(soil.entity->getDensityMap()->getNumChannels(), 3u);
         }},
        {"the node takes translation, rotation, visibility, mask and only a static body",
         material + "nodeId=\"9\" translation=\"1 2 3\" rotation=\"0 90 0\" scale=\"2 2 2\" visibility=\"false\" "
                    "objectMask=\"7\" static=\"true\" restitution=\"0.5\" staticFriction=\"0.25\" "
                    "dynamicFriction=\"0.75\" collisionMask=\"6\"",
         LayerA, {}, {},
         [](TransformGroup*, TerrainTransformGroup* terrain) {
             EXPECT_EQ(terrain->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
             EXPECT_FLOAT_EQ(terrain->getRotation().y, MathUtil::degToRad(90.0f));
             // The scale of 2 in the file must not reach the node.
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
          "Error: Failed to load terrain foliage layer 'nofile'.\n",
          "Error: Trying to open empty xml file '" + dir.file("broken.xml") + "'.\n",
          "Error: Failed to load foliage type 'bad'.\n",
          "Error: Failed to load terrain foliage layer 'nomap'.\n"},
         [](TransformGroup*, TerrainTransformGroup* terrain) { EXPECT_EQ(terrain->getNumChildren(), 0u); }},
    };
    // Added to each case's scene. Only the terrain with nodeId 9 matches it; in the other cases
    // the entry finds nothing and must do so without a log line.
    const std::string userAttributes = "<UserAttributes><UserAttribute nodeId=\"9\">"
                                       "<Attribute name=\"tag\" type=\"string\" value=\"ground\"/>"
                                       "</UserAttribute></UserAttributes>";
    for (const TerrainCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<TransformGroup> root;
        {
            // The capture covers the load and the two comparisons. It ends before the node checks
            // and the release of the scene, so messages from those do not enter the lists.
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
        // The scene goes before the count, because its detail layers still hold references to
        // their maps.
        root.reset();
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore);
    }
}

// The node asks for its caches beside the scene file, under the scene's name and the cache
// prefix (the terrain's name by default): a cache of the wrong size names the path it was read at.
TEST_F(TerrainSceneElementsTest, CachesAreLookedForBesideTheSceneFile)
{
    // With this single flag no other cache is asked for, so the one warning can be the whole list.
    TerrainLoadSettings::set(nullptr, TerrainLoadSettings::NormalMapCache);
    const struct
    {
        const char* prefixAttribute;
        const char* cacheFile;
    } cases[] = {{"", "terrain.T.nmap.cache"}, {"cacheFilenamesPrefix=\"fields\"", "terrain.fields.nmap.cache"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cacheFile);
        // One byte cannot hold the normals of a 17 x 17 terrain, so the file is found, refused and
        // named.
        const std::string cache = write(c.cacheFile, "x");
        test::LogCapture log;
        std::unique_ptr<TransformGroup> root =
            loadTerrain(std::string("materialId=\"1\" heightMapId=\"1\" ") + c.prefixAttribute, LayerA);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Terrain normal chache '" + cache +
                                                          "' has wrong size.\n"});
        std::remove(cache.c_str());
    }
}

// A terrain that builds no node still lets go of its temporary group with its body and of its
// detail layers' density maps, and so does a loader dropped with a terrain still open.
TEST_F(TerrainSceneElementsTest, ATerrainThatBuildsNothingLetsGoOfWhatItHeld)
{
    // Stops inside Layers, without the closing tags, so that the same text serves both the
    // complete scene and the cut one. There is no Layer in it, so no node is built; both detail
    // layers use the one map.
    const std::string terrain = "<TerrainTransformGroup name=\"Held\" materialId=\"1\" static=\"true\"><Layers>" +
                                DetailLayer + DetailLayer;
    const uint32_t before = countEntitiesNamed("Held");
    {
        std::unique_ptr<TransformGroup> root = load("<Scene>" + terrain + "</Layers></TerrainTransformGroup></Scene>");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getNumChildren(), 0u);
        // Checked with the root still alive, so the release cannot be owed to the end of the
        // scene.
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
        // The loader still holds the open terrain: one temporary group, and one cached map
        // although two detail layers refer to it.
        EXPECT_EQ(countEntitiesNamed("Held"), before + 1);
        EXPECT_EQ(cachedDensityMaps().size(), mapsBefore + 1);
    }
    // Loader, queue and capture are destroyed at the brace above, the loader first; with it the
    // group and the map references go.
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
    // Both types name foliage.xml, and each goes through its three layers anew, so the missing
    // shape is reported once per type. A group's name is the type, an underscore and the layer.
    const std::vector<std::string> lost = {
        "Error: u3m  '" + missing + "' could not be found.\n",
        "Error: FoliageTransformGroup: cannot load '" + missing + "' - ignoring layer 'meadow_lost'\n",
        "Error: u3m  '" + missing + "' could not be found.\n",
        "Error: FoliageTransformGroup: cannot load '" + missing + "' - ignoring layer 'second_lost'\n"};
    EXPECT_EQ(log.errors, lost);

    // One group per loadable layer, type by type and layer by layer, with the type index
    // counting up from 1, after the one patch.
    ASSERT_EQ(terrain->getNumChildren(), 5u);
    // Type 1 is meadow and type 2 second, in file order. The cell sizes are those of foliage.xml
    // times the 2 units per pixel: 10 x 2 = 20 and 40 x 2 = 80.
    const struct
    {
        const char* name;
        uint32_t typeIndex;
        float cellSize;
        uint32_t numDistanceMaps;
    } groups[] = {{"meadow_short", 1, 20.0f, 1}, {"meadow_tall", 1, 80.0f, 0}, {"second_short", 2, 20.0f, 1},
                  {"second_tall", 2, 80.0f, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(groups[i].name);
        auto* foliage = dynamic_cast<FoliageTransformGroup*>(terrain->getChild(i + 1));
        ASSERT_NE(foliage, nullptr);
        EXPECT_TRUE(foliage->isOfClass(EntityClassId::FoliageTransform));
        EXPECT_STREQ(foliage->getName(), groups[i].name);
        EXPECT_EQ(foliage->getTerrain(), terrain);
        const TerrainDetailLayerDesc& desc = foliage->getDesc();
        EXPECT_EQ(desc.densityMapTypeIndex, groups[i].typeIndex);
        EXPECT_FLOAT_EQ(desc.cellSize, groups[i].cellSize);
        // The map's two type-index channels come first.
        EXPECT_EQ(desc.densityMapChannelOffset, 2u);
        EXPECT_EQ(desc.numDistanceMaps, groups[i].numDistanceMaps);
        EXPECT_EQ(desc.distanceMapPaths[0], groups[i].numDistanceMaps > 0 ? dir.file("short.png") : "");
        // The layer's own default, and the pass's where a layer has no say.
        EXPECT_EQ(desc.objectMask, 0u);
        EXPECT_FALSE(desc.repeatLastDistanceMap);
        EXPECT_EQ(desc.distanceMapFirstChannel, 0u);
        EXPECT_EQ(foliage->getLayer().shapeSource, dir.file("grass.u3m"));
        // Only the first group of each type carries the path of the foliage file; short comes
        // first, so that is i = 0 and i = 2.
        EXPECT_EQ(foliage->getLayer().xmlPath, i % 2 == 0 ? dir.file("foliage.xml") : "");
        ASSERT_NE(desc.densityMap, nullptr);
        EXPECT_TRUE(desc.densityMap->hasTypeIndexChannels());
    }
    // The groups hold the one map; the descriptions, the records and the load let go of theirs.
    EXPECT_EQ(dynamic_cast<FoliageTransformGroup*>(terrain->getChild(1))->getDesc().densityMap->getRefCount(), 4);
    // The blade node belongs to grass.u3m, the shape source of the layers; no entity of that name
    // may be left once the load is over.
    EXPECT_EQ(countEntitiesNamed("blade"), 0u);

    // Without type-index channels every layer keeps the index unset.
    root = loadTerrain("materialId=\"1\"", LayerA + "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"6\" "
                                                    "numTypeIndexChannels=\"0\"><FoliageType name=\"m\" "
                                                    "foliageXmlId=\"5\"/></FoliageMultiLayer>");
    ASSERT_NE(root, nullptr);
    // The assignment destroyed the previous scene after the new one was loaded, so the old terrain
    // pointer is dead and is looked up again.
    terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
    ASSERT_NE(terrain, nullptr);
    auto* foliage = childOfClass<FoliageTransformGroup>(terrain, EntityClassId::FoliageTransform);
    ASSERT_NE(foliage, nullptr);
    // 0xFFFFFFFF stands for no type index. With no such channels in the map the foliage channels
    // begin at 0, and the default 1.6 units per pixel scales the cell size of 10 to 16.
    EXPECT_EQ(foliage->getDesc().densityMapTypeIndex, 0xFFFFFFFFu);
    EXPECT_EQ(foliage->getDesc().densityMapChannelOffset, 0u);
    EXPECT_FLOAT_EQ(foliage->getDesc().cellSize, 10.0f * 1.6f);

    // A type whose file fails still takes its index: the next type is the map's second.
    root = loadTerrain("materialId=\"1\"", LayerA + "<FoliageMultiLayer densityMapId=\"4\" numChannels=\"6\" "
                                                    "numTypeIndexChannels=\"2\"><FoliageType name=\"bad\" "
                                                    "foliageXmlId=\"6\"/><FoliageType name=\"meadow\" "
                                                    "foliageXmlId=\"5\"/></FoliageMultiLayer>");
    ASSERT_NE(root, nullptr);
    terrain = childOfClass<TerrainTransformGroup>(root.get(), EntityClassId::TerrainTransform);
    ASSERT_NE(terrain, nullptr);
    foliage = childOfClass<FoliageTransformGroup>(terrain, EntityClassId::FoliageTransform);
    ASSERT_NE(foliage, nullptr);
    EXPECT_STREQ(foliage->getName(), "meadow_short");
    EXPECT_EQ(foliage->getDesc().densityMapTypeIndex, 2u);
}

// A clone of a terrain is a plain transform group: the terrain's data is not shared.
TEST_F(TerrainSceneElementsTest, TerrainNodesCloneAsPlainTransformGroups)
{
    // There is no height map, so the terrain has one child, its detail layer, and the child count
    // of the copy can be exact.
    std::unique_ptr<TransformGroup> root = loadTerrain("materialId=\"1\"", LayerA + DetailLayer);
    ASSERT_NE(root, nullptr);
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(root.get(), false, 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getNumChildren(), 1u);
    Node* copy = clone->getChild(0);
    EXPECT_TRUE(copy->isOfClass(EntityClassId::Transform));
    EXPECT_FALSE(copy->isOfClass(EntityClassId::TerrainTransform));
    ASSERT_EQ(copy->getNumChildren(), 1u);
    // The change to a plain group reaches down the tree: the detail layer's copy has lost its
    // class as well.
    EXPECT_FALSE(copy->getChild(0)->isOfClass(EntityClassId::TerrainLayerTransform));
    EXPECT_STREQ(EntityClassId::getMaskName(root->getChild(0)->getClassMask()), "TerrainTransform");
}

// Where a density map is read from: with the flag and a load directory, the map's twin there.
TEST_F(TerrainSceneElementsTest, DensityMapNamesPreferTheLoadDirectory)
{
    // Only the file name of this path matters for the search: its extension is swapped for bdm,
    // then brle, then the name is tried as it stands.
    const std::string table = dir.file("fields.png");
    const struct
    {
        const char* label;
        // The files to create in the load directory. A name must match apart from the extension:
        // other.bdm is no twin of fields.png, and neither is fields with no extension at all.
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
        // The table's path closes the list in each case, as the last choice after a twin.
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
    // The map is 64 wide like the PNG of the file table, so the width would not tell the two
    // apart; the name checked below does.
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
    // One path tried gives two lines, one about the image and one about the resource. A second
    // path that failed would add lines of its own.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Failed to load DensityMap image '" + absent + "'.\n",
                                                    "Error: Can't load resource '" + absent + "'.\n"}));
    // The detail layer without a map is dropped, and without a height map there are no patches
    // either.
    EXPECT_EQ(root->getChild(0)->getNumChildren(), 0u);
}

// Different layouts of one file are different maps; equal ones share one.
TEST_F(TerrainSceneElementsTest, DensityMapLayoutsKeyTheCache)
{
    ResourceManager& resources = ResourceManager::getInstance();
    const std::string path = dir.file("fields.png");
    DensityMapDesc a;
    // Layout a splits its four channels at 3, b at 1, and c is a with one type-index channel. Both
    // b and c differ from a in one field only, so a key that left out that field would hand back
    // the same map.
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
    // One release for each load: the map of layout a was loaded twice and is released twice, or
    // TearDown would still find it.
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
    // The foliage file names a shape file that does not exist, so an attempt to build all its
    // layers would show up here as an error.
    test::LogCapture log;
    StreamQueue queue;
    U3MLoad loader;
    // Reads the file and builds the nodes. The finishing step waits in the queue, so the terrain
    // can be deleted in between.
    ASSERT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
    TransformGroup* root = loader.getRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);
    ASSERT_TRUE(root->getChild(0)->isOfClass(EntityClassId::TerrainTransform));
    // Deleting a child takes it out of its parent's list, as the count of 1 below confirms. The
    // waiting foliage must then cope with a terrain that is gone.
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
