#include "platform/ios/NotificationManager.h"

#include "base/string/StringUtil.h"

#include <cstdio>

NotificationManager& NotificationManager::getInstance()
{
    static NotificationManager instance;
    return instance;
}

void NotificationManager::start(const char* address)
{
    m_address = address != nullptr ? address : "";
    m_started = true;
}

int32_t NotificationManager::getNumOfNotifications()
{
    if (!m_enabled)
        return 0;
    updateVisibility();
    return static_cast<int32_t>(m_numVisible);
}

void NotificationManager::getNotification(int32_t index, std::string& title, std::string& message,
                                          std::string& url, std::string& image, std::string& date)
{
    updateVisibility();
    int32_t visible = 0;
    for (const Notification& notification : m_notifications) {
        if (!notification.visible)
            continue;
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
    unsigned int id = 0;
    if (productId == nullptr || std::sscanf(productId, "%x", &id) != 1 || id == 0)
        return;
    m_filters.emplace(id, StringUtil::parseVersion(version != nullptr ? version : ""));
    m_visibilityOutOfDate = true;
}

void NotificationManager::updateVisibility()
{
    if (!m_visibilityOutOfDate)
        return;
    m_numVisible = 0;
    for (Notification& notification : m_notifications) {
        const auto filter = m_filters.find(notification.productId);
        notification.visible = filter == m_filters.end() ? !notification.isUpdate
                                                         : notification.isUpdate && notification.version > filter->second;
        m_numVisible += notification.visible ? 1 : 0;
    }
    m_visibilityOutOfDate = false;
}
