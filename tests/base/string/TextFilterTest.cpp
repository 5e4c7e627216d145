#include "base/string/TextFilter.h"

#include "base/string/StringUtilUtf8.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// The stored lists, unscrambled here on their own so that the tests can walk every entry.
#include "base/string/TextFilterWords.inc"

template <size_t N>
std::vector<std::string> unscramble(const uint8_t (&block)[N])
{
    std::vector<std::string> words(1);
    for (size_t i = 0; i < N; ++i) {
        const char c = static_cast<char>(block[i] ^ WordKey[i % 7]);
        if (c == '\0')
            words.emplace_back();
        else
            words.back() += c;
    }
    words.pop_back();
    return words;
}

constexpr uint32_t BothLists = TextFilter::FirstList | TextFilter::SecondList;

std::string mask(std::string text, uint32_t flags, bool tolerant)
{
    TextFilter::getInstance().maskBlockedWords(text.data(), flags, tolerant);
    return text;
}

bool contains(const std::string& text, uint32_t flags)
{
    return TextFilter::getInstance().containsBlockedWord(text.c_str(), flags);
}

bool hasAsciiUpper(const std::string& word)
{
    for (char c : word)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

bool isIgnorableAscii(char c)
{
    return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5F) ||
           (c >= 0x7B && c <= 0x7E);
}

constexpr char MaskCycle[] = "@#!*$&";

std::vector<uint32_t> ignorableCodePoints()
{
    std::vector<uint32_t> ignorable;
    for (uint32_t cp = 0x20; cp <= 0x2F; ++cp)
        ignorable.push_back(cp);
    for (uint32_t cp = 0x3A; cp <= 0x40; ++cp)
        ignorable.push_back(cp);
    for (uint32_t cp = 0x5B; cp <= 0x5F; ++cp)
        ignorable.push_back(cp);
    for (uint32_t cp = 0x7B; cp <= 0x7E; ++cp)
        ignorable.push_back(cp);
    for (uint32_t cp : {0xA3, 0xA6, 0xA9, 0xB0, 0xB5, 0xB6, 0xBA, 0xBC, 0xBD, 0x2022, 0x20AC, 0x2219})
        ignorable.push_back(cp);
    return ignorable;
}

uint32_t countCharacters(const char* text)
{
    uint32_t count = 0;
    for (uint32_t n; *text != '\0' && (n = StringUtil::getUtf8SequenceLength(text)) != 0; text += n)
        ++count;
    return count;
}

// Tolerant masking the plain way: every character boundary of the text is a candidate start.
class ReferenceFilter
{
public:
    ReferenceFilter()
    {
        for (uint32_t cp : ignorableCodePoints())
            m_ignorable.insert(cp);
        m_lists[0] = unscramble(FirstListBlock);
        m_lists[1] = unscramble(SecondListBlock);
    }

    std::string mask(const std::string& text, uint32_t flags) const
    {
        std::string copy = text;
        for (char& c : copy)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        std::string out = text;
        for (uint32_t list = 0; list < 2; ++list) {
            if ((flags & (1u << list)) == 0)
                continue;
            for (const std::string& word : m_lists[list]) {
                size_t begin = 0, end = 0;
                for (size_t from = 0; find(copy, from, word, begin, end); from = end)
                    mark(copy, begin, end, out);
            }
        }
        return out;
    }

private:
    bool find(const std::string& t, size_t from, const std::string& w, size_t& begin, size_t& end) const
    {
        if (from >= t.size() || w.empty())
            return false;
        const uint32_t wordChars = countCharacters(w.c_str());
        uint32_t remaining = countCharacters(t.c_str() + from);
        for (size_t start = from; wordChars > 0 && remaining >= wordChars; --remaining) {
            size_t ti = start, wi = 0;
            bool any = false;
            int result = 0; // 0 next start, 1 match, 2 no match at all
            for (;;) {
                uint32_t tc = 0, wc = 0;
                if (wi == w.size()) {
                    result = 1;
                    break;
                }
                const uint32_t tn = ti < t.size() ? StringUtil::utf8Decode(t.c_str() + ti, tc) : 0;
                const uint32_t wn = StringUtil::utf8Decode(w.c_str() + wi, wc);
                if (tn == 0 || wn == 0) {
                    result = 2;
                    break;
                }
                if (tc == wc) {
                    ti += tn;
                    wi += wn;
                    any = true;
                } else if (any && m_ignorable.count(tc) != 0) {
                    ti += tn;
                } else {
                    break;
                }
            }
            if (result == 1) {
                begin = start;
                end = ti;
                return true;
            }
            if (result == 2)
                return false;
            const uint32_t n = StringUtil::getUtf8SequenceLength(t.c_str() + start);
            if (n == 0 || t[start] == '\0')
                return false;
            start += n;
        }
        return false;
    }

    void mark(const std::string& t, size_t begin, size_t end, std::string& out) const
    {
        uint32_t cp = 0;
        size_t p = begin + StringUtil::utf8Decode(t.c_str() + begin, cp);
        for (uint32_t n; p > begin && p < end && (n = StringUtil::utf8Decode(t.c_str() + p, cp)) != 0 &&
                         p + n < end;
             p += n)
            if (m_ignorable.count(cp) == 0)
                for (size_t i = p; i < p + n; ++i)
                    out[i] = MaskCycle[i % 6];
    }

    std::set<uint32_t> m_ignorable;
    std::vector<std::string> m_lists[2];
};

// Entries of the stored lists used below.
const char* const Ass = "ass";   // first list
const char* const Xx = "xx";     // first list, two letters
const char* const Idiota = "Idiota"; // second list, holds an upper-case letter
} // namespace

TEST(TextFilter, ListsHoldTheWordsTheTestsUse)
{
    const std::vector<std::string> first = unscramble(FirstListBlock);
    const std::vector<std::string> second = unscramble(SecondListBlock);
    ASSERT_EQ(first.size(), FirstListCount);
    ASSERT_EQ(second.size(), SecondListCount);
    EXPECT_NE(std::find(first.begin(), first.end(), Ass), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), Xx), first.end());
    EXPECT_NE(std::find(second.begin(), second.end(), Idiota), second.end());
    EXPECT_NE(std::find(second.begin(), second.end(), "\xD0\xB1\xD0\xBB\xD1\x8F\xD0\xB4\xD1\x8C"), second.end());
}

// Every stored entry is found on its own in its list, keeps its first and last characters
// when masked and loses the others, except the ignorable ones; entries with upper-case
// ASCII letters are never found as they are spelled.
TEST(TextFilter, EveryStoredWordIsFoundAndMasked)
{
    const std::vector<std::string> lists[] = {unscramble(FirstListBlock), unscramble(SecondListBlock)};
    uint32_t neverMatching = 0;
    for (uint32_t list = 0; list < 2; ++list) {
        const uint32_t flag = 1u << list;
        for (const std::string& word : lists[list]) {
            ASSERT_FALSE(word.empty());
            ASSERT_NE(StringUtil::utf8Length(word.c_str()), 0u) << word;
            if (hasAsciiUpper(word)) {
                ++neverMatching;
                continue;
            }
            EXPECT_TRUE(contains(word, flag)) << word;
            EXPECT_TRUE(contains("<" + word + ">", flag)) << word;

            const std::string masked = mask(word, flag, false);
            uint32_t cp = 0;
            const uint32_t firstBytes = StringUtil::utf8Decode(word.c_str(), cp);
            size_t lastStart = word.size() - 1;
            while (lastStart > 0 && (static_cast<uint8_t>(word[lastStart]) & 0xC0) == 0x80)
                --lastStart;
            EXPECT_EQ(masked.substr(0, firstBytes), word.substr(0, firstBytes)) << word;
            EXPECT_EQ(masked.substr(lastStart), word.substr(lastStart)) << word;
            for (size_t i = firstBytes; i < lastStart; ++i) {
                const bool keptIgnorable = masked[i] == word[i] && isIgnorableAscii(word[i]);
                EXPECT_TRUE(masked[i] == MaskCycle[i % 6] || keptIgnorable) << word << " -> " << masked;
            }
        }
    }
    EXPECT_GT(neverMatching, 0u);
}

TEST(TextFilter, NothingToFind)
{
    EXPECT_FALSE(contains("", BothLists));
    EXPECT_FALSE(contains(Ass, 0));
    EXPECT_FALSE(contains("a harmless sentence", BothLists));
    EXPECT_FALSE(TextFilter::getInstance().containsBlockedWord(nullptr, BothLists));
    EXPECT_EQ(mask(Ass, 0, false), Ass);
    EXPECT_EQ(mask(Ass, 0, true), Ass);
    EXPECT_EQ(mask("", BothLists, true), "");
    TextFilter::getInstance().maskBlockedWords(nullptr, BothLists, true);
}

TEST(TextFilter, MaskCases)
{
    const struct
    {
        const char* text;
        bool tolerant;
        const char* expected;
    } cases[] = {
        {"xx", false, "xx"},                 // two letters: found, nothing between them
        {"ass", false, "a#s"},               // the middle letter takes the cycle's entry at index 1
        {"ASS", false, "A#S"},               // matched lower-cased, the caller's letters stay
        {"ass ass", false, "a#s a&s"},       // the second match's mask follows its own bytes
        {"  ass", false, "  a*s"},
        {"a.s.s", false, "a.s.s"},           // dots hide the word from exact matching
        {"a.s.s", true, "a.!.s"},            // but not from tolerant matching, and stay visible
        {".ass", true, ".a!s"},              // a leading dot is not part of the match
        {"a`s`s", true, "a`s`s"},            // the grave accent is not ignorable
        {"a1s1s", true, "a1s1s"},            // nor are digits
        {"a\xC2\xA9s\xE2\x80\xA2s", true, "a\xC2\xA9*\xE2\x80\xA2s"}, // © and • are
        {"\xD0\xB1\xD0\xBB\xD1\x8F\xD0\xB4\xD1\x8C", false, "\xD0\xB1!*$&@#\xD1\x8C"}, // Cyrillic, kept whole at both ends
        {"\xD0\xB1\xD0\xBB\xD1\x8F\xD0\xB4\xD1\x8C", true, "\xD0\xB1!*$&@#\xD1\x8C"}, // found at the very end
        {"\xD0\x91\xD0\x9B\xD0\xAF\xD0\x94\xD0\xAC", false, "\xD0\x91\xD0\x9B\xD0\xAF\xD0\x94\xD0\xAC"},
        {"\xD0\x91\xD0\x9B\xD0\xAF\xD0\x94\xD0\xAC", true, "\xD0\x91\xD0\x9B\xD0\xAF\xD0\x94\xD0\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask(c.text, BothLists, c.tolerant), c.expected) << c.text << (c.tolerant ? " tolerant" : "");
}

// Each ignorable character may stand inside a word and stays visible; a few neighbours
// of the set's members are not ignorable.
TEST(TextFilter, IgnorableCharacters)
{
    const std::vector<uint32_t> ignorable = ignorableCodePoints();
    ASSERT_EQ(ignorable.size(), 44u);

    for (uint32_t cp : ignorable) {
        char bytes[4];
        const std::string c(bytes, StringUtil::utf8Encode(cp, bytes));
        const std::string text = "a" + c + "ss";
        const std::string masked = mask(text, TextFilter::FirstList, true);
        EXPECT_EQ(masked.substr(0, 1 + c.size()), "a" + c) << std::hex << cp;
        EXPECT_NE(masked[1 + c.size()], 's') << std::hex << cp;
        EXPECT_EQ(masked.back(), 's') << std::hex << cp;
    }
    for (uint32_t cp : {0x60u, 0x30u, 0x39u, 0xA4u, 0xA7u, 0xB7u, 0x2023u, 0xD7u}) {
        char bytes[4];
        const std::string text = "a" + std::string(bytes, StringUtil::utf8Encode(cp, bytes)) + "ss";
        EXPECT_EQ(mask(text, TextFilter::FirstList, true), text) << std::hex << cp;
    }
}

TEST(TextFilter, ContainsFollowsTheListFlagsAndLetterCase)
{
    EXPECT_TRUE(contains(Ass, TextFilter::FirstList));
    EXPECT_FALSE(contains(Ass, TextFilter::SecondList));
    EXPECT_TRUE(contains("First class", TextFilter::FirstList)); // plain substring search
    EXPECT_TRUE(contains("ASS", TextFilter::FirstList));
    EXPECT_FALSE(contains("a.s.s", TextFilter::FirstList));      // no ignorable characters here
    // A stored word with an upper-case letter matches neither its own spelling nor lower case.
    EXPECT_FALSE(contains(Idiota, TextFilter::SecondList));
    EXPECT_FALSE(contains("idiota", TextFilter::SecondList));
    EXPECT_EQ(mask("idiota Idiota", BothLists, true), "idiota Idiota");
    // Non-ASCII letters are not case-folded.
    EXPECT_TRUE(contains("\xD0\xB1\xD0\xBB\xD1\x8F\xD0\xB4\xD1\x8C", TextFilter::SecondList));
    EXPECT_FALSE(contains("\xD0\x91\xD0\x9B\xD0\xAF\xD0\x94\xD0\xAC", BothLists));
}

TEST(TextFilter, MalformedText)
{
    // Tolerant matching stops at malformed text; exact matching still finds the word before it.
    EXPECT_EQ(mask("ass\xFF", TextFilter::FirstList, false), "a#s\xFF");
    EXPECT_EQ(mask("\xFF" "ass", TextFilter::FirstList, true), "\xFF" "ass");
    EXPECT_EQ(mask("ass\xC3", TextFilter::FirstList, true), "a#s\xC3"); // the word ends first
    EXPECT_EQ(mask("\xC3", BothLists, true), "\xC3");
    EXPECT_TRUE(contains("\x80" "ass\xC3", TextFilter::FirstList));
    // Tolerant starts need enough well-formed characters ahead: none lie behind an overlong
    // dot here, so the search ends there...
    EXPECT_EQ(mask("as\xC0\xAEs ass", TextFilter::FirstList, true), "as\xC0\xAEs ass");
    EXPECT_EQ(mask("as\xC0\xAEs ass", TextFilter::FirstList, false), "as\xC0\xAEs a#s");
    // ...but a match may read the overlong dot leniently, and the search goes on behind it.
    EXPECT_EQ(mask("as.\xC0\xAEs ass", TextFilter::FirstList, true), "a#.\xC0\xAEs a!s");
}

// Random texts made of list words, ignorable characters, letters and malformed bytes,
// masked tolerantly by the filter and by the plain reference.
TEST(TextFilter, TolerantMaskingAgreesWithThePlainSearch)
{
    const ReferenceFilter reference;
    const std::vector<std::string> first = unscramble(FirstListBlock);
    const std::vector<std::string> second = unscramble(SecondListBlock);
    const std::vector<std::string> pieces = {".", " ", "-", "\xE2\x80\xA2", "\xC2\xA9", "a", "s", "S", "x",
                                             "\xD0\xB1", "\xD1\x8C", "\xC0\xAE", "\x80", "\xE2\x82",
                                             "`", "1", "\xF0\x9F\x96\x95"};
    std::mt19937 rng(99);
    for (int i = 0; i < 150; ++i) {
        std::string text;
        for (uint32_t n = 1 + rng() % 8; n > 0; --n) {
            const uint32_t kind = rng() % 6;
            if (kind == 0)
                text += first[rng() % first.size()];
            else if (kind == 1)
                text += second[rng() % second.size()];
            else
                text += pieces[rng() % pieces.size()];
        }
        const uint32_t flags = 1 + rng() % 3;
        ASSERT_EQ(test::toHex(mask(text, flags, true)), test::toHex(reference.mask(text, flags)))
            << test::toHex(text) << " flags " << flags;
    }
}
