#pragma once

#include "base/log/ILogSink.h"
#include "base/log/StdOutLogSink.h"

#include <cstdint>
#include <cstdio>

// The platform log on Linux: info and warnings go to standard output, errors to standard
// error, each message in entries of at most 1023 bytes, each entry flushed at once. Keeps
// no state between calls, so any thread may log.
class IosLogSink : public ILogSink
{
public:
    static constexpr uint32_t MaxEntryLength = 1023;

    IosLogSink() = default;
    // Other streams, so that tests can watch the entries.
    IosLogSink(FILE* out, FILE* err) : m_streams(out, err) {}

    void logInfo(const char* text, uint32_t length) override { write(&ILogSink::logInfo, text, length); }
    void logWarning(const char* text, uint32_t length) override { write(&ILogSink::logWarning, text, length); }
    void logError(const char* text, uint32_t length) override { write(&ILogSink::logError, text, length); }

private:
    using Level = void (ILogSink::*)(const char*, uint32_t);
    void write(Level level, const char* text, uint32_t length);

    StdOutLogSink m_streams;
};
