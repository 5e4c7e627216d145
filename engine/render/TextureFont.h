#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RenderContext;

// The engine's bitmap font: the ".font" glyph file (metrics of every character), the text
// settings, measuring and the layout of 2D and 3D text into glyph quads. The glyph texture
// and the draw calls come with the render device; until then a flush drops the laid-out
// quads unseen.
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
    // Positions are signed normalised values of p / 4; u, v signed normalised texel fractions.
    struct FontVertex2D
    {
        int16_t x, y;
        uint32_t color;
        int16_t u, v;
    };
    struct FontVertex3D
    {
        float x, y, z;
        uint32_t color;
        int16_t u, v;
    };
    struct Text3DVertexList
    {
        std::vector<FontVertex3D> vertices;
    };
    struct Text3DBatch
    {
        Text3DVertexList depthTested;
        Text3DVertexList alwaysVisible;
    };
    // The state of the line breaker over one text.
    struct TextLineIterator
    {
        uint32_t position = 0;
        uint32_t lineStart = 0;
        int32_t lineLength = 0;
        float lineWidth = 0.0f;
        bool lineTerminated = false;
        int32_t breakPosition = -1;
        int32_t charsSinceBreak = 0;
        float widthSinceBreak = 0.0f;
        float breakCharWidth = 0.0f;
    };

    static constexpr int16_t NoGlyph = 0x7FFF;
    static constexpr uint32_t OpaqueWhite = 0xFFFFFFFFu;
    static constexpr float DefaultLineHeightScale = 1.1f;

    // Never fails outwardly: a glyph file that cannot be read leaves the font without glyphs.
    TextureFont(const char* texturePath, const char* glyphFilePath);

    // Parses a glyph file's bytes; false when it is too short for its header or glyph count.
    bool loadGlyphFile(const uint8_t* data, size_t size);

    bool hasGlyphTable() const { return !m_glyphs.empty(); }
    // The texture image is read once the glyphs are: its size, 0 when it failed to load.
    bool hasTexture() const { return m_textureWidth > 0; }
    uint32_t getTextureWidth() const { return m_textureWidth; }
    uint32_t getTextureHeight() const { return m_textureHeight; }
    uint32_t getNumGlyphs() const { return static_cast<uint32_t>(m_glyphs.size()); }
    // True for carriage return, line feed and every code point with a glyph.
    bool hasGlyph(uint32_t codePoint) const;
    const Glyph* findGlyph(uint32_t codePoint) const;
    // A new array (delete[]) with every code point without glyph, line breaks excepted,
    // replaced by the replacement's UTF-8 form; the copy ends at a malformed sequence.
    void replaceUnrenderableCharacters(const char* text, uint32_t replacement, char*& out) const;

    void setAspectRatio(float aspectRatio) { m_aspectRatio = aspectRatio; }
    float getAspectRatio() const { return m_aspectRatio; }
    float getFontSize() const { return m_fontSize; }
    float getFixedAdvance() const { return m_fixedAdvance; }
    const std::string& getTexturePath() const { return m_texturePath; }

    // Text settings: they hold for all later text.
    // A count of 0 (or -1) draws all lines from the first on.
    void setTextLineBounds(int32_t firstLine, int32_t count);
    // Each channel becomes the low byte of trunc(c * 255 + 0.5), unclamped.
    void setTextColor(float r, float g, float b, float a);
    void setTextBold(bool bold) { m_bold = bold; }
    void setTextAlignment(int32_t alignment) { m_alignment = alignment; }
    void setTextVerticalAlignment(int32_t alignment) { m_verticalAlignment = alignment; }
    // A width of 0 or less turns wrapping off.
    void setTextWrapWidth(float width, bool breakAnywhere);
    void setTextWidthScale(float scale) { m_widthScale = scale; }
    void setTextLineHeightScale(float scale) { m_lineHeightScale = scale; }
    void setTextDepthTestEnabled(bool enabled) { m_depthTestEnabled = enabled; }
    // The render target that receives later 3D text; null for the main view.
    void setTextRenderOverlay(const void* renderTarget) { m_renderTarget = renderTarget; }

    int32_t getTextFirstLine() const { return m_firstLine; }
    int32_t getTextLineCount() const { return m_lineCount; }
    uint32_t getTextColor() const { return m_color; } // RGBA8, red in the low byte
    bool getTextBold() const { return m_bold; }
    int32_t getTextAlignment() const { return m_alignment; }
    int32_t getTextVerticalAlignment() const { return m_verticalAlignment; }
    float getTextWrapWidth() const { return m_wrapWidth; }
    bool getTextBreakAnywhere() const { return m_breakAnywhere; }
    float getTextWidthScale() const { return m_widthScale; }
    float getTextLineHeightScale() const { return m_lineHeightScale; }
    bool getTextDepthTestEnabled() const { return m_depthTestEnabled; }
    const void* getTextRenderOverlay() const { return m_renderTarget; }

    // 2D text at a screen position (y grows upwards), size the text height in screen units.
    void renderText(bool fixedWidth, const char* text, float x, float y, float size);
    // Text in world space, turned about x, then y, then z (radians), into the current target.
    void renderText3D(bool fixedWidth, const char* text, float x, float y, float z, float rx, float ry, float rz,
                      float size);
    // Draws and empties the queued 2D text.
    void flushText(RenderContext& context);
    // Empties the 3D text of a target (null: the main view) at the end of its view.
    void endText3D(const void* renderTarget);

    const std::vector<FontVertex2D>& getText2DVertices() const { return m_vertices2D; }
    // Null when no 3D text was ever queued for the target.
    const Text3DBatch* getText3DBatch(const void* renderTarget) const;

    // Measures, with the layout's own rules; is3D takes the size as it is, 2D scales the
    // horizontal measures by width scale / aspect ratio.
    float getTextWidth(bool is3D, bool fixedWidth, const char* text, float size);
    float getTextHeight(bool is3D, bool fixedWidth, const char* text, uint32_t& lineCount, float size);
    uint32_t getTextLength(bool is3D, bool fixedWidth, const char* text, uint32_t lines, float size);
    uint32_t getTextLineLength(bool is3D, bool fixedWidth, const char* text, float size, float width);

    // Produces the next line; true when a line was produced and more text may follow,
    // false at the end with the partial line left in the iterator.
    bool nextLine(TextLineIterator& it, const char* text, bool fixedWidth, bool breakAnywhere, float scale,
                  float wrapWidth);

private:
    void loadTextureImage();
    // The metrics of the character at the iterator position, which moves behind it; null at
    // the end of the text. A code point not in the table gets a placeholder (and one warning).
    const GlyphMetrics* decodeGlyph(uint32_t& position, const char* text, uint32_t& codePoint);
    const Glyph& insertGlyphRecord(uint32_t codePoint);
    float horizontalScale(bool is3D, float size) const
    {
        return is3D ? size : m_widthScale * size / m_aspectRatio;
    }
    // Lays out every drawn line; addLine receives the line's start, characters, width and y.
    template <typename AddLine>
    void layoutLines(bool fixedWidth, const char* text, float scale, float y, float size, AddLine addLine);
    template <typename PutVertex>
    void addLineQuads(bool fixedWidth, const char* text, const TextLineIterator& line, float x, float lineY,
                      float horizontal, float vertical, PutVertex putVertex);

    std::string m_texturePath;
    std::vector<Glyph> m_glyphs;
    float m_aspectRatio = 1.3333334f;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    float m_inverseTextureWidth = 0.0f;
    float m_inverseTextureHeight = 0.0f;
    float m_fontSize = 0.0f;
    float m_inverseFontSize = 0.0f;
    float m_fixedAdvance = 0.0f;
    int32_t m_firstLine = 0;
    int32_t m_lineCount = -1;
    uint32_t m_color = OpaqueWhite;
    bool m_bold = false;
    int32_t m_alignment = 0;
    int32_t m_verticalAlignment = 0;
    float m_wrapWidth = 0.0f;
    bool m_breakAnywhere = true;
    float m_widthScale = 1.0f;
    float m_lineHeightScale = DefaultLineHeightScale;
    bool m_depthTestEnabled = true;
    const void* m_renderTarget = nullptr;
    std::vector<FontVertex2D> m_vertices2D;
    std::map<const void*, Text3DBatch> m_batches3D;
};
