/*
 * Turns the words of a console line into a read or change of a bound variable, or into a function
 * call. The constructor chosen fixes m_kind, and execute relies on it to cast the untyped
 * m_variable back to its real type. The variable is accessed directly at each call, so it must
 * outlive the command.
 */
#include "base/console/ConsoleCommand.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{
// Any word other than "true" in any case or "1" counts as false, including "yes" and "2".
bool isTrueWord(const std::string& word)
{
    std::string lower(word);
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower == "true" || lower == "1";
}

std::string formatFloat(float value)
{
    // %g keeps six significant digits: 0.25 stays "0.25", 1234567 becomes "1.23457e+06".
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

// atoi's digits without its undefined behaviour on overflow.
int32_t toInt(const std::string& word) { return static_cast<int32_t>(strtoll(word.c_str(), nullptr, 10)); }

// Takes formatted bounds so that integers and floats share it; the line break puts the value that
// follows on its own line.
std::string rangeNotice(const std::string& minimum, const std::string& maximum)
{
    return "Out of range. ]" + minimum + "," + maximum + "[\n";
}
} // namespace

// The public constructors delegate here and set their extra fields in their bodies, as a
// delegating constructor can't initialise members itself. Fields of other kinds keep their
// defaults.
ConsoleCommand::ConsoleCommand(const char* name, const char* help, Kind kind, void* variable)
    : m_name(name), m_help(help), m_kind(kind), m_variable(variable)
{
}

ConsoleCommand::ConsoleCommand(const char* name, const char* help, bool* variable, bool toggle)
    : ConsoleCommand(name, help, Bool, variable)
{
    m_toggle = toggle;
}

ConsoleCommand::ConsoleCommand(const char* name, const char* help, Function function)
    : ConsoleCommand(name, help, FunctionCall, nullptr)
{
    m_function = function;
}

ConsoleCommand::ConsoleCommand(const char* name, const char* help, uint32_t* variable, uint32_t mask, bool toggle)
    : ConsoleCommand(name, help, BitFlag, variable)
{
    m_bitMask = mask;
    m_toggle = toggle;
}

ConsoleCommand::ConsoleCommand(const char* name, const char* help, int32_t* variable, int32_t minimum, int32_t maximum)
    : ConsoleCommand(name, help, Integer, variable)
{
    m_intMin = minimum;
    m_intMax = maximum;
}

ConsoleCommand::ConsoleCommand(const char* name, const char* help, float* variable, float minimum, float maximum)
    : ConsoleCommand(name, help, Float, variable)
{
    m_floatMin = minimum;
    m_floatMax = maximum;
}

// The pointer must lead to at least three floats, as execute reads all three even when only
// showing them.
ConsoleCommand::ConsoleCommand(const char* name, const char* help, float* xyz)
    : ConsoleCommand(name, help, Float3, xyz)
{
}

// words[0] is the command's name, so arguments start at words[1].
std::string ConsoleCommand::execute(const std::vector<std::string>& words)
{
    std::string reply;
    const bool hasArgument = words.size() >= 2;
    const auto named = [this](const std::string& value) { return m_name + " = " + value; };

    switch (m_kind) {
    case Bool: {
        bool& value = *static_cast<bool*>(m_variable);
        // An argument wins over toggling; without either the value is only shown.
        if (hasArgument)
            value = isTrueWord(words[1]);
        else if (m_toggle)
            value = !value;
        return named(value ? "true" : "false");
    }
    case BitFlag: {
        uint32_t& value = *static_cast<uint32_t*>(m_variable);
        bool set;
        if (hasArgument)
            set = isTrueWord(words[1]);
        else if (m_toggle)
            set = (value & m_bitMask) == 0;
        else
            set = (value & m_bitMask) != 0;
        if (set)
            value |= m_bitMask;
        else if (hasArgument || m_toggle)
            value &= ~m_bitMask;
        return named(set ? "true" : "false");
    }
    case Integer: {
        int32_t& variable = *static_cast<int32_t*>(m_variable);
        int32_t value = variable;
        if (hasArgument) {
            value = toInt(words[1]);
            // Both bounds are accepted. With 0 to 10, 10 is stored, while 11 leaves the variable
            // alone and puts the notice before the reply. A word without leading digits reads as
            // 0.
            if (value >= m_intMin && value <= m_intMax)
                variable = value;
            else
                reply = rangeNotice(std::to_string(m_intMin), std::to_string(m_intMax));
        }
        return reply + named(std::to_string(value));
    }
    case Float: {
        float& variable = *static_cast<float*>(m_variable);
        float value = variable;
        if (hasArgument) {
            value = static_cast<float>(atof(words[1].c_str()));
            // NaN fails both comparisons, so it is never stored.
            if (value >= m_floatMin && value <= m_floatMax)
                variable = value;
            else
                reply = rangeNotice(formatFloat(m_floatMin), formatFloat(m_floatMax));
        }
        return reply + named(formatFloat(value));
    }
    case Float3: {
        float* xyz = static_cast<float*>(m_variable);
        // All three numbers are needed to set anything; with fewer the current values are shown,
        // and extra words are ignored.
        if (words.size() >= 4)
            for (int i = 0; i < 3; ++i)
                xyz[i] = static_cast<float>(atof(words[static_cast<size_t>(i) + 1].c_str()));
        return named(formatFloat(xyz[0]) + " " + formatFloat(xyz[1]) + " " + formatFloat(xyz[2]));
    }
    case FunctionCall:
        // The function writes the whole reply itself; no "name = value" text is added.
        m_function(words, reply);
        return reply;
    }
    return reply;
}
