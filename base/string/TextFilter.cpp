#include "base/string/TextFilter.h"

#include "base/string/StringUtil.h"
#include "base/string/StringUtilUtf8.h"

#include <cstring>
#include <string>

namespace
{
#include "base/string/TextFilterIgnorable.inc"
#include "base/string/TextFilterWords.inc"

constexpr char MaskCycle[] = "@#!*$&";
constexpr size_t MaskCycleLength = sizeof(MaskCycle) - 1;

// Unscrambles one block into `storage` and records the start of each word, at most
// `capacity` of them.
template <size_t N>
void readBlock(const uint8_t (&block)[N], uint32_t capacity, std::unique_ptr<char[]>& storage,
               std::vector<const char*>& words)
{
    storage.reset(new char[N + 1]);
    char* text = storage.get();
    for (size_t i = 0; i < N; ++i)
        text[i] = static_cast<char>(block[i] ^ WordKey[i % sizeof(WordKey)]);
    text[N] = '\0';

    words.clear();
    words.reserve(capacity);
    size_t wordStart = 0;
    for (size_t i = 0; i < N && words.size() < capacity; ++i) {
        if (text[i] == '\0') {
            words.push_back(text + wordStart);
            wordStart = i + 1;
        }
    }
}

// Characters from `text` on, stepping over well-formed sequences up to the terminator or
// the first malformed one.
uint32_t countCharacters(const char* text)
{
    uint32_t count = 0;
    while (*text != '\0') {
        const uint32_t n = StringUtil::getUtf8SequenceLength(text);
        if (n == 0)
            break;
        text += n;
        ++count;
    }
    return count;
}

std::string lowerCopy(const char* text)
{
    std::string copy(text);
    StringUtil::toLowerInPlace(copy.data());
    return copy;
}
} // namespace

TextFilter& TextFilter::getInstance()
{
    static TextFilter filter;
    return filter;
}

TextFilter::TextFilter()
    : m_ignoreSet(std::begin(IgnorableCodePoints), std::end(IgnorableCodePoints))
{
    readBlock(FirstListBlock, FirstListCount, m_firstBlock, m_firstList);
    readBlock(SecondListBlock, SecondListCount, m_secondBlock, m_secondList);
}

bool TextFilter::containsBlockedWord(const char* text, uint32_t listFlags) const
{
    if (text == nullptr || *text == '\0')
        return false;
    const std::string copy = lowerCopy(text);
    const std::vector<const char*>* lists[] = {&m_firstList, &m_secondList};
    for (uint32_t list = 0; list < 2; ++list) {
        if ((listFlags & (1u << list)) == 0)
            continue;
        for (const char* word : *lists[list])
            if (*word != '\0' && strstr(copy.c_str(), word) != nullptr)
                return true;
    }
    return false;
}

void TextFilter::maskBlockedWords(char* text, uint32_t listFlags, bool tolerant) const
{
    if (text == nullptr || *text == '\0' || (listFlags & (FirstList | SecondList)) == 0)
        return;
    const std::string copy = lowerCopy(text);
    std::vector<uint8_t> marks(copy.size(), 0);

    const std::vector<const char*>* lists[] = {&m_firstList, &m_secondList};
    for (uint32_t list = 0; list < 2; ++list) {
        if ((listFlags & (1u << list)) == 0)
            continue;
        for (const char* word : *lists[list]) {
            size_t begin = 0;
            size_t end = 0;
            for (size_t from = 0; findMatch(copy.c_str(), from, word, tolerant, begin, end); from = end)
                markMatch(copy.c_str(), begin, end, marks);
        }
    }

    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i] != 0)
            text[i] = MaskCycle[i % MaskCycleLength];
}

bool TextFilter::findMatch(const char* text, size_t from, const char* word, bool tolerant, size_t& begin,
                           size_t& end) const
{
    if (text[from] == '\0' || *word == '\0')
        return false;
    if (tolerant)
        return findTolerant(text, from, word, begin, end);
    const char* found = strstr(text + from, word);
    if (found == nullptr)
        return false;
    begin = static_cast<size_t>(found - text);
    end = begin + strlen(word);
    return true;
}

bool TextFilter::findTolerant(const char* text, size_t from, const char* word, size_t& begin,
                              size_t& end) const
{
    // A match takes at least one text character per word character; counting the word in
    // characters (not bytes) still finds a word of multi-byte letters at the end of a text.
    const uint32_t wordLength = countCharacters(word);
    uint32_t remaining = countCharacters(text + from);
    for (size_t start = from; remaining >= wordLength; --remaining) {
        switch (matchTolerantAt(text, start, word, end)) {
        case Attempt::Match:
            begin = start;
            return true;
        case Attempt::Stop:
            return false;
        case Attempt::NextCandidate:
            break;
        }
        const uint32_t n = StringUtil::getUtf8SequenceLength(text + start);
        if (n == 0 || text[start] == '\0')
            return false;
        start += n;
    }
    return false;
}

TextFilter::Attempt TextFilter::matchTolerantAt(const char* text, size_t start, const char* word,
                                                size_t& end) const
{
    size_t t = start;
    bool anyMatched = false;
    for (;;) {
        if (*word == '\0') {
            end = t; // ignorable characters after the last letter are not part of the match
            return Attempt::Match;
        }
        if (text[t] == '\0')
            return Attempt::Stop;
        uint32_t textChar = 0;
        uint32_t wordChar = 0;
        const uint32_t textBytes = StringUtil::utf8Decode(text + t, textChar);
        const uint32_t wordBytes = StringUtil::utf8Decode(word, wordChar);
        if (textBytes == 0 || wordBytes == 0)
            return Attempt::Stop;
        if (textChar == wordChar) {
            t += textBytes;
            word += wordBytes;
            anyMatched = true;
        } else if (anyMatched && m_ignoreSet.count(textChar) != 0) {
            t += textBytes;
        } else {
            return Attempt::NextCandidate;
        }
    }
}

void TextFilter::markMatch(const char* text, size_t begin, size_t end, std::vector<uint8_t>& marks) const
{
    // The first and the last character stay readable, whole even when they take several
    // bytes, so that a word of multi-byte letters is masked like one of ASCII letters.
    uint32_t codePoint = 0;
    const uint32_t first = StringUtil::utf8Decode(text + begin, codePoint);
    if (first == 0)
        return;
    for (size_t p = begin + first; p < end;) {
        const uint32_t n = StringUtil::utf8Decode(text + p, codePoint);
        if (n == 0 || p + n >= end)
            break;
        if (m_ignoreSet.count(codePoint) == 0)
            memset(marks.data() + p, 1, n);
        p += n;
    }
}
