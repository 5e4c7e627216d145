#pragma once

#include <cstdint>

// A destination for log messages. The text is not guaranteed to be looked at past
// `length`; sinks must not rely on the terminator.
class ILogSink
{
public:
    virtual ~ILogSink() = default;

    virtual void logInfo(const char* text, uint32_t length) = 0;
    virtual void logWarning(const char* text, uint32_t length) = 0;
    virtual void logError(const char* text, uint32_t length) = 0;
    virtual bool isEnabled() const { return true; }
    // True for a sink that copies messages to the process's standard output or error.
    virtual bool writesToStandardStreams() const { return false; }
};
