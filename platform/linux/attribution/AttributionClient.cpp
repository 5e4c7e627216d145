/*
 * Keeps tracked events in one process-wide list behind a mutex; the client object holds no data
 * itself, so any instance would work on the same list.
 */
#include "platform/linux/attribution/AttributionClient.h"

#include <mutex>

namespace
{
struct Store
{
    std::mutex mutex;
    std::vector<AttributionClient::Event> events;
};

Store& store()
{
    // Never destroyed: events may be tracked until the very end of the process.
    static Store* instance = new Store();
    return *instance;
}
} // namespace

AttributionClient& AttributionClient::getInstance()
{
    static AttributionClient instance;
    return instance;
}

void AttributionClient::trackEvent(const char* name, Values values)
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // A null name is stored as an empty one, since std::string cannot be built from null.
    s.events.push_back(Event{name != nullptr ? name : "", std::move(values)});
}

std::vector<AttributionClient::Event> AttributionClient::getEvents() const
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The copy is made before the lock is released.
    return s.events;
}

void AttributionClient::clear()
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.events.clear();
}
