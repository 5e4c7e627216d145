/*
 * Builds contexts, views and passes on a recording device and compares what they cache, derive or
 * write with hand-worked numbers or with glm's results. A context advances in frames and hands out
 * cached rasterizer states and two small textures. Views take their distance factors from a parent
 * or the context, and their matrices from a pass. A pass derives its matrices from a camera and
 * packs them, with context and post effect values, into a constant block whose byte offsets are
 * checked one by one. The remaining tests cover mirror and oblique projections, atmosphere
 * coefficients and box tests against plane sets.
 */
#include "base/3d/PixelFormatUtil.h"
#include "base/math/MathUtil.h"
#include "base/math/PlaneSetCullingBody.h"
#include "base/os/FrameTimer.h"
#include "base/render/RenderUtil.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/EnvironmentModifier.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/render/RenderViewUtil.h"
#include "engine/render/Texture.h"
#include "engine/render/ViewMatrices.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/VisibilityCondition.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A camera at (3, 4, 5) turned about y and x, and a perspective projection.
Matrix44 cameraWorld()
{
    Matrix44 world;
    const float a = 0.6f, b = -0.3f;
    // Each group of four numbers is one row, and points are row vectors, so the first row is where
    // the x axis goes: about (0.825, 0, -0.565) for a = 0.6.
    const Matrix44 yaw(std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1);
    const Matrix44 pitch(1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1);
    MathUtil::multiplyMatrix(world, yaw, pitch);
    // The translation goes in after the rotations are multiplied, so neither of them turns it and
    // the camera stands at exactly (3, 4, 5), the numbers later expectations are worked from.
    world.setTranslation(Vector3(3.0f, 4.0f, 5.0f));
    return world;
}

// The 0.5 and 200 used here are also passed beside this matrix to the setFrom calls of the tests.
// The two are handed over separately, so a change here has to be repeated there.
Matrix44 perspective()
{
    Matrix44 projection;
    RenderUtil::createPerspectiveMatrix(false, projection, 1.0f, 1.5f, 0.5f, 200.0f);
    return projection;
}

// Both arrays must hold at least count floats. A tolerance of 0 demands equal values, and a NaN on
// either side fails. The index in the message is the position in storage: for a matrix stored by
// rows, [13] is row 3, column 1.
void expectNear(const float* actual, const float* expected, int count, float tolerance, const char* what)
{
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}
} // namespace

TEST(RenderContextTest, RasterizerStatesLiveTwentyFramesAfterTheirLastUse)
{
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    // Brings the counter to exactly 100, so that the ages below can be read off the frame numbers.
    while (context.frameCounter < 100)
        context.beginFrame();
    IRasterizerState* state = context.getRasterizerState(&device, false, PF_DEPTH32, 0.001f, 2.0f, 0.01f);
    ASSERT_NE(state, nullptr);
    while (context.frameCounter < 120)
        context.beginFrame();
    // Frame 120 is 20 frames after the use in frame 100, the last frame in which the state is
    // kept.
    EXPECT_EQ(context.getNumCachedRasterizerStates(), 1u);
    EXPECT_EQ(*device.liveRasterizerStates, 1);
    context.beginFrame(); // frame 121
    // The age is now 21, so beginning the frame has dropped the entry and released the device's
    // object with it.
    EXPECT_EQ(context.getNumCachedRasterizerStates(), 0u);
    EXPECT_EQ(*device.liveRasterizerStates, 0);
    // A lookup renews the entry.
    IRasterizerState* renewed = context.getRasterizerState(&device, false, PF_DEPTH32, 0.001f, 2.0f, 0.01f);
    for (int i = 0; i < 15; ++i)
        context.beginFrame();
    // This use falls in frame 136, 15 frames after the state was made in frame 121. Getting the
    // same pointer shows that it was found, not made again.
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH32, 0.001f, 2.0f, 0.01f), renewed);
    for (int i = 0; i < 20; ++i)
        context.beginFrame();
    // Now in frame 156 the state is 35 frames old but was last used 20 frames ago. It would be
    // gone if lookups did not move its last use forward.
    EXPECT_EQ(*device.liveRasterizerStates, 1);
}

TEST(RenderContextTest, DepthFormatsKeyTheirBiasesColourFormatsShareOneState)
{
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    IRasterizerState* a = context.getRasterizerState(&device, false, PF_DEPTH32, 0.5f, 1.0f, 0.1f);
    IRasterizerState* b = context.getRasterizerState(&device, false, PF_DEPTH32, 0.5f, 1.0f, 0.2f);
    IRasterizerState* clamped = context.getRasterizerState(&device, true, PF_DEPTH32, 0.5f, 1.0f, 0.1f);
    // The two requests differ in the bias clamp alone, which is enough to make a separate entry.
    EXPECT_NE(a, b);
    EXPECT_NE(a, clamped);
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH32, 0.5f, 1.0f, 0.1f), a);
    const RasterizerStateDesc& d = test::recorded(clamped)->desc;
    EXPECT_EQ(d.fill, 1u);
    EXPECT_EQ(d.cullMode, 1u);
    // 0.5 is exact in binary, so the float that was passed in still equals the double literal. A
    // bias such as 0.1f would not.
    EXPECT_DOUBLE_EQ(d.depthBias, 0.5);
    EXPECT_FLOAT_EQ(d.slopeScaledDepthBias, 1.0f);
    EXPECT_FLOAT_EQ(d.depthBiasClamp, 0.1f);
    // The request's flag arrives inverted: true turns depth clipping off in both fields, while the
    // state made with false has it on.
    EXPECT_EQ(d.depthClip0, 0);
    EXPECT_EQ(d.depthClip1, 0);
    EXPECT_EQ(d.depthFormat, static_cast<uint32_t>(PF_DEPTH32));
    EXPECT_EQ(test::recorded(a)->desc.depthClip0, 1);

    // For a colour format the flag and the biases are left out of the key and of the description.
    // This request passes true and a bias of 0.5, yet gets clipping on and a bias of 0, and the
    // next one finds the same state with quite different numbers.
    IRasterizerState* colour = context.getRasterizerState(&device, true, PF_FLOAT_R11G11B10, 0.5f, 1.0f, 0.1f);
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_BYTE_RGBA32, 7.0f, 3.0f, 9.0f), colour);
    const RasterizerStateDesc& plain = test::recorded(colour)->desc;
    EXPECT_EQ(plain.depthBias, 0.0);
    EXPECT_EQ(plain.depthBiasClamp, 0.0f);
    EXPECT_EQ(plain.depthClip0, 1);
    EXPECT_EQ(plain.cullMode, 1u);
    // The four are a, b, clamped and colour; the repeated requests added none.
    EXPECT_EQ(*device.liveRasterizerStates, 4);

    // A device that makes nothing gives null and caches nothing.
    device.failCreation = true;
    // PF_DEPTH16 has not been requested before, so the cache cannot answer and the failing device
    // has to be asked. A format already cached would still return its state.
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH16, 0.0f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(context.getNumCachedRasterizerStates(), 4u);
}

TEST(RenderContextTest, NaNBiasesHaveAStateOfTheirOwn)
{
    // Ordered by value, a NaN would be equivalent to every key and find another bias's state.
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    IRasterizerState* half = context.getRasterizerState(&device, false, PF_DEPTH32, 0.5f, 0.0f, 0.0f);
    IRasterizerState* nan = context.getRasterizerState(&device, false, PF_DEPTH32, NaN, 0.0f, 0.0f);
    EXPECT_NE(nan, half);
    IRasterizerState* quarter = context.getRasterizerState(&device, false, PF_DEPTH32, 0.25f, 0.0f, 0.0f);
    EXPECT_NE(quarter, half);
    EXPECT_NE(quarter, nan);
    // The negated NaN has other bits but must find the same entry, so NaNs count as one value in
    // the key and are not told apart by their bits.
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH32, -NaN, 0.0f, 0.0f), nan);
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH32, 0.5f, 0.0f, 0.0f), half);
    // The compiler may evaluate either call first. Whichever runs first makes the state and the
    // other must find it, with NaN in two fields at once.
    EXPECT_EQ(context.getRasterizerState(&device, false, PF_DEPTH32, 0.25f, NaN, NaN),
              context.getRasterizerState(&device, false, PF_DEPTH32, 0.25f, NaN, NaN));
    // The entries are 0.5, NaN, 0.25, and 0.25 with NaN in the other two fields.
    EXPECT_EQ(context.getNumCachedRasterizerStates(), 4u);

    // A strict weak order over numbers, infinities and NaN in every field.
    const float values[] = {NaN, -1.0f, 0.0f, 1.0f, std::numeric_limits<float>::infinity()};
    // Five biases, two slopes and two clamps give 20 keys, few enough to try each of the 8000
    // triples below.
    std::vector<RasterizerKey> keys;
    for (float bias : values)
        for (float slope : {NaN, 0.0f})
            for (float clamp : {0.0f, NaN}) {
                RasterizerKey key;
                key.depthBias = bias;
                key.slopeScaledBias = slope;
                key.biasClamp = clamp;
                keys.push_back(key);
            }
    const auto equivalent = [](const RasterizerKey& a, const RasterizerKey& b) { return !(a < b) && !(b < a); };
    for (const RasterizerKey& a : keys) {
        EXPECT_FALSE(a < a);
        for (const RasterizerKey& b : keys) {
            EXPECT_FALSE(a < b && b < a);
            for (const RasterizerKey& c : keys) {
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c);
                }
                // This is the rule that plain float comparison breaks: 0 and NaN would be
                // equivalent, NaN and 1 as well, yet 0 is less than 1. An ordered container
                // searched with such an order can return the wrong entry.
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
    RasterizerKey number, nanKey;
    // Infinity is the greatest float, so a NaN that sorts after it sorts after the finite numbers
    // too.
    number.depthBias = std::numeric_limits<float>::infinity();
    nanKey.depthBias = NaN;
    EXPECT_TRUE(number < nanKey); // NaN follows every number
}

TEST(RenderContextTest, TheContextStartsWithItsRecordAndTwoFourByFourTextures)
{
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    EXPECT_EQ(context.colorFormat, static_cast<uint32_t>(PF_FLOAT_R11G11B10));
    EXPECT_EQ(context.depthFormat, static_cast<uint32_t>(PF_DEPTH32));
    EXPECT_EQ(context.profileFlag, 1);
    EXPECT_FLOAT_EQ(context.viewParams[0], 1.0f);
    EXPECT_FLOAT_EQ(context.viewParams[2], 0.0f);
    EXPECT_FLOAT_EQ(context.viewDistanceFactor, 1.0f);
    for (Texture* texture : {context.blackTexture, context.greyTexture}) {
        ASSERT_NE(texture, nullptr);
        // The grey texture carries this name as well, so the name does not tell the two apart;
        // their fill bytes do.
        EXPECT_EQ(texture->getName(), "BlackTexture");
        ASSERT_NE(texture->getTextureObject(), nullptr);
        EXPECT_EQ(texture->getTextureObject()->getWidth(), 4u);
    }
    // 4 x 4 pixels of four bytes each make the 64 bytes of the level.
    EXPECT_EQ(*test::recorded(context.greyTexture->getTextureObject())->getLevel(0, 0), std::vector<uint8_t>(64, 0x80));
    EXPECT_EQ(*test::recorded(context.blackTexture->getTextureObject())->getLevel(0, 0), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(device.textureNames, (std::vector<std::string>{"BlackTexture", "BlackTexture"}));
    // Without a device the Texture objects still exist but have no device texture behind them, so
    // code that runs on such a context must expect null from getTextureObject.
    RenderContext headless;
    EXPECT_EQ(headless.blackTexture->getTextureObject(), nullptr);
}

TEST(RenderViewTest, ResetDropsFlagsWhoseConditionIsMissing)
{
    // The cases fit a rule in which 0x10 needs 0x01, 0x20 needs 0x02 and 0x40 needs a device with
    // a late draw pass. So 0x21 loses 0x20 because 0x02 is not set, and 0x73 becomes 0x33 when the
    // device has no such pass.
    const struct
    {
        uint32_t flags;
        bool lateDraw;
        uint32_t expected;
    } cases[] = {
        {0x30, false, 0x00}, {0x37, false, 0x37}, {0x40, false, 0x00}, {0x40, true, 0x40},
        {0x21, true, 0x01},  {0x12, true, 0x02},  {0x73, true, 0x73}, {0x73, false, 0x33},
    };
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    RenderView view(&context);
    for (const auto& c : cases) {
        // The device must be set before reset, which consults it through the context. One view
        // serves every case, so flags left from the case before would show up as well.
        device.lateDrawPass = c.lateDraw;
        view.reset(nullptr, c.flags, 1, 2, 640, 360);
        EXPECT_EQ(view.flags, c.expected) << std::hex << c.flags << " " << c.lateDraw;
    }
}

TEST(RenderViewTest, ResetTakesTheParentsFactorsAndClearsTheLists)
{
    RenderContext context;
    context.viewDistanceFactor = 0.5f;
    context.lodDistanceFactor = 0.75f;
    context.terrainLodDistanceFactor = 2.0f;
    RenderView parent(&context), child(&context);
    parent.reset(nullptr, 1, 0xFF, 0xF, 100, 50);
    EXPECT_FLOAT_EQ(parent.lodDistanceFactor, 0.75f);
    // Changed after the parent's own reset, so the 3.0 expected in the child can come from the
    // parent alone; the context still says 0.5.
    parent.viewDistanceFactor = 3.0f;
    child.excludedShapes.insert(nullptr);
    // Leaves a culling body and an excluded entry from an earlier use, which reset must clear.
    child.cullingBody = &child.frustum;
    child.reset(&parent, 1, 0xFF, 0xF, 100, 50);
    EXPECT_FLOAT_EQ(child.viewDistanceFactor, 3.0f);
    EXPECT_FLOAT_EQ(child.terrainLodDistanceFactor, 2.0f);
    EXPECT_TRUE(child.excludedShapes.empty());
    EXPECT_EQ(child.cullingBody, nullptr);
    EXPECT_EQ(child.shapeMask, 0xFFu);
    EXPECT_EQ(child.height, 50u);

    RenderPass pass(&context);
    pass.reset(5, 0, "display");
    pass.setFromWorld(cameraWorld(), perspective(), nullptr, 0.5f, 200.0f);
    child.setMatrices(pass);
    // After reset the view has no culling body until setMatrices points it at the view's own
    // frustum, so the order reset, then setMatrices matters.
    EXPECT_EQ(child.cullingBody, &child.frustum);
    EXPECT_EQ(child.world, pass.world);
    // Compared exactly: the pass was given the world matrix itself, so the position has not been
    // through an inversion. The tests that start from a view matrix need a tolerance.
    EXPECT_EQ(child.cameraPosition, Vector3(3.0f, 4.0f, 5.0f));
}

TEST(ViewMatricesTest, InversesMatchGlm)
{
    ViewMatrices matrices;
    const Matrix44 world = cameraWorld();
    Matrix44 view;
    ASSERT_TRUE(MathUtil::invertAffineMatrix(view, world));
    const Vector3 reference(10.0f, 0.0f, -2.0f);
    matrices.setFromView(view, perspective(), &reference, 0.5f, 200.0f);

    // Row-vector matrices stored by rows are glm's column-vector matrices stored by columns.
    const glm::mat4 glmView = glm::make_mat4(view.m);
    const glm::mat4 glmProjection = glm::make_mat4(perspective().m);
    const glm::mat4 glmWorld = glm::inverse(glmView);
    expectNear(matrices.world.m, glm::value_ptr(glmWorld), 16, 1e-5f, "world");
    const glm::mat4 glmViewProjection = glmProjection * glmView;
    expectNear(matrices.viewProjection.m, glm::value_ptr(glmViewProjection), 16, 1e-5f, "viewProjection");
    const glm::mat4 glmInverse = glm::inverse(glmViewProjection);
    // The tolerance is wider than above because inverting a projection whose far plane is 400
    // times as distant as its near plane magnifies rounding errors.
    expectNear(matrices.inverseViewProjection.m, glm::value_ptr(glmInverse), 16, 1e-3f, "inverseViewProjection");

    EXPECT_NEAR(matrices.cameraPosition.x, 3.0f, 1e-5f);
    EXPECT_NEAR(matrices.cameraPosition.z, 5.0f, 1e-5f);
    EXPECT_NEAR(matrices.forward.length(), 1.0f, 1e-6f);
    EXPECT_EQ(matrices.referencePosition, reference);
    // The offset runs from the camera to the reference position: 10 - 3 = 7.
    EXPECT_NEAR(matrices.referenceOffset.x, 7.0f, 1e-5f);
    // The rotation-only product ignores the camera's position.
    glm::mat4 rotation = glmView;
    // Column 3 in glm is the last stored row, which holds the translation. Clearing its first
    // three numbers leaves the rotation.
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, rotation[3][3]);
    expectNear(matrices.rotationViewProjection.m, glm::value_ptr(glmProjection * rotation), 16, 1e-5f, "rotation");
    const Matrix44 p = perspective();
    // The scale is the mean of both axes' pixel scales: half of 800 times the x entry and half of
    // 600 times the y entry, added and halved.
    EXPECT_FLOAT_EQ(matrices.getProjectionScale(800, 600), (800 * p.at(0, 0) / 2 + 600 * p.at(1, 1) / 2) / 2);

    // A view that cannot be inverted keeps the previous world matrix.
    const Matrix44 previous = matrices.world;
    // The upper 3 x 3 part is all zero, so its determinant is 0 and no inverse exists.
    const Matrix44 singular(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1);
    matrices.setFromView(singular, perspective(), nullptr, 0.5f, 200.0f);
    EXPECT_EQ(matrices.world, previous);
    // A null reference makes the camera's own position the reference.
    EXPECT_EQ(matrices.referencePosition, matrices.cameraPosition);

    matrices.reset();
    EXPECT_EQ(matrices.world, Matrix44());
    EXPECT_FLOAT_EQ(matrices.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(matrices.farPlane, 1000.0f);
    EXPECT_EQ(matrices.referenceOffset, Vector3(0.0f, 0.0f, 0.0f));
}

TEST(ViewMatricesTest, ACullingMatrixGivesTheFrustum)
{
    ViewMatrices matrices;
    Matrix44 narrow;
    RenderUtil::createPerspectiveMatrix(false, narrow, 0.1f, 1.0f, 0.5f, 200.0f);
    matrices.setFromViewWithCulling(Matrix44(), perspective(), narrow, nullptr, 0.5f, 200.0f);
    // In front of the camera, off to the side: inside the wide projection, outside the narrow one.
    const Vector3 side(-20.0f, 0.0f, -50.0f);
    EXPECT_FALSE(matrices.frustum.intersectsSphere(side, 0.1f));
    // The plain call rebuilds the frustum from the projection, so the narrow culling matrix does
    // not linger from the call before.
    matrices.setFromView(Matrix44(), perspective(), nullptr, 0.5f, 200.0f);
    EXPECT_TRUE(matrices.frustum.intersectsSphere(side, 0.1f));
}

TEST(RenderPassTest, ZStencilRegionCountsThePositionsWritten)
{
    RenderContext context;
    RenderPass pass(&context);
    pass.reset(1, 0, "zstencil");
    Vector3* region = pass.getZStencilRegion();
    // Capturing starts after the region was fetched, so the count below covers errors logged from
    // here on.
    test::LogCapture log;
    const struct
    {
        ptrdiff_t end;
        uint32_t count;
    } cases[] = {{6, 6}, {0, 0}, {8, 8}, {9, 0}, {-1, 0}};
    for (const auto& c : cases) {
        // Starts from a value no case expects, so a call that left the count untouched would fail,
        // also where 0 is expected.
        pass.zStencilVertexCount = 99;
        // Addresses outside the region are only compared, never dereferenced.
        const Vector3* end = reinterpret_cast<const Vector3*>(reinterpret_cast<uintptr_t>(region) +
                                                              static_cast<uintptr_t>(c.end) * sizeof(Vector3));
        // The end points one past the last position written, and the region holds 8. The address
        // is summed in unsigned integers, where -1 wraps round to one Vector3 before the start;
        // pointer arithmetic that far out would be undefined.
        pass.setZStencilRegionEnd(end);
        EXPECT_EQ(pass.zStencilVertexCount, c.count) << c.end;
    }
    // An end equal to the start is a valid empty region, so that case gives 0 without an error.
    EXPECT_EQ(log.errors.size(), 2u); // past 8 and before the start
    pass.setViewport(1, 2, 300, 200);
    pass.reset(4, 3, "next");
    EXPECT_EQ(pass.zStencilVertexCount, 0u);
    EXPECT_EQ(pass.width, 0u);
    EXPECT_EQ(pass.name, "next");
    EXPECT_EQ(pass.debugRenderingMode, 3u);
}

TEST(RenderPassTest, ViewConstantsHoldTheCameraTheAtmosphereAndTheNeutralLightGrid)
{
    test::RecordingRenderDevice device;
    RenderContext context(&device, nullptr, nullptr);
    context.referenceXZ[0] = 100.0f;
    context.referenceXZ[1] = -50.0f;
    context.viewParams[2] = 0.25f;
    // Four different bit patterns, compared as raw bytes further down, so a swapped or converted
    // word would show.
    const uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::memcpy(context.reserved, words, sizeof(words));
    TextureObjectDesc shadowDesc;
    shadowDesc.width = 2048;
    shadowDesc.height = 1024;
    shadowDesc.pixelFormat = PF_DEPTH32;
    Texture shadow("shadow", ResourceTypeTexture, device.createTexture(shadowDesc).release(), true);
    context.shadowResolveTexture = &shadow;
    // Runs the shared timer until its total is at least 1, so the time constant checked below
    // cannot pass by being 0. The timer must not be updated again before that check, which reads
    // it anew.
    while (FrameTimer::getInstance().getTotalTime() < 1.0)
        FrameTimer::getInstance().update(0.0f);

    RenderPass pass(&context);
    pass.reset(5, 0, "display");
    pass.setViewport(0, 0, 1280, 720);
    const Vector3 reference(7.0f, 8.0f, 9.0f);
    pass.setFromWorld(cameraWorld(), perspective(), &reference, 0.5f, 200.0f);
    PostFxSettings settings;
    settings.fogPlaneMieScale = 3.0f;
    settings.atmosphereCornetteAsymmetry = 0.7f;
    settings.fogPlaneHeight = 55.0f;
    float c[RenderPass::ViewConstantsSize / 4];
    // Bytes of 0xFF make every float a NaN, which compares equal to nothing, so a field that
    // fillViewConstants leaves unwritten fails its check.
    std::memset(c, 0xFF, sizeof(c));
    pass.fillViewConstants(c, settings);
    // Offsets are in bytes, as in the constant block, and must be multiples of 4: at(176) reads
    // c[44].
    const auto at = [&](int byte) { return c[byte / 4]; };

    // The block holds matrices transposed against Matrix44's storage. Transposing moves numbers
    // without changing them, hence the tolerance of 0.
    const glm::mat4 rvp = glm::transpose(glm::make_mat4(pass.rotationViewProjection.m));
    expectNear(c, glm::value_ptr(rvp), 16, 0.0f, "rotationViewProjection");
    const glm::mat4 projection = glm::transpose(glm::make_mat4(pass.projection.m));
    expectNear(c + 16, glm::value_ptr(projection), 16, 0.0f, "projection");
    const Matrix44 world = cameraWorld();
    // The camera's world matrix takes three transposed rows of four floats, bytes 128 to 175,
    // without its constant fourth column. The camera's position is the fourth number of each row,
    // so byte 140 holds its x, 3.
    for (int axis = 0; axis < 3; ++axis)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(at(128 + 16 * axis + 4 * row), world.at(row, axis), 1e-5f) << axis << row;
    // Taken from the camera, not from the reference position: 100 - 3 = 97 and -50 - 5 = -55.
    EXPECT_NEAR(at(176), 97.0f, 1e-4f);
    EXPECT_NEAR(at(180), -55.0f, 1e-4f);
    EXPECT_FLOAT_EQ(at(192), 0.25f);
    EXPECT_EQ(at(200), 0.0f);
    EXPECT_EQ(at(204), 0.0f);
    EXPECT_FLOAT_EQ(at(208), static_cast<float>(5.804542996261092e-6));
    EXPECT_FLOAT_EQ(at(212), static_cast<float>(1.3562911419845633e-5));
    EXPECT_FLOAT_EQ(at(216), static_cast<float>(3.3112576708607496e-5));
    EXPECT_FLOAT_EQ(at(220), 2e-5f * 3.0f);
    for (int byte = 224; byte < 240; byte += 4)
        EXPECT_EQ(at(byte), 0.0f) << byte;
    // Reference position minus camera position, which is 4 on each axis: 7 - 3, 8 - 4 and 9 - 5.
    EXPECT_NEAR(at(240), 4.0f, 1e-5f);
    EXPECT_NEAR(at(244), 4.0f, 1e-5f);
    EXPECT_NEAR(at(248), 4.0f, 1e-5f);
    const struct
    {
        int byte;
        float value;
    } neutral[] = {{252, 0.0f}, {264, 1.0f}, {308, 1.0f}, {312, 0.0f}, {316, 0.0f}};
    for (const auto& n : neutral)
        EXPECT_EQ(at(n.byte), n.value) << n.byte;
    EXPECT_EQ(at(256), 1280.0f);
    EXPECT_EQ(at(260), 720.0f);
    EXPECT_FLOAT_EQ(at(268), 0.5f);
    EXPECT_FLOAT_EQ(at(272), 200.0f);
    EXPECT_FLOAT_EQ(at(276), static_cast<float>(FrameTimer::getInstance().getTotalTime() * 0.001));
    // The reciprocal of the shadow texture's width. Width and height differ, so using the height
    // would give 1/1024 and fail.
    EXPECT_FLOAT_EQ(at(280), 1.0f / 2048.0f);
    // The four words fill bytes 284 to 299, directly before the asymmetry at 300.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(c) + 284, words, sizeof(words)), 0);
    EXPECT_FLOAT_EQ(at(300), 0.7f);
    EXPECT_FLOAT_EQ(at(304), 55.0f);

    context.shadowResolveTexture = nullptr;
    pass.fillViewConstants(c, settings);
    // Without a shadow texture the field is written as 0, replacing the value of the previous
    // fill.
    EXPECT_EQ(at(280), 0.0f);
}

TEST(AtmosphereUtilTest, CoefficientsScale)
{
    const Vector3 twice = AtmosphereUtil::getRayleighCoefficients(2.0f);
    EXPECT_FLOAT_EQ(twice.x, static_cast<float>(2 * 5.804542996261092e-6));
    EXPECT_FLOAT_EQ(twice.z, static_cast<float>(2 * 3.3112576708607496e-5));
    EXPECT_FLOAT_EQ(AtmosphereUtil::getMieCoefficient(0.5f), 1e-5f);
    EXPECT_EQ(AtmosphereUtil::getMieCoefficient(0.0f), 0.0f);
}

TEST(RenderViewUtilTest, MirrorsReflectAcrossThePlane)
{
    const struct
    {
        Vector3 normal;
        Vector3 point;
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {{0, 1, 0}, {0, 2, 0}, {1, 5, 3}, {1, -1, 3}},
        {{1, 0, 0}, {-1, 7, 7}, {2, 0, 0}, {-4, 0, 0}},
        {{0, 0, 1}, {0, 0, 0}, {1, 2, -3}, {1, 2, 3}},
    };
    // In the second case the plane is x = -1 and the point at x = 2 lies 3 in front of it, so it
    // lands at -1 - 3 = -4. The 7s in the plane's point run along the plane and have no effect.
    for (const auto& c : cases) {
        Matrix44 mirror;
        RenderViewUtil::computeMirrorMatrix(Matrix44(), c.normal, c.point, mirror);
        const Vector3 out = mirror.transformPoint(c.in);
        EXPECT_NEAR(out.x, c.out.x, 1e-5f);
        EXPECT_NEAR(out.y, c.out.y, 1e-5f);
        EXPECT_NEAR(out.z, c.out.z, 1e-5f);
    }
    // The given matrix applies first: a translation by (0, 1, 0), then the mirror at y = 0.
    Matrix44 moved, mirror;
    moved.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    RenderViewUtil::computeMirrorMatrix(moved, Vector3(0, 1, 0), Vector3(0, 0, 0), mirror);
    // The point moves up to y = 3 and is mirrored to -3. In the other order it would be mirrored
    // to -2 and then moved to -1.
    EXPECT_NEAR(mirror.transformPoint(Vector3(0, 2, 0)).y, -3.0f, 1e-5f);
}

TEST(RenderViewUtilTest, ObliqueProjectionsClipAtThePlaneFromEitherSide)
{
    const Matrix44 projection = perspective();
    // A water plane at y = -2 seen by a camera at the origin looking along -z, its normal
    // given either way: points on the plane lie on the new near plane (clip z = -w), points
    // between the camera and the plane are clipped, points beyond it are kept.
    for (const float sign : {1.0f, -1.0f}) {
        Matrix44 oblique;
        RenderViewUtil::computeObliqueProjection(Matrix44(), projection, Vector3(0, sign, 0), Vector3(0, -2, 0),
                                                 oblique);
        const glm::mat4 clip = glm::make_mat4(oblique.m);
        const auto depth = [&](float y) {
            const glm::vec4 p = clip * glm::vec4(1.0f, y, -10.0f, 1.0f);
            return p.z / p.w;
        };
        // Both signs of the normal must give these results, so the function has to work out for
        // itself on which side of the plane the camera is.
        EXPECT_NEAR(depth(-2.0f), -1.0f, 1e-4f) << sign;
        EXPECT_LT(depth(-1.0f), -1.0f) << sign;
        EXPECT_GT(depth(-3.0f), -1.0f) << sign;
    }
}

TEST(RenderViewUtilTest, PlaneSetBoxesAndConditions)
{
    PlaneSetCullingBody body;
    // A body without planes rejects nothing.
    EXPECT_TRUE(RenderViewUtil::intersectsPlaneSetBox(body, Vector3(100, 0, 0), Vector3(1, 1, 1)));
    body.addPlane(Plane(1, 0, 0, 0)); // x > 0
    body.addPlane(Plane(0, -1, 0, 5)); // y < 5
    const struct
    {
        Vector3 centre;
        Vector3 halfExtents;
        bool inside;
    } cases[] = {
        {{2, 0, 0}, {1, 1, 1}, true},
        {{-2, 0, 0}, {1, 1, 1}, false},
        {{-1, 0, 0}, {1, 1, 1}, false}, // touching from outside
        {{-1, 0, 0}, {1.5f, 1, 1}, true},
        {{2, 7, 0}, {1, 1.5f, 1}, false},
        {{2, 7, 0}, {1, 2.5f, 1}, true},
    };
    // A box passes when, for each plane, its centre's distance plus its reach along the normal is
    // above 0. At x = -1 a half extent of 1 gives 0 and fails, while 1.5 gives 0.5 and passes. For
    // y < 5 a centre at 7 is at -2, so 1.5 falls short and 2.5 reaches.
    for (const auto& c : cases)
        EXPECT_EQ(RenderViewUtil::intersectsPlaneSetBox(body, c.centre, c.halfExtents), c.inside)
            << c.centre.x << " " << c.centre.y;

    VisibilityCondition condition;
    // The instance is shared by the whole process, so these expectations hold as long as no test
    // run earlier has changed its state.
    EnvironmentModifier& environment = EnvironmentModifier::getInstance();
    EXPECT_EQ(&environment, &EnvironmentModifier::getInstance());
    EXPECT_TRUE(environment.isConditionMet(&condition));
    EXPECT_EQ(environment.getState(), -1);
    EXPECT_EQ(environment.getValue(0), 0u);
}
