#include "platform/ios/NotificationManager.h"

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
