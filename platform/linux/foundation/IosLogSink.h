#pragma once

#include "base/log/ILogSink.h"
#include "base/log/StdOutLogSink.h"

#include <cstdint>
#include <cstdio>

// The platform log on Linux: each message in entries of at most 1023 bytes, kept in the
// platform log (PlatformLog). A console program shows its platform log on the terminal, so
// an entry is also written there (info and warnings to standard output, errors to standard
// error, flushed at once), but only while no other registered sink copies the log to the
// standard streams: each message reaches the terminal once. Keeps no state between calls,
// so any thread may log.
class IosLogSink : public ILogSink
{
public:
    static constexpr uint32_t MaxEntryLength = 1023;

    IosLogSink() = default;
    // Entries go to these streams instead (always, and not to the platform log), so that
    // tests can watch them.
    IosLogSink(FILE* out, FILE* err) : m_streams(out, err), m_ownStreams(true) {}

    void logInfo(const char* text, uint32_t length) override { write(&ILogSink::logInfo, text, length); }
    void logWarning(const char* text, uint32_t length) override { write(&ILogSink::logWarning, text, length); }
    void logError(const char* text, uint32_t length) override { write(&ILogSink::logError, text, length); }

private:
    using Level = void (ILogSink::*)(const char*, uint32_t);
    void write(Level level, const char* text, uint32_t length);

    StdOutLogSink m_streams;
    bool m_ownStreams = false;
};
