#include "base/string/TextFilter.h"

#include "base/string/StringUtil.h"
#include "base/string/StringUtilUtf8.h"

#include <algorithm>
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

// Length of the well-formed sequence at `text`, 0 when malformed; ASCII without the call.
inline uint32_t sequenceLength(const char* text)
{
    return static_cast<uint8_t>(*text) < 0x80 ? 1 : StringUtil::getUtf8SequenceLength(text);
}

// Characters from `text` on, stepping over well-formed sequences up to the terminator or
// the first malformed one.
uint32_t countCharacters(const char* text)
{
    uint32_t count = 0;
    while (*text != '\0') {
        const uint32_t n = sequenceLength(text);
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
    for (uint32_t codePoint : m_ignoreSet)
        if (codePoint < 256)
            m_latin1Ignorable[codePoint >> 6] |= uint64_t(1) << (codePoint & 63);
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

// Where tolerant matching may start. Candidate starts step from character to character
// with the strict decoder and end at the terminator or the first malformed sequence, so the
// bytes they cover are well-formed: there every byte that is no continuation byte begins a
// character. A word (well-formed, so led by no continuation byte) can only start at a copy
// of its first byte, which the buckets list in text order.
struct TextFilter::CharacterIndex
{
    CharacterIndex(const char* text, size_t length)
        : remaining(length + 1, 0), chainEnd(length + 1), positions(length)
    {
        chainEnd[length] = static_cast<uint32_t>(length);
        for (size_t p = length; p-- > 0;) {
            const uint32_t n = sequenceLength(text + p);
            const bool steps = n != 0 && p + n <= length;
            remaining[p] = steps ? remaining[p + n] + 1 : 0;
            chainEnd[p] = steps ? chainEnd[p + n] : static_cast<uint32_t>(p);
        }
        uint32_t counts[257] = {};
        for (size_t p = 0; p < length; ++p)
            ++counts[static_cast<uint8_t>(text[p]) + 1];
        for (uint32_t b = 0; b < 256; ++b)
            bucketBegin[b + 1] = bucketBegin[b] + counts[b + 1];
        uint32_t fill[256];
        std::copy(bucketBegin, bucketBegin + 256, fill);
        for (size_t p = 0; p < length; ++p)
            positions[fill[static_cast<uint8_t>(text[p])]++] = static_cast<uint32_t>(p);
    }

    std::vector<uint32_t> remaining; // characters from a position to its chain's end
    std::vector<uint32_t> chainEnd;  // where stepping from a position stops
    uint32_t bucketBegin[257] = {};  // per byte value, its range in positions
    std::vector<uint32_t> positions; // byte positions grouped by their byte, ascending
};

void TextFilter::maskBlockedWords(char* text, uint32_t listFlags, bool tolerant) const
{
    if (text == nullptr || *text == '\0' || (listFlags & (FirstList | SecondList)) == 0)
        return;
    const std::string copy = lowerCopy(text);
    std::vector<uint8_t> marks(copy.size(), 0);
    std::unique_ptr<CharacterIndex> index;
    if (tolerant)
        index = std::make_unique<CharacterIndex>(copy.c_str(), copy.size());

    const std::vector<const char*>* lists[] = {&m_firstList, &m_secondList};
    for (uint32_t list = 0; list < 2; ++list) {
        if ((listFlags & (1u << list)) == 0)
            continue;
        for (const char* word : *lists[list]) {
            size_t begin = 0;
            size_t end = 0;
            for (size_t from = 0; tolerant ? findTolerant(copy.c_str(), *index, from, word, begin, end)
                                           : findExact(copy.c_str(), from, word, begin, end);
                 from = end)
                markMatch(copy.c_str(), begin, end, marks);
        }
    }

    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i] != 0)
            text[i] = MaskCycle[i % MaskCycleLength];
}

bool TextFilter::findExact(const char* text, size_t from, const char* word, size_t& begin, size_t& end) const
{
    if (text[from] == '\0' || *word == '\0')
        return false;
    const char* found = strstr(text + from, word);
    if (found == nullptr)
        return false;
    begin = static_cast<size_t>(found - text);
    end = begin + strlen(word);
    return true;
}

bool TextFilter::findTolerant(const char* text, const CharacterIndex& index, size_t from, const char* word,
                              size_t& begin, size_t& end) const
{
    if (text[from] == '\0' || *word == '\0')
        return false;
    // A match takes at least one text character per word character; counting the word in
    // characters (not bytes) still finds a word of multi-byte letters at the end of a text.
    const uint32_t wordLength = countCharacters(word);
    if (wordLength == 0)
        return false;
    const uint8_t lead = static_cast<uint8_t>(word[0]);
    const uint32_t* bucketEnd = index.positions.data() + index.bucketBegin[lead + 1];
    const uint32_t* candidate =
        std::lower_bound(index.positions.data() + index.bucketBegin[lead], bucketEnd, static_cast<uint32_t>(from));
    const uint32_t stop = index.chainEnd[from];
    for (; candidate != bucketEnd && *candidate < stop && index.remaining[*candidate] >= wordLength; ++candidate) {
        switch (matchTolerantAt(text, *candidate, word, end)) {
        case Attempt::Match:
            begin = *candidate;
            return true;
        case Attempt::Stop:
            return false;
        case Attempt::NextCandidate:
            break;
        }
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
        } else if (anyMatched && isIgnorable(textChar)) {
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
        if (!isIgnorable(codePoint))
            memset(marks.data() + p, 1, n);
        p += n;
    }
}
