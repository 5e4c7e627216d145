/*
 * Groups reflecting shapes by the mirror plane they lie on and sets up one cropped, mirrored view
 * and pass for each plane that gets a place in a reflection map. The calls must run in order each
 * frame: beginFrame stores the camera and clears the old planes, addShape gathers or merges
 * planes, render packs them into maps and records which map each shape uses, and
 * getShapeReflectionMap answers lookups. The camera pass and view are borrowed pointers, so they
 * must outlive the render call.
 */
#include "engine/render/ReflectionPlaneRenderer.h"

#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "engine/material/BxMaterial.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/render/RenderViewUtil.h"
#include "engine/render/Texture.h"
#include "engine/render/VisibilityLists.h"
#include "engine/scene/BxShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// x and y of p (w = 1) through m, divided by |w|.
void projectXY(const Matrix44& m, const Vector3& p, float& x, float& y)
{
    const float px = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float py = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float pw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // The absolute value keeps the side of a point behind the camera: px = 3 with pw = -2 gives
    // 1.5, clamped to 1, where the signed divide would give -1. A w of zero is replaced by 1 to
    // avoid dividing by it.
    const float w = std::fabs(pw) > 0.0f ? std::fabs(pw) : 1.0f;
    x = std::clamp(px / w, -1.0f, 1.0f);
    y = std::clamp(py / w, -1.0f, 1.0f);
}

bool disjoint(const uint32_t* a, const uint32_t* b)
{
    // Rectangles are left, right, low y, high y with exclusive upper edges, so 0..64 and 64..128
    // only touch and count as disjoint.
    return a[1] <= b[0] || b[1] <= a[0] || a[3] <= b[2] || b[3] <= a[2];
}
} // namespace

ReflectionPlaneRenderer::ReflectionPlaneRenderer(RenderController* controller)
    : m_renderController(controller), m_renderContext(controller != nullptr ? controller->getRenderContext() : nullptr)
{
}

void ReflectionPlaneRenderer::beginFrame(const RenderPass* cameraPass, const RenderView* cameraView)
{
    m_cameraPass = cameraPass;
    m_cameraView = cameraView;
    // From here until render runs, lookups find no shape and return the black texture.
    m_planes.clear();
    m_shapeReflectionMaps.clear();
}

void ReflectionPlaneRenderer::getSphereScreenRect(const Vector3& centre, float radius, float rect[4]) const
{
    // The full screen in -1..1 is the answer for the early returns; the order is min x, max x, min
    // y, max y.
    rect[0] = rect[2] = -1.0f;
    rect[1] = rect[3] = 1.0f;
    if (m_cameraPass == nullptr || !(radius > 0.0f))
        return;
    const Matrix44& world = m_cameraPass->world;
    const Vector3 right = world.getRow(0), up = world.getRow(1), back = world.getRow(2);
    const Vector3 offset = centre - world.getTranslation();
    // The offset is measured in radii, which turns the sphere into a unit circle in the right/back
    // plane (a, b) and in the up/back plane (a2, b).
    const float a = offset.dot(right) / radius, b = offset.dot(back) / radius, a2 = offset.dot(up) / radius;
    const float d = std::sqrt(a * a + b * b), d2 = std::sqrt(a2 * a2 + b * b);
    // From inside the sphere it covers the whole screen.
    if (d < 1.0f || d2 < 1.0f)
        return;
    // A tangent point u on the unit circle satisfies u . offset = -1, so it lies acos(-1 / d) to
    // either side of the offset's direction. At d = 2 that is 120 degrees. The check above keeps d
    // at 1 or more, inside the range of acos.
    const float angle = std::atan2(b, a), angle2 = std::atan2(b, a2);
    const float h = std::acos(-1.0f / d), h2 = std::acos(-1.0f / d2);
    const Matrix44& viewProjection = m_cameraPass->viewProjection;
    float x[2], y[2], unused;
    for (int k = 0; k < 2; ++k) {
        const float s = k == 0 ? 1.0f : -1.0f;
        const Vector3 tangentX = centre + (right * std::cos(angle + s * h) + back * std::sin(angle + s * h)) * radius;
        const Vector3 tangentY = centre + (up * std::cos(angle2 + s * h2) + back * std::sin(angle2 + s * h2)) * radius;
        projectXY(viewProjection, tangentX, x[k], unused);
        projectXY(viewProjection, tangentY, unused, y[k]);
    }
    // Which tangent lands left or low depends on the view, so the pairs are sorted here.
    rect[0] = std::min(x[0], x[1]);
    rect[1] = std::max(x[0], x[1]);
    rect[2] = std::min(y[0], y[1]);
    rect[3] = std::max(y[0], y[1]);
}

void ReflectionPlaneRenderer::addShape(BxShape* shape)
{
    if (shape == nullptr)
        return;
    const Matrix44& world = shape->getWorldMatrix();
    // The mirror normal is the shape's local y axis in world space. An almost zero axis is left
    // unscaled to avoid dividing by zero.
    Vector3 normal = world.getRow(1);
    const float lengthSquared = normal.dot(normal);
    if (lengthSquared > 1e-6f)
        normal = normal * (1.0f / std::sqrt(lengthSquared));
    const Vector3 point = world.getTranslation();
    const float distance = normal.dot(point);

    // Points into m_planes, so it must not be used after the push_back below; the merge branch
    // returns before that.
    ReflectionPlane* plane = nullptr;
    for (ReflectionPlane& candidate : m_planes)
        if (normal.dot(candidate.normal) >= NormalTolerance &&
            std::fabs(candidate.distance - distance) < DistanceTolerance) {
            plane = &candidate;
            break;
        }

    const BoundingSphere& sphere = shape->getWorldBoundingSphere();
    float ndc[4];
    getSphereScreenRect(sphere.getCenter(), sphere.getRadius(), ndc);
    // Maps -1..1 to 0..1 and swaps the y pair, so index 2 holds the high y and index 3 the low
    // one. An input of -0.5, 0.5, -1, 0 becomes 0.25, 0.75, 0.5, 0 with an area of 0.25.
    const float rect[4] = {ndc[0] * 0.5f + 0.5f, ndc[1] * 0.5f + 0.5f, ndc[3] * 0.5f + 0.5f, ndc[2] * 0.5f + 0.5f};
    const float area = (rect[1] - rect[0]) * (rect[2] - rect[3]);

    float scaling = 0.0f, lodScaling = 0.0f, viewScaling = 0.0f;
    uint64_t masks = 0;
    for (uint32_t i = 0; i < shape->getNumMaterials(); ++i) {
        const BxMaterial* material = shape->getMaterial(i);
        if (material == nullptr || !material->hasReflectionMap())
            continue;
        scaling = std::max(scaling, material->getReflectionMapScaling());
        // The object mask takes the low 32 bits and the lights' mask the high 32; render splits
        // them again for addView.
        masks |= uint64_t(material->getReflectionObjectMask()) |
                 (uint64_t(material->getReflectionLightsObjectMask()) << 32);
        lodScaling = std::max(lodScaling, material->getReflectionLodDistanceScaling());
        viewScaling = std::max(viewScaling, material->getReflectionViewDistanceScaling());
    }
    const float ratio = m_renderContext != nullptr ? m_renderContext->reflectionMapRatio : 1.0f;
    const float resolutionScale = (scaling > 0.0f ? scaling : 1.0f) * ratio;
    // Zero means that no reflecting material set a value, so it becomes the neutral factor 1.
    lodScaling = lodScaling != 0.0f ? lodScaling : 1.0f;
    viewScaling = viewScaling != 0.0f ? viewScaling : 1.0f;

    if (plane != nullptr) {
        // The rectangle grows to enclose both, with max for index 2 and min for index 3 because of
        // the swapped y order.
        plane->screenRect[0] = std::min(plane->screenRect[0], rect[0]);
        plane->screenRect[1] = std::max(plane->screenRect[1], rect[1]);
        plane->screenRect[2] = std::max(plane->screenRect[2], rect[2]);
        plane->screenRect[3] = std::min(plane->screenRect[3], rect[3]);
        // Areas are summed, so overlapping shapes count twice; the sum only ranks planes in
        // render.
        plane->screenArea += area;
        plane->objectMasks |= masks;
        plane->resolutionScale = std::max(plane->resolutionScale, resolutionScale);
        plane->lodDistanceScaling = std::max(plane->lodDistanceScaling, lodScaling);
        plane->viewDistanceScaling = std::max(plane->viewDistanceScaling, viewScaling);
        plane->shapes.push_back(shape);
        return;
    }
    // The first shape fixes the normal, distance and point; shapes merged later do not move the
    // plane.
    ReflectionPlane added;
    added.normal = normal;
    added.distance = distance;
    added.point = point;
    std::copy(rect, rect + 4, added.screenRect);
    added.screenArea = area;
    added.objectMasks = masks;
    added.resolutionScale = resolutionScale;
    added.lodDistanceScaling = lodScaling;
    added.viewDistanceScaling = viewScaling;
    added.shapes.push_back(shape);
    m_planes.push_back(std::move(added));
}

void ReflectionPlaneRenderer::render(VisibilityLists& lists, ReflectionMapSet& maps)
{
    if (m_planes.empty() || m_renderController == nullptr || m_renderContext == nullptr || m_cameraPass == nullptr ||
        m_cameraView == nullptr)
        return;
    const uint32_t maxPlanes = m_renderContext->maxReflectionPlanes;
    const uint32_t targetLimit = std::min(maxPlanes, maps.getRemainingCount());
    // The largest planes come first, so the small ones lose out when planes or maps run short.
    // Equal areas keep the order in which they were added.
    std::stable_sort(m_planes.begin(), m_planes.end(),
                     [](const ReflectionPlane& a, const ReflectionPlane& b) { return a.screenArea > b.screenArea; });
    const bool topLeft = m_renderContext->device != nullptr && m_renderContext->device->isViewportOriginTopLeft();
    const RenderPass& camera = *m_cameraPass;
    std::vector<ReflectionTarget> targets;

    const uint32_t count = std::min<uint32_t>(maxPlanes, static_cast<uint32_t>(m_planes.size()));
    for (uint32_t j = 0; j < count; ++j) {
        const ReflectionPlane& plane = m_planes[j];
        const uint32_t width = ReflectionMapSet::scaledSize(maps.getWidth(), plane.resolutionScale);
        const uint32_t height = ReflectionMapSet::scaledSize(maps.getHeight(), plane.resolutionScale);
        const float lw = static_cast<float>(width), lh = static_cast<float>(height);
        // Rounds outwards to whole texels and puts the low y first again: at a width of 640,
        // 0.25..0.75 becomes 160..480.
        const uint32_t rect[4] = {
            static_cast<uint32_t>(std::max(0.0f, std::floor(plane.screenRect[0] * lw))),
            static_cast<uint32_t>(std::max(0.0f, std::ceil(plane.screenRect[1] * lw))),
            static_cast<uint32_t>(std::max(0.0f, std::floor(plane.screenRect[3] * lh))),
            static_cast<uint32_t>(std::max(0.0f, std::ceil(plane.screenRect[2] * lh))),
        };
        // Skipping empty rectangles also keeps the crop's divisions below away from zero.
        if (rect[1] <= rect[0] || rect[3] <= rect[2])
            continue;

        // First fit: the plane goes into the first target where its rectangle is disjoint from all
        // those taken, stored as four numbers each. If there is none, the index ends at
        // targets.size().
        uint32_t targetIndex = 0;
        for (; targetIndex < targets.size(); ++targetIndex) {
            const std::vector<uint32_t>& taken = targets[targetIndex].rects;
            bool free = true;
            for (size_t k = 0; k < taken.size() && free; k += 4)
                free = disjoint(&taken[k], rect);
            if (free)
                break;
        }
        if (targetIndex == targets.size()) {
            // Continues rather than stops, since a later plane may still fit into an existing
            // target.
            if (targets.size() >= targetLimit)
                continue;
            ITextureObject* map = nullptr;
            ITextureObject* depth = nullptr;
            maps.acquireReflectionMap(map, depth);
            if (map == nullptr)
                continue;
            RenderTargetDesc desc;
            desc.colorTexture = map;
            desc.colorResolveTexture = map;
            desc.depthTexture = depth;
            desc.depthResolveTexture = depth;
            const float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            RenderTargetSet* set = m_renderController->addTargetSet(desc, clearColor, 1.0f);
            // Added once per target, however many planes share it.
            lists.dependencies.push_back(set);
            targets.push_back(ReflectionTarget{map, depth, set, {}});
        }
        ReflectionTarget& target = targets[targetIndex];
        target.rects.insert(target.rects.end(), rect, rect + 4);

        RenderView* view =
            m_renderController->addView(m_cameraView, 1, static_cast<uint32_t>(plane.objectMasks),
                                        static_cast<uint32_t>(plane.objectMasks >> 32), width, height);
        // Multiplies the value the new view already has instead of replacing it.
        view->viewDistanceFactor *= plane.viewDistanceScaling;
        view->lodDistanceFactor *= plane.lodDistanceScaling;
        char name[64];
        std::snprintf(name, sizeof(name), "Reflection render #%u Target #%u", j, targetIndex);
        RenderPass* pass =
            m_renderController->addPass(target.targetSet, 1, camera.debugRenderingMode, name, view);

        // The camera mirrored at the plane, its near plane on the plane, cropped to the rectangle.
        Matrix44 mirroredWorld;
        RenderViewUtil::computeMirrorMatrix(camera.world, plane.normal, plane.point, mirroredWorld);
        Matrix44 mirroredView;
        MathUtil::invertAffineMatrix(mirroredView, mirroredWorld);
        Matrix44 oblique;
        // Clipping at the mirror keeps geometry behind it from covering the reflection.
        RenderViewUtil::computeObliqueProjection(mirroredView, camera.projection, plane.normal, plane.point, oblique);
        // Starts from the rounded texels, not from screenRect, so projection and viewport cover
        // the same area. The crop stretches x0..x1 to -1..1: texels 320..640 of 640 give x0 = 0,
        // x1 = 1, sx = 2 and an offset of -1.
        const float x0 = 2.0f * rect[0] / lw - 1.0f, x1 = 2.0f * rect[1] / lw - 1.0f;
        const float y0 = 2.0f * rect[2] / lh - 1.0f, y1 = 2.0f * rect[3] / lh - 1.0f;
        const float sx = 2.0f / (x1 - x0), sy = 2.0f / (y1 - y0);
        const Matrix44 crop(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 1.0f - x1 * sx, 1.0f - y1 * sy, 0, 1);
        Matrix44 projection;
        MathUtil::multiplyMatrix(projection, crop, oblique);

        const int64_t mapHeight = target.map->getHeight();
        int64_t viewportY;
        if (topLeft) {
            // Negating column 1 flips clip-space y and with it the triangle winding, so the cull
            // mode differs between the two branches and must change together with this flip.
            for (int row = 0; row < 4; ++row)
                projection.at(row, 1) = -projection.at(row, 1);
            pass->cullMode = 0;
            viewportY = mapHeight + rect[2] - int64_t(height);
        } else {
            pass->cullMode = 1;
            viewportY = int64_t(height) - rect[3];
        }
        // A map smaller than the plane's size keeps the viewport on the texture.
        pass->setViewport(rect[0], static_cast<uint32_t>(std::max<int64_t>(viewportY, 0)), rect[1] - rect[0],
                          rect[3] - rect[2]);
        pass->setFromView(mirroredView, projection, nullptr, camera.nearPlane, camera.farPlane);
        // Reads the matrices from the pass, so setFromView has to come first.
        view->setMatrices(*pass);

        for (BxShape* shape : plane.shapes) {
            // The plane's own shapes are left out of its reflection.
            view->excludedShapes.insert(shape);
            // emplace keeps an existing entry, so a shape added to several planes stays with the
            // first one rendered, which has the largest area.
            m_shapeReflectionMaps.emplace(shape, target.map);
        }
    }
}

ITextureObject* ReflectionPlaneRenderer::getShapeReflectionMap(const BxShape* shape) const
{
    // Shapes whose plane was dropped have no entry and get the black texture, or null if there is
    // no context or black texture. The returned pointer is not owned by the caller.
    const auto found = m_shapeReflectionMaps.find(shape);
    if (found != m_shapeReflectionMaps.end())
        return found->second;
    return m_renderContext != nullptr && m_renderContext->blackTexture != nullptr
               ? m_renderContext->blackTexture->getTextureObject()
               : nullptr;
}
