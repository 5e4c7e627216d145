/*
 * Appends diagnostic text to a string the caller owns, never clearing it. appendInfoMessage runs
 * the other functions in output order, so a full line reads like "a.fx(12): ERROR: text".
 */
#include "base/shader/frontend/InfoLog.h"

#include <cstdio>

void appendInfoPrefix(std::string& log, int32_t type)
{
    switch (type) {
    case InfoNone:
        break;
    case InfoWarning:
        log += "WARNING: ";
        break;
    case InfoError:
        log += "ERROR: ";
        break;
    case InfoInternalError:
        log += "INTERNAL ERROR: ";
        break;
    default:
        log += "UNKOWN ERROR: ";
        break;
    }
}

void appendInfoLine(std::string& log, int32_t type, const char* text)
{
    appendInfoPrefix(log, type);
    log += text;
    log += '\n';
}

void appendLocation(std::string& log, const char* sourceName, int32_t line)
{
    if (sourceName != nullptr)
        log += sourceName;
    if (line > 0) {
        // The longest text, "(2147483647)", is 12 characters plus the terminator, so it fits.
        char number[24];
        std::snprintf(number, sizeof(number), "(%d)", line);
        log += number;
    } else {
        // Lines count from 1; anything lower means the position is unknown.
        log += "(?)";
    }
    log += ": ";
}

void appendInfoMessage(std::string& log, int32_t type, const char* text, const char* sourceName, int32_t line)
{
    appendLocation(log, sourceName, line);
    appendInfoLine(log, type, text);
}
