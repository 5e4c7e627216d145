/*
 * Builds terrain nodes from descriptions and checks what comes out: the patch shapes, the files
 * that were read, the terrain material and the registration for render updates. A node loads its
 * height map and makes its patches when it is constructed, so the load settings must be set before
 * that. Its material comes later, from stream, and needs the terrain's textures to be there;
 * updateRendered then fills in the blend distances and replaces the material when normal mapping
 * changes. The load settings, the hardware profile, the scene root and the list of rendered
 * objects belong to the whole process, so tests restore them or compare counts with an earlier
 * one.
 */
#include "engine/terrain/TerrainTransformGroup.h"

#include "base/io/File.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"

#include "engine/entity/EntityClassId.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Texture.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainMaterial.h"
#include "tests/support/RecordingRenderDevice.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "engine/terrain/TerrainPatchShape.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Serves a folder of its own, after the loaders before it, and records every path it is
// asked to read.
class RecordingLoader : public IFileLoader
{
public:
    // The inner loader is built from the folder's path, so m_dir must stay declared before
    // m_inner, whatever order this list has. Registration comes last, once every member is ready
    // to answer.
    RecordingLoader() : IFileLoader(0), m_inner((m_dir.path() + "/").c_str(), "", 0)
    {
        FileManager::getInstance().addLoader(this);
    }
    // The destructor's body runs before the members go, so the file manager has let go of the
    // loader while its folder still exists.
    ~RecordingLoader() override { FileManager::getInstance().removeLoader(this); }
    File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) override
    {
        // Noted before the open is tried, so a path that turns out not to exist counts as a read
        // as well.
        if (mode == FileAccessMode::Read)
            opened.emplace_back(path);
        return m_inner.openFile(path, mode, isAbsolute);
    }
    void listDirectory(const char* path, std::vector<DirectoryEntry>& entries) override
    {
        m_inner.listDirectory(path, entries);
    }
    void notifyPathRemoved(const char* path, bool isAbsolute) override { m_inner.notifyPathRemoved(path, isAbsolute); }
    bool fileExists(const char* path, bool isAbsolute) override { return m_inner.fileExists(path, isAbsolute); }
    // Ignores the request, so the loader stays on its own folder for its whole life.
    void changeBasePath(const char*, const char*) override {}

    std::string file(const std::string& name) const { return m_dir.file(name); }
    void write(const std::string& name, const std::string& bytes) { test::writeFile(m_dir.file(name), bytes); }
    // The cache files and height-map copies among the reads, in order.
    std::vector<std::string> cacheReads() const
    {
        // Picks by parts of the name and keeps the order of the reads. A height map under a name
        // without these parts is left out, so tests look for it in opened instead.
        std::vector<std::string> out;
        for (const std::string& path : opened)
            if (path.find(".cache") != std::string::npos || path.find(".heightmap.png") != std::string::npos)
                out.push_back(path);
        return out;
    }

    // Grows until a test clears it, so one loader can serve several nodes in turn.
    std::vector<std::string> opened;

private:
    test::TempDir m_dir;
    NativeFileLoader m_inner;
};

// Switches the load flags off for each test, so that a terrain is built from its sources unless
// the test says otherwise. The queue is a member and thus outlives the nodes that a test puts into
// it.
class TerrainTransformGroupTest : public ::testing::Test
{
protected:
    // No load directory and no flags. TearDown sets the game's default flags for whatever runs
    // next in the process.
    void SetUp() override { TerrainLoadSettings::set(nullptr, 0); }
    void TearDown() override { TerrainLoadSettings::set(nullptr, TerrainLoadSettings::GameDefault); }

    // A flat terrain of side x side samples in the folder's field.png.
    TerrainDesc flat(uint32_t side, uint32_t patchSize, uint16_t level = 0)
    {
        // Each call writes field.png anew, so two descriptions of one test share the file and the
        // later level holds. A node has to be built before the next call if it needs the earlier
        // content.
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"),
                                              std::vector<uint16_t>(size_t(side) * side, level), side));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.patchSize = patchSize;
        desc.heightScale = 65535.0f;
        desc.cacheFilenamesPrefix = "terrain";
        return desc;
    }

    test::ServedFolder m_folder;
    StreamQueue m_queue;
};

// Checks the order of the patches and what each shape takes from the description. Children are
// stored row by row, z first, while getPatch takes x first.
TEST_F(TerrainTransformGroupTest, PatchShapesAreNamedRowFirstWithTheDescriptionsFlagsAndMask)
{
    // Of the three bits, 0x20 is set in each case, castShadowMap adds 0x10, and patchVisibility
    // adds 0x40 when it is false.
    const struct
    {
        bool castShadowMap;
        bool patchVisibility;
        uint32_t flags;
    } cases[] = {{false, true, 0x20}, {true, true, 0x30}, {false, false, 0x60}, {true, false, 0x70}};
    for (const auto& c : cases) {
        // Patches of 3 on 129 samples: 64 per side.
        TerrainDesc desc = flat(129, 3);
        desc.castShadowMap = c.castShadowMap;
        desc.patchVisibility = c.patchVisibility;
        desc.objectMask = 0x00FF0005u;
        TerrainTransformGroup node("Terrain", desc, nullptr);
        // Neighbouring patches share their border samples, so a patch of 3 advances by 2: (129 -
        // 1) / (3 - 1) = 64.
        ASSERT_EQ(node.getTerrain().getPatchesPerSide(), 64u);
        ASSERT_EQ(node.getNumChildren(), 64u * 64u);
        // The corners and the change of row. Child 63 is TerrainPatch0x63 and child 64 is
        // TerrainPatch1x0, so swapped axes would show at once.
        for (uint32_t i : {0u, 1u, 63u, 64u, 64u * 64u - 1}) {
            auto* shape = static_cast<TerrainPatchShape*>(node.getChild(i));
            ASSERT_TRUE(shape->isOfClass(EntityClassId::TerrainPatchShape));
            const uint32_t z = i / 64, x = i % 64;
            char name[64];
            std::snprintf(name, sizeof(name), "TerrainPatch%ux%u", z, x);
            EXPECT_STREQ(shape->getName(), name);
            EXPECT_EQ(shape->getPatch(), node.getTerrain().getPatch(x, z));
            EXPECT_EQ(shape->getGeometry(), shape->getPatch());
            EXPECT_EQ(shape->getTerrainNode(), &node);
            // The mask leaves the three bits of the table, so other shape flags may change without
            // breaking this test.
            EXPECT_EQ(shape->getShapeFlags() & 0x70u, c.flags) << name;
            EXPECT_EQ(shape->getObjectMask(), 0x00FF0005u);
            // Every patch draws through patch (0, 0), at its own place in the grid.
            EXPECT_EQ(shape->getPatch()->getSharedGeometry(), node.getTerrain().getPatch(0, 0));
            EXPECT_EQ(shape->getPatch()->getPatchX(), x);
            EXPECT_EQ(shape->getPatch()->getPatchZ(), z);
            EXPECT_EQ(shape->getPatch()->getPatchSize(), 3u);
        }
    }
    EXPECT_STREQ(EntityClassId::getName(EntityClassId::TerrainPatchShape), "TerrainPatchShape");
}

// Each value differs from the others and is set in the description, so two settings mixed up on
// the way to the terrain would be noticed.
TEST_F(TerrainTransformGroupTest, TheDescriptionSetsTheTerrainAndTheCacheNames)
{
    TerrainDesc desc = flat(33, 17);
    desc.unitsPerPixel = 2.0f;
    desc.lodBlendStart = 50.0f;
    desc.lodBlendEnd = 60.0f;
    desc.lodBlendStartDynamic = 70.0f;
    desc.lodBlendEndDynamic = 80.0f;
    TerrainTransformGroup node("T", desc, nullptr);
    const GeoMipMappingTerrain& t = node.getTerrain();
    EXPECT_EQ(t.getHeightMapSize(), 33u);
    EXPECT_FLOAT_EQ(t.getUnitsPerPixel(), 2.0f);
    EXPECT_FLOAT_EQ(t.getHeightScale(), 65535.0f);
    EXPECT_FLOAT_EQ(t.getLodBlendStart(), 50.0f);
    EXPECT_FLOAT_EQ(t.getLodBlendEnd(), 60.0f);
    EXPECT_FLOAT_EQ(t.getLodBlendStartDynamic(), 70.0f);
    EXPECT_FLOAT_EQ(t.getLodBlendEndDynamic(), 80.0f);
    // The names are the description's prefix and a fixed ending. Directories are added when the
    // files are looked for, not here.
    EXPECT_EQ(node.getLodTypeCacheName(), "terrain.lod.type.cache");
    EXPECT_EQ(node.getNormalCacheName(), "terrain.nmap.cache");
    EXPECT_EQ(node.getHeightMapCopyName(), "terrain.heightmap.png");
    // 33 samples with patches of 17 make (33 - 1) / (17 - 1) = 2 patches a side, four in all.
    EXPECT_EQ(node.getNumChildren(), 4u);
}

// A node without a usable height map must still be a valid, empty group. It also has to stay out
// of the stream queue, although it was given one.
TEST_F(TerrainTransformGroupTest, NoHeightMapOrAFailedOneLeavesAnEmptyGroupOutsideTheQueue)
{
    TerrainDesc none;
    // The description has no height-map path at all, while the next one names a file that doesn't
    // exist. Both end the same way.
    TerrainTransformGroup empty("A", none, &m_queue);
    EXPECT_EQ(empty.getNumChildren(), 0u);
    EXPECT_EQ(static_cast<Streamable&>(empty).getStreamQueue(), nullptr);

    TerrainDesc missing;
    missing.heightMapPath = m_folder.file("absent.png");
    test::LogCapture log;
    TerrainTransformGroup broken("B", missing, &m_queue);
    EXPECT_EQ(broken.getNumChildren(), 0u);
    EXPECT_EQ(broken.getTerrain().getHeightMapSize(), 0u);
    EXPECT_EQ(static_cast<Streamable&>(broken).getStreamQueue(), nullptr);

    // A loaded one follows its terrain into the queue.
    TerrainTransformGroup good("C", flat(33, 17), &m_queue);
    // The queue taken here is the one passed in, so the empty results above are due to the height
    // maps.
    EXPECT_EQ(static_cast<Streamable&>(good).getStreamQueue(), &m_queue);
}

// A savegame of an unchanged terrain has no height-map copy: the terrain's own file must stay.
TEST_F(TerrainTransformGroupTest, AMissingHeightMapCopyInTheLoadDirectoryKeepsTheOwnFile)
{
    // The directory ends in a slash because the file name is appended directly.
    const std::string loadDir = m_folder.file("save") + "/";
    test::runCommand("mkdir -p '" + loadDir + "'");
    // Set before the node is built, as the choice of height map is made while it is constructed.
    TerrainLoadSettings::set(loadDir.c_str(), TerrainLoadSettings::HeightMapUseLoadDir);
    {
        // The directory exists but holds no copy. The level 1000 can come from the node's own file
        // alone, and the copy written later has 2000, so one sample tells which file was used.
        TerrainTransformGroup node("T", flat(33, 17, 1000), nullptr);
        EXPECT_EQ(node.getTerrain().getHeightMapSize(), 33u);
        EXPECT_EQ(node.getTerrain().getHeightSample(5, 5), 1000u);
        EXPECT_EQ(node.getNumChildren(), 4u);
    }
    // The own file is written again with 1000 for the second node, so 2000 proves that the copy
    // wins once it is there.
    ASSERT_TRUE(terraintest::writeSamples(loadDir + "terrain.heightmap.png",
                                          std::vector<uint16_t>(33 * 33, 2000), 33));
    TerrainTransformGroup node("T", flat(33, 17, 1000), nullptr);
    EXPECT_EQ(node.getTerrain().getHeightSample(5, 5), 2000u);
}

// Without a scene material the node builds its terrain and patches but no material.
TEST_F(TerrainTransformGroupTest, AMissingSceneMaterialLeavesThePatchesWithoutMaterial)
{
    // The description names no material. The node still enters a queue and must be able to finish
    // streaming there.
    TerrainTransformGroup node("T", flat(33, 17), &m_queue);
    ASSERT_EQ(node.getNumChildren(), 4u);
    // A slot gets its number from the shader, and without a material there is no shader to ask; -1
    // marks a slot without a number.
    for (uint32_t s = 0; s < TerrainTransformGroup::NumShaderSlots; ++s)
        EXPECT_EQ(node.getShaderSlot(TerrainTransformGroup::ShaderSlot(s)), -1);
    // Null arguments do here, as there is no material to build. The node must report itself
    // finished rather than wait.
    EXPECT_TRUE(node.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(node.getStreamingState(), Streamable::StateFinished);
    EXPECT_EQ(node.getTerrainMaterial(), nullptr);
    EXPECT_EQ(static_cast<BxShape*>(node.getChild(0))->getNumMaterials(), 0u);
    // A render update without a material neither uses the null context nor tries to build one.
    node.updateRendered(nullptr, nullptr, 16.0f);
    EXPECT_EQ(node.getTerrainMaterial(), nullptr);
}

// A node is registered for render updates exactly while it is visible in the tree that is the
// scene. This test builds the tree first and shows it afterwards; the last test inserts into a
// tree that is already shown.
TEST_F(TerrainTransformGroupTest, OnlyAVisibleNodeGetsRenderUpdatesAndOnce)
{
    UpdateableRenderedManager& manager = UpdateableRenderedManager::getInstance();
    // The list is shared by the process and may hold objects already, so the test compares with
    // this count.
    const uint32_t before = manager.getNumObjects();
    {
        auto root = std::make_unique<TransformGroup>("root");
        auto* node = new TerrainTransformGroup("T", flat(33, 17), nullptr);
        root->insertChild(node, Node::InvalidIndex);
        // Being in a tree isn't enough: root is not yet the scene.
        EXPECT_FALSE(node->isRegisteredForRender());
        // Effectively visible once its tree is the scene.
        CullingWorld::getInstance().setSceneRoot(root.get());
        EXPECT_TRUE(node->isRegisteredForRender());
        EXPECT_EQ(manager.getNumObjects(), before + 1);
        node->setVisibility(false);
        EXPECT_FALSE(node->isRegisteredForRender());
        EXPECT_EQ(manager.getNumObjects(), before);
        // Made visible twice, the node still stands in the list once. A second entry would give it
        // two updates a frame.
        node->setVisibility(true);
        node->setVisibility(true);
        EXPECT_EQ(manager.getNumObjects(), before + 1);
        // Destroyed while registered: it leaves the list.
        delete node;
        EXPECT_EQ(manager.getNumObjects(), before);
        // The culling world has to drop the root before the scope ends and frees it, or it would
        // keep a pointer to a dead tree.
        CullingWorld::getInstance().setSceneRoot(nullptr);
    }
}

// The caches of a scene maps/farm/farm.u3m with the prefix terrain and the load directory
// save/: the copies there win where the flags let them, and flags 0 read no cache at all.
TEST_F(TerrainTransformGroupTest, TheLoadFlagsChooseWhichCachesAreRead)
{
    using namespace TerrainLoadSettings;
    // Relative paths such as save/ are served from this loader's folder. It is declared first so
    // that it stays registered until the nodes of the loop are gone.
    RecordingLoader files;
    test::runCommand("mkdir -p '" + files.file("maps/farm") + "' '" + files.file("save") + "'");
    ASSERT_TRUE(terraintest::writeSamples(files.file("maps/farm/height.png"), std::vector<uint16_t>(33 * 33, 1000), 33));
    // The scene's height map holds 1000 and the copy 2000, so a single sample shows which of them
    // the terrain kept.
    ASSERT_TRUE(terraintest::writeSamples(files.file("save/terrain.heightmap.png"),
                                          std::vector<uint16_t>(33 * 33, 2000), 33));
    // Type-map caches of 4 x 4 texels naming layer 1 (save/) and layer 2 (the scene's);
    // normal caches of 32 x 32 texels with bytes 200 (save/) and 50 (the scene's).
    const auto typeCache = [](uint8_t layer) {
        // The header begins as zeros at its full size, and the three numbers then fill its first
        // 12 bytes. The last of them, 4, is the side of the map.
        std::string bytes(TerrainFileFormat::LodTypeMapHeaderSize, '\0');
        const uint32_t header[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion, 4};
        std::memcpy(bytes.data(), header, sizeof(header));
        // Sixteen texels of two bytes, the layer index and then 255, 32 bytes after the header.
        for (int i = 0; i < 16; ++i)
            bytes += std::string{char(layer), char(255)};
        return bytes;
    };
    // In the load directory a cache is named by the prefix alone. Beside the scene, the file's
    // stem comes first, so farm. and terrain give farm.terrain.lod.type.cache.
    files.write("save/terrain.lod.type.cache", typeCache(1));
    files.write("maps/farm/farm.terrain.lod.type.cache", typeCache(2));
    // The normal cache has no header here: 32 * 32 texels of two bytes and nothing else.
    files.write("save/terrain.nmap.cache", std::string(32 * 32 * 2, char(200)));
    files.write("maps/farm/farm.terrain.nmap.cache", std::string(32 * 32 * 2, char(50)));

    // Every cached value differs between the two places, so each column tells on its own where its
    // data came from. The reads are listed in the order in which the node makes them.
    const struct
    {
        const char* what;
        uint32_t flags;
        std::vector<std::string> reads;
        uint16_t sample;
        uint32_t typeMapSize;
        uint8_t layer;
        uint8_t normalByte;
    } cases[] = {
        {"GAME_DEFAULT", GameDefault,
         {"save/terrain.heightmap.png", "save/terrain.lod.type.cache", "save/terrain.nmap.cache"}, 2000, 4, 1, 200},
        {"the scene's caches", TextureCache | NormalMapCache,
         {"maps/farm/farm.terrain.lod.type.cache", "maps/farm/farm.terrain.nmap.cache"}, 1000, 4, 2, 50},
        // Built from the sources: no weight map gives the 512-texel map of layer 0, and a
        // flat field normals straight up.
        {"flags 0", 0, {}, 1000, 512, 0, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings have to be in place before the node is constructed further down, as that is
        // when the files are read.
        TerrainLoadSettings::set("save/", c.flags);
        TerrainDesc desc;
        desc.heightMapPath = "maps/farm/height.png";
        desc.patchSize = 17;
        desc.heightScale = 65535.0f;
        desc.cacheFilenamesPrefix = "terrain";
        desc.sceneDirectory = "maps/farm/";
        desc.sceneFileStem = "farm.";
        TerrainLayerDesc layer;
        layer.name = "grass";
        layer.unitSize = 8.0f;
        desc.layers.push_back(layer);
        // The loader serves all three cases, so the reads of the case before have to go first.
        files.opened.clear();
        test::LogCapture log;
        TerrainTransformGroup node("Terrain", desc, nullptr);
        // The terrain's own height map is read first even when a copy replaces it afterwards. The
        // test for an empty list is there because front() on an empty vector is undefined.
        EXPECT_EQ(files.opened.empty() ? std::string() : files.opened.front(), "maps/farm/height.png");
        EXPECT_EQ(files.cacheReads(), c.reads);
        const GeoMipMappingTerrain& terrain = node.getTerrain();
        EXPECT_EQ(terrain.getHeightSample(5, 5), c.sample);
        EXPECT_EQ(terrain.getLodTexture().getSize(), c.typeMapSize);
        EXPECT_EQ(terrain.getLodTexture().getLayerIndex(1, 1), c.layer);
        ASSERT_NE(terrain.getLodNormalMap(), nullptr);
        // Texel (3, 3) of the 32-wide map, two bytes each: 2 * (3 + 3 * 32) = 198. A level field
        // has no sideways part in its normal, and that zero is stored as 127.
        EXPECT_EQ(terrain.getLodNormalMap()[2 * (3 + 3 * 32)], c.normalByte);
    }
}

// A scene material on the sample's terrain shader, held for the scope.
class TerrainSceneMaterial
{
public:
    // Takes a reference to the shader, hands it to the material and gives its own up again. The
    // shader pointer is good for as long as the material lives, and this object holds the
    // material.
    TerrainSceneMaterial()
    {
        shader = new CustomShader("shared/shader/terrainShader.xml");
        // The text is read from the source tree and loaded from memory, so no file loader has to
        // know the shader's path.
        const std::string text = test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/terrainShader.xml");
        EXPECT_TRUE(shader->loadFromMemory(text.data(), text.size()));
        shader->addReference();
        MaterialDesc desc;
        desc.name = "terrainScene";
        desc.customShader = shader;
        material = new BxMaterial(desc);
        material->addReference();
        MaterialManager::getInstance().releaseCustomShader(shader); // the material holds its own
    }
    // Gives back the reference taken in the constructor. The shader needs no release of its own,
    // as that reference is already gone.
    ~TerrainSceneMaterial() { MaterialManager::getInstance().releaseMaterial(material); }
    // A copy would release the same material a second time.
    TerrainSceneMaterial(const TerrainSceneMaterial&) = delete;
    TerrainSceneMaterial& operator=(const TerrainSceneMaterial&) = delete;

    CustomShader* shader = nullptr;
    BxMaterial* material = nullptr;
};

// The terrain material of a 1025-sample terrain: the terrain's textures and values at the
// shader's slots, the blend distances from the first render update on, and a new material
// (with the normal array made then) when normal mapping is switched.
TEST_F(TerrainTransformGroupTest, TheTerrainMaterialHoldsTheTerrainsTexturesAndValuesAtTheShadersSlots)
{
    // The profile belongs to the whole process, so its setting is saved here and put back after
    // the last update that depends on it. Starting with normal mapping off gives the switch
    // further down something to change.
    HardwareScalability& profile = HardwareScalability::getCurrent();
    const bool normalMapping = profile.settings.hasTerrainNormalMapping;
    profile.setHasTerrainNormalMapping(false);
    // The renderer's texture source: a texture of the wrong type would be replaced by black.
    struct InstalledSource
    {
        MaterialTextureSource source;
        // Initialised before the constructor's body installs the new source, so it holds the old
        // one. As installed is declared before the scene and the node, it is destroyed after them,
        // and the source serves them to the end.
        ITextureSource* previous = MaterialManager::getInstance().getTextureSource();
        InstalledSource() { MaterialManager::getInstance().setTextureSource(&source); }
        ~InstalledSource() { MaterialManager::getInstance().setTextureSource(previous); }
    } installed;
    TerrainSceneMaterial scene;
    // (1025 - 1) / (17 - 1) = 64 patches a side make 4096 children, so 4095 is the last one
    // checked below.
    TerrainDesc desc = flat(1025, 17);
    desc.heightScale = 300.0f;
    desc.material = scene.material;
    // The only image of the layer that exists. The detail map falls back to black, and the
    // distance image lets the terrain's textures be created.
    const std::string distance = m_folder.file("distance.png");
    ASSERT_TRUE(terraintest::writeSamples(distance, std::vector<uint16_t>(16, 0), 4));
    TerrainLayerDesc layer;
    layer.name = "grass";
    layer.detailMapPath = "d.png";
    layer.normalMapPath = "n.png";
    layer.distanceMapPath = distance;
    layer.unitSize = 8.0f;
    desc.layers.push_back(layer);
    test::LogCapture log;
    TerrainTransformGroup node("Terrain", desc, &m_queue);
    GeoMipMappingTerrain& terrain = node.getTerrain();
    test::RecordingRenderDevice device;
    // The terrain has to stream first: the node builds its material from the textures that this
    // call creates. The test makes both calls itself instead of leaving them to the queue.
    ASSERT_TRUE(terrain.stream(&device, nullptr, nullptr));
    EXPECT_TRUE(node.stream(&device, nullptr, nullptr));
    TerrainMaterial* material = node.getTerrainMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName(), "Terrain_mat");
    EXPECT_EQ(material->getCustomShader(), scene.shader);

    const struct
    {
        TerrainTransformGroup::ShaderSlot slot;
        Resource* texture;
    } textures[] = {
        {TerrainTransformGroup::SlotLodDiffuseMap, terrain.getLodDistanceTextureArray()},
        {TerrainTransformGroup::SlotHeightMap, terrain.getHeightMapTexture()},
        {TerrainTransformGroup::SlotLodTypeMap, terrain.getLodTypeMapTexture()},
        {TerrainTransformGroup::SlotLodNormalMap, terrain.getLodNormalMapTexture()},
        {TerrainTransformGroup::SlotLayerParameters, terrain.getLayerParametersTexture()},
    };
    for (const auto& t : textures) {
        const char* name = TerrainTransformGroup::ShaderSlotNames[t.slot];
        uint32_t index = 0;
        // The index is asked of the shader by the slot's name, so the test holds when the shader's
        // textures change their order.
        ASSERT_TRUE(scene.shader->getTextureIndex(0, name, index)) << name;
        EXPECT_EQ(node.getShaderSlot(t.slot), int32_t(index)) << name;
        // Checked on its own because a missing terrain texture would equal a missing material
        // texture in the comparison that follows.
        ASSERT_NE(t.texture, nullptr) << name;
        EXPECT_EQ(material->getCustomTexture(index), t.texture) << name;
    }
    // No info layers: no view of them.
    EXPECT_EQ(material->getCustomTexture(uint32_t(node.getShaderSlot(TerrainTransformGroup::SlotInfoLayerMap))),
              nullptr);
    // The albedo is the black fallback array, which takes the same place as a loaded one. The
    // normal texture stays null while normal mapping is off.
    EXPECT_EQ(material->getAlbedoTexture(), terrain.getDiffuseTextureArray());
    EXPECT_EQ(material->getNormalTexture(), nullptr);
    // Near and beyond the blend start alike the patches draw in the colour pass.
    for (uint32_t level : {0u, 1u})
        EXPECT_NE(material->getAttributes(BxMaterial::PassOpaque, level), 0u) << level;

    // The material is captured by reference, so the lambda reads the rebuilt one once the variable
    // has been changed. The -1 fill makes a value that was not written stand out.
    const auto parameter = [&](TerrainTransformGroup::ShaderSlot slot) {
        std::vector<float> value(4, -1.0f);
        EXPECT_TRUE(material->getCustomParameter(uint32_t(node.getShaderSlot(slot)), value.data()));
        return value;
    };
    // The map's side in texels, 1025 - 1, then its inverse, the units per pixel and the height of
    // one sample step. The 1.6 is a default, as the description doesn't set it.
    EXPECT_EQ(parameter(TerrainTransformGroup::SlotSizeInvSizeScaleXZScaleY),
              (std::vector<float>{1024.0f, 1.0f / 1024.0f, 1.6f, terrain.getHeightUnit()}));
    EXPECT_EQ(parameter(TerrainTransformGroup::SlotPatchOffset),
              (std::vector<float>{17.0f, 0.0f, 1023.0f, float(terrain.getWeightMapSize())}));
    // Still zero after streaming; the distances are written by the first render update, not when
    // the material is built.
    EXPECT_EQ(parameter(TerrainTransformGroup::SlotLodBlendInfos), std::vector<float>(4, 0.0f));
    for (uint32_t i : {0u, 4095u})
        EXPECT_EQ(static_cast<BxShape*>(node.getChild(i))->getMaterial(0), material);

    RenderContext view(&device);
    // This update changes values in the existing material. Replacing it here would be wrong, as
    // normal mapping has not changed.
    node.updateRendered(&view, nullptr, 16.0f);
    EXPECT_EQ(node.getTerrainMaterial(), material);
    // The description sets no blend distances, so these are the defaults, and the static and the
    // dynamic pair come out alike.
    const std::vector<float> blend = {100.0f, 1.0f / 120.0f, 100.0f, 1.0f / 120.0f};
    EXPECT_EQ(parameter(TerrainTransformGroup::SlotLodBlendInfos), blend);

    // Normal mapping switched on: the next update builds a material with the normal array.
    ASSERT_EQ(terrain.getNormalTextureArray(), nullptr);
    // Changing the profile does nothing to the node by itself. It notices the difference at its
    // next updateRendered.
    profile.setHasTerrainNormalMapping(true);
    node.updateRendered(&view, nullptr, 16.0f);
    profile.setHasTerrainNormalMapping(normalMapping);
    // Fetched again because the update may have released the old material. The variable material
    // is stale until it is set to the new one below.
    TerrainMaterial* rebuilt = node.getTerrainMaterial();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_STREQ(rebuilt->getName(), "Terrain_mat");
    ASSERT_NE(terrain.getNormalTextureArray(), nullptr);
    EXPECT_EQ(rebuilt->getNormalTexture(), terrain.getNormalTextureArray());
    material = rebuilt;
    // A rebuilt material must have its distances in the same update, or the patches would draw one
    // frame with zeros.
    EXPECT_EQ(parameter(TerrainTransformGroup::SlotLodBlendInfos), blend);
    for (uint32_t i : {0u, 4095u}) {
        auto* shape = static_cast<BxShape*>(node.getChild(i));
        // The new material takes the old one's place in the shape instead of being added behind
        // it.
        EXPECT_EQ(shape->getNumMaterials(), 1u);
        EXPECT_EQ(shape->getMaterial(0), rebuilt);
    }
    // The capture covers the whole test, so this looks at both materials. A texture of the wrong
    // type would have been replaced by black with just this warning to show for it.
    for (const std::string& line : log.warnings)
        EXPECT_EQ(line.find("has wrong type"), std::string::npos) << line;
}

// Inserted under a tree that is already the scene, the node is effectively visible at once
// and gets its render updates; taken out again, it loses them.
TEST_F(TerrainTransformGroupTest, InsertedIntoTheShownSceneTheNodeGetsRenderUpdates)
{
    UpdateableRenderedManager& manager = UpdateableRenderedManager::getInstance();
    const uint32_t before = manager.getNumObjects();
    auto root = std::make_unique<TransformGroup>("root");
    // The tree is the scene before the node exists, the opposite order to the earlier visibility
    // test. The insertion itself has to register the node.
    CullingWorld::getInstance().setSceneRoot(root.get());
    auto* group = new TransformGroup("group");
    root->insertChild(group, Node::InvalidIndex);
    auto* node = new TerrainTransformGroup("T", flat(33, 17), nullptr);
    // The node hangs one level below the root, so being shown must pass through the group.
    group->insertChild(node, Node::InvalidIndex);
    EXPECT_TRUE(node->isRegisteredForRender());
    EXPECT_EQ(manager.getNumObjects(), before + 1);
    // Removal takes an index, so the child is looked up first. The node survives it, belongs to
    // the test again and is deleted there.
    group->removeChild(group->getChildIndex(node), 0);
    EXPECT_FALSE(node->isRegisteredForRender());
    EXPECT_EQ(manager.getNumObjects(), before);
    delete node;
    // Cleared while root is still alive, since the unique_ptr frees the tree when the test
    // returns.
    CullingWorld::getInstance().setSceneRoot(nullptr);
}
} // namespace
