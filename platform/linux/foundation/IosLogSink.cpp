/*
 * Cuts a message into bounded entries and passes each to the platform log, the terminal streams or
 * both, with the level carried as a pointer to the sink method to call.
 */
#include "platform/linux/foundation/IosLogSink.h"

#include "base/log/LogManager.h"
#include "platform/linux/foundation/PlatformLog.h"

#include <cstring>

namespace
{
PlatformLog::Level levelOf(void (ILogSink::*level)(const char*, uint32_t))
{
    if (level == &ILogSink::logError)
        return PlatformLog::Level::Error;
    return level == &ILogSink::logWarning ? PlatformLog::Level::Warning : PlatformLog::Level::Info;
}
} // namespace

void IosLogSink::write(Level level, const char* text, uint32_t length)
{
    if (text == nullptr)
        return;
    // Asked once per message, so that its entries are shown together or not at all.
    const bool toTerminal = m_ownStreams || !LogManager::getInstance().hasStandardStreamSink();
    char entry[MaxEntryLength + 1];
    while (length > 0) {
        // A message of 2500 bytes becomes entries of 1023, 1023 and 454 bytes, and one of length 0
        // makes none. The text needs no terminator, since each piece is copied and ended here.
        const uint32_t n = length < MaxEntryLength ? length : MaxEntryLength;
        memcpy(entry, text, n);
        entry[n] = '\0';
        if (!m_ownStreams)
            PlatformLog::append(levelOf(level), entry, n);
        if (toTerminal)
            (m_streams.*level)(entry, n);
        text += n;
        length -= n;
    }
}
