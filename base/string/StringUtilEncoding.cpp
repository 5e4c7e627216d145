/*
 * Turns bytes and text into compact forms and back: Base64 in both directions, query-style
 * percent-encoding, a dotted version packed into one integer, and a position-weighted checksum.
 * The functions do not call one another and share only constant tables that are filled at compile
 * time. Text arguments must be non-null, since they are read up to their terminator without a
 * test. The arrays handed out come from new[] and pass to the caller.
 */
#include "base/string/StringUtil.h"

#include <cstring>

namespace
{
constexpr char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char UrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char HexDigits[] = "0123456789ABCDEF";

struct DecodeTable
{
    int8_t value[256];
    constexpr explicit DecodeTable(const char* alphabet) : value{}
    {
        // Zero is a real digit value ('A'), so zero-initialised entries would decode foreign bytes
        // as 'A'; -1 marks them instead.
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr DecodeTable StandardDecode(StandardAlphabet);
constexpr DecodeTable UrlSafeDecode(UrlSafeAlphabet);

inline bool isUnreserved(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
} // namespace

namespace StringUtil
{
uint32_t base64Encode(const uint8_t* input, uint32_t length, bool urlSafe, char*& output)
{
    const char* alphabet = urlSafe ? UrlSafeAlphabet : StandardAlphabet;
    // Every started group of three bytes takes four characters, plus the terminator: 4 bytes need
    // 6 / 3 * 4 + 1 = 9. Widening first keeps length + 2 from wrapping.
    output = new char[(static_cast<size_t>(length) + 2) / 3 * 4 + 1];
    char* out = output;
    uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (uint32_t{input[i]} << 16) | (uint32_t{input[i + 1]} << 8) | input[i + 2];
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = alphabet[group & 63];
    }
    const uint32_t rest = length - i;
    if (rest > 0) {
        // Missing low bytes count as zero bits. The single byte 0x4D gives digits 19 and 16, so
        // "TQ==", or "TQ" in the URL-safe form, which is not padded.
        uint32_t group = uint32_t{input[i]} << 16;
        if (rest == 2)
            group |= uint32_t{input[i + 1]} << 8;
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(group >> 6) & 63];
        if (!urlSafe) {
            *out++ = '=';
            if (rest == 1)
                *out++ = '=';
        }
    }
    *out = '\0';
    // The count includes the terminator, so empty input returns 1.
    return static_cast<uint32_t>(out - output) + 1;
}

void base64Decode(const char* text, bool urlSafe, uint8_t*& output, int32_t& outputLength)
{
    const DecodeTable& table = urlSafe ? UrlSafeDecode : StandardDecode;
    const size_t n = strlen(text);
    output = new uint8_t[(n + 3) / 4 * 3];
    uint8_t* out = output;
    uint32_t group = 0;
    int count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int8_t v = table.value[static_cast<uint8_t>(*p)];
        if (v < 0)
            break; // "=" is outside both alphabets, so it ends the text too
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            *out++ = static_cast<uint8_t>(group >> 16);
            *out++ = static_cast<uint8_t>(group >> 8);
            *out++ = static_cast<uint8_t>(group);
            group = 0;
            count = 0;
        }
    }
    // Two leftover digits hold 12 bits, one byte and 4 filler bits: "TQ" gives 1232, and 1232 >> 4
    // is 0x4D. Three digits hold two bytes and 2 filler bits. A single digit is too short for a
    // byte and is dropped.
    if (count == 2) {
        *out++ = static_cast<uint8_t>(group >> 4);
    } else if (count == 3) {
        *out++ = static_cast<uint8_t>(group >> 10);
        *out++ = static_cast<uint8_t>(group >> 2);
    }
    outputLength = static_cast<int32_t>(out - output);
}

char* urlEncode(const char* text)
{
    const size_t length = strlen(text);
    char* output = new char[3 * length + 1];
    char* out = output;
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, so that c >> 4 stays a valid index from 0 to 15 for bytes above 0x7F.
        const auto c = static_cast<uint8_t>(*p);
        if (isUnreserved(c)) {
            *out++ = static_cast<char>(c);
        } else if (c == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = HexDigits[c >> 4];
            *out++ = HexDigits[c & 15];
        }
    }
    *out = '\0';
    return output;
}

uint32_t parseVersion(const char* text)
{
    // Read in place: a part's number ends at its '.' anyway. A '.' in front is part of the
    // first number, as splitting with the leading separator skipped has it.
    uint32_t version = 0x1000000;
    const char* part = text;
    const char* searchFrom = *text != '\0' ? text + 1 : text;
    for (uint32_t i = 0; i < 4; ++i) {
        // Parts are added, not masked: "1.2" gives 0x01020000 plus the starting 0x1000000, so
        // 0x02020000. A part above 255 carries into the one before it.
        version += parseUInt(part) << (24 - 8 * i);
        const char* dot = std::strchr(searchFrom, '.');
        if (dot == nullptr)
            break;
        part = dot + 1;
        searchFrom = part;
    }
    return version;
}

int32_t computeWeightedChecksum(const char* bytes, int32_t length)
{
    uint32_t sum = 0; // unsigned so that overflow wraps as the format expects
    // Bytes count as signed whatever the platform's plain char is, so 0xFF in front adds -119.
    // "AB" gives 65 * 119 + 66 * 120 = 15655.
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<uint32_t>(static_cast<signed char>(bytes[i])) * (static_cast<uint32_t>(i) + 119u);
    return static_cast<int32_t>(sum);
}
} // namespace StringUtil
