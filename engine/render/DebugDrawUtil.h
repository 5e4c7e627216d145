#pragma once

#include <cstdint>

class SceneRenderer;
class TextureFont;

// Quick debug drawing from game code on the engine's scene renderer and font. Lines, boxes
// and circles are always visible and drawn under category 511.
namespace DebugDrawUtil
{
// Centred text at the screen place of a world point, when that point is on or near the
// screen; the colour stays set on the font.
void drawText3D(SceneRenderer& renderer, TextureFont& font, const float position[3], const float color[4],
                const char* text, float size);
void drawLine(SceneRenderer& renderer, const float from[3], const float to[3], const float color[4]);
// The twelve edges of the axis-aligned cube centre +- size / 2.
void drawBox(SceneRenderer& renderer, const float center[3], const float color[4], float size);
// A horizontal circle of the given number of segments at the centre's height.
void drawCircle(SceneRenderer& renderer, const float center[3], int32_t segments, const float color[4],
                float radius);
} // namespace DebugDrawUtil
