/*
 * Draws the depth maps of spot and directional lights into one atlas and records how to look them
 * up. A frame starts with beginFrame, which stores the camera and atlas size that the later steps
 * read; render then opens one target set and sends the lights to the spot or directional path.
 * Both paths add a view and a pass, fit a light view and projection, and end in placeInAtlas,
 * which turns the pass's matrix into atlas coordinates in the light's shadow record. Cascade sizes
 * persist between frames to keep the maps steady.
 */
#include "engine/render/ShadowMapRenderer.h"

#include "base/math/GeometryUtilHull.h"
#include "base/math/MathUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderUtil.h"
#include "engine/geometry/TriangleSet.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LightSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr uint32_t NumCorners = 8;

Vector3 directionOf(const Matrix44& world)
{
    // The light shines along the negative third row of its world matrix. A row shorter than about
    // 0.001 is returned unnormalized, which avoids dividing by almost nothing.
    Vector3 direction = world.getRow(2) * -1.0f;
    const float lengthSquared = direction.dot(direction);
    if (lengthSquared > 1e-6f)
        direction = direction * (1.0f / std::sqrt(lengthSquared));
    return direction;
}

// p (x, y, z, 1) times m, divided by w.
Vector3 project(const Matrix44& m, float x, float y, float z)
{
    const float px = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float py = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float pz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float pw = x * m[3] + y * m[7] + z * m[11] + m[15];
    // A zero w leaves the point undivided instead of producing infinities.
    const float inverse = pw != 0.0f ? 1.0f / pw : 1.0f;
    return Vector3(px * inverse, py * inverse, pz * inverse);
}

struct Bounds
{
    float minX, maxX, minY, maxY, minZ, maxZ;
};

// The corners' extents in a view, x and y widened by the factor about their centres.
Bounds boundsIn(const Matrix44& view, const Vector3* corners, float expansion)
{
    // The extents start inverted, so the first corner sets both ends of each axis.
    Bounds b{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (uint32_t i = 0; i < NumCorners; ++i) {
        const Vector3 p = view.transformPoint(corners[i]);
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
        b.minZ = std::min(b.minZ, p.z);
        b.maxZ = std::max(b.maxZ, p.z);
    }
    // Depth keeps its tight range because the margin is meant for the texels at the sides. An x
    // range of 2 to 6 with a factor of 1.1 becomes 1.8 to 6.2.
    const float centreX = 0.5f * (b.minX + b.maxX), halfX = 0.5f * (b.maxX - b.minX) * expansion;
    const float centreY = 0.5f * (b.minY + b.maxY), halfY = 0.5f * (b.maxY - b.minY) * expansion;
    b.minX = centreX - halfX;
    b.maxX = centreX + halfX;
    b.minY = centreY - halfY;
    b.maxY = centreY + halfY;
    return b;
}
} // namespace

ShadowMapRenderer::ShadowMapRenderer(RenderController* controller)
    : m_renderController(controller), m_renderContext(controller != nullptr ? controller->getRenderContext() : nullptr)
{
}

// Must run before render. The camera view is kept by pointer, so it has to stay alive until the
// frame's shadow passes have been added.
void ShadowMapRenderer::beginFrame(const RenderView& cameraView, uint8_t configured)
{
    m_cameraView = &cameraView;
    // The width stands for both sides, so placeInAtlas treats the atlas as square. A size of 0
    // makes render return null.
    m_atlasSize = m_renderContext != nullptr && m_renderContext->shadowAtlas != nullptr
                      ? m_renderContext->shadowAtlas->getWidth()
                      : 0;
    m_cameraNear = cameraView.nearPlane;
    m_cameraFar = cameraView.farPlane;
    const float range = m_cameraFar - m_cameraNear;
    // With an empty depth range the inverse is 0, and the split fractions in renderDirectional
    // become 0 instead of infinite.
    m_inverseDepthRange = range != 0.0f ? 1.0f / range : 0.0f;
    m_cameraViewMatrix = cameraView.view;
    // One setting drives both the steady cascade sizes and the clip polygons.
    m_stabilize = configured;
    m_useClipPolygons = configured;
}

RenderTargetSet* ShadowMapRenderer::render(const std::vector<LightEntry*>& shadowLights)
{
    if (shadowLights.empty() || m_renderController == nullptr || m_cameraView == nullptr || m_atlasSize == 0 ||
        m_renderController->getShadowRenderTarget() == nullptr)
        return nullptr;
    RenderTargetDesc targets;
    targets.depthTexture = m_renderController->getShadowRenderTarget();
    targets.depthResolveTexture = m_renderController->getShadowResolveTarget();
    const float clearColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The clear depth goes with the clip polygons: 0 when they are used, with their vertices
    // placed at depth 1, and 1 when they are not.
    RenderTargetSet* set = m_renderController->addTargetSet(targets, clearColor, m_useClipPolygons != 0 ? 0.0f : 1.0f);
    for (LightEntry* entry : shadowLights) {
        // Entries without a shadow record are passed over, as are lights that are neither
        // directional nor spot. The target set is returned even when no pass was added to it.
        if (entry == nullptr || entry->shadow == nullptr)
            continue;
        if (entry->type == LightSource::Directional)
            renderDirectional(set, *entry);
        else if (entry->type == LightSource::Spot)
            renderSpot(set, *entry);
    }
    return set;
}

Vector3 ShadowMapRenderer::chooseUpAxis(const Vector3& d)
{
    // Squares compare magnitudes without regard to sign. Taking the smallest component keeps the
    // up axis well away from the light's direction, which a view matrix needs; a light straight
    // down, (0, -1, 0), gets (1, 0, 0).
    const float x2 = d.x * d.x, y2 = d.y * d.y, z2 = d.z * d.z;
    if (z2 < x2 && z2 < y2)
        return Vector3(0, 0, 1);
    if (y2 < x2 && !(z2 < y2))
        return Vector3(0, 1, 0);
    return Vector3(1, 0, 0);
}

float ShadowMapRenderer::spotFieldOfView(float coneAngleDegrees, uint32_t resolution)
{
    const float r = static_cast<float>(std::max(resolution, 1u));
    const float half = coneAngleDegrees * 0.5f * MathUtil::Pi / 180.0f;
    // The margin is added to the tangent, since texels are evenly spaced on the projection plane
    // and not in angle. A 90 degree cone at 512 texels gives 2 atan(516 / 512), about 90.45
    // degrees.
    return 2.0f * std::atan(std::tan(half) * (r + 2.0f * MarginTexels) / r);
}

float ShadowMapRenderer::updateStableSize(float stored, float size)
{
    // The dead band stops small changes in size from altering the texel size between frames. With
    // 10 stored, 9.5 keeps 10, while 8.9 and 10.1 replace it. The initial 0 gives way to the first
    // positive size.
    return size < 0.9f * stored || size > stored ? size : stored;
}

void ShadowMapRenderer::snapToTexels(float& minValue, float& maxValue, float texel, uint32_t resolution)
{
    // A zero, negative or NaN texel leaves the bounds as they were.
    if (!(texel > 0.0f))
        return;
    const double lo = std::floor(minValue / texel);
    const double hi = std::ceil(maxValue / texel);
    // Spare texels are shared between both ends. Bounds of 0.3 to 2.6 with texel 1 and resolution
    // 8 give lo 0, hi 3 and spare 5, so the result is -2 to 6. A negative spare moves the start
    // inwards: 0 to 10 becomes 1 to 9.
    const double spare = lo - hi + resolution;
    const double start = lo - std::floor(spare / 2.0);
    minValue = static_cast<float>(start * texel);
    maxValue = static_cast<float>((start + resolution) * texel);
}

// The view is created first because the pass is built on it. It inherits the camera's shape and
// light masks and is handed back through the reference, so the caller can give it the light's
// matrices.
RenderPass* ShadowMapRenderer::addMapPass(RenderTargetSet* targetSet, const char* name, RenderView*& view)
{
    const RenderView& camera = *m_cameraView;
    view = m_renderController->addView(&camera, ViewFlags, camera.shapeMask, camera.lightMask, 0, 0);
    return m_renderController->addPass(targetSet, RenderPass::FlagShadowMap, 0, name, view);
}

void ShadowMapRenderer::renderSpot(RenderTargetSet* targetSet, LightEntry& entry)
{
    char name[256];
    std::snprintf(name, sizeof(name), "Spotlight shadow %s\n", entry.light->getName());
    RenderView* view = nullptr;
    RenderPass* pass = addMapPass(targetSet, name, view);

    const Matrix44& world = *entry.worldTransform;
    const Vector3 direction = directionOf(world);
    Matrix44 viewMatrix;
    MathUtil::buildViewMatrix(viewMatrix, world.getTranslation(), direction, chooseUpAxis(direction));
    Matrix44 projection;
    const float range = entry.light->getRange();
    // The map is square, hence the aspect of 1. The light's range serves as the far plane, so
    // depth is spread over what the light reaches.
    RenderUtil::createPerspectiveMatrix(false, projection,
                                        spotFieldOfView(entry.light->getConeAngle(), entry.shadow->resolution[0]),
                                        1.0f, SpotNear, range);
    if (m_useClipPolygons != 0) {
        // The lit cone is round, so the corners of the square map are never needed. The octagon in
        // clip coordinates encloses the unit circle and cuts those corners off.
        const float t = OctagonHalfSide;
        const float octagon[8][2] = {{-1, -t}, {-1, t}, {-t, 1}, {t, 1}, {1, t}, {1, -t}, {t, -1}, {-t, -1}};
        Vector3* region = pass->getZStencilRegion();
        for (uint32_t i = 0; i < 8; ++i)
            region[i] = Vector3(octagon[i][0], octagon[i][1], 1.0f);
        pass->setZStencilRegionEnd(region + 8);
    }
    const Vector3 reference = m_cameraView->referencePosition;
    pass->setFromView(viewMatrix, projection, &reference, SpotNear, range);
    if (view != nullptr)
        view->setMatrices(*pass);
    // Comes after setFromView, because the lookup matrix is built from the pass's viewProjection.
    placeInAtlas(*pass, *view, entry, 0);
}

// Collects the mesh's distinct positions, then moves them into the world. The output may be partly
// filled when the result is false, so callers must not use it then.
bool ShadowMapRenderer::findFocusBoxCorners(Vector3* corners) const
{
    const BxShape* shape = m_renderContext != nullptr ? m_renderContext->shadowFocusShape : nullptr;
    const Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
    const TriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    const float* positions = set != nullptr ? set->getPositions() : nullptr;
    if (positions == nullptr)
        return false;
    uint32_t found = 0;
    for (uint32_t v = 0; v < set->getNumVertices(); ++v) {
        const Vector3 p(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]);
        bool known = false;
        // The comparison is exact, so duplicates must match bit for bit apart from the sign of
        // zero. A box with 24 vertices, three per corner for its face normals, comes down to 8.
        for (uint32_t k = 0; k < found && !known; ++k)
            known = corners[k].x == p.x && corners[k].y == p.y && corners[k].z == p.z;
        if (known)
            continue;
        // A ninth distinct point means the mesh is no plain box, and it would also overrun the
        // array.
        if (found == NumCorners)
            return false;
        corners[found++] = p;
    }
    if (found != NumCorners)
        return false;
    for (uint32_t k = 0; k < NumCorners; ++k)
        corners[k] = shape->getWorldMatrix().transformPoint(corners[k]);
    return true;
}

void ShadowMapRenderer::renderDirectional(RenderTargetSet* targetSet, LightEntry& entry)
{
    const LightSource& light = *entry.light;
    ShadowMapInfo& info = *entry.shadow;
    // At least one cascade is drawn, and the clamp keeps every index within the arrays of MaxMaps
    // entries.
    const uint32_t n = std::min(std::max(light.getNumShadowMapSplits(), 1u), MaxMaps);
    const Vector3 direction = directionOf(*entry.worldTransform);
    const float extrusion = light.getShadowExtrusionDistance();

    // Cascade i covers d[i] to d[i + 1]. Three cascades use the camera's near distance, two split
    // distances and the shadow far distance; the record stores the far end of each and 0 for
    // unused slots.
    float d[MaxMaps + 1] = {};
    d[0] = m_cameraNear;
    for (uint32_t i = 1; i < n; ++i)
        d[i] = light.getShadowMapSplitDistance(i - 1);
    d[n] = light.getShadowFarDistance();
    for (uint32_t i = 0; i < MaxMaps; ++i)
        info.splitDistances[i] = i < n ? d[i + 1] : 0.0f;

    // The camera frustum: near corners 0-3, far corners 4-7.
    Vector3 frustum[NumCorners];
    const float xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        // Clip depth -1 gives the near corner and 1 the far corner on the same edge, so corners k
        // and k + 4 can be interpolated below.
        frustum[i] = project(m_cameraView->inverseViewProjection, xy[i][0], xy[i][1], -1.0f);
        frustum[i + 4] = project(m_cameraView->inverseViewProjection, xy[i][0], xy[i][1], 1.0f);
    }

    Vector3 focusCorners[NumCorners];
    uint32_t maps = n;
    // The focus box takes the slot after the last cascade, so it is left out when four cascades
    // fill the record. Clearing the flag tells readers of the record that no such map was drawn.
    if (info.hasFocusBox != 0 && n + 1 <= MaxMaps && findFocusBoxCorners(focusCorners))
        maps = n + 1;
    else
        info.hasFocusBox = 0;

    const Vector3 up = chooseUpAxis(direction);
    for (uint32_t i = 0; i < maps; ++i) {
        const bool focus = i == n;
        char name[256];
        if (focus)
            std::snprintf(name, sizeof(name), "Directional shadow %s focus box\n", light.getName());
        else
            std::snprintf(name, sizeof(name), "Directional shadow %s cascade %u\n", light.getName(), i);
        RenderView* view = nullptr;
        RenderPass* pass = addMapPass(targetSet, name, view);

        const uint32_t r = std::max(info.resolution[i], 1u);
        const float rf = static_cast<float>(r);
        // The rounding step for the map size doubles per cascade: 1, 2, 4, 8. The focus box uses
        // its own finer step.
        const float quantum = focus ? FocusBoxQuantum : static_cast<float>(1u << i);
        const float expansion = (rf + 2.0f * MarginTexels) / rf;

        Vector3 corners[NumCorners];
        if (focus) {
            std::copy(focusCorners, focusCorners + NumCorners, corners);
        } else {
            // View depth changes linearly along a frustum edge, so a linear fraction finds the
            // slice. With near 1 and far 101, a split at 26 lies at 0.25.
            const float u0 = (d[i] - m_cameraNear) * m_inverseDepthRange;
            const float u1 = (d[i + 1] - m_cameraNear) * m_inverseDepthRange;
            for (uint32_t k = 0; k < 4; ++k) {
                const Vector3 edge = frustum[k + 4] - frustum[k];
                corners[k] = frustum[k] + edge * u0;
                corners[k + 4] = frustum[k] + edge * u1;
            }
        }

        Matrix44 lightView;
        // The light view sits at the world origin, not at the camera. Its coordinates then stay
        // put while the camera moves, and snapping to whole texels depends on that.
        MathUtil::buildViewMatrix(lightView, Vector3(0, 0, 0), direction, up);
        Bounds b = boundsIn(lightView, corners, expansion);

        float points[2 * NumCorners];
        for (uint32_t k = 0; k < NumCorners; ++k) {
            const Vector3 p = lightView.transformPoint(corners[k]);
            points[2 * k] = p.x;
            points[2 * k + 1] = p.y;
        }
        float hull[2 * NumCorners];
        // A negative count from the hull function is treated as no hull.
        const int32_t hullCount = std::max(GeometryUtil::computeConvexHull2DPoints(points, NumCorners, hull), 0);
        if (hullCount > 0) {
            // The hull gets the same margin as the bounds, scaled about the mean of its own
            // points.
            float meanX = 0.0f, meanY = 0.0f;
            for (int32_t k = 0; k < hullCount; ++k) {
                meanX += hull[2 * k];
                meanY += hull[2 * k + 1];
            }
            meanX /= static_cast<float>(hullCount);
            meanY /= static_cast<float>(hullCount);
            for (int32_t k = 0; k < hullCount; ++k) {
                hull[2 * k] = meanX + (hull[2 * k] - meanX) * expansion;
                hull[2 * k + 1] = meanY + (hull[2 * k + 1] - meanY) * expansion;
            }
        }

        if (m_stabilize != 0) {
            // Distances between corners do not change when the camera turns, unlike the bounds in
            // the light view. For a frustum slice, one near and one far corner are enough to find
            // the longest diagonal.
            float diameter = 0.0f;
            for (uint32_t k = 0; k < NumCorners; ++k) {
                diameter = std::max(diameter, (corners[k] - corners[0]).length());
                diameter = std::max(diameter, (corners[k] - corners[4]).length());
            }
            // Small maps have no room for the margin.
            const float margin = r > StableMarginTexels ? rf / (rf - StableMarginTexels) : 1.0f;
            // A diameter of 20 in cascade 1 at 512 texels becomes 20 x 512 / 500 = 20.48, rounded
            // up in steps of 2 to 22.
            const float size = quantum * std::ceil(diameter * margin / quantum);
            m_stableSize[i] = updateStableSize(m_stableSize[i], size);
            // After snapping, both axes span exactly r texels of this size, and the map moves in
            // whole texels, which keeps shadow edges from crawling.
            const float texel = m_stableSize[i] / rf;
            snapToTexels(b.minX, b.maxX, texel, r);
            snapToTexels(b.minY, b.maxY, texel, r);
        }

        Matrix44 projection;
        // Points nearer the light have the greater z in its view, so depth runs from -maxZ to
        // -minZ.
        RenderUtil::createOrthographicMatrix(projection, b.minX, b.maxX, b.minY, b.maxY, -b.maxZ, -b.minZ);

        // The tight box turned onto the hull's smallest rectangle, reaching towards the light.
        float corner[2] = {0.0f, 0.0f}, edges[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        if (hullCount > 0)
            GeometryUtil::computeMinAreaRectangle(hull, static_cast<uint32_t>(hullCount), corner, edges);
        // The first edge gives the rectangle's turn. Without a hull the default edges yield angle
        // 0, and the culling box keeps the light view's axes.
        const float angle = std::atan2(edges[1], edges[0]);
        const float c = std::cos(angle), s = std::sin(angle);
        // Turns the rectangle's first edge onto the x axis, so axis-aligned bounds in this view
        // fit the hull closely.
        const Matrix44 rotation(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        Matrix44 cullingView;
        MathUtil::multiplyMatrix(cullingView, rotation, lightView);
        // Culling uses these tight bounds and not the snapped ones, so the steadied map size does
        // not draw in extra shapes. The near side is moved by the extrusion distance to keep
        // casters standing between the light and the slice.
        const Bounds cb = boundsIn(cullingView, corners, expansion);
        Matrix44 cullingProjection;
        RenderUtil::createOrthographicMatrix(cullingProjection, cb.minX, cb.maxX, cb.minY, cb.maxY,
                                             -cb.maxZ - extrusion, -cb.minZ);
        Matrix44 culling;
        MathUtil::multiplyMatrix(culling, cullingProjection, cullingView);

        if (m_useClipPolygons != 0) {
            Vector3* region = pass->getZStencilRegion();
            uint32_t count = 0;
            // The focus box uses its whole map. A cascade uses its widened hull, brought into clip
            // coordinates by the drawing projection and limited to the positions the pass can
            // hold.
            if (focus) {
                const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& p : square)
                    region[count++] = Vector3(p[0], p[1], 1.0f);
            } else {
                for (int32_t k = 0; k < hullCount && count < RenderPass::MaxZStencilPositions; ++k) {
                    const Vector3 p = project(projection, hull[2 * k], hull[2 * k + 1], 0.0f);
                    region[count++] = Vector3(p.x, p.y, 1.0f);
                }
            }
            pass->setZStencilRegionEnd(region + count);
        }

        const Vector3 reference = m_cameraView->referencePosition;
        const float depthRange = b.maxZ - b.minZ;
        // The pass draws with the snapped projection but culls with the turned box. A flat depth
        // range passes 0 as its inverse.
        pass->setFromViewWithCulling(lightView, projection, culling, &reference,
                                     depthRange != 0.0f ? 1.0f / depthRange : 0.0f, m_cameraFar);
        if (view != nullptr)
            view->setMatrices(*pass);
        placeInAtlas(*pass, *view, entry, i);
    }
}

void ShadowMapRenderer::placeInAtlas(RenderPass& pass, RenderView& view, LightEntry& entry, uint32_t mapIndex)
{
    ShadowMapInfo& info = *entry.shadow;
    const uint32_t r = info.resolution[mapIndex];
    const uint32_t x = info.atlasX[mapIndex];
    const uint32_t y = info.atlasY[mapIndex];
    pass.setViewport(x, y, r, r);
    view.setSize(r, r);
    pass.overrideRasterizerState = info.rasterizerState;

    const float size = static_cast<float>(m_atlasSize);
    const bool topLeft = m_renderContext->device != nullptr && m_renderContext->device->isViewportOriginTopLeft();
    // Bias takes clip coordinates from -1 to 1 into 0 to 1, with y flipped where the viewport
    // origin is at the top left.
    const float s = topLeft ? -0.5f : 0.5f;
    const Matrix44 bias(0.5f, 0, 0, 0, 0, s, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1);
    // The offset follows the same origin. A 512 map at y = 0 in a 2048 atlas starts at 0 with a
    // top-left origin and at 1 - 512 / 2048 = 0.75 otherwise.
    const float g = topLeft ? static_cast<float>(y) / size : 1.0f - static_cast<float>(y + r) / size;
    const float scale = static_cast<float>(r) / size;
    const Matrix44 atlas(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, static_cast<float>(x) / size, g, 0, 1);
    Matrix44 biased;
    // The right-hand matrix applies first: view projection, then bias, then the move into the
    // map's atlas rectangle.
    MathUtil::multiplyMatrix(biased, bias, pass.viewProjection);
    MathUtil::multiplyMatrix(info.matrix[mapIndex], atlas, biased);
    // Offset and inverse scale take an atlas coordinate back to 0 to 1 within the map: 512 texels
    // of 2048 give 4. An empty map gives 0.
    const float inverse = r != 0 ? size / static_cast<float>(r) : 0.0f;
    info.mapParams[mapIndex] = Vector4(static_cast<float>(x) / size, g, inverse, inverse);
}
