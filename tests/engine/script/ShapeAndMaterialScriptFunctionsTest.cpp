/*
 * Runs Lua snippets against a loaded scene whose shapes, camera and materials are script globals
 * such as s1, s2, box and cam, then compares what the script reports with the C++ objects behind
 * those ids. Most checks are Lua expressions held in tables of cases, while lasting changes go
 * through run() and are read back from the material, the entity or the recording device. Globals
 * set by one run() call stay visible to the later ones, so the steps inside a test depend on their
 * order. Log captures are part of the expected results: a refused call must leave the exact
 * message listed, or none at all.
 */
#include "base/render/TextureObjectDesc.h"
#include "engine/entity/EntityManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureEntity.h"
#include "engine/scene/BxShape.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ShapeAndMaterialScriptTest : public worldtest::WorldSceneTest
{
public:
    // The argument is any Lua expression that gives an entity id, not just the name of a global:
    // the tests pass "getMaterial(s1, 0)". The cast doesn't check the class, so the expression
    // must name a material. A null from the lookup stays null, which is why callers assert on the
    // result first.
    BxMaterial* material(const std::string& global)
    {
        return static_cast<BxMaterial*>(EntityManager::getInstance().findEntity(id(global)));
    }

    // Small PNG layers made by ImageMagick: two 4 x 4 ones and an 8 x 8 one.
    bool writeLayers()
    {
        // Callers assert on the result, so a machine without the tool fails those tests instead of
        // skipping them.
        if (!test::haveTool("convert"))
            return false;
        int status = 0;
        // Chaining with && lets one exit status cover the three images: the first failure stops
        // the chain and becomes the status.
        test::runCommand("convert -size 4x4 xc:red '" + dir.file("red.png") + "' && convert -size 4x4 xc:blue '" +
                             dir.file("blue.png") + "' && convert -size 8x8 xc:green '" + dir.file("big.png") + "'",
                         &status);
        return status == 0;
    }
};
} // namespace

TEST_F(ShapeAndMaterialScriptTest, TheFixtureLoadsItsShapesAndMaterials)
{
    EXPECT_TRUE(loadMessages.empty()) << (loadMessages.empty() ? "" : loadMessages[0]);
    // Lua treats the number 0 as true, so the checks compare ids with 0 explicitly; a bare
    // getMaterial(s1, -1) would pass as a condition even though it found nothing.
    const test::LuaCase cases[] = {
        {"both shapes share one material", "getNumMaterials(s1) == 1 and getMaterial(s1, 0) == getMaterial(s2, 0)"},
        {"an index equal to the count is outside", "getMaterial(s1, getNumMaterials(s1)) == 0"},
        {"a negative index is outside", "getMaterial(s1, -1) == 0"},
        {"the split type is bits 20-25 of a split shape", "getSplitType(split) == 5"},
        {"another shape has none", "getSplitType(s1) == 0 and getSplitType(box) == 0"},
        {"a spline's geometry is an entity", "getGeometry(spline) ~= 0 and getGeometry(spline) ~= spline"},
        {"a triangle set is not registered", "getGeometry(s1) == 0"},
        {"the material's custom shader has colorScale", "getHasShaderParameter(s1, 'colorScale')"},
        {"an unknown name is not there", "not getHasShaderParameter(s1, 'nosuch')"},
        {"the plain material has no parameters", "not getHasShaderParameter(box, 'colorScale')"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the streamed
    // text tells which it was.
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(ShapeAndMaterialScriptTest, ShaderParametersPerShapeOrOnTheSharedMaterial)
{
    test::LogCapture log;
    // These cases form a sequence. The second gives s1 its own value starting with 2; the third
    // writes 7 through s2, and the fourth needs both to have happened to show that s1 still reads
    // 2. Statements are wrapped in a function called on the spot because each check must be a
    // single expression.
    const test::LuaCase cases[] = {
        {"the material's value", "(function() local x, y, z, w = getShaderParameter(s1, 'colorScale')"
                                 " return x == 0.5 and y == 0.5 and z == 0.5 and w == 1 end)()"},
        {"shared false overrides this shape only",
         "(function() setShaderParameter(s1, 'colorScale', 2, 3, 4, 5, false)"
         " local x, _, _, w = getShaderParameter(s1, 'colorScale') local y = getShaderParameter(s2, 'colorScale')"
         " return x == 2 and w == 5 and y == 0.5 end)()"},
        {"without the sixth argument every shape of the material changes",
         "(function() setShaderParameter(s2, 'colorScale', 7, 7, 7, 7)"
         " return getShaderParameter(s2, 'colorScale') == 7 end)()"},
        {"the override still wins on its shape", "getShaderParameter(s1, 'colorScale') == 2"},
        {"nil and true are shared too",
         "(function() setShaderParameter(s2, 'colorScale', 8, 8, 8, 8, nil) local a = getShaderParameter(s2, 'colorScale')"
         " setShaderParameter(s2, 'colorScale', 9, 9, 9, 9, true) return a == 8 and getShaderParameter(s2, 'colorScale') == 9 end)()"},
        {"a table for shared goes to the materials",
         "(function() setShaderParameter(s2, 'colorScale', 6, 6, 6, 6, {}) return getShaderParameter(s2, 'colorScale') == 6 end)()"},
        {"an unknown name changes nothing and reads zero",
         "(function() setShaderParameter(s2, 'nosuch', 1, 1, 1, 1) setShaderParameter(s2, 'nosuch', 1, 1, 1, 1, false)"
         " local x, y, z, w = getShaderParameter(s2, 'nosuch') return x == 0 and y == 0 and z == 0 and w == 0 end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // No case may warn, and that includes the writes to the unknown name 'nosuch'.
    for (const std::string& warning : log.warnings)
        ADD_FAILURE() << warning;

    // A table for the optional argument is a registry reference of its own: each is released.
    const auto registryTables = [this] {
        lua_gc(state(), LUA_GCCOLLECT, 0);
        int count = 0;
        // A nil key starts the walk. Each lua_next replaces the key with the next key and its
        // value; popping just the value leaves the key for the following step. The last call pops
        // the key and pushes nothing, so the stack ends as it began.
        lua_pushnil(state());
        while (lua_next(state(), LUA_REGISTRYINDEX) != 0) {
            // Only tables are counted because a slot released by luaL_unref stays in the registry
            // holding a number, so a count of all entries would not show the release.
            count += lua_istable(state(), -1) ? 1 : 0;
            lua_pop(state(), 1);
        }
        return count;
    };
    const int before = registryTables();
    // Each pass creates a new table, so one kept reference per call would raise the count by 10.
    ASSERT_TRUE(run("for i = 1, 10 do setShaderParameter(s1, 'colorScale', i, i, i, i, {i}) end"));
    EXPECT_EQ(registryTables(), before);
}

TEST_F(ShapeAndMaterialScriptTest, ReflectionMapSettingsAreSharedOnly)
{
    BxMaterial* painted = material("getMaterial(s1, 0)");
    ASSERT_NE(painted, nullptr);
    // Read before the refused call, so the test doesn't depend on the scale the scene happens to
    // give.
    const float scale = painted->getReflectionMapScale();
    test::LogCapture log;
    ASSERT_TRUE(run("setReflectionMapScaling(s1, 0.5, false) setReflectionMapObjectMasks(s1, 1, 2, false)"));
    // Comparing the whole list also fixes the order and rules out further warnings. The calls
    // themselves raise no script error, as the run above succeeds.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{
                                "Warning: setReflectionMapScaling non-shared is not supported yet.\n",
                                "Warning: setReflectionMapObjectMasks non-shared is not supported yet.\n"}));
    EXPECT_EQ(painted->getReflectionMapScale(), scale);
    EXPECT_EQ(painted->getReflectionObjectMask(), 0xFFFFFFFFu);

    // Without this the two warnings above would still be in the log and fail the check for an
    // empty one.
    log.clear();
    // The masks are set through s2 but read from the material found through s1, which shows that
    // the shapes share it. 4294967295 is above the signed 32-bit range, so it also checks that the
    // full unsigned mask arrives unchanged.
    ASSERT_TRUE(run("setReflectionMapScaling(s1, 0.5, true) setReflectionMapObjectMasks(s2, 3, 4294967295, true)"));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_EQ(painted->getReflectionMapScale(), 0.5f);
    EXPECT_EQ(painted->getReflectionObjectMask(), 3u);
    EXPECT_EQ(painted->getReflectionLightsObjectMask(), 0xFFFFFFFFu);
    // Crossing zero recomputes the words; a scale of 0 keeps its value too.
    ASSERT_TRUE(run("setReflectionMapScaling(s1, 0, true)"));
    EXPECT_EQ(painted->getReflectionMapScale(), 0.0f);
}

TEST_F(ShapeAndMaterialScriptTest, SetMaterialTakesOnlyMaterials)
{
    test::LogCapture log;
    // A call that returns nothing reads as nil inside a comparison, so the camera case can't tell
    // nil from no result. select('#', ...) counts the results and does prove that there are none.
    const test::LuaCase cases[] = {
        {"another class changes nothing", "(function() local m = getMaterial(s1, 0) setMaterial(s1, cam, 0)"
                                          " setMaterial(s1, 0, 0) return getMaterial(s1, 0) == m end)()"},
        {"a material replaces the slot", "(function() setMaterial(s1, getMaterial(box, 0), 0)"
                                         " return getMaterial(s1, 0) == getMaterial(box, 0)"
                                         " and getMaterial(s2, 0) ~= getMaterial(s1, 0) end)()"},
        {"a shape method on a camera gives nothing", "getNumMaterials(cam) == nil"},
        {"a material method on a shape gives nothing", "select('#', setMaterialDiffuseMap(s1, 0)) == 0"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // The capture covers all the cases, so exactly two warnings also means that setMaterial
    // ignored the camera and the id 0 without logging. The order follows the table.
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'camera' has invalid type in method 'getNumMaterials'.\n");
    EXPECT_EQ(log.warnings[1], "Warning (script): Entity 's1' has invalid type in method 'setMaterialDiffuseMap'.\n");
}

TEST_F(ShapeAndMaterialScriptTest, TextureArraysAreBuiltFromLayersAndLiveWithTheirEntity)
{
    ASSERT_TRUE(writeLayers());
    // Taken as a baseline because the scene may already hold textures; later checks look only at
    // the difference.
    const int32_t liveBefore = *device.liveTextures;
    test::LogCapture log;
    ASSERT_TRUE(run("empty = TextureArrayConstructor.new():finalize(true, true, false)"
                    " local c = TextureArrayConstructor.new() c:addLayerFilename(DIR .. '/red.png')"
                    " c:addLayerFilename(DIR .. '/blue.png') tex = c:finalize(true, false, false)"));
    EXPECT_TRUE(isTrue("empty == 0"));
    // The message is built only on failure, when the error list may still be empty, hence the test
    // before indexing it.
    ASSERT_TRUE(isTrue("tex ~= 0")) << (log.errors.empty() ? "" : log.errors[0]);
    EXPECT_TRUE(log.errors.empty());
    // The checked cast gives null for an entity of another class, so the next assertion tests the
    // type as well as the presence.
    const auto* entity = dynamic_cast<TextureEntity*>(EntityManager::getInstance().findEntity(id("tex")));
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getName(), "ScriptTextureArray");
    EXPECT_TRUE(entity->isOfClass(EntityClassId::Texture));
    ASSERT_NE(entity->getTexture(), nullptr);
    EXPECT_EQ(entity->getTexture()->getRefCount(), 1);
    // The last description belongs to tex because the empty array was finalized before it. The
    // reference must be used before the script below creates more textures.
    const TextureObjectDesc& desc = device.textureDescs.back();
    EXPECT_EQ(device.textureNames.back(), "ScriptTextureArray");
    EXPECT_EQ(desc.textureType, static_cast<uint32_t>(TEXTURE_2D_ARRAY));
    EXPECT_EQ(desc.layerCount, 2u);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.addressU, static_cast<uint32_t>(TextureObjectDesc::AddressWrap));
    EXPECT_EQ(desc.srgb, 0u);
    // One more, not two: finalizing without layers left no device texture behind.
    EXPECT_EQ(*device.liveTextures, liveBefore + 1);

    // A mismatching layer: tolerated it is zero-filled with a warning, else the array fails.
    log.clear();
    // red.png is 4 x 4 and big.png 8 x 8. The two finalize calls differ only in the third
    // argument, and the same constructor serves both, so its layers remain after the first.
    ASSERT_TRUE(run("local c = TextureArrayConstructor.new() c:addLayerFilename(DIR .. '/red.png')"
                    " c:addLayerFilename(DIR .. '/big.png') tolerated = c:finalize(false, true, true)"
                    " refused = c:finalize(false, true, false)"));
    EXPECT_TRUE(isTrue("tolerated ~= 0 and refused == 0"));
    // PNG layers also draw a performance note on their raw format.
    std::vector<std::string> layerWarnings;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string& warning : log.warnings)
        if (warning.rfind("Warning (performance)", 0) != 0)
            layerWarnings.push_back(warning);
    EXPECT_EQ(layerWarnings, (std::vector<std::string>{"Warning: Texture array layer '" + dir.file("big.png") +
                                                       "' doesn't match the image properties of the other layers.\n"}));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Failed to create texture array. Texture '" + dir.file("big.png") +
                                 "' doesn't match the image properties of the other layers.\n");

    // The entity holds the only reference: deleting it frees the device texture.
    ASSERT_TRUE(run("delete(tex) delete(tolerated) collectgarbage()"));
    // The count went up by one for tex and by one for tolerated; being back at the baseline also
    // shows that the refused array left nothing alive.
    EXPECT_EQ(*device.liveTextures, liveBefore);
}

TEST_F(ShapeAndMaterialScriptTest, MaterialMapsTakeTextureEntitiesAndLeaveSharing)
{
    ASSERT_TRUE(writeLayers());
    BxMaterial* painted = material("getMaterial(s1, 0)");
    ASSERT_NE(painted, nullptr);
    // The later check that the material has left sharing means something only if it was shared to
    // begin with.
    ASSERT_TRUE(MaterialManager::getInstance().isShared(painted));
    Resource* albedo = painted->getAlbedoTexture();
    ASSERT_TRUE(run("local c = TextureArrayConstructor.new() c:addLayerFilename(DIR .. '/red.png')"
                    " tex = c:finalize(true, true, false)"));
    // Id 0 is ignored by the map setters, so a failed build has to stop the test here.
    ASSERT_TRUE(isTrue("tex ~= 0"));
    // Other ids change nothing.
    ASSERT_TRUE(run("m = getMaterial(s1, 0) setMaterialDiffuseMap(m, 0) setMaterialDiffuseMap(m, s1)"
                    " setMaterialNormalMap(m, cam)"));
    EXPECT_EQ(painted->getAlbedoTexture(), albedo);
    // Still being shared shows that refused ids don't detach the material either; this covers the
    // normal map call too.
    EXPECT_TRUE(MaterialManager::getInstance().isShared(painted));

    const auto* entity = static_cast<TextureEntity*>(EntityManager::getInstance().findEntity(id("tex")));
    ASSERT_TRUE(run("setMaterialDiffuseMap(m, tex)"));
    EXPECT_EQ(painted->getAlbedoTexture(), entity->getTexture());
    // The first accepted map is enough to take the material out of sharing.
    EXPECT_FALSE(MaterialManager::getInstance().isShared(painted));
    ASSERT_TRUE(run("setMaterialNormalMap(m, tex)"));
    EXPECT_EQ(painted->getNormalTexture(), entity->getTexture());
    // The material holds references of its own: the texture outlives the entity.
    ASSERT_TRUE(run("delete(tex)"));
    // The entity held one reference and the diffuse and normal slots one each; with the entity
    // gone, 3 becomes 2. The texture is reached through the material because the entity pointer is
    // no longer valid.
    EXPECT_EQ(painted->getAlbedoTexture()->getRefCount(), 2);
}

// Materials and geometries are shared by the shapes that hold them: delete refuses them
// while they are held, and the shapes keep working.
TEST_F(ShapeAndMaterialScriptTest, HeldMaterialsAndGeometriesAreNotDeleted)
{
    test::LogCapture log;
    ASSERT_TRUE(run("m = getMaterial(s1, 0) geo = getGeometry(spline) delete(m) delete(geo)"));
    // Deleting two classes from one call site may also warn about the site's usual class,
    // depending on which tests ran before in this process: only the refusals count here.
    std::vector<std::string> refusals;
    for (const std::string& line : log.warnings)
        if (line.rfind("Warning (script): Entity '", 0) == 0)
            refusals.push_back(line);
    // The geometry's name is asked from the script, which works only because the delete was
    // refused. The order is that of the two delete calls.
    EXPECT_EQ(refusals, (std::vector<std::string>{
                                "Warning (script): Entity 'painted' is still in use and is not deleted.\n",
                                "Warning (script): Entity '" + text("getName(geo)") +
                                    "' is still in use and is not deleted.\n"}));
    EXPECT_TRUE(isTrue("entityExists(m) and getMaterial(s2, 0) == m and getGeometry(spline) == geo"));
    EXPECT_TRUE(isTrue("getHasShaderParameter(s1, 'colorScale')"));
    // Deleting the shapes lets the material go with its last reference.
    ASSERT_TRUE(run("delete(s1) delete(s2)"));
    // The global m still holds the old id, which must no longer resolve. Both shapes had to go,
    // since either one alone would keep the material in use.
    EXPECT_TRUE(isTrue("not entityExists(m)"));
}
