/*
 * Fixes the exact behaviour of the string helpers: what the number readers accept and where they
 * stop, how texts are split, trimmed, replaced and searched, and where formatted text is cut.
 * Expected results are mostly written out by hand in tables. The readers for runs of numbers are
 * instead checked against loops over parseFloat, so they depend on the parseFloat cases holding.
 * Output slots often start with a filler value, which shows whether a helper wrote where it should
 * not have.
 */
#include "base/string/StringUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// consumed counts from the start of the text, so leading spaces and the sign are included.
struct FloatCase
{
    const char* text;
    float value;
    size_t consumed;
};

// GoogleTest finds this through the namespace of FloatCase, so it has to stay beside the struct.
// Failing cases are then named by their text.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseFloatTest : public ::testing::TestWithParam<FloatCase>
{
};
} // namespace

TEST_P(ParseFloatTest, ReadsValueAndStopsWhereTheRulesSay)
{
    const FloatCase& c = GetParam();
    // No case expects 123, so a reader that leaves the output alone fails.
    float value = 123.0f;
    const char* end = StringUtil::parseFloat(c.text, value);
    EXPECT_FLOAT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << '"' << c.text << '"';
}

// In " -1.5e2x" the space, sign, digits, dot and exponent make 7 bytes and the 'x' is left. "e3"
// has no digits before the 'e', yet both bytes are consumed and the value is 0. "4294967296" is
// 2^32 and wraps to 0, though all ten digits are consumed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFloatTest,
    ::testing::Values(FloatCase{" -1.5e2x", -150.0f, 7}, FloatCase{"1E5", 1.0f, 1}, FloatCase{"+3", 0.0f, 0},
                      FloatCase{"\t5", 0.0f, 0}, FloatCase{"5.", 5.0f, 2}, FloatCase{"1e", 1.0f, 2},
                      FloatCase{"e3", 0.0f, 2}, FloatCase{"1e-2", 0.01f, 4}, FloatCase{"4294967296", 0.0f, 10},
                      FloatCase{"  0.25", 0.25f, 6}, FloatCase{"12.5e+1", 125.0f, 7}, FloatCase{"", 0.0f, 0},
                      FloatCase{"-", 0.0f, 1}, FloatCase{"3.14159", 3.14159f, 7}));

TEST(StringUtilParse, NegativeZeroAndHugeExponent)
{
    float value = 1.0f;
    StringUtil::parseFloat("-0", value);
    // The sign needs its own check, because -0 and 0 compare equal.
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(value, 0.0f);
    StringUtil::parseFloat("1e2000000000", value); // must not spin for billions of steps
    EXPECT_TRUE(std::isinf(value));
    // The power of ten ends at infinity, and 1 divided by that is 0.
    StringUtil::parseFloat("1e-2000000000", value);
    EXPECT_EQ(value, 0.0f);
}

TEST(StringUtilParse, Integers)
{
    // Unlike parseFloat, these readers do not skip leading spaces. A minus counts for parseInt
    // alone, so "-7" is 0 unsigned. Digits wrap at 32 bits, which makes 4294967295 read as -1 when
    // signed.
    const struct
    {
        const char* text;
        int32_t intValue;
        uint32_t uintValue;
    } cases[] = {{"-", 0, 0}, {"12abc", 12, 12}, {" 5", 0, 0}, {"+3", 0, 0}, {"-7", -7, 0},
                 {"4294967296", 0, 0}, {"4294967295", -1, 4294967295u}, {"", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::parseInt(c.text), c.intValue) << c.text;
        EXPECT_EQ(StringUtil::parseUInt(c.text), c.uintValue) << c.text;
    }
    uint32_t out = 99;
    const char* text = "abc";
    // With no digits the output is set to 0 and the pointer does not move. A caller can tell a
    // missing number from a real 0 just by the pointer.
    EXPECT_EQ(StringUtil::parseUIntAdvance(text, out), text);
    EXPECT_EQ(out, 0u);
    text = "42x";
    EXPECT_EQ(StringUtil::parseUIntAdvance(text, out), text + 2);
    EXPECT_EQ(out, 42u);
}

TEST(StringUtilParse, Lists)
{
    uint8_t bytes[4] = {};
    // Values are cut to the slot's width: 300 - 256 = 44.
    EXPECT_EQ(StringUtil::parseUInt8List("300,2", bytes, 4, ','), 2u);
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[1], 2);

    float floats[4] = {9, 9, 9, 9};
    // Reading stops at two parts although the text has four, and the third slot keeps its filler.
    EXPECT_EQ(StringUtil::parseFloatList("1,2,3,4", floats, 2, ','), 2u);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 2.0f);
    EXPECT_EQ(floats[2], 9.0f);

    // A trailing separator makes a last, empty part.
    uint32_t uints[4] = {9, 9, 9, 9};
    EXPECT_EQ(StringUtil::parseUIntList("1,2,", uints, 4, ','), 3u);
    EXPECT_EQ(uints[2], 0u);
    EXPECT_EQ(StringUtil::parseUIntList("", uints, 4, ','), 0u);

    // An empty part between spaces reads 0 even though the float reader skips spaces.
    EXPECT_EQ(StringUtil::parseFloatList("1  2", floats, 4, ' '), 3u);
    EXPECT_EQ(floats[1], 0.0f);
    EXPECT_EQ(floats[2], 2.0f);

    int32_t ints[3];
    // A part that is not a number still takes a slot and reads 0, so later values keep their
    // positions.
    EXPECT_EQ(StringUtil::parseIntList("-5,x,7", ints, 3, ','), 3u);
    EXPECT_EQ(ints[0], -5);
    EXPECT_EQ(ints[1], 0);
    EXPECT_EQ(ints[2], 7);

    uint16_t shorts[2];
    // 65537 - 65536 = 1.
    EXPECT_EQ(StringUtil::parseUInt16List("65537;3", shorts, 2, ';'), 2u);
    EXPECT_EQ(shorts[0], 1);

    std::vector<float> vec;
    // Empty parts become 0 in the vector form too, but an entirely empty text adds no element.
    StringUtil::parseFloatVector("0.5;;-2", ';', vec);
    EXPECT_EQ(vec, (std::vector<float>{0.5f, 0.0f, -2.0f}));
    vec.clear();
    StringUtil::parseFloatVector("", ';', vec);
    EXPECT_TRUE(vec.empty());
}

// The number-run readers against loops of parseFloat, the general reader, over texts that
// end early, hold blanks of every kind, signs, exponents, stray bytes and long fractions.
TEST(StringUtilParse, NumberRunsReadAsParseFloatLoops)
{
    const char* texts[] = {"",
                           "1",
                           "0.5 1.25 -3",
                           "1 1 1 1 1",
                           "  7.125\t-8\n9.0009765625\r",
                           "-0 -0.0 0",
                           "1e3 2e-2 3e",
                           "4294967296.5 1.",
                           "12.34567890123 0.000001",
                           "1,2;3",
                           "1  2",
                           "x 1 2",
                           "1 x 2",
                           "- 3",
                           "5.5 ",
                           "0.999 0.000",
                           "1e2000000000 1"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        for (uint32_t count = 0; count <= 4; ++count) {
            // One byte after each number, until the text ends.
            float expected[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
            const char* p = text;
            // The byte after a number is skipped whatever it is. "1  2" gives 1 and 2 here,
            // because parseFloat skips the second space, whereas parseFloatList gives 1, 0 and 2.
            // For "x 1 2" the first read stays at 'x' and yields 0, and the skip moves past it.
            for (uint32_t i = 0; i < count && *p != '\0'; ++i) {
                p = StringUtil::parseFloat(p, expected[i]);
                if (*p != '\0')
                    ++p;
            }
            float read[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
            // The returned pointer must match as well, so the reader has to skip the last
            // separator just as the loop does.
            EXPECT_EQ(StringUtil::parseFloatsSeparated(text, read, count), p) << count;
            // Comparing bytes covers the sign of zero and the slots that should still hold -9.
            EXPECT_EQ(std::memcmp(read, expected, sizeof(read)), 0) << count;

            // Blanks before each number; a byte no number starts with ends the run.
            float blankExpected[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
            uint32_t expectedCount = 0;
            p = text;
            for (; expectedCount < count; ++expectedCount) {
                // parseFloat skips spaces but not tabs or line ends, so the loop removes all four
                // kinds first.
                while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                    ++p;
                if (*p == '\0')
                    break;
                // parseFloat writes 0 even when it finds no number. Reading into a local keeps the
                // slot at -9 until the result is known to count.
                float value = 0.0f;
                const char* next = StringUtil::parseFloat(p, value);
                // "1 x 2" stops at the 'x' with a count of 1. In "- 3" the lone minus is consumed,
                // so it counts as a number, -0, and 3 follows.
                if (next == p)
                    break;
                blankExpected[expectedCount] = value;
                p = next;
            }
            float blankRead[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
            EXPECT_EQ(StringUtil::parseFloatsBlankSeparated(text, blankRead, count), expectedCount) << count;
            EXPECT_EQ(std::memcmp(blankRead, blankExpected, sizeof(blankRead)), 0) << count;
        }
    }
}

TEST(StringUtilText, Trim)
{
    // Spaces, tabs and line ends are cut from both ends while inner blanks stay. A vertical tab is
    // not cut, and null gives an empty string.
    EXPECT_EQ(StringUtil::trim("\t a b\r\n"), "a b");
    EXPECT_EQ(StringUtil::trim(nullptr), "");
    EXPECT_EQ(StringUtil::trim(" \t\n"), "");
    EXPECT_EQ(StringUtil::trim("\v"), "\v");
}

TEST(StringUtilText, Split)
{
    // The result is not always the number of parts: an empty text, or one that trims to nothing,
    // returns 0 but still yields one empty part. With skipLeading a separator at the very start
    // does not cut, so ",a" stays whole. A separator of several characters matches as a unit, so
    // "a::b" gives two parts and not three.
    const struct
    {
        const char* text;
        const char* separator;
        bool trim;
        bool skipLeading;
        int32_t result;
        std::vector<std::string> parts;
    } cases[] = {
        {"", ",", false, false, 0, {""}},
        {"abc", ",", false, false, 1, {"abc"}},
        {"a,,b", ",", false, false, 3, {"a", "", "b"}},
        {",a", ",", false, true, 1, {",a"}},
        {",a", ",", false, false, 2, {"", "a"}},
        {"a, b ,", ",", true, false, 3, {"a", "b", ""}},
        {"1.2.3", ".", false, true, 3, {"1", "2", "3"}},
        {"a::b", "::", false, false, 2, {"a", "b"}},
        {" ", ",", true, false, 0, {""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(StringUtil::split(c.text, c.separator, out, c.trim, c.skipLeading), c.result) << c.text;
        EXPECT_EQ(out, c.parts) << c.text;
    }
}

TEST(StringUtilText, SplitQuotedAndInPlace)
{
    std::vector<std::string> out;
    // A separator between quotes does not cut, and the quotes stay in the part. The trailing space
    // adds no part, while the leading space in the next case adds an empty one.
    EXPECT_EQ(StringUtil::splitQuoted("a \"b c\" d ", " ", '"', false, out), 3u);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "\"b c\"", "d"}));
    out.clear();
    EXPECT_EQ(StringUtil::splitQuoted(" x", " ", '\0', false, out), 2u);
    EXPECT_EQ(out, (std::vector<std::string>{"", "x"}));

    // The text is a writable array because the parts are read back as terminated strings inside
    // it. Each of the three slashes ends a part, and the empty rest after the last one counts too,
    // which makes four.
    char text[] = "a/b//";
    std::vector<char*> parts;
    StringUtil::splitInPlace(text, '/', parts);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[1], "b");
    EXPECT_STREQ(parts[2], "");
    EXPECT_STREQ(parts[3], "");
    char empty[] = "";
    parts.clear();
    StringUtil::splitInPlace(empty, '/', parts);
    EXPECT_TRUE(parts.empty());
}

TEST(StringUtilText, ReplaceAndRemove)
{
    // Inserted text is not searched again; otherwise replacing "a" with "aa" would never end.
    std::string text = "aa";
    StringUtil::replaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaa");
    text = "x-y-z";
    StringUtil::replaceAll(text, "-", "");
    EXPECT_EQ(text, "xyz");
    EXPECT_EQ(StringUtil::replaceCharCopy('\\', '/', "a\\b\\c"), "a/b/c");
    text = "a b c";
    StringUtil::removeChar(' ', text);
    EXPECT_EQ(text, "abc");

    // The length is passed in, so the zero byte is ordinary data. Four bytes remain, and the
    // five-byte comparison also covers the terminator written after them, which length does not
    // count.
    const char src[] = {'a', '\0', 'b', 'x', 'c'};
    char dst[6];
    uint32_t length = 0;
    StringUtil::removeCharCopy('x', 5, src, length, dst);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(dst, 5), std::string("a\0bc\0", 5));

    // The copy is a writable array that the caller frees with delete[].
    char* copy = StringUtil::duplicate("MiXeD");
    StringUtil::toLowerInPlace(copy);
    EXPECT_STREQ(copy, "mixed");
    delete[] copy;
}

TEST(StringUtilText, CaseInsensitiveTests)
{
    const char* hello = "Hello";
    EXPECT_EQ(StringUtil::findNoCase(hello, "LL"), hello + 2);
    // An empty search text finds nothing here, whereas the prefix and suffix tests accept an empty
    // text as a match.
    EXPECT_EQ(StringUtil::findNoCase(hello, ""), nullptr);
    EXPECT_EQ(StringUtil::findNoCase(hello, "LOX"), nullptr);
    EXPECT_EQ(StringUtil::findNoCase(nullptr, "a"), nullptr);
    EXPECT_TRUE(StringUtil::startsWith("dataS/x", "dataS"));
    EXPECT_FALSE(StringUtil::startsWith("datas/x", "dataS"));
    EXPECT_TRUE(StringUtil::startsWithNoCase("datas/x", "DATAS"));
    EXPECT_TRUE(StringUtil::startsWith("x", ""));
    EXPECT_TRUE(StringUtil::endsWithNoCase("image.PNG", ".png"));
    // The suffix is longer than the text, so the answer has to be false without comparing from
    // before the start.
    EXPECT_FALSE(StringUtil::endsWithNoCase("png", ".png"));
    EXPECT_TRUE(StringUtil::endsWithNoCase("a", ""));
}

TEST(StringUtilText, FindBytes)
{
    const char text[] = "abcdef";
    const char* end = text + 6;
    // A match must end before the end of the range: "cd" ends at offset 4 and is found, while "ef"
    // ends at 6 and is not. A zero length matches at the start, whatever the bytes are.
    EXPECT_EQ(StringUtil::findBytes(text, end, "cd", 2), text + 2);
    EXPECT_EQ(StringUtil::findBytes(text, end, "ef", 2), nullptr); // ends at the range's end
    EXPECT_EQ(StringUtil::findBytes(text, end, "abcdef", 6), nullptr);
    EXPECT_EQ(StringUtil::findBytes(text, end, "x", 0), text);
    EXPECT_EQ(StringUtil::findBytes(text, end, "zz", 2), nullptr);
}

TEST(StringUtilTest, AppendFormatAppendsAndCutsAtItsLimit)
{
    const struct
    {
        // The limit counts just the appended text and not the "head:" already there. "%4d %s"
        // makes "  42 done", and a limit of 4 keeps "  42". The call returns true even when the
        // text is cut.
        size_t limit;
        const char* expected;
    } cases[] = {
        {64, "head:  42 done"},
        {4, "head:  42"},
        {0, "head:"},
    };
    for (const auto& c : cases) {
        std::string text = "head:";
        EXPECT_TRUE(StringUtil::appendFormat(text, c.limit, "%4d %s", 42, "done"));
        EXPECT_EQ(text, c.expected) << c.limit;
    }
    // No limit beyond the longest text formatted at once.
    std::string text;
    StringUtil::appendFormat(text, 100000, "%3000d", 7);
    EXPECT_EQ(text.size(), StringUtil::MaxFormattedLength);
}
