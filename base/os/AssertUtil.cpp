/*
 * Formats failed checks into text for the log manager, and ends the process on request.
 */
#include "base/os/AssertUtil.h"

#include "base/log/LogManager.h"

#include <cstdlib>
#include <string>

void AssertUtil::printFailure(const char* title, const char* message, const char* expression, const char* file,
                              uint32_t line)
{
    // Each line is one message, so that no other message can land inside it.
    LogManager& log = LogManager::getInstance();
    std::string text;
    if (title != nullptr)
        text = std::string(title) + ": ";
    // A null message counts as empty; appending a null pointer would be undefined.
    text += message != nullptr ? message : "";
    text += " \n";
    log.writeInfo(text.data(), static_cast<uint32_t>(text.size()));
    if (expression == nullptr && file == nullptr)
        return;
    text = "  ";
    if (file != nullptr) {
        text += std::string(file) + " (" + std::to_string(line) + ")";
        if (expression != nullptr)
            text += ": ";
    }
    if (expression != nullptr)
        text += std::string(expression) + "\n";
    log.writeInfo(text.data(), static_cast<uint32_t>(text.size()));
}

void AssertUtil::abortProgram()
{
    // Raises SIGABRT; static destructors and atexit handlers don't run.
    abort();
}

bool AssertUtil::passThrough(bool value)
{
    return value;
}
