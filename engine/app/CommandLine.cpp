/*
 * Answers questions about the program's arguments by scanning them on each call. The array is
 * borrowed, not copied, so it must outlive the object; a null array or negative count acts as an
 * empty command line.
 */
#include "engine/app/CommandLine.h"

#include "base/string/StringUtil.h"

#include <cstring>

CommandLine::CommandLine(int32_t count, const char* const* arguments)
    : m_count(arguments != nullptr && count > 0 ? count : 0), m_arguments(arguments)
{
}

bool CommandLine::hasFlag(const char* name) const
{
    if (name == nullptr)
        return false;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_arguments[i] != nullptr && strcmp(m_arguments[i], name) == 0)
            return true;
    return false;
}

const char* CommandLine::getValue(const char* name, const char* defaultValue) const
{
    if (name == nullptr)
        return defaultValue;
    // Stops one short of the end, since a name in last place has no value after it. The first
    // match with a non-null successor wins.
    for (int32_t i = 0; i + 1 < m_count; ++i)
        if (m_arguments[i] != nullptr && strcmp(m_arguments[i], name) == 0 && m_arguments[i + 1] != nullptr)
            return m_arguments[i + 1];
    return defaultValue;
}

int32_t CommandLine::getIntValue(const char* name, int32_t defaultValue) const
{
    const char* value = getValue(name, nullptr);
    if (value == nullptr)
        return defaultValue;
    // Blanks and one plus sign are skipped before parsing, so " +5" is read from the 5.
    while (*value == ' ' || *value == '\t')
        ++value;
    if (*value == '+')
        return StringUtil::parseInt(value + 1);
    return StringUtil::parseInt(value);
}

const char* CommandLine::getProgramPath() const
{
    return m_count > 0 && m_arguments[0] != nullptr ? m_arguments[0] : "";
}

void CommandLine::getRemainingArguments(std::string& out) const
{
    for (int32_t i = 1; i < m_count; ++i) {
        // The separator depends on the position alone, so a null argument still leaves its space.
        if (i > 1)
            out += ' ';
        if (m_arguments[i] != nullptr)
            out += m_arguments[i];
    }
}
