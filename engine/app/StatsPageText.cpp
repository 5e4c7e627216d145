#include "engine/app/StatsPageText.h"

#include "base/string/StringUtil.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"

#include <cstdarg>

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
    text.clear();
    va_list args;
    va_start(args, format);
    const bool formatted = StringUtil::appendFormatV(text, StringUtil::MaxFormattedLength, format, args);
    va_end(args);
    return formatted;
}
} // namespace StatsPageText
