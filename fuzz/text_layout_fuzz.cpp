// Script text of any bytes through the font's line breaker, layout and measures, under
// settings taken from the first bytes.
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Letters, blank, hyphen and one wide glyph; metrics as a ".font" file holds them.
std::vector<uint8_t> glyphFile()
{
    std::vector<uint8_t> bytes(12);
    const float size = 16.0f, fixed = 8.0f;
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &fixed, 4);
    uint32_t count = 0;
    auto add = [&](uint32_t cp, float advance) {
        uint8_t record[28] = {};
        std::memcpy(record, &cp, 4);
        for (int m = 0; m < 2; ++m) {
            uint8_t* metrics = record + 4 + 12 * m;
            metrics[4] = 8;
            metrics[5] = 12;
            metrics[6] = 1;
            metrics[7] = 12;
            std::memcpy(metrics + 8, &advance, 4);
        }
        bytes.insert(bytes.end(), record, record + 28);
        ++count;
    };
    for (uint32_t cp = 'a'; cp <= 'z'; ++cp)
        add(cp, 8.0f);
    add(' ', 4.0f);
    add('-', 6.0f);
    add(0xE9, 8.0f);
    add('W', 40.0f);
    std::memcpy(bytes.data() + 8, &count, 4);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> file = glyphFile();
    if (size < 4)
        return 0;
    TextureFont font("", "");
    font.loadGlyphFile(file.data(), file.size());
    font.setTextWrapWidth(static_cast<float>(data[0] % 8) * 0.25f, (data[1] & 1) != 0);
    font.setTextAlignment(data[1] >> 1 & 3);
    font.setTextVerticalAlignment(data[1] >> 3 & 3);
    font.setTextLineBounds(static_cast<int8_t>(data[2]) % 4, data[3] % 3);
    font.setTextBold((data[2] & 0x80) != 0);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const bool fixed = (data[3] & 0x80) != 0;
    font.renderText(fixed, text.c_str(), 0.5f, 0.5f, 0.05f);
    font.renderText3D(fixed, text.c_str(), 1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 1.0f);
    uint32_t lines = 0;
    (void)font.getTextWidth(false, fixed, text.c_str(), 1.0f);
    (void)font.getTextHeight(true, fixed, text.c_str(), lines, 1.0f);
    (void)font.getTextLength(false, fixed, text.c_str(), data[0], 1.0f);
    (void)font.getTextLineLength(true, fixed, text.c_str(), 1.0f, 0.75f);
    char* replaced = nullptr;
    font.replaceUnrenderableCharacters(text.c_str(), 0x25A1, replaced);
    delete[] replaced;
    RenderContext context;
    font.flushText(context);
    return 0;
}
