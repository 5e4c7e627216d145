#include "engine/render/DebugRenderer.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "base/math/Matrix44.h"

#include <algorithm>
#include <cmath>

namespace
{
void appendVertex(std::vector<float>& out, const float position[3], const float color[4])
{
    out.insert(out.end(), {position[0], position[1], position[2], color[0], color[1], color[2], color[3]});
}

// A zero vector stays zero rather than becoming NaN.
void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

constexpr float BoundsColor[4] = {1.0f, 1.0f, 1.0f, 0.95f};
constexpr float SilhouetteColor[4] = {0.5f, 0.5f, 0.5f, 0.95f};
constexpr int32_t SilhouetteSegments = 32;
constexpr int32_t ConeSegments = 32;
constexpr float LightColor[4] = {1.0f, 1.0f, 0.0f, 0.95f};
constexpr float OuterConeColor[4] = {0.313f, 0.792f, 0.972f, 0.95f};
// Where a directional light's four arrows start: its centre and three points 120 degrees
// apart on a circle of 1.2.
constexpr float DirectionalArrowOffsets[4][2] = {{0.0f, 0.0f}, {-1.2f, 0.0f}, {0.6f, 1.0392f}, {0.6f, -1.0392f}};

// Divided by its length only when that is not tiny.
Vector3 normalised(const Vector3& v)
{
    const float squared = v.dot(v);
    return squared > 1e-6f ? v * (1.0f / std::sqrt(squared)) : v;
}
} // namespace

void DebugRenderer::addPoint(const float position[3], const float color[4], uint32_t category)
{
    if (!isCategoryEnabled(category))
        return;
    appendVertex(currentSet().points, position, color);
}

void DebugRenderer::addLine(const float position0[3], const float color0[4], const float position1[3],
                            const float color1[4], uint32_t category)
{
    if (!isCategoryEnabled(category))
        return;
    std::vector<float>& lines = currentSet().lines;
    appendVertex(lines, position0, color0);
    appendVertex(lines, position1, color1);
}

void DebugRenderer::addTriangle(const float position0[3], const float color0[4], const float position1[3],
                                const float color1[4], const float position2[3], const float color2[4],
                                uint32_t category)
{
    if (!isCategoryEnabled(category))
        return;
    std::vector<float>& triangles = currentSet().triangles;
    appendVertex(triangles, position0, color0);
    appendVertex(triangles, position1, color1);
    appendVertex(triangles, position2, color2);
}

void DebugRenderer::clear()
{
    for (DebugPrimitiveSet* set : {&m_depthTestedSet, &m_alwaysVisibleSet}) {
        set->points.clear();
        set->lines.clear();
        set->triangles.clear();
    }
}

void DebugRenderer::addArrow(const float origin[3], const float direction[3], const float up[3], const float color[4],
                             uint32_t category, float length)
{
    if (!isCategoryEnabled(category))
        return;
    const float tip[3] = {origin[0] + direction[0] * length, origin[1] + direction[1] * length,
                          origin[2] + direction[2] * length};
    addLine(origin, color, tip, color, category);
    const float head = m_shapeSize * 0.125f;
    const float side[3] = {direction[1] * up[2] - direction[2] * up[1], direction[2] * up[0] - direction[0] * up[2],
                           direction[0] * up[1] - direction[1] * up[0]};
    for (const float* axis : {up, side}) {
        for (const float k : {-0.5f, 0.5f}) {
            float towards[3] = {k * axis[0] - direction[0], k * axis[1] - direction[1], k * axis[2] - direction[2]};
            normalise(towards);
            const float end[3] = {tip[0] + towards[0] * head, tip[1] + towards[1] * head, tip[2] + towards[2] * head};
            addLine(tip, color, end, color, category);
        }
    }
}

int32_t DebugRenderer::getAutomaticSegments(float radius)
{
    // Compared as floats first: a huge, negative or NaN radius is no integer.
    const float scaled = radius * 8.0f;
    if (scaled >= 128.0f)
        return 128;
    if (!(scaled >= 8.0f))
        return 8;
    return static_cast<int32_t>(scaled);
}

void DebugRenderer::addCircle(const Vector3& centre, const Vector3& normal, const float color[4], int32_t segments,
                              uint32_t category, float radius, float rotation)
{
    if (!isCategoryEnabled(category) || segments < 0)
        return;
    const int32_t n = segments == 0 ? getAutomaticSegments(radius) : segments;
    const Vector3 aux = normal.x == 0.0f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 p1 = normalised(normal.cross(aux));
    const Vector3 p2 = normal.cross(p1);
    const Vector3 u = p1 * std::cos(rotation) + p2 * std::sin(rotation);
    const Vector3 v = p2 * std::cos(rotation) - p1 * std::sin(rotation);
    const auto point = [&](int32_t i) {
        const float angle = 2.0f * MathUtil::Pi * static_cast<float>(i) / static_cast<float>(n);
        return centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
    };
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 a = point(i);
        const Vector3 b = point(i + 1);
        addLine(&a.x, color, &b.x, color, category);
    }
}

void DebugRenderer::addSphere(const Vector3& centre, const float* const colors[3], uint32_t category,
                              const Matrix44* transform, int32_t segments, bool viewFacingOnly,
                              const Vector3& viewDirection, float radius)
{
    const Vector3 worldCentre = transform != nullptr ? transform->transformPoint(centre) : centre;
    const int32_t n = segments == 0 ? getAutomaticSegments(radius) : segments;
    if (isCategoryEnabled(category) && n > 0) {
        const auto place = [transform](const Vector3& p) { return transform != nullptr ? transform->transformPoint(p) : p; };
        for (int32_t i = 0; i < n; ++i) {
            const float a0 = 2.0f * MathUtil::Pi * static_cast<float>(i) / static_cast<float>(n);
            const float a1 = 2.0f * MathUtil::Pi * static_cast<float>(i + 1) / static_cast<float>(n);
            const float c0 = std::cos(a0) * radius, s0 = std::sin(a0) * radius;
            const float c1 = std::cos(a1) * radius, s1 = std::sin(a1) * radius;
            const Vector3 ends[3][2] = {
                {centre + Vector3(c0, s0, 0.0f), centre + Vector3(c1, s1, 0.0f)},
                {centre + Vector3(0.0f, c0, s0), centre + Vector3(0.0f, c1, s1)},
                {centre + Vector3(c0, 0.0f, s0), centre + Vector3(c1, 0.0f, s1)},
            };
            for (int k = 0; k < 3; ++k) {
                const Vector3 a = place(ends[k][0]);
                const Vector3 b = place(ends[k][1]);
                if (viewFacingOnly && (a - worldCentre).dot(viewDirection) < 0.0f)
                    continue;
                addLine(&a.x, colors[k], &b.x, colors[k], category);
            }
        }
    }
    if (viewFacingOnly)
        addCircle(worldCentre, viewDirection, SilhouetteColor, SilhouetteSegments, category, radius, 0.0f);
}

void DebugRenderer::addBox(const BoundingAxisAlignedBox& box, const Matrix44* transform, const float color[4],
                           uint32_t category)
{
    if (!isCategoryEnabled(category))
        return;
    const Vector3& lo = box.getMin();
    const Vector3& hi = box.getMax();
    // Corner i takes the maximum on axis a when bit a of i is set.
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y, (i & 4) != 0 ? hi.z : lo.z);
        corners[i] = transform != nullptr ? transform->transformPoint(corner) : corner;
    }
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if ((i & bit) == 0)
                addLine(&corners[i].x, color, &corners[i | bit].x, color, category);
}

void DebugRenderer::addBoundingVolume(const BoundingVolume& volume, uint32_t category)
{
    if (volume.getType() == BoundingVolume::SphereType) {
        const float* const colors[3] = {BoundsColor, BoundsColor, BoundsColor};
        addSphere(volume.getCenter(), colors, category, nullptr, 0, false, Vector3(), volume.getRadius());
    } else if (volume.getType() == BoundingVolume::BoxType) {
        addBox(static_cast<const BoundingAxisAlignedBox&>(volume), nullptr, BoundsColor, category);
    }
}

void DebugRenderer::addCone(const Vector3& apex, const Vector3& direction, const Vector3& axisU,
                            const Vector3& axisV, const float color[4], uint32_t category, float angle, float length)
{
    if (!isCategoryEnabled(category))
        return;
    const Vector3 base = apex + direction * length;
    const float r = std::tan(angle * 0.5f) * length;
    addCircle(base, direction, color, ConeSegments, category, r, 0.0f);
    for (const Vector3& rim : {base + axisU * r, base - axisU * r, base + axisV * r, base - axisV * r})
        addLine(&apex.x, color, &rim.x, color, category);
}

void DebugRenderer::addLightSource(const Matrix44& world, uint32_t type, float range, float outerAngle,
                                   float innerAngle)
{
    if (!isCategoryEnabled(CategoryLights))
        return;
    const Vector3 position = world.getRow(3);
    const Vector3 direction = normalised(world.getRow(2)) * -1.0f;
    const Vector3 axisX = normalised(world.getRow(0));
    const Vector3 axisY = normalised(world.getRow(1));
    constexpr uint32_t Directional = 0, Point = 1, Spot = 2;
    if (type == Directional || type == Point)
        addPoint(&position.x, LightColor, CategoryLights);
    if (type != Spot) {
        const float* const colors[3] = {LightColor, LightColor, LightColor};
        addSphere(position, colors, CategoryLights, nullptr, 0, false, Vector3(), range);
    }
    if (type == Spot) {
        addArrow(&position.x, &direction.x, &axisX.x, LightColor, CategoryLights, range);
        addCone(position, direction, axisX, axisY, OuterConeColor, CategoryLights, outerAngle, range);
        addCone(position, direction, axisX, axisY, LightColor, CategoryLights, innerAngle, range);
    } else if (type == Directional) {
        for (const auto& offset : DirectionalArrowOffsets) {
            const Vector3 start =
                position - direction * (m_shapeSize * 0.5f) + axisX * offset[0] + axisY * offset[1];
            addArrow(&start.x, &direction.x, &axisX.x, LightColor, CategoryLights, m_shapeSize);
        }
    }
}
