#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"

#include <gtest/gtest.h>

namespace
{
class ShapeAndMaterialScriptTest : public worldtest::WorldSceneTest
{
};
} // namespace

TEST_F(ShapeAndMaterialScriptTest, FixtureLoads)
{
    EXPECT_TRUE(loadMessages.empty()) << (loadMessages.empty() ? "" : loadMessages[0]);
    EXPECT_TRUE(isTrue("getNumMaterials(s1) == 1 and getMaterial(s1, 0) == getMaterial(s2, 0)")) << text("getNumMaterials(s1)");
    EXPECT_TRUE(isTrue("getHasShaderParameter(s1, 'colorScale')"));
    EXPECT_TRUE(isTrue("getSplitType(split) == 5")) << text("getSplitType(split)");
}
