#include "engine/render/TextureFont.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <string>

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
