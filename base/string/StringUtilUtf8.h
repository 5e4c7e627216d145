#pragma once

#include <cstdint>

// UTF-8 in null-terminated byte strings. Two decoders: utf8Decode is lenient (lead-byte
// pattern and presence of the following bytes only) and serves glyph-by-glyph walks;
// getUtf8SequenceLength accepts exactly the well-formed sequences of the Unicode standard
// and decides lengths, substrings and the sizing of case conversion. Malformed text shows
// in the results only (0, null, a truncated copy). A null text reads as an empty one.
// Returned arrays are released by the caller with delete[].
namespace StringUtil
{
// Length 1 to 4 of the sequence at `text` (1 for the terminator too) and its code point;
// 0 when a needed following byte is the terminator or the lead byte is no lead, leaving
// `codePoint` as it was. Continuation bytes are not checked; overlong forms decode.
uint32_t utf8Decode(const char* text, uint32_t& codePoint);
// Length 1 to 4 of the well-formed sequence at `text`, 0 when it is malformed. Reads no
// byte past a terminator.
uint32_t getUtf8SequenceLength(const char* text);
// Writes 1 to 4 bytes (no terminator) into `out`, which has room for 4; surrogates and
// values up to 0x1FFFFF are written as they are. Above 0x1FFFFF nothing is written: 0.
uint32_t utf8Encode(uint32_t codePoint, char* out);

// Number of code points, 0 when any sequence is malformed.
uint32_t utf8Length(const char* text);
// `count` code points from code point `start` on (a negative count: to the end). Null when
// the start lies at or past the end of the text or behind a malformed sequence; a count
// running past the end or into a malformed sequence takes the rest of the text.
char* utf8Substring(const char* text, uint32_t start, int32_t count);
// Reads the text as ISO 8859-1 and stores a new terminated UTF-8 array in `out`, optionally
// behind a byte-order mark. Returns the output length without the terminator.
uint32_t latin1ToUtf8(const char* text, char*& out, bool byteOrderMark);

// Case-mapped copies through the simple mappings of Unicode 6.1 for code points up to
// U+FFFE; text from the first malformed sequence on is dropped.
char* utf8ToUpper(const char* text);
char* utf8ToLower(const char* text);

// Edit distance of two byte strings with unit costs for insertion, deletion and substitution.
uint32_t getLevenshteinDistance(const char* a, const char* b);
} // namespace StringUtil
