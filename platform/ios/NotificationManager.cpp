/*
 * Downloads an XML list of notifications on one thread and answers queries about the visible ones.
 * start launches downloadThread, which fetches the document, lets parseDocument append its items
 * and sets m_loaded last; isLoaded then joins the thread and drops it. While m_thread is set the
 * queries leave the list alone, so isLoaded must be polled before items show up. New items and
 * filters only mark the visibility as out of date, and the next query recomputes it.
 */
#include "platform/ios/NotificationManager.h"

#include "base/string/StringUtil.h"
#include "base/thread/Thread.h"
#include "base/xml/DomXMLFile.h"
#include "platform/ios/IosHTTPSRequest.h"
#include "platform/linux/foundation/NSURLSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <strings.h>

namespace
{
std::mutex g_refererMutex;
std::string g_referer;

// As "%x" reads it (blanks, sign and "0x" accepted, wider values cut to 32 bits), without
// the cost of a scan per item.
uint32_t readHex(const char* text)
{
    // Both "1A" and "0x1a" give 26; null and text without digits give 0.
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) : 0;
}
} // namespace

NotificationManager& NotificationManager::getInstance()
{
    static NotificationManager instance;
    return instance;
}

NotificationManager::NotificationManager()
{
    // The session is made first so that it outlives the download thread at exit.
    NSURLSession::sharedSession();
}

NotificationManager::~NotificationManager()
{
    if (m_thread) {
        m_thread->requestStop();
        m_thread->join();
    }
}

void NotificationManager::setReferer(const std::string& referer)
{
    const std::lock_guard<std::mutex> lock(g_refererMutex);
    g_referer = referer;
}

void NotificationManager::start(const char* address)
{
    // A start while the thread is held does nothing, so the address the thread reads is not
    // changed under it.
    if (!m_enabled || m_thread)
        return;
    m_address = address != nullptr ? address : "";
    m_thread = std::make_unique<Thread>();
    if (!m_thread->start(&NotificationManager::downloadThread, this, -1, ThreadName, ThreadPriority, ThreadStackSize)) {
        // No thread, no download: an empty list, loaded.
        m_thread.reset();
        m_loaded = true;
    }
}

void NotificationManager::downloadThread(void* data, const std::atomic<bool>&)
{
    NotificationManager* manager = static_cast<NotificationManager*>(data);
    IosHTTPSRequest request;
    request.init();
    request.setUserAgent("BRAXEN Engine");
    {
        // The lock covers the call because c_str points into the shared string, which setReferer
        // may replace at any moment.
        const std::lock_guard<std::mutex> lock(g_refererMutex);
        request.setReferer(g_referer.c_str());
    }
    std::string text;
    if (request.httpGET(manager->m_address.c_str(), text))
        manager->parseDocument(text.data(), text.size());
    // Set on failure too, and only after the last change to the list: isLoaded joins the thread on
    // seeing it.
    manager->m_loaded = true;
}

bool NotificationManager::parseDocument(const char* text, size_t length)
{
    DomXMLFile xml;
    if (!xml.loadFromMemory(text, length, "notifications URL", true, false))
        return false;
    const uint32_t count = xml.getNumChildren("notifications");
    m_notifications.reserve(m_notifications.size() + count);
    static constexpr std::string_view suffixes[8] = {"#productId", "#version", "#isUpdate", ".title",
                                                     ".message", ".url", ".image", ".date"};
    // The item's part of the path is written once and each suffix copied after it: formatting
    // eight paths an item cost as much as the lookups.
    char path[64];
    for (uint32_t i = 0; i < count; ++i) {
        // The longest path fits: 27 characters, up to 10 digits, the bracket, "#productId" and the
        // zero make 49 of 64 bytes.
        const int itemLength = std::snprintf(path, sizeof path, "notifications.notification(%u)", i);
        const char* values[8];
        for (int v = 0; v < 8; ++v) {
            // The extra byte is the literal's terminating zero, which cuts off what a longer
            // suffix left behind.
            std::memcpy(path + itemLength, suffixes[v].data(), suffixes[v].size() + 1);
            values[v] = xml.getValue(path);
        }
        bool complete = true;
        // Index 2, isUpdate, is left out because it is optional: a missing one reads as false. An
        // item lacking another value is skipped and the rest are still read.
        for (int v : {0, 1, 3, 4, 5, 6, 7})
            complete = complete && values[v] != nullptr;
        if (!complete)
            continue;
        const bool isUpdate = values[2] != nullptr && strcasecmp(values[2], "true") == 0;
        addNotification(values[0], values[1], isUpdate, values[3], values[4], values[5], values[6], values[7]);
    }
    return true;
}

void NotificationManager::addNotification(const char* productId, const char* version, bool isUpdate,
                                          const char* title, const char* message, const char* url,
                                          const char* image, const char* date)
{
    Notification n;
    n.productId = readHex(productId);
    n.version = StringUtil::parseVersion(version != nullptr ? version : "");
    n.isUpdate = isUpdate;
    // These five must not be null, as std::string cannot be assigned from a null pointer;
    // parseDocument has checked that. The product id and version may be null.
    n.title = title;
    n.message = message;
    n.url = url;
    n.image = image;
    n.date = date;
    m_notifications.push_back(std::move(n));
    m_visibilityOutOfDate = true;
}

bool NotificationManager::isLoaded()
{
    if (!m_loaded)
        return false;
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    return true;
}

int32_t NotificationManager::getNumOfNotifications()
{
    if (!m_enabled || m_thread)
        return 0;
    updateVisibility();
    return static_cast<int32_t>(m_numVisible);
}

void NotificationManager::getNotification(int32_t index, std::string& title, std::string& message,
                                          std::string& url, std::string& image, std::string& date)
{
    if (m_thread)
        return;
    updateVisibility();
    int32_t visible = 0;
    for (const Notification& notification : m_notifications) {
        if (!notification.visible)
            continue;
        // Counts visible items only: with the second of three hidden, index 1 gives the third. A
        // negative index matches nothing.
        if (visible++ != index)
            continue;
        title = notification.title;
        message = notification.message;
        url = notification.url;
        image = notification.image;
        date = notification.date;
        return;
    }
}

void NotificationManager::addNotificationFilter(const char* productId, const char* version)
{
    const uint32_t id = readHex(productId);
    if (id == 0)
        return;
    m_filters.emplace(id, StringUtil::parseVersion(version != nullptr ? version : ""));
    m_visibilityOutOfDate = true;
}

void NotificationManager::updateVisibility()
{
    if (!m_visibilityOutOfDate.exchange(false))
        return;
    m_numVisible = 0;
    for (Notification& notification : m_notifications) {
        const auto filter = m_filters.find(notification.productId);
        // Without a filter, news shows and update notices do not. With one it is the reverse, and
        // the notice must also be newer: against a filter at version 5, a notice of 5 stays hidden
        // and one of 6 shows. Id 0 never has a filter, so news whose id does not read shows.
        notification.visible = filter == m_filters.end() ? !notification.isUpdate
                                                         : notification.isUpdate && notification.version > filter->second;
        m_numVisible += notification.visible ? 1 : 0;
    }
}
