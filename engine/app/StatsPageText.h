#pragma once

#include <string>

struct RenderContext;
class TextureFont;

// What the application's stats pages share: their text settings and the text size.
namespace StatsPageText
{
constexpr float Size = 0.02f;

// The context's font with bold off and opaque white, or null when there is none.
TextureFont* prepareFont(RenderContext& context);
// printf into at most 2048 bytes; false (and text untouched) when formatting fails.
bool format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The two columns of a profiler page: section labels on the left, numbers beside them.
void drawProfilerColumns(RenderContext& context, const std::string& labels, const std::string& values);
} // namespace StatsPageText
