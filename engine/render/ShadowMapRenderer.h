#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class RenderController;
class RenderPass;
class RenderTargetSet;
class RenderView;
struct LightEntry;
struct RenderContext;

// The depth maps of a view's shadow lights, all in the one shadow atlas the light list packed:
// one perspective map per spot light, one orthographic map per cascade of a directional light
// and one around the focus box. Each map gets a view and a pass in the controller, and its
// matrix and atlas parameters go back into the light's shadow record.
class ShadowMapRenderer
{
public:
    static constexpr float SpotNear = 0.2f;
    // Half the side of the octagon around the unit circle: tan(22.5 degrees).
    static constexpr float OctagonHalfSide = 0.41421354f;
    static constexpr uint32_t ViewFlags = 10;
    static constexpr uint32_t MaxMaps = 4;
    // Texels kept free at each side of a map, and those given to cascade sizes.
    static constexpr uint32_t MarginTexels = 2;
    static constexpr uint32_t StableMarginTexels = 12;
    static constexpr float FocusBoxQuantum = 0.1f;

    explicit ShadowMapRenderer(RenderController* controller);

    void beginFrame(const RenderView& cameraView, uint8_t configured);
    // Null without shadow lights, without a shadow target or before a frame began.
    RenderTargetSet* render(const std::vector<LightEntry*>& shadowLights);
    void renderSpot(RenderTargetSet* targetSet, LightEntry& entry);
    void renderDirectional(RenderTargetSet* targetSet, LightEntry& entry);
    void placeInAtlas(RenderPass& pass, RenderView& view, LightEntry& entry, uint32_t mapIndex);

    // The unit axis along which the direction is smallest: z, then y, then x.
    static Vector3 chooseUpAxis(const Vector3& direction);
    // The spot map's vertical field of view in radians, two texels of margin on each side.
    static float spotFieldOfView(float coneAngleDegrees, uint32_t resolution);
    // The stored map size after a new one: replaced below 90 % of it or above it.
    static float updateStableSize(float stored, float size);
    // Bounds on one axis moved onto whole texels of size texel and widened to r texels,
    // centred; wider bounds are cut at both ends.
    static void snapToTexels(float& minValue, float& maxValue, float texel, uint32_t resolution);

    float getStableSize(uint32_t cascade) const { return cascade < MaxMaps ? m_stableSize[cascade] : 0.0f; }

private:
    // The focus box mesh's corners in the world, when it has exactly eight distinct points.
    bool findFocusBoxCorners(Vector3* corners) const;
    RenderPass* addMapPass(RenderTargetSet* targetSet, const char* name, RenderView*& view);

    RenderController* m_renderController;
    RenderContext* m_renderContext;
    const RenderView* m_cameraView = nullptr;
    uint32_t m_atlasSize = 0;
    float m_cameraNear = 0.0f;
    float m_cameraFar = 0.0f;
    float m_inverseDepthRange = 0.0f;
    Matrix44 m_cameraViewMatrix;
    uint8_t m_stabilize = 0;
    uint8_t m_useClipPolygons = 0;
    float m_stableSize[MaxMaps] = {0.0f, 0.0f, 0.0f, 0.0f};
};
