#include "engine/terrain/TerrainTransformGroup.h"

#include "engine/entity/EntityClassId.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainPatchShape.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
class TerrainTransformGroupTest : public ::testing::Test
{
protected:
    void SetUp() override { TerrainLoadSettings::set(nullptr, 0); }
    void TearDown() override { TerrainLoadSettings::set(nullptr, TerrainLoadSettings::GameDefault); }

    // A flat terrain of side x side samples in the folder's field.png.
    TerrainDesc flat(uint32_t side, uint32_t patchSize, uint16_t level = 0)
    {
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

TEST_F(TerrainTransformGroupTest, PatchShapesAreNamedRowFirstWithTheDescriptionsFlagsAndMask)
{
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
        ASSERT_EQ(node.getTerrain().getPatchesPerSide(), 64u);
        ASSERT_EQ(node.getNumChildren(), 64u * 64u);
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
    EXPECT_EQ(node.getLodTypeCacheName(), "terrain.lod.type.cache");
    EXPECT_EQ(node.getNormalCacheName(), "terrain.nmap.cache");
    EXPECT_EQ(node.getHeightMapCopyName(), "terrain.heightmap.png");
    EXPECT_EQ(node.getNumChildren(), 4u);
}

TEST_F(TerrainTransformGroupTest, NoHeightMapOrAFailedOneLeavesAnEmptyGroupOutsideTheQueue)
{
    TerrainDesc none;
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
    EXPECT_EQ(static_cast<Streamable&>(good).getStreamQueue(), &m_queue);
}

// A savegame of an unchanged terrain has no height-map copy: the terrain's own file must stay.
TEST_F(TerrainTransformGroupTest, AMissingHeightMapCopyInTheLoadDirectoryKeepsTheOwnFile)
{
    const std::string loadDir = m_folder.file("save") + "/";
    test::runCommand("mkdir -p '" + loadDir + "'");
    TerrainLoadSettings::set(loadDir.c_str(), TerrainLoadSettings::HeightMapUseLoadDir);
    {
        TerrainTransformGroup node("T", flat(33, 17, 1000), nullptr);
        EXPECT_EQ(node.getTerrain().getHeightMapSize(), 33u);
        EXPECT_EQ(node.getTerrain().getHeightSample(5, 5), 1000u);
        EXPECT_EQ(node.getNumChildren(), 4u);
    }
    ASSERT_TRUE(terraintest::writeSamples(loadDir + "terrain.heightmap.png",
                                          std::vector<uint16_t>(33 * 33, 2000), 33));
    TerrainTransformGroup node("T", flat(33, 17, 1000), nullptr);
    EXPECT_EQ(node.getTerrain().getHeightSample(5, 5), 2000u);
}

// Without a scene material the node builds its terrain and patches but no material.
TEST_F(TerrainTransformGroupTest, AMissingSceneMaterialLeavesThePatchesWithoutMaterial)
{
    TerrainTransformGroup node("T", flat(33, 17), &m_queue);
    ASSERT_EQ(node.getNumChildren(), 4u);
    for (uint32_t s = 0; s < TerrainTransformGroup::NumShaderSlots; ++s)
        EXPECT_EQ(node.getShaderSlot(TerrainTransformGroup::ShaderSlot(s)), -1);
    EXPECT_TRUE(node.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(node.getStreamingState(), Streamable::StateFinished);
    EXPECT_EQ(node.getTerrainMaterial(), nullptr);
    EXPECT_EQ(static_cast<BxShape*>(node.getChild(0))->getNumMaterials(), 0u);
    node.updateRendered(nullptr, nullptr, 16.0f);
    EXPECT_EQ(node.getTerrainMaterial(), nullptr);
}

TEST_F(TerrainTransformGroupTest, OnlyAVisibleNodeGetsRenderUpdatesAndOnce)
{
    UpdateableRenderedManager& manager = UpdateableRenderedManager::getInstance();
    const uint32_t before = manager.getNumObjects();
    {
        auto root = std::make_unique<TransformGroup>("root");
        auto* node = new TerrainTransformGroup("T", flat(33, 17), nullptr);
        root->insertChild(node, Node::InvalidIndex);
        EXPECT_FALSE(node->isRegisteredForRender());
        // Effectively visible once its tree is the scene.
        CullingWorld::getInstance().setSceneRoot(root.get());
        EXPECT_TRUE(node->isRegisteredForRender());
        EXPECT_EQ(manager.getNumObjects(), before + 1);
        node->setVisibility(false);
        EXPECT_FALSE(node->isRegisteredForRender());
        EXPECT_EQ(manager.getNumObjects(), before);
        node->setVisibility(true);
        node->setVisibility(true);
        EXPECT_EQ(manager.getNumObjects(), before + 1);
        // Destroyed while registered: it leaves the list.
        delete node;
        EXPECT_EQ(manager.getNumObjects(), before);
        CullingWorld::getInstance().setSceneRoot(nullptr);
    }
}
} // namespace
