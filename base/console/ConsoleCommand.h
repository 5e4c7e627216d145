#pragma once

#include "base/console/IConsoleCommand.h"

#include <cstdint>

// A console command bound to a variable of the program (typing the name shows the value,
// the name and a value sets it) or to a plain function. The variable is not owned.
class ConsoleCommand : public IConsoleCommand
{
public:
    using Function = void (*)(const std::vector<std::string>& words, std::string& reply);

    enum Kind : uint32_t { Bool = 0, BitFlag = 1, Integer = 2, Float = 3, Float3 = 4, FunctionCall = 5 };

    ConsoleCommand(const char* name, const char* help, bool* variable, bool toggle);
    ConsoleCommand(const char* name, const char* help, Function function);
    // The bits of `mask` in *variable, all set or all cleared together.
    ConsoleCommand(const char* name, const char* help, uint32_t* variable, uint32_t mask, bool toggle);
    ConsoleCommand(const char* name, const char* help, int32_t* variable, int32_t minimum, int32_t maximum);
    ConsoleCommand(const char* name, const char* help, float* variable, float minimum, float maximum);
    // Three consecutive floats, set together without a range.
    ConsoleCommand(const char* name, const char* help, float* xyz);

    const std::string& getName() const override { return m_name; }
    const std::string& getHelp() const override { return m_help; }
    std::string execute(const std::vector<std::string>& words) override;

private:
    ConsoleCommand(const char* name, const char* help, Kind kind, void* variable);

    std::string m_name;
    std::string m_help;
    Kind m_kind;
    void* m_variable = nullptr;
    bool m_toggle = false;
    int32_t m_intMin = 0, m_intMax = 0;
    float m_floatMin = 0.0f, m_floatMax = 0.0f;
    Function m_function = nullptr;
    uint32_t m_bitMask = 0;
};
