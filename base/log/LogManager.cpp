#include "base/log/LogManager.h"

#include "base/log/ILogSink.h"

#include <cstdio>

LogManager& LogManager::getInstance()
{
    static LogManager instance;
    return instance;
}

void LogManager::addLogSink(ILogSink* sink)
{
    const uint32_t count = m_numSinks.load(std::memory_order_relaxed);
    if (count >= MaxSinks)
        return;
    m_sinks[count] = sink;
    m_numSinks.store(count + 1, std::memory_order_release);
}

void LogManager::removeLogSink(ILogSink* sink)
{
    const uint32_t count = m_numSinks.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (m_sinks[i] != sink)
            continue;
        for (uint32_t j = i + 1; j < count; ++j)
            m_sinks[j - 1] = m_sinks[j];
        m_sinks[count - 1] = nullptr;
        m_numSinks.store(count - 1, std::memory_order_release);
        return;
    }
}

bool LogManager::hasStandardStreamSink() const
{
    const uint32_t count = m_numSinks.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (m_sinks[i] != nullptr && m_sinks[i]->writesToStandardStreams())
            return true;
    return false;
}

void LogManager::send(Level level, const char* text, uint32_t length)
{
    // The count is read once so that a sink added during the loop waits for the next message.
    const uint32_t count = m_numSinks.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        ILogSink* sink = m_sinks[i];
        switch (level) {
        case Level::Info: sink->logInfo(text, length); break;
        case Level::Warning: sink->logWarning(text, length); break;
        case Level::Error: sink->logError(text, length); break;
        }
    }
}

LogManager& LogManager::vprint(Level level, const char* format, va_list args)
{
    char buffer[MessageBufferSize];
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    if (written < 0)
        return *this; // an encoding error leaves the buffer undefined: drop the message
    buffer[MessageBufferSize - 1] = '\0';
    const uint32_t length = static_cast<uint32_t>(written) < MessageBufferSize - 1
                                ? static_cast<uint32_t>(written)
                                : MessageBufferSize - 1;
    send(level, buffer, length);
    return *this;
}

LogManager& LogManager::vprintInfo(const char* format, va_list args) { return vprint(Level::Info, format, args); }
LogManager& LogManager::vprintWarning(const char* format, va_list args) { return vprint(Level::Warning, format, args); }
LogManager& LogManager::vprintError(const char* format, va_list args) { return vprint(Level::Error, format, args); }

#define ENGINE_LOG_VARIADIC(level)        \
    va_list args;                         \
    va_start(args, format);               \
    vprint(level, format, args);          \
    va_end(args);                         \
    return *this

LogManager& LogManager::printInfo(const char* format, ...) { ENGINE_LOG_VARIADIC(Level::Info); }
LogManager& LogManager::printWarning(const char* format, ...) { ENGINE_LOG_VARIADIC(Level::Warning); }
LogManager& LogManager::printError(const char* format, ...) { ENGINE_LOG_VARIADIC(Level::Error); }

#undef ENGINE_LOG_VARIADIC

LogManager& LogManager::writeInfo(const char* text, uint32_t length)
{
    send(Level::Info, text, length);
    return *this;
}

LogManager& LogManager::writeWarning(const char* text, uint32_t length)
{
    send(Level::Warning, text, length);
    return *this;
}

LogManager& LogManager::writeError(const char* text, uint32_t length)
{
    send(Level::Error, text, length);
    return *this;
}
