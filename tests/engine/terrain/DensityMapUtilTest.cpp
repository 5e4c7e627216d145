/*
 * Checks on a flat 33-sample terrain, 64 world units wide and centred on the origin, that points
 * and vectors convert to UV and back exactly.
 */
#include "engine/terrain/DensityMapUtil.h"

#include "engine/terrain/BaseTerrain.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

TEST(DensityMapUtilTest, WorldAndUVConvertBothWays)
{
    test::ServedFolder folder;
    BaseTerrain terrain;
    const uint32_t side = 33;
    ASSERT_TRUE(terraintest::loadSamples(terrain, folder, std::vector<uint16_t>(side * side, 0), side));
    ASSERT_TRUE(terrain.applyHeightMap(true, true));
    terrain.setUnitsPerPixel(2.0f);
    const float h = terrain.getHalfHeightMapSize() * terrain.getUnitsPerPixel();
    ASSERT_EQ(h, 32.0f);
    float u, v, x, z;
    DensityMapUtil::worldToUV(&terrain, &u, &v, 0.0f, 0.0f);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, 0.5f);
    DensityMapUtil::worldToUV(&terrain, &u, &v, -h, -h);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    // Points shift by the half size before scaling: (8 + 32) / 64 = 0.625 and (-16 + 32) / 64 =
    // 0.25.
    DensityMapUtil::worldToUV(&terrain, &u, &v, 8.0f, -16.0f);
    EXPECT_EQ(u, 0.625f);
    EXPECT_EQ(v, 0.25f);
    DensityMapUtil::uvToWorld(&terrain, &x, &z, u, v);
    EXPECT_EQ(x, 8.0f);
    EXPECT_EQ(z, -16.0f);
    // Vectors scale without the shift: 16 / 64 = 0.25 and -32 / 64 = -0.5, so the sign survives.
    DensityMapUtil::worldVectorToUV(&terrain, &u, &v, 16.0f, -32.0f);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(v, -0.5f);
    DensityMapUtil::uvVectorToWorld(&terrain, &x, &z, u, v);
    EXPECT_EQ(x, 16.0f);
    EXPECT_EQ(z, -32.0f);
}
