// The sample game's farm: its maps, shapes, foliage type and route come from
// tools/sample_farm.py and are committed beside the hand-written scene files. These tests
// rebuild them, read them with outside tools, load the farm through a game script with a
// scene renderer on the recording device and draw its frames, and judge the terrain's
// heights along the tractor's route with Bullet's own height field.
#include "base/io/FileManager.h"
#include "base/math/BoundingSphere.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/Display2D.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/render/RenderController.h"
#include "engine/render/SceneRenderer.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainSceneElements.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/script/TerrainScriptFixture.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Both python tools, the script loader and the outside programs are pointed at this one folder in
// the source tree, so the tests judge the committed files and not copies of them.
const std::string FarmFolder = std::string(ENGINE_SOURCE_DIR) + "/sample/dataS/farm/";
// The names handed to the byte-for-byte rebuild test. farm.u3m and wheat.u3m are not listed, as
// they are written by hand; a new output of the tool is compared only once its name is added here.
const char* const ToolFiles[] = {"height.png",       "grass_weight.png", "soil_weight.png", "grass.png",
                                 "soil.png",         "grass_normal.png", "soil_normal.png", "grass_distance.png",
                                 "soil_distance.png", "ground.png",
                                 "crops.png",        "farm.shapes",      "wheat.shapes",    "wheat.xml",
                                 "farmRoute.lua"};
// 129 samples have 128 gaps between them, and at 2 units a gap the farm spans 256 units, from -128
// to 128 on both axes.
constexpr uint32_t HeightSamples = 129;
constexpr float UnitsPerSample = 2.0f;
// The height of a full 16-bit sample: sample s stands s * 16 / 65535 units high, so the farm's
// highest point at 12 units is a sample near 49151.
constexpr float HeightScale = 16.0f;

// The route's waypoints as the committed Lua file lists them, read by luajit.
std::vector<std::pair<float, float>> routeOfFile()
{
    // Starts as a failure, so that only a reported exit code of 0 lets the output be parsed.
    int code = -1;
    const std::string out = test::runCommand(
        "luajit -e \"dofile('" + FarmFolder + "farmRoute.lua') for _, p in ipairs(farmRoute) do"
        " io.write(p[1], ' ', p[2], '\\n') end\"",
        &code);
    std::vector<std::pair<float, float>> points;
    // A failed run gives an empty list, which the caller turns into a test failure by asking for
    // at least two points.
    if (code != 0)
        return points;
    size_t start = 0;
    // Only text closed by a newline is taken as a line. The Lua snippet writes one after each
    // waypoint, so the last waypoint is not lost.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        float x = 0.0f, z = 0.0f;
        // A line that does not give two numbers is skipped and adds no half-filled point.
        if (std::sscanf(out.substr(start, end - start).c_str(), "%f %f", &x, &z) == 2)
            points.emplace_back(x, z);
    }
    return points;
}

// The smallest display the renderer can draw to here: one active view of 320 x 180 with empty
// begin and end hooks, so that no second eye doubles the instance counts.
class SinglePlaneDisplay : public Display2D
{
public:
    SinglePlaneDisplay() : Display2D(320, 180, 320.0f / 180.0f, 0, false) {}
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
    uint32_t getViewCount() const override { return 1; }
    bool isViewActive(uint32_t) const override { return true; }
    // All four values are written, since the caller's array is otherwise left as it was; zero
    // keeps the view exactly at the camera.
    void getEyeOffset(float, float out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0.0f; }
    void displayHookD() override {}
};

// The draws of one frame, by the primitive and the index count.
struct FrameDraws
{
    // Both counters add up instances and not draw calls, so 64 patches drawn by one call count the
    // same as 64 calls of one patch.
    uint32_t patchInstances = 0;
    uint32_t blockInstances = 0;
    RenderStats stats;
};

// The index counts by which a terrain patch is recognised. They match strips over n x n vertices
// with two joining indices between rows: n = 17 gives 16 rows of 34 plus 15 x 2, or 574, and n =
// 9, 5 and 3 give 158, 46 and 14. A change in how the strips are built must be repeated here, or
// frame() counts no patches.
constexpr uint32_t PatchStripLengths[] = {574, 158, 46, 14};
// The wheat block: two quads, both faces, 24 indices.
constexpr uint32_t BlockIndices = 24;

// The farm loaded by a game script under the scene root, on the recording device.
class SampleFarmTest : public worldtest::WorldSceneTest
{
public:
    // Swaps process-wide settings (shared root path, texture source, physics world, culling grids)
    // before the farm is loaded, because the load already depends on them. What is replaced is
    // kept in members for TearDown to put back.
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        terrainscripttest::installTerrainLoading();
        terrainscripttest::freshPhysicsWorld();
        FileManager& files = FileManager::getInstance();
        // Read before the next line overwrites it; it is the only copy of the old path.
        m_sharedRoot = files.getSharedRootPath();
        files.setSharedRootPath((std::string(ENGINE_SOURCE_DIR) + "/sample/").c_str());
        // The renderer's texture source, as the engine installs it.
        m_previousTextures = MaterialManager::getInstance().getTextureSource();
        MaterialManager::getInstance().setTextureSource(&m_textures);
        // Every program the frames ask for, with the terrain's instance block at slot 0.
        m_instanceData.addEntry("terrainInstanceData", 1, 4, 50);
        // The layout is complete before the lookup below hands its address to the shaders.
        m_instanceData.finalize();
        // Makes one shader for each pair of material and light attributes on first use and returns
        // the same pointer afterwards. The second argument plays no part in the choice. The lambda
        // holds this fixture's address, so it may be called only while the fixture lives.
        renderer->getRenderController().setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            auto& made = m_programs[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (made == nullptr)
                made = std::make_unique<MaterialShader>(&m_program, key, nullptr, nullptr, 1, &m_instanceData);
            return made.get();
        });

        // The world's culling grids, as the application sets them.
        CullingWorld::getInstance().setWorldProperties(16, 16, 64, -1025.0f, -100.0f, -1025.0f, 1025.0f, 400.0f,
                                                       1025.0f);
        renderer->setRootNode(&m_root);
        // The capture starts just before the load, so messages from the steps above are not
        // counted as the farm's.
        test::LogCapture log;
        // The script leaves farm, terrain, tractor, camera, wheat and ground as Lua globals. The
        // tests reach the same nodes later through id() and in their own scripts, so these names
        // must not change on one side only.
        ASSERT_TRUE(run("farm = loadU3MFile('" + FarmFolder +
                        "farm.u3m', false, false, true) link(getRootNode(), farm)"
                        " terrain = getChild(farm, 'terrain') tractor = getChild(farm, 'tractor')"
                        " camera = getChild(farm, 'camera') wheat = getTerrainDetailByName(terrain, 'wheat')"
                        " ground = getTerrainDetailByName(terrain, 'ground')"));
        // Uncompressed textures are only a performance note.
        for (const std::string& line : log.warnings)
            if (!line.starts_with("Warning (performance): Texture "))
                m_loadWarnings.push_back(line);
        // Errors are added without a filter; just the one kind of performance warning is let
        // through.
        m_loadWarnings.insert(m_loadWarnings.end(), log.errors.begin(), log.errors.end());
        // Rules out 0 for each id here, so that a renamed node fails in SetUp and not as an odd
        // result in some later test.
        ASSERT_TRUE(isTrue("farm ~= 0 and terrain ~= 0 and tractor ~= 0 and camera ~= 0 and wheat ~= 0 and ground ~= 0"));
        m_terrain = dynamic_cast<TerrainTransformGroup*>(EntityManager::getInstance().findEntity(id("terrain")));
        ASSERT_NE(m_terrain, nullptr);
    }

    // googletest calls this even when SetUp stopped at a fatal failure, so the script below must
    // cope with a farm that is nil or 0.
    void TearDown() override
    {
        // No simulation step may still be running while the farm's bodies are deleted.
        PhysicsManager::getInstance().waitForSimulation();
        // The farm goes first, while the physics world that holds its tractor still exists;
        // destroyContext follows below.
        run("if farm ~= nil and farm ~= 0 and entityExists(farm) then delete(farm) end");
        // m_root is a member of this class and is destroyed before the base class's members, so
        // the renderer must let go of it here.
        renderer->setRootNode(nullptr);
        PhysicsManager::getInstance().destroyContext();
        TerrainLoadSettings::set(nullptr, terrainscripttest::GameDefaultFlags);
        FileManager::getInstance().setSharedRootPath(m_sharedRoot.c_str());
        // m_textures dies with the fixture, so the global material manager must not keep pointing
        // at it.
        MaterialManager::getInstance().setTextureSource(m_previousTextures);
        worldtest::WorldSceneTest::TearDown();
    }

    // One frame through the camera: what its command buffer drew.
    FrameDraws frame()
    {
        // The command buffer keeps its calls from frame to frame; without this the counts would
        // add up over earlier frames.
        device.commandBuffer.clear();
        renderer->setCamera(dynamic_cast<Camera*>(EntityManager::getInstance().findEntity(id("camera"))));
        // Prepare, render and composite follow one another as for a real frame, and the recorded
        // calls are read only after all three. They therefore cover every pass, the shadow map as
        // well as the scene.
        renderer->prepareFrame(&m_display, false);
        renderer->renderDisplay(&m_display, true);
        renderer->compositeDisplays(&m_display);
        FrameDraws draws;
        for (const test::RecordedCall& call : device.commandBuffer.calls) {
            if (call.kind != test::RecordedCall::DrawInstanced)
                continue;
            // Strips of other lengths and lists of other sizes are passed over, so the tractor and
            // full-screen passes do not have to be told apart by material.
            if (call.primitive == PRIMITIVE_TRIANGLE_STRIP &&
                std::find(std::begin(PatchStripLengths), std::end(PatchStripLengths), call.count) !=
                    std::end(PatchStripLengths))
                draws.patchInstances += call.instances;
            else if (call.primitive == PRIMITIVE_TRIANGLE_LIST && call.count == BlockIndices)
                draws.blockInstances += call.instances;
        }
        draws.stats = renderer->getFrameStats();
        return draws;
    }

    // Looks at direct children only and keeps their order. A child of another type is skipped,
    // which is how ground layers and foliage under the same terrain node are counted separately.
    template <class T> std::vector<T*> childrenOf(Node& node)
    {
        std::vector<T*> found;
        for (uint32_t i = 0; i < node.getNumChildren(); ++i)
            if (auto* child = dynamic_cast<T*>(node.getChild(i)))
                found.push_back(child);
        return found;
    }

    MaterialTextureSource m_textures;
    ITextureSource* m_previousTextures = nullptr;
    TransformGroup m_root{"RootNode"};
    TerrainTransformGroup* m_terrain = nullptr;
    std::vector<std::string> m_loadWarnings;
    std::string m_sharedRoot;
    SinglePlaneDisplay m_display;
    test::FakeProgramObject m_program;
    ConstantBufferLayout m_instanceData{"InstanceData"};
    // The shaders are held by pointer, so an address the lookup has returned stays valid while the
    // map grows. The map is declared last and thus destroyed first, before the program and the
    // layout its shaders were given.
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> m_programs;
};
} // namespace

TEST(SampleFarmFilesTest, TheToolRebuildsTheCommittedFilesByteForByte)
{
    ASSERT_TRUE(test::haveTool("md5sum"));
    // Compared with an empty list and not by its size, so that a failure prints the entries that
    // differ.
    EXPECT_EQ(test::filesRebuiltDifferently(std::string(ENGINE_SOURCE_DIR) + "/tools/sample_farm.py", FarmFolder,
                                            std::vector<std::string>(std::begin(ToolFiles), std::end(ToolFiles))),
              std::vector<std::string>{});
}

// The farm's sounds come from tools/sample_sounds.py through oggenc with a fixed serial:
// byte for byte again, and oggdec decodes each to the frames soxi reports for it.
TEST(SampleFarmFilesTest, TheSoundToolRebuildsTheCommittedSoundsAndTheyDecodeWhole)
{
    ASSERT_TRUE(test::haveTool("md5sum"));
    ASSERT_TRUE(test::haveTool("oggenc"));
    ASSERT_TRUE(test::haveTool("oggdec"));
    ASSERT_TRUE(test::haveTool("soxi"));
    const std::string sounds = std::string(ENGINE_SOURCE_DIR) + "/sample/dataS/sounds/";
    EXPECT_EQ(test::filesRebuiltDifferently(std::string(ENGINE_SOURCE_DIR) + "/tools/sample_sounds.py", sounds,
                                            {"chime.ogg", "hum.ogg"}),
              std::vector<std::string>{});
    // At 44100 samples a second in one channel, 88200 frames are two seconds and 44100 are one.
    // They are strings because they are compared with the text soxi prints.
    const struct
    {
        const char* name;
        const char* frames;
    } cases[] = {{"chime.ogg", "88200"}, {"hum.ogg", "44100"}};
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int code = -1;
        const std::string soxi = "soxi -s '" + sounds + c.name + "'; soxi -r '" + sounds + c.name + "'; soxi -c '" +
                                 sounds + c.name + "'";
        // soxi prints one line per call, in the order frames, rate, channels, so chime.ogg must
        // give 88200, 44100 and 1.
        EXPECT_EQ(test::runCommand("(" + soxi + ") 2>&1", &code), std::string(c.frames) + "\n44100\n1\n");
        const std::string decoded = dir.file(std::string(c.name) + ".wav");
        test::runCommand("oggdec -Q -o '" + decoded + "' '" + sounds + c.name + "' 2>&1", &code);
        // Stops before soxi could be asked about a file that was not written.
        ASSERT_EQ(code, 0);
        // A stream cut short would decode to fewer frames than its header promises, so the count
        // is taken again from the decoded file.
        EXPECT_EQ(test::runCommand("soxi -s '" + decoded + "' 2>&1", &code), std::string(c.frames) + "\n");
    }
}

TEST(SampleFarmFilesTest, OutsideToolsReadTheMapsAndTheXmlFiles)
{
    ASSERT_TRUE(test::haveTool("identify"));
    ASSERT_TRUE(test::haveTool("xmllint"));
    const struct
    {
        const char* name;
        // Format, width, height, channels and bit depth, in the order of the format string below.
        // The height map must keep 16 bits: with 8 its steps would be 16 / 255, about 0.06 units.
        const char* expected;
    } cases[] = {
        {"height.png", "PNG 129 129 gray 16"},      {"grass_weight.png", "PNG 256 256 gray 8"},
        {"soil_weight.png", "PNG 256 256 gray 8"},  {"ground.png", "PNG 1024 1024 gray 8"},
        {"crops.png", "PNG 1024 1024 gray 8"},      {"grass.png", "PNG 64 64 srgb 8"},
        {"soil.png", "PNG 64 64 srgb 8"},           {"grass_normal.png", "PNG 16 16 srgb 8"},
        {"soil_normal.png", "PNG 16 16 srgb 8"},    {"grass_distance.png", "PNG 16 16 srgb 8"},
        {"soil_distance.png", "PNG 16 16 srgb 8"},
    };
    for (const auto& c : cases) {
        int code = -1;
        const std::string out = test::runCommand(
            "identify -format '%m %w %h %[channels] %z' '" + FarmFolder + c.name + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // Soil under the field only, the grass around it: the two weights add up everywhere.
    const struct
    {
        const char* name;
        const char* expected;
    } means[] = {
        {"soil_weight.png", "0.0625"},  // 64 x 64 of 256 x 256
        {"grass_weight.png", "0.9375"},
        {"ground.png", "0.000245098"}, // 1 of 255 over the field's sixteenth
        {"crops.png", "0"},
    };
    for (const auto& m : means) {
        int code = -1;
        // The mean is on a scale from 0 to 1 over all pixels. Grass and soil must sum to 1, here
        // 0.9375 + 0.0625; the ground map gives 1 / 255 / 16 = 0.000245098.
        const std::string out =
            test::runCommand("identify -format '%[fx:mean]' '" + FarmFolder + m.name + "' 2>&1", &code);
        EXPECT_EQ(out, m.expected) << m.name;
    }
    for (const char* name : {"farm.u3m", "wheat.u3m", "wheat.xml"}) {
        int code = -1;
        // With --noout nothing is printed for a well-formed file, so the exit code is the whole
        // result. This checks the syntax only, not what the elements mean.
        test::runCommand("xmllint --noout '" + FarmFolder + name + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << name;
    }
}

TEST_F(SampleFarmTest, TheFarmLoadsItsTerrainLayersCropsAndTractorWithoutAWarning)
{
    EXPECT_EQ(m_loadWarnings, std::vector<std::string>{});
    const BaseTerrain& field = m_terrain->getTerrain();
    EXPECT_EQ(field.getHeightMapSize(), HeightSamples);
    EXPECT_EQ(field.getUnitsPerPixel(), UnitsPerSample);
    EXPECT_EQ(field.getHeightScale(), HeightScale);
    ASSERT_EQ(field.getLayers().size(), 2u);
    EXPECT_EQ(field.getLayers()[0].name, "grass");
    EXPECT_EQ(field.getLayers()[1].name, "soil");
    EXPECT_EQ(field.getWeightMapSize(), 256u);
    EXPECT_EQ(m_terrain->getTerrain().getPatchSize(), 17u);

    const std::vector<TerrainLayerTransformGroup*> details = childrenOf<TerrainLayerTransformGroup>(*m_terrain);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_STREQ(details[0]->getName(), "ground");
    // The id the script got by name belongs to this very node, so the name lookup and the scene
    // graph agree.
    EXPECT_EQ(details[0]->getId(), id("ground"));
    ASSERT_NE(details[0]->getDensityMap(), nullptr);
    EXPECT_EQ(details[0]->getDensityMap()->getWidth(), 1024u);
    EXPECT_EQ(details[0]->getDensityMap()->getNumChannels(), 8u);

    const std::vector<FoliageTransformGroup*> foliage = childrenOf<FoliageTransformGroup>(*m_terrain);
    ASSERT_EQ(foliage.size(), 1u);
    EXPECT_STREQ(foliage[0]->getName(), "wheat");
    EXPECT_EQ(foliage[0]->getId(), id("wheat"));
    EXPECT_EQ(foliage[0]->getDensityMapTypeIndex(), 1);
    ASSERT_NE(foliage[0]->getDensityMap(), nullptr);
    EXPECT_EQ(foliage[0]->getDensityMap()->getNumChannels(), 8u);
    EXPECT_EQ(foliage[0]->getDensityMap()->getNumTypeIndexChannels(), 2u);

    // The field is cultivated ground, 64 x 64 units of 4 texels each; the crops are empty.
    ASSERT_TRUE(run("g = DensityMapModifier:new(ground, 0, 8) cultivated = DensityMapFilter:new(g)"
                    " cultivated:setValueCompareParams('equal', 1) all = {g:executeGet(cultivated)}"
                    " g:setParallelogramWorldCoords(-32, -32, 64, 0, 0, 64) inside = {g:executeGet(cultivated)}"
                    " c = DensityMapModifier:new(wheat, 0, 4) crops = {c:executeGet()}"));
    // The second result is the number of texels that passed the filter. The count over the whole
    // map equals the count inside the 64 x 64 unit field, 256 x 256 each, which leaves no
    // cultivated texel outside it.
    EXPECT_EQ(number("all[2]"), 256.0 * 256.0);
    EXPECT_EQ(number("inside[2]"), 256.0 * 256.0);
    // The first result is the sum of the values; a sum of 0 over unsigned crop states means that
    // each one is 0.
    EXPECT_EQ(number("crops[1]"), 0.0);

    // The tractor: a dynamic body whose four wheels are plain shapes under it.
    auto* tractor = dynamic_cast<BxShape*>(EntityManager::getInstance().findEntity(id("tractor")));
    ASSERT_NE(tractor, nullptr);
    const PhysicsObject* body = tractor->getPhysicsObject();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC));
    // Its hull is cooked from the body's mesh, which therefore keeps its CPU copy on upload
    // (else every run warns that a GPU-only mesh is cooked at run time).
    ASSERT_NE(tractor->getGeometry(), nullptr);
    const auto* hullMesh = dynamic_cast<const IndexedTriangleSet*>(tractor->getGeometry()->getTriangleSet());
    ASSERT_NE(hullMesh, nullptr);
    EXPECT_TRUE(hullMesh->mustStayCpuMesh(tractor->getName()));
    const std::vector<BxShape*> wheels = childrenOf<BxShape>(*tractor);
    ASSERT_EQ(wheels.size(), 4u);
    for (const BxShape* wheel : wheels) {
        // A wheel may have no physics object or one that is not a rigid body. A body of its own
        // would be simulated apart from the tractor.
        const PhysicsObject* own = wheel->getPhysicsObject();
        EXPECT_TRUE(own == nullptr || !own->isRigidBody()) << wheel->getName() << " " << own->getFlags();
    }
    EXPECT_TRUE(isTrue("(function() local x, y, z = getTranslation(tractor) return x == -28 and z == -28 end)()"));
}

TEST_F(SampleFarmTest, AFrameDrawsThePatchesAndGrownWheatAddsInstancedBlocks)
{
    // The camera looks against the direction it is given: from (-40, 10, -40) with (-1, 0.6, -1)
    // it sees towards +x and +z and down, where the wheat at -30 to -26 will stand.
    ASSERT_TRUE(run("setTranslation(camera, -40, 10, -40) setDirection(camera, -1, 0.6, -1, 0, 1, 0)"));
    FrameDraws empty;
    // Four frames are drawn and only the last is judged, so the check does not rest on the very
    // first frame after the load.
    for (int i = 0; i < 4; ++i)
        empty = frame();
    EXPECT_GT(empty.patchInstances, 0u);
    // 128 gaps in patches of 16 make 8 x 8 = 64 patches, and each can be drawn at most once in
    // each of the two passes.
    EXPECT_LE(empty.patchInstances, 2u * 64u); // the scene and the shadow map
    EXPECT_EQ(empty.blockInstances, 0u);

    // A 4 x 4 unit patch of wheat in growth state 5 in front of the camera.
    ASSERT_TRUE(run("c = DensityMapModifier:new(wheat, 0, 4) c:setPolygonRoundingMode('nearest')"
                    " c:setParallelogramWorldCoords(-30, -30, 4, 0, 0, 4)"
                    " set = {c:executeSet(5)}"));
    // 4 units at 4 texels a unit are 16 texels along each side.
    EXPECT_EQ(number("set[2]"), 16.0 * 16.0);
    FrameDraws grown;
    // Stops at the first frame that shows blocks, within four frames. The count below is that of a
    // single frame, and if none appear it fails with 0.
    for (int i = 0; i < 4 && grown.blockInstances == 0; ++i)
        grown = frame();
    EXPECT_GT(grown.patchInstances, 0u);
    // Two blocks a unit along each side over 16 square units, in the scene pass only: the
    // wheat casts no shadow.
    EXPECT_EQ(grown.blockInstances, 4u * 16u);
    EXPECT_EQ(grown.stats.foliageCells, 1u);
}

// The reference is built without the engine's own reader or height code: ImageMagick reads the
// samples, Bullet makes the surface, and a vertical ray gives the height to compare with the
// script function's answer.
TEST_F(SampleFarmTest, RouteHeightsAreThoseOfBulletsHeightFieldOverTheCommittedSamples)
{
    ASSERT_TRUE(test::haveTool("convert"));
    ASSERT_TRUE(test::haveTool("luajit"));
    const std::vector<uint16_t> samples = terraintest::magickSamples16(FarmFolder + "height.png");
    // Bullet reads side x side floats through a bare pointer, so a short sample list must stop the
    // test here.
    ASSERT_EQ(samples.size(), size_t(HeightSamples) * HeightSamples);
    std::vector<float> heights(samples.size());
    float highest = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        heights[i] = float(samples[i]) * (HeightScale / 65535.0f);
        highest = std::max(highest, heights[i]);
    }
    EXPECT_NEAR(highest, 12.0f, 1e-3f);
    const int side = int(HeightSamples);
    // The shape keeps the pointer to heights and copies nothing, so the vector must outlive it and
    // not be resized. The last argument picks the diagonal that splits each cell; with the other
    // one, heights between samples would differ on the slopes.
    btHeightfieldTerrainShape shape(side, side, heights.data(), 1.0f, 0.0f, highest, 1, PHY_FLOAT, false);
    shape.setLocalScaling(btVector3(UnitsPerSample, 1.0f, UnitsPerSample));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    // Bullet centres its field on its height range.
    object.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, highest * 0.5f, 0.0f)));
    world.addCollisionObject(&object);

    // The route's waypoints, and points off the field where the hills rise, between samples.
    std::vector<std::pair<float, float>> points = routeOfFile();
    ASSERT_GE(points.size(), 2u);
    // Eight points along a curve from (-120, 47.7) to about (87.6, 101.4). Their z is always
    // beyond the field's edge at 32, and the uneven steps keep them off the sample grid.
    for (float t = 0.0f; t < 1.0f; t += 0.125f)
        points.emplace_back(-120.0f + 237.3f * t, 47.7f + 70.1f * t * t);
    points.emplace_back(90.3f, -101.9f);
    points.emplace_back(-33.1f, 36.6f);
    uint32_t onHills = 0;
    for (const auto& [x, z] : points) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(z));
        // The heights lie between 0 and 12, so a ray from 50 down to -50 crosses the surface
        // wherever x and z are on the farm.
        const btVector3 from(x, 50.0f, z), to(x, -50.0f, z);
        btCollisionWorld::ClosestRayResultCallback hit(from, to);
        world.rayTest(from, to, hit);
        ASSERT_TRUE(hit.hasHit());
        char call[128];
        // Nine significant digits bring a float back exactly, so the script asks about the same
        // point as the ray.
        std::snprintf(call, sizeof(call), "h = getTerrainHeightAtWorldPos(terrain, %.9g, 0, %.9g)", x, z);
        ASSERT_TRUE(run(call));
        EXPECT_NEAR(number("h"), hit.m_hitPointWorld.y(), 1e-3);
        if (hit.m_hitPointWorld.y() > 0.5f)
            ++onHills;
    }
    // Of the ten points added off the field at least eight must stand above half a unit, or the
    // comparison would prove little more than that flat ground is flat.
    EXPECT_GE(onHills, 8u);
}
