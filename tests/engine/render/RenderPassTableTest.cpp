/*
 * Pins the render pass table to literal expectations: the name, category, blend mode and depth
 * state of each stage, the category flags, and the lookups of blend and rasterizer states. The
 * table is one instance shared by the whole process, so the fixture fills it from a recording
 * device before each test and releases it afterwards. State objects are read back by casting them
 * to the recorder's types, whose desc keeps what the table asked the device for. The last test
 * creates the states a second time and counts the live objects.
 */
#include "engine/render/RenderPassTable.h"

#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The two depth fields are compared with the recorded depth state's descriptor, the others with
// the pass info itself.
struct TableRow
{
    const char* name;
    uint32_t category;
    uint32_t blendMode;
    uint8_t depthWrite;
    uint32_t depthCompare;
    uint8_t wireframeAllowed;
};

// The row number is the pass index, so a stage added to the table needs its row at the same place.
// Rows 2 to 4 share category 2 and differ, apart from their names, in depthWrite and depthCompare.
const TableRow ExpectedPasses[] = {
    {"Shadow map generation", 0, 0, 1, 3, 0},
    {"Z prefill", 1, 0, 1, 3, 1},
    {"Opaque lighting, use Z prefill and write depth", 2, 0, 1, 3, 1},
    {"Opaque lighting after Z prefill", 2, 0, 0, 4, 1},
    {"Opaque lighting, no Z prefill and no depth write", 2, 0, 0, 3, 1},
    {"Alpha blending", 3, 1, 0, 3, 1},
};

class RenderPassTableTest : public ::testing::Test
{
protected:
    void SetUp() override { RenderPassTable::getInstance().createStates(&device, nullptr); }
    // TearDown runs before the fixture's members are destroyed, so the states are released while
    // the device still exists.
    void TearDown() override { RenderPassTable::getInstance().releaseStates(); }

    test::RecordingRenderDevice device;
};
} // namespace

TEST_F(RenderPassTableTest, SixStagesWithTheirNamesDepthStatesAndCategories)
{
    const RenderPassTable& table = RenderPassTable::getInstance();
    ASSERT_TRUE(table.statesCreated());
    for (uint32_t i = 0; i < RenderPassTable::NumPasses; ++i) {
        SCOPED_TRACE(i);
        const RenderPassInfo* pass = table.getPass(i);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(std::string(pass->name), ExpectedPasses[i].name);
        EXPECT_EQ(pass->categoryIndex, ExpectedPasses[i].category);
        EXPECT_EQ(pass->blendMode, ExpectedPasses[i].blendMode);
        EXPECT_EQ(pass->wireframeAllowed, ExpectedPasses[i].wireframeAllowed);
        // The cast gives null for a missing state and for one of another type, and the assertion
        // catches both before desc is read.
        const auto* depth = dynamic_cast<const test::RecordedDepthStencilState*>(pass->depthStencilState);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->desc.depthWrite, ExpectedPasses[i].depthWrite);
        EXPECT_EQ(depth->desc.depthCompare, ExpectedPasses[i].depthCompare);
    }
    // One past the last index answers null, so callers may probe the end.
    EXPECT_EQ(table.getPass(RenderPassTable::NumPasses), nullptr);

    // The columns follow the order of got below. Category 3, used by alpha blending, is the one
    // drawn back to front; categories 0 and 1 write no colour.
    const uint8_t expectedFlags[4][5] = {{0, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {1, 1, 1, 0, 1}};
    for (uint32_t i = 0; i < RenderPassTable::NumCategories; ++i) {
        const PassCategoryFlags* flags = table.getCategoryFlags(i);
        ASSERT_NE(flags, nullptr);
        const uint8_t got[5] = {flags->lit, flags->backToFront, flags->reserved2, flags->reserved3, flags->colorWrite};
        for (uint32_t b = 0; b < 5; ++b)
            EXPECT_EQ(got[b], expectedFlags[i][b]) << "category " << i << " byte " << b;
    }
    EXPECT_EQ(table.getCategoryFlags(4), nullptr);
    EXPECT_EQ(table.getShadowMapFormat(), 25u);
}

TEST_F(RenderPassTableTest, BlendStatesAreTwiceTheModePlusColourWrite)
{
    const RenderPassTable& table = RenderPassTable::getInstance();
    for (uint32_t mode = 0; mode < 2; ++mode)
        for (uint32_t write = 0; write < 2; ++write) {
            const auto* state = dynamic_cast<const test::RecordedBlendState*>(table.getBlendState(mode, write));
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->desc.writeRed, write);
            EXPECT_EQ(state->desc.writeAlpha, write);
            EXPECT_EQ(state->desc.srcColor, 0u);
            // The mode changes the destination factors and leaves the source factors alone: mode 1
            // turns colour from 1 to 9 and alpha from 1 to 0.
            EXPECT_EQ(state->desc.dstColor, mode == 0 ? 1u : 9u);
            EXPECT_EQ(state->desc.srcAlpha, 0u);
            EXPECT_EQ(state->desc.dstAlpha, mode == 0 ? 1u : 0u);
        }
}

TEST_F(RenderPassTableTest, RasterizerStatesByLevelWireframeAndCull)
{
    const RenderPassTable& table = RenderPassTable::getInstance();
    // Here 3 << 2 is 12, wireframe adds 2 and cull adds 1, giving 15, the last index of the 4 x 2
    // x 2 states walked below.
    EXPECT_EQ(RenderPassTable::getRasterizerIndex(1, 1, 3), (3u << 2) | (1u << 1) | 1u);
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t wireframe = 0; wireframe < 2; ++wireframe)
            for (uint32_t cull = 0; cull < 2; ++cull) {
                const auto* state = test::recorded(table.getRasterizerState(cull, wireframe, level));
                ASSERT_NE(state, nullptr);
                EXPECT_EQ(state->desc.fill, wireframe != 0 ? 0u : 1u);
                EXPECT_EQ(state->desc.cullMode, cull + 1);
                // Each level adds 16 steps of 2^-23, so level 1 is -2^-19. The products are exact
                // in binary, which is why plain equality works.
                EXPECT_EQ(state->desc.depthBias, -16.0 * level * std::ldexp(1.0, -23));
                EXPECT_EQ(state->desc.depthFormat, 25u);
            }
    // Level 3 is the deepest bias; larger levels wrap rather than read past the table.
    EXPECT_EQ(test::recorded(table.getRasterizerState(0, 0, 3))->desc.depthBias, -48.0 * std::ldexp(1.0, -23));
    // The pointers are compared, so level 7 must give the very object of level 3 and not an equal
    // copy.
    EXPECT_EQ(table.getRasterizerState(0, 0, 7), table.getRasterizerState(0, 0, 3));
}

TEST_F(RenderPassTableTest, CreatingAgainReplacesTheStates)
{
    // SetUp has already created one set. If the second call kept it, blend states would count 8
    // and depth states 12.
    const int32_t before = *device.liveRasterizerStates;
    RenderPassTable::getInstance().createStates(&device, nullptr);
    EXPECT_EQ(*device.liveRasterizerStates, before);
    EXPECT_EQ(*device.liveBlendStates, 4);
    EXPECT_EQ(*device.liveDepthStencilStates, 6);
}
