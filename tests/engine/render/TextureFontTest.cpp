#include "engine/render/TextureFont.h"
#include "engine/render/RenderContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A glyph file written by Python's struct module from (code point, regular x, advance)
// records; "size" and "count" override the header.
std::string pythonGlyphFile(const std::string& records, const std::string& size = "16.0",
                            const std::string& count = "len(g)", const std::string& cut = "")
{
    const std::string script = "import struct,sys\n"
                               "g=[" + records + "]\n"
                               "b=struct.pack('<ffI'," + size + ",8.0," + count + ")\n"
                               "for cp,x,adv in g:\n"
                               "  m=struct.pack('<hhBBbbf',x,0,8,12,1,12,adv)\n"
                               "  b+=struct.pack('<I',cp)+m+struct.pack('<hhBBbbf',x,0,8,12,1,12,adv*2)\n"
                               "sys.stdout.buffer.write(b" + cut + ")\n";
    test::TempDir dir;
    test::writeFile(dir.file("make.py"), script);
    return test::runCommand(test::python() + " " + dir.file("make.py"));
}

TextureFont parse(const std::string& bytes, bool& ok)
{
    TextureFont font("", "");
    ok = font.loadGlyphFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return font;
}
} // namespace

TEST(TextureFontTest, GlyphFilesFromAnOutsideWriter)
{
    const struct
    {
        std::string bytes;
        bool ok;
        uint32_t glyphs;
    } cases[] = {
        {pythonGlyphFile("(65,0,8.0),(66,10,4.0),(0x4E2D,20,16.0)"), true, 3},
        {pythonGlyphFile("(90,0,8.0),(65,10,8.0)"), true, 2},                   // out of order: sorted
        {pythonGlyphFile("(65,0,8.0),(66,10,8.0)", "16.0", "3"), false, 0},     // count beyond the data
        {pythonGlyphFile("(65,0,8.0)", "16.0", "len(g)", "[:20]"), false, 0},   // cut inside a record
        {pythonGlyphFile("(65,0,8.0)", "16.0", "len(g)", "[:11]"), false, 0},   // shorter than the header
        {pythonGlyphFile("(65,0,8.0)", "0.0"), false, 0},                       // no size to divide by
        {pythonGlyphFile("(65,0,8.0)", "16.0", "0xFFFFFFFF"), false, 0},        // huge count
        {pythonGlyphFile(""), true, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool ok = false;
        TextureFont font = parse(cases[i].bytes, ok);
        EXPECT_EQ(ok, cases[i].ok) << i;
        EXPECT_EQ(font.getNumGlyphs(), cases[i].glyphs) << i;
    }
    bool ok = false;
    TextureFont font = parse(cases[0].bytes, ok);
    EXPECT_TRUE(font.hasGlyph('A'));
    EXPECT_TRUE(font.hasGlyph(0x4E2D));
    EXPECT_TRUE(font.hasGlyph('\n'));
    EXPECT_TRUE(font.hasGlyph('\r'));
    EXPECT_FALSE(font.hasGlyph('C'));
    EXPECT_FLOAT_EQ(font.findGlyph('B')->regular.advance, 0.25f); // divided by the font size
    EXPECT_FLOAT_EQ(font.findGlyph('B')->bold.advance, 0.5f);
    EXPECT_FLOAT_EQ(font.getFixedAdvance(), 0.5f);
    EXPECT_EQ(font.findGlyph(0x4E2D)->regular.x, 20);

    TextureFont sorted = parse(cases[1].bytes, ok);
    EXPECT_TRUE(sorted.hasGlyph('A'));
    EXPECT_TRUE(sorted.hasGlyph('Z'));

    // A record whose x is 0x7FFF marks a code point without glyph.
    TextureFont missing = parse(pythonGlyphFile("(65,0x7FFF,8.0)"), ok);
    EXPECT_EQ(missing.getNumGlyphs(), 1u);
    EXPECT_FALSE(missing.hasGlyph('A'));
}

TEST(TextureFontTest, TheSampleGamesFontLoadsThroughTheFileManager)
{
    test::ServedFolder folder;
    folder.write("font.font", test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/font/defaultFont.font"));
    TextureFont font("font.png", "font.font");
    ASSERT_TRUE(font.hasGlyphTable());
    EXPECT_EQ(font.getNumGlyphs(), 95u);
    for (uint32_t cp = 32; cp <= 126; ++cp)
        EXPECT_TRUE(font.hasGlyph(cp)) << cp;
    EXPECT_FALSE(font.hasGlyph(0xE4));
    EXPECT_FLOAT_EQ(font.getFontSize(), 16.0f);

    TextureFont none("missing.png", "missing.font");
    EXPECT_FALSE(none.hasGlyphTable());
    EXPECT_FALSE(none.hasGlyph('A'));
}

namespace
{
// Lower-case letters, blank and hyphen advance half the font size, "W" two sizes; every glyph
// is 8 x 12 texels with offsets (1, 12).
TextureFont layoutFont()
{
    std::string records;
    for (char c = 'a'; c <= 'z'; ++c)
        records += "(" + std::to_string(static_cast<int>(c)) + ",0,8.0),";
    records += "(32,0,8.0),(45,0,8.0),(87,0,32.0)";
    bool ok = false;
    TextureFont font = parse(pythonGlyphFile(records), ok);
    EXPECT_TRUE(ok);
    font.setAspectRatio(1.0f);
    return font;
}

int16_t packed(float p)
{
    return static_cast<int16_t>(p * 8191.75f + 0.5f);
}
} // namespace

// 3D measures take the size as it is: at size 1 a letter is 0.5 wide.
TEST(TextureFontTest, LinesBreakAtBlanksHyphensOrInsideWords)
{
    const struct
    {
        const char* text;
        float wrap;
        bool breakAnywhere;
        uint32_t lines;
        float width;
        uint32_t lengthOfTwoLines;
    } cases[] = {
        {"ab cd", 2.2f, true, 2, 1.0f, 5},     // the blank belongs to neither line
        {"ab-cd", 2.2f, true, 2, 1.0f, 5},     // nor does the hyphen
        {"ab cd", 0.0f, true, 1, 2.5f, 5},     // no wrapping
        {"W", 1.0f, true, 1, 2.0f, 1},         // wider than the line: stays alone
        {"aaaaaa", 1.2f, true, 3, 1.0f, 4},    // cut inside the word
        {"aaaaaa", 1.2f, false, 1, 3.0f, 6},   // runs on
        {"ab\n", 0.0f, true, 1, 1.0f, 3},      // a word and its newline: one line
        {"ab\ncd", 0.0f, true, 2, 1.0f, 5},
        {"a b\nabc", 10.0f, true, 2, 1.5f, 7}, // the blank's break stays on its own line
        {"", 0.0f, true, 0, 0.0f, 0},
        {"\n\n", 0.0f, true, 2, 0.0f, 1}, // the first line and its newline, the empty second line
    };
    for (const auto& c : cases) {
        TextureFont font = layoutFont();
        font.setTextWrapWidth(c.wrap, c.breakAnywhere);
        uint32_t lines = 99;
        const float height = font.getTextHeight(true, false, c.text, lines, 1.0f);
        EXPECT_EQ(lines, c.lines) << c.text << " " << c.wrap;
        EXPECT_FLOAT_EQ(height, 1.0f + 1.1f * static_cast<float>(lines > 1 ? lines - 1 : 0)) << c.text;
        EXPECT_FLOAT_EQ(font.getTextWidth(true, false, c.text, 1.0f), c.width) << c.text << " " << c.wrap;
        EXPECT_EQ(font.getTextLength(true, false, c.text, 2, 1.0f), c.lengthOfTwoLines) << c.text << " " << c.wrap;
    }
    TextureFont font = layoutFont();
    font.setTextWrapWidth(2.2f, true);
    EXPECT_EQ(font.getTextLength(true, false, "ab cd", 1, 1.0f), 2u);
    EXPECT_EQ(font.getTextLength(true, false, "ab cd", 0, 1.0f), 2u); // fewer than one counts as one
    EXPECT_FLOAT_EQ(font.getTextWidth(true, true, "ab", 1.0f), 1.0f);  // fixed advance 8 of 16

    const struct
    {
        const char* text;
        float width;
        uint32_t count;
    } lineLengths[] = {
        {"abcd", 1.2f, 2}, {"abcd", 10.0f, 4}, {"ab\ncd", 10.0f, 2}, {"\nab", 10.0f, 0}, {"Wa", 1.0f, 0}, {"", 1.0f, 0},
    };
    for (const auto& c : lineLengths)
        EXPECT_EQ(font.getTextLineLength(true, false, c.text, 1.0f, c.width), c.count) << c.text;
}

TEST(TextureFontTest, TwoDimensionalMeasuresFollowWidthScaleAndAspectRatio)
{
    TextureFont font = layoutFont();
    font.setTextWidthScale(2.0f);
    EXPECT_FLOAT_EQ(font.getTextWidth(false, false, "ab", 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(font.getTextWidth(true, false, "ab", 1.0f), 1.0f); // 3D ignores the width scale
    font.setAspectRatio(2.0f);
    EXPECT_FLOAT_EQ(font.getTextWidth(false, false, "ab", 1.0f), 1.0f);
    font.setTextLineHeightScale(2.0f);
    uint32_t lines = 0;
    EXPECT_FLOAT_EQ(font.getTextHeight(false, false, "a\nb\nc", lines, 0.5f), 0.5f + 2 * 2.0f * 0.5f);
    EXPECT_EQ(lines, 3u);
}

TEST(TextureFontTest, SettingsAreStoredAsTheFontUsesThem)
{
    TextureFont font("", "");
    EXPECT_EQ(font.getTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(font.getTextLineCount(), -1);
    EXPECT_TRUE(font.getTextBreakAnywhere());
    EXPECT_TRUE(font.getTextDepthTestEnabled());
    EXPECT_FLOAT_EQ(font.getTextLineHeightScale(), 1.1f);
    const struct
    {
        float r, g, b, a;
        uint32_t rgba;
    } colors[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 0xFF0080FFu},
        {0.0f, 0.0f, 0.0f, 0.0f, 0u},
        {2.0f, -1.0f, 0.001f, 0.999f, 0xFF0002FEu}, // no clamping: low bytes of 510, -254, 0, 255
        {NAN, INFINITY, -INFINITY, 1e30f, 0x00000000u},
    };
    for (const auto& c : colors) {
        font.setTextColor(c.r, c.g, c.b, c.a);
        EXPECT_EQ(font.getTextColor(), c.rgba) << std::hex << c.rgba;
    }
    const struct
    {
        int32_t first, count, storedCount;
    } bounds[] = {{2, 0, -1}, {0, 3, 3}, {-1, -1, -1}, {5, 1, 1}};
    for (const auto& b : bounds) {
        font.setTextLineBounds(b.first, b.count);
        EXPECT_EQ(font.getTextFirstLine(), b.first);
        EXPECT_EQ(font.getTextLineCount(), b.storedCount);
    }
}

TEST(TextureFontTest, TextIsLaidOutIntoGlyphQuadsUntilTheFlush)
{
    TextureFont font = layoutFont();
    font.setTextColor(1.0f, 0.0f, 0.0f, 1.0f);
    font.renderText(false, "ab", 0.1f, 0.2f, 0.5f);
    const std::vector<TextureFont::FontVertex2D>& v = font.getText2DVertices();
    ASSERT_EQ(v.size(), 8u);
    // size 0.5 over a 16-pixel font: left = pen + (1 - 0.5) / 32, width 9 / 32, top 12.5 / 32, height 11 / 32.
    const float left = 0.1f + 0.5f / 32.0f, top = 0.2f + 12.5f / 32.0f;
    EXPECT_EQ(v[0].x, packed(left));
    EXPECT_EQ(v[0].y, packed(top));
    EXPECT_EQ(v[1].y, packed(top - 11.0f / 32.0f));
    EXPECT_EQ(v[2].x, packed(left + 9.0f / 32.0f));
    EXPECT_EQ(v[3].y, packed(top));
    EXPECT_NEAR(v[4].x, packed(left + 0.25f), 1); // the pen moved by half the size
    EXPECT_EQ(v[0].color, 0xFF0000FFu);
    RenderContext context;
    font.flushText(context);
    EXPECT_TRUE(font.getText2DVertices().empty());

    // Right alignment ends the line at x; line bounds keep only the third line, at y.
    font.setTextAlignment(2);
    font.setTextLineBounds(2, 1);
    font.renderText(false, "a\nb\nc", 0.5f, 0.2f, 0.5f);
    ASSERT_EQ(font.getText2DVertices().size(), 4u);
    EXPECT_EQ(font.getText2DVertices()[0].x, packed(0.5f - 0.25f + 0.5f / 32.0f));
    EXPECT_EQ(font.getText2DVertices()[0].y, packed(top));
    font.flushText(context);

    // Top alignment moves the baseline down by the size; positions beyond 4 units saturate.
    font.setTextLineBounds(0, 0);
    font.setTextAlignment(0);
    font.setTextVerticalAlignment(1);
    font.renderText(false, "a", 0.1f, 0.2f, 0.5f);
    EXPECT_NEAR(font.getText2DVertices()[0].y, packed(top - 0.5f), 1);
    font.renderText(false, "a", 100.0f, -100.0f, 0.5f);
    EXPECT_EQ(font.getText2DVertices()[4].x, 32767);
    EXPECT_EQ(font.getText2DVertices()[5].y, -32768);
}

// Plain ASCII text without wrapping is laid out from glyph quads kept per text size; a wrap
// width no line reaches sends the same text through the line breaker, which must write the
// very same vertices, whatever the alignment, advance, weight and size of each call.
TEST(TextureFontTest, UnwrappedTextMatchesTheLineBreakersLayout)
{
    const struct
    {
        const char* text;
        int32_t alignment, verticalAlignment;
        bool fixedWidth, bold;
    } cases[] = {
        {"ab cd-w", 0, 0, false, false},
        {"Wa\nb\n\ncz \n", 0, 0, false, false}, // empty lines and a trailing newline
        {"abc\nW", 1, 0, false, false},           // centred
        {"abc\nW w", 2, 1, false, false},         // right aligned, top aligned
        {"Wide W", 0, 1, true, false},            // fixed advance, a glyph wider than it
        {"bold\nW", 1, 0, false, true},
        {"a-b\x01c", 0, 0, false, false},        // a code point whose record has no glyph
        {"a b\ncd\nx-y z\nw", 1, 0, false, false}, // a newline after a line with breaks
        {"", 0, 0, false, false},
    };
    std::string records;
    for (char c = 'a'; c <= 'z'; ++c)
        records += "(" + std::to_string(static_cast<int>(c)) + "," + std::to_string(9 * (c - 'a')) + ",7.5),";
    records += "(32,250,4.0),(45,260,6.0),(87,270,19.0),(1,0x7FFF,3.0)";
    bool ok = false;
    TextureFont font = parse(pythonGlyphFile(records), ok);
    ASSERT_TRUE(ok);
    font.setAspectRatio(1.7f);
    font.setTextColor(0.2f, 0.4f, 0.6f, 0.8f);
    RenderContext context;
    for (const auto& c : cases) {
        font.setTextAlignment(c.alignment);
        font.setTextVerticalAlignment(c.verticalAlignment);
        font.setTextBold(c.bold);
        std::vector<std::vector<TextureFont::FontVertex2D>> laid;
        for (float wrap : {0.0f, 1e9f}) {
            font.setTextWrapWidth(wrap, true);
            // Two sizes in turn, each twice: the quads of one size must not serve the other.
            for (float size : {0.05f, 0.031f, 0.05f, 0.031f})
                font.renderText(c.fixedWidth, c.text, 0.13f, 0.71f, size);
            // Pens far off either edge, just past the packed range and not a number: each
            // saturates (or gives 0) alike.
            const float origins[][2] = {{-1e30f, 1e30f}, {4.001f, -4.0006f}, {-3e9f, 7e9f}, {NAN, -0.0f},
                                        {0.5f, -INFINITY}};
            for (const auto& origin : origins)
                font.renderText(c.fixedWidth, c.text, origin[0], origin[1], 0.05f);
            laid.push_back(font.getText2DVertices());
            font.flushText(context);
        }
        ASSERT_EQ(laid[0].size(), laid[1].size()) << c.text;
        for (size_t i = 0; i < laid[0].size(); ++i) {
            const TextureFont::FontVertex2D &a = laid[0][i], &b = laid[1][i];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.color == b.color && a.u == b.u && a.v == b.v)
                << c.text << " vertex " << i;
        }
    }
}

// The placeholder of a missing character joins the glyph table: characters sorted after it
// must still find their own glyphs, ASCII or not, however often the table grows.
TEST(TextureFontTest, GlyphsAfterAMissingCharacterStayTheirOwn)
{
    TextureFont font = layoutFont();
    font.renderText(false, "Wa-z", 0.0f, 0.0f, 0.5f);
    const std::vector<TextureFont::FontVertex2D> before = font.getText2DVertices();
    ASSERT_EQ(before.size(), 16u);
    test::LogCapture log;
    for (const char* missing : {"A", "\t", "0", "~", "\xC3\xA9", "B", "\x7F"}) {
        RenderContext context;
        font.flushText(context);
        font.renderText(false, missing, 0.0f, 0.0f, 0.5f);
        EXPECT_TRUE(font.getText2DVertices().empty()) << missing;
        font.renderText(false, "Wa-z", 0.0f, 0.0f, 0.5f);
        const std::vector<TextureFont::FontVertex2D>& after = font.getText2DVertices();
        ASSERT_EQ(after.size(), before.size()) << missing;
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_TRUE(after[i].x == before[i].x && after[i].y == before[i].y && after[i].u == before[i].u &&
                        after[i].v == before[i].v)
                << missing << " vertex " << i;
    }
    EXPECT_EQ(log.warnings.size(), 7u);
    EXPECT_EQ(font.getNumGlyphs(), 29u + 7u);
}

TEST(TextureFontTest, MissingCharactersAreReportedOnceAndReplaced)
{
    TextureFont font = layoutFont();
    {
        test::LogCapture log;
        font.renderText(false, "a\xE4\xB8\xAD\xE4\xB8\xAD", 0.0f, 0.0f, 0.5f); // a and U+4E2D twice
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "Warning: Character '20013' not found in texture font (\xE4\xB8\xAD in "
                                   "a\xE4\xB8\xAD\xE4\xB8\xAD).\n");
        EXPECT_FLOAT_EQ(font.getTextWidth(true, false, "\xE4\xB8\xAD", 1.0f), 0.0f);
        EXPECT_EQ(font.getText2DVertices().size(), 4u); // only the a
        EXPECT_FALSE(font.hasGlyph(0x4E2D));
        EXPECT_EQ(log.warnings.size(), 1u);
    }
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\xE4\xB8\xAD" "b", "a\xE2\x96\xA1" "b"},
        {"a\nb\rc", "a\nb\rc"},
        {"Zz", "\xE2\x96\xA1z"},
        {"a\xC3", "a"},         // a truncated sequence ends the copy
        {"", ""},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        font.replaceUnrenderableCharacters(c.text, 0x25A1, out);
        EXPECT_STREQ(out, c.expected) << c.text;
        delete[] out;
    }
}

TEST(TextureFontTest, ThreeDimensionalTextGoesToItsTargetAndSet)
{
    TextureFont font = layoutFont();
    // Turned a quarter about z: the line runs along world y.
    font.renderText3D(false, "ab", 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.5707964f, 1.0f);
    const TextureFont::Text3DBatch* main = font.getText3DBatch(nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->depthTested.vertices.size(), 8u);
    EXPECT_TRUE(main->alwaysVisible.vertices.empty());
    const TextureFont::FontVertex3D& first = main->depthTested.vertices[0];
    const TextureFont::FontVertex3D& second = main->depthTested.vertices[4];
    EXPECT_NEAR(second.y - first.y, 0.5f, 1e-5f);
    EXPECT_NEAR(second.x - first.x, 0.0f, 1e-5f);
    EXPECT_NEAR(first.z, 3.0f, 1e-6f);

    int target = 0;
    font.setTextRenderOverlay(&target);
    font.setTextDepthTestEnabled(false);
    font.renderText3D(false, "a", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_NE(font.getText3DBatch(&target), nullptr);
    EXPECT_EQ(font.getText3DBatch(&target)->alwaysVisible.vertices.size(), 4u);
    font.endText3D(nullptr);
    EXPECT_TRUE(font.getText3DBatch(nullptr)->depthTested.vertices.empty());
    EXPECT_EQ(font.getText3DBatch(&target)->alwaysVisible.vertices.size(), 4u);
}
