/*
 * Calls DebugDrawUtil on a real renderer and judges the result from the state it leaves behind,
 * not from pixels. Text leaves its mark on the font, so a skipped label shows as a font that still
 * has its earlier colour, alignment and bold flag. Lines, boxes and circles are read back from the
 * float arrays of the renderer's DebugRenderer, where a vertex is three position floats and four
 * colour floats, so a line is 14. They land in the always-visible set, and only once the category
 * mask is no longer 0.
 */
#include "engine/render/DebugDrawUtil.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const float Green[4] = {0.0f, 1.0f, 0.0f, 1.0f};

// Red in the low byte, as the font packs its colour.
uint32_t packed(const float c[4])
{
    // Adding 0.5 rounds to the nearest byte, and the unsigned cast comes before the shift because
    // 255 << 24 would not fit a signed int. Green gives bytes 0, 255, 0, 255, that is 0xFF00FF00.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= (static_cast<uint32_t>(c[i] * 255.0f + 0.5f) & 0xFF) << (8 * i);
    return value;
}
} // namespace

// With an identity view and projection, world x, y, z map to screen (x + 1) / 2, (y + 1) / 2
// and depth (z + 1) / 2.
TEST(DebugDrawUtilTest, TextIsDrawnOnlyNearTheScreen)
{
    struct Case
    {
        float x, y, z;
        bool drawn;
    };
    // The limits are not symmetric: x still passes at 1.95 and at -0.95, while y already fails at
    // 1.01.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, true},
        {0.0f, 1.02f, 0.0f, false}, // slightly above the top: y 1.01
        {0.0f, 1.0f, 0.0f, true},   // y 1
        {2.9f, 0.0f, 0.0f, true},   // right of the screen, x 1.95
        {3.1f, 0.0f, 0.0f, false},  // x 2.05
        {-2.9f, 0.0f, 0.0f, true},
        {-3.1f, 0.0f, 0.0f, false},
        {0.0f, -3.1f, 0.0f, false},
        {0.0f, 0.0f, 3.1f, false}, // depth 2.05
    };
    for (const Case& c : cases) {
        SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
        TextureFont font("", "");
        // Alignment 2 and bold differ from what drawing leaves behind, so both outcomes can be
        // told apart. A new font for each case keeps one case from affecting the next.
        font.setTextAlignment(2);
        font.setTextBold(true);
        const uint32_t before = font.getTextColor();
        const float position[3] = {c.x, c.y, c.z};
        DebugDrawUtil::drawText3D(renderer, font, position, Green, "label", 0.05f);
        EXPECT_EQ(font.getTextColor(), c.drawn ? packed(Green) : before) << c.x << " " << c.y << " " << c.z;
        // Drawn text leaves the alignment left and the font not bold.
        EXPECT_EQ(font.getTextAlignment(), c.drawn ? 0 : 2) << c.x << " " << c.y;
        EXPECT_EQ(font.getTextBold(), !c.drawn);
    }
}

TEST(DebugDrawUtilTest, LinesBoxesAndCirclesAreAlwaysVisibleUnderCategory511)
{
    SceneRenderer renderer(nullptr, nullptr, 25, 1.0f, 1.0f);
    DebugRenderer& debug = renderer.getDebugRenderer();
    const float from[3] = {0.0f, 0.0f, 0.0f};
    const float to[3] = {1.0f, 2.0f, 3.0f};
    const float center[3] = {1.0f, 5.0f, -1.0f};
    DebugDrawUtil::drawLine(renderer, from, to, Green);
    EXPECT_TRUE(debug.getAlwaysVisibleSet().lines.empty()); // mask 0

    debug.setCategoryMask(4); // any mode but 0 shows category 511
    DebugDrawUtil::drawLine(renderer, from, to, Green);
    EXPECT_EQ(debug.getAlwaysVisibleSet().lines, (DebugRenderer::Floats{0, 0, 0, 0, 1, 0, 1, 1, 2, 3, 0, 1, 0, 1}));
    // The helper does not leave the no-depth flag set, so what a caller adds next is still depth
    // tested.
    EXPECT_FALSE(debug.getNoDepthTest());
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty());

    debug.clear();
    DebugDrawUtil::drawBox(renderer, center, Green, 2.0f);
    const DebugRenderer::Floats& box = debug.getAlwaysVisibleSet().lines;
    ASSERT_EQ(box.size(), 12u * 14u);
    for (size_t i = 0; i < 12; ++i) {
        const float* l = box.data() + 14 * i;
        // The size is the full edge length: an edge differs by 2 along one axis, whereas a face
        // diagonal would sum to 4. With the centre at y 5, corners lie at y 4 or 6.
        EXPECT_FLOAT_EQ(std::fabs(l[7] - l[0]) + std::fabs(l[8] - l[1]) + std::fabs(l[9] - l[2]), 2.0f) << i;
        EXPECT_FLOAT_EQ(std::fabs(l[1] - 5.0f), 1.0f);
    }

    debug.clear();
    DebugDrawUtil::drawCircle(renderer, center, 6, Green, 3.0f);
    const DebugRenderer::Floats& circle = debug.getAlwaysVisibleSet().lines;
    ASSERT_EQ(circle.size(), 6u * 14u);
    EXPECT_FLOAT_EQ(circle[0], 4.0f); // angle 0: (cx + r, cy, cz)
    EXPECT_FLOAT_EQ(circle[2], -1.0f);
    for (size_t i = 0; i < 6; ++i) {
        const float* l = circle.data() + 14 * i;
        EXPECT_FLOAT_EQ(l[1], 5.0f);
        EXPECT_FLOAT_EQ(l[8], 5.0f);
        EXPECT_NEAR(std::hypot(l[7] - 1.0f, l[9] + 1.0f), 3.0f, 1e-5f);
    }
    // Counts that cannot make a circle draw nothing. 1 << 30 segments would need 14 x 2^30 floats,
    // more than 32 bits can count.
    for (const int32_t segments : {0, -4, 1 << 30}) {
        debug.clear();
        DebugDrawUtil::drawCircle(renderer, center, segments, Green, 3.0f);
        EXPECT_TRUE(debug.getAlwaysVisibleSet().lines.empty()) << segments;
    }
}
