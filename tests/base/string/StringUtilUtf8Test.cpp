#include "base/string/StringUtilUtf8.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string take(char* text)
{
    if (text == nullptr)
        return "<null>";
    std::string copy(text);
    delete[] text;
    return copy;
}

std::string encode(uint32_t codePoint)
{
    char out[4];
    return std::string(out, StringUtil::utf8Encode(codePoint, out));
}

uint32_t decodeWhole(const std::string& text, uint32_t& length)
{
    uint32_t codePoint = 0;
    length = StringUtil::utf8Decode(text.c_str(), codePoint);
    return codePoint;
}

std::string upper(const std::string& text) { return take(StringUtil::utf8ToUpper(text.c_str())); }
std::string lower(const std::string& text) { return take(StringUtil::utf8ToLower(text.c_str())); }

// The bytes and a terminator in a buffer of exactly that size, so that ASan reports any
// read past the terminator.
std::vector<char> exact(const std::string& bytes)
{
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    buffer.shrink_to_fit();
    return buffer;
}
} // namespace

TEST(Utf8Decode, LenientAndStrictDecodersOnOneTable)
{
    constexpr uint32_t Untouched = 0xDEADBEEF;
    const struct
    {
        const char* bytes;
        uint32_t lenientLength;
        uint32_t codePoint; // Untouched when the lenient decoder fails
        uint32_t strictLength;
    } cases[] = {
        {"A", 1, 0x41, 1},
        {"", 1, 0, 1},
        {"\x7F", 1, 0x7F, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xC2\x80", 2, 0x80, 2},
        {"\xDF\xBF", 2, 0x7FF, 2},
        {"\xC0\x80", 2, 0, 0},             // overlong NUL
        {"\xC1\xBF", 2, 0x7F, 0},          // overlong
        {"\xC3\x41", 2, 0xC1, 0},          // continuation byte not 10xxxxxx
        {"\xE0\xA0\x80", 3, 0x800, 3},
        {"\xE0\x9F\xBF", 3, 0x7FF, 0},     // overlong three-byte form
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xED\x9F\xBF", 3, 0xD7FF, 3},
        {"\xED\xA0\x80", 3, 0xD800, 0},    // surrogate
        {"\xED\xBF\xBF", 3, 0xDFFF, 0},
        {"\xEF\xBF\xBF", 3, 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 4, 0x10000, 4},
        {"\xF0\x8F\xBF\xBF", 4, 0xFFFF, 0}, // overlong four-byte form
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", 4, 0x110000, 0},
        {"\xF5\x80\x80\x80", 4, 0x140000, 0},
        {"\xF7\xBF\xBF\xBF", 4, 0x1FFFFF, 0},
        {"\xF8\x80\x80\x80", 0, Untouched, 0},
        {"\xFF\xBF\xBF\xBF", 0, Untouched, 0},
        {"\x80\x41\x41\x41", 0, Untouched, 0}, // stray continuation byte
        {"\xBF", 0, Untouched, 0},
        {"\xC3", 0, Untouched, 0},             // truncated by the terminator
        {"\xE2\x82", 0, Untouched, 0},
        {"\xF0\x90\x80", 0, Untouched, 0},
        {"\xE2", 0, Untouched, 0},
    };
    for (const auto& c : cases) {
        const std::vector<char> buffer = exact(c.bytes);
        uint32_t codePoint = Untouched;
        EXPECT_EQ(StringUtil::utf8Decode(buffer.data(), codePoint), c.lenientLength) << test::toHex(c.bytes);
        EXPECT_EQ(codePoint, c.codePoint) << test::toHex(c.bytes);
        EXPECT_EQ(StringUtil::getUtf8SequenceLength(buffer.data()), c.strictLength) << test::toHex(c.bytes);
    }
}

TEST(Utf8Encode, BoundariesOfEachLength)
{
    const struct
    {
        uint32_t codePoint;
        const char* bytes;
    } cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"}, // surrogates are written all the same
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xF4\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::toHex(encode(c.codePoint)), test::toHex(c.bytes)) << std::hex << c.codePoint;

    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(StringUtil::utf8Encode(0x200000, out), 0u);
    EXPECT_EQ(std::string(out, 4), "xxxx");
    EXPECT_EQ(StringUtil::utf8Encode(0, out), 1u);
    EXPECT_EQ(out[0], '\0');
}

// Every value the encoder writes decodes back, and the strict test accepts exactly the
// scalar values of Unicode among them.
TEST(Utf8Encode, EveryCodePointRoundTrips)
{
    uint32_t failures = 0;
    for (uint32_t cp = 1; cp <= 0x1FFFFF && failures < 10; ++cp) {
        char buffer[5] = {};
        const uint32_t n = StringUtil::utf8Encode(cp, buffer);
        uint32_t decoded = 0;
        const bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        const uint32_t strict = StringUtil::getUtf8SequenceLength(buffer);
        if (StringUtil::utf8Decode(buffer, decoded) != n || decoded != cp || strict != (scalar ? n : 0)) {
            ADD_FAILURE() << std::hex << cp;
            ++failures;
        }
    }
}

// Python's UTF-8 decoder follows the same well-formedness rules: it is the reference for
// counting code points in byte soup around every lead-byte boundary.
TEST(Utf8Length, AgreesWithPythonOnRandomBytes)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    // Pieces: encoded code points near every length and range boundary, or single bytes
    // that are leads, continuations or neither.
    const uint32_t codePoints[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xD800, 0xDFFF,
                                   0xE000, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0x10FFFF, 0x110000, 0x1FFFFF};
    const uint8_t stray[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                             0xEF, 0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
    std::mt19937 rng(1234);
    std::vector<std::string> samples;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        for (uint32_t pieces = rng() % 5; pieces > 0; --pieces) {
            if (rng() % 4 != 0)
                s += encode(codePoints[rng() % std::size(codePoints)]);
            else
                s += static_cast<char>(stray[rng() % sizeof(stray)]);
        }
        samples.push_back(s);
    }
    test::TempDir dir;
    std::ostringstream lines;
    for (const std::string& s : samples)
        lines << test::toHex(s) << '\n';
    ASSERT_TRUE(test::writeFile(dir.file("in.txt"), lines.str()));
    const std::string script = "import sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "    try: print(len(bytes.fromhex(line.strip()).decode('utf-8')))\n"
                               "    except UnicodeDecodeError: print(0)\n";
    ASSERT_TRUE(test::writeFile(dir.file("count.py"), script));
    std::istringstream expected(test::runCommand(test::python() + " " + dir.file("count.py") + " " +
                                                 dir.file("in.txt")));
    uint32_t valid = 0;
    for (const std::string& s : samples) {
        uint32_t want = 99;
        ASSERT_TRUE(expected >> want);
        const std::vector<char> buffer = exact(s);
        EXPECT_EQ(StringUtil::utf8Length(buffer.data()), want) << test::toHex(s);
        valid += want != 0 ? 1 : 0;
    }
    EXPECT_GT(valid, 300u); // the sample reaches well-formed multi-byte text too
}

TEST(Utf8Length, Cases)
{
    const struct
    {
        const char* text;
        uint32_t length;
    } cases[] = {{"", 0},           {"abc", 3},          {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
                 {"ab\x80" "c", 0}, {"\xC0\x80", 0},     {"ok\xED\xA0\x80", 0},
                 {"\xC3", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::utf8Length(c.text), c.length) << test::toHex(c.text);
    EXPECT_EQ(StringUtil::utf8Length(nullptr), 0u);
}

TEST(Utf8Substring, StartsCountsAndMalformedText)
{
    const char* mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    const struct
    {
        const char* text;
        uint32_t start;
        int32_t count;
        const char* expected; // null for no result
    } cases[] = {
        {"abc", 3, -1, nullptr}, // a start at the end gives null, not an empty text
        {"abc", 3, 0, nullptr},
        {"abc", 7, 1, nullptr},
        {"abc", 0, 0, ""},
        {"abc", 1, 10, "bc"},
        {"abc", 0, -1, "abc"},
        {"abc", 2, 1, "c"},
        {"abc", 1, 1, "b"},
        {"abc", 0, -7, "abc"},
        {"", 0, -1, ""},
        {"", 0, 3, ""},
        {"", 1, -1, nullptr},
        {mixed, 1, 2, "\xC3\xA9\xE2\x82\xAC"},
        {mixed, 3, -1, "\xF0\x9F\x98\x80"},
        {mixed, 4, -1, nullptr},
        {"a\x80" "bc", 1, -1, "\x80" "bc"}, // only the skipped part is checked
        {"a\x80" "bc", 2, -1, nullptr},
        {"ab\x80" "c", 0, 3, "ab\x80" "c"}, // a count into malformed text takes the rest
        {"ab\xC3", 1, 1, "b"},
    };
    for (const auto& c : cases) {
        const std::vector<char> buffer = exact(c.text);
        EXPECT_EQ(take(StringUtil::utf8Substring(buffer.data(), c.start, c.count)),
                  c.expected ? c.expected : "<null>")
            << test::toHex(c.text) << " " << c.start << " " << c.count;
    }
    EXPECT_EQ(StringUtil::utf8Substring(nullptr, 0, -1), nullptr);
}

TEST(Latin1ToUtf8, LengthsAndByteOrderMark)
{
    const struct
    {
        const char* text;
        bool mark;
        const char* expected;
    } cases[] = {{"\xE9", true, "\xEF\xBB\xBF\xC3\xA9"},
                 {"\xE9", false, "\xC3\xA9"},
                 {"", true, "\xEF\xBB\xBF"},
                 {"", false, ""},
                 {"a\x80z\xFF", false, "a\xC2\x80z\xC3\xBF"}};
    for (const auto& c : cases) {
        char* out = nullptr;
        const uint32_t n = StringUtil::latin1ToUtf8(c.text, out, c.mark);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(n, strlen(c.expected)) << test::toHex(c.text);
        EXPECT_EQ(test::toHex(std::string(out, n + 1)), test::toHex(std::string(c.expected, n + 1)));
        delete[] out;
    }
}

TEST(Latin1ToUtf8, EveryByteAgreesWithPython)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string expected = test::runCommand(
        test::python() + " -c \"print(bytes(range(1, 256)).decode('latin-1').encode('utf-8').hex())\"");
    char* out = nullptr;
    const uint32_t n = StringUtil::latin1ToUtf8(all.c_str(), out, false);
    EXPECT_EQ(test::toHex(std::string(out, n)) + "\n", expected);
    delete[] out;
}

TEST(CaseMapping, TellingRows)
{
    const struct
    {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"a", "A", "a"},
        {"A", "A", "a"},
        {"\xC2\xB5", "\xCE\x9C", "\xC2\xB5"},          // µ upper-cases to Greek Mu
        {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},          // ÿ to Ÿ
        {"\xC4\xB1", "I", "\xC4\xB1"},                 // dotless ı
        {"\xC5\xBF", "S", "\xC5\xBF"},                 // long s
        {"\xC7\x85", "\xC7\x84", "\xC7\x86"},          // title-case Dž goes both ways
        {"\xC4\xB0", "\xC4\xB0", "i"},                 // İ lowers to ASCII i
        {"\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xC3\x9F"},  // ẞ lowers to ß
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},          // ß has no simple upper case
        {"\xE2\x84\xA6", "\xE2\x84\xA6", "\xCF\x89"},  // Ohm sign to ω
        {"\xE2\x84\xAA", "\xE2\x84\xAA", "k"},         // Kelvin sign to k: three bytes to one
        {"\xC9\x90", "\xE2\xB1\xAF", "\xC9\x90"},      // ɐ to Ɐ: two bytes to three
        {"\xC8\xBA", "\xC8\xBA", "\xE2\xB1\xA5"},      // Ⱥ to ⱥ: two bytes to three
        {"\xEA\x9E\x96", "\xEA\x9E\x96", "\xEA\x9E\x96"}, // U+A796, Unicode 8: no entry
        {"\xEA\xAD\xB0", "\xEA\xAD\xB0", "\xEA\xAD\xB0"}, // U+AB70
        {"\xE1\x8E\xA0", "\xE1\x8E\xA0", "\xE1\x8E\xA0"}, // Cherokee U+13A0
        {"\xE1\xB2\x90", "\xE1\xB2\x90", "\xE1\xB2\x90"}, // Georgian capital U+1C90
        {"\xE1\x83\x90", "\xE1\x83\x90", "\xE1\x83\x90"}, // Georgian U+10D0 stays lower
        {"\xEF\xBD\x81", "\xEF\xBC\xA1", "\xEF\xBD\x81"}, // full-width a
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"}, // beyond U+FFFE: never looked up
        {"Stra\xC3\x9F" "e \xD0\x9C\xD0\xB8\xD1\x80", "STRA\xC3\x9F" "E \xD0\x9C\xD0\x98\xD0\xA0",
         "stra\xC3\x9F" "e \xD0\xBC\xD0\xB8\xD1\x80"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::toHex(upper(c.text)), test::toHex(c.upper)) << test::toHex(c.text);
        EXPECT_EQ(test::toHex(lower(c.text)), test::toHex(c.lower)) << test::toHex(c.text);
    }
}

TEST(CaseMapping, MalformedTextIsCutOff)
{
    EXPECT_EQ(upper("abc\x80" "def"), "ABC");
    EXPECT_EQ(upper("abc\xC0\x80" "def"), "ABC");
    EXPECT_EQ(lower("XY\xED\xA0\x80Z"), "xy");
    EXPECT_EQ(upper("ab\xC3"), "AB");
    EXPECT_EQ(upper("\xFF"), "");
    EXPECT_EQ(take(StringUtil::utf8ToUpper(nullptr)), "");
}

namespace
{
// What one direction of case mapping does to every code point below U+10000.
struct CaseSweep
{
    std::map<uint32_t, uint32_t> changedPerBlock; // changed code points per block of 256
    uint32_t total = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t widened = 0;    // two-byte characters mapped to three bytes
    uint32_t asciiLeaks = 0; // ASCII characters mapped outside ASCII
};

CaseSweep sweep(char* (*map)(const char*))
{
    CaseSweep result;
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string text = encode(cp);
        const std::string mapped = take(map(text.c_str()));
        uint32_t length = 0;
        if (decodeWhole(mapped, length) == cp)
            continue;
        ++result.changedPerBlock[cp & 0xFF00];
        ++result.total;
        result.first = result.first ? result.first : cp;
        result.last = cp;
        result.widened += text.size() == 2 && mapped.size() == 3 ? 1 : 0;
        result.asciiLeaks += cp < 0x80 && static_cast<uint8_t>(mapped[0]) >= 0x80 ? 1 : 0;
    }
    return result;
}
} // namespace

// Maps every code point below U+10000 through the public functions and counts the ones
// that change per block of 256: the tables must hold exactly the Unicode 6.1 selection.
TEST(CaseMapping, TablesHoldTheExpectedBlocks)
{
    const CaseSweep up = sweep(StringUtil::utf8ToUpper);
    const CaseSweep down = sweep(StringUtil::utf8ToLower);
    const std::map<uint32_t, uint32_t> upBlocks = {
        {0x0000, 58},  {0x0100, 115}, {0x0200, 63},  {0x0300, 64},  {0x0400, 124}, {0x0500, 58},
        {0x1D00, 2},   {0x1E00, 124}, {0x1F00, 97},  {0x2100, 18},  {0x2400, 26},  {0x2C00, 108},
        {0x2D00, 40},  {0xA600, 35},  {0xA700, 53},  {0xFF00, 26}};
    const std::map<uint32_t, uint32_t> downBlocks = {
        {0x0000, 56},  {0x0100, 131}, {0x0200, 39},  {0x0300, 56},  {0x0400, 124}, {0x0500, 58},
        {0x1000, 40},  {0x1E00, 124}, {0x1F00, 96},  {0x2100, 21},  {0x2400, 26},  {0x2C00, 115},
        {0xA600, 35},  {0xA700, 56},  {0xFF00, 26}};
    EXPECT_EQ(up.changedPerBlock, upBlocks);
    EXPECT_EQ(down.changedPerBlock, downBlocks);
    EXPECT_EQ(up.total, 1011u);
    EXPECT_EQ(down.total, 1003u);
    EXPECT_EQ(up.first, 0x61u);
    EXPECT_EQ(up.last, 0xFF5Au);
    EXPECT_EQ(down.first, 0x41u);
    EXPECT_EQ(down.last, 0xFF3Au);
    EXPECT_EQ(up.widened, 10u);
    EXPECT_EQ(down.widened, 2u);
    EXPECT_EQ(up.asciiLeaks + down.asciiLeaks, 0u);
}

TEST(LevenshteinDistance, Cases)
{
    const struct
    {
        const char* a;
        const char* b;
        uint32_t distance;
    } cases[] = {
        {"book", "back", 2},
        {"abc", "ab", 1},
        {"kitten", "sitting", 3},
        {"flaw", "lawn", 2},
        {"", "", 0},
        {"abc", "", 3},
        {"h\xC3\xA9llo", "", 6},            // counted in bytes
        {"same", "same", 0},
        {"\xC3\xA9", "\xC3\xA8", 1},        // é and è share their lead byte
        {"\xC3\xA9", "\xD1\x88", 2},        // é and ш share nothing
        {"abcdef", "azced", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::getLevenshteinDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(StringUtil::getLevenshteinDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
    const char* text = "pointer";
    EXPECT_EQ(StringUtil::getLevenshteinDistance(text, text), 0u);
}
