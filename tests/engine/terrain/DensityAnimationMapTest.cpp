/*
 * Checks the scrolling window of foliage bending state: its size, its movement, the tiles it
 * queues, the textures and passes it makes and the constants it writes per object. A fake shader
 * store and a recording device stand in for the graphics driver, so a test runs an update and then
 * reads back the recorded calls. The first fixture works on the animation map alone, and the
 * second runs whole frames of FoliageBendingSystem and looks at what the view receives. Textures
 * come into being at the first updateTiles, so tests that follow the camera or draw objects call
 * it first. A last test compiles the real bending program and compares its block layout with the
 * one the engine writes.
 */
#include "engine/terrain/DensityAnimationMap.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/render/RenderContext.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using test::RecordedCall;
using Tiles = std::vector<std::pair<uint32_t, uint32_t>>;

// Gives the fake program a constant block by name only, without entries.
ConstantBufferLayout userLayout()
{
    return ConstantBufferLayout("USER");
}

// A 2048-unit terrain (257 samples, 8 units apart, heights up to 6553.5) with the two
// foliage programs and the tile copy on the fake shader store.
class DensityAnimationMapTest : public ::testing::Test
{
protected:
    // The height map has to be written before the terrain is built from its path. The check is an
    // EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    DensityAnimationMapTest()
    {
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"), std::vector<uint16_t>(257 * 257, 0), 257));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        // 256 cells of 8 units make the 2048-unit width on which the numbers below rest.
        desc.unitsPerPixel = 8.0f;
        desc.patchSize = 17;
        // 6553.5 over 65535 steps is 0.1 units a step; the constants test expects this factor
        // again in the last row.
        desc.heightScale = 6553.5f;
        terrain = std::make_unique<TerrainTransformGroup>("T", desc, nullptr);
        updateProgram = shaders.addProgram("foliage_update.cg:0", {{"foliageCurStateTexture", -1, 0}}, {});
        // The last number of each texture is its fragment slot, which the binding checks later
        // compare: state in 0, info in 1, height map in 2.
        affectProgram = shaders.addProgram("foliage_affectCrops.cg:0",
                                           {{"foliageInfoTexture", -1, 1},
                                            {"foliageCurStateTexture", -1, 0},
                                            {"heightMapTexture", -1, 2}},
                                           {userLayout()});
        shaders.addProgram("copyTile.cg:0", {{"stagingTexture", -1, 3}}, {});
    }

    // The system with one registered map of the side, read through `reader`.
    std::unique_ptr<FoliageBendingSystem> system(uint32_t side, float radius, bool chunked = false)
    {
        // The fixture keeps one map and one reader, and calling this again replaces both. A system
        // from an earlier call must not be used after that.
        densitytest::Layout l;
        l.chunked = chunked;
        l.width = l.height = side;
        l.numChannels = 6;
        l.numTypeIndexChannels = 2;
        map = densitytest::makeMap(l);
        map->addReference();
        reader = std::make_unique<DensityMapModifier>(map.get());
        auto s = std::make_unique<FoliageBendingSystem>(8, radius);
        s->addDensityMap(map.get(), reader.get(), terrain.get());
        // The two type channels fill bits 0 and 1, and the state takes the four bits from bit 2
        // on, which uses up the six channels. State 1 of type 0 stands 4 units high.
        s->addBendableState(map.get(), 0, 2, 4, 1, 4.0f);
        // Comes last because the window is sized from the map registered above.
        s->initAnimationMap();
        return s;
    }

    // The pointers lead into the device's recorded list, so they are not to be used once the
    // command buffer has been cleared.
    std::vector<const RecordedCall*> calls(RecordedCall::Kind kind) const
    {
        return device.commandBuffer.callsOf(kind);
    }

    localgeometrytest::ProfileScope profile;
    test::ServedFolder m_folder;
    test::FakeShaderManager shaders;
    // Members are destroyed in reverse order, so the device and the shader store outlive the
    // terrain, the map and the reader. A system held by a test is a local variable and goes before
    // all of them.
    test::RecordingRenderDevice device;
    test::FakeProgramObject* updateProgram = nullptr;
    test::FakeProgramObject* affectProgram = nullptr;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<DensityMap> map;
    std::unique_ptr<DensityMapModifier> reader;
};

TEST_F(DensityAnimationMapTest, TheWindowIsSizedFromTheRadius)
{
    auto s = system(4096, 128.0f);
    const DensityAnimationMap& m = s->getAnimationMap();
    EXPECT_FLOAT_EQ(m.getTerrainSize(), 2048.0f);
    EXPECT_FLOAT_EQ(m.getRadius(), 128.0f);
    // 2048 units over 4096 map texels make 0.5 units a texel, so the radius of 128 is 256 texels.
    // The texture side of 1024 texels then spans 1024 x 0.5 = 512 units.
    EXPECT_FLOAT_EQ(m.getTexelWorldSize(), 0.5f);
    EXPECT_FLOAT_EQ(s->getHalfTexelWorldSize(), 0.25f);
    EXPECT_FLOAT_EQ(m.getRadiusTexels(), 256.0f);
    EXPECT_FLOAT_EQ(m.getRadiusMapTexels(), 256.0f);
    EXPECT_EQ(m.getTilesNeeded(), 9u);
    EXPECT_EQ(m.getTextureSide(), 1024u);
    EXPECT_EQ(m.getTextureSideMapTexels(), 1024u);
    EXPECT_FLOAT_EQ(m.getTextureWorldSize(), 512.0f);
    // The terrain is centred on the world origin, so its near corner, where the window starts,
    // lies at half the width below zero.
    EXPECT_FLOAT_EQ(m.getWorldOrigin()[0], -1024.0f);
    EXPECT_FLOAT_EQ(m.getWorldOrigin()[1], -1024.0f);
    // Building the map asks for resources but makes none, and no tile is queued until they exist
    // or the window moves.
    EXPECT_TRUE(m.needsResources());
    EXPECT_TRUE(m.getPendingTiles().empty());
}

// Lists the rows from `firstRow` up to but not including `endRow`. The order matters, since the
// tests compare it with the queue entry by entry.
Tiles columnOf(uint32_t column, uint32_t firstRow, uint32_t endRow)
{
    Tiles tiles;
    for (uint32_t row = firstRow; row < endRow; ++row)
        tiles.emplace_back(column, row);
    return tiles;
}

// Moves of a 1024-texel window (32 x 32 tiles) queue only the newly exposed tiles.
TEST_F(DensityAnimationMapTest, MovesQueueTheExposedTiles)
{
    auto s = system(4096, 128.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    // Moves are given in texels, so 32 is one tile. The window goes from columns 0 to 31 to
    // columns 1 to 32, and its origin moves by 32 x 0.5 = 16 units.
    m.moveWindow(32, 0, false);
    EXPECT_EQ(m.getPendingTiles(), columnOf(32, 0, 32));
    EXPECT_FLOAT_EQ(m.getWorldOrigin()[0], -1008.0f);
    EXPECT_FLOAT_EQ(m.getTerrainUvOrigin()[0], 16.0f / 2048.0f);
    // Back: the right column left the window, the left one is queued.
    m.moveWindow(-32, 0, false);
    EXPECT_EQ(m.getPendingTiles(), columnOf(0, 0, 32));

    // A second map with its own window, so the moves made above leave nothing in its queue.
    DensityAnimationMap fresh(s.get());
    fresh.init(4096, 1, terrain.get(), 128.0f);
    fresh.moveWindow(96, 64, false);
    // Three tiles right and two down put the window at columns 3 to 34 and rows 2 to 33. The new
    // rows come first at full width, 2 x 32 tiles. The new columns follow for the remaining 30
    // rows, 3 x 30 tiles, so the shared corner is queued once and the total is 154.
    Tiles expected;
    for (uint32_t row = 32; row < 34; ++row)
        for (uint32_t column = 3; column < 35; ++column)
            expected.emplace_back(column, row);
    for (uint32_t row = 2; row < 32; ++row)
        for (uint32_t column = 32; column < 35; ++column)
            expected.emplace_back(column, row);
    EXPECT_EQ(fresh.getPendingTiles(), expected);

    // A jump of a whole window or more queues all of it.
    for (const auto& jump : std::vector<std::pair<int32_t, int32_t>>{{1024, 0}, {0, -1024}, {2048, 4096}}) {
        DensityAnimationMap far(s.get());
        far.init(4096, 1, terrain.get(), 128.0f);
        if (jump.first < 0 || jump.second < 0)
            far.moveWindow(2048, 2048, false);
        // A jump towards lower coordinates needs room, so that window was first sent to 2048,
        // which queued 1024 tiles. Finding 1024 again, and not 2048, shows that tiles outside the
        // window are dropped from the queue.
        far.moveWindow(jump.first, jump.second, false);
        EXPECT_EQ(far.getPendingTiles().size(), 1024u) << jump.first << " " << jump.second;
    }
}

// A 512 map and radius 32: 128-texel textures of 4 x 4 tiles.
TEST_F(DensityAnimationMapTest, TheWindowFollowsTheCameraInsideTheMap)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    ASSERT_EQ(m.getTextureSide(), 128u);
    // This call must do nothing, as the message on the next check says. The update after it
    // creates the textures, and from then on the window follows.
    m.updateCenter(Vector3(0, 0, 0));
    EXPECT_EQ(m.getWindowOrigin()[0], 0u) << "nothing before the textures exist";
    m.updateTiles(&device);
    ASSERT_NE(m.getCurrentTexture(), nullptr);
    const struct
    {
        float x, z;
        // Expected window origin in texels, a multiple of the 32-texel tile.
        uint32_t ox, oz;
    } cases[] = {
        // ((x + 1024) / 4 - 8) / 32 tiles of 32 texels.
        {0.0f, 0.0f, 224, 224},     {-1024.0f, 1000.0f, 0, 384}, {1000.0f, -2000.0f, 384, 0},
        {-864.0f, -769.0f, 32, 32}, {1e30f, -1e30f, 384, 0},
    };
    // A camera at 0 gives (1024 / 4 - 8) / 32 = 7.75, so tile 7 and texel 224. Results below zero
    // stop at 0, and high ones at 512 - 128 = 384, where the window touches the far edge of the
    // map. The cases with 1e30 go far past the range of an integer, so they depend on clamping
    // before conversion.
    for (const auto& c : cases) {
        m.updateCenter(Vector3(c.x, 5.0f, c.z));
        EXPECT_EQ(m.getWindowOrigin()[0], c.ox) << c.x;
        EXPECT_EQ(m.getWindowOrigin()[1], c.oz) << c.z;
        EXPECT_EQ(m.getWindowOriginTexels()[0], c.ox);
    }
    // The terrain node's transform is taken out first.
    Matrix44 moved;
    // m[12] is the x translation. With terrain and camera both moved by 1000, the camera is back
    // at the middle of the terrain and the origin must be 224 again.
    moved.m[12] = 1000.0f;
    terrain->setLocalMatrixAndNotify(moved, 0);
    m.updateCenter(Vector3(1000.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.getWindowOrigin()[0], 224u);
}

// A map side that is no power of two gets a texture wider than the map: the window stays at 0.
TEST_F(DensityAnimationMapTest, ATextureWiderThanTheMapKeepsTheOriginAtZero)
{
    auto s = system(100, 2000.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    // The highest origin would be map side minus texture side, 100 - 128 = -28. Origins are
    // unsigned, so this has to be held at 0, even for a camera near the far corner.
    ASSERT_EQ(m.getTextureSide(), 128u);
    m.updateTiles(&device);
    m.updateCenter(Vector3(900.0f, 0.0f, 900.0f));
    EXPECT_EQ(m.getWindowOrigin()[0], 0u);
    EXPECT_EQ(m.getWindowOrigin()[1], 0u);
}

TEST_F(DensityAnimationMapTest, TheResourcesAreMadeAtTheFirstUpdate)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    test::LogCapture log;
    m.updateTiles(&device);
    EXPECT_TRUE(log.errors.empty());
    const struct
    {
        const char* name;
        // Expected values of the descriptor fields; `filter` is compared with both the minifying
        // and the magnifying one.
        uint32_t side, format, filter, usage;
    } textures[] = {
        {"Density Animation Texture #1", 128, PF_BYTE_RG16, 1, 0x210},
        {"Density Animation Texture #2", 128, PF_BYTE_RG16, 1, 0x210},
        {"Density Animation Clear Tile", 1, PF_BYTE_RG16, 1, 1},
        {"Density Animation Info Texture", 128, PF_SHORT_R16_UINT, 0, 4},
    };
    std::vector<std::string> names;
    for (const auto& t : textures) {
        SCOPED_TRACE(t.name);
        names.emplace_back(t.name);
        // The texture is looked up by name, so the order of creation is not part of the test.
        // Reaching the end of the list means that it was not made, and the assert then stops
        // before the parallel descriptor list is indexed.
        size_t i = 0;
        while (i < device.textureNames.size() && device.textureNames[i] != t.name)
            ++i;
        ASSERT_LT(i, device.textureNames.size());
        const TextureObjectDesc& d = device.textureDescs[i];
        EXPECT_EQ(d.width, t.side);
        EXPECT_EQ(d.height, t.side);
        EXPECT_EQ(d.pixelFormat, t.format);
        EXPECT_EQ(d.minFilter, t.filter);
        EXPECT_EQ(d.magFilter, t.filter);
        EXPECT_EQ(d.mipCount, 0);
        // Wrapping is needed because window texels are placed modulo the texture side, so a window
        // that has moved runs over the edge and goes on at the other side.
        EXPECT_EQ(d.addressU, TextureObjectDesc::AddressWrap);
        EXPECT_EQ(d.addressV, TextureObjectDesc::AddressWrap);
        EXPECT_EQ(d.usage, t.usage);
    }
    const std::vector<uint8_t>& clear = *test::recorded(m.getClearTileTexture())->getLevel(0, 0);
    EXPECT_EQ(clear, (std::vector<uint8_t>{0x80, 0x80}));
    auto* constants = dynamic_cast<test::RecordedConstantBuffer*>(m.getConstantBuffer());
    ASSERT_NE(constants, nullptr);
    // Nine rows of four floats, 9 x 16 bytes.
    EXPECT_EQ(constants->bytes.size(), 144u);
    EXPECT_EQ(constants->usage, 8u);
    // The whole window was queued and the first 16 tiles went.
    EXPECT_EQ(m.getPendingTiles().size(), 0u);
    // The info texture is mapped once for each tile, and the 128-texel side gives 4 x 4 = 16 of
    // them.
    EXPECT_EQ(test::recorded(m.getInfoTexture())->maps.size(), 16u);
    ASSERT_FALSE(device.preparedSingly.empty());
    EXPECT_EQ(device.preparedSingly[0], m.getCurrentTexture());
}

// A device that makes nothing leaves no partial set behind, and the map does not ask again.
TEST_F(DensityAnimationMapTest, ADeviceThatMakesNothingLeavesTheMapIdle)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    device.failCreation = true;
    m.updateTiles(&device);
    EXPECT_EQ(m.getCurrentTexture(), nullptr);
    EXPECT_EQ(m.getInfoTexture(), nullptr);
    EXPECT_EQ(m.getConstantBuffer(), nullptr);
    // The failed attempt also ends the request for resources, so later updates do not try again.
    EXPECT_FALSE(m.needsResources());
    const size_t asked = device.textureNames.size();
    // Creation works again from here, so a retry would succeed and show up as new texture names.
    device.failCreation = false;
    TransformGroup node("node");
    s->createRectangle(&node, -1, 1, -1, 1, 0);
    RenderContext view;
    view.device = &device;
    // A whole frame with a rectangle to draw: without textures the system must record no call and
    // leave the view's texture null.
    s->updateRendered(&view, nullptr, 16.0f);
    EXPECT_EQ(device.textureNames.size(), asked);
    EXPECT_EQ(view.foliageAnimationTexture, nullptr);
    EXPECT_TRUE(device.commandBuffer.calls.empty());
}

TEST_F(DensityAnimationMapTest, TwentyPendingTilesGoAsSixteenThenFour)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    m.updateTiles(&device);
    ASSERT_TRUE(m.getPendingTiles().empty());
    // The ranges are texels: the first covers 4 x 4 tiles, the second the top row of four once
    // more. Tiles already waiting are queued again, which makes 20.
    m.queueTiles(0, 128, 0, 128);
    m.queueTiles(0, 128, 0, 32);
    ASSERT_EQ(m.getPendingTiles().size(), 20u);
    // Each tile copy targets one 32-texel tile.
    const auto copies = [this] {
        size_t n = 0;
        for (const RecordedCall* call : calls(RecordedCall::RenderTargets))
            n += call->viewport[2] == 32 ? 1 : 0;
        return n;
    };
    device.commandBuffer.clear();
    // The first update already mapped the info texture 16 times, so only the entries after this
    // count belong to the next one.
    const size_t mapsBefore = test::recorded(m.getInfoTexture())->maps.size();
    m.updateTiles(&device);
    EXPECT_EQ(m.getPendingTiles().size(), 4u);
    EXPECT_EQ(test::recorded(m.getInfoTexture())->maps.size() - mapsBefore, 16u);
    EXPECT_EQ(copies(), 16u);
    // Each reset state tile covers the texels whose info was just written: both count rows
    // from the top, as the programs' v does.
    std::vector<std::vector<uint32_t>> written, reset;
    const auto& maps = test::recorded(m.getInfoTexture())->maps;
    for (size_t i = mapsBefore; i < maps.size(); ++i)
        written.push_back({maps[i].x0, maps[i].y0});
    for (const RecordedCall* call : calls(RecordedCall::RenderTargets))
        if (call->viewport[2] == 32)
            reset.push_back({call->viewport[0], call->viewport[1]});
    // The comparison covers order as well as position: the tiles are reset in the order in which
    // their info was written.
    EXPECT_EQ(reset, written);
    device.commandBuffer.clear();
    m.updateTiles(&device);
    EXPECT_TRUE(m.getPendingTiles().empty());
    EXPECT_EQ(copies(), 4u);
    // The update pass runs every frame over the whole next texture.
    device.commandBuffer.clear();
    m.updateTiles(&device);
    EXPECT_EQ(copies(), 0u);
    const std::vector<const RecordedCall*> targets = calls(RecordedCall::RenderTargets);
    ASSERT_EQ(targets.size(), 1u);
    // The pass draws into the next texture while it reads the current one, so a texture is not
    // read and written at once.
    EXPECT_EQ(targets[0]->targets.colorTargets[0].texture, m.getNextTexture());
    EXPECT_EQ(targets[0]->viewport[2], 128u);
    const std::vector<const RecordedCall*> programs = calls(RecordedCall::Program);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0]->object, updateProgram);
    const std::vector<const RecordedCall*> bound = calls(RecordedCall::FragmentTexture);
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0]->object, m.getCurrentTexture());
    // The input is taken off its slot after the draw, since after a swap this texture becomes the
    // one drawn into.
    EXPECT_EQ(bound[1]->object, nullptr);
}

TEST_F(DensityAnimationMapTest, InfoTexelsHoldTheAverageHeightInEighths)
{
    const struct
    {
        // A height of 8 fills the 16-bit range, so 4 gives 32767.5, rounded up to 32768, and 0.5
        // gives 4095.9, rounded to 4096. Heights above 8 stay at 65535 and negative ones at 0.
        float height;
        uint16_t texel;
    } cases[] = {{4.0f, 32768}, {8.0f, 65535}, {100.0f, 65535}, {0.0f, 0}, {-3.0f, 0},
                 {1e-6f, 0},    {0.5f, 4096}, {7.9999f, 65534}};
    for (const auto& c : cases)
        EXPECT_EQ(DensityAnimationMap::infoTexel(c.height), c.texel) << c.height;
    EXPECT_EQ(DensityAnimationMap::infoTexel(std::nanf("")), 0);
    // Rounded half up in doubles: the heights beside every rounding point and both clamps.
    const auto rounded = [](float h) {
        const double v = std::floor(double(h) * 0.125 * 65535.0 + 0.5);
        return v < 1.0 ? 0 : (v > 65534.0 ? 65535 : static_cast<uint16_t>(v));
    };
    for (uint32_t k = 0; k <= 65536; ++k) {
        // One unit of height is 65535 / 8 = 8191.875 steps, so this is the height at which the
        // scaled value is k + 0.5. The nearest floats below and above it must fall on the proper
        // sides.
        const float point = static_cast<float>((double(k) + 0.5) / 8191.875);
        for (const float h : {std::nextafter(point, 0.0f), point, std::nextafter(point, 100.0f)})
            ASSERT_EQ(DensityAnimationMap::infoTexel(h), rounded(h)) << k << " " << h;
    }
    for (const float h : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f})
        EXPECT_EQ(DensityAnimationMap::infoTexel(h), rounded(h)) << h;

    // State 1 of type 0 is 4 high: its texels store 32768 at their place in the tile.
    auto s = system(512, 32.0f);
    // 1 << 2 puts state 1 above the two type bits and leaves type 0. The texels are written before
    // the first update, because that is when the tiles are read.
    densitytest::writeTexel(*map, 3, 2, 1u << 2);
    densitytest::writeTexel(*map, 40, 33, 1u << 2);
    DensityAnimationMap& m = s->getAnimationMap();
    m.updateTiles(&device);
    const std::vector<uint8_t>& texels = *test::recorded(m.getInfoTexture())->getLevel(0, 0);
    // The texture is 128 texels wide with two bytes each, so (40, 33) starts at byte (33 x 128 +
    // 40) x 2 = 8528. That texel also lies in the second tile both ways, so it checks the placing
    // of a tile and not just the offset inside one.
    const auto at = [&texels](uint32_t x, uint32_t y) {
        uint16_t v = 0;
        std::memcpy(&v, texels.data() + (size_t(y) * 128 + x) * 2, 2);
        return v;
    };
    EXPECT_EQ(at(3, 2), 32768);
    EXPECT_EQ(at(40, 33), 32768);
    EXPECT_EQ(at(4, 2), 0);
    EXPECT_EQ(at(127, 127), 0);
}

TEST_F(DensityAnimationMapTest, TheUserBlockHasTheNineRows)
{
    auto s = system(512, 32.0f);
    const ConstantBufferLayout& layout = s->getAnimationMap().getUserLayout();
    EXPECT_EQ(layout.getName(), "USER");
    // Byte offsets. A scalar may fill the fourth place after a three-component vector, as 32 + 12
    // = 44 shows; worldPt0 has no such partner, so the next member starts at the following row,
    // 96.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"uvToWorldScaleOffset", 0}, {"uvToHeightMapScaleOffset", 16}, {"worldVectorX", 32},
        {"recipSqLenWorldVectorX", 44}, {"worldVectorZ", 48}, {"recipSqLenWorldVectorZ", 60},
        {"planeNormal", 64}, {"planeConstant", 76}, {"worldPt0", 80}, {"minBbox", 96}, {"maxBbox", 112},
        {"uvOrigin", 128}, {"heightScaleOffset", 136}};
    ASSERT_EQ(layout.getNumEntries(), expected.size());
    for (const auto& e : expected) {
        uint32_t index = 0;
        ASSERT_TRUE(layout.findEntry(e.first, index)) << e.first;
        // The layout counts offsets in 4-byte units, hence the factor.
        EXPECT_EQ(layout.getEntry(index).offset * 4u, e.second) << e.first;
    }
    const ShaderBindingLayout& binding = s->getAnimationMap().getBindingLayout();
    // The position in this list is not the slot: foliageCurStateTexture is second here, yet the
    // recorded draws bind it to slot 0, the one its program names.
    ASSERT_EQ(binding.textureCount, 4u);
    EXPECT_STREQ(binding.textureNames[0], "foliageInfoTexture");
    EXPECT_STREQ(binding.textureNames[1], "foliageCurStateTexture");
    EXPECT_STREQ(binding.textureNames[2], "heightMapTexture");
    EXPECT_STREQ(binding.textureNames[3], "stagingTexture");
    EXPECT_EQ(binding.constantBufferSlots[0], "USER");
}

// Makes a level rectangle at height 3 whose bounding box has no thickness. The two reciprocal
// lengths are fixed marks and are not derived from the edges, which is enough because the tests
// only look for them in the written rows.
DensityAnimationMap::ObjectConstants objectAt(float minX, float maxX, float minZ, float maxZ)
{
    DensityAnimationMap::ObjectConstants o;
    o.worldVectorX = Vector3(maxX - minX, 0, 0);
    o.recipSqLenWorldVectorX = 0.25f;
    o.worldVectorZ = Vector3(0, 0, maxZ - minZ);
    o.recipSqLenWorldVectorZ = 0.125f;
    o.planeNormal = Vector3(0, 1, 0);
    o.planeConstant = 3.0f;
    o.worldPt0 = Vector3(minX, 3.0f, minZ);
    o.minBbox = Vector3(minX, 3.0f, minZ);
    o.maxBbox = Vector3(maxX, 3.0f, maxZ);
    return o;
}

TEST_F(DensityAnimationMapTest, EachObjectWritesItsRowsAndDrawsItsRectangle)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    m.updateTiles(&device);
    // Different shifts in x and z, so that a mix-up of the two axes shows in the rows.
    m.moveWindow(64, 32, false);
    device.commandBuffer.clear();
    const DensityAnimationMap::ObjectConstants o = objectAt(-700.0f, -690.0f, -850.0f, -840.0f);
    m.renderBendingObjects(&device, o);

    const std::vector<const RecordedCall*> constants = calls(RecordedCall::Constants);
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_EQ(constants[0]->slot, 0u);
    EXPECT_EQ(constants[0]->object, m.getConstantBuffer());
    ASSERT_EQ(constants[0]->bytes.size(), 144u);
    float rows[36];
    std::memcpy(rows, constants[0]->bytes.data(), 144);
    // Window at texels (64, 32) of 4 units: world origin (-768, -896), 512 units wide.
    const float expected[36] = {
        512, 512, -768, -896,
        0.25f, 0.25f, 0.125f, 0.0625f,
        10, 0, 0, 0.25f,
        0, 0, 10, 0.125f,
        0, 1, 0, 3,
        -700, 3, -850, 0,
        -700, 3, -850, 0,
        -690, 3, -840, 0,
        0.5f, 0.25f, 0.1f * 65535.0f, 0,
    };
    for (int i = 0; i < 36; ++i)
        EXPECT_FLOAT_EQ(rows[i], expected[i]) << "row " << i / 4 << " column " << i % 4;

    const std::vector<const RecordedCall*> programs = calls(RecordedCall::Program);
    ASSERT_GE(programs.size(), 1u);
    EXPECT_EQ(programs[0]->object, affectProgram);
    std::vector<std::pair<uint32_t, const void*>> bound;
    for (const RecordedCall* call : calls(RecordedCall::FragmentTexture))
        bound.emplace_back(call->slot, call->object);
    // No height map texture is expected in slot 2 here. The variable gives the null the pointer
    // type that the pair needs.
    const void* heightMap = nullptr;
    // The three inputs are bound, and after the draw the same slots are emptied again, in the same
    // order.
    const std::vector<std::pair<uint32_t, const void*>> expectedBinds = {
        {0, m.getCurrentTexture()}, {1, m.getInfoTexture()}, {2, heightMap}, {0, nullptr}, {1, nullptr}, {2, nullptr}};
    EXPECT_EQ(bound, expectedBinds);
    EXPECT_EQ(calls(RecordedCall::Draw).size(), 1u);
}

// The drawn rectangle is clamped to the window at both ends of both axes.
TEST_F(DensityAnimationMapTest, RectanglesOutsideTheWindowDrawNothing)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    m.updateTiles(&device);
    // The window covers world [-1024, -512) on both axes; the margin is 4 + 8 units.
    const struct
    {
        const char* name;
        DensityAnimationMap::ObjectConstants object;
        // One quad when some part lies inside the window, none otherwise.
        size_t draws;
    } cases[] = {
        {"inside", objectAt(-900, -890, -900, -890), 1},
        {"wholly left", objectAt(-1100, -1050, -900, -890), 0},
        {"beyond the far z edge", objectAt(-900, -890, -400, -300), 0},
        {"beyond the far x edge", objectAt(-400, -300, -900, -890), 0},
        {"before the near z edge", objectAt(-900, -890, -1100, -1050), 0},
        // Across the far x edge: up to the edge only, one quad and no wrapped part.
        {"across the far x edge", objectAt(-520, -400, -900, -890), 1},
        {"across the near z edge", objectAt(-900, -890, -1030, -1000), 1},
    };
    // Even widened by the margin of 12, the rectangle ending at -1050 reaches only -1038, short of
    // the window start at -1024, and the one starting at -400 reaches down to -412, past the end
    // at -512. The two crossing ones begin at -520 and at -1030 and keep only their part inside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.commandBuffer.clear();
        m.renderBendingObjects(&device, c.object);
        EXPECT_EQ(calls(RecordedCall::Draw).size(), c.draws);
    }
}

TEST_F(DensityAnimationMapTest, AProgramThatDoesNotLoadIsReportedOnce)
{
    for (bool updateMissing : {true, false}) {
        SCOPED_TRACE(updateMissing ? "update program missing" : "affect program missing");
        // This store takes the place of the fixture's while it lives, so the programs registered
        // there are not found. It goes away at the end of each round.
        test::FakeShaderManager store;
        // With no compiler, a program absent from the store cannot be built from its text either.
        store.compiler = false;
        store.addProgram("copyTile.cg:0", {{"stagingTexture", -1, 3}}, {});
        if (!updateMissing)
            store.addProgram("foliage_update.cg:0", {{"foliageCurStateTexture", -1, 0}}, {});
        auto s = system(512, 32.0f);
        DensityAnimationMap& m = s->getAnimationMap();
        test::LogCapture log;
        m.updateTiles(&device);
        ASSERT_EQ(log.errors.size(), 1u);
        // The programs load in the order update, then affect, so the first one absent decides the
        // message.
        EXPECT_EQ(log.errors[0], updateMissing ? "Error: Cannot load foliage_update.cg\n"
                                               : "Error: Cannot load foliage_affectCrops.cg\n");
        // The first failure ends the loading: the second program is not looked for.
        EXPECT_EQ(store.lookedUp.size(), updateMissing ? 1u + 1u : 2u + 1u);
        // Further calls must not search again or repeat the error, so the count of lookups is held
        // for comparison.
        const size_t lookups = store.lookedUp.size();
        device.commandBuffer.clear();
        m.updateTiles(&device);
        m.renderBendingObjects(&device, objectAt(-900, -890, -900, -890));
        EXPECT_EQ(store.lookedUp.size(), lookups);
        EXPECT_EQ(log.errors.size(), 1u);
        // Nothing is drawn with a missing program; the tile copies still run.
        for (const RecordedCall* call : calls(RecordedCall::Program))
            EXPECT_NE(call->object, nullptr);
        // The object pass stops before it writes its constants, not only before its draw.
        EXPECT_TRUE(calls(RecordedCall::Constants).empty());
        ASSERT_NE(m.getCurrentTexture(), nullptr);
    }
}

TEST_F(DensityAnimationMapTest, SwappingHandsTheDrawnTextureOver)
{
    auto s = system(512, 32.0f);
    DensityAnimationMap& m = s->getAnimationMap();
    m.updateTiles(&device);
    // Both pointers are taken before the swap. Afterwards they must have changed places, and the
    // texture just drawn must be the last one prepared for reading.
    ITextureObject* drawn = m.getNextTexture();
    ITextureObject* previous = m.getCurrentTexture();
    m.swapTextures(&device);
    EXPECT_EQ(m.getCurrentTexture(), drawn);
    EXPECT_EQ(m.getNextTexture(), previous);
    EXPECT_EQ(device.preparedSingly.back(), drawn);
    m.moveWindow(160, 64, false);
    float transform[4];
    float uv[2];
    // The first two values are the world position of the window origin and the other two the
    // reciprocal of its width. `uv` is where that origin lies inside the wrapped texture.
    m.getTextureTransform(transform, uv);
    EXPECT_FLOAT_EQ(transform[0], -1024.0f + 160 * 4.0f);
    EXPECT_FLOAT_EQ(transform[1], -1024.0f + 64 * 4.0f);
    EXPECT_FLOAT_EQ(transform[2], 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(transform[3], 1.0f / 512.0f);
    // 160 and 64 texels modulo the 128-texel side.
    EXPECT_FLOAT_EQ(uv[0], 32.0f / 128.0f);
    EXPECT_FLOAT_EQ(uv[1], 64.0f / 128.0f);
}

// The frame of the whole system over nodes: corners, order and what the view receives.
class BendingFrameTest : public DensityAnimationMapTest
{
protected:
    // Runs one frame with a fixed camera, so the tests can work out the window origin from (-700,
    // -700).
    void frame(FoliageBendingSystem& s)
    {
        view.device = &device;
        view.cameraPosition = Vector3(-700.0f, 0.0f, -700.0f);
        s.updateRendered(&view, nullptr, 16.0f);
    }

    // Kept across frames, so a second frame works on the view the first one left behind.
    RenderContext view;
};

// Transforms a point with glm alone, as a check on the engine's own matrix code. The translation
// in m[12] to m[14] lands in glm's last column, where a column-vector product expects it.
glm::vec3 glmTransform(const Matrix44& m, const glm::vec3& p)
{
    // Row vectors: the engine's m[4 * row + column] is glm's column-major [row][column].
    glm::mat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[r][c] = m.m[4 * r + c];
    const glm::vec4 v = g * glm::vec4(p, 1.0f);
    return glm::vec3(v);
}

TEST_F(BendingFrameTest, CornersFollowTheNodeAndUpsideDownNodesAreTurned)
{
    auto s = system(512, 32.0f);
    TransformGroup upright("upright");
    TransformGroup upsideDown("upsideDown");
    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0));
    // Three radians is nearly half a turn, so the node's up axis points downwards. The tilted axis
    // and the earlier turn about y keep the corners from lining up with the world axes.
    turn = glm::rotate(turn, 3.0f, glm::vec3(1, 0, 0.2f));
    turn[3] = glm::vec4(-800.0f, 20.0f, -760.0f, 1.0f);
    // The 16 floats can be handed over in one piece, because the two matrix types store them in
    // the same order.
    Matrix44 local(&turn[0][0]);
    upsideDown.setLocalMatrix(local);
    Matrix44 plain;
    plain.m[12] = -700.0f;
    plain.m[13] = 2.0f;
    plain.m[14] = -720.0f;
    upright.setLocalMatrix(plain);
    const uint32_t a = s->createRectangle(&upright, -1, 1, -2, 2, 0.5f);
    const uint32_t b = s->createRectangle(&upsideDown, -1, 3, -2, 2, 0.5f);
    frame(*s);

    // Half of the 4-unit texel. Rectangles are widened by this much on each side, so a thin one
    // still covers texels.
    const float h = s->getHalfTexelWorldSize();
    ASSERT_FLOAT_EQ(h, 2.0f);
    const FoliageBendingSystem::BendingObject& up = s->getObject(a);
    // The x range -1 to 1 becomes -3 to 3 and lies around -700, and the z range -2 to 2 becomes -4
    // to 4 around -720. The height is 2 + 0.5.
    const Vector3 expectedUp[4] = {Vector3(-703, 2.5f, -724), Vector3(-697, 2.5f, -724), Vector3(-697, 2.5f, -716),
                                   Vector3(-703, 2.5f, -716)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(up.corners[i].x, expectedUp[i].x) << i;
        EXPECT_FLOAT_EQ(up.corners[i].y, expectedUp[i].y) << i;
        EXPECT_FLOAT_EQ(up.corners[i].z, expectedUp[i].z) << i;
    }
    EXPECT_FLOAT_EQ(up.planeConstant, 2.5f);
    // The edge lengths include the widening: 2 + 2 x 2 = 6 and 4 + 2 x 2 = 8, squared to 36 and
    // 64.
    EXPECT_FLOAT_EQ(up.recipSqLenEdgeX, 1.0f / 36.0f);
    EXPECT_FLOAT_EQ(up.recipSqLenEdgeZ, 1.0f / 64.0f);

    const FoliageBendingSystem::BendingObject& down = s->getObject(b);
    const glm::vec3 local0[4] = {{-1 - h, 0.5f, -2 - h}, {3 + h, 0.5f, -2 - h}, {3 + h, 0.5f, 2 + h},
                                 {-1 - h, 0.5f, 2 + h}};
    // c0/c1 and c2/c3 change places.
    const int order[4] = {1, 0, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 expected = glmTransform(upsideDown.getWorldMatrix(), local0[order[i]]);
        EXPECT_NEAR(down.corners[i].x, expected.x, 1e-3f) << i;
        EXPECT_NEAR(down.corners[i].y, expected.y, 1e-3f) << i;
        EXPECT_NEAR(down.corners[i].z, expected.z, 1e-3f) << i;
    }
    EXPECT_GT(down.planeNormal.y, 0.0f);
    // The expected normal is the node's own y axis with its sign turned.
    EXPECT_NEAR(down.planeNormal.x, -turn[1][0], 1e-5f);
    EXPECT_NEAR(down.planeNormal.z, -turn[1][2], 1e-5f);
    const auto axis = [](const Vector3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); };
    for (int a = 0; a < 3; ++a) {
        float lo = axis(down.corners[0], a), hi = lo;
        for (const Vector3& c : down.corners) {
            lo = std::min(lo, axis(c, a));
            hi = std::max(hi, axis(c, a));
        }
        // The box limits are picked from these same corner floats and not computed anew, so an
        // exact comparison is right.
        EXPECT_EQ(axis(down.bboxMin, a), lo);
        EXPECT_EQ(axis(down.bboxMax, a), hi);
    }
    // The node 20 up draws before the one 2 up.
    EXPECT_EQ(s->getDrawOrder(), (std::vector<uint32_t>{b, a}));
}

TEST_F(BendingFrameTest, TheViewReceivesTheDrawnStateAndItsMapping)
{
    auto s = system(512, 32.0f);
    TransformGroup node("node");
    s->createRectangle(&node, -1, 1, -1, 1, 0);
    // The first frame makes the textures; the window follows the camera from the next.
    frame(*s);
    frame(*s);
    DensityAnimationMap& m = s->getAnimationMap();
    // Camera at (-700, -700): window origin (64, 64) texels, 4 units each.
    ASSERT_EQ(m.getWindowOrigin()[0], 64u);
    EXPECT_EQ(view.foliageAnimationTexture, m.getCurrentTexture());
    EXPECT_EQ(view.foliageInfoTexture, m.getInfoTexture());
    EXPECT_FLOAT_EQ(view.referenceXZ[0], -1024.0f + 64 * 4.0f);
    EXPECT_FLOAT_EQ(view.referenceXZ[1], -1024.0f + 64 * 4.0f);
    EXPECT_FLOAT_EQ(view.viewParams[0], 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(view.viewParams[1], 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(view.viewParams[2], 64.0f / 128.0f);
    EXPECT_FLOAT_EQ(view.viewParams[3], 64.0f / 128.0f);
    // The texture the rectangle was drawn into is the one handed over.
    const std::vector<const RecordedCall*> targets = calls(RecordedCall::RenderTargets);
    ASSERT_FALSE(targets.empty());
    // The view must receive the texture after the swap. Handing over the other one would show the
    // state of the frame before.
    EXPECT_EQ(targets.back()->targets.colorTargets[0].texture, view.foliageAnimationTexture);
}

TEST_F(BendingFrameTest, ARectangleWhoseNodeWasDeletedIsSkipped)
{
    auto s = system(512, 32.0f);
    auto node = std::make_unique<TransformGroup>("node");
    TransformGroup kept("kept");
    const uint32_t gone = s->createRectangle(node.get(), -1, 1, -1, 1, 0);
    const uint32_t stays = s->createRectangle(&kept, -1, 1, -1, 1, 0);
    // The rectangle still refers to the node at this point, so the frame has to notice by itself
    // that the node is gone.
    node.reset();
    frame(*s);
    EXPECT_EQ(s->getDrawOrder(), (std::vector<uint32_t>{stays}));
    // The object outlives its node and keeps its index until it is destroyed, so destroying it
    // still succeeds.
    EXPECT_TRUE(s->destroyObject(gone));
}

// The renderer clears the outputs before each frame's updates: after the system is deleted
// no freed texture reaches the material shaders.
TEST_F(BendingFrameTest, TheRendererForgetsADeletedSystemsTextures)
{
    SceneRenderer renderer(&device, nullptr, 25, 1.0f, 1.0f);
    auto s = system(512, 32.0f);
    // The test does not call the system itself; the renderer's frame runs its update.
    renderer.prepareFrame(nullptr, false);
    // Held by reference, so the checks after the second frame see what that frame wrote.
    const RenderContext& context = renderer.getRenderContext();
    ASSERT_NE(context.foliageAnimationTexture, nullptr);
    EXPECT_EQ(context.foliageAnimationTexture, s->getAnimationMap().getCurrentTexture());
    EXPECT_EQ(context.foliageInfoTexture, s->getAnimationMap().getInfoTexture());
    EXPECT_FLOAT_EQ(context.viewParams[0], 1.0f / 512.0f);
    s.reset();
    renderer.prepareFrame(nullptr, false);
    EXPECT_EQ(context.foliageAnimationTexture, nullptr);
    EXPECT_EQ(context.foliageInfoTexture, nullptr);
    EXPECT_EQ(context.referenceXZ[0], 0.0f);
    EXPECT_EQ(context.referenceXZ[1], 0.0f);
    // These values are what the view holds when no system has written to it: scales of one and no
    // offset.
    const float unbent[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(context.viewParams[i], unbent[i]) << i;
}

TEST_F(BendingFrameTest, AnIdleSystemLeavesTheViewAlone)
{
    // This system gets no density map and no animation map, so it has a rectangle but nothing to
    // draw it into.
    FoliageBendingSystem s(4, 128.0f);
    TransformGroup node("node");
    s.createRectangle(&node, -1, 1, -1, 1, 0);
    frame(s);
    EXPECT_EQ(view.foliageAnimationTexture, nullptr);
    EXPECT_FLOAT_EQ(view.viewParams[0], 1.0f);
    EXPECT_TRUE(device.textureNames.empty());
    EXPECT_TRUE(device.commandBuffer.calls.empty());
}
} // namespace

namespace
{
// The "name: offset N" lines of glslangValidator's uniform reflection of one stage.
std::map<std::string, uint32_t> reflectedOffsets(const std::string& path, std::string& log)
{
    // Starts as a failure, so the offsets count only if the tool ran and returned 0. Otherwise the
    // caller gets an empty map.
    int code = -1;
    // Error output is folded into `log`, so a failed check can print what the tool reported.
    log = test::runCommand("glslangValidator -l -q " + path + " 2>&1", &code);
    std::map<std::string, uint32_t> offsets;
    std::istringstream lines(log);
    std::string line;
    bool uniforms = false;
    while (std::getline(lines, line)) {
        // Only the lines between the two headings are taken, since the block section that follows
        // lists whole blocks and not members. From a line such as "USER.minBbox: offset 96, ..."
        // the text before the colon becomes the key, and the number is read 9 characters on, past
        // ": offset ".
        if (line.rfind("Uniform reflection", 0) == 0)
            uniforms = true;
        else if (line.rfind("Uniform block reflection", 0) == 0)
            uniforms = false;
        else if (uniforms && line.find(": offset ") != std::string::npos)
            offsets[line.substr(0, line.find(':'))] = std::stoul(line.substr(line.find(": offset ") + 9));
    }
    return code == 0 ? offsets : std::map<std::string, uint32_t>{};
}

// The engine's GLSL of the bending program, judged by glslang's std140 layout: the "USER"
// members lie where the map writes its nine rows.
TEST(DensityAnimationProgramsTest, GlslangPlacesTheUserMembersWhereTheMapWritesThem)
{
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed";
    // The front end's built-ins are shared by the process, so they are set up only if no earlier
    // test has done it.
    if (ShaderFrontEnd::getBuiltIns() == nullptr) {
        ASSERT_TRUE(ShaderFrontEnd::initialize());
    }
    // The layout does not depend on a system or a terrain, so the map needs neither here.
    DensityAnimationMap map(nullptr);
    const ConstantBufferLayout& user = map.getUserLayout();
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/foliage_affectCrops.cg");
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unopened file reads as an empty string, so this also catches a wrong path.
    ASSERT_FALSE(source.empty());
    std::string preprocessed;
    ASSERT_TRUE(ShaderManager::preprocess(source.c_str(), static_cast<uint32_t>(source.size()), preprocessed));
    std::string vertex, fragment;
    std::vector<ConstantBufferLayout> layouts;
    uint32_t attributes = 0;
    uint64_t parseUs = 0;
    test::LogCapture log;
    // The layout goes in under the name "USER", so the compiler lays out the block from the same
    // description the engine uses when writing it.
    ASSERT_TRUE(ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_GLSL, {{"USER", user}}, vertex,
                                             fragment, layouts, attributes, nullptr, parseUs));
    test::TempDir dir;
    const std::string path = dir.file("affect.frag");
    // The tool needs the version line first, and it takes the shader stage from the .frag ending
    // of the file.
    ASSERT_TRUE(test::writeFile(path, "#version 450\n#define BX_FRAGMENT_SHADER 1\n" + fragment));
    std::string printed;
    const std::map<std::string, uint32_t> offsets = reflectedOffsets(path, printed);
    ASSERT_FALSE(offsets.empty()) << printed;
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"uvToWorldScaleOffset", 0}, {"uvToHeightMapScaleOffset", 16}, {"worldVectorX", 32},
        {"recipSqLenWorldVectorX", 44}, {"worldVectorZ", 48}, {"recipSqLenWorldVectorZ", 60},
        {"planeNormal", 64}, {"planeConstant", 76}, {"worldPt0", 80}, {"minBbox", 96}, {"maxBbox", 112},
        {"uvOrigin", 128}, {"heightScaleOffset", 136}};
    uint32_t end = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first);
        // The reflection names a member by its block or by its own name, as the text declares it.
        auto found = offsets.end();
        for (auto it = offsets.begin(); it != offsets.end(); ++it) {
            const std::string& name = it->first;
            // Accepts a name that equals the member or ends with it after a dot or an underscore:
            // "USER.minBbox" fits minBbox, while "xminBbox" does not. The length is compared first
            // because the subtraction would wrap around for a shorter name.
            if (name.size() >= e.first.size() && name.compare(name.size() - e.first.size(), e.first.size(), e.first) == 0 &&
                (name.size() == e.first.size() || name[name.size() - e.first.size() - 1] == '.' ||
                 name[name.size() - e.first.size() - 1] == '_'))
                found = it;
        }
        ASSERT_NE(found, offsets.end()) << printed;
        // The table is checked against glslang here and against the engine's own layout below, so
        // the two cannot drift apart unnoticed.
        EXPECT_EQ(found->second, e.second);
        uint32_t index = 0;
        ASSERT_TRUE(user.findEntry(e.first, index));
        EXPECT_EQ(user.getEntry(index).offset * 4u, e.second);
        // Sizes count 4-byte units. The last member starts at 136 and holds two floats, which ends
        // the block at 144, the size of the buffer the map creates.
        end = std::max(end, e.second + 4 * user.getEntry(index).getSize());
    }
    EXPECT_EQ(end, 144u);
}
} // namespace
