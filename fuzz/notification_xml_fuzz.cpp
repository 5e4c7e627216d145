// The notifications document is whatever the server sent. The input is that document: it goes
// through the manager's parse and the visibility pass under fixed filters, and every visible
// item is read back.
#include "platform/ios/NotificationManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NotificationManager manager;
    manager.addNotificationFilter("1a2b", "1.2.0.0");
    manager.addNotificationFilter("ff", "0.0.0.1");
    manager.parseDocument(reinterpret_cast<const char*>(data), size);
    const int32_t visible = manager.getNumOfNotifications();
    if (visible < 0 || static_cast<size_t>(visible) > manager.getNotifications().size())
        abort();
    for (int32_t i = 0; i <= visible; ++i) {
        std::string title = "-", message, url, image, date;
        manager.getNotification(i, title, message, url, image, date);
        // The index past the last visible item leaves the outputs untouched.
        if (i == visible && (title != "-" || !message.empty() || !date.empty()))
            abort();
    }
    return 0;
}
