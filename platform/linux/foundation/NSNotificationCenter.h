#pragma once

// Stand-in for Foundation's notification centre: observers register a handler for a name
// and an object; a post reaches every observer whose name and object match (an empty name
// or a null object matches any) on the posting thread.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct NSNotification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, int64_t> userInfo;
};

class NSNotificationCenter
{
public:
    using Handler = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    void addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    // Every registration of the observer, for all names and objects. Returns once no post is
    // still running one of its handlers on another thread.
    void removeObserver(const void* observer);
    void postNotification(const std::string& name, const void* object,
                          const std::map<std::string, int64_t>& userInfo = {});
    bool isObserving(const void* observer) const;

private:
    struct Registration {
        const void* observer;
        std::string name;
        const void* object;
        Handler handler;
    };
    // Held while handlers run, so that removal waits for a post in progress; recursive, so a
    // handler may add or remove observers.
    mutable std::recursive_mutex m_mutex;
    std::vector<Registration> m_registrations;
};
