#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

class ILogSink;

#if defined(__GNUC__)
#define ENGINE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ENGINE_PRINTF_FORMAT(fmt, args)
#endif

// The one log of the engine. Formats each message once and hands it, unchanged, to
// every registered sink. Takes no lock: sinks are added and removed on the main thread
// while no other thread prints.
class LogManager
{
public:
    static constexpr uint32_t MaxSinks = 6;
    static constexpr uint32_t MessageBufferSize = 2048;

    static LogManager& getInstance();

    // Appends the sink; duplicates are allowed. A seventh sink is ignored.
    void addLogSink(ILogSink* sink);
    // Removes the first entry equal to the sink, keeping the order of the rest.
    void removeLogSink(ILogSink* sink);
    // Whether a registered sink copies messages to the standard streams (the terminal).
    bool hasStandardStreamSink() const;

    LogManager& printInfo(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
    LogManager& printWarning(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
    LogManager& printError(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);

    LogManager& vprintInfo(const char* format, va_list args) ENGINE_PRINTF_FORMAT(2, 0);
    LogManager& vprintWarning(const char* format, va_list args) ENGINE_PRINTF_FORMAT(2, 0);
    LogManager& vprintError(const char* format, va_list args) ENGINE_PRINTF_FORMAT(2, 0);

    // Already formatted text, handed on whole (no length limit).
    LogManager& writeInfo(const char* text, uint32_t length);
    LogManager& writeWarning(const char* text, uint32_t length);
    LogManager& writeError(const char* text, uint32_t length);

    uint32_t getNumLogSinks() const { return m_numSinks.load(std::memory_order_acquire); }

private:
    enum class Level { Info, Warning, Error };

    LogManager() = default;
    LogManager& vprint(Level level, const char* format, va_list args);
    void send(Level level, const char* text, uint32_t length);

    std::atomic<uint32_t> m_numSinks{0};
    ILogSink* m_sinks[MaxSinks] = {};
};
