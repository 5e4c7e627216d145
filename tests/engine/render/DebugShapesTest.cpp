/*
 * Checks the line, point and triangle data that DebugRenderer gathers for its shapes, without a
 * device: each renderer is built on a null one and its sets are read straight from memory. A test
 * sets the category mask, adds shapes and decodes the flat float arrays, where a vertex is seven
 * floats, position then RGBA. Counts cover what was added since the last clear, so the order of
 * adding, reading and clearing matters. Arcs and sphere patches are compared line by line with the
 * output of Bullet's own drawer.
 */
#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "engine/render/DebugRenderer.h"

#include <LinearMath/btIDebugDraw.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{
const float Zero[3] = {0.0f, 0.0f, 0.0f};
const float AxisX[3] = {1.0f, 0.0f, 0.0f};
const float AxisY[3] = {0.0f, 1.0f, 0.0f};
const float AxisZ[3] = {0.0f, 0.0f, 1.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// A line is two vertices of seven floats, so 28 floats are two lines; a point is one vertex and a
// triangle three.
size_t linesOf(const DebugRenderer::DebugPrimitiveSet& set) { return set.lines.size() / 14; }
size_t pointsOf(const DebugRenderer::DebugPrimitiveSet& set) { return set.points.size() / 7; }
size_t trianglesOf(const DebugRenderer::DebugPrimitiveSet& set) { return set.triangles.size() / 21; }

float lineLength(const DebugRenderer::Floats& lines, size_t i)
{
    const float* l = lines.data() + 14 * i;
    return std::sqrt((l[7] - l[0]) * (l[7] - l[0]) + (l[8] - l[1]) * (l[8] - l[1]) + (l[9] - l[2]) * (l[9] - l[2]));
}

// Every line colour of the set, as a set of distinct RGBA texts.
std::vector<std::string> coloursOf(const DebugRenderer::Floats& lines)
{
    // Colours stay in the order they are first met, which the callers rely on when they compare
    // with an ordered list.
    std::vector<std::string> found;
    for (size_t i = 0; i + 14 <= lines.size(); i += 14) {
        char text[64];
        // Only the first end's colour is read. Rounded text makes nearly equal floats count as one
        // colour: 0.3134 and 0.3131 both print as 0.313.
        std::snprintf(text, sizeof(text), "%.3f %.3f %.3f %.2f", lines[i + 3], lines[i + 4], lines[i + 5],
                      lines[i + 6]);
        if (std::find(found.begin(), found.end(), text) == found.end())
            found.push_back(text);
    }
    return found;
}
} // namespace

// What each shape adds, as counts of lines, points and triangles per set.
TEST(DebugShapesTest, EachShapeAddsItsPrimitives)
{
    // The lines, points and triangles columns refer to the depth-tested set, overlayTriangles to
    // the always-visible set.
    struct Case
    {
        const char* name;
        std::function<void(DebugRenderer&)> draw;
        size_t lines;
        size_t points;
        size_t overlayTriangles;
        size_t triangles;
    };
    const float down[3] = {0.0f, 0.0f, -1.0f};
    Matrix44 spot; // looks along -z: direction = -row 2
    const BoundingSphere sphere(Vector3(1, 2, 3), 0.5f);
    const BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(1, 2, 3));
    // The automatic segment counts fit eight per unit of radius, held between 8 and 128: radius 3
    // gives 24, 0.5 would give 4 and is raised to 8, 100 would give 800 and is cut to 128. A gizmo
    // head has 16 x 2 triangles and a cube 12, so the full gizmo has 96 + 48 = 144 in the overlay.
    // A plane square has two triangles in two windings, so three planes give 12.
    const Case cases[] = {
        {"circle at radius 0.5: 8 automatic segments",
         [](DebugRenderer& d) { d.addCircle(Zero, AxisY, Red, 0, 511, 0.5f, 0.0f); }, 8, 0, 0, 0},
        {"circle at radius 100: 128", [](DebugRenderer& d) { d.addCircle(Zero, AxisY, Red, 0, 511, 100.0f, 0.0f); },
         128, 0, 0, 0},
        {"circle at radius 3: 24", [](DebugRenderer& d) { d.addCircle(Zero, AxisX, Red, 0, 511, 3.0f, 0.5f); }, 24, 0,
         0, 0},
        {"circle of 5 segments", [](DebugRenderer& d) { d.addCircle(Zero, AxisZ, Red, 5, 511, 1.0f, 0.0f); }, 5, 0, 0,
         0},
        {"negative segments draw nothing",
         [](DebugRenderer& d) { d.addCircle(Zero, AxisY, Red, -3, 511, 1.0f, 0.0f); }, 0, 0, 0, 0},
        {"NaN radius: 8 automatic segments",
         [](DebugRenderer& d) { d.addCircle(Zero, AxisY, Red, 0, 511, std::nanf(""), 0.0f); }, 8, 0, 0, 0},
        {"sphere: three circles",
         [](DebugRenderer& d) { d.addSphere(Zero, Red, Red, Red, 511, nullptr, 10, false, nullptr, 1.0f); }, 30, 0, 0,
         0},
        {"cone: 32-segment circle and four lines",
         [](DebugRenderer& d) { d.addCone(Zero, AxisZ, AxisX, AxisY, Red, 511, 0.5f, 2.0f); }, 36, 0, 0, 0},
        {"box: 12 edges", [](DebugRenderer& d) { d.addBox(Zero, AxisZ, nullptr, Red, 511); }, 12, 0, 0, 0},
        {"bounding sphere: three automatic circles",
         [&](DebugRenderer& d) { d.addBoundingVolume(sphere, 511); }, 24, 0, 0, 0},
        {"bounding box: 12 edges", [&](DebugRenderer& d) { d.addBoundingVolume(box, 511); }, 12, 0, 0, 0},
        {"spot light: arrow and two cones, no sphere",
         [&](DebugRenderer& d) { d.addLightSource(spot, 2, 10.0f, 0.8f, 0.4f); }, 5 + 2 * 36, 0, 0, 0},
        {"point light: point and sphere of 80 segments each",
         [&](DebugRenderer& d) { d.addLightSource(spot, 1, 10.0f, 0.0f, 0.0f); }, 3 * 80, 1, 0, 0},
        {"directional light: point, sphere and four arrows",
         [&](DebugRenderer& d) { d.addLightSource(spot, 0, 2.0f, 0.0f, 0.0f); }, 3 * 16 + 4 * 5, 1, 0, 0},
        {"unknown light type: point-less sphere",
         [&](DebugRenderer& d) { d.addLightSource(spot, 7, 2.0f, 0.0f, 0.0f); }, 3 * 16, 0, 0, 0},
        {"gizmo, all planes and handles: heads and cubes always visible",
         [](DebugRenderer& d) { d.addAxisGizmo(Matrix44(), true, nullptr, nullptr, nullptr, -1, 511, 1.0f, 0); }, 3, 0,
         3 * 16 * 2 + 4 * 12, 3 * 2 * 2},
        {"gizmo, mode 1 x-y plane only, handles ignored",
         [](DebugRenderer& d) { d.addAxisGizmo(Matrix44(), true, nullptr, nullptr, nullptr, 2, 511, 1.0f, 1); }, 3, 0,
         3 * 16 * 2, 2 * 2},
        {"gizmo, mode 2: handles and axis lines",
         [](DebugRenderer& d) { d.addAxisGizmo(Matrix44(), true, nullptr, nullptr, nullptr, -1, 511, 1.0f, 2); }, 3, 0,
         4 * 12, 0},
        {"arrow", [&](DebugRenderer& d) { d.addArrow(Zero, down, AxisX, Red, 511, 1.0f); }, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh renderer for each case, so that no primitives carry over from the one before.
        DebugRenderer debug(nullptr);
        c.draw(debug); // mask 0: nothing
        EXPECT_EQ(linesOf(debug.getDepthTestedSet()) + trianglesOf(debug.getAlwaysVisibleSet()) +
                      pointsOf(debug.getDepthTestedSet()),
                  0u)
            << c.name;
        // The shapes with a category argument pass 511, which shares bits with this mask.
        // addLightSource takes none, so the mask must also hold the bit that lights are drawn
        // under.
        debug.setCategoryMask(2 | 64);
        c.draw(debug);
        EXPECT_EQ(linesOf(debug.getDepthTestedSet()), c.lines) << c.name;
        EXPECT_EQ(pointsOf(debug.getDepthTestedSet()), c.points) << c.name;
        EXPECT_EQ(trianglesOf(debug.getAlwaysVisibleSet()), c.overlayTriangles) << c.name;
        EXPECT_EQ(trianglesOf(debug.getDepthTestedSet()), c.triangles) << c.name;
        EXPECT_EQ(linesOf(debug.getAlwaysVisibleSet()), 0u) << c.name;
    }
}

TEST(DebugShapesTest, AViewFacingSphereDrawsHalfCirclesAndAGreySilhouette)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    const float center[3] = {0.0f, 0.0f, 0.0f};
    Matrix44 move;
    move.setTranslation(Vector3(5.0f, 0.0f, 0.0f));
    const float view[3] = {0.0f, 0.0f, 1.0f};
    // The three circles get 16 segments each, 48 lines if drawn in full; facing the view cuts two
    // of them to halves and adds a silhouette with 32 segments of its own.
    debug.addSphere(center, Red, Red, Red, 511, &move, 16, true, view, 2.0f);
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    // x-y circle: z - 0 = 0 >= 0 for all 16; y-z and x-z: sin >= 0 for segments 0 ... 7 (the
    // float sine of pi lies just below 0).
    ASSERT_EQ(linesOf(debug.getDepthTestedSet()), 16u + 8u + 8u + 32u);
    // Only the start of each line is checked; the small negative bound allows for rounding.
    for (size_t i = 0; i < 32; ++i)
        EXPECT_GE(lines[14 * i + 2], -1e-6f) << i;
    // The silhouette: grey, 32 segments around the moved centre, the view direction its normal.
    for (size_t i = 32; i < 64; ++i) {
        const float* l = lines.data() + 14 * i;
        EXPECT_EQ((std::vector<float>(l + 3, l + 7)), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.95f})) << i;
        // With the view along z the silhouette lies in the x-y plane, 2 away from (5, 0), which
        // shows that the matrix moved the centre and left the radius alone.
        EXPECT_NEAR(std::hypot(l[0] - 5.0f, l[1]), 2.0f, 1e-5f);
        EXPECT_NEAR(l[2], 0.0f, 1e-6f);
    }
}

TEST(DebugShapesTest, LightsAndVolumesDrawInTheirColours)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(2 | 8);
    Matrix44 spot;
    debug.addLightSource(spot, 2, 10.0f, 0.8f, 0.4f);
    // Order matters here: the arrow comes first and is yellow, then the light-blue cone. The other
    // cone brings in no third colour.
    EXPECT_EQ(coloursOf(debug.getDepthTestedSet().lines),
              (std::vector<std::string>{"1.000 1.000 0.000 0.95", "0.313 0.792 0.972 0.95"}));
    // The outer cone is the light-blue one: its rim radius is tan(0.4) * 10.
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    const float* rim = lines.data() + 14 * 5;
    // tan(0.4) is about 0.4228, which gives a rim radius of about 4.228 at a distance of 10.
    EXPECT_NEAR(std::hypot(rim[0], rim[1]), std::tan(0.4f) * 10.0f, 1e-4f);
    EXPECT_NEAR(rim[2], -10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rim[4], 0.792f);

    debug.clear();
    // Only the position is set, so the light still looks along -z and its arrows run from z = 5 to
    // z = -5.
    Matrix44 sun;
    sun.setTranslation(Vector3(0.0f, 100.0f, 0.0f));
    debug.addLightSource(sun, 0, 1.0f, 0.0f, 0.0f);
    // Four arrows of shapeSize 10 (shafts of length 10) after the 3 x 8 sphere lines, from
    // position - direction * 5 plus x, y on the light's axes.
    const DebugRenderer::Floats& sunLines = debug.getDepthTestedSet().lines;
    ASSERT_EQ(linesOf(debug.getDepthTestedSet()), 24u + 20u);
    // The first arrow starts at the centre and the other three 1.2 away from it, 120 degrees
    // apart: 0.6 squared plus 1.0392 squared is about 1.44, which is 1.2 squared.
    const float starts[4][2] = {{0.0f, 0.0f}, {-1.2f, 0.0f}, {0.6f, 1.0392f}, {0.6f, -1.0392f}};
    for (int a = 0; a < 4; ++a) {
        const size_t shaft = 24 + 5 * a;
        const float* l = sunLines.data() + 14 * shaft;
        EXPECT_NEAR(l[0], starts[a][0], 1e-6f) << a;
        EXPECT_NEAR(l[1], 100.0f + starts[a][1], 1e-4f) << a;
        EXPECT_NEAR(l[2], 5.0f, 1e-6f) << a;
        EXPECT_NEAR(l[9], -5.0f, 1e-6f) << a;
        EXPECT_NEAR(lineLength(sunLines, shaft), 10.0f, 1e-5f);
    }
    EXPECT_EQ(debug.getDepthTestedSet().points,
              (DebugRenderer::Floats{0.0f, 100.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.95f}));

    debug.clear();
    debug.addBoundingVolume(BoundingSphere(Vector3(0, 0, 0), 1.0f), 8);
    debug.addBoundingVolume(BoundingAxisAlignedBox(Vector3(0, 0, 0), Vector3(1, 1, 1)), 8);
    EXPECT_EQ(coloursOf(debug.getDepthTestedSet().lines), (std::vector<std::string>{"1.000 1.000 1.000 0.95"}));
}

TEST(DebugShapesTest, TheArrowUsesItsDirectionAsPassedAndNormalisesTinyHeadsNot)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    const float twoAlongZ[3] = {0.0f, 0.0f, 2.0f};
    // The direction has length 2 and is not normalised, so at size 1 the shaft is 2 long. The four
    // head lines after it are normalised first and come out at 1.25.
    debug.addArrow(Zero, twoAlongZ, AxisY, Red, 511, 1.0f);
    EXPECT_FLOAT_EQ(lineLength(debug.getDepthTestedSet().lines, 0), 2.0f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_NEAR(lineLength(debug.getDepthTestedSet().lines, i), 1.25f, 1e-5f);

    // k * up - direction of squared length 1e-6 or less stays as it is, not scaled to 1.25.
    debug.clear();
    const float tiny[3] = {0.0f, 0.0f, 0.0001f};
    // A zero up vector removes the k * up part, so the head vector is just the negated direction.
    // Its squared length is 1e-8, below the limit, and the expected length is 0.0001 x 1.25 =
    // 0.000125.
    const float noUp[3] = {0.0f, 0.0f, 0.0f};
    debug.addArrow(Zero, tiny, noUp, Red, 511, 1.0f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_NEAR(lineLength(debug.getDepthTestedSet().lines, i), 0.0001f * 1.25f, 1e-7f) << i;
}

TEST(DebugShapesTest, TheBoxEdgesJoinCornersThatDifferInOneCoordinate)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    const float boxMin[3] = {-1.0f, -2.0f, -3.0f};
    const float boxMax[3] = {1.0f, 2.0f, 3.0f};
    // Scales by 2 and moves by 10 along x; the translation sits in the last row, the row-vector
    // form.
    Matrix44 twice(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1);
    debug.addBox(boxMin, boxMax, &twice, Red, 511);
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    ASSERT_EQ(linesOf(debug.getDepthTestedSet()), 12u);
    // Sorting makes the check independent of the order of the edges. The box measures 2, 4 and 6
    // and the matrix doubles that, so there are four edges each of length 4, 8 and 12, whole
    // numbers that a float holds exactly.
    std::vector<float> lengths;
    for (size_t i = 0; i < 12; ++i)
        lengths.push_back(lineLength(lines, i));
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<float>{4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12}));
    EXPECT_FLOAT_EQ(lines[0], 8.0f); // -1 * 2 + 10
}

TEST(DebugShapesTest, TheGizmoPutsHeadsAndCubesOverEverythingAndSquaresInTheCurrentSet)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    const float planeColours[3][4] = {{0.1f, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.3f, 0, 0, 1}};
    Matrix44 at;
    at.setTranslation(Vector3(0.0f, 0.0f, 5.0f));
    // The false leaves out the cube handles, so the overlay holds just the three heads of 32
    // triangles; -1 asks for all three planes.
    debug.addAxisGizmo(at, false, nullptr, nullptr, planeColours, -1, 511, 2.0f, 0);
    const DebugRenderer::Floats& squares = debug.getDepthTestedSet().triangles;
    ASSERT_EQ(trianglesOf(debug.getDepthTestedSet()), 12u);
    // Pairs in order x-y (colour 2), x-z (1), y-z (0); edge 2 / 8 centred at (1, 1).
    EXPECT_FLOAT_EQ(squares[3], 0.3f);
    // A square takes four triangles, so the next one starts 4 x 21 = 84 floats later; the + 3
    // steps over the position to the red value.
    EXPECT_FLOAT_EQ(squares[4 * 21 + 3], 0.2f);
    EXPECT_FLOAT_EQ(squares[8 * 21 + 3], 0.1f);
    // An edge of 0.25 around 1 spans 0.875 to 1.125, and the x-y square keeps the gizmo's own z of
    // 5.
    EXPECT_FLOAT_EQ(squares[0], 0.875f);
    EXPECT_FLOAT_EQ(squares[1], 0.875f);
    EXPECT_FLOAT_EQ(squares[2], 5.0f);
    // The two windings of a pair: the second triangle corner of type 3 is that of type -3 mirrored.
    EXPECT_FLOAT_EQ(squares[7], 1.125f);
    EXPECT_FLOAT_EQ(squares[8], 1.125f);
    // The heads go over everything without a category test; the axes use the default colours.
    const DebugRenderer::Floats& heads = debug.getAlwaysVisibleSet().triangles;
    ASSERT_EQ(trianglesOf(debug.getAlwaysVisibleSet()), 96u);
    EXPECT_EQ((std::vector<float>(heads.begin(), heads.begin() + 7)),
              (std::vector<float>{2.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.55f})); // x head tip at U
    EXPECT_EQ(coloursOf(debug.getDepthTestedSet().lines),
              (std::vector<std::string>{"1.000 0.000 0.000 0.55", "0.000 1.000 0.000 0.55",
                                        "0.000 0.000 1.000 0.55"}));
    // At size 2 the axis line ends at 1.7, short of the head's tip at 2.
    EXPECT_FLOAT_EQ(lineLength(debug.getDepthTestedSet().lines, 0), 1.7f);
}

namespace
{
// Bullet's own debug drawer, recording its lines.
class RecordingBulletDrawer : public btIDebugDraw
{
public:
    // Six floats for each line, start then end, in the order Bullet draws them. The colour is
    // dropped, since only positions are compared.
    std::vector<float> lines;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3&) override
    {
        lines.insert(lines.end(), {from.x(), from.y(), from.z(), to.x(), to.y(), to.z()});
    }
    // These are pure virtual in btIDebugDraw, so they need bodies; the arcs and patches reach the
    // recorder through drawLine.
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    int getDebugMode() const override { return 0; }
};

// Positions only, as Bullet's drawer gives them.
std::vector<float> positionsOf(const DebugRenderer::Floats& lines)
{
    // Skips floats 3 to 6 and 10 to 13, the two colours, so that a record of 14 becomes the six
    // that RecordingBulletDrawer stores.
    std::vector<float> out;
    for (size_t i = 0; i + 14 <= lines.size(); i += 14)
        out.insert(out.end(), {lines[i], lines[i + 1], lines[i + 2], lines[i + 7], lines[i + 8], lines[i + 9]});
    return out;
}

// Compares the lines in order, so the right lines in another order fail too. The sizes are
// asserted first because the loop indexes both lists by the size of one. A failed assertion ends
// only this helper, and the caller goes on with its next check.
void expectSameLines(const std::vector<float>& ours, const std::vector<float>& bullet, const std::string& what)
{
    ASSERT_EQ(ours.size(), bullet.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], bullet[i], 2e-5f) << what << " at " << i;
}
} // namespace

TEST(DebugShapesTest, ArcsAndPatchesEqualBulletsDebugDrawer)
{
    const btVector3 center(1.0f, 2.0f, 3.0f);
    const btVector3 normal(0.0f, 1.0f, 0.0f);
    const btVector3 axis(1.0f, 0.0f, 0.0f);
    const float c[3] = {1.0f, 2.0f, 3.0f};
    const float n[3] = {0.0f, 1.0f, 0.0f};
    const float a[3] = {1.0f, 0.0f, 0.0f};
    struct Range
    {
        // Angles in radians. The patch uses all four; the arc takes just minPs and maxPs as its
        // start and end.
        float minTh, maxTh, minPs, maxPs;
    };
    // Closed, open, pole-capped and reversed ranges.
    const Range ranges[] = {
        {-0.5f, 0.5f, -1.0f, 1.0f}, {-2.0f, 2.0f, -1.0f, 1.0f}, {0.5f, -0.5f, 1.0f, -1.0f},
        {-0.3f, 1.2f, -3.2f, 3.2f}, {0.0f, 0.0f, 0.0f, 0.0f},
    };
    // Steps of 5 degrees and more keep Bullet's rows and columns within its arrays of 74.
    for (const float degrees : {5.0f, 10.0f, 30.0f, 45.0f, 90.0f}) {
        // Bullet takes the step in degrees and the renderer in radians, so each gets the same step
        // in its own unit: 90 degrees is about 1.5708.
        const float step = degrees * SIMD_RADS_PER_DEG;
        for (const Range& r : ranges) {
            for (const bool sector : {false, true}) {
                const std::string what = std::to_string(degrees) + " " + std::to_string(r.minTh) + " " +
                                         std::to_string(r.maxPs) + (sector ? " sector" : "");
                // drawArc and drawSpherePatch are inherited from Bullet and end up in drawLine, so
                // the recorder holds the reference result. The unequal radii 2 and 1.5 would show
                // swapped axes.
                RecordingBulletDrawer bullet;
                bullet.drawArc(center, normal, axis, 2.0f, 1.5f, r.minPs, r.maxPs, btVector3(1, 0, 0), sector,
                               degrees);
                DebugRenderer debug(nullptr);
                debug.setCategoryMask(511);
                debug.addArc(c, n, a, sector, Red, 511, 2.0f, 1.5f, r.minPs, r.maxPs, step);
                expectSameLines(positionsOf(debug.getDepthTestedSet().lines), bullet.lines, "arc " + what);

                RecordingBulletDrawer patch;
                patch.drawSpherePatch(center, normal, axis, 2.0f, r.minTh, r.maxTh, r.minPs, r.maxPs,
                                      btVector3(1, 0, 0), degrees, sector);
                // The same renderer is used again, so the arc's lines must go before the patch is
                // added.
                debug.clear();
                debug.addSpherePatch(c, n, a, sector, Red, 511, 2.0f, r.minTh, r.maxTh, r.minPs, r.maxPs, step);
                expectSameLines(positionsOf(debug.getDepthTestedSet().lines), patch.lines, "patch " + what);
                // Two empty lists would also be equal; this makes sure there was something to
                // compare, even for the range where all four angles are 0.
                EXPECT_FALSE(debug.getDepthTestedSet().lines.empty());
            }
        }
    }
}

TEST(DebugShapesTest, BadStepsDrawNothingAndLargePatchesClampWhereBulletWouldOverflow)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    const float inf = std::numeric_limits<float>::infinity();
    // Nothing is cleared between the rounds, since each call must leave the set empty.
    for (const float step : {0.0f, -0.1f, std::nanf(""), inf, -inf}) {
        debug.addArc(Zero, AxisY, AxisX, true, Red, 511, 1.0f, 1.0f, 0.0f, 1.0f, step);
        debug.addSpherePatch(Zero, AxisY, AxisX, true, Red, 511, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, step);
        EXPECT_TRUE(debug.getDepthTestedSet().lines.empty()) << step;
    }
    // An arc of more segments than an int holds (or than any drawing needs) draws nothing;
    // NaN angles too.
    debug.addArc(Zero, AxisY, AxisX, false, Red, 511, 1.0f, 1.0f, 0.0f, 1e30f, 0.1f);
    // NaN compares false with every number, so a plain upper limit on the segment count would not
    // catch it.
    debug.addArc(Zero, AxisY, AxisX, false, Red, 511, 1.0f, 1.0f, 0.0f, std::nanf(""), 0.1f);
    // 1e10 / 1e-3 is 1e13 segments, far above the 2147483647 that a 32-bit int holds.
    debug.addArc(Zero, AxisY, AxisX, false, Red, 511, 1.0f, 1.0f, 0.0f, 1e10f, 1e-3f);
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty());

    // A full sphere at a step of 0.01: 314 rows and 629 columns before the clamp, 74 x 74 after.
    debug.addSpherePatch(Zero, AxisY, AxisX, false, Red, 511, 1.0f, -2.0f, 2.0f, 1.0f, -1.0f, 0.01f);
    // Poles on both ends: rows 74, columns 74: verticals 73 x 74, horizontals 74 x 73, poles 2 x 74.
    EXPECT_EQ(linesOf(debug.getDepthTestedSet()), 73u * 74u + 74u * 73u + 2u * 74u);
    debug.clear();
    // 1 / 1e-6 would be a million rows and 2e30 / 1e-6 fits no int, yet unlike the arc the patch
    // is clamped to 74 x 74 and drawn. The range from -0.5 to 0.5 reaches neither pole, so the 2 x
    // 74 pole lines are missing: 5402 + 5402 = 10804.
    debug.addSpherePatch(Zero, AxisY, AxisX, false, Red, 511, 1.0f, -0.5f, 0.5f, -1e30f, 1e30f, 1e-6f);
    EXPECT_EQ(linesOf(debug.getDepthTestedSet()), 73u * 74u + 74u * 73u);
}
