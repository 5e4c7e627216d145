/*
 * Holds the state of one pass and packs its camera, viewport and atmosphere values into a block of
 * 80 floats for the shaders. A pooled pass is reset first, then given its matrices, viewport and
 * Z-stencil positions; fillViewConstants reads the matrices and viewport together with the shared
 * render context. The offsets below are the layout of that block, so the shaders and the render
 * queue, which overwrites some slots, must agree with them.
 */
#include "engine/render/RenderPass.h"

#include "base/log/LogManager.h"
#include "base/os/FrameTimer.h"
#include "base/render/ITextureObject.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Texture.h"

#include <cstdint>
#include <cstring>

namespace
{
// Float offsets of the view constants.
constexpr uint32_t RotationViewProjection = 0;
constexpr uint32_t Projection = 16;
// Twelve floats, 32 to 43: four for each of three axes.
constexpr uint32_t CameraWorld = 32;
constexpr uint32_t ReferenceXZ = 44;
// Six floats, 46 to 51, lie before Rayleigh. The context's viewParams is copied by its own size,
// so growing it past six would run into the next slots.
constexpr uint32_t ViewParams = 46;
constexpr uint32_t Rayleigh = 52;
constexpr uint32_t MieCoefficient = 55;
constexpr uint32_t ReferenceOffset = 60;
constexpr uint32_t LightGridSliceScale = RenderPass::LightGridSliceScaleOffset;
constexpr uint32_t Viewport = 64;
constexpr uint32_t LightGridSliceBias = RenderPass::LightGridSliceBiasOffset;
constexpr uint32_t NearFar = 67;
constexpr uint32_t TotalTime = 69;
constexpr uint32_t InverseShadowResolveWidth = 70;
// Four floats, 71 to 74, with the same limit on the size of the context's array.
constexpr uint32_t Reserved = 71;
constexpr uint32_t CornetteAsymmetry = 75;
constexpr uint32_t FogPlaneHeight = 76;
constexpr uint32_t LightGridInverseFirstSlice = RenderPass::LightGridInverseFirstSliceOffset;
constexpr uint32_t LightDataOffset = RenderPass::LightDataOffsetOffset;
constexpr uint32_t NumLights = RenderPass::NumLightsOffset;
// 320 bytes make 80 floats, so NumLights at 79 is the last slot.
constexpr uint32_t NumFloats = RenderPass::ViewConstantsSize / 4;

// Swaps the indices while copying: out[1] takes m.at(1, 0) and out[4] takes m.at(0, 1).
void storeTransposed(float* out, const Matrix44& m)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[4 * row + column] = m.at(column, row);
}
} // namespace

void RenderPass::reset(uint32_t passFlags, uint32_t renderingMode, const char* passName)
{
    // The base class clears its camera block, the lines below the pass's own state. sampleCount
    // and view are left as they were, so the user of a pooled pass has to assign them.
    ViewMatrices::reset();
    flags = passFlags;
    debugRenderingMode = renderingMode;
    cullMode = 0;
    overrideRasterizerState = nullptr;
    width = height = x = y = 0;
    zStencilVertexCount = 0;
    reflectionMaps = nullptr;
    postFx = nullptr;
    name = passName != nullptr ? passName : "";
}

void RenderPass::setViewport(uint32_t viewportX, uint32_t viewportY, uint32_t viewportWidth, uint32_t viewportHeight)
{
    x = viewportX;
    y = viewportY;
    width = viewportWidth;
    height = viewportHeight;
}

void RenderPass::setZStencilRegionEnd(const Vector3* end)
{
    // Compared as addresses: an end outside the array is no count the queue may copy.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(zStencilRegion);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end);
    // Wraps to a huge value when the end lies before the region; the first test below catches that
    // case.
    const uintptr_t bytes = last - begin;
    // The remainder test refuses an end in the middle of a position. An end equal to the region's
    // start gives 0 positions, one four elements on gives 4, and one nine elements on is refused.
    if (last < begin || bytes % sizeof(Vector3) != 0 || bytes / sizeof(Vector3) > MaxZStencilPositions) {
        LogManager::getInstance().printError("Error: Z-stencil region of pass '%s' is outside its %u positions.\n",
                                             name.c_str(), MaxZStencilPositions);
        zStencilVertexCount = 0;
        return;
    }
    zStencilVertexCount = static_cast<uint32_t>(bytes / sizeof(Vector3));
}

void RenderPass::fillViewConstants(void* constants, const PostFxSettings& settings) const
{
    // Zeroed first, so slots not assigned below, such as those from SunTermsOffset, reach the
    // shaders as 0.
    float c[NumFloats] = {};
    storeTransposed(c + RotationViewProjection, rotationViewProjection);
    storeTransposed(c + Projection, projection);
    // Same index order as storeTransposed, but without the fourth group, whose slots belong to
    // ReferenceXZ and ViewParams. For axis 1 and row 3 the slot is 32 + 4 + 3 = 39.
    for (int axis = 0; axis < 3; ++axis) {
        for (int row = 0; row < 4; ++row)
            c[CameraWorld + 4 * axis + row] = world.at(row, axis);
    }
    // Relative to the camera: a reference x of 100 with the camera at 30 gives 70. The second
    // entry pairs with the camera's z, not its y.
    c[ReferenceXZ] = renderContext->referenceXZ[0] - cameraPosition.x;
    c[ReferenceXZ + 1] = renderContext->referenceXZ[1] - cameraPosition.z;
    std::memcpy(c + ViewParams, renderContext->viewParams, sizeof(renderContext->viewParams));
    const Vector3 rayleigh = AtmosphereUtil::getRayleighCoefficients(1.0f);
    c[Rayleigh] = rayleigh.x;
    c[Rayleigh + 1] = rayleigh.y;
    c[Rayleigh + 2] = rayleigh.z;
    c[MieCoefficient] = AtmosphereUtil::getMieCoefficient(settings.fogPlaneMieScale);
    c[ReferenceOffset] = referenceOffset.x;
    c[ReferenceOffset + 1] = referenceOffset.y;
    c[ReferenceOffset + 2] = referenceOffset.z;
    c[LightGridSliceScale] = 0.0f;
    c[Viewport] = static_cast<float>(width);
    c[Viewport + 1] = static_cast<float>(height);
    c[LightGridSliceBias] = 1.0f;
    c[NearFar] = nearPlane;
    c[NearFar + 1] = farPlane;
    // Multiplied in double and narrowed last, so 12500 becomes 12.5 with little rounding.
    c[TotalTime] = static_cast<float>(FrameTimer::getInstance().getTotalTime() * 0.001);
    const Texture* shadowResolve = renderContext->shadowResolveTexture;
    const ITextureObject* shadowObject = shadowResolve != nullptr ? shadowResolve->getTextureObject() : nullptr;
    // A width of 2048 gives 1/2048. A missing texture, texture object or width gives 0 instead of
    // a division by zero.
    c[InverseShadowResolveWidth] =
        shadowObject != nullptr && shadowObject->getWidth() != 0 ? 1.0f / static_cast<float>(shadowObject->getWidth())
                                                                 : 0.0f;
    std::memcpy(c + Reserved, renderContext->reserved, sizeof(renderContext->reserved));
    c[CornetteAsymmetry] = settings.atmosphereCornetteAsymmetry;
    c[FogPlaneHeight] = settings.fogPlaneHeight;
    c[LightGridInverseFirstSlice] = 1.0f;
    c[LightDataOffset] = 0.0f;
    c[NumLights] = 0.0f;
    // The destination must have room for all 320 bytes, whatever the pass uses of them.
    std::memcpy(constants, c, sizeof(c));
}
