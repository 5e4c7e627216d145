#include "base/os/AssertUtil.h"

#include "base/log/LogManager.h"

#include <cstdlib>

void AssertUtil::printFailure(const char* title, const char* message, const char* expression, const char* file,
                              uint32_t line)
{
    LogManager& log = LogManager::getInstance();
    if (title != nullptr)
        log.printInfo("%s: ", title);
    log.printInfo("%s \n", message != nullptr ? message : "");
    if (expression == nullptr && file == nullptr)
        return;
    log.printInfo("  ");
    if (file != nullptr) {
        log.printInfo("%s (%u)", file, line);
        if (expression == nullptr)
            return;
        log.printInfo(": ");
    }
    log.printInfo("%s\n", expression);
}

void AssertUtil::abortProgram()
{
    abort();
}

bool AssertUtil::passThrough(bool value)
{
    return value;
}
