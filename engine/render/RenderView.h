#pragma once

#include "engine/render/ViewMatrices.h"

#include <cstdint>
#include <set>

class BxShape;
class CullingBody;
class RenderPass;
struct RenderContext;

// A culling view: its camera block, what it draws (flags, object masks, a forced and
// excluded shapes) and the distance factors it culls with. Pooled and reset per frame.
class RenderView : public ViewMatrices
{
public:
    // Flag bits whose meaning needs another: 0x40 late draw needs the device's late-draw
    // pass, 0x20 needs 2 and 0x10 needs 1.
    static constexpr uint32_t FlagLateDraw = 0x40;

    explicit RenderView(RenderContext* context) : renderContext(context) {}

    // The distance factors come from the parent view when there is one, else from the context.
    void reset(const RenderView* parent, uint32_t viewFlags, uint32_t shapeObjectMask, uint32_t lightObjectMask,
               uint32_t viewWidth, uint32_t viewHeight);
    // The pass's camera block; the view then culls with its own frustum.
    void setMatrices(const RenderPass& pass);
    void setSize(uint32_t viewWidth, uint32_t viewHeight)
    {
        width = viewWidth;
        height = viewHeight;
    }

    RenderContext* renderContext;
    uint32_t flags = 0;
    uint32_t shapeMask = 0;
    uint32_t lightMask = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    BxShape* forcedShape = nullptr;
    std::set<const BxShape*> excludedShapes;
    float viewDistanceFactor = 1.0f;
    float lodDistanceFactor = 1.0f;
    float terrainLodDistanceFactor = 1.0f;
    const CullingBody* cullingBody = nullptr;
};

// The name of a debug rendering mode in the shader-key descriptions: "NONE", "DEPTH_BLEND_MAP",
// "ALPHA", "PARALLAX", "ALBEDO", "NORMALS", "LIGHT_GRID", "INFO_LAYER" for 0-7; null past them.
const char* getInfoRenderingModeName(uint32_t mode);
