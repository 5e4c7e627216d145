#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IBlendState;
class ICommandBuffer;
class IConstantBuffer;
class IDepthStencilState;
class IIndexBuffer;
class IProgramObject;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class IVertexBuffer;
class IVertexDeclaration;
class Matrix44;
struct RenderContext;

// The engine's bitmap font: the ".font" glyph file (metrics of every character), the text
// settings, measuring and the layout of 2D and 3D text into glyph quads, and, given a render
// device, the glyph texture, the programs "font.cg" and "font3D.cg" and the draws. Without a
// device (or without program or texture) a flush drops the laid-out quads unseen.
class TextureFont
{
public:
    // Indices are 16-bit: a draw of more quads is split into runs of this many quads, each
    // run in vertex buffers of its own.
    static constexpr uint32_t MaxQuadsPerDraw = 16384;
    static constexpr uint32_t InitialQuadCapacity = 1024;

    // Two vertex buffers used in turn for each run of a draw; each keeps its own capacity.
    struct RunBuffers
    {
        std::unique_ptr<IVertexBuffer> buffers[2];
        uint32_t capacity[2] = {0, 0};
        RunBuffers();
        ~RunBuffers();
        RunBuffers(RunBuffers&&) noexcept;
        RunBuffers& operator=(RunBuffers&&) noexcept;
    };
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
        // Left unset: the layout sizes its output first and writes every vertex after.
        FontVertex2D() {}
        constexpr FontVertex2D(int16_t px, int16_t py, uint32_t c, int16_t pu, int16_t pv)
            : x(px), y(py), color(c), u(pu), v(pv)
        {
        }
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
        std::vector<RunBuffers> runs;
        uint32_t ring = 0;
    };
    struct Text3DBatch
    {
        Text3DVertexList depthTested;
        Text3DVertexList alwaysVisible;
        bool ready = false;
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
    // The device objects are made on the device when one is given.
    TextureFont(const char* texturePath, const char* glyphFilePath, IRenderDevice* device = nullptr);
    ~TextureFont();
    TextureFont(TextureFont&&) noexcept;
    TextureFont& operator=(TextureFont&&) noexcept;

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
    // Draws and empties the queued 2D text on the device's main command buffer.
    void flushText(RenderContext& context);
    // The main view's colour target: the 3D hooks read it as null.
    void setMainTarget(const void* renderTarget) { m_mainTarget = renderTarget; }
    const void* getMainTarget() const { return m_mainTarget; }
    // Uploads the 3D text of a target at the start of its view.
    void prepareText3D(const void* renderTarget);
    // Draws the uploaded text: depth-tested first, then always visible.
    void drawPreparedText3D(const void* renderTarget, const Matrix44& viewProjection, ICommandBuffer* commandBuffer);
    // Empties the 3D text of a target (null: the main view) at the end of its view.
    void endText3D(const void* renderTarget);

    // Device objects, for the renderer's checks.
    ITextureObject* getTexture() const { return m_texture.get(); }
    IProgramObject* getProgram2D() const { return m_program2D; }
    IProgramObject* getProgram3D() const { return m_program3D; }
    IIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
    uint32_t getQuadCapacity() const { return m_quadCapacity; }
    uint32_t getRing() const { return m_ring; }
    IVertexBuffer* getVertexBuffer(uint32_t run, uint32_t ring) const;
    IDepthStencilState* getDepthState2D() const { return m_depthState2D.get(); }
    IDepthStencilState* getDepthState3D() const { return m_depthState3D.get(); }
    IBlendState* getBlendState() const { return m_blendState.get(); }
    IRasterizerState* getRasterizerState() const { return m_rasterizerState.get(); }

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
    void createDeviceObjects();
    void loadTextureImage();
    const void* resolveTarget(const void* renderTarget) const
    {
        return renderTarget == m_mainTarget ? nullptr : renderTarget;
    }
    // Raises the quad capacity (at most one run) and rebuilds the "Font" index buffer.
    void ensureQuadCapacity(uint32_t quads);
    // Copies the vertices run by run into the next buffers of the ring; false when a buffer
    // cannot be made or mapped.
    bool uploadRuns(std::vector<RunBuffers>& runs, uint32_t ring, const void* vertices, uint32_t count,
                    uint32_t stride, const char* debugName);
    bool uploadText3DList(Text3DVertexList& list);
    // One indexed draw per run of the ring's buffers.
    void drawRuns(ICommandBuffer* commandBuffer, const std::vector<RunBuffers>& runs, uint32_t ring, uint32_t count,
                  IVertexDeclaration* declaration);
    // The metrics of the character at the iterator position, which moves behind it; null at
    // the end of the text. A code point not in the table gets a placeholder (and one warning).
    const GlyphMetrics* decodeGlyph(uint32_t& position, const char* text, uint32_t& codePoint);
    const Glyph& insertGlyphRecord(uint32_t codePoint);
    void indexAsciiGlyphs();
    float horizontalScale(bool is3D, float size) const
    {
        return is3D ? size : m_widthScale * size / m_aspectRatio;
    }
    // An ASCII glyph's quad at one text size, up to the pen and line positions.
    struct QuadGlyph
    {
        // Lane by lane, the quad's left, top, right and bottom are (corner + pen) + extent,
        // with the pen's x, y, x, y: corner holds left, top, left, top and extent 0, 0, width
        // and -drop. The pen then moves by step: advance, 0, advance, 0.
        float corner[4];
        float extent[4];
        float step[4];
        // Its four vertices, left-top, left-bottom, right-bottom, right-top, as words: the u, v
        // words in place, the positions and colour 0.
        uint32_t words[12];
        uint32_t stamp; // valid while it equals m_quadStamp
        uint8_t kind;   // one of the QuadGlyph* values below
    };
    static constexpr uint8_t QuadGlyphDrawn = 0;
    static constexpr uint8_t QuadGlyphBlank = 1;   // a glyph record without a glyph
    static constexpr uint8_t QuadGlyphMissing = 2; // no record: the general path warns
    // The text settings the quad glyphs hold for.
    struct QuadKey
    {
        float horizontal, vertical, inverseFontSize, fixedAdvance, inverseWidth, inverseHeight;
        bool fixedWidth, bold;
        bool operator==(const QuadKey&) const = default;
    };
    const QuadGlyph& quadGlyph(unsigned char c)
    {
        const QuadGlyph& q = m_quadGlyphs[c];
        return q.stamp == m_quadStamp ? q : makeQuadGlyph(c);
    }
    const QuadGlyph& makeQuadGlyph(unsigned char c);
    // Left-to-right unwrapped ASCII text from its first line on, from the quad glyphs; false
    // (nothing added) for any other text, which takes the general path.
    bool renderAsciiText(bool fixedWidth, const char* text, float x, float y, float size, float horizontal);
    // Lays out every drawn line; addLine receives the line's start, characters, width and y.
    template <typename AddLine>
    void layoutLines(bool fixedWidth, const char* text, float scale, float y, float size, AddLine addLine);
    // putQuad receives each glyph's left, top, right, bottom, u0, v0, u1 and v1.
    template <typename PutQuad>
    void addLineQuads(bool fixedWidth, const char* text, const TextLineIterator& line, float x, float lineY,
                      float horizontal, float vertical, PutQuad putQuad);

    std::string m_texturePath;
    std::vector<Glyph> m_glyphs;
    // The glyph index of each ASCII code point (-1: none), kept with m_glyphs.
    static constexpr uint32_t AsciiGlyphCount = 128;
    std::array<int32_t, AsciiGlyphCount> m_asciiGlyphs;
    std::array<QuadGlyph, AsciiGlyphCount> m_quadGlyphs{};
    QuadKey m_quadKey{};
    uint32_t m_quadStamp = 1; // moves on with every key and glyph table change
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
    const void* m_mainTarget = nullptr;

    IRenderDevice* m_device = nullptr;
    std::unique_ptr<ITextureObject> m_texture;
    IProgramObject* m_program2D = nullptr; // owned by the shader store
    IProgramObject* m_program3D = nullptr;
    std::unique_ptr<IVertexDeclaration> m_declaration2D;
    std::unique_ptr<IVertexDeclaration> m_declaration3D;
    std::unique_ptr<IIndexBuffer> m_indexBuffer;
    uint32_t m_quadCapacity = 0;
    std::vector<RunBuffers> m_runs2D;
    uint32_t m_ring = 0;
    std::unique_ptr<IConstantBuffer> m_constants3D;
    std::unique_ptr<IDepthStencilState> m_depthState2D;
    std::unique_ptr<IDepthStencilState> m_depthState3D;
    std::unique_ptr<IBlendState> m_blendState;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
};
