#pragma once

#include <cstdint>
#include <string>

// Reads the process arguments by exact, case-sensitive names ("-server", "-name x"). The
// count and the array are borrowed and must outlive the reader.
class CommandLine
{
public:
    CommandLine(int32_t count, const char* const* arguments);

    // Any argument, the program path included, equals the name.
    bool hasFlag(const char* name) const;
    // The argument after the first occurrence of the name that has one after it.
    const char* getValue(const char* name, const char* defaultValue) const;
    // That argument as a decimal integer: blanks, a sign, digits; other text reads as 0.
    int32_t getIntValue(const char* name, int32_t defaultValue) const;
    // The first argument, or the empty text without arguments.
    const char* getProgramPath() const;
    // Appends the arguments after the program path, one blank between each two.
    void getRemainingArguments(std::string& out) const;

private:
    int32_t m_count;
    const char* const* m_arguments;
};
