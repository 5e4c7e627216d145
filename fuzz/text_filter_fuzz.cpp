// User text reaches the text filter and the UTF-8 functions straight from the scripts.
#include "base/string/StringUtilUtf8.h"
#include "base/string/TextFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Six mask characters; an index taken modulo 6 never reaches the terminating zero.
constexpr char MaskCycle[] = "@#!*$&";

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Empty, or well-formed throughout.
bool wellFormed(const char* text) { return *text == '\0' || StringUtil::utf8Length(text) != 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Keeps every input byte, zeros included, while c ends at the first zero, so length may be
    // less than size.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();
    const size_t length = strlen(c);

    TextFilter& filter = TextFilter::getInstance();
    filter.containsBlockedWord(c, 3);
    for (bool tolerant : {false, true}) {
        // Masking works in place, so each pass takes a fresh copy and text stays the reference.
        std::string masked = text;
        filter.maskBlockedWords(masked.data(), size % 4, tolerant);
        check(strlen(masked.c_str()) == length);
        // The expected mask depends on the byte's position in the text, not in the word: byte 8
        // may only stay or become '!', since 8 % 6 is 2.
        for (size_t i = 0; i < length; ++i)
            check(masked[i] == text[i] || masked[i] == MaskCycle[i % 6]);
    }

    uint32_t codePoint = 0;
    StringUtil::utf8Decode(c, codePoint);
    StringUtil::getUtf8SequenceLength(c);
    StringUtil::utf8Length(c);
    const uint32_t start = size > 0 ? data[0] % 16 : 0;
    const int32_t count = size > 1 ? static_cast<int32_t>(data[1] % 16) - 1 : -1;
    delete[] StringUtil::utf8Substring(c, start, count);

    for (char* mapped : {StringUtil::utf8ToUpper(c), StringUtil::utf8ToLower(c)}) {
        check(wellFormed(mapped));
        delete[] mapped;
    }
    char* utf8 = nullptr;
    const uint32_t utf8Length = StringUtil::latin1ToUtf8(c, utf8, size % 2 == 0);
    check(strlen(utf8) == utf8Length && wellFormed(utf8));
    delete[] utf8;

    // The edit distance is quadratic: compare the two halves of short inputs only.
    if (length <= 512) {
        // Cut at length, not size, so neither half holds a zero byte; 5 bytes split into 2 and 3.
        const std::string a = text.substr(0, length / 2);
        const std::string b = text.substr(length / 2, length - length / 2);
        const uint32_t d = StringUtil::getLevenshteinDistance(a.c_str(), b.c_str());
        // Substituting along the shorter string and inserting the rest bounds the distance by the
        // longer length.
        check(d <= std::max(strlen(a.c_str()), strlen(b.c_str())));
    }
    return 0;
}
