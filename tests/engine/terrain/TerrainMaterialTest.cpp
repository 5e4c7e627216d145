#include "base/math/BoundingSphere.h"
#include "engine/material/MaterialManager.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/TerrainMaterial.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// The level switches at the nearer blend start, less the shape's radius.
TEST(TerrainMaterialTest, TheLevelSwitchesAtTheNearerBlendStartLessTheShapeRadius)
{
    // The blend starts are the terrain's: it needs a height field to be set up.
    test::ServedFolder folder;
    ASSERT_TRUE(terraintest::writeSamples(folder.file("field.png"), std::vector<uint16_t>(17 * 17, 0), 17));
    TerrainDesc desc;
    desc.heightMapPath = folder.file("field.png");
    desc.lodBlendStart = 120.0f;
    desc.lodBlendStartDynamic = 100.0f;
    auto terrain = std::make_unique<TerrainTransformGroup>("terrain", desc, nullptr);
    auto shape = std::make_unique<BxShape>("patch", new scenetest::StubGeometry(10.0f));
    TerrainMaterial material(MaterialDesc(), terrain.get());
    const struct
    {
        float distance;
        uint32_t level;
    } cases[] = {{0.0f, 0}, {89.0f, 0}, {89.99f, 0}, {90.0f, 1}, {500.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(material.getLodLevel(shape.get(), c.distance), c.level) << c.distance;
    // Without a shape the radius is 0; without a terrain the level stays 0.
    EXPECT_EQ(material.getLodLevel(nullptr, 99.0f), 0u);
    EXPECT_EQ(material.getLodLevel(nullptr, 100.0f), 1u);
    TerrainMaterial loose(MaterialDesc(), nullptr);
    EXPECT_EQ(loose.getLodLevel(shape.get(), 1000.0f), 0u);
    EXPECT_TRUE(material.isOfClass(EntityClassId::Material));
}
