#include "platform/linux/foundation/IosLogSink.h"

#include <cstring>

void IosLogSink::write(Level level, const char* text, uint32_t length)
{
    if (text == nullptr)
        return;
    char entry[MaxEntryLength + 1];
    while (length > 0) {
        const uint32_t n = length < MaxEntryLength ? length : MaxEntryLength;
        memcpy(entry, text, n);
        entry[n] = '\0';
        (m_streams.*level)(entry, n);
        text += n;
        length -= n;
    }
}
