/*
 * Returns a pooled view to a known state and later gives it the camera of a pass. After reset the
 * culling body is null, so setMatrices or the caller has to point it at a frustum before the view
 * culls. Debug rendering modes are turned into names here too.
 */
#include "engine/render/RenderView.h"

#include "base/render/IRenderDevice.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderPass.h"

void RenderView::reset(const RenderView* parent, uint32_t viewFlags, uint32_t shapeObjectMask,
                       uint32_t lightObjectMask, uint32_t viewWidth, uint32_t viewHeight)
{
    ViewMatrices::reset();
    const bool lateDraw = renderContext->device != nullptr && renderContext->device->supportsLateDrawPass();
    // Flags 0x61 on a device without the late pass lose 0x40, then 0x20 because bit 2 is missing,
    // which leaves 0x01.
    if (!lateDraw)
        viewFlags &= ~FlagLateDraw;
    if ((viewFlags & 2) == 0)
        viewFlags &= ~0x20u;
    if ((viewFlags & 1) == 0)
        viewFlags &= ~0x10u;
    flags = viewFlags;
    shapeMask = shapeObjectMask;
    lightMask = lightObjectMask;
    width = viewWidth;
    height = viewHeight;
    forcedShape = nullptr;
    excludedShapes.clear();
    cullingBody = nullptr;
    if (parent != nullptr) {
        viewDistanceFactor = parent->viewDistanceFactor;
        lodDistanceFactor = parent->lodDistanceFactor;
        terrainLodDistanceFactor = parent->terrainLodDistanceFactor;
    } else {
        viewDistanceFactor = renderContext->viewDistanceFactor;
        lodDistanceFactor = renderContext->lodDistanceFactor;
        terrainLodDistanceFactor = renderContext->terrainLodDistanceFactor;
    }
}

void RenderView::setMatrices(const RenderPass& pass)
{
    copyFrom(pass);
    // Points at this view's own copy, so the pass need not outlive the view.
    cullingBody = &frustum;
}

const char* getInfoRenderingModeName(uint32_t mode)
{
    static const char* const Names[] = {"NONE",    "DEPTH_BLEND_MAP", "ALPHA",      "PARALLAX",
                                        "ALBEDO",  "NORMALS",         "LIGHT_GRID", "INFO_LAYER"};
    return mode < sizeof(Names) / sizeof(Names[0]) ? Names[mode] : nullptr;
}
