#pragma once

#include <string>
#include <vector>

// A named command of the in-game console. Word 0 of the words is the command's own name.
class IConsoleCommand
{
public:
    virtual ~IConsoleCommand() = default;

    virtual const std::string& getName() const = 0;
    virtual const std::string& getHelp() const = 0;
    virtual std::string execute(const std::vector<std::string>& words) = 0;
};
