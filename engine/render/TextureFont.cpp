#include "engine/render/TextureFont.h"

#include "base/io/ScopedFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The ".font" glyph file: little-endian, no magic.
constexpr size_t HeaderBytes = 12;     // font size, fixed advance, glyph count
constexpr size_t GlyphBytes = 28;      // code point, regular and bold metrics of 12 bytes each
constexpr size_t FixedAdvanceOffset = 4;
constexpr size_t GlyphCountOffset = 8;
constexpr size_t RegularOffset = 4;
constexpr size_t BoldOffset = 16;

template <typename T> T readValue(const uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

TextureFont::GlyphMetrics readMetrics(const uint8_t* data, float inverseFontSize)
{
    TextureFont::GlyphMetrics m;
    m.x = readValue<int16_t>(data);
    m.y = readValue<int16_t>(data + 2);
    m.width = data[4];
    m.height = data[5];
    m.offsetX = static_cast<int8_t>(data[6]);
    m.offsetY = static_cast<int8_t>(data[7]);
    m.advance = readValue<float>(data + 8) * inverseFontSize;
    return m;
}
} // namespace

TextureFont::TextureFont(const char* texturePath, const char* glyphFilePath)
    : m_texturePath(texturePath != nullptr ? texturePath : "")
{
    ScopedFile file(glyphFilePath);
    std::vector<uint8_t> data;
    if (file.readAll(data))
        loadGlyphFile(data.data(), data.size());
}

bool TextureFont::loadGlyphFile(const uint8_t* data, size_t size)
{
    m_glyphs.clear();
    if (size < HeaderBytes)
        return false;
    m_fontSize = readValue<float>(data);
    // Every advance is divided by the size.
    if (!(m_fontSize > 0.0f) || !std::isfinite(m_fontSize))
        return false;
    m_inverseFontSize = 1.0f / m_fontSize;
    m_fixedAdvance = readValue<float>(data + FixedAdvanceOffset) * m_inverseFontSize;
    const uint32_t count = readValue<uint32_t>(data + GlyphCountOffset);
    if ((size - HeaderBytes) / GlyphBytes < count)
        return false;
    m_glyphs.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + HeaderBytes + GlyphBytes * i;
        m_glyphs[i].codePoint = readValue<uint32_t>(record);
        m_glyphs[i].regular = readMetrics(record + RegularOffset, m_inverseFontSize);
        m_glyphs[i].bold = readMetrics(record + BoldOffset, m_inverseFontSize);
    }
    // Lookups bisect; a file out of order would hide glyphs.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.codePoint < b.codePoint; });
    return true;
}

const TextureFont::Glyph* TextureFont::findGlyph(uint32_t codePoint) const
{
    auto it = std::lower_bound(m_glyphs.begin(), m_glyphs.end(), codePoint,
                               [](const Glyph& g, uint32_t cp) { return g.codePoint < cp; });
    return it != m_glyphs.end() && it->codePoint == codePoint ? &*it : nullptr;
}

bool TextureFont::hasGlyph(uint32_t codePoint) const
{
    if (codePoint == '\r' || codePoint == '\n')
        return true;
    const Glyph* glyph = findGlyph(codePoint);
    return glyph != nullptr && glyph->regular.x != NoGlyph;
}
