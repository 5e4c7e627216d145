/*
 * Sends Bullet-style draw calls through a Bt2DebugDraw and a PhysicsDebugRendererAdapter into a
 * real DebugRenderer, then checks the raw floats that arrive there. The fixture opens the category
 * mask and attaches the adapter before a test draws; without either, nothing would be stored. Line
 * checks mostly go through lines(), which unpacks the depth-tested buffer, while triangles and the
 * always-visible set are read directly. The buffers accumulate until debug.clear(), so a test that
 * draws in rounds has to clear between them.
 */
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/PhysicsDebugRendererAdapter.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One recorded line: both ends with their colours, as the debug renderer stores it.
struct Line
{
    float p0[3];
    float c0[4];
    float p1[3];
    float c1[4];
};

struct PhysicsDebugDrawFixture : ::testing::Test
{
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    // Declaration order matters: debug takes the device's address and adapter takes a reference to
    // debug, so each must be constructed after the one it uses.
    DebugRenderer debug{&device};
    PhysicsDebugRendererAdapter adapter{debug};
    Bt2DebugDraw drawer;

    PhysicsDebugDrawFixture()
    {
        // The physics output is drawn under bit 64; with a mask lacking that bit the drawer's
        // calls leave no lines.
        debug.setCategoryMask(64);
        drawer.setRenderer(&adapter);
    }

    std::vector<Line> lines() const
    {
        const DebugRenderer::Floats& raw = debug.getDepthTestedSet().lines;
        // Each line takes 14 floats, so 28 floats give two lines. The result is a copy and keeps
        // its values through later draws and clears.
        std::vector<Line> out(raw.size() / 14);
        for (size_t i = 0; i < out.size(); ++i) {
            const float* v = &raw[i * 14];
            for (int k = 0; k < 3; ++k) {
                // Within a line the floats run start position 0-2, start colour 3-6, end position
                // 7-9, end colour 10-13.
                out[i].p0[k] = v[k];
                out[i].p1[k] = v[7 + k];
            }
            for (int k = 0; k < 4; ++k) {
                out[i].c0[k] = v[3 + k];
                out[i].c1[k] = v[10 + k];
            }
        }
        return out;
    }

    static void expectVec(const float* actual, const btVector3& expected)
    {
        EXPECT_NEAR(actual[0], expected.x(), 1e-5f);
        EXPECT_NEAR(actual[1], expected.y(), 1e-5f);
        EXPECT_NEAR(actual[2], expected.z(), 1e-5f);
    }
    static void expectColor(const float* actual, const btVector3& rgb, float alpha)
    {
        expectVec(actual, rgb);
        EXPECT_FLOAT_EQ(actual[3], alpha);
    }
};
} // namespace

TEST_F(PhysicsDebugDrawFixture, LinesGoToThePhysicsCategoryWithOpaqueColours)
{
    drawer.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(0.5f, 0.25f, 1));
    drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 0, 0), btVector3(0, 0, 1));
    const std::vector<Line> drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    expectVec(drawn[0].p0, btVector3(1, 2, 3));
    expectVec(drawn[0].p1, btVector3(4, 5, 6));
    expectColor(drawn[0].c0, btVector3(0.5f, 0.25f, 1), 1.0f);
    expectColor(drawn[0].c1, btVector3(0.5f, 0.25f, 1), 1.0f);
    expectColor(drawn[1].c0, btVector3(1, 0, 0), 1.0f);
    expectColor(drawn[1].c1, btVector3(0, 0, 1), 1.0f);

    // Another category leaves the physics output out; no renderer draws nothing at all.
    debug.clear();
    debug.setCategoryMask(2);
    drawer.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(1, 1, 1));
    drawer.drawSphere(btVector3(0, 0, 0), 1.0f, btVector3(1, 1, 1));
    // The mask is opened again before the renderer is detached, so from here only the null
    // renderer can keep the buffers empty.
    debug.setCategoryMask(64);
    drawer.setRenderer(nullptr);
    drawer.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(1, 1, 1));
    drawer.drawTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(1, 1, 1), 0.5f);
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty());
    EXPECT_TRUE(debug.getDepthTestedSet().triangles.empty());
}

TEST_F(PhysicsDebugDrawFixture, ContactPointsShowTheNormalToUnitLength)
{
    const btVector3 point(1, 2, 3);
    const btVector3 normal(0, 1, 0);
    const btVector3 colour(1, 1, 0);
    struct Case
    {
        float distance;
        size_t lineCount;
    };
    // At 0.25 the first line ends at (1, 2.25, 3) and a second, at half colour, goes on to (1, 3,
    // 3). At -0.5 the first line runs backwards to (1, 1.5, 3), and the second returns from there
    // to (1, 3, 3). From distance 1 upwards the first line already covers the unit length, so
    // there is no second.
    for (const Case& c : {Case{2.0f, 1u}, Case{1.0f, 1u}, Case{0.25f, 2u}, Case{-0.5f, 2u}}) {
        SCOPED_TRACE(c.distance);
        debug.clear();
        drawer.drawContactPoint(point, normal, c.distance, 7, colour);
        const std::vector<Line> drawn = lines();
        ASSERT_EQ(drawn.size(), c.lineCount);
        const btVector3 end = point + normal * c.distance;
        expectVec(drawn[0].p0, point);
        expectVec(drawn[0].p1, end);
        expectColor(drawn[0].c0, colour, 1.0f);
        if (c.lineCount == 2) {
            expectVec(drawn[1].p0, end);
            expectVec(drawn[1].p1, point + normal);
            expectColor(drawn[1].c0, colour * 0.5f, 1.0f);
            expectColor(drawn[1].c1, colour * 0.5f, 1.0f);
        }
    }
}

TEST_F(PhysicsDebugDrawFixture, TransformAxesFollowTheBasisInDimmedAxisColours)
{
    btTransform transform(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(1, 2, 3));
    drawer.drawTransform(transform, 2.0f);
    const std::vector<Line> drawn = lines();
    ASSERT_EQ(drawn.size(), 3u);
    // The quarter turn about z takes x to y and y to -x. With length 2 from (1, 2, 3), the x axis
    // ends at (1, 4, 3), the y axis at (-1, 2, 3), and z, unturned, at (1, 2, 5).
    const btVector3 ends[3] = {btVector3(1, 4, 3), btVector3(-1, 2, 3), btVector3(1, 2, 5)};
    const btVector3 colours[3] = {btVector3(0.7f, 0, 0), btVector3(0, 0.7f, 0), btVector3(0, 0, 0.7f)};
    for (int i = 0; i < 3; ++i) {
        expectVec(drawn[i].p0, btVector3(1, 2, 3));
        expectVec(drawn[i].p1, ends[i]);
        expectColor(drawn[i].c0, colours[i], 1.0f);
        expectColor(drawn[i].c1, colours[i], 1.0f);
    }
}

TEST_F(PhysicsDebugDrawFixture, SpheresDrawThreeCirclesInOneColourAndTrianglesKeepTheirAlpha)
{
    drawer.drawSphere(btVector3(1, 2, 3), 2.0f, btVector3(0.5f, 0.25f, 1));
    const std::vector<Line> drawn = lines();
    // Three circles of the automatic segment count for radius 2.
    ASSERT_EQ(drawn.size(), 3u * static_cast<size_t>(DebugRenderer::getAutomaticSegments(2.0f)));
    for (const Line& line : drawn) {
        expectColor(line.c0, btVector3(0.5f, 0.25f, 1), 1.0f);
        expectColor(line.c1, btVector3(0.5f, 0.25f, 1), 1.0f);
        // Only the distance from the centre is checked, so the planes of the circles and their
        // order are left open.
        const btVector3 p(line.p0[0], line.p0[1], line.p0[2]);
        EXPECT_NEAR((p - btVector3(1, 2, 3)).length(), 2.0f, 1e-4f);
    }

    drawer.drawTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 1, 0), 0.3f);
    const DebugRenderer::Floats& triangles = debug.getDepthTestedSet().triangles;
    // Three vertices of seven floats, position then RGBA; vertex 1 therefore starts at float 7 and
    // its colour at float 10.
    ASSERT_EQ(triangles.size(), 21u);
    for (int vertex = 0; vertex < 3; ++vertex)
        expectColor(&triangles[vertex * 7 + 3], btVector3(0, 1, 0), 0.3f);
    expectVec(&triangles[7], btVector3(1, 0, 0));
}

// The bulk call hands out room after the lines already there, in the set the switch picks,
// and nothing when the category is off or no line is asked for.
TEST_F(PhysicsDebugDrawFixture, BulkLinesFollowTheLinesThereInTheSetTheSwitchPicks)
{
    drawer.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(1, 1, 1));
    // The returned pointer leads straight into the renderer's line storage: the 28 floats written
    // through it show up in lines() with no further call.
    float* room = adapter.appendLines(2, 64);
    ASSERT_NE(room, nullptr);
    for (int i = 0; i < 28; ++i)
        room[i] = static_cast<float>(i);
    const std::vector<Line> drawn = lines();
    ASSERT_EQ(drawn.size(), 3u);
    expectVec(drawn[0].p0, btVector3(1, 2, 3));
    expectVec(drawn[1].p0, btVector3(0, 1, 2));
    // The first bulk line holds 0 to 13, so its end colour is 10, 11, 12 with alpha 13. The second
    // starts at 14, which puts its end position at 14 + 7 = 21.
    expectColor(drawn[1].c1, btVector3(10, 11, 12), 13.0f);
    expectVec(drawn[2].p1, btVector3(21, 22, 23));

    EXPECT_EQ(adapter.appendLines(0, 64), nullptr);
    EXPECT_EQ(adapter.appendLines(5, 2), nullptr);
    EXPECT_EQ(debug.getDepthTestedSet().lines.size(), 3u * 14);

    debug.setNoDepthTest(true);
    ASSERT_NE(adapter.appendLines(1, 64), nullptr);
    // Only the new line goes to the always-visible set; the 42 floats stored before the switch
    // stay where they were.
    EXPECT_EQ(debug.getAlwaysVisibleSet().lines.size(), 14u);
    EXPECT_EQ(debug.getDepthTestedSet().lines.size(), 3u * 14);
}
