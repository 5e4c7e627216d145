#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

// Stands in for the install-attribution client on Linux: every event the game tracks is kept
// in memory with its values, for tests to read; nothing leaves the device. Any thread.
class AttributionClient
{
public:
    // A value is a text or a number, as the client's event dictionaries hold them.
    using Value = std::variant<std::string, double>;
    using Values = std::map<std::string, Value>;

    struct Event
    {
        std::string name;
        Values values;
    };

    static AttributionClient& getInstance();

    AttributionClient() = default;
    AttributionClient(const AttributionClient&) = delete;
    AttributionClient& operator=(const AttributionClient&) = delete;

    void trackEvent(const char* name, Values values);
    // A copy of the events tracked so far, oldest first.
    std::vector<Event> getEvents() const;
    void clear();
};
