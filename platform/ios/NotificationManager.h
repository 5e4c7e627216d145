#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The news notifications and the product filters that decide which of them show. Nothing is
// downloaded on this platform: start keeps the address and the download counts as finished
// with an empty list.
class NotificationManager
{
public:
    struct Notification
    {
        uint32_t productId = 0;
        uint32_t version = 0;
        bool isUpdate = false;
        std::string title, message, url, image, date;
        bool visible = false;
    };

    static NotificationManager& getInstance();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void start(const char* address);
    bool isLoaded() const { return m_started; }
    // 0 while disabled.
    int32_t getNumOfNotifications();
    // The index-th visible notification; the outputs stay untouched when there is none.
    void getNotification(int32_t index, std::string& title, std::string& message, std::string& url,
                         std::string& image, std::string& date);
    // The product id is hexadecimal; 0 (or no number) adds nothing, and the first filter of
    // a product stays.
    void addNotificationFilter(const char* productId, const char* version);
    const std::map<uint32_t, uint32_t>& getFilters() const { return m_filters; }
    const std::string& getAddress() const { return m_address; }

private:
    NotificationManager() = default;
    void updateVisibility();

    bool m_enabled = false;
    bool m_started = false;
    bool m_visibilityOutOfDate = true;
    std::string m_address;
    std::map<uint32_t, uint32_t> m_filters;
    uint32_t m_numVisible = 0;
    std::vector<Notification> m_notifications;
};
