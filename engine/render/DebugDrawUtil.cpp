/*
 * Turns world-space input into debug text, lines, boxes and circles. Boxes and circles break down
 * into drawLine calls, which queue lines on the scene renderer's DebugRenderer; they appear when
 * that renderer draws, and only if its category mask let them in. Text skips that queue and goes
 * straight to the font.
 */
#include "engine/render/DebugDrawUtil.h"

#include "engine/render/DebugRenderer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/TextureFont.h"

#include <cmath>
#include <numbers>

namespace
{
// Sets the nine lowest bits; one of them in the renderer's mask is enough for a line to be
// collected.
constexpr uint32_t DebugDrawCategory = 511;
constexpr int32_t AlignLeft = 0;
constexpr int32_t AlignCentre = 1;
// Circles beyond this many segments are runaway counts and draw nothing.
constexpr int32_t MaxCircleSegments = 65536;
} // namespace

void DebugDrawUtil::drawText3D(SceneRenderer& renderer, TextureFont& font, const float position[3],
                               const float color[4], const char* text, float size)
{
    float screen[3];
    renderer.projectThroughMainView(position, screen);
    const float x = screen[0];
    const float y = screen[1];
    // Written as a negated acceptance test so that a NaN coordinate, which fails its comparison,
    // also returns here.
    if (!(x > -1.0f && x < 2.0f && y > -1.0f && y <= 1.0f && screen[2] < 2.0f))
        return;
    font.setTextAlignment(AlignCentre);
    font.setTextBold(false);
    font.setTextColor(color[0], color[1], color[2], color[3]);
    font.renderText(false, text, x, y, size);
    font.setTextAlignment(AlignLeft);
}

void DebugDrawUtil::drawLine(SceneRenderer& renderer, const float from[3], const float to[3], const float color[4])
{
    DebugRenderer& debug = renderer.getDebugRenderer();
    debug.setNoDepthTest(true);
    debug.addLine(from, color, to, color, DebugDrawCategory);
    debug.setNoDepthTest(false);
}

void DebugDrawUtil::drawBox(SceneRenderer& renderer, const float center[3], const float color[4], float size)
{
    const float h = size * 0.5f;
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = center[0] + ((i & 1) != 0 ? h : -h);
        corners[i][1] = center[1] + ((i & 2) != 0 ? h : -h);
        corners[i][2] = center[2] + ((i & 4) != 0 ? h : -h);
    }
    // Linking a corner only to those with one more bit set yields each edge once: corner 5 (high x
    // and z) lacks only bit 2, so it links to corner 7.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if ((i & bit) == 0)
                drawLine(renderer, corners[i], corners[i | bit], color);
}

void DebugDrawUtil::drawCircle(SceneRenderer& renderer, const float center[3], int32_t segments,
                               const float color[4], float radius)
{
    if (segments <= 0 || segments > MaxCircleSegments)
        return;
    const auto point = [&](int32_t i, float out[3]) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
        out[0] = center[0] + std::cos(a) * radius;
        out[1] = center[1];
        out[2] = center[2] + std::sin(a) * radius;
    };
    for (int32_t i = 0; i < segments; ++i) {
        float p0[3];
        float p1[3];
        point(i, p0);
        // On the last pass i + 1 equals segments, a full turn, which closes the circle: four
        // segments use 0, 90, 180, 270 and 360 degrees.
        point(i + 1, p1);
        drawLine(renderer, p0, p1, color);
    }
}
