#include "engine/app/StatsPageText.h"

#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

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
    char line[2048];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length < 0)
        return false;
    text.assign(line, std::min(static_cast<size_t>(length), sizeof(line) - 1));
    return true;
}
} // namespace StatsPageText
