/*
 * Runs the terrain script functions as Lua chunks against a loaded terrain and checks both what
 * they answer and what they change in the engine. A test stores entities in Lua globals with
 * run(), asks questions with isTrue(), number() and text(), then looks the same entity up in the
 * EntityManager by the id in the global and compares its state. Answers that need an independent
 * source come from ImageMagick, a Python script or a stock Bullet world. Refused calls are judged
 * by unchanged data and by exact log lines in a LogCapture. Globals and terrain edits carry over
 * from chunk to chunk within a test, so later checks build on earlier ones.
 */
#include "tests/engine/script/TerrainScriptFixture.h"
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
#include "engine/scene/TransformGroup.h"
#include "engine/update/UpdateableManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/StockBulletWorld.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace
{
using namespace terrainscripttest;

// Layer numbers run over the base layers first and the combined ones after them: 0 grass, 1 dirt,
// 2 gravel, 3 "mix", 4 "single". That is why 5 is the first number out of range here and why
// sub-layer 0 of layer 4 is 2. Adding a base layer to the fixture shifts the combined numbers in
// all these tests.
TEST_F(TerrainScriptTest, LayersTheirSubLayersAndNames)
{
    // The cases share one terrain and run from top to bottom. The blend defaults have to come
    // before the setter case, which leaves 10, 20, 30 and 40 behind. A call that returns two
    // values is cut to its first in a comparison, so the second one needs select(2, ...) or a pair
    // of locals.
    const test::LuaCase cases[] = {
        {"base and combined layers", "getTerrainNumOfLayers(field) == 5"},
        {"a base layer is its only sub-layer", "getTerrainLayerSubLayer(field, 0, 1) == -1"
                                               " and getTerrainLayerSubLayer(field, 0, 0) == 0"},
        {"a combined layer's sub-layers", "getTerrainLayerSubLayer(field, 3, 1) == 1"
                                          " and getTerrainLayerSubLayer(field, 3, 2) == -1"
                                          " and getTerrainLayerSubLayer(field, 4, 0) == 2"},
        {"out of range", "getTerrainLayerSubLayer(field, 5, 0) == -1 and getTerrainLayerSubLayer(field, -1, 0) == -1"},
        {"counts", "getTerrainLayerNumOfSubLayers(field, 1) == 1 and getTerrainLayerNumOfSubLayers(field, 3) == 2"
                   " and getTerrainLayerNumOfSubLayers(field, 9) == 0"},
        {"names", "getTerrainLayerName(field, 2) == 'gravel' and getTerrainLayerName(field, 3) == 'mix'"
                  " and getTerrainLayerName(field, 9) == '' and getTerrainLayerName(field, -1) == ''"},
        {"lod blend defaults", "select('#', getTerrainLodBlendDistances(field)) == 2"
                               " and getTerrainLodBlendDistances(field) == 100"
                               " and select(2, getTerrainLodBlendDynamicDistances(field)) == 220"},
        {"lod blend setters keep their pairs apart",
         "(function() setTerrainLodBlendDistances(field, 10, 20) setTerrainLodBlendDynamicDistances(field, 30, 40)"
         " local a, b = getTerrainLodBlendDistances(field) local c, d = getTerrainLodBlendDynamicDistances(field)"
         " return a == 10 and b == 20 and c == 30 and d == 40 end)()"},
        {"size", "getTerrainSize(field) == 64 and getTerrainSize(turned) == 64"},
        {"file names", "getTerrainHeightMapFilename(field) == 'terrain.heightmap.png'"
                       " or getTerrainHeightMapFilename(field):sub(-14) == '.heightmap.png'"},
        {"a detail layer by name", "getTerrainDetailByName(field, 'ground') == getChild(field, 'ground')"
                                   " and getTerrainDetailByName(field, 'ground') ~= 0"},
        {"a foliage group is a detail layer too", "getTerrainDetailByName(field, 'wheat') == getChild(field, 'wheat')"
                                                  " and getTerrainDetailByName(field, 'wheat') ~= 0"
                                                  " and getTerrainDetailByName(field, 'wheat_ripe') ~= 0"},
        {"names compare exactly; patches are no detail layers",
         "getTerrainDetailByName(field, 'Ground') == 0 and getTerrainDetailByName(field, 'fieldPatch0x0') == 0"},
        {"a terrain method on a shape", "getTerrainNumOfLayers(s1) == nil"},
    };
    // A failing case is reported by its name and the loop goes on, so one wrong answer does not
    // hide the ones after it.
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    // Only direct children count: a detail layer one level down is not found.
    ASSERT_TRUE(run("holder = createTransformGroup('holder') link(field, holder) link(holder, getChild(field, 'ground'))"));
    // This comes last because the relinking is not undone: from here on 'ground' is a grandchild
    // of the terrain, and the by-name cases above would fail.
    EXPECT_TRUE(isTrue("getTerrainDetailByName(field, 'ground') == 0"));
}

// Expected heights come from the fixture's sample(col, row), which scales the 16-bit pixels
// ImageMagick read by 65.535 / 65535, about 0.001 a step. World x 20 gives column 20 / 2 + 16 = 26
// and z 0 gives row 16. Positions fall exactly on samples, so interpolation between neighbours
// plays no part in these comparisons.
TEST_F(TerrainScriptTest, HeightsAndNormalsAtWorldPositions)
{
    // field: world (x, z) is sample (x / 2 + 16, z / 2 + 16); the heights rise along z only.
    EXPECT_FLOAT_EQ(float(number("getTerrainHeightAtWorldPos(field, 20, 0, 0)")), sample(26, 16));
    // z 10 gives row 10 / 2 + 16 = 21. Together with the check above this tells x from z: swapped
    // axes would answer row 26 for the first and row 16 for this one.
    EXPECT_FLOAT_EQ(float(number("getTerrainHeightAtWorldPos(field, 0, 0, 10)")), sample(16, 21));
    // turned: world x runs along its local z, halved by the scale: world (20, 0, 0) is local
    // z 10, sample row 21. A transposed rotation without the scale would read row 26.
    EXPECT_FLOAT_EQ(float(number("getTerrainHeightAtWorldPos(turned, 20, 0, 0)")), sample(16, 21));
    // World z runs along the turned copy's local x, where the height does not change, so the
    // position stays in row 16 and any column would serve as the expected value. The check fails
    // if z still moves along the slope.
    EXPECT_FLOAT_EQ(float(number("getTerrainHeightAtWorldPos(turned, 0, 0, 20)")), sample(16, 16));
    // Outside the height map: 0 and a normal straight up.
    EXPECT_TRUE(isTrue("getTerrainHeightAtWorldPos(field, 100, 0, 0) == 0"));
    // z 1000 would be row 516 of 33. The answer has to be a usable unit vector, not zeros, so that
    // a script can go on calculating with it.
    EXPECT_TRUE(isTrue("(function() local x, y, z = getTerrainNormalAtWorldPos(field, 0, 0, 1000)"
                       " return x == 0 and y == 1 and z == 0 end)()"));
    // 0/0 is NaN in Lua. Comparisons with NaN are false, so a range test that asks "is it below or
    // above" lets it through, while one that asks "is it inside" turns it away. The expected
    // answer is that of a position outside the map.
    EXPECT_TRUE(isTrue("(function() local x, y, z = getTerrainNormalAtWorldPos(field, 0, 0, 0/0)"
                       " return x == 0 and y == 1 and z == 0 end)()"));
    // Inside: the slope tilts the normal towards -z.
    EXPECT_TRUE(isTrue("(function() local x, y, z = getTerrainNormalAtWorldPos(field, 0, 0, 3)"
                       " return y > 0 and z < 0 and math.abs(x) < 1e-6 end)()"));

    // The nearest sample is set; negative heights store 0, positions outside nothing.
    ASSERT_TRUE(run("setTerrainHeightAtWorldPos(field, 4.9, 0, 6.9, 12.5)"));
    // 4.9 / 2 + 16 = 18.45 and 6.9 / 2 + 16 = 19.45, which round to sample (18, 19). The tolerance
    // of 0.001 is one step of the stored 16-bit height, so 12.5 may come back one step off.
    EXPECT_NEAR(field->getTerrain().getHeightAtSample(18, 19), 12.5f, 0.001f);
    // Heights are stored unsigned. Without the clamp to 0, a value of -3 would wrap to a large
    // number and raise a spike instead of a hole.
    ASSERT_TRUE(run("setTerrainHeightAtWorldPos(field, 4, 0, 6, -3)"));
    EXPECT_EQ(field->getTerrain().getHeightSample(18, 19), 0u);
    // The whole map is copied, not just the samples near the targets, because a wrong index could
    // write anywhere in it.
    const std::vector<uint16_t> before(field->getTerrain().getHeights(), field->getTerrain().getHeights() + Side * Side);
    // The four positions fail in different ways: 100 is sample 66, far past the end; -35 is sample
    // -1.5, just before the start; NaN and 1e30 have no integer index at all, so they must be
    // turned away before they are converted to one.
    for (const char* outside : {"setTerrainHeightAtWorldPos(field, 100, 0, 0, 5)",
                                "setTerrainHeightAtWorldPos(field, -35, 0, 0, 5)",
                                "setTerrainHeightAtWorldPos(field, 0/0, 0, 0, 5)",
                                "setTerrainHeightAtWorldPos(field, 0, 0, 1e30, 5)"}) {
        ASSERT_TRUE(run(outside));
        // Compared after every call, so the message names the position that wrote.
        EXPECT_EQ(std::vector<uint16_t>(field->getTerrain().getHeights(),
                                        field->getTerrain().getHeights() + Side * Side),
                  before)
            << outside;
    }
    // The edge samples are reachable: -32 rounds to sample 0, 32 to sample 32.
    ASSERT_TRUE(run("setTerrainHeightAtWorldPos(field, -32, 0, 32.9, 1)"));
    // z 32.9 is 32.45 in samples and still rounds to 32, the last of the 33 rows. Positions up to
    // half a sample past the edge therefore count as inside for the setter.
    EXPECT_NEAR(field->getTerrain().getHeightAtSample(0, 32), 1.0f, 0.001f);
}

// Painting, reading and the attributes turn a world position into a texel with different offsets,
// so the tests pick positions where the results differ. The 64 weight-map texels span 64 units,
// which makes a texel one unit wide, and local 0 lies 32 texels in.
TEST_F(TerrainScriptTest, PaintingAndReadingLayers)
{
    // Local x 0.4 is layer texel 31 (trunc(32 + 0.4 - 0.5)) but attribute texel 32.
    ASSERT_TRUE(run("setTerrainLayerAtWorldPos(field, 2, 0.4, 0, 0.4, 1)"));
    // The texel was grass before (x below 0 is columns 0 to 31), so 2 can only come from the
    // painting. Its right neighbour in the next check was dirt and has to stay dirt, which shows
    // that a single texel was written.
    EXPECT_EQ(texelLayer(31, 31), 2u);
    EXPECT_EQ(texelLayer(32, 31), 1u);
    EXPECT_TRUE(isTrue("getTerrainLayerAtWorldPos(field, 2, 0.4, 0, 0.4) == 1"
                       " and getTerrainLayerAtWorldPos(field, 0, 0.4, 0, 0.4) == 0"));
    // Attributes of texel (32, 32): dirt's first five; of (31, 31): gravel's one, then zeros.
    EXPECT_TRUE(isTrue("(function() local a = {getTerrainAttributesAtWorldPos(field, 0.4, 0, 0.4, true, true, true,"
                       " true, true)} return #a == 5 and a[1] == 4 and a[5] == 8 end)()"));
    // Dirt lists six attributes and the call answers the first five; gravel lists one and the rest
    // come back as 0. The position moves to -0.6 because 32 - 0.6 = 31.4 is attribute texel 31,
    // the one painted above, while 0.4 reads texel 32. The checked values come back although all
    // five flags are false.
    EXPECT_TRUE(isTrue("(function() local a = {getTerrainAttributesAtWorldPos(field, -0.6, 0, -0.6, false, false,"
                       " false, false, false)} return a[1] == 10 and a[2] == 0 and a[5] == 0 end)()"));
    // Positions beyond the map read the clamped edge texel.
    EXPECT_TRUE(isTrue("getTerrainLayerAtWorldPos(field, 0, -1000, 0, 0) == 1"
                       " and getTerrainLayerAtWorldPos(field, 1, 1e30, 0, 0) == 1"
                       " and getTerrainLayerAtWorldPos(field, 3, 0, 0, 0) == 0"));

    // Weight 0, a layer beyond the combined layers, or a texel outside the map paint nothing.
    const std::vector<uint8_t> texels = [&] {
        // One byte a texel, with the same layer numbers that getLayerIndex answers. The copy is
        // taken after the first painting, so it already holds gravel at (31, 31).
        std::vector<uint8_t> t(64 * 64);
        field->getTerrain().readLayerIndices(0, 0, 64, 64, t.data());
        return t;
    }();
    // Reading clamps a position to the edge but painting does not: x 40 is texel 71 of 64 and has
    // to be dropped, or strokes beyond the terrain would smear along its border. Layer 5 is one
    // past "single", the last valid number, and weight 0 leaves the texel as it was.
    ASSERT_TRUE(run("setTerrainLayerAtWorldPos(field, 2, 10, 0, 10, 0) setTerrainLayerAtWorldPos(field, 5, 10, 0, 10, 1)"
                    " setTerrainLayerAtWorldPos(field, 2, 40, 0, 10, 1) setTerrainLayerAtWorldPos(field, 2, 0/0, 0, 0, 1)"));
    std::vector<uint8_t> after(64 * 64);
    field->getTerrain().readLayerIndices(0, 0, 64, 64, after.data());
    EXPECT_EQ(after, texels);

    // "single" paints its one sub-layer.
    ASSERT_TRUE(run("setTerrainLayerAtWorldPos(field, 4, -20, 0, 10, 1)"));
    // -20 gives trunc(32 - 20 - 0.5) = 11 and 10 gives trunc(32 + 10 - 0.5) = 41. The texel holds
    // gravel's own number 2, not the combined number 4: combined layers are resolved while
    // painting and do not appear in the map.
    EXPECT_EQ(texelLayer(11, 41), 2u);

    // "mix" over 16 x 16 texels picks what a python3 reference of the hashed noise picks,
    // the same on a second pass.
    const std::string reference = R"(
import math
def hashed(m, n):
    m &= 0xffffffff
    m = (m ^ (m << 13)) & 0xffffffff
    r = ((m * ((m * m * 15731 + 789221) & 0xffffffff) + 1376312589) & 0xffffffff) & 0x7fffffff
    u = (1.0 - r / 1073741824.0) * 0.5 + 0.5
    return min(int(u * n), n - 1)
def pick(n, d, tx, tz):
    v = [0.0] * n
    for scale, amplitude in ((1, 1.0), (2, 0.6), (4, 0.3)):
        px, pz = scale * d * tx, scale * d * tz
        ix, iz = math.floor(px), math.floor(pz)
        fx, fz = px - ix, pz - iz
        base = iz * 57 + 123912039 * 97
        for cx, wx in ((ix, 1 - fx), (ix + 1, fx)):
            for cz, wz in ((iz, 1 - fz), (iz + 1, fz)):
                v[hashed(base + 57 * (cz - iz) + cx, n)] += amplitude * wx * wz
    return max(range(n), key=lambda i: (v[i], -i))
print(' '.join(str(pick(2, 0.37, tx, tz)) for tz in range(8, 24) for tx in range(8, 24)))
)";
    // The script lets the corners of a noise lattice vote for a sub-layer. Three rounds at 1, 2
    // and 4 times the frequency weigh 1.0, 0.6 and 0.3, and a corner gives its bilinear share to
    // the sub-layer its hash names. Texel (8, 8) lies at 0.37 * 8 = 2.96 in the first round, so
    // corner (3, 3) gives 0.96 * 0.96 = 0.92. The highest sum wins and a tie goes to the lower
    // index. The masks imitate 32-bit overflow, which Python integers lack.
    ASSERT_TRUE(test::writeFile(dir.file("noise.py"), reference));
    std::istringstream picks(test::runCommand(test::python() + " '" + dir.file("noise.py") + "'"));
    // Reading stops at the first word that is not a number. If Python fails, the list is short and
    // the size check below ends the test before the loops index into it.
    std::vector<uint32_t> expected;
    for (uint32_t v; picks >> v;)
        expected.push_back(v);
    ASSERT_EQ(expected.size(), 256u);
    uint32_t ones = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The offset 0.75 aims at the wanted texel: trunc(32 + (tx - 32 + 0.75) - 0.5) is trunc(tx
        // + 0.25) = tx. An offset below 0.5 would paint the texel before it. The second pass
        // paints over its own result, which shows that the choice depends on the position and not
        // on what the texel holds.
        ASSERT_TRUE(run("for tz = 8, 23 do for tx = 8, 23 do"
                        " setTerrainLayerAtWorldPos(field, 3, tx - 32 + 0.75, 0, tz - 32 + 0.75, 1) end end"));
        for (uint32_t tz = 8; tz < 24; ++tz)
            for (uint32_t tx = 8; tx < 24; ++tx) {
                // The script prints rows of tz with tx running inside them, so (10, 9) is entry 1
                // * 16 + 2 = 18. A pick is an index into the sub-layers of "mix". It equals the
                // layer number here because grass and dirt are layers 0 and 1; other sub-layers
                // would need a lookup.
                const uint32_t want = expected[(tz - 8) * 16 + (tx - 8)];
                EXPECT_EQ(texelLayer(tx, tz), want) << tx << ", " << tz << " pass " << pass;
                EXPECT_EQ(TerrainScriptFunctions::pickCombinedSubLayer(2, 0.37f, tx, tz), want);
                ones += want;
            }
    }
    // Both sub-layers occur, so the choice is no constant.
    EXPECT_GT(ones, 0u);
    // Both passes add to the count, so 512 = 2 * 256 would mean that dirt was picked everywhere
    // and 0 that grass was.
    EXPECT_LT(ones, 512u);
}

// Covers what leaves the terrain: the layer texture lent to a script as an entity, and the height
// map written to a file.
TEST_F(TerrainScriptTest, LayerTextureAndSavedHeightMap)
{
    // The array may be null in this setup. The reference counts are then skipped, while the
    // entity's texture is still compared with it.
    Texture* array = field->getTerrain().getDiffuseTextureArray();
    const int32_t before = array != nullptr ? array->getRefCount() : 0;
    ASSERT_TRUE(run("tex = createTerrainLayerTexture(field)"));
    auto* entity = dynamic_cast<TextureEntity*>(EntityManager::getInstance().findEntity(id("tex")));
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getName(), "ScriptTextureArray");
    EXPECT_EQ(entity->getTexture(), array);
    if (array != nullptr) {
        // The entity holds a reference of its own, so a script may keep the texture for as long as
        // it likes. Deleting the entity has to give back exactly that one, which is why the count
        // is compared with the value from before and not with a fixed number.
        EXPECT_EQ(array->getRefCount(), before + 1);
    }
    ASSERT_TRUE(run("delete(tex)"));
    if (array != nullptr) {
        EXPECT_EQ(array->getRefCount(), before);
    }

    // The saved height map is the terrain's samples for ImageMagick as well.
    ASSERT_TRUE(run("setTerrainHeightAtWorldPos(field, 0, 0, 0, 30)"));
    // Sample (16, 16) is changed first, so a save that merely copied the loaded image would not
    // match.
    ASSERT_TRUE(isTrue("saveTerrainHeightMap(field, DIR .. '/saved.png') == true"));
    EXPECT_EQ(test::runCommand("identify -format '%w %h %z %[channels]' '" + dir.file("saved.png") + "'"),
              "33 33 16 gray");
    const std::string text = test::runCommand("convert '" + dir.file("saved.png") + "' txt:- | grep '^16,16:'");
    const std::string value = std::to_string(field->getTerrain().getHeightSample(16, 16));
    // 30 units at about 0.001 a step would be 30000, yet the stored value is expected to begin
    // with 299: the conversion from float ends just below the round number. The exact text for the
    // search is therefore taken from the terrain.
    EXPECT_EQ(value.substr(0, 3), "299");
    EXPECT_NE(text.find("(" + value + ","), std::string::npos) << text;
    std::vector<uint16_t> saved = terraintest::magickSamples16(dir.file("saved.png"));
    ASSERT_EQ(saved.size(), size_t(Side) * Side);
    // Comparing all 1089 samples in order also catches flipped rows or swapped bytes, which the
    // size and the single pixel above would not show.
    EXPECT_EQ(saved, std::vector<uint16_t>(field->getTerrain().getHeights(), field->getTerrain().getHeights() + Side * Side));
    EXPECT_TRUE(isTrue("saveTerrainHeightMap(field, DIR .. '/none/x.png') == false"));
}

// Saving takes two steps: prepare names the file, and the second call writes it and reports to a
// global function given by name. The second request has nothing prepared but still has to call
// back, or a script waiting for its answer would hang.
TEST_F(TerrainScriptTest, PreparedSavesCallBack)
{
    ASSERT_TRUE(run("results = {} function saved(ok) results[#results + 1] = ok end"
                    " prepareSaveTerrainHeightMap(field, DIR .. '/later.png')"
                    " savePreparedTerrainHeightMap(field, 'saved')"
                    " savePreparedTerrainHeightMap(field, 'saved')"));
    // No game loop runs in a test, so the queue is updated by hand. The wait is bounded at 200
    // rounds of 5 ms, about a second, and ends as soon as both results are in. A callback that
    // passed nil would not count, because storing nil does not lengthen a Lua table.
    for (int i = 0; i < 200 && !isTrue("#results == 2"); ++i) {
        SaveHelperQueue::getInstance().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The prepared save writes; the second finds none prepared.
    EXPECT_TRUE(isTrue("#results == 2"));
    // The callback alone does not prove a file, so the image is opened by another program.
    EXPECT_EQ(test::runCommand("identify -format '%w %h' '" + dir.file("later.png") + "'"), "33 33");
}
TEST_F(TerrainScriptTest, DetailLayersAndTheirDistanceTextures)
{
    // The global stays for the later chunks of this test. The expected channel count and view
    // distance are read from the entity itself, so the checks follow the fixture's layer if its
    // settings change.
    ASSERT_TRUE(run("ground = getChild(field, 'ground')"));
    auto* ground = static_cast<TerrainDetailTransformGroup*>(EntityManager::getInstance().findEntity(id("ground")));
    EXPECT_TRUE(isTrue("getTerrainDetailNumChannels(ground) == " + std::to_string(ground->getNumDensityMapChannels())));
    // -1 stands for "no type index": this is a plain detail layer, whose map is not shared out
    // between foliage types by an index.
    EXPECT_TRUE(isTrue("getTerrainDetailTypeIndex(ground) == -1 and getTerrainDetailName(ground) == 'ground'"));
    EXPECT_FLOAT_EQ(float(number("getTerrainDetailViewDistance(ground)")), ground->getViewDistance());
    EXPECT_TRUE(isTrue("getTerrainDetailName(field) == nil"));
    auto* wheat = dynamic_cast<FoliageTransformGroup*>(EntityManager::getInstance().findEntity(id("getChild(field, 'wheat')")));
    ASSERT_NE(wheat, nullptr);
    EXPECT_FLOAT_EQ(float(number("getFoliageViewDistance(getChild(field, 'wheat'))")), wheat->getViewDistance());
    // The two families of getters are not interchangeable. A foliage group answers the detail
    // functions as well, but a plain detail layer gives nil to a foliage one.
    EXPECT_TRUE(isTrue("getFoliageViewDistance(ground) == nil"));

    // Script integers size the tables: more than 8 channels (or fewer than 0) make nothing.
    for (const char* refused : {"TerrainDetailDistanceConstructor:new(0, 9)", "TerrainDetailDistanceConstructor:new(0, 31)",
                                "TerrainDetailDistanceConstructor:new(0, 40)", "TerrainDetailDistanceConstructor:new(0, -1)",
                                "TerrainDetailDistanceConstructor:new(-1, 2)"})
        EXPECT_TRUE(isTrue(std::string(refused) + " == nil")) << refused;
    // 8 is the largest count accepted. The refused 31 and 40 matter because a table size of two to
    // the power of the channels no longer fits a signed 32-bit integer from 31 on.
    EXPECT_TRUE(isTrue("TerrainDetailDistanceConstructor:new(0, 8) ~= nil"));

    test::LogCapture log;
    ASSERT_TRUE(run("d = TerrainDetailDistanceConstructor:new(0, 2)"
                    " d:addTexture(0, 'a.png', 1) d:addTexture(1, 'b.png', 2) d:addTexture(2, 'c.png', 300)"));
    // Checked before the bad calls, because the capture keeps collecting and the exact list below
    // must hold their lines alone. With 2 channels the accepted indices are 0 to 2, one fewer than
    // the four values that two bits can hold.
    EXPECT_TRUE(log.errors.empty());
    ASSERT_TRUE(run("d:addTexture(3, 'x.png', 4) d:addTexture(-1, 'x.png', 4) d:finalize(s1) d:finalize(99999)"));
    // The index is printed unsigned, so -1 shows as 4294967295. The bad ids appear as passed: that
    // of a shape, which exists but has the wrong type, and 99999, which is unknown.
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: Distance add texture invalid index 3\n",
                              "Error: Distance add texture invalid index 4294967295\n",
                              "Error: Terrain detail distance invalid detail id " + text("s1") + ".\n",
                              "Error: Terrain detail distance invalid detail id 99999.\n"}));
}

// An updater is created from a detail layer, then given a mask that limits it, value ranges, a
// step and a cycle time. The mask checks follow on from one another: a step that expects the mask
// to stay needs the one before it to have set it.
TEST_F(TerrainScriptTest, DetailUpdatersAndTheirMasks)
{
    test::LogCapture log;
    // Three ways to create: on a shape, on a detail layer, and with the arguments cut short. The
    // failing ones answer 0 and not nil, so scripts can compare the result with 0. Just the first
    // error is compared below, which belongs to the shape because its call comes first.
    ASSERT_TRUE(run("ground = getChild(field, 'ground')"
                    " bad = createTerrainDetailUpdater('u', s1, 0, 1, 0, 1, 1, 0, 0, 0, 1000)"
                    " u = createTerrainDetailUpdater('u', ground, 0, 1, 0, 1, 1, 0, 0, 0, 1000)"
                    " wrong = createTerrainDetailUpdater('u', ground)"));
    EXPECT_TRUE(isTrue("bad == 0 and wrong == 0 and u ~= 0"));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors[0], "Error: Invalid terrain detail with id " + text("s1") + ".\n");
    auto* updater = dynamic_cast<TerrainDetailUpdater*>(EntityManager::getInstance().findEntity(id("u")));
    ASSERT_NE(updater, nullptr);
    EXPECT_STREQ(updater->getName(), "u");
    EXPECT_EQ(updater->getDeltaValue(), 1);
    // 63 is the highest entry of the range table, so the range given at creation has filled the
    // table to its end.
    EXPECT_EQ(updater->getMaxValue(63), 1);
    EXPECT_FLOAT_EQ(updater->getUpdateCycleTime(), 1000.0f);

    log.clear();
    DensityMap* groundMap =
        static_cast<TerrainDetailTransformGroup*>(EntityManager::getInstance().findEntity(id("ground")))->getDensityMap();
    // Asking for too many channels is not refused: the mask is set and narrowed to the 6 that are
    // there. A number within the limit, as in the call with 1 channel further down, gives no
    // warning.
    ASSERT_TRUE(run("setUpdateMask(u, ground, 0, 8)"));
    EXPECT_EQ(updater->getUpdateMask(), groundMap);
    EXPECT_EQ(updater->getUpdateMaskNumChannels(), 6u);
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: Setting update mask with too many channels. "
                                                      "Clamping 8 to 6.\n"}));
    // A shape is neither a terrain nor a mask: the mask stays.
    ASSERT_TRUE(run("setUpdateMask(u, s1, 0, 1) setUpdateMaskFromInfoLayer(u, s1, 'info', 0, 1)"));
    EXPECT_EQ(updater->getUpdateMask(), groundMap);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Invalid update mask with id " + text("s1") + ".\n",
                                                    "Error: Invalid terrain id " + text("s1") + ".\n"}));
    // A missing info layer removes the mask with its error; id 0 removes it silently.
    log.clear();
    ASSERT_TRUE(run("setUpdateMaskFromInfoLayer(u, field, 'none', 0, 1)"));
    EXPECT_EQ(updater->getUpdateMask(), nullptr);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Failed to find update mask info layer 'none'.\n"}));
    log.clear();
    // The mask is set again first, since the step before removed it and there would be nothing
    // left to take away. The silence of both logs is what separates this intended removal from the
    // failed lookup.
    ASSERT_TRUE(run("setUpdateMask(u, ground, 0, 1) setUpdateMaskFromInfoLayer(u, 0, '', 0, 0)"));
    EXPECT_EQ(updater->getUpdateMask(), nullptr);
    EXPECT_TRUE(log.errors.empty() && log.warnings.empty());

    ASSERT_TRUE(run("setUpdateMinMaxValue(u, 3, 2, 5) setUpdateMinMaxValue(u, 64, 7, 7)"
                    " setUpdateMinMaxValue(u, -1, 7, 7) setUpdateDeltaValue(u, -2)"));
    // Entry 3 takes its new range while 64 and -1 lie outside the table. Entry 0 keeping its 1
    // shows that 64 does not wrap round to the start.
    EXPECT_EQ(updater->getMinValue(3), 2);
    EXPECT_EQ(updater->getMaxValue(3), 5);
    EXPECT_EQ(updater->getMaxValue(0), 1);
    EXPECT_EQ(updater->getDeltaValue(), -2);
    ASSERT_TRUE(run("setUpdateCycleTime(u, 0)"));
    // A cycle time of 0 would be a division by zero in the speed. The answer has to be 0 cells a
    // millisecond, a standstill, and not infinity.
    EXPECT_EQ(updater->getCellsPerMs(), 0.0f);

    // The state round-trips through its file; a missing file is refused.
    EXPECT_TRUE(isTrue("saveTerrainDetailUpdaterStateToFile(u, DIR .. '/state.xml') == true"));
    EXPECT_TRUE(isTrue("loadTerrainDetailUpdaterStateFromFile(u, DIR .. '/state.xml') == true"));
    EXPECT_TRUE(isTrue("loadTerrainDetailUpdaterStateFromFile(u, DIR .. '/none.xml') == false"));
    // A Lua call without results counts as nil in a comparison, so this shows that a wrong kind of
    // entity raises no script error.
    EXPECT_TRUE(isTrue("setUpdateDeltaValue(ground, 1) == nil"));
    ASSERT_TRUE(run("delete(u)"));
}
// The query answers four values: whether the box touches something, the terrain height under it,
// the slope, and a last value that is 0 in all cases here. A blocked box answers 0 for height and
// slope as well, so the terrain checks place the node clear of everything.
TEST_F(TerrainScriptTest, AIHelperBoxQuery)
{
    ASSERT_TRUE(test::writeFile(dir.file("physics.u3m"), physicsFile()));
    // A flat patch at height 5 (z < -20) that turns into a ramp rising 0.25 a unit.
    ASSERT_TRUE(run("phys = loadU3MFile(DIR .. '/physics.u3m') wall = getChild(phys, 'wall') cart = getChild(phys, 'cart')"
                    " for x = -32, -16, 2 do for z = -32, -6, 2 do"
                    " setTerrainHeightAtWorldPos(field, x, 0, z, z < -20 and 5 or 5 + 0.25 * (z + 20)) end end"
                    " n = createTransformGroup('n') link(terrains, n)"));
    // Builds an expression that packs all results into a table, so a check can count them with #
    // or take one by appending an index such as [2].
    const auto query = [&](const std::string& args) {
        return "(function() local r = {getAIHelperCollisionBoxInfo(" + args + ")} return r end)()";
    };
    test::LogCapture log;
    // Unknown terrain: its warning, the node still checked, four values, no call stack.
    EXPECT_TRUE(isTrue("(function() local r = " + query("999999, 999998, 0, 0, 0, 1, 1, 1, 255") +
                       " return #r == 4 and r[1] == false and r[2] == 0 and r[3] == 0 and r[4] == 0 end)()"));
    EXPECT_EQ(log.warnings, (std::vector<std::string>{
                                "Warning (script): Unknown entity id 999999 in method 'getAIHelperCollisionBoxInfo'.\n",
                                "Warning (script): Unknown entity id 999998 in method 'getAIHelperCollisionBoxInfo'.\n"}));
    EXPECT_TRUE(log.infos.empty());
    log.clear();
    EXPECT_TRUE(isTrue("(function() local r = " + query("wall, cart, 0, 0, 0, 1, 1, 1, 255") +
                       " return #r == 4 and r[1] == false and r[2] == 0 end)()"));
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning (script): Entity 'wall' has invalid type in method "
                                                      "'getAIHelperCollisionBoxInfo'.\n"}));

    // On the flat patch: the terrain height, slope 0.
    ASSERT_TRUE(run("setTranslation(n, -25, 30, -27)"));
    // At y 30 the node is far above the patch, so the height of 5 comes from the terrain below and
    // not from the node.
    EXPECT_TRUE(isTrue("(function() local r = " + query("field, n, 0, 0, 0, 1, 0.5, 1, 4294967295") +
                       " return r[1] == false and math.abs(r[2] - 5) < 0.002 and r[3] == 0 and r[4] == 0 end)()"));
    // Facing up the ramp: the back edge is the lower one, the slope 0.25 a unit; turned round,
    // the same steepness.
    ASSERT_TRUE(run("setTranslation(n, -25, 30, -14)"));
    // The box is centred at z -14 with half a length of 1, so its ends lie at -15 and -13. The
    // ramp is 5 + 0.25 * 5 = 6.25 high at the back and 6.75 at the front: the lower end is the
    // answer, and (6.75 - 6.25) / 2 = 0.25 is the slope.
    EXPECT_NEAR(number(query("field, n, 0, 0, 0, 1, 0.5, 1, 4294967295") + "[2]"), 6.25, 0.002);
    EXPECT_NEAR(number(query("field, n, 0, 0, 0, 1, 0.5, 1, 4294967295") + "[3]"), 0.25, 0.002);
    ASSERT_TRUE(run("setRotation(n, 0, math.pi, 0)"));
    // The node now faces down the ramp, where a signed slope would be -0.25. Scripts get the
    // steepness without a direction.
    EXPECT_NEAR(number(query("field, n, 0, 0, 0, 1, 0.5, 1, 4294967295") + "[3]"), 0.25, 0.002);

    // Blocked answers against a stock Bullet world of the same bodies, the box placed by glm:
    // upright, turned about y by atan2 of the node's z axis. The terrains lie well away from
    // every box.
    test::StockBulletWorld stock;
    // These three bodies repeat physicsFile() by hand, with the same half sizes and places. A
    // change there has to be made here too, or the comparison is between different worlds.
    stock.addMeshBox("wall", btVector3(1.5f, 2.0f, 2.2f), test::StockBulletWorld::at(-9.9f, 44.0f, 0.1f));
    stock.addMeshBox("post", btVector3(0.3f, 1.0f, 0.3f), test::StockBulletWorld::at(20.1f, 60.0f, 20.1f));
    stock.addBox("cart", btVector3(1.0f, 0.5f, 1.5f), test::StockBulletWorld::at(20.0f, 14.0f, -20.0f));
    // Position and rotation go to the node, the offset is measured along the node's own axes, and
    // half holds half the box's size on each axis.
    struct Box
    {
        const char* what;
        glm::vec3 position, rotation, offset, half;
    };
    // The first two rows show how the facing counts. Facing +z, the box centre is at z -2.5 and
    // its far end at -1.5, past the wall's near face at -2.1, so it is blocked. Facing +x, the
    // same offset moves the box along x and leaves it around z -5, clear of the wall. The last box
    // touches no face: a mesh is a hollow shell to a contact test.
    const Box boxes[] = {
        {"ahead of a node facing the wall", {-9.9f, 44, -5}, {0, 0, 0}, {0, 0, 2.5f}, {0.5f, 0.5f, 1}},
        {"the same node facing +x", {-9.9f, 44, -5}, {0, glm::half_pi<float>(), 0}, {0, 0, 2.5f}, {0.5f, 0.5f, 1}},
        {"a long box yawed one way past the corner", {-7.5f, 44, -3.5f}, {0, 0.6f, 0}, {0, 0, 0}, {0.2f, 0.2f, 3}},
        {"yawed the other way into it", {-7.5f, 44, -3.5f}, {0, -0.6f, 0}, {0, 0, 0}, {0.2f, 0.2f, 3}},
        {"pitched over the wall, kept upright", {-9.9f, 47.5f, 0}, {0.7f, 0, 0}, {0, 0, 0}, {0.2f, 0.2f, 3}},
        {"yawed, pitched and rolled", {-7.5f, 44, -3.5f}, {0.4f, -0.6f, 0.3f}, {0, 0, 0.5f}, {0.2f, 0.2f, 3}},
        {"the dynamic cart", {20, 14, -24}, {0, 0, 0}, {0, 0, 2}, {0.5f, 0.3f, 1}},
        {"the box inside the wall, free of its faces", {-9.9f, 44, 0}, {0, 0, 0}, {0, 0, 0}, {0.4f, 0.4f, 0.4f}},
    };
    auto* node = static_cast<TransformGroup*>(EntityManager::getInstance().findEntity(id("n")));
    int blocked = 0, differsFromFullRotation = 0;
    for (const Box& box : boxes) {
        char call[320];
        // Nine significant digits carry a float through text unchanged, so the engine and Bullet
        // start from the same numbers. The result is kept in the global answer, and the checks
        // below all read this one query.
        std::snprintf(call, sizeof(call),
                      "setTranslation(n, %.9g, %.9g, %.9g) setRotation(n, %.9g, %.9g, %.9g) answer = %s", box.position.x,
                      box.position.y, box.position.z, box.rotation.x, box.rotation.y, box.rotation.z,
                      query("field, n, " + std::to_string(box.offset.x) + ", " + std::to_string(box.offset.y) + ", " +
                            std::to_string(box.offset.z) + ", " + std::to_string(box.half.x) + ", " +
                            std::to_string(box.half.y) + ", " + std::to_string(box.half.z) + ", 4294967295")
                          .c_str());
        ASSERT_TRUE(run(call)) << box.what;
        // The script has just moved the node, so its world matrix is brought up to date before it
        // is read for the reference.
        node->updateWorldTransformation();
        const Matrix44& m = node->getWorldMatrix();
        // The rows of the matrix are the node's axes and row 3 is its place. The offset goes
        // through the full rotation, pitch and roll included; just the box's own turn is reduced
        // to the heading in the next step.
        const Vector3 c = m.getRow(0) * box.offset.x + m.getRow(1) * box.offset.y + m.getRow(2) * box.offset.z + m.getRow(3);
        const btVector3 centre(c.x, c.y, c.z);
        // Elements 8 and 10 are the x and z of the node's forward axis. Turned by 90 degrees about
        // y that axis is (1, 0, 0), and atan2(1, 0) gives the 90 degrees back. The height of the
        // axis is left out, which is what keeps a pitched node's box upright.
        const glm::mat4 upright = glm::rotate(glm::mat4(1.0f), std::atan2(m.m[8], m.m[10]), glm::vec3(0, 1, 0));
        btBoxShape shape(btVector3(box.half.x, box.half.y, box.half.z));
        const bool expected = !stock.contacts(&shape, test::StockBulletWorld::fromGlm(upright, centre)).empty();
        EXPECT_EQ(isTrue("answer[1]"), expected) << box.what;
        EXPECT_TRUE(isTrue("#answer == 4 and answer[4] == 0")) << box.what;
        if (expected) {
            EXPECT_TRUE(isTrue("answer[2] == 0 and answer[3] == 0")) << box.what;
        }
        // The node's own turn: its rows as Bullet's columns.
        const btMatrix3x3 full(m.m[0], m.m[4], m.m[8], m.m[1], m.m[5], m.m[9], m.m[2], m.m[6], m.m[10]);
        // This asks what a box turned fully with the node would answer. It is not an expected
        // value; it serves to find rows where the two placements disagree.
        const bool fullBlocked = !stock.contacts(&shape, btTransform(full, centre)).empty();
        if (fullBlocked != expected)
            ++differsFromFullRotation;
        blocked += expected;
    }
    // The table holds both answers, and the upright placement matters.
    EXPECT_GE(blocked, 3);
    EXPECT_LE(blocked, int(std::size(boxes)) - 3);
    // Without at least one such row the table would pass as well for a query that tilts the box.
    // The limits on the blocked count do the same for a query that gives one answer to everything.
    // New rows should keep all three conditions true.
    EXPECT_GE(differsFromFullRotation, 1);

    // Without the wall the first box is free; a mask sharing no bit finds nothing.
    ASSERT_TRUE(run("setRotation(n, 0, 0, 0) setTranslation(n, -9.9, 44, -5)"));
    // The loop has left the node at its last row, so it is put back to the first one, which was
    // blocked. That gives the mask and the deletion below a hit to take away.
    EXPECT_TRUE(isTrue(query("field, n, 0, 0, 2.5, 0.5, 0.5, 1, 4294967295") + "[1] == true"));
    EXPECT_TRUE(isTrue(query("field, n, 0, 0, 2.5, 0.5, 0.5, 1, 0") + "[1] == false"));
    ASSERT_TRUE(run("delete(wall)"));
    EXPECT_TRUE(isTrue(query("field, n, 0, 0, 2.5, 0.5, 0.5, 1, 4294967295") + "[1] == false"));
    ASSERT_TRUE(run("delete(phys)"));
}

// Refusals of the collision-map updates are silent: no error, no warning, no change. The test
// therefore has to look at the maps themselves.
TEST_F(TerrainScriptTest, CollisionMapsRefuseMapsThatAreNotSquare)
{
    auto* wide = new DensityMapEntity("wide", true);
    // Created with all bits set, as the next test checks for the same call. An update clears the
    // bits where it finds nothing, so even a write over empty ground would show.
    ASSERT_TRUE(wide->createNew(DensityMapEntity::bitVectorDesc(2), 64, 32, true));
    auto* square = new DensityMapEntity("square", true);
    ASSERT_TRUE(square->createNew(DensityMapEntity::bitVectorDesc(2), 64, 64, true));
    // Lists the positions of the set bits, so a failed comparison prints which bits differ.
    const auto bits = [](DensityMapEntity* e) {
        const BitVector& v = *e->getDensityMap()->getBitVector();
        std::vector<uint32_t> set;
        for (uint32_t i = 0; i < v.getNumBits(); ++i)
            if (v.getBit(i))
                set.push_back(i);
        return set;
    };
    const std::vector<uint32_t> wideBefore = bits(wide);
    const std::vector<uint32_t> squareBefore = bits(square);
    // The maps are made in C++ and have no Lua global, so their ids are written into the calls.
    const std::string w = std::to_string(wide->getId()), q = std::to_string(square->getId());
    test::LogCapture log;
    // The first two calls pass the map of 64 x 32; the others have a shape in place of the map, a
    // shape in place of the terrain, and a NaN bound. The ASSERT makes sure that the calls
    // themselves run, since a chunk that failed to parse would also leave the maps unchanged.
    for (const std::string& call : std::vector<std::string>{
             "updateTerrainCollisionMap(" + w + ", field, 'info', 0, 255, -40, -40, 40, 40)",
          "updatePlacementCollisionMap(" + w + ", field, 255, -40, -40, 40, 40)",
          "updateTerrainCollisionMap(s1, field, 'info', 0, 255, -40, -40, 40, 40)",
          "updatePlacementCollisionMap(" + q + ", s1, 255, -40, -40, 40, 40)",
          "updatePlacementCollisionMap(" + q + ", field, 255, 0/0, -40, 40, 40)"})
        ASSERT_TRUE(run(call)) << call;
    EXPECT_EQ(bits(wide), wideBefore);
    EXPECT_EQ(bits(square), squareBefore);
    EXPECT_TRUE(log.errors.empty() && log.warnings.empty());
    delete wide;
    delete square;
}
// Map pixels are a unit wide on "field" and sit on its grid points (pixel x at world x - 32).
// The tip map's boxes are 0.1 wide, the placement map's 1.1: the wall (x -11.4 .. -8.4,
// z -2.1 .. 2.3) covers pixel columns 21 .. 23 of the one and 21 .. 24 of the other, rows 30 .. 34.
TEST_F(TerrainScriptTest, CollisionMapsWriteTheirBits)
{
    ASSERT_TRUE(test::writeFile(dir.file("physics.u3m"), physicsFile()));
    // The attribute turns the post's mark from 1 into 2 in the tip map. The placement map has one
    // bit a pixel and marks the post like any other body.
    ASSERT_TRUE(run("phys = loadU3MFile(DIR .. '/physics.u3m')"
                    " setUserAttribute(getChild(phys, 'post'), 'collisionHeight', 'Float', 2)"));
    auto* tip = new DensityMapEntity("tip", true);
    ASSERT_TRUE(tip->createNew(DensityMapEntity::bitVectorDesc(2), 64, 64, true));
    auto* placement = new DensityMapEntity("placement", true);
    ASSERT_TRUE(placement->createNew(DensityMapEntity::bitVectorDesc(1), 64, 64, true));
    BitVector& tipBits = *tip->getDensityMap()->getBitVector();
    BitVector& placementBits = *placement->getDensityMap()->getBitVector();
    // Both are made with every bit set, to show what the update leaves alone.
    ASSERT_TRUE(tipBits.getBit(0) && tipBits.getBit(tipBits.getNumBits() - 1) && placementBits.getBit(0));
    // The info layer (2 channels): channel 1 at (5, 6), channel 0 at (40, 10).
    BitVector& info = *field->getTerrain().findInfoLayer("info")->entity->getDensityMap()->getBitVector();
    // A pixel's two channels lie side by side, so channel 1 of (5, 6) is bit 2 * (5 + 6 * 64) + 1
    // = 779. The bit at (40, 10) is set in channel 0 as a decoy: the call asks for channel 1, and
    // the table of expected values has 0 there.
    info.setBit(2 * (5 + 6 * 64) + 1, true);
    info.setBit(2 * (40 + 10 * 64), true);

    test::LogCapture log;
    // Left of the terrain clamps to pixel 0, beyond it cuts at 64; rows from 54 on stay.
    ASSERT_TRUE(run("updateTerrainCollisionMap(" + std::to_string(tip->getId()) +
                    ", field, 'info', 1, 4294967295, -40, -40, 40, 22)"
                    " updatePlacementCollisionMap(" + std::to_string(placement->getId()) +
                    ", field, 4294967295, -40, -40, 40, 22)"));
    EXPECT_TRUE(log.errors.empty() && log.warnings.empty());
    const auto tipValue = [&](uint32_t x, uint32_t z) {
        // The lower bit comes first. For the post at (52, 52), k is 2 * (52 * 64 + 52) = 6760, and
        // its value of 2 means that bit 6760 is clear and 6761 set.
        const uint32_t k = 2 * (z * 64 + x);
        return uint32_t(tipBits.getBit(k)) | uint32_t(tipBits.getBit(k + 1)) << 1;
    };
    const auto expectedTip = [](uint32_t x, uint32_t z) -> uint32_t {
        // The upper bound z 22 is row 22 + 32 = 54, and that row is no longer written. The value 3
        // is both bits as they were created.
        if (z >= 54)
            return 3;
        if (x == 52 && z == 52)
            return 2; // the post's collision height
        if (x >= 21 && x <= 23 && z >= 30 && z <= 34)
            return 1;
        // The info bit counts for the pixels on its lower edges too.
        return (x == 5 || x == 6) && (z == 6 || z == 7) ? 1 : 0;
    };
    const auto expectedPlacement = [](uint32_t x, uint32_t z) {
        // Column 24 shows the effect of the wider box. It lies at world -8, where a box 0.1 wide
        // ends at -8.05 and misses the wall's side at -8.4, while one 1.1 wide reaches -8.55 and
        // touches it. Column 20 at -12 ends at -11.45, short of the other side at -11.4.
        if (z >= 54)
            return true;
        return (x == 52 && z == 52) || (x >= 21 && x <= 24 && z >= 30 && z <= 34);
    };
    // Mismatches are collected and reported once, since a shifted map would otherwise fail
    // thousands of times.
    std::vector<std::string> wrong;
    for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t x = 0; x < 64; ++x) {
            if (tipValue(x, z) != expectedTip(x, z))
                wrong.push_back("tip (" + std::to_string(x) + ", " + std::to_string(z) +
                                ") = " + std::to_string(tipValue(x, z)));
            if (placementBits.getBit(z * 64 + x) != expectedPlacement(x, z))
                wrong.push_back("placement (" + std::to_string(x) + ", " + std::to_string(z) + ")");
        }
    // The message is built just when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels, first " << wrong.front();

    // An unknown info layer leaves the physics answers only.
    ASSERT_TRUE(run("updateTerrainCollisionMap(" + std::to_string(tip->getId()) +
                    ", field, 'none', 1, 4294967295, -28, -27, -25, -24)"));
    // The bounds are pixels 4 to 7 across and 5 to 8 down, which includes both pixels checked
    // here. They held 1 from the info layer before, so 0 means that they were written anew without
    // it.
    EXPECT_EQ(tipValue(5, 6), 0u);
    EXPECT_EQ(tipValue(6, 7), 0u);

    // A 512-pixel map of one bit a pixel (made with every bit set) is short of the tip map's
    // two: the warning with both counts, nothing written.
    auto* narrow = new DensityMapEntity("narrow", true);
    // 512 * 512 pixels hold 262144 bits here, and two a pixel would need 524288, the two counts in
    // the warning.
    ASSERT_TRUE(narrow->createNew(DensityMapEntity::bitVectorDesc(1), 512, 512, true));
    log.clear();
    ASSERT_TRUE(run("updateTerrainCollisionMap(" + std::to_string(narrow->getId()) +
                    ", field, 'info', 1, 4294967295, -40, -40, 40, 40)"));
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: Generating tip collision map with invalid bit vector. "
                                                      "At least 524288 bits required but only 262144 are available.\n"}));
    const BitVector& narrowBits = *narrow->getDensityMap()->getBitVector();
    uint32_t set = 0;
    for (uint32_t i = 0; i < narrowBits.getNumBits(); ++i)
        set += narrowBits.getBit(i) ? 1 : 0;
    // Each bit was set at creation, so a full count means that the update stopped before its first
    // write and did not fill the part that would have fitted.
    EXPECT_EQ(set, narrowBits.getNumBits());
    ASSERT_TRUE(run("delete(phys)"));
    delete narrow;
    delete tip;
    delete placement;
}
// The bending system is given to the terrain, which hands it to its foliage groups. "wheat" and
// "wheat_ripe" are separate groups made from the one foliage type.
TEST_F(TerrainScriptTest, FoliageBendingSystemTakesEachFoliageGroupOnce)
{
    ASSERT_TRUE(run("bending = createFoliageBendingSystem(4, 128)"));
    auto* system = dynamic_cast<FoliageBendingSystem*>(EntityManager::getInstance().findEntity(id("bending")));
    ASSERT_NE(system, nullptr);
    // Any other id is ignored.
    ASSERT_TRUE(run("setFoliageBendingSystem(field, s1) setFoliageBendingSystem(field, 0)"));
    EXPECT_TRUE(system->getGroups().empty());
    // Given twice on purpose: a group listed twice would fail the count of 2 below.
    ASSERT_TRUE(run("setFoliageBendingSystem(field, bending) setFoliageBendingSystem(field, bending)"));
    const std::vector<FoliageTransformGroup*> groups = system->getGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_STREQ(groups[0]->getName(), "wheat");
    EXPECT_STREQ(groups[1]->getName(), "wheat_ripe");
    // The link runs both ways: the system lists the group and the group points back at the system.
    EXPECT_EQ(groups[0]->getBendingSystem(), system);
    // The detail layer is no foliage group.
    EXPECT_TRUE(isTrue("setFoliageBendingSystem(getChild(field, 'ground'), bending) == nil"));
    EXPECT_EQ(system->getGroups().size(), 2u);
    ASSERT_TRUE(run("delete(bending)"));
}
// Follows a deformation from its brushes and limits to the callback that reports its end. Nothing
// is deformed here, since the areas are cleared before the first apply.
TEST_F(TerrainScriptTest, DeformationBrushesBlockedMapsAndCompletion)
{
    EXPECT_TRUE(isTrue("createTerrainDeformation(s1) == 0 and createTerrainDeformation(99999) == 0"));
    ASSERT_TRUE(run("d = createTerrainDeformation(field)"));
    auto* d = dynamic_cast<TerrainDeformation*>(EntityManager::getInstance().findEntity(id("d")));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->getName(), "TerrainDeformation");
    // 33 samples enclose 32 cells along a side, and the blocked-area map made below is 32 x 32 to
    // match.
    EXPECT_TRUE(isTrue("getTerrainDeformationBlockedAreaMapSize(d) == 32"));

    // Layer numbers: a base layer, the combined layers after them, nothing beyond.
    ASSERT_TRUE(run("for _, n in ipairs({-1, 1, 3, 4, 5}) do addTerrainDeformationCircle(d, 4, 6, 3, n) end"));
    const auto& circles = d->getCircles();
    // All five circles are kept. An invalid layer number does not refuse the circle; it leaves the
    // brush null, so the ground is shaped but not painted.
    ASSERT_EQ(circles.size(), 5u);
    EXPECT_EQ(circles[0].brush, nullptr);
    ASSERT_NE(circles[1].brush, nullptr);
    EXPECT_EQ(circles[1].brush->count, 1u);
    EXPECT_EQ(circles[1].brush->layers[0], 1u);
    EXPECT_EQ(circles[1].brush->noiseScale, 1.0f);
    ASSERT_NE(circles[2].brush, nullptr);
    EXPECT_EQ(circles[2].brush->count, 2u);
    EXPECT_EQ(circles[2].brush->layers[0], 0u);
    EXPECT_EQ(circles[2].brush->layers[1], 1u);
    // The layer's noise frequency is converted from texels to the deformation's own measure: 2
    // units a sample times 32 cells over 64 texels is 1, so 0.37 comes out unchanged in this
    // fixture. A terrain with another weight-map size would give a different number.
    EXPECT_FLOAT_EQ(circles[2].brush->noiseScale, 0.37f * 2.0f * 32.0f / 64.0f);
    ASSERT_NE(circles[3].brush, nullptr);
    EXPECT_EQ(circles[3].brush->layers[0], 2u);
    EXPECT_EQ(circles[4].brush, nullptr);
    // World (4, 6) radius 3 is sample (18, 19) radius 1.5.
    EXPECT_FLOAT_EQ(circles[1].centreX, 18.0f);
    EXPECT_FLOAT_EQ(circles[1].centreZ, 19.0f);
    EXPECT_FLOAT_EQ(circles[1].radius, 1.5f);

    // Blocked-area maps: a bit-vector map is taken; 0 removes it quietly, a shape with an error.
    auto* blocked = new DensityMapEntity("blocked", true);
    ASSERT_TRUE(blocked->createNew(DensityMapEntity::bitVectorDesc(1), 32, 32, false));
    test::LogCapture log;
    ASSERT_TRUE(run("setTerrainDeformationBlockedAreaMap(d, " + std::to_string(blocked->getId()) + ", 0)"));
    EXPECT_EQ(d->getBlockedAreaMap(), blocked->getDensityMap());
    ASSERT_TRUE(run("setTerrainDeformationBlockedAreaMap(d, 0, 0)"));
    EXPECT_EQ(d->getBlockedAreaMap(), nullptr);
    EXPECT_TRUE(log.errors.empty());
    // The map is set again first so that its removal can be seen. A wrong id takes the blocked map
    // away here, whereas a detail updater keeps its mask after the same mistake.
    ASSERT_TRUE(run("setTerrainDeformationBlockedAreaMap(d, " + std::to_string(blocked->getId()) + ", 0)"
                    " setTerrainDeformationBlockedAreaMap(d, s1, 0)"));
    EXPECT_EQ(d->getBlockedAreaMap(), nullptr);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Invalid blocked area map with id " + text("s1") + ".\n"}));

    // Setters reach the deformation.
    ASSERT_TRUE(run("enableTerrainDeformationSmoothingMode(d) setTerrainDeformationSmoothingAmount(d, 0.5)"
                    " setTerrainDeformationOutsideAreaConstraints(d, 3, 0.5, 0.25)"
                    " setTerrainDeformationDynamicObjectCollisionMask(d, 4294967295)"
                    " setTerrainDeformationDynamicObjectMaxDisplacement(d, 0.125)"
                    " setTerrainDeformationBlockedAreaMaxDisplacement(d, 0.0625)"));
    // The values are whole numbers or sums of powers of two, which floats hold exactly, so they
    // can be compared without a tolerance.
    EXPECT_EQ(d->getMode(), 1u);
    EXPECT_EQ(d->getSmoothingAmount(), 0.5f);
    EXPECT_EQ(d->getOutsideDistance(), 3.0f);
    EXPECT_EQ(d->getDynamicObjectCollisionMask(), 0xFFFFFFFFu);
    EXPECT_EQ(d->getDynamicObjectMaxDisplacement(), 0.125f);
    EXPECT_EQ(d->getBlockedAreaMaxDisplacement(), 0.0625f);

    // With nothing to do the callback runs before apply returns; a string target calls the
    // global function, a table target its method; cancelling no job calls nothing.
    ASSERT_TRUE(run("calls = {} function cb(...) calls[#calls + 1] = {...} end"
                    " obj = {} function obj:cb(r, v, n) calls[#calls + 1] = {'obj', self == obj, r, v, n} end"
                    " clearTerrainDeformationAreas(d) enableTerrainDeformationMode(d)"
                    " applyTerrainDeformation(d, false, 'cb', 'not an object') first = #calls"
                    " applyTerrainDeformation(d, false, 'cb', obj) cancelTerrainDeformation(d)"));
    // first is read right after the first apply, in the same chunk, so 1 shows that the callback
    // did not wait for a frame. The count staying at 2 covers the cancel that follows the second
    // apply.
    EXPECT_TRUE(isTrue("first == 1 and #calls == 2"));
    EXPECT_TRUE(isTrue("calls[1][1] == 0 and calls[1][2] == 0 and calls[1][3] == ''"));
    // The object's method stores 'obj' and the self check ahead of the three arguments, so the
    // result is entry 3 and the name entry 5. Result 0 with an empty name is the finished case;
    // the next test shows 2 for a job stopped by a body.
    EXPECT_TRUE(isTrue("calls[2][1] == 'obj' and calls[2][2] == true and calls[2][3] == 0 and calls[2][5] == ''"));
    EXPECT_TRUE(isTrue("enableTerrainDeformationMode(field) == nil"));
    ASSERT_TRUE(run("delete(d)"));
    delete blocked;
}

// A 4 x 4 area raised to 13 under the dynamic cart (the slope there runs from 10.2 to 14.3).
TEST_F(TerrainScriptTest, DeformationStopsAtADynamicObjectInAnArea)
{
    ASSERT_TRUE(test::writeFile(dir.file("physics.u3m"), physicsFile()));
    // The area starts at (18, -22) with sides of 4 units, so it covers x 18 to 22 and z -22 to
    // -18, under the cart at (20, -20). The heights are recorded on 5 x 5 samples, a ring wider
    // than the area, and unchanged() walks them in the same order, because they are stored by
    // running number.
    ASSERT_TRUE(run("phys = loadU3MFile(DIR .. '/physics.u3m') d = createTerrainDeformation(field)"
                    " calls = {} function cb(...) calls[#calls + 1] = {...} end"
                    " before = {} for z = -24, -16, 2 do for x = 16, 24, 2 do"
                    " before[#before + 1] = getTerrainHeightAtWorldPos(field, x, 0, z) end end"
                    " function unchanged() local i = 0 for z = -24, -16, 2 do for x = 16, 24, 2 do i = i + 1"
                    " if getTerrainHeightAtWorldPos(field, x, 0, z) ~= before[i] then return false end end end"
                    " return true end"
                    " addTerrainDeformationArea(d, 18, 13, -22, 4, 0, 0, 0, 0, 4, -1, false)"
                    " applyTerrainDeformation(d, false, 'cb', 'not an object')"));
    auto* d = dynamic_cast<TerrainDeformation*>(EntityManager::getInstance().findEntity(id("d")));
    ASSERT_NE(d, nullptr);
    // The job moves on with the updates, which stand in for frames of 16 ms. The loop ends when
    // the job is no longer busy; the bound of 100 keeps a stuck job from hanging the test, and the
    // count of calls below then reports it.
    for (int frame = 0; frame < 100 && d->isBusy(); ++frame)
        UpdateableManager::getInstance().update(16.0f);
    ASSERT_TRUE(isTrue("#calls == 1")) << number("#calls");
    // Result 2, the volume the job would have moved, the cart's name; nothing written.
    EXPECT_TRUE(isTrue("calls[1][1] == 2 and calls[1][2] > 0 and calls[1][3] == 'cart'"))
        << text("tostring(calls[1][1]) .. ' ' .. tostring(calls[1][2]) .. ' ' .. tostring(calls[1][3])");
    EXPECT_TRUE(isTrue("unchanged()"));

    // With a mask the cart does not share the job runs to its end and writes the area (under
    // limits the slope of about 1 meets).
    ASSERT_TRUE(run("setTerrainDeformationDynamicObjectCollisionMask(d, 0)"
                    " setTerrainDeformationOutsideAreaConstraints(d, 4, 3, 1.2)"
                    " applyTerrainDeformation(d, false, 'cb', 'not an object')"));
    // A full run needs more frames than one that stops early, hence the larger bound. The table of
    // calls is not cleared, so this run's answer is the second entry.
    for (int frame = 0; frame < 2000 && d->isBusy(); ++frame)
        UpdateableManager::getInstance().update(16.0f);
    ASSERT_TRUE(isTrue("#calls == 2"));
    EXPECT_TRUE(isTrue("calls[2][1] == 0 and calls[2][2] > 0 and calls[2][3] == ''"))
        << text("tostring(calls[2][1]) .. ' ' .. tostring(calls[2][2]) .. ' ' .. tostring(calls[2][3])");
    // (20, -20) is the middle of the area, away from the blended border. The tolerance is about
    // two steps of the stored height.
    EXPECT_NEAR(number("getTerrainHeightAtWorldPos(field, 20, 0, -20)"), 13.0, 2e-3);
    ASSERT_TRUE(run("delete(d) delete(phys)"));
}

// A foliage description takes its density map from a detail layer and shares it by reference
// count. The test watches that count while the map is set, replaced and finally dropped with the
// description.
TEST_F(TerrainScriptTest, FoliageDescriptionsTakeTheMapOfADetailLayer)
{
    ASSERT_TRUE(run("wheat = getChild(field, 'wheat') ground = getChild(field, 'ground')"
                    " f = FoliageTransformGroupConstructor:new()"));
    DensityMap* map = static_cast<TerrainDetailTransformGroup*>(EntityManager::getInstance().findEntity(id("wheat")))
                          ->getDensityMap();
    ASSERT_NE(map, nullptr);
    const int32_t references = map->getRefCount();
    // Before a map is set the getter gives nil for both values and logs an error, so each use of
    // this check adds one line to the list below.
    const char* const noMap = "(function() local a, b = f:getDensityMapInfo() return a == nil and b == nil end)()";
    {
        test::LogCapture log;
        EXPECT_TRUE(isTrue("f:getName() == '' and f:getNumLayers() == 0 and f:createLayer(-1, 'a') == -1"));
        EXPECT_TRUE(isTrue(noMap));
        // Neither a shape, a terrain nor an unknown id is a detail layer.
        ASSERT_TRUE(run("f:setDensityMap(s1) f:setDensityMap(field) f:setDensityMap(99999)"));
        EXPECT_TRUE(isTrue(noMap));
        const std::string badNode = "Error: FoliageTransformGroup: bad terrain detail node.\n";
        const std::string unset = "Error: FoliageTransformGroup: no density map set\n";
        // The order tells the calls apart: the layer made too early, the first look at the map,
        // three wrong nodes, and the second look. That last line also shows that none of the wrong
        // nodes was taken.
        EXPECT_EQ(log.errors, (std::vector<std::string>{
                                  "Error: FoliageTransformGroup: density map must be set before creating layers.\n",
                                  unset, badNode, badNode, badNode, unset}));
    }
    test::LogCapture log;
    ASSERT_TRUE(run("f:setDensityMap(wheat)"));
    EXPECT_EQ(map->getRefCount(), references + 1);
    // The second value is the number of type-index channels, which the fixture sets to 2; the
    // first counts all channels of the map.
    EXPECT_TRUE(isTrue("(function() local a, b = f:getDensityMapInfo() return a == " +
                       std::to_string(map->getNumChannels()) + " and b == 2 end)()"));
    // Replacing the map lets the old one go; collecting the description lets the new one go.
    ASSERT_TRUE(run("f:setDensityMap(ground)"));
    DensityMap* groundMap =
        static_cast<TerrainDetailTransformGroup*>(EntityManager::getInstance().findEntity(id("ground")))->getDensityMap();
    // Both layers are built from the same image file and may share one map. Replacing it by itself
    // leaves the count one higher, so the drop can be checked just when they differ.
    if (groundMap != map) {
        EXPECT_EQ(map->getRefCount(), references);
    }
    // Taken after the replacement, so it includes the description's own reference, the one that
    // the collection has to give back.
    const int32_t groundReferences = groundMap->getRefCount();
    // The object has no other owner once f is nil, but its reference is held until it is
    // collected. The Lua collector runs twice and the script system's own collection is started
    // and finished as well, so that the count is read after the object is gone.
    ASSERT_TRUE(run("f = nil collectgarbage() collectgarbage()"));
    system->startAsyncGarbageCollection();
    system->finishAsyncGarbageCollection();
    EXPECT_EQ(groundMap->getRefCount(), groundReferences - 1);
    EXPECT_EQ(map->getRefCount(), references);
    EXPECT_TRUE(log.errors.empty());
}

// A second terrain whose foliage map keeps 4 type-index channels, and a detail layer "plain"
// whose map keeps none.
TEST_F(TerrainScriptTest, FoliageLayersCheckTheirTypeIndexAgainstTheMap)
{
    // The opening quote is part of the prefix and each file name brings the closing one, so the
    // shell sees one quoted path even if the directory's name has spaces.
    const std::string d = "'" + dir.path() + "/";
    int code = 0;
    test::runCommand("convert -size 64x64 xc:black -depth 8 " + d + "four.png' && "
                     "convert -size 64x64 xc:black -depth 8 " + d + "plain.png'",
                     &code);
    ASSERT_EQ(code, 0);
    // The height map, the layer images and the wheat description are those SetUp wrote to the same
    // directory; the two black images are new. Separate files keep the two density maps apart, so
    // that one can have type-index channels and the other none.
    ASSERT_TRUE(test::writeFile(
        dir.file("four.u3m"),
        scenetest::u3m("<Files><File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"four.png\"/>"
                       "<File fileId=\"3\" filename=\"wheat.xml\"/><File fileId=\"4\" filename=\"plain.png\"/>"
                       "<File fileId=\"5\" filename=\"detail.png\"/><File fileId=\"6\" filename=\"grass.png\"/>"
                       "</Files><Materials><Material materialId=\"1\" name=\"groundMaterial\"/></Materials><Scene>"
                       "<TerrainTransformGroup name=\"four\" heightMapId=\"1\" unitsPerPixel=\"2\" "
                       "heightScale=\"65.535\" materialId=\"1\"><Layers>"
                       "<Layer name=\"grass\" detailMapId=\"5\" weightMapId=\"6\" unitSize=\"4\"/>"
                       "<DetailLayer name=\"plain\" materialId=\"1\" densityMapShaderNames=\"s\" densityMapId=\"4\"/>"
                       "<FoliageMultiLayer densityMapId=\"2\" numChannels=\"8\" numTypeIndexChannels=\"4\">"
                       "<FoliageType name=\"oats\" foliageXmlId=\"3\"/></FoliageMultiLayer>"
                       "</Layers></TerrainTransformGroup></Scene>")));
    ASSERT_TRUE(scenetest::xmllintAccepts(dir.file("four.u3m")));
    test::LogCapture loadLog;
    ASSERT_TRUE(run("fours = loadU3MFile(DIR .. '/four.u3m') four = getChild(fours, 'four')"
                    " oats = getChild(four, 'oats') plain = getChild(four, 'plain')"
                    " typed = FoliageTransformGroupConstructor:new() typed:setDensityMap(oats)"
                    " untyped = FoliageTransformGroupConstructor:new() untyped:setDensityMap(plain)"));
    // The rest of the test rests on these two counts, so it stops here if the maps were loaded
    // differently.
    ASSERT_TRUE(isTrue("select(2, typed:getDensityMapInfo()) == 4 and select(2, untyped:getDensityMapInfo()) == 0"))
        << loadLog.errors.size() << " load errors";

    test::LogCapture log;
    // Four channels hold the values 0 to 15. 0 and -1 are refused along with 16, and 15 is the
    // largest one taken. The accepted layers are numbered 0 and 1, so refused calls use up no
    // layer index.
    EXPECT_TRUE(isTrue("typed:createLayer(0, 'a') == -1 and typed:createLayer(16, 'a') == -1"
                       " and typed:createLayer(-1, 'a') == -1 and typed:createLayer(15, 'a') == 0"
                       " and typed:createLayer(1, 'b') == 1 and typed:getTypeIndexForLayer(0) == 15"));
    // A map without type-index channels cannot tell types apart, so -1 is the one index it takes,
    // the reverse of the map above.
    EXPECT_TRUE(isTrue("untyped:createLayer(0, 'a') == -1 and untyped:createLayer(1, 'a') == -1"
                       " and untyped:createLayer(-1, 'a') == 0 and untyped:getTypeIndexForLayer(0) == -1"
                       " and untyped:getNumLayers() == 1"));
    const std::string onlyNone =
        "Error: FoliageTransformGroup: only NO_TYPE_INDEX (-1) can be used for this density map.\n";
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: FoliageTransformGroup: type index 0 is invalid.\n",
                              "Error: FoliageTransformGroup: type index 16 is invalid.\n",
                              "Error: FoliageTransformGroup: type index 4294967295 is invalid.\n", onlyNone, onlyNone}));
    run("delete(fours)");
}

// Loading a type file has the effect of a series of createLayer calls on the description, and the
// results are read back through the getters for a layer.
TEST_F(TerrainScriptTest, FoliageTypeFilesAppendNamedLayers)
{
    ASSERT_TRUE(run("f = FoliageTransformGroupConstructor:new() f:setDensityMap(getChild(field, 'wheat'))"));
    test::LogCapture log;
    EXPECT_TRUE(isTrue("f:loadFruitTypeFromXml('crop', DIR .. '/wheat.xml', 1) == true"));
    // The first layer has 2 channels and so 2^2 = 4 states. They start at channel 2 because
    // channels 0 and 1 hold the type index. The second layer has no channels of its own and is
    // left with 2^0 = 1 state.
    const test::LuaCase cases[] = {
        {"one layer a file layer", "f:getNumLayers() == 2"},
        {"the type name, then an underscore and the layer's name",
         "f:getNameForLayer(0) == 'crop' and f:getNameForLayer(1) == 'crop_ripe'"},
        {"the type index", "f:getTypeIndexForLayer(0) == 1 and f:getTypeIndexForLayer(1) == 1"},
        {"shape sources beside the file",
         "f:getShapeSourceForLayer(0) == DIR .. '/blade.u3m' and f:getShapeSourceForLayer(1) == DIR .. '/blade.u3m'"},
        {"channels after the type-index channels, and their states",
         "f:getDensityChannelsForLayer(0) == 2 and select(2, f:getDensityChannelsForLayer(0)) == 2"
         " and f:getMaxNumStatesForLayer(0) == 4"
         " and select(2, f:getDensityChannelsForLayer(1)) == 0 and f:getMaxNumStatesForLayer(1) == 1"},
        {"cell size", "f:getCellSizeForLayer(0) == 8"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    EXPECT_TRUE(log.errors.empty()) << log.errors.size();
    // A missing file appends nothing.
    EXPECT_TRUE(isTrue("f:loadFruitTypeFromXml('crop', DIR .. '/none.xml', 1) == false and f:getNumLayers() == 2"));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to open xml file '" + dir.file("none.xml") + "'.\n"});
}

TEST_F(TerrainScriptTest, FoliageStatesShapesAndLodsStopAtTheirLimits)
{
    // The layer gets 2 channels, starting behind the map's 2 type-index channels. That number sets
    // the limit on states in the next check.
    ASSERT_TRUE(run("f = FoliageTransformGroupConstructor:new() f:setDensityMap(getChild(field, 'wheat'))"
                    " layer = f:createLayer(1, 'a') f:setDensityChannelsForLayer(layer, 2, 2)"));
    test::LogCapture log;
    EXPECT_TRUE(isTrue("f:createStateForLayer(0) == 0 and f:createStateForLayer(0) == 1 and f:createStateForLayer(0) == 2"
                       " and f:createStateForLayer(0) == 3 and f:createStateForLayer(0) == -1"
                       " and f:getNumStatesForLayer(0) == 4"));
    // New channels drop the states counted for the old ones.
    EXPECT_TRUE(isTrue("(function() f:setDensityChannelsForLayer(0, 3, 1) local o, n = f:getDensityChannelsForLayer(0)"
                       " return o == 3 and n == 1 and f:getNumStatesForLayer(0) == 0 and f:getMaxNumStatesForLayer(0) == 2"
                       " end)()"));
    // The channel change above has dropped the states, and a shape needs one to belong to.
    ASSERT_TRUE(isTrue("f:createStateForLayer(0) == 0"));
    EXPECT_TRUE(isTrue("(function() for i = 0, 7 do if f:createShapeForState(0, 0) ~= i then return false end end"
                       " return f:createShapeForState(0, 0) == -1 and f:getNumShapesForState(0, 0) == 8 end)()"));
    // The levels go to shape 7, the last one made. Shape 0 still having none shows that the counts
    // belong to the shape and not to the state.
    EXPECT_TRUE(isTrue("(function() for i = 0, 7 do if f:createLodForShape(0, 0, 7) ~= i then return false end end"
                       " return f:createLodForShape(0, 0, 7) == -1 and f:getNumLodsForShape(0, 0, 7) == 8"
                       " and f:getNumLodsForShape(0, 0, 0) == 0 end)()"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: FoliageTransformGroup: no more states can be created for layer 'a' - max 4.\n",
                              "Error: FoliageTransformGroup: 8 exceeds maximum shape count\n",
                              "Error: FoliageTransformGroup: 8 exceeds maximum LOD count\n"}));
    // These are the values of a level that nothing has set yet. They have to be read before the
    // loop below, which changes the channels and so drops the states with their shapes and levels.
    EXPECT_TRUE(isTrue("(function() local v, b = f:getViewDistanceForLod(0, 0, 7, 0) local x, y = f:getAtlasOffsetForLod(0, 0, 7, 0)"
                       " local u0, v0, u1, v1 = f:getTexCoordsForLod(0, 0, 7, 0)"
                       " return v == 80 and b == 5 and f:getShapeForLod(0, 0, 7, 0) == ''"
                       " and f:getAtlasSizeForLod(0, 0, 7, 0) == 1 and x == 1 and y == 0"
                       " and u0 == 0 and v0 == 0 and u1 == 1 and v1 == 1 end)()"));

    // 2^numChannels is a script integer: from 31 channels on it holds at the largest one.
    const std::pair<const char*, const char*> maxStates[] = {
        {"0", "1"}, {"2", "4"}, {"30", "1073741824"}, {"31", "2147483647"}, {"32", "2147483647"},
        {"40", "2147483647"}, {"64", "2147483647"}, {"-1", "2147483647"}};
    // 2^30 still fits a signed 32-bit integer, while 2^31 does not and is held at 2147483647. A
    // negative count gives the same limit. The last entry is -1, so the states made after the loop
    // are counted against that limit.
    for (const auto& [channels, count] : maxStates)
        EXPECT_TRUE(isTrue(std::string("(function() f:setDensityChannelsForLayer(0, 0, ") + channels +
                           ") return f:getMaxNumStatesForLayer(0) == " + count + " end)()"))
            << channels;
    // Many channels let states be made without a wrapped limit.
    EXPECT_TRUE(isTrue("f:createStateForLayer(0) == 0 and f:createStateForLayer(0) == 1"));
}

TEST_F(TerrainScriptTest, FoliageDescriptionsReadBackWhatWasSet)
{
    // The values go to state 1 while state 0 stays empty, so a setter that ignored the index would
    // show. The two halves of a pair differ, which exposes swapped results, and the fractions are
    // exact in binary, so Lua can compare them with ==.
    ASSERT_TRUE(run("f = FoliageTransformGroupConstructor:new() f:setDensityMap(getChild(field, 'wheat'))"
                    " f:createLayer(1, 'a') f:setDensityChannelsForLayer(0, 2, 2) f:createStateForLayer(0)"
                    " f:createStateForLayer(0) f:createShapeForState(0, 1) f:createLodForShape(0, 1, 0)"
                    " f:setShapeSourceForLayer(0, 'grass.u3m') f:setCellSizeForLayer(0, 1.5)"
                    " f:setObjectMaskForLayer(0, 65280) f:setDecalLayerForLayer(0, 3) f:setNameForState(0, 1, 'green')"
                    " f:setDistanceMapForState(0, 1, 'd.png', 2) f:setBlocksPerUnitForState(0, 1, 0.25)"
                    " f:setWidthAndVarianceForState(0, 1, 1.25, 0.5) f:setHeightAndVarianceForState(0, 1, 2.5, 0.75)"
                    " f:setPositionVarianceForState(0, 1, 0.125) f:setViewDistanceForLod(0, 1, 0, 0, 40, 2)"
                    " f:setShapeForLod(0, 1, 0, 0, '0|1') f:setAtlasSizeForLod(0, 1, 0, 0, 4)"
                    " f:setAtlasOffsetForLod(0, 1, 0, 0, 0.25, 0.5) f:setTexCoordsForLod(0, 1, 0, 0, 0, 0.25, 0.5, 1)"));
    const test::LuaCase cases[] = {
        {"layer", "f:getShapeSourceForLayer(0) == 'grass.u3m' and f:getCellSizeForLayer(0) == 1.5"
                  " and f:getObjectMaskForLayer(0) == 65280 and f:getDecalLayerForLayer(0) == 3"},
        {"state", "f:getNameForState(0, 1) == 'green' and f:getNameForState(0, 0) == ''"
                  " and f:getBlocksPerUnitForState(0, 1) == 0.25 and f:getPositionVarianceForState(0, 1) == 0.125"},
        {"state pairs", "(function() local m, l = f:getDistanceMapForState(0, 1) local w, wv = f:getWidthAndVarianceForState(0, 1)"
                        " local h, hv = f:getHeightAndVarianceForState(0, 1)"
                        " return m == 'd.png' and l == 2 and w == 1.25 and wv == 0.5 and h == 2.5 and hv == 0.75 end)()"},
        {"lod", "(function() local v, b = f:getViewDistanceForLod(0, 1, 0, 0) local x, y = f:getAtlasOffsetForLod(0, 1, 0, 0)"
                " local u0, v0, u1, v1 = f:getTexCoordsForLod(0, 1, 0, 0)"
                " return v == 40 and b == 2 and f:getShapeForLod(0, 1, 0, 0) == '0|1' and f:getAtlasSizeForLod(0, 1, 0, 0) == 4"
                " and x == 0.25 and y == 0.5 and u0 == 0 and v0 == 0.25 and u1 == 0.5 and v1 == 1 end)()"},
    };
    // The checks read without changing anything, and the misses below still find the name 'green'
    // and the atlas size 4.
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    // The first index out of range is reported; getters answer nil for every result, setters
    // change nothing.
    struct Miss
    {
        const char* call;
        // The complete line expected in the log, with negative indices in their unsigned form.
        const char* error;
    };
    // Indices are checked from the outside in, layer, state, shape, then level: (9, 5) reports
    // layer 9 and says nothing of state 5. Functions that create answer -1 on a miss where getters
    // give nil. The two setter rows read the neighbouring entry afterwards to show that the value
    // did not land there.
    const Miss misses[] = {
        {"(function() local a, b = f:getDensityChannelsForLayer(1) return a == nil and b == nil end)()",
         "Error: FoliageTransformGroup: layer index 1 is out of range.\n"},
        {"f:getNameForLayer(-1) == nil", "Error: FoliageTransformGroup: layer index 4294967295 is out of range.\n"},
        {"f:getNameForState(0, 5) == nil", "Error: FoliageTransformGroup: state index 5 is out of range.\n"},
        {"f:getNameForState(9, 5) == nil", "Error: FoliageTransformGroup: layer index 9 is out of range.\n"},
        {"f:getNumLodsForShape(0, 1, 1) == nil", "Error: FoliageTransformGroup: shape index 1 is out of range.\n"},
        {"(function() local u0, v0, u1, v1 = f:getTexCoordsForLod(0, 1, 0, 1)"
         " return u0 == nil and v0 == nil and u1 == nil and v1 == nil end)()",
         "Error: FoliageTransformGroup: LOD index 1 is out of range.\n"},
        {"f:createStateForLayer(2147483647) == -1",
         "Error: FoliageTransformGroup: layer index 2147483647 is out of range.\n"},
        {"f:createLodForShape(0, 1, -1) == -1", "Error: FoliageTransformGroup: shape index 4294967295 is out of range.\n"},
        {"(function() f:setNameForState(0, 2, 'x') return f:getNameForState(0, 1) == 'green' end)()",
         "Error: FoliageTransformGroup: state index 2 is out of range.\n"},
        {"(function() f:setAtlasSizeForLod(0, 1, 0, 8, 9) return f:getAtlasSizeForLod(0, 1, 0, 0) == 4 end)()",
         "Error: FoliageTransformGroup: LOD index 8 is out of range.\n"},
    };
    for (const Miss& miss : misses) {
        // A new capture for each row, so the comparison also proves that a miss logs one line and
        // no second one from a deeper index.
        test::LogCapture log;
        EXPECT_TRUE(isTrue(miss.call)) << miss.call;
        EXPECT_EQ(log.errors, std::vector<std::string>{miss.error}) << miss.call;
    }

    // Only a description is a description: another class's object or a table is refused.
    test::LogCapture log;
    // The method is taken from the class table and called with a dot, which lets the test pass a
    // foreign object as self. A colon call would look the method up on that object instead.
    EXPECT_TRUE(isTrue("FoliageTransformGroupConstructor.getNumLayers(TerrainDetailDistanceConstructor:new(0, 2)) == nil"
                       " and FoliageTransformGroupConstructor.getNumLayers({}) == nil and f:getNumLayers() == 1"));
    EXPECT_TRUE(log.errors.empty());
    const auto refused = [](const std::string& line) {
        // rfind from position 0 with a result of 0 means "begins with", so whatever follows the
        // fixed part of the message does not matter.
        return line.rfind("Warning (script): 'getNumLayers': Argument 1 has wrong type.", 0) == 0;
    };
    // One line for the foreign object and one for the plain table. They are looked for among the
    // infos, although their text begins with "Warning".
    EXPECT_EQ(std::count_if(log.infos.begin(), log.infos.end(), refused), 2);
}
} // namespace
