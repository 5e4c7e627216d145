/*
 * Checks that convex volumes, given as clip-space polygons, mark the expected cells of a 16 x 8 x
 * 16 light grid. boxFaces projects a view-space box into such polygons, while Fixture supplies the
 * projection, a zeroed grid and a clipper set up with the same depth constants. The clipper writes
 * into the fixture's cells through the view from grid(), and the tests read them back with cell()
 * and marked(), so a test that counts marks starts from a fresh fixture. Other tests call the
 * split functions directly or look at the captured log.
 */
#include "engine/render/PolygonClipper.h"

#include "base/render/RenderUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float Near = 0.1f, FirstSlice = 5.0f, Far = 250.0f;
constexpr uint32_t GridX = 16, GridY = 8, GridZ = 16;

Vector4 toClip(const Matrix44& p, const Vector3& v)
{
    // The translation sits in elements 12 to 14. The result is left undivided by w, so points
    // behind the camera can still be handed to the clipper.
    return Vector4(v.x * p.m[0] + v.y * p.m[4] + v.z * p.m[8] + p.m[12],
                   v.x * p.m[1] + v.y * p.m[5] + v.z * p.m[9] + p.m[13],
                   v.x * p.m[2] + v.y * p.m[6] + v.z * p.m[10] + p.m[14],
                   v.x * p.m[3] + v.y * p.m[7] + v.z * p.m[11] + p.m[15]);
}

// The six faces of a view-space box, in clip space.
PolygonSet boxFaces(const Matrix44& projection, const Vector3& lo, const Vector3& hi)
{
    // Corners 0 to 3 lie at lo.z and 4 to 7 at hi.z in the same order, so corner i + 4 is straight
    // across from corner i.
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // All six faces wind alike, with the right-hand normal pointing into the box: {0, 1, 2, 3} at
    // lo.z runs along +x, then +y, and so faces +z.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    PolygonSet set;
    for (const auto& f : faces) {
        Vector4 v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = toClip(projection, c[f[i]]);
        set.addPolygon(v, 4);
    }
    return set;
}

struct Fixture
{
    Matrix44 projection;
    // x runs fastest, then y, then z: cell (5, 3, 6) is index 5 + 16 * (3 + 8 * 6) = 821.
    std::vector<uint64_t> cells = std::vector<uint64_t>(GridX * GridY * GridZ, 0);
    float s = 0.0f;

    Fixture()
    {
        RenderUtil::createPerspectiveMatrix(false, projection, 1.5707964f, 2.0f, Near, Far);
        // The slice of a depth is floor(1 + s * ln(depth / FirstSlice)), clamped. Here s = 15 /
        // ln(50), about 3.83, so depth 5 starts slice 1 and anything nearer falls into slice 0.
        s = static_cast<float>(GridZ - 1) / std::log(Far / FirstSlice);
    }
    // Points into cells without owning them, so the fixture must outlive the returned view.
    LightGridCells grid() { return {cells.data(), GridX, GridY, GridZ}; }
    PolygonClipper clipper() const { return PolygonClipper(17, 16, projection, Near, 1.0f / FirstSlice, s, 1.0f); }
    uint64_t cell(uint32_t x, uint32_t y, uint32_t z) const { return cells[x + GridX * (y + GridY * z)]; }
    size_t marked() const
    {
        // Counts cells with at least one bit set, not the bits themselves.
        size_t n = 0;
        for (uint64_t c : cells)
            n += c != 0;
        return n;
    }
    // The view-space point at the centre of a tile at a view distance.
    Vector3 tileCentre(uint32_t x, uint32_t y, float depth) const
    {
        // Undoes the projection: tile (5, 3) has its centre at nx = 11 / 16 - 1 = -0.3125 and ny =
        // 7 / 8 - 1 = -0.125. Multiplying by depth reverses the divide by w.
        const float nx = (2.0f * x + 1.0f) / GridX - 1.0f, ny = (2.0f * y + 1.0f) / GridY - 1.0f;
        return Vector3(nx * depth / projection.at(0, 0), ny * depth / projection.at(1, 1), -depth);
    }
};
} // namespace

TEST(PolygonClipperTest, SplitsPutCrossingsOnBothSidesExactlyOnThePlane)
{
    const Vector4 square[4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
    PolygonSet lower, upper;
    PolygonClipper::splitByX(square, 4, 0.25f, &lower, &upper);
    ASSERT_EQ(lower.getNumPolygons(), 1u);
    ASSERT_EQ(upper.getNumPolygons(), 1u);
    EXPECT_EQ(lower.getPolygon(0).count, 4u);
    EXPECT_EQ(upper.getPolygon(0).count, 4u);
    int onLine = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_LE(lower.getVertices(0)[i].x, 0.25f);
        EXPECT_GE(upper.getVertices(0)[i].x, 0.25f);
        // The upper part spans x = 0.25 to 1, so two of its four corners are crossings. They are
        // compared without a tolerance.
        onLine += upper.getVertices(0)[i].x == 0.25f;
    }
    EXPECT_EQ(onLine, 2);

    // A vertex exactly on the plane counts as inside; a sliver of fewer than 3 yields nothing.
    const Vector4 touching[3] = {{0, 0, -1, 1}, {1, 0, 2, 1}, {0, 1, 2, 1}};
    PolygonSet inside, outside;
    PolygonClipper::splitByNearPlane(touching, 3, &inside, &outside);
    EXPECT_EQ(inside.getNumPolygons(), 1u);
    EXPECT_EQ(outside.getNumPolygons(), 0u);
    // The sets are reused without clearing: the count stays at 1 because the two-vertex input adds
    // nothing to the polygon already there.
    PolygonClipper::splitByNearPlane(touching, 2, &inside, &outside);
    EXPECT_EQ(inside.getNumPolygons(), 1u);
}

TEST(PolygonClipperTest, AVolumeBehindTheCameraMarksNothing)
{
    Fixture f;
    PolygonClipper clipper = f.clipper();
    // The view looks down -z, so positive z is behind the camera.
    const PolygonSet faces = boxFaces(f.projection, {-1, -1, 1}, {1, 1, 3});
    EXPECT_FALSE(clipper.fillConvexVolume(f.grid(), faces, 0));
    EXPECT_EQ(f.marked(), 0u);
}

TEST(PolygonClipperTest, AVolumeAcrossTheNearPlaneIsCappedAndMarksTheNearestSlices)
{
    Fixture f;
    PolygonClipper clipper = f.clipper();
    // The box runs from depth 2 to behind the camera and so crosses the near plane at z = -0.1.
    const PolygonSet faces = boxFaces(f.projection, {-0.5f, -0.5f, -2.0f}, {0.5f, 0.5f, 1.0f});
    // Runs the near and far clipping alone, so that its intermediate polygons can be inspected
    // before the full fill.
    ASSERT_TRUE(clipper.clipNearFar(faces));
    // The cut at the near plane is closed by polygons lying exactly on it.
    const PolygonSet& clipped = clipper.getClipped();
    uint32_t capPolygons = 0;
    for (uint32_t i = 0; i < clipped.getNumPolygons(); ++i) {
        bool allOn = true;
        for (uint32_t j = 0; j < clipped.getPolygon(i).count; ++j)
            allOn &= clipped.getVertices(i)[j].z == -clipped.getVertices(i)[j].w;
        capPolygons += allOn;
    }
    EXPECT_GE(capPolygons, 3u);

    // Volume 3 sets bit 32 + 3 = 35 of a cell.
    EXPECT_TRUE(clipper.fillConvexVolume(f.grid(), faces, 3));
    // Every tile is covered at the near plane (the box is wider than the view there).
    for (uint32_t y = 0; y < GridY; ++y)
        for (uint32_t x = 0; x < GridX; ++x)
            EXPECT_EQ(f.cell(x, y, 0), uint64_t(1) << 35) << x << "," << y;
    // Depth 2 lies in slice 0; nothing is marked beyond it.
    for (uint32_t z = 1; z < GridZ; ++z)
        for (uint32_t i = 0; i < GridX * GridY; ++i)
            EXPECT_EQ(f.cells[i + GridX * GridY * z], 0u);
}

TEST(PolygonClipperTest, AVolumeLeftOfTheScreenHasNoTileRange)
{
    Fixture f;
    PolygonClipper clipper = f.clipper();
    const PolygonSet faces = boxFaces(f.projection, {-100, -1, -10}, {-90, 1, -5});
    clipper.fillConvexVolume(f.grid(), faces, 0);
    // Equal bounds mean an empty range of tile columns.
    EXPECT_EQ(clipper.rangeX[0], clipper.rangeX[1]);
    EXPECT_EQ(f.marked(), 0u);
}

TEST(PolygonClipperTest, AVolumeInsideOneTileMarksOnlyIt)
{
    struct Case
    {
        uint32_t x, y;
        float depth;
        uint32_t bit;
    };
    // The cases take an inner tile and two opposite corners of the grid. The bit wraps at 32
    // within the upper half of the word: 31 gives bit 63, and 33 gives bit 33.
    const Case cases[] = {{5, 3, 20.0f, 0}, {0, 0, 3.0f, 31}, {15, 7, 200.0f, 33}};
    for (const Case& c : cases) {
        Fixture f;
        PolygonClipper clipper = f.clipper();
        const Vector3 centre = f.tileCentre(c.x, c.y, c.depth);
        // The half size grows with depth, so the box covers the same small part of a tile at 3 as
        // at 200. It also stays within one slice: 0.2 percent of depth moves the slice value by
        // under 0.01.
        const float h = 0.002f * c.depth;
        const PolygonSet faces =
            boxFaces(f.projection, {centre.x - h, centre.y - h, centre.z - h}, {centre.x + h, centre.y + h, centre.z + h});
        ASSERT_TRUE(clipper.fillConvexVolume(f.grid(), faces, c.bit));
        // Depth 20 gives 1 + 3.83 * ln(4), about 6.3, so slice 6. Depth 3 comes out negative and
        // is clamped to 0.
        const uint32_t slice = PolygonClipper::clampFloor(1.0f + f.s * std::log(c.depth / FirstSlice), 0, GridZ);
        EXPECT_EQ(f.cell(c.x, c.y, slice), uint64_t(1) << (32 + c.bit % 32)) << c.x << "," << c.y;
        EXPECT_EQ(f.marked(), 1u) << c.x << "," << c.y;
    }
}

TEST(PolygonClipperTest, PrintsItsStepsOnlyWhenSwitchedOn)
{
    Fixture f;
    const PolygonSet faces = boxFaces(f.projection, {-1, -1, -10}, {1, 1, -5});
    test::LogCapture log;
    // The quiet run has to come first, because the same capture later collects the loud run's
    // lines.
    PolygonClipper quiet = f.clipper();
    quiet.fillConvexVolume(f.grid(), faces, 0);
    EXPECT_TRUE(log.infos.empty());
    PolygonClipper loud = f.clipper();
    loud.printPolygons = loud.printRange = true;
    loud.fillConvexVolume(f.grid(), faces, 0);
    // Lines are joined before searching, so the test doesn't depend on how the text is divided
    // between log calls.
    std::string all;
    for (const std::string& line : log.infos)
        all += line;
    for (const char* title : {"After Z-clipping:\n", "After W-clipping:\n", "After project:\n", "After clipXY:\n",
                              "Poly #0 {\n", "Range (int) X:"})
        EXPECT_NE(all.find(title), std::string::npos) << title;
}
