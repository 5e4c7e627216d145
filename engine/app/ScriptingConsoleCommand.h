#pragma once

#include "base/console/IConsoleCommand.h"
#include "base/scripting/lua/ScriptObjectReference.h"

#include <string>
#include <vector>

// A console command added by a script: the typed words after the name go to a script
// function as text arguments (at most 15), and the text it returns is the reply. The
// callback is a global function, "table.function", or a field of the target object, which
// is then the first argument. The command owns the target reference.
class ScriptingConsoleCommand : public IConsoleCommand
{
public:
    static constexpr size_t MaxArguments = 15;

    ScriptingConsoleCommand(std::string name, std::string help, std::string callback, ScriptObjectReference* target);
    ~ScriptingConsoleCommand() override;
    ScriptingConsoleCommand(const ScriptingConsoleCommand&) = delete;
    ScriptingConsoleCommand& operator=(const ScriptingConsoleCommand&) = delete;

    const std::string& getName() const override { return m_name; }
    const std::string& getHelp() const override { return m_help; }
    std::string execute(const std::vector<std::string>& words) override;

private:
    std::string m_name;
    std::string m_help;
    std::string m_callback;
    ScriptObjectReference* m_target;
};
