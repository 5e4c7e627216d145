/*
 * Reads numbers from byte strings, and splits, searches and rewrites them. The number readers move
 * a cursor through at(), which yields a terminator at the bound, so the same code serves a whole
 * NUL-terminated text and a part inside a longer one. List parsers walk their parts with
 * forEachPart and hand each to such a reader, while unsigned lists normally take a single pass of
 * their own; in both, an empty part still takes a slot and reads as zero. Nothing is shared
 * between calls but a constant table of fraction sums.
 */
#include "base/string/StringUtil.h"

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>

namespace
{
inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// `end` bounds a part inside a longer text; null-terminated callers pass null, which
// no position ever equals. The character at p, or the terminator at the bound: every test
// below rejects the terminator, so none needs a test of its own for the end.
inline char at(const char* p, const char* end) { return p != end ? *p : '\0'; }

// A fraction's value is the sum, in order, of each digit times a scale that starts at 0.1
// and is multiplied by 0.1 per digit. The sums of every three-digit lead, and the scale
// the fourth digit starts from, are made once at compile time by exactly those steps.
constexpr uint32_t FractionTableDigits = 3;
// Indexed by the first three fraction digits read as one number: ".25" uses sums[250], which is
// 0.1 * 2 + 0.01 * 5 + 0.001 * 0 in that order. nextScale comes out the same for every lead.
struct FractionSums
{
    double sums[1000];
    double nextScale;
};
constexpr FractionSums makeFractionSums()
{
    FractionSums table{};
    for (uint32_t lead = 0; lead < 1000; ++lead) {
        const uint32_t digit[FractionTableDigits] = {lead / 100, lead / 10 % 10, lead % 10};
        double fraction = 0.0;
        double scale = 0.1;
        for (uint32_t d : digit) {
            fraction += scale * static_cast<int>(d);
            scale *= 0.1;
        }
        table.sums[lead] = fraction;
        table.nextScale = scale;
    }
    return table;
}
constexpr FractionSums FractionTable = makeFractionSums();

// Inline in every reader here, the loops over number lists included: a call per number
// cost as much as a short number's digits.
[[gnu::always_inline]] inline const char* readFloat(const char* p, const char* end, float& out)
{
    while (at(p, end) == ' ')
        ++p;
    bool negative = false;
    if (at(p, end) == '-') {
        negative = true;
        ++p;
    }

    // Unsigned, so that long digit runs wrap instead of overflowing a signed type: "4294967296"
    // reads as 0.
    uint32_t integer = 0;
    while (isDigit(at(p, end)))
        integer = integer * 10u + static_cast<uint32_t>(*p++ - '0');
    float value = static_cast<float>(integer);

    if (at(p, end) == '.') {
        ++p;
        // The first digits come whole from a table built by the same sums, which takes
        // the serial multiply-add chain off the common short fractions; the rest go on
        // digit by digit from the table's scale.
        uint32_t lead = 0;
        uint32_t digits = 0;
        while (digits < FractionTableDigits && isDigit(at(p, end))) {
            lead = lead * 10u + static_cast<uint32_t>(*p++ - '0');
            ++digits;
        }
        // Padding puts the digits in their right places: "1.05" reads lead 5 from two digits,
        // which becomes 50, and sums[50] is 0.05. Without it, ".5" would pick the entry for
        // ".005".
        for (uint32_t d = digits; d < FractionTableDigits; ++d)
            lead *= 10u; // missing digits are zeros, which add nothing to the sum
        double fraction = FractionTable.sums[lead];
        // With fewer than three digits the loop above stopped at a non-digit, so there is nothing
        // more to read.
        if (digits == FractionTableDigits) {
            double scale = FractionTable.nextScale;
            while (isDigit(at(p, end))) {
                fraction += scale * (*p++ - '0');
                scale *= 0.1;
            }
        }
        value += static_cast<float>(fraction);
    }

    if (at(p, end) == 'e') {
        ++p;
        bool negativeExponent = false;
        if (at(p, end) == '-') {
            negativeExponent = true;
            ++p;
        } else if (at(p, end) == '+') {
            ++p;
        }
        // An "e" without digits is still consumed and leaves the value as it was, because the
        // factor stays 1.
        bool anyDigit = false;
        uint32_t exponentBits = 0;
        while (isDigit(at(p, end))) {
            exponentBits = exponentBits * 10u + static_cast<uint32_t>(*p++ - '0');
            anyDigit = true;
        }
        const int32_t exponent = static_cast<int32_t>(exponentBits);
        float factor = 1.0f;
        if (anyDigit && exponent >= 1) {
            // Past 1e38 the factor is infinite and stays so; stopping there keeps huge
            // exponents from spinning for billions of steps.
            for (int32_t i = 0; i < exponent && !std::isinf(factor); ++i)
                factor *= 10.0f;
        }
        // The factor is built from positive powers for both signs: "5e-2" is 5 / 100. Once the
        // factor is infinite, the division gives 0, as for "1e-50".
        if (negativeExponent)
            value /= factor;
        else
            value *= factor;
    }

    out = negative ? -value : value;
    return p;
}

// Stops at the first non-digit and gives 0 when there is no digit at all. The sum wraps in 32 bits
// and the cast then keeps the low bits of T, so "300" read as uint8_t gives 44.
template <typename T>
T readUnsigned(const char* p, const char* end)
{
    uint32_t value = 0;
    while (isDigit(at(p, end)))
        value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    return static_cast<T>(value);
}

int32_t readSigned(const char* p, const char* end)
{
    // Negated as unsigned, since 2147483648 has no positive int32_t form; "-2147483648" thus gives
    // INT32_MIN without signed overflow.
    if (at(p, end) == '-')
        return static_cast<int32_t>(0u - readUnsigned<uint32_t>(p + 1, end));
    return static_cast<int32_t>(readUnsigned<uint32_t>(p, end));
}

// Walks the parts of `text` once, calling convert(begin, end, index) for each; stops
// after maxCount parts.
template <typename Convert>
uint32_t forEachPart(const char* text, uint32_t maxCount, char separator, Convert convert)
{
    if (text == nullptr || *text == '\0')
        return 0;
    uint32_t index = 0;
    const char* partBegin = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        if (*p != separator)
            continue;
        convert(partBegin, p, index);
        // The index plus one does not reach a maxCount of 0 in normal use, so 0 means no limit;
        // parseFloatVector relies on this, and the array parsers must turn 0 away themselves.
        if (index + 1 == maxCount)
            return maxCount;
        ++index;
        partBegin = p + 1;
    }
    // The text behind the last separator is a part too, even when empty: "1,2," has three parts.
    convert(partBegin, p, index);
    return index + 1;
}

template <typename T>
uint32_t parseUnsignedList(const char* text, T* out, uint32_t maxCount, char separator)
{
    if (maxCount == 0)
        return 0;
    // A digit as separator would be swallowed by the digit loop: with '0' as separator, "105" has
    // the parts "1" and "5", but one pass would read 105.
    if (!isDigit(separator)) {
        // One pass: each part's leading digits make its value, the rest of it up to the
        // next separator is passed over, as the part-by-part form below reads it.
        if (text == nullptr || *text == '\0')
            return 0;
        const char* p = text;
        for (uint32_t index = 0;; ++index) {
            uint32_t value = 0;
            while (isDigit(*p))
                value = value * 10u + static_cast<uint32_t>(*p++ - '0');
            // Skips what follows the number, so "12px,7" gives 12 and 7.
            while (*p != separator && *p != '\0')
                ++p;
            out[index] = static_cast<T>(value);
            if (*p == '\0')
                return index + 1;
            if (index + 1 == maxCount)
                return maxCount;
            // Steps over the separator only when another slot is free. A separator at the very end
            // leads to one more round, which stores 0: "5," gives 5 and 0.
            ++p;
        }
    }
    return forEachPart(text, maxCount, separator, [out](const char* b, const char* e, uint32_t i) {
        out[i] = readUnsigned<T>(b, e);
    });
}
} // namespace

namespace StringUtil
{
std::string trim(const char* text)
{
    if (text == nullptr)
        return {};
    while (isWhitespace(*text))
        ++text;
    // An all-blank text ends here, so the backward loop below has a non-blank character to stop
    // at.
    if (*text == '\0')
        return {};
    const char* end = text + strlen(text);
    while (end > text && isWhitespace(end[-1]))
        --end;
    return std::string(text, end);
}

static std::string trimRange(const char* begin, const char* end)
{
    while (begin < end && isWhitespace(*begin))
        ++begin;
    while (end > begin && isWhitespace(end[-1]))
        --end;
    return std::string(begin, end);
}

int32_t split(const std::string& text, const std::string& separator, std::vector<std::string>& out,
              bool trimParts, bool skipLeadingSeparator)
{
    const size_t L = separator.size();
    const auto part = [&](size_t begin, size_t end) {
        const char* data = text.data();
        if (end <= begin)
            return std::string();
        return trimParts ? trimRange(data + begin, data + end) : std::string(data + begin, data + end);
    };

    // Without a separator the whole text is one part. It is stored even when empty, but then
    // counted as 0, so the returned count and the number of stored strings differ for an empty
    // text. The count looks at out.front(), so `out` has to be empty on entry for it to describe
    // this part.
    if (text.find(separator) == std::string::npos) {
        out.push_back(part(0, text.size()));
        return out.front().empty() ? 0 : 1;
    }

    // Split points, with a virtual one at -L so that the first part starts at 0.
    std::vector<std::ptrdiff_t> points{-static_cast<std::ptrdiff_t>(L)};
    // Starting at L passes over a separator at the front, which then stays in the first part:
    // ",a,b" gives ",a" and "b" instead of "", "a" and "b".
    size_t searchFrom = skipLeadingSeparator ? L : 0;
    for (size_t at; (at = text.find(separator, searchFrom)) != std::string::npos; searchFrom = at + L)
        points.push_back(static_cast<std::ptrdiff_t>(at));
    points.push_back(static_cast<std::ptrdiff_t>(text.size()));

    // Each part runs from behind one split point to the next. For "a,b" the points are -1, 1 and
    // 3, giving the ranges 0 to 1 and 2 to 3. Here empty parts are counted like the others.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const std::ptrdiff_t begin = points[i] + static_cast<std::ptrdiff_t>(L);
        const std::ptrdiff_t end = points[i + 1];
        out.push_back(end <= begin ? std::string() : part(static_cast<size_t>(begin), static_cast<size_t>(end)));
    }
    return static_cast<int32_t>(points.size() - 1);
}

size_t splitQuoted(const char* text, const std::string& separator, char quote, bool trimParts,
                   std::vector<std::string>& out)
{
    const size_t L = separator.size();
    const auto emit = [&](const char* begin, const char* end) {
        out.push_back(trimParts ? trimRange(begin, end) : std::string(begin, end));
    };
    const char* partBegin = text;
    bool inQuote = false;
    const char* p = text;
    while (*p != '\0') {
        // Each quote character flips the state, and a quote of '\0' turns quoting off. When a
        // quote is not closed, the rest of the text stays in one part.
        if (quote != '\0' && *p == quote) {
            inQuote = !inQuote;
            // The separator must not be empty, because the scan advances by its length after a
            // match. The comparison stops at the text's NUL, so a separator longer than the
            // remaining text is no problem.
            ++p;
        } else if (!inQuote && strncmp(p, separator.c_str(), L) == 0) {
            emit(partBegin, p);
            p += L;
            partBegin = p;
        } else {
            ++p;
        }
    }
    // Unlike split, a separator at the end adds no empty part: "a,b," gives two parts, while
    // "a,,b" still gives three.
    if (p > partBegin)
        emit(partBegin, p);
    return out.size();
}

void splitInPlace(char* text, char separator, std::vector<char*>& out)
{
    // An empty text yields no part, whereas a trailing separator yields one that points at the
    // final NUL. The collected pointers lead into `text` and are valid only as long as it is.
    if (*text == '\0')
        return;
    char* partBegin = text;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == separator) {
            *p = '\0';
            out.push_back(partBegin);
            partBegin = p + 1;
        }
    }
    out.push_back(partBegin);
}

const char* parseFloat(const char* text, float& out) { return readFloat(text, nullptr, out); }

const char* parseFloatsSeparated(const char* text, float* out, uint32_t count)
{
    const char* p = text;
    for (uint32_t i = 0; i < count && *p != '\0'; ++i) {
        // Where no number starts, 0 is stored and the byte there is skipped. Blanks before a
        // separator therefore matter: "1, 2" gives 1 and 2, but "1 ,2" gives 1, 0 and 2.
        p = readFloat(p, nullptr, out[i]);
        if (*p != '\0')
            ++p;
    }
    return p;
}

uint32_t parseFloatsBlankSeparated(const char* text, float* out, uint32_t count)
{
    const char* p = text;
    uint32_t read = 0;
    for (; read < count; ++read) {
        while (isWhitespace(*p))
            ++p;
        if (*p == '\0')
            break;
        // Read into a local first, because readFloat stores 0 even when it finds nothing, and
        // out[read] must then keep its value.
        float value = 0.0f;
        const char* next = readFloat(p, nullptr, value);
        // The blanks are already skipped, so a cursor that did not move means no number starts
        // here; going on would find the same byte again for every remaining slot.
        if (next == p)
            break;
        out[read] = value;
        p = next;
    }
    return read;
}

void parseFloatVector(const char* text, char separator, std::vector<float>& out)
{
    // Values are added behind what the vector already holds. Empty parts count as 0, so "1,,2"
    // adds 1, 0 and 2.
    forEachPart(text, 0, separator, [&out](const char* b, const char* e, uint32_t) {
        float value;
        readFloat(b, e, value);
        out.push_back(value);
    });
}

uint32_t parseFloatList(const char* text, float* out, uint32_t maxCount, char separator)
{
    // Has to return here, since forEachPart takes 0 as no limit and would write past the array.
    if (maxCount == 0)
        return 0;
    return forEachPart(text, maxCount, separator,
                       [out](const char* b, const char* e, uint32_t i) { readFloat(b, e, out[i]); });
}

uint32_t parseUIntList(const char* text, uint32_t* out, uint32_t maxCount, char separator)
{
    return parseUnsignedList(text, out, maxCount, separator);
}

uint32_t parseIntList(const char* text, int32_t* out, uint32_t maxCount, char separator)
{
    if (maxCount == 0)
        return 0;
    return forEachPart(text, maxCount, separator,
                       [out](const char* b, const char* e, uint32_t i) { out[i] = readSigned(b, e); });
}

uint32_t parseUInt16List(const char* text, uint16_t* out, uint32_t maxCount, char separator)
{
    return parseUnsignedList(text, out, maxCount, separator);
}

uint32_t parseUInt8List(const char* text, uint8_t* out, uint32_t maxCount, char separator)
{
    return parseUnsignedList(text, out, maxCount, separator);
}

uint32_t parseUInt(const char* text) { return readUnsigned<uint32_t>(text, nullptr); }

int32_t parseInt(const char* text) { return readSigned(text, nullptr); }

const char* parseUIntAdvance(const char* text, uint32_t& out)
{
    uint32_t value = 0;
    // Set before the loop so that a text without digits gives 0; the caller can tell this from a
    // real "0" because the returned pointer equals `text`.
    out = 0;
    while (isDigit(*text)) {
        value = value * 10u + static_cast<uint32_t>(*text++ - '0');
        out = value;
    }
    return text;
}

std::string replaceCharCopy(char find, char put, const std::string& text)
{
    std::string copy(text);
    replaceChar(find, put, copy);
    return copy;
}

void replaceChar(char find, char put, std::string& text)
{
    for (char& c : text)
        if (c == find)
            c = put;
}

void removeChar(char remove, std::string& text) { std::erase(text, remove); }

void removeCharCopy(char remove, uint32_t srcLength, const char* src, uint32_t& outLength, char* dst)
{
    // The count never runs ahead of i, so dst may be the same array as src. dst needs srcLength +
    // 1 bytes in case nothing is removed.
    uint32_t count = 0;
    for (uint32_t i = 0; i < srcLength; ++i)
        if (src[i] != remove)
            dst[count++] = src[i];
    dst[count] = '\0';
    outLength = count;
}

void replaceAll(std::string& text, const char* pattern, const char* replacement)
{
    const size_t patternLength = strlen(pattern);
    // An empty pattern is found at every position, so the loop would not come to an end.
    if (patternLength == 0)
        return;
    const size_t replacementLength = strlen(replacement);
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. Matches that only arise from a replacement stay as well: removing "ab"
    // from "aabb" leaves "ab".
    for (size_t at = text.find(pattern, 0, patternLength); at != std::string::npos;
         at = text.find(pattern, at + replacementLength, patternLength))
        text.replace(at, patternLength, replacement, replacementLength);
}

char* duplicate(const char* text)
{
    const size_t size = strlen(text) + 1;
    char* copy = new char[size];
    memcpy(copy, text, size);
    return copy;
}

void toLowerInPlace(char* text)
{
    for (; *text != '\0'; ++text)
        *text = foldCase(*text);
}

const char* findNoCase(const char* text, const char* pattern)
{
    // An empty pattern is not found anywhere, while startsWith and the two tests after it accept
    // an empty one.
    if (text == nullptr || pattern == nullptr || *pattern == '\0')
        return nullptr;
    const char first = foldCase(*pattern);
    for (const char* p = text; *p != '\0'; ++p) {
        if (foldCase(*p) != first)
            continue;
        size_t i = 1;
        for (; pattern[i] != '\0'; ++i) {
            // The text ended before the pattern did, and every later start has even less text
            // left, so the whole search can stop.
            if (p[i] == '\0')
                return nullptr;
            if (foldCase(p[i]) != foldCase(pattern[i]))
                break;
        }
        if (pattern[i] == '\0')
            return p;
    }
    return nullptr;
}

bool startsWith(const char* text, const char* prefix)
{
    if (text == nullptr || prefix == nullptr)
        return false;
    // No length test is needed: when the text is shorter, its NUL differs from the prefix
    // character and ends the loop before anything behind it is read.
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

bool startsWithNoCase(const char* text, const char* prefix)
{
    if (text == nullptr || prefix == nullptr)
        return false;
    for (; *prefix != '\0'; ++text, ++prefix)
        if (foldCase(*text) != foldCase(*prefix))
            return false;
    return true;
}

bool endsWithNoCase(const char* text, const char* suffix)
{
    if (text == nullptr || suffix == nullptr)
        return false;
    const uint32_t textLength = static_cast<uint32_t>(strlen(text));
    const uint32_t suffixLength = static_cast<uint32_t>(strlen(suffix));
    // Must come before the subtraction, which would otherwise wrap and put the tail outside the
    // text.
    if (textLength < suffixLength)
        return false;
    const char* tail = text + (textLength - suffixLength);
    for (uint32_t i = 0; i < suffixLength; ++i)
        if (foldCase(tail[i]) != foldCase(suffix[i]))
            return false;
    return true;
}

const char* findBytes(const char* begin, const char* end, const char* pattern, uint32_t length)
{
    // Equal lengths are refused too, because a match over the whole range would end at `end` and
    // not before it.
    if (end - begin <= static_cast<std::ptrdiff_t>(length))
        return nullptr;
    if (length == 0)
        return begin;
    // The first start position no longer allowed. With 4 bytes and a pattern of 3, `last` is begin
    // + 1, so only `begin` is tried.
    const char* last = end - length;
    for (const char* p = begin; p < last; ++p) {
        // Jumps to the next byte equal to the pattern's first; after a failed comparison the
        // loop's increment moves on by one. A one-byte pattern compares zero further bytes and
        // matches at once.
        p = static_cast<const char*>(memchr(p, pattern[0], static_cast<size_t>(last - p)));
        if (p == nullptr)
            return nullptr;
        if (memcmp(p + 1, pattern + 1, length - 1) == 0)
            return p;
    }
    return nullptr;
}

bool appendFormat(std::string& text, size_t maxLength, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool formatted = appendFormatV(text, maxLength, format, args);
    va_end(args);
    return formatted;
}

bool appendFormatV(std::string& text, size_t maxLength, const char* format, va_list args)
{
    char line[MaxFormattedLength + 1];
    // Keeps limit + 1 within the stack buffer, whatever maxLength the caller passes.
    const size_t limit = maxLength < MaxFormattedLength ? maxLength : MaxFormattedLength;
    const int length = vsnprintf(line, limit + 1, format, args);
    if (length < 0)
        return false;
    // vsnprintf reports the length the full text would have had, so it is cut to the limit: 25
    // bytes with a maxLength of 10 append 10. `text` changes only after formatting is done, so an
    // argument may point into it.
    text.append(line, static_cast<size_t>(length) < limit ? static_cast<size_t>(length) : limit);
    return true;
}
} // namespace StringUtil
