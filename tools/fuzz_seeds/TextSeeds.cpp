// Scripts, text, XML documents, index paths and fonts.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/scripting/lua/ScriptChunkFormat.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>

namespace fuzzseeds
{
namespace
{
// Used twice: writeLuaChunks pads it as source text, and writePreprocessorInputs compiles it to
// bytecode. The raw string lets the Lua quotes stand unescaped. Run as it is, update(16) lifts the
// first field's growth from 0.5 by 16 * 0.001, so the script returns 0.516.
const char* const GameScript = R"LUA(-- a mod's script as the game loads it
Farm = {}
local Farm_mt = {__index = Farm}

function Farm.new(name, fields)
    local self = setmetatable({}, Farm_mt)
    self.name = name or "farm"
    self.fields = fields or {}
    return self
end

function Farm:update(dt)
    for i, field in ipairs(self.fields) do
        field.growth = math.min(1, (field.growth or 0) + dt * 0.001)
    end
    local text = string.format("%s %d", self.name, #self.fields)
    if text:find("farm") then
        return text
    end
end

local farm = Farm.new("farm", {{growth = 0.5}, {}})
farm:update(16)
return farm.fields[1].growth
)LUA";

// Pairs of seed name and source text. The texts become std::string from C strings, so none may
// hold a zero byte. In bom.lua the last hex escape ends by itself, because the r of "return" is no
// hex digit; a word starting with a to f there would need the literal split in two.
const char* const SmallChunks[][2] = {
    {"arithmetic.lua", "local a, b = 3, 4.5\nreturn a * b + 2 ^ 3 - a % 2, math.floor(b), -b"},
    {"tables.lua", "local t = {1, 2, x = 'y', [3] = true}\nt.n = #t\nfor k, v in pairs(t) do t[k] = v end\n"
                   "return next(t), select('#', 1, 2), type(t), tostring(nil), tonumber('0x10')"},
    {"strings.lua", "local s = ('abc'):rep(3) .. [[long]] .. \"\\n\\t\\65\"\n"
                    "return s:upper(), s:sub(2, 4), s:byte(1), string.char(72, 105), s:gsub('a', '%%')"},
    {"closures.lua", "local function counter() local n = 0 return function() n = n + 1 return n end end\n"
                     "local c = counter() c() return c(), pcall(error, 'boom'), coroutine.wrap(function() "
                     "coroutine.yield(1) end)()"},
    {"bom.lua", "\xEF\xBB\xBFreturn 'with a byte-order mark'"},
    {"error_handler.lua", "setLuaErrorHandler(function(e) return e end)\nsetLuaErrorHandler(nil)\n"
                          "setLuaErrorHandler(42)\nreturn BX_PLATFORM_TYPE == BX_PLATFORM_TYPE_IOS"},
    {"loop.lua", "local sum = 0\nfor i = 1, 300 do sum = sum + i % 7 end\nlocal t = {}\n"
                 "for i = 1, 50 do t[#t + 1] = tostring(i) end\nreturn sum, table.concat(t, ',')"},
};

// Six consecutive lengths give each pairing of the two remainders exactly once, as 2 and 3 share
// no factor. The padding is spaces after the last newline, so the six scripts differ in size but
// not in meaning.
void writeLuaChunks(Corpus& corpus)
{
    // The target names the chunk and gives it an environment by the input's size modulo 2
    // and 3: one size of each residue.
    for (int pad = 0; pad < 6; ++pad)
        corpus.add("lua_chunk_fuzz", "game_script_" + std::to_string(pad) + ".lua", GameScript + std::string(pad, ' '));
    // These go in at their natural size alone, so each one meets a single pairing of chunk name
    // and environment.
    for (const auto& chunk : SmallChunks)
        corpus.add("lua_chunk_fuzz", chunk[0], chunk[1]);
}

// A compiled chunk scrambled as the game's packer does: the reader adds back what is taken here.
std::string scramble(std::string chunk, uint8_t version)
{
    // The version byte is set in the header, which stays unscrambled so that a reader can tell
    // which table to use. The chunk must reach past VersionOffset, since the index is not checked.
    chunk[ScriptChunkFormat::VersionOffset] = char(version);
    // The index counts from the start of the chunk, header included, and the key below depends on
    // it. A chunk no longer than the header gets nothing but the new version byte.
    for (size_t i = ScriptChunkFormat::HeaderSize; i < chunk.size(); ++i) {
        // Any version other than ScrambledVersion3 takes the second table. The sum is cut to 8
        // bits: at i = 300 version 3 uses entry 4 plus 300, which counts as 44, and version 4 uses
        // entry 12 plus 301, which counts as 45.
        const uint8_t add = version == ScriptChunkFormat::ScrambledVersion3
                                ? uint8_t(ScriptChunkFormat::Version3Table[i % 8] + i)
                                : uint8_t(ScriptChunkFormat::Version4Table[i % 16] + i + 1);
        // The subtraction wraps modulo 256, so it can be undone exactly: 3 less 5 is stored as
        // 254, and adding 5 gives 3 again.
        chunk[i] = char(uint8_t(chunk[i]) - add);
    }
    return chunk;
}

// The marker texts need no outside tool and are added first. The compiled chunks follow, and a
// luajit command that fails ends the function with the seeds added so far kept.
void writePreprocessorInputs(Corpus& corpus)
{
    // The first byte holds the option bits (debug, profile, texture streaming).
    const std::string marked = "local level = 0\n--#debug print('debug build')\n--#profile startProfile()\n"
                               "--#textureStreaming streamTextures(true)\n--#unknown never()\nreturn level\n";
    // std::string(1, '\0') makes a real zero byte. A "\0" literal would turn into an empty string,
    // and the first letter of the script would then be read as the option bits.
    corpus.add("script_preprocess_fuzz", "markers_none.lua", std::string(1, '\0') + marked);
    corpus.add("script_preprocess_fuzz", "markers_debug.lua", std::string(1, '\1') + marked);
    // 7 is binary 111, which sets the three option bits together.
    corpus.add("script_preprocess_fuzz", "markers_all.lua", std::string(1, '\7') + marked);
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += std::string("--#") + ScriptChunkFormat::OptionNames[i % 3] + " step" + std::to_string(i) + "()\n";
    // 5 is binary 101: the lowest and the third option bit are set and the middle one is clear, so
    // kept and dropped markers alternate through the text.
    corpus.add("script_preprocess_fuzz", "markers_many.lua", std::string(1, '\5') + many);
    // Each option set, with a marker at the very end and one cut short.
    for (char options = 0; options < 8; ++options)
        corpus.add("script_preprocess_fuzz", "options_" + std::to_string(int(options)) + ".lua",
                   std::string(1, options) + marked + "--#debu" + "--#profile");
    // The doubled backslashes leave \n for printf to turn into line breaks. With && luajit runs
    // only once chunk.lua has been written.
    if (!corpus.run("printf 'local x = 1\\nreturn x + 1\\n' > chunk.lua && luajit -b chunk.lua chunk.out"))
        return;
    const std::string compiled = corpus.scratchFile("chunk.out");
    // An empty or header-only result stops here, because scramble would have no body to change and
    // the seeds below would not exercise the descrambling.
    if (compiled.size() <= ScriptChunkFormat::HeaderSize) {
        corpus.fail("luajit wrote no chunk");
        return;
    }
    // This chunk keeps the version byte luajit gave it, as the unscrambled counterpart of the next
    // two.
    corpus.add("script_preprocess_fuzz", "chunk_plain.ljbc", std::string(1, '\0') + compiled);
    corpus.add("script_preprocess_fuzz", "chunk_v3.ljbc",
               std::string(1, '\0') + scramble(compiled, ScriptChunkFormat::ScrambledVersion3));
    // The option byte is put in front after scrambling. Scrambling the joined string instead would
    // shift each index by one and give a different key.
    corpus.add("script_preprocess_fuzz", "chunk_v4.ljbc",
               std::string(1, '\2') + scramble(compiled, ScriptChunkFormat::ScrambledVersion4));
    // A whole script compiled, for the descrambling's longer runs.
    test::writeFile(corpus.scratchPath("game.lua"), GameScript);
    // game.lua comes from the same GameScript text that the Lua chunk seeds use, so both targets
    // work on one program in two forms.
    if (!corpus.run("luajit -b game.lua game.out"))
        return;
    const std::string game = corpus.scratchFile("game.out");
    corpus.add("script_preprocess_fuzz", "game_v3.ljbc",
               std::string(1, '\0') + scramble(game, ScriptChunkFormat::ScrambledVersion3));
    corpus.add("script_preprocess_fuzz", "game_v4.ljbc",
               std::string(1, '\0') + scramble(game, ScriptChunkFormat::ScrambledVersion4));
    // Chunk lengths of each size class the fuzzer tells apart.
    for (size_t length : {5u, 6u, 7u, 9u, 17u, 33u, 129u})
        if (length <= game.size())
            corpus.add("script_preprocess_fuzz", "chunk_" + std::to_string(length) + ".ljbc",
                       std::string(1, char(length % 8)) +
                           scramble(game.substr(0, length), length % 2 ? ScriptChunkFormat::ScrambledVersion3
                                                                       : ScriptChunkFormat::ScrambledVersion4));
}

// Feeds four targets in turn: the string parsers, the text filter, the text layout and the index
// paths. The short tables show one feature per entry, and the generated texts after them add
// length.
void writeStrings(Corpus& corpus)
{
    // The last text ends in a bare percent sign with no digits after it, and its other characters
    // include ones with a meaning of their own in a URL.
    const char* const strings[][2] = {
        {"floats.txt", "1.5,-2.25e3,0.001,42"},
        {"bytes.txt", "255 0 128"},
        {"quoted.txt", "one \"two three\" four"},
        {"base64.txt", "SGVsbG8sIGZhcm1lciE="},
        {"version.txt", "1.12.3"},
        {"url.txt", "a b&c=d/e?f#g%"},
    };
    for (const auto& s : strings)
        corpus.add("string_parsers_fuzz", s[0], s[1]);
    // Long lists and texts; the target picks options by the size modulo 2 and 3.
    std::string floats, words;
    // For i = 4 the float is 148.4e-2, and for i = 28 the product 1036 wraps to give 36.8e-2. The
    // list ends in a comma, so an empty item follows the last number. Every fifth word is a quoted
    // pair, 24 of the 120.
    for (int i = 0; i < 120; ++i) {
        floats += std::to_string(i * 37 % 1000) + "." + std::to_string(i % 10) + (i % 4 == 0 ? "e-2," : ",");
        words += (i % 5 == 0 ? "\"quoted words\" " : "word ");
    }
    corpus.add("string_parsers_fuzz", "long_floats.txt", floats);
    // The words alone come to 840 bytes, which leaves no remainder by 2 or by 3. The added x makes
    // 841, with remainder 1 for both, and ends the text in a word instead of a space.
    corpus.add("string_parsers_fuzz", "long_words.txt", words + "x");
    std::string base64;
    // Each piece is 16 characters without padding, so the repeats join into one valid run. The
    // padded group may come only at the very end: 1604 characters then stand for 1202 bytes.
    for (int i = 0; i < 100; ++i)
        base64 += "QmFzZTY0IHRleHQh";
    corpus.add("string_parsers_fuzz", "long_base64.txt", base64 + "SGk=");

    // The literal is split before "e aus" because e is a hex digit and would be drawn into the
    // escape. The last entry is not valid UTF-8: E9 and EF announce further bytes, but a space and
    // a v follow.
    const char* const texts[][2] = {
        {"plain.txt", "What a fine harvest this year"},
        {"blocked.txt", "oh bollocks, the tractor"},
        {"spaced.txt", "b.o.l.l.o.c.k.s and B O L L O C K S"},
        {"utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x9A\x9C \xD0\x9F\xD1\x80\xD0\xB8"},
        {"latin1.txt", "caf\xE9 na\xEFve"},
    };
    for (const auto& t : texts)
        corpus.add("text_filter_fuzz", t[0], t[1]);
    // Long mixed-script text with blocked words among the letters; the target takes its
    // mask flags from the size modulo 4: one size of each residue.
    std::string mixed;
    // The eighth piece is a zero-width space, which lands directly before a blocked word. The
    // splits before "e " and "ana" keep those letters out of the hex escapes.
    const char* const pieces[] = {"The harvest of ", "Gr\xC3\xBC\xC3\x9F" "e ",
                                  "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 ",
                                  "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 ", "\xC4\xB0stanbul ",
                                  "b-o-l-l-o-c-k-s ", "\xD4\xB1\xD5\xA2 ", "\xE2\x80\x8B", "BOLLOCKS! ",
                                  "\xEF\xBC\xA1\xEF\xBC\xA2 ", "ma\xC3\xB1" "ana "};
    // 11 is the length of pieces and must change with it. Forty steps make three full rounds and
    // then the first seven pieces once more.
    for (int i = 0; i < 40; ++i)
        mixed += pieces[i % 11];
    for (int pad = 0; pad < 4; ++pad)
        corpus.add("text_filter_fuzz", "long_mixed_" + std::to_string(pad) + ".txt", mixed + std::string(pad, '.'));

    // Four setting bytes (wrap width, alignments, line bounds, fixed advance; none of them 0,
    // since these texts are C strings), then the text.
    const char* const layouts[][2] = {
        {"wrapped.txt", "\x04\x02\x01\x01" "a long line of words that wraps\nand a second line"},
        {"hyphen.txt", "\x02\x0b\x82\x80" "well-known co-operative hyphen-ated words"},
        {"wide.txt", "\x01\x04\x01\x81" "WWW WWWW W\xC3\xA9\xC3\xA9 a\tb"},
    };
    for (const auto& l : layouts)
        corpus.add("text_layout_fuzz", l[0], l[1]);
    // Many lines and words of every width, glyphs the font lacks among them.
    std::string lines;
    // The parts overlap by divisor: i = 0 matches them all and gives a newline, "WWide ", "co-op "
    // and a euro sign with a tab, while i = 1 gives just "word ". The text therefore starts with
    // an empty line.
    for (int i = 0; i < 60; ++i)
        lines += std::string(i % 9 == 0 ? "\n" : "") + (i % 4 == 0 ? "WWide " : "word ") +
                 (i % 7 == 0 ? "co-op " : "") + (i % 11 == 0 ? "\xE2\x82\xAC\t" : "");
    // The seed is named after its second setting byte, giving 3, 28 and 21. A new entry needs a
    // different second byte, or two seeds would share one name.
    for (const char* settings : {"\x06\x03\x03\x01", "\x03\x1c\x82\x82", "\x07\x15\x01\x02"})
        corpus.add("text_layout_fuzz", "long_" + std::to_string(uint8_t(settings[1])) + ".txt", settings + lines);
    // Every alignment and line bound, on texts of each size class.
    for (uint8_t k = 1; k < 9; ++k) {
        // Each formula avoids zero: k = 8 would give 0 in the first byte and takes 1, and the
        // third has its lowest bit forced on. For k = 5 the bytes are 5, 26, 165 and 131. For k =
        // 8 the third is 265, which wraps to 9.
        const std::string settings = {char(k % 8 ? k % 8 : 1), char(k * 5 + 1), char(k * 33 | 1),
                                      char(k % 3 + 1 + (k & 4) * 32)};
        // The text lengths run 3, 5, 9 and so on up to 257 bytes, each one past a power of two.
        corpus.add("text_layout_fuzz", "settings_" + std::to_string(k) + ".txt",
                   settings + lines.substr(0, (size_t(1) << k) + 1));
    }

    // Console frames as the console hands them to the font (left, no wrapping, regular,
    // proportional): 23 log rows and the prompt with its cursor, or 24 rows when scrolled.
    const std::string consoleSettings = "\x08\x01\x04\x03";
    std::string longRows, emptyRows, utf8Rows, mixedRows;
    // The four frames grow side by side, so row n has the same long and UTF-8 text wherever it
    // appears.
    for (int row = 0; row < 24; ++row) {
        std::string wide;
        // Rows get longer downwards, from 30 words in row 0 to 53 in row 23. The numbers reach 23
        // * 52 = 1196, so word widths vary within a row as well.
        for (int word = 0; word < 30 + row; ++word)
            wide += "word" + std::to_string(row * word) + ' ';
        // Mixes characters of one, two, three and four bytes in one row.
        const std::string utf8 = std::string("caf\xC3\xA9 \xE2\x82\xAC") + std::to_string(row) +
                                 " \xE4\xB8\xAD\xE6\x96\x87 na\xC3\xAFve \xF0\x9F\x98\x80";
        // The prompt added below takes the place of the 24th row, so these frames come to 24 lines
        // too.
        if (row < 23) {
            longRows += wide + "\n";
            emptyRows += "\n";
            utf8Rows += utf8 + "\n";
        }
        // Long, empty and UTF-8 rows take turns, eight of each. The parentheses keep the newline
        // outside the choice, so an empty row still counts as a line.
        mixedRows += (row % 3 == 0 ? wide : row % 3 == 1 ? std::string() : utf8) + "\n";
    }
    corpus.add("text_layout_fuzz", "console_long.txt", consoleSettings + longRows + "# help_");
    corpus.add("text_layout_fuzz", "console_empty.txt", consoleSettings + emptyRows + "# ");
    corpus.add("text_layout_fuzz", "console_utf8.txt", consoleSettings + utf8Rows + "# caf\xC3\xA9_");
    // No prompt is added here, so this frame ends in a newline, unlike the three above.
    corpus.add("text_layout_fuzz", "console_scrolled.txt", consoleSettings + mixedRows);

    // The last path ends in a separator with no index after it.
    const char* const paths[][2] = {
        {"top.txt", "0"},
        {"deep.txt", "2|1"},
        {"arrows.txt", "1>2"},
        {"mixed.txt", "0|2>"},
    };
    for (const auto& p : paths)
        corpus.add("index_path_fuzz", p[0], p[1]);
    // Indices written with many digits, past what an index holds, and a closing separator.
    corpus.add("index_path_fuzz", "long_digits.txt", std::string(40, '0') + "2|" + std::string(25, '0') + "1|");
    corpus.add("index_path_fuzz", "closing.txt", "1|");
    // Leading zeros make the number long without changing its value: 2 digits give "01>02" and 130
    // digits give a path of 261 characters.
    for (size_t digits : {2u, 3u, 5u, 9u, 17u, 33u, 130u})
        corpus.add("index_path_fuzz", "digits_" + std::to_string(digits) + ".txt",
                   std::string(digits - 1, '0') + "1>" + std::string(digits - 1, '0') + "2");
}

// The three paths differ in form: one names an attribute after #, one an index in parentheses, one
// plain nested elements. An XML declaration must be the first thing in its document, so nothing
// may come between the path's line break and the "<?xml".
void writeXmlDocuments(Corpus& corpus)
{
    // The first line is the property path the target reads and writes.
    const char* const documents[][2] = {
        {"settings.xml", "settings.video#resolution\n<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                         "<settings><video resolution=\"1280x720\" vsync=\"true\"/><audio volume=\"0.8\">"
                         "<channel name=\"music\">0.5</channel></audio></settings>\n"},
        {"indexed.xml", "list.item(1)\n<list><item id=\"0\">first</item><item id=\"1\">second &amp; third</item>"
                        "<!-- a comment --><item><![CDATA[<raw>]]></item></list>"},
        {"nested.xml", "a.b.c\n<a><b><c x=\"1\" y='2'>text</c></b><b/></a>"},
    };
    for (const auto& d : documents)
        corpus.add("xml_document_fuzz", d[0], d[1]);
}

// If the Python tool fails, its font is left out and the two fonts built in memory are still
// added.
void writeFonts(Corpus& corpus)
{
    // The sample game's font as its tool writes it.
    if (corpus.run("python3 '" + corpus.source() + "/tools/default_font.py' ."))
        corpus.add("texture_font_fuzz", "default.font", corpus.scratchFile("defaultFont.font"));
    // Three glyphs: font size, fixed advance, count, then code point and two metric records.
    std::string font;
    // Appends the raw bytes of one value in the machine's own byte order. Writing field by field
    // keeps struct padding out of the file.
    auto put = [&font](const void* p, size_t n) { font.append(static_cast<const char*>(p), n); };
    const float size = 12.0f, fixed = 7.0f;
    // Must equal the number of code points in the loop below. The header takes 12 bytes and each
    // glyph 4 + 2 * 12 = 28, so the font is 96 bytes long.
    const uint32_t count = 3;
    put(&size, 4);
    put(&fixed, 4);
    put(&count, 4);
    for (uint32_t cp : {32u, 65u, 0x263Au}) {
        put(&cp, 4);
        for (int bold = 0; bold < 2; ++bold) {
            // The code point picks the x position: 32, 1 and 58 for the three glyphs.
            const int16_t x = int16_t(cp % 64), y = 0;
            const uint8_t metrics[4] = {7, 10, 1, 10};
            const float advance = 7.0f + float(bold);
            put(&x, 2);
            put(&y, 2);
            put(metrics, 4);
            put(&advance, 4);
        }
    }
    corpus.add("texture_font_fuzz", "three_glyphs.font", font);
    // Many glyphs over several scripts, stored out of order.
    std::string big;
    const float bigSize = 24.0f, bigFixed = 0.0f;
    // Used for the header and for the loop, so the two cannot disagree. The font comes to 12 + 200
    // * 28 = 5612 bytes.
    const uint32_t bigCount = 200;
    big.append(reinterpret_cast<const char*>(&bigSize), 4);
    big.append(reinterpret_cast<const char*>(&bigFixed), 4);
    big.append(reinterpret_cast<const char*>(&bigCount), 4);
    for (uint32_t i = 0; i < bigCount; ++i) {
        // Neighbouring glyphs jump between four ranges: i = 0 to 3 give 0x400, 0x27, 0xCE and
        // 0x4E15. The pattern repeats after 100 steps, so each code point is stored twice, the
        // second time with an x position 300 higher.
        const uint32_t cp = (i % 4 == 0 ? 0x400 : i % 4 == 1 ? 0x20 : i % 4 == 2 ? 0xC0 : 0x4E00) + (i * 7) % 50;
        big.append(reinterpret_cast<const char*>(&cp), 4);
        for (int bold = 0; bold < 2; ++bold) {
            const int16_t x = int16_t(i * 3), y = int16_t(i / 10);
            const uint8_t metrics[4] = {uint8_t(4 + i % 9), 14, uint8_t(i % 3), 12};
            // The two records of a glyph share position and metrics and differ in the advance
            // alone: 10 and 11 for i = 11.
            const float advance = float(5 + i % 6 + bold);
            big.append(reinterpret_cast<const char*>(&x), 2);
            big.append(reinterpret_cast<const char*>(&y), 2);
            big.append(reinterpret_cast<const char*>(metrics), 4);
            big.append(reinterpret_cast<const char*>(&advance), 4);
        }
    }
    corpus.add("texture_font_fuzz", "many_glyphs.font", big);
}
} // namespace

// The groups share nothing but the corpus, so a tool that fails in one does not keep the next from
// running.
void writeTextSeeds(Corpus& corpus)
{
    writeLuaChunks(corpus);
    writePreprocessorInputs(corpus);
    writeStrings(corpus);
    writeXmlDocuments(corpus);
    writeFonts(corpus);
}
} // namespace fuzzseeds
