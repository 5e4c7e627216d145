#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The engine's bitmap font. For now it reads the ".font" glyph file (metrics of every
// character) and answers glyph questions; the glyph texture and the drawing come with the
// render device.
class TextureFont
{
public:
    struct GlyphMetrics
    {
        int16_t x; // 0x7FFF: no glyph
        int16_t y;
        uint8_t width;
        uint8_t height;
        int8_t offsetX;
        int8_t offsetY;
        float advance; // a fraction of the font size once loaded
    };
    struct Glyph
    {
        uint32_t codePoint;
        GlyphMetrics regular;
        GlyphMetrics bold;
    };

    static constexpr int16_t NoGlyph = 0x7FFF;

    // Never fails outwardly: a glyph file that cannot be read leaves the font without glyphs.
    TextureFont(const char* texturePath, const char* glyphFilePath);

    // Parses a glyph file's bytes; false when it is too short for its header or glyph count.
    bool loadGlyphFile(const uint8_t* data, size_t size);

    bool hasGlyphTable() const { return !m_glyphs.empty(); }
    uint32_t getNumGlyphs() const { return static_cast<uint32_t>(m_glyphs.size()); }
    // True for carriage return, line feed and every code point with a glyph.
    bool hasGlyph(uint32_t codePoint) const;
    const Glyph* findGlyph(uint32_t codePoint) const;

    void setAspectRatio(float aspectRatio) { m_aspectRatio = aspectRatio; }
    float getAspectRatio() const { return m_aspectRatio; }
    float getFontSize() const { return m_fontSize; }
    float getFixedAdvance() const { return m_fixedAdvance; }
    const std::string& getTexturePath() const { return m_texturePath; }

private:
    std::string m_texturePath;
    std::vector<Glyph> m_glyphs;
    float m_aspectRatio = 1.3333334f;
    float m_fontSize = 0.0f;
    float m_inverseFontSize = 0.0f;
    float m_fixedAdvance = 0.0f;
};
