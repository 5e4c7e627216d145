#include "engine/render/DebugRenderer.h"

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
