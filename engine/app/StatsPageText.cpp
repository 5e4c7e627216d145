/*
 * Supplies the stats pages with a reset font, formatted text and a two-column layout, drawing
 * nothing when the context has no font.
 */
#include "engine/app/StatsPageText.h"

#include "base/string/StringUtil.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"

#include <cstdarg>
#include <utility>

namespace StatsPageText
{
TextureFont* prepareFont(RenderContext& context)
{
    TextureFont* font = context.font;
    if (font != nullptr) {
        font->setTextBold(false);
        font->setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return font;
}

bool format(std::string& text, const char* format, ...)
{
    // Formatting into a separate string lets text itself be one of the arguments, and keeps its
    // old content on failure.
    std::string line;
    va_list args;
    va_start(args, format);
    const bool formatted = StringUtil::appendFormatV(line, StringUtil::MaxFormattedLength, format, args);
    va_end(args);
    if (formatted)
        text = std::move(line);
    return formatted;
}

void drawProfilerColumns(RenderContext& context, const std::string& labels, const std::string& values)
{
    if (TextureFont* font = prepareFont(context)) {
        // Both columns start at the same height and size, so their rows line up.
        font->renderText(false, labels.c_str(), 0.03f, 0.94f, Size);
        font->renderText(true, values.c_str(), 0.29f, 0.94f, Size);
    }
}
} // namespace StatsPageText
