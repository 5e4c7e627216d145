#pragma once

#include <cstdint>
#include <string>

// Message types of the front end's info log.
enum InfoMessageType : int32_t
{
    InfoNone = 0,
    InfoWarning = 1,
    InfoError = 2,
    InfoInternalError = 3,
};

// "", "WARNING: ", "ERROR: ", "INTERNAL ERROR: ", and "UNKOWN ERROR: " (spelled so) for any
// other type.
void appendInfoPrefix(std::string& log, int32_t type);
// The prefix, the text and a newline.
void appendInfoLine(std::string& log, int32_t type, const char* text);
// The source name when there is one, "(line)" or "(?)" for a line of 0 or less, then ": ".
void appendLocation(std::string& log, const char* sourceName, int32_t line);
// The location, the prefix, the text and a newline.
void appendInfoMessage(std::string& log, int32_t type, const char* text, const char* sourceName, int32_t line);
