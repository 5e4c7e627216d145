/*
 * Holds a list of handlers and calls the matching ones synchronously from each post. A post works
 * from a copy of the list but checks the live list before each call, so changes made by handlers
 * take effect safely in the middle of it. One recursive mutex covers the list and the running
 * handlers.
 */
#include "platform/linux/foundation/NSNotificationCenter.h"

#include <algorithm>

NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    static NSNotificationCenter center;
    return center;
}

void NSNotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                       Handler handler)
{
    if (observer == nullptr || !handler)
        return;
    std::lock_guard lock(m_mutex);
    // Nothing is replaced here: an observer that registers twice for the same name is called twice
    // per post.
    m_registrations.push_back({observer, name, object, std::move(handler)});
}

void NSNotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [observer](const Registration& r) { return r.observer == observer; });
}

void NSNotificationCenter::postNotification(const std::string& name, const void* object,
                                            const std::map<std::string, int64_t>& userInfo)
{
    const NSNotification notification{name, object, userInfo};
    std::lock_guard lock(m_mutex);
    // A copy: handlers may change the registrations.
    const std::vector<Registration> registrations = m_registrations;
    for (const Registration& r : registrations) {
        if (!r.name.empty() && r.name != name)
            continue;
        if (r.object != nullptr && r.object != object)
            continue;
        // An earlier handler in this post may have removed this observer, whose handler could then
        // refer to something already gone. Registrations added during the post are not in the copy
        // and first hear the next one.
        const bool stillRegistered =
            std::any_of(m_registrations.begin(), m_registrations.end(),
                        [&r](const Registration& current) { return current.observer == r.observer; });
        if (stillRegistered)
            r.handler(notification);
    }
}

bool NSNotificationCenter::isObserving(const void* observer) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_registrations.begin(), m_registrations.end(),
                       [observer](const Registration& r) { return r.observer == observer; });
}
