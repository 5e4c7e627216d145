#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Thread;

// The news notifications: downloaded once a run, on a thread of their own, from the address
// the application composes, parsed into a list, and shown as the product filters decide:
// news of a product the player has are hidden, update notices show only for a product held
// in an older version. The list belongs to the download thread until isLoaded returned true;
// before that the list reads as empty.
class NotificationManager
{
public:
    static constexpr const char* ThreadName = "BRAXEN NotificationManager";
    static constexpr int32_t ThreadPriority = 2;
    static constexpr uint32_t ThreadStackSize = 524288;

    struct Notification
    {
        uint32_t productId = 0;
        uint32_t version = 0;
        bool isUpdate = false;
        std::string title, message, url, image, date;
        bool visible = false;
    };

    static NotificationManager& getInstance();

    // Tests make managers of their own; the program uses the one instance.
    NotificationManager();
    // Stops and joins a download still running (it ends within the session's time-out).
    ~NotificationManager();
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // When enabled, keeps the address and starts the download; else nothing.
    void start(const char* address);
    // True once the download finished, well or not; the first such call joins its thread.
    bool isLoaded();
    // 0 while disabled or still loading.
    int32_t getNumOfNotifications();
    // The index-th visible notification; the outputs stay untouched when there is none (or
    // the list is still loading).
    void getNotification(int32_t index, std::string& title, std::string& message, std::string& url,
                         std::string& image, std::string& date);
    // The product id is hexadecimal; 0 (or no number) adds nothing, and the first filter of
    // a product stays.
    void addNotificationFilter(const char* productId, const char* version);
    // A parsed item: its product id read as hexadecimal (0 when it does not read), its
    // version packed; not visible until the next visibility pass.
    void addNotification(const char* productId, const char* version, bool isUpdate, const char* title,
                         const char* message, const char* url, const char* image, const char* date);
    // The notifications document into the list; false (list unchanged) when it does not parse.
    bool parseDocument(const char* text, size_t length);

    const std::map<uint32_t, uint32_t>& getFilters() const { return m_filters; }
    const std::string& getAddress() const { return m_address; }
    const std::vector<Notification>& getNotifications() const { return m_notifications; }
    const Thread* getThread() const { return m_thread.get(); }

    // The referer of the download: the product's web site, a build setting (empty by default).
    static void setReferer(const std::string& referer);

private:
    static void downloadThread(void* manager, const std::atomic<bool>& stop);
    void updateVisibility();

    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_visibilityOutOfDate{true};
    bool m_enabled = true;
    std::string m_address;
    std::map<uint32_t, uint32_t> m_filters;
    uint32_t m_numVisible = 0;
    std::vector<Notification> m_notifications;
    // Held from start until the first isLoaded that saw the download finished: meanwhile the
    // list is the download thread's.
    std::unique_ptr<Thread> m_thread;
};
