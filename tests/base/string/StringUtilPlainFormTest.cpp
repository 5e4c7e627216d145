// The number readers against plain, obviously right forms of the same rules: the value bits,
// the bytes consumed, the part counts and every written slot must match exactly.
#include "base/string/StringUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
// A null end never equals p, so the text then runs to its terminator; otherwise whichever comes
// first stops the reader.
bool plainMore(const char* p, const char* end) { return p != end && *p != '\0'; }
bool plainDigit(char c) { return c >= '0' && c <= '9'; }

// Digit by digit with a running scale, the whole fraction in double.
const char* plainFloat(const char* p, const char* end, float& out)
{
    // Spaces are the only blanks skipped. For " \t1" the reader takes the space, stops at the tab
    // and returns 0 with one byte consumed.
    while (plainMore(p, end) && *p == ' ')
        ++p;
    bool negative = false;
    // A minus is the only sign taken here. "+1.5" therefore reads as 0 with nothing consumed.
    if (plainMore(p, end) && *p == '-') {
        negative = true;
        ++p;
    }
    // The integer part wraps modulo 2^32, so "4294967296.25" reads as 0.25.
    uint32_t integer = 0;
    while (plainMore(p, end) && plainDigit(*p))
        integer = integer * 10u + static_cast<uint32_t>(*p++ - '0');
    float value = static_cast<float>(integer);
    if (plainMore(p, end) && *p == '.') {
        ++p;
        // Both the fraction and its shrinking scale stay in double and are rounded to float once,
        // just before the addition. The tests compare bits, so summing in float or dividing by a
        // power of ten could change the last bit and break the match.
        double fraction = 0.0;
        double scale = 0.1;
        while (plainMore(p, end) && plainDigit(*p)) {
            fraction += scale * (*p++ - '0');
            scale *= 0.1;
        }
        value += static_cast<float>(fraction);
    }
    if (plainMore(p, end) && *p == 'e') {
        // The 'e' is consumed even when no digits follow, so "1.5e" reads as 1.5 with all four
        // bytes used. An upper-case 'E' ends the number.
        ++p;
        bool negativeExponent = false;
        if (plainMore(p, end) && *p == '-') {
            negativeExponent = true;
            ++p;
        } else if (plainMore(p, end) && *p == '+') {
            ++p;
        }
        bool anyDigit = false;
        uint32_t bits = 0;
        while (plainMore(p, end) && plainDigit(*p)) {
            bits = bits * 10u + static_cast<uint32_t>(*p++ - '0');
            anyDigit = true;
        }
        // Digits that pass 2147483647 become a negative exponent here, which leaves the factor at
        // 1.
        const int32_t exponent = static_cast<int32_t>(bits);
        float factor = 1.0f;
        // The factor reaches infinity after 39 steps, and further steps could not change it.
        // Stopping there keeps a huge exponent from running for billions of rounds.
        if (anyDigit && exponent >= 1)
            for (int32_t i = 0; i < exponent && !std::isinf(factor); ++i)
                factor *= 10.0f;
        value = negativeExponent ? value / factor : value * factor;
    }
    // The sign is applied last, so "-0" keeps its sign bit.
    out = negative ? -value : value;
    return p;
}

// Cut at every separator first, then read each part's leading digits.
template <typename T>
uint32_t plainUnsignedList(const char* text, T* out, uint32_t maxCount, char separator)
{
    // An empty text has to leave before the split, which would otherwise report one empty part.
    if (maxCount == 0 || text == nullptr || *text == '\0')
        return 0;
    // Starting with one part means n separators give n + 1 parts: "3 " cut at spaces gives "3" and
    // an empty part. A '\0' separator never matches, so the whole text is then one part.
    std::vector<std::string> parts(1);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == separator)
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    uint32_t count = 0;
    for (const std::string& part : parts) {
        if (count == maxCount)
            break;
        // A part without leading digits still fills a slot, with 0. The value wraps at 32 bits and
        // is then cut to T, so 65536 becomes 0 in a 16-bit list.
        uint32_t value = 0;
        for (size_t i = 0; i < part.size() && plainDigit(part[i]); ++i)
            value = value * 10u + static_cast<uint32_t>(part[i] - '0');
        out[count++] = static_cast<T>(value);
    }
    return count;
}

uint32_t bitsOf(float v)
{
    // Comparing bits tells -0 from 0, which == on floats would not.
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

void expectFloatLikePlain(const std::string& text)
{
    // Both outputs start at the same odd value, so a reader that fails to write its result is
    // noticed. A failed ASSERT leaves just this helper, and the calling loop goes on to the next
    // text.
    float got = 7.0f, want = 7.0f;
    const char* gotEnd = StringUtil::parseFloat(text.c_str(), got);
    const char* wantEnd = plainFloat(text.c_str(), nullptr, want);
    ASSERT_EQ(bitsOf(got), bitsOf(want)) << '"' << text << "\" " << got << " vs " << want;
    ASSERT_EQ(gotEnd - text.c_str(), wantEnd - text.c_str()) << '"' << text << '"';
}

// Covers missing digits around the dot, the wrap at 2^32, fractions longer than a double can hold,
// exponents that overflow or vanish, and characters that end a number early.
const char* const EdgeFloats[] = {
    "", "-", "-0", "0.", ".", ".5", "-.5", "0.0", "0.05", "0.005", "0.0005", "0.999", "0.9999",
    "0.99999999999999999999", "1.000000000000000000001", "123456789.987654321", "4294967295.5",
    "4294967296.25", "99999999999999999999.9", "-3.14159e2", "2.5e-3", "1.5e+", "1.5e", "7.125x",
    "  -0.75", " \t1", "+1.5", "1.5.5", "1,5", "0.1234567890123456789", "0.0000000001", "1e38", "1e39",
    "-1e-45", "0.000e5", "12.3456789e-7", "9.99e", "0.5-", "0.25 0.5",
};

// Covers empty parts at the start, middle and end, values around the 8, 16 and 32-bit limits,
// signs, and letters or other blanks inside parts.
const char* const EdgeLists[] = {
    "", " ", "  ", "1", "1 2 3", "1  2", " 1 2", "1 2 ", "0 65535 65536 4294967295 4294967296",
    "99999999999999999999", "-1 -2", "+3 4", "1x 2y3 z", "12a34 5", "1\t2 3", "7,8 9", "00012 0",
    "1 2 3 4 5 6 7 8 9 10", "255 256 257", "a b c", "1\n2", "3 ", " ",
};
} // namespace

TEST(StringUtilPlainForm, ParseFloatMatchesThePlainDigitLoopOnEdgeInputs)
{
    for (const char* text : EdgeFloats)
        expectFloatLikePlain(text);
}

TEST(StringUtilPlainForm, ParseFloatMatchesEveryShortFraction)
{
    // Every fraction of up to five digits, after a few integer parts and both signs.
    for (const char* head : {"0.", "-0.", "1.", "37.", "-65535.", "16777217."}) {
        // 16777217 is 2^24 + 1, which float cannot hold, so the integer part is already rounded
        // before the fraction is added. Each head gets 111,110 fractions.
        std::string text = head;
        const size_t base = text.size();
        for (int length = 1; length <= 5; ++length) {
            int limit = 1;
            for (int i = 0; i < length; ++i)
                limit *= 10;
            for (int n = 0; n < limit; ++n) {
                text.resize(base);
                std::string digits = std::to_string(n);
                // Leading zeros pad the number to the wanted length, so n = 5 at length 3 gives
                // "005" and short values still test small fractions.
                text += std::string(static_cast<size_t>(length) - digits.size(), '0') + digits;
                expectFloatLikePlain(text);
            }
        }
    }
}

TEST(StringUtilPlainForm, ParseFloatMatchesRandomLongNumbers)
{
    // The fixed seed repeats the same sequence of raw numbers on each run.
    std::mt19937 random(48);
    std::uniform_int_distribution<int> digit(0, 9), length(0, 24), pick(0, 3);
    for (int round = 0; round < 20000; ++round) {
        std::string text = pick(random) == 0 ? "-" : "";
        // Up to 11 digits, enough to pass 4294967295 and wrap. Zero digits are possible too, so
        // some texts start at the dot.
        for (int i = length(random) % 12; i > 0; --i)
            text += static_cast<char>('0' + digit(random));
        text += '.';
        for (int i = length(random); i > 0; --i)
            text += static_cast<char>('0' + digit(random));
        if (pick(random) == 0)
            text += "e-" + std::to_string(digit(random));
        expectFloatLikePlain(text);
    }
}

TEST(StringUtilPlainForm, FloatListsMatchThePlainFormPartByPart)
{
    const char* const lists[] = {"0.5 0.25 1", "1  2", " 0.125", "-1.5e1 2.75 ", "0.1,0.2 0.3", "", "9.9999 x 0.001"};
    for (const char* text : lists) {
        // Slots past the returned count must still hold 5, which the final loop checks.
        float got[4] = {5, 5, 5, 5};
        const uint32_t count = StringUtil::parseFloatList(text, got, 4, ' ');
        // The same cut into parts, each read by the plain form within its bounds.
        float want[4] = {5, 5, 5, 5};
        uint32_t wantCount = 0;
        if (*text != '\0') {
            const char* begin = text;
            for (const char* p = text;; ++p) {
                if (*p == ' ' || *p == '\0') {
                    // Passing p as the end keeps the reader from skipping the separator into the
                    // next part. "1  2" therefore gives 1, 0 and 2, not 1 and 2.
                    plainFloat(begin, p, want[wantCount++]);
                    // Leaving here keeps begin from moving past the terminator and want from being
                    // filled beyond its four slots.
                    if (*p == '\0' || wantCount == 4)
                        break;
                    begin = p + 1;
                }
            }
        }
        ASSERT_EQ(count, wantCount) << '"' << text << '"';
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bitsOf(got[i]), bitsOf(want[i])) << '"' << text << "\" slot " << i;
    }
}

TEST(StringUtilPlainForm, UnsignedListsMatchThePlainSplitOnEdgeInputs)
{
    for (const char* text : EdgeLists) {
        // '\0' makes the whole text one part. '2' cuts inside numbers: "12a34 5" becomes "1" and
        // "a34 5", which read as 1 and 0.
        for (char separator : {' ', ',', '\0', '2'}) {
            // 0 must write nothing, the small limits cut lists short, and 12 equals the array size
            // and exceeds the part count of each text.
            for (uint32_t maxCount : {0u, 1u, 2u, 3u, 12u}) {
                uint32_t got[12], want[12];
                // The filler makes a write past the returned count visible, because all twelve
                // slots are compared and not just the counted ones.
                std::fill(std::begin(got), std::end(got), 0xAAAAAAAAu);
                std::fill(std::begin(want), std::end(want), 0xAAAAAAAAu);
                EXPECT_EQ(StringUtil::parseUIntList(text, got, maxCount, separator),
                          plainUnsignedList(text, want, maxCount, separator))
                    << '"' << text << "\" '" << separator << "' " << maxCount;
                EXPECT_EQ(std::vector<uint32_t>(got, got + 12), std::vector<uint32_t>(want, want + 12))
                    << '"' << text << "\" '" << separator << "' " << maxCount;

                // The narrow lists repeat the check because each value must be read at 32 bits and
                // then cut: 65536 gives 0 here, and 256 gives 0 in the 8-bit list.
                uint16_t got16[12] = {}, want16[12] = {};
                EXPECT_EQ(StringUtil::parseUInt16List(text, got16, maxCount, separator),
                          plainUnsignedList(text, want16, maxCount, separator));
                EXPECT_EQ(std::vector<uint16_t>(got16, got16 + 12), std::vector<uint16_t>(want16, want16 + 12))
                    << '"' << text << '"';

                uint8_t got8[12] = {}, want8[12] = {};
                EXPECT_EQ(StringUtil::parseUInt8List(text, got8, maxCount, separator),
                          plainUnsignedList(text, want8, maxCount, separator));
                EXPECT_EQ(std::vector<uint8_t>(got8, got8 + 12), std::vector<uint8_t>(want8, want8 + 12))
                    << '"' << text << '"';
            }
        }
    }
    EXPECT_EQ(StringUtil::parseUIntList(nullptr, nullptr, 4, ' '), 0u);
}
