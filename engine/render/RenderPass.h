#pragma once

#include "engine/render/ViewMatrices.h"

#include <cstdint>
#include <string>

class IRasterizerState;
class PostFxRenderer;
struct PostFxSettings;
class ReflectionMapSet;
class RenderView;
struct RenderContext;

// One rendering of a view into a target set: its camera block, flags, viewport, the
// Z-stencil region and what it renders with. Pooled and reset per frame.
class RenderPass : public ViewMatrices
{
public:
    // Flags: 1 lit, 2 shadow-map generation, 4 post-processing.
    static constexpr uint32_t FlagLit = 1;
    static constexpr uint32_t FlagShadowMap = 2;
    static constexpr uint32_t FlagPostProcessing = 4;
    static constexpr uint32_t MaxZStencilPositions = 8;
    // Bytes of the view constants.
    static constexpr uint32_t ViewConstantsSize = 320;
    // Float offsets in the view constants of what the render queue writes over them.
    static constexpr uint32_t SunTermsOffset = 56;
    static constexpr uint32_t LightGridSliceScaleOffset = 63;
    static constexpr uint32_t LightGridSliceBiasOffset = 66;
    static constexpr uint32_t LightGridInverseFirstSliceOffset = 77;
    static constexpr uint32_t LightDataOffsetOffset = 78;
    static constexpr uint32_t NumLightsOffset = 79;

    explicit RenderPass(RenderContext* context) : renderContext(context) {}

    void reset(uint32_t passFlags, uint32_t renderingMode, const char* passName);
    void setViewport(uint32_t viewportX, uint32_t viewportY, uint32_t viewportWidth, uint32_t viewportHeight);
    // Up to eight positions; the count is set from the end of the last one written. An end
    // outside the region is refused: the count becomes 0.
    Vector3* getZStencilRegion() { return zStencilRegion; }
    void setZStencilRegionEnd(const Vector3* end);
    // The 320 bytes every draw of the pass sees; the light-grid values are those without a
    // light grid and the sun and sky terms stay zero.
    void fillViewConstants(void* constants, const PostFxSettings& settings) const;

    RenderContext* renderContext;
    uint32_t flags = 0;
    uint32_t debugRenderingMode = 0;
    uint8_t cullMode = 0;
    // Replaces the per-item rasterizer states when set.
    IRasterizerState* overrideRasterizerState = nullptr;
    uint32_t sampleCount = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    Vector3 zStencilRegion[MaxZStencilPositions];
    uint32_t zStencilVertexCount = 0;
    ReflectionMapSet* reflectionMaps = nullptr;
    PostFxRenderer* postFx = nullptr;
    std::string name;
    RenderView* view = nullptr;
};
