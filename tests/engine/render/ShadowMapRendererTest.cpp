// Shadow maps on the recording device with hand-made light entries: the passes, their
// matrices against glm, the atlas placement, the cascade stabilisation and the focus box.
#include "base/3d/PixelFormatUtil.h"
#include "base/math/MathUtil.h"
#include "base/render/RenderUtil.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/render/ShadowMapRenderer.h"
#include "tests/engine/render/LightListTestSupport.h"
#include "tests/engine/scene/ShapeTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Drives the shadow map renderer through whole frames on a recording device and checks the passes,
// matrices and atlas parameters it produces. Tests place a light's world matrix in a deque, build
// an entry with entry(), and pass its address to frame(), which sets up a camera view and returns
// the renderer's target set. Results come back two ways: as passes in that set and as values
// written into the entry's ShadowMapInfo, such as split distances, the atlas matrix and the focus
// flag. The renderer lives as long as the fixture, so cascade sizes carry over from one frame()
// call to the next within a test. A few tests skip the frame and call the renderer's static
// helpers directly with small tables of numbers.
constexpr uint32_t AtlasSize = 2048;

// Row-vector matrices are laid out like glm's column-major ones of the same transform.
void expectMatrixNear(const Matrix44& ours, const glm::mat4& theirs, float tolerance)
{
    const float* t = glm::value_ptr(theirs);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours[i], t[i], tolerance * (1.0f + std::fabs(t[i]))) << "element " << i;
}

glm::vec3 toGlm(const Vector3& v) { return glm::vec3(v.x, v.y, v.z); }

// Multiplies p as a row vector, so the translation sits in m[12] to m[14]; the point (0, 0, 0, 1)
// gives exactly m[12] to m[15]. The result is not divided by w, which callers must do for
// perspective matrices.
glm::vec4 transform(const Matrix44& m, const glm::vec4& p)
{
    return glm::vec4(p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12],
                     p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
                     p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14],
                     p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]);
}

// The renderer keeps a pointer to the controller, so the controller is declared first and outlives
// it.
class ShadowMapRendererTest : public test::LightListFixture
{
protected:
    ShadowMapRendererTest() : controller(&device, context.get())
    {
        makeAtlas(AtlasSize);
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(controller.ensureShadowTargets(AtlasSize, AtlasSize, PF_DEPTH32));
        // The planes 0.5 and 500 must match those frame() passes to setFromWorld; the frustum
        // corner test relies on the same two numbers.
        RenderUtil::createPerspectiveMatrix(false, cameraProjection, 1.2f, 16.0f / 9.0f, 0.5f, 500.0f);
    }

    // The camera at a place looking along -z, then a frame of the renderer.
    RenderTargetSet* frame(std::vector<LightEntry*> entries, const Vector3& cameraAt = Vector3(),
                           uint8_t configured = 1)
    {
        // The order matters: the controller opens its frame, the camera view is added and given
        // its matrices, and only then does the renderer begin with that camera and render. The
        // view comes from addView each time, so the camera pointer is replaced on every call.
        controller.beginFrame();
        camera = controller.addView(nullptr, 0x11, 0x5u, 0x6u, 1280, 720);
        Matrix44 world;
        world.setTranslation(cameraAt);
        camera->setFromWorld(world, cameraProjection, nullptr, 0.5f, 500.0f);
        renderer.beginFrame(*camera, configured);
        return renderer.render(entries);
    }

    // Builds a light entry with its own shadow info and returns a reference to it. The entry
    // stores pointers to the info and to the world matrix, so the caller's matrix must outlive it;
    // tests keep theirs in the worlds deque.
    LightEntry& entry(const test::LightSpec& spec, const Matrix44& world, uint32_t resolution, uint32_t x = 0,
                      uint32_t y = 0)
    {
        infos.emplace_back();
        ShadowMapInfo& info = infos.back();
        // A light with 0 splits still counts as one cascade.
        info.numCascades = static_cast<uint8_t>(std::max(spec.splits, 1u));
        // Fills all four slots side by side in a row, so a 512 map starting at x 0 gets origins 0,
        // 512, 1024 and 1536. The slot after the last cascade serves the focus box.
        for (uint32_t i = 0; i < 4; ++i) {
            info.resolution[i] = resolution;
            info.atlasX[i] = x + i * resolution;
            info.atlasY[i] = y;
        }
        entries.push_back(LightEntry{&light(spec), &world, 0.0f, 1.0f, &info, spec.type});
        return entries.back();
    }

    // Builds the view matrix first and inverts it, using the renderer's own choice of up axis. The
    // light's roll therefore agrees with the up vector the tests hand to glm::lookAt.
    static Matrix44 pointingAlong(const Vector3& position, const Vector3& direction)
    {
        // World matrix whose negative z axis is the direction.
        Matrix44 view;
        MathUtil::buildViewMatrix(view, position, direction, ShadowMapRenderer::chooseUpAxis(direction));
        Matrix44 world;
        MathUtil::invertAffineMatrix(world, view);
        return world;
    }

    RenderController controller;
    ShadowMapRenderer renderer{&controller};
    Matrix44 cameraProjection;
    RenderView* camera = nullptr;
    // Deques rather than vectors: push_back on a deque leaves references to existing elements
    // valid, and entries point into infos and worlds. Clearing infos leaves the old entries
    // dangling, so the tests clear both together.
    std::deque<ShadowMapInfo> infos;
    std::deque<LightEntry> entries;
    std::deque<Matrix44> worlds;
};

TEST_F(ShadowMapRendererTest, ASpotMapLooksDownTheConeWithTwoTexelsOfMargin)
{
    test::LightSpec spec;
    spec.type = LightSource::Spot;
    spec.coneAngle = 60.0f;
    spec.range = 35.0f;
    const Vector3 position(3, 8, -2);
    const Vector3 direction = Vector3(0.3f, -1.0f, 0.2f) * (1.0f / Vector3(0.3f, -1.0f, 0.2f).length());
    worlds.push_back(pointingAlong(position, direction));
    LightEntry& light = entry(spec, worlds.back(), 256, 512, 1024);

    RenderTargetSet* set = frame({&light});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->passes.size(), 1u);
    const RenderPass& pass = *set->passes[0];
    EXPECT_EQ(pass.name, "Spotlight shadow light\n");
    EXPECT_EQ(pass.flags, RenderPass::FlagShadowMap);
    // The margin widens the tangent, not the angle: two texels on each side of 256 give 2 *
    // atan(tan(30 degrees) * 260 / 256), about 1.06068, against 1.04720 for the bare 60 degree
    // cone.
    EXPECT_NEAR(ShadowMapRenderer::spotFieldOfView(60.0f, 256), 1.0606763f, 1e-6f);
    EXPECT_FLOAT_EQ(pass.nearPlane, 0.2f);
    EXPECT_FLOAT_EQ(pass.farPlane, 35.0f);
    EXPECT_EQ(pass.x, 512u);
    EXPECT_EQ(pass.y, 1024u);
    EXPECT_EQ(pass.width, 256u);
    EXPECT_EQ(pass.height, 256u);
    ASSERT_NE(pass.view, nullptr);
    EXPECT_EQ(pass.view->width, 256u);
    EXPECT_EQ(pass.view->flags, ShadowMapRenderer::ViewFlags);
    // The two masks are the values frame() gave the camera view, so the light's view sees what the
    // camera is allowed to see.
    EXPECT_EQ(pass.view->shapeMask, 0x5u);
    EXPECT_EQ(pass.view->lightMask, 0x6u);

    // The light's view and projection are glm's lookAt and perspective.
    const Vector3 up = ShadowMapRenderer::chooseUpAxis(direction);
    // Of the components 0.3, -1 and 0.2, before scaling, z has the smallest magnitude, so z
    // becomes up.
    EXPECT_EQ(up, Vector3(0, 0, 1));
    expectMatrixNear(pass.view->view,
                     glm::lookAt(toGlm(position), toGlm(position + direction), toGlm(up)), 1e-5f);
    expectMatrixNear(pass.projection, glm::perspective(1.0606763f, 1.0f, 0.2f, 35.0f), 1e-5f);

    // The octagon around the cone's circle.
    ASSERT_EQ(pass.zStencilVertexCount, 8u);
    // t is tan(pi / 8), which makes the octagon touch the unit circle from outside: the edge from
    // (t, 1) to (1, t) lies on x + y = 1.41421, at distance 1 from the origin. The cone's circle
    // is thus fully covered while the map's corners are left out.
    const float t = 0.41421354f;
    const float octagon[8][2] = {{-1, -t}, {-1, t}, {-t, 1}, {t, 1}, {1, t}, {1, -t}, {t, -1}, {-t, -1}};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(pass.zStencilRegion[i], Vector3(octagon[i][0], octagon[i][1], 1.0f)) << i;
    EXPECT_FLOAT_EQ(std::tan(MathUtil::Pi / 8.0f), t);
}

// The comparison uses magnitudes, and a tie goes to the earlier axis: (0, -1, 0) has equal x and z
// and yields x, while (1, 0, 0) has equal y and z and yields y.
TEST_F(ShadowMapRendererTest, TheUpAxisIsTheOneTheDirectionHasLeastOf)
{
    const struct
    {
        Vector3 direction;
        Vector3 up;
    } cases[] = {
        {Vector3(0.5f, 0.7f, 0.1f), Vector3(0, 0, 1)}, {Vector3(0.9f, 0.1f, 0.3f), Vector3(0, 1, 0)},
        {Vector3(0.1f, 0.9f, 0.5f), Vector3(1, 0, 0)}, {Vector3(0, -1, 0), Vector3(1, 0, 0)},
        {Vector3(0, 0, -1), Vector3(1, 0, 0)},         {Vector3(1, 0, 0), Vector3(0, 1, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShadowMapRenderer::chooseUpAxis(c.direction), c.up)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
}

TEST_F(ShadowMapRendererTest, TheAtlasMatrixFollowsTheViewportOrigin)
{
    test::LightSpec spec;
    spec.type = LightSource::Spot;
    spec.range = 30.0f;
    worlds.push_back(pointingAlong(Vector3(0, 10, 0), Vector3(0.1f, -1, 0)));
    for (const bool topLeft : {true, false}) {
        SCOPED_TRACE(topLeft ? "top-left origin" : "bottom-left origin");
        // Set before frame(), since the atlas matrix and map parameters are computed during
        // rendering.
        device.viewportOriginTopLeft = topLeft;
        // Each origin starts with a fresh info, so values written in the first round cannot
        // satisfy the second.
        infos.clear();
        entries.clear();
        const uint32_t r = 512;
        LightEntry& light = entry(spec, worlds.back(), r, 0, 0);
        RenderTargetSet* set = frame({&light});
        ASSERT_NE(set, nullptr);
        const ShadowMapInfo& info = *light.shadow;
        // The y offset of the map in texture space. For a 512 map at the atlas row 0 it is 0 with
        // a top-left origin, and 1 - 512 / 2048 = 0.75 with a bottom-left one, where row 0 is at
        // the top of the v range.
        const float g = topLeft ? 0.0f : 1.0f - static_cast<float>(r) / AtlasSize;
        EXPECT_FLOAT_EQ(info.mapParams[0].x, 0.0f);
        EXPECT_FLOAT_EQ(info.mapParams[0].y, g);
        // The z and w parameters are the inverse of the map's share of the atlas: 2048 / 512 = 4.
        EXPECT_FLOAT_EQ(info.mapParams[0].z, static_cast<float>(AtlasSize) / r);
        EXPECT_FLOAT_EQ(info.mapParams[0].w, static_cast<float>(AtlasSize) / r);

        // A world point lands where its clip position, mapped to texture space, says.
        const RenderPass& pass = *set->passes[0];
        const glm::vec4 world(1.5f, 2.0f, -0.5f, 1.0f);
        const glm::vec4 clip = transform(pass.viewProjection, world);
        const glm::vec4 mapped = transform(info.matrix[0], world);
        const float ndcX = clip.x / clip.w, ndcY = clip.y / clip.w;
        // With a top-left origin the y axis is flipped. The map's centre, at NDC 0, lands at v =
        // 0.125 there and at 0.875 with a bottom-left origin; u is 0.125 in both.
        const float rowY = topLeft ? -0.5f : 0.5f;
        const float scale = static_cast<float>(r) / AtlasSize;
        EXPECT_NEAR(mapped.x / mapped.w, (ndcX * 0.5f + 0.5f) * scale, 1e-5f);
        EXPECT_NEAR(mapped.y / mapped.w, (ndcY * rowY + 0.5f) * scale + g, 1e-5f);
        // Depth only moves from the range -1 to 1 into 0 to 1, whichever origin is used.
        EXPECT_NEAR(mapped.z / mapped.w, clip.z / clip.w * 0.5f + 0.5f, 1e-5f);
    }
}

// With 0 splits the single cascade reaches to 120 rather than to the camera's far plane at 500,
// and the unused split distances are 0.
TEST_F(ShadowMapRendererTest, NoSplitsGiveOneCascadeFromNearToTheShadowFarDistance)
{
    test::LightSpec spec;
    spec.type = LightSource::Directional;
    spec.splits = 0;
    const Vector3 direction = Vector3(0.4f, -1.0f, -0.3f) * (1.0f / Vector3(0.4f, -1.0f, -0.3f).length());
    worlds.push_back(pointingAlong(Vector3(), direction));
    LightEntry& sun = entry(spec, worlds.back(), 1024);

    RenderTargetSet* set = frame({&sun}, Vector3(10, 2, 5));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->passes.size(), 1u);
    const RenderPass& pass = *set->passes[0];
    EXPECT_EQ(pass.name, "Directional shadow light cascade 0\n");
    const float expectedSplits[4] = {120.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sun.shadow->splitDistances[i], expectedSplits[i]) << i;
    // The pass carries the camera's far plane, not the 120 at which the cascade ends.
    EXPECT_FLOAT_EQ(pass.farPlane, 500.0f);

    // The light view is glm's lookAt from the origin; the projection one of its ortho boxes.
    const Vector3 up = ShadowMapRenderer::chooseUpAxis(direction);
    // The eye is the origin although the camera stands at (10, 2, 5). The light's view thus
    // depends on its direction alone, and the projection bounds carry the camera's movement.
    expectMatrixNear(pass.view->view, glm::lookAt(glm::vec3(0), toGlm(direction), toGlm(up)), 1e-5f);
    const Matrix44& p = pass.projection;
    // Solves the orthographic matrix for its box: p[0] is 2 / (right - left) and p[12] is -(right
    // + left) / (right - left), so (-1 - p[12]) / p[0] gives left. Rebuilding with glm::ortho then
    // checks that the remaining elements have the form of an orthographic matrix.
    const float left = (-1.0f - p[12]) / p[0], right = (1.0f - p[12]) / p[0];
    const float bottom = (-1.0f - p[13]) / p[5], top = (1.0f - p[13]) / p[5];
    const float zNear = (p[14] + 1.0f) / p[10], zFar = (p[14] - 1.0f) / p[10];
    expectMatrixNear(p, glm::ortho(left, right, bottom, top, zNear, zFar), 1e-5f);

    // Every corner of the camera frustum between near and 120 lies inside the map.
    const glm::mat4 cameraViewProjection = glm::make_mat4(camera->viewProjection.m);
    const glm::mat4 inverse = glm::inverse(cameraViewProjection);
    const float range = 500.0f - 0.5f;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f}) {
            // Unprojects one frustum edge at NDC depth -1 and 1. The divide by w is needed because
            // the inverse of a perspective matrix leaves w different from 1.
            glm::vec4 n = inverse * glm::vec4(x, y, -1, 1), f = inverse * glm::vec4(x, y, 1, 1);
            n /= n.w;
            f /= f.w;
            // View depth grows linearly along a frustum edge, so u = (120 - 0.5) / 499.5, about
            // 0.239, is the point at depth 120.
            for (const float u : {0.0f, (120.0f - 0.5f) / range}) {
                const glm::vec4 corner = n + (f - n) * u;
                const glm::vec4 clip = transform(pass.viewProjection, glm::vec4(glm::vec3(corner), 1.0f));
                EXPECT_LE(std::fabs(clip.x), 1.0f);
                EXPECT_LE(std::fabs(clip.y), 1.0f);
                EXPECT_LE(std::fabs(clip.z), 1.0001f);
            }
        }
    // The clip polygon is the hull in the map's coordinates.
    ASSERT_GE(pass.zStencilVertexCount, 4u);
    for (uint32_t i = 0; i < pass.zStencilVertexCount; ++i) {
        EXPECT_LE(std::fabs(pass.zStencilRegion[i].x), 1.0f);
        EXPECT_LE(std::fabs(pass.zStencilRegion[i].y), 1.0f);
        EXPECT_EQ(pass.zStencilRegion[i].z, 1.0f);
    }
}

// Steady shadow edges need two things: a size that does not change from frame to frame, and bounds
// that move by whole texels.
TEST_F(ShadowMapRendererTest, CascadesMoveInWholeTexelsAndKeepTheirSizeWithinTheBand)
{
    test::LightSpec spec;
    spec.type = LightSource::Directional;
    spec.splits = 3;
    const Vector3 direction = Vector3(0.2f, -1.0f, 0.5f) * (1.0f / Vector3(0.2f, -1.0f, 0.5f).length());
    worlds.push_back(pointingAlong(Vector3(), direction));
    LightEntry& sun = entry(spec, worlds.back(), 512);

    float sizes[3] = {};
    // The light's direction stays fixed while the camera moves by fractional amounts; step 0
    // records the sizes that later steps must repeat exactly.
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        RenderTargetSet* set = frame({&sun}, Vector3(0.37f * step, 0.05f * step, -0.61f * step));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->passes.size(), 3u);
        const float expectedSplits[4] = {10.0f, 20.0f, 120.0f, 0.0f};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sun.shadow->splitDistances[i], expectedSplits[i]) << i;
        for (uint32_t i = 0; i < 3; ++i) {
            const RenderPass& pass = *set->passes[i];
            EXPECT_EQ(pass.name, "Directional shadow light cascade " + std::to_string(i) + "\n");
            const float size = renderer.getStableSize(i);
            ASSERT_GT(size, 0.0f);
            // A multiple of the cascade's quantum.
            const float quantum = static_cast<float>(1u << i);
            // std::remainder measures the distance to the nearest multiple, so a size slightly
            // below a multiple passes as well as one slightly above.
            EXPECT_NEAR(std::remainder(size, quantum), 0.0f, 1e-3f);
            if (step > 0) {
                EXPECT_EQ(size, sizes[i]) << "the camera moves but not the cascade's size";
            }
            sizes[i] = size;
            const float texel = size / 512.0f;
            const Matrix44& p = pass.projection;
            // Worked out in double so that the test adds little rounding of its own; the tolerance
            // of 0.02 texels covers the float precision of the matrix elements.
            const double left = (-1.0 - p[12]) / p[0], width = 2.0 / p[0];
            const double bottom = (-1.0 - p[13]) / p[5];
            EXPECT_NEAR(width / texel, 512.0, 1e-2);
            EXPECT_NEAR(left / texel, std::round(left / texel), 2e-2);
            EXPECT_NEAR(bottom / texel, std::round(bottom / texel), 2e-2);
        }
    }
}

// A new size from 90 to 100 percent of the stored one keeps the stored size, both ends included:
// 90 keeps 100, while 89 and 101 replace it. A stored 0 gives way to the first size.
TEST_F(ShadowMapRendererTest, TheStoredSizeIsReplacedOutsideNinetyToHundredPercent)
{
    const struct
    {
        float size;
        float stored;
    } cases[] = {{89.0f, 89.0f}, {95.0f, 100.0f}, {101.0f, 101.0f}, {90.0f, 100.0f}, {100.0f, 100.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(ShadowMapRenderer::updateStableSize(100.0f, c.size), c.stored) << c.size;
    EXPECT_EQ(ShadowMapRenderer::updateStableSize(0.0f, 7.0f), 7.0f);
}

TEST_F(ShadowMapRendererTest, SnappingCentresTheBoundsOnWholeTexels)
{
    const struct
    {
        float minValue, maxValue, texel;
        uint32_t r;
        float expectedMin, expectedMax;
    } cases[] = {
        {0.3f, 2.6f, 1.0f, 8, -2.0f, 6.0f},  // 3 texels of 8, the spare split evenly
        {-3.2f, 1.1f, 0.5f, 16, -5.0f, 3.0f},
        {-10.0f, 10.0f, 1.0f, 8, -4.0f, 4.0f}, // too wide: cut at both ends
    };
    for (const auto& c : cases) {
        float lo = c.minValue, hi = c.maxValue;
        ShadowMapRenderer::snapToTexels(lo, hi, c.texel, c.r);
        EXPECT_FLOAT_EQ(lo, c.expectedMin) << c.minValue;
        EXPECT_FLOAT_EQ(hi, c.expectedMax) << c.minValue;
    }
}

// Corners are counted after duplicates are dropped, so nine vertices with one repeated still form
// a box. A ninth distinct point rules the box out: its pass is left out and the flag is reset,
// while both cascades remain.
TEST_F(ShadowMapRendererTest, TheFocusBoxNeedsExactlyEightDistinctCorners)
{
    test::LightSpec spec;
    spec.type = LightSource::Directional;
    spec.splits = 2;
    worlds.push_back(pointingAlong(Vector3(), Vector3(0.3f, -0.9f, 0.1f) * (1.0f / 0.9539392f)));

    const struct
    {
        const char* name;
        uint32_t extraPoints;
        bool repeatFirst;
        bool focus;
    } cases[] = {
        {"eight corners", 0, false, true},
        {"eight corners and a repeated one", 0, true, true},
        {"nine distinct points", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_unique<TriangleSet>();
        const uint32_t count = 8 + c.extraPoints + (c.repeatFirst ? 1 : 0);
        set->allocateVertices(count, 0);
        uint32_t v = 0;
        // The bits of i select x, y and z, so the loop visits each corner once; i = 0 gives (-2,
        // 0, -7), the point repeated below.
        for (int i = 0; i < 8; ++i)
            set->setPosition(Vector3(i & 1 ? 2.0f : -2.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? -3.0f : -7.0f), v++);
        if (c.extraPoints != 0)
            set->setPosition(Vector3(0, 0.5f, -5), v++);
        if (c.repeatFirst)
            set->setPosition(Vector3(-2, 0, -7), v++);
        auto* geometry = new scenetest::StubGeometry(1.0f);
        geometry->setTriangleSet(std::move(set));
        BxShape box("focus", geometry);
        context->shadowFocusShape = &box;
        infos.clear();
        entries.clear();
        LightEntry& sun = entry(spec, worlds.back(), 512);
        // The flag goes in as a request and comes back as the outcome, so it must be set again for
        // each case.
        sun.shadow->hasFocusBox = 1;
        // Slot 2 follows the two cascades and belongs to the focus box; its own size of 256 shows
        // that the pass does not reuse the cascades' 512.
        sun.shadow->resolution[2] = 256;
        RenderTargetSet* targets = frame({&sun});
        ASSERT_NE(targets, nullptr);
        ASSERT_EQ(targets->passes.size(), c.focus ? 3u : 2u);
        EXPECT_EQ(sun.shadow->hasFocusBox, c.focus ? 1 : 0);
        if (c.focus) {
            const RenderPass& pass = *targets->passes[2];
            EXPECT_EQ(pass.name, "Directional shadow light focus box\n");
            EXPECT_EQ(pass.width, 256u);
            ASSERT_EQ(pass.zStencilVertexCount, 4u);
            EXPECT_EQ(pass.zStencilRegion[0], Vector3(-1, -1, 1));
            EXPECT_EQ(pass.zStencilRegion[2], Vector3(1, 1, 1));
            // Every corner of the box lies in its map.
            for (int i = 0; i < 8; ++i) {
                const glm::vec4 corner(i & 1 ? 2.0f : -2.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? -3.0f : -7.0f, 1.0f);
                const glm::vec4 clip = transform(pass.viewProjection, corner);
                EXPECT_LE(std::fabs(clip.x), 1.0f);
                EXPECT_LE(std::fabs(clip.y), 1.0f);
            }
        }
        // The box is local to the loop body, so the context must drop its pointer before the shape
        // is destroyed.
        context->shadowFocusShape = nullptr;
    }
}

TEST_F(ShadowMapRendererTest, TheTargetSetClearsDepthByTheClipPolygonSetting)
{
    test::LightSpec spec;
    spec.type = LightSource::Spot;
    worlds.push_back(pointingAlong(Vector3(0, 5, 0), Vector3(0, -1, 0.2f) * (1.0f / Vector3(0, -1, 0.2f).length())));
    LightEntry& spot = entry(spec, worlds.back(), 128);
    for (const uint8_t configured : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(configured));
        RenderTargetSet* set = frame({&spot}, Vector3(), configured);
        ASSERT_NE(set, nullptr);
        // The setting changes two things together: with it on, depth clears to 0 and the spot pass
        // has its octagon; with it off, depth clears to 1 and there is no polygon.
        EXPECT_EQ(set->clearDepth, configured != 0 ? 0.0f : 1.0f);
        for (float channel : set->clearColor)
            EXPECT_EQ(channel, 1.0f);
        EXPECT_EQ(set->targets.depthTexture, controller.getShadowRenderTarget());
        EXPECT_EQ(set->targets.depthResolveTexture, controller.getShadowResolveTarget());
        EXPECT_EQ(set->passes[0]->zStencilVertexCount, configured != 0 ? 8u : 0u);
    }
    // Point lights have no map; no lights or no shadow target give no set.
    test::LightSpec point;
    LightEntry& other = entry(point, worlds.back(), 128);
    RenderTargetSet* set = frame({&other});
    ASSERT_NE(set, nullptr);
    // An entry that yields no map still produces a target set, just without passes; an empty list
    // produces null, so callers must tell the two apart.
    EXPECT_TRUE(set->passes.empty());
    EXPECT_EQ(frame({}), nullptr);
    // Comes last because later frames would have no shadow target to render into. The spot entry
    // that gave a pass above now gives null.
    controller.releaseShadowTargets();
    EXPECT_EQ(frame({&spot}), nullptr);
}
} // namespace
