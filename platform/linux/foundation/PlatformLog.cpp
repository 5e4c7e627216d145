/*
 * Keeps recent log entries in one bounded queue under a mutex. NSLog formats its text and goes
 * through append like other callers; readers get copies, so they hold no lock while they look at
 * the entries.
 */
#include "platform/linux/foundation/PlatformLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace
{
struct Store
{
    std::mutex mutex;
    std::deque<PlatformLog::Entry> entries;
};

Store& store()
{
    // Never destroyed: messages are logged until the very end of the process.
    static Store* instance = new Store();
    return *instance;
}
} // namespace

void PlatformLog::append(Level level, const char* text, uint32_t length)
{
    // Built before the lock is taken, so that copying the text does not hold up other threads.
    Entry entry{level, std::string(text, length)};
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // With 4096 entries held, the next append drops the oldest first, so the count never passes
    // the limit.
    if (s.entries.size() >= MaxEntries)
        s.entries.pop_front();
    s.entries.push_back(std::move(entry));
}

std::vector<PlatformLog::Entry> PlatformLog::getEntries()
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<Entry>(s.entries.begin(), s.entries.end());
}

void PlatformLog::clear()
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
}

void NSLog(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    // vsnprintf returns the length the full text would have had: for 1500 characters it is cut to
    // the 1023 that fit before the terminator.
    PlatformLog::append(PlatformLog::Level::Info, text,
                        static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(length), sizeof text - 1)));
}
