#pragma once

#include <string>

// The news notifications. Nothing is downloaded on this platform: start keeps the address
// and the download counts as finished with no notifications.
class NotificationManager
{
public:
    static NotificationManager& getInstance();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void start(const char* address);
    bool isLoaded() const { return m_started; }
    int32_t getNumOfNotifications() const { return 0; }
    const std::string& getAddress() const { return m_address; }

private:
    NotificationManager() = default;

    bool m_enabled = false;
    bool m_started = false;
    std::string m_address;
};
