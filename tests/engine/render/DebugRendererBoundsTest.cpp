/*
 * Adds shapes to a DebugRenderer that has no device and checks the geometry it collects; nothing
 * is rendered. A shape is kept only if its category shares a bit with the mask, so the mask is set
 * before anything is added. linesOf then turns the flat array of the depth-tested set into Line
 * records. The checks use lengths, distances, counts and colours, so they do not depend on the
 * order of the lines, except that a spot light's shaft must come first.
 */
#include "engine/render/DebugRenderer.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "base/math/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Line
{
    Vector3 a;
    Vector3 b;
    // The colour of the first vertex; the four colour floats of the second are not kept.
    float color[4];
};

// The collected lines, seven floats per vertex.
std::vector<Line> linesOf(const DebugRenderer& debug)
{
    // A line takes 14 floats. Testing i + 14 <= size, not i <= size - 14, matters for an empty
    // array, where the unsigned subtraction would wrap round and the loop would read past the end.
    const DebugRenderer::Floats& f = debug.getDepthTestedSet().lines;
    std::vector<Line> lines;
    for (size_t i = 0; i + 14 <= f.size(); i += 14)
        lines.push_back({Vector3(f[i], f[i + 1], f[i + 2]),
                         Vector3(f[i + 7], f[i + 8], f[i + 9]),
                         {f[i + 3], f[i + 4], f[i + 5], f[i + 6]}});
    return lines;
}

constexpr float Red[4] = {1, 0, 0, 1};
constexpr float Green[4] = {0, 1, 0, 1};
constexpr float Blue[4] = {0, 0, 1, 1};

// The renderer takes points as three floats.
const float* xyz(const Vector3& v) { return &v.x; }
} // namespace

TEST(DebugRendererBounds, AutomaticSegmentsStayBetweenEightAndOneHundredTwentyEight)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The results fit eight segments per unit of radius, held between 8 and 128: 1.9 gives 15.2
    // and so 15, while 0.5 gives 4 and is raised to 8. NaN must end at the lower limit and
    // infinity at the upper one before any conversion, since casting either to an integer is
    // undefined.
    const std::pair<float, int32_t> cases[] = {{0.5f, 8},  {1.0f, 8},    {1.9f, 15}, {2.0f, 16},
                                               {16.0f, 128}, {100.0f, 128}, {-3.0f, 8}, {nan, 8},
                                               {inf, 128},  {-inf, 8}};
    for (const auto& [radius, segments] : cases)
        EXPECT_EQ(DebugRenderer::getAutomaticSegments(radius), segments) << radius;
}

TEST(DebugRendererBounds, ABoxIsItsTwelveEdgesThroughTheTransform)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(8);
    const BoundingAxisAlignedBox box(Vector3(1, 2, 3), Vector3(4, 6, 8));
    Matrix44 moved;
    // Only x moves, so the box's x of 1 and 4 must come out as 11 and 14 while y and z stay as
    // they were.
    moved.setTranslation(Vector3(10, 0, 0));
    debug.addBox(xyz(box.getMin()), xyz(box.getMax()), &moved, Red, 8);
    const std::vector<Line> lines = linesOf(debug);
    ASSERT_EQ(lines.size(), 12u);
    int perAxis[3] = {0, 0, 0};
    const float sizes[3] = {3, 4, 5};
    for (const Line& line : lines) {
        const Vector3 d = line.b - line.a;
        const float along[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
        int axis = -1;
        for (int k = 0; k < 3; ++k)
            if (along[k] != 0.0f) {
                EXPECT_EQ(axis, -1) << "an edge runs along one axis only";
                axis = k;
            }
        // An edge of zero length leaves axis at -1; stopping here keeps it from being used as an
        // index below.
        ASSERT_GE(axis, 0);
        EXPECT_FLOAT_EQ(along[axis], sizes[axis]);
        ++perAxis[axis];
        // Exact comparison works because these small whole numbers and their sums have exact float
        // values.
        for (const Vector3& p : {line.a, line.b}) {
            EXPECT_TRUE(p.x == 11 || p.x == 14) << p.x;
            EXPECT_TRUE(p.y == 2 || p.y == 6) << p.y;
            EXPECT_TRUE(p.z == 3 || p.z == 8) << p.z;
        }
    }
    EXPECT_EQ(perAxis[0], 4);
    EXPECT_EQ(perAxis[1], 4);
    EXPECT_EQ(perAxis[2], 4);
}

TEST(DebugRendererBounds, ASphereIsThreeCirclesInTheirPlanesAndColours)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(8);
    const Vector3 centre(1, 1, 1);
    const float* const colors[3] = {Red, Green, Blue};
    // Six segments for each of three circles make 18 lines. The temporary Vector3 lives until the
    // end of this statement, so the pointer from xyz is valid during the call but must not be kept
    // after it.
    debug.addSphere(xyz(centre), colors[0], colors[1], colors[2], 8, nullptr, 6, false, xyz(Vector3()), 2.0f);
    const std::vector<Line> lines = linesOf(debug);
    ASSERT_EQ(lines.size(), 18u);
    for (const Line& line : lines) {
        EXPECT_NEAR((line.a - centre).length(), 2.0f, 1e-5f);
        EXPECT_NEAR((line.b - centre).length(), 2.0f, 1e-5f);
        // Red lies in the x-y plane, green in y-z, blue in x-z.
        const float off = line.color[0] == 1 ? line.a.z : line.color[1] == 1 ? line.a.x : line.a.y;
        EXPECT_FLOAT_EQ(off, 1.0f);
    }

    // Facing the viewer: no segment starts behind the centre, and a grey outline of 32 is added.
    debug.clear();
    const Vector3 towards(0, 0, 1);
    debug.addSphere(xyz(centre), colors[0], colors[1], colors[2], 8, nullptr, 12, true, xyz(towards), 2.0f);
    size_t grey = 0, facing = 0;
    for (const Line& line : linesOf(debug)) {
        // The circles' colours have a red of 0 or 1, so 0.5 picks out the outline alone. It lies
        // in the plane through the centre at right angles to the viewing direction.
        if (line.color[0] == 0.5f) {
            ++grey;
            EXPECT_NEAR((line.a - centre).dot(towards), 0.0f, 1e-5f);
            continue;
        }
        ++facing;
        EXPECT_GE((line.a - centre).dot(towards), 0.0f);
    }
    EXPECT_EQ(grey, 32u);
    // The red circle lies in the x-y plane, so all its 12 segments have a dot product of 0 with +z
    // and stay. The other two circles lose the segments that start behind the centre, which leaves
    // fewer than the full 3 x 12 = 36.
    EXPECT_GE(facing, 12u);
    EXPECT_LT(facing, 36u);
}

TEST(DebugRendererBounds, BoundingVolumesDrawInWhiteUnderTheirCategory)
{
    struct Case
    {
        const char* name;
        bool sphere;
        uint32_t mask;
        size_t lines;
    };
    const Case cases[] = {
        {"sphere of radius 2", true, 8, 3 * 16},
        {"box", false, 8, 12},
        {"category off", true, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugRenderer debug(nullptr);
        debug.setCategoryMask(c.mask);
        const BoundingSphere sphere(Vector3(5, 0, 0), 2.0f);
        const BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
        // The cast gives both arms of the conditional the common base type. The result is a
        // reference, so no copy is made and the volume keeps its real type.
        debug.addBoundingVolume(c.sphere ? static_cast<const BoundingVolume&>(sphere) : box, 8);
        const std::vector<Line> lines = linesOf(debug);
        ASSERT_EQ(lines.size(), c.lines);
        for (const Line& line : lines) {
            EXPECT_EQ(line.color[0], 1.0f);
            EXPECT_EQ(line.color[3], 0.95f);
        }
    }
    // A negative count draws no circle.
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(8);
    debug.addCircle(xyz(Vector3()), xyz(Vector3(0, 1, 0)), Red, -1, 8, 1.0f, 0.0f);
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty());
    // A count of 0 asks for the automatic number, unlike -1 above: radius 3 gives 3 x 8 = 24
    // segments. The normal is +y, so the circle stays at y 0.
    debug.addCircle(xyz(Vector3()), xyz(Vector3(0, 1, 0)), Red, 0, 8, 3.0f, 0.5f);
    const std::vector<Line> circle = linesOf(debug);
    ASSERT_EQ(circle.size(), 24u);
    for (const Line& line : circle) {
        EXPECT_NEAR(line.a.length(), 3.0f, 1e-5f);
        EXPECT_NEAR(line.a.y, 0.0f, 1e-5f);
    }
}

TEST(DebugRendererBounds, LightsDrawTheirGizmoByType)
{
    // A light at (1, 2, 3) shining along -z of its matrix: here along +x.
    Matrix44 world;
    world.m[0] = 0, world.m[1] = 1, world.m[2] = 0;  // x axis -> +y
    world.m[4] = 0, world.m[5] = 0, world.m[6] = 1;  // y axis -> +z
    world.m[8] = -1, world.m[9] = 0, world.m[10] = 0; // z axis -> -x
    world.setTranslation(Vector3(1, 2, 3));
    const Vector3 position(1, 2, 3);
    struct Case
    {
        const char* name;
        uint32_t type;
        uint32_t mask;
        size_t points;
        size_t lines;
    };
    // Range 2: spheres of 16 segments a circle; arrows are a shaft and four head lines;
    // cones a circle of 32 and four lines.
    const Case cases[] = {
        {"directional", 0, 2, 1, 3 * 16 + 4 * 5},
        {"point", 1, 2, 1, 3 * 16},
        {"spot", 2, 2, 0, 5 + 2 * (32 + 4)},
        {"lights category off", 1, 8, 0, 0},
    };
    // In numbers, a directional light has 48 sphere lines and four arrows of 5, 68 in all; a spot
    // light has one arrow of 5 and two cones of 36, 77 in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugRenderer debug(nullptr);
        debug.setCategoryMask(c.mask);
        debug.addLightSource(world, static_cast<int32_t>(c.type), 2.0f, 1.0f, 0.5f);
        EXPECT_EQ(debug.getDepthTestedSet().points.size(), 7 * c.points);
        const std::vector<Line> lines = linesOf(debug);
        ASSERT_EQ(lines.size(), c.lines);
        // The checks below read lines[0], so a case without lines must not reach them.
        if (c.type != 2 || c.lines == 0)
            continue;
        // The shaft runs from the light along +x for the range; the outer cone's rim lies
        // there at tan(0.5) x 2 from the axis, in light blue.
        EXPECT_NEAR((lines[0].a - position).length(), 0.0f, 1e-6f);
        EXPECT_NEAR((lines[0].b - Vector3(3, 2, 3)).length(), 0.0f, 1e-5f);
        size_t blue = 0;
        for (const Line& line : lines) {
            if (line.color[2] < 0.9f)
                continue;
            ++blue;
            // The cone's four side lines have one end at the light, and its circle segments have
            // none there. Taking the end that is not at the light gives a rim point for both
            // kinds, about 1.09 from the axis.
            const Vector3 end = (line.a - position).length() < 1e-5f ? line.b : line.a;
            EXPECT_NEAR(end.x, 3.0f, 1e-5f);
            EXPECT_NEAR((end - Vector3(3, 2, 3)).length(), std::tan(0.5f) * 2.0f, 1e-5f);
        }
        // The outer cone alone: 32 circle segments and four side lines.
        EXPECT_EQ(blue, 36u);
    }
}
