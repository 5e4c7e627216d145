#include "base/shader/frontend/ParseContext.h"

#include "base/shader/frontend/InfoLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void ParseContext::setSource(const char* text, size_t length)
{
    source = text;
    sourceLength = text == nullptr ? 0 : length;
    readPosition = 0;
}

size_t ParseContext::readInput(char* buffer, size_t maximum)
{
    if (readPosition >= sourceLength)
        return 0;
    size_t count = sourceLength - readPosition;
    if (count > maximum)
        count = maximum;
    std::memcpy(buffer, source + readPosition, count);
    readPosition += count;
    return count;
}

void ParseContext::report(const SourceLoc& loc, const char* reason, const char* token, const char* extraFormat, ...)
{
    char extra[ExtraTextSize];
    va_list args;
    va_start(args, extraFormat);
    if (std::vsnprintf(extra, sizeof(extra), extraFormat, args) < 0)
        extra[0] = '\0';
    va_end(args);

    appendLocation(infoLog, loc.name, loc.line);
    appendInfoPrefix(infoLog, InfoError);
    infoLog += '\'';
    infoLog += token != nullptr ? token : "";
    infoLog += "' : ";
    infoLog += reason != nullptr ? reason : "";
    infoLog += ' ';
    infoLog += extra;
    infoLog += '\n';
    ++errorCount;
}

void ParseContext::reportReservedWord(const char* word)
{
    report(currentLocation, "Reserved word.", word, "%s", "");
    markFailed();
}
