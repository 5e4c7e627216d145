#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Free functions on byte strings: the engine's own number readers (no locale, no
// library conversion), splitting, trimming and ASCII case-insensitive tests. Case
// folding touches A-Z only; whitespace is space, tab, line feed and carriage return.
// Arrays that a function allocates are released by the caller with delete[].
namespace StringUtil
{
std::string trim(const char* text);

// Parts between occurrences of `separator` (non-empty); see the .cpp for the counting rule.
int32_t split(const std::string& text, const std::string& separator, std::vector<std::string>& out,
              bool trimParts, bool skipLeadingSeparator);
// Splits outside quotes; quote bytes stay in the parts. Returns out.size().
size_t splitQuoted(const char* text, const std::string& separator, char quote, bool trimParts,
                   std::vector<std::string>& out);
// Overwrites every separator with NUL and collects the start of each part.
void splitInPlace(char* text, char separator, std::vector<char*>& out);

// Skips spaces only, "-" but not "+", lower-case "e" exponent; returns the first byte not consumed.
const char* parseFloat(const char* text, float& out);
// Up to count numbers as parseFloat reads them, each number and the one byte after it (any
// byte) consumed, until the text ends; numbers the text does not hold keep their value in out.
// Returns where reading stopped.
const char* parseFloatsSeparated(const char* text, float* out, uint32_t count);
// Up to count numbers as parseFloat reads them, each after any blanks (space, tab, CR, LF);
// stops at the end and at a byte no number starts with. Numbers not read keep their value in
// out. Returns the count read.
uint32_t parseFloatsBlankSeparated(const char* text, float* out, uint32_t count);
void parseFloatVector(const char* text, char separator, std::vector<float>& out);
uint32_t parseFloatList(const char* text, float* out, uint32_t maxCount, char separator);
uint32_t parseUIntList(const char* text, uint32_t* out, uint32_t maxCount, char separator);
uint32_t parseIntList(const char* text, int32_t* out, uint32_t maxCount, char separator);
uint32_t parseUInt16List(const char* text, uint16_t* out, uint32_t maxCount, char separator);
uint32_t parseUInt8List(const char* text, uint8_t* out, uint32_t maxCount, char separator);

// Leading decimal digits, wrapping modulo 2^32; no blanks, no sign.
uint32_t parseUInt(const char* text);
// Optional "-" then digits.
int32_t parseInt(const char* text);
const char* parseUIntAdvance(const char* text, uint32_t& out);

std::string replaceCharCopy(char find, char put, const std::string& text);
void replaceChar(char find, char put, std::string& text);
void removeChar(char remove, std::string& text);
// Copies srcLength bytes without `remove`, NUL-terminates, reports the count copied.
void removeCharCopy(char remove, uint32_t srcLength, const char* src, uint32_t& outLength, char* dst);
void replaceAll(std::string& text, const char* pattern, const char* replacement);

char* duplicate(const char* text);
void toLowerInPlace(char* text);

const char* findNoCase(const char* text, const char* pattern);
bool startsWith(const char* text, const char* prefix);
bool startsWithNoCase(const char* text, const char* prefix);
bool endsWithNoCase(const char* text, const char* suffix);
// First occurrence of the pattern that ends strictly before `end`, or null.
const char* findBytes(const char* begin, const char* end, const char* pattern, uint32_t length);

// Base64 (RFC 4648), standard alphabet with padding or URL-safe without.
// Returns the output length including its terminator.
uint32_t base64Encode(const uint8_t* input, uint32_t length, bool urlSafe, char*& output);
// Stops at the end, at "=" or at the first byte outside the alphabet; output is not terminated.
void base64Decode(const char* text, bool urlSafe, uint8_t*& output, int32_t& outputLength);
// Form-style encoding: unreserved bytes kept, space as "+", the rest as %XX.
char* urlEncode(const char* text);
// "a.b.c.d" packed as 0x1000000 + a<<24 + b<<16 + c<<8 + d, wrapping.
uint32_t parseVersion(const char* text);
int32_t computeWeightedChecksum(const char* bytes, int32_t length);

// The longest text appendFormat writes at once.
constexpr size_t MaxFormattedLength = 2047;
// Appends printf-style text, the new part cut to at most maxLength bytes (and to
// MaxFormattedLength) as a line buffer of maxLength + 1 would hold it; false, appending
// nothing, when formatting fails.
__attribute__((format(printf, 3, 4))) bool appendFormat(std::string& text, size_t maxLength, const char* format,
                                                        ...);
bool appendFormatV(std::string& text, size_t maxLength, const char* format, va_list args);
} // namespace StringUtil
