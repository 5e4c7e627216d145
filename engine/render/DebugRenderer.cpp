#include "engine/render/DebugRenderer.h"

namespace
{
void appendVertex(std::vector<float>& out, const float position[3], const float color[4])
{
    out.insert(out.end(), {position[0], position[1], position[2], color[0], color[1], color[2], color[3]});
}
}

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
