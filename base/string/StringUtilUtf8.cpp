/*
 * Decodes, encodes, measures, cuts and case-maps UTF-8, widens Latin-1 to it, and computes a
 * byte-wise edit distance. Case conversion runs in two passes: the strict sequence test finds the
 * usable prefix and sizes the output, then each character is decoded, mapped and encoded into that
 * room. No bounds are checked while writing, so the sizing rule, the table check at compile time
 * and the encoder's length limits must stay in step. Mapping uses constant tables, and no function
 * keeps state between calls.
 */
#include "base/string/StringUtilUtf8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
#include "base/string/StringUtilCaseTables.inc"

// The limits must match those in utf8Encode, because the table check relies on this to predict how
// many bytes the encoder writes.
constexpr uint32_t encodedLength(uint32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Case conversion sizes its output before converting: one byte for ASCII, three for every
// two- or three-byte sequence. The tables must never map outside that room, and binary
// search needs them strictly ascending.
template <size_t N>
constexpr bool fitsReservedRoom(const uint16_t (&table)[N][2])
{
    for (size_t i = 0; i < N; ++i) {
        const uint32_t reserved = encodedLength(table[i][0]) == 1 ? 1 : 3;
        // Comparing with >= rejects duplicate keys as well as unsorted ones.
        if (encodedLength(table[i][1]) > reserved || (i > 0 && table[i - 1][0] >= table[i][0]))
            return false;
    }
    return true;
}
static_assert(fitsReservedRoom(UpperCaseTable) && fitsReservedRoom(LowerCaseTable));

template <size_t N>
uint32_t searchTable(const uint16_t (&table)[N][2], uint32_t codePoint)
{
    int32_t low = 0;
    // Signed, because a code point below the first key drives high down to -1, which ends the
    // loop.
    int32_t high = static_cast<int32_t>(N) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t key = table[middle][0];
        if (key < codePoint)
            low = middle + 1;
        else if (key > codePoint)
            high = middle - 1;
        else
            return table[middle][1];
    }
    // A code point without an entry maps to itself.
    return codePoint;
}

// Code points of one and two bytes (Latin, Greek, Cyrillic and more) map through a direct
// table made from the sorted one at compile time; the rest is searched.
constexpr uint32_t DirectRange = 0x800;

struct DirectMap
{
    uint16_t mapped[DirectRange];
    template <size_t N>
    constexpr explicit DirectMap(const uint16_t (&table)[N][2]) : mapped{}
    {
        // Identity first, so that code points the sorted table does not list come back unchanged.
        for (uint32_t cp = 0; cp < DirectRange; ++cp)
            mapped[cp] = static_cast<uint16_t>(cp);
        // Stopping at the first key outside the range is enough only because the keys ascend.
        for (size_t i = 0; i < N && table[i][0] < DirectRange; ++i)
            mapped[table[i][0]] = table[i][1];
    }
};
constexpr DirectMap UpperDirect(UpperCaseTable);
constexpr DirectMap LowerDirect(LowerCaseTable);

template <size_t N>
uint32_t mapCase(const uint16_t (&table)[N][2], const DirectMap& direct, uint32_t codePoint)
{
    if (codePoint < DirectRange)
        return direct.mapped[codePoint];
    // Four-byte characters always leave here unchanged, which is why convertCase can reserve
    // exactly four bytes for them.
    if (codePoint > 0xFFFE)
        return codePoint;
    return searchTable(table, codePoint);
}

inline bool inRange(uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; }

// Checks byte by byte, so a terminator stops the test before anything behind it is read.
inline uint32_t sequenceLength(const uint8_t* p)
{
    const uint8_t b0 = p[0];
    if (b0 < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out: they could only spell values below 0x80, which must take one
    // byte.
    if (inRange(b0, 0xC2, 0xDF))
        return inRange(p[1], 0x80, 0xBF) ? 2 : 0;

    // Only the second byte's range depends on the lead byte. After 0xE0 it starts at 0xA0, and
    // after 0xF0 at 0x90, because lower values would encode code points that fit a shorter
    // sequence.
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    uint32_t length = 0;
    if (inRange(b0, 0xE0, 0xEF)) {
        length = 3;
        if (b0 == 0xE0)
            secondLow = 0xA0;
        else if (b0 == 0xED)
            secondHigh = 0x9F; // surrogates
    } else if (inRange(b0, 0xF0, 0xF4)) {
        length = 4;
        if (b0 == 0xF0)
            secondLow = 0x90;
        else if (b0 == 0xF4)
            secondHigh = 0x8F; // above U+10FFFF
    } else {
        // Reached by stray continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up.
        return 0;
    }
    if (!inRange(p[1], secondLow, secondHigh) || !inRange(p[2], 0x80, 0xBF))
        return 0;
    if (length == 4 && !inRange(p[3], 0x80, 0xBF))
        return 0;
    return length;
}

inline const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

char* copyRange(const char* begin, size_t length)
{
    char* out = new char[length + 1];
    memcpy(out, begin, length);
    out[length] = '\0';
    return out;
}

template <size_t N>
char* convertCase(const char* text, const uint16_t (&table)[N][2], const DirectMap& direct)
{
    if (text == nullptr)
        text = "";
    const uint8_t* p = bytes(text);
    size_t size = 0;
    size_t inputLength = 0;
    while (p[inputLength] != 0) {
        const uint32_t n = sequenceLength(p + inputLength);
        if (n == 0)
            break;
        // Two-byte characters reserve three bytes because their mapping may be one byte longer.
        // The result can therefore be shorter than the allocation.
        size += n == 1 ? 1 : n == 4 ? 4 : 3;
        inputLength += n;
    }

    char* out = new char[size + 1];
    size_t written = 0;
    for (size_t i = 0; i < inputLength;) {
        if (p[i] < 0x80) {
            out[written++] = static_cast<char>(direct.mapped[p[i++]]);
            continue;
        }
        uint32_t codePoint = 0;
        // The lenient decoder suffices here: the first pass accepted every sequence below
        // inputLength, and for those both decoders agree on the length.
        const uint32_t n = StringUtil::utf8Decode(text + i, codePoint);
        if (n == 0)
            break;
        i += n;
        written += StringUtil::utf8Encode(mapCase(table, direct, codePoint), out + written);
    }
    out[written] = '\0';
    return out;
}
} // namespace

namespace StringUtil
{
uint32_t utf8Decode(const char* text, uint32_t& codePoint)
{
    const uint8_t* p = bytes(text);
    const uint32_t b0 = p[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    // Each following byte is tested for the terminator before the next one is read, so the order
    // of these tests keeps a truncated sequence from being read past its end.
    if (p[1] == 0)
        return 0;
    if ((b0 & 0xE0) == 0xC0) {
        codePoint = (b0 & 0x1F) << 6 | (p[1] & 0x3Fu);
        return 2;
    }
    if (p[2] == 0)
        return 0;
    if ((b0 & 0xF0) == 0xE0) {
        // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
        codePoint = (b0 & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        return 3;
    }
    // Continuation bytes in lead position and leads from 0xF8 up are also turned away here, having
    // matched no shorter pattern.
    if (p[3] == 0 || (b0 & 0xF8) != 0xF0)
        return 0;
    codePoint = (b0 & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return 4;
}

uint32_t getUtf8SequenceLength(const char* text) { return sequenceLength(bytes(text)); }

uint32_t utf8Encode(uint32_t codePoint, char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        // For example U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint <= 0x1FFFFF) {
        out[0] = static_cast<char>(0xF0 | codePoint >> 18);
        out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 4;
    }
    return 0;
}

uint32_t utf8Length(const char* text)
{
    if (text == nullptr)
        return 0;
    const uint8_t* p = bytes(text);
    uint32_t count = 0;
    for (;;) {
        const uint8_t b = *p;
        if (b < 0x80) {
            if (b == 0)
                return count;
            ++p;
        } else {
            const uint32_t n = sequenceLength(p);
            // A zero result therefore means either empty or malformed text; callers cannot tell
            // them apart from the count alone.
            if (n == 0)
                return 0;
            p += n;
        }
        ++count;
    }
}

char* utf8Substring(const char* text, uint32_t start, int32_t count)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = strlen(text);
    size_t begin = 0;
    // The end test runs only after a step, so start 0 is accepted even for an empty text, while a
    // start equal to the number of characters yields null.
    for (; start != 0; --start) {
        const uint32_t n = sequenceLength(bytes(text + begin));
        begin += n;
        if (n == 0 || begin >= length)
            return nullptr;
    }
    // Handled apart, because below only a positive count moves the end back from the end of the
    // text.
    if (count == 0)
        return copyRange(text + begin, 0);

    size_t end = length;
    if (count > 0) {
        end = begin;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t n = sequenceLength(bytes(text + end));
            end += n;
            // The terminator counts as a sequence of length 1, so end can step one past the text;
            // it is set back to length before copying.
            if (n == 0 || end >= length) {
                end = length;
                break;
            }
        }
    }
    return copyRange(text + begin, end - begin);
}

uint32_t latin1ToUtf8(const char* text, char*& out, bool byteOrderMark)
{
    if (text == nullptr)
        text = "";
    const uint8_t* in = bytes(text);
    size_t length = byteOrderMark ? 3 : 0;
    // Latin-1 bytes equal their code points, so those from 0x80 up lie below U+0100 and take two
    // bytes, with a lead of 0xC2 or 0xC3.
    for (const uint8_t* p = in; *p != 0; ++p)
        length += *p < 0x80 ? 1 : 2;

    out = new char[length + 1];
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    if (byteOrderMark) {
        *o++ = 0xEF;
        *o++ = 0xBB;
        *o++ = 0xBF;
    }
    for (const uint8_t* p = in; *p != 0; ++p) {
        if (*p < 0x80) {
            *o++ = *p;
        } else {
            *o++ = static_cast<uint8_t>(0xC0 | *p >> 6);
            *o++ = static_cast<uint8_t>(0x80 | (*p & 0x3F));
        }
    }
    *o = 0;
    return static_cast<uint32_t>(length);
}

char* utf8ToUpper(const char* text) { return convertCase(text, UpperCaseTable, UpperDirect); }

char* utf8ToLower(const char* text) { return convertCase(text, LowerCaseTable, LowerDirect); }

uint32_t getLevenshteinDistance(const char* a, const char* b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    const size_t m = strlen(a);
    const size_t n = strlen(b);
    if (m == 0)
        return static_cast<uint32_t>(n);
    if (n == 0)
        return static_cast<uint32_t>(m);
    // Equal strings skip the table, whose cost grows with m * n.
    if (m == n && memcmp(a, b, m) == 0)
        return 0;

    // Two rows replace the full table: previous[j] is the distance from the first i bytes of a to
    // the first j bytes of b. Bytes are compared, not characters, so turning a two-byte letter
    // into an ASCII one costs 2.
    std::vector<uint32_t> previous(n + 1);
    std::vector<uint32_t> current(n + 1);
    for (size_t j = 0; j <= n; ++j)
        previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 0; i < m; ++i) {
        current[0] = static_cast<uint32_t>(i + 1);
        for (size_t j = 0; j < n; ++j) {
            const uint32_t substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
            // The candidates are deleting a[i], inserting b[j], and replacing or keeping the byte.
            // For "ab" and "b" the rows are 0 1, then 1 1, then 2 1, so the distance is 1.
            current[j + 1] = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
        }
        // The finished row becomes previous, so the result is read from there after the last pass;
        // the old row is overwritten next.
        previous.swap(current);
    }
    return previous[n];
}
} // namespace StringUtil
