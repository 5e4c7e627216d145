#pragma once

#include "base/log/ILogSink.h"

#include <cstdio>

// Info and warnings to standard output, errors to standard error, each flushed at once.
class StdOutLogSink : public ILogSink
{
public:
    StdOutLogSink() = default;
    // Streams can be replaced, so that tests can capture what the sink writes.
    StdOutLogSink(FILE* out, FILE* err) : m_out(out), m_err(err) {}

    void logInfo(const char* text, uint32_t length) override { write(m_out, text, length); }
    void logWarning(const char* text, uint32_t length) override { write(m_out, text, length); }
    void logError(const char* text, uint32_t length) override { write(m_err, text, length); }
    bool writesToStandardStreams() const override { return m_out == stdout || m_err == stderr; }

private:
    static void write(FILE* stream, const char* text, uint32_t length);

    FILE* m_out = stdout;
    FILE* m_err = stderr;
};
