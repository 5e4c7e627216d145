#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector4.h"
#include "base/render/RenderDeviceType.h"
#include "base/render/ShaderTargetDesc.h"
#include "base/render/TextureObjectDesc.h"

#include <cstdint>

class IRenderDevice;

// Helpers the renderers share: projections (row vectors, clip depth -1 to 1, radians), cube
// faces, projecting points through a camera, oblique near planes, render-target descriptions,
// error texts and the built-in shader targets.
namespace RenderUtil
{
// Every element is written. Infinite: m10 = -0.99999, m14 = -1.99999 x near.
void createPerspectiveMatrix(bool infinite, Matrix44& out, float fovY, float aspect, float nearZ, float farZ);
// The extents are those at distance 1, not at the near plane.
void createOffCenterPerspectiveMatrix(bool infinite, Matrix44& out, float left, float right, float bottom,
                                      float top, float nearZ, float farZ);
void createOrthographicMatrix(Matrix44& out, float left, float right, float bottom, float top, float nearZ,
                              float farZ);
// Faces 0 to 5 (+x, -x, +y, -y, +z, -z); any other face leaves out as it was.
void getCubeFaceMatrix(uint32_t face, Matrix44& out);

// The text of a RenderErrorCode; "ERROR UNKNOWN" outside 2 to 10.
const char* getErrorString(int32_t code);

// Viewport: x, y, width, height; y is not flipped. Depth 0 to 1.
void projectPoint(const Matrix44& projection, const Matrix44& view, const float* viewport, float& outX,
                  float& outY, float& outDepth, float x, float y, float z);
// False when view x projection cannot be inverted (the outputs are then meaningless).
bool unprojectPoint(const Matrix44& projection, const Matrix44& view, const float* viewport, float& outX,
                    float& outY, float& outZ, float x, float y, float depth);

// Moves the near plane of a perspective projection onto the view-space clip plane
// (a, b, c, d) = plane.x, y, z, w, keeping the far plane's effect as far as possible.
void setObliqueNearPlane(Matrix44& projection, const Vector4& plane);

// Fills the fields of a render-target description; the others stay as the caller had them.
void initTextureObjectDesc(uint32_t width, uint32_t height, uint32_t depth, uint32_t pixelFormat, bool srgb,
                           uint32_t filter, uint32_t sampleCount, bool wrap, bool mips, uint32_t usage,
                           const char* name, TextureObjectDesc& out);
// Whether a render target needs its own single-sampled resolve texture, and its description.
// When it does not, usage is added to desc and out is a copy of it.
void getResolveTargetDesc(uint32_t usage, bool force, const char* name, IRenderDevice* device,
                          TextureObjectDesc& desc, TextureObjectDesc& out, bool& separate);

// The built-in description of kinds None, Hlsl, Glsl and ConsoleHlsl; null for the others.
const ShaderTargetDesc* getBuiltInShaderTargetDesc(ShaderTargetKind kind);

// Six 16-bit indices per quad of four vertices, two triangles (0 1 2, 0 2 3) each; out holds
// quadCount x 6 entries and quadCount x 4 stays within 16 bits.
void writeQuadIndices(uint16_t* out, uint32_t quadCount);
} // namespace RenderUtil
