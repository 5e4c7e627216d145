/*
 * Fills a grid of view-space cells with light bit masks and compares the marked cells with results
 * worked out by hand or by Bullet. Lights go into a light list, which has to be finished before
 * the rasterizer reads it; startFill then begins the marking, in place or on a thread pool, and
 * finishAndUpload completes it, after which the cells can be read. Each cell is 64 bits wide: the
 * low half holds one bit per point light and the high half one per spot light, in the list's
 * sorted order. The fixture shares one projection, list and rasterizer among the helpers, and some
 * tests replace the list between cases.
 */
#include "engine/render/LightListRasterizer.h"

#include "base/math/MathUtil.h"
#include "base/render/RenderUtil.h"
#include "base/thread/ThreadPool.h"
#include "tests/engine/render/LightListTestSupport.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
class LightListRasterizerTest : public test::LightListFixture
{
protected:
    LightListRasterizerTest()
    {
        // These settings give slice 0 the depths 0.1 to 5, and the other 15 slices share 5 to 250
        // logarithmically. Each of those is about 1.3 times as deep as the one before, since 50 to
        // the power 1/15 is 1.298. Depths quoted in the tests below follow from this unless a test
        // sets its own range.
        RenderUtil::createPerspectiveMatrix(false, projection, 1.2f, 16.0f / 9.0f, 0.1f, 1000.0f);
        rasterizer.setGridSize(32, 32, 16);
        rasterizer.setDepthRange(0.1f, 250.0f, 5.0f);
    }

    // Fills the grid with the lights added to list so far (view = identity unless given).
    void fill(const Matrix44& view = Matrix44(), ThreadPool* pool = nullptr)
    {
        // The order matters: finish sorts and trims the list, and a light's place after that is
        // its bit number. The list pointer is handed over on every fill because tests replace the
        // list object. Passing a null device still completes the cells but asks for no textures.
        list->finish(false, nullptr);
        rasterizer.setLightList(list.get());
        rasterizer.startFill(view, projection, pool);
        rasterizer.finishAndUpload(nullptr, Vector3(), 200, 1, 1, 1);
    }
    // Counts cells with at least one bit of the mask set, not the number of bits. A cell touched
    // by three lights adds 1. A mask of 0xffffffff selects point lights, and the same value
    // shifted up by 32 selects spot lights.
    size_t marked(uint64_t mask = ~uint64_t(0)) const
    {
        size_t n = 0;
        for (uint64_t c : rasterizer.getCells())
            n += (c & mask) != 0;
        return n;
    }
    // A spot light at a place, shining along the world direction.
    const Matrix44& aimed(const Vector3& position, const Vector3& direction)
    {
        // Direction need not be of unit length, as it is normalised here after being negated.
        Vector3 z = direction * -1.0f; // the light shines along its -z
        z.normalizeIfNotTiny();
        // The helper axis is switched when z is nearly vertical, because a cross product of almost
        // parallel vectors is close to zero and gives no usable x axis. Shining along (0, 0, -1)
        // gives z = (0, 0, 1), x = (1, 0, 0) and y = (0, 1, 0), the identity. Shining straight
        // down gives z = (0, 1, 0), so the x axis is used as helper instead.
        Vector3 x = std::fabs(z.y) < 0.9f ? Vector3(0, 1, 0).cross(z) : Vector3(1, 0, 0).cross(z);
        x.normalizeIfNotTiny();
        const Vector3 y = z.cross(x);
        transforms.emplace_back();
        Matrix44& m = transforms.back();
        m.setRow(0, x);
        m.setRow(1, y);
        m.setRow(2, z);
        m.setTranslation(position);
        return m;
    }

    Matrix44 projection;
    // Declared before the rasterizer, so it is destroyed after it; the rasterizer works from a raw
    // pointer to this list. The initialiser can call begin() because the base fixture is already
    // constructed by then.
    std::unique_ptr<LightList> list = begin();
    LightListRasterizer rasterizer;
};

test::LightSpec point(float range)
{
    return {LightSource::Point, range};
}
// The cone is the full opening angle in degrees, so 60 means 30 degrees to each side of the axis.
test::LightSpec spot(float range, float cone)
{
    return {LightSource::Spot, range, false, 512, 1, false, cone};
}
} // namespace

TEST_F(LightListRasterizerTest, GridSizeAndSliceParameters)
{
    // Requests above the limits are clamped: 100 becomes 64 across and down, and 40 becomes 32 in
    // depth. The cell array follows the clamped size.
    rasterizer.setGridSize(100, 100, 40);
    EXPECT_EQ(rasterizer.getGridX(), 64u);
    EXPECT_EQ(rasterizer.getGridY(), 64u);
    EXPECT_EQ(rasterizer.getGridZ(), 32u);
    EXPECT_EQ(rasterizer.getCells().size(), 64u * 64u * 32u);

    rasterizer.setGridSize(8, 8, 16);
    float invFirst = 0, scale = 0, bias = 0;
    // The slice of a depth d, as a fraction of the grid, is log(d * invFirst) * scale + bias. With
    // 16 slices, one of them set aside for depths below 5, bias is 1/16 and scale is (15/16) /
    // ln(250/5) = 0.9375 / 3.912 = 0.2396.
    rasterizer.getSliceParams(invFirst, scale, bias);
    EXPECT_FLOAT_EQ(invFirst, 0.2f);
    EXPECT_NEAR(scale, 0.2396458f, 1e-6f);
    EXPECT_FLOAT_EQ(bias, 0.0625f);
    // A view depth of 5 lies on the boundary between slices 0 and 1; slice 15 ends at 250.
    EXPECT_FLOAT_EQ(16.0f * (std::log(5.0f * invFirst) * scale + bias), 1.0f);
    EXPECT_NEAR(16.0f * (std::log(250.0f * invFirst) * scale + bias), 16.0f, 1e-4f);

    // The first slice depth is never below the near depth; without the split k is 0.
    rasterizer.setDepthRange(6.0f, 250.0f, 5.0f);
    // A near depth of 6 lies beyond the requested 5, so 6 is used and no separate slice for the
    // nearest depths remains, which makes the bias 0.
    EXPECT_EQ(rasterizer.getFirstSliceDepth(), 6.0f);
    rasterizer.getSliceParams(invFirst, scale, bias);
    EXPECT_EQ(bias, 0.0f);
}

TEST_F(LightListRasterizerTest, PointLightsOutsideTheDepthRangeOrAnOrthographicViewSetNothing)
{
    struct Case
    {
        const char* name;
        Vector3 position;
        float range;
        bool orthographic;
    };
    // The first two cases miss the range 0.1 to 250 by a little. The sphere at depth 262 with
    // range 10 begins at 252, and the one at z = 0.5 with range 0.55 reaches only depth 0.05.
    const Case cases[] = {
        {"beyond far", Vector3(0, 0, -262), 10, false},
        {"before near", Vector3(0, 0, 0.5f), 0.55f, false},
        {"behind the camera", Vector3(0, 0, 30), 10, false},
        {"left of the screen", Vector3(-500, 0, -20), 10, false},
        {"an orthographic view", Vector3(0, 0, -20), 10, true},
    };
    for (const Case& c : cases) {
        list = begin();
        list->addLight(light(point(c.range)), at(c.position), 1.0f);
        if (c.orthographic)
            RenderUtil::createOrthographicMatrix(projection, -10, 10, -10, 10, 0.1f, 1000.0f);
        fill();
        EXPECT_EQ(marked(), 0u) << c.name;
        // The projection belongs to the fixture, so it has to be put back before the next case and
        // before the positive check after the loop.
        RenderUtil::createPerspectiveMatrix(false, projection, 1.2f, 16.0f / 9.0f, 0.1f, 1000.0f);
    }
    // The same light in front of the camera does mark cells.
    list = begin();
    list->addLight(light(point(10)), at(Vector3(0, 0, -20)), 1.0f);
    fill();
    EXPECT_GT(marked(), 0u);
}

TEST_F(LightListRasterizerTest, ACameraInsideASphereCoversEveryTileOfItsNearSlices)
{
    // The camera sits at the origin, under one unit from the light's centre and deep inside its
    // range of 40. The sphere therefore spans the whole screen in the nearest slices.
    list->addLight(light(point(40)), at(Vector3(0.5f, -0.5f, 0)), 1.0f);
    fill();
    for (uint32_t z = 0; z < 3; ++z) // slices up to about 9.7 units: wholly inside
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(rasterizer.getCell(x, y, z), 1u) << x << "," << y << "," << z;
    // Slice 9 begins at 5 * 50^(8/15), about 40.3, just past the farthest depth the sphere
    // reaches. The cell index runs x first, then y, then z, so 32 * 32 * z is the start of a
    // slice.
    for (uint32_t z = 9; z < 16; ++z) // beyond 40
        for (uint32_t i = 0; i < 32 * 32; ++i)
            ASSERT_EQ(rasterizer.getCells()[i + 32 * 32 * z], 0u);
}

TEST_F(LightListRasterizerTest, TheLastOfThirtyTwoLightsSetsTheTopBitOfItsMask)
{
    // The sort key is range minus distance. The 31 fillers of each type have 1 - 0 = 1, while the
    // visible point light has 1 - 10 = -9 and the visible spot 5 - 10 = -5. Both visible lights
    // therefore land at index 31, giving bit 31 and bit 32 + 31 = 63.
    for (int i = 0; i < 31; ++i) {
        list->addLight(light(point(1)), at(Vector3(0, 0, 100)), 0.0f); // behind the camera
        list->addLight(light(spot(1, 30)), at(Vector3(0, 0, 100)), 0.0f);
    }
    // Weakest, so last after the sort.
    list->addLight(light(point(1)), at(Vector3(0, 0, -20)), 10.0f);
    list->addLight(light(spot(5, 60)), aimed(Vector3(0, 0, -20), Vector3(0, 0, -1)), 10.0f);
    fill();
    ASSERT_EQ(list->getPointLights().size(), 32u);
    EXPECT_GT(marked(uint64_t(1) << 31), 0u);
    EXPECT_GT(marked(uint64_t(1) << 63), 0u);
    // Equal counts mean that no cell is marked solely by one of the lights behind the camera.
    EXPECT_EQ(marked(), marked((uint64_t(1) << 31) | (uint64_t(1) << 63)));
}

TEST_F(LightListRasterizerTest, AWideConeBecomesAnOctagonPrism)
{
    float radius = 0, h = 0;
    // The radius is capped at the range. At 120 degrees the uncapped radius would be 10 * tan(60)
    // = 17.3, so it becomes 10 and h is the distance at which the cone reaches that width, 10 /
    // tan(60) = 5.77. The remaining stretch up to the range is closed by straight sides.
    LightListRasterizer::computeSpotVolume(120.0f, 10.0f, radius, h);
    EXPECT_FLOAT_EQ(radius, 10.0f);
    EXPECT_NEAR(h, 5.7735f, 1e-4f);
    PolygonSet faces;
    LightListRasterizer::buildSpotFaces(Matrix44(), radius, h, 10.0f, faces);
    // Eight triangles from the apex, eight prism sides and one end cap make 17. The narrower cone
    // below needs no prism and has 8 + 1 = 9; the same set is passed again, so the count also
    // shows that its old polygons were replaced.
    EXPECT_EQ(faces.getNumPolygons(), 17u);
    LightListRasterizer::computeSpotVolume(60.0f, 10.0f, radius, h);
    EXPECT_NEAR(radius, 10.0f * std::tan(0.5236f), 1e-3f);
    EXPECT_EQ(h, 10.0f);
    LightListRasterizer::buildSpotFaces(Matrix44(), radius, h, 10.0f, faces);
    EXPECT_EQ(faces.getNumPolygons(), 9u);
    // The octagon encloses the cone's circle: its edge midpoints lie at radius R.
    const Vector4* base = faces.getVertices(8);
    // With the identity transform the axis is z, so x and y alone give the distance from the axis.
    // An octagon with its corners on the circle would cut parts of the cone off, hence the check
    // on an edge midpoint and not on a corner.
    const float midX = 0.5f * (base[1].x + base[2].x), midY = 0.5f * (base[1].y + base[2].y);
    EXPECT_NEAR(std::sqrt(midX * midX + midY * midY), radius, 1e-4f);
}

TEST_F(LightListRasterizerTest, ASpotLightAcrossTheNearPlaneMarksTheNearestSlices)
{
    // The apex is 2 units behind the camera and the cone reaches forward to depth 28. That covers
    // slice 0 and slice 5 (about 14.2 to 18.4) near the screen centre, while slice 15 starts at
    // about 193.
    list->addLight(light(spot(30, 90)), aimed(Vector3(0, 0, 2), Vector3(0, 0, -1)), 1.0f);
    fill();
    EXPECT_NE(rasterizer.getCell(16, 16, 0), 0u);
    EXPECT_NE(rasterizer.getCell(16, 16, 5), 0u);
    EXPECT_EQ(rasterizer.getCell(0, 0, 15), 0u);
}

// A far end not beyond the first slice (a near plane of 250 or more) has no slices: the grid
// stays empty instead of turning infinite slice numbers into integers.
TEST_F(LightListRasterizerTest, ADepthRangeWithoutSlicesLeavesTheGridEmpty)
{
    struct Case
    {
        float nearDepth, farDepth, firstSlice;
    };
    // The first slice really starts at the larger of nearDepth and firstSlice, so {300, 250, 5}
    // compares 250 with 300. In each case the far depth is not greater than that start, and with
    // NAN such a comparison is false as well.
    const Case cases[] = {{250, 250, 5}, {300, 250, 5}, {0.1f, 5, 5}, {0.1f, 4, 5}, {0.1f, NAN, 5}};
    for (const Case& c : cases) {
        list = begin();
        list->addLight(light(point(1000)), at(Vector3(0, 0, -20)), 1.0f);
        list->addLight(light(spot(1000, 90)), aimed(Vector3(0, 0, 5), Vector3(0, 0, -1)), 1.0f);
        rasterizer.setDepthRange(c.nearDepth, c.farDepth, c.firstSlice);
        fill();
        EXPECT_EQ(marked(), 0u) << c.nearDepth << " " << c.farDepth;
        // Both start at 1 so that the zero in s is known to come from the call and not from the
        // initial value.
        float s = 1, k = 1;
        EXPECT_FALSE(rasterizer.computeSliceConstants(s, k));
        EXPECT_EQ(s, 0.0f);
    }
}

// Odd cones and ranges from scene files fill without fault; a cone of 180 degrees or more
// still marks the cells in front of its light.
TEST_F(LightListRasterizerTest, OddSpotLightsFillWithoutFault)
{
    const float cones[] = {0.0f, 1e-3f, 179.9f, 180.0f, 270.0f, 360.0f, -30.0f, NAN, INFINITY};
    const float ranges[] = {0.0f, 1e-4f, 5.0f, 1e6f};
    for (const float cone : cones)
        for (const float range : ranges) {
            list = begin();
            list->addLight(light(spot(range, cone)), aimed(Vector3(0, 0, -10), Vector3(0, 0, -1)), 1.0f);
            list->addLight(light(point(range)), at(Vector3(0, 0, -10)), 1.0f);
            fill();
            // The list holds one point light and one spot light, so bits 0 and 32 are the only
            // ones that may appear. Whether they do depends on the cone and range, and this loop
            // leaves that open.
            for (uint64_t c : rasterizer.getCells())
                ASSERT_EQ(c & ~((uint64_t(1) << 32) | 1u), 0u) << cone << " " << range;
        }
    // Pointing away from the camera, it still marks the cells between the camera and itself.
    float radius = 0, h = 0;
    // Past 180 degrees the cone also covers space behind the light, which the negative h
    // expresses. With range 5 at depth 10 the volume runs from depth 5 to 15, so slice 2 lies
    // behind the light, slice 4 in front of it, and slice 6, from about 18.4, is out of reach.
    LightListRasterizer::computeSpotVolume(200.0f, 5.0f, radius, h);
    EXPECT_EQ(h, -5.0f);
    list = begin();
    list->addLight(light(spot(5.0f, 200.0f)), aimed(Vector3(0, 0, -10), Vector3(0, 0, -1)), 1.0f);
    fill();
    EXPECT_NE(rasterizer.getCell(16, 16, 2) & (uint64_t(1) << 32), 0u); // depth 6.5 to 8.4
    EXPECT_NE(rasterizer.getCell(16, 16, 4) & (uint64_t(1) << 32), 0u); // depth 10.9 to 14.2
    EXPECT_EQ(rasterizer.getCell(16, 16, 6) & (uint64_t(1) << 32), 0u);
}

TEST_F(LightListRasterizerTest, TheGridUploadsAsA3DTextureOfBothMasks)
{
    list->addLight(light(point(10)), at(Vector3(0, 0, -20)), 1.0f);
    list->addLight(light(spot(20, 40)), aimed(Vector3(3, 0, -5), Vector3(0, 0, -1)), 1.0f);
    list->finish(false, nullptr);
    rasterizer.setLightList(list.get());
    rasterizer.startFill(Matrix44(), projection, nullptr);
    rasterizer.finishAndUpload(&device, Vector3(), 200, 1, 1, 1);
    ASSERT_NE(rasterizer.getGridTexture(), nullptr);
    ASSERT_NE(rasterizer.getLightsTexture(), nullptr);
    // The grid texture is created before the lights texture, so it is the second to last entry in
    // the device's record.
    const TextureObjectDesc& desc = device.textureDescs[device.textureDescs.size() - 2];
    EXPECT_EQ(device.textureNames[device.textureNames.size() - 2], "LightList grid texture");
    EXPECT_EQ(desc.textureType, TextureObjectDesc::Type3D);
    EXPECT_EQ(desc.pixelFormat, uint32_t(PF_INT_RG64_SINT));
    EXPECT_EQ(desc.width * desc.height * desc.depth, 32u * 32u * 16u);
    EXPECT_EQ(desc.addressW, TextureObjectDesc::AddressClamp);
    EXPECT_EQ(device.textureNames.back(), "LightList lights texture");
    // The lambda fetches the texture and the cells anew on each call, so it keeps working after
    // the texture has been replaced. Each cell fills one texel of 8 bytes, and the bytes must
    // match exactly.
    auto uploaded = [&] {
        const std::vector<uint8_t>& bytes = *test::recorded(rasterizer.getGridTexture())->getLevel(0, 0);
        return bytes.size() == rasterizer.getCells().size() * 8 &&
               std::memcmp(bytes.data(), rasterizer.getCells().data(), bytes.size()) == 0;
    };
    EXPECT_TRUE(uploaded());
    // Both halves must hold something, or the byte comparison would pass on a grid of zeros.
    EXPECT_GT(marked(0xffffffffull), 0u);
    EXPECT_GT(marked(0xffffffffull << 32), 0u);

    // The next frame is copied into the same texture; a new size makes a new one.
    ITextureObject* first = rasterizer.getGridTexture();
    // The same list object is reused, so the rasterizer needs no new setLightList call.
    list->beginFrame();
    list->addLight(light(point(3)), at(Vector3(-2, 0, -8)), 1.0f);
    list->finish(false, nullptr);
    rasterizer.startFill(Matrix44(), projection, nullptr);
    rasterizer.finishAndUpload(&device, Vector3(), 200, 1, 1, 1);
    EXPECT_EQ(rasterizer.getGridTexture(), first);
    EXPECT_TRUE(uploaded());
    rasterizer.setGridSize(16, 16, 8);
    rasterizer.startFill(Matrix44(), projection, nullptr);
    rasterizer.finishAndUpload(&device, Vector3(), 200, 1, 1, 1);
    EXPECT_EQ(rasterizer.getGridTexture()->getDepth(), 8u);
    EXPECT_TRUE(uploaded());
}

TEST_F(LightListRasterizerTest, AFillOnThePoolMatchesTheFillInPlace)
{
    // The seed is fixed, but the order in which the arguments of one call draw their numbers is up
    // to the compiler. The test does not depend on it, since both kinds of fill read the same
    // list. Twenty lights per type stay under the limit of 32, so none is trimmed.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 20; ++i) {
        list->addLight(light(point(3 + 5 * (u(random) + 1))), at(Vector3(20 * u(random), 10 * u(random), -40 + 35 * u(random))), 1.0f);
        list->addLight(light(spot(10 + 5 * u(random), 50 + 40 * u(random))),
                       aimed(Vector3(20 * u(random), 10 * u(random), -30 + 30 * u(random)), Vector3(u(random), u(random), -1)),
                       1.0f);
    }
    Matrix44 view;
    view.setTranslation(Vector3(1, -2, 3));
    fill(view);
    // This has to be a copy, because the fills that follow write into the rasterizer's own cell
    // array.
    const std::vector<uint64_t> inPlace = rasterizer.getCells();
    ThreadPool pool(1, "Render threadpool", 1, 512 * 1024);
    for (int frame = 0; frame < 3; ++frame) {
        rasterizer.startFill(view, projection, &pool);
        rasterizer.finishAndUpload(nullptr, Vector3(), 200, 1, 1, 1);
        EXPECT_EQ(rasterizer.getCells(), inPlace) << frame;
    }
    // Changing the depth range or the size waits for a started fill first.
    rasterizer.startFill(view, projection, &pool);
    rasterizer.setDepthRange(0.1f, 250.0f, 5.0f);
    // The range set is the same as before, so the cells must equal the finished fill; a half-done
    // one would differ. The size change below instead leaves a zeroed grid of the new size.
    EXPECT_EQ(rasterizer.getCells(), inPlace);
    rasterizer.startFill(view, projection, &pool);
    rasterizer.setGridSize(16, 16, 16);
    EXPECT_EQ(rasterizer.getCells(), std::vector<uint64_t>(16 * 16 * 16, 0));
    // A started fill is waited for by the destructor.
    auto other = std::make_unique<LightListRasterizer>();
    // The second rasterizer is destroyed while the pool and the list still exist. The fixture's
    // rasterizer outlives the local pool, so it must have no fill running at the end of the test;
    // its setGridSize call above has already waited.
    other->setGridSize(32, 32, 16);
    other->setLightList(list.get());
    other->startFill(view, projection, &pool);
    other.reset();
}

namespace
{
// The view-space corners of a grid cell.
void cellCorners(const Matrix44& p, uint32_t x, uint32_t y, uint32_t gx, uint32_t gy, float d0, float d1,
                 btVector3 out[8])
{
    int n = 0;
    for (const float d : {d0, d1})
        for (const uint32_t i : {x, x + 1})
            for (const uint32_t j : {y, y + 1}) {
                // Undoes the projection for a point at depth d: the screen coordinate is (x * p00
                // - p20 * d) / d, which solved for x gives the line below. Edge i of gx maps to
                // 2i/gx - 1, so with 16 columns edge 0 is -1, edge 8 is 0 and edge 16 is 1.
                const float sx = (2.0f * i / gx - 1.0f + p.at(2, 0)) / p.at(0, 0);
                const float sy = (2.0f * j / gy - 1.0f + p.at(2, 1)) / p.at(1, 1);
                out[n++] = btVector3(sx * d, sy * d, -d);
            }
}
} // namespace

// Bullet's GJK and EPA decide, cell by cell, whether a light's sphere or spot polyhedron
// overlaps the cell by more than a tolerance; every such cell must be marked.
TEST_F(LightListRasterizerTest, EveryCellBulletFindsOverlappingIsMarked)
{
    for (const uint32_t seed : {5u, 17u, 29u}) {
        SCOPED_TRACE(seed);
        // The width and height differ, so exchanging x and y in a cell index would show up as an
        // unmarked cell.
        const uint32_t gx = 16, gy = 12, gz = 16;
        rasterizer.setGridSize(gx, gy, gz);
        std::mt19937 random(seed);
        list = begin();
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // Spot cones range from 10 to 130 degrees and spot ranges from 2 to 14. Some volumes reach
        // behind the camera, as positions go up to depth 0.
        for (int i = 0; i < 6; ++i) {
            list->addLight(light(point(2 + 6 * (u(random) + 1))),
                           at(Vector3(25 * u(random), 12 * u(random), -35 + 35 * u(random))), 1.0f);
            list->addLight(light(spot(8 + 6 * u(random), 70 + 60 * u(random))),
                           aimed(Vector3(20 * u(random), 10 * u(random), -25 + 25 * u(random)),
                                 Vector3(u(random), u(random), u(random) - 0.5f)),
                           1.0f);
        }
        fill();
        float s = 0, k = 0;
        ASSERT_TRUE(rasterizer.computeSliceConstants(s, k));
        std::vector<float> depths(gz + 1);
        // Slice 0 starts at the near depth, which the formula below does not give: for i = 0 it
        // would yield about 3.85. For i = 1, where k is 1, it gives 5, and for i = 16 it gives
        // 250.
        depths[0] = 0.1f;
        for (uint32_t i = 1; i <= gz; ++i)
            depths[i] = 5.0f * std::exp((static_cast<float>(i) - k) / s);

        const btTransform identity = btTransform::getIdentity();
        size_t overlapping = 0;
        auto check = [&](const btConvexShape& shape, const btVector3& centre, float radius, uint64_t bit) {
            for (uint32_t z = 0; z < gz; ++z)
                for (uint32_t y = 0; y < gy; ++y)
                    for (uint32_t x = 0; x < gx; ++x) {
                        btVector3 corners[8];
                        cellCorners(projection, x, y, gx, gy, depths[z], depths[z + 1], corners);
                        btVector3 mid(0, 0, 0);
                        for (const btVector3& c : corners)
                            mid += c / 8;
                        float cellRadius = 0;
                        for (const btVector3& c : corners)
                            cellRadius = std::max(cellRadius, static_cast<float>((c - mid).length()));
                        // If the bounding spheres are apart the shapes cannot overlap, so the
                        // costly solver call is skipped.
                        if ((mid - centre).length() > cellRadius + radius)
                            continue;
                        btConvexHullShape cell(&corners[0].x(), 8, sizeof(btVector3));
                        // With no margin the hull ends exactly at the cell's corners and is not
                        // padded outward.
                        cell.setMargin(0);
                        btGjkEpaSolver2::sResults result;
                        btGjkEpaSolver2::SignedDistance(&shape, identity, &cell, identity, mid - centre, result);
                        const btScalar distance = result.distance;
                        // The tolerance grows with depth as the cells do: 0.005 at depth 5 and
                        // 0.25 at depth 250. Negative distances mean overlap. The check runs one
                        // way only, so a marked cell without overlap does not fail.
                        const float tolerance = 1e-3f * depths[z + 1];
                        if (distance < -tolerance) {
                            ++overlapping;
                            // A failed ASSERT returns from the lambda, not from the test, so the
                            // remaining spot lights are still checked.
                            ASSERT_NE(rasterizer.getCell(x, y, z) & bit, 0u)
                                << "bit " << bit << " cell " << x << "," << y << "," << z << " depth " << distance;
                        }
                    }
        };
        // A point light: the distance from its centre to the cell less than its range.
        const std::vector<LightEntry>& points = list->getPointLights();
        // The index in the sorted list is the light's bit. The view is the identity, so world
        // positions can be used directly against view-space cells.
        for (size_t i = 0; i < points.size(); ++i) {
            const Vector3 c = points[i].worldTransform->getTranslation();
            const float range = points[i].light->getRange();
            for (uint32_t z = 0; z < gz; ++z)
                for (uint32_t y = 0; y < gy; ++y)
                    for (uint32_t x = 0; x < gx; ++x) {
                        btVector3 corners[8];
                        cellCorners(projection, x, y, gx, gy, depths[z], depths[z + 1], corners);
                        btConvexHullShape cell(&corners[0].x(), 8, sizeof(btVector3));
                        cell.setMargin(0);
                        btGjkEpaSolver2::sResults result;
                        const btScalar distance =
                            btGjkEpaSolver2::SignedDistance(btVector3(c.x, c.y, c.z), 0, &cell, identity, result);
                        if (distance < range - 1e-3f * depths[z + 1]) {
                            ++overlapping;
                            ASSERT_NE(rasterizer.getCell(x, y, z) & (uint64_t(1) << i), 0u)
                                << "point " << i << " cell " << x << "," << y << "," << z;
                        }
                    }
        }
        const std::vector<LightEntry>& spots = list->getSpotLights();
        for (size_t i = 0; i < spots.size(); ++i) {
            float radius = 0, h = 0;
            const float range = spots[i].light->getRange();
            LightListRasterizer::computeSpotVolume(spots[i].light->getConeAngle(), range, radius, h);
            PolygonSet faces;
            // The polyhedron comes from the rasterizer's own static functions, so this part tests
            // which cells are marked for that shape and not whether the shape encloses the cone.
            LightListRasterizer::buildSpotFaces(*spots[i].worldTransform, radius, h, range, faces);
            std::vector<btVector3> points17;
            btVector3 centre(0, 0, 0);
            // Corners shared by several faces are collected repeatedly. That shifts the average
            // but leaves it inside the hull, and the extent is measured from that same point, so
            // the bounding sphere still holds every corner.
            for (uint32_t f = 0; f < faces.getNumPolygons(); ++f)
                for (uint32_t v = 0; v < faces.getPolygon(f).count; ++v) {
                    const Vector4& p = faces.getVertices(f)[v];
                    points17.emplace_back(p.x, p.y, p.z);
                    centre += points17.back();
                }
            centre /= static_cast<btScalar>(points17.size());
            float extent = 0;
            for (const btVector3& p : points17)
                extent = std::max(extent, static_cast<float>((p - centre).length()));
            btConvexHullShape hull(&points17[0].x(), static_cast<int>(points17.size()), sizeof(btVector3));
            hull.setMargin(0);
            check(hull, centre, extent, uint64_t(1) << (32 + i));
        }
        // Guards against an empty success: without enough overlapping cells the assertions above
        // would hardly be exercised.
        EXPECT_GT(overlapping, 100u) << seed;
    }
}
