#include "platform/linux/foundation/PlatformLog.h"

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
    Entry entry{level, std::string(text, length)};
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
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
