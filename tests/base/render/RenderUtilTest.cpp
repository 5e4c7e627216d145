/*
 * Compares the render helpers with glm, with matrices worked out by hand and with tables of
 * expected answers. Matrices built by RenderUtil are held against glm's element by element, then
 * used to project points into a viewport and bring them back. The oblique plane and the cube faces
 * are checked by geometry instead, by sending points or directions through the matrix. The last
 * test follows texture descriptions from initTextureObjectDesc() into getResolveTargetDesc(),
 * where one call's output is the next call's input, so the order of its steps matters.
 */
#include "base/math/MathUtil.h"
#include "base/render/GpuVendorUtil.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/RenderUtil.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The engine's row-vector, row-major matrices have the memory of glm's column-vector,
// column-major ones: glm's column j is the engine's row j.
glm::mat4 toGlm(const Matrix44& m) { return glm::make_mat4(m.m); }

::testing::AssertionResult sameElements(const Matrix44& actual, const glm::mat4& expected, float tolerance)
{
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        // The tolerance is relative for elements larger than 1 and absolute below that, so an
        // expected zero can still be compared. At 1e-5 an expected 20000 may be off by 0.2, and an
        // expected 0 by 1e-5.
        const float allowed = tolerance * std::max(1.0f, std::fabs(e[i]));
        // Written as a negated <= because a comparison with NaN is false, so a NaN element counts
        // as a mismatch.
        if (!(std::fabs(actual.m[i] - e[i]) <= allowed))
            return ::testing::AssertionFailure() << "m" << i << " is " << actual.m[i] << ", glm gives " << e[i];
    }
    return ::testing::AssertionSuccess();
}

// fovY is the full vertical angle in radians and aspect is width over height, as
// glm::perspective() takes them. nearZ and farZ are positive distances in front of the camera.
struct Frustum
{
    float fovY, aspect, nearZ, farZ;
};
const Frustum Frusta[] = {{1.5707964f, 2.0f, 1.0f, 3.0f}, {0.96f, 16.0f / 9.0f, 0.25f, 10000.0f},
                          {0.3f, 0.75f, 0.1f, 50.0f}, {2.5f, 1.0f, 5.0f, 6.0f}};

// Puts the camera at the given point with its line of sight through the origin. The point must not
// lie on the y axis, where that line would be parallel to the up vector.
Matrix44 lookAt(float ex, float ey, float ez)
{
    Matrix44 view;
    MathUtil::buildViewMatrix(view, Vector3(ex, ey, ez), Vector3(-ex, -ey, -ez), Vector3(0, 1, 0));
    return view;
}
} // namespace

TEST(RenderUtilTest, PerspectiveOfTheWorkedExample)
{
    Matrix44 m;
    RenderUtil::createPerspectiveMatrix(false, m, MathUtil::HalfPi, 2.0f, 1.0f, 3.0f);
    // Half the angle is 45 degrees, whose cotangent 1 is the y scale, and dividing by the aspect 2
    // gives 0.5 for x. Depth uses (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3. A point at
    // z = -1 then gets (2 - 3) / 1 = -1, and one at z = -3 gets (6 - 3) / 3 = 1.
    const Matrix44 expected(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], expected.m[i], 1e-6f) << "m" << i;

    // Depth is -2z - 1 here, so the near plane z = 0 lands on -1 and the far plane z = -1 on 1; w
    // stays 1.
    RenderUtil::createOrthographicMatrix(m, -1, 1, -1, 1, 0, 1);
    EXPECT_EQ(m, Matrix44(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, -1, 1));
}

TEST(RenderUtilTest, ProjectionsMatchGlm)
{
    for (const Frustum& f : Frusta) {
        SCOPED_TRACE(testing::Message() << f.fovY << " " << f.aspect << " " << f.nearZ << " " << f.farZ);
        Matrix44 m;
        RenderUtil::createPerspectiveMatrix(false, m, f.fovY, f.aspect, f.nearZ, f.farZ);
        EXPECT_TRUE(sameElements(m, glm::perspective(f.fovY, f.aspect, f.nearZ, f.farZ), 1e-5f));
        // With the first argument true the far distance has no part in the result, as glm's
        // counterpart takes none. Its last argument is a small offset that keeps the farthest
        // depth just short of 1.
        RenderUtil::createPerspectiveMatrix(true, m, f.fovY, f.aspect, f.nearZ, f.farZ);
        EXPECT_TRUE(sameElements(m, glm::tweakedInfinitePerspective(f.fovY, f.aspect, f.nearZ, 1e-5f), 1e-5f));

        // The sides are given at distance 1 from the camera, while glm::frustum() wants them on
        // the near plane, hence the products with nearZ below. For the last frustum, with near 5
        // and aspect 1, -0.4 and 0.9 become -2 and 4.5.
        const float l = -0.4f * f.aspect, r = 0.9f * f.aspect, b = -0.3f, t = 0.7f;
        RenderUtil::createOffCenterPerspectiveMatrix(false, m, l, r, b, t, f.nearZ, f.farZ);
        const glm::mat4 frustum = glm::frustum(l * f.nearZ, r * f.nearZ, b * f.nearZ, t * f.nearZ, f.nearZ, f.farZ);
        EXPECT_TRUE(sameElements(m, frustum, 1e-5f));

        // An orthographic box does not widen with distance, so the same sides go to both functions
        // unscaled.
        RenderUtil::createOrthographicMatrix(m, l, r, b, t, f.nearZ, f.farZ);
        EXPECT_TRUE(sameElements(m, glm::ortho(l, r, b, t, f.nearZ, f.farZ), 1e-5f));
    }
}

TEST(RenderUtilTest, ProjectAndUnprojectMatchGlm)
{
    const float viewport[4] = {10.0f, 20.0f, 640.0f, 360.0f};
    const glm::vec4 glmViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const float points[][3] = {{0, 0, 0}, {1.5f, -2.0f, 3.0f}, {-4, 1, -2}, {0.25f, 0.5f, 7}};
    const Matrix44 views[] = {Matrix44(), lookAt(3, 4, 12), lookAt(-8, 2, 5)};
    for (const Frustum& f : Frusta) {
        Matrix44 projection;
        RenderUtil::createPerspectiveMatrix(false, projection, f.fovY, f.aspect, f.nearZ, f.farZ);
        for (const Matrix44& view : views) {
            for (const auto& p : points) {
                SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2] << " fov " << f.fovY);
                float x = 0, y = 0, depth = 0;
                // The three results come before the point in the argument list.
                RenderUtil::projectPoint(projection, view, viewport, x, y, depth, p[0], p[1], p[2]);
                const glm::vec3 expected =
                    glm::project(glm::vec3(p[0], p[1], p[2]), toGlm(view), toGlm(projection), glmViewport);
                // A point in the camera's own plane has a clip w of 0, and the division leaves
                // nothing to compare. The origin under the first view is such a case. Points
                // behind the camera have a negative w but finite results, so they are still
                // checked.
                if (!std::isfinite(expected.x))
                    continue;
                EXPECT_NEAR(x, expected.x, 1e-3f * std::max(1.0f, std::fabs(expected.x)));
                EXPECT_NEAR(y, expected.y, 1e-3f * std::max(1.0f, std::fabs(expected.y)));
                EXPECT_NEAR(depth, expected.z, 1e-4f);

                float ux = 0, uy = 0, uz = 0;
                // Takes the window position just computed, so this closes the round trip: the
                // result has to agree with glm and also with the starting point.
                ASSERT_TRUE(RenderUtil::unprojectPoint(projection, view, viewport, ux, uy, uz, x, y, depth));
                const glm::vec3 back = glm::unProject(glm::vec3(x, y, depth), toGlm(view), toGlm(projection), glmViewport);
                // Far from the camera the depth is flat, so the way back loses precision.
                const float tolerance = 2e-2f * std::max(1.0f, std::fabs(back.z));
                EXPECT_NEAR(ux, back.x, tolerance);
                EXPECT_NEAR(uy, back.y, tolerance);
                EXPECT_NEAR(uz, back.z, tolerance);
                EXPECT_NEAR(ux, p[0], tolerance);
                EXPECT_NEAR(uz, p[2], tolerance);
            }
        }
    }
}

TEST(RenderUtilTest, UnprojectFailsForASingularCamera)
{
    Matrix44 projection;
    RenderUtil::createPerspectiveMatrix(false, projection, 1.0f, 1.0f, 1.0f, 10.0f);
    Matrix44 flat;
    // A zero in the diagonal makes the determinant 0, so the product with the projection has no
    // inverse and the call has to report failure.
    flat.m[10] = 0.0f; // squashes z
    const float viewport[4] = {0, 0, 1, 1};
    // Left without values because only the return value is looked at.
    float x, y, z;
    EXPECT_FALSE(RenderUtil::unprojectPoint(projection, flat, viewport, x, y, z, 0.5f, 0.5f, 0.5f));
}

TEST(RenderUtilTest, ObliqueNearPlaneClipsAtThePlane)
{
    Matrix44 projection;
    const float nearZ = 0.5f, farZ = 100.0f;
    RenderUtil::createPerspectiveMatrix(false, projection, 1.0f, 1.5f, nearZ, farZ);

    // The ordinary near plane changes nothing.
    Matrix44 same = projection;
    // A plane (a, b, c, d) holds the points where ax + by + cz + d = 0. Here that is -z - 0.5 = 0,
    // so z = -0.5, the near plane the projection already has.
    RenderUtil::setObliqueNearPlane(same, Vector4(0, 0, -1, -nearZ));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(same.m[i], projection.m[i], 1e-4f * std::max(1.0f, std::fabs(projection.m[i]))) << "m" << i;

    // A tilted plane in front of the camera: each of its points lands on clip depth -1.
    const auto unit = [](const Vector3& v) { return v / v.length(); };
    const Vector3 normal = unit(Vector3(0.3f, -0.2f, -1.0f));
    const Vector3 onPlane(0.0f, 0.0f, -4.0f);
    // The last component is chosen so that the plane passes through onPlane: the dot product of
    // the normal with that point, plus this value, is 0.
    const Vector4 plane(normal.x, normal.y, normal.z, -normal.dot(onPlane));
    Matrix44 oblique = projection;
    RenderUtil::setObliqueNearPlane(oblique, plane);
    // The oblique plane alters how clip z is formed. The x scale and the entry that copies -z into
    // w have to stay exactly as they were, or the picture itself would change.
    EXPECT_EQ(oblique.m[0], projection.m[0]);
    EXPECT_EQ(oblique.m[11], projection.m[11]);
    // Both vectors are perpendicular to the normal, so stepping along them from onPlane reaches
    // other points of the same plane.
    const Vector3 side = unit(normal.cross(Vector3(0, 1, 0))), up = normal.cross(side);
    for (float a : {-1.0f, 0.0f, 0.7f}) {
        for (float b : {-0.5f, 0.0f, 1.2f}) {
            const Vector3 p = onPlane + side * a + up * b;
            // Points are row vectors, so clip z is the point times column 2, at indices 2, 6, 10
            // and 14, and w uses column 3. Dividing the two gives the depth that must be -1.
            const float cz = p.x * oblique.m[2] + p.y * oblique.m[6] + p.z * oblique.m[10] + oblique.m[14];
            const float cw = p.x * oblique.m[3] + p.y * oblique.m[7] + p.z * oblique.m[11] + oblique.m[15];
            EXPECT_NEAR(cz / cw, -1.0f, 1e-4f) << a << " " << b;
        }
    }
}

TEST(RenderUtilTest, CubeFacesAreRotationsAndAnUnknownFaceLeavesTheOutput)
{
    // Filled with twos so that a write by the call for face 6, one past the last face, would show.
    Matrix44 m(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
    const Matrix44 before = m;
    RenderUtil::getCubeFaceMatrix(6, m);
    EXPECT_EQ(m, before);
    RenderUtil::getCubeFaceMatrix(2, m);
    // Row 1 is where the +y axis goes, and it is (0, 0, -1), straight ahead in view space.
    EXPECT_EQ(m, Matrix44(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1));
    // Each face looks along its axis (+x, -x, +y, -y, +z, -z): the view's -z is that direction.
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t face = 0; face < 6; ++face) {
        RenderUtil::getCubeFaceMatrix(face, m);
        const Vector3 looks = m.transformDirection(axes[face]);
        EXPECT_EQ(looks, Vector3(0, 0, -1)) << "face " << face;
        // The triple product of the three rows is the determinant; a size of 1 means that the
        // matrix does not change volumes.
        EXPECT_EQ(std::fabs(m.getRow(0).cross(m.getRow(1)).dot(m.getRow(2))), 1.0f) << "face " << face;
    }
}

TEST(RenderUtilTest, ErrorTextsAndVendorNames)
{
    // Codes 2 to 7 and 10 have their own text. The gaps 8 and 9, the values on either side and a
    // negative code share the fallback, which differs from the text of code 10.
    const struct
    {
        int32_t code;
        const char* text;
    } errors[] = {{0, "ERROR UNKNOWN"},
                  {1, "ERROR UNKNOWN"},
                  {2, "Error: Unsupported color buffer format"},
                  {3, "Error: Unsupported null buffer format"},
                  {4, "Error: Unsupported depth_buffer format"},
                  {5, "Error: Unsupported shader format"},
                  {6, "Error: Unsupported shader version"},
                  {7, "Error: Invalid shader code"},
                  {8, "ERROR UNKNOWN"},
                  {9, "ERROR UNKNOWN"},
                  {10, "Error: Unknown"},
                  {11, "ERROR UNKNOWN"},
                  {-5, "ERROR UNKNOWN"}};
    for (const auto& e : errors)
        EXPECT_STREQ(RenderUtil::getErrorString(e.code), e.text) << e.code;

    // Names are searched for parts of words without regard to case, and the order of the search
    // decides between several hits: NVIDIA comes before AMD, and AMD before Intel. "WORKSTATION"
    // counts as AMD because it contains "ATI". A null name is accepted and gives the unknown
    // vendor.
    const struct
    {
        const char* name;
        GpuVendor vendor;
    } vendors[] = {{"NVIDIA GeForce RTX", GPU_VENDOR_NVIDIA}, {"nvidia ati amd intel", GPU_VENDOR_NVIDIA},
                   {"AMD Radeon Pro", GPU_VENDOR_AMD},        {"Intel AMD", GPU_VENDOR_AMD},
                   {"Radeon Creation", GPU_VENDOR_AMD},       {"WORKSTATION", GPU_VENDOR_AMD},
                   {"Intel(R) Iris", GPU_VENDOR_INTEL},       {"iNtEl", GPU_VENDOR_INTEL},
                   {"Apple A15 GPU", GPU_VENDOR_UNKNOWN},     {"", GPU_VENDOR_UNKNOWN},
                   {nullptr, GPU_VENDOR_UNKNOWN}};
    for (const auto& v : vendors)
        EXPECT_EQ(GpuVendorUtil::getVendorFromName(v.name), v.vendor) << (v.name ? v.name : "(null)");
}

TEST(RenderUtilTest, BuiltInShaderTargets)
{
    const struct
    {
        ShaderTargetKind kind;
        // In the order checked below: vertex shader version and parameter count, then the same
        // pair for the fragment shader.
        uint32_t limits[4];
        const char* prologue;
    } targets[] = {
        {SHADER_TARGET_CONSOLE_HLSL, {1, 256, 1, 224}, "#define RENDER_DEVICE_GNM\n#define FLIP_TEXCOORD_Y\n"},
        {SHADER_TARGET_GLSL, {1, 256, 1, 224}, "#define RENDER_DEVICE_NVN\n#define FLIP_TEXCOORD_Y\n"},
        {SHADER_TARGET_HLSL,
         {3, 65536, 3, 65536},
         "#define RENDER_DEVICE_DIRECTX_11\n#define REQUIRE_EXACT_VERTEX_ATTRIBUTES\n#define FLIP_TEXCOORD_Y\n"
         "#define TRANSFORM_VS_DEPTH_OUTPUT\n"},
        {SHADER_TARGET_NONE, {3, 65536, 3, 65536}, ""},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.kind);
        const ShaderTargetDesc* desc = RenderUtil::getBuiltInShaderTargetDesc(t.kind);
        // SHADER_TARGET_NONE has a description of its own too; null is the answer for the two
        // kinds asked about after the loop.
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->kind, t.kind);
        EXPECT_EQ(desc->maxVertexShaderVersion, t.limits[0]);
        EXPECT_EQ(desc->maxNumVertexShaderParameters, t.limits[1]);
        EXPECT_EQ(desc->maxFragmentShaderVersion, t.limits[2]);
        EXPECT_EQ(desc->maxNumFragmentShaderParameters, t.limits[3]);
        EXPECT_STREQ(desc->prologue, t.prologue);
        EXPECT_STREQ(desc->extraCapabilities, "");
    }
    EXPECT_EQ(RenderUtil::getBuiltInShaderTargetDesc(SHADER_TARGET_METAL), nullptr);
    EXPECT_EQ(RenderUtil::getBuiltInShaderTargetDesc(SHADER_TARGET_GLSL_ES), nullptr);
}

namespace
{
// A device that wants its own resolve texture for every multisampled render target.
class SeparatingDevice : public NullRenderDevice
{
public:
    bool needsSeparateResolveTarget(bool, const char*, IRenderDevice*, const TextureObjectDesc&, TextureObjectDesc&,
                                    bool&) override
    {
        ++asked;
        return true;
    }
    // Counts the questions, so a test can tell a device that was not consulted from one whose
    // answer was ignored.
    int asked = 0;
};
} // namespace

TEST(RenderUtilTest, TextureDescriptionsForTargetsAndResolveTargets)
{
    TextureObjectDesc desc;
    // This and the next field are set beforehand to show that the call leaves them alone.
    desc.layerCount = 7;
    desc.dataHasMips = 1;
    RenderUtil::initTextureObjectDesc(320, 200, 1, 5, true, 1, 4, false, true, 0x100, "scene", desc);
    EXPECT_EQ(desc.mipCount, -1);
    // One number checks both sides: 320 * 1000 + 200.
    EXPECT_EQ(desc.width * 1000 + desc.height, 320200u);
    EXPECT_EQ(desc.textureType, TextureObjectDesc::Type2D);
    // The 0x100 passed in is kept, and the helper adds 0x10.
    EXPECT_EQ(desc.usage, 0x110u);
    EXPECT_EQ(desc.minFilter + desc.mipFilter + desc.magFilter, 3u);
    EXPECT_EQ(desc.addressU + desc.addressV + desc.addressW, 6u);
    EXPECT_EQ(desc.sampleCount, 4u);
    EXPECT_EQ(desc.srgb, 1);
    EXPECT_STREQ(desc.debugName, "scene");
    // Fields the helper does not own stay as they were.
    EXPECT_EQ(desc.layerCount, 7u);
    EXPECT_EQ(desc.dataHasMips, 1);

    TextureObjectDesc flat;
    // A depth of 4 instead of 1 makes this a 3D texture. Without mip levels mipCount is 0 rather
    // than -1, and the mip filter stays 0 although a filter of 2 is requested.
    RenderUtil::initTextureObjectDesc(8, 8, 4, 5, false, 2, 1, true, false, 0, nullptr, flat);
    EXPECT_EQ(flat.textureType, TextureObjectDesc::Type3D);
    EXPECT_EQ(flat.mipCount, 0);
    EXPECT_EQ(flat.mipFilter, 0u);
    EXPECT_EQ(flat.addressW, 0u);

    NullRenderDevice nullDevice;
    TextureObjectDesc out;
    bool separate = false;
    RenderUtil::getResolveTargetDesc(0x1, false, "resolve", &nullDevice, desc, out, separate);
    EXPECT_TRUE(separate);
    EXPECT_EQ(out.sampleCount, 1u);
    // A separate resolve texture gets its usage built anew: 0x80 plus the extra 0x1, with neither
    // 0x100 nor 0x10 from the source. The source keeps its 0x110, as checked below.
    EXPECT_EQ(out.usage, 0x81u);
    EXPECT_STREQ(out.debugName, "resolve");
    EXPECT_EQ(desc.usage, 0x110u);

    TextureObjectDesc single = flat;
    // Without a separate texture the target serves as its own resolve texture. The extra 0x20
    // joins its 0x10 in both descriptions, and the output takes over the target's null name
    // instead of "resolve".
    RenderUtil::getResolveTargetDesc(0x20, false, "resolve", &nullDevice, single, out, separate);
    EXPECT_FALSE(separate);
    EXPECT_EQ(single.usage, 0x30u);
    EXPECT_EQ(out.usage, 0x30u);
    EXPECT_EQ(out.debugName, nullptr);
    // Same target and device as before; the true argument alone turns the answer round.
    RenderUtil::getResolveTargetDesc(0x20, true, "forced", &nullDevice, single, out, separate);
    EXPECT_TRUE(separate);

    SeparatingDevice separating;
    TextureObjectDesc target = flat;
    // The usage is still 0x10, so the device is not consulted even though it would say yes.
    RenderUtil::getResolveTargetDesc(0, false, "asked", &separating, target, out, separate);
    EXPECT_EQ(separating.asked, 0); // not a multisampled target
    EXPECT_FALSE(separate);
    // The sample count is still 1, so it is this usage bit that makes the helper ask the device.
    // The yes then leads to a separate texture with just 0x80, since no extra flags were passed.
    target.usage = 0x100;
    RenderUtil::getResolveTargetDesc(0, false, "asked", &separating, target, out, separate);
    EXPECT_EQ(separating.asked, 1);
    EXPECT_TRUE(separate);
    EXPECT_EQ(out.usage, 0x80u);
}
