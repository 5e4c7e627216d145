/*
 * Holds stateless helpers for projection matrices, viewport mapping, texture descriptions and
 * lookups in constant tables. The matrices follow the row-vector form of transform, with a camera
 * looking along negative z and depth from -1 at the near plane to 1 at the far plane. The point
 * mapping and the oblique near plane rely on that same depth range, so a change to it has to reach
 * all of them.
 */
#include "base/render/RenderUtil.h"

#include "base/math/MathUtil.h"
#include "base/render/IRenderDevice.h"

#include <cmath>

namespace
{
// Depth terms shared by the perspective projections.
void setPerspectiveDepth(bool infinite, Matrix44& out, float nearZ, float farZ)
{
    // Clip w becomes -z, the distance in front of the camera, so the later divide by w gives the
    // perspective.
    out.m[11] = -1.0f;
    if (infinite) {
        // farZ is not used here. A point at -nearZ still gets depth -1, and distant points
        // approach 0.99999, just short of 1.
        out.m[10] = -0.99999f;
        out.m[14] = -1.99999f * nearZ;
    } else {
        // With nearZ 1 and farZ 3 the two terms are -2 and -3: z = -1 gives -1 / 1 and z = -3
        // gives 3 / 3, thus depths -1 and 1.
        out.m[10] = -(nearZ + farZ) / (farZ - nearZ);
        out.m[14] = -2.0f * nearZ * farZ / (farZ - nearZ);
    }
}

void setZero(Matrix44& out)
{
    for (float& e : out.m)
        e = 0.0f;
}

// p x m for a full 4 x 4 matrix.
Vector4 transform(const Vector4& p, const Matrix44& m)
{
    return Vector4(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + p.w * m.m[12],
                   p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + p.w * m.m[13],
                   p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + p.w * m.m[14],
                   p.x * m.m[3] + p.y * m.m[7] + p.z * m.m[11] + p.w * m.m[15]);
}

// Upper 3 x 3 parts of the cube faces, row by row.
constexpr float CubeFaces[6][9] = {
    {0, 0, -1, 0, -1, 0, -1, 0, 0}, {0, 0, 1, 0, -1, 0, 1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0},
    {1, 0, 0, 0, 0, 1, 0, -1, 0},   {1, 0, 0, 0, -1, 0, 0, 0, -1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1},
};

// Codes 2 to 10 in order. getErrorString subtracts FirstErrorCode to get the index, so a new code
// needs its text at the matching place.
const char* const ErrorTexts[] = {
    "Error: Unsupported color buffer format", "Error: Unsupported null buffer format",
    "Error: Unsupported depth_buffer format", "Error: Unsupported shader format",
    "Error: Unsupported shader version",      "Error: Invalid shader code",
    "ERROR UNKNOWN",                          "ERROR UNKNOWN",
    "Error: Unknown",
};
constexpr int32_t FirstErrorCode = 2;
constexpr int32_t NumErrorTexts = sizeof(ErrorTexts) / sizeof(ErrorTexts[0]);

const ShaderTargetDesc BuiltInTargets[] = {
    {SHADER_TARGET_CONSOLE_HLSL, 1, 256, 1, 224, "#define RENDER_DEVICE_GNM\n#define FLIP_TEXCOORD_Y\n", ""},
    {SHADER_TARGET_GLSL, 1, 256, 1, 224, "#define RENDER_DEVICE_NVN\n#define FLIP_TEXCOORD_Y\n", ""},
    {SHADER_TARGET_HLSL, 3, 65536, 3, 65536,
     "#define RENDER_DEVICE_DIRECTX_11\n#define REQUIRE_EXACT_VERTEX_ATTRIBUTES\n#define FLIP_TEXCOORD_Y\n"
     "#define TRANSFORM_VS_DEPTH_OUTPUT\n",
     ""},
    {SHADER_TARGET_NONE, 3, 65536, 3, 65536, "", ""},
};
} // namespace

void RenderUtil::createPerspectiveMatrix(bool infinite, Matrix44& out, float fovY, float aspect, float nearZ,
                                         float farZ)
{
    // fovY is the full vertical angle in radians. At a right angle the tangent is 1, so m[5] is 1,
    // and an aspect of 2 makes m[0] 0.5.
    const float t = std::tan(fovY / 2.0f);
    // Only some elements are set below; m[15] has to be 0 so that w depends on z alone.
    setZero(out);
    out.m[0] = 1.0f / t / aspect;
    out.m[5] = 1.0f / t;
    setPerspectiveDepth(infinite, out, nearZ, farZ);
}

void RenderUtil::createOffCenterPerspectiveMatrix(bool infinite, Matrix44& out, float left, float right,
                                                  float bottom, float top, float nearZ, float farZ)
{
    setZero(out);
    // The edges are measured at distance 1 from the camera, not at nearZ: the point (right, y, -1)
    // lands on clip x 1 with w 1.
    out.m[0] = 2.0f / (right - left);
    out.m[5] = 2.0f / (top - bottom);
    out.m[8] = (left + right) / (right - left);
    out.m[9] = (bottom + top) / (top - bottom);
    setPerspectiveDepth(infinite, out, nearZ, farZ);
}

void RenderUtil::createOrthographicMatrix(Matrix44& out, float left, float right, float bottom, float top,
                                          float nearZ, float farZ)
{
    setZero(out);
    out.m[0] = 2.0f / (right - left);
    out.m[5] = 2.0f / (top - bottom);
    out.m[10] = -2.0f / (farZ - nearZ);
    out.m[12] = -(left + right) / (right - left);
    out.m[13] = -(bottom + top) / (top - bottom);
    out.m[14] = -(nearZ + farZ) / (farZ - nearZ);
    // Keeps w at 1, so distance does not change the size.
    out.m[15] = 1.0f;
}

void RenderUtil::getCubeFaceMatrix(uint32_t face, Matrix44& out)
{
    // A face outside 0 to 5 leaves the matrix as it was.
    if (face >= 6)
        return;
    const float* r = CubeFaces[face];
    out = Matrix44(r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1);
}

const char* RenderUtil::getErrorString(int32_t code)
{
    if (code < FirstErrorCode || code >= FirstErrorCode + NumErrorTexts)
        return "ERROR UNKNOWN";
    return ErrorTexts[code - FirstErrorCode];
}

void RenderUtil::projectPoint(const Matrix44& projection, const Matrix44& view, const float* viewport,
                              float& outX, float& outY, float& outDepth, float x, float y, float z)
{
    Matrix44 viewProjection;
    MathUtil::multiplyMatrix(viewProjection, projection, view);
    const Vector4 c = transform(Vector4(x, y, z, 1.0f), viewProjection);
    // The viewport is x, y, width, height. With 0, 0, 800, 600 a ratio c.x / c.w of 0.5 gives 800
    // * 1.5 * 0.5 = 600.
    outX = viewport[0] + viewport[2] * (c.x / c.w + 1.0f) * 0.5f;
    outY = viewport[1] + viewport[3] * (c.y / c.w + 1.0f) * 0.5f;
    outDepth = (c.z / c.w + 1.0f) * 0.5f;
}

bool RenderUtil::unprojectPoint(const Matrix44& projection, const Matrix44& view, const float* viewport,
                                float& outX, float& outY, float& outZ, float x, float y, float depth)
{
    Matrix44 viewProjection, inverse;
    MathUtil::multiplyMatrix(viewProjection, projection, view);
    // The outputs below are written whether or not an inverse exists, so use them only when the
    // function returns true.
    const bool inverted = MathUtil::invertMatrix(inverse, viewProjection);
    // Reverses the mapping of projectPoint: 600 in a width of 800 goes back to 0.5.
    const Vector4 p((x - viewport[0]) * 2.0f / viewport[2] - 1.0f, (y - viewport[1]) * 2.0f / viewport[3] - 1.0f,
                    depth * 2.0f - 1.0f, 1.0f);
    const Vector4 r = transform(p, inverse);
    outX = r.x / r.w;
    outY = r.y / r.w;
    outZ = r.z / r.w;
    return inverted;
}

// Rewrites the depth column so that points on the plane, given in view space, get depth -1.
// Expects a perspective matrix, where clip w is -z.
void RenderUtil::setObliqueNearPlane(Matrix44& projection, const Vector4& plane)
{
    float* m = projection.m;
    // (qx, qy, -1, qw) is the far corner of the view volume on the side the plane's x and y point
    // to, and the scale s gives it depth 1. These terms need the old m[10] and m[14], so they come
    // before the writes.
    const float qx = (MathUtil::sign(plane.x) + m[8]) / m[0];
    const float qy = (MathUtil::sign(plane.y) + m[9]) / m[5];
    const float qw = (1.0f + m[10]) / m[14];
    const float s = 2.0f / (plane.x * qx + plane.y * qy - plane.z + plane.w * qw);
    m[2] = plane.x * s;
    m[6] = plane.y * s;
    m[10] = plane.z * s + 1.0f;
    m[14] = plane.w * s;
}

void RenderUtil::initTextureObjectDesc(uint32_t width, uint32_t height, uint32_t depth, uint32_t pixelFormat,
                                       bool srgb, uint32_t filter, uint32_t sampleCount, bool wrap, bool mips,
                                       uint32_t usage, const char* name, TextureObjectDesc& out)
{
    const uint32_t address = wrap ? TextureObjectDesc::AddressWrap : TextureObjectDesc::AddressClamp;
    out.initialData = nullptr;
    // -1 asks for an automatic chain, which NullTexture counts from the sides; 0 means the base
    // level alone.
    out.mipCount = mips ? -1 : 0;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.textureType = depth != 1 ? TextureObjectDesc::Type3D : TextureObjectDesc::Type2D;
    out.pixelFormat = pixelFormat;
    out.srgb = srgb ? 1 : 0;
    // A description made here is a render target even when the given usage does not say so.
    out.usage = usage | TextureObjectDesc::UsageRenderTarget;
    out.minFilter = filter;
    out.mipFilter = mips ? filter : TextureObjectDesc::FilterPoint;
    out.magFilter = filter;
    out.addressU = out.addressV = out.addressW = address;
    out.maxAnisotropy = 0;
    out.sampleCount = sampleCount;
    out.debugName = name;
}

void RenderUtil::getResolveTargetDesc(uint32_t usage, bool force, const char* name, IRenderDevice* device,
                                      TextureObjectDesc& desc, TextureObjectDesc& out, bool& separate)
{
    const bool multisampledTarget = (desc.usage & TextureObjectDesc::UsageMultisampledTarget) != 0;
    // The device is asked only about multisampled targets. What it writes to out and separate is
    // replaced on both paths below; only its answer counts.
    const bool deviceSeparates = multisampledTarget && device != nullptr &&
                                 device->needsSeparateResolveTarget(force, name, device, desc, out, separate);
    if (!deviceSeparates && desc.sampleCount < 2 && !force) {
        separate = false;
        // The caller's own desc gains the usage too, since one texture then serves both purposes.
        desc.usage |= usage;
        out = desc;
        return;
    }
    separate = true;
    out = desc;
    // Size and format come from desc, but the result has a single sample, and the usage below
    // replaces the copied flags.
    out.sampleCount = 1;
    out.usage = usage | TextureObjectDesc::UsageResolveTarget;
    out.debugName = name;
}

const ShaderTargetDesc* RenderUtil::getBuiltInShaderTargetDesc(ShaderTargetKind kind)
{
    for (const ShaderTargetDesc& desc : BuiltInTargets)
        if (desc.kind == kind)
            return &desc;
    // Null for a kind without an entry in the table.
    return nullptr;
}

void RenderUtil::writeQuadIndices(uint16_t* out, uint32_t quadCount)
{
    for (uint32_t q = 0; q < quadCount; ++q, out += 6) {
        // Quad 1 gets 4, 5, 6, 4, 6, 7. The last quad whose indices fit in 16 bits is number
        // 16383, with vertices 65532 to 65535, so quadCount may be at most 16384.
        const auto first = static_cast<uint16_t>(q * 4);
        out[0] = first;
        out[1] = static_cast<uint16_t>(first + 1);
        out[2] = static_cast<uint16_t>(first + 2);
        out[3] = first;
        out[4] = static_cast<uint16_t>(first + 2);
        out[5] = static_cast<uint16_t>(first + 3);
    }
}
